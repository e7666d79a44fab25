// The stand-in Windows Fax Service: connecting, its configuration, and provider
// registration, all kept in the machine's registry.
#include <cstdlib>
#include <string>

#include "KeyNames.h"
#include "MachineFixture.h"
#include "platform/standin/fax.h"
#include "platform/standin/faxconfig.h"
#include "platform/standin/registry.h"
#include "platform/winapi.h"

namespace reg = standin::registry;
namespace cfg = standin::faxconfig;

namespace {


// Fixture that gives each case an administrator token, zeroed fax counters and a provider image
// that exists as a regular file, so every case starts from the same seeded machine.
class StandinFax : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        // An administrator unless a case says otherwise, whoever runs the tests.
        setenv("TOLVANE_STANDIN_TOKEN", "admin", 1);
        // The counters are reset here so that the connect, close and buffer totals checked at the
        // end of a case count only that case's calls.
        standin::fax::resetCounters();
        // Registration needs a file at this path: RegistrationRefusals shows that a missing path,
        // a directory or an empty name is refused.
        image = machine + "/provider.dll";
        writeFile(image, "MZ");
    }
    void TearDown() override
    {
        // The environment is process-wide, so the token a case set would otherwise carry over into
        // the next test.
        unsetenv("TOLVANE_STANDIN_TOKEN");
        MachineFixture::TearDown();
    }

    // Writes the service's Start value straight into the registry hive; the next connect or
    // registration already sees the change, as the cases below show.
    void setServiceStart(uint32_t start)
    {
        reg::update([&](reg::Hive& h) {
            return h.setValue(cfg::kServiceKey, cfg::kServiceStart, reg::dwordValue(start));
        });
    }

    // Uses the same provider name that FaxUnregisterServiceProviderW is given later, and its
    // values are read under PROVIDER_SUBKEY; only the image path varies between cases.
    BOOL registerProvider(const std::wstring& imageName)
    {
        return FaxRegisterServiceProviderW(L"Tolvane", L"FAX Service Provider for Quenmar", imageName.c_str(),
                                           L"Ordwell Tolvane");
    }

    // Copies each byte of the path into one wide character, the form the W calls take.
    std::wstring wimage() const { return std::wstring(image.begin(), image.end()); }

    std::string image;
};

}  // namespace

TEST_F(StandinFax, ConnectsOnlyWhileTheServiceRuns)
{
    HANDLE h = nullptr;
    ASSERT_TRUE(FaxConnectFaxServerA(nullptr, &h));
    EXPECT_TRUE(FaxClose(h));

    // Another server is out of reach; a disabled or missing service refuses.
    EXPECT_FALSE(FaxConnectFaxServerA("faxhost", &h));
    // With Start 4, connect fails; the sentinel set first shows that the call itself reported
    // RPC_S_SERVER_UNAVAILABLE.
    setServiceStart(4);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FaxConnectFaxServerA(nullptr, &h));
    EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));
    // Start 3 is enough to connect again.
    setServiceStart(3);
    ASSERT_TRUE(FaxConnectFaxServerA(nullptr, &h));
    EXPECT_TRUE(FaxClose(h));
    // With the whole service key gone, connect fails the same way as with a stopped service.
    reg::update([](reg::Hive& hv) { return hv.deleteKey(cfg::kServiceKey); });
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FaxConnectFaxServerA(nullptr, &h));
    EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));

    // Only the connects at the two successful calls count, so the total is 2; the three refused
    // connects count as neither a connect nor a close.
    const standin::fax::Counters c = standin::fax::counters();
    EXPECT_EQ(c.connects, 2);
    EXPECT_EQ(c.closes, 2);
    EXPECT_EQ(c.badCloses, 0);
}

// A second close of a handle and a close of INVALID_HANDLE_VALUE both count as bad closes, which
// leaves closes at 1 and badCloses at 2.
TEST_F(StandinFax, CloseCountsEveryHandleOnce)
{
    HANDLE h = nullptr;
    ASSERT_TRUE(FaxConnectFaxServerA(nullptr, &h));
    EXPECT_TRUE(FaxClose(h));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FaxClose(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FaxClose(INVALID_HANDLE_VALUE));
    const standin::fax::Counters c = standin::fax::counters();
    EXPECT_EQ(c.closes, 1);
    EXPECT_EQ(c.badCloses, 2);

    // The configuration call also refuses the closed handle, with the same ERROR_INVALID_HANDLE.
    PFAX_CONFIGURATIONA config = nullptr;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FaxGetConfigurationA(h, &config));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(StandinFax, ConfigurationRoundTrip)
{
    HANDLE h = nullptr;
    ASSERT_TRUE(FaxConnectFaxServerA(nullptr, &h));
    // ArchiveDirectory is written to the config key before the read, so the string that comes back
    // proves that the configuration is read from the registry.
    reg::update([](reg::Hive& hv) {
        return hv.setValue(cfg::kConfigKey, cfg::kArchiveDirectory, reg::textValue("C:\\Archive"));
    });

    PFAX_CONFIGURATIONA config = nullptr;
    ASSERT_TRUE(FaxGetConfigurationA(h, &config));
    EXPECT_EQ(config->SizeOfStruct, sizeof(FAX_CONFIGURATIONA));
    EXPECT_EQ(config->Branding, 1);  // as the machine is seeded
    EXPECT_EQ(config->Retries, 3u);
    EXPECT_EQ(config->StartCheapTime.Hour, 20);
    ASSERT_NE(config->ArchiveDirectory, nullptr);
    EXPECT_STREQ(config->ArchiveDirectory, "C:\\Archive");

    // Only Branding, Retries and StopCheapTime.Minute change; the second read shows that
    // StartCheapTime and ArchiveDirectory are kept and that a null InboundProfile stays null.
    config->Branding = 0;
    config->Retries = 7;
    config->StopCheapTime.Minute = 45;
    config->InboundProfile = nullptr;
    ASSERT_TRUE(FaxSetConfigurationA(h, config));
    // Each buffer from FaxGetConfigurationA is freed exactly once; the counters at the end expect
    // two buffers handed out and two freed.
    FaxFreeBuffer(config);

    // Starts at 99, so reading 0 proves that getDword filled it from the registry.
    uint32_t d = 99;
    EXPECT_TRUE(reg::getDword(cfg::kConfigKey, cfg::kBranding, d));
    EXPECT_EQ(d, 0u);
    ASSERT_TRUE(FaxGetConfigurationA(h, &config));
    EXPECT_EQ(config->Branding, 0);
    EXPECT_EQ(config->Retries, 7u);
    EXPECT_EQ(config->StopCheapTime.Minute, 45);
    EXPECT_EQ(config->StartCheapTime.Hour, 20);
    EXPECT_STREQ(config->ArchiveDirectory, "C:\\Archive");
    EXPECT_EQ(config->InboundProfile, nullptr);

    // Only an administrator may change it.
    setenv("TOLVANE_STANDIN_TOKEN", "filtered", 1);
    // Under the filtered token, the set fails with ERROR_ACCESS_DENIED and the stored Branding
    // stays 0.
    config->Branding = 1;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FaxSetConfigurationA(h, config));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(reg::getDword(cfg::kConfigKey, cfg::kBranding, d));
    EXPECT_EQ(d, 0u);
    FaxFreeBuffer(config);
    FaxClose(h);

    const standin::fax::Counters c = standin::fax::counters();
    EXPECT_EQ(c.buffers, 2);
    EXPECT_EQ(c.buffersFreed, 2);
}

TEST_F(StandinFax, RegistersAndUnregistersAProvider)
{
    // Registration stores ImageName exactly as given, together with FriendlyName and ProviderName,
    // as strings under the provider's key.
    ASSERT_TRUE(registerProvider(wimage()));
    std::string text;
    EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "ImageName", text));
    EXPECT_EQ(text, image);
    EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "FriendlyName", text));
    EXPECT_EQ(text, "FAX Service Provider for Quenmar");
    EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "ProviderName", text));
    EXPECT_EQ(text, "Ordwell Tolvane");

    // The program's own values stay for the program to delete with the key.
    reg::update([](reg::Hive& hv) {
        reg::Value v;
        v.text = "C:\\fax.log";
        return hv.setValue(PROVIDER_SUBKEY, "DebugFile", v);
    });
    // Unregistering removes only the registration values; the DebugFile value written above stays
    // under the key.
    ASSERT_TRUE(FaxUnregisterServiceProviderW(L"Tolvane"));
    EXPECT_FALSE(reg::getString(PROVIDER_SUBKEY, "ImageName", text));
    EXPECT_FALSE(reg::getString(PROVIDER_SUBKEY, "ProviderName", text));
    EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "DebugFile", text));

    SetLastError(0xdeadbeef);
    // With the values gone, a second unregister finds nothing and reports ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(FaxUnregisterServiceProviderW(L"Tolvane"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(StandinFax, RegistrationRefusals)
{
    struct Case {
        const char* what;
        const char* token;        // TOLVANE_STANDIN_TOKEN, null for the credentials
        uint32_t start;           // the service's Start
        std::wstring image;
        DWORD error;
    };
    // A path next to the real image that was never written.
    const std::wstring missing = wimage() + L".gone";
    // The machine directory itself, to show that a directory is not accepted as an image.
    const std::wstring dir(machine.begin(), machine.end());
    const Case cases[] = {
        {"no such image", nullptr, 2, missing, ERROR_FILE_NOT_FOUND},
        {"a directory as image", nullptr, 2, dir, ERROR_FILE_NOT_FOUND},
        {"empty image", nullptr, 2, L"", ERROR_FILE_NOT_FOUND},
        {"stopped service", nullptr, 4, wimage(), RPC_S_SERVER_UNAVAILABLE},
        {"not an administrator", "user", 2, wimage(), ERROR_ACCESS_DENIED},
        {"filtered administrator", "filtered", 2, wimage(), ERROR_ACCESS_DENIED},
    };
    // Each case sets its token and Start itself, because the previous case's values are still in
    // place; a refusal must leave no provider key behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null token still means the administrator, so those cases fail only because of their
        // image or their Start.
        if (c.token)
            setenv("TOLVANE_STANDIN_TOKEN", c.token, 1);
        else
            setenv("TOLVANE_STANDIN_TOKEN", "admin", 1);
        setServiceStart(c.start);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(registerProvider(c.image));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(reg::keyExists(PROVIDER_SUBKEY));
    }

    // Unregistering is refused the same way.
    setServiceStart(2);
    // The provider is registered first as administrator, so the ordinary user's unregister has
    // something to refuse; ProviderName still being there shows that nothing was removed.
    setenv("TOLVANE_STANDIN_TOKEN", "admin", 1);
    ASSERT_TRUE(registerProvider(wimage()));
    setenv("TOLVANE_STANDIN_TOKEN", "user", 1);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FaxUnregisterServiceProviderW(L"Tolvane"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    std::string text;
    EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "ProviderName", text));

    // A drive-letter image path is looked up on the machine's drive C.
    setenv("TOLVANE_STANDIN_TOKEN", "admin", 1);
    // The file is written under driveC(), yet the registry keeps the drive-letter path as given,
    // not the host path.
    writeFile(driveC() + "/Tolvane.dll", "MZ");
    EXPECT_TRUE(registerProvider(L"C:\\Tolvane.dll"));
    EXPECT_TRUE(reg::getString(PROVIDER_SUBKEY, "ImageName", text));
    EXPECT_EQ(text, "C:\\Tolvane.dll");
}
