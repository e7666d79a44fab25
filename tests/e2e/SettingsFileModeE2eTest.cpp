// The rights a settings file has after a save, whatever the umask of the process that
// saved it: those the directory's default ACL gives a new file, as files inherit on
// Windows. The settings tree is made by the built program's /installConfig; the saves
// run as the administrator (the defaults) and as a user made for the test (his own
// file), under umask 000 and 077; a second user made for the test then tries to read
// and to rewrite each file.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <wx/init.h>

#include "MachineFixture.h"
#include "shell/User.h"

namespace {

const char* const kOwner = "tvs-owner";
const char* const kOther = "tvs-other";

std::string shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// A file's access entries as getfacl shows them, numeric ids, without the effective
// rights (the mask shows those).
std::string accessAcl(const std::string& path)
{
    return shell("getfacl --omit-header --numeric --absolute-names --no-effective --access '" + path + "' 2>&1");
}

// Runs `body` in a child process, as `user` (root when null) and with `mask` as its
// umask; the child's exit code.
int inChild(const char* user, mode_t mask, const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (user) {
            const struct passwd* pw = getpwnam(user);
            if (!pw || initgroups(user, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
                _exit(98);
        }
        umask(mask);
        const int null = open("/dev/null", O_WRONLY);   // the trace's debugger output
        dup2(null, 2);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The first load writes the file (it did not exist); a second save rewrites it.
int loadAndSave(const std::string& root, const char* userName, const char* defaultName)
{
    wxInitializer init;
    User user(root.c_str(), userName, defaultName);
    user.load();
    user.jobtag = "rewritten";
    user.save();
    return 0;
}

bool canOpen(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), flags);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// A file of the other user's own beside `path`, or `path` replaced by one.
bool canPlaceBeside(const std::string& path)
{
    const std::string mine = path + ".mine";
    const int fd = open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return false;
    close(fd);
    unlink(mine.c_str());
    return true;
}

struct ModeCase {
    const char* name;
    mode_t umask;
};

class SettingsFileMode : public MachineFixture, public ::testing::WithParamInterface<ModeCase> {
protected:
    static void SetUpTestSuite()
    {
        if (geteuid() != 0)
            return;
        for (const char* name : {kOwner, kOther}) {
            if (getpwnam(name))
                continue;   // left from an earlier run: use it, and leave it
            shell(std::string("useradd -M -N -s /usr/sbin/nologin ") + name + " 2>&1");
            if (getpwnam(name))
                created().push_back(name);
        }
    }
    static void TearDownTestSuite()
    {
        for (const std::string& name : created())
            shell("userdel " + name + " 2>&1");
        created().clear();
    }
    static std::vector<std::string>& created()
    {
        static std::vector<std::string> names;
        return names;
    }

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make test users and run as them";
        for (const char* name : {kOwner, kOther})
            if (!getpwnam(name))
                GTEST_SKIP() << "could not make the test user " << name;
        const char* exe = getenv("TOLVANE_EXE");
        ASSERT_TRUE(exe && *exe) << "TOLVANE_EXE names the program under test";
        MachineFixture::SetUp();
        chmod(machine.c_str(), 0711);   // the users reach the tree through it, nothing more
        root = machine + "/tree";
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY TOLVANE_STANDIN_TOKEN=admin '") +
                                    exe + "' /installConfig '" + root + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::string root;
};

TEST_P(SettingsFileMode, ASavedFileHasTheRightsItsDirectoryGivesWhateverTheUmask)
{
    const mode_t mask = GetParam().umask;
    const std::string defaults = root + "/__DEFAULT__/Tolvane.ini";
    const std::string own = root + "/" + kOwner + "/Tolvane.ini";
    ASSERT_EQ(inChild(nullptr, mask, [&] { return loadAndSave(root, "__DEFAULT__", nullptr); }), 0);
    ASSERT_EQ(inChild(kOwner, mask, [&] { return loadAndSave(root, kOwner, "__DEFAULT__"); }), 0);
    ASSERT_NE(readFile(defaults).find("jobtag=rewritten\n"), std::string::npos);
    ASSERT_NE(readFile(own).find("jobtag=rewritten\n"), std::string::npos);

    // What the directory's default ACL gives a file made there, made under the umask
    // nobody changed.
    for (const std::string& file : {defaults, own}) {
        SCOPED_TRACE(file);
        const std::string reference = file + ".reference";
        ASSERT_EQ(inChild(nullptr, 022, [&] {
                      const int fd = open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                      return fd < 0 ? 1 : (close(fd), 0);
                  }),
                  0);
        const std::string acl = accessAcl(file);
        EXPECT_NE(acl.find("other::"), std::string::npos) << acl;
        EXPECT_EQ(acl, accessAcl(reference));
        unlink(reference.c_str());
    }

    struct Access {
        const char* user;
        const std::string& file;
        bool reads;
    };
    const Access tries[] = {
        {kOther, defaults, true},   // every user inherits the defaults
        {kOther, own, false},       // nobody reads another user's password
        {kOwner, defaults, true},
    };
    for (const Access& a : tries) {
        SCOPED_TRACE(std::string(a.user) + " on " + a.file);
        EXPECT_EQ(inChild(a.user, 022, [&] { return canOpen(a.file, O_RDONLY) ? 0 : 1; }), a.reads ? 0 : 1);
        EXPECT_EQ(inChild(a.user, 022, [&] { return canOpen(a.file, O_WRONLY) ? 1 : 0; }), 0) << "rewrites it";
        EXPECT_EQ(inChild(a.user, 022, [&] { return canPlaceBeside(a.file) ? 1 : 0; }), 0)
            << "puts a file of his own beside it";
    }
    EXPECT_EQ(inChild(kOwner, 022, [&] { return canOpen(own, O_RDWR) ? 0 : 1; }), 0) << "his own file";
}

INSTANTIATE_TEST_SUITE_P(Umasks, SettingsFileMode,
                         ::testing::Values(ModeCase{"Umask000", 000}, ModeCase{"Umask077", 077},
                                           ModeCase{"Umask022", 022}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
