#pragma once
// Clipboard texts exchanged with the partner program. The owner window is kept in the
// signatures for the callers; the platform clipboard needs none.
#include <cstddef>

namespace kv {

// The clipboard text cut to size - 1 characters; the OEM-text format is preferred
// (*oemFlag 1), else plain text (*oemFlag 0). Empty when size is 1 or less, when neither
// format is present or the clipboard cannot be read. Returns the length written.
int GetClipboardText(const void* owner, char* destination, std::size_t size, int* oemFlag);
// Empties the clipboard and puts the text as OEM text (oemFlag set) or plain text.
// 1 when the text was put.
int SetClipboardText(const void* owner, const char* text, int oemFlag);
// Empties the clipboard; 1 on success.
int ClearClipboard(const void* owner);

}  // namespace kv
