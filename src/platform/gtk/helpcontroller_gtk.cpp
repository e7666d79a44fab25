#include "platform/gtk/helpcontroller_gtk.h"

#include "platform/hostpath.h"
#include "platform/gtk/chmunpack.h"

#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <dlfcn.h>
#include <stdlib.h>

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
        if (!m_viewer->AddBook(wxFileName(m_book))) {   // wx logs why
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
    // Every failure gives the one message wx's viewer gives for a book it cannot open:
    // the user learns that the help is unusable, and his dialog stays as it was.
    const wxString chmPath = hostPath(chmName(m_file));
    std::string pattern = std::string(wxFileName::GetTempDir().utf8_str()) + "/tolvane-help-XXXXXX";
    std::string book;
    if (mkdtemp(&pattern[0])) {
        m_extracted = wxString::FromUTF8(pattern.c_str());
        if (chmunpack::unpackBookIsolated(std::string(chmPath.utf8_str()), pattern, book)) {
            m_book = wxString::FromUTF8((pattern + "/" + book).c_str());
            return true;
        }
    }
    wxLogError(_("Cannot open HTML help book: %s"), chmPath);
    return false;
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
