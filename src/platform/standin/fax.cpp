// Linux stand-in for the Windows Fax Service and its client library (winfax.dll). The
// service's whole state is in the stand-in registry (faxconfig.h says where), so every
// process that uses the same machine directory sees the same service.
#include "platform/standin/fax.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include <wx/string.h>

#include "platform/ansi.h"
#include "platform/faxapi.h"
#include "platform/hostpath.h"
#include "platform/standin/errors.h"
#include "platform/standin/faxconfig.h"
#include "platform/standin/registry.h"
#include "platform/standin/security.h"

namespace reg = standin::registry;
namespace cfg = standin::faxconfig;

using standin::fail;

namespace {

struct Connection {
    int unused;
};

std::mutex g_mutex;
std::set<Connection*> g_connections;
std::set<void*> g_buffers;
standin::fax::Counters g_counters = {0, 0, 0, 0, 0};

bool connected(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_connections.count(static_cast<Connection*>(handle)) != 0;
}

// 0 while the service is installed and running, else the error a client sees. The
// client reaches the service through RPC, so a service that is stopped, disabled or not
// installed is an RPC server that is not there, whichever the call.
DWORD serviceState()
{
    bool running = false;
    const reg::Status status = reg::read([&](const reg::Hive& hive) {
        if (!hive.keyExists(cfg::kServiceKey))
            return;
        const reg::Value* start = hive.value(cfg::kServiceKey, cfg::kServiceStart);
        running = !(start && start->type == reg::Type::Dword && start->dword == cfg::kServiceDisabled);
    });
    if (!status)
        return status.code ? status.code : RPC_S_SERVER_UNAVAILABLE;
    return running ? 0 : RPC_S_SERVER_UNAVAILABLE;
}

// What a call that changes the service's state must pass first: a running service and
// a caller whose token holds Administrators enabled. 0 or the error code.
DWORD mayChange()
{
    if (DWORD e = serviceState())
        return e;
    DWORD e = 0;
    if (!standin::tokenIsAdministrator(&e))
        return e;
    return 0;
}

std::string narrow(LPCWSTR text)
{
    return toAnsi(wxString(text));
}

std::string providerKey(const std::string& name)
{
    return std::string(cfg::kProvidersKey) + "\\" + name;
}

// What both provider calls check before they change anything: a provider name that is
// one key name (given back in `name`), and a caller who may change the service. 0, or
// the error to fail with.
DWORD checkProviderChange(LPCWSTR provider, std::string& name)
{
    if (!provider)
        return ERROR_INVALID_PARAMETER;
    name = narrow(provider);
    if (name.empty() || name.find('\\') != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    return mayChange();
}

DWORD dwordOf(const reg::Hive& hive, const char* name)
{
    const reg::Value* v = hive.value(cfg::kConfigKey, name);
    return v && v->type == reg::Type::Dword ? v->dword : 0;
}

// The text of a REG_SZ or REG_EXPAND_SZ value (expanded, as the service reads it), or
// false when there is none.
bool textOf(const reg::Hive& hive, const char* name, std::string& out)
{
    const reg::Value* v = hive.value(cfg::kConfigKey, name);
    if (!v || (v->type != reg::Type::Sz && v->type != reg::Type::ExpandSz))
        return false;
    out = v->type == reg::Type::ExpandSz ? reg::expandEnvironment(v->text) : v->text;
    return true;
}

}  // namespace

extern "C" BOOL WINAPI FaxConnectFaxServerA(LPCSTR MachineName, HANDLE* FaxHandle)
{
    if (!FaxHandle)
        return fail(ERROR_INVALID_PARAMETER);
    // The stand-in machine has its own fax service and no network: no other server answers.
    if (MachineName && *MachineName)
        return fail(RPC_S_SERVER_UNAVAILABLE);
    if (DWORD e = serviceState())
        return fail(e);
    Connection* c = new (std::nothrow) Connection();
    if (!c)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_connections.insert(c);
    ++g_counters.connects;
    *FaxHandle = c;
    return TRUE;
}

extern "C" BOOL WINAPI FaxClose(HANDLE FaxHandle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_connections.find(static_cast<Connection*>(FaxHandle));
    if (it == g_connections.end()) {
        ++g_counters.badCloses;
        return fail(ERROR_INVALID_HANDLE);
    }
    delete *it;
    g_connections.erase(it);
    ++g_counters.closes;
    return TRUE;
}

extern "C" BOOL WINAPI FaxGetConfigurationA(HANDLE FaxHandle, PFAX_CONFIGURATIONA* FaxConfig)
{
    if (!connected(FaxHandle))
        return fail(ERROR_INVALID_HANDLE);
    if (!FaxConfig)
        return fail(ERROR_INVALID_PARAMETER);
    if (DWORD e = serviceState())
        return fail(e);

    FAX_CONFIGURATIONA c;
    memset(&c, 0, sizeof c);
    // The texts as found (a missing one stays null in the record).
    struct Text {
        const char* name;
        LPCSTR FAX_CONFIGURATIONA::*member;
        std::string value;
        bool present;
    };
#define TEXT_ENTRY(value, member, seed) {cfg::k##value, &FAX_CONFIGURATIONA::member, std::string(), false},
    Text texts[] = {TOLVANE_FAX_CONFIGURATION(TOLVANE_FAX_SKIP, TEXT_ENTRY)};
#undef TEXT_ENTRY
    bool present = false;
    const reg::Status status = reg::read([&](const reg::Hive& hive) {
        present = hive.keyExists(cfg::kConfigKey);
        if (!present)
            return;
#define READ_NUMBER(value, member, type, seed) c.member = static_cast<type>(dwordOf(hive, cfg::k##value));
        TOLVANE_FAX_CONFIGURATION(READ_NUMBER, TOLVANE_FAX_SKIP)
#undef READ_NUMBER
        for (Text& t : texts)
            t.present = textOf(hive, t.name, t.value);
    });
    if (!status)
        return fail(status.code ? status.code : ERROR_FILE_NOT_FOUND);
    if (!present)
        return fail(ERROR_FILE_NOT_FOUND);
    c.SizeOfStruct = sizeof(FAX_CONFIGURATIONA);

    // One block: the record, then its texts.
    size_t size = sizeof c;
    for (const Text& t : texts)
        size += t.present ? t.value.size() + 1 : 0;
    char* block = static_cast<char*>(malloc(size));
    if (!block)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    char* text = block + sizeof c;
    for (const Text& t : texts) {
        if (!t.present)
            continue;
        memcpy(text, t.value.c_str(), t.value.size() + 1);
        c.*t.member = text;
        text += t.value.size() + 1;
    }
    memcpy(block, &c, sizeof c);

    std::lock_guard<std::mutex> lock(g_mutex);
    g_buffers.insert(block);
    ++g_counters.buffers;
    *FaxConfig = reinterpret_cast<PFAX_CONFIGURATIONA>(block);
    return TRUE;
}

extern "C" BOOL WINAPI FaxSetConfigurationA(HANDLE FaxHandle, const FAX_CONFIGURATIONA* FaxConfig)
{
    if (!connected(FaxHandle))
        return fail(ERROR_INVALID_HANDLE);
    if (!FaxConfig || FaxConfig->SizeOfStruct != sizeof(FAX_CONFIGURATIONA))
        return fail(ERROR_INVALID_PARAMETER);
    if (DWORD e = mayChange())
        return fail(e);

    const FAX_CONFIGURATIONA c = *FaxConfig;
    const reg::Status status = reg::update([&](reg::Hive& hive) {
        if (!hive.createKey(cfg::kConfigKey))
            return false;
#define NUMBER_ENTRY(value, member, type, seed) {cfg::k##value, static_cast<DWORD>(c.member)},
#define TEXT_ENTRY(value, member, seed) {cfg::k##value, c.member},
        const std::pair<const char*, DWORD> numbers[] = {TOLVANE_FAX_CONFIGURATION(NUMBER_ENTRY, TOLVANE_FAX_SKIP)};
        for (const auto& n : numbers)
            hive.setValue(cfg::kConfigKey, n.first, reg::dwordValue(n.second));
        // A text the record leaves out (null) is no longer kept.
        const std::pair<const char*, LPCSTR> texts[] = {TOLVANE_FAX_CONFIGURATION(TOLVANE_FAX_SKIP, TEXT_ENTRY)};
#undef NUMBER_ENTRY
#undef TEXT_ENTRY
        for (const auto& t : texts) {
            if (t.second)
                hive.setValue(cfg::kConfigKey, t.first, reg::textValue(t.second));
            else
                hive.deleteValue(cfg::kConfigKey, t.first);
        }
        return true;
    });
    if (!status)
        return fail(status.code ? status.code : ERROR_ACCESS_DENIED);
    return TRUE;
}

extern "C" VOID WINAPI FaxFreeBuffer(LPVOID Buffer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only what the service handed out; anything else is left alone.
    if (!g_buffers.erase(Buffer))
        return;
    free(Buffer);
    ++g_counters.buffersFreed;
}

extern "C" BOOL WINAPI FaxRegisterServiceProviderW(LPCWSTR DeviceProvider, LPCWSTR FriendlyName,
                                                   LPCWSTR ImageName, LPCWSTR TspName)
{
    if (!FriendlyName || !ImageName || !TspName)
        return fail(ERROR_INVALID_PARAMETER);
    std::string name;
    if (DWORD e = checkProviderChange(DeviceProvider, name))
        return fail(e);

    // The service loads the image later; it must be there to be registered.
    const std::string image = narrow(ImageName);
    struct stat st;
    if (image.empty() || stat(hostPath(image).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return fail(ERROR_FILE_NOT_FOUND);

    const std::string friendly = narrow(FriendlyName);
    const std::string tsp = narrow(TspName);
    const std::string key = providerKey(name);
    const reg::Status status = reg::update([&](reg::Hive& hive) {
        if (!hive.createKey(key))
            return false;
        hive.setValue(key, cfg::kProviderFriendlyName, reg::textValue(friendly));
        hive.setValue(key, cfg::kProviderImageName, reg::textValue(image));
        hive.setValue(key, cfg::kProviderProviderName, reg::textValue(tsp));
        return true;
    });
    if (!status)
        return fail(status.code ? status.code : ERROR_ACCESS_DENIED);
    return TRUE;
}

// A provider counts as registered while its key holds the service's own
// "ProviderName" value: the program's Server page may create the key and write
// DebugFile and the subkey "0" into it without any registration (it only reads
// ImageName). Unregistering removes the three values the service wrote and leaves the
// key with whatever else is there (DebugFile, HelpFile, the subkey "0"); deleting the
// key is the program's part.
extern "C" BOOL WINAPI FaxUnregisterServiceProviderW(LPCWSTR DeviceProvider)
{
    std::string name;
    if (DWORD e = checkProviderChange(DeviceProvider, name))
        return fail(e);

    const std::string key = providerKey(name);
    bool registered = false;
    const reg::Status status = reg::update([&](reg::Hive& hive) {
        registered = hive.keyExists(key) && hive.value(key, cfg::kProviderProviderName) != nullptr;
        if (!registered)
            return false;
        hive.deleteValue(key, cfg::kProviderFriendlyName);
        hive.deleteValue(key, cfg::kProviderImageName);
        hive.deleteValue(key, cfg::kProviderProviderName);
        return true;
    });
    if (!status)
        return fail(status.code ? status.code : ERROR_ACCESS_DENIED);
    if (!registered)
        return fail(ERROR_FILE_NOT_FOUND);
    return TRUE;
}

standin::fax::Counters standin::fax::counters()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_counters;
}

void standin::fax::resetCounters()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_counters = Counters{0, 0, 0, 0, 0};
}
