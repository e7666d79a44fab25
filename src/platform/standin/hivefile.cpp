// The hive file on disk (see hivefile.h).
#include "platform/standin/hivefile.h"

#include "platform/filereplace.h"
#include "platform/standin/errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {
namespace registry {

namespace {

// The store reports a missing file, a refusal and a full disk as what they are and any
// other failure as a registry I/O failure; a read-only file system refuses the write.
uint32_t codeFromErrno(int err)
{
    if (err == EROFS)
        return ERROR_ACCESS_DENIED;
    const DWORD code = errorFromErrno(err, ERROR_FILE_NOT_FOUND, kErrorRegistryIoFailed);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_ACCESS_DENIED || code == kErrorDiskFull)
        return code;
    return kErrorRegistryIoFailed;
}

Status ioFailure(const std::string& what, const std::string& path, int err)
{
    return failure(codeFromErrno(err), what + " " + path + ": " + std::strerror(err));
}


// The machine directory whose hive this thread holds the writers' lock of, while it
// does. flock locks belong to open files, so a second lock taken by the same thread
// while it changes the hive (a change inside a change) would wait for itself.
thread_local std::string t_changing;

const char kTemporaryPrefix[] = "system.reg.tmp-";

// "system.reg.tmp-<pid>-<n>", the name store() gives the file it writes.
bool isTemporaryName(const std::string& name)
{
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    if (name.compare(0, prefix, kTemporaryPrefix) != 0)
        return false;
    const size_t dash = name.find('-', prefix);
    auto digits = [&](size_t from, size_t to) {
        return to > from && std::all_of(name.begin() + from, name.begin() + to,
                                         [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string::npos && digits(prefix, dash) && digits(dash + 1, name.size());
}

// Called with the exclusive lock held. A writer holds a lock on its temporary file
// until it has renamed it; a temporary file nobody holds was left by a writer that died
// before it could rename or remove it (killed, or out of power), and is removed.
void removeStaleTemporaries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (isTemporaryName(e->d_name))
                names.push_back(e->d_name);
        ::closedir(d);
    }
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// Says once in a run, on standard error, that the hive is damaged and was left alone:
// the callers turn the failure into codes and log lines that do not name the file.
void reportDamage(const std::string& error)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> hold(mutex);
    if (!reported.insert(error).second)
        return;
    // On a line of its own: the debugger output on the same stream ends no line.
    std::fprintf(stderr, "\n%s: %s; the file was left as it was\n", program_invocation_short_name,
                 error.c_str());
    std::fflush(stderr);
}

// How long a writer waits for another writer's lock before it gives up.
constexpr int kLockWaitSeconds = 10;

// A lock file the writer may lock: a plain file of its own, under this one name, that
// nobody else may open (flock needs only read access: a lock file others may open lets
// them hold the registry for ever).
bool isOwnLock(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 && st.st_nlink == 1;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The writers' lock on the hive of one machine directory. Readers take none: the hive
// is only ever replaced whole by a rename, so a reader always sees one whole file.
class HiveLock {
public:
    ~HiveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);   // releases the flock
        if (m_marked)
            t_changing.clear();
    }

    // Exclusive: the caller is going to change the hive and must be able to.
    Status exclusive(const std::string& dir)
    {
        if (!t_changing.empty())
            return failure(kErrorPossibleDeadlock,
                           "the registry is already being changed by this thread (a change inside a change)");
        Status s = take(dir);
        if (s) {
            t_changing = dir;
            m_marked = true;
            removeStaleTemporaries(dir);
        }
        return s;
    }

private:
    // Opens <dir>/system.reg.lock without following a link and without waiting on a
    // FIFO, makes it anew when it is not the writer's own (see isOwnLock), and locks it,
    // waiting at most kLockWaitSeconds for another writer. The locked file must still be
    // the one at the path: one replaced in the meantime is opened again.
    Status take(const std::string& dir)
    {
        const std::string path = dir + "/system.reg.lock";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLockWaitSeconds);
        for (int replaced = 0;;) {
            if (std::chrono::steady_clock::now() >= deadline)
                return busy(path);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
            if (fd < 0 && errno != ELOOP)
                return ioFailure("cannot open the registry lock", path, errno);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0 || !isOwnLock(st)) {
                if (fd >= 0)
                    ::close(fd);
                // A file system that keeps no owners or modes never gives one.
                if (++replaced > 3)
                    return failure(kErrorRegistryIoFailed, "the registry lock " + path +
                                                               " cannot be made a file that only its writer may open");
                Status s = replace(dir, path);
                if (!s)
                    return s;
                continue;
            }
            if (!lockBefore(fd, deadline)) {
                const int err = errno;
                ::close(fd);
                if (err == EWOULDBLOCK)
                    return busy(path);
                return ioFailure("cannot lock the registry", path, err);
            }
            struct stat now;
            if (::lstat(path.c_str(), &now) == 0 && sameFile(now, st)) {
                m_fd = fd;
                return Status();
            }
            ::close(fd);
        }
    }

    // flock, tried until `deadline`; false with errno EWOULDBLOCK when the time is up.
    static bool lockBefore(int fd, std::chrono::steady_clock::time_point deadline)
    {
        auto pause = std::chrono::milliseconds(5);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                errno = EWOULDBLOCK;
                return false;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(100));
        }
    }

    // Puts a new lock file of the writer's own (0600) in place of what is at `path`,
    // unless another writer has done so since it was looked at.
    static Status replace(const std::string& dir, const std::string& path)
    {
        struct stat seen;
        if (::lstat(path.c_str(), &seen) != 0)
            return errno == ENOENT ? Status() : ioFailure("cannot look at the registry lock", path, errno);
        if (S_ISDIR(seen.st_mode))
            return failure(kErrorRegistryIoFailed, "the registry lock " + path + " is a directory");
        static std::atomic<unsigned> counter{0};
        const std::string fresh = dir + "/system.reg.lock.new-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter++);
        const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return ioFailure("cannot make the registry lock", fresh, errno);
        ::close(fd);
        struct stat again;
        int err = 0;
        if (::lstat(path.c_str(), &again) == 0 && sameFile(again, seen) && ::rename(fresh.c_str(), path.c_str()) != 0)
            err = errno;
        ::unlink(fresh.c_str());   // gone after the rename; left over when another writer was first
        if (err != 0)
            return ioFailure("cannot replace the registry lock", path, err);
        return Status();
    }

    static Status busy(const std::string& path)
    {
        return failure(kErrorRegistryIoFailed, "the registry is being changed by another process: its lock " +
                                                   path + " was not free within " +
                                                   std::to_string(kLockWaitSeconds) + " seconds");
    }

    int m_fd = -1;
    bool m_marked = false;
};

// Reads the hive file; a missing file is an empty hive.
Status load(const std::string& dir, Hive& hive)
{
    const std::string path = dir + "/system.reg";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            hive = Hive();
            return Status();
        }
        return ioFailure("cannot read registry hive", path, errno);
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return ioFailure("cannot read registry hive", path, err);
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    Status s = Hive::parse(text, path, hive);
    if (!s)
        reportDamage(s.error);
    return s;
}

// Replaces the hive in one step (see filereplace.h), 0644 whatever the umask: everyone
// reads the registry, only its owner (an administrator) writes it, and a hive left
// writable by others is mended on its next write. The temporary file is named
// "system.reg.tmp-<pid>-<n>" and locked while it is written, which is what
// removeStaleTemporaries goes by.
Status store(const std::string& dir, const Hive& hive)
{
    const std::string path = dir + "/system.reg";
    const unsigned long err = replaceFile(path, hive.serialize(), 0644);
    if (err != 0)
        return ioFailure("cannot write registry hive", path, static_cast<int>(err));
    return Status();
}

}  // namespace

Status readHive(const std::string& dir, const std::function<void(const Hive&)>& reader)
{
    Hive hive;
    Status s = load(dir, hive);
    if (!s)
        return s;
    reader(hive);
    return Status();
}

Status updateHive(const std::string& dir, const std::function<bool(Hive&)>& change)
{
    HiveLock lock;
    Status s = lock.exclusive(dir);
    if (!s)
        return s;
    Hive hive;
    s = load(dir, hive);
    if (!s)
        return s;   // a damaged hive is never overwritten
    if (!change(hive))
        return Status();
    return store(dir, hive);
}

Status seedHive(const std::string& dir, const std::function<void(Hive&)>& fill)
{
    HiveLock lock;
    Status s = lock.exclusive(dir);
    if (!s)
        return s;
    struct stat st;
    const std::string path = dir + "/system.reg";
    if (::stat(path.c_str(), &st) == 0)
        return Status();   // another process was first
    if (errno != ENOENT)
        return ioFailure("cannot look at registry hive", path, errno);
    Hive hive;
    fill(hive);
    return store(dir, hive);
}

}  // namespace registry
}  // namespace standin
