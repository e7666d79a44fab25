#include "platform/gtk/helpcontroller_gtk.h"

#include "platform/hostpath.h"

#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <chm_lib.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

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

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool endsWith(const std::string& s, const char* suffix)
{
    const std::string t(suffix);
    return s.size() >= t.size() && lower(s.substr(s.size() - t.size())) == t;
}

// A path inside the archive, without its leading "/", that stays inside the directory
// it is unpacked into; "" for one that doesn't (empty, "..", "." or empty parts).
std::string safeRelative(const std::string& archivePath)
{
    std::string rel = archivePath;
    while (!rel.empty() && rel[0] == '/')
        rel.erase(0, 1);
    for (char& c : rel)
        if (c == '\\')
            c = '/';
    if (rel.empty() || rel.back() == '/')
        return "";
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        const std::string part = rel.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return "";
        start = end + 1;
    }
    return rel;
}

bool readObject(chmFile* chm, chmUnitInfo* ui, std::vector<unsigned char>& out)
{
    out.resize(static_cast<size_t>(ui->length));
    LONGUINT64 done = 0;
    while (done < ui->length) {
        const LONGINT64 got = chm_retrieve_object(chm, ui, out.data() + done, done, ui->length - done);
        if (got <= 0)
            return false;
        done += static_cast<LONGUINT64>(got);
    }
    return true;
}

struct Unpacking {
    std::string root;                 // the directory the files go into
    std::set<std::string> files;      // what was written, relative to root
    std::vector<std::string> pages;   // the .htm/.html files, in archive order
    std::string contents, index;      // the first .hhc and .hhk found
    std::string failed;               // the file that could not be written
};

int unpackOne(chmFile* chm, chmUnitInfo* ui, void* context)
{
    Unpacking& u = *static_cast<Unpacking*>(context);
    const std::string rel = safeRelative(ui->path);
    // The archive's own bookkeeping ("/#SYSTEM", "/$WWKeywordLinks/...") and names
    // that would land outside the directory are not unpacked.
    if (rel.empty() || rel[0] == '#' || rel[0] == '$' || std::string(ui->path).compare(0, 2, "::") == 0)
        return CHM_ENUMERATOR_CONTINUE;

    std::vector<unsigned char> data;
    const std::string target = u.root + "/" + rel;
    const wxString dir = wxFileName(wxString::FromUTF8(target.c_str())).GetPath();
    bool ok = readObject(chm, ui, data) &&
              (wxFileName::DirExists(dir) || wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL));
    if (ok) {
        FILE* f = std::fopen(target.c_str(), "wb");
        ok = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
        if (f && std::fclose(f) != 0)
            ok = false;
    }
    if (!ok) {
        u.failed = rel;
        return CHM_ENUMERATOR_FAILURE;
    }
    u.files.insert(rel);
    if (endsWith(rel, ".htm") || endsWith(rel, ".html"))
        u.pages.push_back(rel);
    else if (endsWith(rel, ".hhc") && u.contents.empty())
        u.contents = rel;
    else if (endsWith(rel, ".hhk") && u.index.empty())
        u.index = rel;
    return CHM_ENUMERATOR_CONTINUE;
}

// What the compiler recorded in the archive's "#SYSTEM" file: a version, then entries
// of a 16-bit code, a 16-bit length and that many bytes (a text ending in a null).
// Code 0 names the contents file, 1 the index, 2 the default topic, 3 the title.
struct BookInfo {
    std::string contents, index, topic, title;
};

BookInfo readSystem(chmFile* chm)
{
    BookInfo info;
    chmUnitInfo ui;
    std::vector<unsigned char> data;
    if (chm_resolve_object(chm, "/#SYSTEM", &ui) != CHM_RESOLVE_SUCCESS || ui.length > (1u << 20) ||
        !readObject(chm, &ui, data))
        return info;
    size_t at = 4;
    while (at + 4 <= data.size()) {
        const unsigned code = data[at] | (data[at + 1] << 8);
        const size_t len = data[at + 2] | (data[at + 3] << 8);
        at += 4;
        if (at + len > data.size())
            break;
        std::string text(reinterpret_cast<const char*>(data.data() + at), len);
        text = text.substr(0, text.find('\0'));
        switch (code) {
        case 0: info.contents = text; break;
        case 1: info.index = text; break;
        case 2: info.topic = text; break;
        case 3: info.title = text; break;
        default: break;
        }
        at += len;
    }
    return info;
}

// A name the archive recorded, if it is one of the files unpacked; else the fallback.
std::string pick(const std::string& recorded, const Unpacking& u, const std::string& fallback)
{
    std::string rel = recorded;
    const size_t hash = rel.find('#');   // a topic may name an anchor
    if (hash != std::string::npos)
        rel.erase(hash);
    rel = safeRelative(rel);
    return !rel.empty() && u.files.count(rel) ? safeRelative(recorded) : fallback;
}

std::string oneLine(std::string s)
{
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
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
    const wxString chmPath = hostPath(chmName(m_file));
    chmFile* chm = chm_open(chmPath.utf8_str());
    if (!chm) {
        wxLogError(_("Cannot open HTML help book: %s"), chmPath);
        return false;
    }

    std::string pattern = std::string(wxFileName::GetTempDir().utf8_str()) + "/tolvane-help-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        wxLogSysError(_("Failed to create temporary directory for %s"), chmPath);
        chm_close(chm);
        return false;
    }
    m_extracted = wxString::FromUTF8(pattern.c_str());

    Unpacking u;
    u.root = pattern;
    const int walked = chm_enumerate(chm, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, unpackOne, &u);
    const BookInfo info = readSystem(chm);
    chm_close(chm);
    if (!walked || !u.failed.empty()) {
        wxLogError(_("Cannot open HTML help book: %s (%s)"), chmPath,
                   u.failed.empty() ? wxString(_("damaged archive")) : wxString::FromUTF8(u.failed.c_str()));
        return false;
    }
    if (u.pages.empty()) {
        wxLogError(_("Cannot open HTML help book: %s (no pages)"), chmPath);
        return false;
    }

    std::string start;
    for (const char* usual : {"index.html", "index.htm", "default.html", "default.htm"})
        if (start.empty() && u.files.count(usual))
            start = usual;
    if (start.empty())
        start = u.pages.front();

    const std::string title = info.title.empty() ? std::string(wxFileName(chmPath).GetName().utf8_str()) : info.title;
    std::string book = "book.hhp";
    for (int n = 1; u.files.count(book); ++n)
        book = "book-" + std::to_string(n) + ".hhp";

    const std::string text = "[OPTIONS]\n"
                             "Title=" + oneLine(title) + "\n"
                             "Default topic=" + oneLine(pick(info.topic, u, start)) + "\n"
                             "Contents file=" + oneLine(pick(info.contents, u, u.contents)) + "\n"
                             "Index file=" + oneLine(pick(info.index, u, u.index)) + "\n";
    const std::string bookPath = u.root + "/" + book;
    FILE* f = std::fopen(bookPath.c_str(), "w");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        wxLogSysError(_("Cannot open HTML help book: %s"), chmPath);
        return false;
    }
    m_book = wxString::FromUTF8(bookPath.c_str());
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
