#include "MachineFixture.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/standin/machine.h"
#include "platform/standin/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

void MachineFixture::SetUp()
{
    char templ[] = "/tmp/tolvane-machine-XXXXXX";
    char* dir = mkdtemp(templ);
    ASSERT_NE(dir, nullptr);
    machine = dir;
    setenv("TOLVANE_MACHINE", machine.c_str(), 1);
    standin::machineDir();   // seeded now, so that a case can put files on drive C: first
}

void MachineFixture::TearDown()
{
    std::error_code ec;
    // The error_code form keeps TearDown from throwing when the directory is gone or cannot be
    // removed in full.
    std::filesystem::remove_all(machine, ec);
    unsetenv("TOLVANE_MACHINE");
}

std::string MachineFixture::traceFile() const
{
    return readFile(driveC() + "/Tolvane-debug.log");
}

std::vector<std::string> MachineFixture::trace() const
{
    // For example "buf=0x7f3a10 next=(nil)" becomes "buf=P next=P"; only lowercase hex digits
    // match.
    static const std::regex address("0x[0-9a-f]+|\\(nil\\)");
    return linesOf(std::regex_replace(traceFile(), address, "P"));
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // An empty text gives no lines; a last line without a newline is still kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool isDir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<int> runTogether(int n, const std::function<int(int)>& child)
{
    std::vector<int> statuses;
    int go[2];
    if (pipe(go) != 0) {
        ADD_FAILURE() << "pipe failed";
        return statuses;
    }
    std::vector<pid_t> children;
    for (int i = 0; i < n; ++i) {
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        if (pid == 0) {
            // Each child drops its own copy of the write end, or that copy would keep its read
            // from ever seeing end of file.
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1);   // all start together when the pipe closes
            // _exit skips the exit handlers and test teardown the child inherited. Only the low 8
            // bits of the return reach the parent.
            _exit(child(i));
        }
        children.push_back(pid);
    }
    close(go[0]);
    // Nothing is written: closing the last write end gives every waiting child end of file at
    // once. Children forked before a failed fork are still let go and waited for.
    close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        statuses.push_back(status);
    }
    return statuses;
}

std::vector<std::string> hiveTemporaries(const std::string& machineDir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(machineDir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("system.reg.tmp-", 0) == 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives no defined order.
    std::sort(names.begin(), names.end());
    return names;
}

bool growHive(size_t bytes)
{
    namespace reg = standin::registry;
    return static_cast<bool>(reg::update([bytes](reg::Hive& h) {
        reg::Value v;
        v.type = reg::Type::Binary;
        v.bytes.assign(bytes, 0x5a);
        return h.createKey("SOFTWARE\\Big") && h.setValue("SOFTWARE\\Big", "blob", v);
    }));
}
