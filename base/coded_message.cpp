/*
 * Joins a code and its text and shows them in a message box, optionally writing them to the
 * protocol first. The message variants translate the English text and pass it to the text
 * variants; a plain caption is translated there and wrapped, and the ShownCaption overload of
 * ShowCodedText alone opens the box.
 */
#include "base/coded_message.h"

#include "base/message_text.h"
#include "base/protocol_log.h"

namespace kv {
namespace {

std::string TranslatedCaption(const char* caption) { return caption && *caption ? Translate(caption) : ""; }

const char* Translated(const char* text) { return Translate(text ? text : ""); }

}  // namespace

std::string CodedBoxText(const char* code, const std::string& shownText) {
    const bool hasCode = code && *code;
    if (!hasCode) return shownText;
    // A null code and "" both count as none; with the text empty too, the result is empty.
    if (shownText.empty()) return code;
    return std::string(code) + '\n' + shownText;
}

int ShowCodedText(const char* code, const std::string& shownText, const ShownCaption& caption, unsigned type) {
    return platform::MessageBox(CodedBoxText(code, shownText), caption.text, type);
}

int ShowCodedText(const char* code, const std::string& shownText, const char* caption, unsigned type) {
    // The wrapped caption selects the ShownCaption overload, which does not translate it again.
    return ShowCodedText(code, shownText, ShownCaption{TranslatedCaption(caption)}, type);
}

int ShowCodedMessage(const char* code, const char* text, const char* caption, unsigned type) {
    return ShowCodedText(code, Translated(text), caption, type);
}

int ShowCodedMessage(const char* code, const char* text, const ShownCaption& caption, unsigned type) {
    return ShowCodedText(code, Translated(text), caption, type);
}

int LogCodedText(const char* code, const std::string& shownText, const char* caption, unsigned type) {
    // Written before the box opens, so the entry does not wait for the user's answer.
    WriteProtocol(CodedBoxText(code, shownText).c_str());
    return ShowCodedText(code, shownText, caption, type);
}

int LogCodedMessage(const char* code, const char* text, const char* caption, unsigned type) {
    return LogCodedText(code, Translated(text), caption, type);
}

}  // namespace kv
