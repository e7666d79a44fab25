// The machine directory: where it lies, how a new one is seeded, and where Windows
// paths land in it.

#include "EnvGuard.h"
#include "MachineFixture.h"

#include "platform/hostpath.h"
#include "platform/winapi.h"
#include "platform/standin/faxconfig.h"
#include "platform/standin/machine.h"
#include "platform/standin/registry.h"

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace reg = standin::registry;

namespace {

class Machine : public MachineFixture {};

uint32_t dwordAt(const char* key, const char* name)
{
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(reg::getDword(key, name, v)) << key << "\\" << name;
    return v;
}

std::string textAt(const char* key, const char* name)
{
    std::string v = "<missing>";
    EXPECT_TRUE(reg::getString(key, name, v)) << key << "\\" << name;
    return v;
}

}  // namespace

TEST_F(Machine, AnEmptyDirectoryIsSeededAsARunningWindows10WithAFaxService)
{
    using namespace standin::faxconfig;
    EXPECT_EQ(standin::machineDir(), machine);
    EXPECT_EQ(standin::driveC(), machine + "/drive_c");
    EXPECT_EQ(standin::hivePath(), machine + "/system.reg");
    EXPECT_TRUE(fs::is_directory(machine + "/drive_c"));
    EXPECT_EQ(readFile(hive()).rfind("REGEDIT4\n", 0), 0u);

    const char* version = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    EXPECT_EQ(dwordAt(version, "CurrentMajorVersionNumber"), 10u);
    EXPECT_EQ(dwordAt(version, "CurrentMinorVersionNumber"), 0u);
    EXPECT_EQ(textAt(version, "CurrentBuildNumber"), "19045");

    EXPECT_EQ(dwordAt(kServiceKey, kServiceStart), 2u);

    EXPECT_EQ(dwordAt(kConfigKey, kRetries), 3u);
    EXPECT_EQ(dwordAt(kConfigKey, kRetryDelay), 10u);
    EXPECT_EQ(dwordAt(kConfigKey, kDirtyDays), 30u);
    EXPECT_EQ(dwordAt(kConfigKey, kBranding), 1u);
    EXPECT_EQ(dwordAt(kConfigKey, kUseDeviceTsid), 1u);
    EXPECT_EQ(dwordAt(kConfigKey, kServerCp), 0u);
    EXPECT_EQ(dwordAt(kConfigKey, kPauseServerQueue), 0u);
    EXPECT_EQ(dwordAt(kConfigKey, kStartCheapHour), 20u);
    EXPECT_EQ(dwordAt(kConfigKey, kStartCheapMinute), 0u);
    EXPECT_EQ(dwordAt(kConfigKey, kStopCheapHour), 7u);
    EXPECT_EQ(dwordAt(kConfigKey, kStopCheapMinute), 0u);
    EXPECT_EQ(dwordAt(kConfigKey, kArchiveOutgoingFaxes), 0u);
    EXPECT_EQ(textAt(kConfigKey, kArchiveDirectory), "");
    EXPECT_EQ(textAt(kConfigKey, kInboundProfile), "");
}

TEST_F(Machine, AnExistingHiveIsKeptAndMissingParentsAreMade)
{
    writeFile(hive(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Mine]\n\"a\"=\"b\"\n\n");
    EXPECT_EQ(standin::machineDir(), machine);
    EXPECT_EQ(readFile(hive()), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Mine]\n\"a\"=\"b\"\n\n");
    EXPECT_TRUE(fs::is_directory(machine + "/drive_c"));

    const std::string deep = machine + "/one/two/three";
    EnvGuard var("TOLVANE_MACHINE", deep.c_str());
    EXPECT_EQ(standin::machineDir(), deep);
    EXPECT_TRUE(fs::is_directory(deep + "/drive_c"));
    EXPECT_TRUE(reg::keyExists("SYSTEM\\CurrentControlSet\\Services\\Fax"));
}

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// Only the owner changes the machine: otherwise any user could point UserPath at a
// directory of his own. Everyone may read it. Neither depends on the umask, and the
// directories made above the machine let nobody else write in them either.
TEST_F(Machine, ANewMachineHasFixedModesWhateverTheUmask)
{
    struct Case {
        mode_t umask;
        mode_t above;  // what the directories made above the machine get
    };
    const Case cases[] = {{0, 0755}, {022, 0755}, {002, 0755}, {077, 0700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        const std::string base = machine + "/u" + std::to_string(c.umask);
        const std::string dir = base + "/above/m";
        EnvGuard var("TOLVANE_MACHINE", dir.c_str());
        const mode_t old = ::umask(c.umask);
        const std::string made = standin::machineDir();
        // A write replaces the hive through a temporary file.
        const bool written =
            static_cast<bool>(reg::update([](reg::Hive& h) { return h.createKey("SOFTWARE\\Written"); }));
        ::umask(old);
        EXPECT_EQ(made, dir);
        EXPECT_TRUE(written);
        EXPECT_EQ(modeOf(dir), 0755u);
        EXPECT_EQ(modeOf(dir + "/drive_c"), 0755u);
        EXPECT_EQ(modeOf(dir + "/system.reg"), 0644u);
        EXPECT_EQ(modeOf(dir + "/system.reg.lock"), 0600u);   // the writers' alone
        EXPECT_EQ(modeOf(base + "/above"), c.above);
        EXPECT_EQ(modeOf(base), c.above);
        ::chmod(base.c_str(), 0755);
        ::chmod((base + "/above").c_str(), 0755);
    }
}

// A hive that others could write (a machine made before, or chmod'ed by hand): the
// machine's owner who is not root gets it 0644 again on his next write, and his machine
// directory keeps its mode; an administrator's run does not use such a machine at all
// and leaves it as it is.
TEST_F(Machine, AHiveWritableByOthersIsMendedByItsOwnerAndRefusedToRoot)
{
    const bool root = geteuid() == 0;
    const uid_t owner = root ? 4242 : geteuid();   // an ordinary uid that needs no passwd entry
    struct Case {
        const char* who;
        bool asRoot;
        bool written;
        mode_t hive;   // after the write
    };
    const Case cases[] = {{"the owner, not root", false, true, 0644}, {"root", true, false, 0666}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        if (c.asRoot && !root)
            continue;   // only root can be root
        ASSERT_EQ(::chmod(machine.c_str(), 0711), 0);   // the owner reaches his machine
        const std::string dir = machine + "/" + (c.asRoot ? "root" : "owner");
        ASSERT_EQ(::mkdir(dir.c_str(), 0711), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
        writeFile(dir + "/system.reg", readFile(hive()));
        ASSERT_EQ(::chmod((dir + "/system.reg").c_str(), 0666), 0);
        ASSERT_EQ(::mkdir((dir + "/drive_c").c_str(), 0755), 0);
        if (root && !c.asRoot) {
            ASSERT_EQ(std::system(("chown -R " + std::to_string(owner) + " '" + dir + "'").c_str()), 0);
        }
        EnvGuard var("TOLVANE_MACHINE", dir.c_str());
        const int code = runTogether(1, [&](int) {
            if (!c.asRoot && root && ::setuid(owner) != 0)
                return 98;
            ::umask(0);
            ::dup2(::open("/dev/null", O_WRONLY), 2);   // the refusal's line
            return reg::update([](reg::Hive& h) { return h.createKey("SOFTWARE\\Written"); }) ? 0 : 1;
        })[0];
        EXPECT_EQ(WEXITSTATUS(code), c.written ? 0 : 1);
        EXPECT_EQ(modeOf(dir + "/system.reg"), c.hive);
        EXPECT_EQ(modeOf(dir), 0711u);
        EXPECT_EQ(readFile(dir + "/system.reg").find("Written") != std::string::npos, c.written);
    }
}

TEST_F(Machine, TheLocationFollowsTheEnvironmentOnEveryCall)
{
    {
        EnvGuard m("TOLVANE_MACHINE", nullptr);
        EnvGuard x("XDG_DATA_HOME", (machine + "/xdg").c_str());
        EXPECT_EQ(standin::machineDir(), machine + "/xdg/tolvane/machine");
        {
            EnvGuard xdgEmpty("XDG_DATA_HOME", nullptr);
            EnvGuard home("HOME", (machine + "/home").c_str());
            EXPECT_EQ(standin::machineDir(), machine + "/home/.local/share/tolvane/machine");
            EXPECT_TRUE(fs::exists(machine + "/home/.local/share/tolvane/machine/system.reg"));
        }
    }
    EXPECT_EQ(standin::machineDir(), machine);
}

TEST_F(Machine, ProcessesSeedingAtOnceLeaveOneWholeHive)
{
    const std::string fresh = machine + "/fresh";
    EnvGuard var("TOLVANE_MACHINE", fresh.c_str());
    const std::vector<int> statuses = runTogether(6, [](int) {
        uint32_t v = 0;
        standin::machineDir();
        return reg::getDword("SOFTWARE\\Microsoft\\Fax", "Retries", v) && v == 3 ? 0 : 1;
    });
    ASSERT_EQ(statuses.size(), 6u);
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    reg::Hive h;
    EXPECT_TRUE(reg::Hive::parse(readFile(fresh + "/system.reg"), "system.reg", h));
    for (const auto& entry : fs::directory_iterator(fresh))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(Machine, WindowsPathsWithADriveLetterLandInDriveC)
{
    struct Case {
        const char* windows;
        std::string host;
    } cases[] = {
        {"C:\\a\\b", driveC() + "/a/b"},
        {"c:/x", driveC() + "/x"},
        {"C:\\Tolvane-debug.log", driveC() + "/Tolvane-debug.log"},
        {"C:\\dir\\", driveC() + "/dir/"},
        {"C:", driveC()},
        {"relative\\dir/file", "relative\\dir/file"},
        {"/abs/path", "/abs/path"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostPath(std::string(c.windows)), c.host) << c.windows;
    EXPECT_EQ(hostPath(wxString::FromUTF8("C:\\Gr\xc3\xbc\xc3\x9f" "e")), wxString::FromUTF8((driveC() + "/Gr\xc3\xbc\xc3\x9f" "e").c_str()));
}

// An administrator's run (root) uses only a machine that root owns, that is no link and
// that nobody else may write: one a user could change lets him choose what root reads,
// writes and creates. It says so once, on standard error, and goes on as with a
// registry it cannot read and without drive C:.
TEST_F(Machine, AnAdministratorsRunRefusesAMachineOthersControl)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, the only administrator on the stand-in";
    const uid_t user = 4242;   // an ordinary uid that needs no passwd entry
    const std::string elsewhere = machine + "/elsewhere";   // a root machine to point links at
    {
        EnvGuard var("TOLVANE_MACHINE", elsewhere.c_str());
        standin::machineDir();
    }
    struct Case {
        const char* what;
        const char* entry;   // "", "drive_c" or "system.reg"
        std::function<void(const std::string& path)> make;
        std::string why;     // after the entry's path
    };
    auto owned = [&](const std::string& p) { ASSERT_EQ(::lchown(p.c_str(), user, user), 0); };
    auto linked = [&](const char* to) {
        return [&elsewhere, to](const std::string& p) {
            fs::remove_all(p);
            ASSERT_EQ(::symlink((elsewhere + to).c_str(), p.c_str()), 0);
        };
    };
    auto mode = [](mode_t m) { return [m](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), m), 0); }; };
    const std::vector<Case> cases = {
        {"the directory is a user's", "", owned, "is owned by uid 4242, not by root"},
        {"the directory may be written by others", "", mode(0757),
         "may be written by its group or others (mode 0757)"},
        {"the directory may be written by its group", "", mode(0775),
         "may be written by its group or others (mode 0775)"},
        {"drive_c is a user's", "drive_c", owned, "is owned by uid 4242, not by root"},
        {"drive_c is a link", "drive_c", linked("/drive_c"), "is a symbolic link"},
        {"drive_c may be written by others", "drive_c", mode(01777),
         "may be written by its group or others (mode 1777)"},
        {"system.reg is a user's", "system.reg", owned, "is owned by uid 4242, not by root"},
        {"system.reg is a link", "system.reg", linked("/system.reg"), "is a symbolic link"},
        {"system.reg is a directory", "system.reg",
         [](const std::string& p) { fs::remove(p); fs::create_directory(p); }, "is not a plain file"},
        {"system.reg may be written by its group", "system.reg", mode(0664),
         "may be written by its group or others (mode 0664)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = machine + "/m" + std::to_string(n++);
        EnvGuard var("TOLVANE_MACHINE", dir.c_str());
        standin::machineDir();   // a machine as root makes it, then changed
        const std::string path = *c.entry ? dir + "/" + c.entry : dir;
        c.make(path);
        const std::string hiveBefore = readFile(dir + "/system.reg");

        testing::internal::CaptureStderr();
        std::string found;
        EXPECT_FALSE(standin::usableMachine(found));
        EXPECT_EQ(found, dir);
        const reg::Status read = reg::read([](const reg::Hive&) {});
        const reg::Status written = reg::update([](reg::Hive& h) { return h.createKey("SOFTWARE\\Written"); });
        const std::string made = hostPath(std::string("C:\\made"));
        const BOOL created = CreateDirectoryA("C:\\made", NULL);
        const DWORD createError = GetLastError();
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_EQ(said, "\nstandin_tests: an administrator's run refuses the machine directory " + dir + ": " +
                            path + " " + c.why + "\n");
        EXPECT_FALSE(read);
        EXPECT_EQ(read.code, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(written);
        EXPECT_EQ(written.code, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(made, std::string(standin::kNoDriveC) + "/made");
        EXPECT_FALSE(created);
        EXPECT_EQ(createError, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        EXPECT_FALSE(fs::exists(dir + "/drive_c/made"));
        EXPECT_FALSE(fs::exists(elsewhere + "/drive_c/made"));
        EXPECT_EQ(readFile(dir + "/system.reg"), hiveBefore);
        EXPECT_EQ(readFile(elsewhere + "/system.reg").find("Written"), std::string::npos);
    }
}

// Nothing is made in a machine directory an administrator's run refuses; a missing one
// is made and seeded as root's.
TEST_F(Machine, AnAdministratorsRunMakesNothingInARefusedMachine)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, the only administrator on the stand-in";
    const std::string dir = machine + "/users";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0);
    EnvGuard var("TOLVANE_MACHINE", dir.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(standin::driveC(), standin::kNoDriveC);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_empty(dir));

    const std::string fresh = machine + "/fresh/machine";
    EnvGuard other("TOLVANE_MACHINE", fresh.c_str());
    EXPECT_EQ(standin::driveC(), fresh + "/drive_c");
    EXPECT_TRUE(reg::keyExists(standin::kVersionKey));
}

// Any other user's run uses the machine as it finds it: he can do nothing there that he
// could not do himself.
TEST_F(Machine, AnotherUsersRunUsesAnyMachine)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    ASSERT_EQ(::chmod(machine.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(hive().c_str(), 0666), 0);
    const std::vector<int> status = runTogether(1, [](int) {
        if (::setuid(4242) != 0)
            return 98;
        std::string dir;
        return standin::usableMachine(dir) && standin::driveC() == dir + "/drive_c" &&
                       reg::keyExists(standin::kVersionKey)
                   ? 0
                   : 1;
    });
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(WIFEXITED(status[0]) && WEXITSTATUS(status[0]) == 0) << status[0];
}
