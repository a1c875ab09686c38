#pragma once
// The progress and status display (app/progress_status.h) bound to its windows: the main
// frame's status bar once it exists, and the progress dialog before that.
namespace controls::ui {
class CMyStatusbar;
class CFortschritt;
}  // namespace controls::ui

namespace app::ui {

// The main frame's status bar; set when the main frame creates it, for the rest of the run.
extern controls::ui::CMyStatusbar* MainStatusBar;

// The process-wide progress dialog (its window exists only while a progress shows in it).
controls::ui::CFortschritt& ProgressDialog();

// Binds ShowProgress and SetStatusBarText to these windows. The dialog needs the main frame
// as its parent: without a main window no progress dialog is shown.
void BindProgressDisplay();

}  // namespace app::ui
