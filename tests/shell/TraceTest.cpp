/*
 * Tests Trace::print and Trace::message. print formats its arguments and writes the result
 * unchanged to standard error, which stands for the debugger output here. It also appends the
 * result plus one newline to Tolvane-debug.log on drive C, keeping earlier contents and cutting
 * each line to 4095 characters. A log that cannot be opened affects only the file copy. message
 * shows a single information box captioned Tolvane and writes nothing to the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "GuiMain.h"
#include "MachineFixture.h"
#include "shell/Trace.h"

#include <wx/msgdlg.h>

namespace {

class TraceTest : public MachineFixture {
protected:
    // Runs `body` and gives what it sent to the debugger output (standard error).
    template <typename F>
    std::string debuggerOutput(F body)
    {
        // Capture starts just before body runs and is collected right after, so the result holds
        // only what body printed.
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(TraceTest, LineGoesToDebuggerUnchangedAndToFileWithNewline)
{
    const std::string out = debuggerOutput([] { Trace::print(" - %s: Branding is %s", "rec", "ON"); });
    EXPECT_EQ(out, " - rec: Branding is ON");   // no newline added for the debugger
    EXPECT_EQ(traceFile(), " - rec: Branding is ON\n");
}

TEST_F(TraceTest, ExistingFileKeepsItsLines)
{
    writeFile(driveC() + "/Tolvane-debug.log", "earlier run\n");
    Trace::print("Loading USERPATH");
    Trace::print(" * SUCCESS");
    EXPECT_EQ(traceFile(), "earlier run\nLoading USERPATH\n * SUCCESS\n");
}

TEST_F(TraceTest, FormatEndingInNewlineLeavesAnEmptyLine)
{
    const std::string out = debuggerOutput([] { Trace::print("Constructed Tolvane()\n"); });
    EXPECT_EQ(out, "Constructed Tolvane()\n");
    // The file copy always gets a newline appended, so a format that already ends in one leaves an
    // empty line.
    EXPECT_EQ(traceFile(), "Constructed Tolvane()\n\n");
}

TEST_F(TraceTest, LongLinesAreCutTo4095Characters)
{
    struct Case {
        size_t length;
        size_t kept;
    };
    // Cases around the limit: 4094 and 4095 pass whole, while 4096 and 10000 lose everything past
    // 4095, in both outputs.
    for (const Case& c : {Case{4094, 4094}, Case{4095, 4095}, Case{4096, 4095}, Case{10000, 4095}}) {
        SCOPED_TRACE(c.length);
        std::remove((driveC() + "/Tolvane-debug.log").c_str());
        const std::string text(c.length, 'x');
        const std::string out = debuggerOutput([&] { Trace::print("%s", text.c_str()); });
        EXPECT_EQ(out, std::string(c.kept, 'x'));
        EXPECT_EQ(traceFile(), std::string(c.kept, 'x') + "\n");
    }
}

TEST_F(TraceTest, UnwritableTraceFileChangesNothingForTheCaller)
{
    // A directory where the file should be: it can never be opened for appending.
    ASSERT_EQ(mkdir((driveC() + "/Tolvane-debug.log").c_str(), 0755), 0);
    // print must still send the text to standard error and return normally.
    const std::string out = debuggerOutput([] { Trace::print(" * Couldn't connect"); });
    EXPECT_EQ(out, " * Couldn't connect");
}

TEST_F(TraceTest, MessageShowsOneInformationBoxAndTracesNothing)
{
    guitest::clearBoxes();
    Trace::message("CreateDirectory failed: %d", 3);
    ASSERT_EQ(guitest::boxes().size(), 1u);
    const guitest::Box& box = guitest::boxes()[0];
    EXPECT_EQ(box.message, "CreateDirectory failed: 3");
    EXPECT_EQ(box.caption, "Tolvane");
    EXPECT_TRUE(box.style & wxICON_INFORMATION);
    // The box only informs: it offers no yes/no or cancel choice.
    EXPECT_FALSE(box.style & (wxYES_NO | wxCANCEL));
    EXPECT_EQ(traceFile(), "");
}

}  // namespace
