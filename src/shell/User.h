// One user's fax settings, bound to his own settings file ("Tolvane.ini" in his
// directory under the settings root) and, for a Windows user, to the defaults file
// read beneath it.
#pragma once

#include <string>

#include <wx/string.h>

class wxFileConfig;

// The Windows user name the program runs as, or null. Every call fills the same buffer.
const char* getWindowsUserName();

class User {
public:
    // userName may be null (no Windows user name); defaultName is null for the default
    // user, who has no defaults file beneath his own.
    User(const char* userPath, const char* userName, const char* defaultName);
    ~User();

    bool load();   // always true
    bool save();   // always true

    wxString login;
    wxString password;
    wxString email;
    wxString modem;
    wxString jobtag;
    int notify;          // index of the notification choice, -1 for none
    wxString tries;
    wxString dials;
    wxString priority;
    wxString localPath;  // the user's own settings file: the only file this object writes
    wxString globalPath; // the defaults file read beneath it; empty for none

    // Why the user's own file is neither read nor written (no settings root, no Windows
    // user name, or a directory that someone else made); empty when it is his to use. A
    // refused user loads what he would inherit and saves nothing.
    wxString refusal;
    // Why his own file is read but never written: the defaults' own file, in a run
    // without administrator rights. Empty when he may write it.
    wxString readOnly;
    // Why the defaults file is not read (its directory is missing, or is not the
    // administrators' alone): the built-in defaults stand in for it. Empty when it is
    // read, or when the user has none.
    wxString defaultsRefusal;

private:
    void refuseUnlessOwn(const std::string& dir, bool existed);
    void giveToAdministrators(const std::string& dir);
    bool readsDefaults() const;
    bool loadInherited();
    void readFields(const wxFileConfig& merged, const wxFileConfig* own);
};
