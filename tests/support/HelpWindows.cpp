#include "HelpWindows.h"

#include <wx/html/helpfrm.h>
#include <wx/toplevel.h>

namespace guitest {

std::vector<wxHtmlHelpFrame*> helpFrames()
{
    std::vector<wxHtmlHelpFrame*> found;
    for (wxWindow* w : wxTopLevelWindows) {
        wxHtmlHelpFrame* frame = wxDynamicCast(w, wxHtmlHelpFrame);
        if (frame && frame->IsShown() && !frame->IsBeingDeleted())
            found.push_back(frame);
    }
    return found;
}

}  // namespace guitest
