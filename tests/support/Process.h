// Processes for the tests: shell commands and their output, bodies run in a child
// process as another local user, the built program run as a user runs it, and the
// local users made for a test suite.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Standard output of a shell command, as it is.
std::string shellOutput(const std::string& command);
// The same without its last line ends.
std::string capture(const std::string& command);
// Runs a shell command with its output thrown away; its status as system() gives it.
int quiet(const std::string& command);

// A child's wait status as an exit code: the code, or 128 + the signal that ended it.
int exitCodeOf(int status);

// A local user to run as; `name` "" for a uid without a passwd entry (no groups then).
struct Who {
    uid_t uid;
    gid_t gid;
    std::string name;
};
// The local user of that name; one that no process can become when there is none.
Who localUser(const char* name);
inline Who rootUser() { return Who{0, 0, "root"}; }

// Runs `body` in a child process, as `who` when given (with his groups) and with `mask`
// as its umask when given. Standard error goes to /dev/null (the trace lines are
// written there too). The child's exit code: what `body` returns, 98 when it could not
// become the user.
int inChild(const std::optional<Who>& who, const std::function<int()>& body,
            std::optional<mode_t> mask = std::nullopt);
inline int inChild(const std::function<int()>& body) { return inChild(std::nullopt, body); }

// How to run a program.
struct Launch {
    std::string exe;
    std::vector<std::string> args;
    // Environment changes made in order: a value sets the variable, none removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool display = false;         // false: DISPLAY and WAYLAND_DISPLAY removed
    std::string cwd;              // "" : the caller's
    std::optional<Who> user;      // run as this user (his groups too); none: the caller
    std::optional<mode_t> umask;
    // Bytes; 0: none. No core file is written under one. The program starts with the
    // signal of that limit (SIGXFSZ) at its default action, whatever the test's own.
    rlim_t fileSizeLimit = 0;
    int seconds = 30;             // then the program is killed and the case fails
    // With a display: every window of the program whose title matches this xdotool
    // pattern is closed as a user closes it, the properties dialog with Escape, any
    // other with Return. "" leaves the windows alone.
    std::string closeWindows;
    // Acts on the properties dialog (its X window id) the first time it appears,
    // instead of closing it.
    std::function<void(const std::string&)> onDialog;
    // Asked while the program runs: when it says so, the program is killed, as planned.
    std::function<bool()> stopWhen;
};

struct Finished {
    int code = -1000;                   // exit code, or 128 + signal
    std::string out, err;               // its standard output and error
    std::vector<std::string> windows;   // titles of the windows closed, in order
};

Finished runProgram(const Launch& launch);

// Local users made for a test suite (as root). The names are the suite's own, fixed
// (lower-case letters, digits, - and _), used by no other suite. Each user is made anew
// for the suite: one of that name left by an earlier run whose process died is removed
// first, with his files under /tmp. Every one is removed again at the end.
//
// A user is listed in a ledger, with the test program that makes him, before he is made,
// and struck off when that program removes him, so that the users of a program that died
// (a crash, a timeout) are removed by the next cleanup: the CTest fixture "test_users"
// runs one before and one after the tests (tests/support/remove-test-users), and
// tools/test.sh one after them. A user whose program still runs (another run of the
// tests on this machine) is left to it: a suite that needs him then is skipped, saying
// so. Only a user the tests made (an ordinary account whose shell is /usr/sbin/nologin)
// is ever removed.
class TestUsers {
public:
    // Each user's name and useradd's options for him (for instance "-G sudo").
    using List = std::vector<std::pair<std::string, std::string>>;
    explicit TestUsers(List users);
    void make();     // SetUpTestSuite: when root, every user, made anew
    void remove();   // TearDownTestSuite
    // Why a case cannot run as the users ("" when it can).
    std::string unavailable() const;

    // Removes every user in the ledger whose test program has ended, with his files; the
    // names removed.
    static std::vector<std::string> removeLeftovers();
    // The ledger: root's own file /var/lib/tolvane-tests/users, one name a line, or the
    // absolute path in TOLVANE_TEST_USERS_LEDGER. A ledger another user could have
    // written is neither read nor written.
    static std::string ledgerPath();

private:
    List users_;
    std::string why_;   // why make() could not make a user
};

// A fixture over `Base` (the machine fixture or one made from it) for a suite whose cases
// need local users: `names()` gives them; they are made before the suite's first case and
// removed after its last, and each case is skipped, saying why, when they cannot be had.
// The users reach the case's machine through its directory, nothing more. A suite's own
// SetUp() calls this one first and returns at once when IsSkipped().
template <class Base, TestUsers::List (*names)()>
class WithTestUsers : public Base {
protected:
    static TestUsers& users()
    {
        static TestUsers made(names());
        return made;
    }
    static void SetUpTestSuite() { users().make(); }
    static void TearDownTestSuite() { users().remove(); }

    void SetUp() override
    {
        if (const std::string why = users().unavailable(); !why.empty())
            GTEST_SKIP() << why;
        Base::SetUp();
        chmod(this->machine.c_str(), 0711);
    }
};
