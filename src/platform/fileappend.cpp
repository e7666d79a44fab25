#include "platform/fileappend.h"

#ifdef _WIN32

#include <cstdio>

bool appendToFile(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "at");
    if (!f)
        return false;
    const bool written = fputs(text.c_str(), f) >= 0;
    return fclose(f) == 0 && written;
}

#else

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The file for appending: an existing one as it is, else a new one, 0644. -1 when there
// is none to be had.
int openForAppending(const std::string& path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), kFlags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);   // what the umask took away
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Made by another process in the meantime: opened as an existing one.
    }
    return -1;
}

// Whether `size` more bytes fit below the process's file-size limit.
bool fitsLimit(const struct stat& st, size_t size)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    return st.st_size >= 0 && (rlim_t)st.st_size + size <= limit.rlim_cur;
}

}  // namespace

bool appendToFile(const std::string& path, const std::string& text)
{
    const int fd = openForAppending(path);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fitsLimit(st, text.size());
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += (size_t)n;
    }
    ::close(fd);
    return ok;
}

#endif
