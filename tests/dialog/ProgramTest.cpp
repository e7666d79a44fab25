// The built program run as a user runs it, on a fresh machine under the virtual display
// of the test run: its start-up lines, the dialog or the not-installed box, and its exit
// code. Windows are closed the way a user closes them, with keys sent by xdotool.
#include "MachineFixture.h"
#include "Process.h"
#include "shell/Names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kProperties = "Tolvane 4.0 Properties";

class ProgramTest : public MachineFixture {
protected:
    using Run = Finished;

    // Runs the program with `args` on the display, with the environment changed by
    // `env` (a null value removes the variable). Every window of the program that
    // appears is closed, the properties dialog with Escape, any other with Return; when
    // `onDialog` is given it acts on the properties dialog (its X window id) the first
    // time instead. The run ends when the program does (at most 20 s).
    Run run(const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, const char*>>& env = {},
            const std::function<void(const std::string&)>& onDialog = nullptr)
    {
        Launch launch;
        launch.exe = TOLVANE_PROGRAM;
        launch.args = args;
        launch.display = true;
        for (const auto& [name, value] : env)
            launch.env.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        launch.seconds = 20;
        launch.closeWindows = ".";
        launch.onDialog = onDialog;
        return runProgram(launch);
    }

    void install()
    {
        fs::create_directories(driveC() + "/Tolvane");
        Run r = run({"/installConfig", "C:\\Tolvane"});
        ASSERT_EQ(r.code, 0);
    }
};

std::vector<std::string> startupLines(const std::vector<std::string>& words)
{
    std::vector<std::string> lines = {"Running Tolvane.exe",
                                      "argc = " + std::to_string(words.size() + 1), "argv = P",
                                      std::string(" argv[0] = ") + TOLVANE_PROGRAM};
    for (size_t i = 0; i < words.size(); ++i)
        lines.push_back(" argv[" + std::to_string(i + 1) + "] = " + words[i]);
    return lines;
}

bool startsWith(const std::vector<std::string>& lines, const std::vector<std::string>& head)
{
    return lines.size() >= head.size() && std::equal(head.begin(), head.end(), lines.begin());
}

}  // namespace

TEST_F(ProgramTest, NotInstalledShowsOneBoxAndEndsWithMinusOne)
{
    Run r = run({});
    EXPECT_EQ(r.code, 255);   // -1
    EXPECT_EQ(r.windows, std::vector<std::string>{"Tolvane"});
    const std::vector<std::string> lines = trace();
    EXPECT_TRUE(startsWith(lines, startupLines({})));
    const std::vector<std::string> rest(lines.begin() + std::min<size_t>(4, lines.size()), lines.end());
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "Constructed Tolvane()", "",
                        std::string("No key: ") + SETTINGS_ROOT_KEY,
                        "Tolvane(P)::RUN()", "Tolvane(P)::~Tolvane()", "***ALL DONE****"}));
}

TEST_F(ProgramTest, DialogRunsAndEndsWithMinusOne)
{
    // No argument; a switch without its second word; a first word that is no switch,
    // with a second word holding blanks. Each opens the dialog.
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {"/installConfig"}, {"/uninstall"}, {"/Install", "x"}, {"/other", "two words here"}};
    install();
    for (const auto& words : commandLines) {
        SCOPED_TRACE(words.empty() ? std::string("no argument") : words[0]);
        fs::remove(driveC() + "/Tolvane-debug.log");
        Run r = run(words);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.windows, std::vector<std::string>{"Tolvane 4.0 Properties"});
        const std::vector<std::string> lines = trace();
        EXPECT_TRUE(startsWith(lines, startupLines(words)));
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Tolvane(P)::RUN()"), lines.end());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "***ALL DONE****");
    }
}

namespace {

// xdotool on the dialog's window: a click at a point of the window, or typed text.
void clickAt(const std::string& id, int x, int y)
{
    system(("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1 2>/dev/null").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void typeInto(const std::string& id, const std::string& text)
{
    system(("xdotool windowfocus --sync " + id + " type '" + text + "' 2>/dev/null").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Where the dialog's controls are at its fixed size.
const int kOkX = 90, kOkY = 472;
const int kUserDefaultsTabX = 262, kTabY = 23;

std::string currentUserName()
{
    const passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "";
}

// Makes a file or directory immutable for the length of a scope.
class Immutable {
public:
    explicit Immutable(const std::string& path) : path_(path)
    {
        ok_ = system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
    }
    ~Immutable() { system(("chattr -i '" + path_ + "' 2>/dev/null").c_str()); }
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// OK with a page whose save fails: the failures are logged after the dialog has closed
// (the second try of the save), and the run must end with -1 and no crash; the refused
// write changes nothing on disk.
TEST_F(ProgramTest, FailedSaveOnOkEndsWithMinusOne)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "chattr needs root";
    struct Case {
        const char* what;
        std::string refused;     // made immutable (in the machine directory)
        bool userDefaultsPage;   // else the Server page
        std::string unchanged;   // a file the save must leave as it was
    };
    const std::vector<Case> cases = {
        {"registry key cannot be made", "system.reg", false, "system.reg"},
        {"defaults file write refused", std::string("drive_c/Tolvane/") + DEFAULT_USER_DIR, true,
         std::string("drive_c/Tolvane/") + DEFAULT_USER_DIR + "/Tolvane.ini"},
    };
    // No provider key yet: the Server page's save has to create it, and cannot.
    install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(driveC() + "/Tolvane-debug.log");
        std::string before;
        std::unique_ptr<Immutable> lock;
        Run r = run({}, {}, [&](const std::string& id) {
            // The pages are loaded (and the defaults file written) by now.
            before = readFile(machine + "/" + c.unchanged);
            lock.reset(new Immutable(machine + "/" + c.refused));
            if (c.userDefaultsPage)
                clickAt(id, kUserDefaultsTabX, kTabY);   // focus lands on "Fax Username"
            typeInto(id, "9");                               // else on "Fax Server:"
            clickAt(id, kOkX, kOkY);
        });
        ASSERT_TRUE(lock && lock->ok());
        EXPECT_EQ(r.code, 255);
        const std::vector<std::string> lines = trace();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "***ALL DONE****");
        EXPECT_TRUE(contains(lines, "Tolvane(P)::OnOK()"));
        EXPECT_EQ(readFile(machine + "/" + c.unchanged), before);
    }
}

// A settings file with lines the toolkit cannot read (an empty key) opens the dialog
// without any other window; its readable entries load, as the current user's file,
// written from what he inherits on his first run, shows.
TEST_F(ProgramTest, DamagedSettingsFileStillOpensTheDialog)
{
    const std::vector<std::string> damaged = {
        "[User]\nlogin=alice\n=x\nemail=alice@example.org\n",
        "=\n[User]\nlogin=alice\n=y\nemail=alice@example.org\n[Other]\n=z\n",
    };
    install();
    const std::string user = currentUserName();
    ASSERT_FALSE(user.empty());
    for (const std::string& content : damaged) {
        SCOPED_TRACE(content);
        fs::remove_all(driveC() + "/Tolvane/" + user);
        writeFile(driveC() + "/Tolvane/" + DEFAULT_USER_DIR + "/Tolvane.ini", content);
        Run r = run({});
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.windows, std::vector<std::string>{kProperties});
        const std::vector<std::string> own = linesOf(readFile(driveC() + "/Tolvane/" + user + "/Tolvane.ini"));
        EXPECT_TRUE(contains(own, "login=alice"));
        EXPECT_TRUE(contains(own, "email=alice@example.org"));
    }
}

// Every word reaches the start-up lines and the dispatch as given, also the words GTK
// takes for its own options when it starts.
TEST_F(ProgramTest, EveryWordReachesTheStartupLinesAndTheDispatch)
{
    struct Case {
        std::vector<std::string> words;
        std::string installLine;   // "" when the dialog opens
    };
    const std::vector<Case> cases = {
        {{"--name=abc", "/installXYZ", "foo"}, ""},
        {{"--sync", "--class=x", "/installConfig", "C:\\Tolvane"}, ""},
        {{"/installXYZ", "--name=abc"}, "Install \"/installXYZ\" \"--name=abc\""},
        {{"/installXYZ", "foo", "--gtk-debug=misc", "--sync"}, "Install \"/installXYZ\" \"foo\""},
    };
    install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        fs::remove(driveC() + "/Tolvane-debug.log");
        Run r = run(c.words);
        const std::vector<std::string> lines = trace();
        EXPECT_TRUE(startsWith(lines, startupLines(c.words)));
        if (c.installLine.empty()) {
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(r.windows, std::vector<std::string>{kProperties});
            EXPECT_TRUE(contains(lines, "Tolvane(P)::RUN()"));
        } else {
            EXPECT_TRUE(r.windows.empty());
            EXPECT_TRUE(contains(lines, c.installLine));
            EXPECT_FALSE(contains(lines, "Tolvane(P)::RUN()"));
        }
    }
}

// The install and uninstall forms open no window: a display that is set but cannot be
// opened changes nothing, as no display at all does.
TEST_F(ProgramTest, ActionsRunWhateverTheDisplay)
{
    const std::vector<const char*> displays = {":987", "unix:986.0", "", nullptr};
    for (const char* display : displays) {
        SCOPED_TRACE(display ? std::string("DISPLAY=") + display : std::string("no DISPLAY"));
        fs::remove_all(machine);
        fs::create_directories(driveC() + "/Users");
        const std::vector<std::pair<std::string, const char*>> env = {{"DISPLAY", display},
                                                                       {"WAYLAND_DISPLAY", nullptr}};
        Run r = run({"/installConfig", "C:\\Users"}, env);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(isDir(driveC() + "/Users/" + DEFAULT_USER_DIR));
        EXPECT_NE(readFile(hive()).find("\"UserPath\"=\"C:\\\\Users\""), std::string::npos);
        r = run({"/uninstall", "x"}, env);
        EXPECT_EQ(r.code, 0);
        const std::vector<std::string> lines = trace();
        EXPECT_TRUE(contains(lines, "Install \"/installConfig\" \"C:\\Users\""));
        EXPECT_TRUE(contains(lines, "Uninstall \"/uninstall\" \"x\""));
    }
}
