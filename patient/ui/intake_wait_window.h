#pragma once
// Window 151: asks the user to wait while the patient's archived images are fetched.
namespace patient::ui {

// Shows the window modeless over the main window (true) or closes it (false).
void ShowIntakeWaitWindow(bool show);

}  // namespace patient::ui
