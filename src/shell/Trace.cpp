#include "shell/Trace.h"

#include <cstdarg>
#include <cstdio>

#include <wx/msgdlg.h>

#include "platform/ansi.h"
#include "platform/fileappend.h"
#include "platform/hostpath.h"
#include "platform/winapi.h"

const char* const TRACE_FILE = "C:\\Tolvane-debug.log";

namespace {

const size_t BUF_SIZE = 4096;

// At most BUF_SIZE - 1 characters, always terminated; a longer text is cut without a mark.
void format(char (&buf)[BUF_SIZE], const char* fmt, va_list args)
{
    vsnprintf(buf, BUF_SIZE, fmt, args);
    buf[BUF_SIZE - 1] = '\0';
}

}  // namespace

void Trace::print(const char* fmt, ...)
{
    char buf[BUF_SIZE];
    va_list args;
    va_start(args, fmt);
    format(buf, fmt, args);
    va_end(args);

    OutputDebugStringA(buf);

    // Opened for this one line only, so every line is on disk when print returns and
    // another process may append between two lines; a line that cannot be written is
    // left out.
    appendToFile(hostPath(std::string(TRACE_FILE)), std::string(buf) + "\n");
}

void Trace::message(const char* fmt, ...)
{
    char buf[BUF_SIZE];
    va_list args;
    va_start(args, fmt);
    format(buf, fmt, args);
    va_end(args);

    wxMessageDialog* dlg = new wxMessageDialog(NULL, fromAnsi(buf), "Tolvane", wxICON_INFORMATION,
                                               wxDefaultPosition);
    dlg->ShowModal();
    dlg->Destroy();
}
