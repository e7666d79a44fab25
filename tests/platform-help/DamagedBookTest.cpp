// Damaged and hostile help files, made from the test book at test time. chmlib crashes,
// loops or claims absurd sizes on damaged archives; wx's help viewer crashes or freezes
// on sound archives whose pages nest too deep. Pressing Help in the properties dialog
// must still only tell the user that the help file could not be opened, leave the
// dialog (and the user's edits in it) alive, leave nothing in the temporary directory,
// and be done in a few seconds.
#include "DialogFixture.h"
#include "GuiMain.h"
#include "HelpDialogActions.h"
#include "HelpFixture.h"
#include "HelpWindows.h"

#include "Process.h"

#include "platform/regkey.h"
#include "platform/gtk/chmunpack.h"

#include <gtest/gtest.h>

#include <wx/html/helpfrm.h>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// --- the test book's layout, as far as the damage needs it ------------------------------

uint64_t le(const std::string& b, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
    return v;
}

void putLe(std::string& b, size_t at, int bytes, uint64_t v)
{
    for (int i = 0; i < bytes; ++i, v >>= 8)
        b.at(at + i) = static_cast<char>(v & 0xff);
}

// The archive's variable-length numbers: 7 bits a byte, high bit set on all but the last.
uint64_t readEncint(const std::string& b, size_t& at)
{
    uint64_t v = 0;
    unsigned char c;
    do {
        c = static_cast<unsigned char>(b.at(at++));
        v = (v << 7) | (c & 0x7f);
    } while (c & 0x80);
    return v;
}

std::string encint(uint64_t v)
{
    std::string out(1, static_cast<char>(v & 0x7f));
    for (v >>= 7; v; v >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7f)));
    return out;
}

struct Entry {
    std::string name;
    uint64_t section, offset, length;
};

// The directory of a book with a single listing chunk (the test book is small).
struct Book {
    std::string bytes;
    size_t directory = 0;   // the directory header ("ITSP")
    size_t chunk = 0;       // the listing chunk ("PMGL")
    size_t chunkSize = 0;
    size_t content = 0;     // where section 0 (the uncompressed files) starts
    std::vector<Entry> entries;

    explicit Book(std::string b) : bytes(std::move(b))
    {
        directory = le(bytes, 0x48, 8);
        content = le(bytes, 0x58, 8);
        chunkSize = le(bytes, directory + 0x10, 4);
        chunk = directory + le(bytes, directory + 0x08, 4);
        if (bytes.compare(directory, 4, "ITSP") != 0 || bytes.compare(chunk, 4, "PMGL") != 0)
            throw std::runtime_error("the test book is not laid out as expected");
        const size_t end = chunk + chunkSize - le(bytes, chunk + 4, 4);
        for (size_t at = chunk + 20; at < end;) {
            Entry e;
            const uint64_t len = readEncint(bytes, at);
            e.name = bytes.substr(at, len);
            at += len;
            e.section = readEncint(bytes, at);
            e.offset = readEncint(bytes, at);
            e.length = readEncint(bytes, at);
            entries.push_back(e);
        }
    }

    const Entry& entry(const std::string& name) const
    {
        for (const Entry& e : entries)
            if (e.name == name)
                return e;
        throw std::runtime_error("no entry " + name);
    }
    // Where an uncompressed file's bytes are.
    size_t at(const std::string& name) const { return content + entry(name).offset; }

    // Writes the listing anew (after a change to `entries`).
    void relist()
    {
        std::string list;
        for (const Entry& e : entries)
            list += encint(e.name.size()) + e.name + encint(e.section) + encint(e.offset) + encint(e.length);
        const size_t quickRef = 2 + 2 * le(bytes, chunk + chunkSize - 2, 2);   // kept at the chunk's end
        if (20 + list.size() + quickRef > chunkSize)
            throw std::runtime_error("the listing does not fit");
        bytes.replace(chunk + 20, list.size(), list);
        putLe(bytes, chunk + 4, 4, chunkSize - 20 - list.size());
    }
};

const char* const CONTROL_DATA = "::DataSpace/Storage/MSCompressed/ControlData";
const char* const RESET_TABLE =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable";

struct Damage {
    const char* what;
    std::function<void(Book&)> apply;
};

const std::vector<Damage>& damages()
{
    static const std::vector<Damage> table = {
        // chmlib divides by these (SIGFPE in chm_open and in chm_retrieve_object).
        {"compression window of 1 (old version)", [](Book& b) {
             putLe(b.bytes, b.at(CONTROL_DATA) + 0x08, 4, 1);
             putLe(b.bytes, b.at(CONTROL_DATA) + 0x10, 4, 1);
         }},
        {"reset table block length 0", [](Book& b) { putLe(b.bytes, b.at(RESET_TABLE) + 0x20, 8, 0); }},
        {"0 windows per reset", [](Book& b) { putLe(b.bytes, b.at(CONTROL_DATA) + 0x14, 4, 0); }},
        // A window the decompressor cannot make: chmlib resets it all the same (SIGSEGV
        // in LZXreset).
        {"compression window of 3 (old version)", [](Book& b) {
             putLe(b.bytes, b.at(CONTROL_DATA) + 0x08, 4, 1);
             putLe(b.bytes, b.at(CONTROL_DATA) + 0x10, 4, 3);
         }},
        // The listing chunk names itself as the next one: chmlib lists for ever.
        {"listing chunk that follows itself", [](Book& b) { putLe(b.bytes, b.chunk + 0x10, 4, 0); }},
        // A page that claims a length no memory holds, and one just beyond a sane book.
        {"page claiming 2^50 bytes", [](Book& b) {
             for (Entry& e : b.entries)
                 if (e.name == "/welcome.html")
                     e.length = 1ull << 50;
             b.relist();
         }},
        {"page claiming 80 MiB", [](Book& b) {
             for (Entry& e : b.entries)
                 if (e.name == "/welcome.html")
                     e.length = 80ull << 20;
             b.relist();
         }},
        // A listing chunk without entries that names itself as the next: chmlib loops
        // for ever without a word; only the time limit ends it.
        {"empty listing chunk that follows itself", [](Book& b) {
             putLe(b.bytes, b.chunk + 0x04, 4, b.chunkSize - 20);
             putLe(b.bytes, b.chunk + 0x10, 4, 0);
         }},
        {"book cut after its directory", [](Book& b) { b.bytes.resize(b.content + 16); }},
        {"header only", [](Book& b) { b.bytes.resize(0x60); }},
    };
    return table;
}

std::string damaged(const Damage& d)
{
    Book book(readFile(TEST_CHM));
    d.apply(book);
    return book.bytes;
}

// --- sound archives that the toolkit cannot show -------------------------------------

// wx's HTML parser recurses once for every tag still open, closed or not (an unclosed
// tag runs to the end of what encloses it), and so overflows the stack on a page that
// nests a few thousand deep; it lays out nested lists in time that doubles with each
// level; its help window keeps the contents tree in a table of 64 levels.
struct Hostile {
    const char* what;
    std::map<std::string, std::string> sources;   // replaced in the test book
    std::vector<std::string> unguarded;           // what wx's viewer alone does with it
};

// The contents nested `depth` levels deep, one entry on each level.
std::string deepContents(int depth)
{
    std::string text = "<html><body>\n";
    for (int i = 0; i < depth; ++i)
        text += "<ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Level " +
                std::to_string(i + 1) + "\"><param name=\"Local\" value=\"welcome.html\"></object>\n";
    return text + times("</ul>", depth) + "</body></html>\n";
}

const std::vector<Hostile>& hostiles()
{
    const std::string segv = "killed by signal " + std::to_string(SIGSEGV);
    const std::string abrt = "killed by signal " + std::to_string(SIGABRT);
    static const std::vector<Hostile> table = {
        {"100,000 unclosed <b>", {{"welcome.html", welcomePage(times("<b>", 100000) + "bold")}}, {segv}},
        // (Closed tags cost wx time that grows with the square of their number: enough
        // of them to overflow the stack, and not more.)
        {"40,000 nested <div>", {{"welcome.html", welcomePage(times("<div>", 40000) + "x" + times("</div>", 40000))}},
         {segv}},
        {"100,000 unclosed <font>", {{"welcome.html", welcomePage(times("<font size=\"3\">", 100000))}}, {segv}},
        {"50,000 unclosed <i><u><tt>", {{"welcome.html", welcomePage(times("<i><u><tt>", 50000))}}, {segv}},
        {"20,000 unclosed nested tables, on the second page",
         {{"pages/server.html", welcomePage(times("<table><tr><td>", 20000))}}, {segv}},
        {"20,000 nested lists", {{"welcome.html", welcomePage(times("<ul><li>", 20000) + times("</ul>", 20000))}},
         {segv}},
        // Not deep enough to overflow anything: the layout takes hours.
        {"40 nested lists", {{"welcome.html", welcomePage(times("<ul><li>x", 40) + times("</ul>", 40))}},
         {"still running"}},
        {"contents 100 levels deep", {{"contents.hhc", deepContents(100)}}, {segv, abrt}},
    };
    return table;
}

// The books the dialog is tried on: every damaged archive and every hostile book, with
// their bytes (the hostile ones are compiled once).
const std::vector<std::pair<std::string, std::string>>& badBooks()
{
    static std::vector<std::pair<std::string, std::string>> books;
    if (books.empty()) {
        for (const Damage& d : damages())
            books.emplace_back(d.what, damaged(d));
        for (const Hostile& h : hostiles())
            books.emplace_back(h.what, makeBook(h.sources));
    }
    return books;
}

const std::string& hostileBook(const Hostile& h)
{
    for (const auto& [what, bytes] : badBooks())
        if (what == h.what)
            return bytes;
    throw std::runtime_error("no book for " + std::string(h.what));
}

// What chmlib and the unpacking do with a file when nothing guards them: run in a
// process of its own, which must end within `seconds`. "ok", "refused", "killed by
// signal N" or "still running".
std::string unguarded(const std::string& chm, const std::string& root, int seconds)
{
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(0);
        signal(SIGFPE, SIG_DFL);
        signal(SIGSEGV, SIG_DFL);
        std::string book;
        _exit(chmunpack::unpackBook(chm, root, book) ? 0 : 1);
    }
    int status = 0;
    wxStopWatch watch;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (watch.Time() > seconds * 1000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "still running";
        }
        usleep(10000);
    }
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return WEXITSTATUS(status) == 0 ? "ok" : "refused";
}

// What wx's help viewer alone (show_book) does with a sound book: unpacked in this
// process, then shown page by page in a program of its own. "ok", "killed by signal N",
// "still running" (after 15 seconds), or "exit N".
std::string unguardedView(const std::string& chm)
{
    char dirName[] = "/tmp/tolvane-view-XXXXXX";
    if (!mkdtemp(dirName))
        return "no directory";
    const std::string dir = dirName;
    writeFile(dir + "/book.chm", chm);
    fs::create_directories(dir + "/book");
    std::string book;
    if (!chmunpack::unpackBook(dir + "/book.chm", dir + "/book", book)) {
        fs::remove_all(dir);
        return "not unpacked";
    }
    Launch launch;
    launch.exe = SHOW_BOOK;
    launch.args = {dir + "/book/" + book};
    launch.display = true;
    launch.seconds = 60;
    wxStopWatch watch;
    bool stopped = false;
    launch.stopWhen = [&] { return stopped = watch.Time() > 15000; };
    const Finished done = runProgram(launch);
    fs::remove_all(dir);
    if (stopped)
        return "still running";
    if (done.code == 0)
        return "ok";
    if (done.code > 128)
        return "killed by signal " + std::to_string(done.code - 128);
    return "exit " + std::to_string(done.code);
}

using DamagedBookTest = HelpFixture<DialogFixture>;

// The damage reaches what it is meant to: the same unpacking, unguarded, crashes, hangs
// or refuses. (Were the damage to miss, the cases below would prove nothing.)
TEST_F(DamagedBookTest, TheDamageReachesChmlibsFaults)
{
    const std::string killedFpe = "killed by signal " + std::to_string(SIGFPE);
    const std::string killedSegv = "killed by signal " + std::to_string(SIGSEGV);
    const std::map<std::string, std::vector<std::string>> expected = {
        {"compression window of 1 (old version)", {killedFpe}},
        {"reset table block length 0", {killedFpe}},
        {"0 windows per reset", {killedFpe}},
        {"compression window of 3 (old version)", {killedSegv}},
        {"listing chunk that follows itself", {"refused"}},   // a name comes round again
        {"page claiming 2^50 bytes", {"refused"}},
        {"page claiming 80 MiB", {"refused"}},
        {"empty listing chunk that follows itself", {"still running"}},
        {"book cut after its directory", {"refused", killedSegv, killedFpe}},
        {"header only", {"refused"}},
    };
    installBook();
    EXPECT_EQ(unguarded(book(), tmp, 10), "ok") << "the test book itself";
    fs::remove_all(tmp);
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.what);
        fs::create_directories(tmp);
        installBook(damaged(d));
        const std::string got = unguarded(book(), tmp, 3);
        const std::vector<std::string>& allowed = expected.at(d.what);
        EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), got) != allowed.end()) << got;
        fs::remove_all(tmp);
    }
}

// The hostile books are sound archives that wx's help viewer, without the program's
// checks, dies on or freezes on. (The test book itself shows.)
TEST_F(DamagedBookTest, TheHostileBooksReachTheToolkitsFaults)
{
    EXPECT_EQ(unguardedView(readFile(TEST_CHM)), "ok") << "the test book itself";
    for (const Hostile& h : hostiles()) {
        SCOPED_TRACE(h.what);
        const std::string got = unguardedView(hostileBook(h));
        EXPECT_TRUE(std::find(h.unguarded.begin(), h.unguarded.end(), got) != h.unguarded.end()) << got;
    }
}


// Pressing Help on a damaged or hostile book: the path, then the one box that says the
// help file could not be opened; the dialog stays open with the user's edit, which OK
// then saves; no help window, nothing left in the temporary directory, and all within
// the time limit of the unpacking and a little.
TEST_F(DamagedBookTest, HelpOnADamagedBookGivesTheBoxAndKeepsTheDialog)
{
    install();
    registerProvider();
    const std::string couldNot = " * Couldn't open help file \"C:\\Program Files\\Tolvane\\Tolvane.chm\"";
    size_t tried = 0;
    for (const auto& [what, bytes] : badBooks()) {
        SCOPED_TRACE(what);
        installBook(bytes);
        guitest::clearBoxes();
        TolvaneProbe* d = open();
        const wxString server = wxString("fax-") + std::to_string(tried);
        bool modalAfterHelp = false;
        size_t helpWindows = 1, boxesAfterHelp = 0;
        long helpMs = -1;
        guitest::whenModal([&] {
            guitest::settle(100);
            d->notebook->ChangeSelection(d->notebook->FindPage(d->stServerName->GetParent()));
            d->stServerName->SetValue(server);   // an edit not yet saved
            GuiLog log;   // a toolkit message would show as a box, as in the program
            wxStopWatch watch;
            click(d->helpButton);
            helpMs = watch.Time();
            // Whatever the toolkit logs shows when the program is next idle.
            for (int i = 0; i < 5; ++i) {
                wxTheApp->ProcessIdle();
                guitest::settle(20);
            }
            modalAfterHelp = d->IsModal();
            helpWindows = guitest::helpFrames().size();
            boxesAfterHelp = guitest::boxes().size();
            click(d->okButton);
            if (d->IsModal())
                d->EndModal(wxID_CANCEL);
        });
        d->RUN();
        ++tried;

        ASSERT_EQ(boxesAfterHelp, 2u);
        EXPECT_EQ(guitest::boxes()[0].message, "Opening Help:\nC:\\Program Files\\Tolvane\\Tolvane.chm");
        EXPECT_EQ(guitest::boxes()[1].message,
                  "The help file could not be opened:\nC:\\Program Files\\Tolvane\\Tolvane.chm");
        EXPECT_EQ(guitest::boxes()[1].caption, "Tolvane");
        const std::vector<std::string> lines = trace();
        EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), couldNot)), tried);
        EXPECT_TRUE(modalAfterHelp);
        EXPECT_EQ(helpWindows, 0u);
        EXPECT_LT(helpMs, 8000);
        EXPECT_TRUE(fs::is_empty(tmp));
        wxString saved;
        {
            wxLogNull quiet;
            RegKey(wxString(PROVIDER_KEY) + "\\0").QueryValue("ServerName", saved);
        }
        EXPECT_EQ(saved, server) << "the edit made before Help was saved by OK";

        d->Destroy();
        delete d;
        dialog = nullptr;
        guitest::settle(20);
    }
}

}  // namespace
