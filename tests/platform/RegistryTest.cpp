// The registry store: values kept byte for byte through system.reg, names without
// regard to case, damaged hives reported and left alone, and concurrent writers.

#include "EnvGuard.h"
#include "MachineFixture.h"

#include "platform/standin/machine.h"
#include "platform/standin/registry.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reg = standin::registry;

namespace {

// Adds nothing to MachineFixture; each test works on the fixture's machine directory and its hive
// file, reached through `machine` and `hive()`.
class Registry : public MachineFixture {};

// The type defaults to REG_SZ, but the same builder makes REG_EXPAND_SZ values; the type alone
// decides how the text is written to the file, so "E" below comes out as a hex(2) line rather than
// a quoted string.
reg::Value sz(const std::string& s, reg::Type t = reg::Type::Sz)
{
    reg::Value v;
    v.type = t;
    v.text = s;
    return v;
}

// Leaves text and dword at their defaults, which same() compares too.
reg::Value binary(std::vector<uint8_t> b)
{
    reg::Value v;
    v.type = reg::Type::Binary;
    v.bytes = std::move(b);
    return v;
}

// Compares every field, not only the one the type uses, so a round trip that fills a stray field
// (a dword on a text value, say) counts as a mismatch.
bool same(const reg::Value& a, const reg::Value& b)
{
    return a.type == b.type && a.text == b.text && a.dword == b.dword && a.bytes == b.bytes;
}

// The key is made first because setValue on a missing key fails (see the "Missing" case below);
// with && setValue is not reached when createKey fails, and the callback's result is what update
// receives.
reg::Status put(const std::string& key, const std::string& name, const reg::Value& v)
{
    return reg::update([&](reg::Hive& h) { return h.createKey(key) && h.setValue(key, name, v); });
}

// True only when the read itself succeeded and the value was there; on false `out` is left as it
// was, so callers must not use it then.
bool get(const std::string& key, const std::string& name, reg::Value& out)
{
    bool found = false;
    reg::Status s = reg::read([&](const reg::Hive& h) {
        if (const reg::Value* v = h.value(key, name)) {
            out = *v;
            found = true;
        }
    });
    return s && found;
}

}  // namespace

TEST_F(Registry, ValuesSurviveTheHiveFileByteForByte)
{
    // 300 bytes of i*7 cut to 8 bits, so the sequence wraps past 255 several times and the value
    // is long enough that its hex line must wrap in the file.
    std::vector<uint8_t> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(static_cast<uint8_t>(i * 7));
    // A null `line` means only the round trip is checked for that case, not its exact spelling in
    // system.reg.
    struct Case {
        const char* what;
        std::string name;
        reg::Value value;
        const char* line;   // how it stands in system.reg, when it matters here
    } cases[] = {
        {"plain text", "Plain", sz("hello world"), "\"Plain\"=\"hello world\""},
        {"quotes and backslashes", "Q", sz("say \"hi\" to C:\\dir\\"), "\"Q\"=\"say \\\"hi\\\" to C:\\\\dir\\\\\""},
        {"UTF-8 text", "U", sz("Gr\xc3\xbc\xc3\x9f" "e \xe2\x98\x8e"), nullptr},
        {"bytes that are not UTF-8", "L", sz("caf\xe9 \xff\x80"), nullptr},
        {"empty text", "Empty", sz(""), "\"Empty\"=\"\""},
        {"line breaks and a NUL", "NL", sz(std::string("a\r\nb\0c", 6)), "\"NL\"=hex(1):61,0d,0a,62,00,63,00"},
        {"the default value", "", sz("dflt"), "@=\"dflt\""},
        {"a name with quotes and backslashes", "n\"a\\me", sz("x"), "\"n\\\"a\\\\me\"=\"x\""},
        {"a non-ASCII name", "N\xc3\xa4me", sz("x"), nullptr},
        {"DWORD 0", "Zero", reg::dwordValue(0), "\"Zero\"=dword:00000000"},
        {"DWORD 4294967295", "Max", reg::dwordValue(4294967295u), "\"Max\"=dword:ffffffff"},
        {"REG_EXPAND_SZ", "E", sz("%TEMP%\\x", reg::Type::ExpandSz), "\"E\"=hex(2):25,54,45,4d,50,25,5c,78,00"},
        {"empty REG_EXPAND_SZ", "E0", sz("", reg::Type::ExpandSz), "\"E0\"=hex(2):00"},
        {"binary over several lines", "Bin", binary(many), nullptr},
        {"empty binary", "Bin0", binary({}), "\"Bin0\"=hex:"},
    };
    // The space in the key name must survive in the section header.
    const std::string key = "SOFTWARE\\Round Trip";
    for (const Case& c : cases)
        ASSERT_TRUE(put(key, c.name, c.value)) << c.what;

    // The file is read once, after every value is in; each expected line is looked for with a
    // newline on both sides, so it must be a whole line and not part of a longer one.
    const std::string file = readFile(hive());
    for (const Case& c : cases) {
        reg::Value back;
        // ASSERT rather than EXPECT, so that same() never compares a `back` that get() left
        // untouched.
        ASSERT_TRUE(get(key, c.name, back)) << c.what;
        EXPECT_TRUE(same(back, c.value)) << c.what;
        if (c.line) {
            EXPECT_NE(file.find(std::string("\n") + c.line + "\n"), std::string::npos) << c.what << "\n" << file;
        }
    }
    // Long hex data is wrapped as regedit wraps it.
    EXPECT_NE(file.find(",\\\n  "), std::string::npos);

    // Rewriting the hive for another change keeps every value as it was.
    ASSERT_TRUE(put("SOFTWARE\\Other", "x", reg::dwordValue(1)));
    // The write to another key rewrites the whole hive from what was parsed, so every value is
    // checked again after going through the file a second time.
    for (const Case& c : cases) {
        reg::Value back;
        ASSERT_TRUE(get(key, c.name, back)) << c.what;
        EXPECT_TRUE(same(back, c.value)) << c.what;
    }
}

TEST_F(Registry, AHiveWrittenByHandIsRead)
{
    // CRLF line ends, a comment line, hex data continued by a trailing backslash and an indented
    // line, spaces after a quoted string, and a lowercase root in the last section all have to be
    // accepted.
    writeFile(hive(),
              "REGEDIT4\r\n"
              "\r\n"
              "; a comment\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Hand]\r\n"
              "\"Long\"=hex:01,02,\\\r\n"
              "  03,04\r\n"
              "\"Four\"=hex(4):01,00,00,80\r\n"
              "\"Text\"=\"C:\\\\x\"   \r\n"
              "@=\"d\"\r\n"
              "\r\n"
              "[hkey_local_machine\\SOFTWARE\\Hand\\Deep\\Er]\r\n");
    // `v` is reused; each get() overwrites it only when the value is found.
    reg::Value v;
    ASSERT_TRUE(get("SOFTWARE\\Hand", "Long", v));
    EXPECT_EQ(v.bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    ASSERT_TRUE(get("SOFTWARE\\Hand", "Four", v));
    EXPECT_EQ(v.type, reg::Type::Dword);
    EXPECT_EQ(v.dword, 0x80000001u);
    std::string text;
    EXPECT_TRUE(reg::getString("SOFTWARE\\Hand", "Text", text));
    // The file's two backslashes are one escaped backslash, and the spaces after the closing quote
    // are dropped.
    EXPECT_EQ(text, "C:\\x");
    EXPECT_TRUE(reg::getString("SOFTWARE\\Hand", "", text));
    EXPECT_EQ(text, "d");
    // Only Deep\Er has a section, yet Deep exists: a section brings its missing parents into
    // being.
    EXPECT_TRUE(reg::keyExists("SOFTWARE\\Hand\\Deep"));
    EXPECT_TRUE(reg::keyExists("SOFTWARE\\Hand\\Deep\\Er"));
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheCaseFirstWritten)
{
    // The first write fixes the stored spelling of both key and value name.
    ASSERT_TRUE(put("Vendor\\MixedCase", "ServerPort", reg::dwordValue(1)));
    ASSERT_TRUE(put("VENDOR\\MIXEDCASE", "SERVERPORT", reg::dwordValue(2)));
    uint32_t n = 0;
    // An all-lowercase lookup finds the value, and 2 shows the second write replaced it rather
    // than adding a second one.
    EXPECT_TRUE(reg::getDword("vendor\\mixedcase", "serverport", n));
    EXPECT_EQ(n, 2u);
    reg::read([](const reg::Hive& h) {
        EXPECT_EQ(h.valueNames("VENDOR\\MIXEDCASE"), std::vector<std::string>{"ServerPort"});
        EXPECT_EQ(h.subkeys("vendor"), std::vector<std::string>{"MixedCase"});
    });
    const std::string file = readFile(hive());
    // The file keeps the first-written case in the header and the value name while holding the
    // second value.
    EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\Vendor\\MixedCase]\n\"ServerPort\"=dword:00000002\n"),
              std::string::npos)
        << file;
}

TEST_F(Registry, KeysAreMadeWithTheirParentsAndDeletedWithTheirSubkeys)
{
    // Creating A\B\C alone makes A and A\B as well.
    ASSERT_TRUE(reg::update([](reg::Hive& h) { return h.createKey("A\\B\\C"); }));
    EXPECT_TRUE(reg::keyExists("A"));
    EXPECT_TRUE(reg::keyExists("A\\B"));
    ASSERT_TRUE(put("A\\B\\D", "v", reg::dwordValue(1)));
    // A lowercase path deletes B together with D beneath it, and A stays.
    ASSERT_TRUE(reg::update([](reg::Hive& h) { return h.deleteKey("a\\b"); }));
    EXPECT_TRUE(reg::keyExists("A"));
    EXPECT_FALSE(reg::keyExists("A\\B"));
    EXPECT_FALSE(reg::keyExists("A\\B\\D"));
    // An empty empty key survives the file, and paths with empty parts name no key.
    EXPECT_NE(readFile(hive()).find("[HKEY_LOCAL_MACHINE\\A]\n\n"), std::string::npos);
    // Only the rejections are checked here; the callback returns false and update's result is not
    // looked at. Double, leading and trailing separators, and line breaks in a key or value name,
    // are all refused.
    reg::update([](reg::Hive& h) {
        EXPECT_FALSE(h.createKey("A\\\\B"));
        EXPECT_FALSE(h.createKey("\\A"));
        EXPECT_FALSE(h.createKey("A\\"));
        EXPECT_FALSE(h.createKey("Line\nBreak"));
        EXPECT_FALSE(h.setValue("A", "line\nbreak", reg::dwordValue(1)));
        EXPECT_FALSE(h.setValue("Missing", "v", reg::dwordValue(1)));
        return false;
    });
}

TEST_F(Registry, AChangeMayReadTheRegistryButNotChangeItAgain)
{
    uint32_t seen = 0;
    reg::Status inner;
    reg::Status outer = reg::update([&](reg::Hive& h) {
        // A read inside a change works; 3 is what the fixture's machine already holds there.
        reg::getDword("SOFTWARE\\Microsoft\\Fax", "Retries", seen);
        // A nested change does not go through: it fails with kErrorPossibleDeadlock, while the
        // outer one carries on and succeeds.
        inner = reg::update([](reg::Hive&) { return true; });
        return h.createKey("Outer");
    });
    EXPECT_TRUE(outer);
    EXPECT_EQ(seen, 3u);
    EXPECT_FALSE(inner);
    EXPECT_EQ(inner.code, reg::kErrorPossibleDeadlock);
    EXPECT_TRUE(reg::keyExists("Outer"));
}

TEST_F(Registry, ADamagedHiveIsReportedWithFileAndLineAndLeftAsItWas)
{
    struct Case {
        const char* text;
        int line;
    } cases[] = {
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"ok\"=\"1\"\ngarbage here\n", 5},
        {"Windows Registry Editor Version 5.00\n", 1},
        {"", 1},
        {"REGEDIT4\n\"early\"=\"value\"\n", 2},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"open\"=\"no end\n", 3},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"d\"=dword:123456789\n", 3},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"e\"=\"a\\nb\"\n", 3},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"m\"=hex(7):61,00,00\n", 3},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"h\"=hex:01,zz\n", 3},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"h\"=hex:01,\\\n", 3},
        {"REGEDIT4\n\n\n[HKEY_CURRENT_USER\\A]\n", 4},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", 2},
        {"REGEDIT4\n[-HKEY_LOCAL_MACHINE\\A]\n", 2},
    };
    for (const Case& c : cases) {
        writeFile(hive(), c.text);
        const std::string where = hive() + " is damaged at line " + std::to_string(c.line) + ":";

        // `called` shows the callback never sees a partly parsed hive.
        bool called = false;
        reg::Status s = reg::read([&](const reg::Hive&) { called = true; });
        EXPECT_FALSE(s) << c.text;
        EXPECT_FALSE(called);
        EXPECT_EQ(s.code, reg::kErrorBadDb) << c.text;
        EXPECT_NE(s.error.find(where), std::string::npos) << s.error << "\nfor:\n" << c.text;

        // A change fails with the same message, and the file stays byte for byte as written, so a
        // damaged hive is never replaced by a rewrite.
        s = reg::update([](reg::Hive& h) { return h.createKey("New"); });
        EXPECT_FALSE(s) << c.text;
        EXPECT_NE(s.error.find(where), std::string::npos) << s.error;
        EXPECT_EQ(readFile(hive()), c.text);
        std::string text;
        // Even "ok", parsed before the damage in the first case, cannot be read.
        EXPECT_FALSE(reg::getString("A", "ok", text));
    }
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    // Two children of 150 writes each, so 300 values in the end.
    const int perChild = 150;
    const std::string key = "SOFTWARE\\Busy";
    // A child returns 1 when its write fails and 2 when it cannot read back what it just wrote.
    const std::vector<int> statuses = runTogether(2, [&](int child) {
        for (int i = 0; i < perChild; ++i) {
            const std::string name = "c" + std::to_string(child) + "_" + std::to_string(i);
            if (!put(key, name, reg::dwordValue(static_cast<uint32_t>(i))))
                return 1;
            uint32_t n;
            // each one also reads the other's changes in between
            if (!reg::getDword(key, name, n) || n != static_cast<uint32_t>(i))
                return 2;
        }
        return 0;
    });
    ASSERT_EQ(statuses.size(), 2u);
    // Each entry is checked as a wait status: a normal exit with code 0.
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    size_t count = 0;
    ASSERT_TRUE(reg::read([&](const reg::Hive& h) { count = h.valueNames(key).size(); }));
    // A writer that rewrote the hive from a copy taken before the other's change would drop that
    // change, and the count would fall below 300.
    EXPECT_EQ(count, 2u * perChild);
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < perChild; ++i) {
            // 0xFFFF is no value i can take (0 to 149), so an n that getDword did not fill fails
            // the check.
            uint32_t n = 0xFFFF;
            EXPECT_TRUE(reg::getDword(key, "c" + std::to_string(child) + "_" + std::to_string(i), n));
            EXPECT_EQ(n, static_cast<uint32_t>(i));
        }
}

TEST_F(Registry, EnvironmentReferencesExpandAsWindowsExpandsThem)
{
    // One variable with a value, one set but empty, and one with none (nullptr).
    const EnvGuard t1("TOLVANE_T1", "one"), t2("TOLVANE_T2", ""), unset("TOLVANE_UNSET", nullptr);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%TOLVANE_T1%\\x", "one\\x"},
        {"%tolvane_t1%", "one"},
        {"a%TOLVANE_T1%%TOLVANE_T1%b", "aoneoneb"},
        {"[%TOLVANE_T2%]", "[]"},
        {"%TOLVANE_UNSET%\\x", "%TOLVANE_UNSET%\\x"},
        {"100%", "100%"},
        {"50%%TOLVANE_T1%", "50%one"},
        {"%%", "%%"},
        {"no refs", "no refs"},
        {"", ""},
    };
    // Names match without regard to case, an empty variable expands to nothing, an unset one stays
    // as written, and a lone % or %% stays. In "50%%TOLVANE_T1%" the pair "%%" names nothing, so
    // the first % is kept and the second opens the reference: "50%one".
    for (const Case& c : cases)
        EXPECT_EQ(reg::expandEnvironment(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------------------------
// Hostile hives: keys nested deeper than Windows allows, and hives whose rewrite used to
// grow with the square of their depth.

namespace {

// A key path `depth` levels deep, every level named `name`.
std::string deepPath(size_t depth, const std::string& name)
{
    // depth copies of name joined by backslashes: deepPath(3, "a") is a\a\a, and depth 0 gives an
    // empty path.
    std::string path;
    for (size_t i = 0; i < depth; ++i)
        path += (i ? "\\" : "") + name;
    return path;
}

}  // namespace

TEST_F(Registry, KeysNestAtMost512LevelsAndADeeperHiveIsDamaged)
{
    // At 512 levels of 77-character names the one path is 512 * 77 + 511 = 39,935 characters.
    const std::string longName(77, 'k');
    struct Case {
        const char* what;
        size_t depth;
        std::string name;
        bool oneSectionPerLevel;   // else one section names the deepest key
        bool kept;
        int line;                  // of the damage
    } cases[] = {
        {"512 levels", 512, "a", false, true, 0},
        {"512 levels with long names, a rewrite of which once took 10 MB", 512, longName, false, true, 0},
        {"512 levels, a section for each", 512, "a", true, true, 0},
        {"513 levels", 513, "a", false, false, 3},
        {"513 levels, a section for each", 513, "a", true, false, 515},
        {"200,000 levels in 400 KB", 200000, "a", false, false, 3},
        {"20,000 levels whose rewrite once took 400 MB", 20000, "a", false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string deepest = deepPath(c.depth, c.name);
        std::string text = "REGEDIT4\n\n";
        if (c.oneSectionPerLevel)
            for (size_t d = 1; d <= c.depth; ++d)
                text += "[HKEY_LOCAL_MACHINE\\" + deepPath(d, c.name) + "]\n";
        else
            text += "[HKEY_LOCAL_MACHINE\\" + deepest + "]\n";
        // The value follows the last section, so in either layout it belongs to the deepest key.
        text += "\"v\"=\"at the bottom\"\n\n";
        writeFile(hive(), text);

        // The empty callback makes this a parse alone.
        reg::Status s = reg::read([](const reg::Hive&) {});
        EXPECT_EQ(bool(s), c.kept) << s.error.substr(0, 300);
        reg::Status changed = reg::update([](reg::Hive& h) { return h.createKey("Other"); });
        EXPECT_EQ(bool(changed), c.kept);
        if (!c.kept) {
            EXPECT_EQ(s.code, reg::kErrorBadDb);
            const std::string where = hive() + " is damaged at line " + std::to_string(c.line) +
                                      ": a key is nested deeper than 512 levels";
            EXPECT_NE(s.error.find(where), std::string::npos) << s.error.substr(0, 300);
            EXPECT_NE(changed.error.find(where), std::string::npos) << changed.error.substr(0, 300);
            // EXPECT_TRUE on == rather than EXPECT_EQ keeps gtest from printing both texts, up to
            // 400 KB each, when it fails.
            EXPECT_TRUE(readFile(hive()) == text) << "the damaged hive was changed";
            continue;
        }
        // Rewritten: the deep key and its value are all there, and the file is no larger
        // than what was read plus the new key.
        std::string value;
        EXPECT_TRUE(reg::getString(deepest, "v", value));
        EXPECT_EQ(value, "at the bottom");
        // A key halfway down exists, though no section named it in the one-section layout.
        EXPECT_TRUE(reg::keyExists(deepPath(c.depth / 2, c.name)));
        EXPECT_TRUE(reg::keyExists("Other"));
        // 64 bytes leave room for the Other section; in the section-per-level layout the rewrite
        // is smaller, as parents holding only subkeys get no section (see the next test).
        EXPECT_LE(readFile(hive()).size(), text.size() + 64);

        // A copy of the tree, and the tree deleted.
        reg::read([&](const reg::Hive& h) {
            // The copy is separate: deleting its top key, which is c.name since every path starts
            // with it, leaves h's tree whole.
            reg::Hive copy = h;
            EXPECT_TRUE(copy.deleteKey(c.name));
            EXPECT_FALSE(copy.keyExists(deepest));
            EXPECT_TRUE(h.keyExists(deepest));
        });
    }

    // The same limit holds for keys made through the store.
    reg::update([](reg::Hive& h) {
        // createKey keeps the same 512-level limit as the parser: 512 works, 513 and beyond fail
        // and the 513-level key is not there afterwards.
        EXPECT_TRUE(h.createKey(deepPath(512, "n")));
        EXPECT_FALSE(h.createKey(deepPath(513, "n")));
        EXPECT_FALSE(h.createKey(deepPath(200000, "n")));
        EXPECT_FALSE(h.keyExists(deepPath(513, "n")));
        return false;
    });
}

TEST_F(Registry, AKeyThatOnlyLeadsToOthersGetsNoSectionOfItsOwn)
{
    // App gets a value; Empty gets none and has no subkeys.
    ASSERT_TRUE(put("SOFTWARE\\Vendor\\App", "v", reg::dwordValue(1)));
    ASSERT_TRUE(reg::update([](reg::Hive& h) { return h.createKey("SOFTWARE\\Vendor\\Empty"); }));
    const std::string file = readFile(hive());
    // Both get a section of their own, each ended by a blank line.
    for (const char* section : {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App]\n\"v\"=dword:00000001\n\n",
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Empty]\n\n"})
        EXPECT_NE(file.find(section), std::string::npos) << section << "\n" << file;
    // SOFTWARE and Vendor have subkeys but no values, so they get no section; the deeper sections
    // bring them back when the file is read.
    for (const char* section : {"[HKEY_LOCAL_MACHINE\\SOFTWARE]\n", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n"})
        EXPECT_EQ(file.find(section), std::string::npos) << section << "\n" << file;
    // An empty hive is the header and one blank line.
    EXPECT_EQ(reg::Hive().serialize(), "REGEDIT4\n\n");
}

// ---------------------------------------------------------------------------------
// Writers killed while they write: their temporary file is left, and the next writer
// removes it.

namespace {

// SIGXFSZ handler: the child stops itself inside its write, so the parent can kill it at that
// point with SIGKILL.
void stopHere(int)
{
    raise(SIGSTOP);
}

}  // namespace

TEST_F(Registry, TheNextWriterRemovesWhatAKilledWriterLeft)
{
    // A hive of some 600 KB, so that the writer is in the middle of its file when the
    // file-size limit stops it.
    std::vector<uint8_t> blob(200 * 1024, 0x5a);
    // Written as two hex digits and a comma per byte, 200 KB of data makes a hive of about 600 KB,
    // far past the child's 64 KB file-size limit.
    ASSERT_TRUE(put("SOFTWARE\\Big", "blob", binary(blob)));

    enum class Kill { ByFileSizeLimit, SigkillWhileStoppedInWrite };
    struct Case {
        const char* what;
        Kill kill;
    } cases[] = {
        {"killed by the file-size limit (SIGXFSZ)", Kill::ByFileSizeLimit},
        {"SIGKILL in the middle of its write", Kill::SigkillWhileStoppedInWrite},
        {"a writer killed after another was killed: it cleared the other's file first",
         Kill::ByFileSizeLimit},
    };
    // The first case's file is kept on purpose so the second case's writer meets it.
    std::string earlier;   // a file left by a writer killed before, not cleared yet
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = readFile(hive());
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // In the child: no core file, and a 64 KB file-size limit, so writing the hive past 64 KB
        // raises SIGXFSZ, whose default action kills it; with stopHere installed it stops instead.
        if (pid == 0) {
            const rlimit noCore{0, 0}, small{64 * 1024, 64 * 1024};
            setrlimit(RLIMIT_CORE, &noCore);
            setrlimit(RLIMIT_FSIZE, &small);
            if (c.kill == Kill::SigkillWhileStoppedInWrite)
                signal(SIGXFSZ, stopHere);
            put("SOFTWARE\\Killed", "v", reg::dwordValue(1));
            // Reached only if put returns; _exit skips the atexit handlers and static destructors
            // the child shares with the parent.
            _exit(0);
        }
        int status = 0;
        if (c.kill == Kill::SigkillWhileStoppedInWrite) {
            // WUNTRACED lets waitpid report the stop made by stopHere.
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(status)) << status;
            kill(pid, SIGKILL);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        }
        // The writer left its partial file, and only that one; the hive is the one before.
        const std::vector<std::string> left = hiveTemporaries(machine);
        ASSERT_EQ(left.size(), 1u);
        // In the second case one file is left and it differs from the first case's, so the writer
        // removed the earlier file before it was killed.
        EXPECT_NE(left[0], earlier);
        struct stat st;
        ASSERT_EQ(stat((machine + "/" + left[0]).c_str(), &st), 0);
        // The partial file is cut exactly at the 64 KB limit.
        EXPECT_EQ(st.st_size, 64 * 1024);
        // The hive is still the one from before the killed write.
        EXPECT_TRUE(readFile(hive()) == before);
        EXPECT_FALSE(reg::keyExists("SOFTWARE\\Killed"));
        // Readers leave it; only a writer, holding the lock, clears it away.
        EXPECT_TRUE(reg::keyExists("SOFTWARE\\Big"));
        // Reads, like the keyExists calls just above, leave the partial file where it is.
        EXPECT_EQ(hiveTemporaries(machine), left);
        // After the first case no write follows, so the next case's writer finds its file.
        if (&c == &cases[0]) {
            earlier = left[0];
            continue;   // the next writer is killed too
        }
        ASSERT_TRUE(put("SOFTWARE\\After", c.what, reg::dwordValue(2)));
        // A writer that finishes leaves no temporary file, neither the dead one's nor its own.
        EXPECT_EQ(hiveTemporaries(machine), std::vector<std::string>{});
        reg::Value v;
        ASSERT_TRUE(get("SOFTWARE\\Big", "blob", v));
        // The large blob is intact after the leftover is cleared and the hive rewritten.
        EXPECT_EQ(v.bytes, blob);
        EXPECT_TRUE(get("SOFTWARE\\After", c.what, v));
    }
}

TEST_F(Registry, FilesNoDeadWriterLeftAreKept)
{
    // A writer that is still alive holds its file: a child process stands in for it.
    int ready[2], release[2];
    // `ready` tells the parent the child holds its lock; closing `release` lets the child exit.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        close(release[1]);
        // The name has the form system.reg.tmp-<pid>-0 with the child's own pid, so it reads as a
        // live writer's file; O_EXCL makes open fail if it is already there.
        const std::string own = machine + "/system.reg.tmp-" + std::to_string(getpid()) + "-0";
        const int fd = open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        // On any failure the child exits without writing to `ready`, so the parent's read below
        // gets 0 bytes and the ASSERT fails.
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "r", 1) != 1)
            _exit(1);
        char b;
        (void)read(release[0], &b, 1);   // until the test closes its end
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char b;
    // Waits until the child holds the lock on its file.
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    const std::string live = "system.reg.tmp-" + std::to_string(pid) + "-0";

    // Entries that are no temporary file of a writer at all.
    const std::string fifo = "system.reg.tmp-7-7";
    // A FIFO with a writer's name form is not a plain file, and must stay.
    ASSERT_EQ(mkfifo((machine + "/" + fifo).c_str(), 0600), 0);
    // A name without the pid-number form.
    const std::string other = "system.reg.tmp-notes.txt";
    writeFile(machine + "/" + other, "an administrator's notes");
    const std::string outside = machine + "/drive_c/keep.txt";
    writeFile(outside, "kept");
    const std::string link = "system.reg.tmp-8-8";
    // A link with a writer's name form; what it points at must keep its text.
    ASSERT_EQ(symlink(outside.c_str(), (machine + "/" + link).c_str()), 0);

    ASSERT_TRUE(put("SOFTWARE\\One", "v", reg::dwordValue(1)));
    // Sorted, because hiveTemporaries is expected to list names in that order.
    std::vector<std::string> expected = {live, fifo, link, other};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hiveTemporaries(machine), expected);
    EXPECT_EQ(readFile(outside), "kept");

    // Once that writer is gone, its file goes with the next write; the rest stays.
    close(release[1]);
    int status;
    // Reaping the child closes its descriptor and so frees its lock.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The next write removes the dead writer's file and leaves the other three.
    ASSERT_TRUE(put("SOFTWARE\\Two", "v", reg::dwordValue(2)));
    expected.erase(std::find(expected.begin(), expected.end(), live));
    EXPECT_EQ(hiveTemporaries(machine), expected);
    EXPECT_EQ(readFile(outside), "kept");
    close(ready[0]);
}

TEST_F(Registry, AKeyWithVeryManyValuesIsReadInTime)
{
    // 200,000 values in one key (4 MB): looking each name up among all before it took
    // minutes for every read of the hive.
    const int count = 200000;
    // One section holding 200,000 values, about 4 MB.
    std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Many]\n";
    for (int i = 0; i < count; ++i)
        text += "\"Value" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\n";
    // "value7" matches "Value7" regardless of case, so its 9 replaces 7 and adds no name.
    text += "\"value7\"=dword:9\n";   // the same name again: the later line wins
    writeFile(hive(), text);

    const auto start = std::chrono::steady_clock::now();
    // The delete uses another case ("VALUE5") than the file ("Value5").
    ASSERT_TRUE(reg::update([](reg::Hive& h) {
        return h.deleteValue("SOFTWARE\\Many", "VALUE5") && h.setValue("SOFTWARE\\Many", "Last", reg::dwordValue(1));
    }));
    uint32_t n = 0;
    // 199999 % 10 is 9.
    EXPECT_TRUE(reg::getDword("SOFTWARE\\Many", "value199999", n));
    EXPECT_EQ(n, 9u);
    EXPECT_TRUE(reg::getDword("SOFTWARE\\Many", "Value7", n));
    EXPECT_EQ(n, 9u);
    EXPECT_FALSE(reg::getDword("SOFTWARE\\Many", "Value5", n));
    // Value6's neighbour was deleted; its own value 6 stays.
    EXPECT_TRUE(reg::getDword("SOFTWARE\\Many", "Value6", n));
    EXPECT_EQ(n, 6u);
    reg::read([](const reg::Hive& h) {
        const std::vector<std::string> names = h.valueNames("SOFTWARE\\Many");
        // Still 200,000: the repeated name adds none, the delete takes one and Last adds one.
        ASSERT_EQ(names.size(), size_t(count));
        EXPECT_EQ(names[4], "Value4");
        // Names keep file order: with Value5 gone, Value6 moves up to index 5.
        EXPECT_EQ(names[5], "Value6");
        EXPECT_EQ(names.back(), "Last");
    });
    // One bound covers the update, which parses and rewrites the 4 MB hive, and every read after
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
