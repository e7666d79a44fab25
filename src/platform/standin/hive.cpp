// The stand-in hive's key tree (see hive.h).
#include "platform/standin/hive.h"

#include "platform/standin/hivekey.h"

namespace standin {
namespace registry {

using detail::fold;
using detail::kMaxDepth;
using detail::kRootName;
using detail::nameStorable;

namespace {

// "A\\B\\C" -> {"A", "B", "C"}; "" -> {}. False for an empty component.
bool splitPath(const std::string& path, std::vector<std::string>& parts)
{
    // Cleared first so only this path's parts remain; "" yields no parts, which callers take as
    // HKEY_LOCAL_MACHINE itself.
    parts.clear();
    if (path.empty())
        return true;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('\\', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A leading, trailing or doubled backslash gives an empty part here, and the whole path is
        // refused.
        if (part.empty())
            return false;
        parts.push_back(std::move(part));
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

}  // namespace

namespace {

// Walks down from `root` one part at a time, matching case-insensitively through child; null for a
// bad path or a missing step, `root` itself for "".
Hive::Key* findKey(Hive::Key* root, const std::string& path)
{
    std::vector<std::string> parts;
    if (!splitPath(path, parts))
        return nullptr;
    Hive::Key* k = root;
    for (const std::string& p : parts) {
        k = k->child(p);
        if (!k)
            return nullptr;
    }
    return k;
}

}  // namespace

Hive::Hive() : m_root(std::make_unique<Key>()) { m_root->name = kRootName; }
// Deep copy through Key::clone, which keeps its own stack instead of recursing.
Hive::Hive(const Hive& other) : m_root(other.m_root->clone()) {}
Hive& Hive::operator=(const Hive& other)
{
    if (this != &other)
        m_root = other.m_root->clone();
    return *this;
}
Hive::Hive(Hive&& other) noexcept : m_root(std::move(other.m_root))
{
    // The moved-from hive gets a fresh empty root, so its later calls never dereference a null
    // m_root.
    other.m_root = std::make_unique<Key>();
    other.m_root->name = kRootName;
}
Hive& Hive::operator=(Hive&& other) noexcept
{
    // The other hive takes this one's old tree and frees it when it goes.
    std::swap(m_root, other.m_root);
    return *this;
}
Hive::~Hive() = default;

bool Hive::keyExists(const std::string& key) const
{
    return findKey(m_root.get(), key) != nullptr;
}

bool Hive::createKey(const std::string& key)
{
    std::vector<std::string> parts;
    // Every part is checked before any key is made, so a bad name or a depth over 512 leaves the
    // tree unchanged.
    if (!splitPath(key, parts) || parts.size() > kMaxDepth)
        return false;
    for (const std::string& p : parts)
        if (!nameStorable(p))
            return false;
    Key* k = m_root.get();
    for (const std::string& p : parts) {
        Key* next = k->child(p);
        if (!next) {
            auto created = std::make_unique<Key>();
            created->name = p;
            next = created.get();
            // Stored under the folded name; a key that already exists keeps the case it was first
            // made with.
            k->subkeys.emplace(fold(p), std::move(created));
        }
        k = next;
    }
    return true;
}

bool Hive::deleteKey(const std::string& key)
{
    std::vector<std::string> parts;
    if (!splitPath(key, parts) || parts.empty())
        return false;   // HKEY_LOCAL_MACHINE itself cannot go
    const std::string last = parts.back();
    parts.pop_back();
    Key* parent = m_root.get();
    for (const std::string& p : parts) {
        parent = parent->child(p);
        if (!parent)
            return false;
    }
    // Erasing frees the whole subtree through Key's destructor; false when the last part names no
    // subkey.
    return parent->subkeys.erase(fold(last)) > 0;
}

const Value* Hive::value(const std::string& key, const std::string& name) const
{
    Key* k = findKey(m_root.get(), key);
    if (!k)
        return nullptr;
    return k->findValue(name);
}

bool Hive::setValue(const std::string& key, const std::string& name, const Value& v)
{
    Key* k = findKey(m_root.get(), key);
    // No key is created here: setting a value under a missing key fails.
    if (!k || !nameStorable(name))
        return false;
    if (Value* existing = k->findValue(name))
        *existing = v;   // the name keeps the case it was first written with
    else
        k->addValue(name, v);
    return true;
}

bool Hive::deleteValue(const std::string& key, const std::string& name)
{
    Key* k = findKey(m_root.get(), key);
    return k && k->removeValue(name);
}

std::vector<std::string> Hive::subkeys(const std::string& key) const
{
    std::vector<std::string> out;
    // The map is ordered by folded name, but each name comes back in its stored case.
    if (Key* k = findKey(m_root.get(), key))
        for (const auto& sub : k->subkeys)
            out.push_back(sub.second->name);
    return out;
}

std::vector<std::string> Hive::valueNames(const std::string& key) const
{
    std::vector<std::string> out;
    if (Key* k = findKey(m_root.get(), key))
        for (const auto& v : k->values)
            out.push_back(v.first);
    return out;
}

}  // namespace registry
}  // namespace standin
