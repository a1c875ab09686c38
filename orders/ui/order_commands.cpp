/*
 * Hooks the order commands onto the shell's command bus and carries out the assignment of a
 * handed-over image. That path runs from the bus through the picture wait dialog, whose result and
 * selection set up the order list in image mode, to opening the image as a document. A cancelled
 * wait, a cancelled list or a list without orders closes the main frame instead.
 */
#include "orders/ui/order_commands.h"

#include "base/coded_message.h"
#include "base/protocol_log.h"
#include "orders/order_waiting.h"
#include "orders/ui/order_wait_dialogs.h"
#include "orders/ui/worklist_dialog.h"
#include "orders/ui/worklist_settings_dialog.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "orders/worklist_query.h"
#include "platform/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/shell_state.h"

namespace orders::ui {
namespace {

// The expected end of a run in the image-assignment mode: nothing asked, nothing saved.
void OcEndRunWithoutQuestions() {
    // Both flags belong to the shell and are set first, so that they already hold while the main
    // frame closes.
    shell::SuspendArrangement = 1;
    shell::ProgramClosing = 1;
    shell::CloseMainFrame(false);
}

void OcNextXrayOrder(platform::ui::CWnd* frame) {
    auto* mdi = dynamic_cast<platform::ui::CMDIFrameWnd*>(frame);
    platform::ui::CMDIChildWnd* active = mdi ? mdi->MDIGetActive() : nullptr;
    // An active child with a view blocks the step; with no child, or a frame that is not an MDI
    // frame, the command is sent.
    if (active && active->GetActiveView()) return;
    shell::SendFrameCommand(shell::kNextAcquisitionStepCommand);
}

// The handed-over image in the work root's "temp" folder; empty without a plain name.
std::string OcHandedOverImagePath(const PictureSelection& selection) {
    std::string path;
    if (!platform::IsPlainName(selection.imageName) ||
        !platform::ConfinedPath(shell::RootPath("temp"), selection.imageName, &path))
        return {};
    // An empty path makes AssignHandedOverImage log the case and open nothing.
    return path;
}

}  // namespace

void AssignHandedOverImage(platform::ui::CWnd* frame, int waitResult, const PictureSelection& selection) {
    if (waitResult != 0 && waitResult != 1) {
        OcEndRunWithoutQuestions();
        return;
    }
    CRntAuftr list(frame);
    list.imageMode = true;
    // After 0 the list is narrowed to the selection's patient; after 1 the user asked for the
    // existing lists, so all orders are shown although the patient fields are filled too.
    list.filter.showAll = waitResult == 1;
    list.filter.surname = selection.surname;
    list.filter.firstName = selection.firstName;
    list.filter.birthDate = selection.birthDate;
    const int result = static_cast<int>(list.DoModal());
    if (result == CRntAuftr::kCancelled) {
        OcEndRunWithoutQuestions();
    } else if (result == CRntAuftr::kNoOrders) {
        kv::ShowCodedMessage(waitResult == 1 ? "11630" : "11024", "Worklist cannot be read!",
                             kv::ShownCaption{shell::ProgramDisplayName});
        OcEndRunWithoutQuestions();
    } else if (result == CRntAuftr::kTaken) {
        const std::string path = OcHandedOverImagePath(selection);
        platform::ui::CWinApp* application = platform::ui::AfxGetApp();
        if (path.empty() || !application) {
            kv::WriteProtocol("Image assignment: no plain image name in pselect.ini, nothing opened");
            // Unlike the cancelled cases, this leaves the main frame open.
            return;
        }
        application->OpenDocumentFile(path.c_str());
    }
}

void RegisterOrderCommandArms(platform::ui::CWnd* frame) {
    RegisterJournalServices();
    BindWorklistQueryService();
    shell::RegisterCommandArm(shell::kWorklistInfoCommand, [](const shell::CommandCall&) { ToggleWorklistInfoWindow(); });
    // The frame pointer is captured as it is, so the frame must outlive the registered arms.
    shell::RegisterCommandArm(shell::kNextXrayOrderCommand, [frame](const shell::CommandCall&) { OcNextXrayOrder(frame); });
    shell::RegisterCommandArm(shell::kAssignImageCommand, [frame](const shell::CommandCall&) {
        PictureSelection selection;
        const int waitResult = RunPictureOrderWaitDialog(frame, &selection);
        AssignHandedOverImage(frame, waitResult, selection);
    });
}

}  // namespace orders::ui
