#include "platform/gtk/helpcontroller_gtk.h"

#include "platform/hostpath.h"
#include "platform/gtk/chmunpack.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpdata.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlfilt.h>
#include <wx/html/winpars.h>
#include <wx/log.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace {

// wx's HTML help viewer, changed so that a help window opened from the modal
// properties dialog behaves as the Windows help viewer does: the request returns at
// once, and the help window and the dialog can both be used.
class Viewer : public wxHtmlHelpController {
public:
    Viewer() : wxHtmlHelpController(wxHF_DEFAULT_STYLE, NULL) {}

    // wx's own version ends by giving the window a grab and running an event loop of
    // its own until the window closes whenever a modal dialog is up.
    bool DisplayContents() override
    {
        CreateHelpWindow();
        return m_helpWindow && m_helpWindow->DisplayContents();
    }

protected:
    // The dialog's modal grab holds every window of the default GTK window group, so a
    // help window opened while it is shown would take no click and could not even be
    // closed. A window group of its own leaves the help window usable beside the
    // dialog, as the Windows help viewer is. GTK is already loaded by wx; its two
    // functions are looked up at run time so that the build needs no GTK headers.
    wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override
    {
        wxHtmlHelpFrame* frame = wxHtmlHelpController::CreateHelpFrame(data);
        typedef void* (*GroupNew)();
        typedef void (*GroupAdd)(void*, void*);
        typedef void (*Unref)(void*);
        GroupNew groupNew = reinterpret_cast<GroupNew>(dlsym(RTLD_DEFAULT, "gtk_window_group_new"));
        GroupAdd groupAdd = reinterpret_cast<GroupAdd>(dlsym(RTLD_DEFAULT, "gtk_window_group_add_window"));
        Unref unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
        if (groupNew && groupAdd && unref && frame->GetHandle()) {
            void* group = groupNew();
            groupAdd(group, frame->GetHandle());
            unref(group);   // the window keeps its group alive
        }
        // wx ignores the window manager's request to close a frame while any modal
        // dialog is up, unless the frame counts as a dialog; the help window would then
        // have no way to close. Set after Create, the flag changes nothing else (the
        // window's type and placement were settled there).
        frame->SetExtraStyle(frame->GetExtraStyle() | wxTOPLEVEL_EX_DIALOG);
        return frame;
    }

    // wx only schedules the frame's destruction; the frame's help window would then
    // call back into this controller after it is gone. Delete the frame at once.
    void DestroyHelpWindow() override
    {
        wxHtmlHelpFrame* frame = m_helpFrame;
        m_helpFrame = NULL;
        delete frame;
        m_helpWindow = NULL;
        m_helpDialog = NULL;
    }
};

// The name wxCHMHelpController opens: the given path with the extension ".chm".
wxString chmName(const wxString& file)
{
    const size_t sep = file.find_last_of(wxT("\\/:"));
    const size_t dot = file.find_last_of(wxT('.'));
    wxString stem = file;
    if (dot != wxString::npos && (sep == wxString::npos || dot > sep))
        stem = file.substr(0, dot);
    return stem + wxT(".chm");
}

// --- what the unpacking child checks before the program opens a book --------------
//
// wx's HTML classes recurse once for every tag still open (closed or not: an unclosed
// tag runs to the end of what encloses it) and lay out nested lists in time that doubles
// with each level; its help window keeps the contents tree in a table of 64 levels and
// the index in one of 128, and writes past them for a deeper book. So a page with
// thousands of nested tags crashes the program with a stack overflow, one with a few
// dozen nested lists freezes it, and deep contents overrun its tables. The child does
// what the viewer will do with the book, with wx's own code: on a stack a quarter of the
// main thread's, within the child's time and memory limits. What passes there has room
// to spare in the program (the same work, with four times the stack), and a page within
// what the viewer can show still passes (a table of a thousand rows whose cells are
// never closed nests four thousand deep).

// The deepest the contents and the index may nest: what any real book needs, and
// far below the help window's tables.
const int MAX_LEVELS = 32;

// The stack the check gets: a quarter of what the main thread may grow to, at most 2 MiB.
size_t checkStack()
{
    size_t mainStack = 8u << 20;
    rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        mainStack = static_cast<size_t>(limit.rlim_cur);
    return std::min<size_t>(mainStack / 4, 2u << 20);
}

// The contents as the help window builds its tree: each entry at most one level below
// the one before it (the window has no parent for it otherwise, and stops on an
// assertion), none too deep.
bool levelsFit(const wxHtmlHelpDataItems& items, bool contents)
{
    int previous = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const int level = items[i].level;
        if (level < 0 || level > MAX_LEVELS || (contents && level > previous + 1))
            return false;
        previous = level;
    }
    return true;
}

// A file of the book as wx's HTML window reads it, when one of its filters takes the
// file's type (HTML, then pictures, in wx's order). What none takes, the window shows
// as plain text, which cannot nest: "" for those.
wxString pageSource(wxFSFile& file)
{
    static const char* const filters[] = {"wxHtmlFilterHTML", "wxHtmlFilterImage"};
    for (const char* name : filters) {
        std::unique_ptr<wxObject> made(wxCreateDynamicObject(name));
        wxHtmlFilter* filter = wxDynamicCast(made.get(), wxHtmlFilter);
        if (filter && filter->CanRead(file))
            return filter->ReadFile(file);
    }
    return wxString();
}

// Every page and picture of the book shown as the viewer shows a page: parsed (with the
// pictures it names), laid out, searched through for an anchor, drawn.
void showPages(const wxString& root)
{
    wxArrayString files;
    wxDir::GetAllFiles(root, &files);
    wxBitmap bitmap(64, 64);
    wxMemoryDC dc(bitmap);
    const wxString noAnchor = wxT("tolvane-no-such-anchor");
    for (const wxString& path : files) {
        wxFileSystem fs;
        std::unique_ptr<wxFSFile> file(fs.OpenFile(wxFileSystem::FileNameToURL(wxFileName(path))));
        if (!file)
            continue;
        const wxString source = pageSource(*file);
        if (source.empty())
            continue;
        fs.ChangePathTo(file->GetLocation());
        wxHtmlWinParser parser;
        parser.SetFS(&fs);
        parser.SetDC(&dc);
        std::unique_ptr<wxHtmlContainerCell> cell(static_cast<wxHtmlContainerCell*>(parser.Parse(source)));
        parser.SetDC(NULL);
        if (!cell)
            continue;
        cell->Layout(600);
        cell->Find(wxHTML_COND_ISANCHOR, &noAnchor);
        wxHtmlRenderingInfo info;
        cell->Draw(dc, 0, 0, 0, INT_MAX, info);
    }
}

// The check itself; it runs only in the unpacking child, on a thread of its own.
bool viewable(const std::string& root, const std::string& book)
{
    // Nothing here may reach the program: no log, no assert box.
    wxLog::EnableLogging(false);
    wxSetAssertHandler(NULL);
    const wxString dir = wxString::FromUTF8(root.c_str());
    wxHtmlHelpData data;
    if (!data.AddBook(wxFileSystem::FileNameToURL(wxFileName(dir + "/" + wxString::FromUTF8(book.c_str())))))
        return false;
    if (!levelsFit(data.GetContentsArray(), true) || !levelsFit(data.GetIndexArray(), false))
        return false;
    showPages(dir);   // a page the viewer cannot take crashes or hangs here
    return true;
}

}  // namespace

HelpController::HelpController() : m_viewer(NULL) {}

HelpController::~HelpController()
{
    discard();
}

bool HelpController::Initialize(const wxString& file)
{
    if (file != m_file)
        discard();
    m_file = file;
    return true;
}

bool HelpController::DisplayContents()
{
    if (m_file.empty())
        return false;
    if (!m_viewer) {
        if (!unpack()) {
            discard();
            return false;
        }
        m_viewer = new Viewer;
        wxLogNull quiet;   // the caller tells the user
        if (!m_viewer->AddBook(wxFileName(m_book))) {
            discard();
            return false;
        }
    }
    return m_viewer->DisplayContents();
}

bool HelpController::Quit()
{
    discard();
    return true;
}

bool HelpController::unpack()
{
    // A failure says nothing: the caller tells the user that the help file could not
    // be opened, and his dialog stays as it was.
    const wxString chmPath = hostPath(chmName(m_file));
    std::string pattern = std::string(wxFileName::GetTempDir().utf8_str()) + "/tolvane-help-XXXXXX";
    std::string book;
    if (!mkdtemp(&pattern[0]))
        return false;
    m_extracted = wxString::FromUTF8(pattern.c_str());
    chmunpack::BookCheck check;
    check.run = viewable;
    check.stackBytes = checkStack();
    if (!chmunpack::unpackBookIsolated(std::string(chmPath.utf8_str()), pattern, book, 5, 512ull << 20, check))
        return false;
    m_book = wxString::FromUTF8((pattern + "/" + book).c_str());
    return true;
}

void HelpController::discard()
{
    if (m_viewer) {
        m_viewer->Quit();
        delete m_viewer;
        m_viewer = NULL;
    }
    if (!m_extracted.empty()) {
        wxFileName::Rmdir(m_extracted, wxPATH_RMDIR_RECURSIVE);
        m_extracted.clear();
    }
    m_book.clear();
}
