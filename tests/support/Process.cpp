#include "Process.h"

#include "MachineFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

std::string shellOutput(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string capture(const std::string& command)
{
    std::string out = shellOutput(command);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

int quiet(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Who localUser(const char* name)
{
    if (const struct passwd* pw = getpwnam(name))
        return Who{pw->pw_uid, pw->pw_gid, name};
    return Who{static_cast<uid_t>(-1), static_cast<gid_t>(-1), name};
}

namespace {

// In a child process: its groups, group and user become `who`'s.
bool become(const Who& who)
{
    if (who.name.empty() ? setgroups(0, nullptr) != 0 : initgroups(who.name.c_str(), who.gid) != 0)
        return false;
    return setgid(who.gid) == 0 && setuid(who.uid) == 0;
}

}  // namespace

int inChild(const std::optional<Who>& who, const std::function<int()>& body, std::optional<mode_t> mask)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (mask)
            umask(*mask);
        if (who && !become(*who))
            _exit(98);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return exitCodeOf(status);
}

namespace {

const char* const kProperties = "Tolvane 4.0 Properties";

// A file in /tmp for a child's output, open for writing; -1 when none could be made.
int outputFile(std::string& path)
{
    char name[] = "/tmp/tolvane-run-XXXXXX";
    const int fd = mkstemp(name);
    path = fd < 0 ? "" : name;
    return fd;
}

}  // namespace

Finished runProgram(const Launch& launch)
{
    Finished result;
    std::string outPath, errPath;
    const int outFd = outputFile(outPath), errFd = outputFile(errPath);
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "no file for the program's output";
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (!launch.display) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        for (const auto& [name, value] : launch.env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // As a shell starts it: a test that ignores the file-size signal for itself
        // must not hand that to the program, whose own entry decides.
        signal(SIGXFSZ, SIG_DFL);
        if (launch.fileSizeLimit) {
            const rlimit noCore{0, 0}, limit{launch.fileSizeLimit, launch.fileSizeLimit};
            setrlimit(RLIMIT_CORE, &noCore);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (launch.umask)
            umask(*launch.umask);
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0)
            _exit(120);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (launch.user && !become(*launch.user))
            _exit(98);
        std::vector<char*> argv{const_cast<char*>(launch.exe.c_str())};
        for (const std::string& a : launch.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(launch.exe.c_str(), argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(launch.seconds);
    int status = 0;
    bool ended = false, stopped = false, acted = false;
    std::string lastClosed;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (launch.stopWhen && launch.stopWhen()) {
            stopped = true;
            break;
        }
        if (!launch.closeWindows.empty()) {
            const std::string id = capture("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '" +
                                           launch.closeWindows + "' 2>/dev/null | head -1");
            if (!id.empty()) {
                const std::string title = capture("xdotool getwindowname " + id);
                if (title == kProperties && launch.onDialog && !acted) {
                    acted = true;
                    launch.onDialog(id);
                    continue;
                }
                const char* key = title == kProperties ? "Escape" : "Return";
                // A window still there after its key is the same window, slow to go.
                if (quiet("xdotool windowfocus --sync " + id + " key " + key) == 0 && id != lastClosed)
                    result.windows.push_back(title);
                lastClosed = id;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        if (!stopped)
            ADD_FAILURE() << "the program did not end";
    }
    result.code = exitCodeOf(status);
    close(outFd);
    close(errFd);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

// --- the users made for the tests ------------------------------------------------------

namespace {

// A name as the suites give them: nothing a shell or useradd would read as more.
bool plainName(const std::string& name)
{
    if (name.empty() || name.size() > 32 || name[0] == '-')
        return false;
    for (char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
              c == '-' || c == '_'))
            return false;
    return true;
}

const char* const kNoLogin = "/usr/sbin/nologin";

// Whether the user `name` is one that the tests made: an ordinary account (not a
// system one) that cannot log in, as make() makes them. Any other user of that name
// is left alone.
bool madeByTests(const struct passwd* pw)
{
    return pw && pw->pw_uid >= 1000 && pw->pw_shell && std::string(pw->pw_shell) == kNoLogin;
}

// useradd and userdel refuse while another one holds the account files' lock, as those
// of suites that run at the same time do: tried again for a few seconds.
void untilDone(const std::string& command, const std::function<bool()>& done)
{
    for (int i = 0; i < 50 && !done(); ++i) {
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        quiet(command);
    }
}

// Every file and directory under /tmp (where the suites' machines and outputs lie) that
// belongs to `uid`: a directory goes whole. find goes on past what it cannot read and
// past what other suites running at the same time remove under it.
void removeFilesOf(uid_t uid)
{
    quiet("find /tmp -xdev -uid " + std::to_string(uid) + " -prune -exec rm -rf {} + 2>/dev/null");
}

// Removes the user `name` that the tests made, with his files; false when a user of
// that name is still there.
bool removeUser(const std::string& name, bool withFiles)
{
    const struct passwd* pw = getpwnam(name.c_str());
    if (!pw)
        return true;
    if (!madeByTests(pw))
        return false;
    const uid_t uid = pw->pw_uid;
    untilDone("userdel -f " + name, [&] { return !getpwnam(name.c_str()); });
    if (getpwnam(name.c_str()))
        return false;
    if (withFiles)
        removeFilesOf(uid);
    return true;
}

// The ledger of the users made: root's alone, else it is not read.
bool trustedLedger(const std::string& path)
{
    struct stat st;
    const std::string dir = path.substr(0, path.rfind('/'));
    return !dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
           !(st.st_mode & 022) && (lstat(path.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_uid == 0 &&
                                                                      !(st.st_mode & 022)));
}

// A process as the ledger names it: its id and the time it started (field 22 of
// /proc/PID/stat), so that a later process given the same id is not taken for it.
struct Holder {
    std::string pid, start;
    bool operator==(const Holder& o) const { return pid == o.pid && start == o.start; }
};

Holder processHolder(const std::string& pid)
{
    const std::string stat = readFile("/proc/" + pid + "/stat");
    const size_t close = stat.rfind(')');   // the command's name may hold blanks
    if (close == std::string::npos)
        return {pid, ""};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return {pid, field};
}

Holder self() { return processHolder(std::to_string(getpid())); }

bool alive(const Holder& h) { return !h.start.empty() && processHolder(h.pid) == h; }

// One line of the ledger: a user and the test program that made him.
struct Entry {
    std::string name;
    Holder holder;
};

// Runs `change` on the ledger's entries under its lock and writes back what it leaves.
void withLedger(const std::function<void(std::vector<Entry>&)>& change)
{
    const std::string path = TestUsers::ledgerPath();
    const std::string dir = path.substr(0, path.rfind('/'));
    mkdir(dir.c_str(), 0700);
    if (!trustedLedger(path))
        return;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX) == 0) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            text.append(buf, n);
        std::vector<Entry> entries;
        for (const std::string& line : linesOf(text)) {
            std::istringstream in(line);
            Entry e;
            if (in >> e.name && plainName(e.name)) {
                in >> e.holder.pid >> e.holder.start;
                entries.push_back(e);
            }
        }
        change(entries);
        std::string out;
        for (const Entry& e : entries)
            out += e.name + " " + e.holder.pid + " " + e.holder.start + "\n";
        if (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0)
            (void)!write(fd, out.data(), out.size());
    }
    close(fd);
}

}  // namespace

TestUsers::TestUsers(List users) : users_(std::move(users)) {}

std::string TestUsers::ledgerPath()
{
    const char* path = getenv("TOLVANE_TEST_USERS_LEDGER");
    return path && *path == '/' ? path : "/var/lib/tolvane-tests/users";
}

void TestUsers::make()
{
    why_.clear();
    if (geteuid() != 0)
        return;
    const Holder me = self();
    for (const auto& [name, options] : users_) {
        if (!plainName(name)) {
            why_ = "the test user's name " + name + " is not one useradd takes as it is";
            continue;
        }
        // Listed first: should this process die before it removes him, the next cleanup
        // finds him there. A user that a test program still running made is its own.
        std::string busy;
        withLedger([&](std::vector<Entry>& entries) {
            for (Entry& e : entries)
                if (e.name == name) {
                    if (alive(e.holder) && !(e.holder == me))
                        busy = e.holder.pid;
                    else
                        e.holder = me;
                    return;
                }
            entries.push_back({name, me});
        });
        if (!busy.empty()) {
            why_ = "the test user " + name + " is in use by another test program (process " + busy + ")";
            continue;
        }
        // One left by a run that died is made anew, without what it left behind.
        if (!removeUser(name, true)) {
            why_ = "a user " + name + " that the tests did not make is on this machine";
            continue;
        }
        untilDone("useradd -M -N -s " + std::string(kNoLogin) + " " + options + " " + name,
                  [&] { return getpwnam(name.c_str()) != nullptr; });
    }
}

void TestUsers::remove()
{
    if (geteuid() != 0)
        return;
    const Holder me = self();
    for (const auto& [name, options] : users_) {
        bool mine = false;
        withLedger([&](std::vector<Entry>& entries) {
            for (const Entry& e : entries)
                mine = mine || (e.name == name && e.holder == me);
        });
        if (!mine || !removeUser(name, false))
            continue;
        withLedger([&](std::vector<Entry>& entries) {
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&](const Entry& e) { return e.name == name && e.holder == me; }),
                          entries.end());
        });
    }
}

std::vector<std::string> TestUsers::removeLeftovers()
{
    std::vector<std::string> removed;
    if (geteuid() != 0)
        return removed;
    withLedger([&](std::vector<Entry>& entries) {
        std::vector<Entry> kept;
        for (const Entry& e : entries) {
            const bool there = getpwnam(e.name.c_str()) != nullptr;
            // A user of a program still running is its own; one that is not the tests'
            // or would not go stays listed, to be tried again.
            if (alive(e.holder) || !removeUser(e.name, true))
                kept.push_back(e);
            else if (there)
                removed.push_back(e.name);
        }
        entries = kept;
    });
    return removed;
}

std::string TestUsers::unavailable() const
{
    if (geteuid() != 0)
        return "needs root to make the test users";
    if (!why_.empty())
        return why_;
    for (const auto& [name, options] : users_)
        if (!getpwnam(name.c_str()))
            return "could not make the test user " + name;
    return "";
}
