// The program's entry point. On Windows the toolkit's own (WinMain). On Linux the
// toolkit cannot start without a display, yet the command-line install actions must
// work without one: when no display is there and the command line is an install or
// uninstall form, the application object is initialised without the GUI and its
// OnInit runs (the actions end the process themselves); with no display and any other
// command line the program fails as the toolkit would, with exit code -1.
#pragma once

#include <wx/app.h>

#ifdef _WIN32
#define TOLVANE_IMPLEMENT_APP(appClass) wxIMPLEMENT_APP(appClass);
#else
namespace standin {
int runApp(int argc, char** argv);
}
#define TOLVANE_IMPLEMENT_APP(appClass) \
    wxIMPLEMENT_APP_NO_MAIN(appClass);  \
    int main(int argc, char** argv) { return standin::runApp(argc, argv); }
#endif
