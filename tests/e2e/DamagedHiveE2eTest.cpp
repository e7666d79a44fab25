// The built program on a machine whose system.reg is damaged or left half-written: it
// says once, on standard error, which file and line are damaged and that the file was
// left as it was, while its own trace lines stay what they are; and a run killed in the
// middle of writing the hive leaves a temporary file that the next run clears (strace
// kills it at that moment; skipped without strace). The
// install actions run without a display; the dialog runs on the virtual display of
// the test run and its box is closed with a key sent by xdotool.
#include "KeyNames.h"
#include "MachineFixture.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/standin/registry.h"

namespace reg = standin::registry;

namespace {

class DamagedHive : public MachineFixture {
protected:
    using Outcome = Finished;

    // Runs the program with `args`, as an administrator; without a display unless
    // `display`, where every window of the program is closed as a user closes it
    // (Return for a box, Escape for the dialog).
    Outcome run(const std::vector<std::string>& args, bool display = false)
    {
        Launch launch;
        launch.exe = TOLVANE_PROGRAM;
        launch.args = args;
        launch.env = {{"TOLVANE_STANDIN_TOKEN", "admin"}};
        launch.display = display;
        launch.seconds = 20;
        if (display)
            launch.closeWindows = "^Tolvane";
        return runProgram(launch);
    }
};

}  // namespace

TEST_F(DamagedHive, EveryRunSaysOnceWhichFileAndLineAreDamaged)
{
    const std::string lib = machine + "/Tolvane.dll";
    writeFile(lib, "MZ");
    struct Hive {
        const char* what;
        std::string text;
        int line;
        const char* reason;
    };
    const Hive hives[] = {
        {"a line that is no key, value or comment",
         std::string("REGEDIT4\n\n[") + SETTINGS_ROOT_KEY + "]\n\"UserPath\"=\"C:\\\\T\"\n"
         "garbage\n",
         5, "not a key, a value or a comment"},
        {"a key nested 200,000 levels deep",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE" + [] {
             std::string path;
             for (int i = 0; i < 200000; ++i)
                 path += "\\a";
             return path;
         }() + "]\n",
         3, "a key is nested deeper than 512 levels"},
    };
    struct Run {
        const char* what;
        std::vector<std::string> args;
        bool display;
        std::string traceLine;   // the program's own line for the failure
        std::vector<std::string> windows;
    };
    const Run runs[] = {
        {"the dialog", {}, true, std::string("No key: ") + SETTINGS_ROOT_KEY, {"Tolvane"}},
        {"/installConfig", {"/installConfig", machine + "/tree"}, false, "Couldn't set regisery for UserPath", {}},
        {"/installFSP", {"/installFSP", lib}, false, "FaxRegisterServiceProvider failed (1009)", {}},
    };
    const char* display = getenv("DISPLAY");
    for (const Hive& h : hives) {
        for (const Run& r : runs) {
            SCOPED_TRACE(std::string(r.what) + ", " + h.what);
            if (r.display && (!display || !*display)) {
                ADD_FAILURE() << "the dialog needs the display this test is run with";
                continue;
            }
            writeFile(hive(), h.text);
            unlink((driveC() + "/Tolvane-debug.log").c_str());
            const Outcome o = run(r.args, r.display);
            EXPECT_EQ(o.code, 255);
            EXPECT_EQ(o.windows, r.windows);

            // Standard error: the explanation on a line of its own, once.
            const std::string said = "tolvane: registry hive " + hive() + " is damaged at line " +
                                     std::to_string(h.line) + ": " + h.reason + "; the file was left as it was";
            const std::vector<std::string> errLines = linesOf(o.err);
            EXPECT_EQ(std::count(errLines.begin(), errLines.end(), said), 1) << o.err.substr(0, 2000);
            EXPECT_EQ(o.err.find("is damaged"), o.err.rfind("is damaged")) << o.err.substr(0, 2000);

            // The trace file is the program's own, with its line for the failure.
            const std::vector<std::string> trace = linesOf(traceFile());
            EXPECT_NE(std::find(trace.begin(), trace.end(), r.traceLine), trace.end()) << traceFile();
            EXPECT_EQ(traceFile().find("damaged"), std::string::npos) << traceFile();
            if (!r.display) {
                // Without the explanation, standard error holds the trace lines after
                // the start-up lines, as in any run.
                std::string rest = o.err;
                const size_t at = rest.find("\n" + said + "\n");
                ASSERT_NE(at, std::string::npos);
                rest.erase(at, said.size() + 2);
                std::string joined;
                for (size_t i = 4 + r.args.size(); i < trace.size(); ++i)   // after the start-up lines
                    joined += trace[i];
                EXPECT_EQ(rest, joined);
            }
            EXPECT_TRUE(readFile(hive()) == h.text) << "the damaged hive was changed";
            EXPECT_EQ(hiveTemporaries(machine), std::vector<std::string>{});
        }
    }
}

TEST_F(DamagedHive, ARunKilledWhileWritingTheHiveLeavesNothingForLong)
{
    // A hive of some 600 KB. The run is killed (SIGKILL, sent by strace) when it has
    // written its temporary file whole and is about to rename it over the hive.
    if (quiet("strace -o /dev/null true") != 0)
        GTEST_SKIP() << "needs strace to kill the program at the moment it renames the new hive";
    ASSERT_TRUE(growHive(200 * 1024));
    const std::string before = readFile(hive());
    const std::string root = machine + "/tree";

    for (int killed = 0; killed < 2; ++killed) {
        SCOPED_TRACE("killed run " + std::to_string(killed + 1));
        Launch launch;
        launch.exe = "/usr/bin/strace";
        launch.args = {"-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                       "-e", "inject=rename,renameat,renameat2:signal=KILL", TOLVANE_PROGRAM,
                       "/installConfig", root};
        launch.env = {{"TOLVANE_STANDIN_TOKEN", "admin"}};
        launch.seconds = 20;
        const Outcome o = runProgram(launch);
        EXPECT_EQ(o.code, 128 + SIGKILL);
        EXPECT_NE(traceFile().find(std::string("Creating Registry Key: ") + SETTINGS_ROOT_KEY),
                  std::string::npos)
            << traceFile();
        // Its file that was never renamed alone is left (a killed run clears one killed
        // before); the hive is the one before.
        EXPECT_EQ(hiveTemporaries(machine).size(), 1u);
        EXPECT_TRUE(readFile(hive()) == before);
    }

    const Outcome o = run({"/installConfig", root});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(hiveTemporaries(machine), std::vector<std::string>{});
    std::string userPath;
    EXPECT_TRUE(reg::getString(SETTINGS_ROOT_SUBKEY, "UserPath", userPath));
    EXPECT_EQ(userPath, root);
    reg::read([](const reg::Hive& h) {
        const reg::Value* v = h.value("SOFTWARE\\Big", "blob");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->bytes, std::vector<uint8_t>(200 * 1024, 0x5a));
    });
}
