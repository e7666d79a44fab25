// The security stand-in's descriptor: what an SDDL text (sddl.cpp) becomes and a new
// directory's ACLs (directory.cpp) are made from.
//
// The stand-in knows the SDDL the program uses: an optional "D:" part with the flags P
// (protected) and AI (automatic inheritance; AR is accepted too), followed by allow
// entries "(A;flags;rights;;;trustee)". Entry flags: OI, CI, IO. Rights: GA GR GW GX,
// FA FR FW FX, LC, WP. Trustees: BA, BU, SU, SY, CO and "S-1-..." text. Anything else
// (deny entries, owner/group/audit parts, other aliases) is rejected as malformed with
// ERROR_INVALID_PARAMETER: the stand-in cannot carry it to POSIX ACLs faithfully.
#pragma once

#include "platform/standin/winapi_standin.h"

#include <cstddef>
#include <cstdint>

namespace standin {
namespace sd {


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

// The descriptor at `p`, a live LocalAlloc block that holds one; null for anything else.
const Descriptor* findDescriptor(const void* p);

}  // namespace sd
}  // namespace standin
