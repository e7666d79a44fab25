/*
 * A small winfax.dll that stands in for the Windows Fax Service under Wine, which has
 * none. It offers the client calls Tolvane.exe makes and keeps the service's state in
 * the registry of the Wine prefix, laid out as the Linux stand-in lays it out (the keys
 * and values are those of platform/standin/faxconfig.h). As the Linux stand-in, it
 * cannot read the configuration of a service whose configuration key is missing
 * (ERROR_FILE_NOT_FOUND); unlike it, it gives a value missing from the key its default
 * (a new machine's value) and writes a null text as an empty one.
 *
 * Built with -DWINFAX_NO_UNREGISTER (and winfax-nounreg.def) it lacks
 * FaxUnregisterServiceProviderW, the one function Tolvane.exe looks up at run time.
 */
#include "platform/faxapi.h"
#include "platform/standin/faxconfig.h"

#include <string.h>

#define CONFIG_KEY TOLVANE_FAX_CONFIG_KEY
#define SERVICE_KEY TOLVANE_FAX_SERVICE_KEY
#define WIDE_(text) L##text
#define WIDE(text) WIDE_(text)
#define PROVIDERS_KEY WIDE(TOLVANE_FAX_PROVIDERS_KEY)

/* A connection: the handle points at one of these. */
struct connection {
    DWORD magic;
};
#define CONNECTION_MAGIC 0x58414621u /* "!FAX" */

static BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

static BOOL serviceRunning(void)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SERVICE_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    DWORD start = 0, type = 0, size = sizeof(start);
    LONG rc = RegQueryValueExA(key, TOLVANE_FAX_SERVICE_START, NULL, &type, (BYTE*)&start, &size);
    RegCloseKey(key);
    return !(rc == ERROR_SUCCESS && type == REG_DWORD && start == SERVICE_DISABLED);
}

static BOOL validHandle(HANDLE handle)
{
    struct connection* c = (struct connection*)handle;
    return c != NULL && handle != INVALID_HANDLE_VALUE && c->magic == CONNECTION_MAGIC;
}

/* The value `name` of `key`, else `fallback`. */
static DWORD readDword(HKEY key, const char* name, DWORD fallback)
{
    DWORD value = 0, type = 0, size = sizeof(value);
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE*)&value, &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return fallback;
    return value;
}

/* A text value into out (at most cap bytes with its terminator); `fallback` when absent. */
static void readText(HKEY key, const char* name, char* out, DWORD cap, const char* fallback)
{
    DWORD type = 0, size = cap;
    out[0] = '\0';
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE*)out, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        lstrcpynA(out, fallback, (int)cap);
        return;
    }
    out[cap - 1] = '\0';
}

static LONG writeDword(HKEY key, const char* name, DWORD value)
{
    return RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
}

static LONG writeText(HKEY key, const char* name, const char* value)
{
    if (!value)
        value = "";
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)value, (DWORD)strlen(value) + 1);
}

BOOL WINAPI FaxConnectFaxServerA(LPCSTR MachineName, HANDLE* FaxHandle)
{
    (void)MachineName;
    if (!FaxHandle)
        return fail(ERROR_INVALID_PARAMETER);
    if (!serviceRunning())
        return fail(RPC_S_SERVER_UNAVAILABLE);
    struct connection* c = HeapAlloc(GetProcessHeap(), 0, sizeof(*c));
    if (!c)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    c->magic = CONNECTION_MAGIC;
    *FaxHandle = (HANDLE)c;
    return TRUE;
}

BOOL WINAPI FaxClose(HANDLE FaxHandle)
{
    if (!validHandle(FaxHandle))
        return fail(ERROR_INVALID_HANDLE);
    struct connection* c = (struct connection*)FaxHandle;
    c->magic = 0;
    HeapFree(GetProcessHeap(), 0, c);
    return TRUE;
}

/* The record and its texts in one block, so that FaxFreeBuffer frees it whole. */
BOOL WINAPI FaxGetConfigurationA(HANDLE FaxHandle, PFAX_CONFIGURATIONA* FaxConfig)
{
#define COUNT_TEXT(value, member, seed) +1
    enum { TEXT_CAP = MAX_PATH + 1, TEXTS = 0 TOLVANE_FAX_CONFIGURATION(TOLVANE_FAX_SKIP, COUNT_TEXT) };
#undef COUNT_TEXT
    if (!validHandle(FaxHandle))
        return fail(ERROR_INVALID_HANDLE);
    if (!FaxConfig)
        return fail(ERROR_INVALID_PARAMETER);
    if (!serviceRunning())
        return fail(RPC_S_SERVER_UNAVAILABLE);

    /* Without its key there is no configuration to read; a value missing from the key
     * has its default. */
    HKEY key = NULL;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, CONFIG_KEY, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS)
        return fail((DWORD)rc);

    BYTE* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                            sizeof(FAX_CONFIGURATIONA) + TEXTS * TEXT_CAP);
    if (!block) {
        RegCloseKey(key);
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    FAX_CONFIGURATIONA* cfg = (FAX_CONFIGURATIONA*)block;
    char* text = (char*)(block + sizeof(FAX_CONFIGURATIONA));

    cfg->SizeOfStruct = sizeof(FAX_CONFIGURATIONA);
#define READ_NUMBER(value, member, type, seed) cfg->member = (type)readDword(key, #value, seed);
#define READ_TEXT(value, member, seed)                      \
    readText(key, #value, text, TEXT_CAP, seed);             \
    cfg->member = text;                                     \
    text += TEXT_CAP;
    TOLVANE_FAX_CONFIGURATION(READ_NUMBER, READ_TEXT)
#undef READ_NUMBER
#undef READ_TEXT
    RegCloseKey(key);

    *FaxConfig = cfg;
    return TRUE;
}

BOOL WINAPI FaxSetConfigurationA(HANDLE FaxHandle, const FAX_CONFIGURATIONA* FaxConfig)
{
    if (!validHandle(FaxHandle))
        return fail(ERROR_INVALID_HANDLE);
    if (!FaxConfig || FaxConfig->SizeOfStruct != sizeof(FAX_CONFIGURATIONA))
        return fail(ERROR_INVALID_PARAMETER);
    if (!serviceRunning())
        return fail(RPC_S_SERVER_UNAVAILABLE);

    HKEY key;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, CONFIG_KEY, 0, NULL, 0, KEY_WRITE, NULL, &key,
                              NULL);
    if (rc != ERROR_SUCCESS)
        return fail((DWORD)rc);
    const FAX_CONFIGURATIONA* c = FaxConfig;
    /* Up to the first value that cannot be written. */
#define WRITE_NUMBER(value, member, type, seed) \
    if (rc == ERROR_SUCCESS)                    \
        rc = writeDword(key, #value, (DWORD)c->member);
#define WRITE_TEXT(value, member, seed) \
    if (rc == ERROR_SUCCESS)            \
        rc = writeText(key, #value, c->member);
    TOLVANE_FAX_CONFIGURATION(WRITE_NUMBER, WRITE_TEXT)
#undef WRITE_NUMBER
#undef WRITE_TEXT
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return fail((DWORD)rc);
    return TRUE;
}

VOID WINAPI FaxFreeBuffer(LPVOID Buffer)
{
    if (Buffer)
        HeapFree(GetProcessHeap(), 0, Buffer);
}

static LONG writeTextW(HKEY key, const WCHAR* name, const WCHAR* value)
{
    return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)value,
                          (DWORD)((lstrlenW(value) + 1) * sizeof(WCHAR)));
}

/* "Device Providers\<name>"; false when the name can't make one key. */
static BOOL providerKey(LPCWSTR name, WCHAR* out, size_t cap)
{
    size_t base = lstrlenW(PROVIDERS_KEY), len = lstrlenW(name);
    if (len == 0 || base + 1 + len + 1 > cap)
        return FALSE;
    for (size_t i = 0; i < len; ++i)
        if (name[i] == L'\\')
            return FALSE;
    memcpy(out, PROVIDERS_KEY, base * sizeof(WCHAR));
    out[base] = L'\\';
    memcpy(out + base + 1, name, (len + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL WINAPI FaxRegisterServiceProviderW(LPCWSTR DeviceProvider, LPCWSTR FriendlyName,
                                        LPCWSTR ImageName, LPCWSTR TspName)
{
    WCHAR path[512];
    if (!DeviceProvider || !FriendlyName || !ImageName || !TspName ||
        !providerKey(DeviceProvider, path, sizeof(path) / sizeof(path[0])))
        return fail(ERROR_INVALID_PARAMETER);
    if (!serviceRunning())
        return fail(RPC_S_SERVER_UNAVAILABLE);
    /* The service loads the image later: one that isn't there can't be registered. */
    if (GetFileAttributesW(ImageName) == INVALID_FILE_ATTRIBUTES)
        return fail(ERROR_FILE_NOT_FOUND);

    HKEY key;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL);
    if (rc != ERROR_SUCCESS)
        return fail((DWORD)rc);
    if ((rc = writeTextW(key, WIDE(TOLVANE_FAX_PROVIDER_FRIENDLY_NAME), FriendlyName)) == ERROR_SUCCESS &&
        (rc = writeTextW(key, WIDE(TOLVANE_FAX_PROVIDER_IMAGE_NAME), ImageName)) == ERROR_SUCCESS)
        rc = writeTextW(key, WIDE(TOLVANE_FAX_PROVIDER_PROVIDER_NAME), TspName);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return fail((DWORD)rc);
    return TRUE;
}

#ifndef WINFAX_NO_UNREGISTER
BOOL WINAPI FaxUnregisterServiceProviderW(LPCWSTR DeviceProvider)
{
    WCHAR path[512];
    if (!DeviceProvider || !providerKey(DeviceProvider, path, sizeof(path) / sizeof(path[0])))
        return fail(ERROR_INVALID_PARAMETER);
    if (!serviceRunning())
        return fail(RPC_S_SERVER_UNAVAILABLE);
    HKEY key;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS)   /* not registered */
        return fail(rc == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : (DWORD)rc);
    rc = RegDeleteTreeW(key, NULL);   /* its subkeys and values */
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS)
        rc = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
    if (rc != ERROR_SUCCESS)
        return fail((DWORD)rc);
    return TRUE;
}
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
