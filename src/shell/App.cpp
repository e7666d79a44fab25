// The program's entry: CpApp::OnInit does all the work and always returns false, so
// the toolkit never runs a main loop of its own and a dialog run ends with exit code -1.
#include <cstdio>
#include <cstring>

#include <wx/app.h>
#include <wx/image.h>

#include "dialog/Tolvane.h"
#include "install/Install.h"
#include "platform/ansi.h"
#include "platform/appentry.h"
#include "platform/hostpath.h"
#include "shell/Trace.h"

class CpApp : public wxApp {
public:
    CpApp() {}
    virtual ~CpApp() {}
    bool OnInit() override;
};

TOLVANE_IMPLEMENT_APP(CpApp)

namespace {

// The first lines of every run, to the trace file only.
void writeStartupLines(int argc, const wxCmdLineArgsArray& argv)
{
    FILE* f = fopen(hostPath(std::string(TRACE_FILE)).c_str(), "a");
    if (!f)
        return;
    fprintf(f, "Running Tolvane.exe\n");
    fprintf(f, "argc = %d\n", argc);
    fprintf(f, "argv = %p\n", (const void*)static_cast<wchar_t**>(argv));
    for (int i = 0; i < argc; ++i)
        fprintf(f, " argv[%d] = %s\n", i, toAnsi(argv[i]).c_str());
    fclose(f);
}

}  // namespace

bool CpApp::OnInit()
{
    writeStartupLines(argc, argv);

    if (argc >= 3) {
        const std::string first = toAnsi(argv[1]);
        if (strncmp(first.c_str(), "/install", 8) == 0) {
            wxString cmd(argv[1]);
            wxString arg(argv[2]);
            installAction(cmd, arg);
        } else if (strncmp(first.c_str(), "/uninstall", 10) == 0) {
            wxString cmd(argv[1]);
            wxString arg(argv[2]);
            DllUnregisterServer(cmd, arg);
        }
    }

    wxInitAllImageHandlers();
    Tolvane* dialog =
        new Tolvane(NULL, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    SetTopWindow(dialog);
    dialog->RUN();
    dialog->Destroy();
    delete dialog;
    return false;
}
