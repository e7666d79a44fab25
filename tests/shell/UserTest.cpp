#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#endif

#include "GuiMain.h"
#include "MachineFixture.h"
#include "shell/User.h"
#include "shell/Names.h"

namespace {

const char* const ROOT = "C:\\settings";

// What a first load writes when neither file exists: the built-in defaults, in the
// order a save writes them.
const char* const DEFAULTS_FILE =
    "[User]\n"
    "login=Tolvane\n"
    "password=\n"
    "email=fax-user@example.com\n"
    "jobtag=\n"
    "modem=any\n"
    "notify=1\n"
    "tries=3\n"
    "dials=3\n"
    "priority=128\n";

class UserTest : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        root = driveC() + "/settings";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        guitest::clearBoxes();
    }

    std::string file(const std::string& user) const { return root + "/" + user + "/Tolvane.ini"; }
    void writeDefaults(const std::string& content)
    {
        mkdir((root + "/" + DEFAULT_USER_DIR).c_str(), 0755);
        writeFile(file(DEFAULT_USER_DIR), content);
    }

    std::string root;
};

TEST_F(UserTest, FirstLoadsWithNoFilesWriteTheBuiltInDefaults)
{
    User defaults(ROOT, DEFAULT_USER_DIR, NULL);
    defaults.load();
    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    alice.load();

    for (User* u : {&defaults, &alice}) {
        EXPECT_EQ(u->login, "Tolvane");
        EXPECT_EQ(u->password, "");
        EXPECT_EQ(u->email, "fax-user@example.com");
        EXPECT_EQ(u->modem, "any");
        EXPECT_EQ(u->jobtag, "");
        EXPECT_EQ(u->notify, 1);
        EXPECT_EQ(u->tries, "3");
        EXPECT_EQ(u->dials, "3");
        EXPECT_EQ(u->priority, "128");
    }
    EXPECT_EQ(readFile(file(DEFAULT_USER_DIR)), DEFAULTS_FILE);
    EXPECT_EQ(readFile(file("alice")), DEFAULTS_FILE);
    EXPECT_TRUE(guitest::boxes().empty());
}

TEST_F(UserTest, ConstructorMakesTheUserDirectoryAndTracesIt)
{
    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    struct stat st;
    EXPECT_EQ(stat((root + "/alice").c_str(), &st), 0);
    EXPECT_EQ(alice.localPath, "C:\\settings/alice/Tolvane.ini");
    EXPECT_EQ(alice.globalPath, wxString("C:\\settings/") + DEFAULT_USER_DIR + "/Tolvane.ini");
    const std::string trace = traceFile();
    EXPECT_NE(trace.find("::User(\"C:\\settings\", \"alice\", \"" + std::string(DEFAULT_USER_DIR) +
                         "\")\n"
                         "Trying CreateDirectory(\"C:\\settings/alice\", NULL)\n * SUCCESS\n"),
              std::string::npos)
        << trace;

    User defaults(ROOT, DEFAULT_USER_DIR, NULL);
    EXPECT_EQ(defaults.globalPath, "");
    EXPECT_NE(traceFile().find("::User(\"C:\\settings\", \"" + std::string(DEFAULT_USER_DIR) + "\", (NULL))\n"),
              std::string::npos);
}

TEST_F(UserTest, ExistingDirectoryIsOnlyTraced)
{
    ASSERT_EQ(mkdir((root + "/alice").c_str(), 0755), 0);
    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    EXPECT_NE(traceFile().find("Trying CreateDirectory(\"C:\\settings/alice\", NULL)\n `-> e = 183\n"),
              std::string::npos);
    EXPECT_TRUE(guitest::boxes().empty());
}

TEST_F(UserTest, OwnEntriesWinOverDefaultsEvenWhenEmpty)
{
    writeDefaults("[User]\nlogin=shared\npassword=secret\nemail=desk@example.org\nmodem=group1\n"
                  "jobtag=ACCT\ntries=5\n");
    mkdir((root + "/alice").c_str(), 0755);
    writeFile(file("alice"), "[User]\nlogin=alice\npassword=\n");

    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    alice.load();
    EXPECT_EQ(alice.login, "alice");
    EXPECT_EQ(alice.password, "");            // own empty entry, not the defaults' value
    EXPECT_EQ(alice.email, "desk@example.org");
    EXPECT_EQ(alice.modem, "group1");
    EXPECT_EQ(alice.jobtag, "ACCT");
    EXPECT_EQ(alice.tries, "5");
    EXPECT_EQ(alice.dials, "3");              // in neither file
    EXPECT_EQ(alice.priority, "128");
}

TEST_F(UserTest, FirstLoadCopiesTheMergedDefaultsAndLaterDefaultsNoLongerReachTheUser)
{
    writeDefaults("[User]\nlogin=shared\nnotify=2\npriority=64\n");
    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    alice.load();
    EXPECT_EQ(alice.login, "shared");
    EXPECT_EQ(alice.notify, 2);
    EXPECT_EQ(readFile(file("alice")),
              "[User]\nlogin=shared\npassword=\nemail=fax-user@example.com\njobtag=\nmodem=any\n"
              "notify=2\ntries=3\ndials=3\npriority=64\n");

    writeDefaults("[User]\nlogin=changed\nnotify=0\npriority=1\n");
    alice.load();
    EXPECT_EQ(alice.login, "shared");
    EXPECT_EQ(alice.notify, 2);
    EXPECT_EQ(alice.priority, "64");
}

TEST_F(UserTest, EnvironmentReferencesAreExpandedOnlyForAUserWithDefaults)
{
    setenv("TOLVANE_TEST_DOMAIN", "example.net", 1);
    writeDefaults("[User]\nemail=fax@${TOLVANE_TEST_DOMAIN}\n");

    User defaults(ROOT, DEFAULT_USER_DIR, NULL);
    defaults.load();
    EXPECT_EQ(defaults.email, "fax@${TOLVANE_TEST_DOMAIN}");

    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    alice.load();
    EXPECT_EQ(alice.email, "fax@example.net");
    EXPECT_NE(readFile(file("alice")).find("email=fax@example.net\n"), std::string::npos);
    EXPECT_NE(readFile(file(DEFAULT_USER_DIR)).find("email=fax@${TOLVANE_TEST_DOMAIN}\n"), std::string::npos);
    unsetenv("TOLVANE_TEST_DOMAIN");
}

// Where a value comes from decides whether its environment references are expanded:
// what the user's own file holds is his (typed by him or saved before) and is taken as
// stored, load after load; what he inherits from the defaults file or the built-in
// defaults is expanded, and lands in his file expanded on his next save.
struct ExpansionCase {
    const char* name;
    const char* defaults;   // the defaults file, or null for none
    const char* own;        // the user's own file, or null for none
    bool defaultUser;       // loaded as the default user (his file is the defaults file)
    const char* password;   // what the load yields
};

class UserExpansionTest : public UserTest, public ::testing::WithParamInterface<ExpansionCase> {};

TEST_P(UserExpansionTest, OnlyInheritedValuesAreExpanded)
{
    const ExpansionCase& c = GetParam();
    setenv("TOLVANE_TEST_WORD", "expanded", 1);
    if (c.defaults)
        writeDefaults(c.defaults);
    const std::string user = c.defaultUser ? DEFAULT_USER_DIR : "alice";
    mkdir((root + "/" + user).c_str(), 0755);
    if (c.own)
        writeFile(file(user), c.own);

    User u(ROOT, user.c_str(), c.defaultUser ? NULL : DEFAULT_USER_DIR);
    u.load();
    EXPECT_EQ(u.password, wxString::FromUTF8(c.password));

    // Another field changed and saved, and loaded again: the password is what the first
    // load yielded, in the file and in the field.
    u.email = "new@example.org";
    u.save();
    EXPECT_NE(readFile(file(user)).find(std::string("password=") + c.password + "\n"), std::string::npos)
        << readFile(file(user));
    u.load();
    EXPECT_EQ(u.password, wxString::FromUTF8(c.password));
    EXPECT_EQ(u.email, "new@example.org");
    EXPECT_TRUE(guitest::boxes().empty());
    unsetenv("TOLVANE_TEST_WORD");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, UserExpansionTest,
    ::testing::Values(
        ExpansionCase{"OwnDollarReference", "[User]\npassword=x\n", "[User]\npassword=pa$TOLVANE_TEST_WORD\n",
                      false, "pa$TOLVANE_TEST_WORD"},
        ExpansionCase{"OwnBracedReference", nullptr, "[User]\npassword=pa${TOLVANE_TEST_WORD}\n", false,
                      "pa${TOLVANE_TEST_WORD}"},
        ExpansionCase{"OwnPercentReference", nullptr, "[User]\npassword=50%TOLVANE_TEST_WORD%x\n", false,
                      "50%TOLVANE_TEST_WORD%x"},
        ExpansionCase{"OwnReferenceToAMissingVariable", nullptr, "[User]\npassword=a${TOLVANE_TEST_NONE}b\n",
                      false, "a${TOLVANE_TEST_NONE}b"},
        ExpansionCase{"OwnEmptyEntryOverAReference", "[User]\npassword=${TOLVANE_TEST_WORD}\n",
                      "[User]\npassword=\n", false, ""},
        ExpansionCase{"InheritedFromTheDefaultsWithNoOwnFile", "[User]\npassword=pa${TOLVANE_TEST_WORD}\n",
                      nullptr, false, "paexpanded"},
        ExpansionCase{"InheritedFromTheDefaultsBesideOtherOwnEntries",
                      "[User]\npassword=pa${TOLVANE_TEST_WORD}\n", "[User]\nlogin=alice\n", false,
                      "paexpanded"},
        ExpansionCase{"DefaultUsersOwnReference", nullptr, "[User]\npassword=pa${TOLVANE_TEST_WORD}\n", true,
                      "pa${TOLVANE_TEST_WORD}"}),
    [](const ::testing::TestParamInfo<ExpansionCase>& info) { return std::string(info.param.name); });

TEST_F(UserTest, OwnNotifyIsReadAsStoredAndInheritedNotifyAsExpanded)
{
    setenv("TOLVANE_TEST_NUMBER", "2", 1);
    writeDefaults("[User]\nnotify=${TOLVANE_TEST_NUMBER}\n");
    User bob(ROOT, "bob", DEFAULT_USER_DIR);
    bob.load();
    EXPECT_EQ(bob.notify, 2);

    mkdir((root + "/alice").c_str(), 0755);
    writeFile(file("alice"), "[User]\nnotify=${TOLVANE_TEST_NUMBER}\n");
    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    alice.load();
    EXPECT_EQ(alice.notify, 1) << "his own entry is not a number as stored";
    unsetenv("TOLVANE_TEST_NUMBER");
}

TEST_F(UserTest, NotifyThatIsNotA32BitNumberReadsAsOne)
{
    struct Case {
        const char* stored;
        int expected;
    };
    const Case cases[] = {
        {"0", 0},   {"2", 2},           {"-1", -1},         {"7", 7},          {"abc", 1},
        {"2x", 1},  {"", 1},            {"2147483647", 2147483647},           {"2147483648", 1},
        {"-2147483649", 1},             {"4294967296", 1},
    };
    mkdir((root + "/alice").c_str(), 0755);
    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeFile(file("alice"), std::string("[User]\nnotify=") + c.stored + "\n");
        alice.load();
        EXPECT_EQ(alice.notify, c.expected);
    }
}

TEST_F(UserTest, SaveWritesEveryFieldExactlyAndKeepsOtherEntries)
{
    mkdir((root + "/alice").c_str(), 0755);
    writeFile(file("alice"), "[Other]\nkept=yes\n");
    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    alice.login = "  alice ";
    alice.password = "p=w;#d";
    alice.email = "";
    alice.modem = "ttyS0";
    alice.jobtag = wxString::FromUTF8("Büro");
    alice.notify = -1;
    alice.tries = "x9";
    alice.dials = "";
    alice.priority = "128";
    EXPECT_TRUE(alice.save());

    User again(ROOT, "alice", DEFAULT_USER_DIR);
    again.load();
    EXPECT_EQ(again.login, "  alice ");
    EXPECT_EQ(again.password, "p=w;#d");
    EXPECT_EQ(again.email, "");
    EXPECT_EQ(again.modem, "ttyS0");
    EXPECT_EQ(again.jobtag, wxString::FromUTF8("Büro"));
    EXPECT_EQ(again.notify, -1);
    EXPECT_EQ(again.tries, "x9");
    EXPECT_EQ(again.dials, "");
    EXPECT_NE(readFile(file("alice")).find("[Other]\nkept=yes\n"), std::string::npos);
}

TEST_F(UserTest, EightBitTextInTheFileKeepsItsBytes)
{
    // Not valid UTF-8: read and written back unchanged all the same.
    mkdir((root + "/alice").c_str(), 0755);
    const std::string content = "[User]\nlogin=caf\xe9\npassword=\nemail=\xff@x\njobtag=B\xc3\xbcro\nmodem=any\n"
                                "notify=1\ntries=3\ndials=3\npriority=128\n";
    writeFile(file("alice"), content);
    User alice(ROOT, "alice", NULL);
    alice.load();
    alice.save();
    EXPECT_EQ(readFile(file("alice")), content);
}

// The directory could not be made: one box says so; the user gets the defaults, and no
// later load or save tries to write where a directory of that name may appear later.
TEST_F(UserTest, MissingSettingsRootIsReportedOnceAndTheDefaultsRemain)
{
    User alice("C:\\missing", "alice", DEFAULT_USER_DIR);
    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_EQ(guitest::boxes()[0].message, "CreateDirectory failed: 3");
    EXPECT_NE(traceFile().find(" `-> e = 3\n * Refused \"C:\\missing/alice\": it does not exist\n"),
              std::string::npos)
        << traceFile();

    guitest::clearBoxes();
    EXPECT_TRUE(alice.load());
    EXPECT_TRUE(alice.save());
    EXPECT_TRUE(guitest::boxes().empty());
    EXPECT_EQ(alice.login, "Tolvane");
    EXPECT_EQ(alice.priority, "128");
    struct stat st;
    EXPECT_NE(stat((driveC() + "/missing").c_str(), &st), 0);
}

// Without a settings root (UserPath missing or empty) the paths would name directories
// at the top of the drive: none is made, no file is read or written, the built-in
// defaults stand, and the objects themselves say nothing (the dialog tells the user).
TEST_F(UserTest, NoSettingsRootMakesReadsAndWritesNoFile)
{
    const char* const name = "tolvane-no-root-user";
    {
        User def("", DEFAULT_USER_DIR, NULL);
        User alice("", name, DEFAULT_USER_DIR);
        for (User* u : {&def, &alice}) {
            EXPECT_TRUE(u->load());
            EXPECT_EQ(u->login, "Tolvane");
            EXPECT_EQ(u->tries, "3");
            u->password = "secret";
            EXPECT_TRUE(u->save());
        }
    }
    EXPECT_TRUE(guitest::boxes().empty());
    struct stat st;
    EXPECT_NE(stat((std::string("/") + name).c_str(), &st), 0);
    EXPECT_NE(traceFile().find(" * No settings root: no settings directory is made, read or written\n"),
              std::string::npos)
        << traceFile();
    EXPECT_EQ(traceFile().find("Trying CreateDirectory"), std::string::npos);
    EXPECT_EQ(traceFile().find("Saving user info"), std::string::npos);
}

// An editor may put a UTF-8 byte-order mark before the first group: it is skipped, the
// file's values count, and a save writes one group and no mark.
TEST_F(UserTest, AByteOrderMarkAtTheStartIsSkipped)
{
    writeDefaults("\xEF\xBB\xBF[User]\nlogin=marked\ntries=7\n");
    {
        User def(ROOT, DEFAULT_USER_DIR, NULL);
        User alice(ROOT, "alice", DEFAULT_USER_DIR);
        alice.load();
        EXPECT_EQ(alice.login, "marked");
        EXPECT_EQ(alice.tries, "7");
        def.load();
        EXPECT_EQ(def.login, "marked");
        def.modem = "group1";
        def.save();
    }
    EXPECT_TRUE(guitest::boxes().empty());
    const std::string saved = readFile(file(DEFAULT_USER_DIR));
    EXPECT_EQ(saved.rfind("[User]\nlogin=marked\n", 0), 0u) << saved;
    EXPECT_EQ(saved.find("[User]", 1), std::string::npos) << saved;
    EXPECT_NE(saved.find("modem=group1\n"), std::string::npos) << saved;
}

// A save whose write fails, the way each failure really happens. The user's file is
// left as it was, nothing is left beside it (a copy would hold the password in clear
// text), the user hears of it once, and the save still counts as done.
struct WriteFailure {
    const char* name;
    // Makes the writes in the user's directory fail; "" when it did, else why it could
    // not be had here. Gets the user's directory and his file.
    std::function<std::string(const std::string& dir, const std::string& file)> make;
    // Ends the failure again.
    std::function<void(const std::string& dir, const std::string& file)> end;
    bool keepsFile;   // the user's file exists when the save starts
};

namespace {

std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

#ifndef _WIN32
std::string run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0 ? "" : "could not run: " + command;
}

// Writes stop at `limit` bytes, failing with EFBIG rather than killing the process.
struct FileSizeLimit {
    rlimit old;
    void (*oldHandler)(int) = SIG_DFL;
    bool on = false;
};
FileSizeLimit& sizeLimit()
{
    static FileSizeLimit limit;
    return limit;
}
#endif

}  // namespace

class UserWriteFailureTest : public UserTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(UserWriteFailureTest, LeavesTheFileAsItWasAndNothingElse)
{
    const WriteFailure& c = GetParam();
    const std::string dir = root + "/alice";
    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    const std::string before = "[User]\nlogin=alice\npassword=old secret\n";
    if (c.keepsFile)
        writeFile(file("alice"), before);
    alice.load();
    alice.password = "new secret";
    // Long enough to pass any size limit the failure sets.
    alice.jobtag = std::string(20000, 'j');

    const std::string why = c.make(dir, file("alice"));
    if (!why.empty()) {
        c.end(dir, file("alice"));
        GTEST_SKIP() << why;
    }
    const std::vector<std::string> namesBefore = namesIn(dir);
    guitest::clearBoxes();
    const bool saved = alice.save();
    const std::vector<std::string> namesAfter = namesIn(dir);
    const std::string after = readFile(file("alice"));
    c.end(dir, file("alice"));

    EXPECT_TRUE(saved);
    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_EQ(guitest::boxes()[0].message, "Couldn't Flush config");
    EXPECT_EQ(namesAfter, namesBefore);
    if (c.keepsFile) {
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(alice.password, "new secret") << "the fields keep what was not saved";

    // Once the write can succeed, the same save replaces the file and leaves nothing else.
    if (std::filesystem::is_directory(dir)) {
        guitest::clearBoxes();
        alice.save();
        EXPECT_TRUE(guitest::boxes().empty());
        EXPECT_NE(readFile(file("alice")).find("password=new secret\n"), std::string::npos);
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"Tolvane.ini"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UserWriteFailureTest,
    ::testing::Values(
        WriteFailure{"UserDirectoryGone",
                     [](const std::string& dir, const std::string&) {
                         std::filesystem::remove_all(dir);
                         return std::string();
                     },
                     [](const std::string&, const std::string&) {}, false},
        WriteFailure{"FileIsADirectory",
                     [](const std::string&, const std::string& file) {
                         std::filesystem::remove(file);
                         std::filesystem::create_directory(file);
                         return std::string();
                     },
                     [](const std::string&, const std::string& file) { std::filesystem::remove(file); },
                     false}
#ifndef _WIN32
        ,
        WriteFailure{"FileIsImmutable",
                     [](const std::string&, const std::string& file) { return run("chattr +i '" + file + "'"); },
                     [](const std::string&, const std::string& file) { run("chattr -i '" + file + "'"); }, true},
        WriteFailure{"DirectoryIsImmutable",
                     [](const std::string& dir, const std::string&) { return run("chattr +i '" + dir + "'"); },
                     [](const std::string& dir, const std::string&) { run("chattr -i '" + dir + "'"); }, true},
        WriteFailure{"FileSizeLimit",
                     [](const std::string&, const std::string&) {
                         FileSizeLimit& l = sizeLimit();
                         l.oldHandler = std::signal(SIGXFSZ, SIG_IGN);
                         getrlimit(RLIMIT_FSIZE, &l.old);
                         rlimit lower = l.old;
                         lower.rlim_cur = 8192;   // below the text, above the trace file
                         l.on = setrlimit(RLIMIT_FSIZE, &lower) == 0;
                         return l.on ? std::string() : "could not lower the file-size limit";
                     },
                     [](const std::string&, const std::string&) {
                         FileSizeLimit& l = sizeLimit();
                         if (l.on)
                             setrlimit(RLIMIT_FSIZE, &l.old);
                         std::signal(SIGXFSZ, l.oldHandler);
                         l.on = false;
                     },
                     true},
        WriteFailure{"DiskFull",
                     [](const std::string& dir, const std::string& file) {
                         // The user's directory on a file system of four pages, three of
                         // them taken by his file and another one.
                         const std::string content = readFile(file);
                         if (geteuid() != 0)
                             return std::string("needs root to mount a small file system");
                         if (mount("tvs-full", dir.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0)
                             return std::string("could not mount a small file system");
                         writeFile(file, content);
                         writeFile(dir + "/filler", std::string(3 * 4096, 'f'));
                         return std::string();
                     },
                     [](const std::string& dir, const std::string&) {
                         umount2(dir.c_str(), MNT_DETACH);
                     },
                     true}
#endif
        ),
    [](const ::testing::TestParamInfo<WriteFailure>& info) { return std::string(info.param.name); });

// Without a Windows user name no directory is made and no file of his own is read or
// written (the settings root itself would otherwise take it); he is told once and gets
// what he would inherit.
TEST_F(UserTest, MissingUserNameUsesNoFileOfHisOwn)
{
    writeDefaults("[User]\nlogin=shared\npassword=from-defaults\n");
    writeFile(root + "/Tolvane.ini", "[User]\nlogin=planted\n");
    User nobody(ROOT, NULL, DEFAULT_USER_DIR);
    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_NE(guitest::boxes()[0].message.find("user name could not be found"), wxString::npos);
    EXPECT_EQ(traceFile().find("Trying CreateDirectory"), std::string::npos);

    guitest::clearBoxes();
    nobody.load();
    EXPECT_EQ(nobody.login, "shared");
    EXPECT_EQ(nobody.password, "from-defaults");
    EXPECT_EQ(nobody.priority, "128");
    nobody.password = "secret";
    nobody.save();
    EXPECT_TRUE(guitest::boxes().empty());
    EXPECT_EQ(readFile(root + "/Tolvane.ini"), "[User]\nlogin=planted\n");
    EXPECT_EQ(readFile(file(DEFAULT_USER_DIR)), "[User]\nlogin=shared\npassword=from-defaults\n");
}

TEST_F(UserTest, RelativeSettingsRootIsTakenFromTheCurrentDirectory)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    mkdir("tree", 0755);
    User alice("tree", "alice", NULL);
    alice.load();
    EXPECT_EQ(readFile(root + "/tree/alice/Tolvane.ini"), DEFAULTS_FILE);
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
