// The program's entry point, in place of the toolkit's own main/WinMain.
//
// Both builds hand the application the words of the command line exactly as given:
// the toolkit starts on a copy of them (GTK removes the options it knows from that copy),
// and the application's argc/argv are then set to every word. On Windows the words are
// split from GetCommandLineA by the program's own rule (splitCommandLine), not by the
// C run-time's. Like the toolkit's main, the entry switches off the debug support
// (assertion boxes, debug messages) in a release build.
//
// On Linux the toolkit cannot start its GUI part without a display, yet the forms that
// open no window (the install and uninstall actions) must run whether a display is
// there or not, and whether it can be opened or not: for those the application object
// is initialised without the GUI part and its OnInit runs (the actions end the process
// themselves). `opensNoWindow` is the application's own dispatch rule, asked with the
// words as given; Windows needs no display and starts the toolkit for every form.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>

namespace platform {

typedef bool (*CommandLineTest)(int argc, const char* const* argv);

// The words of a command line: blanks and tabs separate words; a double quotation mark
// switches grouping on or off and is removed, except right after a backslash, where it
// stays in the word, after the backslash, and switches nothing. A pair of quotation
// marks with nothing between makes an empty word.
std::vector<std::string> splitCommandLine(const char* line);

// Shared by both entries: runs the application object with `words` as its argc/argv.
// `startToolkit` initialises the toolkit and creates the application object (false when
// it cannot, for instance without a display); the rest follows the toolkit's own entry:
// OnInit, then the main loop and OnExit when OnInit succeeded, then the toolkit's
// clean-up. The result is the exit code: -1 when OnInit returns false.
int runApp(const std::vector<std::string>& words, const std::function<bool()>& startToolkit);

}  // namespace platform

#ifdef _WIN32
namespace platform {
int runWindowsApp(HINSTANCE instance, int showCommand);
}
#define TOLVANE_IMPLEMENT_APP(appClass, opensNoWindow)                                        \
    wxIMPLEMENT_APP_NO_MAIN(appClass);                                                        \
    extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE, wxCmdLineArgType, int show) \
    {                                                                                         \
        (void)opensNoWindow;                                                                  \
        wxDISABLE_DEBUG_SUPPORT();                                                            \
        return platform::runWindowsApp(instance, show);                                       \
    }
#else
namespace platform {
int runGtkApp(int argc, char** argv, CommandLineTest opensNoWindow);
}
#define TOLVANE_IMPLEMENT_APP(appClass, opensNoWindow) \
    wxIMPLEMENT_APP_NO_MAIN(appClass);                 \
    int main(int argc, char** argv)                    \
    {                                                  \
        wxDISABLE_DEBUG_SUPPORT();                     \
        return platform::runGtkApp(argc, argv, opensNoWindow); \
    }
#endif
