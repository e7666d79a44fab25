// Filling the pages: the two users' settings, the provider's registry key and the fax
// service's banner flag.
#include "dialog/Tolvane.h"

#include <wx/log.h>

#include "platform/ansi.h"
#include "platform/regkey.h"
#include "shell/Names.h"

namespace {

// The toolkit asserts on an index outside the list; a stored choice outside it means
// that no item is chosen, as the list shows it.
void selectNotify(wxComboBox* combo, int notify)
{
    combo->SetSelection(notify >= 0 && notify < (int)combo->GetCount() ? notify : wxNOT_FOUND);
}

// After a read of `name` failed: whether nothing is stored under that name, so that the
// field's empty text (or default) is what is stored. A value that is there but could
// not be read (one of another type) is traced.
bool absent(const RegKey& key, const char* name)
{
    if (!key.HasValue(name))
        return true;
    Trace::print(" * Couldn't read %s value", name);
    return false;
}

}  // namespace

// Text fields take their text with SetValue, which raises the text-changed event as
// setting an edit control's window text does; in this toolkit SetLabel leaves a text
// control's text alone.
bool Tolvane::loadCurrentUser(User* user, bool advanced)
{
    Trace::print("Tolvane(%p)::loadCurrentUser(%p, %s)", (void*)this, (void*)user,
                 advanced ? "TRUE" : "FALSE");
    user->load();
    if (advanced) {
        atModem->SetValue(user->modem);
        atJobtag->SetValue(user->jobtag);
        atTries->SetValue(user->tries);
        atDials->SetValue(user->dials);
        atPriority->SetValue(user->priority);
        advancedChanges = false;
    } else {
        gtLogin->SetValue(user->login);
        gtPassword->SetValue(user->password);
        gtEmail->SetValue(user->email);
        selectNotify(gcNotify, user->notify);
        generalChanges = false;
    }
    return true;
}

bool Tolvane::loadDefaultUser(User* user)
{
    Trace::print("Tolvane(%p)::loadDefaultUser(%p)", (void*)this, (void*)user);
    user->load();
    utLogin->SetValue(user->login);
    utPassword->SetValue(user->password);
    utEmail->SetValue(user->email);
    utModem->SetValue(user->modem);
    utJobtag->SetValue(user->jobtag);
    utTries->SetValue(user->tries);
    utDials->SetValue(user->dials);
    utPriority->SetValue(user->priority);
    selectNotify(ucNotify, user->notify);
    userChanges = false;
    return true;
}

bool Tolvane::loadServer()
{
    Trace::print("Tolvane(%p)::loadServer()", (void*)this);
    // Missing keys and values are expected here; the toolkit's messages about them stay
    // unseen for the whole load.
    wxLogNull noLog;

    // Until the load has read a value, or found that there is none, a save leaves it as
    // stored (see saveServer).
    debugFileLoaded = serverNameLoaded = serverPortLoaded = false;

    // Twice on purpose: the trace has always had this line twice, and its texts are
    // kept line for line. Do not remove one.
    Trace::print(" - Loading %s", PROVIDER_KEY);
    Trace::print(" - Loading %s", PROVIDER_KEY);
    RegKey fspKey(PROVIDER_KEY);
    if (!fspKey.Exists()) {
        Trace::print(" * No Key: %s", PROVIDER_KEY);
        // Nothing is stored: the empty fields are what there is, and a save writes them.
        debugFileLoaded = serverNameLoaded = serverPortLoaded = true;
        return false;
    }

    Trace::print(" - Trying to create subkey 0");
    RegKey cfgKey(fspKey, "0");
    if (!cfgKey.Create(true)) {
        Trace::print(" * Couldn't create/open \"0\" subkey");
        return false;
    }

    // ImageName only gives the help file's default place: without it the page still
    // shows what is stored.
    wxString basepath;
    const bool haveImage = fspKey.QueryValue("ImageName", basepath);
    if (haveImage) {
        const int slash = basepath.Find('\\', true);
        if (slash > 0)
            basepath.Truncate(slash);
        Trace::print("Set base path to %s", toAnsi(basepath).c_str());
    } else {
        Trace::print(" * Couldn't open ImageName value");
    }

    wxString value;
    if (fspKey.QueryValue("DebugFile", value)) {
        stDebugFile->SetValue(value);
        debugFileLoaded = true;
    } else {
        debugFileLoaded = absent(fspKey, "DebugFile");
    }

    const bool haveHelp = fspKey.QueryValue("HelpFile", helpFile);
    if (!haveHelp && haveImage) {
        Trace::print("Creating helppath");
        helpFile = basepath + "\\Tolvane.chm";
    }
    if (haveHelp || haveImage) {
        Trace::print("Set HelpFile to \"%s\"", toAnsi(helpFile).c_str());
    } else {
        helpFile.clear();
        Trace::print(" * No help path: neither HelpFile nor ImageName could be read");
    }

    value.clear();
    if (cfgKey.QueryValue("ServerName", value)) {
        stServerName->SetValue(value);
        serverNameLoaded = true;
    } else {
        serverNameLoaded = absent(cfgKey, "ServerName");
    }

    // The default port stands for a port that is not stored; a port stored as something
    // other than a number leaves the field empty, as the other fields are left. (The
    // number is read aside: a failed read may have changed it.)
    long port = 4559, stored = 0;
    if (cfgKey.QueryValue("ServerPort", &stored)) {
        port = stored;
        serverPortLoaded = true;
    } else {
        serverPortLoaded = absent(cfgKey, "ServerPort");
    }
    if (serverPortLoaded)
        stServerPort->SetValue(wxString::Format("%ld", port));

    serverChanges = false;
    return true;
}

bool Tolvane::loadTagline(FaxService* service)
{
    Trace::print("Tolvane(%p)::loadTagline(%p)", (void*)this, (void*)service);
    if (!service) {
        Trace::print(" * No service");
        return false;
    }
    if (service->isBranding())
        trWindowsBanner->SetValue(true);
    else
        trServerTagline->SetValue(true);
    taglineChanges = false;
    return true;
}
