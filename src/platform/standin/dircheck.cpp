// Linux stand-in for the directory check: lstat, so that a symbolic link is seen as one,
// and the owner's uid. The effective user stands for the current Windows user; root is
// both Administrators and SYSTEM.
#include "platform/dircheck.h"

#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hostpath.h"

namespace {

DirectoryCheck refuse(DirectoryVerdict verdict, const std::string& reason)
{
    return DirectoryCheck{verdict, reason};
}

std::string ownerName(uid_t uid)
{
    std::string text;
    if (const struct passwd* pw = getpwuid(uid))
        text = std::string(pw->pw_name) + " ";
    return text + "(uid " + std::to_string(uid) + ")";
}

}  // namespace

DirectoryCheck checkOwnDirectory(const char* path)
{
    const std::string dir = hostPath(std::string(path ? path : ""));
    struct stat st;
    if (dir.empty() || lstat(dir.c_str(), &st) != 0) {
        if (dir.empty() || errno == ENOENT || errno == ENOTDIR)
            return refuse(DIRECTORY_MISSING, "does not exist");
        return refuse(DIRECTORY_UNREADABLE, std::string("cannot be examined (") + strerror(errno) + ")");
    }
    if (S_ISLNK(st.st_mode))
        return refuse(DIRECTORY_LINK, "is a symbolic link or junction, not a real directory");
    if (!S_ISDIR(st.st_mode))
        return refuse(DIRECTORY_NOT_A_DIRECTORY, "is not a directory");
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return refuse(DIRECTORY_FOREIGN_OWNER,
                      "belongs to " + ownerName(st.st_uid) + ", not to you, an administrator or the system");
    return DirectoryCheck{DIRECTORY_TRUSTED, std::string()};
}
