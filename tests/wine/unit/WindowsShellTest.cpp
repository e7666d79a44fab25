// The shell's Windows side on the real interfaces under Wine: the system tests on
// Wine's version report and process token, and the fax service link on the stand-in
// winfax.dll beside this program (which keeps the service's state in the registry).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "MachineFixture.h"
#include "shell/FaxService.h"
#include "shell/SystemTests.h"

namespace {

const char* const FAX_KEY = "SOFTWARE\\Microsoft\\Fax";
const char* const FAX_SERVICE_KEY = "SYSTEM\\CurrentControlSet\\Services\\Fax";

void setDword(const char* keyPath, const char* name, DWORD value)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value)), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The DWORD value, or -1 when there is none.
long long getDword(const char* keyPath, const char* name)
{
    DWORD value = 0, size = sizeof(value), type = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    LONG rc = RegQueryValueExA(key, name, NULL, &type, (BYTE*)&value, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD ? (long long)value : -1;
}

class WindowsShellTest : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, FAX_KEY);
        setDword(FAX_SERVICE_KEY, "Start", 3);   // installed, started on demand
    }
};

// The run's prefix reports Windows 7 (6.1); Wine's process token is an administrator's.
TEST_F(WindowsShellTest, SystemTestsReadWinesVersionAndToken)
{
    OSVERSIONINFOA v;
    ZeroMemory(&v, sizeof(v));
    v.dwOSVersionInfoSize = sizeof(v);
    ASSERT_TRUE(GetVersionExA(&v));
    ASSERT_EQ(v.dwMajorVersion, 6u) << "run-unit-tests.sh sets up Windows 7";
    EXPECT_TRUE(isVista());
    EXPECT_TRUE(isWinNT());
    EXPECT_TRUE(isAdmin());
}

TEST_F(WindowsShellTest, BrandingIsReadAndWrittenThroughTheFaxService)
{
    setDword(FAX_KEY, "Retries", 7);
    setDword(FAX_KEY, "Branding", 2);
    FaxService* fax = FaxService::Connect(NULL);
    ASSERT_NE(fax, nullptr);
    EXPECT_FALSE(fax->isBranding());   // only exactly 1 is on
    EXPECT_NE(traceFile().find(": Branding is ON\n"), std::string::npos);

    EXPECT_TRUE(fax->setBranding(true));
    EXPECT_EQ(getDword(FAX_KEY, "Branding"), 1);
    EXPECT_TRUE(fax->isBranding());
    EXPECT_TRUE(fax->setBranding(false));
    EXPECT_EQ(getDword(FAX_KEY, "Branding"), 0);
    EXPECT_EQ(getDword(FAX_KEY, "Retries"), 7);   // the rest of the record written back as read
    delete fax;
    EXPECT_NE(traceFile().find("::~Win32FaxService()\n"), std::string::npos);
}

// The service runs, but its configuration key is not there: the link is made, and the
// flag can be neither read nor set; nothing is made in the registry.
TEST_F(WindowsShellTest, WithoutItsConfigurationTheServiceGivesNoBrandingAndTakesNone)
{
    FaxService* fax = FaxService::Connect(NULL);
    ASSERT_NE(fax, nullptr);
    EXPECT_FALSE(fax->isBranding());
    EXPECT_FALSE(fax->setBranding(true));
    delete fax;
    EXPECT_EQ(getDword(FAX_KEY, "Branding"), -1);
    HKEY key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, FAX_KEY, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    const std::string trace = traceFile();
    const char* const read = "::isBranding()\n `-> Reading configuration\n * Couldn't read configuation\n";
    const char* const set = "::setBranding(TRUE)\n `-> Reading configuration\n * Couldn't read configuation\n";
    EXPECT_NE(trace.find(read), std::string::npos) << trace;
    EXPECT_NE(trace.find(set), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Branding set to"), std::string::npos) << trace;
}

TEST_F(WindowsShellTest, DisabledFaxServiceGivesNoLink)
{
    setDword(FAX_SERVICE_KEY, "Start", 4);
    EXPECT_EQ(FaxService::Connect(NULL), nullptr);
    const std::string trace = traceFile();
    const size_t connect = trace.find("FaxService::Connect((NULL))\n");
    const size_t failed = trace.find(" * Couldn't connect\n * Couldn't connect\n", connect);
    EXPECT_NE(connect, std::string::npos) << trace;
    EXPECT_NE(failed, std::string::npos) << trace;
}

}  // namespace
