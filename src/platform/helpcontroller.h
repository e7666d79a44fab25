// The compiled-HTML help controller: wxCHMHelpController on Windows. On Linux, where
// Debian's wx has no CHM support, a stand-in with the same members that shows the .chm
// in a help window of the program (its contents read with chmlib, shown by wx's HTML
// help viewer).
#pragma once

#ifdef _WIN32
#include <wx/msw/helpchm.h>
typedef wxCHMHelpController HelpController;
#else
#include "gtk/helpcontroller_gtk.h"
#endif
