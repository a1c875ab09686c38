#pragma once
// The brief-diagnosis dialog as the image view calls it.
#include <string>

namespace platform::ui {
class CWnd;
}

namespace patient::ui {

// Shows text (1252, line breaks as the dialog stores them) editable or read-only; on OK text
// holds what was entered. Returns IDOK or IDCANCEL.
int RunBriefFindings(platform::ui::CWnd* parent, std::string* text, bool editable);

}  // namespace patient::ui
