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
unsigned long replaceFile(const std::string& path, const std::string& content);
