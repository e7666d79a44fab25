// wx's own help viewer on an unpacked book, with nothing of the program's around it:
//   show_book BOOK.hhp
// shows the book's default topic, then every page its contents name, one after the
// other, as a user clicking through them would, lets each be drawn, and exits with 0.
// The tests run it to learn what a book does to the toolkit without the program's
// checks: a crash ends it with a signal, a freeze keeps it running. 3: wx could not
// load the book.
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpdata.h>
#include <wx/log.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <cstdio>

#include <unistd.h>

namespace {

void settle(int ms)
{
    wxStopWatch watch;
    do {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    } while (watch.Time() < ms);
}

// An assert is told and passed over: what follows it is what the user would get.
void tell(const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg)
{
    fprintf(stderr, "wx assert %s:%d: %s %s\n", (const char*)file.utf8_str(), line,
            (const char*)cond.utf8_str(), (const char*)msg.utf8_str());
}

class ShowBook : public wxApp {
public:
    bool OnInit() override
    {
        if (argc != 2) {
            fprintf(stderr, "usage: show_book BOOK.hhp\n");
            _exit(2);
        }
        wxSetAssertHandler(tell);
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxHtmlHelpController* help = new wxHtmlHelpController;
        if (!help->AddBook(wxFileName(argv[1]))) {
            fprintf(stderr, "wx could not load the book\n");
            _exit(3);
        }
        help->DisplayContents();
        settle(200);
        const wxHtmlHelpDataItems& contents = help->GetHelpData()->GetContentsArray();
        for (size_t i = 0; i < contents.size(); ++i) {
            help->Display(contents[i].GetFullPath());
            settle(100);
        }
        fprintf(stderr, "shown\n");
        _exit(0);
    }
};

}  // namespace

wxIMPLEMENT_APP(ShowBook);
