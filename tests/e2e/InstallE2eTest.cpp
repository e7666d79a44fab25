// The command-line install actions, run as an administrator would run them: the built
// program on a fresh stand-in machine with no display, checked through its exit code,
// its output, the trace file, system.reg and the ACLs that getfacl shows. When the
// tests run as root, two users made for the test show that the access rules keep one
// user's settings from another while both read the defaults.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "KeyNames.h"
#include "MachineFixture.h"
#include "Process.h"
#include "platform/standin/faxconfig.h"
#include "platform/standin/machine.h"
#include "platform/standin/registry.h"
#include "platform/winapi.h"
#include "shell/User.h"

namespace reg = standin::registry;

namespace {


using Outcome = Finished;

std::string program()
{
    const char* exe = getenv("TOLVANE_EXE");
    return exe ? exe : "";
}

// getfacl's view of a directory: its access and default entries, numeric ids.
std::string getfacl(const std::string& path)
{
    return shellOutput("getfacl --omit-header --numeric --absolute-names '" + path + "' 2>&1");
}

// The ACLs the two descriptor strings map to: Administrators and the system are both
// root (user 0); every user may add to the root, which is sticky.
std::string rootAcl()
{
    return "user::-wx\nuser:0:rwx\ngroup::-wx\nmask::rwx\nother::-wx\n"
           "default:user::rwx\ndefault:user:0:rwx\ndefault:group::---\n"
           "default:mask::rwx\ndefault:other::---\n\n";
}

std::string defaultsAcl()
{
    return "user::r-x\nuser:0:rwx\ngroup::r-x\nmask::rwx\nother::r-x\n"
           "default:user::r-x\ndefault:user:0:rwx\ndefault:group::r-x\n"
           "default:mask::rwx\ndefault:other::r-x\n\n";
}

class InstallE2e : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        ASSERT_FALSE(program().empty()) << "TOLVANE_EXE names the program under test";
        standin::machineDir();  // a seeded machine, so system.reg can be compared
        seededHive = readFile(hive());
    }

    // Runs the program with `args`, no display (unless `display`), in `cwd`, with an
    // administrator's token unless `env` says otherwise, whoever runs the tests.
    Outcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
            const std::string& cwd = "", bool display = false)
    {
        Launch launch;
        launch.exe = program();
        launch.args = args;
        launch.env = {{"TOLVANE_STANDIN_TOKEN", "admin"}};
        for (const auto& e : env)
            launch.env.emplace_back(e.first, e.second);
        launch.cwd = cwd;
        launch.display = display;
        return runProgram(launch);
    }

    // The trace lines of the last run: what follows its start-up lines. Checks on the
    // way that the start-up lines come first and that the debugger output (standard
    // error) carries exactly these lines.
    std::vector<std::string> actionLines(const Outcome& r, size_t argc)
    {
        std::vector<std::string> lines = linesOf(traceFile());
        const size_t startup = 3 + argc;
        EXPECT_GE(lines.size(), startup);
        if (lines.size() < startup)
            return {};
        EXPECT_EQ(lines[0], "Running Tolvane.exe");
        EXPECT_EQ(lines[1], "argc = " + std::to_string(argc));
        lines.erase(lines.begin(), lines.begin() + startup);
        std::string joined;
        for (const std::string& l : lines)
            joined += l;
        EXPECT_EQ(r.err, joined);
        EXPECT_EQ(r.out, "");
        return lines;
    }

    std::string userPath()
    {
        std::string value;
        return reg::getString(SETTINGS_ROOT_SUBKEY, "UserPath", value) ? value : "(none)";
    }

    void setFaxStart(uint32_t start)
    {
        reg::update([&](reg::Hive& h) {
            return h.setValue(standin::faxconfig::kServiceKey, standin::faxconfig::kServiceStart,
                              reg::dwordValue(start));
        });
    }

    std::string seededHive;
};

}  // namespace

TEST_F(InstallE2e, InstallConfigMakesTheTreeWithItsAccessRules)
{
    const std::string root = machine + "/tree";
    const Outcome r = run({"/installConfig", root});
    EXPECT_EQ(r.code, 0);
    const std::vector<std::string> lines = actionLines(r, 3);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Install \"/installConfig\" \"" + root + "\"");
    EXPECT_EQ(lines.back(), std::string("Creating Registry Key: ") + SETTINGS_ROOT_KEY);

    EXPECT_EQ(userPath(), root);
    EXPECT_EQ(getfacl(root), rootAcl());
    EXPECT_EQ(getfacl(root + "/" + DEFAULT_USER_DIR), defaultsAcl());
    struct stat st;
    ASSERT_EQ(stat(root.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_ISVTX) << "the root is sticky";
}

// A second run, or a run on a tree made by hand, gives the tree its rules again: that is
// how an administrator repairs rights that someone changed.
TEST_F(InstallE2e, SecondRunGivesAnExistingTreeItsRules)
{
    const std::string root = machine + "/tree";
    ASSERT_EQ(run({"/installConfig", root}).code, 0);
    shellOutput("setfacl -m u:65534:rwx '" + root + "' '" + root + "/" + DEFAULT_USER_DIR + "'");
    ASSERT_NE(getfacl(root), rootAcl());

    unlink((driveC() + "/Tolvane-debug.log").c_str());
    const Outcome r = run({"/installConfig", root});
    EXPECT_EQ(r.code, 0);
    const std::vector<std::string> lines = actionLines(r, 3);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed CreateDirectory: 183 - " + root), lines.end());
    EXPECT_EQ(getfacl(root), rootAcl());
    EXPECT_EQ(getfacl(root + "/" + DEFAULT_USER_DIR), defaultsAcl());
    EXPECT_EQ(userPath(), root);

    // A tree made by hand and opened to every user gets the same rules.
    const std::string other = machine + "/byhand";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((other + "/" + DEFAULT_USER_DIR).c_str(), 0755), 0);
    chmod(other.c_str(), 01777);
    chmod((other + "/" + DEFAULT_USER_DIR).c_str(), 0777);
    EXPECT_EQ(run({"/installConfig", other}).code, 0);
    EXPECT_EQ(userPath(), other);
    EXPECT_EQ(getfacl(other), rootAcl());
    EXPECT_EQ(getfacl(other + "/" + DEFAULT_USER_DIR), defaultsAcl());
    struct stat st;
    ASSERT_EQ(stat(other.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_ISVTX) << "the root is sticky";
}

TEST_F(InstallE2e, InstallConfigFailuresLeaveTheRegistryAlone)
{
    const std::string tooLong = machine + "/" + std::string(300, 'x');
    struct Case {
        const char* what;
        std::string root;
        std::string failure;  // the last trace line
    };
    const Case cases[] = {
        {"missing parent", machine + "/missing/tree", "Failed Creating path: " + machine + "/missing/tree"},
        {"empty argument", "", "Failed Creating path: "},
        {"path too long", tooLong, "Failed Creating path: " + tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink((driveC() + "/Tolvane-debug.log").c_str());
        const Outcome r = run({"/installConfig", c.root});
        EXPECT_EQ(r.code, 255);
        const std::vector<std::string> lines = actionLines(r, 3);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.failure);
        EXPECT_EQ(readFile(hive()), seededHive);
    }
    EXPECT_FALSE(isDir(machine + "/missing"));
    EXPECT_FALSE(isDir(tooLong));
}

// A part that fails after the root was made: the command still ends with -1, and the
// registry is left as it was.
TEST_F(InstallE2e, InstallConfigFailuresAfterTheRootWasMadeEndWithMinusOne)
{
    // A root that just fits the 8-bit path limit leaves no room for "/__DEFAULT__".
    const std::string longRoot = machine + "/" + std::string(MAX_PATH - 2 - machine.size(), 'r');
    const std::string root = driveC() + "/tree";
    struct Case {
        const char* what;
        std::string root;
        bool needsRoot;          // to make the machine directory immutable
        bool defaultsMade;
        std::string failure;     // the last trace line
    };
    const Case cases[] = {
        {"defaults cannot be made", longRoot, false, false,
         "Failed Creating path: " + longRoot + "/" + DEFAULT_USER_DIR},
        // The registry file is replaced through a file beside it, which an immutable
        // machine directory refuses.
        {"UserPath cannot be written", root, true, true, "Couldn't set regisery for UserPath"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            std::printf("skipped \"%s\": chattr needs root\n", c.what);
            continue;
        }
        unlink((driveC() + "/Tolvane-debug.log").c_str());
        const bool immutable = c.needsRoot && quiet("chattr +i '" + machine + "'") == 0;
        ASSERT_EQ(immutable, c.needsRoot);
        const Outcome r = run({"/installConfig", c.root});
        if (immutable)
            quiet("chattr -i '" + machine + "'");
        EXPECT_EQ(r.code, 255);
        const std::vector<std::string> lines = actionLines(r, 3);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.failure);
        EXPECT_TRUE(isDir(c.root));
        EXPECT_EQ(isDir(c.root + "/" + DEFAULT_USER_DIR), c.defaultsMade);
        EXPECT_EQ(readFile(hive()), seededHive);
        EXPECT_TRUE(hiveTemporaries(machine).empty());
    }
}

TEST_F(InstallE2e, RootTextIsKeptAsGiven)
{
    // Relative to the current directory.
    Outcome r = run({"/installConfig", "rel"}, {}, machine);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(isDir(machine + "/rel/" + DEFAULT_USER_DIR));
    EXPECT_EQ(userPath(), "rel");

    // A trailing separator stays, and the defaults path follows it with "/".
    const std::string root = machine + "/slash/";
    r = run({"/installConfig", root});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(isDir(machine + "/slash/" + DEFAULT_USER_DIR));
    EXPECT_EQ(userPath(), root);
    const std::vector<std::string> lines = linesOf(traceFile());
    EXPECT_NE(std::find(lines.begin(), lines.end(), " `-> Created DefaultConfig: " + root + "/" + DEFAULT_USER_DIR),
              lines.end());
}

TEST_F(InstallE2e, InstallFspRegistersTheProvider)
{
    struct Case {
        std::string arg;   // as given on the command line
        std::string file;  // where the library lies on this machine
    };
    const Case cases[] = {
        {machine + "/Tolvane.dll", machine + "/Tolvane.dll"},
        {"C:\\Program Files\\Tolvane\\Tolvane.dll", driveC() + "/Program Files/Tolvane/Tolvane.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        shellOutput("mkdir -p \"$(dirname '" + c.file + "')\"");
        writeFile(c.file, "MZ");
        unlink((driveC() + "/Tolvane-debug.log").c_str());
        const Outcome r = run({"/installFSP", c.arg});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(actionLines(r, 3), std::vector<std::string>{"Install \"/installFSP\" \"" + c.arg + "\""});
        std::string value;
        EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "ImageName", value));
        EXPECT_EQ(value, c.arg);
        EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "FriendlyName", value));
        EXPECT_EQ(value, "FAX Service Provider for Quenmar");
        EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "ProviderName", value));
        EXPECT_EQ(value, "Ordwell Tolvane");
    }
    // Registering touches neither the settings root key nor anything else.
    EXPECT_FALSE(reg::keyExists(SETTINGS_ROOT_SUBKEY));
}

// The path reaches the fax service as the same text: 8-bit in the machine's code page
// (UTF-8 here), through 16-bit text, and back.
TEST_F(InstallE2e, InstallFspKeepsANonAsciiPath)
{
    const std::string lib = machine + "/Fax \xc3\xa9t\xc3\xa9.dll";
    writeFile(lib, "MZ");
    const Outcome r = run({"/installFSP", lib});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(actionLines(r, 3), std::vector<std::string>{"Install \"/installFSP\" \"" + lib + "\""});
    std::string value;
    EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "ImageName", value));
    EXPECT_EQ(value, lib);
}

TEST_F(InstallE2e, InstallFspRefused)
{
    const std::string lib = machine + "/Tolvane.dll";
    writeFile(lib, "MZ");
    struct Case {
        const char* what;
        std::string arg;
        uint32_t start;
        const char* token;
        int error;
    };
    const Case cases[] = {
        {"no such file", machine + "/nothing.dll", 2, "admin", 2},
        {"stopped fax service", lib, 4, "admin", 1722},
        {"not an administrator", lib, 2, "user", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setFaxStart(c.start);
        const std::string hiveBefore = readFile(hive());
        unlink((driveC() + "/Tolvane-debug.log").c_str());
        const Outcome r = run({"/installFSP", c.arg}, {{"TOLVANE_STANDIN_TOKEN", c.token}});
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(actionLines(r, 3),
                  (std::vector<std::string>{"Install \"/installFSP\" \"" + c.arg + "\"",
                                            "FaxRegisterServiceProvider failed (" + std::to_string(c.error) + ")"}));
        EXPECT_EQ(readFile(hive()), hiveBefore);
    }
}

TEST_F(InstallE2e, UninstallRemovesTheProviderAndNothingElse)
{
    const std::string root = machine + "/tree";
    const std::string lib = machine + "/Tolvane.dll";
    writeFile(lib, "MZ");
    ASSERT_EQ(run({"/installConfig", root}).code, 0);
    ASSERT_EQ(run({"/installFSP", lib}).code, 0);
    // A user's settings, made as a user makes them.
    ASSERT_EQ(mkdir((root + "/someone").c_str(), 0777), 0);
    writeFile(root + "/someone/Tolvane.ini", "[User]\nlogin=x\n");
    // What the Server page adds to the provider's key.
    reg::update([](reg::Hive& h) {
        reg::Value v;
        v.text = "C:\\Tolvane.log";
        return h.setValue(PROVIDER_SUBKEY, "DebugFile", v) && h.createKey(std::string(PROVIDER_SUBKEY) + "\\0");
    });

    const std::vector<std::string> keyLines = {
        std::string("Looking for RegKey \"") + PROVIDER_KEY + "\"",
        std::string("Removing FSP RegKey: ") + PROVIDER_KEY,
    };
    unlink((driveC() + "/Tolvane-debug.log").c_str());
    Outcome r = run({"/uninstall", "x"});
    EXPECT_EQ(r.code, 0);
    std::vector<std::string> expected = {"Uninstall \"/uninstall\" \"x\""};
    expected.insert(expected.end(), keyLines.begin(), keyLines.end());
    EXPECT_EQ(actionLines(r, 3), expected);
    EXPECT_FALSE(reg::keyExists(PROVIDER_SUBKEY));

    // Once more: nothing is registered now; the key deletion still runs.
    unlink((driveC() + "/Tolvane-debug.log").c_str());
    r = run({"/uninstallAll", "again"});
    EXPECT_EQ(r.code, 0);
    expected = {"Uninstall \"/uninstallAll\" \"again\"", "Couldn't unregister Tolvane: 2"};
    expected.insert(expected.end(), keyLines.begin(), keyLines.end());
    EXPECT_EQ(actionLines(r, 3), expected);

    // The settings root key, UserPath, the tree and its files stay.
    EXPECT_EQ(userPath(), root);
    EXPECT_EQ(getfacl(root), rootAcl());
    EXPECT_TRUE(isDir(root + "/" + DEFAULT_USER_DIR));
    EXPECT_EQ(readFile(root + "/someone/Tolvane.ini"), "[User]\nlogin=x\n");
}

TEST_F(InstallE2e, OtherInstallWordsDoNothing)
{
    for (const char* word : {"/install", "/installconfig", "/installConfigX", "/installFSPX"}) {
        SCOPED_TRACE(word);
        unlink((driveC() + "/Tolvane-debug.log").c_str());
        const std::string target = machine + "/target";
        const Outcome r = run({word, target});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(actionLines(r, 3),
                  std::vector<std::string>{std::string("Install \"") + word + "\" \"" + target + "\""});
        EXPECT_FALSE(isDir(target));
        EXPECT_EQ(readFile(hive()), seededHive);
    }
}

// With a display, a switch without its second word opens the dialog: the controller's
// first line appears and no install line does.
TEST_F(InstallE2e, SwitchAloneOpensTheDialog)
{
    const char* display = getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "needs a display";
    bool shown = false;
    Launch launch;
    launch.exe = program();
    launch.args = {"/installConfig"};
    launch.display = true;
    launch.seconds = 15;
    launch.stopWhen = [&] { return shown = traceFile().find("Constructed Tolvane()") != std::string::npos; };
    runProgram(launch);
    EXPECT_TRUE(shown) << traceFile();
    const std::vector<std::string> lines = linesOf(traceFile());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "argc = 2");
    EXPECT_EQ(lines[4], " argv[1] = /installConfig");
    for (const std::string& l : lines)
        EXPECT_NE(l.rfind("Install ", 0), 0u) << l;
}

// ---------------------------------------------------------------------------------
// Two users made for the test, when running as root.

namespace {

const char* const kUsers[] = {"tolvane-e2e-a", "tolvane-e2e-b"};

TestUsers::List twoUsers() { return {{kUsers[0], ""}, {kUsers[1], ""}}; }

class TwoUsers : public WithTestUsers<InstallE2e, twoUsers> {
protected:
    // Runs `body` as the user `name` in a child process; its result is the exit code.
    int asUser(const char* name, const std::function<int()>& body) { return inChild(localUser(name), body); }
};

// The settings of the user the process runs as, made and loaded as the dialog does.
int loadOwnSettings(const std::string& root)
{
    wxInitializer init;
    User* user = new User(root.c_str(), getWindowsUserName(), DEFAULT_USER_DIR);
    user->load();
    delete user;
    return 0;
}

bool canRead(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return false;
    fclose(f);
    return true;
}

bool canList(const std::string& path)
{
    DIR* d = opendir(path.c_str());
    if (!d)
        return false;
    closedir(d);
    return true;
}

}  // namespace

TEST_F(TwoUsers, OneUserCannotReadAnothersSettings)
{
    const std::string root = machine + "/tree";
    ASSERT_EQ(run({"/installConfig", root}).code, 0);
    const std::string defaults = root + "/" + DEFAULT_USER_DIR + "/Tolvane.ini";
    {
        // The administrator's first load writes the defaults.
        wxInitializer init;
        User* def = new User(root.c_str(), DEFAULT_USER_DIR, nullptr);
        def->load();
        delete def;
    }
    ASSERT_TRUE(canRead(defaults));

    for (const char* name : kUsers)
        EXPECT_EQ(asUser(name, [&] { return loadOwnSettings(root); }), 0) << name;

    for (int me = 0; me < 2; ++me) {
        const char* self = kUsers[me];
        const char* other = kUsers[1 - me];
        SCOPED_TRACE(self);
        const std::string own = root + "/" + self + "/Tolvane.ini";
        const std::string others = root + "/" + other + "/Tolvane.ini";
        ASSERT_TRUE(canRead(own)) << "the user's own file was made";
        EXPECT_EQ(asUser(self, [&] { return canRead(own) ? 0 : 1; }), 0) << "reads his own settings";
        EXPECT_EQ(asUser(self, [&] { return canRead(defaults) ? 0 : 1; }), 0) << "reads the defaults";
        EXPECT_EQ(asUser(self, [&] { return canRead(others) ? 1 : 0; }), 0) << "cannot read the other's";
        EXPECT_EQ(asUser(self, [&] { return canList(root) ? 1 : 0; }), 0) << "cannot list the root";
        EXPECT_EQ(asUser(self, [&] { return canList(root + "/" + other) ? 1 : 0; }), 0);
        // ... nor change the defaults.
        EXPECT_EQ(asUser(self, [&] {
                      FILE* f = fopen(defaults.c_str(), "a");
                      if (f)
                          fclose(f);
                      return f ? 1 : 0;
                  }),
                  0);
    }
}
