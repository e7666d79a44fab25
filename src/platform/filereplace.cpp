#include "platform/filereplace.h"

#include <atomic>

#ifdef _WIN32
#include "platform/winapi.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::atomic<unsigned> counter{0};

#ifdef _WIN32

unsigned long pid() { return GetCurrentProcessId(); }

#else

unsigned long pid() { return (unsigned long)::getpid(); }

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

#endif

// A name beside the file that no other writer uses at the same time.
std::string temporaryName(const std::string& path)
{
    return path + ".tmp-" + std::to_string(pid()) + "-" + std::to_string(counter++);
}

}  // namespace

#ifdef _WIN32

unsigned long replaceFile(const std::string& path, const std::string& content, int /*linuxMode*/)
{
    std::string tmp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = temporaryName(path);
        // No security attributes: the file takes the directory's inheritable entries.
        file = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();

    DWORD err = 0;
    size_t done = 0;
    while (err == 0 && done < content.size()) {
        const size_t left = content.size() - done;
        const DWORD chunk = left > 0x10000000 ? 0x10000000 : (DWORD)left;
        DWORD written = 0;
        if (!WriteFile(file, content.data() + done, chunk, &written, NULL))
            err = GetLastError();
        else if (written == 0)
            err = ERROR_WRITE_FAULT;
        done += written;
    }
    if (err == 0 && !FlushFileBuffers(file))
        err = GetLastError();
    if (!CloseHandle(file) && err == 0)
        err = GetLastError();
    if (err == 0 && !MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = GetLastError();
    if (err != 0)
        DeleteFileA(tmp.c_str());
    return err;
}

#else

unsigned long replaceFile(const std::string& path, const std::string& content, int linuxMode)
{
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = temporaryName(path);
        // A settings file is made 0666 and not chmod'ed afterwards, so that a default
        // ACL on the directory decides its rights whatever the umask, as inheritance
        // does on Windows. A file of a fixed mode is made with that mode, so that nobody
        // may open it for more from its first moment (he would write into the new file
        // after the rename); the chmod below only gives back what the umask took away.
        const mode_t mode = linuxMode != -1 ? (mode_t)linuxMode & 07777 : 0666;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return (unsigned long)errno;
    if (linuxMode != -1 && ::fchmod(fd, (mode_t)linuxMode) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return (unsigned long)err;
    }
    // Held until the file is closed: a writer that is alive owns it.
    ::flock(fd, LOCK_EX);

    int err = 0;
    if (!writeAll(fd, content))
        err = errno;
    else if (::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return (unsigned long)err;
    }
    const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

#endif
