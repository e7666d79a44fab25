// The stand-in's access rules between local users, tried as the users would: as root,
// with users made for the test (skipped with a message when not root). Another user
// can neither move nor delete the defaults directory or a user's directory in the
// settings root; a machine made under umask 000 is not writable by others; a member of
// the group "sudo" who is not root is no administrator to the settings tree.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "KeyNames.h"
#include "MachineFixture.h"
#include "Process.h"
#include "platform/standin/registry.h"
#include "platform/winapi.h"
#include "shell/User.h"

namespace reg = standin::registry;

namespace {

// The users: two ordinary ones, and a member of the group "sudo" who is not root.
const char* const kAlice = "tva-alice";
const char* const kBob = "tva-bob";
const char* const kSudoer = "tva-sudoer";

std::string program()
{
    const char* exe = getenv("TOLVANE_EXE");
    return exe ? exe : "";
}

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

ino_t inodeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

using Outcome = Finished;

TestUsers::List aliceBobAndSudoer()
{
    return {{kAlice, ""}, {kBob, ""}, {kSudoer, getgrnam("sudo") ? "-G sudo" : ""}};
}

class StandinAcl : public WithTestUsers<MachineFixture, aliceBobAndSudoer> {
protected:
    void SetUp() override
    {
        WithTestUsers::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(program().empty()) << "TOLVANE_EXE names the program under test";
        root = machine + "/tree";
    }

    // Runs `body` in a child process as `name` (with his groups), or as root when
    // `name` is null; the result is the child's exit code.
    int as(const char* name, const std::function<int()>& body, mode_t mask = 022)
    {
        return inChild(name ? std::optional<Who>(localUser(name)) : std::nullopt, body, mask);
    }

    // Runs the program with `args` and no display as `name` (null: root), with the
    // token its credentials give (no test hook) and the umask `mask`.
    Outcome runProgram(const char* name, const std::vector<std::string>& args, mode_t mask = 022)
    {
        Launch launch;
        launch.exe = program();
        launch.args = args;
        launch.env = {{"TOLVANE_STANDIN_TOKEN", std::nullopt}};
        if (name)
            launch.user = localUser(name);
        launch.umask = mask;
        return ::runProgram(launch);
    }

    // The settings of the user the process runs as, made and loaded as the dialog does.
    static int loadOwnSettings(const std::string& root)
    {
        wxInitializer init;
        User* user = new User(root.c_str(), getWindowsUserName(), DEFAULT_USER_DIR);
        user->load();
        delete user;
        return 0;
    }

    std::string root;
};

// 0 when the call failed with `expected`, 1 when it succeeded, 2 for another error.
int failsWith(int rc, int expected)
{
    if (rc == 0)
        return 1;
    return errno == expected ? 0 : 2;
}

}  // namespace

TEST_F(StandinAcl, AnotherUserCanNeitherMoveNorDeleteEntriesOfTheRoot)
{
    ASSERT_EQ(runProgram(nullptr, {"/installConfig", root}).code, 0);
    const std::string defaults = root + "/" + DEFAULT_USER_DIR;
    // Alice's directory, made the moment her User object is; still empty.
    ASSERT_EQ(as(kAlice, [&] {
                  return CreateDirectoryA((root + "/" + kAlice).c_str(), nullptr) ? 0 : 1;
              }),
              0);
    const std::string alice = root + "/" + kAlice;
    const std::string bobs = root + "/" + kBob;
    ASSERT_EQ(as(kBob, [&] { return CreateDirectoryA(bobs.c_str(), nullptr) ? 0 : 1; }), 0);
    const ino_t defaultsInode = inodeOf(defaults), aliceInode = inodeOf(alice);

    // What Bob tries on the entries he does not own, each of which he could do while the
    // root gave every user write without the sticky bit.
    struct Case {
        const char* what;
        std::function<int()> attack;
    };
    const Case cases[] = {
        {"delete the empty defaults directory", [&] { return failsWith(rmdir(defaults.c_str()), EPERM); }},
        {"move the defaults aside",
         [&] { return failsWith(rename(defaults.c_str(), (root + "/old").c_str()), EPERM); }},
        {"put his own directory over the defaults",
         [&] { return failsWith(rename(bobs.c_str(), defaults.c_str()), EPERM); }},
        {"delete Alice's empty directory", [&] { return failsWith(rmdir(alice.c_str()), EPERM); }},
        {"move Alice's directory into his own",
         [&] { return failsWith(rename(alice.c_str(), (bobs + "/caught").c_str()), EPERM); }},
        {"put his own directory over Alice's",
         [&] { return failsWith(rename(bobs.c_str(), alice.c_str()), EPERM); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(as(kBob, c.attack), 0);
        EXPECT_EQ(inodeOf(defaults), defaultsInode);
        EXPECT_EQ(inodeOf(alice), aliceInode);
    }
    EXPECT_TRUE(isDir(bobs)) << "Bob still owns his own directory";

    // Both users save as before, each into his own directory.
    {
        wxInitializer init;
        User* def = new User(root.c_str(), DEFAULT_USER_DIR, nullptr);
        def->load();
        delete def;
    }
    for (const char* name : {kAlice, kBob}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(as(name, [&] { return loadOwnSettings(root); }), 0);
        EXPECT_TRUE(readFile(root + "/" + name + "/Tolvane.ini").find("[User]") != std::string::npos);
    }
    EXPECT_EQ(inodeOf(alice), aliceInode);
}

TEST_F(StandinAcl, AMachineMadeUnderUmask000IsNotWritableByOthers)
{
    const std::string fresh = machine + "/fresh";
    setenv("TOLVANE_MACHINE", fresh.c_str(), 1);
    const Outcome r = runProgram(nullptr, {"/installConfig", root}, 0);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(modeOf(fresh), 0755u);
    EXPECT_EQ(modeOf(fresh + "/drive_c"), 0755u);
    EXPECT_EQ(modeOf(fresh + "/system.reg"), 0644u);
    std::string userPath;
    ASSERT_TRUE(reg::getString(SETTINGS_ROOT_SUBKEY, "UserPath", userPath));
    EXPECT_EQ(userPath, root);
    const std::string hiveBefore = readFile(fresh + "/system.reg");

    // Bob, wanting UserPath to name a directory of his, can neither write the hive nor
    // replace it, nor put anything on drive C:.
    struct Case {
        const char* what;
        std::function<int()> attack;
    };
    const Case cases[] = {
        {"write the hive", [&] { return failsWith(open((fresh + "/system.reg").c_str(), O_WRONLY), EACCES); }},
        {"put a hive of his in its place",
         [&] {
             return failsWith(open((fresh + "/system.reg.new").c_str(), O_WRONLY | O_CREAT, 0644), EACCES);
         }},
        {"remove the hive", [&] { return failsWith(unlink((fresh + "/system.reg").c_str()), EACCES); }},
        {"write on drive C:",
         [&] { return failsWith(mkdir((fresh + "/drive_c/Program Files").c_str(), 0777), EACCES); }},
        {"move drive C: away",
         [&] { return failsWith(rename((fresh + "/drive_c").c_str(), (fresh + "/c").c_str()), EACCES); }},
        {"change UserPath through the registry",
         [&] {
             const bool changed = static_cast<bool>(reg::update([](reg::Hive& h) {
                 reg::Value v;
                 v.text = "/tmp/bob";
                 return h.setValue(SETTINGS_ROOT_SUBKEY, "UserPath", v);
             }));
             return changed ? 1 : 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(as(kBob, c.attack), 0);
    }
    EXPECT_EQ(readFile(fresh + "/system.reg"), hiveBefore);
    EXPECT_TRUE(isDir(fresh + "/drive_c"));
    setenv("TOLVANE_MACHINE", machine.c_str(), 1);
}

TEST_F(StandinAcl, ASudoMemberWhoIsNotRootIsNoAdministratorToTheTree)
{
    const struct group* sudo = getgrnam("sudo");
    if (!sudo)
        GTEST_SKIP() << "no group sudo on this machine";
    const gid_t sudoGid = sudo->gr_gid;
    ASSERT_EQ(runProgram(nullptr, {"/installConfig", root}).code, 0);
    {
        wxInitializer init;
        User* def = new User(root.c_str(), DEFAULT_USER_DIR, nullptr);
        def->load();
        delete def;
    }
    ASSERT_EQ(as(kAlice, [&] { return loadOwnSettings(root); }), 0);
    const std::string alices = root + "/" + kAlice + "/Tolvane.ini";
    ASSERT_TRUE(isDir(root + "/" + kAlice));

    // He is in the group, so the token counts him a deny-only administrator.
    const uid_t sudoerUid = getpwnam(kSudoer)->pw_uid;
    ASSERT_EQ(as(kSudoer, [&] {
                  gid_t groups[64];
                  const int n = getgroups(64, groups);
                  for (int i = 0; i < n; ++i)
                      if (groups[i] == sudoGid)
                          return geteuid() == sudoerUid ? 0 : 2;
                  return 1;
              }),
              0);

    struct Case {
        const char* what;
        std::function<int()> attempt;  // 0 when refused
    };
    const Case cases[] = {
        {"list the root",
         [&] {
             DIR* d = opendir(root.c_str());
             if (d)
                 closedir(d);
             return d ? 1 : 0;
         }},
        {"list Alice's directory",
         [&] {
             DIR* d = opendir((root + "/" + kAlice).c_str());
             if (d)
                 closedir(d);
             return d ? 1 : 0;
         }},
        {"read Alice's settings", [&] { return failsWith(open(alices.c_str(), O_RDONLY), EACCES); }},
        {"change the defaults",
         [&] { return failsWith(open((root + "/" + DEFAULT_USER_DIR + "/Tolvane.ini").c_str(), O_WRONLY), EACCES); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(as(kSudoer, c.attempt), 0);
    }

    // ... and registering the provider still needs a real administrator.
    const std::string lib = machine + "/Tolvane.dll";
    writeFile(lib, "MZ");
    chmod(lib.c_str(), 0644);
    const std::string hiveBefore = readFile(hive());
    const Outcome r = runProgram(kSudoer, {"/installFSP", lib});
    EXPECT_EQ(r.code, 255);
    EXPECT_NE(r.err.find("FaxRegisterServiceProvider failed (5)"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(hive()), hiveBefore);
}
