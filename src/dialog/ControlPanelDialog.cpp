/*
 * Builds the windows of the properties dialog and arranges them, without filling any control with
 * data. The constructor first makes the notebook, then each page's panel, then the panels' boxes
 * and controls and the bottom buttons, because every window needs its parent to exist already.
 * setProperties then sets the title, size, starting selections and minimum text sizes, and
 * doLayout builds one sizer tree per page, adds the pages and sets the dialog's sizer. The seven
 * long texts are hooked to their size events, so a text that wraps into more lines than it asked
 * for raises its minimum height and has its page laid out again.
 */
#include "dialog/ControlPanelDialog.h"

#include "platform/theme.h"

#include <wx/sizer.h>
#include <wx/tokenzr.h>

#include <algorithm>

namespace {

// Lines that `label` takes when the toolkit wraps it at `width` pixels: at blanks, and
// after every line-break character.
int wrappedLines(const wxWindow* text, const wxString& label, int width)
{
    // The count starts at one line per paragraph, with paragraphs split at '\n'. It adds one more
    // line each time the next word would make the line wider than `width`. Example: for "a b",
    // where "a b" is too wide but "a" fits, "a" starts the line, "a b" is over the width, so the
    // count becomes 2 and "b" starts the new line.
    int lines = 0;
    // Empty tokens are kept, so a label ending in '\n', like the connection text, counts its empty
    // last paragraph as a line, just as the unwrapped count in the size handler does.
    wxStringTokenizer paragraphs(label, wxT("\n"), wxTOKEN_RET_EMPTY_ALL);
    while (paragraphs.HasMoreTokens()) {
        const wxString paragraph = paragraphs.GetNextToken();
        ++lines;
        wxString line;
        // The first word starts a line with no blank before it. Because empty words are kept, a
        // double blank stays in the candidate and is measured as shown.
        bool first = true;
        wxStringTokenizer words(paragraph, wxT(" "), wxTOKEN_RET_EMPTY_ALL);
        while (words.HasMoreTokens()) {
            const wxString word = words.GetNextToken();
            const wxString candidate = first ? word : line + wxT(" ") + word;
            first = false;
            // Trailing blanks are trimmed before measuring, so a blank at the end of a line never
            // pushes the line over the width.
            wxString shown = candidate;
            shown.Trim(true);
            // A break needs a line that already has text. A single word wider than `width`
            // therefore stays on its own line and is never split.
            if (!line.IsEmpty() && text->GetTextExtent(shown).GetWidth() > width) {
                ++lines;
                line = word;
            } else {
                line = candidate;
            }
        }
    }
    return lines;
}

// The long texts are laid out at the width of the dialog and wrap where the system
// font makes them wider than that. A text's preferred height is that of its unwrapped
// lines, so once the text knows its width it asks for the height of its wrapped lines
// and its page is laid out again; otherwise the last lines would be cut off.
void keepWrappedLinesVisible(wxStaticText* text)
{
    // The lambda keeps the text's pointer and is bound on the text itself, so it lives only as
    // long as the text does.
    text->Bind(wxEVT_SIZE, [text](wxSizeEvent& event) {
        // Skip lets the toolkit's own size handling run as well.
        event.Skip();
        const int width = event.GetSize().GetWidth();
        // A size event with zero width before the first layout would count a break at nearly every
        // word, so it is ignored.
        if (width <= 0)
            return;
        const wxString label = text->GetLabel();
        // The height of "Ag" covers both ascender and descender, and is used as the height of one
        // line.
        const int lineHeight = text->GetTextExtent(wxT("Ag")).GetHeight();
        // This is the height the text has without wrapping, one line per '\n' plus one. Example:
        // the connection text holds one '\n', so its natural height is 2 lines.
        const int natural = (label.Freq(wxT('\n')) + 1) * lineHeight;
        const int needed = wrappedLines(text, label, width) * lineHeight;
        const wxSize min = text->GetMinSize();
        // The height only ever grows. Example: with a 15-pixel line, a natural height of 30 and 3
        // wrapped lines, needed is 45, which is more than 30, so the minimum becomes 45. The next
        // size event finds 45 <= 45 and returns, so layout does not loop.
        if (needed <= std::max(min.GetHeight(), natural))
            return;
        // Only the height changes; a minimum width set by setProperties, such as 380, is kept.
        text->SetMinSize(wxSize(min.GetWidth(), needed));
        wxWindow* page = text->GetParent();
        // The page is laid out again after the current size handling finishes rather than inside
        // it, so the sizer picks up the new minimum height.
        page->CallAfter([page] { page->Layout(); });
    });
}

}  // namespace

ControlPanelDialog::ControlPanelDialog(wxWindow* parent, int id, const wxString& title,
                                       const wxPoint& pos, const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    adjustTheme();
    // The notebook is the parent of every page panel, and each panel is the parent of its own box
    // and controls.
    notebook = new wxNotebook(this, ID_NOTEBOOK, wxDefaultPosition, wxDefaultSize, 0);

    // Panels are created last page first; doLayout adds them as pages in page order.
    taglinePanel = new wxPanel(notebook, ID_TAGLINE_PANEL, wxDefaultPosition, wxDefaultSize,
                               wxTAB_TRAVERSAL | wxNO_BORDER);
    // Each panel gets its own window id, from ID_GENERAL_PANEL up to ID_TAGLINE_PANEL.
    serverPanel = new wxPanel(notebook, ID_SERVER_PANEL, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER);
    userDefaultsPanel = new wxPanel(notebook, ID_USER_DEFAULTS_PANEL, wxDefaultPosition,
                                    wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    advancedPanel = new wxPanel(notebook, ID_ADVANCED_PANEL, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxNO_BORDER);
    generalPanel = new wxPanel(notebook, ID_GENERAL_PANEL, wxDefaultPosition, wxDefaultSize,
                               wxTAB_TRAVERSAL | wxNO_BORDER);

    // The boxes come before every other window of their page, so they stay behind the
    // controls they frame and take no part in the tab order. They are the toolkit's
    // static boxes, with GTK's margin inside the frame made like Windows' one.
    notificationBox = new FramedBox(generalPanel, wxID_ANY, wxT("Delivery Notification"));
    advancedBox = new FramedBox(advancedPanel, wxID_ANY, wxT("AdvancedFax Options"));
    userDefaultsBox = new FramedBox(userDefaultsPanel, wxID_ANY, wxT("User Defaults"));
    serverBox = new FramedBox(serverPanel, wxID_ANY, wxT("FAX Server Options"));
    taglineBox = new FramedBox(taglinePanel, wxID_ANY, wxT("Tagline / Banner"));
    connectionBox = new FramedBox(generalPanel, wxID_ANY, wxT("Connection Settings"));

    // General
    gConnectionText = new wxStaticText(generalPanel, wxID_ANY,
        wxT("Please enter a username to connect to your fax server.  If your fax server "
            "requires a password you may also enter it below.\n"));
    gLoginLabel = new wxStaticText(generalPanel, wxID_ANY, wxT("Fax username:"));
    gtLogin = new wxTextCtrl(generalPanel, wxID_ANY, wxEmptyString);
    gPasswordLabel = new wxStaticText(generalPanel, wxID_ANY, wxT("Fax password:"));
    gtPassword = new wxTextCtrl(generalPanel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                wxDefaultSize, wxTE_PASSWORD);
    // Every page's Reset button carries the same id, so the id alone cannot tell which page's
    // button was pressed.
    gbReset = new wxButton(generalPanel, ID_RESET, wxT("Reset"));
    gEmailText = new wxStaticText(generalPanel, wxID_ANY,
                                  wxT("Please enter the address for email notifications."));
    gEmailLabel = new wxStaticText(generalPanel, wxID_ANY, wxT("Email address:"));
    gtEmail = new wxTextCtrl(generalPanel, wxID_ANY, wxEmptyString);
    gNotifyLabel = new wxStaticText(generalPanel, wxID_ANY, wxT("Send notification on:"));
    // The General notify list is editable (wxCB_DROPDOWN), so text outside these three items can
    // be typed in.
    const wxString gcNotify_choices[] = {
        wxT("Failure"),
        wxT("Delivery and Failure"),
        wxT("Retry, Delivery and Failure")
    };
    // The count 3 must match the number of entries in gcNotify_choices.
    gcNotify = new wxComboBox(generalPanel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                              wxDefaultSize, 3, gcNotify_choices, wxCB_DROPDOWN);

    // Advanced
    aOptionsText = new wxStaticText(advancedPanel, wxID_ANY,
        wxT("The following options control how your fax server processes submitted jobs."));
    aTriesLabel = new wxStaticText(advancedPanel, wxID_ANY, wxT("Max Tries:"));
    atTries = new wxTextCtrl(advancedPanel, wxID_ANY, wxEmptyString);
    aDialsLabel = new wxStaticText(advancedPanel, wxID_ANY, wxT("Max dials:"));
    atDials = new wxTextCtrl(advancedPanel, wxID_ANY, wxEmptyString);
    aJobtagLabel = new wxStaticText(advancedPanel, wxID_ANY, wxT("Billing code:"));
    atJobtag = new wxTextCtrl(advancedPanel, wxID_ANY, wxEmptyString);
    aPriorityLabel = new wxStaticText(advancedPanel, wxID_ANY, wxT("Priority:"));
    atPriority = new wxTextCtrl(advancedPanel, wxID_ANY, wxEmptyString);
    aModemLabel = new wxStaticText(advancedPanel, wxID_ANY, wxT("Modem/Modemgroup:"));
    atModem = new wxTextCtrl(advancedPanel, wxID_ANY, wxEmptyString);
    abReset = new wxButton(advancedPanel, ID_RESET, wxT("Reset"));

    // User Defaults
    uLoginLabel = new wxStaticText(userDefaultsPanel, wxID_ANY, wxT("Fax Username"));
    utLogin = new wxTextCtrl(userDefaultsPanel, wxID_ANY, wxEmptyString);
    uPasswordLabel = new wxStaticText(userDefaultsPanel, wxID_ANY, wxT("Fax password:"));
    utPassword = new wxTextCtrl(userDefaultsPanel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                wxDefaultSize, wxTE_PASSWORD);
    uEmailLabel = new wxStaticText(userDefaultsPanel, wxID_ANY, wxT("Email Address:"));
    utEmail = new wxTextCtrl(userDefaultsPanel, wxID_ANY, wxEmptyString);
    uNotifyLabel = new wxStaticText(userDefaultsPanel, wxID_ANY, wxT("Send notification on:"));
    const wxString ucNotify_choices[] = {
        wxT("Failure"),
        wxT("Delivery and Failure"),
        wxT("Retry, Delivery and Failure")
    };
    // Read-only, so User Defaults can only hold one of the three listed items.
    ucNotify = new wxComboBox(userDefaultsPanel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                              wxDefaultSize, 3, ucNotify_choices,
                              wxCB_DROPDOWN | wxCB_READONLY);
    uTriesLabel = new wxStaticText(userDefaultsPanel, wxID_ANY, wxT("Max tries:"));
    utTries = new wxTextCtrl(userDefaultsPanel, wxID_ANY, wxEmptyString);
    uDialsLabel = new wxStaticText(userDefaultsPanel, wxID_ANY, wxT("MaxDials:"));
    utDials = new wxTextCtrl(userDefaultsPanel, wxID_ANY, wxEmptyString);
    uJobtagLabel = new wxStaticText(userDefaultsPanel, wxID_ANY, wxT("Billing Code:"));
    utJobtag = new wxTextCtrl(userDefaultsPanel, wxID_ANY, wxEmptyString);
    uModemLabel = new wxStaticText(userDefaultsPanel, wxID_ANY, wxT("Modem/Modemgroup:"));
    utModem = new wxTextCtrl(userDefaultsPanel, wxID_ANY, wxEmptyString);
    uPriorityLabel = new wxStaticText(userDefaultsPanel, wxID_ANY, wxT("Priority:"));
    utPriority = new wxTextCtrl(userDefaultsPanel, wxID_ANY, wxEmptyString);
    ubReset = new wxButton(userDefaultsPanel, ID_RESET, wxT("Reset"));

    // Server
    sServerNameLabel = new wxStaticText(serverPanel, wxID_ANY, wxT("Fax Server:"));
    stServerName = new wxTextCtrl(serverPanel, wxID_ANY, wxEmptyString);
    sServerNameText = new wxStaticText(serverPanel, wxID_ANY, wxT("(Hostname or IP Address)"));
    sServerPortLabel = new wxStaticText(serverPanel, wxID_ANY, wxT("Port:"));
    stServerPort = new wxTextCtrl(serverPanel, wxID_ANY, wxEmptyString);
    sDebugText = new wxStaticText(serverPanel, wxID_ANY,
        wxT("To enable debug logging please enter in the location of a debug file.  For "
            "example, to log to C:\\fax-trace.log please enter it in the field below."));
    sDebugFileLabel = new wxStaticText(serverPanel, wxID_ANY, wxT("Debug File:"));
    stDebugFile = new wxTextCtrl(serverPanel, wxID_ANY, wxEmptyString);
    sbReset = new wxButton(serverPanel, ID_RESET, wxT("Reset"));

    // Tagline
    tQuestionText = new wxStaticText(taglinePanel, wxID_ANY,
        wxT("Do you want to use Windows FAX Service's tagline, or the FAX server tagline?"));
    tSelectText = new wxStaticText(taglinePanel, wxID_ANY,
        wxT("Please Select the tagline/banner you would like to use on sent fxes."));
    // wxRB_GROUP starts a group and the next radio button joins it, so only one of the two banner
    // choices can be on.
    trWindowsBanner = new wxRadioButton(taglinePanel, wxID_ANY, wxT("Use Windows banner"),
                                        wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    trServerTagline = new wxRadioButton(taglinePanel, wxID_ANY,
                                        wxT("User fax server's tagline (recommended)"));
    tNoteText = new wxStaticText(taglinePanel, wxID_ANY,
        wxT("If you enable Windows FAX Service's tagline, the FAX server tagline feature "
            "will be disabled.  To enable the FAX server taglines, you need to disable the "
            "FAX Service's tagline."));
    tbReset = new wxButton(taglinePanel, ID_RESET, wxT("Reset"));

    // The four buttons belong to the dialog, not to a page, so they stay visible whichever tab is
    // selected.
    okButton = new wxButton(this, wxID_OK, wxT("OK"));
    cancelButton = new wxButton(this, wxID_CANCEL, wxT("Cancel"));
    applyButton = new wxButton(this, wxID_APPLY, wxT("Apply"));
    helpButton = new wxButton(this, wxID_HELP, wxT("Help"));

    // setProperties runs before doLayout, so the fixed minimum sizes are already set when the
    // sizers first measure.
    setProperties();
    doLayout();
}

ControlPanelDialog::~ControlPanelDialog()
{
}

void ControlPanelDialog::setProperties()
{
    // The derived Tolvane sets its own title after this constructor, replacing this one.
    SetTitle(wxT("Tolvane %VERSION% Properties"));
    // A fixed 428×500 size. doLayout lays the sizers out within it and does not fit the dialog to
    // its contents.
    SetSize(wxSize(428, 500));
    // General starts with no notification item selected. User Defaults starts at index 2, "Retry,
    // Delivery and Failure".
    gcNotify->SetSelection(wxNOT_FOUND);
    ucNotify->SetSelection(2);
    // Both texts get a 380-pixel width to wrap at and a 50-pixel minimum height, which the size
    // handler may only raise.
    sDebugText->SetMinSize(wxSize(380, 50));
    tNoteText->SetMinSize(wxSize(380, 50));
}

void ControlPanelDialog::doLayout()
{
    // The handlers are bound before any sizer exists, so the first size event each long text gets
    // is already handled.
    keepWrappedLinesVisible(gConnectionText);
    keepWrappedLinesVisible(gEmailText);
    keepWrappedLinesVisible(aOptionsText);
    keepWrappedLinesVisible(sDebugText);
    keepWrappedLinesVisible(tQuestionText);
    keepWrappedLinesVisible(tSelectText);
    keepWrappedLinesVisible(tNoteText);

    // General
    wxBoxSizer* generalSizer = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* connectionSizer = new wxStaticBoxSizer(connectionBox, wxVERTICAL);
    // A 20×20 blank spacer above and below the text separates it from the frame and from the grid.
    connectionSizer->Add(20, 20, 0, 0, 0);
    connectionSizer->Add(gConnectionText, 0, wxEXPAND, 0);
    connectionSizer->Add(20, 20, 0, 0, 0);
    // Items fill the grid row by row, label then field. The 1×1 spacer at the end takes the label
    // column, so Reset lands under the fields.
    wxFlexGridSizer* accountGrid = new wxFlexGridSizer(3, 2, 0, 0);
    accountGrid->Add(gLoginLabel, 0, 0, 0);
    accountGrid->Add(gtLogin, 0, 0, 0);
    accountGrid->Add(gPasswordLabel, 0, 0, 0);
    accountGrid->Add(gtPassword, 0, 0, 0);
    accountGrid->Add(1, 1, 0, 0, 0);
    accountGrid->Add(gbReset, 0, wxALIGN_RIGHT, 0);
    // Column 1 stretches, so the fields take up the width the expanded grid gets from its box.
    accountGrid->AddGrowableCol(1, 0);
    connectionSizer->Add(accountGrid, 0, wxEXPAND, 5);
    generalSizer->Add(connectionSizer, 0, wxEXPAND, 5);
    wxStaticBoxSizer* notificationSizer = new wxStaticBoxSizer(notificationBox, wxVERTICAL);
    notificationSizer->Add(20, 20, 0, 0, 0);
    notificationSizer->Add(gEmailText, 0, 0, 0);
    notificationSizer->Add(20, 20, 0, 0, 0);
    wxFlexGridSizer* notificationGrid = new wxFlexGridSizer(2, 2, 0, 0);
    notificationGrid->Add(gEmailLabel, 0, 0, 0);
    notificationGrid->Add(gtEmail, 0, wxEXPAND, 0);
    notificationGrid->Add(gNotifyLabel, 0, 0, 0);
    notificationGrid->Add(gcNotify, 0, 0, 0);
    notificationSizer->Add(notificationGrid, 0, wxEXPAND, 0);
    // Proportion 1 gives the notification box the height left over on the page after the
    // connection box.
    generalSizer->Add(notificationSizer, 1, wxEXPAND, 5);
    generalPanel->SetSizer(generalSizer);

    // Advanced
    wxBoxSizer* advancedSizer = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* optionsSizer = new wxStaticBoxSizer(advancedBox, wxVERTICAL);
    optionsSizer->Add(20, 20, 0, 0, 0);
    optionsSizer->Add(aOptionsText, 0, wxEXPAND, 0);
    optionsSizer->Add(20, 20, 0, 0, 0);
    // Six rows: five label and field pairs, then the spacer and Reset row.
    wxFlexGridSizer* optionsGrid = new wxFlexGridSizer(6, 2, 0, 0);
    optionsGrid->Add(aTriesLabel, 0, 0, 0);
    optionsGrid->Add(atTries, 0, 0, 0);
    optionsGrid->Add(aDialsLabel, 0, 0, 0);
    optionsGrid->Add(atDials, 0, 0, 0);
    optionsGrid->Add(aJobtagLabel, 0, 0, 0);
    optionsGrid->Add(atJobtag, 0, 0, 0);
    optionsGrid->Add(aPriorityLabel, 0, 0, 0);
    optionsGrid->Add(atPriority, 0, 0, 0);
    optionsGrid->Add(aModemLabel, 0, 0, 0);
    optionsGrid->Add(atModem, 0, 0, 0);
    optionsGrid->Add(1, 1, 0, 0, 0);
    optionsGrid->Add(abReset, 0, wxALIGN_RIGHT, 0);
    optionsGrid->AddGrowableCol(1, 0);
    optionsSizer->Add(optionsGrid, 1, wxEXPAND, 0);
    advancedSizer->Add(optionsSizer, 0, wxEXPAND, 5);
    advancedPanel->SetSizer(advancedSizer);

    // User Defaults
    wxBoxSizer* userDefaultsSizer = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* defaultsSizer = new wxStaticBoxSizer(userDefaultsBox, wxVERTICAL);
    defaultsSizer->Add(20, 10, 0, wxALL, 5);
    // Ten rows: nine label and field pairs, then the spacer and Reset row.
    wxFlexGridSizer* defaultsGrid = new wxFlexGridSizer(10, 2, 0, 0);
    defaultsGrid->Add(uLoginLabel, 0, 0, 0);
    defaultsGrid->Add(utLogin, 0, 0, 0);
    defaultsGrid->Add(uPasswordLabel, 0, 0, 0);
    defaultsGrid->Add(utPassword, 0, 0, 0);
    defaultsGrid->Add(uEmailLabel, 0, 0, 0);
    defaultsGrid->Add(utEmail, 0, 0, 0);
    defaultsGrid->Add(uNotifyLabel, 0, 0, 0);
    defaultsGrid->Add(ucNotify, 0, wxEXPAND, 0);
    defaultsGrid->Add(uTriesLabel, 0, 0, 0);
    defaultsGrid->Add(utTries, 0, 0, 0);
    defaultsGrid->Add(uDialsLabel, 0, 0, 0);
    defaultsGrid->Add(utDials, 0, 0, 0);
    defaultsGrid->Add(uJobtagLabel, 0, 0, 0);
    defaultsGrid->Add(utJobtag, 0, 0, 0);
    defaultsGrid->Add(uModemLabel, 0, 0, 0);
    defaultsGrid->Add(utModem, 0, 0, 0);
    defaultsGrid->Add(uPriorityLabel, 0, 0, 0);
    defaultsGrid->Add(utPriority, 0, 0, 0);
    defaultsGrid->Add(1, 1, 0, 0, 0);
    defaultsGrid->Add(ubReset, 0, wxALIGN_RIGHT, 0);
    defaultsGrid->AddGrowableCol(1, 0);
    defaultsSizer->Add(defaultsGrid, 1, wxEXPAND | wxALL, 5);
    userDefaultsSizer->Add(defaultsSizer, 0, wxEXPAND | wxALL, 5);
    userDefaultsPanel->SetSizer(userDefaultsSizer);

    // Server
    wxBoxSizer* serverSizer = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* serverOptionsSizer = new wxStaticBoxSizer(serverBox, wxVERTICAL);
    serverOptionsSizer->Add(20, 10, 0, 0, 0);
    // Three columns: the name row has a hint beside its field, and the port row fills only two
    // cells, leaving the third empty.
    wxFlexGridSizer* serverGrid = new wxFlexGridSizer(2, 3, 0, 0);
    serverGrid->Add(sServerNameLabel, 0, 0, 0);
    serverGrid->Add(stServerName, 0, wxEXPAND, 0);
    serverGrid->Add(sServerNameText, 0, wxALIGN_RIGHT, 0);
    serverGrid->Add(sServerPortLabel, 0, 0, 0);
    serverGrid->Add(stServerPort, 0, 0, 0);
    serverGrid->AddGrowableCol(1, 0);
    serverOptionsSizer->Add(serverGrid, 0, wxEXPAND | wxALL, 5);
    serverOptionsSizer->Add(sDebugText, 0, wxEXPAND, 5);
    // One row, with the debug file field in the growable column.
    wxFlexGridSizer* debugGrid = new wxFlexGridSizer(1, 2, 0, 0);
    debugGrid->Add(sDebugFileLabel, 0, 0, 0);
    debugGrid->Add(stDebugFile, 0, wxEXPAND, 0);
    debugGrid->AddGrowableCol(1, 0);
    // wxALIGN_RIGHT beside wxEXPAND does nothing in a vertical box sizer and wx 3.2
    // rejects the pair, so only the expansion is asked for.
    serverOptionsSizer->Add(debugGrid, 1, wxEXPAND | wxALL, 5);
    // Reset goes straight into the vertical box, where right alignment takes effect.
    serverOptionsSizer->Add(sbReset, 0, wxALIGN_RIGHT | wxALL, 5);
    serverSizer->Add(serverOptionsSizer, 0, wxEXPAND | wxALL, 5);
    serverPanel->SetSizer(serverSizer);

    // Tagline
    wxBoxSizer* taglineSizer = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* bannerSizer = new wxStaticBoxSizer(taglineBox, wxVERTICAL);
    bannerSizer->Add(20, 10, 0, 0, 0);
    bannerSizer->Add(tQuestionText, 0, wxEXPAND, 5);
    bannerSizer->Add(tSelectText, 0, wxEXPAND, 5);
    bannerSizer->Add(trWindowsBanner, 0, wxALL, 5);
    bannerSizer->Add(trServerTagline, 0, wxALL, 5);
    bannerSizer->Add(tNoteText, 0, wxEXPAND, 5);
    bannerSizer->Add(tbReset, 0, wxALIGN_RIGHT, 0);
    taglineSizer->Add(bannerSizer, 0, wxEXPAND | wxALL, 5);
    taglinePanel->SetSizer(taglineSizer);

    // The order of AddPage calls sets the PAGE_ indices. Tolvane removes pages by these indices
    // from the highest down (4, 3, 2), so each lower index stays valid.
    notebook->AddPage(generalPanel, wxT("General"), false, -1);
    notebook->AddPage(advancedPanel, wxT("Advanced"), false, -1);
    notebook->AddPage(userDefaultsPanel, wxT("User Defaults"), false, -1);
    notebook->AddPage(serverPanel, wxT("Server"), false, -1);
    notebook->AddPage(taglinePanel, wxT("Tagline"), false, -1);

    // The button row sits at the bottom right; wxALIGN_BOTTOM has no effect on an item of
    // a vertical box sizer (wx 3.2 rejects it there), so the row is only right-aligned.
    wxBoxSizer* dialogSizer = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 gives the notebook all the height the button row does not need.
    dialogSizer->Add(notebook, 1, wxEXPAND | wxALL, 5);
    wxBoxSizer* buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    // In a horizontal sizer, wxALIGN_BOTTOM aligns each button vertically within the row.
    buttonSizer->Add(okButton, 0, wxALIGN_BOTTOM | wxALL, 5);
    buttonSizer->Add(cancelButton, 0, wxALIGN_BOTTOM | wxALL, 5);
    buttonSizer->Add(applyButton, 0, wxALIGN_BOTTOM | wxALL, 5);
    buttonSizer->Add(helpButton, 0, wxALIGN_BOTTOM | wxALL, 5);
    dialogSizer->Add(buttonSizer, 0, wxALIGN_RIGHT | wxALL, 5);
    SetSizer(dialogSizer);
    // Applies the sizers at the size already set, since SetSizer alone does not arrange the
    // children.
    Layout();
}
