// The stand-in machine: one Windows machine whose whole state lives in one directory,
// $TOLVANE_MACHINE, else ${XDG_DATA_HOME:-~/.local/share}/tolvane/machine. The first use
// creates and seeds it (drive_c/, system.reg with the Windows version and a running fax
// service). The variable is read on every call, so a test can point each case at a
// fresh directory.
#pragma once

#include <string>

namespace standin {

// The key with the Windows version (CurrentMajorVersionNumber, CurrentMinorVersionNumber,
// CurrentBuildNumber), below HKEY_LOCAL_MACHINE.
constexpr char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The machine directory, created and seeded when missing. Never empty.
std::string machineDir();

// <machine>/drive_c
std::string driveC();

// <machine>/system.reg
std::string hivePath();

}  // namespace standin
