// Construction, run and teardown of the properties dialog.
#include "dialog/Tolvane.h"

#include <wx/valtext.h>

#include "platform/ansi.h"
#include "platform/comboboxes.h"
#include "platform/radiobuttons.h"
#include "platform/regkey.h"
#include "shell/Names.h"
#include "shell/SystemTests.h"

namespace {

const char* const VERSION = "4.0";

// A text validator that only filters typed characters. wx 3.2 validates every
// descendant of a dialog on OK and Apply, where the dialog these fields were made for
// reached only its direct children; text that came from a settings file must not keep
// OK or Apply from working.
class KeyFilter : public wxTextValidator {
public:
    explicit KeyFilter(long style) : wxTextValidator(style) {}
    wxObject* Clone() const override { return new KeyFilter(*this); }
    bool Validate(wxWindow*) override { return true; }
};

}  // namespace

Tolvane::Tolvane(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style)
    : ControlPanelDialog(parent, id, title, pos, size, style),
      generalChanges(false),
      advancedChanges(false),
      userChanges(false),
      serverChanges(false),
      taglineChanges(false),
      defaultUser(NULL),
      currentUser(NULL),
      faxService(NULL),
      ready(false)
{
    Trace::print("Constructed Tolvane()\n");
    SetTitle(wxString::Format("Tolvane %s Properties", VERSION));

    {
        RegKey key(SETTINGS_ROOT_KEY);
        if (!key.Exists()) {
            Trace::print("No key: %s", SETTINGS_ROOT_KEY);
            Trace::message("Tolvane isn't installed\nMake sure Tolvane is installed correctly "
                           "before running Tolvane Controlpanel applet");
            return;
        }
        Trace::print("Loading USERPATH");
        // A missing value leaves the root empty; the registry class logs the failed read.
        key.QueryValue("UserPath", userPath);
    }
    // Without a root the settings objects make, read and write no file (User), and the
    // pages show the built-in defaults.
    if (userPath.empty()) {
        Trace::print(" * No UserPath: the settings tree is not installed");
        Trace::message("The settings tree of Tolvane is not installed, so no fax settings can be read or saved; "
                       "the pages show the built-in defaults.\nAn administrator should install it with "
                       "/installConfig.");
    }

    // Key filters only: they pass every validation and hold no data to transfer.
    utLogin->SetValidator(KeyFilter(wxFILTER_ASCII));
    utPassword->SetValidator(KeyFilter(wxFILTER_ASCII));
    utEmail->SetValidator(KeyFilter(wxFILTER_ASCII));
    utModem->SetValidator(KeyFilter(wxFILTER_ASCII));
    utJobtag->SetValidator(KeyFilter(wxFILTER_ASCII));
    utTries->SetValidator(KeyFilter(wxFILTER_NUMERIC));
    utDials->SetValidator(KeyFilter(wxFILTER_NUMERIC));
    utPriority->SetValidator(KeyFilter(wxFILTER_NUMERIC));

    notebook->ChangeSelection(PAGE_SERVER);

    // A non-administrator keeps only his own pages; the others stay alive, out of sight.
    if (!isAdmin()) {
        taglinePanel->Hide();
        notebook->RemovePage(PAGE_TAGLINE);
        serverPanel->Hide();
        notebook->RemovePage(PAGE_SERVER);
        userDefaultsPanel->Hide();
        notebook->RemovePage(PAGE_USER_DEFAULTS);
        if (isVista())
            Trace::message("How did you get here on Vista if you're not Administrator?");
    }
    if (isVista()) {
        notebook->DeletePage(PAGE_ADVANCED);
        notebook->DeletePage(PAGE_GENERAL);
    }

    const std::string root = toAnsi(userPath);
    defaultUser = new User(root.c_str(), DEFAULT_USER_DIR, NULL);
    if (!isVista())
        currentUser = new User(root.c_str(), getWindowsUserName(), DEFAULT_USER_DIR);

    loadDefaultUser(defaultUser);
    if (currentUser) {
        loadCurrentUser(currentUser, false);
        loadCurrentUser(currentUser, true);
    }
    loadServer();
    faxService = FaxService::Connect(NULL);
    loadTagline(faxService);

    helpController.Initialize(helpFile);
    ready = true;
}

void Tolvane::RUN()
{
    Trace::print("Tolvane(%p)::RUN()", (void*)this);
    if (!ready)
        return;
    Centre(wxBOTH);
    TransferDataToWindow();
    // A click on the banner choice already made, or a pick of the notification item
    // already shown, is no edit, on either toolkit.
    reportRadioChangesOnly(this);
    reportComboChangesOnly(this);
    // OK has saved every marked page already; a flag still set here is a save that
    // failed, which gets one more try now that the dialog is closed.
    if (ShowModal() == wxID_OK && (userChanges || serverChanges || taglineChanges))
        save();
}

Tolvane::~Tolvane()
{
    Trace::print("Tolvane(%p)::~Tolvane()", (void*)this);
    if (defaultUser)
        delete defaultUser;
    if (currentUser)
        delete currentUser;
    if (faxService)
        delete faxService;
    helpController.Quit();
    Trace::print("***ALL DONE****");
}
