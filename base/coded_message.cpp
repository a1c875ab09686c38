#include "base/coded_message.h"

#include "base/message_text.h"

namespace kv {

int ShowCodedText(const char* code, const std::string& shownText, const char* caption,
                  unsigned type) {
    const std::string shownCaption = caption && *caption ? Translate(caption) : "";
    return platform::MessageBox(FormatMessageCode(code, shownText.c_str()), shownCaption, type);
}

int ShowCodedMessage(const char* code, const char* text, const char* caption, unsigned type) {
    return ShowCodedText(code, Translate(text ? text : ""), caption, type);
}

}  // namespace kv
