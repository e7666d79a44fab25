#include "Process.h"

#include "MachineFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

TestUsers::TestUsers(List users) : users_(std::move(users)) {}

void TestUsers::make()
{
    if (geteuid() != 0)
        return;
    for (const auto& [name, options] : users_)
        if (!getpwnam(name.c_str()))
            quiet("useradd -M -N -s /usr/sbin/nologin " + options + " " + name);
}

void TestUsers::remove()
{
    if (geteuid() != 0)
        return;
    for (const auto& [name, options] : users_)
        if (getpwnam(name.c_str()))
            quiet("userdel " + name);
}

std::string TestUsers::unavailable() const
{
    if (geteuid() != 0)
        return "needs root to make the test users";
    for (const auto& [name, options] : users_)
        if (!getpwnam(name.c_str()))
            return "could not make the test user " + name;
    return "";
}
