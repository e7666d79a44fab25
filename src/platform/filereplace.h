// Replaces a whole file in one step, so that a write that fails (a read-only or
// immutable file or directory, a full disk, a file-size limit) leaves the old file as
// it was and nothing beside it: the new text goes to a temporary file in the same
// directory, is flushed to the disk and renamed over the old file; on any failure the
// temporary file is removed.
//
// The new file is created with the rights its directory passes on (Windows: the
// inheritable entries; Linux: the default ACL, else the umask), never with the old
// file's mode.
#pragma once

#include <string>

// `path` is a file on this machine (after hostPath), in the ANSI code page. Returns 0,
// or the system's error code for the step that failed (Windows: GetLastError; Linux:
// errno).
//
// The temporary file is "<path>.tmp-<pid>-<n>"; on Linux it is locked (flock) while it
// is written, so a file of that name that nobody locks was left by a writer that died.
// `linuxMode`, when not -1, gives the new file exactly these permission bits on Linux,
// whatever the umask or default ACL (the stand-in's registry file), and the temporary
// file never more than these from the moment it is made; Windows ignores it.
unsigned long replaceFile(const std::string& path, const std::string& content, int linuxMode = -1);
