// The stand-in machine: one Windows machine whose whole state lives in one directory,
// $TOLVANE_MACHINE, else ${XDG_DATA_HOME:-~/.local/share}/tolvane/machine. The first use
// creates and seeds it (drive_c/, system.reg with the Windows version and a running fax
// service). The variable is read on every call, so a test can point each case at a
// fresh directory.
//
// An administrator's run (effective uid 0) uses a machine only when the directory, its
// drive_c and its system.reg are root's own, no symbolic link, and not open to writes
// by group or others: run with an environment kept from a user (`su` without `-`,
// `sudo -E`), it would otherwise follow what that user planted there. A refused machine
// is said once on standard error; its registry cannot be read or written
// (ERROR_ACCESS_DENIED, as an unreadable hive) and nothing on its drive C: is used.
// Other users' runs use any machine.
#pragma once

#include <string>

namespace standin {

// The key with the Windows version (CurrentMajorVersionNumber, CurrentMinorVersionNumber,
// CurrentBuildNumber), below HKEY_LOCAL_MACHINE.
constexpr char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The machine directory, created and seeded when missing (unless refused). Never empty.
std::string machineDir();

// The machine directory in `dir`, and whether this process may use it (see above). The
// first refusal of a directory in a process says why on standard error, in one line
// naming the entry.
bool usableMachine(std::string& dir);

// Where drive C: of a refused machine lies: below a device, where no file or directory
// can be opened, made or found.
constexpr char kNoDriveC[] = "/dev/null/drive_c";

// <machine>/drive_c, or kNoDriveC when the machine is refused.
std::string driveC();

// <machine>/system.reg
std::string hivePath();

}  // namespace standin
