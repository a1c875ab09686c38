#pragma once
// The order commands on the command bus: the journal printout (33042, with the journal
// dialogs bound to the journal service) and the worklist settings dialog (32944).
namespace platform::ui {
class CWnd;
}

namespace orders::ui {

// frame: the dialogs' parent.
void RegisterOrderCommandArms(platform::ui::CWnd* frame);

}  // namespace orders::ui
