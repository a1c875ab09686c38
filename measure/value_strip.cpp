/*
 * Passes captions and texts for the measurement strip to functions bound by the GUI and asks the
 * tool windows to show or hide it, so that measuring code needs no window class.
 */
#include "measure/value_strip.h"

#include <utility>

#include "shell/tool_windows.h"

namespace measure {

namespace {

ValueStripSink& VsSink() {
    static ValueStripSink sink;
    return sink;
}

}  // namespace

void BindValueStripSink(ValueStripSink sink) { VsSink() = std::move(sink); }

bool ShowValueStrip() { return shell::ShowToolWindow(kValueStripClass); }

bool ValueStripShown() { return shell::ToolWindowShown(kValueStripClass); }

void SetValueStripCaption(const std::string& text) {
    // An unset std::function would throw when called.
    if (ValueStripShown() && VsSink().setCaption) VsSink().setCaption(text);
}

void SetValueStripText(const std::string& text) {
    if (ValueStripShown() && VsSink().setText) VsSink().setText(text);
}

void HideValueStrip() { shell::HideToolWindow(kValueStripClass); }

}  // namespace measure
