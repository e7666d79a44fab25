// A fixture for the cases that open the help, over `Base` (the machine fixture or one
// made from it): the help book where the program looks for it, a temporary directory of
// the case's own for the unpacked book, and no help window left behind.
#pragma once

#include "EnvGuard.h"
#include "HelpWindows.h"
#include "MachineFixture.h"

#include <wx/html/helpfrm.h>

#include <filesystem>
#include <optional>
#include <string>

template <class Base>
class HelpFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // The unpacked book goes to the temporary directory; give the case its own.
        tmp = this->machine + "/tmp";
        std::filesystem::create_directories(tmp);
        tmpDir.emplace("TMPDIR", tmp.c_str());
    }
    void TearDown() override
    {
        for (wxHtmlHelpFrame* f : guitest::helpFrames())
            delete f;
        tmpDir.reset();
        Base::TearDown();
    }

    // C:\Program Files\Tolvane\Tolvane.chm.
    std::string book() const { return this->driveC() + "/Program Files/Tolvane/Tolvane.chm"; }
    // Puts the test book there, or the bytes given.
    void installBook() { installBook(readFile(TEST_CHM)); }
    void installBook(const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(book()).parent_path());
        writeFile(book(), bytes);
    }

    std::string tmp;

private:
    std::optional<EnvGuard> tmpDir;
};
