/*
 * Finds the HTML help frames wx has on screen, and asks a top-level window to close as a window
 * manager would. helpFrames keeps the top-level windows that are shown wxHtmlHelpFrames;
 * askToClose goes from the window's GTK widget to its X window and display, and sends a
 * WM_DELETE_WINDOW client message.
 */
#include "HelpWindows.h"

#include <wx/html/helpfrm.h>
#include <wx/toplevel.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace guitest {

std::vector<wxHtmlHelpFrame*> helpFrames()
{
    std::vector<wxHtmlHelpFrame*> found;
    for (wxWindow* w : wxTopLevelWindows) {
        wxHtmlHelpFrame* frame = wxDynamicCast(w, wxHtmlHelpFrame);
        // A closed frame can stay in the list until it is deleted; IsBeingDeleted keeps it out.
        if (frame && frame->IsShown() && !frame->IsBeingDeleted())
            found.push_back(frame);
    }
    return found;
}

bool askToClose(wxTopLevelWindow* window)
{
    // The window's X window and display, from GTK (already loaded by wx; looked up at
    // run time so that the tests need no GTK headers).
    typedef void* (*WidgetWindow)(void*);
    typedef void* (*WindowDisplay)(void*);
    typedef unsigned long (*WindowXid)(void*);
    typedef Display* (*XDisplay)(void*);
    WidgetWindow widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    WindowDisplay windowDisplay = reinterpret_cast<WindowDisplay>(dlsym(RTLD_DEFAULT, "gdk_window_get_display"));
    WindowXid windowXid = reinterpret_cast<WindowXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    XDisplay xDisplay = reinterpret_cast<XDisplay>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
    // With no window, or any of the four functions not found in the process, nothing is sent.
    if (!window || !widgetWindow || !windowDisplay || !windowXid || !xDisplay)
        return false;
    void* gdkWindow = widgetWindow(window->GetHandle());
    if (!gdkWindow)
        return false;
    Display* display = xDisplay(windowDisplay(gdkWindow));
    const Window xid = windowXid(gdkWindow);

    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Nonzero only means the event was queued. The flush hands it to the server now, and the
    // window's own handling decides whether it closes.
    const bool sent = XSendEvent(display, xid, False, NoEventMask, &event) != 0;
    XFlush(display);
    return sent;
}

}  // namespace guitest
