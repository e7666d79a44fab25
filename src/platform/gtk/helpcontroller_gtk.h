// Linux stand-in for wxCHMHelpController: Initialize, DisplayContents, Quit.
//
// Debian's wx is built without CHM support, so the .chm is unpacked (with chmlib, in a
// child process under limits: chmlib crashes or hangs on some damaged files) into a
// private temporary directory on the first display, and wx's HTML help viewer shows
// the book described by the .chm's own contents, index and default topic. The same
// child first does with every page what the viewer will do with it (wx's HTML parser
// overflows the stack on deeply nested tags and takes exponential time on nested
// lists) and refuses a book that would crash or freeze the program. A book that cannot
// be unpacked or is refused fails quietly, as wxCHMHelpController fails: the caller
// tells the user. The temporary directory goes when the unpacking fails, when the
// controller quits or is destroyed. The help window closes when the user asks, also
// while a modal dialog is up.
#pragma once

#include <wx/string.h>

class wxHtmlHelpController;

class HelpController {
public:
    HelpController();
    ~HelpController();

    // Records the help file; like wxCHMHelpController, it does not open it yet.
    bool Initialize(const wxString& file);
    // Opens the help window on the book's contents and default topic. False, with
    // nothing shown or logged, when no file is named or it cannot be read as a help
    // book.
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
