// The controller of the properties dialog: fills the pages of the layout from the
// per-user settings files, the provider's registry key and the fax service, keeps one
// change flag per page, removes the pages a non-administrator may not change, and runs
// the dialog modally.
#pragma once

#include <wx/string.h>

#include "dialog/ControlPanelDialog.h"
#include "platform/helpcontroller.h"
#include "shell/FaxService.h"
#include "shell/Trace.h"
#include "shell/User.h"

class Tolvane : public ControlPanelDialog, public Trace {
public:
    Tolvane(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
            const wxSize& size, long style);
    virtual ~Tolvane();

    // Shows the dialog modally, when construction got through every step, and saves
    // once more after OK when a page could not be saved.
    void RUN();

    DECLARE_EVENT_TABLE()

protected:
    // Event handlers. OK and Apply save the changed pages; an edit marks the page
    // selected at that moment.
    virtual void OnOK(wxCommandEvent& event);
    virtual void OnApply(wxCommandEvent& event);
    virtual void OnHelp(wxCommandEvent& event);
    virtual void OnTabChanged(wxNotebookEvent& event);
    virtual void OnTextChanged(wxCommandEvent& event);
    virtual void OnRadioChanged(wxCommandEvent& event);
    virtual void OnButtonReset(wxCommandEvent& event);

    // Each load reads afresh, fills its page and marks the page unchanged; each save
    // writes its page back and marks it unchanged when everything was written.
    bool loadCurrentUser(User* user, bool advanced);   // General (false) or Advanced (true)
    bool saveCurrentUser(User* user, bool advanced);
    bool loadDefaultUser(User* user);                  // User Defaults
    bool saveDefaultUser(User* user);
    bool loadServer();                                 // Server; also settles helpFile
    bool saveServer();
    bool loadTagline(FaxService* service);             // Tagline; service may be null
    bool saveTagline(FaxService* service);

    void save();          // every marked page, in a fixed order
    void noteChanges();   // marks the selected page

protected:
    bool generalChanges;
    bool advancedChanges;
    bool userChanges;
    bool serverChanges;
    bool taglineChanges;
    User* defaultUser;          // owned
    User* currentUser;          // owned; null on major version 6
    FaxService* faxService;     // owned; null when connecting failed
    wxString userPath;          // root of the per-user settings tree
    wxString helpFile;
    // Whether each Server field shows what is stored: its value was read, or there is
    // none. A value that is there but could not be read (of another type), or that the
    // load never reached, leaves its field empty, and a save leaves it as stored unless
    // the user typed in that field.
    bool debugFileLoaded = false;
    bool serverNameLoaded = false;
    bool serverPortLoaded = false;
    HelpController helpController;
    bool ready;                 // construction got through every step
};
