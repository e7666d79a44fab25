// How the Windows build splits its command line into words (the program's own rule,
// not the C run-time's): each case is a whole line and the words it must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appentry.h"

TEST(CommandLine, SplitsIntoWordsByTheProgramsRule)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"T.exe /install x", {"T.exe", "/install", "x"}},
        {"  T.exe\t/install \t x  ", {"T.exe", "/install", "x"}},
        {"T.exe /install \"a b\" third", {"T.exe", "/install", "a b", "third"}},
        {"T.exe a\"b c\"d", {"T.exe", "ab cd"}},
        {"T.exe \"\" x", {"T.exe", "", "x"}},
        {"T.exe \"open to the end", {"T.exe", "open to the end"}},
        // a quotation mark after a backslash stays, with the backslash, and groups nothing
        {"T.exe /install a\\\"b c", {"T.exe", "/install", "a\\\"b", "c"}},
        {"T.exe /install \"C:\\q r\\\" next", {"T.exe", "/install", "C:\\q r\\\" next"}},
        {"T.exe /install \"x\\\\\" y", {"T.exe", "/install", "x\\\\\" y"}},
        {"T.exe /install C:\\dir\\ x", {"T.exe", "/install", "C:\\dir\\", "x"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::splitCommandLine(c.line), c.words) << c.line;
}
