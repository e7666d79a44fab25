// Linux stand-in: the token and SID functions of advapi32, which the program reaches
// only through LoadLibraryA/GetProcAddress (so they are declared here, not in
// winapi_standin.h), and what the other stand-in parts need of the process token.
//
// The process token is built from the process's credentials each time it is opened:
// Everyone (S-1-1-0), Users (S-1-5-32-545) and Authenticated Users (S-1-5-11), all
// enabled; an effective uid of 0 adds Administrators (S-1-5-32-544), enabled; a member
// of the group "sudo", "wheel" or "admin" who is not uid 0 gets Administrators for deny
// only, as a filtered token has it.
//
// Test hook: the environment variable TOLVANE_STANDIN_TOKEN, read at every token open,
// replaces what the credentials say about Administrators:
//   user      no Administrators entry
//   admin     Administrators, enabled
//   filtered  Administrators, deny-only
// Unset or empty: from the credentials. Any other value makes OpenProcessToken (and
// every stand-in check of the token) fail with ERROR_INVALID_PARAMETER, so a mistyped
// value never passes for an administrator.
#pragma once

#include "platform/standin/winapi_standin.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD length,
                                DWORD* returnLength);
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD s0,
                                     DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                                     PSID* sid);
BOOL WINAPI EqualSid(PSID sid1, PSID sid2);
PVOID WINAPI FreeSid(PSID sid);

#ifdef __cplusplus
}

namespace standin {

// A SID holds at most this many sub-authorities.
constexpr BYTE kMaxSubAuthorities = 15;

// Whether the process token holds Administrators enabled and not deny-only. On false,
// `error` (when given) is the Windows code a service refusing the caller reports:
// ERROR_ACCESS_DENIED, or ERROR_INVALID_PARAMETER for a bad TOLVANE_STANDIN_TOKEN.
bool tokenIsAdministrator(DWORD* error = nullptr);

// CloseHandle for the handles the security stand-in hands out (process tokens): true
// when `handle` was an open token, which is then closed; false for any other handle.
bool closeSecurityHandle(HANDLE handle);

// Number of process tokens open right now (a test sees that every open is closed).
int openTokenCount();

}  // namespace standin
#endif
