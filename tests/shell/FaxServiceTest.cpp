#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "MachineFixture.h"
#include "platform/regkey.h"
#include "platform/standin/fax.h"
#include "shell/FaxService.h"

namespace {

const char* const CONFIG_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Fax";
const char* const SERVICE_KEY = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Fax";

// Trace text with every address replaced by "P", so that sequences can be compared.
std::string withoutAddresses(const std::string& text)
{
    // Both the 0x-prefixed hex form and "(nil)" are matched, so a null pointer printed with %p
    // also becomes P; for example "Win32FaxService(0x5581ab)::connect()" turns into
    // "Win32FaxService(P)::connect()".
    return std::regex_replace(text, std::regex("0x[0-9a-fA-F]+|\\(nil\\)"), "P");
}

long configValue(const char* name)
{
    long value = -12345;
    RegKey(CONFIG_KEY).QueryValue(name, &value);
    return value;
}

class FaxServiceTest : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        standin::fax::resetCounters();
    }
    void TearDown() override
    {
        // Cleared so that a token set by one test, such as "user" in the refused-change test,
        // never carries into the next.
        unsetenv("TOLVANE_STANDIN_TOKEN");
        // Every configuration record handed out was released.
        const standin::fax::Counters n = standin::fax::counters();
        // Each configuration record read through the link must be freed as often as it was handed
        // out, and no close may be counted as bad.
        EXPECT_EQ(n.buffers, n.buffersFreed);
        EXPECT_EQ(n.badCloses, 0);
        MachineFixture::TearDown();
    }
};

TEST_F(FaxServiceTest, ConnectTracesTheServerNameAndHandsOutAConnectedLink)
{
    struct Case {
        const char* server;
        const char* firstLine;
    };
    for (const Case& c : {Case{NULL, "FaxService::Connect((NULL))\n"},
                          Case{"faxhost", "FaxService::Connect(\"faxhost\")\n"}}) {
        SCOPED_TRACE(c.firstLine);
        // Deleting the log before each case makes traceFile() hold only this Connect call, so the
        // exact sequence can be compared.
        std::remove((driveC() + "/Tolvane-debug.log").c_str());
        FaxService* link = FaxService::Connect(c.server);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(withoutAddresses(traceFile()), std::string(c.firstLine) +
                                                     "Win32FaxService(P)::Win32FaxService()\n"
                                                     "Win32FaxService(P)::connect()\n"
                                                     " * RETURN P\n");
        // The handle stays open while the link lives: zero closes before the delete, exactly one
        // after.
        EXPECT_EQ(standin::fax::counters().closes, 0);
        delete link;   // through the FaxService pointer: closes the one handle
        EXPECT_NE(traceFile().find("::~Win32FaxService()\n"), std::string::npos);
        EXPECT_EQ(standin::fax::counters().closes, 1);
        // Reset so the second case starts again from zero closes; TearDown still checks the buffer
        // counts afterwards.
        standin::fax::resetCounters();
    }
}

TEST_F(FaxServiceTest, RefusedConnectionGivesNullAfterTheFullTrace)
{
    RegKey(SERVICE_KEY).SetValue("Start", 4L);   // disabled
    // With the service disabled, Connect gives null only after constructing the object, attempting
    // connect and destroying it; the failure is traced twice and the close count stays zero.
    EXPECT_EQ(FaxService::Connect(NULL), nullptr);
    EXPECT_EQ(withoutAddresses(traceFile()),
              "FaxService::Connect((NULL))\n"
              "Win32FaxService(P)::Win32FaxService()\n"
              "Win32FaxService(P)::connect()\n"
              " * Couldn't connect\n"
              " * Couldn't connect\n"
              "Win32FaxService(P)::~Win32FaxService()\n");
    EXPECT_EQ(standin::fax::counters().closes, 0);
}

TEST_F(FaxServiceTest, BrandingIsOnOnlyWhenExactlyOne)
{
    struct Case {
        long stored;
        const char* traced;
        bool expected;
    };
    FaxService* link = FaxService::Connect(NULL);
    ASSERT_NE(link, nullptr);
    // The trace reports ON for any nonzero value, but isBranding is true only for exactly 1: a
    // stored 2 traces "ON" yet returns false.
    for (const Case& c : {Case{0, "OFF", false}, Case{1, "ON", true}, Case{2, "ON", false}}) {
        SCOPED_TRACE(c.stored);
        RegKey(CONFIG_KEY).SetValue("Branding", c.stored);
        // Each call traces its own read, so the log is cleared per case to compare just that call.
        std::remove((driveC() + "/Tolvane-debug.log").c_str());
        EXPECT_EQ(link->isBranding(), c.expected);
        EXPECT_EQ(withoutAddresses(traceFile()), std::string("Win32FaxService(P)::isBranding()\n"
                                                             " `-> Reading configuration\n"
                                                             " - P: Branding is ") +
                                                     c.traced + "\n");
    }
    delete link;
}

TEST_F(FaxServiceTest, SetBrandingWritesBackEveryOtherMemberUnchanged)
{
    RegKey config(CONFIG_KEY);
    config.SetValue("Retries", 7L);
    config.SetValue("ArchiveDirectory", "C:\\Fax Archive\\\"quoted\"");
    config.SetValue("Branding", 1L);
    FaxService* link = FaxService::Connect(NULL);
    ASSERT_NE(link, nullptr);

    // The whole hive file is snapshotted so a rewrite of the same value can be checked byte for
    // byte.
    const std::string before = readFile(hive());
    EXPECT_TRUE(link->setBranding(true));     // same value: written all the same
    EXPECT_EQ(readFile(hive()), before);
    // Turning branding off must change only Branding; Retries and the ArchiveDirectory string,
    // with its quotes and backslashes, must read back exactly as stored.
    EXPECT_TRUE(link->setBranding(false));
    EXPECT_EQ(configValue("Branding"), 0);
    EXPECT_EQ(configValue("Retries"), 7);
    wxString archive;
    config.QueryValue("ArchiveDirectory", archive);
    EXPECT_EQ(archive, "C:\\Fax Archive\\\"quoted\"");
    EXPECT_NE(withoutAddresses(traceFile()).find("Win32FaxService(P)::setBranding(FALSE)\n"
                                                 " `-> Reading configuration\n"
                                                 " - P: Branding set to OFF\n"),
              std::string::npos);
    delete link;
}

TEST_F(FaxServiceTest, RefusedConfigurationChangeGivesFalseAndChangesNothing)
{
    FaxService* link = FaxService::Connect(NULL);
    ASSERT_NE(link, nullptr);
    // The "user" token refuses the configuration write, so setBranding fails after the read and
    // the hive stays byte-identical.
    setenv("TOLVANE_STANDIN_TOKEN", "user", 1);
    const std::string before = readFile(hive());
    std::remove((driveC() + "/Tolvane-debug.log").c_str());
    EXPECT_FALSE(link->setBranding(false));
    EXPECT_EQ(readFile(hive()), before);
    EXPECT_EQ(withoutAddresses(traceFile()), "Win32FaxService(P)::setBranding(FALSE)\n"
                                             " `-> Reading configuration\n"
                                             " * Couldn't set configuration\n");
    EXPECT_TRUE(link->isBranding());   // reading needs no rights
    delete link;
}

}  // namespace
