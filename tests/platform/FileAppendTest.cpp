// Appending to the trace file: a new file is 0644 whatever the umask, a link or a FIFO
// in its place is neither followed nor waited on, and a text past the file-size limit
// is left out whole without ending the process.

#include "MachineFixture.h"

#include "platform/fileappend.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class FileAppend : public MachineFixture {
protected:
    std::string file() const { return driveC() + "/Tolvane-debug.log"; }
};

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

}  // namespace

TEST_F(FileAppend, ANewFileIs0644WhateverTheUmaskAndAnExistingOneKeepsItsMode)
{
    struct Case {
        const char* what;
        mode_t umask;
        int existing;   // the mode of a file that is there already; -1: none
        mode_t mode;
    };
    const Case cases[] = {
        {"new, umask 000", 0, -1, 0644},    {"new, umask 022", 022, -1, 0644},
        {"new, umask 077", 077, -1, 0644},  {"existing 0600, umask 000", 0, 0600, 0600},
        {"existing 0666, umask 077", 077, 0666, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(file().c_str());
        if (c.existing >= 0) {
            writeFile(file(), "earlier\n");
            chmod(file().c_str(), (mode_t)c.existing);
        }
        const mode_t old = umask(c.umask);
        const bool written = appendToFile(file(), "one line\n");
        umask(old);
        EXPECT_TRUE(written);
        EXPECT_EQ(modeOf(file()), c.mode);
        EXPECT_EQ(readFile(file()), std::string(c.existing >= 0 ? "earlier\n" : "") + "one line\n");
    }
}

TEST_F(FileAppend, ALinkOrAFifoInPlaceOfTheFileIsNeitherFollowedNorWaitedOn)
{
    const std::string target = machine + "/target";
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool reader;   // a process reads the FIFO meanwhile
    };
    const std::vector<Case> cases = {
        {"a link to an existing file", [&] { writeFile(target, "kept\n"); symlink(target.c_str(), file().c_str()); }, false},
        {"a link to a file that does not exist", [&] { symlink(target.c_str(), file().c_str()); }, false},
        {"a FIFO nobody reads", [&] { mkfifo(file().c_str(), 0666); }, false},
        {"a FIFO a process reads", [&] { mkfifo(file().c_str(), 0666); }, true},
        {"a directory", [&] { mkdir(file().c_str(), 0755); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(target.c_str());
        rmdir(file().c_str());
        unlink(file().c_str());
        c.plant();
        const std::string before = readFile(target);
        pid_t reader = -1;
        if (c.reader) {
            reader = fork();
            ASSERT_GE(reader, 0);
            if (reader == 0) {
                // Tells what it read (nothing, when the writer left the FIFO alone).
                const int in = open(file().c_str(), O_RDONLY);
                char buf[64];
                const ssize_t n = in < 0 ? -1 : read(in, buf, sizeof buf);
                _exit(n == 0 ? 0 : 1);
            }
        }
        if (c.reader) {
            // The reader is waiting in its open for a writer: the append must not be one.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(appendToFile(file(), "a line of the trace\n"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(readFile(target), before);
        if (before.empty()) {
            EXPECT_NE(access(target.c_str(), F_OK), 0) << "made through the link";
        }
        if (c.reader) {
            // Let the reader go with a writer that writes nothing.
            const int w = open(file().c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                close(w);
            int status = 0;
            ASSERT_EQ(waitpid(reader, &status, 0), reader);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader got the line";
        }
    }
}

// With the signal of the limit at its default action, as in a process that did not
// ignore it: nothing is written that would cross the limit, so the process lives on.
TEST_F(FileAppend, ATextPastTheFileSizeLimitIsLeftOutWhole)
{
    writeFile(file(), std::string(995, 'x'));
    const std::vector<int> status = runTogether(1, [this](int) {
        signal(SIGXFSZ, SIG_DFL);
        const rlimit noCore{0, 0}, limit{1000, 1000};
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &limit);
        int failures = 0;
        failures += appendToFile(file(), "0123456789\n") ? 1 : 0;   // crosses the limit
        failures += appendToFile(file(), "abcd\n") ? 0 : 1;         // ends right at it
        failures += appendToFile(file(), "\n") ? 1 : 0;             // beyond it
        return failures;
    });
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(WIFEXITED(status[0]) && WEXITSTATUS(status[0]) == 0) << status[0];
    EXPECT_EQ(readFile(file()), std::string(995, 'x') + "abcd\n");
}
