// The stand-in's process token, SIDs, security descriptors from SDDL text, and
// CreateDirectoryA with the descriptors landing as POSIX ACLs.
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MachineFixture.h"
#include "Process.h"
#include "install/Install.h"
#include "platform/standin/security.h"
#include "platform/winapi.h"

namespace {

// The access or default ACL of a path as text with numeric ids, "" when there is none.
std::string aclOf(const std::string& path, acl_type_t type)
{
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl)
        return "error";
    std::string text;
    if (acl_entries(acl) > 0) {
        char* t = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
        text = t ? t : "error";
        acl_free(t);
    }
    acl_free(acl);
    return text;
}

// The permission bits of a path beyond rwx (setuid, setgid, sticky), as octal text.
std::string specialBits(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "error";
    char text[8];
    snprintf(text, sizeof text, "%o", unsigned(st.st_mode & 07000) >> 9);
    return text;
}

struct Groups {
    bool ok = false;
    std::vector<std::pair<std::vector<uint8_t>, DWORD>> entries;
};

Groups tokenGroups()
{
    Groups g;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return g;
    DWORD cb = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &cb);
    std::vector<uint64_t> buf((cb + 7) / 8);
    if (!GetTokenInformation(token, TokenGroups, buf.data(), cb, &cb)) {
        CloseHandle(token);
        return g;
    }
    const TOKEN_GROUPS* groups = reinterpret_cast<const TOKEN_GROUPS*>(buf.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        const uint8_t* sid = static_cast<const uint8_t*>(groups->Groups[i].Sid);
        g.entries.push_back({std::vector<uint8_t>(sid, sid + 8 + 4 * sid[1]), groups->Groups[i].Attributes});
    }
    CloseHandle(token);
    g.ok = true;
    return g;
}

// The SID S-1-<authority>-<subs...> in binary form.
std::vector<uint8_t> sid(BYTE authority, std::initializer_list<DWORD> subs)
{
    std::vector<uint8_t> s = {1, static_cast<uint8_t>(subs.size()), 0, 0, 0, 0, 0, authority};
    for (DWORD d : subs) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&d);
        s.insert(s.end(), p, p + 4);
    }
    return s;
}

constexpr DWORD kEnabled = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

// The Administrators entry's attributes, or -1 when the token has none.
long administratorsEntry(const Groups& g)
{
    for (const auto& e : g.entries)
        if (e.first == sid(5, {32, 544}))
            return e.second;
    return -1;
}

constexpr uid_t kNobody = 65534;

class StandinSecurity : public MachineFixture {
protected:
    void TearDown() override
    {
        unsetenv("TOLVANE_STANDIN_TOKEN");
        MachineFixture::TearDown();
    }
};

}  // namespace

TEST_F(StandinSecurity, TokenGroupsFollowTheHook)
{
    struct Case {
        const char* hook;
        long admin;  // attributes of Administrators, -1 for none
    };
    const Case cases[] = {
        {"user", -1},
        {"admin", kEnabled},
        {"filtered", SE_GROUP_USE_FOR_DENY_ONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        setenv("TOLVANE_STANDIN_TOKEN", c.hook, 1);
        const Groups g = tokenGroups();
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(administratorsEntry(g), c.admin);
        // Everyone, Users and Authenticated Users are always there, enabled.
        for (const auto& always : {sid(1, {0}), sid(5, {32, 545}), sid(5, {11})}) {
            bool found = false;
            for (const auto& e : g.entries)
                if (e.first == always) {
                    found = true;
                    EXPECT_EQ(e.second, kEnabled);
                }
            EXPECT_TRUE(found);
        }
        EXPECT_EQ(standin::tokenIsAdministrator(), c.admin == long(kEnabled));
    }

    // A mistyped hook never passes for an administrator.
    setenv("TOLVANE_STANDIN_TOKEN", "Admin", 1);
    HANDLE token = nullptr;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    DWORD error = 0;
    EXPECT_FALSE(standin::tokenIsAdministrator(&error));
    EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(StandinSecurity, TokenFollowsTheCredentials)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take other credentials";
    unsetenv("TOLVANE_STANDIN_TOKEN");
    EXPECT_EQ(administratorsEntry(tokenGroups()), long(kEnabled));

    const struct group* sudo = getgrnam("sudo");
    if (!sudo)
        sudo = getgrnam("wheel");

    // An ordinary user: no Administrators at all.
    EXPECT_EQ(inChild([] {
                  const gid_t none[] = {kNobody};
                  if (setgroups(1, none) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                      return 2;
                  return administratorsEntry(tokenGroups()) == -1 ? 0 : 1;
              }),
              0);

    // A member of the administrators' group who is not root: deny-only, as filtered.
    if (sudo) {
        const gid_t admins = sudo->gr_gid;
        EXPECT_EQ(inChild([admins] {
                      const gid_t groups[] = {admins};
                      if (setgroups(1, groups) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                          return 2;
                      return administratorsEntry(tokenGroups()) == long(SE_GROUP_USE_FOR_DENY_ONLY) ? 0 : 1;
                  }),
                  0);
    }
}

TEST_F(StandinSecurity, GetTokenInformationProbesLikeWindows)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));

    DWORD cb = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &cb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(cb, sizeof(TOKEN_GROUPS));

    std::vector<uint64_t> buf((cb + 7) / 8 + 1);
    DWORD got = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, buf.data(), cb - 1, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(got, cb);
    EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buf.data(), cb, &got));

    // Only the group list is offered.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, buf.data(), cb, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(token));
    EXPECT_EQ(standin::openTokenCount(), 0);

    // A closed token is no token.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, buf.data(), cb, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // Querying needs TOKEN_QUERY; another process's handle is not ours to open.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), 0, &token));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, buf.data(), cb, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(token);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(1234), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(StandinSecurity, SidsAreBuiltAndCompared)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr, users = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                         0, 0, &admins));
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 545, 0, 0, 0, 0, 0, 0, &users));
    const std::vector<uint8_t> expected = sid(5, {32, 544});
    EXPECT_EQ(memcmp(admins, expected.data(), expected.size()), 0);
    EXPECT_TRUE(EqualSid(admins, admins));
    EXPECT_FALSE(EqualSid(admins, users));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(EqualSid(admins, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SID));
    EXPECT_EQ(FreeSid(admins), nullptr);
    EXPECT_EQ(FreeSid(users), nullptr);

    PSID none = nullptr;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &none));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(StandinSecurity, DescriptorStrings)
{
    const char* valid[] = {
        userConfigSddl,
        defaultConfigSddl,
        "",
        "D:",
        "D:P",
        "D:(A;;GA;;;BA)",
        "D:AI(A;CI;GRGX;;;S-1-5-32-545)",
        "D:PAI(A;OICIIO;FA;;;CO)(A;;LCWP;;;BU)",
        "D:(A;;GRGWGX;;;S-1-5-21-1004336348-1177238915-682003330-512)",
    };
    for (const char* text : valid) {
        SCOPED_TRACE(text);
        PSECURITY_DESCRIPTOR d = nullptr;
        ULONG len = 0;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &d, &len));
        ASSERT_NE(d, nullptr);
        EXPECT_GT(len, 0u);
        EXPECT_EQ(LocalSize(d), SIZE_T(len));
        EXPECT_EQ(LocalFree(d), nullptr);
        // Freed once is freed: a second LocalFree reports failure instead of harm.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(LocalFree(d), d);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }

    const char* malformed[] = {
        "D:PAI(A;OICI;GA;;;BA",         // unclosed entry
        "D:PAI(A;OICI;GA;;BA)",         // a field short
        "D:PAI(A;OICI;GA;;;BA;)",       // a field too many
        "D:PAI(X;OICI;GA;;;BA)",        // unknown entry type
        "D:PAI(D;OICI;GA;;;BA)",        // deny: not carried by the stand-in
        "D:PAI(A;OX;GA;;;BA)",          // unknown inheritance flag
        "D:PAI(A;OICI;GZ;;;BA)",        // unknown right
        "D:PAI(A;OICI;;;;BA)",          // no rights
        "D:PAI(A;OICI;GA;;;XX)",        // unknown trustee
        "D:PAI(A;OICI;GA;;;)",          // no trustee
        "D:PAI(A;OICI;GA;;;S-1-)",      // truncated SID
        "D:PAI(A;OICI;GA;;;S-1-5-x)",   // not a number
        "D:PAI(A;IO;GA;;;BA)",          // inherit-only that nothing inherits
        "D:PQ(A;;GA;;;BA)",             // unknown list flag
        "O:BAD:(A;;GA;;;BA)",           // owner part
        "(A;;GA;;;BA)",                 // no "D:"
        "D:PAI (A;;GA;;;BA)",           // stray blank
        "D:PAI(A;;GA;;;BA)x",           // trailing text
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        PSECURITY_DESCRIPTOR d = reinterpret_cast<PSECURITY_DESCRIPTOR>(0x1);
        ULONG len = 77;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &d, &len));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(d, reinterpret_cast<PSECURITY_DESCRIPTOR>(0x1));
        EXPECT_EQ(len, 77u);
    }

    PSECURITY_DESCRIPTOR d = nullptr;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:", 2, &d, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorA(nullptr, SDDL_REVISION_1, &d, nullptr));
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

// The descriptor as access and default ACLs on the new directory, and the sticky bit
// wherever the other class may write in it.
TEST_F(StandinSecurity, DescriptorLandsAsPosixAcls)
{
    struct Case {
        const char* sddl;
        const char* access;
        const char* deflt;    // "" for no default ACL
        const char* special;  // the bits above rwx: "1" the sticky bit
    };
    const Case cases[] = {
        // Administrators and the system are both root: their rights add up.
        {userConfigSddl,
         "user::-wx,user:0:rwx,group::-wx,mask::rwx,other::-wx",
         "user::rwx,user:0:rwx,group::---,mask::rwx,other::---", "1"},
        {defaultConfigSddl,
         "user::r-x,user:0:rwx,group::r-x,mask::rwx,other::r-x",
         "user::r-x,user:0:rwx,group::r-x,mask::rwx,other::r-x", "0"},
        {"D:P(A;;GRGX;;;SY)(A;;GA;;;BA)", "user::---,user:0:rwx,group::---,mask::rwx,other::---", "", "0"},
        // No named group stands for the administrators any more.
        {"D:P(A;OICI;GA;;;S-1-5-32-544)", "user::---,user:0:rwx,group::---,mask::rwx,other::---",
         "user::---,user:0:rwx,group::---,mask::rwx,other::---", "0"},
        // Neither flag: this directory only. IO: what is made beneath only.
        // The Users' rights reach every entry: Windows adds up what every matching entry
        // grants, POSIX takes the first match.
        {"D:P(A;;GRGX;;;BU)", "user::r-x,group::r-x,other::r-x", "", "0"},
        // What is made beneath never lets every user write: the default ACL is the
        // files' too. The owner and the group keep what the Users were given.
        {"D:P(A;OICIIO;GA;;;BU)", "user::---,group::---,other::---", "user::rwx,group::rwx,other::r-x", "0"},
        {"D:P(A;OICI;GA;;;BU)", "user::rwx,group::rwx,other::rwx", "user::rwx,group::rwx,other::r-x", "1"},
        {"D:P(A;;LCWP;;;S-1-1-0)", "user::-wx,group::-wx,other::-wx", "", "1"},
        // The service identity and unknown identifiers have no POSIX counterpart.
        {"D:P(A;OICI;GA;;;SU)(A;OICI;GA;;;S-1-5-21-1-2-3-1000)", "user::---,group::---,other::---",
         "user::---,group::---,other::---", "0"},
        {"D:P(A;;FA;;;CO)(A;;FR;;;BU)", "user::rwx,group::r--,other::r--", "", "0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sddl);
        PSECURITY_DESCRIPTOR d = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.sddl, SDDL_REVISION_1, &d, nullptr));
        SECURITY_ATTRIBUTES sa = {sizeof sa, d, FALSE};
        const std::string dir = machine + "/d" + std::to_string(n++);
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), &sa));
        EXPECT_EQ(aclOf(dir, ACL_TYPE_ACCESS), c.access);
        EXPECT_EQ(aclOf(dir, ACL_TYPE_DEFAULT), c.deflt);
        EXPECT_EQ(specialBits(dir), c.special);
        LocalFree(d);
    }
}

// Without a descriptor the directory's mode comes from the umask or the parent's
// default ACL; where that lets every user write, the sticky bit is added.
TEST_F(StandinSecurity, DirectoryWithoutADescriptorGetsTheStickyBitWhenOthersWrite)
{
    const std::string open = machine + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(system(("setfacl -d -m u::rwx,g::rwx,o::rwx '" + open + "'").c_str()), 0);
    struct Case {
        std::string path;
        mode_t umask;
        const char* special;
    };
    const Case cases[] = {
        {machine + "/u000", 0, "1"},
        {machine + "/u020", 020, "1"},
        {machine + "/u002", 02, "0"},
        {machine + "/u022", 022, "0"},
        {open + "/inherits", 077, "1"},  // a default ACL outweighs the umask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const mode_t old = umask(c.umask);
        const BOOL ok = CreateDirectoryA(c.path.c_str(), nullptr);
        umask(old);
        ASSERT_TRUE(ok);
        EXPECT_EQ(specialBits(c.path), c.special);
    }
}

// A directory made without a descriptor takes its parent's inheritable entries; one
// made with a protected descriptor does not, one with an unprotected descriptor adds
// its entries to them.
TEST_F(StandinSecurity, InheritanceFromTheParent)
{
    PSECURITY_DESCRIPTOR root = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(userConfigSddl, SDDL_REVISION_1, &root, nullptr));
    SECURITY_ATTRIBUTES sa = {sizeof sa, root, FALSE};
    const std::string tree = machine + "/tree";
    ASSERT_TRUE(CreateDirectoryA(tree.c_str(), &sa));
    LocalFree(root);

    const std::string user = tree + "/someone";
    ASSERT_TRUE(CreateDirectoryA(user.c_str(), nullptr));
    const std::string inherited = "user::rwx,user:0:rwx,group::---,mask::rwx,other::---";
    EXPECT_EQ(aclOf(user, ACL_TYPE_ACCESS), inherited);
    EXPECT_EQ(aclOf(user, ACL_TYPE_DEFAULT), inherited);
    // Others may add to the root, so nobody removes another's entry there; nobody but
    // the owner and root writes in a user's directory.
    EXPECT_EQ(specialBits(tree), "1");
    EXPECT_EQ(specialBits(user), "0");

    PSECURITY_DESCRIPTOR open = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GRGX;;;BU)", SDDL_REVISION_1, &open, nullptr));
    SECURITY_ATTRIBUTES osa = {sizeof osa, open, FALSE};
    const std::string merged = tree + "/merged";
    ASSERT_TRUE(CreateDirectoryA(merged.c_str(), &osa));
    EXPECT_EQ(aclOf(merged, ACL_TYPE_ACCESS),
              "user::rwx,user:0:rwx,group::r-x,mask::rwx,other::r-x");
    EXPECT_EQ(aclOf(merged, ACL_TYPE_DEFAULT), inherited);
    LocalFree(open);
}

TEST_F(StandinSecurity, CreateDirectoryErrors)
{
    const std::string base = machine + "/";
    const std::string longest = base + std::string(MAX_PATH - 1 - base.size(), 'a');  // 259 characters
    writeFile(machine + "/file", "x");

    struct Case {
        std::string path;
        DWORD error;  // 0: created
    };
    const Case cases[] = {
        {"", ERROR_PATH_NOT_FOUND},
        {machine + "/missing/child", ERROR_PATH_NOT_FOUND},
        {machine + "/file/child", ERROR_PATH_NOT_FOUND},
        {machine, ERROR_ALREADY_EXISTS},
        {machine + "/file", ERROR_ALREADY_EXISTS},
        {longest, 0},
        {longest + "b", ERROR_FILENAME_EXCED_RANGE},
        {machine + "/what?", 123},
        {"C:\\made", 0},
        {"C:\\made", ERROR_ALREADY_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SetLastError(0xdeadbeef);
        const BOOL ok = CreateDirectoryA(c.path.c_str(), nullptr);
        EXPECT_EQ(ok, c.error == 0);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    struct stat st;
    EXPECT_EQ(stat((driveC() + "/made").c_str(), &st), 0);

    // Descriptor failures make no directory.
    SECURITY_ATTRIBUTES bogus = {sizeof bogus, &bogus, FALSE};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CreateDirectoryA((machine + "/bogus").c_str(), &bogus));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_NE(stat((machine + "/bogus").c_str(), &st), 0);
}

TEST_F(StandinSecurity, CreateDirectoryWithoutTheRight)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take another user's credentials";
    const std::string closed = machine + "/closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
    chmod(machine.c_str(), 0755);
    const std::string target = closed + "/x";
    EXPECT_EQ(inChild([&] {
                  if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
                      return 2;
                  SetLastError(0xdeadbeef);
                  if (CreateDirectoryA(target.c_str(), nullptr))
                      return 1;
                  return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 3;
              }),
              0);
}
