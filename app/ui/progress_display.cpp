/*
 * Connects the shell's progress and status reporting to the status bar and the progress dialog
 * through a set of callbacks. Each callback looks up its window when it is called, so the binding
 * can be made before either window exists. A missing status bar gives 0, and a missing dialog
 * window makes the position and destroy calls do nothing.
 */
#include "app/ui/progress_display.h"

#include <utility>

#include "controls/ui/progress_dialog.h"
#include "controls/ui/status_bar.h"
#include "platform/ui/application.h"
#include "shell/progress_status.h"

namespace app::ui {

controls::ui::CMyStatusbar* MainStatusBar = nullptr;

controls::ui::CFortschritt& ProgressDialog() {
    // Lives to the end of the process; its window goes with the main frame.
    static auto* dialog = new controls::ui::CFortschritt;
    return *dialog;
}

void BindProgressDisplay() {
    shell::ProgressStatusSink sink;
    sink.statusBarExists = [] { return MainStatusBar && MainStatusBar->GetSafeHwnd() != 0; };
    sink.setStatusText = [](const char* text) { return MainStatusBar ? MainStatusBar->SetStatusText(text) : 0; };
    sink.progressDialogExists = [] { return ProgressDialog().GetSafeHwnd() != 0; };
    sink.createProgressDialog = [] {
        platform::ui::CWnd* main = platform::ui::AfxGetMainWnd();
        if (!main) return;
        main->SetForegroundWindow();
        ProgressDialog().Create(controls::ui::CFortschritt::IDD, main);
    };
    sink.setProgressPosition = [](int percent) {
        if (ProgressDialog().GetSafeHwnd()) ProgressDialog().ProgressBar().SetPos(percent);
    };
    // Only the window goes; the dialog object stays, so a later progress can create its window
    // again.
    sink.destroyProgressDialog = [] {
        if (ProgressDialog().GetSafeHwnd()) ProgressDialog().DestroyWindow();
    };
    shell::BindProgressStatusSink(std::move(sink));
}

}  // namespace app::ui
