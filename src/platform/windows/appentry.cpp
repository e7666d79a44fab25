// The Windows entry: the words of the process's command line, split by the program's
// own rule, go to the application; the toolkit starts as its own WinMain would start it.
#include "platform/appentry.h"

#include <windows.h>

int platform::runWindowsApp(HINSTANCE instance, int showCommand)
{
    const std::vector<std::string> words = splitCommandLine(GetCommandLineA());
    return runApp(words, [&] { return wxEntryStart(instance, NULL, NULL, showCommand); });
}
