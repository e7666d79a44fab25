// The stand-in registry (see registry.h): the machine's hive file and what the rest of
// the stand-in reads of it.
#include "platform/standin/registry.h"

#include "platform/standin/hivefile.h"
#include "platform/standin/hivekey.h"
#include "platform/standin/machine.h"

#include <cstdlib>
#include <cstring>

// Declared here so lookupEnvironment can scan every variable when the exact-case getenv lookup
// misses.
extern char** environ;

namespace standin {
namespace registry {

namespace {

// What a caller sees of a machine this run refuses: a hive it may not open.
Status refused(const std::string& dir)
{
    return failure(ERROR_ACCESS_DENIED, "the machine directory " + dir + " is refused to an administrator's run");
}

}  // namespace

// Gates every read on usableMachine, which also fills dir; a refused machine yields
// ERROR_ACCESS_DENIED naming that directory, and the hive is never opened.
Status read(const std::function<void(const Hive&)>& reader)
{
    std::string dir;
    if (!usableMachine(dir))
        return refused(dir);
    return readHive(dir, reader);
}

// Same gate as read; the change callback's bool result goes to updateHive unchanged.
Status update(const std::function<bool(Hive&)>& change)
{
    std::string dir;
    if (!usableMachine(dir))
        return refused(dir);
    return updateHive(dir, change);
}

// True only when the read succeeds and the value exists as Sz or ExpandSz; ExpandSz text comes
// back with its %VAR% references still in it.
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
    // found alone is not enough, because a failed read must also report false.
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

// Tries getenv with the exact name first, then compares case-folded names. For example, "path"
// finds "PATH=/usr/bin" and yields "/usr/bin".
bool lookupEnvironment(const std::string& name, std::string& value)
{
    if (const char* v = std::getenv(name.c_str())) {
        value = v;
        return true;
    }
    // Windows environment names ignore letter case.
    const std::string folded = detail::fold(name);
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // The name is the bytes before the first '=', so a value that contains '=' still matches
        // on its name alone.
        if (eq && detail::fold(std::string(*e, static_cast<size_t>(eq - *e))) == folded) {
            value = eq + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

// Example: with HOME=/h, "%HOME%\x" gives "/h\x". "100%" has no closing '%', so it is copied as
// written. "%NOPE%" stays literal, and scanning resumes after its closing '%'.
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
        // Trace "a%%B%": "a" is copied, the empty name emits '%', and pos moves to the second '%'.
        // That '%' then opens "%B%".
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

}  // namespace registry
}  // namespace standin
