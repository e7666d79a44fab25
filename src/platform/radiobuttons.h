// Radio buttons that report only a change of choice. wxMSW sends no radio-button event
// when the user clicks the button that is already chosen; wxGTK sends one for every
// click. On Linux this keeps those clicks (and the Space key on the chosen button) from
// reaching the program, so the same action means the same thing on both builds.
#pragma once

class wxWindow;

#ifdef _WIN32
inline void reportRadioChangesOnly(wxWindow*) {}
#else
// Every radio button in `window` and its children, made from now on.
void reportRadioChangesOnly(wxWindow* window);
#endif
