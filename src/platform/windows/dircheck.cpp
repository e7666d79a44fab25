// The directory check on Windows: the attributes say whether the name is a real
// directory or a reparse point (a junction, a symbolic link, ...), and the owner and the
// access list come from the directory's own security descriptor, read through a handle
// on the name itself (FILE_FLAG_OPEN_REPARSE_POINT), so that a reparse point is never
// followed.
#include "platform/dircheck.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace {

DirectoryCheck refuse(DirectoryVerdict verdict, const std::string& reason)
{
    return DirectoryCheck{verdict, reason};
}

DirectoryCheck unreadable(DWORD error)
{
    return refuse(DIRECTORY_UNREADABLE, "cannot be examined (error " + std::to_string(error) + ")");
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, NULL, buffer, &size) && EqualSid(sid, buffer);
}

bool isCurrentUser(PSID sid)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, NULL, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    bool same = false;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        same = EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) != FALSE;
    CloseHandle(token);
    return same;
}

// "DOMAIN\name (S-1-...)", or the SID alone when it names no account.
std::string ownerName(PSID sid)
{
    std::string text;
    LPSTR sidText = NULL;
    if (ConvertSidToStringSidA(sid, &sidText)) {
        text = sidText;
        LocalFree(sidText);
    }
    char name[256], domain[256];
    DWORD nameSize = sizeof name, domainSize = sizeof domain;
    SID_NAME_USE use;
    if (LookupAccountSidA(NULL, sid, name, &nameSize, domain, &domainSize, &use))
        text = (domain[0] ? std::string(domain) + "\\" : std::string()) + name + " (" + text + ")";
    return text;
}

// Rights on a directory that let their holder add, remove or rename what is in it, or
// take the directory over.
const ACCESS_MASK kChangingRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                    WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

// Who besides its owner, Administrators and SYSTEM holds a right of kChangingRights in
// `dacl`: "" for nobody. Only allow entries that apply to the directory itself count; a
// missing access list gives everyone every right.
std::string othersWhoMayChange(PACL dacl, PSID owner)
{
    if (!dacl)
        return "everyone (it has no access list)";
    ACL_SIZE_INFORMATION info;
    if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation))
        return "someone (its access list cannot be read)";
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = NULL;
        if (!GetAce(dacl, i, &ace))
            return "someone (its access list cannot be read)";
        const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & kChangingRights) && !EqualSid(sid, owner) &&
            !isWellKnown(sid, WinBuiltinAdministratorsSid) && !isWellKnown(sid, WinLocalSystemSid))
            return ownerName(sid);
    }
    return std::string();
}

// Opens `path` itself for reading its security, and says whether it is a real
// directory; `result` holds the verdict when it is not.
HANDLE openRealDirectory(const char* path, DirectoryCheck& result)
{
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        result = (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? refuse(DIRECTORY_MISSING, "does not exist")
                                                                          : unreadable(e);
        return INVALID_HANDLE_VALUE;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        result = refuse(DIRECTORY_LINK, "is a symbolic link or junction, not a real directory");
        return INVALID_HANDLE_VALUE;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        result = refuse(DIRECTORY_NOT_A_DIRECTORY, "is not a directory");
        return INVALID_HANDLE_VALUE;
    }
    HANDLE dir = CreateFileA(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (dir == INVALID_HANDLE_VALUE) {
        result = unreadable(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    // The name may have been replaced since its attributes were read: what the handle
    // holds is what counts.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(dir, &info))
        result = unreadable(GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        result = refuse(DIRECTORY_LINK, "is a symbolic link or junction, not a real directory");
    else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        result = refuse(DIRECTORY_NOT_A_DIRECTORY, "is not a directory");
    else
        return dir;
    CloseHandle(dir);
    return INVALID_HANDLE_VALUE;
}

// The owner, and for the defaults who else may change the directory. The defaults'
// directory may also belong to the current user (see dircheck.h): what differs is who
// else is named.
DirectoryCheck checkDirectory(const char* path, bool defaults)
{
    DirectoryCheck result{DIRECTORY_TRUSTED, std::string()};
    HANDLE dir = openRealDirectory(path, result);
    if (dir == INVALID_HANDLE_VALUE)
        return result;
    PSID owner = NULL;
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    const DWORD e = GetSecurityInfo(dir, SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | (defaults ? DACL_SECURITY_INFORMATION : 0), &owner,
                                    NULL, defaults ? &dacl : NULL, NULL, &descriptor);
    if (e != ERROR_SUCCESS || !owner) {
        result = unreadable(e != ERROR_SUCCESS ? e : ERROR_INVALID_SECURITY_DESCR);
    } else if (!isWellKnown(owner, WinBuiltinAdministratorsSid) && !isWellKnown(owner, WinLocalSystemSid) &&
               !isCurrentUser(owner)) {
        result = refuse(DIRECTORY_FOREIGN_OWNER,
                        "belongs to " + ownerName(owner) +
                            (defaults ? ", not to the administrators, the system or you"
                                      : ", not to you, an administrator or the system"));
    } else if (defaults) {
        const std::string others = othersWhoMayChange(dacl, owner);
        if (!others.empty())
            result = refuse(DIRECTORY_OPEN_TO_OTHERS,
                            "may be changed by " + others + ", not only by the administrators");
    }
    if (descriptor)
        LocalFree(descriptor);
    CloseHandle(dir);
    return result;
}

}  // namespace

DirectoryCheck checkAdministratorsDirectory(const char* path)
{
    return checkDirectory(path, true);
}

DirectoryCheck checkOwnDirectory(const char* path)
{
    return checkDirectory(path, false);
}
