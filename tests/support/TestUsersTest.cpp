// The support the suites stand on, tried as it is used: the users a suite makes, when
// the program that made them dies before it removes them (the next suite of those names
// and the cleanup that CTest runs remove them, with their files), and the message boxes
// that code run in a test program's own process may show (a box fails the case that
// reached it, and ends a child process with its own exit code, instead of killing the
// program).
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest-spi.h>

#include "EnvGuard.h"
#include "GuiMain.h"
#include "MachineFixture.h"
#include "Process.h"
#include "shell/User.h"

namespace {

// The users of this suite, and one of that kind the tests did not make.
const char* const kLeft = "tvu-left";
const char* const kBusy = "tvu-busy";
const char* const kForeign = "tvu-foreign";

bool exists(const char* name) { return getpwnam(name) != nullptr; }

// Each case keeps a ledger of its own, so that the users of suites that run at the same
// time are not touched.
class TestUsersTest : public MachineFixture {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make users";
        MachineFixture::SetUp();
        ledgerDir = machine + "/ledger";
        ASSERT_EQ(mkdir(ledgerDir.c_str(), 0700), 0);
        ledger.reset(new EnvGuard("TOLVANE_TEST_USERS_LEDGER", (ledgerDir + "/users").c_str()));
    }
    void TearDown() override
    {
        for (const char* name : {kLeft, kBusy, kForeign})
            if (exists(name))
                quiet(std::string("userdel -f ") + name);
        ledger.reset();
        if (!machine.empty())
            MachineFixture::TearDown();
    }

    std::string ledgerText() const { return readFile(ledgerDir + "/users"); }

    // In a child process: makes the user `name` as a suite does, gives him a directory
    // with a file under /tmp (its path goes to `dir`), and dies by SIGKILL before any
    // removal. The child's end, as exitCodeOf gives it.
    int madeAndKilled(const char* name, std::string& dir)
    {
        char templ[] = "/tmp/tolvane-users-XXXXXX";
        dir = mkdtemp(templ);
        const pid_t pid = fork();
        if (pid == 0) {
            TestUsers users(TestUsers::List{{name, ""}});
            users.make();
            const struct passwd* pw = getpwnam(name);
            if (!pw)
                _exit(1);
            writeFile(dir + "/left", "x");
            if (chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0 ||
                chown((dir + "/left").c_str(), pw->pw_uid, pw->pw_gid) != 0)
                _exit(2);
            raise(SIGKILL);
            _exit(3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return exitCodeOf(status);
    }

    std::string ledgerDir;
    std::unique_ptr<EnvGuard> ledger;
};

TEST_F(TestUsersTest, TheCleanupRemovesTheUsersOfAProgramThatDiedWithTheirFiles)
{
    std::string dir;
    ASSERT_EQ(madeAndKilled(kLeft, dir), 128 + SIGKILL);
    ASSERT_TRUE(exists(kLeft)) << "left behind";
    EXPECT_EQ(ledgerText().rfind(std::string(kLeft) + " ", 0), 0u) << ledgerText();

    // As CTest runs it after the tests.
    Launch cleanup;
    cleanup.exe = TOLVANE_REMOVE_TEST_USERS;
    const Finished r = runProgram(cleanup);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("removed the test user ") + kLeft +
                         ", left by a test program that died\n1 test users left behind removed\n");
    EXPECT_FALSE(exists(kLeft));
    EXPECT_FALSE(isDir(dir)) << "his directory under /tmp went with him";
    EXPECT_EQ(ledgerText(), "");

    // Nothing is left for the next one.
    const Finished again = runProgram(cleanup);
    EXPECT_EQ(again.out, "0 test users left behind removed\n");
}

TEST_F(TestUsersTest, TheNextSuiteOfTheNamesMakesAUserLeftBehindAnew)
{
    std::string dir;
    ASSERT_EQ(madeAndKilled(kLeft, dir), 128 + SIGKILL);
    const uid_t before = getpwnam(kLeft)->pw_uid;
    struct stat st;
    ASSERT_EQ(stat((dir + "/left").c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, before);

    TestUsers users(TestUsers::List{{kLeft, ""}});
    users.make();
    EXPECT_EQ(users.unavailable(), "");
    EXPECT_TRUE(exists(kLeft));
    EXPECT_FALSE(isDir(dir)) << "what the old one left is not the new one's";
    EXPECT_EQ(ledgerText().rfind(std::string(kLeft) + " " + std::to_string(getpid()) + " ", 0), 0u) << ledgerText();
    users.remove();
    EXPECT_FALSE(exists(kLeft));
    EXPECT_EQ(ledgerText(), "");
}

// Another run of the tests on this machine still uses the user: neither the cleanup nor
// a suite of the same names takes him away from it.
TEST_F(TestUsersTest, AUserWhoseProgramStillRunsIsLeftToIt)
{
    int go[2], made[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(made), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        close(made[0]);
        TestUsers users(TestUsers::List{{kBusy, ""}});
        users.make();
        (void)!write(made[1], "m", 1);
        char c;
        (void)!read(go[0], &c, 1);
        users.remove();
        _exit(exists(kBusy) ? 1 : 0);
    }
    close(go[0]);
    close(made[1]);
    char c = 0;
    ASSERT_EQ(read(made[0], &c, 1), 1);
    ASSERT_TRUE(exists(kBusy));

    EXPECT_TRUE(TestUsers::removeLeftovers().empty());
    EXPECT_TRUE(exists(kBusy));
    TestUsers mine(TestUsers::List{{kBusy, ""}});
    mine.make();
    EXPECT_EQ(mine.unavailable(), std::string("the test user ") + kBusy +
                                      " is in use by another test program (process " + std::to_string(pid) + ")");
    mine.remove();
    EXPECT_TRUE(exists(kBusy)) << "only the program that made him removes him";

    close(go[1]);   // the other program goes on, and removes him
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(exitCodeOf(status), 0);
    EXPECT_FALSE(exists(kBusy));
    EXPECT_EQ(ledgerText(), "");
}

// A user of such a name who can log in was not made by the tests: he is never removed,
// and the suite that wants his name is skipped, saying why.
TEST_F(TestUsersTest, AUserTheTestsDidNotMakeIsNeverRemoved)
{
    ASSERT_EQ(quiet(std::string("useradd -M -N -s /bin/sh ") + kForeign), 0);
    writeFile(ledgerDir + "/users", std::string(kForeign) + " 1 1\n");   // as if a run had listed him
    chmod((ledgerDir + "/users").c_str(), 0600);
    EXPECT_TRUE(TestUsers::removeLeftovers().empty());
    EXPECT_TRUE(exists(kForeign));

    TestUsers users(TestUsers::List{{kForeign, ""}});
    users.make();
    EXPECT_EQ(users.unavailable(), std::string("a user ") + kForeign + " that the tests did not make is on this machine");
    users.remove();
    EXPECT_TRUE(exists(kForeign));
}

// A ledger that another user could have written names nobody to remove.
TEST_F(TestUsersTest, ALedgerOthersCouldWriteIsNotRead)
{
    std::string dir;
    ASSERT_EQ(madeAndKilled(kLeft, dir), 128 + SIGKILL);
    ASSERT_EQ(chmod(ledgerDir.c_str(), 0777), 0);
    EXPECT_TRUE(TestUsers::removeLeftovers().empty());
    EXPECT_TRUE(exists(kLeft));
    ASSERT_EQ(chmod(ledgerDir.c_str(), 0700), 0);
    ASSERT_EQ(TestUsers::removeLeftovers(), std::vector<std::string>{kLeft});
}

// --- message boxes ---------------------------------------------------------------------

// A settings root that was never made: making the user's directory fails, and the user
// is told so in a box.
std::string neverMade;

int userInANeverMadeRoot()
{
    User user(neverMade.c_str(), "someone", nullptr);
    return 0;
}

class BoxGuardTest : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        neverMade = machine + "/never-made";
        guitest::clearBoxes();
    }
};

TEST_F(BoxGuardTest, ABoxInTheTestProgramFailsTheCaseThatReachedIt)
{
    EXPECT_NONFATAL_FAILURE(userInANeverMadeRoot(),
                            "a message box the case did not expect: \"Tolvane\" \"CreateDirectory failed: 3\"");
    ASSERT_EQ(guitest::boxes().size(), 1u);
    EXPECT_EQ(guitest::boxes()[0].message, "CreateDirectory failed: 3");
}

TEST_F(BoxGuardTest, ABoxInAChildProcessEndsItWithItsOwnExitCode)
{
    EXPECT_EQ(inChild(userInANeverMadeRoot), guitest::kBoxInChild);
    EXPECT_EQ(inChild([] { return 0; }), 0);
    EXPECT_TRUE(guitest::boxes().empty()) << "the child's box is not the program's";
}

}  // namespace
