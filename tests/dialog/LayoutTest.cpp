// The dialog's windows, texts, ids, styles, layout and keyboard order, on the real
// layout shown under X.
#include "dialog/ControlPanelDialog.h"

#include "GuiMain.h"

#include <gtest/gtest.h>

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <dlfcn.h>

#include <map>
#include <set>
#include <vector>

namespace {

// The layout with its members in reach of the tests.
class Layout : public ControlPanelDialog {
public:
    // The default is the plain dialog style; one test passes a resizable style to see that the
    // dialog drops it.
    explicit Layout(long style = wxDEFAULT_DIALOG_STYLE)
        : ControlPanelDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition,
                             wxDefaultSize, style)
    {
    }
    using ControlPanelDialog::notebook;
    using ControlPanelDialog::generalPanel;
    using ControlPanelDialog::advancedPanel;
    using ControlPanelDialog::userDefaultsPanel;
    using ControlPanelDialog::serverPanel;
    using ControlPanelDialog::taglinePanel;
    using ControlPanelDialog::gtLogin;
    using ControlPanelDialog::gtPassword;
    using ControlPanelDialog::gtEmail;
    using ControlPanelDialog::gcNotify;
    using ControlPanelDialog::gbReset;
    using ControlPanelDialog::atTries;
    using ControlPanelDialog::atDials;
    using ControlPanelDialog::atJobtag;
    using ControlPanelDialog::atPriority;
    using ControlPanelDialog::atModem;
    using ControlPanelDialog::abReset;
    using ControlPanelDialog::utLogin;
    using ControlPanelDialog::utPassword;
    using ControlPanelDialog::utEmail;
    using ControlPanelDialog::ucNotify;
    using ControlPanelDialog::utTries;
    using ControlPanelDialog::utDials;
    using ControlPanelDialog::utJobtag;
    using ControlPanelDialog::utModem;
    using ControlPanelDialog::utPriority;
    using ControlPanelDialog::ubReset;
    using ControlPanelDialog::stServerName;
    using ControlPanelDialog::stServerPort;
    using ControlPanelDialog::stDebugFile;
    using ControlPanelDialog::sbReset;
    using ControlPanelDialog::trWindowsBanner;
    using ControlPanelDialog::trServerTagline;
    using ControlPanelDialog::tbReset;
    using ControlPanelDialog::okButton;
    using ControlPanelDialog::cancelButton;
    using ControlPanelDialog::applyButton;
    using ControlPanelDialog::helpButton;

    // These are all nineteen text controls of the five pages, the two password fields included,
    // for the tests that check every field at once.
    std::vector<wxTextCtrl*> textFields() const
    {
        return {gtLogin, gtPassword, gtEmail, atTries, atDials, atJobtag, atPriority,
                atModem, utLogin, utPassword, utEmail, utTries, utDials, utJobtag,
                utModem, utPriority, stServerName, stServerPort, stDebugFile};
    }
};

// Each test gets a fresh dialog, which is shown, given time through guitest::settle, and destroyed
// afterwards; the tests read sizes, positions and focus on screen.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog = new Layout;
        dialog->Show();
        guitest::settle(150);
    }
    void TearDown() override
    {
        dialog->Destroy();
        guitest::settle(20);
    }
    void showPage(int page)
    {
        // ChangeSelection switches the page without sending page-change events, so only which page
        // is in front changes.
        dialog->notebook->ChangeSelection(page);
        guitest::settle(100);
    }

    Layout* dialog = nullptr;
};

// The label of a text, box, button or radio button.
wxString labelOf(wxWindow* w)
{
    return w->GetLabel();
}

// This looks only at the direct children of parent, not at windows nested inside them.
void collectLabelled(wxWindow* parent, std::vector<wxWindow*>& out)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (wxDynamicCast(child, wxStaticText) || wxDynamicCast(child, wxStaticBox) ||
            wxDynamicCast(child, wxButton) || wxDynamicCast(child, wxRadioButton))
            out.push_back(child);
    }
}

}  // namespace

// The table gives each page's title, panel and fixed id in tab order; every page must also carry
// wxTAB_TRAVERSAL so Tab moves between its controls.
TEST_F(LayoutTest, NotebookHoldsFivePagesWithGeneralSelected)
{
    const struct {
        const char* title;
        wxPanel* panel;
        int id;
    } pages[] = {
        {"General", dialog->generalPanel, 7000},
        {"Advanced", dialog->advancedPanel, 7001},
        {"User Defaults", dialog->userDefaultsPanel, 7002},
        {"Server", dialog->serverPanel, 7003},
        {"Tagline", dialog->taglinePanel, 7004},
    };
    wxNotebook* notebook = dialog->notebook;
    EXPECT_EQ(notebook->GetId(), 7008);
    ASSERT_EQ(notebook->GetPageCount(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(pages[i].title);
        EXPECT_EQ(notebook->GetPageText(i), wxString(pages[i].title));
        EXPECT_EQ(notebook->GetPage(i), pages[i].panel);
        EXPECT_EQ(pages[i].panel->GetId(), pages[i].id);
        EXPECT_TRUE(pages[i].panel->HasFlag(wxTAB_TRAVERSAL));
    }
    // The first page, General, is in front when the dialog opens.
    EXPECT_EQ(notebook->GetSelection(), 0);
}

TEST_F(LayoutTest, OpensAt428By500AndCannotBeResized)
{
    EXPECT_EQ(dialog->GetSize(), wxSize(428, 500));
    EXPECT_EQ(dialog->GetWindowStyleFlag() & (wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // The size stays at 428 by 500, with no resize border, whatever style the caller passes, as
    // the second dialog below shows.
    EXPECT_FALSE(dialog->HasFlag(wxRESIZE_BORDER));

    // Whatever style the caller asks for.
    Layout* resizable = new Layout(wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX);
    EXPECT_FALSE(resizable->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(resizable->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_EQ(resizable->GetSize(), wxSize(428, 500));
    resizable->Destroy();
}

TEST_F(LayoutTest, ButtonsCarryTheirIdsAndSitBottomRight)
{
    // All five Reset buttons carry the one id 6999 and the same label.
    for (wxButton* reset :
         {dialog->gbReset, dialog->abReset, dialog->ubReset, dialog->sbReset, dialog->tbReset}) {
        EXPECT_EQ(reset->GetId(), 6999);
        EXPECT_EQ(reset->GetLabel(), "Reset");
    }
    const struct {
        wxButton* button;
        int id;
        const char* label;
    } bottom[] = {
        {dialog->okButton, wxID_OK, "OK"},
        {dialog->cancelButton, wxID_CANCEL, "Cancel"},
        {dialog->applyButton, wxID_APPLY, "Apply"},
        {dialog->helpButton, wxID_HELP, "Help"},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(bottom[i].label);
        EXPECT_EQ(bottom[i].button->GetId(), bottom[i].id);
        EXPECT_EQ(bottom[i].button->GetLabel(), wxString(bottom[i].label));
        EXPECT_EQ(bottom[i].button->GetParent(), dialog);
        if (i > 0) {
            // left to right, 10 pixels apart
            const wxRect prev = bottom[i - 1].button->GetRect();
            // GetRight is the last pixel inside a rectangle, so the next button starts at GetRight
            // + 1 plus the 10-pixel gap. For example, a button spanning columns 100 to 174 puts
            // the next one at 185.
            EXPECT_EQ(bottom[i].button->GetRect().GetLeft(), prev.GetRight() + 1 + 10);
        }
    }
    const wxSize client = dialog->GetClientSize();
    const wxRect help = dialog->helpButton->GetRect();
    // Help ends the row 10 pixels from the right and the bottom of the client area, one past its
    // last pixel in each direction.
    EXPECT_EQ(help.GetRight() + 1, client.GetWidth() - 10);
    EXPECT_EQ(help.GetBottom() + 1, client.GetHeight() - 10);
    // The notebook takes everything above the button row.
    const wxRect notebook = dialog->notebook->GetRect();
    EXPECT_EQ(notebook.GetTop(), 5);
    // The notebook has a 5-pixel margin around it, and the button row has 10 above it. The
    // notebook's last row plus 1 plus 5 must therefore meet the Help button's top minus 10.
    EXPECT_EQ(notebook.GetBottom() + 1 + 5, help.GetTop() - 10);
}

TEST_F(LayoutTest, EveryTextIsShownInFullOnItsPage)
{
    // These are each page's labels, spelled exactly as the dialog shows them, with the trailing
    // newline. Changing any label on a page means changing this table too.
    const std::map<int, std::vector<std::string>> expected = {
        {0, {"Connection Settings",
             "Please enter a username to connect to your fax server.  If your fax server "
             "requires a password you may also enter it below.\n",
             "Fax username:", "Fax password:", "Reset",
             "Delivery Notification", "Please enter the address for email notifications.",
             "Email address:", "Send notification on:"}},
        {1, {"AdvancedFax Options",
             "The following options control how your fax server processes submitted jobs.",
             "Max Tries:", "Max dials:", "Billing code:", "Priority:", "Modem/Modemgroup:",
             "Reset"}},
        {2, {"User Defaults", "Fax Username", "Fax password:", "Email Address:",
             "Send notification on:", "Max tries:", "MaxDials:", "Billing Code:",
             "Modem/Modemgroup:", "Priority:", "Reset"}},
        {3, {"FAX Server Options", "Fax Server:", "(Hostname or IP Address)", "Port:",
             "To enable debug logging please enter in the location of a debug file.  For "
             "example, to log to C:\\fax-trace.log please enter it in the field below.",
             "Debug File:", "Reset"}},
        {4, {"Tagline / Banner",
             "Do you want to use Windows FAX Service's tagline, or the FAX server tagline?",
             "Please Select the tagline/banner you would like to use on sent fxes.",
             "Use Windows banner", "User fax server's tagline (recommended)",
             "If you enable Windows FAX Service's tagline, the FAX server tagline feature "
             "will be disabled.  To enable the FAX server taglines, you need to disable the "
             "FAX Service's tagline.",
             "Reset"}},
    };
    for (const auto& page : expected) {
        SCOPED_TRACE(dialog->notebook->GetPageText(page.first));
        showPage(page.first);
        wxWindow* panel = dialog->notebook->GetPage(page.first);
        std::vector<wxWindow*> labelled;
        collectLabelled(panel, labelled);
        // A multiset is used, so a label shown twice, or one left out, shows up as a mismatch.
        std::multiset<std::string> shown;
        const wxRect area = panel->GetScreenRect();
        for (wxWindow* w : labelled) {
            const std::string label = labelOf(w).utf8_string();
            shown.insert(label);
            SCOPED_TRACE(label);
            // IsShownOnScreen needs the window and all its parents shown, so this also checks that
            // the page in front is the one being tested.
            EXPECT_TRUE(w->IsShownOnScreen());
            EXPECT_TRUE(area.Contains(w->GetScreenRect())) << "outside its page";
            // A wrapped text gets the height of all its lines.
            if (wxStaticText* text = wxDynamicCast(w, wxStaticText)) {
                // This is the height of one line, measured on a sample with a capital and a
                // descender.
                const int line = text->GetTextExtent("Ag").GetHeight();
                const int width = text->GetSize().GetWidth();
                // The line count is the label's width divided by the text's width, rounded up. A
                // 200-pixel text whose label measures 450 needs (450 + 199) / 200 = 3 lines, so
                // with 15-pixel lines it must be at least 45 high; the + 1 allows one pixel of
                // rounding.
                EXPECT_GE(text->GetSize().GetHeight() + 1,
                          line * ((text->GetTextExtent(labelOf(w)).GetWidth() + width - 1) /
                                  width))
                    << "its last lines are cut off";
            }
        }
        // Each expected label must be on the page, and there must be no other.
        EXPECT_EQ(shown, std::multiset<std::string>(page.second.begin(), page.second.end()));
    }
    for (wxButton* b : {dialog->okButton, dialog->cancelButton, dialog->applyButton,
                        dialog->helpButton})
        EXPECT_TRUE(b->IsShownOnScreen());
}

TEST_F(LayoutTest, TabKeyFollowsTheCreationOrderOfEachPage)
{
    const std::vector<std::vector<wxWindow*>> order = {
        {dialog->gtLogin, dialog->gtPassword, dialog->gbReset, dialog->gtEmail,
         dialog->gcNotify},
        {dialog->atTries, dialog->atDials, dialog->atJobtag, dialog->atPriority,
         dialog->atModem, dialog->abReset},
        {dialog->utLogin, dialog->utPassword, dialog->utEmail, dialog->ucNotify,
         dialog->utTries, dialog->utDials, dialog->utJobtag, dialog->utModem,
         dialog->utPriority, dialog->ubReset},
        {dialog->stServerName, dialog->stServerPort, dialog->stDebugFile, dialog->sbReset},
        {dialog->trWindowsBanner, dialog->trServerTagline, dialog->tbReset},
    };
    wxUIActionSimulator sim;
    for (size_t page = 0; page < order.size(); ++page) {
        SCOPED_TRACE(dialog->notebook->GetPageText(page));
        showPage(page);
        // The second radio button can only take the focus while it is selected.
        if (page == 4)
            dialog->trServerTagline->SetValue(true);
        // Counting starts at the page's first window, which is given the focus directly.
        order[page][0]->SetFocus();
        guitest::settle(50);
        // The windows that take the focus, one Tab after another. GTK's read-only combo
        // box takes two stops (its inner button, which wx does not know, then itself),
        // so unknown focus and repeats are passed over.
        std::vector<wxWindow*> visited;
        // There are at most twice as many presses as windows, so a focus that stops moving ends
        // the loop instead of hanging it; the loop also ends once every window has been seen.
        for (size_t press = 0; press < 2 * order[page].size() &&
                               visited.size() < order[page].size();
             ++press) {
            wxWindow* focus = wxWindow::FindFocus();
            // A combo box's focus may sit in its inner entry.
            while (focus && focus->GetParent() != order[page][0]->GetParent())
                focus = focus->GetParent();
            // A window is skipped only when it repeats the one just recorded, so the combo box's
            // two stops count once.
            if (focus && (visited.empty() || visited.back() != focus))
                visited.push_back(focus);
            // The focus is taken before the key, so waitFor can see the key take effect; it is
            // given 1000 as its limit.
            wxWindow* const before = wxWindow::FindFocus();
            if (focus == dialog->trWindowsBanner)
                dialog->trServerTagline->SetFocus();   // a radio group is crossed with arrows
            else
                sim.Char(WXK_TAB);
            guitest::waitFor([before] { return wxWindow::FindFocus() != before; }, 1000);
        }
        // The order must match exactly, so a window out of order, a window that Tab skips, or an
        // extra stop each fail the test.
        EXPECT_EQ(visited, order[page]);
    }
}

// wxTE_PASSWORD only shows that masking was asked for; the GTK call checks whether the entry
// actually hides its characters.
TEST_F(LayoutTest, PasswordFieldsAreMasked)
{
    // GTK's own answer to whether an entry shows its characters.
    typedef int (*VisibilityFn)(void*);
    // The function is looked up at run time among the symbols already loaded, so the test needs no
    // GTK headers.
    VisibilityFn visible = reinterpret_cast<VisibilityFn>(dlsym(RTLD_DEFAULT, "gtk_entry_get_visibility"));
    ASSERT_NE(visible, nullptr);
    dialog->gtPassword->SetValue("secret");
    dialog->utPassword->SetValue("secret");
    guitest::settle(20);
    EXPECT_TRUE(dialog->gtPassword->HasFlag(wxTE_PASSWORD));
    EXPECT_TRUE(dialog->utPassword->HasFlag(wxTE_PASSWORD));
    // GetHandle gives the native widget, and a zero answer means its characters are hidden.
    EXPECT_FALSE(visible(dialog->gtPassword->GetHandle()));
    EXPECT_FALSE(visible(dialog->utPassword->GetHandle()));
    for (wxTextCtrl* field : dialog->textFields()) {
        if (field != dialog->gtPassword && field != dialog->utPassword) {
            // Every other text field must show what is typed in it.
            EXPECT_TRUE(visible(field->GetHandle()));
        }
    }
}

TEST_F(LayoutTest, FieldsStartEmptyAndNotificationCombosAsSet)
{
    for (wxTextCtrl* field : dialog->textFields())
        EXPECT_TRUE(field->GetValue().IsEmpty());
    EXPECT_EQ(dialog->gcNotify->GetSelection(), wxNOT_FOUND);
    EXPECT_TRUE(dialog->gcNotify->GetValue().IsEmpty());
    // The General combo starts with no choice and empty text, while the User Defaults combo starts
    // at its third item.
    EXPECT_EQ(dialog->ucNotify->GetSelection(), 2);
    EXPECT_EQ(dialog->ucNotify->GetValue(), "Retry, Delivery and Failure");
    const wxString items[] = {"Failure", "Delivery and Failure", "Retry, Delivery and Failure"};
    for (wxComboBox* combo : {dialog->gcNotify, dialog->ucNotify}) {
        ASSERT_EQ(combo->GetCount(), 3u);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(combo->GetString(i), items[i]);
    }
    // Only the General combo is editable, and the next test checks that by typing into both.
    EXPECT_FALSE(dialog->gcNotify->HasFlag(wxCB_READONLY));
    EXPECT_TRUE(dialog->ucNotify->HasFlag(wxCB_READONLY));
}

TEST_F(LayoutTest, OnlyTheGeneralNotificationComboTakesTypedText)
{
    wxUIActionSimulator sim;
    showPage(0);
    dialog->gcNotify->SetFocus();
    guitest::settle(50);
    sim.Text("weekly");
    // The typed keys arrive through the event loop, so the test waits until the whole word is in
    // the field.
    guitest::waitFor([this] { return dialog->gcNotify->GetValue() == "weekly"; });
    EXPECT_EQ(dialog->gcNotify->GetValue(), "weekly");
    // Text that matches no item leaves the selection at wxNOT_FOUND.
    EXPECT_EQ(dialog->gcNotify->GetSelection(), wxNOT_FOUND);

    showPage(2);
    dialog->ucNotify->SetFocus();
    guitest::settle(50);
    sim.Text("weekly");
    // There is no change to wait for in the read-only combo, so a fixed pause comes before
    // checking that its text and selection stayed as they were.
    guitest::settle(100);
    EXPECT_EQ(dialog->ucNotify->GetValue(), "Retry, Delivery and Failure");
    EXPECT_EQ(dialog->ucNotify->GetSelection(), 2);
}

TEST_F(LayoutTest, TaglineButtonsFormOneGroup)
{
    // wxRB_GROUP on the first button starts the group, so selecting either button clears the
    // other.
    EXPECT_TRUE(dialog->trWindowsBanner->HasFlag(wxRB_GROUP));
    dialog->trServerTagline->SetValue(true);
    EXPECT_FALSE(dialog->trWindowsBanner->GetValue());
    dialog->trWindowsBanner->SetValue(true);
    EXPECT_FALSE(dialog->trServerTagline->GetValue());
}

TEST_F(LayoutTest, WideFieldsFillTheirColumns)
{
    showPage(3);
    // The server name and debug file fill the growable column, the port does not.
    EXPECT_GT(dialog->stServerName->GetSize().GetWidth(),
              dialog->stServerPort->GetSize().GetWidth());
    // The debug file field ends at the same screen column as the Reset button below it.
    EXPECT_EQ(dialog->stDebugFile->GetScreenRect().GetRight(),
              dialog->sbReset->GetScreenRect().GetRight());
    showPage(0);
    // The Delivery Notification box takes the spare height of the General page.
    EXPECT_GT(dialog->gtEmail->GetParent()->GetSize().GetHeight(), 0);
    // The e-mail field and the notification combo get the same width in their column.
    EXPECT_EQ(dialog->gtEmail->GetSize().GetWidth(), dialog->gcNotify->GetSize().GetWidth());
}

namespace {

// The windows a sizer places, through its nested sizers (spacers are no windows).
void windowsOf(wxSizer* sizer, std::vector<wxWindow*>& out)
{
    // Spacers are neither a window nor a sizer and are skipped; nested sizers are followed
    // recursively.
    for (wxSizerItem* item : sizer->GetChildren()) {
        if (item->IsWindow())
            out.push_back(item->GetWindow());
        else if (item->IsSizer())
            windowsOf(item->GetSizer(), out);
    }
}

}  // namespace

// Every tab label is shown in full with any page selected: no tab hides behind the tab
// row's scroll arrows.
TEST_F(LayoutTest, AllFiveTabsAreVisibleAtOnce)
{
    wxNotebook* notebook = dialog->notebook;
    for (int selected : {0, 4}) {
        showPage(selected);
        // Where each tab is: the columns of the tab row that the notebook says are on it.
        std::map<int, std::pair<int, int>> span;
        // The scan covers every second row of the top 40 pixels and each column, asking HitTest
        // which tab is there. A tab's span is its leftmost and rightmost hit.
        for (int y = 2; y < 40; y += 2)
            for (int x = 0; x < notebook->GetSize().x; ++x) {
                const int tab = notebook->HitTest(wxPoint(x, y));
                if (tab == wxNOT_FOUND)
                    continue;
                auto it = span.find(tab);
                if (it == span.end())
                    span[tab] = {x, x};
                else
                    it->second = {std::min(it->second.first, x), std::max(it->second.second, x)};
            }
        for (int page = 0; page < 5; ++page) {
            const wxString title = notebook->GetPageText(page);
            SCOPED_TRACE(title + wxString::Format(" with page %d selected", selected));
            ASSERT_TRUE(span.count(page)) << "tab not shown";
            EXPECT_GE(span[page].first, 0);
            EXPECT_LT(span[page].second, notebook->GetSize().x);
            // A span counts both of its end columns, hence the + 1: hits from 10 to 59 give 50
            // pixels, which must be at least the label's width.
            EXPECT_GE(span[page].second - span[page].first + 1, notebook->GetTextExtent(title).x)
                << "tab narrower than its label";
        }
    }
}

// Every control of a framed group sits inside the frame drawn around it: below the
// frame's label, and clear of its left, right and bottom lines.
TEST_F(LayoutTest, EveryControlSitsInsideItsFrame)
{
    const struct {
        int page;
        wxPanel* panel;
    } pages[] = {{0, dialog->generalPanel},      {1, dialog->advancedPanel},
                 {2, dialog->userDefaultsPanel}, {3, dialog->serverPanel},
                 {4, dialog->taglinePanel}};
    int boxes = 0;
    for (const auto& p : pages) {
        showPage(p.page);
        for (wxWindow* child : p.panel->GetChildren()) {
            wxStaticBox* box = wxDynamicCast(child, wxStaticBox);
            if (!box)
                continue;
            ++boxes;
            SCOPED_TRACE(box->GetLabel());
            // This is the sizer that holds the box; its windows, including those in nested sizers,
            // are the ones the frame must enclose.
            wxSizer* sizer = box->GetContainingSizer();
            ASSERT_NE(sizer, nullptr);
            const wxRect frame = box->GetRect();
            // The frame line is a pixel wide; a control must leave at least one more
            // pixel between itself and the line.
            const int line = 1, gap = 1;
            wxRect inner = frame;
            // The top edge moves down by the label's height, because the label is drawn across the
            // frame's top line.
            inner.SetTop(frame.GetTop() + box->GetTextExtent(box->GetLabel()).y);
            inner.SetLeft(frame.GetLeft() + line + gap);
            inner.SetRight(frame.GetRight() - line - gap);
            inner.SetBottom(frame.GetBottom() - line - gap);
            std::vector<wxWindow*> inside;
            windowsOf(sizer, inside);
            ASSERT_FALSE(inside.empty());
            for (wxWindow* w : inside) {
                SCOPED_TRACE(w->GetLabel());
                EXPECT_TRUE(inner.Contains(w->GetRect()))
                    << "control at " << w->GetRect().x << "," << w->GetRect().y << " "
                    << w->GetRect().width << "x" << w->GetRect().height << ", frame at "
                    << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
            }
        }
    }
    // There are six frames across the five pages, so adding or removing one changes this count.
    EXPECT_EQ(boxes, 6);
}
