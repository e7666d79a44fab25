// Linux stand-in for wxCHMHelpController: Initialize, DisplayContents, Quit.
//
// Debian's wx is built without CHM support, so the .chm is unpacked (with chmlib, in a
// child process under limits: chmlib crashes or hangs on some damaged files) into a
// private temporary directory on the first display, and wx's HTML help viewer shows
// the book described by the .chm's own contents, index and default topic. A file that
// cannot be unpacked gets the box wx gives for a book it cannot open. The temporary
// directory goes when the unpacking fails, when the controller quits or is destroyed.
#pragma once

#include <wx/string.h>

class wxHtmlHelpController;

class HelpController {
public:
    HelpController();
    ~HelpController();

    // Records the help file; like wxCHMHelpController, it does not open it yet.
    bool Initialize(const wxString& file);
    // Opens the help window on the book's contents and default topic. False, with an
    // error in the wx log, when the file cannot be read as a help book.
    bool DisplayContents();
    // Closes the help window this controller opened, if any.
    bool Quit();

private:
    bool unpack();       // the .chm into m_extracted, and a book file m_book for wx
    void discard();      // closes the viewer and removes the unpacked files

    wxString m_file;                     // the .chm as the program names it
    wxHtmlHelpController* m_viewer;      // made on first display
    wxString m_extracted;                // where the .chm's contents were unpacked
    wxString m_book;                     // the .hhp written there for wx's viewer
};
