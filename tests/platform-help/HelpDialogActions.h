// What the cases that press Help on the real dialog do as its user: a click on a window,
// and the wx log shown as the program shows it.
#pragma once

#include "GuiMain.h"

#include <wx/log.h>
#include <wx/uiaction.h>
#include <wx/window.h>

inline void click(wxWindow* w)
{
    wxUIActionSimulator sim;
    sim.MouseMove(w->GetScreenPosition() + wxPoint(w->GetSize().x / 2, w->GetSize().y / 2));
    guitest::settle(20);
    sim.MouseClick();
    guitest::settle(50);
}

// Shows the wx log as the program shows it (a box), for the life of the object.
class GuiLog {
public:
    GuiLog() : m_old(wxLog::SetActiveTarget(new wxLogGui)) {}
    ~GuiLog() { delete wxLog::SetActiveTarget(m_old); }

private:
    wxLog* m_old;
};
