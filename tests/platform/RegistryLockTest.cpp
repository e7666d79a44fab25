// The registry's writers' lock: readers take none, a writer waits for another a bounded
// time and then fails with a clear error, and a lock file that is not the writer's own
// (one others may open, a link, a FIFO, another user's) is put anew in its place
// without touching what it pointed at.

#include "MachineFixture.h"
#include "Process.h"

#include "platform/standin/registry.h"

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reg = standin::registry;
using Clock = std::chrono::steady_clock;

namespace {

class RegistryLock : public MachineFixture {
protected:
    std::string lockFile() const { return machine + "/system.reg.lock"; }

    // A change as a writer makes it, in a thread of its own: its outcome, and how long
    // it took; a writer that is not done within `limit` fails the case and is let go
    // by `release` (which frees whatever it waits for).
    struct Timed {
        bool done = false;
        reg::Status status;
        double seconds = 0;
    };
    Timed timedWrite(const std::string& key, std::chrono::seconds limit, const std::function<void()>& release)
    {
        const auto start = Clock::now();
        auto write = std::async(std::launch::async, [key] {
            return reg::update([&](reg::Hive& h) { return h.createKey(key); });
        });
        Timed t;
        t.done = write.wait_for(limit) == std::future_status::ready;
        if (!t.done) {
            ADD_FAILURE() << "the writer still waits after " << limit.count() << " s";
            release();
        }
        t.status = write.get();
        t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return t;
    }

    // Holds the writers' lock as another writer does, until the object ends.
    struct HeldLock {
        explicit HeldLock(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CLOEXEC))
        {
            EXPECT_GE(fd, 0) << path;
            EXPECT_EQ(flock(fd, LOCK_EX), 0);
        }
        ~HeldLock() { release(); }
        void release()
        {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
        int fd;
    };
};

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// The lock file as the writer left it: a plain file of its own that nobody else opens.
void expectOwnLock(const std::string& path)
{
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
}

}  // namespace

TEST_F(RegistryLock, ReadersTakeNoLockAndSeeOneWholeHive)
{
    ASSERT_TRUE(reg::update([](reg::Hive& h) { return h.createKey("SOFTWARE\\Before"); }));
    HeldLock writer(lockFile());
    // In a child that a hanging read cannot keep: it ends after 5 s.
    const std::vector<int> status = runTogether(1, [](int) {
        alarm(5);
        return reg::keyExists("SOFTWARE\\Before") ? 0 : 1;
    });
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(WIFEXITED(status[0]) && WEXITSTATUS(status[0]) == 0)
        << "the read waited for the writer: status " << status[0];
}

TEST_F(RegistryLock, AWriterWaitsForAnotherAtMostTenSecondsThenSaysWhy)
{
    HeldLock other(lockFile());
    const Timed t = timedWrite("SOFTWARE\\Blocked", std::chrono::seconds(20), [&] { other.release(); });
    ASSERT_TRUE(t.done);
    EXPECT_FALSE(t.status);
    EXPECT_EQ(t.status.code, reg::kErrorRegistryIoFailed);
    EXPECT_EQ(t.status.error, "the registry is being changed by another process: its lock " + lockFile() +
                                  " was not free within 10 seconds");
    EXPECT_GE(t.seconds, 9.9);
    EXPECT_LT(t.seconds, 13.0);
    EXPECT_FALSE(reg::keyExists("SOFTWARE\\Blocked"));

    // Once the other writer is done, a write goes through at once.
    other.release();
    const Timed after = timedWrite("SOFTWARE\\After", std::chrono::seconds(5), [] {});
    EXPECT_TRUE(after.status) << after.status.error;
    EXPECT_LT(after.seconds, 2.0);
    EXPECT_TRUE(reg::keyExists("SOFTWARE\\After"));
}

TEST_F(RegistryLock, ALockFileThatIsNotTheWritersOwnIsPutAnewAndWhatItPointedAtIsLeftAlone)
{
    const bool root = geteuid() == 0;
    const std::string outside = machine + "/outside";   // what a planted lock points at
    struct Case {
        const char* what;
        bool needsRoot;   // gives the file to someone else
        std::function<void(const std::string& lock)> plant;
        // Whether another process holds the planted file the way a user may (a shared
        // lock, as `flock -s` takes it).
        bool heldShared;
    };
    const std::vector<Case> cases = {
        {"a file others may open (0644, as earlier versions made it), held shared by another",
         false, [](const std::string& p) { writeFile(p, ""); chmod(p.c_str(), 0644); }, true},
        {"a file of another user's, 0600", true,
         [](const std::string& p) { writeFile(p, ""); chmod(p.c_str(), 0600); ASSERT_EQ(chown(p.c_str(), 4242, 4242), 0); },
         false},
        {"a link to a file nobody else may read", false,
         [&](const std::string& p) { ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0); }, false},
        {"a link to a file that does not exist", false,
         [&](const std::string& p) { ASSERT_EQ(symlink((outside + ".new").c_str(), p.c_str()), 0); }, false},
        {"a second name of a file nobody else may read", false,
         [&](const std::string& p) { ASSERT_EQ(link(outside.c_str(), p.c_str()), 0); }, false},
        {"a FIFO", false, [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root)
            continue;
        unlink(lockFile().c_str());
        unlink((outside + ".new").c_str());
        writeFile(outside, "nobody else reads this\n");
        chmod(outside.c_str(), 0600);
        c.plant(lockFile());

        // Another process holds the planted file.
        int held = -1;
        if (c.heldShared) {
            held = open(lockFile().c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(flock(held, LOCK_SH), 0);
        }
        const Timed t = timedWrite(std::string("SOFTWARE\\") + c.what, std::chrono::seconds(20), [&] {
            if (held >= 0)
                close(held);
            held = -1;
        });
        if (held >= 0)
            close(held);
        EXPECT_TRUE(t.status) << t.status.error;
        EXPECT_LT(t.seconds, 2.0);
        EXPECT_TRUE(reg::keyExists(std::string("SOFTWARE\\") + c.what));
        expectOwnLock(lockFile());
        EXPECT_EQ(modeOf(outside), 0600u);
        EXPECT_EQ(readFile(outside), "nobody else reads this\n");
        EXPECT_NE(access((outside + ".new").c_str(), F_OK), 0) << "made through the link";
        for (const std::string& name : linesOf(capture("ls -A '" + machine + "'")))
            EXPECT_EQ(name.find("system.reg.lock."), std::string::npos) << name;
    }
}

TEST_F(RegistryLock, ADirectoryInPlaceOfTheLockFailsAtOnceAndSaysWhy)
{
    unlink(lockFile().c_str());   // made when the machine was seeded
    ASSERT_EQ(mkdir(lockFile().c_str(), 0700), 0);
    const Timed t = timedWrite("SOFTWARE\\X", std::chrono::seconds(20), [] {});
    EXPECT_FALSE(t.status);
    EXPECT_EQ(t.status.code, reg::kErrorRegistryIoFailed);
    EXPECT_EQ(t.status.error, "cannot open the registry lock " + lockFile() + ": Is a directory");
    EXPECT_LT(t.seconds, 2.0);
    EXPECT_TRUE(isDir(lockFile()));
}
