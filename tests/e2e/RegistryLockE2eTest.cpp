// The registry file between an administrator's writes and another local user made for
// the test (as root; skipped otherwise): the user can neither open the new hive while
// it is written under umask 000 nor hold the registry with a lock of his own, and a
// writer that waits for another gives up after a bounded time. The built program runs
// without a display, except the dialog, which runs on the virtual display of the run.
// Some cases pause the program at a chosen system call with strace (skipped without
// it), so that the moment they look at lasts long enough to be seen.
#include "KeyNames.h"
#include "MachineFixture.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kEve = "tvl-eve";
const char* const kProps = "Tolvane 4.0 Properties";

TestUsers::List eve() { return {{kEve, ""}}; }

bool haveStrace()
{
    return quiet("strace -o /dev/null true") == 0;
}

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

class RegistryLockE2e : public WithTestUsers<MachineFixture, eve> {
protected:
    void SetUp() override
    {
        WithTestUsers::SetUp();
        if (IsSkipped())
            return;
        lib = driveC() + "/Tolvane.dll";
        writeFile(lib, "MZ");
    }

    // The program as an administrator runs it, with `args`; `launch` holds the rest.
    Finished run(const std::vector<std::string>& args, Launch launch = Launch())
    {
        if (launch.exe.empty())
            launch.exe = TOLVANE_PROGRAM;
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        if (launch.seconds == 30)
            launch.seconds = 20;
        return runProgram(launch);
    }

    std::string lockFile() const { return machine + "/system.reg.lock"; }

    std::string lib;
};

// `flock -s|-x FILE sleep 1000` as `who`, in a process group of its own; ended with
// its group when the object ends.
class LockHolder {
public:
    LockHolder(const Who& who, const char* mode, const std::string& path)
    {
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            if (initgroups(who.name.c_str(), who.gid) != 0 || setgid(who.gid) != 0 || setuid(who.uid) != 0)
                _exit(98);
            execlp("flock", "flock", mode, path.c_str(), "sleep", "1000", (char*)nullptr);
            _exit(127);
        }
        setpgid(m_pid, m_pid);
        // Until the lock is held, or flock gave up (it could not open the file).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            const int probe = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            const bool busy = probe >= 0 && flock(probe, LOCK_EX | LOCK_NB) != 0;
            if (probe >= 0)
                close(probe);
            if (busy) {
                m_held = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~LockHolder()
    {
        if (m_pid > 0) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool held() const { return m_held; }

private:
    pid_t m_pid = -1;
    bool m_held = false;
};

}  // namespace

// Under umask 000 the new hive is written to a temporary file that the rename then makes
// system.reg. A user who could open that file for writing at any moment would keep a
// descriptor into the registry. The program is paused at its chmod calls, and the user
// tries the file in the meantime.
TEST_F(RegistryLockE2e, TheNewHiveIsNeverOpenToAnotherUserWhileItIsWritten)
{
    if (!haveStrace())
        GTEST_SKIP() << "needs strace to pause the program while it writes the hive";
    const Who user = localUser(kEve);
    writeFile(driveC() + "/Tolvane-debug.log", "");   // made before: the trace file needs no chmod
    std::string seen;            // the temporary file looked at
    mode_t seenMode = 0;
    int opened = -1;             // whether the user opened it for writing (0: yes)
    Launch launch;
    launch.exe = "/usr/bin/strace";
    launch.args = {"-f", "-o", "/dev/null", "-e", "trace=fchmod,chmod,fchmodat",
                   "-e", "inject=fchmod,chmod,fchmodat:delay_enter=1000000", TOLVANE_PROGRAM};
    launch.umask = 0;
    launch.seconds = 30;
    launch.stopWhen = [&] {
        if (!seen.empty())
            return false;
        const std::vector<std::string> temporaries = hiveTemporaries(machine);
        if (temporaries.empty())
            return false;
        seen = machine + "/" + temporaries[0];
        seenMode = modeOf(seen);
        opened = inChild(user, [&] {
            const int fd = open(seen.c_str(), O_WRONLY);
            return fd >= 0 ? 0 : 1;
        });
        return false;
    };
    const Finished r = run({"/installConfig", machine + "/tree"}, launch);
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_FALSE(seen.empty()) << "the temporary file was never seen";
    EXPECT_EQ(seenMode, 0644u) << seen;
    EXPECT_EQ(opened, 1) << "the user opened the new hive for writing";
    EXPECT_EQ(modeOf(hive()), 0644u);
    EXPECT_NE(readFile(hive()).find("\"UserPath\""), std::string::npos);
}

// `flock` needs only read access: a lock file others may open would let any user hold
// every writer (and, were readers to lock, every start of the dialog) for ever. The
// user holds the lock file as writers make it, and one left open to others by an earlier
// version, with a shared and an exclusive lock.
TEST_F(RegistryLockE2e, AnotherUsersLockHoldsNoAdministrator)
{
    const Who user = localUser(kEve);
    struct File {
        const char* what;
        bool openToOthers;   // else as the writers make it
    };
    const File files[] = {{"the lock file as writers make it", false},
                          {"a lock file others may open, left by an earlier version", true}};
    struct Hold {
        const char* flag;
    };
    const Hold holds[] = {{"-s"}, {"-x"}};
    struct Action {
        const char* what;
        std::vector<std::string> args;
        bool display;
        int code;
        std::vector<std::string> windows;
    };
    const std::vector<Action> actions = {
        {"/installFSP", {"/installFSP", lib}, false, 0, {}},
        {"the dialog", {}, true, 255, {"Tolvane"}},   // not installed: one box
    };
    for (const File& f : files) {
        for (const Hold& h : holds) {
            for (const Action& a : actions) {
                SCOPED_TRACE(std::string(f.what) + ", flock " + h.flag + ", " + a.what);
                unlink(lockFile().c_str());
                if (f.openToOthers) {
                    writeFile(lockFile(), "");
                    chmod(lockFile().c_str(), 0644);
                } else {
                    ASSERT_EQ(run({"/uninstall", "x"}).code, 0);   // a write makes the lock file
                }
                LockHolder holder(user, h.flag, lockFile());
                EXPECT_EQ(holder.held(), f.openToOthers);
                Launch launch;
                launch.display = a.display;
                if (a.display)
                    launch.closeWindows = ".";
                const auto start = std::chrono::steady_clock::now();
                const Finished r = run(a.args, launch);
                EXPECT_EQ(r.code, a.code) << r.err;
                EXPECT_EQ(r.windows, a.windows);
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
                if (!a.display) {
                    struct stat st;
                    ASSERT_EQ(lstat(lockFile().c_str(), &st), 0);
                    EXPECT_TRUE(S_ISREG(st.st_mode));
                    EXPECT_EQ(st.st_uid, 0u);
                    EXPECT_EQ(st.st_mode & 07777, 0600u);
                }
            }
        }
    }
}

// Another writer (an administrator's run that does not end) holds the lock: the next
// one waits about 10 seconds, then fails as a registry that cannot be written.
TEST_F(RegistryLockE2e, AWriterBlockedByAnotherGivesUpAfterTenSeconds)
{
    ASSERT_EQ(run({"/uninstall", "x"}).code, 0);   // a write makes the lock file
    const int other = open(lockFile().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    Launch launch;
    launch.seconds = 25;
    const auto start = std::chrono::steady_clock::now();
    const Finished r = run({"/installFSP", lib}, launch);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(other);
    EXPECT_EQ(r.code, 255);
    EXPECT_GE(seconds, 9.9);
    EXPECT_LT(seconds, 15.0);
    const std::vector<std::string> lines = trace();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FaxRegisterServiceProvider failed (1016)"), lines.end())
        << traceFile();
    EXPECT_EQ(readFile(hive()).find("ImageName"), std::string::npos);

    // With the other writer gone, the same command goes through.
    EXPECT_EQ(run({"/installFSP", lib}).code, 0);
    EXPECT_NE(readFile(hive()).find("ImageName"), std::string::npos);
}
