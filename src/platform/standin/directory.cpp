// CreateDirectoryA of the security stand-in: a new directory gets the descriptor it is
// given as POSIX ACLs.
#include "platform/standin/descriptor.h"

#include "platform/standin/security.h"

#include "platform/standin/errors.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <errno.h>
#include <unistd.h>

#include <fcntl.h>

#include "platform/dirsecurity.h"
#include "platform/hostpath.h"

using namespace standin::sd;

namespace {

using standin::errorFromErrno;
using standin::fail;
using standin::kErrorInvalidName;

// ---------------------------------------------------------------------------------
// From a descriptor to POSIX ACLs.
//
// Trustees:
//   BA  -> the named user root (uid 0): the only administrator whose token holds
//          Administrators enabled. A named group such as "sudo" would hand its members
//          who are not root, deny-only administrators in their token, the whole tree.
//   BU  -> the other class (so are Everyone and Authenticated Users, which hold every
//          user); since Windows adds up the rights of every entry that matches a user
//          while POSIX gives him only the first matching entry's, these rights are added
//          to every other entry of the same ACL too (the owner is one of the Users)
//   SY  -> the named user root (uid 0) as well; its rights add up with BA's
//   CO  -> the owner entry (user::); on an inheritable entry, that of the default ACL,
//          so whoever creates something beneath becomes its owner with these rights
//   SU  -> nothing: the service logon identity has no POSIX counterpart, services run
//          as ordinary users here; so has any other S-1-... identifier
// Rights: the directory rights that have a POSIX bit (list -> r, add file or
//   subdirectory -> w, traverse -> x), the generic rights mapped to them; so GA and FA
//   give rwx, GR GX r-x, LC WP -wx.
// Inheritance: an entry without IO lands in the access ACL; one with OI or CI in the
//   default ACL as well. POSIX has one default ACL for files and directories alike, so
//   OI and CI are not told apart; an entry with neither flag reaches only the access ACL.
// A protected descriptor (P) replaces what the directory would inherit from its
// parent's default ACL; one that is not protected is added to it.
// Others' write: POSIX has one write bit for adding and for removing or renaming an
//   entry, where Windows' LC and WP let a user add a subdirectory and nothing more. So
//   a directory whose other class gets write gets the sticky bit too: nobody renames
//   or deletes an entry he does not own. (Adding a plain file is still possible; POSIX
//   cannot tell it from adding a directory.) The default ACL is what every file made
//   beneath takes as well, POSIX not telling OI from CI, so it never gives the other
//   class write: no file beneath is writable by every user.

typedef std::pair<acl_tag_t, unsigned> EntryKey;  // tag and uid/gid (0 for the unnamed entries)
typedef std::map<EntryKey, unsigned> EntrySet;    // permission bits 4 r, 2 w, 1 x

unsigned posixBits(DWORD mask)
{
    if (mask & kGenericAll)
        return 7;
    unsigned bits = 0;
    if ((mask & kGenericRead) || (mask & kFileListDirectory))
        bits |= 4;
    if ((mask & kGenericWrite) || (mask & (kFileAddFile | kFileAddSubdirectory)))
        bits |= 2;
    if ((mask & kGenericExecute) || (mask & kFileTraverse))
        bits |= 1;
    return bits;
}

bool posixEntry(uint8_t trustee, EntryKey& key)
{
    switch (trustee) {
    case kBuiltinAdministrators:
    case kLocalSystem:
        key = EntryKey(ACL_USER, 0);
        return true;
    case kBuiltinUsers:
    case kEveryone:
    case kAuthenticatedUsers:
        key = EntryKey(ACL_OTHER, 0);
        return true;
    case kCreatorOwner:
        key = EntryKey(ACL_USER_OBJ, 0);
        return true;
    default:  // SU and other identifiers: nothing on this side
        return false;
    }
}

// The entries of an ACL read from a file, the mask left out (it is computed again).
EntrySet entriesOf(acl_t acl)
{
    EntrySet set;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t perms;
        if (acl_get_tag_type(entry, &tag) != 0 || tag == ACL_MASK || acl_get_permset(entry, &perms) != 0)
            continue;
        unsigned id = 0;
        if (tag == ACL_USER || tag == ACL_GROUP) {
            void* q = acl_get_qualifier(entry);
            if (!q)
                continue;
            id = tag == ACL_USER ? unsigned(*static_cast<uid_t*>(q)) : unsigned(*static_cast<gid_t*>(q));
            acl_free(q);
        }
        unsigned bits = 0;
        if (acl_get_perm(perms, ACL_READ) == 1)
            bits |= 4;
        if (acl_get_perm(perms, ACL_WRITE) == 1)
            bits |= 2;
        if (acl_get_perm(perms, ACL_EXECUTE) == 1)
            bits |= 1;
        set[EntryKey(tag, id)] |= bits;
    }
    return set;
}

// `othersWrite` false: the other class loses write, whatever the Users were granted
// (the Users' rights still reach every named entry and the owner).
std::string aclText(EntrySet set, bool othersWrite = true)
{
    // Every ACL needs the three unnamed entries; what the descriptor does not grant
    // stays without rights.
    set[EntryKey(ACL_USER_OBJ, 0)] |= 0;
    set[EntryKey(ACL_GROUP_OBJ, 0)] |= 0;
    const unsigned everyone = set[EntryKey(ACL_OTHER, 0)];
    for (auto& e : set)
        e.second |= everyone;
    if (!othersWrite)
        set[EntryKey(ACL_OTHER, 0)] &= ~2u;
    bool named = false;
    unsigned mask = 0;
    for (const auto& e : set)
        if (e.first.first == ACL_USER || e.first.first == ACL_GROUP || e.first.first == ACL_GROUP_OBJ) {
            mask |= e.second;
            named = named || e.first.first != ACL_GROUP_OBJ;
        }
    auto perms = [](unsigned b) {
        std::string s = "---";
        if (b & 4) s[0] = 'r';
        if (b & 2) s[1] = 'w';
        if (b & 1) s[2] = 'x';
        return s;
    };
    std::string text;
    for (const auto& e : set) {
        const char* tag = "";
        std::string id;
        switch (e.first.first) {
        case ACL_USER_OBJ: tag = "u:"; break;
        case ACL_USER: tag = "u:"; id = std::to_string(e.first.second); break;
        case ACL_GROUP_OBJ: tag = "g:"; break;
        case ACL_GROUP: tag = "g:"; id = std::to_string(e.first.second); break;
        case ACL_OTHER: tag = "o:"; break;
        default: continue;
        }
        text += std::string(tag) + id + ":" + perms(e.second) + ",";
    }
    if (named)
        text += "m::" + perms(mask) + ",";
    text.pop_back();
    return text;
}

// The parent directory of a host path ("." for a bare name).
std::string parentOf(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Gives a directory whose other class may write the sticky bit, so that nobody renames
// or deletes another's entry in it. The permission bits are written back as they are,
// which leaves the ACL unchanged.
bool stickyIfOthersWrite(const std::string& dir)
{
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0)
        return false;
    if (!(st.st_mode & S_IWOTH) || (st.st_mode & S_ISVTX))
        return true;
    return ::chmod(dir.c_str(), (st.st_mode & 07777) | S_ISVTX) == 0;
}

// Sets the new directory's access and default ACLs from the descriptor. 0 on success,
// else the Windows error code.
DWORD applyDescriptor(const std::string& dir, const std::string& parentDefaultText, const Descriptor& d)
{
    EntrySet access, deflt;
    if (!(d.control & kSeDaclProtected) && !parentDefaultText.empty()) {
        acl_t inherited = acl_from_text(parentDefaultText.c_str());
        if (inherited) {
            access = deflt = entriesOf(inherited);
            acl_free(inherited);
        }
    }
    bool anyInheritable = !deflt.empty();
    for (uint16_t i = 0; i < d.aceCount; ++i) {
        const StoredAce& ace = d.aces[i];
        const bool inheritable = (ace.flags & (kObjectInherit | kContainerInherit)) != 0;
        // What is made beneath inherits this list, even when none of its entries has a
        // POSIX counterpart: then it gets no rights rather than the umask's.
        anyInheritable = anyInheritable || inheritable;
        EntryKey key;
        if (!posixEntry(ace.trustee, key))
            continue;
        const unsigned bits = posixBits(ace.mask);
        if (!(ace.flags & kInheritOnly))
            access[key] |= bits;
        if (inheritable)
            deflt[key] |= bits;
    }

    acl_t acl = acl_from_text(aclText(access).c_str());
    if (!acl)
        return errorFromErrno(errno);
    int rc = acl_valid(acl) == 0 ? acl_set_file(dir.c_str(), ACL_TYPE_ACCESS, acl) : -1;
    int err = errno;
    acl_free(acl);
    if (rc != 0)
        return errorFromErrno(err);
    if (!stickyIfOthersWrite(dir))
        return errorFromErrno(errno);

    if (!anyInheritable)
        return acl_delete_def_file(dir.c_str()) == 0 ? 0 : errorFromErrno(errno);
    acl = acl_from_text(aclText(deflt, false).c_str());
    if (!acl)
        return errorFromErrno(errno);
    rc = acl_valid(acl) == 0 ? acl_set_file(dir.c_str(), ACL_TYPE_DEFAULT, acl) : -1;
    err = errno;
    acl_free(acl);
    return rc == 0 ? 0 : errorFromErrno(err);
}

std::string defaultAclText(const std::string& dir)
{
    acl_t acl = acl_get_file(dir.c_str(), ACL_TYPE_DEFAULT);
    if (!acl)
        return std::string();
    std::string text;
    if (acl_entries(acl) > 0) {
        char* t = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
        if (t) {
            text = t;
            acl_free(t);
        }
    }
    acl_free(acl);
    return text;
}


}  // namespace

namespace {

constexpr DWORD kErrorInvalidOwner = 1307;  // ERROR_INVALID_OWNER

// The directory `path` (a Windows or host path) opened without following a link, or
// -1 with the Windows error code in `error`. Through "/proc/self/fd/N" the calls that
// take a path act on what was opened, whatever the name points at by then.
int openDirectory(const char* path, DWORD& error)
{
    const std::string dir = hostPath(std::string(path ? path : ""));
    if (dir.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return -1;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st;
        // A link is refused, as Windows refuses a junction here (see dirsecurity.h).
        error = (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ? ERROR_ACCESS_DENIED : errorFromErrno(errno);
    }
    return fd;
}

std::string procPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Administrators are root here; only root can make root the owner.
DWORD ownedByAdministrators(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errorFromErrno(errno);
    if (st.st_uid == 0)
        return 0;
    return ::fchown(fd, 0, (gid_t)-1) == 0 ? 0 : (errno == EPERM ? kErrorInvalidOwner : errorFromErrno(errno));
}

}  // namespace

unsigned long makeAdministratorsOwner(const char* path)
{
    DWORD error = 0;
    const int fd = openDirectory(path, error);
    if (fd < 0)
        return error;
    error = ownedByAdministrators(fd);
    ::close(fd);
    return error;
}

unsigned long applyDirectoryRule(const char* path, const char* sddl)
{
    PSECURITY_DESCRIPTOR block = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &block, NULL))
        return GetLastError();
    const Descriptor* d = findDescriptor(block);
    DWORD error = 0;
    const int fd = openDirectory(path, error);
    if (fd >= 0) {
        error = ownedByAdministrators(fd);
        if (error == 0 && d && (d->control & kSeDaclPresent)) {
            const std::string dir = hostPath(std::string(path));
            const std::string parentDefault =
                (d->control & kSeDaclProtected) ? std::string() : defaultAclText(parentOf(dir));
            error = applyDescriptor(procPath(fd), parentDefault, *d);
        }
        ::close(fd);
    }
    LocalFree(block);
    return error;
}

// -------------------------------------------------------------------------------------
// CreateDirectoryA

extern "C" BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa)
{
    if (!path || !*path)
        return fail(ERROR_PATH_NOT_FOUND);
    // The 8-bit functions take at most MAX_PATH characters, the terminating null included.
    if (strlen(path) >= MAX_PATH)
        return fail(ERROR_FILENAME_EXCED_RANGE);
    // Characters Windows never allows in a file name (a drive letter's colon aside).
    for (const char* c = path; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 32 || strchr("<>\"|?*", u) || (u == ':' && c != path + 1))
            return fail(kErrorInvalidName);
    }

    const Descriptor* d = nullptr;
    if (sa && sa->lpSecurityDescriptor) {
        d = findDescriptor(sa->lpSecurityDescriptor);
        if (!d)
            return fail(ERROR_INVALID_PARAMETER);
        if (!(d->control & kSeDaclPresent))
            d = nullptr;  // no discretionary list: as without a descriptor
    }

    const std::string dir = hostPath(std::string(path));
    if (!d) {
        // Without a descriptor the directory takes its parent's default ACL, as a
        // Windows directory inherits its parent's inheritable entries.
        if (mkdir(dir.c_str(), 0777) != 0)
            return fail(errorFromErrno(errno));
        if (!stickyIfOthersWrite(dir)) {
            const DWORD error = errorFromErrno(errno);
            rmdir(dir.c_str());
            return fail(error);
        }
        return TRUE;
    }

    const std::string parentDefault = (d->control & kSeDaclProtected) ? std::string() : defaultAclText(parentOf(dir));
    // Owner-only until the descriptor's ACLs are on it.
    if (mkdir(dir.c_str(), 0700) != 0)
        return fail(errorFromErrno(errno));
    const DWORD error = applyDescriptor(dir, parentDefault, *d);
    if (error != 0) {
        // A directory without the protection asked for is not left behind.
        rmdir(dir.c_str());
        return fail(error);
    }
    return TRUE;
}

