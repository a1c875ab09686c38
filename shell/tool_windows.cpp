/*
 * Keeps one record per window class in a process-wide table and drives each window through its
 * bound callbacks. Binding and showing create a missing record, while querying, repainting and
 * hiding only look it up and so leave the table unchanged for an unknown class. The shown flag
 * decides whether a create or destroy callback runs.
 */
#include "shell/tool_windows.h"

#include <map>
#include <memory>

#include "base/protocol_log.h"

namespace shell {
namespace {

std::map<std::string, std::unique_ptr<ToolWindow>>& ToolWindowTable() {
    static std::map<std::string, std::unique_ptr<ToolWindow>> table;
    return table;
}

}  // namespace

ToolWindow& ToolWindowOf(const std::string& windowClass) {
    auto& slot = ToolWindowTable()[windowClass];
    if (!slot) {
        slot = std::make_unique<ToolWindow>();
        slot->windowClass = windowClass;
    }
    return *slot;
}

void BindToolWindow(const std::string& windowClass, std::function<bool()> create, std::function<void()> destroy) {
    ToolWindow& w = ToolWindowOf(windowClass);
    w.create = std::move(create);
    w.destroy = std::move(destroy);
}

bool ToolWindowShown(const std::string& windowClass) {
    const auto it = ToolWindowTable().find(windowClass);
    return it != ToolWindowTable().end() && it->second->shown;
}

void BindToolWindowRepaint(const std::string& windowClass, std::function<void()> repaint) {
    ToolWindowOf(windowClass).repaint = std::move(repaint);
}

void RepaintToolWindow(const std::string& windowClass) {
    const auto it = ToolWindowTable().find(windowClass);
    if (it != ToolWindowTable().end() && it->second->shown && it->second->repaint) it->second->repaint();
}

bool ShowToolWindow(const std::string& windowClass) {
    ToolWindow& w = ToolWindowOf(windowClass);
    if (w.shown) return true;
    if (!w.create) {
        kv::WriteProtocol(("ShowToolWindow: no window bound for " + windowClass).c_str());
        return false;
    }
    // The flag is set only after create returns, so a repaint requested from inside it is dropped.
    w.shown = w.create();
    return w.shown;
}

void HideToolWindow(const std::string& windowClass) {
    const auto it = ToolWindowTable().find(windowClass);
    if (it == ToolWindowTable().end() || !it->second->shown) return;
    ToolWindow& w = *it->second;
    // Cleared before the callback, so a destroy that calls HideToolWindow again returns at once.
    w.shown = false;
    if (w.destroy) w.destroy();
}

bool ToggleToolWindow(const std::string& windowClass) {
    if (ToolWindowShown(windowClass)) {
        HideToolWindow(windowClass);
        return false;
    }
    return ShowToolWindow(windowClass);
}

void DestroyAllToolWindows() {
    // Hiding keeps the entries, so the loop stays valid; a destroy callback must not call
    // ResetToolWindows.
    for (auto& [name, w] : ToolWindowTable()) HideToolWindow(name);
}

// Runs no destroy callback and leaves references from ToolWindowOf dangling.
void ResetToolWindows() { ToolWindowTable().clear(); }

}  // namespace shell
