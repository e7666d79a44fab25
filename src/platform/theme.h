// The dialog's look on GTK, brought to what it is on Windows. At the dialog's fixed
// width GTK's default theme pads the notebook's tabs so wide that the last one hides
// behind the tab row's scroll arrows, and its frames give the controls they surround
// no room: wxGTK places a group's controls right on the frame's left, right and bottom
// lines, where wxMSW leaves a margin. On Windows both are no-ops.
#pragma once

#include <wx/statbox.h>

#ifdef _WIN32
// A framed group: wxMSW's own static box already keeps its controls inside the frame.
typedef wxStaticBox FramedBox;
inline void adjustTheme() {}
#else
// A framed group whose sizer leaves, inside the frame's lines, the margin wxMSW leaves.
class FramedBox : public wxStaticBox {
public:
    FramedBox(wxWindow* parent, wxWindowID id, const wxString& label)
        : wxStaticBox(parent, id, label)
    {
    }
    void GetBordersForSizer(int* borderTop, int* borderOther) const override;
};

// Tabs padded so that the five pages' labels fit the tab row side by side. Once per
// process, before the first notebook is made.
void adjustTheme();
#endif
