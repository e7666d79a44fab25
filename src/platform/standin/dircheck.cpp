// Linux stand-in for the directory check: lstat, so that a symbolic link is seen as one,
// and the owner's uid. The effective user stands for the current Windows user; root is
// both Administrators and SYSTEM. Who else may change a directory is read from its
// access ACL (the permission bits when it has no extended entries).
#include "platform/dircheck.h"

#include <acl/libacl.h>
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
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

std::string groupName(gid_t gid)
{
    std::string text;
    if (const struct group* gr = getgrgid(gid))
        text = std::string(gr->gr_name) + " ";
    return text + "(gid " + std::to_string(gid) + ")";
}

// lstat of the directory `dir` (a host path): the verdict when it is not a real one.
bool examine(const std::string& dir, struct stat& st, DirectoryCheck& verdict)
{
    if (dir.empty() || lstat(dir.c_str(), &st) != 0) {
        if (dir.empty() || errno == ENOENT || errno == ENOTDIR)
            verdict = refuse(DIRECTORY_MISSING, "does not exist");
        else
            verdict = refuse(DIRECTORY_UNREADABLE, std::string("cannot be examined (") + strerror(errno) + ")");
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        verdict = refuse(DIRECTORY_LINK, "is a symbolic link or junction, not a real directory");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        verdict = refuse(DIRECTORY_NOT_A_DIRECTORY, "is not a directory");
        return false;
    }
    return true;
}

// Who besides its owner and root may add, remove or rename entries of `dir`: "" for
// nobody, else a clause naming him. (The owner's own entry is ACL_USER_OBJ.) Write is what counts: with it, a file of the
// directory can be replaced.
std::string othersWhoMayWrite(const std::string& dir)
{
    acl_t acl = acl_get_file(dir.c_str(), ACL_TYPE_ACCESS);
    if (!acl)
        return std::string("cannot be examined (") + strerror(errno) + ")";
    // The mask limits every named entry and the owning group.
    bool maskWrites = true;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t perms;
        if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK && acl_get_permset(entry, &perms) == 0)
            maskWrites = acl_get_perm(perms, ACL_WRITE) == 1;
    }
    // Every user, when he may, is named before anyone in particular.
    std::string who;
    for (int which = ACL_FIRST_ENTRY; who != "every user" && acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t perms;
        if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &perms) != 0 ||
            acl_get_perm(perms, ACL_WRITE) != 1)
            continue;
        void* qualifier = (tag == ACL_USER || tag == ACL_GROUP) ? acl_get_qualifier(entry) : NULL;
        switch (tag) {
        case ACL_USER:
            if (who.empty() && qualifier && *static_cast<uid_t*>(qualifier) != 0 && maskWrites)
                who = ownerName(*static_cast<uid_t*>(qualifier));
            break;
        case ACL_GROUP:
            if (who.empty() && qualifier && maskWrites)
                who = "the group " + groupName(*static_cast<gid_t*>(qualifier));
            break;
        case ACL_GROUP_OBJ:
            if (who.empty() && maskWrites) {
                struct stat st;
                who = "the group " + (stat(dir.c_str(), &st) == 0 ? groupName(st.st_gid) : std::string("owning it"));
            }
            break;
        case ACL_OTHER:
            who = "every user";
            break;
        default:
            break;
        }
        if (qualifier)
            acl_free(qualifier);
    }
    acl_free(acl);
    return who.empty() ? who : "may be changed by " + who + ", not only by the administrators";
}

// The owner, and for the defaults who else may change the directory (see dircheck.h).
DirectoryCheck checkDirectory(const char* path, bool defaults)
{
    const std::string dir = hostPath(std::string(path ? path : ""));
    struct stat st;
    DirectoryCheck verdict;
    if (!examine(dir, st, verdict))
        return verdict;
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return refuse(DIRECTORY_FOREIGN_OWNER,
                      "belongs to " + ownerName(st.st_uid) +
                          (defaults ? ", not to the administrators, the system or you"
                                    : ", not to you, an administrator or the system"));
    if (defaults) {
        const std::string others = othersWhoMayWrite(dir);
        if (!others.empty())
            return refuse(DIRECTORY_OPEN_TO_OTHERS, others);
    }
    return DirectoryCheck{DIRECTORY_TRUSTED, std::string()};
}

}  // namespace

DirectoryCheck checkOwnDirectory(const char* path)
{
    return checkDirectory(path, false);
}

DirectoryCheck checkAdministratorsDirectory(const char* path)
{
    return checkDirectory(path, true);
}
