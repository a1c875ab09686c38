#pragma once
// TODO(document/ui/name_dialogs): the file-name dialog (template 234 "File name") stands in
// until its module lands; the stand-in accepts the default name as it is, without Start.
#include <string>

namespace platform::ui {
class CWnd;
}

namespace document::ui {

// The name the user confirms, starting from *name; false on Cancel. offerStart shows the
// "Start" button; *started tells whether it ended the dialog.
bool AskFileName(platform::ui::CWnd* parent, std::string* name, bool offerStart, bool* started);

}  // namespace document::ui
