// Security descriptors from SDDL text (see descriptor.h for what is understood).
#include "platform/standin/descriptor.h"

#include "platform/standin/localmem.h"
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

using namespace standin::sd;
using standin::fail;
using standin::kMaxSubAuthorities;
using standin::localAlloc;

namespace {

// Descriptor header up to the aces array plus one StoredAce per entry; zero entries gives just the
// header.
size_t descriptorSize(size_t aceCount)
{
    return offsetof(Descriptor, aces) + aceCount * sizeof(StoredAce);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "S-1-<authority>(-<sub-authority>)*" in decimal.
bool parseSidText(const std::string& text, Trustee& out)
{
    // Only revision-1 SID text is accepted. The prefix must match exactly, so lowercase "s-1-"
    // fails.
    if (text.compare(0, 4, "S-1-") != 0)
        return false;
    std::vector<uint64_t> parts;
    size_t i = 4;
    for (;;) {
        // Every part needs at least one digit, so "S-1-", "S-1-5-" and "S-1-5--1" are all
        // rejected.
        if (i >= text.size() || !isDigit(text[i]))
            return false;
        uint64_t n = 0;
        while (i < text.size() && isDigit(text[i])) {
            n = n * 10 + uint64_t(text[i] - '0');
            // Capping each part at 48 bits while accumulating keeps n * 10 from overflowing
            // uint64_t. Sub-authorities get the tighter 32-bit check below.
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
    // Recognised SIDs collapse to Trustee constants, e.g. "S-1-5-32-544" → {5,32,544} →
    // kBuiltinAdministrators. Any other well-formed SID becomes kOtherSid, so its exact numbers
    // are not kept.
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
    // Only these five aliases are known; any other alias falls through to parseSidText, which
    // rejects it because it lacks "S-1-".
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
    // Tokens are OR'd together, so "OICI" gives kObjectInherit|kContainerInherit and a repeated
    // token changes nothing. Empty text yields 0 and succeeds; odd-length text fails.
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
    // Splitting keeps empty fields: "A;OICI;GA;;;BA" gives "A", "OICI", "GA", "", "", "BA". A
    // missing or extra ';' changes the count and fails the check below.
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
    // Only allow entries ("A") are accepted; deny or audit types fail the whole string.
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
    // Flags may be empty, but at least one right is required.
    if (fields[2].empty() || !parseTokens(fields[2], rightTable, mask))
        return false;
    // The object-type and inherited-object-type fields must be empty.
    if (!fields[3].empty() || !fields[4].empty())
        return false;
    if (!parseTrustee(fields[5], trustee))
        return false;
    // An inherit-only entry that nothing inherits applies to nothing: Windows rejects it.
    if ((flags & kInheritOnly) && !(flags & (kObjectInherit | kContainerInherit)))
        return false;
    ace.flags = flags;
    ace.trustee = trustee;
    // reserved is zeroed so that every byte of the stored entry is defined before the memcpy into
    // the descriptor.
    ace.reserved = 0;
    ace.mask = mask;
    return true;
}

bool parseSddl(const std::string& text, uint16_t& control, std::vector<StoredAce>& aces)
{
    // Empty text gives a self-relative descriptor without kSeDaclPresent, which means no list at
    // all. "D:" alone sets kSeDaclPresent with zero entries, an empty list.
    control = kSeSelfRelative;
    aces.clear();
    if (text.empty())
        return true;  // no discretionary list at all
    if (text.compare(0, 2, "D:") != 0)
        return false;
    control |= kSeDaclPresent;
    size_t i = 2;
    // Flags between "D:" and the first '(' may come in any order and repeat. "D:PAI(...)" sets
    // Protected|AutoInherited, while "AR" is accepted but sets no bit.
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
    // After the flags only "(...)" blocks may follow; any trailing text fails. Each block ends at
    // the first ')'.
    while (i < text.size()) {
        if (text[i] != '(')
            return false;
        const size_t close = text.find(')', i);
        if (close == std::string::npos)
            return false;
        StoredAce ace;
        if (!parseAce(text.substr(i + 1, close - i - 1), ace))
            return false;
        // The cap keeps the later cast of aces.size() into the uint16_t aceCount exact.
        if (aces.size() >= 0xFFFF)
            return false;
        aces.push_back(ace);
        i = close + 1;
    }
    return true;
}


}  // namespace

// Accepts only blocks that localBlockSize recognises, that are at least header-sized, carry
// kDescriptorMagic and are large enough for their aceCount entries; otherwise it returns nullptr.
const standin::sd::Descriptor* standin::sd::findDescriptor(const void* p)
{
    size_t size = 0;
    if (!standin::localBlockSize(p, size) || size < offsetof(Descriptor, aces))
        return nullptr;
    const Descriptor* d = static_cast<const Descriptor*>(p);
    if (d->magic != kDescriptorMagic || size < descriptorSize(d->aceCount))
        return nullptr;
    return d;
}


// -------------------------------------------------------------------------------------
// Security descriptors and local memory

extern "C" BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR sddl, DWORD revision,
                                                                           PSECURITY_DESCRIPTOR* descriptor,
                                                                           PULONG length)
{
    // Bad arguments, a revision other than SDDL_REVISION_1, or unparsable text are all reported
    // through fail with ERROR_INVALID_PARAMETER.
    if (!sddl || !descriptor || revision != SDDL_REVISION_1)
        return fail(ERROR_INVALID_PARAMETER);
    uint16_t control;
    std::vector<StoredAce> aces;
    if (!parseSddl(sddl, control, aces))
        return fail(ERROR_INVALID_PARAMETER);
    const size_t size = descriptorSize(aces.size());
    // The descriptor lives in a localAlloc block, so findDescriptor can later check it through
    // localBlockSize.
    Descriptor* d = static_cast<Descriptor*>(localAlloc(size));
    if (!d)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    d->magic = kDescriptorMagic;
    d->control = control;
    d->aceCount = static_cast<uint16_t>(aces.size());
    if (!aces.empty())
        memcpy(d->aces, aces.data(), aces.size() * sizeof(StoredAce));
    *descriptor = d;
    // length is optional; when given it receives the same byte count that descriptorSize computed
    // for the allocation.
    if (length)
        *length = static_cast<ULONG>(size);
    return TRUE;
}

