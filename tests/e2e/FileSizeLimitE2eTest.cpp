// The built program under a file-size limit (`ulimit -f`), started as a shell starts it,
// with the limit's signal at its default action: a write the limit stops fails as a
// write to a full disk does, and the program goes on. A settings save says "Couldn't
// Flush config" and leaves the old file and nothing beside it; a trace file larger than
// the limit gets no more lines and stops nothing; a registry write past the limit
// leaves the hive as it was. The dialog runs on the virtual display of the test run and
// is worked with keys and clicks sent by xdotool.
#include "KeyNames.h"
#include "MachineFixture.h"
#include "Process.h"
#include "shell/Names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/standin/registry.h"

namespace fs = std::filesystem;
namespace reg = standin::registry;

namespace {

const char* const kProps = "Tolvane 4.0 Properties";

// Where the dialog's controls are at its fixed size.
const int kGeneralTabX = 45, kTabY = 23;
const int kPasswordX = 155, kPasswordY = 208;
const int kApplyX = 280, kApplyY = 472;

void clickAt(const std::string& id, int x, int y)
{
    quiet("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void typeInto(const std::string& id, const std::string& text)
{
    quiet("xdotool windowfocus --sync " + id + " type '" + text + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

std::string currentUserName()
{
    const passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "";
}

// Waits for the program's message box (captioned "Tolvane") and answers it with Return,
// as the user does; false when none came within 5 seconds.
bool answerBox()
{
    for (int tries = 0; tries < 50; ++tries) {
        const std::string id = capture("xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | head -1");
        if (!id.empty())
            return quiet("xdotool windowfocus --sync " + id + " key Return") == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The entries of a directory whose names hold ".tmp-".
std::vector<std::string> temporaries(const std::string& dir)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(e.path().filename().string());
    return found;
}

class FileSizeLimit : public MachineFixture {
protected:
    Finished run(const std::vector<std::string>& args, rlim_t limit,
                 const std::function<void(const std::string&)>& onDialog = nullptr)
    {
        Launch launch;
        launch.exe = TOLVANE_PROGRAM;
        launch.args = args;
        launch.fileSizeLimit = limit;
        launch.seconds = 30;
        if (onDialog || args.empty()) {
            launch.display = true;
            launch.closeWindows = ".";
            launch.onDialog = onDialog;
        }
        return runProgram(launch);
    }

    std::string traceFileName() const { return driveC() + "/Tolvane-debug.log"; }
};

}  // namespace

// The user types a password on General and applies it, under a limit smaller than his
// settings file: the write fails, the box ("Couldn't Flush config", the one box a save
// of his own file shows) comes, and neither the new text nor a temporary file holding
// the password is left on disk. The trace file is one that takes no lines (a directory
// in its place) or one already larger than the limit.
TEST_F(FileSizeLimit, ASaveSaysCouldntFlushConfigAndLeavesTheOldFileAlone)
{
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_FAIL() << "the dialog needs the display this test is run with";
    fs::create_directories(driveC() + "/Tolvane");
    ASSERT_EQ(run({"/installConfig", "C:\\Tolvane"}, 0).code, 0);
    // The first dialog run makes the user's own file.
    ASSERT_EQ(run({}, 0).code, 255);
    const std::string user = currentUserName();
    const std::string dir = driveC() + "/Tolvane/" + user;
    const std::string own = dir + "/Tolvane.ini";
    // A job tag of 64 KB makes the file larger than the limit, which leaves room for
    // the program's output (a file too, which the limit holds to).
    std::string before = readFile(own);
    const size_t tag = before.find("jobtag=\n");
    ASSERT_NE(tag, std::string::npos) << before;
    before.replace(tag, 8, "jobtag=" + std::string(65536, 'j') + "\n");
    writeFile(own, before);
    ASSERT_NE(before.find("password="), std::string::npos) << before;

    const rlim_t kLimit = 32 * 1024;
    struct Case {
        const char* what;
        std::function<void()> traceFile;
    };
    const Case cases[] = {
        {"a trace file that takes no lines",
         [&] { fs::remove(traceFileName()); fs::create_directory(traceFileName()); }},
        {"a trace file larger than the limit",
         [&] { fs::remove_all(traceFileName()); writeFile(traceFileName(), std::string(kLimit, '.') + "\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.traceFile();
        const std::string traceBefore = readFile(traceFileName());
        bool box = false;
        const Finished r = run({}, kLimit, [&](const std::string& id) {
            clickAt(id, kGeneralTabX, kTabY);
            clickAt(id, kPasswordX, kPasswordY);
            typeInto(id, "s3cret");
            clickAt(id, kApplyX, kApplyY);
            box = answerBox();
        });
        EXPECT_EQ(r.code, 255);
        EXPECT_TRUE(box) << "no box after Apply";
        EXPECT_EQ(r.windows, std::vector<std::string>{kProps});   // closed after the box
        EXPECT_EQ(readFile(own), before);
        EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
        EXPECT_EQ(readFile(traceFileName()), traceBefore);
    }
}

// With a trace file larger than the limit, the install actions do their work: the
// trace lines are left out, the registry is written.
TEST_F(FileSizeLimit, TheInstallActionsWorkWhenTheTraceFileIsLargerThanTheLimit)
{
    writeFile(driveC() + "/Tolvane.dll", "MZ");
    fs::create_directories(driveC() + "/Tolvane");
    std::string lines;
    while (lines.size() < 16384)
        lines += "a line of an earlier run\n";
    writeFile(traceFileName(), lines);
    // Room for the hive to grow, none for the trace file.
    const rlim_t limit = fs::file_size(hive()) + 4096;
    ASSERT_LT(limit, lines.size());

    const std::vector<std::vector<std::string>> commands = {
        {"/installConfig", "C:\\Tolvane"}, {"/installFSP", "C:\\Tolvane.dll"}, {"/uninstall", "x"},
        {"/installFSP", "C:\\Tolvane.dll"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const Finished r = run(command, limit);
        EXPECT_EQ(r.code, 0) << r.err.substr(0, 2000);
        EXPECT_EQ(readFile(traceFileName()), lines);
    }
    std::string value;
    EXPECT_TRUE(reg::getString(SETTINGS_ROOT_SUBKEY, "UserPath", value));
    EXPECT_EQ(value, "C:\\Tolvane");
    EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "ImageName", value));
    EXPECT_EQ(value, "C:\\Tolvane.dll");
    EXPECT_EQ(hiveTemporaries(machine), std::vector<std::string>{});
}

// A hive of some 600 KB cannot be written under a limit of 64 KB: the write fails as a
// registry write does, and neither the hive nor anything beside it changes.
TEST_F(FileSizeLimit, ARegistryWritePastTheLimitLeavesTheHiveAsItWas)
{
    ASSERT_TRUE(growHive(200 * 1024));
    const std::string before = readFile(hive());
    const Finished r = run({"/installConfig", machine + "/tree"}, 64 * 1024);
    EXPECT_EQ(r.code, 255) << r.err.substr(0, 2000);
    EXPECT_TRUE(contains(trace(), "Couldn't set regisery for UserPath")) << traceFile();
    EXPECT_TRUE(readFile(hive()) == before);
    EXPECT_EQ(hiveTemporaries(machine), std::vector<std::string>{});
}
