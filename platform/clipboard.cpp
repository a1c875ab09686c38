/*
 * Sends each clipboard operation to its bound callback, or to in-process strings when that
 * callback is empty. The choice is made per operation, so a partly filled binding mixes both
 * stores. One mutex guards the binding and the strings.
 */
#include "platform/clipboard.h"

#include <mutex>

namespace platform {
namespace {

std::mutex clipboardMutex;
ClipboardBinding binding;
// Serves while nothing is bound.
std::optional<std::string> localText;
std::optional<std::string> localOem;

ClipboardBinding Current() {
    // Returning a copy lets the callback run after the mutex is released, so it may call these
    // functions itself without deadlocking.
    std::lock_guard lock(clipboardMutex);
    return binding;
}

}  // namespace

void BindClipboard(ClipboardBinding b) {
    std::lock_guard lock(clipboardMutex);
    binding = std::move(b);
}

void UnbindClipboard() { BindClipboard({}); }

bool SetClipboardText(const std::string& text) {
    if (auto b = Current(); b.setText) return b.setText(text);
    std::lock_guard lock(clipboardMutex);
    localText = text;
    // New plain text drops the OEM form, which would otherwise still hold the previous content.
    localOem.reset();
    return true;
}

std::optional<std::string> GetClipboardText() {
    if (auto b = Current(); b.getText) return b.getText();
    std::lock_guard lock(clipboardMutex);
    return localText;
}

bool SetClipboardOemText(const std::string& oemText) {
    if (auto b = Current(); b.setOemText) return b.setOemText(oemText);
    std::lock_guard lock(clipboardMutex);
    localOem = oemText;
    localText = oemText;
    return true;
}

std::optional<std::string> GetClipboardOemText() {
    if (auto b = Current(); b.getOemText) return b.getOemText();
    std::lock_guard lock(clipboardMutex);
    return localOem;
}

bool ClearClipboard() {
    if (auto b = Current(); b.clear) return b.clear();
    std::lock_guard lock(clipboardMutex);
    localText.reset();
    localOem.reset();
    return true;
}

}  // namespace platform
