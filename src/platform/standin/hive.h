// The stand-in registry's data: a hive, the tree of keys below HKEY_LOCAL_MACHINE with
// their values, and its text form, regedit's "REGEDIT4". Key and value names are
// case-insensitive and case-preserving.
//
// Key paths here are below HKEY_LOCAL_MACHINE, backslash-separated
// ("SOFTWARE\\Microsoft\\Fax"); "" is HKEY_LOCAL_MACHINE itself. A path with an empty
// component ("A\\\\B", a leading or trailing backslash) names no key. Text is the
// stand-in's 8-bit code page (UTF-8), kept byte for byte.
#pragma once

#include <cstdint>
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

inline Status failure(uint32_t code, const std::string& error)
{
    Status s;
    s.ok = false;
    s.code = code;
    s.error = error;
    return s;
}

}  // namespace registry
}  // namespace standin
