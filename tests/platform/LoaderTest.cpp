// The stand-in's module loader: its table of modules and exports, and the hooks that
// hide one of them.
#include "MachineFixture.h"
#include "platform/standin/loader.h"
#include "platform/standin/security.h"
#include "platform/winapi.h"

namespace {

// Fixture whose only job is to undo every hideExport and hideModule after each test, so a hidden
// module or export never carries over into the next test.
class StandinLoader : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, for example after hideModule, so winfax.dll
    // can be loaded again by later tests.
    void TearDown() override { standin::unhideAll(); }
};

}  // namespace

TEST_F(StandinLoader, FindsTheExportsOfItsModules)
{
    // One module name and the exports that must be found in it; a shorter list leaves its trailing
    // slots null.
    struct Case {
        const char* module;
        // Seven is the length of winfax.dll's list; advapi32.dll fills five slots and leaves the
        // last two null, which the loop below skips.
        const char* exports[7];
    };
    const Case cases[] = {
        {"advapi32.dll",
         {"OpenProcessToken", "GetTokenInformation", "AllocateAndInitializeSid", "EqualSid", "FreeSid"}},
        {"winfax.dll",
         {"FaxUnregisterServiceProviderW", "FaxRegisterServiceProviderW", "FaxConnectFaxServerA",
          "FaxGetConfigurationA", "FaxSetConfigurationA", "FaxFreeBuffer", "FaxClose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Each load raises the module's load count; the FreeLibrary at the end of the iteration
        // brings it back down.
        HMODULE m = LoadLibraryA(c.module);
        ASSERT_NE(m, nullptr);
        for (const char* name : c.exports) {
            if (name) {
                EXPECT_NE(GetProcAddress(m, name), nullptr) << name;
            }
        }
        // Export names are case-sensitive; unknown ones are not found.
        SetLastError(0xdeadbeef);
        // "freesid" differs from the listed "FreeSid" only in case, so lookups compare export
        // names exactly, unlike module names.
        EXPECT_EQ(GetProcAddress(m, "freesid"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
        SetLastError(0xdeadbeef);
        EXPECT_EQ(GetProcAddress(m, "NoSuchFunction"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
        EXPECT_TRUE(FreeLibrary(m));
    }
    // The module name is matched without regard to case, and the address returned is that of the
    // very EqualSid this test links against.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("ADVAPI32.DLL"), "EqualSid")),
              reinterpret_cast<void*>(&EqualSid));
    FreeLibrary(LoadLibraryA("advapi32"));
    // Releases the load made inside the comparison above, which kept no handle of its own.
    FreeLibrary(LoadLibraryA("ADVAPI32.DLL"));
}

TEST_F(StandinLoader, UnknownModules)
{
    // A wrong name, a cut extension, an empty string and a doubled extension: none may load, and
    // each failure must set some error.
    for (const char* name : {"kernel33.dll", "winfax.dl", "", "winfax.dll.dll"}) {
        SCOPED_TRACE(name);
        // Zeroing the error first lets the nonzero check below prove that the failed load set it.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name), nullptr);
        EXPECT_NE(GetLastError(), DWORD(0));
    }
    // A nonzero marker this time, so the exact check proves the loader wrote ERROR_MOD_NOT_FOUND
    // rather than leaving the value alone.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadLibraryA("kernel33.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST_F(StandinLoader, LoadCountsAndRelease)
{
    // A known module that is not loaded reports 0, while a name outside the table reports -1, so
    // the two cases stay distinct.
    EXPECT_EQ(standin::moduleLoadCount("winfax.dll"), 0);
    EXPECT_EQ(standin::moduleLoadCount("nosuch.dll"), -1);
    HMODULE a = LoadLibraryA("winfax.dll");
    HMODULE b = LoadLibraryA("WinFax.dll");
    ASSERT_NE(a, nullptr);
    // Loading under a different case returns the same handle and adds to the same count, giving 2
    // here.
    EXPECT_EQ(a, b);
    EXPECT_EQ(standin::moduleLoadCount("winfax.dll"), 2);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(standin::moduleLoadCount("winfax.dll"), 1);
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(standin::moduleLoadCount("winfax.dll"), 0);

    // A released module is no longer a handle to look things up in or to release.
    SetLastError(0xdeadbeef);
    // Once the count reaches 0 the handle is invalid: a lookup and a second release both fail with
    // ERROR_INVALID_HANDLE, and the count stays at 0 instead of going negative.
    EXPECT_EQ(GetProcAddress(a, "FaxClose"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FreeLibrary(a));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(standin::moduleLoadCount("winfax.dll"), 0);
}

TEST_F(StandinLoader, HiddenExportsAndModules)
{
    // The name differs in case from the one loaded below, so hiding uses the same case-insensitive
    // module match as LoadLibraryA; true hides, and false later shows the export again.
    ASSERT_TRUE(standin::hideExport("ADVAPI32.dll", "FreeSid", true));
    HMODULE m = LoadLibraryA("advapi32.dll");
    ASSERT_NE(m, nullptr);
    SetLastError(0xdeadbeef);
    // A hidden export fails exactly as an unknown one does, while the module's other exports still
    // resolve.
    EXPECT_EQ(GetProcAddress(m, "FreeSid"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(GetProcAddress(m, "EqualSid"), nullptr);
    ASSERT_TRUE(standin::hideExport("advapi32.dll", "FreeSid", false));
    EXPECT_NE(GetProcAddress(m, "FreeSid"), nullptr);
    FreeLibrary(m);
    // Hiding a name the module does not export fails, so hideExport cannot add entries.
    EXPECT_FALSE(standin::hideExport("advapi32.dll", "NoSuchFunction", true));

    // A hidden module fails to load with ERROR_MOD_NOT_FOUND, like an unknown one; unhideAll, the
    // same call TearDown makes, restores it.
    ASSERT_TRUE(standin::hideModule("winfax.dll", true));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadLibraryA("winfax.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    standin::unhideAll();
    m = LoadLibraryA("winfax.dll");
    EXPECT_NE(m, nullptr);
    FreeLibrary(m);
}
