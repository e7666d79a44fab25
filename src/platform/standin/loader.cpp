// Linux stand-in for the module loader: LoadLibraryA, GetProcAddress and FreeLibrary
// over a fixed table of the stand-in's own modules. Nothing is loaded from disk.
#include "platform/standin/loader.h"

#include <stdint.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/faxapi.h"
#include "platform/standin/fax.h"
#include "platform/standin/security.h"
#include "platform/standin/winapi_standin.h"

// One entry of the fixed module table. LoadLibraryA hands out the entry's own address as the
// HMODULE, and loaded() recognises a handle by comparing it with each entry's address. For that to
// work, the table must not move; no code here adds entries to it.
struct StandinModule {
    const char* name;  // lower case, with ".dll"
    struct Export {
        const char* name;
        FARPROC address;
    };
    std::vector<Export> exports;
    // Loads not yet matched by FreeLibrary. A handle is accepted only while this is positive.
    int loadCount;
    // Set by hideModule. Only LoadLibraryA checks it, so handles given out before hiding still
    // work with GetProcAddress and FreeLibrary.
    bool hidden;
    // Names that GetProcAddress refuses, compared exactly and case-sensitively, as the exports
    // are.
    std::set<std::string> hiddenExports;
};

namespace {

// Stores any exported function as a FARPROC; a caller must cast it back to the function's real
// type before calling it.
template <typename F>
FARPROC farproc(F* f)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f));
}

// Guards every entry's loadCount, hidden flag and hiddenExports; each entry point below holds it
// for its whole run.
std::mutex g_mutex;

std::vector<StandinModule>& modules()
{
    // Built on the first call, so no other static initialisation has to run first.
    static std::vector<StandinModule> table = {
        {"advapi32.dll",
         {{"AllocateAndInitializeSid", farproc(&AllocateAndInitializeSid)},
          {"ConvertStringSecurityDescriptorToSecurityDescriptorA",
           farproc(&ConvertStringSecurityDescriptorToSecurityDescriptorA)},
          {"EqualSid", farproc(&EqualSid)},
          {"FreeSid", farproc(&FreeSid)},
          {"GetTokenInformation", farproc(&GetTokenInformation)},
          {"GetUserNameA", farproc(&GetUserNameA)},
          {"OpenProcessToken", farproc(&OpenProcessToken)}},
         0,
         false,
         {}},
        {"winfax.dll",
         {{"FaxClose", farproc(&FaxClose)},
          {"FaxConnectFaxServerA", farproc(&FaxConnectFaxServerA)},
          {"FaxFreeBuffer", farproc(&FaxFreeBuffer)},
          {"FaxGetConfigurationA", farproc(&FaxGetConfigurationA)},
          {"FaxRegisterServiceProviderW", farproc(&FaxRegisterServiceProviderW)},
          {"FaxSetConfigurationA", farproc(&FaxSetConfigurationA)},
          {"FaxUnregisterServiceProviderW", farproc(&FaxUnregisterServiceProviderW)}},
         0,
         false,
         {}},
    };
    return table;
}

// Lower case, and ".dll" added to a name without an extension, as Windows does.
std::string normalise(const char* name)
{
    // For example, "ADVAPI32" becomes "advapi32.dll", and "WinFax.DLL" becomes "winfax.dll". A
    // path is not stripped, so "C:\\x\\advapi32.dll" matches no entry.
    std::string n;
    for (const char* c = name; *c; ++c)
        n += static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    // Any dot counts as an extension, so "advapi32." stays as it is and matches nothing.
    if (n.find('.') == std::string::npos)
        n += ".dll";
    return n;
}

StandinModule* find(const char* name)
{
    if (!name)
        return nullptr;
    // Looks the name up whether or not the module is hidden, so the test hooks can reach hidden
    // modules.
    const std::string n = normalise(name);
    for (StandinModule& m : modules())
        if (n == m.name)
            return &m;
    return nullptr;
}

// A handle that LoadLibraryA gave out and FreeLibrary has not yet fully released.
StandinModule* loaded(HMODULE module)
{
    // Pointer identity only: a handle not from LoadLibraryA, or one whose loads are all released,
    // yields null.
    for (StandinModule& m : modules())
        if (&m == module && m.loadCount > 0)
            return &m;
    return nullptr;
}

}  // namespace

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    StandinModule* m = find(name);
    if (!m || m->hidden) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Every successful load returns the same handle and adds one to the count.
    ++m->loadCount;
    return m;
}

extern "C" FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    StandinModule* m = loaded(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Values below 64K are ordinals; the stand-in's modules export by name only.
    if (reinterpret_cast<uintptr_t>(name) < 0x10000 || m->hiddenExports.count(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    for (const StandinModule::Export& e : m->exports)
        if (strcmp(e.name, name) == 0)  // export names are case-sensitive
            return e.address;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE module)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    StandinModule* m = loaded(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // At zero the entry stays in the table, but loaded() refuses the handle from then on. An extra
    // FreeLibrary therefore fails with ERROR_INVALID_HANDLE instead of taking the count below
    // zero.
    --m->loadCount;
    return TRUE;
}

bool standin::hideExport(const char* module, const char* name, bool hidden)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    StandinModule* m = find(module);
    if (!m || !name)
        return false;
    // Only real export names enter the set, so hiding a name the module never had reports false.
    bool known = false;
    for (const StandinModule::Export& e : m->exports)
        known = known || strcmp(e.name, name) == 0;
    if (!known)
        return false;
    // The set makes hiding twice, or showing an export that is not hidden, harmless.
    if (hidden)
        m->hiddenExports.insert(name);
    else
        m->hiddenExports.erase(name);
    return true;
}

bool standin::hideModule(const char* module, bool hidden)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    StandinModule* m = find(module);
    if (!m)
        return false;
    // The load count is untouched, so existing handles stay valid.
    m->hidden = hidden;
    return true;
}

void standin::unhideAll()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Load counts are left as they are; only visibility is reset.
    for (StandinModule& m : modules()) {
        m.hidden = false;
        m.hiddenExports.clear();
    }
}

int standin::moduleLoadCount(const char* module)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const StandinModule* m = find(module);
    return m ? m->loadCount : -1;
}
