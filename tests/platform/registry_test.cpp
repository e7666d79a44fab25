// The registry store: values kept byte for byte through system.reg, names without
// regard to case, damaged hives reported and left alone, and concurrent writers.

#include "MachineFixture.h"

#include "platform/standin/machine.h"
#include "platform/standin/registry.h"

#include <cstdlib>

#include <sys/wait.h>

namespace reg = standin::registry;

namespace {

// Every test here runs on the fixture's machine and reaches the hive file only through hive(),
// readFile and writeFile.
class Registry : public MachineFixture {};

// Only type and text are set; dword and bytes keep their defaults, which same() then requires the
// value read back to keep too. Pass reg::Type::ExpandSz to get an expandable string.
reg::Value sz(const std::string& s, reg::Type t = reg::Type::Sz)
{
    reg::Value v;
    v.type = t;
    v.text = s;
    return v;
}

reg::Value binary(std::vector<uint8_t> b)
{
    reg::Value v;
    v.type = reg::Type::Binary;
    v.bytes = std::move(b);
    return v;
}

// Compares all four fields whatever the type, so a round trip that fills a field the original left
// empty counts as a difference.
bool same(const reg::Value& a, const reg::Value& b)
{
    return a.type == b.type && a.text == b.text && a.dword == b.dword && a.bytes == b.bytes;
}

// Both steps run in one update; because of &&, setValue is skipped when createKey fails and the
// lambda returns false.
reg::Status put(const std::string& key, const std::string& name, const reg::Value& v)
{
    return reg::update([&](reg::Hive& h) { return h.createKey(key) && h.setValue(key, name, v); });
}

// found is kept apart from the Status because a read can succeed on a hive that lacks the value;
// out is left untouched when nothing is found.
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
    // 300 bytes of i*7 truncated to eight bits (i=40 gives 280, stored as 24), long enough to
    // force the hex data onto several lines.
    std::vector<uint8_t> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(static_cast<uint8_t>(i * 7));
    struct Case {
        const char* what;
        std::string name;
        reg::Value value;
        // nullptr means only the round trip is checked, not the file's spelling.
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
    // Text with a CR, LF or NUL cannot stay quoted and is written as hex(1): the six bytes plus a
    // closing 00, seven in all.
    const std::string key = "SOFTWARE\\Round Trip";
    for (const Case& c : cases)
        ASSERT_TRUE(put(key, c.name, c.value)) << c.what;

    // The file is read once, after every put; each expected line is wrapped in "\n" so it must
    // match a whole line, and the hive is written with bare LF endings.
    const std::string file = readFile(hive());
    for (const Case& c : cases) {
        reg::Value back;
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
    // The put to SOFTWARE\Other rewrites the whole file, so every value above goes through a
    // second save and load.
    for (const Case& c : cases) {
        reg::Value back;
        ASSERT_TRUE(get(key, c.name, back)) << c.what;
        EXPECT_TRUE(same(back, c.value)) << c.what;
    }
}

TEST_F(Registry, AHiveWrittenByHandIsRead)
{
    // CRLF endings, a comment, a hex continuation, trailing blanks after a value and a lower-case
    // root must all be accepted.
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
    reg::Value v;
    ASSERT_TRUE(get("SOFTWARE\\Hand", "Long", v));
    EXPECT_EQ(v.bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    ASSERT_TRUE(get("SOFTWARE\\Hand", "Four", v));
    EXPECT_EQ(v.type, reg::Type::Dword);
    // hex(4) bytes are little-endian: 01,00,00,80 reads as 0x80000001.
    EXPECT_EQ(v.dword, 0x80000001u);
    std::string text;
    EXPECT_TRUE(reg::getString("SOFTWARE\\Hand", "Text", text));
    EXPECT_EQ(text, "C:\\x");
    EXPECT_TRUE(reg::getString("SOFTWARE\\Hand", "", text));
    EXPECT_EQ(text, "d");
    // No section names Deep, yet it exists because a key brings its parents with it.
    EXPECT_TRUE(reg::keyExists("SOFTWARE\\Hand\\Deep"));
    EXPECT_TRUE(reg::keyExists("SOFTWARE\\Hand\\Deep\\Er"));
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheCaseFirstWritten)
{
    ASSERT_TRUE(put("Vendor\\MixedCase", "ServerPort", reg::dwordValue(1)));
    // Differs from the first put only in case, so it overwrites the same key and value instead of
    // adding new ones.
    ASSERT_TRUE(put("VENDOR\\MIXEDCASE", "SERVERPORT", reg::dwordValue(2)));
    uint32_t n = 0;
    EXPECT_TRUE(reg::getDword("vendor\\mixedcase", "serverport", n));
    EXPECT_EQ(n, 2u);
    reg::read([](const reg::Hive& h) {
        // The spelling that was written first is kept, not the later upper-case one.
        EXPECT_EQ(h.valueNames("VENDOR\\MIXEDCASE"), std::vector<std::string>{"ServerPort"});
        EXPECT_EQ(h.subkeys("vendor"), std::vector<std::string>{"MixedCase"});
    });
    const std::string file = readFile(hive());
    EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\Vendor\\MixedCase]\n\"ServerPort\"=dword:00000002\n"),
              std::string::npos)
        << file;
}

TEST_F(Registry, KeysAreMadeWithTheirParentsAndDeletedWithTheirSubkeys)
{
    // createKey makes A and A\B on the way to C.
    ASSERT_TRUE(reg::update([](reg::Hive& h) { return h.createKey("A\\B\\C"); }));
    EXPECT_TRUE(reg::keyExists("A"));
    EXPECT_TRUE(reg::keyExists("A\\B"));
    ASSERT_TRUE(put("A\\B\\D", "v", reg::dwordValue(1)));
    // The lower-case path still matches, and D goes with B.
    ASSERT_TRUE(reg::update([](reg::Hive& h) { return h.deleteKey("a\\b"); }));
    EXPECT_TRUE(reg::keyExists("A"));
    EXPECT_FALSE(reg::keyExists("A\\B"));
    EXPECT_FALSE(reg::keyExists("A\\B\\D"));
    // An empty empty key survives the file, and paths with empty parts name no key.
    EXPECT_NE(readFile(hive()).find("[HKEY_LOCAL_MACHINE\\A]\n\n"), std::string::npos);
    // The lambda returns false, so nothing done in here is kept; it only checks what createKey and
    // setValue refuse.
    reg::update([](reg::Hive& h) {
        EXPECT_FALSE(h.createKey("A\\\\B"));
        EXPECT_FALSE(h.createKey("\\A"));
        EXPECT_FALSE(h.createKey("A\\"));
        EXPECT_FALSE(h.createKey("Line\nBreak"));
        EXPECT_FALSE(h.setValue("A", "line\nbreak", reg::dwordValue(1)));
        // setValue does not create a missing key; put() calls createKey first for this reason.
        EXPECT_FALSE(h.setValue("Missing", "v", reg::dwordValue(1)));
        return false;
    });
}

TEST_F(Registry, AChangeMayReadTheRegistryButNotChangeItAgain)
{
    uint32_t seen = 0;
    reg::Status inner;
    // Reading works inside an update. A nested update fails with kErrorPossibleDeadlock, but the
    // outer one still commits its own change.
    reg::Status outer = reg::update([&](reg::Hive& h) {
        reg::getDword("SOFTWARE\\Microsoft\\Fax", "Retries", seen);
        inner = reg::update([](reg::Hive&) { return true; });
        return h.createKey("Outer");
    });
    EXPECT_TRUE(outer);
    // 3 is the Retries value the fixture's hive already holds.
    EXPECT_EQ(seen, 3u);
    EXPECT_FALSE(inner);
    EXPECT_EQ(inner.code, reg::kErrorPossibleDeadlock);
    EXPECT_TRUE(reg::keyExists("Outer"));
}

// Lines count from 1. A continuation left open at the end is reported at the line where it began,
// and only the REGEDIT4 header and the HKEY_LOCAL_MACHINE root are accepted.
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

        bool called = false;
        reg::Status s = reg::read([&](const reg::Hive&) { called = true; });
        EXPECT_FALSE(s) << c.text;
        // The callback never runs on a damaged hive.
        EXPECT_FALSE(called);
        EXPECT_EQ(s.code, reg::kErrorBadDb) << c.text;
        EXPECT_NE(s.error.find(where), std::string::npos) << s.error << "\nfor:\n" << c.text;

        s = reg::update([](reg::Hive& h) { return h.createKey("New"); });
        EXPECT_FALSE(s) << c.text;
        EXPECT_NE(s.error.find(where), std::string::npos) << s.error;
        // A failed update leaves the damaged file exactly as it was written.
        EXPECT_EQ(readFile(hive()), c.text);
        std::string text;
        // Even values on the good lines before the damage are not served.
        EXPECT_FALSE(reg::getString("A", "ok", text));
    }
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    // Two children with 150 names each; the check below expects exactly 300.
    const int perChild = 150;
    const std::string key = "SOFTWARE\\Busy";
    // runTogether gives raw wait statuses. Exit code 1 means a put failed and 2 means the value
    // read back was wrong.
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
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    size_t count = 0;
    // Each put rewrites the whole hive, so two writers that overlapped would drop names and make
    // this count short.
    ASSERT_TRUE(reg::read([&](const reg::Hive& h) { count = h.valueNames(key).size(); }));
    EXPECT_EQ(count, 2u * perChild);
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < perChild; ++i) {
            // 0xFFFF can never equal i, which is below 150, so a lookup that succeeds without
            // setting n still fails.
            uint32_t n = 0xFFFF;
            EXPECT_TRUE(reg::getDword(key, "c" + std::to_string(child) + "_" + std::to_string(i), n));
            EXPECT_EQ(n, static_cast<uint32_t>(i));
        }
}

TEST_F(Registry, EnvironmentReferencesExpandAsWindowsExpandsThem)
{
    // T2 is set but empty and expands to nothing; TOLVANE_UNSET is left as written. Names match
    // without regard to case, a lone % stays, and in "50%%TOLVANE_T1%" the first % stays literal
    // while the second opens the reference, giving 50%one.
    setenv("TOLVANE_T1", "one", 1);
    setenv("TOLVANE_T2", "", 1);
    unsetenv("TOLVANE_UNSET");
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
    for (const Case& c : cases)
        EXPECT_EQ(reg::expandEnvironment(c.in), c.out) << c.in;
    // Removed so that later tests do not see them.
    unsetenv("TOLVANE_T1");
    unsetenv("TOLVANE_T2");
}
