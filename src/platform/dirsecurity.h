// The owner and the access list of a directory of the settings tree that exists already.
// A directory keeps the access list it was made with, and on Windows a new folder belongs
// to the administrator's own account (not to Administrators); the install and the
// dialog use these to give the tree's directories the administrators as owner and
// their rule, also when an administrator made them by hand with other rights.
#pragma once

// Paths are 8-bit text in the system's code page. Both return 0 or a Windows error code.

// Makes Administrators (root on Linux) the owner of `path`, a directory; nothing else
// changes.
unsigned long makeAdministratorsOwner(const char* path);

// Gives the directory `path` the access list of the descriptor text `sddl` (protected
// when the text says so) in place of the one it has, and Administrators as its owner.
// A symbolic link or junction is not followed.
unsigned long applyDirectoryRule(const char* path, const char* sddl);
