#pragma once
// Dialog templates hold English source texts; a dialog shows them through the message
// catalogue when it opens.
#include <string>

namespace platform::ui {
class CWnd;
}

namespace controls::ui {

// Translates the caption and the texts of the window's labels, buttons and group boxes.
void TranslateWindowTexts(platform::ui::CWnd* window);

// The format with its first "%s" replaced by the argument (other '%' stay as they are), so that
// a translated format cannot ask for arguments that are not there.
std::string FormatOneText(const char* format, const char* argument);

}  // namespace controls::ui
