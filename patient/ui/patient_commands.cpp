#include "patient/ui/patient_commands.h"

#include "patient/patient_intake.h"
#include "patient/ui/intake_wait_window.h"
#include "patient/ui/patient_entry_dialogs.h"
#include "platform/ui/frames.h"
#include "document/kolvan32_doc.h"
#include "platform/ui/application.h"
#include "platform/ui/wnd.h"
#include "platform/window_messages.h"
#include "shell/command_bus.h"

namespace patient::ui {
namespace {

constexpr unsigned kPatientIntakeCommand = 10011;
constexpr unsigned kImageAssignmentCommand = 32952;
constexpr unsigned kXrayStationCommand = 10002;

IntakeFrame FrameOfIntake(platform::ui::CWnd* frame) {
    using platform::ui::CWnd;
    IntakeFrame intake;
    intake.openDocument = [](const char* path) {
        platform::ui::CWinApp* app = platform::ui::AfxGetApp();
        return app && app->OpenDocumentFile(path) != nullptr;
    };
    intake.waitWindow = ShowIntakeWaitWindow;
    intake.closeProgram = [frame] { frame->PostMessage(platform::WM_CLOSE); };
    intake.bringToFront = [frame] {
        const platform::UINT keep = platform::SWP_NOMOVE | platform::SWP_NOSIZE;
        frame->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, keep);
        frame->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, keep);
        frame->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, keep | platform::SWP_SHOWWINDOW);
    };
    return intake;
}

}  // namespace

void RegisterPatientCommandArms(platform::ui::CWnd* frame) {
    app::RegisterCommandArm(kPatientIntakeCommand, [frame](const app::CommandCall&) {
        RunPatientIntake(FrameOfIntake(frame));
    });
    // The assignment takes over, then the id goes on to the framework's route.
    app::RegisterCommandArm(kImageAssignmentCommand, [frame](const app::CommandCall&) {
        RunImageAssignmentPrompt([frame] { frame->SendMessage(platform::WM_COMMAND, kXrayStationCommand, 0); });
    }, true);
    RegisterPatientEntryArm(frame, [frame] {
        auto* main = dynamic_cast<platform::ui::CFrameWnd*>(frame);
        return main ? dynamic_cast<CKolvan32Doc*>(main->GetActiveDocument()) : nullptr;
    });
}

}  // namespace patient::ui
