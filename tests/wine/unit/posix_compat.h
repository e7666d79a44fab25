// Force-included into the Linux suite's test sources that are built for Windows: the
// few POSIX calls they make, on the C run-time of mingw-w64.
#pragma once

#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __cplusplus
inline int mkdir(const char* path, int /*mode: Windows keeps no mode bits*/) { return _mkdir(path); }
inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
#endif
