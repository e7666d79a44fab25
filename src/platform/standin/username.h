// What the stand-in's GetUserNameA makes of the name the password database gives for
// the effective user. Apart from the lookup, so that names no test can safely put in
// the password database (".", "..") can be tried as well.
#pragma once

#include "platform/standin/winapi_standin.h"

namespace standin {

// Whether `name` can be a Windows account name: not empty, not "." or "..", and no
// character of / \ : * ? " < > |. A name that fails here could never have come from
// Windows, and the program would use it as a directory name beneath the settings root.
bool windowsAccountName(const char* name);

// GetUserNameA's result for the account name `name` (null: the user has no entry):
// fails with ERROR_NONE_MAPPED (1332) for a missing or impossible name; otherwise
// copies it as GetUserNameA does.
BOOL userNameResult(const char* name, LPSTR buffer, LPDWORD size);

}  // namespace standin
