/*
 * Gives the dialog tests their helpers. The probe reads the notebook's page titles and the five
 * change flags. SetUp and TearDown clear the TOLVANE_STANDIN_TOKEN variable around each case, and
 * SetUp also clears the boxes and log. The setup helpers write registry values and settings files
 * under drive C before open builds the dialog that TearDown destroys.
 */
#include "DialogFixture.h"

#include "GuiMain.h"

#include "platform/regkey.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

TolvaneProbe::TolvaneProbe()
    : Tolvane(NULL, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_DIALOG_STYLE)
{
}

std::vector<std::string> TolvaneProbe::pageTitles() const
{
    std::vector<std::string> titles;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i)
        titles.push_back(notebook->GetPageText(i).utf8_string());
    return titles;
}

bool TolvaneProbe::anyPageChanged() const
{
    return generalChanges || advancedChanges || userChanges || serverChanges || taglineChanges;
}

// Only userChanges set gives "--U--"; all five set gives "GAUST".
std::string TolvaneProbe::flags() const
{
    std::string s;
    s += generalChanges ? 'G' : '-';
    s += advancedChanges ? 'A' : '-';
    s += userChanges ? 'U' : '-';
    s += serverChanges ? 'S' : '-';
    s += taglineChanges ? 'T' : '-';
    return s;
}

void DialogFixture::SetUp()
{
    MachineFixture::SetUp();
    // Unset first so a value from the environment or an earlier case cannot reach the dialog.
    unsetenv("TOLVANE_STANDIN_TOKEN");
    guitest::clearBoxes();
    guitest::clearLog();
}

void DialogFixture::TearDown()
{
    if (dialog) {
        dialog->Destroy();
        delete dialog;
        guitest::settle(10);
    }
    unsetenv("TOLVANE_STANDIN_TOKEN");
    MachineFixture::TearDown();
}

void DialogFixture::install()
{
    fs::create_directories(driveC() + "/Tolvane");
    RegKey key(SETTINGS_ROOT_KEY);
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue("UserPath", "C:\\Tolvane"));
}

void DialogFixture::registerProvider(const char* image)
{
    RegKey key(PROVIDER_KEY);
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue("ImageName", image));
}

void DialogFixture::setBranding(bool on)
{
    RegKey key(FAX_KEY);
    // Unlike the other registry helpers this does not Create the key, so the key must already
    // exist.
    ASSERT_TRUE(key.SetValue("Branding", on ? 1L : 0L));
}

void DialogFixture::writeSettings(const std::string& user, const std::string& content)
{
    // create_directories also succeeds when the user's directory already exists.
    fs::create_directories(driveC() + "/Tolvane/" + user);
    writeFile(driveC() + "/Tolvane/" + user + "/Tolvane.ini", content);
}

TolvaneProbe* DialogFixture::open()
{
    dialog = new TolvaneProbe;
    return dialog;
}
