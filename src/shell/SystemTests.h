// Questions about the system the program runs on. None traces or keeps state.
#pragma once

#include "platform/winapi.h"

bool isVista();   // the reported major version is exactly 6
bool isWinNT();   // the NT platform
bool isAdmin();   // the process token holds Administrators, enabled and not deny-only

// Looks `name` up in `module` into `out`, converted to its type; true when non-null.
template <typename T>
bool getProc(HMODULE module, const char* name, T& out)
{
    // Through a plain function pointer type, which any function pointer converts to.
    out = reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return out != nullptr;
}
