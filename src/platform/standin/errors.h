// The stand-in's errors: the Windows error codes it reports besides those the program
// itself names (winapi_standin.h), the one mapping of errno to them, and fail().
#pragma once

#include "platform/standin/winapi_standin.h"

namespace standin {

constexpr DWORD kErrorWriteProtect = 19;        // ERROR_WRITE_PROTECT
constexpr DWORD kErrorGenFailure = 31;          // ERROR_GEN_FAILURE
constexpr DWORD kErrorNotSupported = 50;        // ERROR_NOT_SUPPORTED
constexpr DWORD kErrorDiskFull = 112;           // ERROR_DISK_FULL
constexpr DWORD kErrorInvalidName = 123;        // ERROR_INVALID_NAME
constexpr DWORD kErrorBadPathname = 161;        // ERROR_BAD_PATHNAME: not a key path
constexpr DWORD kErrorMoreData = 234;           // ERROR_MORE_DATA
constexpr DWORD kErrorBadDb = 1009;             // ERROR_BADDB: the hive is damaged
constexpr DWORD kErrorRegistryIoFailed = 1016;  // ERROR_REGISTRY_IO_FAILED
constexpr DWORD kErrorPossibleDeadlock = 1131;  // ERROR_POSSIBLE_DEADLOCK: a hive change inside a change
constexpr DWORD kErrorNoneMapped = 1332;        // ERROR_NONE_MAPPED: no account for the caller

// The Windows code for a failed file-system call's errno. What a missing entry
// (ENOENT) means depends on the call: `missing` says it; an errno with no Windows
// counterpart gives `otherwise`.
DWORD errorFromErrno(int err, DWORD missing = ERROR_PATH_NOT_FOUND, DWORD otherwise = kErrorGenFailure);

// Sets the calling thread's last error to `code` and returns FALSE, as a failing
// Windows call does.
BOOL fail(DWORD code);

}  // namespace standin
