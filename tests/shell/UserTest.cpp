#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "GuiMain.h"
#include "MachineFixture.h"
#include "shell/User.h"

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
        mkdir((root + "/__DEFAULT__").c_str(), 0755);
        writeFile(file("__DEFAULT__"), content);
    }

    std::string root;
};

TEST_F(UserTest, FirstLoadsWithNoFilesWriteTheBuiltInDefaults)
{
    User defaults(ROOT, "__DEFAULT__", NULL);
    defaults.load();
    User alice(ROOT, "alice", "__DEFAULT__");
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
    EXPECT_EQ(readFile(file("__DEFAULT__")), DEFAULTS_FILE);
    EXPECT_EQ(readFile(file("alice")), DEFAULTS_FILE);
    EXPECT_TRUE(guitest::boxes().empty());
}

TEST_F(UserTest, ConstructorMakesTheUserDirectoryAndTracesIt)
{
    User alice(ROOT, "alice", "__DEFAULT__");
    struct stat st;
    EXPECT_EQ(stat((root + "/alice").c_str(), &st), 0);
    EXPECT_EQ(alice.localPath, "C:\\settings/alice/Tolvane.ini");
    EXPECT_EQ(alice.globalPath, "C:\\settings/__DEFAULT__/Tolvane.ini");
    const std::string trace = traceFile();
    EXPECT_NE(trace.find("::User(\"C:\\settings\", \"alice\", \"__DEFAULT__\")\n"
                         "Trying CreateDirectory(\"C:\\settings/alice\", NULL)\n * SUCCESS\n"),
              std::string::npos)
        << trace;

    User defaults(ROOT, "__DEFAULT__", NULL);
    EXPECT_EQ(defaults.globalPath, "");
    EXPECT_NE(traceFile().find("::User(\"C:\\settings\", \"__DEFAULT__\", (NULL))\n"), std::string::npos);
}

TEST_F(UserTest, ExistingDirectoryIsOnlyTraced)
{
    ASSERT_EQ(mkdir((root + "/alice").c_str(), 0755), 0);
    User alice(ROOT, "alice", "__DEFAULT__");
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

    User alice(ROOT, "alice", "__DEFAULT__");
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
    User alice(ROOT, "alice", "__DEFAULT__");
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

    User defaults(ROOT, "__DEFAULT__", NULL);
    defaults.load();
    EXPECT_EQ(defaults.email, "fax@${TOLVANE_TEST_DOMAIN}");

    User alice(ROOT, "alice", "__DEFAULT__");
    alice.load();
    EXPECT_EQ(alice.email, "fax@example.net");
    EXPECT_NE(readFile(file("alice")).find("email=fax@example.net\n"), std::string::npos);
    EXPECT_NE(readFile(file("__DEFAULT__")).find("email=fax@${TOLVANE_TEST_DOMAIN}\n"), std::string::npos);
    unsetenv("TOLVANE_TEST_DOMAIN");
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
    User alice(ROOT, "alice", "__DEFAULT__");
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
    User alice(ROOT, "alice", "__DEFAULT__");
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

    User again(ROOT, "alice", "__DEFAULT__");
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
    User alice("C:\\missing", "alice", "__DEFAULT__");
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

// Without a Windows user name no directory is made and no file of his own is read or
// written (the settings root itself would otherwise take it); he is told once and gets
// what he would inherit.
TEST_F(UserTest, MissingUserNameUsesNoFileOfHisOwn)
{
    writeDefaults("[User]\nlogin=shared\npassword=from-defaults\n");
    writeFile(root + "/Tolvane.ini", "[User]\nlogin=planted\n");
    User nobody(ROOT, NULL, "__DEFAULT__");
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
    EXPECT_EQ(readFile(file("__DEFAULT__")), "[User]\nlogin=shared\npassword=from-defaults\n");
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
