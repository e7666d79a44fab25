// 8-bit text in the system's ANSI code page, to and from the toolkit's strings. On
// Windows that is the code page the system reports (CP_ACP), and a character it cannot
// hold is replaced, as the system's own conversion does, rather than failing the whole
// text. The stand-in machine's code page is UTF-8; bytes that are not valid UTF-8 are
// carried through unchanged, so 8-bit text keeps its bytes both ways.
#pragma once

#include <string>
#include <wx/strconv.h>
#include <wx/string.h>

wxString fromAnsi(const char* text);
inline wxString fromAnsi(const std::string& text) { return fromAnsi(text.c_str()); }
std::string toAnsi(const wxString& text);

// The same conversion for the toolkit's own readers and writers.
const wxMBConv& ansiConv();

// The conversion of the settings files: ansiConv, except that a UTF-8 byte-order mark
// at the start of a file, as some editors write one, is skipped when the file is read
// (the toolkit's automatic conversion skips it too). None is ever written.
const wxMBConv& settingsConv();
