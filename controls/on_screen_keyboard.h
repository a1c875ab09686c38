#pragma once
// The on-screen keyboard of touch-screen workstations: the outside program Click-N-Type in
// "click-n-type/" of the program folder, started, shown, minimised and closed through its
// windows. Its own behaviour is outside the program. Nothing happens unless
// TouchScreenEnabled, except closing.
#include "shell/settings_startup.h"

namespace controls {

// [Screen] "touchscreen" as read at start-up (0 when the keyboard program is missing).
inline int& TouchScreenEnabled = shell::Screen.touchscreen;

// Finds the keyboard's main window, else starts the program and looks again after 20 ms; the
// window found is hidden. The hide request's result, 0 when off or not found.
int StartOnScreenKeyboard();
// Restores the keyboard form.
void ShowOnScreenKeyboard();
// Minimises the keyboard form; 0 when off or the form is missing.
int MinimizeOnScreenKeyboard();
// Asks the keyboard's main window to close, whatever the setting.
void CloseOnScreenKeyboard();

}  // namespace controls
