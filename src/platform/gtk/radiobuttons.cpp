// wxGTK turns GTK's "clicked" signal of a radio button into wxEVT_RADIOBUTTON whenever
// the button is on after the click, which includes a click on the button that was on
// already. GTK itself signals "toggled" only when the state changes, and a radio
// button's own "clicked" handling (which toggles) runs before the handlers connected
// here, while wx connects after them. So: note each toggle, and stop the emission of a
// click that toggled nothing before it reaches wx.
//
// GTK is already loaded by wx; its few functions are looked up at run time so that the
// build needs no GTK headers.
#include "platform/radiobuttons.h"

#include <wx/radiobut.h>
#include <wx/window.h>

#include <dlfcn.h>

namespace {

typedef void (*GCallback)();
typedef void (*GClosureNotify)(void*, void*);
typedef unsigned long (*ConnectFn)(void*, const char*, GCallback, void*, GClosureNotify, int);
typedef void (*StopFn)(void*, const char*);

struct Gtk {
    ConnectFn connect = reinterpret_cast<ConnectFn>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    StopFn stop = reinterpret_cast<StopFn>(dlsym(RTLD_DEFAULT, "g_signal_stop_emission_by_name"));
    bool ok() const { return connect && stop; }
};

const Gtk& gtk()
{
    static Gtk g;
    return g;
}

struct ButtonState {
    bool toggled = false;
};

void onToggled(void*, void* data)
{
    static_cast<ButtonState*>(data)->toggled = true;
}

void onClicked(void* button, void* data)
{
    ButtonState* state = static_cast<ButtonState*>(data);
    if (!state->toggled)
        gtk().stop(button, "clicked");
    state->toggled = false;
}

void freeState(void* data, void*)
{
    delete static_cast<ButtonState*>(data);
}

}  // namespace

void reportRadioChangesOnly(wxWindow* window)
{
    if (!window || !gtk().ok())
        return;
    if (wxRadioButton* radio = wxDynamicCast(window, wxRadioButton)) {
        if (void* widget = radio->GetHandle()) {
            ButtonState* state = new ButtonState;
            gtk().connect(widget, "toggled", reinterpret_cast<GCallback>(onToggled), state, NULL, 0);
            gtk().connect(widget, "clicked", reinterpret_cast<GCallback>(onClicked), state, freeState, 0);
        }
    }
    for (wxWindow* child : window->GetChildren())
        reportRadioChangesOnly(child);
}
