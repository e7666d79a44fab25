// A user's directory that is there before his first run and is not his (a link, a file,
// a directory of someone else's): he is told once, gets what he would inherit, and
// nothing of his is written anywhere. Linux only: the cases are made with symbolic links
// and chown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "GuiMain.h"
#include "MachineFixture.h"
#include "platform/dircheck.h"
#include "shell/User.h"
#include "shell/Names.h"

namespace {

const char* const ROOT = "C:\\settings";

class UserOwnership : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        root = driveC() + "/settings";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/" + DEFAULT_USER_DIR).c_str(), 0755), 0);
        writeFile(root + "/" + DEFAULT_USER_DIR + "/Tolvane.ini", "[User]\nlogin=shared\ntries=5\n");
        elsewhere = machine + "/elsewhere";
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
        guitest::clearBoxes();
    }

    std::string root;
    std::string elsewhere;   // somewhere a squatter can read
};

TEST_F(UserOwnership, ADirectoryThatIsNotHisIsRefusedAndNothingIsWritten)
{
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const std::string&)> make;   // makes root/alice
        const char* reason;
    };
    const Case cases[] = {
        {"symbolic link to a readable directory", false,
         [&](const std::string& p) { ASSERT_EQ(symlink(elsewhere.c_str(), p.c_str()), 0); },
         "is a symbolic link or junction, not a real directory"},
        {"plain file", false, [&](const std::string& p) { writeFile(p, "x"); }, "is not a directory"},
        {"directory of another user", true,
         [&](const std::string& p) {
             ASSERT_EQ(mkdir(p.c_str(), 0777), 0);
             ASSERT_EQ(chown(p.c_str(), 4243, 4243), 0);
             chmod(p.c_str(), 0777);
         },
         "belongs to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            printf("skipped without root: %s\n", c.what);
            continue;
        }
        const std::string dir = root + "/alice";
        c.make(dir);
        guitest::clearBoxes();
        {
            User alice(ROOT, "alice", DEFAULT_USER_DIR);
            ASSERT_EQ(guitest::boxes().size(), 1u);
            const wxString box = guitest::boxes()[0].message;
            EXPECT_NE(box.find("C:\\settings/alice\n"), wxString::npos) << box;
            EXPECT_NE(box.find(c.reason), wxString::npos) << box;
            EXPECT_NE(box.find("An administrator should remove or rename that directory."), wxString::npos) << box;
            const std::string trace = traceFile();
            EXPECT_NE(trace.find(" `-> e = 183\n * Refused \"C:\\settings/alice\": it " + std::string(c.reason)),
                      std::string::npos)
                << trace;

            // What he would inherit: the defaults file over the built-in defaults.
            EXPECT_TRUE(alice.load());
            EXPECT_EQ(alice.login, "shared");
            EXPECT_EQ(alice.tries, "5");
            EXPECT_EQ(alice.priority, "128");
            alice.password = "alice-secret";
            EXPECT_TRUE(alice.save());
            EXPECT_EQ(guitest::boxes().size(), 1u) << "one box only";
        }
        EXPECT_EQ(readFile(elsewhere + "/Tolvane.ini"), "");
        EXPECT_EQ(readFile(dir + "/Tolvane.ini"), "");
        EXPECT_EQ(readFile(root + "/" + DEFAULT_USER_DIR + "/Tolvane.ini"), "[User]\nlogin=shared\ntries=5\n");
        EXPECT_EQ(traceFile().find("alice-secret"), std::string::npos);
        unlink(dir.c_str());
        rmdir(dir.c_str());
        unlink((machine + "/drive_c/Tolvane-debug.log").c_str());
    }
}

// A defaults directory planted by someone else: the default user gets the built-in
// defaults, not the planted file, and writes nothing into it.
TEST_F(UserOwnership, APlantedDefaultsDirectoryIsNotReadOrWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the directory to another uid";
    ASSERT_EQ(chown((root + "/" + DEFAULT_USER_DIR).c_str(), 4243, 4243), 0);
    User defaults(ROOT, DEFAULT_USER_DIR, NULL);
    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_NE(guitest::boxes()[0].message.find(wxString("C:\\settings/") + DEFAULT_USER_DIR + "\n"), wxString::npos);
    defaults.load();
    EXPECT_EQ(defaults.login, "Tolvane");
    EXPECT_EQ(defaults.tries, "3");
    defaults.login = "changed";
    defaults.save();
    EXPECT_EQ(readFile(root + "/" + DEFAULT_USER_DIR + "/Tolvane.ini"), "[User]\nlogin=shared\ntries=5\n");
}

// The defaults are inherited only from a directory of root's that nobody else may change.
// Any other is refused: both users of a run get the built-in defaults, the user is told
// once, and nothing is read from it or written into it.
TEST_F(UserOwnership, TheDefaultsAreInheritedOnlyFromTheAdministratorsDirectory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the defaults to root and to others";
    // Each case has a tree of its own: a run tells about one directory once.
    std::string tree, defaults;
    const std::string planted = "[User]\nlogin=shared\ntries=5\n";
    struct Case {
        const char* what;
        std::function<void()> make;   // makes the defaults directory, with `planted` in it
        const char* reason;           // "" when the defaults are read
        bool told;
    };
    auto plant = [&](mode_t mode, uid_t owner) {
        return [&defaults, &planted, mode, owner] {
            ASSERT_EQ(mkdir(defaults.c_str(), 0700), 0);
            writeFile(defaults + "/Tolvane.ini", planted);
            ASSERT_EQ(chmod(defaults.c_str(), mode), 0);
            ASSERT_EQ(chown(defaults.c_str(), owner, owner), 0);
        };
    };
    const Case cases[] = {
        {"root's", plant(0755, 0), "", false},
        {"another user's", plant(0755, 4243), "belongs to (uid 4243), not to the administrators, the system or you", true},
        {"root's, open to every user", plant(0777, 0),
         "may be changed by every user, not only by the administrators", true},
        {"a link to another user's directory",
         [&] {
             plant(0755, 4243)();
             ASSERT_EQ(system(("rm -rf '" + elsewhere + "' && mv '" + defaults + "' '" + elsewhere + "'").c_str()), 0);
             ASSERT_EQ(symlink(elsewhere.c_str(), defaults.c_str()), 0);
         },
         "is a symbolic link or junction, not a real directory", true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string win = "C:\\tree" + std::to_string(i);
        tree = driveC() + "/tree" + std::to_string(i++);
        defaults = tree + "/" + DEFAULT_USER_DIR;
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        unlink((driveC() + "/Tolvane-debug.log").c_str());
        c.make();
        guitest::clearBoxes();
        {
            User def(win.c_str(), DEFAULT_USER_DIR, NULL);
            User alice(win.c_str(), "alice", DEFAULT_USER_DIR);
            def.load();
            alice.load();
            const bool read = !*c.reason;
            EXPECT_EQ(alice.login, read ? "shared" : "Tolvane");
            EXPECT_EQ(alice.tries, read ? "5" : "3");
            ASSERT_EQ(guitest::boxes().size(), c.told ? 1u : 0u);
            if (c.told) {
                const wxString box = guitest::boxes()[0].message;
                EXPECT_TRUE(box.StartsWith("The defaults directory\n" + win + "/" + DEFAULT_USER_DIR + "\n" +
                                           c.reason + ".\n"))
                    << box;
            }
            if (!read) {
                EXPECT_NE(traceFile().find(" * Refused \"" + win + "/" + DEFAULT_USER_DIR + "\": it " +
                                           c.reason),
                          std::string::npos)
                    << traceFile();
                def.login = "changed";
                def.save();
            }
        }
        EXPECT_EQ(readFile(tree + "/alice/Tolvane.ini").find("login=shared") != std::string::npos, !*c.reason);
        if (*c.reason) {
            EXPECT_EQ(readFile(defaults + "/Tolvane.ini"), planted) << "nothing written into it";
        }
    }
}

// A run without administrator rights reads the defaults but never makes their directory
// or writes their file; an administrator's run makes a missing one the administrators'.
TEST_F(UserOwnership, OnlyAnAdministratorMakesOrWritesTheDefaults)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "an administrator is root here";
    const std::string defaults = root + "/" + DEFAULT_USER_DIR;
    ASSERT_EQ(system(("rm -rf '" + defaults + "'").c_str()), 0);
    struct Token {
        const char* token;
        bool admin;
    };
    for (const Token& t : {Token{"user", false}, Token{"admin", true}}) {
        SCOPED_TRACE(t.token);
        setenv("TOLVANE_STANDIN_TOKEN", t.token, 1);
        guitest::clearBoxes();
        {
            User def(ROOT, DEFAULT_USER_DIR, NULL);
            def.load();
            EXPECT_EQ(def.login, "Tolvane");
            def.login = "changed";
            def.save();
        }
        unsetenv("TOLVANE_STANDIN_TOKEN");
        EXPECT_TRUE(guitest::boxes().empty()) << "no box";
        EXPECT_EQ(isDir(defaults), t.admin);
        EXPECT_EQ(readFile(defaults + "/Tolvane.ini").find("login=changed") != std::string::npos, t.admin);
        if (!t.admin) {
            EXPECT_NE(traceFile().find(std::string(" - Not an administrator: \"C:\\settings/") + DEFAULT_USER_DIR +
                                       "\" is read, never made or written"),
                      std::string::npos)
                << traceFile();
        } else {
            EXPECT_TRUE(checkAdministratorsDirectory(defaults.c_str()).trusted());
        }
    }
    // The administrators' defaults, once there, are read by a run without the rights, and
    // still not written.
    setenv("TOLVANE_STANDIN_TOKEN", "user", 1);
    {
        unlink((defaults + "/Tolvane.ini").c_str());
        writeFile(defaults + "/Tolvane.ini", "[User]\nlogin=admins\n");
        User def(ROOT, DEFAULT_USER_DIR, NULL);
        def.load();
        EXPECT_EQ(def.login, "admins");
        def.save();
    }
    unsetenv("TOLVANE_STANDIN_TOKEN");
    EXPECT_EQ(readFile(defaults + "/Tolvane.ini"), "[User]\nlogin=admins\n");
}

// His own directory, made before (by him or an administrator), is used as it is.
TEST_F(UserOwnership, HisOwnExistingDirectoryIsUsed)
{
    ASSERT_EQ(mkdir((root + "/alice").c_str(), 0700), 0);
    User alice(ROOT, "alice", DEFAULT_USER_DIR);
    EXPECT_TRUE(guitest::boxes().empty());
    alice.load();
    EXPECT_EQ(alice.login, "shared");
    EXPECT_NE(readFile(root + "/alice/Tolvane.ini").find("login=shared\n"), std::string::npos);
}

}  // namespace
