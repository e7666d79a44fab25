// Whether a directory that exists already may hold settings files: a settings file holds
// a password in clear text, so only a real directory (not a symbolic link, junction or
// other reparse point) whose owner is the current user, Administrators or SYSTEM (on
// Linux: the effective user or root) is trusted with one. Anyone else could have made
// it, and would then read or replace what is written there.
//
// The defaults every user inherits are held to a stricter rule: their directory must
// belong to Administrators or SYSTEM (root on Linux) and nobody else may change it, or
// whoever made it would choose every new user's login, password and e-mail address.
// A directory of the current user's own is trusted too: what he made himself can
// mislead nobody but him.
#pragma once

#include <string>

enum DirectoryVerdict {
    DIRECTORY_TRUSTED,
    DIRECTORY_MISSING,          // nothing by that name
    DIRECTORY_LINK,             // a symbolic link, junction or other reparse point
    DIRECTORY_NOT_A_DIRECTORY,  // a file or anything else
    DIRECTORY_FOREIGN_OWNER,    // owned by someone else
    DIRECTORY_OPEN_TO_OTHERS,   // others than its owners may change what is in it
    DIRECTORY_UNREADABLE,       // its attributes or owner could not be read
};

struct DirectoryCheck {
    DirectoryVerdict verdict;
    // For a refusal, why, as a clause that follows the directory's name in a trace line
    // or a message ("is a symbolic link or junction, not a real directory").
    std::string reason;

    bool trusted() const { return verdict == DIRECTORY_TRUSTED; }
};

// Looks at `path` itself (a link is not followed). Paths are 8-bit text in the system's
// code page, as the directory calls take them.
DirectoryCheck checkOwnDirectory(const char* path);

// The same for the directory of the defaults: owned by Administrators, SYSTEM (root) or
// the current user, and no access entry lets anyone but its owner, Administrators and
// SYSTEM add, remove or change what is in it.
DirectoryCheck checkAdministratorsDirectory(const char* path);
