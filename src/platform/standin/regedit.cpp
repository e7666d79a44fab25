// The hive's text form (see hive.h).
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

#include "platform/standin/hive.h"

#include "platform/standin/errors.h"
#include "platform/standin/hivekey.h"

#include <algorithm>
#include <cstdio>

namespace standin {
namespace registry {

using detail::fold;
using detail::kMaxDepth;
using detail::kRootName;
using detail::nameStorable;

// ---------------------------------------------------------------------------------
// Writing the text form

namespace {

// Escapes only '"' and '\', the two escapes quotedString undoes. For example, C:\a "b" becomes
// "C:\\a \"b\"".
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
    // Lower-case digits. The parser accepts either case.
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 15];
        // A comma goes only between bytes, and wrapping is checked right after a comma. Each
        // broken line therefore ends ",\", and the next starts with two blanks, which hexBytes
        // strips.
        if (i + 1 < bytes.size()) {
            line += ',';
            if (line.size() > 76) {
                out += line;
                out += "\\\n";
                line = "  ";
            }
        }
    }
    // With no bytes, only the prefix is written, for example "x"=hex:, which reads back as an
    // empty value.
    out += line;
    out += '\n';
}

// Adds exactly one 00. valueLine drops one trailing 00 from hex(1) and hex(2), so the text
// round-trips.
std::vector<uint8_t> withTerminator(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

void writeValue(std::string& out, const std::string& name, const Value& v)
{
    // The empty name is the key's default value, written as @.
    const std::string prefix = (name.empty() ? std::string("@") : quoted(name)) + "=";
    switch (v.type) {
    case Type::Sz:
        // Text that a quoted string cannot carry goes as hex(1). The parser maps hex(1) back to
        // REG_SZ, so the type survives.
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
        // Always eight digits, for example 10 becomes 0000000a. The parser accepts one to eight.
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
    // The blank line separates sections; the parser skips it.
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
    // Walks the tree with an explicit stack instead of recursion, so stack use stays flat however
    // deep the keys nest.
    std::string out = "REGEDIT4\n\n";
    std::string path = kRootName;
    // The root's path is the bare root name, and it gets a section only when it holds values. An
    // empty hive is just the header.
    if (!m_root->values.empty())
        writeSection(out, path, *m_root);

    struct Level {
        const Key* key;
        // Lets `path` be cut back to this key's name before each sibling is appended, so one
        // string serves the whole walk.
        size_t pathLength;   // of the key's full name
        std::map<std::string, std::unique_ptr<Key>>::const_iterator next;   // subkey
    };
    std::vector<Level> levels{{m_root.get(), path.size(), m_root->subkeys.begin()}};
    while (!levels.empty()) {
        // A reference into `levels`. It is not used after the push_back below, which may
        // reallocate.
        Level& level = levels.back();
        if (level.next == level.key->subkeys.end()) {
            levels.pop_back();
            continue;
        }
        const Key* k = level.next->second.get();
        // Advances before descending, so that when this key's subtree is done, the parent resumes
        // at the next sibling.
        ++level.next;
        // For example, with path "HKEY_LOCAL_MACHINE" (length 18), the child SOFTWARE turns it
        // into "HKEY_LOCAL_MACHINE\SOFTWARE".
        path.resize(level.pathLength);
        path += '\\';
        path += k->name;
        // A key with values, or a leaf, gets a section. A key like SOFTWARE that only has subkeys
        // is recreated by createKey when its descendants' sections are read.
        if (!k->values.empty() || k->subkeys.empty())
            writeSection(out, path, *k);
        levels.push_back({k, path.size(), k->subkeys.begin()});
    }
    return out;
}

// ---------------------------------------------------------------------------------
// Reading the text form

namespace {

// All lines are split up front. `index` is shared by run() and hexBytes, which moves it over
// continuation lines, so after a failure it names the line to report.
struct Parser {
    std::vector<std::string> lines;
    std::string fileName;
    size_t index = 0;   // of the current line
    std::string reason;

    // Keeps the reason and returns false, so callers can write `return fail(...)`.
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
                // A backslash at the very end falls through to the "not closed" failure.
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
            // A trailing backslash, blanks allowed after it, joins the next line without its
            // leading blanks. For example, "01,02,\" then "  03" becomes "01,02,03".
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
        // An empty list is valid: it is how a value with no bytes is written.
        if (first == std::string::npos)
            return true;   // no bytes
        size_t pos = first;
        for (;;) {
            while (pos < data.size() && (data[pos] == ' ' || data[pos] == '\t'))
                ++pos;
            int hi, lo;
            // A byte is one or two hex digits. A lone "a" gives 0x0a, and "ab" gives 0xab.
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
            // Bytes must be separated by commas. A trailing comma fails on the next pass, because
            // no digit follows.
            if (data[pos] != ',')
                return fail("a hex value holds something other than bytes");
            ++pos;
        }
    }

    bool valueLine(const std::string& line, size_t pos, std::string& name, Value& v)
    {
        // '@' names the default value, stored under the empty name.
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
        // Quoted data is REG_SZ. Anything but blanks after the closing quote is refused.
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
            // Eight digits at most keeps `n` within 32 bits. For example, "dword:0000000a" gives
            // 10, while nine digits or a trailing character fail.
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
        // Plain hex and hex(3) are binary; hex(1) is REG_SZ and hex(2) is REG_EXPAND_SZ. Other
        // numbered types get their own message, and data without a recognised prefix gets the
        // generic one.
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
            // One trailing 00 is dropped, undoing withTerminator. Any other NULs stay in the text.
            if (!bytes.empty() && bytes.back() == 0)
                bytes.pop_back();
            v.text.assign(bytes.begin(), bytes.end());
            break;
        case 4:
            if (bytes.size() != 4)
                return fail("a hex(4) value is not 4 bytes");
            v.type = Type::Dword;
            // Little-endian: 01,02,00,00 gives 0x201, which is 513. The last byte is widened
            // before shifting by 24, since a byte of 0x80 or more shifted as an int would overflow
            // it.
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
        // Trailing blanks after REGEDIT4 are allowed, but leading ones are not.
        if (lines.empty() || lines[0].substr(0, lines[0].find_last_not_of(" \t") + 1) != "REGEDIT4")
            return fail("the first line is not \"REGEDIT4\"");
        std::string current;
        bool inKey = false;
        for (index = 1; index < lines.size(); ++index) {
            const std::string& line = lines[index];
            size_t pos = line.find_first_not_of(" \t");
            // Blank lines and lines starting with ';' are comments.
            if (pos == std::string::npos || line[pos] == ';')
                continue;
            if (line[pos] == '[') {
                size_t close = line.find_last_not_of(" \t");
                // `close` is found from the end of the line. If it equals `pos`, the line is a
                // bare "[".
                if (line[close] != ']' || close <= pos)
                    return fail("a key line does not end with ']'");
                std::string full = line.substr(pos + 1, close - pos - 1);
                if (!full.empty() && full[0] == '-')
                    return fail("a key deletion has no place in a hive");
                // The root name is matched case-insensitively, so "[hkey_local_machine\x]" is
                // accepted. "[HKEY_LOCAL_MACHINE]" alone leaves `current` empty, meaning the root
                // itself.
                std::string root = full.substr(0, full.find('\\'));
                if (fold(root) != fold(kRootName))
                    return fail("only HKEY_LOCAL_MACHINE is kept here, not \"" + root + "\"");
                current = full.size() > root.size() ? full.substr(root.size() + 1) : std::string();
                // A trailing backslash, as in "[HKEY_LOCAL_MACHINE\]", names an empty key.
                if (full.size() > root.size() && current.empty())
                    return fail("a key name is empty");
                // There is one backslash fewer than levels. A path with kMaxDepth backslashes
                // would be one level too deep, so it is refused.
                if (!current.empty() &&
                    static_cast<size_t>(std::count(current.begin(), current.end(), '\\')) >= kMaxDepth)
                    return fail("a key is nested deeper than " + std::to_string(kMaxDepth) + " levels");
                if (!hive.createKey(current))
                    return fail("a key name is empty");
                inKey = true;
                continue;
            }
            // A value belongs to the key of the latest section line, so a value before any section
            // has nowhere to go.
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

// Fills `out` only on success; a damaged file leaves it as it was.
Status Hive::parse(const std::string& text, const std::string& fileName, Hive& out)
{
    Parser p;
    p.fileName = fileName;
    size_t start = 0;
    // Each '\n' ends a line, and one '\r' before it is dropped, so CRLF files read. A final line
    // without '\n' is kept, and no empty line is added after a last '\n'.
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
    // The unterminated last line skipped the '\r' strip in the loop, so it gets it here.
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

}  // namespace registry
}  // namespace standin
