#include "platform/appentry.h"

#include <cstdlib>

#include <wx/crt.h>
#include <wx/init.h>
#include <wx/log.h>

#include "platform/ansi.h"

std::vector<std::string> platform::splitCommandLine(const char* line)
{
    std::vector<std::string> words;
    if (!line)
        return words;
    std::string word;
    bool inWord = false;    // a word has begun (a quote begins one, even an empty one)
    bool grouped = false;   // between quotation marks: blanks and tabs belong to the word
    char previous = '\0';
    for (const char* p = line; *p; ++p) {
        const char c = *p;
        if ((c == ' ' || c == '\t') && !grouped) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '"' && previous != '\\') {
            grouped = !grouped;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
        previous = c;
    }
    if (inWord)
        words.push_back(word);
    return words;
}

int platform::runApp(const std::vector<std::string>& words, const std::function<bool()>& startToolkit)
{
    if (!startToolkit()) {
        // Shows (or prints) why the toolkit could not start.
        delete wxLog::SetActiveTarget(NULL);
        return -1;
    }

    // The words in the system's code page, converted here rather than by the toolkit,
    // which would follow a locale that nobody set. The application keeps its own copies.
    std::vector<wxChar*> wide;
    for (const std::string& w : words)
        wide.push_back(wxStrdup(fromAnsi(w).wc_str()));
    wide.push_back(NULL);
    wxTheApp->argc = (int)words.size();
    wxTheApp->argv.Init((int)words.size(), wide.data());
    for (wxChar* w : wide)
        free(w);

    int code = -1;
    try {
        if (wxTheApp->CallOnInit()) {
            code = wxTheApp->OnRun();
            wxTheApp->OnExit();
        }
    } catch (...) {
        wxTheApp->OnUnhandledException();
        code = -1;
    }
    wxEntryCleanup();
    return code;
}
