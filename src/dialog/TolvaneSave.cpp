// Writing the pages back: the two users' settings files, the provider's registry key
// and the fax service's banner flag.
#include "dialog/Tolvane.h"

#include <wx/msgdlg.h>

#include <cstdint>
#include <cstdlib>

#include "platform/ansi.h"
#include "platform/regkey.h"
#include "shell/Names.h"

namespace {

// The port as the provider reads it: leading blanks, an optional sign and the decimal
// digits up to the first other character; 0 without digits; a number beyond the 32-bit
// range becomes its nearest limit. The whole text need not be a number. (The toolkit's
// own conversion refuses such texts, and its long is wider than 32 bits here.)
long portNumber(const wxString& text)
{
    const std::string s = toAnsi(text);
    long long n = std::strtoll(s.c_str(), NULL, 10);
    if (n > INT32_MAX)
        n = INT32_MAX;
    else if (n < INT32_MIN)
        n = INT32_MIN;
    return static_cast<long>(n);
}

// Whether a Server value is left as stored: the load could not show it (its field was
// left empty) and the user did not type in its field. Text in such a field can only be
// his, however it got there (typed, pasted, set from outside as WM_SETTEXT does, which
// leaves the field unmodified on Windows).
bool keepStored(const char* name, bool loaded, const wxTextCtrl* field)
{
    if (loaded || field->IsModified() || !field->GetValue().empty())
        return false;
    Trace::print(" * Leaving %s as stored: it was not loaded", name);
    return true;
}

}  // namespace

bool Tolvane::saveCurrentUser(User* user, bool advanced)
{
    Trace::print("Tolvane(%p)::saveCurrentUser(%p, %s)", (void*)this, (void*)user,
                 advanced ? "TRUE" : "FALSE");
    if (advanced) {
        user->modem = atModem->GetValue();
        user->jobtag = atJobtag->GetValue();
        user->tries = atTries->GetValue();
        user->dials = atDials->GetValue();
        user->priority = atPriority->GetValue();
    } else {
        user->login = gtLogin->GetValue();
        user->password = gtPassword->GetValue();
        user->email = gtEmail->GetValue();
        user->notify = gcNotify->GetSelection();
    }
    // The file holds all nine settings; the other page's come from the object, as
    // last loaded or saved.
    const bool saved = user->save();
    if (saved) {
        if (advanced)
            advancedChanges = false;
        else
            generalChanges = false;
    }
    return saved;
}

bool Tolvane::saveDefaultUser(User* user)
{
    Trace::print("Tolvane(%p)::saveDefaultUser(%p)", (void*)this, (void*)user);
    user->login = utLogin->GetValue();
    user->password = utPassword->GetValue();
    user->email = utEmail->GetValue();
    user->jobtag = utJobtag->GetValue();
    user->modem = utModem->GetValue();
    user->tries = utTries->GetValue();
    user->dials = utDials->GetValue();
    user->priority = utPriority->GetValue();
    user->notify = ucNotify->GetSelection();
    const bool saved = user->save();
    if (saved)
        userChanges = false;
    return saved;
}

bool Tolvane::saveServer()
{
    Trace::print("Tolvane(%p)::saveServer()", (void*)this);
    // No wxLogNull here: a registry write that fails is also reported by the toolkit.
    RegKey fspKey(PROVIDER_KEY);
    if (!fspKey.Exists()) {
        Trace::print(" * No Key: %s", PROVIDER_KEY);
        fspKey.Create();   // making the subkey below makes it too, or fails
    }

    RegKey cfgKey(fspKey, "0");
    if (!cfgKey.Create(true)) {
        Trace::print(" * Couldn't create/open \"0\" subkey");
        return false;
    }

    // The writes stop at the first that fails; what was written stays. A failed
    // DebugFile goes to the trace file alone, a failed server name or port is also shown
    // in a box: that difference is deliberate, keep it. A value the load could not show
    // is written only when the user typed in its field: its empty field is not what is
    // stored.
    if (!keepStored("DebugFile", debugFileLoaded, stDebugFile)) {
        const wxString debugFile = stDebugFile->GetValue();
        if (!fspKey.SetValue("DebugFile", debugFile)) {
            Trace::print(" * Couldn't set %s: %s", "DebugFile", toAnsi(debugFile).c_str());
            return false;
        }
        debugFileLoaded = true;
    }
    if (!keepStored("ServerName", serverNameLoaded, stServerName)) {
        const wxString serverName = stServerName->GetValue();
        if (!cfgKey.SetValue("ServerName", serverName)) {
            Trace::message(" * Couldn't set %s: %s", "ServerName", toAnsi(serverName).c_str());
            return false;
        }
        serverNameLoaded = true;
    }
    if (!keepStored("ServerPort", serverPortLoaded, stServerPort)) {
        const long port = portNumber(stServerPort->GetValue());
        if (!cfgKey.SetValue("ServerPort", port)) {
            Trace::message(" * Couldn't set %s: %ld", "ServerPort", port);
            return false;
        }
        serverPortLoaded = true;
    }

    wxMessageDialog notice(this,
                           "MS FAX Services will need to be restarted for the new settings to "
                           "take effect.",
                           "Tolvane", wxOK | wxICON_INFORMATION);
    notice.ShowModal();

    serverChanges = false;
    return true;
}

bool Tolvane::saveTagline(FaxService* service)
{
    Trace::print("Tolvane(%p)::saveTagline(%p)", (void*)this, (void*)service);
    // A choice that cannot be saved stays marked for the next try; each try that fails
    // says so, as a server value that cannot be written does.
    if (!service) {
        Trace::print(" * No service");
        Trace::message("The banner choice could not be saved: the fax service is not running.");
        return false;
    }
    // On: the fax service's own banner; off: the fax server's tagline.
    if (service->setBranding(trWindowsBanner->GetValue()))
        taglineChanges = false;
    else
        Trace::message("The banner choice could not be saved: the fax service's configuration "
                       "could not be changed.");
    return !taglineChanges;
}
