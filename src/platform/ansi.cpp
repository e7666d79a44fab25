#include "platform/ansi.h"

#include <wx/strconv.h>

wxString fromAnsi(const char* text)
{
    if (!text)
        return wxString();
#ifdef _WIN32
    return wxString(text, wxConvLocal);
#else
    wxString s = wxString::FromUTF8(text);
    if (s.empty() && *text)
        s = wxString(text, wxConvISO8859_1);
    return s;
#endif
}

std::string toAnsi(const wxString& text)
{
#ifdef _WIN32
    const wxCharBuffer buf = text.mb_str(wxConvLocal);
#else
    const wxCharBuffer buf = text.utf8_str();
#endif
    return buf.data() ? std::string(buf.data()) : std::string();
}
