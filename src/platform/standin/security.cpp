// Linux stand-in for the Windows security the program uses: the process token and SIDs
// (advapi32), security descriptors from SDDL text, LocalSize/LocalFree for them, and
// CreateDirectoryA, which lands a descriptor on the new directory as POSIX ACLs.
#include "platform/standin/security.h"

#include "platform/standin/errors.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <errno.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hostpath.h"

namespace {

using standin::errorFromErrno;
using standin::fail;
using standin::kErrorInvalidName;

// ---------------------------------------------------------------------------------
// SIDs, in the Windows binary form: revision 1, the sub-authority count, the six bytes
// of the identifier authority (big-endian), then the 32-bit sub-authorities.

typedef std::vector<uint8_t> SidBytes;

constexpr size_t kSidHeader = 8;
constexpr BYTE kMaxSubAuthorities = 15;

SidBytes makeSid(uint64_t authority, std::initializer_list<DWORD> subs)
{
    SidBytes sid(kSidHeader + 4 * subs.size());
    sid[0] = 1;
    sid[1] = static_cast<uint8_t>(subs.size());
    for (int i = 0; i < 6; ++i)
        sid[2 + i] = static_cast<uint8_t>(authority >> (8 * (5 - i)));
    size_t at = kSidHeader;
    for (DWORD s : subs) {
        memcpy(&sid[at], &s, 4);
        at += 4;
    }
    return sid;
}

const SidBytes& everyoneSid()
{
    static const SidBytes sid = makeSid(1, {0});
    return sid;
}
const SidBytes& usersSid()
{
    static const SidBytes sid = makeSid(5, {32, 545});
    return sid;
}
const SidBytes& authenticatedUsersSid()
{
    static const SidBytes sid = makeSid(5, {11});
    return sid;
}
const SidBytes& administratorsSid()
{
    static const SidBytes sid = makeSid(5, {32, 544});
    return sid;
}

size_t sidLength(const void* sid)
{
    const uint8_t* p = static_cast<const uint8_t*>(sid);
    return kSidHeader + 4 * size_t(p[1]);
}

bool sidValid(const void* sid)
{
    if (!sid)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(sid);
    return p[0] == 1 && p[1] <= kMaxSubAuthorities;
}

// ---------------------------------------------------------------------------------
// The process token.

struct Group {
    SidBytes sid;
    DWORD attributes;
};

constexpr DWORD kEnabledGroup = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

struct Token {
    DWORD access;
    std::vector<Group> groups;
};

std::mutex g_tokenMutex;
std::set<Token*> g_tokens;

bool memberOfAdminGroup()
{
    std::vector<gid_t> gids;
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        gids.resize(n);
        gids.resize(std::max(0, getgroups(n, gids.data())));
    }
    gids.push_back(getegid());
    for (const char* name : {"sudo", "wheel", "admin"}) {
        const struct group* g = getgrnam(name);
        if (!g)
            continue;
        for (gid_t gid : gids)
            if (gid == g->gr_gid)
                return true;
    }
    return false;
}

// The Administrators entry of the token, or false for none. False with `bad` set when
// TOLVANE_STANDIN_TOKEN holds an unknown value.
bool administratorsEntry(DWORD& attributes, bool& bad)
{
    bad = false;
    const char* hook = getenv("TOLVANE_STANDIN_TOKEN");
    if (hook && *hook) {
        if (strcmp(hook, "user") == 0)
            return false;
        if (strcmp(hook, "admin") == 0) {
            attributes = kEnabledGroup;
            return true;
        }
        if (strcmp(hook, "filtered") == 0) {
            attributes = SE_GROUP_USE_FOR_DENY_ONLY;
            return true;
        }
        bad = true;
        return false;
    }
    if (geteuid() == 0) {
        attributes = kEnabledGroup;
        return true;
    }
    if (memberOfAdminGroup()) {
        attributes = SE_GROUP_USE_FOR_DENY_ONLY;
        return true;
    }
    return false;
}

bool buildGroups(std::vector<Group>& groups)
{
    DWORD adminAttributes = 0;
    bool bad = false;
    const bool admin = administratorsEntry(adminAttributes, bad);
    if (bad)
        return false;
    groups.clear();
    groups.push_back({everyoneSid(), kEnabledGroup});
    if (admin)
        groups.push_back({administratorsSid(), adminAttributes});
    groups.push_back({usersSid(), kEnabledGroup});
    groups.push_back({authenticatedUsersSid(), kEnabledGroup});
    return true;
}

Token* findToken(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_tokenMutex);
    auto it = g_tokens.find(static_cast<Token*>(handle));
    return it == g_tokens.end() ? nullptr : *it;
}

// ---------------------------------------------------------------------------------
// Memory blocks handed out LocalAlloc-style (security descriptors): every live block
// is known, so LocalSize and LocalFree can refuse a pointer that is not one.

std::mutex g_localMutex;
std::map<void*, size_t> g_localBlocks;

void* localAlloc(size_t size)
{
    void* block = calloc(1, size ? size : 1);
    if (!block)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_localMutex);
    g_localBlocks[block] = size;
    return block;
}

// ---------------------------------------------------------------------------------
// Security descriptors.
//
// The stand-in knows the SDDL the program uses: an optional "D:" part with the flags P
// (protected) and AI (automatic inheritance; AR is accepted too), followed by allow
// entries "(A;flags;rights;;;trustee)". Entry flags: OI, CI, IO. Rights: GA GR GW GX,
// FA FR FW FX, LC, WP. Trustees: BA, BU, SU, SY, CO and "S-1-..." text. Anything else
// (deny entries, owner/group/audit parts, other aliases) is rejected as malformed with
// ERROR_INVALID_PARAMETER: the stand-in cannot carry it to POSIX ACLs faithfully.

constexpr uint16_t kSeDaclPresent = 0x0004;
constexpr uint16_t kSeDaclAutoInherited = 0x0400;
constexpr uint16_t kSeDaclProtected = 0x1000;
constexpr uint16_t kSeSelfRelative = 0x8000;

constexpr uint8_t kObjectInherit = 0x01;
constexpr uint8_t kContainerInherit = 0x02;
constexpr uint8_t kInheritOnly = 0x08;

// Access masks of the rights mnemonics, as Windows defines them.
constexpr DWORD kGenericAll = 0x10000000;
constexpr DWORD kGenericExecute = 0x20000000;
constexpr DWORD kGenericWrite = 0x40000000;
constexpr DWORD kGenericRead = 0x80000000;
constexpr DWORD kFileAllAccess = 0x001F01FF;
constexpr DWORD kFileGenericRead = 0x00120089;
constexpr DWORD kFileGenericWrite = 0x00120116;
constexpr DWORD kFileGenericExecute = 0x001200A0;
constexpr DWORD kListChildren = 0x00000004;  // on a directory: FILE_ADD_SUBDIRECTORY
constexpr DWORD kWriteProperty = 0x00000020; // on a directory: FILE_TRAVERSE
// The directory rights that carry over to POSIX permission bits.
constexpr DWORD kFileListDirectory = 0x0001;
constexpr DWORD kFileAddFile = 0x0002;
constexpr DWORD kFileAddSubdirectory = 0x0004;
constexpr DWORD kFileTraverse = 0x0020;

enum Trustee : uint8_t {
    kBuiltinAdministrators,  // BA, S-1-5-32-544
    kBuiltinUsers,           // BU, S-1-5-32-545
    kEveryone,               // S-1-1-0
    kAuthenticatedUsers,     // S-1-5-11
    kServiceLogon,           // SU, S-1-5-6
    kLocalSystem,            // SY, S-1-5-18
    kCreatorOwner,           // CO, S-1-3-0
    kOtherSid,               // any other S-1-... identifier
};

struct StoredAce {
    uint8_t flags;
    uint8_t trustee;
    uint16_t reserved;
    DWORD mask;
};

// The descriptor: one self-contained block, this header followed by its entries.
struct Descriptor {
    uint32_t magic;
    uint16_t control;
    uint16_t aceCount;
    StoredAce aces[1];
};

constexpr uint32_t kDescriptorMagic = 0x53445344;  // "DSDS"

size_t descriptorSize(size_t aceCount)
{
    return offsetof(Descriptor, aces) + aceCount * sizeof(StoredAce);
}

const Descriptor* findDescriptor(const void* p)
{
    std::lock_guard<std::mutex> lock(g_localMutex);
    auto it = g_localBlocks.find(const_cast<void*>(p));
    if (it == g_localBlocks.end() || it->second < offsetof(Descriptor, aces))
        return nullptr;
    const Descriptor* d = static_cast<const Descriptor*>(p);
    if (d->magic != kDescriptorMagic || it->second < descriptorSize(d->aceCount))
        return nullptr;
    return d;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "S-1-<authority>(-<sub-authority>)*" in decimal.
bool parseSidText(const std::string& text, Trustee& out)
{
    if (text.compare(0, 4, "S-1-") != 0)
        return false;
    std::vector<uint64_t> parts;
    size_t i = 4;
    for (;;) {
        if (i >= text.size() || !isDigit(text[i]))
            return false;
        uint64_t n = 0;
        while (i < text.size() && isDigit(text[i])) {
            n = n * 10 + uint64_t(text[i] - '0');
            if (n > 0xFFFFFFFFFFFFull)
                return false;
            ++i;
        }
        parts.push_back(n);
        if (i == text.size())
            break;
        if (text[i] != '-')
            return false;
        ++i;
    }
    // parts[0] is the authority, the rest are 32-bit sub-authorities.
    if (parts.size() - 1 > kMaxSubAuthorities)
        return false;
    for (size_t k = 1; k < parts.size(); ++k)
        if (parts[k] > 0xFFFFFFFFull)
            return false;
    const std::vector<uint64_t> p = parts;
    if (p == std::vector<uint64_t>{5, 32, 544})
        out = kBuiltinAdministrators;
    else if (p == std::vector<uint64_t>{5, 32, 545})
        out = kBuiltinUsers;
    else if (p == std::vector<uint64_t>{1, 0})
        out = kEveryone;
    else if (p == std::vector<uint64_t>{5, 11})
        out = kAuthenticatedUsers;
    else if (p == std::vector<uint64_t>{5, 6})
        out = kServiceLogon;
    else if (p == std::vector<uint64_t>{5, 18})
        out = kLocalSystem;
    else if (p == std::vector<uint64_t>{3, 0})
        out = kCreatorOwner;
    else
        out = kOtherSid;
    return true;
}

bool parseTrustee(const std::string& text, Trustee& out)
{
    static const std::pair<const char*, Trustee> aliases[] = {
        {"BA", kBuiltinAdministrators}, {"BU", kBuiltinUsers}, {"SU", kServiceLogon},
        {"SY", kLocalSystem},           {"CO", kCreatorOwner},
    };
    for (const auto& a : aliases)
        if (text == a.first) {
            out = a.second;
            return true;
        }
    return parseSidText(text, out);
}

// A string of two-letter tokens, each looked up in `table`; false for an unknown one.
template <typename T, size_t N>
bool parseTokens(const std::string& text, const std::pair<const char*, T> (&table)[N], T& bits)
{
    bits = 0;
    if (text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const std::string token = text.substr(i, 2);
        bool known = false;
        for (const auto& entry : table)
            if (token == entry.first) {
                bits |= entry.second;
                known = true;
                break;
            }
        if (!known)
            return false;
    }
    return true;
}

bool parseAce(const std::string& body, StoredAce& ace)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t semi = body.find(';', start);
        fields.push_back(body.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    if (fields.size() != 6)
        return false;
    if (fields[0] != "A")
        return false;

    static const std::pair<const char*, uint8_t> flagTable[] = {
        {"OI", kObjectInherit}, {"CI", kContainerInherit}, {"IO", kInheritOnly}};
    static const std::pair<const char*, DWORD> rightTable[] = {
        {"GA", kGenericAll},      {"GR", kGenericRead},      {"GW", kGenericWrite},
        {"GX", kGenericExecute},  {"FA", kFileAllAccess},    {"FR", kFileGenericRead},
        {"FW", kFileGenericWrite}, {"FX", kFileGenericExecute}, {"LC", kListChildren},
        {"WP", kWriteProperty}};

    uint8_t flags = 0;
    DWORD mask = 0;
    Trustee trustee;
    if (!parseTokens(fields[1], flagTable, flags))
        return false;
    if (fields[2].empty() || !parseTokens(fields[2], rightTable, mask))
        return false;
    if (!fields[3].empty() || !fields[4].empty())
        return false;
    if (!parseTrustee(fields[5], trustee))
        return false;
    // An inherit-only entry that nothing inherits applies to nothing: Windows rejects it.
    if ((flags & kInheritOnly) && !(flags & (kObjectInherit | kContainerInherit)))
        return false;
    ace.flags = flags;
    ace.trustee = trustee;
    ace.reserved = 0;
    ace.mask = mask;
    return true;
}

bool parseSddl(const std::string& text, uint16_t& control, std::vector<StoredAce>& aces)
{
    control = kSeSelfRelative;
    aces.clear();
    if (text.empty())
        return true;  // no discretionary list at all
    if (text.compare(0, 2, "D:") != 0)
        return false;
    control |= kSeDaclPresent;
    size_t i = 2;
    while (i < text.size() && text[i] != '(') {
        if (text.compare(i, 2, "AI") == 0) {
            control |= kSeDaclAutoInherited;
            i += 2;
        } else if (text.compare(i, 2, "AR") == 0) {
            i += 2;
        } else if (text[i] == 'P') {
            control |= kSeDaclProtected;
            i += 1;
        } else {
            return false;
        }
    }
    while (i < text.size()) {
        if (text[i] != '(')
            return false;
        const size_t close = text.find(')', i);
        if (close == std::string::npos)
            return false;
        StoredAce ace;
        if (!parseAce(text.substr(i + 1, close - i - 1), ace))
            return false;
        if (aces.size() >= 0xFFFF)
            return false;
        aces.push_back(ace);
        i = close + 1;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// From a descriptor to POSIX ACLs.
//
// Trustees:
//   BA  -> the named user root (uid 0): the only administrator whose token holds
//          Administrators enabled. A named group such as "sudo" would hand its members
//          who are not root, deny-only administrators in their token, the whole tree.
//   BU  -> the other class (so are Everyone and Authenticated Users, which hold every
//          user); since Windows adds up the rights of every entry that matches a user
//          while POSIX gives him only the first matching entry's, these rights are added
//          to every other entry of the same ACL too (the owner is one of the Users)
//   SY  -> the named user root (uid 0) as well; its rights add up with BA's
//   CO  -> the owner entry (user::); on an inheritable entry, that of the default ACL,
//          so whoever creates something beneath becomes its owner with these rights
//   SU  -> nothing: the service logon identity has no POSIX counterpart, services run
//          as ordinary users here; so has any other S-1-... identifier
// Rights: the directory rights that have a POSIX bit (list -> r, add file or
//   subdirectory -> w, traverse -> x), the generic rights mapped to them; so GA and FA
//   give rwx, GR GX r-x, LC WP -wx.
// Inheritance: an entry without IO lands in the access ACL; one with OI or CI in the
//   default ACL as well. POSIX has one default ACL for files and directories alike, so
//   OI and CI are not told apart; an entry with neither flag reaches only the access ACL.
// A protected descriptor (P) replaces what the directory would inherit from its
// parent's default ACL; one that is not protected is added to it.
// Others' write: POSIX has one write bit for adding and for removing or renaming an
//   entry, where Windows' LC and WP let a user add a subdirectory and nothing more. So
//   a directory whose other class gets write gets the sticky bit too: nobody renames
//   or deletes an entry he does not own. (Adding a plain file is still possible; POSIX
//   cannot tell it from adding a directory.) The default ACL is what every file made
//   beneath takes as well, POSIX not telling OI from CI, so it never gives the other
//   class write: no file beneath is writable by every user.

typedef std::pair<acl_tag_t, unsigned> EntryKey;  // tag and uid/gid (0 for the unnamed entries)
typedef std::map<EntryKey, unsigned> EntrySet;    // permission bits 4 r, 2 w, 1 x

unsigned posixBits(DWORD mask)
{
    if (mask & kGenericAll)
        return 7;
    unsigned bits = 0;
    if ((mask & kGenericRead) || (mask & kFileListDirectory))
        bits |= 4;
    if ((mask & kGenericWrite) || (mask & (kFileAddFile | kFileAddSubdirectory)))
        bits |= 2;
    if ((mask & kGenericExecute) || (mask & kFileTraverse))
        bits |= 1;
    return bits;
}

bool posixEntry(uint8_t trustee, EntryKey& key)
{
    switch (trustee) {
    case kBuiltinAdministrators:
    case kLocalSystem:
        key = EntryKey(ACL_USER, 0);
        return true;
    case kBuiltinUsers:
    case kEveryone:
    case kAuthenticatedUsers:
        key = EntryKey(ACL_OTHER, 0);
        return true;
    case kCreatorOwner:
        key = EntryKey(ACL_USER_OBJ, 0);
        return true;
    default:  // SU and other identifiers: nothing on this side
        return false;
    }
}

// The entries of an ACL read from a file, the mask left out (it is computed again).
EntrySet entriesOf(acl_t acl)
{
    EntrySet set;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t perms;
        if (acl_get_tag_type(entry, &tag) != 0 || tag == ACL_MASK || acl_get_permset(entry, &perms) != 0)
            continue;
        unsigned id = 0;
        if (tag == ACL_USER || tag == ACL_GROUP) {
            void* q = acl_get_qualifier(entry);
            if (!q)
                continue;
            id = tag == ACL_USER ? unsigned(*static_cast<uid_t*>(q)) : unsigned(*static_cast<gid_t*>(q));
            acl_free(q);
        }
        unsigned bits = 0;
        if (acl_get_perm(perms, ACL_READ) == 1)
            bits |= 4;
        if (acl_get_perm(perms, ACL_WRITE) == 1)
            bits |= 2;
        if (acl_get_perm(perms, ACL_EXECUTE) == 1)
            bits |= 1;
        set[EntryKey(tag, id)] |= bits;
    }
    return set;
}

// `othersWrite` false: the other class loses write, whatever the Users were granted
// (the Users' rights still reach every named entry and the owner).
std::string aclText(EntrySet set, bool othersWrite = true)
{
    // Every ACL needs the three unnamed entries; what the descriptor does not grant
    // stays without rights.
    set[EntryKey(ACL_USER_OBJ, 0)] |= 0;
    set[EntryKey(ACL_GROUP_OBJ, 0)] |= 0;
    const unsigned everyone = set[EntryKey(ACL_OTHER, 0)];
    for (auto& e : set)
        e.second |= everyone;
    if (!othersWrite)
        set[EntryKey(ACL_OTHER, 0)] &= ~2u;
    bool named = false;
    unsigned mask = 0;
    for (const auto& e : set)
        if (e.first.first == ACL_USER || e.first.first == ACL_GROUP || e.first.first == ACL_GROUP_OBJ) {
            mask |= e.second;
            named = named || e.first.first != ACL_GROUP_OBJ;
        }
    auto perms = [](unsigned b) {
        std::string s = "---";
        if (b & 4) s[0] = 'r';
        if (b & 2) s[1] = 'w';
        if (b & 1) s[2] = 'x';
        return s;
    };
    std::string text;
    for (const auto& e : set) {
        const char* tag = "";
        std::string id;
        switch (e.first.first) {
        case ACL_USER_OBJ: tag = "u:"; break;
        case ACL_USER: tag = "u:"; id = std::to_string(e.first.second); break;
        case ACL_GROUP_OBJ: tag = "g:"; break;
        case ACL_GROUP: tag = "g:"; id = std::to_string(e.first.second); break;
        case ACL_OTHER: tag = "o:"; break;
        default: continue;
        }
        text += std::string(tag) + id + ":" + perms(e.second) + ",";
    }
    if (named)
        text += "m::" + perms(mask) + ",";
    text.pop_back();
    return text;
}

// The parent directory of a host path ("." for a bare name).
std::string parentOf(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Gives a directory whose other class may write the sticky bit, so that nobody renames
// or deletes another's entry in it. The permission bits are written back as they are,
// which leaves the ACL unchanged.
bool stickyIfOthersWrite(const std::string& dir)
{
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0)
        return false;
    if (!(st.st_mode & S_IWOTH) || (st.st_mode & S_ISVTX))
        return true;
    return ::chmod(dir.c_str(), (st.st_mode & 07777) | S_ISVTX) == 0;
}

// Sets the new directory's access and default ACLs from the descriptor. 0 on success,
// else the Windows error code.
DWORD applyDescriptor(const std::string& dir, const std::string& parentDefaultText, const Descriptor& d)
{
    EntrySet access, deflt;
    if (!(d.control & kSeDaclProtected) && !parentDefaultText.empty()) {
        acl_t inherited = acl_from_text(parentDefaultText.c_str());
        if (inherited) {
            access = deflt = entriesOf(inherited);
            acl_free(inherited);
        }
    }
    bool anyInheritable = !deflt.empty();
    for (uint16_t i = 0; i < d.aceCount; ++i) {
        const StoredAce& ace = d.aces[i];
        const bool inheritable = (ace.flags & (kObjectInherit | kContainerInherit)) != 0;
        // What is made beneath inherits this list, even when none of its entries has a
        // POSIX counterpart: then it gets no rights rather than the umask's.
        anyInheritable = anyInheritable || inheritable;
        EntryKey key;
        if (!posixEntry(ace.trustee, key))
            continue;
        const unsigned bits = posixBits(ace.mask);
        if (!(ace.flags & kInheritOnly))
            access[key] |= bits;
        if (inheritable)
            deflt[key] |= bits;
    }

    acl_t acl = acl_from_text(aclText(access).c_str());
    if (!acl)
        return errorFromErrno(errno);
    int rc = acl_valid(acl) == 0 ? acl_set_file(dir.c_str(), ACL_TYPE_ACCESS, acl) : -1;
    int err = errno;
    acl_free(acl);
    if (rc != 0)
        return errorFromErrno(err);
    if (!stickyIfOthersWrite(dir))
        return errorFromErrno(errno);

    if (!anyInheritable)
        return acl_delete_def_file(dir.c_str()) == 0 ? 0 : errorFromErrno(errno);
    acl = acl_from_text(aclText(deflt, false).c_str());
    if (!acl)
        return errorFromErrno(errno);
    rc = acl_valid(acl) == 0 ? acl_set_file(dir.c_str(), ACL_TYPE_DEFAULT, acl) : -1;
    err = errno;
    acl_free(acl);
    return rc == 0 ? 0 : errorFromErrno(err);
}

std::string defaultAclText(const std::string& dir)
{
    acl_t acl = acl_get_file(dir.c_str(), ACL_TYPE_DEFAULT);
    if (!acl)
        return std::string();
    std::string text;
    if (acl_entries(acl) > 0) {
        char* t = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
        if (t) {
            text = t;
            acl_free(t);
        }
    }
    acl_free(acl);
    return text;
}

}  // namespace

// -------------------------------------------------------------------------------------
// Token and SID functions

extern "C" BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token)
{
    if (!token)
        return fail(ERROR_INVALID_PARAMETER);
    if (process != GetCurrentProcess())
        return fail(ERROR_INVALID_HANDLE);
    Token* t = new (std::nothrow) Token;
    if (!t)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    t->access = desiredAccess;
    if (!buildGroups(t->groups)) {
        delete t;
        return fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard<std::mutex> lock(g_tokenMutex);
    g_tokens.insert(t);
    *token = t;
    return TRUE;
}

extern "C" BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                           DWORD length, DWORD* returnLength)
{
    const Token* t = findToken(token);
    if (!t)
        return fail(ERROR_INVALID_HANDLE);
    if (!(t->access & TOKEN_QUERY))
        return fail(ERROR_ACCESS_DENIED);
    if (infoClass != TokenGroups || !returnLength)
        return fail(ERROR_INVALID_PARAMETER);

    // TOKEN_GROUPS with its entries, then the SIDs they point to.
    const size_t head = offsetof(TOKEN_GROUPS, Groups) + t->groups.size() * sizeof(SID_AND_ATTRIBUTES);
    size_t needed = head;
    for (const Group& g : t->groups)
        needed += g.sid.size();
    *returnLength = static_cast<DWORD>(needed);
    if (!info || length < needed)
        return fail(ERROR_INSUFFICIENT_BUFFER);

    uint8_t* base = static_cast<uint8_t*>(info);
    TOKEN_GROUPS* out = static_cast<TOKEN_GROUPS*>(info);
    out->GroupCount = static_cast<DWORD>(t->groups.size());
    size_t at = head;
    for (size_t i = 0; i < t->groups.size(); ++i) {
        memcpy(base + at, t->groups[i].sid.data(), t->groups[i].sid.size());
        out->Groups[i].Sid = base + at;
        out->Groups[i].Attributes = t->groups[i].attributes;
        at += t->groups[i].sid.size();
    }
    return TRUE;
}

extern "C" BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount,
                                                DWORD s0, DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5,
                                                DWORD s6, DWORD s7, PSID* sid)
{
    if (!authority || !sid || subAuthorityCount > 8)
        return fail(ERROR_INVALID_PARAMETER);
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    uint8_t* p = static_cast<uint8_t*>(malloc(kSidHeader + 4 * size_t(subAuthorityCount)));
    if (!p)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    p[0] = 1;
    p[1] = subAuthorityCount;
    memcpy(p + 2, authority->Value, 6);
    memcpy(p + kSidHeader, subs, 4 * size_t(subAuthorityCount));
    *sid = p;
    return TRUE;
}

extern "C" BOOL WINAPI EqualSid(PSID sid1, PSID sid2)
{
    if (!sidValid(sid1) || !sidValid(sid2))
        return fail(ERROR_INVALID_SID);
    SetLastError(ERROR_SUCCESS);
    const size_t n = sidLength(sid1);
    return n == sidLength(sid2) && memcmp(sid1, sid2, n) == 0;
}

extern "C" PVOID WINAPI FreeSid(PSID sid)
{
    free(sid);
    return nullptr;
}

bool standin::tokenIsAdministrator(DWORD* error)
{
    std::vector<Group> groups;
    if (!buildGroups(groups)) {
        if (error)
            *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    for (const Group& g : groups)
        if (g.sid == administratorsSid() && (g.attributes & SE_GROUP_ENABLED) &&
            !(g.attributes & SE_GROUP_USE_FOR_DENY_ONLY))
            return true;
    if (error)
        *error = ERROR_ACCESS_DENIED;
    return false;
}

bool standin::closeSecurityHandle(HANDLE handle)
{
    Token* t = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_tokenMutex);
        auto it = g_tokens.find(static_cast<Token*>(handle));
        if (it == g_tokens.end())
            return false;
        t = *it;
        g_tokens.erase(it);
    }
    delete t;
    return true;
}

int standin::openTokenCount()
{
    std::lock_guard<std::mutex> lock(g_tokenMutex);
    return static_cast<int>(g_tokens.size());
}

// -------------------------------------------------------------------------------------
// Security descriptors and local memory

extern "C" BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR sddl, DWORD revision,
                                                                           PSECURITY_DESCRIPTOR* descriptor,
                                                                           PULONG length)
{
    if (!sddl || !descriptor || revision != SDDL_REVISION_1)
        return fail(ERROR_INVALID_PARAMETER);
    uint16_t control;
    std::vector<StoredAce> aces;
    if (!parseSddl(sddl, control, aces))
        return fail(ERROR_INVALID_PARAMETER);
    const size_t size = descriptorSize(aces.size());
    Descriptor* d = static_cast<Descriptor*>(localAlloc(size));
    if (!d)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    d->magic = kDescriptorMagic;
    d->control = control;
    d->aceCount = static_cast<uint16_t>(aces.size());
    if (!aces.empty())
        memcpy(d->aces, aces.data(), aces.size() * sizeof(StoredAce));
    *descriptor = d;
    if (length)
        *length = static_cast<ULONG>(size);
    return TRUE;
}

extern "C" SIZE_T WINAPI LocalSize(HLOCAL block)
{
    std::lock_guard<std::mutex> lock(g_localMutex);
    auto it = g_localBlocks.find(block);
    if (it == g_localBlocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second;
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL block)
{
    if (!block)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_localMutex);
        auto it = g_localBlocks.find(block);
        if (it == g_localBlocks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return block;
        }
        g_localBlocks.erase(it);
    }
    free(block);
    return nullptr;
}

// -------------------------------------------------------------------------------------
// CreateDirectoryA

extern "C" BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa)
{
    if (!path || !*path)
        return fail(ERROR_PATH_NOT_FOUND);
    // The 8-bit functions take at most MAX_PATH characters, the terminating null included.
    if (strlen(path) >= MAX_PATH)
        return fail(ERROR_FILENAME_EXCED_RANGE);
    // Characters Windows never allows in a file name (a drive letter's colon aside).
    for (const char* c = path; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 32 || strchr("<>\"|?*", u) || (u == ':' && c != path + 1))
            return fail(kErrorInvalidName);
    }

    const Descriptor* d = nullptr;
    if (sa && sa->lpSecurityDescriptor) {
        d = findDescriptor(sa->lpSecurityDescriptor);
        if (!d)
            return fail(ERROR_INVALID_PARAMETER);
        if (!(d->control & kSeDaclPresent))
            d = nullptr;  // no discretionary list: as without a descriptor
    }

    const std::string dir = hostPath(std::string(path));
    if (!d) {
        // Without a descriptor the directory takes its parent's default ACL, as a
        // Windows directory inherits its parent's inheritable entries.
        if (mkdir(dir.c_str(), 0777) != 0)
            return fail(errorFromErrno(errno));
        if (!stickyIfOthersWrite(dir)) {
            const DWORD error = errorFromErrno(errno);
            rmdir(dir.c_str());
            return fail(error);
        }
        return TRUE;
    }

    const std::string parentDefault = (d->control & kSeDaclProtected) ? std::string() : defaultAclText(parentOf(dir));
    // Owner-only until the descriptor's ACLs are on it.
    if (mkdir(dir.c_str(), 0700) != 0)
        return fail(errorFromErrno(errno));
    const DWORD error = applyDescriptor(dir, parentDefault, *d);
    if (error != 0) {
        // A directory without the protection asked for is not left behind.
        rmdir(dir.c_str());
        return fail(error);
    }
    return TRUE;
}
