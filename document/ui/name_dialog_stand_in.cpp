/*
 * Shows nothing; the caller's name stays unchanged and counts as confirmed.
 */
#include "document/ui/name_dialog_stand_in.h"

namespace document::ui {

// TODO(document/ui/name_dialogs)
bool AskFileName(platform::ui::CWnd*, std::string*, bool, bool* started) {
    *started = false;
    return true;
}

}  // namespace document::ui
