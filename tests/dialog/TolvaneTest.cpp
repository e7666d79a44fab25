// The controller on the real dialog: which pages an administrator and a user get on
// each Windows version, what the pages show from the settings files, the provider's
// registry key and the fax service, the not-installed path, and the key filters.
#include "DialogFixture.h"
#include "GuiMain.h"

#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <functional>

#include "platform/regkey.h"
#include "shell/Names.h"

namespace fs = std::filesystem;

namespace {

// Registry key whose CurrentMajorVersionNumber value setMajorVersion writes; the pages test sets
// it before open() so that the controller sees the Windows major version of each case.
const char* const VERSION_KEY =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Adds three small helpers to DialogFixture. The tests combine them with the fixture's install,
// registerProvider, open, trace and boxes to prepare the registry and the drive, build the dialog,
// then check its controls, the trace lines and the files left under drive C.
class TolvaneTest : public DialogFixture {
protected:
    // Must run before open(), since the tests then expect the dialog's pages to follow the value.
    // An ASSERT inside a void helper returns only from the helper, so a failed write is reported,
    // but the calling test goes on.
    void setMajorVersion(long major)
    {
        RegKey key(VERSION_KEY);
        ASSERT_TRUE(key.SetValue("CurrentMajorVersionNumber", major));
    }
    // Reads C:\Tolvane\<user>\Tolvane.ini through the machine's drive C. This matches the UserPath
    // "C:\Tolvane" that install() leaves, as the fresh-install test checks.
    std::string settings(const std::string& user)
    {
        return readFile(driveC() + "/Tolvane/" + user + "/Tolvane.ini");
    }
    // The name the controller gives the current user's settings directory. Tests build the paths
    // they check from it.
    std::string windowsUser() { return getWindowsUserName(); }
};

// Gives a spare key of the X keyboard the keysym `sym` (X keysyms of Latin-1 letters are
// their codes), so that the input simulator can type a letter that the plain US layout
// of the virtual display lacks. Xlib is reached through the process's own copy, which
// the toolkit loaded.
bool mapSpareKey(unsigned long sym)
{
    // Function types mirroring the Xlib calls, with the Display pointer as void*, so that no X
    // headers are needed.
    typedef void* (*OpenFn)(const char*);
    typedef int (*KeycodesFn)(void*, int*, int*);
    typedef unsigned long* (*GetMapFn)(void*, unsigned char, int, int*);
    typedef int (*ChangeMapFn)(void*, int, int, unsigned long*, int);
    typedef int (*DisplayFn)(void*);
    typedef int (*FreeFn)(void*);
    // dlsym with RTLD_DEFAULT searches the libraries already loaded. Any symbol missing (Xlib not
    // loaded) yields null, and the function then returns false.
    OpenFn open = reinterpret_cast<OpenFn>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    KeycodesFn keycodes = reinterpret_cast<KeycodesFn>(dlsym(RTLD_DEFAULT, "XDisplayKeycodes"));
    GetMapFn getMap = reinterpret_cast<GetMapFn>(dlsym(RTLD_DEFAULT, "XGetKeyboardMapping"));
    ChangeMapFn changeMap =
        reinterpret_cast<ChangeMapFn>(dlsym(RTLD_DEFAULT, "XChangeKeyboardMapping"));
    DisplayFn sync = reinterpret_cast<DisplayFn>(dlsym(RTLD_DEFAULT, "XFlush"));
    DisplayFn close = reinterpret_cast<DisplayFn>(dlsym(RTLD_DEFAULT, "XCloseDisplay"));
    FreeFn xfree = reinterpret_cast<FreeFn>(dlsym(RTLD_DEFAULT, "XFree"));
    if (!open || !keycodes || !getMap || !changeMap || !sync || !close || !xfree)
        return false;
    // A null name makes XOpenDisplay use DISPLAY. This is a second connection beside the
    // toolkit's, but a keyboard mapping change is made at the server, so every client sees it.
    void* display = open(nullptr);
    if (!display)
        return false;
    // low and high are the server's keycode range, inclusive; perCode is the number of keysyms
    // each keycode has in the table.
    int low = 0, high = 0, perCode = 0;
    keycodes(display, &low, &high);
    // The returned table holds high - low + 1 rows of perCode keysyms. The row of a keycode starts
    // at (code - low) * perCode; for example, with low 8 and perCode 7, keycode 200 starts at
    // index 1344.
    unsigned long* map = getMap(display, (unsigned char)low, high - low + 1, &perCode);
    int spare = 0;
    // Scans from the highest keycode down and stops at the first one whose keysyms are all zero,
    // which is an unused key. If the table could not be read, the loop never runs and spare stays
    // 0.
    for (int code = high; map && code >= low && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(code - low) * perCode + i] == 0;
        if (empty)
            spare = code;
    }
    // The table was allocated by Xlib, so it is released with XFree and not with free.
    if (map)
        xfree(map);
    if (spare) {
        // The same keysym is placed on both levels, so the key yields the letter with or without
        // Shift. The call changes one keycode only (the last argument is 1), with 2 keysyms per
        // code.
        unsigned long syms[2] = {sym, sym};
        changeMap(display, spare, 2, syms, 1);
        // Pushes the mapping request to the server before the connection is closed and the test
        // starts typing.
        sync(display);
    }
    close(display);
    // False when every keycode already carries a keysym; the caller then asserts and the typing
    // part is skipped.
    return spare != 0;
}

// Matches a whole line exactly, not a substring, so trace lines must be quoted in full, including
// their leading " * ".
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// With nothing installed, the settings root key is missing. The dialog must stay hidden and not
// ready, show one message box, and leave no Tolvane directory on drive C.
TEST_F(TolvaneTest, WithoutSettingsRootOnlyOneBoxAndNoDialog)
{
    TolvaneProbe* d = open();
    const std::string before = traceFile();
    d->RUN();   // returns at once: nothing is shown
    EXPECT_FALSE(d->IsShown());
    EXPECT_FALSE(d->ready);
    // The dialog is destroyed and deleted here, while the test can still check the boxes and the
    // trace. Clearing the fixture's pointer afterwards keeps it from naming the freed object.
    d->Destroy();
    delete d;
    dialog = nullptr;

    // Exactly one box, so a second complaint on the same path would fail the test.
    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_EQ(guitest::boxes()[0].message,
              "Tolvane isn't installed\nMake sure Tolvane is installed correctly before "
              "running Tolvane Controlpanel applet");
    EXPECT_EQ(guitest::boxes()[0].caption, "Tolvane");
    // Full expected trace. The empty line after construction is part of it, and "RUN()" is still
    // traced although RUN returns at once.
    const std::vector<std::string> expected = {
        "Constructed Tolvane()",
        "",
        std::string("No key: ") + SETTINGS_ROOT_KEY,
        "Tolvane(P)::RUN()",
        "Tolvane(P)::~Tolvane()",
        "***ALL DONE****",
    };
    // Whole-vector equality: any extra trace line, or a different order, fails.
    EXPECT_EQ(trace(), expected);
    // Nothing was made for any user.
    EXPECT_FALSE(fs::exists(driveC() + "/Tolvane"));
}

// The settings root's key without a usable UserPath: the dialog opens with the built-in
// defaults, the user is told once that the tree is not installed, and no settings
// directory or file is made anywhere (an empty root would name the top of the drive).
TEST_F(TolvaneTest, WithoutUserPathTheDialogShowsTheBuiltInDefaultsAndWritesNothing)
{
    // Both a missing value and an empty one must take the same path. An empty root would otherwise
    // put settings at the top of the drive.
    for (const bool emptyValue : {false, true}) {
        SCOPED_TRACE(emptyValue ? "empty UserPath" : "no UserPath");
        {
            // The inner block ends the key object's lifetime before the dialog is opened.
            RegKey key(SETTINGS_ROOT_KEY);
            ASSERT_TRUE(key.Create());
            if (emptyValue) {
                ASSERT_TRUE(key.SetValue("UserPath", ""));
            }
        }
        // Boxes from the previous iteration are dropped, so the count of 1 holds per case.
        guitest::clearBoxes();
        TolvaneProbe* d = open();
        EXPECT_TRUE(d->ready);
        ASSERT_EQ(guitest::boxes().size(), 1u);
        EXPECT_EQ(guitest::boxes()[0].message,
                  "The settings tree of Tolvane is not installed, so no fax settings can be read or saved; the "
                  "pages show the built-in defaults.\nAn administrator should install it with /installConfig.");
        // The same built-in login shows on the user's page and on the defaults page, since no file
        // was read.
        EXPECT_EQ(d->gtLogin->GetValue(), "Tolvane");
        EXPECT_EQ(d->utLogin->GetValue(), "Tolvane");
        EXPECT_TRUE(contains(trace(), " * No UserPath: the settings tree is not installed"));
        d->Destroy();
        delete d;
        dialog = nullptr;
        // Checks the host's root directory for a defaults directory or a user file, the place an
        // empty UserPath would lead to.
        EXPECT_FALSE(fs::exists(std::string("/") + DEFAULT_USER_DIR));
        EXPECT_FALSE(fs::exists("/" + windowsUser() + "/Tolvane.ini"));
        // Walks the whole machine tree, so a Tolvane.ini written anywhere fails the case.
        std::vector<std::string> made;
        for (const auto& e : fs::recursive_directory_iterator(machine))
            if (e.path().filename() == "Tolvane.ini")
                made.push_back(e.path());
        EXPECT_EQ(made, std::vector<std::string>{});
    }
}

// With a full install and a registered provider, the dialog is ready at once, with no box and no
// page marked changed.
TEST_F(TolvaneTest, FreshInstallOpensOnTheServerPageWithNothingChanged)
{
    install();
    registerProvider();
    TolvaneProbe* d = open();
    EXPECT_TRUE(d->ready);
    EXPECT_TRUE(guitest::boxes().empty());
    EXPECT_EQ(d->GetTitle(), "Tolvane 4.0 Properties");
    EXPECT_EQ(d->pageTitles(), (std::vector<std::string>{"General", "Advanced",
                                                          "User Defaults", "Server",
                                                          "Tagline"}));
    // Index 3 of the five titles above is "Server", the page an administrator starts on.
    EXPECT_EQ(d->notebook->GetSelection(), 3);
    EXPECT_EQ(d->userPath, "C:\\Tolvane");
    EXPECT_FALSE(d->anyPageChanged());
    // Shows that the fax service is present by default; the disabled-service test below checks the
    // null case.
    EXPECT_NE(d->faxService, nullptr);

    // RUN centres and shows the dialog modally, at the size the layout gave it.
    bool shown = false;
    // The callback runs while RUN's modal loop is active. It must end with EndModal, or RUN would
    // not return. The centring check allows 2 pixels: on a 1280x1024 screen a 428x500 dialog would
    // have its left edge near 426 and its top near 262.
    guitest::whenModal([&] {
        shown = d->IsShown() && d->IsModal();
        EXPECT_EQ(d->GetSize(), wxSize(428, 500));
        const wxSize screen = wxGetDisplaySize();
        const wxRect r = d->GetScreenRect();
        EXPECT_NEAR(r.GetLeft() + r.GetWidth() / 2, screen.GetWidth() / 2, 2);
        EXPECT_NEAR(r.GetTop() + r.GetHeight() / 2, screen.GetHeight() / 2, 2);
        EXPECT_FALSE(d->anyPageChanged());
        d->EndModal(wxID_CANCEL);
    });
    d->RUN();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(d->IsShown());
    const std::vector<std::string> lines = trace();
    EXPECT_TRUE(contains(lines, "Loading USERPATH"));
    EXPECT_TRUE(contains(lines, "Tolvane(P)::RUN()"));
}

// One row of the pages test: the identity the process runs as, the Windows major version, and what
// the dialog must show for that pair.
struct PagesCase {
    // Read by the controller through TOLVANE_STANDIN_TOKEN, set just before open().
    const char* token;       // the stand-in token hook: "admin" or "user"
    long major;
    // Exact tab titles in notebook order; an empty list means the notebook has no pages.
    std::vector<std::string> pages;
    const char* selected;    // nullptr: the notebook's own choice, or no page at all
    // Whether the single Vista complaint box is expected; otherwise no box at all may appear.
    bool vistaBox;
};

class PagesTest : public TolvaneTest, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(PagesTest, PagesFollowAdministratorAndMajorVersion6)
{
    const PagesCase& c = GetParam();
    // The last argument 1 overwrites the previous case's value. The variable stays set in the
    // process after the test.
    setenv("TOLVANE_STANDIN_TOKEN", c.token, 1);
    install();
    registerProvider();
    setMajorVersion(c.major);
    TolvaneProbe* d = open();

    EXPECT_EQ(d->pageTitles(), c.pages);
    if (c.selected) {
        EXPECT_EQ(d->notebook->GetPageText(d->notebook->GetSelection()), c.selected);
    }
    // With no pages, the notebook must report no selection at all.
    if (c.pages.empty()) {
        EXPECT_EQ(d->notebook->GetSelection(), wxNOT_FOUND);
    }
    ASSERT_EQ(guitest::boxes().size(), c.vistaBox ? 1u : 0u);
    if (c.vistaBox) {
        EXPECT_EQ(guitest::boxes()[0].message,
                  "How did you get here on Vista if you're not Administrator?");
    }

    // No settings object and no directory for the current user on major version 6.
    const bool vista = c.major == 6;
    // The defaults object exists in every case, even when its page is taken away.
    EXPECT_NE(d->defaultUser, nullptr);
    // The current user's settings object is null exactly on major version 6, for administrators
    // and users alike.
    EXPECT_EQ(d->currentUser == nullptr, vista);
    EXPECT_EQ(fs::exists(driveC() + "/Tolvane/" + windowsUser()), !vista);
    // Only an administrator's run makes the defaults.
    EXPECT_EQ(fs::exists(driveC() + "/Tolvane/" + DEFAULT_USER_DIR + "/Tolvane.ini"),
              std::string(c.token) == "admin");
    EXPECT_TRUE(d->ready);
    EXPECT_FALSE(d->anyPageChanged());

    // The pages taken away are out of sight, and the dialog still runs.
    guitest::whenModal([&] {
        // Lets pending size and paint events run, so that IsShownOnScreen reflects the real
        // layout.
        guitest::settle(50);
        // Only the selected page may be visible; every other page must be hidden.
        for (size_t i = 0; i < d->notebook->GetPageCount(); ++i)
            EXPECT_EQ(d->notebook->GetPage(i)->IsShownOnScreen(),
                      (int)i == d->notebook->GetSelection());
        // One control from each of the User Defaults, Server and Tagline pages. In these cases the
        // User Defaults page is missing exactly when the other two are, so its absence stands for
        // all three.
        for (wxWindow* w : {(wxWindow*)d->utLogin, (wxWindow*)d->stServerName,
                            (wxWindow*)d->trWindowsBanner})
            if (!contains(c.pages, "User Defaults")) {
                EXPECT_FALSE(w->IsShownOnScreen());
            }
        d->EndModal(wxID_CANCEL);
    });
    d->RUN();
}

// Five cases: an administrator on versions 10, 5 and 6, and a user on 10 and 6. Only the
// administrator on 6 loses General and Advanced, and only the user on 6 gets no pages and the box.
INSTANTIATE_TEST_SUITE_P(
    AdminAndVersion, PagesTest,
    ::testing::Values(
        PagesCase{"admin", 10, {"General", "Advanced", "User Defaults", "Server", "Tagline"},
                  "Server", false},
        PagesCase{"admin", 5, {"General", "Advanced", "User Defaults", "Server", "Tagline"},
                  "Server", false},
        PagesCase{"admin", 6, {"User Defaults", "Server", "Tagline"}, "Server", false},
        PagesCase{"user", 10, {"General", "Advanced"}, nullptr, false},
        PagesCase{"user", 6, {}, nullptr, true}),
    [](const ::testing::TestParamInfo<PagesCase>& info) {
        // Builds names such as admin_major10. The token and major pair differs in each case, so
        // the generated test names are unique.
        return std::string(info.param.token) + "_major" + std::to_string(info.param.major);
    });

TEST_F(TolvaneTest, FirstRunWritesBothFilesFromTheMergedValues)
{
    install();
    registerProvider();
    // A defaults file that sets every field of the [User] section.
    writeSettings(DEFAULT_USER_DIR,
                  "[User]\nlogin=office\npassword=pw\nemail=fax@example.org\nmodem=grp1\n"
                  "jobtag=acct\nnotify=0\ntries=5\ndials=7\npriority=100\n");
    const std::string user = windowsUser();
    // The user's directory must not exist yet, so that opening the dialog is his first run.
    ASSERT_FALSE(fs::exists(driveC() + "/Tolvane/" + user));
    TolvaneProbe* d = open();

    // The current user inherits every default, on screen and in his new file.
    EXPECT_EQ(d->gtLogin->GetValue(), "office");
    EXPECT_EQ(d->gtPassword->GetValue(), "pw");
    EXPECT_EQ(d->gtEmail->GetValue(), "fax@example.org");
    EXPECT_EQ(d->gcNotify->GetSelection(), 0);
    EXPECT_EQ(d->atModem->GetValue(), "grp1");
    EXPECT_EQ(d->atJobtag->GetValue(), "acct");
    EXPECT_EQ(d->atTries->GetValue(), "5");
    EXPECT_EQ(d->atDials->GetValue(), "7");
    EXPECT_EQ(d->atPriority->GetValue(), "100");
    // The user's file is written while the dialog is opened, before any OK, and holds every
    // inherited value.
    const std::string written = settings(user);
    for (const char* line : {"login=office", "password=pw", "email=fax@example.org",
                             "modem=grp1", "jobtag=acct", "notify=0", "tries=5", "dials=7",
                             "priority=100"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;

    // The defaults page shows the defaults file.
    EXPECT_EQ(d->utLogin->GetValue(), "office");
    EXPECT_EQ(d->utPassword->GetValue(), "pw");
    EXPECT_EQ(d->utEmail->GetValue(), "fax@example.org");
    EXPECT_EQ(d->ucNotify->GetSelection(), 0);
    EXPECT_EQ(d->utModem->GetValue(), "grp1");
    EXPECT_EQ(d->utJobtag->GetValue(), "acct");
    EXPECT_EQ(d->utTries->GetValue(), "5");
    EXPECT_EQ(d->utDials->GetValue(), "7");
    EXPECT_EQ(d->utPriority->GetValue(), "100");
    // Loading values into both pages, and writing the new file, does not mark any page changed.
    EXPECT_FALSE(d->anyPageChanged());
}

// Even when nothing is stored, opening the dialog writes both the defaults file and the user's own
// file.
TEST_F(TolvaneTest, NoFilesAtAllWritesTheDefaultsFileToo)
{
    install();
    TolvaneProbe* d = open();
    EXPECT_TRUE(fs::exists(driveC() + "/Tolvane/" + DEFAULT_USER_DIR + "/Tolvane.ini"));
    EXPECT_TRUE(fs::exists(driveC() + "/Tolvane/" + windowsUser() + "/Tolvane.ini"));
    // Both pages show the same built-in values.
    EXPECT_EQ(d->gtLogin->GetValue(), d->utLogin->GetValue());
    // Tries and notify are compared between the two pages as well, not only the login.
    EXPECT_EQ(d->atTries->GetValue(), d->utTries->GetValue());
    EXPECT_EQ(d->gcNotify->GetSelection(), d->ucNotify->GetSelection());
}

// The user's file overrides the defaults key by key. A key missing from his file (tries) falls
// back to the default, and the defaults page still shows the defaults file.
TEST_F(TolvaneTest, OwnFileOverridesTheDefaults)
{
    install();
    writeSettings(DEFAULT_USER_DIR, "[User]\nlogin=office\ntries=5\n");
    writeSettings(windowsUser(), "[User]\nlogin=mine\n");
    TolvaneProbe* d = open();
    EXPECT_EQ(d->gtLogin->GetValue(), "mine");
    EXPECT_EQ(d->atTries->GetValue(), "5");
    EXPECT_EQ(d->utLogin->GetValue(), "office");
}

// Each pair is the notify number stored and the choice index expected on screen.
class NotifyTest : public TolvaneTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(NotifyTest, StoredNotifySelectsThatItemOrNone)
{
    const int stored = GetParam().first;
    const int selected = GetParam().second;
    install();
    // The same line goes into both files, so both the defaults page and the user's page are
    // checked.
    const std::string line = "[User]\nnotify=" + std::to_string(stored) + "\n";
    writeSettings(DEFAULT_USER_DIR, line);
    writeSettings(windowsUser(), line);
    TolvaneProbe* d = open();
    EXPECT_EQ(d->ucNotify->GetSelection(), selected);
    EXPECT_EQ(d->gcNotify->GetSelection(), selected);
    // An out-of-range value that selects nothing is not counted as a change either.
    EXPECT_FALSE(d->anyPageChanged());
}

// Stored 0, 1 and 2 select that item. Both -1 and 7 leave the choice with no selection.
INSTANTIATE_TEST_SUITE_P(Values, NotifyTest,
                         ::testing::Values(std::make_pair(0, 0), std::make_pair(1, 1),
                                           std::make_pair(2, 2),
                                           std::make_pair(-1, (int)wxNOT_FOUND),
                                           std::make_pair(7, (int)wxNOT_FOUND)));

// Without the provider key, the Server fields and the help path stay empty. The Tagline page still
// loads its state from the branding setting.
TEST_F(TolvaneTest, WithoutProviderKeyServerPageAndHelpStayEmptyTaglineStillLoads)
{
    install();
    // With branding on, the Windows banner is ticked and the server tagline is not; the next test
    // turns branding off and expects the opposite.
    setBranding(true);
    TolvaneProbe* d = open();
    EXPECT_TRUE(d->stServerName->GetValue().IsEmpty());
    EXPECT_TRUE(d->stServerPort->GetValue().IsEmpty());
    EXPECT_TRUE(d->stDebugFile->GetValue().IsEmpty());
    // No help path can be formed without the provider key.
    EXPECT_TRUE(d->helpFile.IsEmpty());
    EXPECT_TRUE(d->trWindowsBanner->GetValue());
    EXPECT_FALSE(d->trServerTagline->GetValue());
    EXPECT_TRUE(guitest::boxes().empty()) << "the registry's complaints stay unseen";
    const std::vector<std::string> lines = trace();
    EXPECT_TRUE(contains(lines, std::string(" * No Key: ") + PROVIDER_KEY));
    // The load did not make the key.
    EXPECT_FALSE(RegKey(PROVIDER_KEY).Exists());
}

// When only the provider key exists, opening the dialog creates its "0" subkey. The port shows the
// default, and the help path is formed from the directory of the provider's image.
TEST_F(TolvaneTest, ProviderKeyWithoutSubkeyGetsItAndShowsPort4559)
{
    install();
    registerProvider();
    setBranding(false);
    TolvaneProbe* d = open();
    EXPECT_TRUE(RegKey(wxString(PROVIDER_KEY) + "\\0").Exists());
    EXPECT_TRUE(d->stServerName->GetValue().IsEmpty());
    EXPECT_EQ(d->stServerPort->GetValue(), "4559");
    EXPECT_TRUE(d->stDebugFile->GetValue().IsEmpty());
    // Without HelpFile the help lies beside the provider library.
    EXPECT_EQ(d->helpFile, "C:\\Program Files\\Tolvane\\Tolvane.chm");
    EXPECT_TRUE(d->trServerTagline->GetValue());
    EXPECT_FALSE(d->trWindowsBanner->GetValue());
    const std::vector<std::string> lines = trace();
    // Trace lines of the help path's default: the base path, then the file placed beside it.
    EXPECT_TRUE(contains(lines, "Set base path to C:\\Program Files\\Tolvane"));
    EXPECT_TRUE(contains(lines, "Creating helppath"));
    EXPECT_TRUE(contains(lines, "Set HelpFile to \"C:\\Program Files\\Tolvane\\Tolvane.chm\""));
    EXPECT_FALSE(d->anyPageChanged());
    // The values that are not there are expected: the registry's complaints stay unseen.
    EXPECT_TRUE(guitest::logMessages().empty()) << guitest::logMessages()[0];
}

// Stored values replace every default: the server name, the port, the debug file and the HelpFile.
TEST_F(TolvaneTest, ServerPageShowsTheStoredValues)
{
    install();
    registerProvider();
    {
        // Keys are written inside a block, so they are no longer in use when the dialog opens.
        RegKey provider(PROVIDER_KEY);
        ASSERT_TRUE(provider.SetValue("DebugFile", "C:\\fax-trace.log"));
        ASSERT_TRUE(provider.SetValue("HelpFile", "D:\\Help\\Fax.chm"));
        // The "0" subkey under the provider key holds the server name and port; the provider key
        // itself holds DebugFile and HelpFile.
        RegKey config(provider, "0");
        ASSERT_TRUE(config.Create());
        ASSERT_TRUE(config.SetValue("ServerName", "fax.example.org"));
        ASSERT_TRUE(config.SetValue("ServerPort", 4294967295L));   // all bits set
    }
    TolvaneProbe* d = open();
    EXPECT_EQ(d->stServerName->GetValue(), "fax.example.org");
    // The all-bits value shows as -1, so the port is displayed as a signed 32-bit number.
    EXPECT_EQ(d->stServerPort->GetValue(), "-1");
    EXPECT_EQ(d->stDebugFile->GetValue(), "C:\\fax-trace.log");
    EXPECT_EQ(d->helpFile, "D:\\Help\\Fax.chm");
    EXPECT_FALSE(d->anyPageChanged());
}

// ImageName without a backslash: the whole name is taken as the base path, so "TolvaneFSP.dll"
// becomes "TolvaneFSP.dll\Tolvane.chm".
TEST_F(TolvaneTest, ImageNameWithoutBackslashIsItsOwnBasePath)
{
    install();
    registerProvider("TolvaneFSP.dll");
    TolvaneProbe* d = open();
    EXPECT_EQ(d->helpFile, "TolvaneFSP.dll\\Tolvane.chm");
    EXPECT_EQ(d->stServerPort->GetValue(), "4559");
}

// The page shows what is stored whether or not ImageName can be read: only the help
// file's default place needs it. A value stored as another type than its field reads
// leaves that field empty (the default port stands only for a port that is not there).
struct ServerLoadCase {
    const char* name;
    // Writes the case's values into the provider key and its "0" subkey before the dialog opens.
    std::function<void(RegKey& provider, RegKey& config)> store;
    const char* serverName;
    const char* port;
    const char* debugFile;
    const char* helpFile;
    std::vector<std::string> traced;       // each is in the trace
    std::vector<std::string> notTraced;    // none is
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const ServerLoadCase& c, std::ostream* os) { *os << c.name; }

class ServerLoadTest : public TolvaneTest, public ::testing::WithParamInterface<ServerLoadCase> {};

TEST_P(ServerLoadTest, ThePageShowsWhatIsStored)
{
    install();
    {
        // Each case starts from an empty provider key and an empty "0" subkey, then adds only its
        // own values.
        RegKey provider(PROVIDER_KEY);
        ASSERT_TRUE(provider.Create());
        RegKey config(provider, "0");
        ASSERT_TRUE(config.Create());
        GetParam().store(provider, config);
    }
    TolvaneProbe* d = open();
    EXPECT_EQ(d->stServerName->GetValue(), GetParam().serverName);
    EXPECT_EQ(d->stServerPort->GetValue(), GetParam().port);
    EXPECT_EQ(d->stDebugFile->GetValue(), GetParam().debugFile);
    EXPECT_EQ(d->helpFile, GetParam().helpFile);
    EXPECT_FALSE(d->anyPageChanged());
    const std::vector<std::string> lines = trace();
    for (const std::string& line : GetParam().traced)
        EXPECT_TRUE(contains(lines, line)) << line;
    for (const std::string& line : GetParam().notTraced)
        EXPECT_FALSE(contains(lines, line)) << line;
    EXPECT_TRUE(guitest::boxes().empty());
    EXPECT_TRUE(guitest::logMessages().empty()) << guitest::logMessages()[0];
}

// Traced when the provider's ImageName cannot be read, whether it is missing or stored as a
// number.
const char* const NO_IMAGE = " * Couldn't open ImageName value";
// Traced when there is neither a HelpFile nor a readable ImageName, so the help path stays empty.
const char* const NO_HELP = " * No help path: neither HelpFile nor ImageName could be read";

// Writes the values a saved Server page holds. It writes no ImageName, which is what makes
// NO_IMAGE appear.
void storeServer(RegKey& provider, RegKey& config)
{
    provider.SetValue("DebugFile", "C:\\fax-trace.log");
    config.SetValue("ServerName", "fax.example.org");
    // Stored as a number, so the port field can read it.
    config.SetValue("ServerPort", 4600L);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, ServerLoadTest,
    ::testing::Values(
        // What "/installConfig" and a saved Server page leave: no ImageName.
        ServerLoadCase{"NoImageName", storeServer, "fax.example.org", "4600", "C:\\fax-trace.log", "",
                       {NO_IMAGE, NO_HELP},
                       {"Creating helppath"}},
        ServerLoadCase{"NoImageNameButHelpFile",
                       [](RegKey& p, RegKey& c) {
                           storeServer(p, c);
                           // A stored HelpFile is used as given and stops the NO_HELP line, but
                           // ImageName is still reported unreadable.
                           p.SetValue("HelpFile", "D:\\Help\\Fax.chm");
                       },
                       "fax.example.org", "4600", "C:\\fax-trace.log", "D:\\Help\\Fax.chm",
                       {NO_IMAGE, "Set HelpFile to \"D:\\Help\\Fax.chm\""},
                       {NO_HELP, "Creating helppath"}},
        ServerLoadCase{"ImageNameOfAnotherType",
                       [](RegKey& p, RegKey& c) {
                           storeServer(p, c);
                           // A number where the name is expected counts as unreadable, exactly
                           // like a missing value.
                           p.SetValue("ImageName", 7L);
                       },
                       "fax.example.org", "4600", "C:\\fax-trace.log", "", {NO_IMAGE, NO_HELP}, {}},
        ServerLoadCase{"NothingStored", [](RegKey&, RegKey&) {}, "", "4559", "", "", {NO_IMAGE, NO_HELP},
                       {" * Couldn't read DebugFile value", " * Couldn't read ServerName value",
                        " * Couldn't read ServerPort value"}},
        ServerLoadCase{"ValuesOfAnotherType",
                       [](RegKey& p, RegKey& c) {
                           // A readable image name, so "Creating helppath" is traced. The three
                           // values after it each have the type the other field expects, so every
                           // field stays empty.
                           p.SetValue("ImageName", IMAGE);
                           p.SetValue("DebugFile", 1L);
                           c.SetValue("ServerName", 2L);
                           // A string "4600" where a number is expected leaves the port empty, not
                           // at 4559.
                           c.SetValue("ServerPort", "4600");
                       },
                       "", "", "", "C:\\Program Files\\Tolvane\\Tolvane.chm",
                       {" * Couldn't read DebugFile value", " * Couldn't read ServerName value",
                        " * Couldn't read ServerPort value", "Creating helppath"},
                       {NO_IMAGE}}),
    [](const ::testing::TestParamInfo<ServerLoadCase>& info) { return std::string(info.param.name); });

TEST_F(TolvaneTest, WithoutFaxServiceTheTaglinePageIsLeftAlone)
{
    install();
    registerProvider();
    {
        RegKey service("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Fax");
        ASSERT_TRUE(service.SetValue("Start", 4L));   // disabled
    }
    TolvaneProbe* d = open();
    // The service was not found, so no service object was made, yet the dialog is still ready and
    // unchanged.
    EXPECT_EQ(d->faxService, nullptr);
    EXPECT_TRUE(d->ready);
    EXPECT_TRUE(contains(trace(), " * No service"));
    EXPECT_FALSE(d->anyPageChanged());
}

TEST_F(TolvaneTest, UserDefaultsFieldsFilterTypedCharactersOnly)
{
    install();
    // Loaded text passes unchanged, whatever the filters would refuse when typed.
    writeSettings(DEFAULT_USER_DIR, "[User]\nlogin=J\xc3\xbcrgen\ntries=abc\n");
    TolvaneProbe* d = open();
    // Loaded non-ASCII text reaches the field unchanged.
    EXPECT_EQ(d->utLogin->GetValue(), wxString::FromUTF8("J\xc3\xbcrgen"));
    EXPECT_EQ(d->utTries->GetValue(), "abc");

    // The plain US layout has no key for é, so a spare keycode is given that keysym first.
    ASSERT_TRUE(mapSpareKey(0xe9));   // é
    // Shown without a modal loop, so the test keeps control and can send input itself.
    d->Show();
    // Selects the page that holds the tries field, found through the field's parent window.
    d->notebook->ChangeSelection(d->notebook->FindPage(d->utTries->GetParent()));
    guitest::settle(150);
    wxUIActionSimulator sim;

    // "Max tries:", "MaxDials:", "Priority:": digits, . , + - e E only.
    for (wxTextCtrl* field : {d->utTries, d->utDials, d->utPriority}) {
        // The field is cleared and focused, and the test waits until focus has arrived, so that
        // simulated keys go to this field.
        field->Clear();
        field->SetFocus();
        guitest::waitFor([field] { return wxWindow::FindFocus() == field; });
        // The filter drops x and q: "1x2.5e-E,+q9" becomes "12.5e-E,+9".
        sim.Text("1x2.5e-E,+q9");
        // The last character passes, so once it is there every one before it was handled.
        guitest::waitFor([field] { return field->GetValue().EndsWith("9"); });
        EXPECT_EQ(field->GetValue(), "12.5e-E,+9");
    }

    // The text fields of the page refuse a character above 127.
    for (wxTextCtrl* field : {d->utLogin, d->utPassword, d->utEmail, d->utJobtag, d->utModem}) {
        field->Clear();
        field->SetFocus();
        guitest::waitFor([field] { return wxWindow::FindFocus() == field; });
        sim.Text("ab");
        // Sends é through the key mapped by mapSpareKey; the field must refuse it.
        sim.Char(0xe9);
        sim.Text("c");
        // Waiting for the trailing c shows that the é before it has been handled.
        guitest::waitFor([field] { return field->GetValue().EndsWith("c"); });
        EXPECT_EQ(field->GetValue(), "abc");
    }

    // The current user's pages filter nothing.
    d->notebook->ChangeSelection(0);
    // Lets the page switch finish before the login field is focused.
    guitest::settle(100);
    d->gtLogin->Clear();
    d->gtLogin->SetFocus();
    guitest::waitFor([d] { return wxWindow::FindFocus() == d->gtLogin; });
    sim.Char(0xe9);
    sim.Text("x");
    guitest::waitFor([d] { return d->gtLogin->GetValue().EndsWith("x"); });
    // The user's own login field keeps é: its value is é followed by x.
    EXPECT_EQ(d->gtLogin->GetValue(), wxString::FromUTF8("\xc3\xa9x"));
    // Hides the dialog again, since it was shown here without RUN.
    d->Hide();
}
