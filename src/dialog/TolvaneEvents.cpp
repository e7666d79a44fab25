// Change tracking and the buttons: an edit marks the page selected at that moment, OK
// and Apply save the marked pages, Help opens the help file, Reset only says it can't.
#include "dialog/Tolvane.h"

#include "platform/ansi.h"

// Events no row takes, and those a handler passes on with Skip, go on to the dialog's
// own handling (OK validates and closes, Apply validates, Cancel, Escape and the close
// box close without saving).
BEGIN_EVENT_TABLE(Tolvane, wxDialog)
    EVT_BUTTON(wxID_HELP, Tolvane::OnHelp)
    EVT_BUTTON(wxID_OK, Tolvane::OnOK)
    EVT_BUTTON(wxID_APPLY, Tolvane::OnApply)
    EVT_NOTEBOOK_PAGE_CHANGED(ID_NOTEBOOK, Tolvane::OnTabChanged)
    EVT_TEXT(wxID_ANY, Tolvane::OnTextChanged)
    EVT_RADIOBUTTON(wxID_ANY, Tolvane::OnRadioChanged)
    EVT_BUTTON(ID_RESET, Tolvane::OnButtonReset)
END_EVENT_TABLE()

namespace {

const char* yesNo(bool flag)
{
    return flag ? "TRUE" : "FALSE";
}

}  // namespace

void Tolvane::OnTextChanged(wxCommandEvent& event)
{
    Trace::print("Tolvane(%p)::OnTextChanged(%d:%d)", (void*)this, event.GetInt(),
                 (int)event.GetEventType());
    event.Skip();
    // The loads fill the fields before the dialog is shown; that is no edit.
    if (IsShown())
        noteChanges();
    else
        Trace::print(" * Not shown");
}

void Tolvane::OnRadioChanged(wxCommandEvent& event)
{
    Trace::print("Tolvane(%p)::OnRadioChanged(%d:%d)", (void*)this, event.GetId(),
                 (int)event.GetEventType());
    event.Skip();
    if (IsShown())
        noteChanges();
    else
        Trace::print(" * Not shown");
}

void Tolvane::noteChanges()
{
    Trace::print("Tolvane(%p)::noteChanges()", (void*)this);
    // The selected page is marked, whichever control changed.
    wxWindow* page = notebook->GetCurrentPage();
    if (!page)
        return;
    Trace::print(" `-> page: [%p] \"%s\"", (void*)page,
                 toAnsi(notebook->GetPageText(notebook->GetSelection())).c_str());
    switch (page->GetId()) {
    case ID_GENERAL_PANEL: generalChanges = true; break;
    case ID_ADVANCED_PANEL: advancedChanges = true; break;
    case ID_USER_DEFAULTS_PANEL: userChanges = true; break;
    case ID_SERVER_PANEL: serverChanges = true; break;
    case ID_TAGLINE_PANEL: taglineChanges = true; break;
    default: break;
    }
}

void Tolvane::OnTabChanged(wxNotebookEvent&)
{
    Trace::print("Tab changed");
}

void Tolvane::OnOK(wxCommandEvent& event)
{
    Trace::print("Tolvane(%p)::OnOK()\n", (void*)this);
    Trace::print(" - generalChanges: %s", yesNo(generalChanges));
    Trace::print(" - advancedChanges: %s", yesNo(advancedChanges));
    Trace::print(" - userChanges: %s", yesNo(userChanges));
    Trace::print(" - serverChanges: %s", yesNo(serverChanges));
    Trace::print(" - taglineChanges: %s", yesNo(taglineChanges));
    if (generalChanges || advancedChanges || userChanges || serverChanges || taglineChanges)
        save();
    // The dialog closes whether or not a page was saved; RUN tries again.
    event.Skip();
}

void Tolvane::OnApply(wxCommandEvent& event)
{
    Trace::print("Tolvane(%p)::OnApply()\n", (void*)this);
    if (generalChanges || advancedChanges || userChanges || serverChanges || taglineChanges)
        save();
    event.Skip();
}

void Tolvane::OnHelp(wxCommandEvent&)
{
    Trace::print("Tolvane(%p)::OnHelp()\n", (void*)this);
    Trace::message("Opening Help:\n%s", toAnsi(helpFile).c_str());
    // The help controllers fail without a word (Windows' viewer too, for a missing
    // file): the user is told here, once, which file could not be opened.
    if (helpFile.empty() || !helpController.DisplayContents()) {
        Trace::print(" * Couldn't open help file \"%s\"", toAnsi(helpFile).c_str());
        Trace::message("The help file could not be opened:\n%s",
                       helpFile.empty() ? "(no help file is set up)" : toAnsi(helpFile).c_str());
    }
}

void Tolvane::OnButtonReset(wxCommandEvent& event)
{
    Trace::print("Tolvane(%p)::OnButtonReset(%d:%d)", (void*)this, (int)event.GetEventType(),
                 event.GetInt());
    Trace::message("Sorry, RESET not done yet...");
}

void Tolvane::save()
{
    Trace::print("Tolvane(%p)::save()", (void*)this);
    // Each flag is looked at when its turn comes; a page that fails keeps its flag for
    // the next save and does not stop the others.
    if (generalChanges)
        saveCurrentUser(currentUser, false);
    if (advancedChanges)
        saveCurrentUser(currentUser, true);
    if (userChanges)
        saveDefaultUser(defaultUser);
    if (serverChanges)
        saveServer();
    if (taglineChanges)
        saveTagline(faxService);
}
