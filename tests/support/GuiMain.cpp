// main() of the GUI test programs: wx started once for all suites of the process.
#include "GuiMain.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <deque>
#include <memory>

#ifdef GUITEST_BOXES_FAIL
#include <unistd.h>
#endif

namespace {

#ifdef GUITEST_BOXES_FAIL
pid_t mainProcess = 0;   // the test program itself, not a child a case made
#endif

std::vector<guitest::Box> shownBoxes;
std::deque<int> queuedAnswers;
std::vector<wxString> logged;

// The wx log goes to standard error and is kept for the tests to read.
class RecordingLog : public wxLog {
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override
    {
        logged.push_back(wxString::Format("%lu: %s", (unsigned long)level, msg));
        fprintf(stderr, "[wx log %lu] %s\n", (unsigned long)level, (const char*)msg.utf8_str());
    }
};

// Records and answers every message box; lets every other modal dialog run.
class BoxHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        wxMessageDialogBase* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        if (!box)
            return wxID_NONE;
        const long style = box->GetMessageDialogStyle();
        shownBoxes.push_back({box->GetMessage(), box->GetCaption(), style});
        fprintf(stderr, "[box] \"%s\" \"%s\"\n", (const char*)box->GetCaption().utf8_str(),
                (const char*)box->GetMessage().utf8_str());
#ifdef GUITEST_BOXES_FAIL
        // A child process has no test to fail: it ends at once, and its exit code tells
        // the case that runs it.
        if (getpid() != mainProcess)
            _exit(guitest::kBoxInChild);
        ADD_FAILURE() << "a message box the case did not expect: \"" << box->GetCaption().utf8_str()
                      << "\" \"" << box->GetMessage().utf8_str() << "\"";
#endif
        if (!queuedAnswers.empty()) {
            const int answer = queuedAnswers.front();
            queuedAnswers.pop_front();
            return answer;
        }
        return (style & wxOK) || !(style & wxYES_NO) ? wxID_OK : wxID_YES;
    }
    void Exit(wxDialog*) override {}
};

// A wx assert anywhere in a test is a failure of that test (outside a test: a message).
void assertToFailure(const wxString& file, int line, const wxString& func,
                     const wxString& cond, const wxString& msg)
{
    if (::testing::UnitTest::GetInstance()->current_test_info()) {
        ADD_FAILURE_AT(file.utf8_str(), line)
            << "wx assert in " << func.utf8_str() << ": " << cond.utf8_str() << " "
            << msg.utf8_str();
    } else {
        fprintf(stderr, "wx assert %s:%d %s: %s %s\n", (const char*)file.utf8_str(), line,
                (const char*)func.utf8_str(), (const char*)cond.utf8_str(),
                (const char*)msg.utf8_str());
    }
}

class GuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }   // no command line of its own
};

class OneShot : public wxTimer {
public:
    explicit OneShot(std::function<void()> action) : m_action(std::move(action)) {}
    void Notify() override
    {
        // Wait for the modal loop that the test is about to start.
        if (!wxEventLoopBase::GetActive()) {
            StartOnce(20);
            return;
        }
        std::function<void()> action = std::move(m_action);
        m_action = nullptr;
        action();
        // The timer is left to the next whenModal() or to the end of the run.
    }
private:
    std::function<void()> m_action;
};

std::unique_ptr<OneShot> pending;

}  // namespace

namespace guitest {

const std::vector<Box>& boxes() { return shownBoxes; }

void clearBoxes()
{
    shownBoxes.clear();
    queuedAnswers.clear();
}

const std::vector<wxString>& logMessages() { return logged; }
void clearLog() { logged.clear(); }

void queueAnswer(int answer) { queuedAnswers.push_back(answer); }

void whenModal(std::function<void()> action)
{
    pending.reset(new OneShot(std::move(action)));
    pending->StartOnce(50);
}

void settle(int ms)
{
    wxStopWatch watch;
    do {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    } while (watch.Time() < ms);
    wxTheApp->Yield(true);
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    wxStopWatch watch;
    while (!done()) {
        if (watch.Time() >= ms)
            return false;
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return true;
}

}  // namespace guitest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef GUITEST_BOXES_FAIL
    mainProcess = getpid();
#endif

    wxApp::SetInstance(new GuiTestApp);
    // Counted as wxInitializer counts: one that a test makes (as the program's code run
    // in a child process or in a test of its own does) is then nested in this one, and
    // its end does not take wx down under the tests that follow.
    if (!wxInitialize(argc, argv)) {
        fprintf(stderr, "wx could not start (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(assertToFailure);
    delete wxLog::SetActiveTarget(new RecordingLog);
    BoxHook hook;
    hook.Register();

    const int result = RUN_ALL_TESTS();

    pending.reset();
    hook.Unregister();
    wxTheApp->OnExit();
    wxUninitialize();
    return result;
}
