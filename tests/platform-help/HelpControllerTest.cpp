// The help stand-in: the .chm the program names (a Windows path, mapped onto the
// stand-in machine) is shown in a help window of the program, which stays usable while
// the properties dialog is modal, and leaves nothing behind when it quits.
#include "platform/helpcontroller.h"

#include "GuiMain.h"
#include "HelpFixture.h"
#include "HelpWindows.h"
#include "MachineFixture.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/log.h>
#include <wx/stopwatch.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Collects what is logged while a case runs.
class LogCatcher : public wxLog {
public:
    LogCatcher() : m_old(wxLog::SetActiveTarget(this)) {}
    ~LogCatcher() override { wxLog::SetActiveTarget(m_old); }
    wxString text;
protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { text += msg + "\n"; }
private:
    wxLog* m_old;
};

wxString shownText(wxHtmlHelpFrame* frame)
{
    return frame->GetHelpWindow()->GetHtmlWindow()->ToText();
}

wxTreeCtrl* findTree(wxWindow* w)
{
    if (wxTreeCtrl* tree = wxDynamicCast(w, wxTreeCtrl))
        return tree;
    for (wxWindow* child : w->GetChildren())
        if (wxTreeCtrl* tree = findTree(child))
            return tree;
    return nullptr;
}

wxTreeItemId findItem(wxTreeCtrl* tree, const wxTreeItemId& from, const wxString& label)
{
    if (from.IsOk() && tree->GetItemText(from) == label)
        return from;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(from, cookie); c.IsOk(); c = tree->GetNextChild(from, cookie)) {
        wxTreeItemId hit = findItem(tree, c, label);
        if (hit.IsOk())
            return hit;
    }
    return wxTreeItemId();
}

class HelpTest : public HelpFixture<MachineFixture> {
protected:
    bool tmpEmpty() const { return fs::is_empty(tmp); }
};

TEST_F(HelpTest, ShowsTheBookTheProgramNames)
{
    installBook();
    const char* names[] = {
        "C:\\Program Files\\Tolvane\\Tolvane.chm",
        "c:/Program Files/Tolvane/Tolvane.chm",
        "C:\\Program Files\\Tolvane\\Tolvane",       // the help viewer adds ".chm"
        "C:\\Program Files\\Tolvane\\Tolvane.hlp",   // ... in place of another extension
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        HelpController help;
        EXPECT_TRUE(help.Initialize(name));
        EXPECT_TRUE(guitest::helpFrames().empty()) << "Initialize opens nothing";

        EXPECT_TRUE(help.DisplayContents());
        guitest::settle(50);
        std::vector<wxHtmlHelpFrame*> frames = guitest::helpFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_NE(shownText(frames[0]).Find("Tolvane hands the faxes of this machine"), wxNOT_FOUND)
            << shownText(frames[0]);
        EXPECT_NE(frames[0]->GetTitle().Find("Welcome to Tolvane"), wxNOT_FOUND) << frames[0]->GetTitle();
        wxTreeCtrl* tree = findTree(frames[0]);
        ASSERT_NE(tree, nullptr);
        EXPECT_TRUE(findItem(tree, tree->GetRootItem(), "The Server page").IsOk());

        // A second request shows the same window.
        EXPECT_TRUE(help.DisplayContents());
        EXPECT_EQ(guitest::helpFrames().size(), 1u);
        EXPECT_FALSE(tmpEmpty());

        EXPECT_TRUE(help.Quit());
        guitest::settle(20);
        EXPECT_TRUE(guitest::helpFrames().empty());
        EXPECT_TRUE(tmpEmpty());
    }
}

// A file that cannot be shown fails without a word from the controller (the dialog
// tells the user), as wxCHMHelpController fails, and leaves nothing behind.
TEST_F(HelpTest, AFileThatIsNoHelpBookFailsQuietly)
{
    fs::create_directories(driveC() + "/Help");
    writeFile(driveC() + "/Help/Broken.chm", "this is not a compiled help file\n");
    const char* names[] = {
        "C:\\Help\\Missing.chm",
        "C:\\Help\\Broken.chm",
        "C:\\Help",   // C:\Help.chm
        "",           // no help file named: nothing to open, as on Windows
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        LogCatcher log;
        HelpController help;
        EXPECT_TRUE(help.Initialize(name));
        EXPECT_FALSE(help.DisplayContents());
        guitest::settle(20);
        EXPECT_TRUE(guitest::helpFrames().empty());
        EXPECT_TRUE(log.text.empty()) << log.text;
        EXPECT_TRUE(tmpEmpty());
    }
}

// The book is checked for what would crash or freeze the viewer; pages and contents as
// real books have them, long and loosely written, still open, in a few seconds.
TEST_F(HelpTest, LongAndLooselyWrittenPagesStillOpen)
{
    std::string contents = "<html><body>\n";
    for (int i = 1; i <= 12; ++i)
        contents += "<ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Level " + std::to_string(i) +
                    "\"><param name=\"Local\" value=\"welcome.html\"></object>\n";
    contents += times("</ul>", 12) + "</body></html>\n";
    const std::string body =
        "<p>Tolvane hands the faxes of this machine to the fax server.\n" +
        times("a line<br>\n", 5000) + times("<p>a paragraph never closed\n", 5000) +
        "<ul>" + times("<li>an item never closed\n", 5000) + "</ul>\n" +
        // a table of 500 rows whose rows and cells are never closed: 2000 levels deep
        "<table>" + times("<tr><td>code<td>meaning<td>what to do\n", 500) + "</table>\n" +
        times("<ul><li>nested list\n", 8) + times("</ul>", 8) +
        times("<div>", 200) + "deep division" + times("</div>", 200) +
        times("<a name=\"here\">anchor never closed ", 300) + times("<font size=\"2\">", 300) +
        "the last line";
    installBook(makeBook({{"welcome.html", welcomePage(body)}, {"contents.hhc", contents}}));

    HelpController help;
    help.Initialize("C:\\Program Files\\Tolvane\\Tolvane.chm");
    wxStopWatch watch;
    ASSERT_TRUE(help.DisplayContents());
    EXPECT_LT(watch.Time(), 5000);
    guitest::settle(50);
    std::vector<wxHtmlHelpFrame*> frames = guitest::helpFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(shownText(frames[0]).Find("the last line"), wxNOT_FOUND);
    wxTreeCtrl* tree = findTree(frames[0]);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(findItem(tree, tree->GetRootItem(), "Level 12").IsOk());
}

// Opened from the modal properties dialog, the help window takes clicks: choosing a
// page in its contents shows that page.
TEST_F(HelpTest, TheWindowTakesClicksWhileADialogIsModal)
{
    installBook();
    HelpController help;
    help.Initialize("C:\\Program Files\\Tolvane\\Tolvane.chm");

    wxDialog dialog(nullptr, wxID_ANY, "modal", wxPoint(0, 0), wxSize(300, 200));
    wxString before, after;
    guitest::whenModal([&] {
        EXPECT_TRUE(help.DisplayContents());
        guitest::settle(200);
        std::vector<wxHtmlHelpFrame*> frames = guitest::helpFrames();
        if (frames.size() == 1) {
            frames[0]->Raise();
            guitest::settle(100);
            before = shownText(frames[0]);
            wxTreeCtrl* tree = findTree(frames[0]);
            wxTreeItemId item = tree ? findItem(tree, tree->GetRootItem(), "The Server page") : wxTreeItemId();
            EXPECT_TRUE(item.IsOk());
            if (item.IsOk()) {
                tree->EnsureVisible(item);
                guitest::settle(50);
                wxRect rect;
                tree->GetBoundingRect(item, rect, true);
                wxUIActionSimulator sim;
                sim.MouseMove(tree->ClientToScreen(rect.GetPosition() + wxPoint(5, rect.height / 2)));
                guitest::settle(50);
                sim.MouseClick();
                guitest::settle(300);
                after = shownText(frames[0]);
            }
        }
        dialog.EndModal(wxID_OK);
    });
    dialog.ShowModal();

    EXPECT_NE(before.Find("Tolvane hands the faxes"), wxNOT_FOUND) << before;
    EXPECT_NE(after.Find("Enter the fax server's name and port here."), wxNOT_FOUND) << after;
}

// Closing the window by hand and opening it again works; a controller that goes while
// its window is open takes the window and the unpacked book with it.
TEST_F(HelpTest, ClosedByHandReopensAndGoesWithTheController)
{
    installBook();
    {
        HelpController help;
        help.Initialize("C:\\Program Files\\Tolvane\\Tolvane.chm");
        ASSERT_TRUE(help.DisplayContents());
        guitest::settle(50);
        ASSERT_EQ(guitest::helpFrames().size(), 1u);
        guitest::helpFrames()[0]->Close();
        guitest::settle(50);
        EXPECT_TRUE(guitest::helpFrames().empty());

        ASSERT_TRUE(help.DisplayContents());
        guitest::settle(50);
        ASSERT_EQ(guitest::helpFrames().size(), 1u);
        EXPECT_NE(shownText(guitest::helpFrames()[0]).Find("Tolvane hands the faxes"), wxNOT_FOUND);
    }
    guitest::settle(50);
    EXPECT_TRUE(guitest::helpFrames().empty());
    EXPECT_TRUE(tmpEmpty());
}

}  // namespace
