// Linux stand-in for wxCHMHelpController: Initialize, DisplayContents, Quit.
#pragma once

#include <wx/string.h>

class wxHtmlHelpController;

class HelpController {
public:
    HelpController();
    ~HelpController();

    bool Initialize(const wxString& file);
    bool DisplayContents();
    bool Quit();

private:
    wxString m_file;                     // the .chm as the program names it
    wxHtmlHelpController* m_viewer;      // made on first display
    wxString m_extracted;                // where the .chm's contents were unpacked
};
