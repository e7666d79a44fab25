// The built program run as a user runs it, on a fresh machine under the virtual display
// of the test run: its start-up lines, the dialog or the not-installed box, and its exit
// code. Windows are closed the way a user closes them, with keys sent by xdotool.
#include "MachineFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Output of a shell command, without the last newline.
std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class ProgramTest : public MachineFixture {
protected:
    struct Run {
        int exitCode = -1000;            // as the shell sees it
        std::vector<std::string> windows;   // titles of the windows closed, in order
    };

    // Runs the program with `args`. Every window titled one of `titles` that appears is
    // closed with `key` ("Escape" for the dialog, "Return" for a box); the run ends
    // when the program does (at most 20 s).
    Run run(const std::vector<std::string>& args)
    {
        Run result;
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(TOLVANE_PROGRAM));
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TOLVANE_PROGRAM, argv.data());
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return result;
            }
            const std::string id = capture("xdotool search --onlyvisible --pid " +
                                           std::to_string(pid) + " --name '^Tolvane' 2>/dev/null | head -1");
            if (!id.empty()) {
                const std::string title = capture("xdotool getwindowname " + id);
                const char* key = title == "Tolvane" ? "Return" : "Escape";
                if (system(("xdotool windowfocus --sync " + id + " key " + key +
                            " 2>/dev/null").c_str()) == 0)
                    result.windows.push_back(title);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        return result;
    }

    void install()
    {
        fs::create_directories(driveC() + "/Tolvane");
        Run r = run({"/installConfig", "C:\\Tolvane"});
        ASSERT_EQ(r.exitCode, 0);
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
    EXPECT_EQ(r.exitCode, 255);   // -1
    EXPECT_EQ(r.windows, std::vector<std::string>{"Tolvane"});
    const std::vector<std::string> lines = trace();
    EXPECT_TRUE(startsWith(lines, startupLines({})));
    const std::vector<std::string> rest(lines.begin() + std::min<size_t>(4, lines.size()), lines.end());
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "Constructed Tolvane()", "",
                        "No key: HKEY_LOCAL_MACHINE\\SOFTWARE\\Ordwell Solutions\\Tolvane",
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
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.windows, std::vector<std::string>{"Tolvane 4.0 Properties"});
        const std::vector<std::string> lines = trace();
        EXPECT_TRUE(startsWith(lines, startupLines(words)));
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Tolvane(P)::RUN()"), lines.end());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "***ALL DONE****");
    }
}
