// Owner and access list of an existing directory on Windows: SetNamedSecurityInfoA with
// the built-in Administrators group as owner, which an elevated administrator's token
// may set, and the access list of the descriptor text.
#include "platform/dirsecurity.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace {

// Sets what `what` names on `path`; the owner always is Administrators.
unsigned long setSecurity(const char* path, SECURITY_INFORMATION what, PACL dacl)
{
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, admins, &size))
        return GetLastError();
    // A reparse point is never given the tree's rule: what it points at is not ours.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return ERROR_ACCESS_DENIED;
    return SetNamedSecurityInfoA(const_cast<LPSTR>(path), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | what,
                                 admins, NULL, dacl, NULL);
}

}  // namespace

unsigned long makeAdministratorsOwner(const char* path)
{
    return setSecurity(path, 0, NULL);
}

unsigned long applyDirectoryRule(const char* path, const char* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, NULL))
        return GetLastError();
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = NULL;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    unsigned long error = 0;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
        !GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        error = GetLastError();
    } else {
        SECURITY_INFORMATION what = 0;
        if (present)
            what |= DACL_SECURITY_INFORMATION |
                    ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION);
        error = setSecurity(path, what, present ? dacl : NULL);
    }
    LocalFree(descriptor);
    return error;
}
