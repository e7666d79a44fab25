// The theme adjustments of the GTK build. The tab padding goes to GTK as a style
// provider for the whole screen, above the theme's own rules and below the user's
// (~/.config/gtk-3.0/gtk.css). GTK is already loaded by wx; its few functions are
// looked up at run time so that the build needs no GTK headers.
#include "platform/theme.h"

#include <dlfcn.h>

namespace {

typedef void* (*NewFn)();
typedef int (*LoadFn)(void*, const char*, long, void**);
typedef void* (*ScreenFn)();
typedef void (*AddFn)(void*, void*, unsigned);
typedef void (*UnrefFn)(void*);

// GTK_STYLE_PROVIDER_PRIORITY_APPLICATION
constexpr unsigned kApplicationPriority = 600;

// Adwaita gives a tab 12 pixels on each side of its label; 6 let "General",
// "Advanced", "User Defaults", "Server" and "Tagline" share the 428-pixel row.
const char kCss[] =
    "notebook > header > tabs > tab { padding-left: 6px; padding-right: 6px; min-width: 0; }";

// The margin wxMSW leaves between a group's frame and its contents.
constexpr int kFrameMargin = 5;

}  // namespace

void FramedBox::GetBordersForSizer(int* borderTop, int* borderOther) const
{
    wxStaticBox::GetBordersForSizer(borderTop, borderOther);
    *borderOther += FromDIP(kFrameMargin);
}

void adjustTheme()
{
    static bool done = false;
    if (done)
        return;
    const auto providerNew = reinterpret_cast<NewFn>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
    const auto load = reinterpret_cast<LoadFn>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
    const auto screen = reinterpret_cast<ScreenFn>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
    const auto add = reinterpret_cast<AddFn>(dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider_for_screen"));
    const auto unref = reinterpret_cast<UnrefFn>(dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!providerNew || !load || !screen || !add || !unref)
        return;
    void* display = screen();
    if (!display)
        return;
    void* provider = providerNew();
    if (!provider)
        return;
    if (load(provider, kCss, -1, nullptr))
        add(display, provider, kApplicationPriority);
    unref(provider);   // the screen holds its own reference
    done = true;
}
