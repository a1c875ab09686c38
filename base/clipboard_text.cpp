/*
 * Moves text between fixed-size C buffers and the platform clipboard, reading the OEM format first
 * and plain text as fallback. The owner argument is ignored throughout.
 */
#include "base/clipboard_text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/clipboard.h"

namespace kv {

int GetClipboardText(const void*, char* destination, std::size_t size, int* oemFlag) {
    if (oemFlag) *oemFlag = 0;
    if (!destination || size == 0) return 0;
    // Terminated before the clipboard is read, so a return without text leaves an empty string.
    destination[0] = '\0';
    if (size <= 1) return 0;
    int oem = 1;
    std::optional<std::string> text = platform::GetClipboardOemText();
    if (!text) {
        oem = 0;
        text = platform::GetClipboardText();
    }
    if (!text) return 0;
    // A text with an embedded zero ends there, as the clipboard's C text would.
    std::size_t n = std::min(std::strlen(text->c_str()), size - 1);
    // With size 5, "ABCDEFG" gives n = 4: "ABCD" and the terminator.
    std::memcpy(destination, text->data(), n);
    destination[n] = '\0';
    if (oemFlag) *oemFlag = oem;
    return static_cast<int>(n);
}

int SetClipboardText(const void*, const char* text, int oemFlag) {
    if (!platform::ClearClipboard()) return 0;
    // A null text still empties the clipboard, although 0 is returned.
    if (!text) return 0;
    const bool ok = oemFlag ? platform::SetClipboardOemText(text) : platform::SetClipboardText(text);
    return ok ? 1 : 0;
}

int ClearClipboard(const void*) { return platform::ClearClipboard() ? 1 : 0; }

}  // namespace kv
