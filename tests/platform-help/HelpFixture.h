// A fixture for the cases that open the help, over `Base` (the machine fixture or one
// made from it): the help book where the program looks for it, a temporary directory of
// the case's own for the unpacked book, and no help window left behind. And help files
// made at run time from the test book's sources.
#pragma once

#include "EnvGuard.h"
#include "HelpWindows.h"
#include "MachineFixture.h"
#include "Process.h"

#include <wx/html/helpfrm.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

// The test book compiled with some of its sources replaced (a name inside the book, its
// new text); the .chm's bytes. Made in a directory of its own under /tmp, not in the
// case's temporary directory, which must stay empty.
inline std::string makeBook(const std::map<std::string, std::string>& replaced)
{
    char dirName[] = "/tmp/tolvane-book-XXXXXX";
    if (!mkdtemp(dirName))
        throw std::runtime_error("no directory for a help book");
    const std::filesystem::path dir(dirName);
    std::filesystem::copy(TEST_BOOK, dir, std::filesystem::copy_options::recursive);
    for (const auto& [name, text] : replaced)
        writeFile((dir / name).string(), text);
    // chmcmd's own HTML reader recurses on nested tags too: it gets all the stack it wants.
    const int status = quiet("ulimit -s unlimited; cd '" + dir.string() + "' && '" CHMCMD "' --verbosity 0 Tolvane.hhp");
    const std::string bytes = readFile((dir / "Tolvane.chm").string());
    std::filesystem::remove_all(dir);
    if (status != 0 || bytes.empty())
        throw std::runtime_error("chmcmd made no help book (status " + std::to_string(status) + ", " + std::to_string(bytes.size()) + " bytes)");
    return bytes;
}

// The test book's welcome page with another body (its title stays).
inline std::string welcomePage(const std::string& body)
{
    return "<html><head><title>Welcome to Tolvane</title></head>\n<body>" + body + "</body></html>\n";
}

// `text` `n` times over.
inline std::string times(const std::string& text, size_t n)
{
    std::string out;
    out.reserve(text.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += text;
    return out;
}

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
