#include "platform/appentry.h"

#include "platform/ansi.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

#include <wx/crt.h>
#include <wx/log.h>

namespace {

// The forms that open no window run on the console part of the toolkit alone: no
// display is asked for, so a missing or unreachable one changes nothing.
int runWithoutDisplay(const std::vector<std::string>& words)
{
    std::vector<wxChar*> wide;
    for (const std::string& w : words)
        wide.push_back(wxStrdup(fromAnsi(w).wc_str()));
    wide.push_back(NULL);
    int count = (int)words.size();

    wxAppInitializerFunction create = wxApp::GetInitializerFunction();
    if (!create)
        return -1;
    std::unique_ptr<wxAppConsole> app(create());
    wxApp::SetInstance(app.get());
    // The console part of the initialisation only; the GTK part is what needs a display.
    if (!app->wxAppConsoleBase::Initialize(count, wide.data()))
        return -1;
    app->argc = count;
    app->argv.Init(count, wide.data());
    // The GUI log target would need a display. Messages are kept and never shown, as
    // on Windows, where the actions end the process before the log is flushed.
    delete wxLog::SetActiveTarget(new wxLogBuffer);
    const bool ok = app->OnInit();
    wxApp::SetInstance(NULL);
    return ok ? 0 : -1;
}

}  // namespace

int platform::runGtkApp(int argc, char** argv, CommandLineTest opensNoWindow)
{
    // A write past the file-size limit fails (EFBIG) and takes the program's path for a
    // failed write, as a full disk does, instead of ending the program in the middle of
    // it: a settings save says "Couldn't Flush config" and leaves nothing beside the
    // file, and a trace line that does not fit is left out.
    signal(SIGXFSZ, SIG_IGN);

    const std::vector<std::string> words(argv, argv + argc);
    if (opensNoWindow(argc, argv))
        return runWithoutDisplay(words);

    // GTK takes the options it knows (--display, --name, --class, --gtk-...) out of the
    // words it is given: it gets a copy, and the application keeps every word.
    std::vector<wxChar*> copy;
    for (const std::string& w : words)
        copy.push_back(wxStrdup(fromAnsi(w).wc_str()));
    copy.push_back(NULL);
    std::vector<wxChar*> owned(copy);   // GTK may reorder or drop entries of `copy`
    int count = argc;
    const int code = platform::runApp(words, [&] { return wxEntryStart(count, copy.data()); });
    for (wxChar* w : owned)
        free(w);
    return code;
}
