#pragma once
// The one way a coded message reaches the user: "<code>\n<text>" in a box over the main
// window. Every subsystem reports through these instead of assembling the box itself.
#include <string>

#include "platform/message_box.h"

namespace kv {

// The English text and the caption go through the catalogue; an empty caption shows none.
// Returns the button pressed.
int ShowCodedMessage(const char* code, const char* text, const char* caption = "ERROR",
                     unsigned type = platform::MB_OK);

// For a text already translated and filled (values put into a translated format); the
// caption still goes through the catalogue.
int ShowCodedText(const char* code, const std::string& shownText, const char* caption = "ERROR",
                  unsigned type = platform::MB_OK);

// A caption shown as it is, not through the catalogue: the program's display name, a path.
struct ShownCaption {
    std::string text;
};
int ShowCodedMessage(const char* code, const char* text, const ShownCaption& caption, unsigned type = platform::MB_OK);
int ShowCodedText(const char* code, const std::string& shownText, const ShownCaption& caption,
                  unsigned type = platform::MB_OK);

// As ShowCodedMessage and ShowCodedText, with the coded text written to the protocol first.
int LogCodedMessage(const char* code, const char* text, const char* caption = "ERROR", unsigned type = platform::MB_OK);
int LogCodedText(const char* code, const std::string& shownText, const char* caption = "ERROR",
                 unsigned type = platform::MB_OK);

// "<code>\n<text>" as the boxes show it: only the text without a code, only the code without
// a text. Never cut, unlike FormatMessageCode's buffer.
std::string CodedBoxText(const char* code, const std::string& shownText);

}  // namespace kv
