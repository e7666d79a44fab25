// Help on the real properties dialog: the user is told when the help file cannot be
// opened, and the help window closes when he asks it to while the dialog is up.
#include "DialogFixture.h"
#include "GuiMain.h"
#include "HelpDialogActions.h"
#include "HelpFixture.h"
#include "HelpWindows.h"

#include "platform/regkey.h"

#include <gtest/gtest.h>

#include <wx/html/helpfrm.h>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using HelpDialogTest = HelpFixture<DialogFixture>;


wxString serverSaved()
{
    wxLogNull quiet;
    wxString saved;
    RegKey(wxString(PROVIDER_KEY) + "\\0").QueryValue("ServerName", saved);
    return saved;
}

// No help file known, or one that is not there: after the box with the path, one box
// that names the file and says it could not be opened, a trace line, and the dialog as
// it was.
TEST_F(HelpDialogTest, HelpThatCannotOpenTellsWhichFile)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* path;    // as the boxes name it
        const char* named;   // in the second box
    };
    const std::vector<Case> cases = {
        {"provider not registered", [] {}, "", "(no help file is set up)"},
        {"HelpFile empty",
         [this] {
             registerProvider();
             ASSERT_TRUE(RegKey(PROVIDER_KEY).SetValue("HelpFile", ""));
         },
         "", "(no help file is set up)"},
        {"help file missing", [this] { registerProvider(); },
         "C:\\Program Files\\Tolvane\\Tolvane.chm", "C:\\Program Files\\Tolvane\\Tolvane.chm"},
        {"HelpFile names a missing file",
         [this] {
             registerProvider();
             ASSERT_TRUE(RegKey(PROVIDER_KEY).SetValue("HelpFile", "D:\\Manuals\\Fax.chm"));
         },
         "D:\\Manuals\\Fax.chm", "D:\\Manuals\\Fax.chm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        install();
        c.prepare();
        TolvaneProbe* d = open();
        ASSERT_TRUE(d->ready);
        bool modalAfterHelp = false;
        size_t helpWindows = 1;
        std::vector<guitest::Box> shown;
        guitest::whenModal([&] {
            guitest::settle(100);
            GuiLog log;
            click(d->helpButton);
            for (int i = 0; i < 5; ++i) {
                wxTheApp->ProcessIdle();
                guitest::settle(20);
            }
            shown = guitest::boxes();
            modalAfterHelp = d->IsModal();
            helpWindows = guitest::helpFrames().size();
            d->EndModal(wxID_CANCEL);
        });
        d->RUN();

        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].message, wxString("Opening Help:\n") + c.path);
        EXPECT_EQ(shown[1].message, wxString("The help file could not be opened:\n") + c.named);
        EXPECT_EQ(shown[1].caption, "Tolvane");
        const std::vector<std::string> lines = trace();
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(" * Couldn't open help file \"") + c.path + "\""),
                  lines.end());
        EXPECT_TRUE(modalAfterHelp);
        EXPECT_EQ(helpWindows, 0u);
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

// The help window, opened from the modal dialog, closes when the user asks through its
// close box (the window manager's request); the dialog goes on: an edit made after it is
// saved by OK, Help opens the window again, and nothing is left behind.
TEST_F(HelpDialogTest, TheHelpWindowClosesWhenAskedWhileTheDialogIsUp)
{
    install();
    registerProvider();
    installBook();
    TolvaneProbe* d = open();
    bool shownFirst = false, askedToClose = false, closed = false, shownAgain = false, closedAgain = false;
    guitest::whenModal([&] {
        guitest::settle(100);
        click(d->helpButton);
        shownFirst = guitest::waitFor([] { return guitest::helpFrames().size() == 1; });
        if (shownFirst) {
            askedToClose = guitest::askToClose(guitest::helpFrames()[0]);
            closed = guitest::waitFor([] { return guitest::helpFrames().empty(); });
        }
        // The dialog takes an edit after the window is gone.
        d->notebook->ChangeSelection(d->notebook->FindPage(d->stServerName->GetParent()));
        d->stServerName->SetValue("fax-after-help");
        click(d->helpButton);
        shownAgain = guitest::waitFor([] { return guitest::helpFrames().size() == 1; });
        if (shownAgain) {
            guitest::askToClose(guitest::helpFrames()[0]);
            closedAgain = guitest::waitFor([] { return guitest::helpFrames().empty(); });
        }
        click(d->okButton);
        if (d->IsModal())
            d->EndModal(wxID_CANCEL);
    });
    d->RUN();

    EXPECT_TRUE(shownFirst);
    EXPECT_TRUE(askedToClose);
    EXPECT_TRUE(closed) << "the help window ignored the request to close";
    EXPECT_TRUE(shownAgain);
    EXPECT_TRUE(closedAgain);
    EXPECT_EQ(serverSaved(), "fax-after-help");
    for (const guitest::Box& box : guitest::boxes())
        EXPECT_EQ(box.message.Find("could not be opened"), wxNOT_FOUND) << box.message;

    d->Destroy();
    delete d;
    dialog = nullptr;
    guitest::settle(20);
    EXPECT_TRUE(guitest::helpFrames().empty());
    EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
