// Drop-down lists that report only a change of text. wxMSW sends a text-updated event
// whenever the user picks an item from a combo box's list, also the item it already
// shows; wxGTK sends one only when the text changes. On Windows this keeps those picks
// from reaching the program, so the same action means the same thing on both builds.
#pragma once

class wxWindow;

#ifdef _WIN32
// Every combo box in `window` and its children, from now on: a text-updated event goes
// on only when its text differs from the text of the last one that went on (at first,
// the text the box holds now).
void reportComboChangesOnly(wxWindow* window);
#else
inline void reportComboChangesOnly(wxWindow*) {}
#endif
