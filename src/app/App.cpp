// The program's entry: CpApp::OnInit does all the work and always returns false, so
// the toolkit never runs a main loop of its own and a dialog run ends with exit code -1.
#include <cstdio>
#include <cstring>
#include <string>

#include <wx/app.h>
#include <wx/image.h>

#include "dialog/Tolvane.h"
#include "install/Install.h"
#include "platform/ansi.h"
#include "platform/appentry.h"
#include "platform/fileappend.h"
#include "platform/hostpath.h"
#include "shell/Trace.h"

class CpApp : public wxApp {
public:
    CpApp() {}
    virtual ~CpApp() {}
    bool OnInit() override;
};

namespace {

enum Command { OPEN_DIALOG, INSTALL, UNINSTALL };

// The dispatch rule: two words after the program's name, the first beginning
// (case-sensitively) with "/install" or "/uninstall"; everything else opens the dialog.
Command commandOf(int argc, const char* first)
{
    if (argc < 3)
        return OPEN_DIALOG;
    if (strncmp(first, "/install", 8) == 0)
        return INSTALL;
    if (strncmp(first, "/uninstall", 10) == 0)
        return UNINSTALL;
    return OPEN_DIALOG;
}

// The entry asks before the toolkit starts: these forms need no display.
bool opensNoWindow(int argc, const char* const* argv)
{
    return commandOf(argc, argc > 1 ? argv[1] : "") != OPEN_DIALOG;
}

// The first lines of every run, to the trace file only, in one write.
void writeStartupLines(int argc, const wxCmdLineArgsArray& argv)
{
    char line[64];
    std::string text = "Running Tolvane.exe\n";
    snprintf(line, sizeof line, "argc = %d\n", argc);
    text += line;
    snprintf(line, sizeof line, "argv = %p\n", (const void*)static_cast<wchar_t**>(argv));
    text += line;
    for (int i = 0; i < argc; ++i) {
        snprintf(line, sizeof line, " argv[%d] = ", i);
        text += line + toAnsi(argv[i]) + "\n";
    }
    appendToFile(hostPath(std::string(TRACE_FILE)), text);
}

}  // namespace

TOLVANE_IMPLEMENT_APP(CpApp, opensNoWindow)

bool CpApp::OnInit()
{
    writeStartupLines(argc, argv);

    const Command command = commandOf(argc, argc > 1 ? toAnsi(argv[1]).c_str() : "");
    if (command != OPEN_DIALOG) {
        wxString cmd(argv[1]);
        wxString arg(argv[2]);
        if (command == INSTALL)
            installAction(cmd, arg);
        else
            DllUnregisterServer(cmd, arg);
    }

    wxInitAllImageHandlers();
    Tolvane* dialog =
        new Tolvane(NULL, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    SetTopWindow(dialog);
    dialog->RUN();
    // The toolkit forgets its top window only when that window is deleted while not
    // waiting for a delayed destruction, which Destroy() has asked for: left set, the
    // freed dialog would become the parent of the log messages shown at exit.
    SetTopWindow(NULL);
    dialog->Destroy();
    delete dialog;
    return false;
}
