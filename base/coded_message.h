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

}  // namespace kv
