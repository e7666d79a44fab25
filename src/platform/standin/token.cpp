// The process token and SIDs of the security stand-in (see security.h).
#include "platform/standin/security.h"

#include "platform/standin/errors.h"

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

#include <grp.h>
#include <unistd.h>

namespace {

using standin::fail;

// ---------------------------------------------------------------------------------
// SIDs, in the Windows binary form: revision 1, the sub-authority count, the six bytes
// of the identifier authority (big-endian), then the 32-bit sub-authorities.

typedef std::vector<uint8_t> SidBytes;

// Offset of the first sub-authority: one revision byte, one count byte, then six authority bytes.
constexpr size_t kSidHeader = 8;
using standin::kMaxSubAuthorities;

// Sizes the SID as header plus 4 bytes per sub-authority; for example makeSid(5, {32, 544}) gives
// 16 bytes, with authority bytes 0,0,0,0,0,5.
SidBytes makeSid(uint64_t authority, std::initializer_list<DWORD> subs)
{
    SidBytes sid(kSidHeader + 4 * subs.size());
    sid[0] = 1;
    sid[1] = static_cast<uint8_t>(subs.size());
    // i = 0 takes bits 40 to 47 of `authority` and i = 5 bits 0 to 7, so only its low 48 bits are
    // stored, most significant first.
    for (int i = 0; i < 6; ++i)
        sid[2 + i] = static_cast<uint8_t>(authority >> (8 * (5 - i)));
    size_t at = kSidHeader;
    for (DWORD s : subs) {
        // Copied in host byte order, as AllocateAndInitializeSid copies its DWORDs, so EqualSid's
        // byte comparison finds a SID built either way equal.
        memcpy(&sid[at], &s, 4);
        at += 4;
    }
    return sid;
}

const SidBytes& everyoneSid()
{
    // Built on the first call and kept for the process's life; callers hold the reference, never a
    // copy they must free.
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

// Reads only the count byte, so the SID must already have passed sidValid; with at most 15
// sub-authorities the result is at most 68.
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
    // Reading p[0] and p[1] needs at least two readable bytes behind a non-null pointer; nothing
    // more is checked.
    return p[0] == 1 && p[1] <= kMaxSubAuthorities;
}

// ---------------------------------------------------------------------------------
// The process token.

struct Group {
    SidBytes sid;
    // SE_GROUP_* bits, handed unchanged to GetTokenInformation's caller.
    DWORD attributes;
};

// 0x7: the bits every always-present group carries, and Administrators when enabled.
constexpr DWORD kEnabledGroup = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

struct Token {
    // The desiredAccess given at open, kept as is; GetTokenInformation demands TOKEN_QUERY in it.
    DWORD access;
    // Filled once at open, so a later change of TOLVANE_STANDIN_TOKEN is not seen by a token
    // already open.
    std::vector<Group> groups;
};

std::mutex g_tokenMutex;
// The live tokens; a handle is the Token pointer itself, and lookups here keep a handle not in the
// set from being dereferenced.
std::set<Token*> g_tokens;

bool memberOfAdminGroup()
{
    std::vector<gid_t> gids;
    // First call asks only for the count; if the second call fails, its -1 becomes an empty list
    // rather than a negative size.
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        gids.resize(n);
        gids.resize(std::max(0, getgroups(n, gids.data())));
    }
    // The effective group is added since the supplementary list need not hold it.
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
    // Cleared first so every path but the unknown value leaves it false.
    bad = false;
    const char* hook = getenv("TOLVANE_STANDIN_TOKEN");
    // An empty value counts as unset, as the header's rule says.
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
    // Reached only without a hook value, so the hook overrides uid 0 as well.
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
    // Cleared only after the hook is known good, so on failure the vector is left as it was.
    groups.clear();
    // Order is Everyone, Administrators when present, Users, Authenticated Users: three or four
    // entries, reported in this order.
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


}  // namespace

// -------------------------------------------------------------------------------------
// Token and SID functions

extern "C" BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token)
{
    if (!token)
        return fail(ERROR_INVALID_PARAMETER);
    // Only the current-process pseudo-handle is accepted.
    if (process != GetCurrentProcess())
        return fail(ERROR_INVALID_HANDLE);
    // nothrow, so a failed allocation becomes ERROR_NOT_ENOUGH_MEMORY instead of an exception
    // leaving an extern "C" function.
    Token* t = new (std::nothrow) Token;
    if (!t)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    t->access = desiredAccess;
    // A bad hook value deletes the token before it is registered, so openTokenCount stays
    // unchanged.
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
    // TokenUser is refused here with ERROR_INVALID_PARAMETER.
    if (infoClass != TokenGroups || !returnLength)
        return fail(ERROR_INVALID_PARAMETER);

    // TOKEN_GROUPS with its entries, then the SIDs they point to.
    const size_t head = offsetof(TOKEN_GROUPS, Groups) + t->groups.size() * sizeof(SID_AND_ATTRIBUTES);
    // On a 64-bit build with four groups: head = 8 + 4 × 16 = 72, plus SIDs of 12, 16, 16 and 12
    // bytes, so needed = 128.
    size_t needed = head;
    for (const Group& g : t->groups)
        needed += g.sid.size();
    *returnLength = static_cast<DWORD>(needed);
    // returnLength is set before this check, so a first call with no buffer learns the size to
    // allocate.
    if (!info || length < needed)
        return fail(ERROR_INSUFFICIENT_BUFFER);

    uint8_t* base = static_cast<uint8_t*>(info);
    TOKEN_GROUPS* out = static_cast<TOKEN_GROUPS*>(info);
    out->GroupCount = static_cast<DWORD>(t->groups.size());
    size_t at = head;
    for (size_t i = 0; i < t->groups.size(); ++i) {
        memcpy(base + at, t->groups[i].sid.data(), t->groups[i].sid.size());
        // Each pointer points into the caller's own buffer, so the whole result is one block the
        // caller frees at once.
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
    // Up to eight sub-authorities, one per parameter; a count of 0 gives an 8-byte SID.
    if (!authority || !sid || subAuthorityCount > 8)
        return fail(ERROR_INVALID_PARAMETER);
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    // malloc pairs with the free in FreeSid, which is how the caller must release it.
    uint8_t* p = static_cast<uint8_t*>(malloc(kSidHeader + 4 * size_t(subAuthorityCount)));
    if (!p)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    p[0] = 1;
    p[1] = subAuthorityCount;
    // The authority is copied as given, already most significant byte first, as
    // SECURITY_NT_AUTHORITY spells it.
    memcpy(p + 2, authority->Value, 6);
    memcpy(p + kSidHeader, subs, 4 * size_t(subAuthorityCount));
    *sid = p;
    return TRUE;
}

extern "C" BOOL WINAPI EqualSid(PSID sid1, PSID sid2)
{
    if (!sidValid(sid1) || !sidValid(sid2))
        return fail(ERROR_INVALID_SID);
    // Cleared so a FALSE for unequal SIDs can be told from the ERROR_INVALID_SID failure through
    // GetLastError.
    SetLastError(ERROR_SUCCESS);
    const size_t n = sidLength(sid1);
    // Lengths are compared first, so memcmp never reads past the shorter SID.
    return n == sidLength(sid2) && memcmp(sid1, sid2, n) == 0;
}

extern "C" PVOID WINAPI FreeSid(PSID sid)
{
    free(sid);
    return nullptr;
}

bool standin::tokenIsAdministrator(DWORD* error)
{
    // Built fresh instead of through OpenProcessToken, so each call reads the hook anew and opens
    // no handle.
    std::vector<Group> groups;
    if (!buildGroups(groups)) {
        if (error)
            *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    // The "filtered" entry lacks SE_GROUP_ENABLED and carries deny-only, so it fails both tests.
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
        // Removed under the lock; the delete follows after it is released.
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

