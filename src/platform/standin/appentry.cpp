#include "platform/appentry.h"

#include "platform/ansi.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <wx/crt.h>
#include <wx/log.h>

namespace {

bool displayAvailable()
{
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The forms that OnInit hands to an install action: two words after the program's
// name, the first beginning with "/install" or "/uninstall".
bool isActionForm(int argc, char** argv)
{
    return argc >= 3 && (strncmp(argv[1], "/install", 8) == 0 || strncmp(argv[1], "/uninstall", 10) == 0);
}

}  // namespace

int standin::runApp(int argc, char** argv)
{
    // The words in the stand-in's code page, converted here rather than by the toolkit,
    // which would follow a locale that nobody set.
    std::vector<wxChar*> wideArgs;
    for (int i = 0; i < argc; ++i)
        wideArgs.push_back(wxStrdup(fromAnsi(argv[i]).wc_str()));
    wideArgs.push_back(NULL);
    int wideCount = argc;

    if (displayAvailable() || !isActionForm(argc, argv))
        return wxEntry(wideCount, wideArgs.data());

    wxAppInitializerFunction create = wxApp::GetInitializerFunction();
    if (!create)
        return -1;
    std::unique_ptr<wxAppConsole> app(create());
    wxApp::SetInstance(app.get());
    // The console part of the initialisation only: it needs no display. The GTK part
    // is what fails without one.
    if (!app->wxAppConsoleBase::Initialize(wideCount, wideArgs.data()))
        return -1;
    app->argc = wideCount;
    app->argv.Init(wideCount, wideArgs.data());
    // The GUI log target would need a display. Messages are kept and never shown, as
    // on Windows, where the actions end the process before the log is flushed.
    delete wxLog::SetActiveTarget(new wxLogBuffer);
    const bool ok = app->OnInit();
    wxApp::SetInstance(NULL);
    return ok ? 0 : -1;
}
