/*
 * These functions answer three questions about the running system, using the Windows version data
 * and the process token. isVista and isWinNT each fill a zeroed version record through
 * GetVersionExA. isAdmin first asks isWinNT, then loads advapi32.dll and reaches the token and SID
 * functions through getProc. Any failure along the way makes isAdmin answer false, and each
 * handle, heap block and SID it has obtained is released on the path that returns.
 */
#include "shell/SystemTests.h"

#include <cstring>

namespace {

// The security functions isAdmin needs, looked up in advapi32.dll at run time.
typedef BOOL(WINAPI* OpenProcessTokenFn)(HANDLE process, DWORD access, HANDLE* token);
typedef BOOL(WINAPI* GetTokenInformationFn)(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                            DWORD length, DWORD* needed);
typedef BOOL(WINAPI* AllocateAndInitializeSidFn)(SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0,
                                                 DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6,
                                                 DWORD s7, PSID* sid);
typedef BOOL(WINAPI* EqualSidFn)(PSID a, PSID b);
typedef PVOID(WINAPI* FreeSidFn)(PSID sid);

}  // namespace

bool isVista()
{
    OSVERSIONINFOEXA info;
    // The record is zeroed first, so a failed GetVersionExA leaves the major version at 0 and the
    // answer false.
    memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
    return info.dwMajorVersion == 6;
}

bool isWinNT()
{
    OSVERSIONINFOA info;
    memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    // A query that fails leaves the platform unknown; counting it as NT makes isAdmin
    // ask the token instead of granting the administrator's pages unseen.
    if (!GetVersionExA(&info))
        return true;
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool isAdmin()
{
    // Outside the NT platform there is no token to ask, so every user counts as an administrator.
    if (!isWinNT())
        return true;

    HMODULE advapi = LoadLibraryA("advapi32.dll");
    if (!advapi)
        return false;

    OpenProcessTokenFn advapiOpenProcessToken;
    GetTokenInformationFn advapiGetTokenInformation;
    AllocateAndInitializeSidFn advapiAllocateAndInitializeSid;
    EqualSidFn advapiEqualSid;
    FreeSidFn advapiFreeSid;
    getProc(advapi, "OpenProcessToken", advapiOpenProcessToken);
    getProc(advapi, "GetTokenInformation", advapiGetTokenInformation);
    getProc(advapi, "AllocateAndInitializeSid", advapiAllocateAndInitializeSid);
    getProc(advapi, "EqualSid", advapiEqualSid);
    getProc(advapi, "FreeSid", advapiFreeSid);
    // If any entry point is missing, the check cannot run, and the answer is no rights.
    if (!advapiOpenProcessToken || !advapiGetTokenInformation || !advapiAllocateAndInitializeSid ||
        !advapiEqualSid || !advapiFreeSid) {
        FreeLibrary(advapi);
        return false;
    }

    HANDLE htok;
    if (!advapiOpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &htok)) {
        FreeLibrary(advapi);
        return false;
    }

    DWORD cb = 0;
    // This first call passes no buffer and only reports in cb the size the groups need; its
    // failure is expected and not checked.
    advapiGetTokenInformation(htok, TokenGroups, NULL, 0, &cb);

    HANDLE heap = GetProcessHeap();
    // A size of zero means the query reported nothing, and it is handled like a failed allocation.
    TOKEN_GROUPS* groups = static_cast<TOKEN_GROUPS*>(cb ? HeapAlloc(heap, 0, cb) : NULL);
    if (!groups) {
        CloseHandle(htok);
        FreeLibrary(advapi);
        return false;
    }
    if (!advapiGetTokenInformation(htok, TokenGroups, groups, cb, &cb)) {
        CloseHandle(htok);
        HeapFree(heap, 0, groups);
        FreeLibrary(advapi);
        return false;
    }

    SID_IDENTIFIER_AUTHORITY ntauth = SECURITY_NT_AUTHORITY;
    PSID pAdminSid = NULL;
    // This builds the Administrators alias under the NT authority: two sub-authorities, the
    // built-in domain RID and the administrators' alias RID, with the rest zero.
    if (!advapiAllocateAndInitializeSid(&ntauth, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                        0, 0, 0, &pAdminSid)) {
        CloseHandle(htok);
        HeapFree(heap, 0, groups);
        FreeLibrary(advapi);
        return false;
    }

    bool admin = false;
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& group = groups->Groups[i];
        // A group counts only when it matches the Administrators SID, is enabled and is not marked
        // deny-only; a deny-only membership grants nothing here.
        if (advapiEqualSid(group.Sid, pAdminSid) && (group.Attributes & SE_GROUP_ENABLED) &&
            !(group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY)) {
            admin = true;
            break;
        }
    }

    // FreeSid is reached through the library, so the library goes last.
    advapiFreeSid(pAdminSid);
    HeapFree(heap, 0, groups);
    CloseHandle(htok);
    FreeLibrary(advapi);
    return admin;
}
