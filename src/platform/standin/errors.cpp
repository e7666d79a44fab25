#include "platform/standin/errors.h"

#include <cerrno>

DWORD standin::errorFromErrno(int err, DWORD missing, DWORD otherwise)
{
    switch (err) {
    case ENOENT: return missing;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    // A missing permission and a forbidden operation both come out as access denied; Windows does
    // not tell them apart.
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EROFS: return kErrorWriteProtect;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTSUP: return kErrorNotSupported;
    default: return otherwise;
    }
}

BOOL standin::fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}
