// Inside the stand-in hive: the key tree the Hive class keeps and the rules of its
// names, shared by the tree's operations (hive.cpp) and the regedit text form
// (regedit.cpp). Nothing else includes this.
#pragma once

#include "platform/standin/hive.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace standin {
namespace registry {
namespace detail {

constexpr char kRootName[] = "HKEY_LOCAL_MACHINE";
// Windows nests keys at most this many levels below a root key; a hive file nested
// deeper is damaged.
constexpr size_t kMaxDepth = 512;

inline std::string fold(const std::string& s)
{
    // Windows compares registry names without regard to letter case. The stand-in
    // folds ASCII letters; other bytes (UTF-8 sequences) compare as they are.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline bool nameStorable(const std::string& name)
{
    // Names are written inside quotes or brackets on one line.
    return name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace detail

// Every walk over the tree (copy, free, write) keeps its own stack rather than
// recursing, so that no tree can exhaust the thread's stack.
struct Hive::Key {
    std::string name;                                       // as first written
    std::map<std::string, std::unique_ptr<Key>> subkeys;    // by folded name
    std::vector<std::pair<std::string, Value>> values;      // in the order made
    std::map<std::string, size_t> valueAt;                  // folded name -> index in values

    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    ~Key()
    {
        // Each key is detached from its subkeys before it is freed, so freeing one
        // never frees a subtree below it.
        std::vector<std::unique_ptr<Key>> pending;
        for (auto& sub : subkeys)
            pending.push_back(std::move(sub.second));
        subkeys.clear();
        while (!pending.empty()) {
            std::unique_ptr<Key> k = std::move(pending.back());
            pending.pop_back();
            for (auto& sub : k->subkeys)
                pending.push_back(std::move(sub.second));
            k->subkeys.clear();
        }
    }

    std::unique_ptr<Key> clone() const
    {
        auto top = std::make_unique<Key>();
        std::vector<std::pair<const Key*, Key*>> pending{{this, top.get()}};
        while (!pending.empty()) {
            const Key* from = pending.back().first;
            Key* to = pending.back().second;
            pending.pop_back();
            to->name = from->name;
            to->values = from->values;
            to->valueAt = from->valueAt;
            for (const auto& sub : from->subkeys) {
                auto copy = std::make_unique<Key>();
                pending.emplace_back(sub.second.get(), copy.get());
                to->subkeys.emplace_hint(to->subkeys.end(), sub.first, std::move(copy));
            }
        }
        return top;
    }

    Key* child(const std::string& n) const
    {
        auto it = subkeys.find(detail::fold(n));
        return it == subkeys.end() ? nullptr : it->second.get();
    }

    // Looked up through an index: a hive may hold a key with very many values, and
    // reading it must not take time that grows with the square of their number.
    Value* findValue(const std::string& n)
    {
        auto it = valueAt.find(detail::fold(n));
        return it == valueAt.end() ? nullptr : &values[it->second].second;
    }

    void addValue(const std::string& n, const Value& v)
    {
        valueAt.emplace(detail::fold(n), values.size());
        values.emplace_back(n, v);
    }

    bool removeValue(const std::string& n)
    {
        auto it = valueAt.find(detail::fold(n));
        if (it == valueAt.end())
            return false;
        const size_t at = it->second;
        valueAt.erase(it);
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
        for (auto& entry : valueAt)
            if (entry.second > at)
                --entry.second;
        return true;
    }
};

}  // namespace registry
}  // namespace standin
