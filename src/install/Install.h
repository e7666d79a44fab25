// The command-line install and uninstall actions. installAction and
// DllUnregisterServer end the process themselves (exit code 0 or -1) and never return.
#pragma once

#include <wx/string.h>

#include "platform/winapi.h"

[[noreturn]] void installAction(const wxString& cmd, const wxString& arg);
[[noreturn]] void DllUnregisterServer(const wxString& cmd, const wxString& arg);

// The settings directory tree and its registry record.
bool CreateMyDACL(SECURITY_ATTRIBUTES* sa, const char* sddl);
// `existed`, when given, tells whether the name was there already (error 183).
bool createSecuredDirectory(const char* path, const char* sddl, bool* existed = NULL);
bool createUserConfig(const char* dir);

extern const char* const userConfigSddl;
extern const char* const userConfigClosedSddl;   // the root's rule less the Users' entry
extern const char* const defaultConfigSddl;
