// The layout of the properties dialog: a notebook with the pages General, Advanced,
// User Defaults, Server and Tagline, and the row of bottom buttons. It only creates and
// arranges the windows; Tolvane derives from it, fills the controls and handles their
// events.
#pragma once

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Window ids the controller relies on.
enum {
    ID_RESET = 6999,            // every page's Reset button
    ID_GENERAL_PANEL = 7000,
    ID_ADVANCED_PANEL = 7001,
    ID_USER_DEFAULTS_PANEL = 7002,
    ID_SERVER_PANEL = 7003,
    ID_TAGLINE_PANEL = 7004,
    ID_NOTEBOOK = 7008
};

// Page indices of the notebook as the layout adds them.
enum {
    PAGE_GENERAL = 0,
    PAGE_ADVANCED = 1,
    PAGE_USER_DEFAULTS = 2,
    PAGE_SERVER = 3,
    PAGE_TAGLINE = 4
};

class ControlPanelDialog : public wxDialog {
public:
    // The style argument is not used: the dialog always has a caption, a system menu and
    // a close box, and no resize border.
    ControlPanelDialog(wxWindow* parent, int id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE);
    virtual ~ControlPanelDialog();

private:
    void setProperties();
    void doLayout();

protected:
    wxStaticBox* taglineBox;               // "Tagline / Banner"
    wxStaticBox* serverBox;                // "FAX Server Options"
    wxStaticBox* userDefaultsBox;          // "User Defaults"
    wxStaticBox* advancedBox;              // "AdvancedFax Options"
    wxStaticBox* notificationBox;          // "Delivery Notification"
    wxStaticBox* connectionBox;            // "Connection Settings"

    // General
    wxStaticText* gConnectionText;
    wxStaticText* gLoginLabel;
    wxTextCtrl* gtLogin;
    wxStaticText* gPasswordLabel;
    wxTextCtrl* gtPassword;
    wxButton* gbReset;
    wxStaticText* gEmailText;
    wxStaticText* gEmailLabel;
    wxTextCtrl* gtEmail;
    wxStaticText* gNotifyLabel;
    wxComboBox* gcNotify;
    wxPanel* generalPanel;

    // Advanced
    wxStaticText* aOptionsText;
    wxStaticText* aTriesLabel;
    wxTextCtrl* atTries;
    wxStaticText* aDialsLabel;
    wxTextCtrl* atDials;
    wxStaticText* aJobtagLabel;
    wxTextCtrl* atJobtag;
    wxStaticText* aPriorityLabel;
    wxTextCtrl* atPriority;
    wxStaticText* aModemLabel;
    wxTextCtrl* atModem;
    wxButton* abReset;
    wxPanel* advancedPanel;

    // User Defaults
    wxStaticText* uLoginLabel;
    wxTextCtrl* utLogin;
    wxStaticText* uPasswordLabel;
    wxTextCtrl* utPassword;
    wxStaticText* uEmailLabel;
    wxTextCtrl* utEmail;
    wxStaticText* uNotifyLabel;
    wxComboBox* ucNotify;
    wxStaticText* uTriesLabel;
    wxTextCtrl* utTries;
    wxStaticText* uDialsLabel;
    wxTextCtrl* utDials;
    wxStaticText* uJobtagLabel;
    wxTextCtrl* utJobtag;
    wxStaticText* uModemLabel;
    wxTextCtrl* utModem;
    wxStaticText* uPriorityLabel;
    wxTextCtrl* utPriority;
    wxButton* ubReset;
    wxPanel* userDefaultsPanel;

    // Server
    wxStaticText* sServerNameLabel;
    wxTextCtrl* stServerName;
    wxStaticText* sServerNameText;
    wxStaticText* sServerPortLabel;
    wxTextCtrl* stServerPort;
    wxStaticText* sDebugText;
    wxStaticText* sDebugFileLabel;
    wxTextCtrl* stDebugFile;
    wxButton* sbReset;
    wxPanel* serverPanel;

    // Tagline
    wxStaticText* tQuestionText;
    wxStaticText* tSelectText;
    wxRadioButton* trWindowsBanner;
    wxRadioButton* trServerTagline;
    wxStaticText* tNoteText;
    wxButton* tbReset;
    wxPanel* taglinePanel;

    wxNotebook* notebook;
    wxButton* okButton;
    wxButton* cancelButton;
    wxButton* applyButton;
    wxButton* helpButton;
};
