/*
 * Passes the main frame's ways to the active document and view on to the tool windows and
 * image-wide commands that register themselves.
 */
#include "view/ui/view_tool_arms.h"

#include "view/ui/filter_panel.h"
#include "view/ui/image_parameter_panel.h"
#include "view/ui/image_wide_commands.h"
#include "view/ui/kolvan32_view.h"
#include "view/ui/overview_navigator.h"
#include "view/ui/smpte_test.h"

namespace view::ui {

void RegisterViewToolArms(std::function<CKolvan32Doc*()> activeDocument, std::function<CKolvan32View*()> activeView) {
    // An empty activeView gives a null view here instead of throwing when it is called.
    RegisterImageParameterPanel(activeDocument, [activeView]() -> platform::ui::CView* {
        return activeView ? activeView() : nullptr;
    });
    RegisterFilterPanel(activeDocument);
    RegisterSmpteCommandArms();
    RegisterOverviewNavigator(activeView);
    RegisterImageWideCommandArms();
}

std::vector<platform::MessageMapEntry> ViewToolUpdateEntries() { return ImageWideUpdateEntries(); }

}  // namespace view::ui
