#include "platform/clipboard.h"

#include <mutex>

namespace platform {
namespace {

std::mutex mutex;
ClipboardBinding binding;
// Serves while nothing is bound.
std::optional<std::string> localText;
std::optional<std::string> localOem;

ClipboardBinding Current() {
    std::lock_guard lock(mutex);
    return binding;
}

}  // namespace

void BindClipboard(ClipboardBinding b) {
    std::lock_guard lock(mutex);
    binding = std::move(b);
}

void UnbindClipboard() { BindClipboard({}); }

bool SetClipboardText(const std::string& text) {
    if (auto b = Current(); b.setText) return b.setText(text);
    std::lock_guard lock(mutex);
    localText = text;
    localOem.reset();
    return true;
}

std::optional<std::string> GetClipboardText() {
    if (auto b = Current(); b.getText) return b.getText();
    std::lock_guard lock(mutex);
    return localText;
}

bool SetClipboardOemText(const std::string& oemText) {
    if (auto b = Current(); b.setOemText) return b.setOemText(oemText);
    std::lock_guard lock(mutex);
    localOem = oemText;
    localText = oemText;
    return true;
}

std::optional<std::string> GetClipboardOemText() {
    if (auto b = Current(); b.getOemText) return b.getOemText();
    std::lock_guard lock(mutex);
    return localOem;
}

bool ClearClipboard() {
    if (auto b = Current(); b.clear) return b.clear();
    std::lock_guard lock(mutex);
    localText.reset();
    localOem.reset();
    return true;
}

}  // namespace platform
