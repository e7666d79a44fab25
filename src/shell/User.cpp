#include "shell/User.h"

#include <climits>

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/mstream.h>

#include "platform/ansi.h"
#include "platform/dircheck.h"
#include "platform/dirsecurity.h"
#include "platform/filereplace.h"
#include "platform/hostpath.h"
#include "platform/winapi.h"
#include "shell/SystemTests.h"
#include "shell/Trace.h"

#include <set>

namespace {

const char* const SETTINGS_FILE = "/Tolvane.ini";

// Placeholder notification address until the user or the defaults name one.
const char* const DEFAULT_EMAIL = "fax-user@example.com";

// The host file the configuration class reads and writes. A relative settings root is
// taken from the current directory, where the install action and CreateDirectoryA put
// it; left relative, the configuration class would look in the home directory instead.
wxString configFile(const wxString& path)
{
    if (path.empty())
        return path;
    wxFileName name(hostPath(path));
    name.MakeAbsolute();
    return name.GetFullPath();
}

// A name for the trace line, which puts the quotes around it itself: a null pointer
// is traced as "(null)".
std::string traceName(const char* text)
{
    return text ? text : "(null)";
}

// The settings files are 8-bit text in the system code page, which the provider library
// reads byte for byte. The toolkit's automatic conversion would write UTF-8 and take
// files without a byte-order mark as Latin-1, so the code page's own conversion
// (settingsConv, which skips a byte-order mark as the automatic one does) is used here
// and wherever a settings file is read.
//
// Writes the configuration's text in place of its file in one step. The toolkit's own
// flush leaves its temporary file, the whole settings with the password in clear
// text, behind whenever the final rename fails, and the object's destructor flushes
// (and fails) once more; here a failed write leaves the old file as it was and nothing
// else. Formatting the text also marks the object as saved, so its destructor writes
// nothing. Returns 0 or the system's error code.
unsigned long replaceSettingsFile(wxFileConfig& config, const wxString& path)
{
    // The code page's conversion never fails (it replaces what it cannot hold), so only
    // memory can run out here.
    wxMemoryOutputStream text;
    if (!config.Save(text, settingsConv()))
        return ERROR_NOT_ENOUGH_MEMORY;
    std::string content(text.GetLength(), '\0');
    text.CopyTo(&content[0], content.size());
    return replaceFile(toAnsi(configFile(path)), content);
}

// A string entry of the user's own file, as stored: what a user typed is his, and is
// not expanded again on every load. Only values inherited from the defaults file or the
// built-in defaults pass through the expansion of `merged`.
void readEntry(const wxFileConfig& merged, const wxFileConfig* own, const char* key, wxString* value,
               const char* fallback)
{
    if (own && own->HasEntry(key))
        own->Read(key, value, fallback);
    else
        merged.Read(key, value, fallback);
}

// Says once in a run that the directory of the defaults is not the administrators' alone:
// both users of a run meet the same directory. A run is one process.
void tellDefaultsRefused(const std::string& dir, const std::string& reason)
{
    static std::set<std::string> told;
    if (!told.insert(hostPath(dir)).second)
        return;
    Trace::message("The defaults directory\n%s\n%s.\n\nThe defaults are neither read from it nor saved in it; "
                   "the pages show the built-in defaults. An administrator should remove it unless an "
                   "administrator made it, and run the installation (/installConfig) again.",
                   dir.c_str(), reason.c_str());
}

// Whether the defaults may be read from `dir`: "" when they may, else why not. Whoever
// could make or change that directory would choose the login, password and e-mail
// address of every user who inherits them, so only one that belongs to the
// administrators alone is read. A refusal is traced, and told when the directory is there.
std::string defaultsVerdict(const std::string& dir)
{
    const DirectoryCheck check = checkAdministratorsDirectory(dir.c_str());
    if (check.trusted())
        return std::string();
    Trace::print(" * Refused \"%s\": it %s", dir.c_str(), check.reason.c_str());
    if (check.verdict != DIRECTORY_MISSING)
        tellDefaultsRefused(dir, check.reason);
    return check.reason;
}

}  // namespace

const char* getWindowsUserName()
{
    static char name[255];
    DWORD size = sizeof name;
    if (!GetUserNameA(name, &size))
        return NULL;
    return name;
}

User::User(const char* userPath, const char* userName, const char* defaultName)
    : notify(1)
{
    const wxString root = fromAnsi(userPath);
    localPath = root;

    Trace::print("User(%p)::User(\"%s\", \"%s\", %s%s%s)", (void*)this, traceName(userPath).c_str(),
                 traceName(userName).c_str(), defaultName ? "\"" : "(", defaultName ? defaultName : "NULL",
                 defaultName ? "\"" : ")");

    if (defaultName)
        globalPath = root + "/" + fromAnsi(defaultName) + SETTINGS_FILE;

    localPath += "/" + fromAnsi(userName);

    const std::string dir = toAnsi(localPath);
    // The object whose own file holds the defaults every user inherits.
    const bool defaults = !defaultName;
    if (root.empty()) {
        // The paths would name directories at the top of the drive, outside any tree
        // with access rules.
        refusal = "there is no settings root";
        Trace::print(" * No settings root: no settings directory is made, read or written");
    } else if (!userName) {
        // Without a name there is no directory of his own: the settings root itself
        // would take his file, where others could read it.
        refusal = "there is no Windows user name";
        Trace::print(" * No Windows user name: no settings directory is made or used");
        Trace::message("Your Windows user name could not be found, so your own fax settings can be neither "
                       "read nor saved.\nThe pages show the defaults.");
    } else if (defaults && !isAdmin()) {
        readOnly = "only administrators change the defaults";
        Trace::print(" - Not an administrator: \"%s\" is read, never made or written", dir.c_str());
        const std::string why = defaultsVerdict(dir);
        if (!why.empty())
            refusal = "its directory " + fromAnsi(why);
    } else {
        Trace::print("Trying CreateDirectory(\"%s\", NULL)", dir.c_str());
        if (CreateDirectoryA(dir.c_str(), NULL)) {
            Trace::print(" * SUCCESS");
            if (defaults)
                giveToAdministrators(dir);
        } else {
            const DWORD e = GetLastError();
            Trace::print(" `-> e = %d", (int)e);
            if (e != ERROR_ALREADY_EXISTS)
                Trace::message("CreateDirectory failed: %d", (int)e);
            if (!defaults) {
                refuseUnlessOwn(dir, e == ERROR_ALREADY_EXISTS);
            } else if (const std::string why = defaultsVerdict(dir); !why.empty()) {
                refusal = "its directory " + fromAnsi(why);
            }
        }
    }

    if (defaultName) {
        if (root.empty())
            defaultsRefusal = "there is no settings root";
        else if (const std::string why = defaultsVerdict(toAnsi(root + "/" + fromAnsi(defaultName)));
                 !why.empty())
            defaultsRefusal = "its directory " + fromAnsi(why);
    }

    localPath += SETTINGS_FILE;
}

// A new directory of the defaults belongs to the administrators, whoever among them made
// it: on Windows it would otherwise belong to his own account, and every other user's
// check of the defaults would refuse it.
void User::giveToAdministrators(const std::string& dir)
{
    const unsigned long e = makeAdministratorsOwner(dir.c_str());
    if (e == 0)
        Trace::print(" - Made the administrators owner of \"%s\"", dir.c_str());
    else
        Trace::print(" * Couldn't make the administrators owner of \"%s\": %lu", dir.c_str(), e);
}

// A directory that was there before (or could not be made) holds this user's file only
// if it is his own or an administrator's: anyone could have made one of that name in the
// settings root, or a link in its place, to collect what is saved there.
void User::refuseUnlessOwn(const std::string& dir, bool existed)
{
    const DirectoryCheck check = checkOwnDirectory(dir.c_str());
    if (check.trusted())
        return;
    refusal = "its directory " + fromAnsi(check.reason);
    Trace::print(" * Refused \"%s\": it %s", dir.c_str(), check.reason.c_str());
    // A directory that could not be made has had its box already.
    if (existed)
        Trace::message("The settings directory\n%s\n%s.\n\nYour fax settings are neither read from it nor "
                       "saved in it; the pages show the defaults. An administrator should remove or rename "
                       "that directory.",
                       dir.c_str(), check.reason.c_str());
}

User::~User()
{
    Trace::print("User(%p)::~User()", (void*)this);
}

bool User::load()
{
    if (!refusal.empty())
        return loadInherited();
    const std::string local = toAnsi(localPath);
    Trace::print("User(%p)::load()", (void*)this);
    Trace::print(" - Reading local info from %s", local.c_str());
    Trace::print(" - Reading global info from %s", toAnsi(globalPath).c_str());
    if (!defaultsRefusal.empty())
        Trace::print(" * Not reading global info from %s: %s", toAnsi(globalPath).c_str(),
                     toAnsi(defaultsRefusal).c_str());

    // The default user has no defaults file, and the toolkit then reads its own default
    // global file beneath his; a refused defaults file is not read at all.
    wxFileConfig* config = new wxFileConfig(
        wxEmptyString, wxEmptyString, configFile(localPath), readsDefaults() ? configFile(globalPath) : wxString(),
        wxCONFIG_USE_LOCAL_FILE | (defaultsRefusal.empty() ? wxCONFIG_USE_GLOBAL_FILE : 0), settingsConv());
    if (globalPath.empty()) {
        Trace::print("No Global path, so suppress env expansion");
        config->SetExpandEnvVars(false);
    }

    // For a user with defaults, his own file alone and unexpanded, to tell which values
    // are his; the default user's values are all literal already.
    wxFileConfig* own = NULL;
    if (!globalPath.empty()) {
        own = new wxFileConfig(wxEmptyString, wxEmptyString, configFile(localPath), wxEmptyString,
                               wxCONFIG_USE_LOCAL_FILE, settingsConv());
        own->SetExpandEnvVars(false);
    }

    readFields(*config, own);

    delete own;
    delete config;

    Trace::print("Checking if \"%s\" exists.", local.c_str());
    if (GetFileAttributesA(local.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (!readOnly.empty()) {
            Trace::print(" * Not writing \"%s\": %s", local.c_str(), toAnsi(readOnly).c_str());
        } else {
            Trace::print(" Writing \"%s\" because it didn't exist", local.c_str());
            save();
        }
    }
    return true;
}

// Whether the defaults file is read beneath the user's own.
bool User::readsDefaults() const
{
    return !globalPath.empty() && defaultsRefusal.empty();
}

bool User::save()
{
    Trace::print("User(%p)::save()", (void*)this);
    if (!refusal.empty()) {
        Trace::print(" * Not saving to %s: %s", toAnsi(localPath).c_str(), toAnsi(refusal).c_str());
        return true;
    }
    if (!readOnly.empty()) {
        Trace::print(" * Not saving to %s: %s", toAnsi(localPath).c_str(), toAnsi(readOnly).c_str());
        return true;
    }
    Trace::print(" - Saving user info to %s", toAnsi(localPath).c_str());

    wxFileConfig* config = new wxFileConfig(wxEmptyString, wxEmptyString, configFile(localPath), wxEmptyString,
                                            wxCONFIG_USE_LOCAL_FILE, settingsConv());
    config->Write("User/login", login);
    config->Write("User/password", password);
    config->Write("User/email", email);
    config->Write("User/jobtag", jobtag);
    config->Write("User/modem", modem);
    config->Write("User/notify", (long)notify);
    config->Write("User/tries", tries);
    config->Write("User/dials", dials);
    config->Write("User/priority", priority);

    const unsigned long e = replaceSettingsFile(*config, localPath);
    if (e != 0) {
        Trace::print(" `-> e = %lu", e);
        Trace::message("Couldn't Flush config");
    }
    delete config;
    return true;
}

// What a refused user would inherit: the defaults file and the built-in defaults, read
// as a load reads them, with his own file left out and nothing written.
bool User::loadInherited()
{
    Trace::print("User(%p)::load()", (void*)this);
    Trace::print(" * Not reading local info from %s: %s", toAnsi(localPath).c_str(), toAnsi(refusal).c_str());
    Trace::print(" - Reading global info from %s", toAnsi(globalPath).c_str());
    if (!defaultsRefusal.empty())
        Trace::print(" * Not reading global info from %s: %s", toAnsi(globalPath).c_str(),
                     toAnsi(defaultsRefusal).c_str());

    // Without a defaults file no file at all: the toolkit would put a default name in
    // place of an empty one.
    wxFileConfig config(wxEmptyString, wxEmptyString, wxEmptyString,
                        readsDefaults() ? configFile(globalPath) : wxString(),
                        readsDefaults() ? wxCONFIG_USE_GLOBAL_FILE : 0, settingsConv());
    if (globalPath.empty()) {
        Trace::print("No Global path, so suppress env expansion");
        config.SetExpandEnvVars(false);
    }

    readFields(config, NULL);
    return true;
}

// The nine entries in their read order. `merged` is the user's file over his defaults
// file; `own`, when given, his file alone, whose entries are taken as stored.
void User::readFields(const wxFileConfig& merged, const wxFileConfig* own)
{
    readEntry(merged, own, "User/login", &login, "Tolvane");
    readEntry(merged, own, "User/password", &password, "");
    readEntry(merged, own, "User/email", &email, DEFAULT_EMAIL);
    readEntry(merged, own, "User/modem", &modem, "any");
    readEntry(merged, own, "User/jobtag", &jobtag, "");
    readEntry(merged, own, "User/tries", &tries, "3");
    readEntry(merged, own, "User/dials", &dials, "3");
    readEntry(merged, own, "User/priority", &priority, "128");

    long value = 1;
    if (own && own->HasEntry("User/notify"))
        own->Read("User/notify", &value, 1L);
    else
        merged.Read("User/notify", &value, 1L);
    notify = (value < INT_MIN || value > INT_MAX) ? 1 : (int)value;
}
