// wxMSW answers the list's CBN_SELENDOK, which Windows sends for every pick from the
// list whether or not the selection changed, with a combo-box event and then a
// text-updated event. A handler bound on the box itself sees the event before it
// travels up to the dialog; one that does not pass it on ends its way there.
#include "platform/comboboxes.h"

#include <wx/combobox.h>
#include <wx/window.h>

#include <memory>

void reportComboChangesOnly(wxWindow* window)
{
    if (!window)
        return;
    if (wxComboBox* combo = wxDynamicCast(window, wxComboBox)) {
        auto shown = std::make_shared<wxString>(combo->GetValue());
        combo->Bind(wxEVT_TEXT, [shown](wxCommandEvent& event) {
            if (event.GetString() == *shown)
                return;
            *shown = event.GetString();
            event.Skip();
        });
    }
    for (wxWindow* child : window->GetChildren())
        reportComboChangesOnly(child);
}
