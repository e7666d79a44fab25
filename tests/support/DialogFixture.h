// What the tests of the properties dialog share: the controller with its fields and
// controls in reach, and a fixture that gives every case a fresh machine, prepares it
// the way the install action and the fax service would, and destroys the dialog after
// the case.
#pragma once

#include "dialog/Tolvane.h"
#include "shell/Names.h"

#include "MachineFixture.h"

#include <string>
#include <vector>

// The fax service's key, and the provider library as the fax service records it.
constexpr const char* FAX_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Fax";
constexpr const char* IMAGE = "C:\\Program Files\\Tolvane\\TolvaneFSP.dll";

// The controller with its fields and controls in reach of the tests.
class TolvaneProbe : public Tolvane {
public:
    TolvaneProbe();

    using Tolvane::generalChanges;
    using Tolvane::advancedChanges;
    using Tolvane::userChanges;
    using Tolvane::serverChanges;
    using Tolvane::taglineChanges;
    using Tolvane::defaultUser;
    using Tolvane::currentUser;
    using Tolvane::faxService;
    using Tolvane::userPath;
    using Tolvane::helpFile;
    using Tolvane::ready;
    using Tolvane::notebook;
    using Tolvane::gtLogin;
    using Tolvane::gtPassword;
    using Tolvane::gtEmail;
    using Tolvane::gcNotify;
    using Tolvane::gbReset;
    using Tolvane::atTries;
    using Tolvane::atDials;
    using Tolvane::atJobtag;
    using Tolvane::atPriority;
    using Tolvane::atModem;
    using Tolvane::abReset;
    using Tolvane::utLogin;
    using Tolvane::utPassword;
    using Tolvane::utEmail;
    using Tolvane::ucNotify;
    using Tolvane::utTries;
    using Tolvane::utDials;
    using Tolvane::utJobtag;
    using Tolvane::utModem;
    using Tolvane::utPriority;
    using Tolvane::ubReset;
    using Tolvane::stServerName;
    using Tolvane::stServerPort;
    using Tolvane::stDebugFile;
    using Tolvane::sbReset;
    using Tolvane::trWindowsBanner;
    using Tolvane::trServerTagline;
    using Tolvane::tbReset;
    using Tolvane::okButton;
    using Tolvane::cancelButton;
    using Tolvane::applyButton;
    using Tolvane::helpButton;

    std::vector<std::string> pageTitles() const;
    bool anyPageChanged() const;
    // The five flags as "guasT"-style letters: G A U S T for a set flag, - for a clear one.
    std::string flags() const;
};

class DialogFixture : public MachineFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The settings root recorded as the install action records it.
    void install();
    // The provider key as the fax service makes it when the provider is registered.
    void registerProvider(const char* image = IMAGE);
    void setBranding(bool on);
    // A user's settings file under the settings root.
    void writeSettings(const std::string& user, const std::string& content);

    TolvaneProbe* open();

    TolvaneProbe* dialog = nullptr;   // destroyed after the case
};
