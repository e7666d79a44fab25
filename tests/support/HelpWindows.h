// The help windows the stand-in's help viewer has on screen, for the GUI tests that
// open help.
#pragma once

#include <vector>

class wxHtmlHelpFrame;
class wxTopLevelWindow;

namespace guitest {

// Every help window shown and not being closed.
std::vector<wxHtmlHelpFrame*> helpFrames();

// Asks the window to close as a window manager does when the user clicks its close
// box: a WM_DELETE_WINDOW message through the X server. False when it could not be
// sent.
bool askToClose(wxTopLevelWindow* window);

}  // namespace guitest
