// The stand-in's check of an existing directory: only a real directory owned by the
// caller or by root is trusted with settings files. When the tests run as root, each
// case is checked by a child process running as an ordinary uid, so that "the caller",
// root and someone else are three different owners.
#include "MachineFixture.h"

#include "Process.h"
#include "platform/dircheck.h"
#include "platform/dirsecurity.h"
#include "platform/winapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

class DirCheck : public MachineFixture {};

// The verdict on `path` as `uid` sees it (in a child process when that is not us).
DirectoryCheck checkAs(uid_t uid, const std::string& path)
{
    if (uid == geteuid())
        return checkOwnDirectory(path.c_str());
    int fds[2];
    if (pipe(fds) != 0)
        return DirectoryCheck{DIRECTORY_UNREADABLE, "no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (setgid(uid) != 0 || setuid(uid) != 0)
            _exit(1);
        const DirectoryCheck c = checkOwnDirectory(path.c_str());
        const std::string out = std::to_string(int(c.verdict)) + " " + c.reason;
        if (write(fds[1], out.data(), out.size()) < 0)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    std::string in;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        in.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (in.empty())
        return DirectoryCheck{DIRECTORY_UNREADABLE, "child failed"};
    const size_t space = in.find(' ');
    return DirectoryCheck{DirectoryVerdict(std::stoi(in.substr(0, space))), in.substr(space + 1)};
}

}  // namespace

TEST_F(DirCheck, OnlyARealDirectoryOfTheCallerOrRootIsTrusted)
{
    const bool root = geteuid() == 0;
    const uid_t me = root ? 4242 : geteuid();   // an ordinary uid that needs no passwd entry
    const uid_t other = me + 1;
    // The child reaches the cases through the machine directory.
    chmod(machine.c_str(), 0711);
    const std::string dir = machine + "/t";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);

    auto makeDir = [](const std::string& p, uid_t owner) {
        ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
        ASSERT_EQ(lchown(p.c_str(), owner, owner), 0);
    };
    struct Case {
        const char* what;
        bool needsRoot;   // gives a directory to someone else
        std::function<void(const std::string&)> make;
        DirectoryVerdict verdict;
        const char* reason;   // a part of it
        const char* below = "";   // what is checked, below the case's path
    };
    const Case cases[] = {
        {"owned by the caller", false, [&](const std::string& p) { makeDir(p, me); }, DIRECTORY_TRUSTED, ""},
        {"owned by root", true, [&](const std::string& p) { makeDir(p, 0); }, DIRECTORY_TRUSTED, ""},
        {"owned by another uid", true, [&](const std::string& p) { makeDir(p, other); }, DIRECTORY_FOREIGN_OWNER,
         "(uid 4243), not to you, an administrator or the system"},
        {"symbolic link to the caller's own directory", false,
         [&](const std::string& p) {
             makeDir(p + ".real", me);
             ASSERT_EQ(symlink((p + ".real").c_str(), p.c_str()), 0);
             ASSERT_EQ(lchown(p.c_str(), me, me), 0);
         },
         DIRECTORY_LINK, "is a symbolic link or junction"},
        {"symbolic link to a root directory", false,
         [&](const std::string& p) { ASSERT_EQ(symlink("/", p.c_str()), 0); }, DIRECTORY_LINK,
         "symbolic link"},
        {"plain file", false,
         [&](const std::string& p) {
             writeFile(p, "x");
             ASSERT_EQ(chown(p.c_str(), me, me), 0);
         },
         DIRECTORY_NOT_A_DIRECTORY, "is not a directory"},
        {"missing", false, [](const std::string&) {}, DIRECTORY_MISSING, "does not exist"},
        {"below a directory the caller cannot search", true,
         [&](const std::string& p) {
             makeDir(p + ".closed", 0);
             chmod((p + ".closed").c_str(), 0700);
             makeDir(p + ".closed/inner", me);
         },
         DIRECTORY_UNREADABLE, "cannot be examined", ".closed/inner"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            printf("skipped without root: %s\n", c.what);
            continue;
        }
        const std::string p = dir + "/case" + std::to_string(i++);
        c.make(p);
        const DirectoryCheck got = checkAs(me, p + c.below);
        EXPECT_EQ(got.verdict, c.verdict) << got.reason;
        EXPECT_EQ(got.trusted(), c.verdict == DIRECTORY_TRUSTED);
        EXPECT_NE(got.reason.find(c.reason), std::string::npos) << got.reason;
    }
}

// A Windows path is looked at where the machine keeps it, and a path the caller owns
// there is trusted.
TEST_F(DirCheck, DriveLetterPathsAreCheckedOnTheMachinesDriveC)
{
    ASSERT_EQ(mkdir((driveC() + "/Users").c_str(), 0755), 0);
    EXPECT_TRUE(checkOwnDirectory("C:\\Users").trusted());
    EXPECT_EQ(checkOwnDirectory("C:\\Nobody").verdict, DIRECTORY_MISSING);
    EXPECT_EQ(checkOwnDirectory("").verdict, DIRECTORY_MISSING);
}

// The directory of the defaults: only root's, and only when nobody else may change
// what is in it.
TEST_F(DirCheck, TheDefaultsAreTrustedOnlyInADirectoryOfRootsThatNobodyElseChanges)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give directories to root and to others";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        DirectoryVerdict verdict;
        const char* reason;   // a part of it
    };
    auto dir = [](mode_t mode, uid_t owner) {
        return [=](const std::string& p) {
            ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
            ASSERT_EQ(chmod(p.c_str(), mode), 0);
            ASSERT_EQ(lchown(p.c_str(), owner, 0), 0);
        };
    };
    auto withAcl = [&](const char* entry) {
        return [=](const std::string& p) {
            dir(0755, 0)(p);
            ASSERT_EQ(system(("setfacl -m " + std::string(entry) + " '" + p + "'").c_str()), 0);
        };
    };
    const Case cases[] = {
        {"root's, 0755", dir(0755, 0), DIRECTORY_TRUSTED, ""},
        {"root's, written by root's named entry", withAcl("u:0:rwx"), DIRECTORY_TRUSTED, ""},
        {"root's, read by a named user", withAcl("u:4242:r-x"), DIRECTORY_TRUSTED, ""},
        {"another uid's", dir(0755, 4242), DIRECTORY_FOREIGN_OWNER,
         "(uid 4242), not to the administrators, the system or you"},
        {"root's, open to every user", dir(0777, 0), DIRECTORY_OPEN_TO_OTHERS,
         "may be changed by every user, not only by the administrators"},
        {"root's, sticky and open to every user", dir(01777, 0), DIRECTORY_OPEN_TO_OTHERS, "every user"},
        {"root's, written by its group", dir(0775, 0), DIRECTORY_OPEN_TO_OTHERS, "may be changed by the group "},
        {"root's, written by a named user", withAcl("u:4242:rwx"), DIRECTORY_OPEN_TO_OTHERS,
         "may be changed by (uid 4242)"},
        {"root's, written by a named group", withAcl("g:4242:rwx"), DIRECTORY_OPEN_TO_OTHERS,
         "may be changed by the group "},
        {"a link to root's directory", [](const std::string& p) { ASSERT_EQ(symlink("/", p.c_str()), 0); },
         DIRECTORY_LINK, "symbolic link"},
        {"a file", [](const std::string& p) { writeFile(p, "x"); }, DIRECTORY_NOT_A_DIRECTORY, "not a directory"},
        {"missing", [](const std::string&) {}, DIRECTORY_MISSING, "does not exist"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = machine + "/defaults" + std::to_string(i++);
        c.make(p);
        const DirectoryCheck got = checkAdministratorsDirectory(p.c_str());
        EXPECT_EQ(got.verdict, c.verdict) << got.reason;
        EXPECT_NE(got.reason.find(c.reason), std::string::npos) << got.reason;
    }

    // A user trusts defaults he made himself (they mislead nobody else), and nobody else
    // trusts them.
    chmod(machine.c_str(), 0711);
    const std::string own = machine + "/own";
    dir(0755, 4242)(own);
    auto trustedBy = [&](uid_t uid) {
        return inChild(Who{uid, uid, ""}, [&] { return checkAdministratorsDirectory(own.c_str()).trusted() ? 0 : 1; });
    };
    EXPECT_EQ(trustedBy(4242), 0);
    EXPECT_EQ(trustedBy(4243), 1);
}

// An existing directory gets the owner and the access rules it would have been made
// with, whatever it had; a link is not followed and nothing it points at changes.
TEST_F(DirCheck, AnExistingDirectoryGetsARuleInPlaceOfItsOwn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: only root makes root the owner";
    const char* const rule = "D:PAI(A;OICI;GA;;;BA)(A;OICI;GRGX;;;BU)";
    auto acl = [](const std::string& p) { return shellOutput("getfacl -cpn '" + p + "' 2>&1"); };

    const std::string made = machine + "/made";
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, FALSE};
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(rule, SDDL_REVISION_1, &sa.lpSecurityDescriptor,
                                                                      NULL));
    ASSERT_TRUE(CreateDirectoryA(made.c_str(), &sa));
    LocalFree(sa.lpSecurityDescriptor);

    const std::string existing = machine + "/existing";
    ASSERT_EQ(mkdir(existing.c_str(), 0700), 0);
    chmod(existing.c_str(), 0777);
    ASSERT_EQ(chown(existing.c_str(), 4242, 4242), 0);
    ASSERT_EQ(system(("setfacl -m u:4243:rwx,d:o::rwx '" + existing + "'").c_str()), 0);
    EXPECT_EQ(applyDirectoryRule(existing.c_str(), rule), 0u);
    EXPECT_EQ(acl(existing), acl(made));
    struct stat st;
    ASSERT_EQ(stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the administrators own it";
    EXPECT_TRUE(checkAdministratorsDirectory(existing.c_str()).trusted());

    const std::string target = machine + "/target", link = machine + "/link";
    ASSERT_EQ(mkdir(target.c_str(), 0777), 0);
    chmod(target.c_str(), 0777);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string before = acl(target);
    EXPECT_EQ(applyDirectoryRule(link.c_str(), rule), (unsigned long)ERROR_ACCESS_DENIED);
    EXPECT_EQ(makeAdministratorsOwner(link.c_str()), (unsigned long)ERROR_ACCESS_DENIED);
    EXPECT_EQ(acl(target), before);

    EXPECT_EQ(applyDirectoryRule((machine + "/missing").c_str(), rule), (unsigned long)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(applyDirectoryRule(existing.c_str(), "D:(X;;GA;;;BA)"), (unsigned long)ERROR_INVALID_PARAMETER);

    // Only an administrator makes the administrators owner.
    ASSERT_EQ(chown(existing.c_str(), 4242, 4242), 0);
    chmod(machine.c_str(), 0711);
    EXPECT_EQ(inChild(Who{4242, 4242, ""}, [&] { return makeAdministratorsOwner(existing.c_str()) == 1307 ? 0 : 1; }),
              0)
        << "ERROR_INVALID_OWNER";
}
