#pragma once
// The text remark tool: a short text typed in the comment dialog and placed on the image with
// the mouse, stored as the page's documented measurement of type 04.
#include <functional>
#include <string>

#include "document/image_record.h"
#include "measure/measurement_tools.h"

namespace measure {

// What the comment dialog takes: at most this many characters.
inline constexpr int kRemarkTextLength = 239;

// The placement font's character height: max(8, trunc(trunc(display height / 40) * scale)).
int RemarkFontHeight(int displayHeight, double scale);

// The text as stored: cut to kRemarkTextLength characters, line breaks and other control
// characters turned into blanks (a line break would split the suffix block's line).
std::string RemarkStoredText(const std::string& text);

// Asks for the text (the comment dialog, editable, empty); false unless confirmed with OK.
using RemarkTextQuestion = std::function<bool(std::string* text)>;

// Command 32908 on the record's current page; the geometry's origin without the collimation
// offset. 1 when a remark was stored.
int RunTextRemarkTool(ImageRecord* record, const ToolGeometry& geometry, ToolView* view,
                      const RemarkTextQuestion& askText);

}  // namespace measure
