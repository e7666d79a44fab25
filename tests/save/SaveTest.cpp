// Saving from the real dialog: edits made with keystrokes and clicks mark the selected
// page, OK and Apply write the marked pages back, Cancel, Escape and the close box
// write nothing, and what lands in the settings files, system.reg and the trace file.
#include "DialogFixture.h"
#include "GuiMain.h"
#include "HelpWindows.h"

#include <gtest/gtest.h>

#include <wx/fileconf.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>
#include <wx/wfstream.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/regkey.h"
#include "shell/Names.h"

namespace fs = std::filesystem;

namespace {

const std::string CONFIG_KEY = std::string(PROVIDER_KEY) + "\\0";
const char* const SERVICE_KEY = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Fax";
const char* const RESTART =
    "MS FAX Services will need to be restarted for the new settings to take effect.";
const char* const NOT_RUNNING = "The banner choice could not be saved: the fax service is not running.";
const char* const NOT_CHANGED =
    "The banner choice could not be saved: the fax service's configuration could not be changed.";

// --- a user's hands --------------------------------------------------------------------

void click(wxWindow* w, wxPoint at = wxDefaultPosition)
{
    if (at == wxDefaultPosition)
        at = wxPoint(w->GetSize().x / 2, w->GetSize().y / 2);
    wxUIActionSimulator sim;
    sim.MouseMove(w->GetScreenPosition() + at);
    guitest::settle(20);
    sim.MouseClick();
    guitest::settle(50);
}

// Clicks into the field, selects all it holds and types `text` over it (an empty text
// deletes it).
void typeInto(wxWindow* field, const std::string& text)
{
    click(field, wxPoint(12, field->GetSize().y / 2));
    wxUIActionSimulator sim;
    sim.Char('a', wxMOD_CONTROL);
    guitest::settle(20);
    if (text.empty())
        sim.Char(WXK_BACK);
    else
        sim.Text(text.c_str());
    guitest::settle(50);
}

// Clicks the page's tab.
void selectPage(TolvaneProbe* d, const wxString& title)
{
    wxNotebook* notebook = d->notebook;
    int page = wxNOT_FOUND;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i)
        if (notebook->GetPageText(i) == title)
            page = (int)i;
    ASSERT_NE(page, wxNOT_FOUND) << title;
    // Should the tab row scroll (a wider font), its arrows at its ends bring the tab in.
    for (int tries = 0; tries < 8; ++tries) {
        // Where the tab is: the first point of the tab row the notebook says is on it.
        for (int x = 2; x < notebook->GetSize().x; x += 3)
            if (notebook->HitTest(wxPoint(x, 16)) == page) {
                click(notebook, wxPoint(x + 6, 16));
                EXPECT_EQ(notebook->GetSelection(), page) << title;
                return;
            }
        const bool right = page > notebook->GetSelection();
        click(notebook, wxPoint(right ? notebook->GetSize().x - 8 : 8, 16));
    }
    ADD_FAILURE() << "no tab found for " << title;
}

// Chooses the item below the one shown in a combo box, from the keyboard.
void chooseNextItem(wxComboBox* combo)
{
    click(combo, wxPoint(12, combo->GetSize().y / 2));
    wxUIActionSimulator sim;
    sim.Char(WXK_DOWN);
    guitest::settle(80);
}

void pressEscape()
{
    wxUIActionSimulator sim;
    sim.Char(WXK_ESCAPE);
    guitest::settle(80);
}

// --- what landed --------------------------------------------------------------------------

// The lines from the last one equal to `from` on (empty when there is none).
std::vector<std::string> linesFrom(const std::vector<std::string>& lines, const std::string& from)
{
    for (size_t i = lines.size(); i-- > 0;)
        if (lines[i] == from)
            return std::vector<std::string>(lines.begin() + i, lines.end());
    return {};
}

size_t count(const std::vector<std::string>& lines, const std::string& line)
{
    return std::count(lines.begin(), lines.end(), line);
}

size_t indexOf(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

struct RegText {
    bool found;
    wxString text;
};

RegText regText(const std::string& key, const char* name)
{
    wxLogNull quiet;
    RegText r{false, wxString()};
    r.found = RegKey(key).QueryValue(name, r.text);
    return r;
}

bool regNumber(const std::string& key, const char* name, long* value)
{
    wxLogNull quiet;
    return RegKey(key).QueryValue(name, value);
}

// One user's settings file as the settings store reads it.
struct Settings {
    wxString login, password, email, modem, jobtag, tries, dials, priority;
    long notify = 99;
};

Settings readSettings(const std::string& path)
{
    wxFileInputStream in(path);
    wxFileConfig config(in);
    Settings s;
    s.login = config.Read("User/login", "<none>");
    s.password = config.Read("User/password", "<none>");
    s.email = config.Read("User/email", "<none>");
    s.modem = config.Read("User/modem", "<none>");
    s.jobtag = config.Read("User/jobtag", "<none>");
    s.tries = config.Read("User/tries", "<none>");
    s.dials = config.Read("User/dials", "<none>");
    s.priority = config.Read("User/priority", "<none>");
    config.Read("User/notify", &s.notify);
    return s;
}

// Records, for every dialog the program shows modally (the message boxes), whether the
// properties dialog was still on screen and how many help windows were open.
class BoxWatch : public wxModalDialogHook {
public:
    explicit BoxWatch(wxWindow* dialog) : m_dialog(dialog) { Register(); }
    ~BoxWatch() override { Unregister(); }
    std::vector<bool> dialogShown;
    std::vector<size_t> helpWindows;
protected:
    int Enter(wxDialog*) override;
    void Exit(wxDialog*) override {}
private:
    wxWindow* m_dialog;
};

int BoxWatch::Enter(wxDialog* dialog)
{
    if (!dynamic_cast<wxMessageDialogBase*>(dialog))
        return wxID_NONE;
    dialogShown.push_back(m_dialog->IsShown());
    helpWindows.push_back(guitest::helpFrames().size());
    return wxID_NONE;   // the test main answers
}

// Writes to any file stop at `extra` bytes beyond the largest of the given files, for
// the life of the object: how a registry write that fails is had on the stand-in
// machine when the tests run as root.
class FileSizeLimit {
public:
    FileSizeLimit(const std::vector<std::string>& files, rlim_t extra)
    {
        rlim_t largest = 0;
        for (const std::string& f : files) {
            std::error_code ec;
            const auto size = fs::file_size(f, ec);
            if (!ec && size > largest)
                largest = size;
        }
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lower = m_old;
        lower.rlim_cur = largest + extra;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
private:
    rlimit m_old;
    void (*m_oldHandler)(int);
};

class SaveTest : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        install();   // every case starts with the settings root in place
    }

    void registerProvider(bool withServer = true)
    {
        ASSERT_NO_FATAL_FAILURE(DialogFixture::registerProvider());
        if (withServer) {
            RegKey provider(PROVIDER_KEY);
            ASSERT_TRUE(provider.SetValue("DebugFile", "C:\\fsp-debug.log"));
            RegKey config(CONFIG_KEY);
            ASSERT_TRUE(config.Create());
            ASSERT_TRUE(config.SetValue("ServerName", "fax.example.org"));
            ASSERT_TRUE(config.SetValue("ServerPort", 4559L));
        }
    }
    long branding()
    {
        long value = -1;
        regNumber(FAX_KEY, "Branding", &value);
        return value;
    }
    std::string userFile() { return driveC() + "/Tolvane/" + getWindowsUserName() + "/Tolvane.ini"; }
    std::string defaultsFile() { return driveC() + "/Tolvane/" + DEFAULT_USER_DIR + "/Tolvane.ini"; }

    // Runs the dialog as the program does (RUN) while `user` works in it. If the dialog is
    // still open when `user` is done, it is cancelled.
    void session(TolvaneProbe* d, const std::function<void()>& user)
    {
        guitest::whenModal([d, user] {
            guitest::settle(100);
            user();
            if (d->IsModal())
                d->EndModal(wxID_CANCEL);
        });
        d->RUN();
    }
};

// --- marking --------------------------------------------------------------------------------

TEST_F(SaveTest, FillingTheFieldsMarksNothingAndOkWithoutEditWritesNothing)
{
    registerProvider();
    writeSettings(DEFAULT_USER_DIR, "[User]\nlogin=office\n");
    TolvaneProbe* d = open();
    EXPECT_EQ(d->flags(), "-----");
    EXPECT_GE(count(trace(), " * Not shown"), 10u) << "every field the loads filled";

    const std::string hive = readFile(this->hive());
    const std::string user = readFile(userFile());
    const std::string defaults = readFile(defaultsFile());
    session(d, [d] { click(d->okButton); });

    EXPECT_FALSE(d->IsShown());
    const std::vector<std::string> expected = {
        "Tolvane(P)::OnOK()",
        "",
        " - generalChanges: FALSE",
        " - advancedChanges: FALSE",
        " - userChanges: FALSE",
        " - serverChanges: FALSE",
        " - taglineChanges: FALSE",
    };
    EXPECT_EQ(linesFrom(trace(), "Tolvane(P)::OnOK()"), expected);
    EXPECT_EQ(readFile(this->hive()), hive);
    EXPECT_EQ(readFile(userFile()), user);
    EXPECT_EQ(readFile(defaultsFile()), defaults);
    EXPECT_TRUE(guitest::boxes().empty());
}

struct MarkCase {
    const char* name;
    const char* page;
    std::function<void(TolvaneProbe*)> edit;
    const char* flags;
};

class MarkTest : public SaveTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkTest, AnEditMarksTheSelectedPageOnly)
{
    registerProvider();
    setBranding(false);
    TolvaneProbe* d = open();
    std::string flags;
    session(d, [&] {
        selectPage(d, GetParam().page);
        GetParam().edit(d);
        flags = d->flags();
    });
    EXPECT_EQ(flags, GetParam().flags);
    const std::vector<std::string> lines = trace();
    // The dialog opens on the Server page; going to another page is a tab change.
    EXPECT_EQ(count(lines, "Tab changed"), std::string(GetParam().page) == "Server" ? 0u : 1u);
    const std::vector<std::string> marked = linesFrom(lines, "Tolvane(P)::noteChanges()");
    ASSERT_GE(marked.size(), 2u);
    EXPECT_EQ(marked[1], std::string(" `-> page: [P] \"") + GetParam().page + "\"");
    // Cancelled: nothing was written.
    EXPECT_EQ(count(lines, "Tolvane(P)::save()"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, MarkTest,
    ::testing::Values(
        MarkCase{"GeneralLogin", "General",
                 [](TolvaneProbe* d) { typeInto(d->gtLogin, "me"); }, "G----"},
        MarkCase{"GeneralNotifyChosen", "General",
                 [](TolvaneProbe* d) { chooseNextItem(d->gcNotify); }, "G----"},
        MarkCase{"AdvancedTries", "Advanced",
                 [](TolvaneProbe* d) { typeInto(d->atTries, "9"); }, "-A---"},
        MarkCase{"DefaultsEmail", "User Defaults",
                 [](TolvaneProbe* d) { typeInto(d->utEmail, "x@y"); }, "--U--"},
        MarkCase{"DefaultsNotifyChosen", "User Defaults",
                 [](TolvaneProbe* d) { chooseNextItem(d->ucNotify); }, "--U--"},
        MarkCase{"ServerPort", "Server",
                 [](TolvaneProbe* d) { typeInto(d->stServerPort, "4560"); }, "---S-"},
        MarkCase{"TaglineOtherButton", "Tagline",
                 [](TolvaneProbe* d) { click(d->trWindowsBanner, wxPoint(8, 8)); }, "----T"}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

TEST_F(SaveTest, ChoosingTheRadioButtonAlreadyChosenMarksNothing)
{
    registerProvider();
    setBranding(false);
    TolvaneProbe* d = open();
    ASSERT_TRUE(d->trServerTagline->GetValue());
    std::string flags;
    session(d, [&] {
        selectPage(d, "Tagline");
        click(d->trServerTagline, wxPoint(8, 8));
        flags = d->flags();
    });
    EXPECT_EQ(flags, "-----");
    EXPECT_TRUE(d->trServerTagline->GetValue());
    EXPECT_EQ(count(trace(), "Tolvane(P)::noteChanges()"), 0u);
}

// Opens a notification list with a click on its arrow, moves `down` items from the one
// shown and takes the highlighted item with Return, as a user picks from the list.
void pickFromList(wxComboBox* combo, int down)
{
    click(combo, wxPoint(combo->GetSize().x - 10, combo->GetSize().y / 2));
    guitest::settle(150);
    wxUIActionSimulator sim;
    for (int i = 0; i < down; ++i) {
        sim.Char(WXK_DOWN);
        guitest::settle(40);
    }
    sim.Char(WXK_RETURN);
    guitest::settle(150);
}

struct PickCase {
    const char* name;
    const char* page;
    wxComboBox* TolvaneProbe::*combo;
    int down;            // 0: the item already shown
    const char* flags;
};

class PickTest : public SaveTest, public ::testing::WithParamInterface<PickCase> {};

// Picking the item a list already shows is no edit; picking another one is, through
// the very same steps.
TEST_P(PickTest, OnlyAPickThatChangesTheItemMarksThePage)
{
    registerProvider();
    setBranding(false);
    TolvaneProbe* d = open();
    wxComboBox* combo = d->*GetParam().combo;
    // Not the last item, so that there is one below it to move to.
    combo->SetSelection(0);
    const wxString before = combo->GetValue();
    std::string flags;
    wxString after;
    session(d, [&] {
        selectPage(d, GetParam().page);
        pickFromList(combo, GetParam().down);
        flags = d->flags();
        after = combo->GetValue();
    });
    EXPECT_EQ(flags, GetParam().flags);
    EXPECT_EQ(after == before, GetParam().down == 0) << after;
    EXPECT_EQ(count(trace(), "Tolvane(P)::noteChanges()"), GetParam().down == 0 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PickTest,
    ::testing::Values(PickCase{"GeneralSameItem", "General", &TolvaneProbe::gcNotify, 0, "-----"},
                      PickCase{"GeneralNextItem", "General", &TolvaneProbe::gcNotify, 1, "G----"},
                      PickCase{"DefaultsSameItem", "User Defaults", &TolvaneProbe::ucNotify, 0, "-----"},
                      PickCase{"DefaultsNextItem", "User Defaults", &TolvaneProbe::ucNotify, 1, "--U--"}),
    [](const ::testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

// --- OK, Apply, Cancel ---------------------------------------------------------------------

TEST_F(SaveTest, ApplyKeepsTheDialogOpenAndOkAfterItWritesNothingMore)
{
    registerProvider();
    TolvaneProbe* d = open();
    bool openAfterApply = false;
    std::string flagsAfterApply, fileAfterApply, hiveAfterApply;
    session(d, [&] {
        selectPage(d, "General");
        typeInto(d->gtLogin, "ap1");
        selectPage(d, "Server");
        typeInto(d->stServerName, "f2");
        click(d->applyButton);
        openAfterApply = d->IsShown() && d->IsModal();
        flagsAfterApply = d->flags();
        fileAfterApply = readFile(userFile());
        hiveAfterApply = readFile(hive());
        click(d->okButton);
    });
    EXPECT_TRUE(openAfterApply);
    EXPECT_EQ(flagsAfterApply, "-----");
    EXPECT_EQ(readSettings(userFile()).login, "ap1");
    EXPECT_EQ(regText(CONFIG_KEY, "ServerName").text, "f2");
    ASSERT_EQ(guitest::boxes().size(), 1u);   // the restart notice, for Apply
    EXPECT_EQ(guitest::boxes()[0].message, RESTART);

    // The OK after it found nothing to save.
    EXPECT_EQ(readFile(userFile()), fileAfterApply);
    EXPECT_EQ(readFile(hive()), hiveAfterApply);
    const std::vector<std::string> afterOk = linesFrom(trace(), "Tolvane(P)::OnOK()");
    EXPECT_EQ(count(afterOk, " - generalChanges: FALSE"), 1u);
    EXPECT_EQ(count(afterOk, " - serverChanges: FALSE"), 1u);
    EXPECT_EQ(count(afterOk, "Tolvane(P)::save()"), 0u);
}

TEST_F(SaveTest, OkSavesEveryMarkedPageInTheFixedOrderAndTellsOfTheRestartBeforeClosing)
{
    registerProvider();
    setBranding(false);
    TolvaneProbe* d = open();
    BoxWatch watch(d);
    session(d, [&] {
        // Edited in another order than they are saved in.
        selectPage(d, "Server");
        typeInto(d->stServerPort, "4560");
        selectPage(d, "Tagline");
        click(d->trWindowsBanner, wxPoint(8, 8));
        selectPage(d, "User Defaults");
        typeInto(d->utEmail, "o@x");
        selectPage(d, "Advanced");
        typeInto(d->atModem, "g2");
        selectPage(d, "General");
        typeInto(d->gtLogin, "fr");
        click(d->okButton);
    });
    EXPECT_FALSE(d->IsShown());
    EXPECT_EQ(d->flags(), "-----");

    const std::vector<std::string> lines = linesFrom(trace(), "Tolvane(P)::OnOK()");
    const std::vector<std::string> steps = {
        " - generalChanges: TRUE",
        " - advancedChanges: TRUE",
        " - userChanges: TRUE",
        " - serverChanges: TRUE",
        " - taglineChanges: TRUE",
        "Tolvane(P)::save()",
        "Tolvane(P)::saveCurrentUser(P, FALSE)",
        "Tolvane(P)::saveCurrentUser(P, TRUE)",
        "Tolvane(P)::saveDefaultUser(P)",
        "Tolvane(P)::saveServer()",
        "Tolvane(P)::saveTagline(P)",
    };
    size_t last = 0;
    for (const std::string& step : steps) {
        const size_t at = indexOf(lines, step);
        ASSERT_LT(at, lines.size()) << step;
        EXPECT_GT(at, last) << step;
        last = at;
    }
    // The user's file is written before the server values.
    EXPECT_LT(indexOf(lines, "User(P)::save()"), indexOf(lines, "Tolvane(P)::saveServer()"));

    const Settings user = readSettings(userFile());
    EXPECT_EQ(user.login, "fr");
    EXPECT_EQ(user.modem, "g2");
    EXPECT_EQ(readSettings(defaultsFile()).email, "o@x");
    long port = 0;
    EXPECT_TRUE(regNumber(CONFIG_KEY, "ServerPort", &port));
    EXPECT_EQ(port, 4560);
    EXPECT_EQ(branding(), 1);

    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_EQ(guitest::boxes()[0].message, RESTART);
    EXPECT_EQ(guitest::boxes()[0].caption, "Tolvane");
    EXPECT_EQ(guitest::boxes()[0].style & (wxOK | wxICON_INFORMATION), wxOK | wxICON_INFORMATION);
    ASSERT_EQ(watch.dialogShown.size(), 1u);
    EXPECT_TRUE(watch.dialogShown[0]) << "the notice comes before the dialog closes";
    // Nothing was left for RUN to save again.
    EXPECT_EQ(count(trace(), "Tolvane(P)::save()"), 1u);
}

struct CloseCase {
    const char* name;
    std::function<void(TolvaneProbe*)> close;
};

class CloseTest : public SaveTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ClosingWithoutOkWritesNothingAndKeepsWhatApplySaved)
{
    registerProvider();
    TolvaneProbe* d = open();
    std::string fileAfterApply, hiveAfterApply;
    session(d, [&] {
        selectPage(d, "General");
        typeInto(d->gtLogin, "ap1");
        selectPage(d, "Server");
        typeInto(d->stServerName, "ap2");
        click(d->applyButton);
        fileAfterApply = readFile(userFile());
        hiveAfterApply = readFile(hive());
        typeInto(d->stServerName, "x2");
        selectPage(d, "General");
        typeInto(d->gtLogin, "x1");
        GetParam().close(d);
        EXPECT_FALSE(d->IsModal());
    });
    EXPECT_FALSE(d->IsShown());
    EXPECT_EQ(d->flags(), "G--S-") << "the edits are dropped, not saved";
    EXPECT_EQ(readFile(userFile()), fileAfterApply);
    EXPECT_EQ(readFile(hive()), hiveAfterApply);
    EXPECT_EQ(readSettings(userFile()).login, "ap1");
    EXPECT_EQ(regText(CONFIG_KEY, "ServerName").text, "ap2");
    EXPECT_EQ(count(trace(), "Tolvane(P)::save()"), 1u);   // Apply's only
    EXPECT_EQ(guitest::boxes().size(), 1u);               // Apply's restart notice; no question
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CloseTest,
    ::testing::Values(CloseCase{"Cancel", [](TolvaneProbe* d) { click(d->cancelButton); }},
                      CloseCase{"Escape", [](TolvaneProbe*) { pressEscape(); }},
                      CloseCase{"CloseBox", [](TolvaneProbe* d) {
                                    d->Close();   // what the window manager's close box sends
                                    guitest::settle(80);
                                }}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// --- General, Advanced and User Defaults ---------------------------------------------------

TEST_F(SaveTest, SavingGeneralWritesTheWholeFileWithTheJobOptionsLastLoaded)
{
    writeSettings(getWindowsUserName(),
                  "[User]\nlogin=fred\npassword=secret\nemail=fred@example.org\nmodem=grp1\n"
                  "jobtag=acct\nnotify=2\ntries=5\ndials=7\npriority=100\n");
    TolvaneProbe* d = open();
    // Shown on the Advanced page, but that page is not edited: its text is not saved.
    d->atTries->ChangeValue("42");
    session(d, [&] {
        selectPage(d, "General");
        typeInto(d->gtLogin, "  two  blanks ");
        typeInto(d->gtPassword, "");
        typeInto(d->gcNotify, "soon");   // a text of one's own: no item chosen
        click(d->okButton);
    });
    const Settings s = readSettings(userFile());
    EXPECT_EQ(s.login, "  two  blanks ");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.email, "fred@example.org");
    EXPECT_EQ(s.notify, -1);
    EXPECT_EQ(s.modem, "grp1");
    EXPECT_EQ(s.jobtag, "acct");
    EXPECT_EQ(s.tries, "5");
    EXPECT_EQ(s.dials, "7");
    EXPECT_EQ(s.priority, "100");
    EXPECT_EQ(readFile(userFile()).find("soon"), std::string::npos);
    EXPECT_EQ(d->flags(), "-----");
}

TEST_F(SaveTest, SavingWithNoItemChosenStoresMinusOne)
{
    writeSettings(DEFAULT_USER_DIR, "[User]\nnotify=7\ntries=4\n");   // 7: outside the list
    TolvaneProbe* d = open();
    ASSERT_EQ(d->ucNotify->GetSelection(), wxNOT_FOUND);
    session(d, [&] {
        selectPage(d, "User Defaults");
        typeInto(d->utTries, "");
        click(d->okButton);
    });
    const Settings s = readSettings(defaultsFile());
    EXPECT_EQ(s.notify, -1);
    EXPECT_EQ(s.tries, "");
}

// The User Defaults fields filter what is typed; text that came from the settings file
// and that the filters would refuse does not keep OK or Apply from working.
TEST_F(SaveTest, LoadedTextTheKeyFiltersWouldRefuseDoesNotHoldUpOk)
{
    writeSettings(DEFAULT_USER_DIR, "[User]\nlogin=J\xc3\xbcrgen\ntries=three\n");
    TolvaneProbe* d = open();
    bool openAfterApply = false, closedByOk = false;
    session(d, [&] {
        selectPage(d, "General");
        typeInto(d->gtEmail, "m@x");
        click(d->applyButton);
        openAfterApply = d->IsModal();
        typeInto(d->gtEmail, "y@x");
        click(d->okButton);
        closedByOk = !d->IsModal();
    });
    EXPECT_TRUE(openAfterApply);
    EXPECT_TRUE(closedByOk);
    EXPECT_EQ(d->flags(), "-----");
    EXPECT_EQ(readSettings(userFile()).email, "y@x");
    EXPECT_TRUE(guitest::boxes().empty()) << "no validation message";
}

// What the user typed is saved as typed and stays so through later saves, also when it
// looks like an environment reference; what he inherited from the defaults file was
// expanded once, on his first load.
TEST_F(SaveTest, ATypedReferenceSurvivesTheNextSaveOfAnotherField)
{
    setenv("TOLVANE_TEST_DEPT", "sales", 1);
    writeSettings(DEFAULT_USER_DIR, "[User]\njobtag=dept-${TOLVANE_TEST_DEPT}\n");
    TolvaneProbe* d = open();
    session(d, [&] {
        selectPage(d, "General");
        typeInto(d->gtPassword, "pa$HOME");
        click(d->okButton);
    });
    std::string text = readFile(userFile());
    EXPECT_NE(text.find("password=pa$HOME\n"), std::string::npos) << text;
    EXPECT_NE(text.find("jobtag=dept-sales\n"), std::string::npos) << text;

    d->Destroy();
    delete d;
    dialog = nullptr;
    unsetenv("TOLVANE_TEST_DEPT");
    d = open();
    EXPECT_EQ(d->gtPassword->GetValue(), "pa$HOME");
    session(d, [&] {
        selectPage(d, "General");
        typeInto(d->gtEmail, "new@example.org");
        click(d->okButton);
    });
    text = readFile(userFile());
    EXPECT_NE(text.find("password=pa$HOME\n"), std::string::npos) << text;
    EXPECT_NE(text.find("email=new@example.org\n"), std::string::npos) << text;
    EXPECT_NE(text.find("jobtag=dept-sales\n"), std::string::npos) << text;
    EXPECT_TRUE(guitest::boxes().empty());
}

// --- Server ------------------------------------------------------------------------------------

struct PortCase {
    const char* typed;
    long stored;   // the DWORD, read back as a signed 32-bit number
};

class PortTest : public SaveTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTest, ThePortIsTheNumberTheTextBeginsWith)
{
    registerProvider();
    TolvaneProbe* d = open();
    session(d, [&] {
        selectPage(d, "Server");
        typeInto(d->stServerPort, GetParam().typed);
        typeInto(d->stDebugFile, "");
        click(d->okButton);
    });
    long port = 12345;
    EXPECT_TRUE(regNumber(CONFIG_KEY, "ServerPort", &port));
    EXPECT_EQ(port, GetParam().stored);
    // An empty debug file is written as an empty text, not removed.
    const RegText debug = regText(PROVIDER_KEY, "DebugFile");
    EXPECT_TRUE(debug.found);
    EXPECT_EQ(debug.text, "");
    EXPECT_EQ(regText(CONFIG_KEY, "ServerName").text, "fax.example.org");
    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_EQ(guitest::boxes()[0].message, RESTART);
    EXPECT_EQ(d->flags(), "-----");
}

INSTANTIATE_TEST_SUITE_P(Texts, PortTest,
                         ::testing::Values(PortCase{"", 0}, PortCase{"80x", 80},
                                           PortCase{" 8080", 8080},
                                           PortCase{"99999999999", 2147483647L},
                                           PortCase{"-99999999999", -2147483647L - 1}));

TEST_F(SaveTest, AMissingProviderKeyIsMadeOnSave)
{
    TolvaneProbe* d = open();
    ASSERT_FALSE(RegKey(PROVIDER_KEY).Exists());
    session(d, [&] {
        selectPage(d, "Server");
        typeInto(d->stServerName, "fx");
        typeInto(d->stServerPort, "4559");
        typeInto(d->stDebugFile, "C:\\f.log");
        click(d->okButton);
    });
    const std::vector<std::string> lines = linesFrom(trace(), "Tolvane(P)::saveServer()");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string(" * No Key: ") + PROVIDER_KEY);
    EXPECT_EQ(regText(PROVIDER_KEY, "DebugFile").text, "C:\\f.log");
    EXPECT_EQ(regText(CONFIG_KEY, "ServerName").text, "fx");
    long port = 0;
    EXPECT_TRUE(regNumber(CONFIG_KEY, "ServerPort", &port));
    EXPECT_EQ(port, 4559);
    EXPECT_EQ(d->flags(), "-----");
}

// Nothing stored is nothing to keep: a save on a missing key writes all three values,
// the fields left empty as empty.
TEST_F(SaveTest, AMissingProviderKeyGetsEveryValueOnSave)
{
    TolvaneProbe* d = open();
    session(d, [&] {
        selectPage(d, "Server");
        typeInto(d->stServerPort, "81");
        click(d->okButton);
    });
    EXPECT_TRUE(regText(PROVIDER_KEY, "DebugFile").found);
    EXPECT_EQ(regText(PROVIDER_KEY, "DebugFile").text, "");
    EXPECT_TRUE(regText(CONFIG_KEY, "ServerName").found);
    long port = 0;
    EXPECT_TRUE(regNumber(CONFIG_KEY, "ServerPort", &port));
    EXPECT_EQ(port, 81);
}

// The provider key as "/installConfig" alone and a first save of the Server page leave it:
// no ImageName. What was saved is shown again, and a second save that changes only
// the port leaves the other values as they were.
TEST_F(SaveTest, WithoutImageNameWhatWasSavedIsShownAndKept)
{
    TolvaneProbe* d = open();
    session(d, [&] {
        selectPage(d, "Server");
        typeInto(d->stServerName, "fax.example.org");
        typeInto(d->stServerPort, "4600");
        typeInto(d->stDebugFile, "C:\\fsp.log");
        click(d->okButton);
    });
    ASSERT_FALSE(RegKey(PROVIDER_KEY).HasValue("ImageName"));
    d->Destroy();
    delete d;
    dialog = nullptr;

    d = open();
    EXPECT_EQ(d->stServerName->GetValue(), "fax.example.org");
    EXPECT_EQ(d->stServerPort->GetValue(), "4600");
    EXPECT_EQ(d->stDebugFile->GetValue(), "C:\\fsp.log");
    EXPECT_EQ(d->helpFile, "");
    session(d, [&] {
        selectPage(d, "Server");
        typeInto(d->stServerPort, "4601");
        click(d->okButton);
    });
    EXPECT_EQ(regText(CONFIG_KEY, "ServerName").text, "fax.example.org");
    EXPECT_EQ(regText(PROVIDER_KEY, "DebugFile").text, "C:\\fsp.log");
    long port = 0;
    EXPECT_TRUE(regNumber(CONFIG_KEY, "ServerPort", &port));
    EXPECT_EQ(port, 4601);
    EXPECT_EQ(d->flags(), "-----");
    EXPECT_EQ(guitest::boxes().size(), 2u);   // the restart notice, once for each save
    const std::vector<std::string> lines = trace();
    EXPECT_EQ(count(lines, " * Couldn't open ImageName value"), 1u) << "the second load's";
    for (const std::string& line : lines)
        EXPECT_NE(line.rfind(" * Leaving ", 0), 0u) << line;
}

// A value the load could not show (stored as another type than its field takes, or not
// reached) is left as stored unless the user typed in its field; the values he typed
// are written.
struct KeepCase {
    const char* name;
    wxTextCtrl* TolvaneProbe::*typedIn;
    const char* typed;
    std::vector<std::string> inHive;       // regedit lines the hive holds after OK
    std::vector<std::string> leftAlone;    // the values traced as left as stored
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

class KeepTest : public SaveTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepTest, AValueNotLoadedIsLeftAsStoredUnlessTypedOver)
{
    ASSERT_NO_FATAL_FAILURE(registerProvider(false));
    {
        RegKey provider(PROVIDER_KEY);
        ASSERT_TRUE(provider.SetValue("DebugFile", 1L));
        RegKey config(CONFIG_KEY);
        ASSERT_TRUE(config.Create());
        ASSERT_TRUE(config.SetValue("ServerName", 2L));
        ASSERT_TRUE(config.SetValue("ServerPort", "4600"));
    }
    TolvaneProbe* d = open();
    EXPECT_EQ(d->stDebugFile->GetValue(), "");
    EXPECT_EQ(d->stServerName->GetValue(), "");
    EXPECT_EQ(d->stServerPort->GetValue(), "");
    session(d, [&] {
        selectPage(d, "Server");
        typeInto(d->*GetParam().typedIn, GetParam().typed);
        click(d->okButton);
    });
    EXPECT_EQ(d->flags(), "-----");
    const std::string hive = readFile(this->hive());
    for (const std::string& line : GetParam().inHive)
        EXPECT_NE(hive.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << hive;
    const std::vector<std::string> lines = linesFrom(trace(), "Tolvane(P)::saveServer()");
    std::vector<std::string> left;
    for (const std::string& line : lines)
        if (line.rfind(" * Leaving ", 0) == 0)
            left.push_back(line);
    std::vector<std::string> expected;
    for (const std::string& name : GetParam().leftAlone)
        expected.push_back(" * Leaving " + name + " as stored: it was not loaded");
    EXPECT_EQ(left, expected);
    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_EQ(guitest::boxes()[0].message, RESTART);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, KeepTest,
    ::testing::Values(
        KeepCase{"ServerNameTyped", &TolvaneProbe::stServerName, "fx",
                 {"\"DebugFile\"=dword:00000001", "\"ServerName\"=\"fx\"", "\"ServerPort\"=\"4600\""},
                 {"DebugFile", "ServerPort"}},
        KeepCase{"PortTyped", &TolvaneProbe::stServerPort, "4601",
                 {"\"DebugFile\"=dword:00000001", "\"ServerName\"=dword:00000002",
                  "\"ServerPort\"=dword:000011f9"},
                 {"DebugFile", "ServerName"}},
        KeepCase{"DebugFileTyped", &TolvaneProbe::stDebugFile, "C:\\d.log",
                 {"\"DebugFile\"=\"C:\\\\d.log\"", "\"ServerName\"=dword:00000002",
                  "\"ServerPort\"=\"4600\""},
                 {"ServerName", "ServerPort"}}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

// A registry write that fails: the hive cannot grow past a file size limit, so a long
// text in one field makes its write fail while the values before it were written.
struct WriteFailCase {
    const char* name;
    bool longDebugFile;   // else a long server name
};

class WriteFailTest : public SaveTest, public ::testing::WithParamInterface<WriteFailCase> {};

TEST_P(WriteFailTest, AFailingWriteStopsTheSaveAndIsTriedAgainAfterOk)
{
    registerProvider();
    TolvaneProbe* d = open();
    const std::string longText = "C:\\" + std::string(200000, 'x');
    const wxString debugFile = GetParam().longDebugFile ? wxString(longText) : wxString("C:\\new-debug.log");
    const wxString serverName = GetParam().longDebugFile ? wxString("new.example.org") : wxString(longText);
    {
        FileSizeLimit limit({hive(), driveC() + "/Tolvane-debug.log"}, 50000);
        session(d, [&] {
            selectPage(d, "Server");
            // A long text is pasted in practice; the field gets it in one change.
            d->stDebugFile->SetValue(debugFile);
            d->stServerName->SetValue(serverName);
            click(d->okButton);
        });
    }
    EXPECT_EQ(d->flags(), "---S-");
    const std::vector<std::string> lines = trace();
    // OnOK's save, then RUN's after the dialog closed.
    EXPECT_EQ(count(lines, "Tolvane(P)::saveServer()"), 2u);
    const RegText name = regText(CONFIG_KEY, "ServerName");
    EXPECT_EQ(name.text, "fax.example.org") << "not written";
    long port = 0;
    EXPECT_TRUE(regNumber(CONFIG_KEY, "ServerPort", &port));
    EXPECT_EQ(port, 4559);

    if (GetParam().longDebugFile) {
        EXPECT_EQ(regText(PROVIDER_KEY, "DebugFile").text, "C:\\fsp-debug.log");
        size_t failures = 0;
        for (const std::string& line : lines)
            if (line.rfind(" * Couldn't set DebugFile: C:\\xxxx", 0) == 0)
                ++failures;
        EXPECT_EQ(failures, 2u);
        EXPECT_TRUE(guitest::boxes().empty()) << "no box, and no restart notice";
    } else {
        EXPECT_EQ(regText(PROVIDER_KEY, "DebugFile").text, "C:\\new-debug.log") << "written before";
        ASSERT_EQ(guitest::boxes().size(), 2u);
        for (const guitest::Box& box : guitest::boxes())
            EXPECT_TRUE(box.message.StartsWith(" * Couldn't set ServerName: C:\\xxxx")) << box.message.Left(80);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, WriteFailTest,
                         ::testing::Values(WriteFailCase{"DebugFile", true},
                                           WriteFailCase{"ServerName", false}),
                         [](const ::testing::TestParamInfo<WriteFailCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Tagline -----------------------------------------------------------------------------------

TEST_F(SaveTest, TheBannerChoiceRoundTripsThroughTheFaxService)
{
    registerProvider();
    setBranding(false);
    TolvaneProbe* d = open();
    session(d, [&] {
        selectPage(d, "Tagline");
        click(d->trWindowsBanner, wxPoint(8, 8));
        click(d->okButton);
    });
    EXPECT_EQ(branding(), 1);
    d->Destroy();
    delete d;
    dialog = nullptr;

    d = open();
    EXPECT_TRUE(d->trWindowsBanner->GetValue());
    session(d, [&] {
        selectPage(d, "Tagline");
        click(d->trServerTagline, wxPoint(8, 8));
        click(d->applyButton);
    });
    EXPECT_EQ(branding(), 0);
}

TEST_F(SaveTest, WithoutTheFaxServiceTheTaglineStaysMarked)
{
    registerProvider();
    {
        RegKey service(SERVICE_KEY);
        ASSERT_TRUE(service.SetValue("Start", 4L));   // disabled
    }
    const long brandingBefore = branding();
    TolvaneProbe* d = open();
    // Nothing loaded the page: choose the button that is not on.
    wxRadioButton* other = d->trWindowsBanner->GetValue() ? d->trServerTagline : d->trWindowsBanner;
    session(d, [&] {
        selectPage(d, "Tagline");
        click(other, wxPoint(8, 8));
        click(d->okButton);
    });
    EXPECT_EQ(d->flags(), "----T");
    const std::vector<std::string> lines = linesFrom(trace(), "Tolvane(P)::OnOK()");
    // Tried in OnOK and once more by RUN.
    EXPECT_EQ(count(lines, "Tolvane(P)::saveTagline((nil))") + count(lines, "Tolvane(P)::saveTagline(P)"), 2u);
    EXPECT_EQ(count(lines, " * No service"), 2u);
    // Each try tells the user that his choice was not saved, and why.
    ASSERT_EQ(guitest::boxes().size(), 2u);
    for (const guitest::Box& box : guitest::boxes()) {
        EXPECT_EQ(box.message, NOT_RUNNING);
        EXPECT_EQ(box.caption, "Tolvane");
    }
    EXPECT_EQ(branding(), brandingBefore) << "nothing reached the fax service's configuration";
}

// The fax service runs, but its configuration is not there: the page cannot show the
// stored choice (it shows the server's tagline, as for a flag that is off), and a
// choice made on it cannot be saved, which the user is told on each try.
TEST_F(SaveTest, WithoutTheFaxConfigurationTheBannerChoiceIsNotSavedAndTheUserIsTold)
{
    ASSERT_TRUE(RegKey(FAX_KEY).DeleteSelf());
    ASSERT_TRUE(RegKey(SERVICE_KEY).Exists());
    TolvaneProbe* d = open();
    ASSERT_NE(d->faxService, nullptr) << "the service is reached";
    const std::vector<std::string> loaded = linesFrom(trace(), "Tolvane(P)::loadTagline(P)");
    ASSERT_GE(loaded.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(loaded.begin(), loaded.begin() + 4),
              (std::vector<std::string>{"Tolvane(P)::loadTagline(P)", "Win32FaxService(P)::isBranding()",
                                        " `-> Reading configuration", " * Couldn't read configuation"}));
    EXPECT_TRUE(d->trServerTagline->GetValue());
    EXPECT_FALSE(d->trWindowsBanner->GetValue());
    EXPECT_EQ(d->flags(), "-----");

    const std::string hiveBefore = readFile(hive());
    session(d, [&] {
        selectPage(d, "Tagline");
        click(d->trWindowsBanner, wxPoint(8, 8));
        click(d->okButton);
    });
    EXPECT_EQ(d->flags(), "----T");
    const std::vector<std::string> lines = linesFrom(trace(), "Tolvane(P)::OnOK()");
    const std::vector<std::string> oneTry = {"Tolvane(P)::saveTagline(P)", "Win32FaxService(P)::setBranding(TRUE)",
                                             " `-> Reading configuration", " * Couldn't read configuation"};
    // In OnOK and once more by RUN, each the same.
    for (const std::string& line : oneTry)
        EXPECT_EQ(count(lines, line), 2u) << line;
    const size_t first = indexOf(lines, oneTry[0]);
    ASSERT_LE(first + oneTry.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first, lines.begin() + first + oneTry.size()), oneTry);
    ASSERT_EQ(guitest::boxes().size(), 2u);
    for (const guitest::Box& box : guitest::boxes())
        EXPECT_EQ(box.message, NOT_CHANGED);
    EXPECT_FALSE(RegKey(FAX_KEY).Exists()) << "no configuration was made";
    EXPECT_EQ(readFile(hive()), hiveBefore);
}

TEST_F(SaveTest, ARefusedBannerChangeStaysMarkedAndApplyTriesAgain)
{
    registerProvider();
    setBranding(false);
    TolvaneProbe* d = open();   // as an administrator
    std::string flagsRefused;
    long brandingRefused = -1;
    session(d, [&] {
        selectPage(d, "Tagline");
        click(d->trWindowsBanner, wxPoint(8, 8));
        setenv("TOLVANE_STANDIN_TOKEN", "user", 1);   // the service now refuses the caller
        click(d->applyButton);
        flagsRefused = d->flags();
        brandingRefused = branding();
        setenv("TOLVANE_STANDIN_TOKEN", "admin", 1);
        click(d->applyButton);
    });
    EXPECT_EQ(flagsRefused, "----T");
    EXPECT_EQ(brandingRefused, 0);
    EXPECT_EQ(d->flags(), "-----");
    EXPECT_EQ(branding(), 1);
    EXPECT_EQ(count(trace(), " * Couldn't set configuration"), 1u);
    // The refused Apply told the user; the one that went through did not.
    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_EQ(guitest::boxes()[0].message, NOT_CHANGED);
}

// --- Reset and Help -----------------------------------------------------------------------------

TEST_F(SaveTest, ResetOnEveryPageOnlySaysItIsNotDone)
{
    registerProvider();
    TolvaneProbe* d = open();
    const std::string hive = readFile(this->hive());
    const std::string user = readFile(userFile());
    std::vector<std::string> flags;
    const wxString loaded = d->gtLogin->GetValue();
    wxString login, server;
    session(d, [&] {
        const std::pair<const char*, wxButton*> pages[] = {
            {"General", d->gbReset}, {"Advanced", d->abReset}, {"User Defaults", d->ubReset},
            {"Server", d->sbReset}, {"Tagline", d->tbReset}};
        for (const auto& page : pages) {
            selectPage(d, page.first);
            click(page.second);
            flags.push_back(d->flags());
        }
        login = d->gtLogin->GetValue();
        server = d->stServerName->GetValue();
        click(d->okButton);
    });
    EXPECT_EQ(flags, std::vector<std::string>(5, "-----"));
    ASSERT_EQ(guitest::boxes().size(), 5u);
    for (const guitest::Box& box : guitest::boxes()) {
        EXPECT_EQ(box.message, "Sorry, RESET not done yet...");
        EXPECT_EQ(box.caption, "Tolvane");
    }
    EXPECT_EQ(login, loaded);
    EXPECT_EQ(server, "fax.example.org");
    EXPECT_EQ(readFile(this->hive()), hive);
    EXPECT_EQ(readFile(userFile()), user);
    const std::string resetLine =
        "Tolvane(P)::OnButtonReset(" + std::to_string((int)wxEVT_BUTTON) + ":0)";
    EXPECT_EQ(count(trace(), resetLine), 5u);
}

TEST_F(SaveTest, HelpShowsThePathThenTheHelpWindow)
{
    registerProvider();
    fs::create_directories(driveC() + "/Program Files/Tolvane");
    fs::copy_file(TEST_CHM, driveC() + "/Program Files/Tolvane/Tolvane.chm");
    TolvaneProbe* d = open();
    BoxWatch watch(d);
    wxString shown;
    bool stillOpen = false;
    session(d, [&] {
        click(d->helpButton);
        guitest::settle(150);
        std::vector<wxHtmlHelpFrame*> frames = guitest::helpFrames();
        EXPECT_EQ(frames.size(), 1u);
        if (!frames.empty())
            shown = frames[0]->GetHelpWindow()->GetHtmlWindow()->ToText();
        stillOpen = d->IsModal();
        click(d->cancelButton);
    });
    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_EQ(guitest::boxes()[0].message, "Opening Help:\nC:\\Program Files\\Tolvane\\Tolvane.chm");
    EXPECT_EQ(guitest::boxes()[0].caption, "Tolvane");
    ASSERT_EQ(watch.helpWindows.size(), 1u);
    EXPECT_EQ(watch.helpWindows[0], 0u) << "the box comes first";
    EXPECT_NE(shown.Find("Tolvane hands the faxes of this machine"), wxNOT_FOUND) << shown;
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(d->flags(), "-----");

    // The help window goes with the dialog.
    d->Destroy();
    delete d;
    dialog = nullptr;
    guitest::settle(20);
    EXPECT_TRUE(guitest::helpFrames().empty());
}

}  // namespace
