// The stand-in registry store (see registry.h).
//
// The hive file is what regedit exports and imports as "REGEDIT4":
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Fax]
//   "Branding"=dword:00000001
//   "ArchiveDirectory"="C:\\Faxes \"out\""
//   "Path"=hex(2):25,54,45,4d,50,25,00
//   @="the key's default value"
//
// Strings escape only '"' and '\'. REG_EXPAND_SZ is hex(2): its bytes and one
// terminating 00, as REGEDIT4 writes the ANSI form. A REG_SZ that a quoted string
// cannot carry (a line break or a NUL in it) is written as hex(1) the same way, and
// binary as hex:. A key that holds values, and one without subkeys, is written as a
// section of its own, so empty keys survive; values keep the order in which they were
// made. Keys nest at most 512 levels deep, as on Windows.

#include "platform/standin/registry.h"

#include "platform/standin/machine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace standin {
namespace registry {

namespace {

const char kRootName[] = "HKEY_LOCAL_MACHINE";
// Windows nests keys at most this many levels below a root key; a hive file nested
// deeper is damaged.
const size_t kMaxDepth = 512;
const uint32_t kErrorFileNotFound = 2;
const uint32_t kErrorAccessDenied = 5;

std::string fold(const std::string& s)
{
    // Windows compares registry names without regard to letter case. The stand-in
    // folds ASCII letters; other bytes (UTF-8 sequences) compare as they are.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool nameStorable(const std::string& name)
{
    // Names are written inside quotes or brackets on one line.
    return name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// "A\\B\\C" -> {"A", "B", "C"}; "" -> {}. False for an empty component.
bool splitPath(const std::string& path, std::vector<std::string>& parts)
{
    parts.clear();
    if (path.empty())
        return true;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('\\', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty())
            return false;
        parts.push_back(std::move(part));
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

Status failure(uint32_t code, const std::string& error)
{
    Status s;
    s.ok = false;
    s.code = code;
    s.error = error;
    return s;
}

uint32_t codeFromErrno(int err)
{
    switch (err) {
    case ENOENT:
        return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    default:
        return kErrorRegistryIoFailed;
    }
}

Status ioFailure(const std::string& what, const std::string& path, int err)
{
    return failure(codeFromErrno(err), what + " " + path + ": " + std::strerror(err));
}

}  // namespace

// ---------------------------------------------------------------------------------
// Hive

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
        auto it = subkeys.find(fold(n));
        return it == subkeys.end() ? nullptr : it->second.get();
    }

    // Looked up through an index: a hive may hold a key with very many values, and
    // reading it must not take time that grows with the square of their number.
    Value* findValue(const std::string& n)
    {
        auto it = valueAt.find(fold(n));
        return it == valueAt.end() ? nullptr : &values[it->second].second;
    }

    void addValue(const std::string& n, const Value& v)
    {
        valueAt.emplace(fold(n), values.size());
        values.emplace_back(n, v);
    }

    bool removeValue(const std::string& n)
    {
        auto it = valueAt.find(fold(n));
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

namespace {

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
Hive::Hive(const Hive& other) : m_root(other.m_root->clone()) {}
Hive& Hive::operator=(const Hive& other)
{
    if (this != &other)
        m_root = other.m_root->clone();
    return *this;
}
Hive::Hive(Hive&& other) noexcept : m_root(std::move(other.m_root))
{
    other.m_root = std::make_unique<Key>();
    other.m_root->name = kRootName;
}
Hive& Hive::operator=(Hive&& other) noexcept
{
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

// ---------------------------------------------------------------------------------
// Writing the text form

namespace {

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// hex bytes after `line` (the "name"=hex...: part), wrapped as regedit does.
void appendHex(std::string& out, std::string line, const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 15];
        if (i + 1 < bytes.size()) {
            line += ',';
            if (line.size() > 76) {
                out += line;
                out += "\\\n";
                line = "  ";
            }
        }
    }
    out += line;
    out += '\n';
}

std::vector<uint8_t> withTerminator(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

void writeValue(std::string& out, const std::string& name, const Value& v)
{
    const std::string prefix = (name.empty() ? std::string("@") : quoted(name)) + "=";
    switch (v.type) {
    case Type::Sz:
        if (nameStorable(v.text))
            out += prefix + quoted(v.text) + "\n";
        else
            appendHex(out, prefix + "hex(1):", withTerminator(v.text));
        break;
    case Type::ExpandSz:
        appendHex(out, prefix + "hex(2):", withTerminator(v.text));
        break;
    case Type::Dword: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v.dword));
        out += prefix + "dword:" + buf + "\n";
        break;
    }
    case Type::Binary:
        appendHex(out, prefix + "hex:", v.bytes);
        break;
    }
}

void writeSection(std::string& out, const std::string& fullName, const Hive::Key& k)
{
    out += "[" + fullName + "]\n";
    for (const auto& v : k.values)
        writeValue(out, v.first, v.second);
    out += "\n";
}

}  // namespace

// Keys in name order, each parent before its subkeys. A key gets a section of its own
// when it holds values or has no subkeys; a key that only leads to others is made
// again from their sections when the file is read. Every section line repeats the
// whole path, so a section for each level of a deep chain would make the file grow
// with the square of its depth.
std::string Hive::serialize() const
{
    std::string out = "REGEDIT4\n\n";
    std::string path = kRootName;
    if (!m_root->values.empty())
        writeSection(out, path, *m_root);

    struct Level {
        const Key* key;
        size_t pathLength;   // of the key's full name
        std::map<std::string, std::unique_ptr<Key>>::const_iterator next;   // subkey
    };
    std::vector<Level> levels{{m_root.get(), path.size(), m_root->subkeys.begin()}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.key->subkeys.end()) {
            levels.pop_back();
            continue;
        }
        const Key* k = level.next->second.get();
        ++level.next;
        path.resize(level.pathLength);
        path += '\\';
        path += k->name;
        if (!k->values.empty() || k->subkeys.empty())
            writeSection(out, path, *k);
        levels.push_back({k, path.size(), k->subkeys.begin()});
    }
    return out;
}

// ---------------------------------------------------------------------------------
// Reading the text form

namespace {

struct Parser {
    std::vector<std::string> lines;
    std::string fileName;
    size_t index = 0;   // of the current line
    std::string reason;

    bool fail(const std::string& why)
    {
        reason = why;
        return false;
    }

    static bool hexDigit(char c, int& v)
    {
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        return true;
    }

    static bool onlyBlanks(const std::string& s, size_t from)
    {
        for (size_t i = from; i < s.size(); ++i)
            if (s[i] != ' ' && s[i] != '\t')
                return false;
        return true;
    }

    // A quoted string starting at s[pos] == '"'; pos ends after the closing quote.
    bool quotedString(const std::string& s, size_t& pos, std::string& out)
    {
        out.clear();
        ++pos;
        while (pos < s.size()) {
            char c = s[pos++];
            if (c == '"')
                return true;
            if (c == '\\') {
                if (pos >= s.size())
                    break;
                char e = s[pos++];
                if (e != '"' && e != '\\')
                    return fail(std::string("unknown escape \"\\") + e + "\" in a quoted string");
                c = e;
            }
            out += c;
        }
        return fail("a quoted string is not closed");
    }

    // The byte list after "hex:" / "hex(n):", following continuation lines.
    bool hexBytes(std::string data, std::vector<uint8_t>& out)
    {
        out.clear();
        for (;;) {
            size_t end = data.find_last_not_of(" \t");
            if (end != std::string::npos && data[end] == '\\') {
                data.erase(end);
                if (index + 1 >= lines.size())
                    return fail("the file ends inside a continued hex value");
                ++index;
                const std::string& next = lines[index];
                size_t first = next.find_first_not_of(" \t");
                data += first == std::string::npos ? std::string() : next.substr(first);
                continue;
            }
            break;
        }
        size_t first = data.find_first_not_of(" \t");
        if (first == std::string::npos)
            return true;   // no bytes
        size_t pos = first;
        for (;;) {
            while (pos < data.size() && (data[pos] == ' ' || data[pos] == '\t'))
                ++pos;
            int hi, lo;
            if (pos < data.size() && hexDigit(data[pos], hi)) {
                ++pos;
                if (pos < data.size() && hexDigit(data[pos], lo)) {
                    ++pos;
                    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
                } else {
                    out.push_back(static_cast<uint8_t>(hi));
                }
            } else {
                return fail("a hex value holds something other than bytes");
            }
            while (pos < data.size() && (data[pos] == ' ' || data[pos] == '\t'))
                ++pos;
            if (pos >= data.size())
                return true;
            if (data[pos] != ',')
                return fail("a hex value holds something other than bytes");
            ++pos;
        }
    }

    bool valueLine(const std::string& line, size_t pos, std::string& name, Value& v)
    {
        if (line[pos] == '@') {
            name.clear();
            ++pos;
        } else if (!quotedString(line, pos, name)) {
            return false;
        }
        if (pos >= line.size() || line[pos] != '=')
            return fail("expected '=' after the value name");
        ++pos;
        const std::string rest = line.substr(pos);
        if (!rest.empty() && rest[0] == '"') {
            size_t p = 0;
            v = Value();
            v.type = Type::Sz;
            if (!quotedString(rest, p, v.text))
                return false;
            if (!onlyBlanks(rest, p))
                return fail("text after the closing quote");
            return true;
        }
        if (rest.compare(0, 6, "dword:") == 0) {
            size_t p = 6;
            uint32_t n = 0;
            int digits = 0, d;
            while (p < rest.size() && hexDigit(rest[p], d)) {
                n = n * 16 + static_cast<uint32_t>(d);
                ++p;
                ++digits;
            }
            if (digits == 0 || digits > 8 || !onlyBlanks(rest, p))
                return fail("a dword value is not 1 to 8 hex digits");
            v = Value();
            v.type = Type::Dword;
            v.dword = n;
            return true;
        }
        std::string kind;
        size_t colon = rest.find(':');
        if (colon != std::string::npos)
            kind = rest.substr(0, colon);
        int hexType;
        if (kind == "hex")
            hexType = 3;
        else if (kind == "hex(1)")
            hexType = 1;
        else if (kind == "hex(2)")
            hexType = 2;
        else if (kind == "hex(3)")
            hexType = 3;
        else if (kind == "hex(4)")
            hexType = 4;
        else if (kind.compare(0, 4, "hex(") == 0)
            return fail("value type " + kind + " is not kept by this registry");
        else
            return fail("unknown kind of value data");
        std::vector<uint8_t> bytes;
        if (!hexBytes(rest.substr(colon + 1), bytes))
            return false;
        v = Value();
        switch (hexType) {
        case 1:
        case 2:
            v.type = hexType == 1 ? Type::Sz : Type::ExpandSz;
            if (!bytes.empty() && bytes.back() == 0)
                bytes.pop_back();
            v.text.assign(bytes.begin(), bytes.end());
            break;
        case 4:
            if (bytes.size() != 4)
                return fail("a hex(4) value is not 4 bytes");
            v.type = Type::Dword;
            v.dword = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
            break;
        default:
            v.type = Type::Binary;
            v.bytes = std::move(bytes);
        }
        return true;
    }

    bool run(Hive& hive)
    {
        if (lines.empty() || lines[0].substr(0, lines[0].find_last_not_of(" \t") + 1) != "REGEDIT4")
            return fail("the first line is not \"REGEDIT4\"");
        std::string current;
        bool inKey = false;
        for (index = 1; index < lines.size(); ++index) {
            const std::string& line = lines[index];
            size_t pos = line.find_first_not_of(" \t");
            if (pos == std::string::npos || line[pos] == ';')
                continue;
            if (line[pos] == '[') {
                size_t close = line.find_last_not_of(" \t");
                if (line[close] != ']' || close <= pos)
                    return fail("a key line does not end with ']'");
                std::string full = line.substr(pos + 1, close - pos - 1);
                if (!full.empty() && full[0] == '-')
                    return fail("a key deletion has no place in a hive");
                std::string root = full.substr(0, full.find('\\'));
                if (fold(root) != fold(kRootName))
                    return fail("only HKEY_LOCAL_MACHINE is kept here, not \"" + root + "\"");
                current = full.size() > root.size() ? full.substr(root.size() + 1) : std::string();
                if (full.size() > root.size() && current.empty())
                    return fail("a key name is empty");
                if (!current.empty() &&
                    static_cast<size_t>(std::count(current.begin(), current.end(), '\\')) >= kMaxDepth)
                    return fail("a key is nested deeper than " + std::to_string(kMaxDepth) + " levels");
                if (!hive.createKey(current))
                    return fail("a key name is empty");
                inKey = true;
                continue;
            }
            if (line[pos] == '"' || line[pos] == '@') {
                if (!inKey)
                    return fail("a value before the first key");
                std::string name;
                Value v;
                if (!valueLine(line, pos, name, v))
                    return false;
                hive.setValue(current, name, v);
                continue;
            }
            return fail("not a key, a value or a comment");
        }
        return true;
    }
};

}  // namespace

Status Hive::parse(const std::string& text, const std::string& fileName, Hive& out)
{
    Parser p;
    p.fileName = fileName;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size())
                p.lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        p.lines.push_back(std::move(line));
        start = end + 1;
    }
    if (!p.lines.empty() && !p.lines.back().empty() && p.lines.back().back() == '\r')
        p.lines.back().pop_back();

    Hive hive;
    if (!p.run(hive)) {
        const size_t lineNo = std::min(p.index, p.lines.empty() ? size_t(0) : p.lines.size() - 1) + 1;
        return failure(kErrorBadDb, "registry hive " + fileName + " is damaged at line " +
                                        std::to_string(lineNo) + ": " + p.reason);
    }
    out = std::move(hive);
    return Status();
}

// ---------------------------------------------------------------------------------
// The file on disk

namespace {

// The machine directory whose hive this thread holds the exclusive lock of, while it
// does. flock locks belong to open files, so a second lock taken by the same thread
// while it changes the hive (a read from inside a change) would wait for itself.
thread_local std::string t_changing;

const char kTemporaryPrefix[] = "system.reg.tmp-";

// "system.reg.tmp-<pid>-<n>", the name store() gives the file it writes.
bool isTemporaryName(const std::string& name)
{
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    if (name.compare(0, prefix, kTemporaryPrefix) != 0)
        return false;
    const size_t dash = name.find('-', prefix);
    auto digits = [&](size_t from, size_t to) {
        return to > from && std::all_of(name.begin() + from, name.begin() + to,
                                         [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string::npos && digits(prefix, dash) && digits(dash + 1, name.size());
}

// Called with the exclusive lock held. A writer holds a lock on its temporary file
// until it has renamed it; a temporary file nobody holds was left by a writer that died
// before it could rename or remove it (killed, or out of power), and is removed.
void removeStaleTemporaries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (isTemporaryName(e->d_name))
                names.push_back(e->d_name);
        ::closedir(d);
    }
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// Says once in a run, on standard error, that the hive is damaged and was left alone:
// the callers turn the failure into codes and log lines that do not name the file.
void reportDamage(const std::string& error)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> hold(mutex);
    if (!reported.insert(error).second)
        return;
    // On a line of its own: the debugger output on the same stream ends no line.
    std::fprintf(stderr, "\n%s: %s; the file was left as it was\n", program_invocation_short_name,
                 error.c_str());
    std::fflush(stderr);
}

class HiveLock {
public:
    ~HiveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);   // releases the flock
        if (m_marked)
            t_changing.clear();
    }

    // Exclusive: the caller is going to change the hive and must be able to.
    Status exclusive(const std::string& dir)
    {
        if (!t_changing.empty())
            return failure(kErrorPossibleDeadlock,
                           "the registry is already being changed by this thread (a change inside a change)");
        Status s = take(dir, true);
        if (s) {
            t_changing = dir;
            m_marked = true;
            removeStaleTemporaries(dir);
        }
        return s;
    }

    // Shared. A reader that cannot open the lock file (a directory it may not write
    // in, before any writer made the file) goes on without it: the hive is only ever
    // replaced by a rename, so an unlocked reader still sees one whole hive. So does a
    // read from inside a change of the same hive, which already holds the lock.
    void shared(const std::string& dir)
    {
        if (t_changing != dir)
            take(dir, false);
    }

private:
    Status take(const std::string& dir, bool excl)
    {
        const std::string path = dir + "/system.reg.lock";
        m_fd = ::open(path.c_str(), (excl ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0 && !excl)
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return ioFailure("cannot open the registry lock", path, errno);
        if (excl)
            ::fchmod(m_fd, 0644);   // like the hive: nobody else writes in the machine
        int r;
        do
            r = ::flock(m_fd, excl ? LOCK_EX : LOCK_SH);
        while (r != 0 && errno == EINTR);
        if (r != 0)
            return ioFailure("cannot lock the registry", path, errno);
        return Status();
    }

    int m_fd = -1;
    bool m_marked = false;
};

// Reads the hive file; a missing file is an empty hive.
Status load(const std::string& dir, Hive& hive)
{
    const std::string path = dir + "/system.reg";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            hive = Hive();
            return Status();
        }
        return ioFailure("cannot read registry hive", path, errno);
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return ioFailure("cannot read registry hive", path, err);
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    Status s = Hive::parse(text, path, hive);
    if (!s)
        reportDamage(s.error);
    return s;
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the hive by a new file in the same directory: written, synced, renamed over
// the old one, and the directory synced, so the hive on disk is always one whole hive.
Status store(const std::string& dir, const Hive& hive)
{
    static std::atomic<unsigned> counter{0};
    const std::string path = dir + "/system.reg";
    const std::string text = hive.serialize();

    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = dir + "/system.reg.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return ioFailure("cannot write registry hive", path, errno);

    // 0644 whatever the umask: everyone reads the registry, only its owner (an
    // administrator) writes it. A hive left writable by others is mended on its next
    // write.
    ::fchmod(fd, 0644);

    int err = 0;
    // Held until the file is closed: this writer is alive (see removeStaleTemporaries).
    ::flock(fd, LOCK_EX);
    if (!writeAll(fd, text))
        err = errno ? errno : EIO;
    else if (::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return ioFailure("cannot write registry hive", path, err);
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return Status();
}

}  // namespace

Status read(const std::function<void(const Hive&)>& reader)
{
    const std::string dir = machineDir();
    Hive hive;
    {
        HiveLock lock;
        lock.shared(dir);
        Status s = load(dir, hive);
        if (!s)
            return s;
    }
    reader(hive);
    return Status();
}

Status update(const std::function<bool(Hive&)>& change)
{
    const std::string dir = machineDir();
    HiveLock lock;
    Status s = lock.exclusive(dir);
    if (!s)
        return s;
    Hive hive;
    s = load(dir, hive);
    if (!s)
        return s;   // a damaged hive is never overwritten
    if (!change(hive))
        return Status();
    return store(dir, hive);
}

bool getString(const std::string& key, const std::string& name, std::string& out)
{
    bool found = false;
    Status s = read([&](const Hive& h) {
        const Value* v = h.value(key, name);
        if (v && (v->type == Type::Sz || v->type == Type::ExpandSz)) {
            out = v->text;
            found = true;
        }
    });
    return s && found;
}

bool getDword(const std::string& key, const std::string& name, uint32_t& out)
{
    bool found = false;
    Status s = read([&](const Hive& h) {
        const Value* v = h.value(key, name);
        if (v && v->type == Type::Dword) {
            out = v->dword;
            found = true;
        }
    });
    return s && found;
}

bool keyExists(const std::string& key)
{
    bool found = false;
    Status s = read([&](const Hive& h) { found = h.keyExists(key); });
    return s && found;
}

namespace {

bool lookupEnvironment(const std::string& name, std::string& value)
{
    if (const char* v = std::getenv(name.c_str())) {
        value = v;
        return true;
    }
    // Windows environment names ignore letter case.
    const std::string folded = fold(name);
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq && fold(std::string(*e, static_cast<size_t>(eq - *e))) == folded) {
            value = eq + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string expandEnvironment(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('%', pos);
        if (open == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, open - pos);
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) {
            out.append(text, open, std::string::npos);
            break;
        }
        std::string value;
        const std::string name = text.substr(open + 1, close - open - 1);
        if (name.empty()) {
            // "%%": the first one is plain text, the second may open a reference.
            out += '%';
            pos = close;
        } else if (lookupEnvironment(name, value)) {
            out += value;
            pos = close + 1;
        } else {
            out.append(text, open, close - open + 1);
            pos = close + 1;
        }
    }
    return out;
}

namespace detail {

Status seedIfMissing(const std::string& dir, const std::function<void(Hive&)>& fill)
{
    HiveLock lock;
    Status s = lock.exclusive(dir);
    if (!s)
        return s;
    struct stat st;
    const std::string path = dir + "/system.reg";
    if (::stat(path.c_str(), &st) == 0)
        return Status();   // another process was first
    if (errno != ENOENT)
        return ioFailure("cannot look at registry hive", path, errno);
    Hive hive;
    fill(hive);
    return store(dir, hive);
}

}  // namespace detail

}  // namespace registry
}  // namespace standin
