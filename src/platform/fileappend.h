// Appends text to the end of a file, for the trace file: the file is opened for this
// one text only, so the text is on disk when the call returns and another process may
// append between two calls. A text that cannot be written is left out, and the caller
// goes on: no failure, not even a file-size limit, ends the program here.
//
// Windows: the C run-time's text mode ("at"), as the trace file always was written.
// Linux: the file is opened without following a symbolic link and without waiting on a
// FIFO, and only a plain file is written; one that does not exist is made 0644,
// whatever the umask (an existing one keeps its mode). A text that would take the file
// past the process's file-size limit is left out whole, so no line is cut short.
#pragma once

#include <string>

// `path` is a file on this machine (after hostPath), in the ANSI code page. True when
// the whole text was written.
bool appendToFile(const std::string& path, const std::string& text);
