// The basic kernel32/advapi32 calls of the stand-in: version, user name, debugger
// output, file attributes and the last error.

#include "MachineFixture.h"

#include "platform/winapi.h"
#include "platform/standin/registry.h"
#include "platform/standin/security.h"
#include "platform/standin/username.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reg = standin::registry;

namespace {

// The fixture's machine starts with version 10.0, build 19045, in its registry, and the first
// version case relies on that without writing it.
class Kernel : public MachineFixture {};

// GetVersionExA reads its three numbers from this key; deleting the key makes the call fail.
const char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Writes all three values in one update. The build goes in as text and comes back as a number, for
// example "7601" becomes 7601. An ASSERT here ends only this helper, not the test.
void setVersion(uint32_t major, uint32_t minor, const std::string& build)
{
    ASSERT_TRUE(reg::update([&](reg::Hive& h) {
        h.setValue(kVersionKey, "CurrentMajorVersionNumber", reg::dwordValue(major));
        h.setValue(kVersionKey, "CurrentMinorVersionNumber", reg::dwordValue(minor));
        h.setValue(kVersionKey, "CurrentBuildNumber", reg::textValue(build));
        return true;
    }));
}

// The name of the effective uid, which GetUserNameA must report; an empty string means that uid
// has no passwd entry.
std::string effectiveUserName()
{
    struct passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "";
}

}  // namespace

TEST_F(Kernel, GetVersionExAReportsTheVersionKeptInTheRegistry)
{
    struct Case {
        uint32_t major, minor;
        const char* build;
        DWORD buildNumber;
    } cases[] = {{10, 0, "19045", 19045}, {6, 1, "7601", 7601}, {6, 3, "9600", 9600}};
    for (const Case& c : cases) {
        // Later cases overwrite the previous case's values, so the cases need no reset between
        // them.
        if (c.major != 10)
            setVersion(c.major, c.minor, c.build);

        OSVERSIONINFOA info;
        std::memset(&info, 0, sizeof info);
        info.dwOSVersionInfoSize = sizeof info;
        ASSERT_TRUE(GetVersionExA(&info)) << c.build;
        EXPECT_EQ(info.dwMajorVersion, c.major);
        EXPECT_EQ(info.dwMinorVersion, c.minor);
        EXPECT_EQ(info.dwBuildNumber, c.buildNumber);
        EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));

        OSVERSIONINFOEXA ex;
        // The 0xAB fill means the zeros later seen in szCSDVersion and wServicePackMajor, and the
        // 1 in wProductType, must have been written by the call.
        std::memset(&ex, 0xAB, sizeof ex);
        ex.dwOSVersionInfoSize = sizeof ex;
        ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
        EXPECT_EQ(ex.dwMajorVersion, c.major);
        EXPECT_EQ(ex.dwMinorVersion, c.minor);
        EXPECT_EQ(ex.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
        EXPECT_EQ(ex.szCSDVersion[0], '\0');
        EXPECT_EQ(ex.wServicePackMajor, 0);
        EXPECT_EQ(ex.wProductType, 1);   // a workstation
    }
}

TEST_F(Kernel, GetVersionExAFailsWithoutTheVersionKeyOrWithAWrongSize)
{
    OSVERSIONINFOEXA ex;
    std::memset(&ex, 0, sizeof ex);
    // A size that matches neither record is refused with ERROR_INVALID_PARAMETER, and
    // dwMajorVersion keeps the 0 from the memset.
    ex.dwOSVersionInfoSize = sizeof ex - 1;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ex.dwMajorVersion, 0u);

    // Without the version key, the call fails with ERROR_FILE_NOT_FOUND; the 0x5A fill and the
    // copy let the check compare every byte of the record.
    ASSERT_TRUE(reg::update([](reg::Hive& h) { return h.deleteKey(kVersionKey); }));
    OSVERSIONINFOA info;
    std::memset(&info, 0x5A, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    OSVERSIONINFOA before = info;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "the record is left as it was";
}

TEST_F(Kernel, GetUserNameACountsTheTerminatingNull)
{
    const std::string name = effectiveUserName();
    ASSERT_FALSE(name.empty());
    // The needed size counts the terminating null, so a five-letter name needs 6.
    const DWORD needed = static_cast<DWORD>(name.size() + 1);

    char buf[300];
    DWORD size = 0;
    SetLastError(0xdeadbeef);
    // A null buffer with size 0 fails but reports the needed size.
    EXPECT_FALSE(GetUserNameA(nullptr, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, needed);

    // One less than needed is still too small, because the null is counted.
    size = needed - 1;
    std::memset(buf, 'x', sizeof buf);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetUserNameA(buf, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, needed);
    EXPECT_EQ(buf[0], 'x') << "nothing written into a buffer that is too small";

    // Both exactly enough and a larger size succeed, and in both cases size is set to the count
    // that includes the null.
    for (DWORD given : {needed, DWORD(255)}) {
        size = given;
        ASSERT_TRUE(GetUserNameA(buf, &size)) << given;
        EXPECT_EQ(size, needed);
        EXPECT_EQ(std::string(buf), name);
    }
}

TEST_F(Kernel, GetUserNameAFailsForAUserWithoutAnAccount)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take on a user id without an account";
    // Starts at 54321 and steps up to the first uid that has no passwd entry.
    uid_t unknown = 54321;
    while (getpwuid(unknown))
        ++unknown;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // setresuid sets the real, effective and saved ids. Exit 3 marks a failed switch, 1 a call
        // that succeeded, and 2 a failure that set no error.
        if (setresuid(unknown, unknown, unknown) != 0)
            _exit(3);
        char buf[256];
        DWORD size = sizeof buf;
        if (GetUserNameA(buf, &size))
            _exit(1);
        _exit(GetLastError() != 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A name the password database may hold but Windows never gives would make the program
// save outside the settings root (".."), fail to save ("a/b") or read another file:
// GetUserNameA fails for it as for a user without an account, and leaves the buffer.
TEST_F(Kernel, GetUserNameARefusesNamesWindowsCannotHave)
{
    struct Case {
        const char* name;  // null: no passwd entry
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, false}, {"", false},       {".", false},      {"..", false},
        {"a/b", false},   {"/", false},      {"a\\b", false},   {"c:x", false},
        {"a*", false},    {"who?", false},   {"a\"b", false},   {"<a", false},
        {"a>", false},    {"a|b", false},    {"../x", false},   {"x/..", false},
        {"alice", true},  {"...", true},     {".hidden", true}, {"a.b", true},
        {"tva-x", true},  {"J\xc3\xb6rg", true}, {"a b", true},    {"a$", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(no entry)");
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        DWORD size = sizeof buf;
        SetLastError(0xdeadbeef);
        // userNameResult takes the name directly, so each name is tried without a real account.
        const BOOL ok = standin::userNameResult(c.name, buf, &size);
        EXPECT_EQ(bool(ok), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(std::string(buf), c.name);
            EXPECT_EQ(size, DWORD(std::strlen(c.name) + 1));
        } else {
            EXPECT_EQ(GetLastError(), DWORD(1332));
            EXPECT_EQ(buf[0], 'x');
            // A refused name reports error 1332, leaves the 'x' fill at buf[0] and leaves size as
            // it was given.
            EXPECT_EQ(size, DWORD(sizeof buf)) << "no size is reported for a name that is not there";
        }
    }
}

// The same through the real password database: users made for the test with names
// useradd takes only when told to accept bad names.
TEST_F(Kernel, GetUserNameARefusesSuchNamesFromThePasswordDatabase)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make test users";
    // Each name holds one character that Windows names cannot have, after a tva- prefix.
    const char* const names[] = {"tva-a/b", "tva-a\\b", "tva-a*b", "tva-a|b", "tva-a?b", "tva-a<b"};
    int tried = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        if (getpwnam(name))
            continue;  // someone else's: not ours to use or remove
        const std::string quoted = std::string("'") + name + "'";
        // --badname lets useradd take these names, -M makes no home directory and -N no group of
        // the same name.
        if (std::system(("useradd --badname -M -N -s /usr/sbin/nologin " + quoted + " >/dev/null 2>&1").c_str()) != 0)
            continue;  // useradd would not take it: nothing to try
        const struct passwd* pw = getpwnam(name);
        const uid_t uid = pw ? pw->pw_uid : 0;
        int status = -1;
        if (pw) {
            ++tried;
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (setresuid(uid, uid, uid) != 0)
                    _exit(3);
                char buf[256] = "untouched";
                DWORD size = sizeof buf;
                SetLastError(0xdeadbeef);
                if (GetUserNameA(buf, &size))
                    _exit(1);
                // The child exits 0 only when the call fails with 1332 and the buffer still reads
                // "untouched".
                _exit(GetLastError() == 1332 && std::strcmp(buf, "untouched") == 0 ? 0 : 2);
            }
            waitpid(pid, &status, 0);
        }
        // The user is removed whatever the child reported, before its status is checked.
        std::system(("userdel " + quoted + " >/dev/null 2>&1").c_str());
        if (pw) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
    // tried counts only the names whose account was made; with none, the test reports a skip
    // instead of a pass.
    if (tried == 0)
        GTEST_SKIP() << "useradd took none of the names";
}

TEST_F(Kernel, OutputDebugStringAWritesToStandardErrorUnchanged)
{
    // stderr is pointed at a temporary file for the four calls and then restored from the saved
    // descriptor. The fflush before each swap keeps buffered output with the descriptor it was
    // meant for.
    char path[] = "/tmp/tolvane-stderr-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    OutputDebugStringA("Tolvane(0x1)::OnOK()\n");
    OutputDebugStringA("no newline");
    OutputDebugStringA("");
    OutputDebugStringA(" - \xe9t\xe9 100%s");
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    // The expected text is the four strings joined as given: no newline is added, the empty string
    // adds nothing, and the %s and the 0xE9 bytes pass through unchanged.
    EXPECT_EQ(readFile(path), "Tolvane(0x1)::OnOK()\nno newline - \xe9t\xe9 100%s");
    unlink(path);
}

TEST_F(Kernel, GetFileAttributesATellsDirectoriesFilesAndWhatIsMissing)
{
    std::filesystem::create_directories(driveC() + "/sub");
    writeFile(driveC() + "/sub/f.txt", "x");
    struct Case {
        std::string path;
        DWORD attributes;
        DWORD error;
    } cases[] = {
        {"C:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"C:\\sub", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"c:/sub/", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"C:\\sub\\f.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {driveC() + "/sub/f.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {"C:\\sub\\missing.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"C:\\nodir\\missing.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"C:\\sub\\f.txt\\below", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    // Drive letters in either case, forward slashes, a trailing slash and a host path all resolve
    // under driveC(). A missing file in an existing directory gives ERROR_FILE_NOT_FOUND; a
    // missing directory, a path below a file or an empty path gives ERROR_PATH_NOT_FOUND.
    for (const Case& c : cases) {
        // The error is cleared first, so a successful call must leave it at 0.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesA(c.path.c_str()), c.attributes) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST_F(Kernel, TheLastErrorBelongsToEachThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seen = 99;
    // A new thread starts with a last error of 0, and its SetLastError does not reach the main
    // thread.
    std::thread other([&] {
        seen = GetLastError();
        SetLastError(ERROR_ALREADY_EXISTS);
    });
    other.join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(Kernel, CloseHandleReleasesTokensAndRefusesOnlyNull)
{
    // The count is compared with its value before, not with zero, so tokens opened elsewhere in
    // the process do not affect the check.
    const int before = standin::openTokenCount();
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_EQ(standin::openTokenCount(), before + 1);
    EXPECT_TRUE(CloseHandle(token));
    EXPECT_EQ(standin::openTokenCount(), before);
    // The current-process handle closes successfully; only null is refused, with
    // ERROR_INVALID_HANDLE.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}
