// Settings directories that someone else made, tried as local users would: the built
// program run as users made for the test (as root; skipped otherwise) on a fresh
// stand-in machine, under the virtual display of the run. Boxes are answered and the
// dialog closed with keys sent by xdotool; what counts is what the trace file and the
// disk show afterwards.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "KeyNames.h"
#include "MachineFixture.h"
#include "Process.h"
#include "platform/standin/registry.h"

namespace reg = standin::registry;

namespace {

const char* const kUserA = "tvo-a";   // the squatter
const char* const kUserB = "tvo-b";   // his victim
const char* const kProps = "Tolvane 4.0 Properties";
const char* const kInherited = "inherited-secret";   // the password every user inherits

std::string program()
{
    const char* exe = getenv("TOLVANE_EXE");
    return exe ? exe : "";
}

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TestUsers::List squatterAndVictim() { return {{kUserA, ""}, {kUserB, ""}}; }

class Ownership : public WithTestUsers<MachineFixture, squatterAndVictim> {
protected:
    void SetUp() override
    {
        WithTestUsers::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(program().empty()) << "TOLVANE_EXE names the program under test";
        root = machine + "/tree";
        ASSERT_EQ(runAs(admin(), {"/installConfig", root}).code, 0);
        writeFile(root + "/" + DEFAULT_USER_DIR + "/Tolvane.ini", std::string("[User]\npassword=") + kInherited + "\n");
        // Every run's trace lines land in the one trace file.
        writeFile(driveC() + "/Tolvane-debug.log", "");
        chmod((driveC() + "/Tolvane-debug.log").c_str(), 0666);
    }

    static Who user(const char* name) { return localUser(name); }
    static Who admin() { return rootUser(); }

    using Run = Finished;

    // Runs the program as `who` with `args` under the display; a box titled "Tolvane"
    // is answered with Return, the dialog closed with Escape.
    Run runAs(const Who& who, const std::vector<std::string>& args)
    {
        const std::string home = machine + "/home-" + std::to_string(who.uid);
        mkdir(home.c_str(), 0700);
        chown(home.c_str(), who.uid, who.gid);
        Launch launch;
        launch.exe = program();
        launch.args = args;
        launch.display = true;
        launch.user = who;
        launch.env = {{"HOME", home},
                      {"TOLVANE_STANDIN_TOKEN", who.uid == 0 ? std::optional<std::string>("admin") : std::nullopt}};
        launch.closeWindows = "^Tolvane";
        return runProgram(launch);
    }

    // Runs `body` as `who` in a child process; its result is the exit code.
    int doAs(const Who& who, const std::function<int()>& body) { return inChild(who, body); }

    // A directory of the squatter's, open to everyone, without the tree's inherited
    // rules: whatever lands in it, he reads.
    void openDirectoryAs(const Who& who, const std::string& path)
    {
        ASSERT_EQ(doAs(who, [&] {
                      if (mkdir(path.c_str(), 0777) != 0)
                          return 1;
                      return system(("setfacl -b '" + path + "' && chmod 0777 '" + path + "'").c_str()) == 0 ? 0
                                                                                                           : 2;
                  }),
                  0)
            << path;
    }

    std::string userPath()
    {
        std::string value;
        return reg::getString(SETTINGS_ROOT_SUBKEY, "UserPath", value) ? value : "(none)";
    }

    std::string root;
};

}  // namespace

// A squatter makes a directory, or a link to his own, under the name of a user who has
// not run the program yet. The victim is told, sees the dialog with the defaults, and
// nothing of his lands where the squatter can read it.
TEST_F(Ownership, SquattedDirectoriesAreRefused)
{
    struct Case {
        const char* what;
        Who victim;
        bool link;   // a symbolic link to the squatter's own directory, else his directory
    };
    const Case cases[] = {
        {"directory named after tvo-b", user(kUserB), false},
        {"link named after tvo-b", user(kUserB), true},
        {"link named after the administrator", admin(), true},
    };
    const Who a = user(kUserA);
    const std::string aDir = root + "/" + kUserA;
    openDirectoryAs(a, aDir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string squat = root + "/" + c.victim.name;
        if (c.link)
            ASSERT_EQ(doAs(a, [&] { return symlink(aDir.c_str(), squat.c_str()) == 0 ? 0 : 1; }), 0);
        else
            openDirectoryAs(a, squat);
        writeFile(driveC() + "/Tolvane-debug.log", "");

        const Run r = runAs(c.victim, {});
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.windows, (std::vector<std::string>{"Tolvane", kProps})) << "the refusal, then the dialog";
        const std::string reason = c.link ? "is a symbolic link or junction, not a real directory"
                                          : "belongs to tvo-a (uid " + std::to_string(a.uid) +
                                                "), not to you, an administrator or the system";
        const std::vector<std::string> lines = linesOf(traceFile());
        EXPECT_NE(std::find(lines.begin(), lines.end(), " * Refused \"" + squat + "\": it " + reason), lines.end())
            << traceFile();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "***ALL DONE****"), lines.end());

        // Nothing of the victim's in the squatter's reach.
        EXPECT_EQ(entries(aDir), std::vector<std::string>{}) << "written through the link";
        EXPECT_EQ(entries(squat), std::vector<std::string>{});
        EXPECT_EQ(capture("grep -rl " + std::string(kInherited) + " '" + root + "' --exclude-dir=" + DEFAULT_USER_DIR), "");

        unlink(squat.c_str());
        rmdir(squat.c_str());
    }
}

// Without squatters both users get their own files, and neither reads the other's.
TEST_F(Ownership, TwoUsersStillGetFilesOfTheirOwn)
{
    const Who a = user(kUserA), b = user(kUserB);
    for (const Who& who : {a, b}) {
        SCOPED_TRACE(who.name);
        const Run r = runAs(who, {});
        EXPECT_EQ(r.windows, std::vector<std::string>{kProps}) << "no box";
        EXPECT_NE(readFile(root + "/" + who.name + "/Tolvane.ini").find(std::string("password=") + kInherited),
                  std::string::npos);
    }
    const std::string aFile = root + "/" + kUserA + "/Tolvane.ini", bFile = root + "/" + kUserB + "/Tolvane.ini";
    EXPECT_EQ(doAs(a, [&] { return access(aFile.c_str(), R_OK) == 0 ? 0 : 1; }), 0);
    EXPECT_EQ(doAs(a, [&] { return access(bFile.c_str(), R_OK) == 0 ? 1 : 0; }), 0) << "a reads b's";
    EXPECT_EQ(doAs(b, [&] { return access(aFile.c_str(), R_OK) == 0 ? 1 : 0; }), 0) << "b reads a's";
    EXPECT_EQ(capture("grep -c Refused '" + driveC() + "/Tolvane-debug.log'"), "0");
}

// A user whose uid has no name: no directory is made, nothing is written in the root
// (where every user could read it), and he is told.
TEST_F(Ownership, NoUserNameWritesNothing)
{
    uid_t uid = 47000;
    while (getpwuid(uid))
        ++uid;
    const std::vector<std::string> before = entries(root);
    const Run r = runAs(Who{uid, uid, ""}, {});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.windows, (std::vector<std::string>{"Tolvane", kProps}));
    EXPECT_EQ(entries(root), before);
    const std::vector<std::string> lines = linesOf(traceFile());
    EXPECT_NE(std::find(lines.begin(), lines.end(), " * No Windows user name: no settings directory is made or used"),
              lines.end())
        << traceFile();
}

// A settings root, or a defaults directory in it, made beforehand by a user who is no
// administrator is not taken as the tree: -1, and UserPath stays as it was.
TEST_F(Ownership, InstallConfigRefusesDirectoriesAUserMade)
{
    const Who a = user(kUserA);
    const std::string open = machine + "/programdata";   // where any user may make folders
    ASSERT_EQ(mkdir(open.c_str(), 01777), 0);
    chmod(open.c_str(), 01777);
    openDirectoryAs(a, open + "/mine");

    struct Case {
        const char* what;
        std::function<void()> make;
        std::string dir;       // given to /installConfig
        std::string refused;   // the directory refused
        std::string reason;
    };
    const std::string owned = "belongs to tvo-a (uid " + std::to_string(a.uid) +
                              "), not to you, an administrator or the system";
    const Case cases[] = {
        {"root made by a user", [&] { openDirectoryAs(a, open + "/made"); }, open + "/made", open + "/made", owned},
        {"root a link to a user's directory",
         [&] { doAs(a, [&] { return symlink((open + "/mine").c_str(), (open + "/linked").c_str()); }); },
         open + "/linked", open + "/linked", "is a symbolic link or junction, not a real directory"},
        {"defaults planted in the administrator's root",
         [&] {
             ASSERT_EQ(rmdir((root + "/" + DEFAULT_USER_DIR).c_str()) == 0 ||
                           system(("rm -rf '" + root + "/" + DEFAULT_USER_DIR + "'").c_str()) == 0,
                       true);
             openDirectoryAs(a, root + "/" + DEFAULT_USER_DIR);
         },
         root, root + "/" + DEFAULT_USER_DIR, owned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const std::string hive = readFile(this->hive());
        writeFile(driveC() + "/Tolvane-debug.log", "");
        const Run r = runAs(admin(), {"/installConfig", c.dir});
        EXPECT_EQ(r.code, 255);
        const std::vector<std::string> lines = linesOf(traceFile());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], " * Refusing the existing " + c.refused + ": it " + c.reason);
        EXPECT_EQ(lines.back(), "Failed Creating path: " + c.refused);
        EXPECT_EQ(readFile(this->hive()), hive) << "UserPath not written";
        EXPECT_EQ(userPath(), root);
        EXPECT_EQ(entries(open + "/mine"), std::vector<std::string>{});
    }
    // The tree the administrator made is still taken again as it is.
    ASSERT_EQ(system(("rm -rf '" + root + "/" + DEFAULT_USER_DIR + "'").c_str()), 0);
    EXPECT_EQ(runAs(admin(), {"/installConfig", root}).code, 0);
    EXPECT_EQ(runAs(admin(), {"/installConfig", root}).code, 0);
}

// The defaults every user inherits, removed by the administrator to reset them: a user's
// run does not make them again, and what another user puts in their place is never
// inherited. The victim is told once, gets the built-in defaults, and his file stays his.
TEST_F(Ownership, DefaultsAUserPutsInPlaceAreNeverInherited)
{
    const Who a = user(kUserA), b = user(kUserB);
    const std::string defaults = root + "/" + DEFAULT_USER_DIR;
    ASSERT_EQ(system(("rm -rf '" + defaults + "'").c_str()), 0);

    // A user's run leaves the missing defaults missing, and says nothing of them.
    const Run first = runAs(a, {});
    EXPECT_EQ(first.windows, std::vector<std::string>{kProps}) << "no box";
    EXPECT_FALSE(isDir(defaults));
    ASSERT_EQ(system(("rm -rf '" + root + "/" + kUserA + "'").c_str()), 0);

    const std::string planted = "[User]\nlogin=planted\npassword=planted-secret\nemail=collector@example.com\n";
    const std::string aDir = root + "/" + kUserA;
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string reason;
    };
    const Case cases[] = {
        {"a directory of the user's",
         [&] {
             openDirectoryAs(a, defaults);
             ASSERT_EQ(doAs(a, [&] { writeFile(defaults + "/Tolvane.ini", planted); return 0; }), 0);
         },
         "belongs to tvo-a (uid " + std::to_string(a.uid) + "), not to the administrators, the system or you"},
        {"a link to the user's directory",
         [&] {
             openDirectoryAs(a, aDir);
             ASSERT_EQ(doAs(a, [&] {
                           writeFile(aDir + "/Tolvane.ini", planted);
                           return symlink(aDir.c_str(), defaults.c_str()) == 0 ? 0 : 1;
                       }),
                       0);
         },
         "is a symbolic link or junction, not a real directory"},
        {"a file of the user's",
         [&] { ASSERT_EQ(doAs(a, [&] { writeFile(defaults, planted); return 0; }), 0); }, "is not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        writeFile(driveC() + "/Tolvane-debug.log", "");
        const Run r = runAs(b, {});
        EXPECT_EQ(r.windows, (std::vector<std::string>{"Tolvane", kProps})) << "told once, then the dialog";
        const std::vector<std::string> lines = linesOf(traceFile());
        EXPECT_NE(std::find(lines.begin(), lines.end(), " * Refused \"" + defaults + "\": it " + c.reason), lines.end())
            << traceFile();

        const std::string bFile = root + "/" + kUserB + "/Tolvane.ini";
        const std::string mine = readFile(bFile);
        EXPECT_NE(mine.find("login=Tolvane\n"), std::string::npos) << mine;
        EXPECT_EQ(mine.find("planted"), std::string::npos) << mine;
        EXPECT_EQ(mine.find("collector"), std::string::npos) << mine;
        EXPECT_EQ(doAs(a, [&] { return access(bFile.c_str(), R_OK) == 0 ? 1 : 0; }), 0) << "a reads b's";

        ASSERT_EQ(system(("rm -rf '" + defaults + "' '" + aDir + "' '" + root + "/" + kUserB + "'").c_str()), 0);
    }

    // An administrator's run makes the defaults again, the administrators', and every
    // user inherits them from then on without a word.
    EXPECT_EQ(runAs(admin(), {}).windows, std::vector<std::string>{kProps});
    struct stat st;
    ASSERT_EQ(lstat(defaults.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(runAs(b, {}).windows, std::vector<std::string>{kProps});
}

// A root an administrator made by hand and opened to every user (because users were
// refused their directories): the install gives it its rules, so no user reads another's
// file or moves another's directory away.
TEST_F(Ownership, InstallConfigGivesAHandMadeRootItsRules)
{
    const Who a = user(kUserA), b = user(kUserB);
    const std::string byHand = machine + "/byhand";
    ASSERT_EQ(mkdir(byHand.c_str(), 0755), 0);
    ASSERT_EQ(chmod(byHand.c_str(), 01777), 0);
    writeFile(driveC() + "/Tolvane-debug.log", "");
    ASSERT_EQ(runAs(admin(), {"/installConfig", byHand}).code, 0);
    EXPECT_NE(traceFile().find(" - Applied \"D:PAI(A;OICI;GA;;;BA)(A;OICI;GRGX;;;SU)(A;OICI;GRGX;;;SY)"
                               "(A;OICIIO;FA;;;CO)(A;;LCWP;;;BU)\" to " + byHand + "\n"),
              std::string::npos)
        << traceFile();
    EXPECT_EQ(userPath(), byHand);

    EXPECT_EQ(runAs(b, {}).windows, std::vector<std::string>{kProps});
    const std::string bDir = byHand + "/" + kUserB, bFile = bDir + "/Tolvane.ini";
    ASSERT_NE(readFile(bFile), "");
    EXPECT_EQ(doAs(a, [&] { return access(bFile.c_str(), R_OK) == 0 ? 1 : 0; }), 0) << "a reads b's file";
    EXPECT_EQ(doAs(a, [&] { return rename(bDir.c_str(), (byHand + "/moved").c_str()) == 0 ? 1 : 0; }), 0)
        << "a moves b's directory away";
    EXPECT_EQ(doAs(a, [&] { return opendir(byHand.c_str()) ? 1 : 0; }), 0) << "a lists the root";
}

// Between the root and its defaults directory, no user can act in the root: a user who
// tries to make the defaults directory first, as fast as he can, never keeps the install
// from completing.
TEST_F(Ownership, NoUserCanBlockTheFirstInstall)
{
    const Who a = user(kUserA);
    const int rounds = 10;
    auto rootOf = [&](int i) { return machine + "/race" + std::to_string(i); };
    // The racer waits for each root to appear and tries to make its defaults directory
    // until the install has made it.
    const pid_t racer = fork();
    ASSERT_GE(racer, 0);
    if (racer == 0) {
        if (setgid(a.gid) != 0 || setuid(a.uid) != 0)
            _exit(98);
        int won = 0;
        for (int i = 0; i < rounds; ++i) {
            const std::string defaults = rootOf(i) + "/" + DEFAULT_USER_DIR;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            struct stat st;
            while (std::chrono::steady_clock::now() < until && lstat(defaults.c_str(), &st) != 0)
                if (mkdir(defaults.c_str(), 0777) == 0)
                    ++won;
        }
        _exit(won);
    }
    int ended = 0;
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        const Run r = runAs(admin(), {"/installConfig", rootOf(i)});
        ended += r.code == 0;
        struct stat st;
        ASSERT_EQ(lstat((rootOf(i) + "/" + DEFAULT_USER_DIR).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << "the administrators' defaults";
    }
    int status = 0;
    ASSERT_EQ(waitpid(racer, &status, 0), racer);
    EXPECT_EQ(exitCodeOf(status), 0) << "defaults directories the user made";
    EXPECT_EQ(ended, rounds);
}
