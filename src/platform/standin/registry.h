// The stand-in registry store: HKEY_LOCAL_MACHINE kept in <machine>/system.reg in
// regedit's text format (REGEDIT4). Key and value names are case-insensitive and
// case-preserving. Every read takes a shared lock, every change an exclusive one
// (flock on system.reg.lock), and a change is written to a temporary file, synced and
// renamed over the hive, so a crash or a second process never leaves a torn or lost
// hive; the next writer removes the temporary file of one that died while writing. A
// damaged hive (one that does not parse, or nests keys deeper than 512 levels) is
// reported with its file and line and never overwritten; the first time a process
// meets it, it also says so on standard error.
//
// Key paths here are below HKEY_LOCAL_MACHINE, backslash-separated
// ("SOFTWARE\\Microsoft\\Fax"); "" is HKEY_LOCAL_MACHINE itself. A path with an empty
// component ("A\\\\B", a leading or trailing backslash) names no key. Text is the
// stand-in's 8-bit code page (UTF-8), kept byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {
namespace registry {

enum class Type { Sz, ExpandSz, Dword, Binary };

struct Value {
    Type type = Type::Sz;
    std::string text;                 // Sz, ExpandSz (unexpanded)
    uint32_t dword = 0;               // Dword
    std::vector<uint8_t> bytes;       // Binary
};

// A REG_DWORD value, and a REG_SZ value.
inline Value dwordValue(uint32_t n)
{
    Value v;
    v.type = Type::Dword;
    v.dword = n;
    return v;
}

inline Value textValue(const std::string& text)
{
    Value v;
    v.type = Type::Sz;
    v.text = text;
    return v;
}

// Windows error codes the store reports besides ERROR_FILE_NOT_FOUND (2, no such key
// or value) and ERROR_ACCESS_DENIED (5, the hive cannot be written).
constexpr uint32_t kErrorDiskFull = 112;          // ERROR_DISK_FULL
constexpr uint32_t kErrorBadPathname = 161;       // ERROR_BAD_PATHNAME: not a key path
constexpr uint32_t kErrorBadDb = 1009;            // ERROR_BADDB: the hive is damaged
constexpr uint32_t kErrorRegistryIoFailed = 1016; // ERROR_REGISTRY_IO_FAILED
constexpr uint32_t kErrorPossibleDeadlock = 1131; // ERROR_POSSIBLE_DEADLOCK: update() inside update()

// Outcome of a store operation; on failure `error` says why (a damaged hive names the
// file and the line) and `code` is the Windows error code the caller should report.
struct Status {
    bool ok = true;
    uint32_t code = 0;
    std::string error;
    explicit operator bool() const { return ok; }
};

// A loaded copy of the hive: the plain data the operations below work on.
class Hive {
public:
    Hive();
    Hive(const Hive& other);
    Hive& operator=(const Hive& other);
    Hive(Hive&&) noexcept;
    Hive& operator=(Hive&&) noexcept;
    ~Hive();

    bool keyExists(const std::string& key) const;
    bool createKey(const std::string& key);                 // with every missing parent; false for a bad path
                                                            // or one nested deeper than 512 levels
    bool deleteKey(const std::string& key);                 // with all subkeys; false when missing
    const Value* value(const std::string& key, const std::string& name) const;  // "" is the default value
    // False when the key does not exist or the name cannot be stored (it holds a
    // line break or a NUL).
    bool setValue(const std::string& key, const std::string& name, const Value& v);
    bool deleteValue(const std::string& key, const std::string& name);
    std::vector<std::string> subkeys(const std::string& key) const;     // as stored, in name order
    std::vector<std::string> valueNames(const std::string& key) const;  // in the order they were made

    // regedit text form
    std::string serialize() const;
    static Status parse(const std::string& text, const std::string& fileName, Hive& out);

    struct Key;
private:
    std::unique_ptr<Key> m_root;  // HKEY_LOCAL_MACHINE
};

// Read the machine's hive under a shared lock.
Status read(const std::function<void(const Hive&)>& reader);

// Change the machine's hive under an exclusive lock: load, let `change` modify it, and
// write it back atomically when `change` returns true. Even when `change` returns
// false the exclusive lock is taken, so a caller without the right to change the hive
// fails with ERROR_ACCESS_DENIED as a write access to HKLM does on Windows. `change`
// may read the registry (it sees the hive as it was before the change) but may not
// call update() itself: that fails with kErrorPossibleDeadlock.
Status update(const std::function<bool(Hive&)>& change);

// Convenience reads and writes for the rest of the stand-in.
bool getString(const std::string& key, const std::string& name, std::string& out);  // Sz/ExpandSz, unexpanded
bool getDword(const std::string& key, const std::string& name, uint32_t& out);
bool keyExists(const std::string& key);

// %VAR% references expanded from the process environment, as Windows expands
// REG_EXPAND_SZ for a non-raw read; unknown references stay as written.
std::string expandEnvironment(const std::string& text);

namespace detail {
// Used by machineDir() while it makes a new machine: under the exclusive lock, when
// <dir>/system.reg does not exist yet, let `fill` build the first hive and write it.
// Two processes seeding the same directory at once give one hive.
Status seedIfMissing(const std::string& dir, const std::function<void(Hive&)>& fill);
}  // namespace detail

}  // namespace registry
}  // namespace standin
