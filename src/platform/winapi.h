// The Windows API surface the program uses, and nothing else.
//
// On Windows this is the SDK. Everywhere else it is the stand-in's own declarations
// of the same names, types and constants (only those the program uses), implemented
// in platform/standin/ against one machine directory (see standin/machine.h).
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <sddl.h>
#else
#include "standin/winapi_standin.h"
#endif

#include "faxapi.h"
