#pragma once
// The measurement value strip ("CMessanzeige"): a modeless tool window the view's measuring
// tools show while they run, with a caption and one line of text. The window itself is bound
// by the GUI (tool window and text sink); unbound, these do nothing.
#include <functional>
#include <string>

namespace measure {

inline constexpr const char* kValueStripClass = "CMessanzeige";

struct ValueStripSink {
    std::function<void(const std::string&)> setCaption;  // 1252
    std::function<void(const std::string&)> setText;     // 1252, field 2036
};
void BindValueStripSink(ValueStripSink sink);

// Creates the strip when it is not shown; true when it is shown afterwards.
bool ShowValueStrip();
bool ValueStripShown();
// Nothing while the strip is not shown.
void SetValueStripCaption(const std::string& text);
void SetValueStripText(const std::string& text);
// Destroys the strip when it is shown.
void HideValueStrip();

}  // namespace measure
