// The machine directory: where it lies, how a new one is seeded, and where Windows
// paths land in it.

#include "EnvGuard.h"
#include "MachineFixture.h"

#include "platform/hostpath.h"
#include "platform/standin/faxconfig.h"
#include "platform/standin/machine.h"
#include "platform/standin/registry.h"

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>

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

// A hive that others could write (a machine made before, or chmod'ed by hand) is 0644
// again after its next write; an existing machine directory keeps its mode.
TEST_F(Machine, AHiveWritableByOthersIsMendedOnItsNextWrite)
{
    ASSERT_EQ(::chmod(hive().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(machine.c_str(), 0711), 0);
    const mode_t old = ::umask(0);
    EXPECT_TRUE(reg::update([](reg::Hive& h) { return h.createKey("SOFTWARE\\Written"); }));
    ::umask(old);
    EXPECT_EQ(modeOf(hive()), 0644u);
    EXPECT_EQ(modeOf(machine), 0711u);
    EXPECT_TRUE(reg::keyExists("SOFTWARE\\Written"));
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
