// The stand-in's declarations of the Windows names the program uses, written from the
// documented interfaces. Sizes follow Windows (DWORD is 32 bits); wide text is wchar_t,
// which is what the program's L"..." literals and "%ls" give on this build.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define VOID void

// An int, so TRUE and FALSE are 1 and 0 and EqualSid can return a comparison result directly.
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits because long is 64 bits on LP64 Linux.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef char CHAR;
// With glibc wchar_t is 4 bytes, so a WCHAR buffer takes twice the bytes it takes on Windows.
typedef wchar_t WCHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef void* LPVOID;
typedef void* PVOID;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef DWORD* LPDWORD;
typedef ULONG* PULONG;
typedef size_t SIZE_T;
typedef void* HLOCAL;
// A pointer to an incomplete struct, so a module handle cannot be passed as a HANDLE without a
// cast.
typedef struct StandinModule* HMODULE;
// Callers cast the result of GetProcAddress to the function's real type before calling it.
typedef intptr_t (*FARPROC)();
typedef void* PSID;
typedef void* PSECURITY_DESCRIPTOR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// All bits set, distinct from a null handle.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define MAX_PATH 260

// Same numbers as on Windows, so an error code the program reports or compares means the same on
// both builds.
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_ALREADY_EXISTS 183
#define ERROR_FILENAME_EXCED_RANGE 206
#define RPC_S_SERVER_UNAVAILABLE 1722
#define ERROR_INVALID_SID 1337

// Version
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

// Starts with the same fields as OSVERSIONINFOA, so a pointer to it can be passed where
// LPOSVERSIONINFOA is expected.
typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

// Security
typedef struct _SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

// Outer braces for the struct, inner ones for its array: authority 5 with its six bytes most
// significant first.
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_BUILTIN_DOMAIN_RID 32
// With SECURITY_BUILTIN_DOMAIN_RID and SECURITY_NT_AUTHORITY this gives AllocateAndInitializeSid
// the same bytes as the token's Administrators entry, so EqualSid matches them.
#define DOMAIN_ALIAS_RID_ADMINS 544

typedef struct _SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES;

typedef struct _TOKEN_GROUPS {
    DWORD GroupCount;
    // Declared with one entry; the true count is GroupCount, and buffers are sized through
    // offsetof(TOKEN_GROUPS, Groups).
    SID_AND_ATTRIBUTES Groups[1];
} TOKEN_GROUPS, *PTOKEN_GROUPS;

#define SE_GROUP_MANDATORY 0x00000001
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002
#define SE_GROUP_ENABLED 0x00000004
// 0x10: a deny-only entry, which tokenIsAdministrator never counts as Administrators.
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010

#define TOKEN_QUERY 0x0008

typedef enum _TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups = 2
} TOKEN_INFORMATION_CLASS;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define SDDL_REVISION_1 1

#ifdef __cplusplus
extern "C" {
#endif

// kernel32
DWORD WINAPI GetLastError(void);
VOID WINAPI SetLastError(DWORD code);
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);
VOID WINAPI OutputDebugStringA(LPCSTR text);
DWORD WINAPI GetFileAttributesA(LPCSTR path);
BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
HMODULE WINAPI LoadLibraryA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);
// OpenProcessToken accepts only the value this returns.
HANDLE WINAPI GetCurrentProcess(void);
BOOL WINAPI CloseHandle(HANDLE handle);
HANDLE WINAPI GetProcessHeap(void);
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);
SIZE_T WINAPI LocalSize(HLOCAL block);
HLOCAL WINAPI LocalFree(HLOCAL block);

// advapi32 (the program imports these two; the token and SID functions it looks up
// at run time through LoadLibraryA/GetProcAddress)
BOOL WINAPI GetUserNameA(LPSTR buffer, LPDWORD size);
BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(
    LPCSTR sddl, DWORD revision, PSECURITY_DESCRIPTOR* descriptor, PULONG length);

#ifdef __cplusplus
}
#endif
