// The install actions through their functions: the trace lines of every path, the
// directories, the registry, and the exit codes (the actions end the process, so those
// run as death tests in a child process).
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "KeyNames.h"
#include "MachineFixture.h"
#include "Process.h"
#include "install/Install.h"
#include "platform/dircheck.h"
#include "platform/standin/loader.h"
#include "platform/standin/machine.h"
#include "platform/standin/registry.h"
#include "platform/winapi.h"

namespace reg = standin::registry;

namespace {


// Expected lines are literal text in which "%p" stands for any pointer and "%d" for
// any decimal number.
std::regex pattern(const std::string& expected)
{
    // Turns an expected trace line into a regex: each "%p" becomes a hex pointer or "(nil)", each
    // "%d" an optionally signed decimal, and every other character is copied, with regex
    // metacharacters escaped. For example, " -> len: %d" becomes " -> len: -?[0-9]+".
    std::string re;
    for (size_t i = 0; i < expected.size(); ++i) {
        // compare clamps its count at the string's end, so at the last character it compares one
        // character against "%p" and simply fails to match.
        if (expected.compare(i, 2, "%p") == 0) {
            re += "(0x[0-9a-f]+|\\(nil\\))";
            // Together with the loop's own increment, this consumes both the '%' and the letter.
            ++i;
        } else if (expected.compare(i, 2, "%d") == 0) {
            re += "-?[0-9]+";
            ++i;
        } else {
            if (strchr("\\^$.|?*+()[]{}", expected[i]))
                re += '\\';
            re += expected[i];
        }
    }
    // Callers use regex_match, so the pattern must cover the whole line.
    return std::regex(re);
}

class Install : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        root = machine + "/settings";
        // The hive snapshot is taken after seeding, so the tests compare against the seeded hive,
        // not an empty one.
        standin::machineDir();  // seeds the machine
        hiveBefore = readFile(hive());
    }
    void TearDown() override
    {
        // Runs before the base teardown, so exports and modules hidden by the uninstall tests do
        // not carry into later tests.
        standin::unhideAll();
        MachineFixture::TearDown();
    }

    void expectTrace(const std::vector<std::string>& expected)
    {
        const std::vector<std::string> actual = linesOf(traceFile());
        // Checking the sizes first keeps the indexing below in range for both vectors; on a
        // mismatch the trace file's contents are printed.
        ASSERT_EQ(actual.size(), expected.size()) << traceFile();
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(std::regex_match(actual[i], pattern(expected[i])))
                << "line " << i << ": " << actual[i] << "\nexpected: " << expected[i];
    }

    std::string userPath()
    {
        std::string value;
        // "(none)" is the marker the tests compare against when no UserPath value is recorded.
        return reg::getString(SETTINGS_ROOT_SUBKEY, "UserPath", value) ? value : "(none)";
    }

    std::string root;
    std::string hiveBefore;
};

}  // namespace

TEST_F(Install, MalformedDescriptorMakesNoDirectory)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, FALSE};
    // The descriptor text lacks its closing parenthesis, so building the DACL must fail and leave
    // the pointer null.
    EXPECT_FALSE(CreateMyDACL(&sa, "D:PAI(A;OICI;GA;;;BA"));
    EXPECT_EQ(sa.lpSecurityDescriptor, nullptr);

    // "XX" is no right the parser knows, so no directory is made. The expected trace is the
    // failure above, this one, and the caller's message.
    EXPECT_FALSE(createSecuredDirectory(root.c_str(), "D:PAI(A;OICI;XX;;;BA)"));
    EXPECT_FALSE(isDir(root));
    expectTrace({
        " -> Failed to create Security Descriptor: 87",
        " -> Failed to create Security Descriptor: 87",
        "Failed CreateMyDACL",
    });
}

TEST_F(Install, CreatesTheTreeAndRecordsIt)
{
    // The trace order matters: the root is made closed first, then the defaults, then the root
    // gets its final rules, and the registry key is written last.
    ASSERT_TRUE(createUserConfig(root.c_str()));
    EXPECT_TRUE(isDir(root));
    EXPECT_TRUE(isDir(root + "/" + DEFAULT_USER_DIR));
    EXPECT_EQ(userPath(), root);
    const std::string def = root + "/" + DEFAULT_USER_DIR;
    expectTrace({
        "Creating UserConfig directory tree on " + root,
        "Creating UserConfig: " + root,
        " -> Security Descriptor: %p",
        " -> len: %d",
        "Freeing security descriptor: %p, %d",
        " - Applied \"" + std::string(userConfigClosedSddl) + "\" to " + root,
        " `-> Created UserConfig: " + root,
        "Creating DefaultConfig: " + def,
        " -> Security Descriptor: %p",
        " -> len: %d",
        "Freeing security descriptor: %p, %d",
        " - Applied \"" + std::string(defaultConfigSddl) + "\" to " + def,
        " `-> Created DefaultConfig: " + def,
        " - Applied \"" + std::string(userConfigSddl) + "\" to " + root,
        std::string("Creating Registry Key: ") + SETTINGS_ROOT_KEY,
    });

    // The size traced when freeing is the descriptor's length.
    const std::vector<std::string> lines = linesOf(traceFile());
    // lines[3] is " -> len: N" and lines[4] is "Freeing security descriptor: P, N". Taking the
    // text after the last space gives N from each, e.g. "48" from "..., 48".
    const std::string len = lines[3].substr(lines[3].rfind(' ') + 1);
    EXPECT_EQ(lines[4].substr(lines[4].rfind(' ') + 1), len);
}

// Directories that are there already count as made, and get the rules they would have
// been made with, whatever rights they had.
TEST_F(Install, ExistingDirectoriesGetTheirRules)
{
    const std::string def = root + "/" + DEFAULT_USER_DIR;
    ASSERT_EQ(mkdir(root.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(def.c_str(), 0777), 0);
    // The root is made world-writable with the sticky bit, so the test shows that rules are
    // applied whatever rights the directories had.
    chmod(root.c_str(), 01777);
    chmod(def.c_str(), 0777);
    ASSERT_TRUE(createUserConfig(root.c_str()));
    EXPECT_EQ(userPath(), root);
    const std::vector<std::string> lines = linesOf(traceFile());
    // 17 lines is the 15 of a fresh make plus one "Failed CreateDirectory: 183" line for each of
    // the two existing directories. That line falls just after " -> len", which shifts later
    // indexes by one and then by two.
    ASSERT_EQ(lines.size(), 17u) << traceFile();
    EXPECT_EQ(lines[4], "Failed CreateDirectory: 183 - " + root);
    EXPECT_EQ(lines[6], " - Applied \"" + std::string(userConfigClosedSddl) + "\" to " + root);
    EXPECT_EQ(lines[7], " `-> Created UserConfig: " + root);
    EXPECT_EQ(lines[11], "Failed CreateDirectory: 183 - " + def);
    EXPECT_EQ(lines[13], " - Applied \"" + std::string(defaultConfigSddl) + "\" to " + def);
    EXPECT_EQ(lines[14], " `-> Created DefaultConfig: " + def);
    EXPECT_EQ(lines[15], " - Applied \"" + std::string(userConfigSddl) + "\" to " + root);

    // The same rights as a tree the install made itself.
    const std::string fresh = machine + "/fresh";
    ASSERT_TRUE(createUserConfig(fresh.c_str()));
    // -c drops the header that names the file, so output for two different paths can be compared
    // directly; -n prints numeric ids.
    auto acl = [](const std::string& dir) { return shellOutput("getfacl -cpn '" + dir + "' 2>&1"); };
    EXPECT_EQ(acl(root), acl(fresh));
    EXPECT_EQ(acl(def), acl(fresh + "/" + DEFAULT_USER_DIR));
    EXPECT_TRUE(checkAdministratorsDirectory(def.c_str()).trusted()) << checkAdministratorsDirectory(def.c_str()).reason;
}

TEST_F(Install, RootThatCannotBeMadeEndsTheProcess)
{
    // The parent "missing" does not exist, so creating the root fails (code 3) and the process
    // ends before anything is written to the hive.
    const std::string orphan = machine + "/missing/settings";
    // The action runs in a death-test child; the parent then inspects the directories, the hive
    // and the trace that the child left behind.
    EXPECT_EXIT(createUserConfig(orphan.c_str()), ::testing::ExitedWithCode(255), "");
    EXPECT_FALSE(isDir(orphan));
    EXPECT_EQ(readFile(hive()), hiveBefore);
    expectTrace({
        "Creating UserConfig directory tree on " + orphan,
        "Creating UserConfig: " + orphan,
        " -> Security Descriptor: %p",
        " -> len: %d",
        "Failed CreateDirectory: 3 - " + orphan,
        "Freeing security descriptor: %p, %d",
        "Failed Creating path: " + orphan,
    });
}

TEST_F(Install, DefaultsThatCannotBeMadeKeepTheRoot)
{
    // A root that just fits the 8-bit limit leaves no room for "/__DEFAULT__".
    const std::string longRoot = machine + "/" + std::string(MAX_PATH - 2 - machine.size(), 'r');
    ASSERT_EQ(longRoot.size(), size_t(MAX_PATH - 1));
    EXPECT_FALSE(createUserConfig(longRoot.c_str()));
    EXPECT_TRUE(isDir(longRoot));
    // Nothing is recorded when the defaults cannot be made, even though the root exists.
    EXPECT_EQ(userPath(), "(none)");
    const std::vector<std::string> lines = linesOf(traceFile());
    ASSERT_GE(lines.size(), 2u);
    // The failure is three lines from the end: then comes the freeing line, then the final
    // message.
    EXPECT_EQ(lines[lines.size() - 3], "Failed CreateDirectory: 206 - " + longRoot + "/" + DEFAULT_USER_DIR);
    EXPECT_EQ(lines.back(), "Failed Creating path: " + longRoot + "/" + DEFAULT_USER_DIR);
}

TEST_F(Install, UserPathThatCannotBeWritten)
{
    // A damaged hive is never overwritten, so no value can be set.
    writeFile(hive(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\n\"broken\n");
    // The directories are still made; only recording UserPath fails. The last line must match the
    // trace text exactly as written.
    ASSERT_FALSE(createUserConfig(root.c_str()));
    EXPECT_TRUE(isDir(root));
    EXPECT_TRUE(isDir(root + "/" + DEFAULT_USER_DIR));
    EXPECT_EQ(linesOf(traceFile()).back(), "Couldn't set regisery for UserPath");
}

// The action itself: a tree that could not be finished ends the process with -1 (255),
// also when the part that failed comes after the root was made.
struct ActionCase {
    const char* name;
    // Run on the machine directory before the action, e.g. to damage the hive; null means no
    // preparation.
    void (*prepare)(const std::string& machine);
    bool longRoot;           // a root that just fits, leaving no room for its defaults
    int code;
    bool defaultsMade;
    // Builds the expected last trace line from the directory the action was given.
    std::string (*lastLine)(const std::string& root);   // the trace's last line
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class InstallAction : public Install, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(InstallAction, ATreeThatCouldNotBeFinishedEndsWithMinusOne)
{
    const ActionCase& c = GetParam();
    if (c.prepare)
        c.prepare(machine);
    // The same just-fitting root as in DefaultsThatCannotBeMadeKeepTheRoot.
    const std::string dir = c.longRoot ? machine + "/" + std::string(MAX_PATH - 2 - machine.size(), 'r') : root;
    // Taken after prepare, so a damaged hive counts as the state before the action; this shadows
    // the fixture's snapshot.
    const std::string hiveBefore = readFile(hive());
    EXPECT_EXIT(installAction("/installConfig", dir), ::testing::ExitedWithCode(c.code), "");
    EXPECT_TRUE(isDir(dir));
    EXPECT_EQ(isDir(dir + "/" + DEFAULT_USER_DIR), c.defaultsMade);
    const std::vector<std::string> lines = linesOf(traceFile());
    ASSERT_FALSE(lines.empty());
    // The action's first trace line quotes both the switch and the directory.
    EXPECT_EQ(lines.front(), "Install \"/installConfig\" \"" + dir + "\"");
    EXPECT_EQ(lines.back(), c.lastLine(dir));
    if (c.code == 0) {
        EXPECT_EQ(userPath(), dir);
    } else {
        EXPECT_EQ(readFile(hive()), hiveBefore) << "nothing was recorded";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Config, InstallAction,
    ::testing::Values(
        ActionCase{"Finished", nullptr, false, 0, true,
                   [](const std::string&) { return std::string("Creating Registry Key: ") + SETTINGS_ROOT_KEY; }},
        ActionCase{"DefaultsNotMade", nullptr, true, 255, false,
                   [](const std::string& root) { return "Failed Creating path: " + root + "/" + DEFAULT_USER_DIR; }},
        // A damaged hive is never overwritten, so UserPath cannot be set.
        ActionCase{"UserPathNotWritten",
                   [](const std::string& m) {
                       writeFile(m + "/system.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\n\"broken\n");
                   },
                   false, 255, true,
                   [](const std::string&) { return std::string("Couldn't set regisery for UserPath"); }}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

TEST_F(Install, UninstallWithoutTheUnregistrationFunction)
{
    // A subkey under the provider key; the uninstall must remove the whole key even when the
    // unregistration export is missing, and still exit with 0.
    reg::update([](reg::Hive& h) { return h.createKey(std::string(PROVIDER_SUBKEY) + "\\0"); });
    standin::hideExport("winfax.dll", "FaxUnregisterServiceProviderW", true);
    EXPECT_EXIT(DllUnregisterServer("/uninstall", "x"), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(reg::keyExists(PROVIDER_SUBKEY));
    expectTrace({
        "Uninstall \"/uninstall\" \"x\"",
        "DllUnregisterServer(): failed to GetProcAddr(FaxUnregisterServiceProviderW)",
        std::string("Looking for RegKey \"") + PROVIDER_KEY + "\"",
        std::string("Removing FSP RegKey: ") + PROVIDER_KEY,
    });
}

TEST_F(Install, UninstallWithoutTheFaxLibrary)
{
    reg::update([](reg::Hive& h) { return h.createKey(PROVIDER_SUBKEY); });
    // Without the library, the uninstall ends with 255 before looking at the registry, so the key
    // stays.
    standin::hideModule("winfax.dll", true);
    EXPECT_EXIT(DllUnregisterServer("/uninstall", "x"), ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(reg::keyExists(PROVIDER_SUBKEY));
    expectTrace({
        "Uninstall \"/uninstall\" \"x\"",
        "Uninstall failed to load winfax.dll: 126",
    });
}
