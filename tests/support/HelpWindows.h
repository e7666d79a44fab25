// The help windows the stand-in's help viewer has on screen, for the GUI tests that
// open help.
#pragma once

#include <vector>

class wxHtmlHelpFrame;

namespace guitest {

// Every help window shown and not being closed.
std::vector<wxHtmlHelpFrame*> helpFrames();

}  // namespace guitest
