// An administrator's run on a machine directory that a user controls, as `su` without
// `-` or `sudo -E` gives it (TOLVANE_MACHINE kept from the user): the built program, as
// root, refuses it with one line on standard error and changes nothing, inside the
// machine or outside, whatever the user planted there. The machines are made by a local
// user made for the test (as root; skipped otherwise). Also: the trace file's mode.
#include "KeyNames.h"
#include "MachineFixture.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kEve = "tvm-eve";

TestUsers::List eve() { return {{kEve, ""}}; }

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// Every entry below `dir` with its owner, mode, size, time of change and link target.
std::vector<std::string> snapshot(const std::string& dir)
{
    return linesOf(shellOutput("find '" + dir + "' -printf '%p %U %m %s %T@ %l\\n' | sort"));
}

// The lines only `before` has ("- ...") and those only `after` has ("+ ...").
std::vector<std::string> changes(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    std::vector<std::string> out;
    for (const std::string& line : before)
        if (std::find(after.begin(), after.end(), line) == after.end())
            out.push_back("- " + line);
    for (const std::string& line : after)
        if (std::find(before.begin(), before.end(), line) == before.end())
            out.push_back("+ " + line);
    return out;
}

class AdminMachine : public WithTestUsers<MachineFixture, eve> {
protected:
    Finished run(const std::vector<std::string>& args, const std::string& dir,
                 const std::optional<Who>& who = std::nullopt)
    {
        Launch launch;
        launch.exe = TOLVANE_PROGRAM;
        launch.args = args;
        launch.env = {{"TOLVANE_MACHINE", dir}};
        launch.user = who;
        launch.seconds = 20;
        return runProgram(launch);
    }

    // Runs `body` as the user made for the test; true when it returned 0.
    bool asEve(const std::function<int()>& body) { return inChild(localUser(kEve), body) == 0; }
};

}  // namespace

TEST_F(AdminMachine, AMachineAUserControlsIsRefusedAndNothingIsChanged)
{
    const Who user = localUser(kEve);
    // The user's own directory, where she may make what she likes.
    const std::string home = machine + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), user.uid, user.gid), 0);
    // Root's files beside it, that she may neither read nor make.
    const std::string secret = machine + "/secret";
    writeFile(secret, "root alone reads this\n");
    chmod(secret.c_str(), 0600);
    const std::string rootMade = machine + "/made-by-root";

    const std::string owned = "is owned by uid " + std::to_string(user.uid) + ", not by root";
    struct Case {
        const char* what;
        std::function<std::string()> prepare;   // makes the machine; its directory
        std::string why;                        // its entry and the reason, after the directory
    };
    int n = 0;
    // A machine the user's own run made and seeded.
    auto usersMachine = [&] {
        const std::string dir = home + "/m" + std::to_string(n++);
        EXPECT_EQ(run({"/uninstall", "x"}, dir, user).code, 0);
        EXPECT_TRUE(isDir(dir + "/drive_c"));
        return dir;
    };
    const std::vector<Case> cases = {
        {"made and seeded by the user", usersMachine, owned},
        {"with a link as system.reg.lock to a file only root reads",
         [&] {
             const std::string dir = usersMachine();
             EXPECT_TRUE(asEve([&] {
                 unlink((dir + "/system.reg.lock").c_str());
                 return symlink(secret.c_str(), (dir + "/system.reg.lock").c_str());
             }));
             return dir;
         },
         owned},
        {"with a link as drive_c/Tolvane-debug.log to a file root would make",
         [&] {
             const std::string dir = usersMachine();
             EXPECT_TRUE(asEve([&] {
                 unlink((dir + "/drive_c/Tolvane-debug.log").c_str());
                 return symlink(rootMade.c_str(), (dir + "/drive_c/Tolvane-debug.log").c_str());
             }));
             return dir;
         },
         owned},
        {"root's, but open to every user's writes, with her own drive_c put in",
         [&] {
             const std::string dir = machine + "/open";
             EXPECT_EQ(run({"/uninstall", "x"}, dir).code, 0);
             chmod(dir.c_str(), 0777);
             EXPECT_TRUE(asEve([&] {
                 return rename((dir + "/drive_c").c_str(), (dir + "/old").c_str()) == 0 &&
                                mkdir((dir + "/drive_c").c_str(), 0755) == 0 &&
                                symlink(rootMade.c_str(), (dir + "/drive_c/Tolvane-debug.log").c_str()) == 0
                            ? 0
                            : 1;
             }));
             return dir;
         },
         "may be written by its group or others (mode 0777)"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"/installConfig", "C:\\Tolvane"}, {"/installFSP", "C:\\Tolvane.dll"}, {"/uninstall", "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = c.prepare();
        asEve([&] {
            writeFile(dir + "/drive_c/Tolvane.dll", "MZ");
            return 0;
        });
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(command[0]);
            const std::vector<std::string> before = snapshot(machine);
            const Finished r = run(command, dir);
            EXPECT_EQ(r.code, command[0] == "/uninstall" ? 0 : 255);
            const std::string said =
                "tolvane: an administrator's run refuses the machine directory " + dir + ": " + dir + " " + c.why;
            const std::vector<std::string> lines = linesOf(r.err);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1) << r.err;
            EXPECT_EQ(r.err.find("refuses"), r.err.rfind("refuses")) << r.err;
            EXPECT_EQ(changes(before, snapshot(machine)), std::vector<std::string>{});
            EXPECT_EQ(modeOf(secret), 0600u);
            EXPECT_NE(access(rootMade.c_str(), F_OK), 0) << "root made the file the user chose";
        }
    }
}

// The first run on a machine makes the trace file 0644, whatever its umask; a trace
// file that is there already keeps its mode.
TEST_F(AdminMachine, TheTraceFileIsMade0644WhateverTheUmask)
{
    struct Case {
        const char* what;
        mode_t umask;
        int existing;   // the mode of a trace file made before; -1: none
        mode_t mode;
    };
    const Case cases[] = {{"umask 000", 0, -1, 0644},
                          {"umask 077", 077, -1, 0644},
                          {"an existing 0600 file, umask 000", 0, 0600, 0600}};
    const std::string file = driveC() + "/Tolvane-debug.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(file.c_str());
        if (c.existing >= 0) {
            writeFile(file, "");
            chmod(file.c_str(), (mode_t)c.existing);
        }
        Launch launch;
        launch.exe = TOLVANE_PROGRAM;
        launch.args = {"/uninstall", "x"};
        launch.umask = c.umask;
        EXPECT_EQ(runProgram(launch).code, 0);
        EXPECT_EQ(modeOf(file), c.mode);
        EXPECT_NE(readFile(file).find("Uninstall \"/uninstall\" \"x\""), std::string::npos);
    }
}
