// The stand-in's basic kernel32 and advapi32 calls: the last error, the Windows version
// (from the stand-in registry), the user name, debugger output, file attributes, the
// process pseudo handle and the process heap.

#include "platform/winapi.h"

#include "platform/hostpath.h"
#include "platform/standin/errors.h"
#include "platform/standin/machine.h"
#include "platform/standin/registry.h"
#include "platform/standin/security.h"
#include "platform/standin/username.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using standin::fail;
using standin::kErrorNoneMapped;
using standin::kVersionKey;

thread_local DWORD t_lastError = ERROR_SUCCESS;

const DWORD kHeapZeroMemory = 0x00000008;
const BYTE kVerNtWorkstation = 1;

// The one process heap; any non-null value does, HeapAlloc/HeapFree use malloc.
int g_processHeap;

}  // namespace

extern "C" {

DWORD WINAPI GetLastError(void)
{
    return t_lastError;
}

VOID WINAPI SetLastError(DWORD code)
{
    t_lastError = code;
}

// Reports the version kept under HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion:
// CurrentMajorVersionNumber, CurrentMinorVersionNumber (DWORDs) and CurrentBuildNumber
// (text), on the NT platform. Without that key the query fails and the record is left
// as it was.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info)
{
    if (!info)
        return fail(ERROR_INVALID_PARAMETER);
    const DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA))
        return fail(ERROR_INVALID_PARAMETER);

    using namespace standin::registry;
    bool found = false;
    uint32_t major = 0, minor = 0;
    std::string build;
    Status s = read([&](const Hive& h) {
        if (!h.keyExists(kVersionKey))
            return;
        found = true;
        if (const Value* v = h.value(kVersionKey, "CurrentMajorVersionNumber"))
            if (v->type == Type::Dword)
                major = v->dword;
        if (const Value* v = h.value(kVersionKey, "CurrentMinorVersionNumber"))
            if (v->type == Type::Dword)
                minor = v->dword;
        if (const Value* v = h.value(kVersionKey, "CurrentBuildNumber"))
            if (v->type == Type::Sz || v->type == Type::ExpandSz)
                build = v->text;
    });
    if (!s)
        return fail(s.code);
    if (!found)
        return fail(ERROR_FILE_NOT_FOUND);

    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = static_cast<DWORD>(std::strtoul(build.c_str(), nullptr, 10));
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    if (size == sizeof(OSVERSIONINFOEXA)) {
        OSVERSIONINFOEXA* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
        ex->wServicePackMajor = 0;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = kVerNtWorkstation;
        ex->wReserved = 0;
    }
    return TRUE;
}

// The effective user's name from the password database (see username.h).
BOOL WINAPI GetUserNameA(LPSTR buffer, LPDWORD size)
{
    if (!size)
        return fail(ERROR_INVALID_PARAMETER);
    long max = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(max > 0 ? static_cast<size_t>(max) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    int err;
    while ((err = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE)
        buf.resize(buf.size() * 2);
    return standin::userNameResult(err == 0 && found ? found->pw_name : nullptr, buffer, size);
}

// Debugger output goes to standard error, exactly as given.
VOID WINAPI OutputDebugStringA(LPCSTR text)
{
    if (!text)
        return;
    std::fwrite(text, 1, std::strlen(text), stderr);
    std::fflush(stderr);
}

DWORD WINAPI GetFileAttributesA(LPCSTR path)
{
    if (!path) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return INVALID_FILE_ATTRIBUTES;
    }
    if (!*path) {
        t_lastError = ERROR_PATH_NOT_FOUND;
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string host = hostPath(std::string(path));
    struct stat st;
    if (::stat(host.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;

    const int err = errno;
    if (err == ENOENT) {
        // Windows tells a missing file in an existing directory from a missing directory.
        std::string parent = host;
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        const size_t slash = parent.rfind('/');
        parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
        struct stat pst;
        const bool parentIsDir = ::stat(parent.c_str(), &pst) == 0 && S_ISDIR(pst.st_mode);
        t_lastError = parentIsDir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    } else {
        t_lastError = standin::errorFromErrno(err, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND);
    }
    return INVALID_FILE_ATTRIBUTES;
}

// The pseudo handle of the current process, as on Windows.
HANDLE WINAPI GetCurrentProcess(void)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

// A process token (security.cpp) is released; the stand-in's other handles own nothing
// that needs closing: every non-null handle closes.
BOOL WINAPI CloseHandle(HANDLE handle)
{
    if (!handle)
        return fail(ERROR_INVALID_HANDLE);
    standin::closeSecurityHandle(handle);
    return TRUE;
}

HANDLE WINAPI GetProcessHeap(void)
{
    return &g_processHeap;
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    (void)heap;
    const size_t n = bytes ? bytes : 1;
    void* p = (flags & kHeapZeroMemory) ? std::calloc(1, n) : std::malloc(n);
    if (!p)
        t_lastError = ERROR_NOT_ENOUGH_MEMORY;
    return p;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    (void)heap;
    (void)flags;
    std::free(block);
    return TRUE;
}

}  // extern "C"

bool standin::windowsAccountName(const char* name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\:*?\"<>|") == nullptr;
}

// `size` holds the buffer's size and receives the length written, both counting the
// terminating null; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER and the
// size needed.
BOOL standin::userNameResult(const char* name, LPSTR buffer, LPDWORD size)
{
    if (!size)
        return fail(ERROR_INVALID_PARAMETER);
    // No account, or a name Windows could not have given: the caller has no name.
    if (!windowsAccountName(name))
        return fail(kErrorNoneMapped);
    const size_t needed = std::strlen(name) + 1;
    if (*size < needed) {
        *size = static_cast<DWORD>(needed);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (!buffer)
        return fail(ERROR_INVALID_PARAMETER);
    std::memcpy(buffer, name, needed);
    *size = static_cast<DWORD>(needed);
    return TRUE;
}
