#pragma once
// The modeless tool windows of the main frame: one object per window class, process-wide, each
// with its "shown" flag. The module that owns a window binds how it is created and destroyed;
// the main frame's arms toggle them and the shutdown destroys those still shown.
#include <functional>
#include <string>
#include <vector>

namespace shell {

struct ToolWindow {
    std::string windowClass;  // "CRntGrad", "CBildPara", ...
    bool shown = false;
    // Creates the window with the main frame as parent; false when it could not be made.
    std::function<bool()> create;
    std::function<void()> destroy;
    std::function<void()> repaint;  // optional: paints the shown window anew
};

// The one object of the class (made on first use, unbound and hidden).
ToolWindow& ToolWindowOf(const std::string& windowClass);
// Binds creation and destruction of the class's window.
void BindToolWindow(const std::string& windowClass, std::function<bool()> create, std::function<void()> destroy);
bool ToolWindowShown(const std::string& windowClass);
// How the shown window is painted anew, and that repaint (nothing when hidden or unbound).
void BindToolWindowRepaint(const std::string& windowClass, std::function<void()> repaint);
void RepaintToolWindow(const std::string& windowClass);
// Creates the window; nothing when it is shown already. An unbound class writes a protocol
// line and stays hidden. The shown flag afterwards.
bool ShowToolWindow(const std::string& windowClass);
// Destroys the window when it is shown.
void HideToolWindow(const std::string& windowClass);
// Destroys it when shown, else creates it; the shown flag afterwards.
bool ToggleToolWindow(const std::string& windowClass);
// Destroys every window still shown (the shutdown); the classes stay bound.
void DestroyAllToolWindows();
// Forgets every class (tests).
void ResetToolWindows();

}  // namespace shell
