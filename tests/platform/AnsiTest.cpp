#include <gtest/gtest.h>

#include <string>

#include "platform/ansi.h"

namespace {

// The stand-in's code page is UTF-8, and text that is not valid UTF-8 keeps its bytes.
TEST(Ansi, EightBitTextKeepsItsBytesBothWays)
{
    for (const std::string& bytes : {std::string(""), std::string("plain"), std::string("B\xc3\xbcro"),
                                     std::string("caf\xe9"), std::string("\xff\xfe mixed \xc3\xa9")}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(toAnsi(fromAnsi(bytes)), bytes);
    }
    EXPECT_EQ(fromAnsi("B\xc3\xbcro"), wxString::FromUTF8("B\xc3\xbcro"));
    EXPECT_EQ(fromAnsi(static_cast<const char*>(nullptr)), wxString());
}

}  // namespace
