/*
 * Checks the system queries from shell/SystemTests.h. The version tests read
 * CurrentMajorVersionNumber and CurrentMinorVersionNumber from the machine registry, and isAdmin
 * follows the token chosen through TOLVANE_STANDIN_TOKEN. Besides each result, the tests require
 * that no token handle stays open and that advapi32.dll is not left loaded. TearDown clears the
 * token choice and restores any export a test hid.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "MachineFixture.h"
#include "platform/regkey.h"
#include "platform/standin/loader.h"
#include "platform/standin/security.h"
#include "shell/SystemTests.h"

namespace {

const char* const VERSION_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

class SystemTestsTest : public MachineFixture {
protected:
    void TearDown() override
    {
        unsetenv("TOLVANE_STANDIN_TOKEN");
        standin::unhideAll();
        MachineFixture::TearDown();
    }

    void setVersion(long major, long minor)
    {
        RegKey key(VERSION_KEY);
        key.SetValue("CurrentMajorVersionNumber", major);
        key.SetValue("CurrentMinorVersionNumber", minor);
    }
};

TEST_F(SystemTestsTest, VistaMeansMajorVersionSixExactly)
{
    struct Case {
        long major, minor;
        bool vista;
    };
    // Only major version 6 counts, whatever the minor: 5.1 and 10.0 give false, while isWinNT
    // holds in every case.
    for (const Case& c : {Case{5, 1, false}, Case{6, 0, true}, Case{6, 1, true}, Case{6, 3, true},
                          Case{10, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        setVersion(c.major, c.minor);
        EXPECT_EQ(isVista(), c.vista);
        EXPECT_TRUE(isWinNT());
    }
}

TEST_F(SystemTestsTest, AdministratorsMustBeEnabledAndNotDenyOnly)
{
    struct Case {
        const char* token;
        bool admin;
    };
    // Only the "admin" token makes isAdmin true; "filtered" and "user" both give false.
    for (const Case& c : {Case{"admin", true}, Case{"filtered", false}, Case{"user", false}}) {
        SCOPED_TRACE(c.token);
        setenv("TOLVANE_STANDIN_TOKEN", c.token, 1);
        EXPECT_EQ(isAdmin(), c.admin);
        EXPECT_EQ(standin::openTokenCount(), 0);
        EXPECT_EQ(standin::moduleLoadCount("advapi32.dll"), 0);
    }
}

TEST_F(SystemTestsTest, RootIsAnAdministrator)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    EXPECT_TRUE(isAdmin());
}

TEST_F(SystemTestsTest, MissingSecurityFunctionGivesFalseAndReleasesTheLibrary)
{
    setenv("TOLVANE_STANDIN_TOKEN", "admin", 1);
    // Hiding FreeSid makes lookup of that export fail even with an admin token; isAdmin must then
    // give false and still unload the library and close the token.
    standin::hideExport("advapi32.dll", "FreeSid", true);
    EXPECT_FALSE(isAdmin());
    EXPECT_EQ(standin::moduleLoadCount("advapi32.dll"), 0);
    EXPECT_EQ(standin::openTokenCount(), 0);
}

}  // namespace
