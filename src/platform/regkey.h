// The registry key class the program uses: wxRegKey on Windows; on Linux a stand-in
// with the same constructor forms and members, backed by the machine's system.reg.
#pragma once

#ifdef _WIN32
#include <wx/msw/registry.h>
typedef wxRegKey RegKey;
#else
#include "standin/regkey_standin.h"
#endif
