// 8-bit text in the system's ANSI code page, to and from the toolkit's strings. On
// Windows that is the code page the system reports (CP_ACP); the stand-in machine's
// code page is UTF-8, and bytes that are not valid UTF-8 are taken as Latin-1 so that
// nothing is dropped on the way in.
#pragma once

#include <string>
#include <wx/string.h>

wxString fromAnsi(const char* text);
inline wxString fromAnsi(const std::string& text) { return fromAnsi(text.c_str()); }
std::string toAnsi(const wxString& text);
