/*
 * Keeps a single modeless window that asks the user to wait during a fetch. Showing it first makes
 * sure its template is registered, then creates the window over the main window and paints it at
 * once. Hiding it destroys the window and the object, and may be called when nothing is shown.
 */
#include "patient/ui/intake_wait_window.h"

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "base/protocol_log.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/window_messages.h"

namespace patient::ui {

namespace {

constexpr platform::UINT kIntakeWaitTemplate = 151;

const char kIntakeWaitTemplateText[] =
    "DIALOG 151 | KOLVANTO\n"
    "- | label | Please wait until all images have been\n"
    "- | label | transferred to this workstation\n"
    "END\n";

void EnsureIntakeWaitTemplate() {
    // A template already registered under this number is kept, so repeated calls parse nothing
    // again.
    if (platform::ui::FindDialogTemplate(kIntakeWaitTemplate)) return;
    std::vector<platform::ui::DialogTemplate> templates;
    std::string error;
    if (!platform::ui::ParseDialogTemplates(kIntakeWaitTemplateText, &templates, &error) || templates.empty()) {
        kv::WriteProtocol(("Intake wait window: " + error).c_str());
        return;
    }
    platform::ui::RegisterDialogTemplate(templates.front());
}

std::unique_ptr<platform::ui::CDialog>& IntakeWaitWindow() {
    static std::unique_ptr<platform::ui::CDialog> window;
    return window;
}

}  // namespace

void ShowIntakeWaitWindow(bool show) {
    std::unique_ptr<platform::ui::CDialog>& window = IntakeWaitWindow();
    if (!show) {
        // The native window is destroyed while its object still exists; the object is released
        // afterwards.
        if (window && window->GetSafeHwnd()) window->DestroyWindow();
        window.reset();
        return;
    }
    EnsureIntakeWaitTemplate();
    window = std::make_unique<platform::ui::CDialog>(kIntakeWaitTemplate, platform::ui::AfxGetMainWnd());
    if (!window->Create(kIntakeWaitTemplate, platform::ui::AfxGetMainWnd())) {
        // A failed creation leaves no half-made object behind, and the fetch goes on without a
        // window.
        window.reset();
        return;
    }
    window->ShowWindow(platform::SW_SHOW);
    // The fetch that follows blocks the loop: paint the window first.
    QCoreApplication::processEvents();
}

}  // namespace patient::ui
