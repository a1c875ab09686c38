#pragma once
// The clipboard, as a core interface the GUI binds (QClipboard). Texts are 1252 bytes.
// OEM text is kept as "application/x-kolvanto-oemtext" beside the plain text.
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct ClipboardBinding {
    std::function<bool(const std::string& text)> setText;          // plain text (1252)
    std::function<std::optional<std::string>()> getText;           // nullopt: no text
    std::function<bool(const std::string& oemText)> setOemText;    // OEM bytes, plus plain text
    std::function<std::optional<std::string>()> getOemText;
    std::function<bool()> clear;
};

// Unbound, an in-process clipboard serves (tests, unattended runs).
void BindClipboard(ClipboardBinding binding);
void UnbindClipboard();

bool SetClipboardText(const std::string& text);
std::optional<std::string> GetClipboardText();
bool SetClipboardOemText(const std::string& oemText);
std::optional<std::string> GetClipboardOemText();
bool ClearClipboard();

}  // namespace platform
