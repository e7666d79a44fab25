// RegKey on Linux: wxRegKey's names, key and value operations, and its failure reports
// in the wx log at the places where wxRegKey makes them.

#include "EnvGuard.h"
#include "MachineFixture.h"

#include "platform/ansi.h"
#include "platform/regkey.h"
#include "platform/standin/registry.h"

#include <wx/log.h>

namespace reg = standin::registry;

namespace {

// Collects what reaches the wx log while it lives.
class LogCapture : public wxLog {
public:
    // Becomes the active wx log target and keeps the previous target, which the destructor puts
    // back, so nested captures unwind in reverse order.
    LogCapture() { m_previous = wxLog::SetActiveTarget(this); }
    ~LogCapture() override { wxLog::SetActiveTarget(m_previous); }

    // Returns every message captured since the last take and leaves the store empty, so each check
    // sees only the reports from the calls made since then.
    std::vector<wxString> take()
    {
        std::vector<wxString> out;
        out.swap(m_messages);
        return out;
    }

protected:
    // Every record is expected at error level; any other level fails the test but is still stored,
    // so it also shows up in the compared list.
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        EXPECT_EQ(level, wxLOG_Error) << msg;
        m_messages.push_back(msg);
    }

private:
    wxLog* m_previous;
    std::vector<wxString> m_messages;
};

// Suffix on every report about a missing key or value, used to build the expected messages below.
const wxString kNotFound = " (error 2: The system cannot find the file specified.)";

// Each test gets its own LogCapture member, so all wx log output during the test is collected and
// checked through take().
class RegKeyTest : public MachineFixture {
protected:
    LogCapture log;
};

// Builds a reg::Value to write straight into the hive without going through RegKey; callers pass
// an empty text for DWORDs and leave the number at 0 for text.
reg::Value value(reg::Type t, const std::string& text, uint32_t n = 0)
{
    reg::Value v;
    v.type = t;
    v.text = text;
    v.dword = n;
    return v;
}

// Creates the key and sets the value directly in the hive, so RegKey can then be tested on data
// and bytes it did not write itself.
void put(const std::string& key, const std::string& name, const reg::Value& v)
{
    ASSERT_TRUE(reg::update([&](reg::Hive& h) { return h.createKey(key) && h.setValue(key, name, v); }));
}

}  // namespace

TEST_F(RegKeyTest, NamesFollowTheConstructorForms)
{
    RegKey full("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Fax\\Device Providers\\Tolvane");
    // GetName() shortens the root by default, while GetName(false) gives the full root name.
    EXPECT_EQ(full.GetName(), "HKLM\\SOFTWARE\\Microsoft\\Fax\\Device Providers\\Tolvane");
    EXPECT_EQ(full.GetName(false), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Fax\\Device Providers\\Tolvane");
    // A trailing backslash is dropped, and root names are matched without regard to case.
    EXPECT_EQ(RegKey("HKLM\\A\\B\\").GetName(false), "HKEY_LOCAL_MACHINE\\A\\B");
    EXPECT_EQ(RegKey("hkey_local_machine\\A").GetName(), "HKLM\\A");
    EXPECT_EQ(RegKey("HKLM").GetName(), "HKLM");
    EXPECT_EQ(RegKey(RegKey::HKLM, "SOFTWARE\\X\\").GetName(), "HKLM\\SOFTWARE\\X");
    EXPECT_EQ(RegKey(RegKey::HKCU, "Software").GetName(false), "HKEY_CURRENT_USER\\Software");
    // The parent-and-child constructor joins the two with a single backslash; a leading backslash
    // in the child is not doubled, and an empty child yields the parent itself.
    EXPECT_EQ(RegKey(full, "0").GetName(), "HKLM\\SOFTWARE\\Microsoft\\Fax\\Device Providers\\Tolvane\\0");
    EXPECT_EQ(RegKey(RegKey("HKLM"), "X").GetName(), "HKLM\\X");
    EXPECT_EQ(RegKey(RegKey("HKLM\\A"), "\\X").GetName(), "HKLM\\A\\X");
    EXPECT_EQ(RegKey(RegKey("HKLM\\A"), "").GetName(), "HKLM\\A");

    // An unknown root is a programming error, as in wxRegKey: it asserts and falls
    // back to HKEY_CLASSES_ROOT.
    static int asserts;
    // The handler is a captureless lambda, so the counter must be static to be reachable from it,
    // and it is reset because a static outlives the test.
    asserts = 0;
    wxAssertHandler_t old = wxSetAssertHandler(
        [](const wxString&, int, const wxString&, const wxString&, const wxString&) { ++asserts; });
    // The unknown root text is kept as the first part of the path under HKCR.
    EXPECT_EQ(RegKey("HKEY_NOWHERE\\A").GetName(), "HKCR\\HKEY_NOWHERE\\A");
    wxSetAssertHandler(old);
    EXPECT_EQ(asserts, 1);
    // The assertion goes to the assert handler, not to the log, so nothing is logged.
    EXPECT_TRUE(log.take().empty());
}

TEST_F(RegKeyTest, CreateExistsAndDeleteSelfWorkOnWholeTrees)
{
    RegKey leaf("HKLM\\SOFTWARE\\Tolvane Test\\A\\B\\C");
    // Create makes every missing parent along the way, A and B included.
    EXPECT_FALSE(leaf.Exists());
    EXPECT_TRUE(leaf.Create());
    EXPECT_TRUE(leaf.Exists());
    // Key lookups ignore case, so this lowercase path finds the key created with capitals.
    EXPECT_TRUE(RegKey("HKLM\\software\\tolvane test\\a").Exists());
    // With true, a key that already exists still counts as success.
    EXPECT_TRUE(leaf.Create(true));
    EXPECT_FALSE(leaf.Create(false));   // an existing key, and no report
    RegKey sibling("HKLM\\SOFTWARE\\Tolvane Test\\A\\Sibling");
    EXPECT_TRUE(sibling.Create(false));
    EXPECT_TRUE(RegKey(leaf, "D").Create());
    EXPECT_TRUE(RegKey(leaf, "D").SetValue("v", 1L));

    RegKey b("HKLM\\SOFTWARE\\Tolvane Test\\A\\B");
    // DeleteSelf removes the whole subtree: C, D and D's value go with B, while the sibling under
    // A stays.
    EXPECT_TRUE(b.DeleteSelf());
    EXPECT_FALSE(b.Exists());
    EXPECT_FALSE(leaf.Exists());
    EXPECT_FALSE(RegKey(leaf, "D").Exists());
    EXPECT_TRUE(sibling.Exists());
    EXPECT_TRUE(b.DeleteSelf());   // a missing key counts as deleted
    EXPECT_TRUE(RegKey("HKLM\\Nowhere\\At\\All").DeleteSelf());
    EXPECT_TRUE(log.take().empty());

    // HKLM itself and the keys right below it are refused.
    EXPECT_FALSE(RegKey("HKLM\\SOFTWARE").DeleteSelf());
    // Each refusal logs one message naming the key in short form, in the order of the calls, and
    // the keys stay in place.
    EXPECT_FALSE(RegKey("HKLM").DeleteSelf());
    EXPECT_TRUE(RegKey("HKLM\\SOFTWARE\\Microsoft\\Fax").Exists());
    auto messages = log.take();
    const wxString refused = " is needed for normal system operation,\n"
                             "deleting it will leave your system in unusable state:\noperation aborted.";
    EXPECT_EQ(messages, (std::vector<wxString>{"Registry key 'HKLM\\SOFTWARE'" + refused, "Registry key 'HKLM'" + refused}));
}

TEST_F(RegKeyTest, TextValuesRoundTripAndExpandWhenNotRaw)
{
    // Gives the expansion below a known value; EnvGuard restores the variable afterwards.
    const EnvGuard dir("TOLVANE_DIR", "/srv/fax");
    RegKey key("HKLM\\SOFTWARE\\Tolvane Test");
    ASSERT_TRUE(key.Create());
    const wxString unicode = wxString::FromUTF8("Gr\xc3\xbc\xc3\x9f" "e \xe2\x98\x8e \"q\" C:\\x");
    struct Case {
        wxString name;
        wxString text;
    } cases[] = {{"Plain", "fax.example.com"}, {"Empty", ""}, {"Unicode", unicode}, {"", "default value"}};
    for (const Case& c : cases) {
        EXPECT_TRUE(key.SetValue(c.name, c.text)) << c.name;
        // Pre-filled so that a read which fails to write its result would be caught by the
        // comparison.
        wxString back = "unchanged";
        EXPECT_TRUE(key.QueryValue(c.name, back)) << c.name;
        EXPECT_EQ(back, c.text);
        EXPECT_TRUE(key.HasValue(c.name));
    }
    // Stored as UTF-8 REG_SZ.
    std::string stored;
    EXPECT_TRUE(reg::getString("SOFTWARE\\Tolvane Test", "Unicode", stored));
    EXPECT_EQ(stored, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x98\x8e \"q\" C:\\x");

    // Bytes that are not UTF-8 read as the code page's conversion reads them, and keep
    // their bytes.
    put("SOFTWARE\\Tolvane Test", "Latin", value(reg::Type::Sz, "caf\xe9"));
    wxString latin;
    EXPECT_TRUE(key.QueryValue("Latin", latin));
    // The stored bytes are not UTF-8; reading them gives the same text fromAnsi gives, and toAnsi
    // maps that text back to the identical bytes.
    EXPECT_EQ(latin, fromAnsi("caf\xe9"));
    EXPECT_EQ(toAnsi(latin), "caf\xe9");

    // A normal read replaces %TOLVANE_DIR% from the environment and keeps the backslash, giving
    // /srv/fax\debug.log.
    put("SOFTWARE\\Tolvane Test", "Expand", value(reg::Type::ExpandSz, "%TOLVANE_DIR%\\debug.log"));
    wxString text;
    EXPECT_TRUE(key.QueryValue("Expand", text));
    EXPECT_EQ(text, "/srv/fax\\debug.log");
    // Passing true asks for the raw text, with the variable reference left unexpanded.
    EXPECT_TRUE(key.QueryValue("Expand", text, true));
    EXPECT_EQ(text, "%TOLVANE_DIR%\\debug.log");
    // Writing text back always gives REG_SZ.
    EXPECT_TRUE(key.SetValue("Expand", text));
    // Checks the type in the hive itself, because RegKey reads REG_SZ and REG_EXPAND_SZ alike as
    // text.
    reg::read([](const reg::Hive& h) {
        EXPECT_EQ(h.value("SOFTWARE\\Tolvane Test", "Expand")->type, reg::Type::Sz);
    });
    EXPECT_TRUE(log.take().empty());
}

// A value's bytes come back the same whichever way they pass: written to the hive and
// read through RegKey, written through RegKey and read from the hive, or through the
// code page's conversion (fromAnsi/toAnsi) as the settings files and the ANSI calls do.
TEST_F(RegKeyTest, TextKeepsItsBytesThroughRegKeyAsThroughTheCodePage)
{
    const std::string path = "SOFTWARE\\Tolvane Bytes";
    RegKey key("HKLM\\" + path);
    ASSERT_TRUE(key.Create());
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"ASCII", "fax.example.com"},
        {"valid UTF-8", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x98\x8e"},
        {"a character beyond 16 bits", "\xf0\x9f\x98\x80"},
        {"a Latin-1 byte", "caf\xe9"},
        {"stray 0x80 and 0xff", "\x80 \xff"},
        {"stray bytes beside UTF-8", "\xff\xfe mixed \xc3\xa9"},
        {"a two-byte sequence cut at the end", "a\xc3"},
        {"a three-byte sequence cut inside", "\xe2\x98 x"},
        {"a four-byte sequence cut at the end", "\xf0\x9f\x98"},
        {"an overlong encoding", "\xc0\xaf"},
        {"the UTF-8 of a character stray bytes read as", "\xf4\x80\x82\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // fromAnsi of the raw bytes is the reference text that every path below must agree with.
        const wxString text = fromAnsi(c.bytes);
        // The code-page conversion round-trips every case on its own, including cut, overlong and
        // stray sequences.
        EXPECT_EQ(toAnsi(text), c.bytes);

        // Bytes written directly to the hive must read through RegKey as the reference text and
        // convert back to the same bytes.
        put(path, "Stored", value(reg::Type::Sz, c.bytes));
        wxString read = "unchanged";
        EXPECT_TRUE(key.QueryValue("Stored", read));
        EXPECT_EQ(read, text);
        EXPECT_EQ(toAnsi(read), c.bytes);

        // The reverse direction: text set through RegKey reaches the hive as the original bytes.
        EXPECT_TRUE(key.SetValue("Written", text));
        std::string stored;
        EXPECT_TRUE(reg::getString(path, "Written", stored));
        EXPECT_EQ(stored, c.bytes);

        // Value names pass the same way.
        const std::string name = "N " + c.bytes;
        // A value name containing the same bytes, written directly, must be found through RegKey
        // under its fromAnsi text.
        put(path, name, value(reg::Type::Sz, "x"));
        EXPECT_TRUE(key.HasValue(fromAnsi(name)));
    }
    EXPECT_TRUE(log.take().empty());
}

TEST_F(RegKeyTest, NumbersAreWindows32BitLongs)
{
    RegKey key("HKLM\\SOFTWARE\\Tolvane Test\\0");
    ASSERT_TRUE(key.Create());
    struct Case {
        // written is the long passed in, stored is the 32-bit DWORD seen in the hive, and read is
        // the long QueryValue returns.
        long written;
        uint32_t stored;
        long read;
    } cases[] = {
        {4559, 4559u, 4559},
        {0, 0u, 0},
        {-1, 4294967295u, -1},
        {2147483647L, 2147483647u, 2147483647L},
        {-2147483647L - 1, 2147483648u, -2147483647L - 1},
        {0x100000005L, 5u, 5},   // only the low 32 bits reach a REG_DWORD
    };
    for (const Case& c : cases) {
        // A long is cut to its low 32 bits as two's complement: -1 is stored as 4294967295 and
        // reads back as -1, and 2147483648 reads back as the most negative 32-bit value.
        EXPECT_TRUE(key.SetValue("ServerPort", c.written)) << c.written;
        uint32_t stored = 0;
        EXPECT_TRUE(reg::getDword("SOFTWARE\\Tolvane Test\\0", "ServerPort", stored));
        EXPECT_EQ(stored, c.stored);
        // Pre-filled so that a read which leaves it unset is caught.
        long back = 12345;
        EXPECT_TRUE(key.QueryValue("ServerPort", &back));
        EXPECT_EQ(back, c.read);
    }
    // A DWORD with all bits set, written directly, reads back as -1, the signed 32-bit value, even
    // though long here holds more than 32 bits.
    put("SOFTWARE\\Tolvane Test\\0", "AllBits", value(reg::Type::Dword, "", 4294967295u));
    long n = 0;
    EXPECT_TRUE(key.QueryValue("AllBits", &n));
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(RegKeyTest, WrongTypesFailAsWxRegKeyFailsAndLeaveTheResultAlone)
{
    RegKey key("HKLM\\SOFTWARE\\Tolvane Test");
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue("Port", 4559L));
    ASSERT_TRUE(key.SetValue("Short", "a"));
    ASSERT_TRUE(key.SetValue("Long", "fax.example.com"));
    ASSERT_TRUE(key.SetValue("Stray", fromAnsi("\xe9")));   // one character, as on Windows

    wxString text = "unchanged";
    // A failed read leaves the output string unchanged.
    EXPECT_FALSE(key.QueryValue("Port", text));
    EXPECT_EQ(text, "unchanged");
    long n = 4559;
    // The two short texts are reported as having the wrong type, while the longer text is reported
    // as a failed read with error 234 instead.
    EXPECT_FALSE(key.QueryValue("Short", &n));
    EXPECT_FALSE(key.QueryValue("Long", &n));
    EXPECT_FALSE(key.QueryValue("Stray", &n));
    // None of the failed reads changed n.
    EXPECT_EQ(n, 4559);
    std::vector<wxString> expected = {
        "Registry value \"HKLM\\SOFTWARE\\Tolvane Test\\Port\" is not text (but of type DWORD)",
        "Registry value \"HKLM\\SOFTWARE\\Tolvane Test\\Short\" is not numeric (but of type SZ)",
        "Can't read value of key 'HKLM\\SOFTWARE\\Tolvane Test' (error 234: More data is available.)",
        "Registry value \"HKLM\\SOFTWARE\\Tolvane Test\\Stray\" is not numeric (but of type SZ)",
    };
    EXPECT_EQ(log.take(), expected);
}

TEST_F(RegKeyTest, FailuresAreLoggedWhereWxRegKeyLogsThem)
{
    RegKey existing("HKLM\\SOFTWARE\\Tolvane Test");
    ASSERT_TRUE(existing.Create());
    RegKey missing("HKLM\\SOFTWARE\\Tolvane Test\\Missing");
    // Opening the missing key is logged in its own right; value operations on that key log this
    // message first and then their own failure.
    const wxString openMissing = "Can't open registry key 'HKLM\\SOFTWARE\\Tolvane Test\\Missing'" + kNotFound;

    struct Case {
        const char* what;
        std::function<bool()> op;
        bool result;
        std::vector<wxString> messages;
    } cases[] = {
        {"Exists on a missing key", [&] { return missing.Exists(); }, false, {}},
        {"HasValue on a missing key", [&] { return missing.HasValue("v"); }, false, {}},
        {"HasValue of a missing value", [&] { return existing.HasValue("v"); }, false, {}},
        {"text from a missing key",
         [&] { wxString s; return missing.QueryValue("v", s); },
         false,
         {openMissing, "Can't read value of 'HKLM\\SOFTWARE\\Tolvane Test\\Missing\\v'" + kNotFound}},
        {"a missing text value",
         [&] { wxString s; return existing.QueryValue("v", s); },
         false,
         {"Can't read value of 'HKLM\\SOFTWARE\\Tolvane Test\\v'" + kNotFound}},
        {"a number from a missing key", [&] { long n; return missing.QueryValue("v", &n); }, false, {openMissing}},
        {"a missing number",
         [&] { long n; return existing.QueryValue("v", &n); },
         false,
         {"Can't read value of key 'HKLM\\SOFTWARE\\Tolvane Test'" + kNotFound}},
        {"text into a missing key",
         [&] { return missing.SetValue("v", "x"); },
         false,
         {openMissing, "Can't set value of 'HKLM\\SOFTWARE\\Tolvane Test\\Missing\\v'" + kNotFound}},
        {"a number into a missing key",
         [&] { return missing.SetValue("", 1L); },
         false,
         {openMissing, "Can't set value of 'HKLM\\SOFTWARE\\Tolvane Test\\Missing'" + kNotFound}},
        {"a key under a root the stand-in does not keep",
         [&] { return RegKey("HKCU\\Software\\Tolvane").Create(); },
         false,
         {"Can't create registry key 'HKCU\\Software\\Tolvane' (error 5: Access is denied.)"}},
    };
    // Each case runs twice: first its messages are compared in order, then under wxLogNull it must
    // return the same result and log nothing.
    for (Case& c : cases) {
        // Exists and HasValue stay silent about a missing key or value, while reads and writes
        // report it; a missing number in an existing key is reported by the key's name, not the
        // value's.
        EXPECT_EQ(c.op(), c.result) << c.what;
        EXPECT_EQ(log.take(), c.messages) << c.what;
        {
            // wxLogNull mutes wx logging for its scope, so the second run shows that RegKey
            // reports only through wx logging.
            wxLogNull quiet;
            EXPECT_EQ(c.op(), c.result) << c.what;
        }
        EXPECT_TRUE(log.take().empty()) << c.what << ": wxLogNull lets nothing through";
    }
    // None of the cases, including the SetValue attempts, created the missing key.
    EXPECT_FALSE(missing.Exists());
}

TEST_F(RegKeyTest, ADamagedHiveIsReportedWithFileAndLineAndNotTouched)
{
    // The DWORD on the fourth line of this hive text is not a number, so the whole hive fails to
    // parse.
    const std::string damaged = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane Test]\n\"Port\"=dword:zz\n";
    writeFile(hive(), damaged);
    // Every failure report must name the hive file and the line where parsing stopped.
    const wxString where = wxString::FromUTF8((hive() + " is damaged at line 4").c_str());
    RegKey key("HKLM\\SOFTWARE\\Tolvane Test");

    wxString text;
    EXPECT_FALSE(key.QueryValue("Port", text));
    auto messages = log.take();
    // A failed read logs two messages, and the first carries error 1009 together with the file and
    // line.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].StartsWith("Can't open registry key 'HKLM\\SOFTWARE\\Tolvane Test' (error 1009: "
                                       "The configuration registry database is corrupt. "))
        << messages[0];
    EXPECT_NE(messages[0].Find(where), wxNOT_FOUND) << messages[0];

    EXPECT_FALSE(key.SetValue("Port", 1L));
    messages = log.take();
    ASSERT_EQ(messages.size(), 2u);
    // For a write, the file and line appear in the second of its two messages.
    EXPECT_NE(messages[1].Find(where), wxNOT_FOUND) << messages[1];

    // Create and DeleteSelf each log one message: the first names the file and line, and the
    // second reports the failed delete with error 1009.
    EXPECT_FALSE(RegKey("HKLM\\SOFTWARE\\Tolvane Test\\New").Create());
    EXPECT_FALSE(key.DeleteSelf());
    messages = log.take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].Find(where), wxNOT_FOUND) << messages[0];
    EXPECT_TRUE(messages[1].StartsWith("Can't delete key 'HKLM\\SOFTWARE\\Tolvane Test' (error 1009: ")) << messages[1];

    // Exists returns false for a hive it cannot parse, and none of the failed writes changed the
    // file's bytes.
    EXPECT_FALSE(key.Exists());
    EXPECT_EQ(readFile(hive()), damaged);
}
