// Where a Windows path lies on the machine the program runs on. On Windows this is the
// identity. On Linux a path with a drive letter ("C:\x\y", "c:/x") lies under the
// machine directory's drive_c/, every backslash turned into "/"; any other path is
// used as it is. The trace file, the settings files and every stand-in file call go
// through it. On a machine an administrator's run refuses (platform/standin/machine.h)
// drive C: lies where nothing can be opened, made or found, so every call on it fails.
#pragma once

#include <string>
#include <wx/string.h>

std::string hostPath(const std::string& path);
wxString hostPath(const wxString& path);
