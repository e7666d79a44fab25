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
#include "Process.h"
#include "shell/User.h"
#include "shell/Names.h"

namespace {

const char* const kOwner = "tvs-owner";
const char* const kOther = "tvs-other";

// A file's access entries as getfacl shows them, numeric ids, without the effective
// rights (the mask shows those).
std::string accessAcl(const std::string& path)
{
    return shellOutput("getfacl --omit-header --numeric --absolute-names --no-effective --access '" + path + "' 2>&1");
}

// Runs `body` in a child process, as `user` (root when null) and with `mask` as its
// umask; the child's exit code.
int inChild(const char* user, mode_t mask, const std::function<int()>& body)
{
    return inChild(user ? std::optional<Who>(localUser(user)) : std::nullopt, body, mask);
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

TestUsers::List ownerAndOther() { return {{kOwner, ""}, {kOther, ""}}; }

class SettingsFileMode : public WithTestUsers<MachineFixture, ownerAndOther>,
                         public ::testing::WithParamInterface<ModeCase> {
protected:
    void SetUp() override
    {
        WithTestUsers::SetUp();
        if (IsSkipped())
            return;
        const char* exe = getenv("TOLVANE_EXE");
        ASSERT_TRUE(exe && *exe) << "TOLVANE_EXE names the program under test";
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
    const std::string defaults = root + "/" + DEFAULT_USER_DIR + "/Tolvane.ini";
    const std::string own = root + "/" + kOwner + "/Tolvane.ini";
    ASSERT_EQ(inChild(nullptr, mask, [&] { return loadAndSave(root, DEFAULT_USER_DIR, nullptr); }), 0);
    ASSERT_EQ(inChild(kOwner, mask, [&] { return loadAndSave(root, kOwner, DEFAULT_USER_DIR); }), 0);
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
