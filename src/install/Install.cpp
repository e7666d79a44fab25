// The command-line install and uninstall actions: the settings directory tree with its
// access rules and its registry record, and the provider's registration with the
// Windows Fax Service. They report through trace lines and the exit code alone.
#include "install/Install.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ansi.h"
#include "platform/dircheck.h"
#include "platform/dirsecurity.h"
#include "platform/faxapi.h"
#include "platform/regkey.h"
#include "platform/winapi.h"
#include "shell/Names.h"
#include "shell/Trace.h"

// The settings root: administrators have full control of the whole tree, services and
// the system can read it, whoever creates something beneath it owns it with full
// control, and any user may create his own directory in the root and pass through it
// without being able to list or read it.
const char* const userConfigSddl =
    "D:PAI(A;OICI;GA;;;BA)(A;OICI;GRGX;;;SU)(A;OICI;GRGX;;;SY)(A;OICIIO;FA;;;CO)(A;;LCWP;;;BU)";

// The root's rule without the Users' entry. The root holds it until the defaults
// directory is in place, so no user can make a directory of that name first and keep the
// install from ever completing.
const char* const userConfigClosedSddl =
    "D:PAI(A;OICI;GA;;;BA)(A;OICI;GRGX;;;SU)(A;OICI;GRGX;;;SY)(A;OICIIO;FA;;;CO)";

// The defaults every user inherits: readable by all, changed by administrators alone.
const char* const defaultConfigSddl = "D:PAI(A;OICI;GA;;;BA)(A;OICI;GRGX;;;BU)(A;OICI;GRGX;;;SU)(A;OICI;GRGX;;;SY)";

namespace {

const size_t DEFPATH_SIZE = 4096;

const wchar_t* const PROVIDER_NAME = L"Tolvane";
const wchar_t* const PROVIDER_FRIENDLY_NAME = L"FAX Service Provider for Quenmar";
const wchar_t* const PROVIDER_TSP_NAME = L"Ordwell Tolvane";

}  // namespace

bool CreateMyDACL(SECURITY_ATTRIBUTES* sa, const char* sddl)
{
    PSECURITY_DESCRIPTOR outp = NULL;
    ULONG outs = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &outp, &outs)) {
        Trace::print(" -> Failed to create Security Descriptor: %lu", (unsigned long)GetLastError());
        return false;
    }
    Trace::print(" -> Security Descriptor: %p", outp);
    Trace::print(" -> len: %lu", (unsigned long)outs);
    sa->lpSecurityDescriptor = outp;
    return true;
}

bool createSecuredDirectory(const char* path, const char* sddl, bool* existed)
{
    if (existed)
        *existed = false;
    SECURITY_ATTRIBUTES sa;
    sa.nLength = sizeof(SECURITY_ATTRIBUTES);
    sa.lpSecurityDescriptor = NULL;
    sa.bInheritHandle = FALSE;

    if (!CreateMyDACL(&sa, sddl)) {
        Trace::print("Failed CreateMyDACL");
        return false;
    }

    bool result = true;
    if (!CreateDirectoryA(path, &sa)) {
        const DWORD e = GetLastError();
        Trace::print("Failed CreateDirectory: %d - %s", (int)e, path);
        // A directory that is there already counts as made; its access rules stay as they are.
        result = (e == ERROR_ALREADY_EXISTS);
        if (existed)
            *existed = result;
    }

    Trace::print("Freeing security descriptor: %p, %d", sa.lpSecurityDescriptor,
                 (int)LocalSize(sa.lpSecurityDescriptor));
    if (LocalFree(sa.lpSecurityDescriptor) != NULL)
        Trace::print("Failed LocalFree: %d", (int)GetLastError());
    return result;
}

namespace {

// A directory of the tree that was there before the install is taken only from the
// administrator running the install, Administrators or the system: whoever made it owns
// everything saved beneath it.
bool trustedExisting(const char* path)
{
    const DirectoryCheck check = checkOwnDirectory(path);
    if (check.trusted())
        return true;
    Trace::print(" * Refusing the existing %s: it %s", path, check.reason.c_str());
    return false;
}

// Gives a directory of the tree the administrators as owner and `sddl` as its access
// list. A directory that was there before keeps whatever rights it had otherwise (a
// root made by hand and opened to every user, say), and on Windows a new one belongs to
// the administrator's own account, which other administrators and the users' check of
// the defaults would refuse.
bool applyRule(const char* path, const char* sddl)
{
    const unsigned long e = applyDirectoryRule(path, sddl);
    if (e != 0) {
        Trace::print(" * Couldn't apply \"%s\" to %s: %lu", sddl, path, e);
        return false;
    }
    Trace::print(" - Applied \"%s\" to %s", sddl, path);
    return true;
}

// Creates a directory of the tree with its rule, or takes one that is there already
// from a trusted owner; either way it ends with the administrators as owner and `sddl`.
bool createTreeDirectory(const char* path, const char* sddl)
{
    bool existed = false;
    return createSecuredDirectory(path, sddl, &existed) && (!existed || trustedExisting(path)) &&
           applyRule(path, sddl);
}

}  // namespace

bool createUserConfig(const char* dir)
{
    Trace::print("Creating UserConfig directory tree on %s", dir);
    Trace::print("Creating UserConfig: %s", dir);
    // Closed to the users until the defaults directory is in place.
    if (!createTreeDirectory(dir, userConfigClosedSddl)) {
        Trace::print("Failed Creating path: %s", dir);
        exit(-1);
    }
    Trace::print(" `-> Created UserConfig: %s", dir);

    // The root that could be created is shorter than the 8-bit directory call's limit,
    // so the defaults path always fits.
    char defpath[DEFPATH_SIZE];
    snprintf(defpath, sizeof defpath, "%s/%s", dir, DEFAULT_USER_DIR);
    Trace::print("Creating DefaultConfig: %s", defpath);
    if (!createTreeDirectory(defpath, defaultConfigSddl)) {
        Trace::print("Failed Creating path: %s", defpath);
        return false;
    }
    Trace::print(" `-> Created DefaultConfig: %s", defpath);

    // Now the users may make their own directories in the root.
    if (!applyRule(dir, userConfigSddl))
        return false;

    Trace::print("Creating Registry Key: %s", SETTINGS_ROOT_KEY);
    RegKey key(SETTINGS_ROOT_KEY);
    // A key that could not be created makes the write below fail.
    key.Create(true);
    if (!key.SetValue("UserPath", fromAnsi(dir))) {
        // "regisery" on purpose: the trace's texts are kept character for character.
        Trace::print("Couldn't set regisery for UserPath");
        return false;
    }
    return true;
}

void installAction(const wxString& cmd, const wxString& arg)
{
    const std::string cmdText = toAnsi(cmd);
    const std::string argText = toAnsi(arg);
    Trace::print("Install \"%s\" \"%s\"", cmdText.c_str(), argText.c_str());

    if (cmdText == "/installConfig") {
        if (!createUserConfig(argText.c_str()))
            exit(-1);
    } else if (cmdText == "/installFSP") {
        // The library's path as 16-bit text, read in the system's ANSI code page.
        const wxWCharBuffer imageName = fromAnsi(argText).wc_str();
        const BOOL registered = FaxRegisterServiceProviderW(PROVIDER_NAME, PROVIDER_FRIENDLY_NAME,
                                                            imageName.data(), PROVIDER_TSP_NAME);
        const DWORD e = GetLastError();
        if (!registered) {
            Trace::print("FaxRegisterServiceProvider failed (%d)", (int)e);
            exit(-1);
        }
    }
    exit(0);
}

void DllUnregisterServer(const wxString& cmd, const wxString& arg)
{
    Trace::print("Uninstall \"%s\" \"%s\"", toAnsi(cmd).c_str(), toAnsi(arg).c_str());

    HMODULE winfax = LoadLibraryA("winfax.dll");
    if (!winfax) {
        Trace::print("Uninstall failed to load winfax.dll: %d", (int)GetLastError());
        exit(-1);
    }

    PFAXUNREGISTERSERVICEPROVIDERW unregisterProvider = reinterpret_cast<PFAXUNREGISTERSERVICEPROVIDERW>(
        reinterpret_cast<void*>(GetProcAddress(winfax, "FaxUnregisterServiceProviderW")));
    if (!unregisterProvider) {
        Trace::print("DllUnregisterServer(): failed to GetProcAddr(FaxUnregisterServiceProviderW)");
        FreeLibrary(winfax);
    } else if (!unregisterProvider(PROVIDER_NAME)) {
        Trace::print("Couldn't unregister %ls: %d", PROVIDER_NAME, (int)GetLastError());
    }

    // The key goes whatever the fax service said; a missing key is no failure.
    Trace::print("Looking for RegKey \"%s\"", PROVIDER_KEY);
    Trace::print("Removing FSP RegKey: %s", PROVIDER_KEY);
    RegKey key(PROVIDER_KEY);
    key.DeleteSelf();
    exit(0);
}
