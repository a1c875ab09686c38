/*
 * Connects the patient commands to the dialogs and routines that carry them out. Registration
 * stores handlers that capture the main window's pointer, so that window has to outlive them. The
 * active document is looked up when a command or menu update runs and is never kept from
 * registration. Handlers pass window actions down as callbacks, and some send a further command
 * through the frame instead of calling its code directly. The update entries are built separately
 * and handed to the caller for its message map.
 */
#include "patient/ui/patient_commands.h"

#include "document/kolvan32_doc.h"
#include "patient/image_assignment.h"
#include "patient/patient_intake.h"
#include "patient/ui/brief_findings_dialog.h"
#include "patient/ui/info_dialogs.h"
#include "patient/ui/intake_wait_window.h"
#include "patient/ui/patient_choosers.h"
#include "patient/ui/patient_entry_dialogs.h"
#include "patient/ui/waiting_images_dialog.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "platform/ui/wnd.h"
#include "platform/window_messages.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"

namespace patient::ui {
namespace {

// Null comes back for a null window, a window that is no frame, a frame without a document and a
// document of another type, so callers need to handle just that one case.
CKolvan32Doc* ActiveDocumentOf(platform::ui::CWnd* frame) {
    auto* f = dynamic_cast<platform::ui::CFrameWnd*>(frame);
    return f ? dynamic_cast<CKolvan32Doc*>(f->GetActiveDocument()) : nullptr;
}

// False covers both a missing application object and a file that gave no document.
bool OpenThroughFramework(const char* path) {
    platform::ui::CWinApp* app = platform::ui::AfxGetApp();
    return app && app->OpenDocumentFile(path) != nullptr;
}

// Entering the topmost band and leaving it again lifts the window above other programs' windows
// without keeping it there. The last call puts it at the top of the normal band and also shows it
// if it was hidden.
void BringFrameToFront(platform::ui::CWnd* frame) {
    using platform::ui::CWnd;
    const platform::UINT keep = platform::SWP_NOMOVE | platform::SWP_NOSIZE;
    frame->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, keep);
    frame->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, keep);
    frame->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, keep | platform::SWP_SHOWWINDOW);
}

// The converter's window sits at the main window's client area. The main window is looked up
// at each call: the archiving may call the assignment while the frame goes.
ConverterFrame ConverterFrameOfMainWindow() {
    using platform::ui::CWnd;
    ConverterFrame converter;
    converter.position = [](int* x, int* y) {
        platform::CPoint corner;
        // Turns the corner from client into screen coordinates, which the caller receives through
        // the two pointers.
        if (CWnd* frame = platform::ui::AfxGetMainWnd()) frame->ClientToScreen(&corner);
        *x = corner.x;
        *y = corner.y;
    };
    converter.repaint = [] {
        if (CWnd* frame = platform::ui::AfxGetMainWnd()) {
            frame->Invalidate();
            // Invalidate only marks the area; UpdateWindow makes the paint happen now instead of
            // when the message queue runs dry.
            frame->UpdateWindow();
        }
    };
    converter.bringToFront = [] {
        if (CWnd* frame = platform::ui::AfxGetMainWnd()) BringFrameToFront(frame);
    };
    // Unlike bringToFront, true leaves the window topmost until a later call with false. That call
    // drops it to the normal band and raises it there, without showing a hidden window.
    converter.topmostBand = [](bool topmost) {
        CWnd* frame = platform::ui::AfxGetMainWnd();
        if (!frame) return;
        const platform::UINT keep = platform::SWP_NOMOVE | platform::SWP_NOSIZE;
        if (topmost) {
            frame->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, keep);
            return;
        }
        frame->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, keep);
        frame->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, keep);
    };
    return converter;
}

IntakeFrame FrameOfIntake(platform::ui::CWnd* frame) {
    IntakeFrame intake;
    intake.openDocument = OpenThroughFramework;
    intake.waitWindow = ShowIntakeWaitWindow;
    // Posted, not sent: the close waits in the queue, so the intake code that asked for it can
    // return first.
    intake.closeProgram = [frame] { frame->PostMessage(platform::WM_CLOSE); };
    intake.bringToFront = [frame] { BringFrameToFront(frame); };
    return intake;
}

}  // namespace

void RegisterPatientCommandArms(platform::ui::CWnd* frame) {
    shell::RegisterCommandArm(shell::kPatientIntakeCommand, [frame](const shell::CommandCall&) {
        RunPatientIntake(FrameOfIntake(frame));
    });
    // The assignment takes over, then the id goes on to the framework's route.
    shell::RegisterCommandArm(shell::kImageAssignmentCommand, [frame](const shell::CommandCall&) {
        // SendMessage returns only after the command has been handled, so the prompt code resumes
        // once that is done.
        RunImageAssignmentPrompt([frame] { frame->SendMessage(platform::WM_COMMAND, shell::kXrayStationCommand, 0); });
    }, true);
    RegisterPatientEntryArm(frame, [frame] { return ActiveDocumentOf(frame); });
    RegisterDatabaseCommandArms(frame);
    shell::RegisterCommandArm(shell::kListSavedImagesCommand, [frame](const shell::CommandCall&) {
        RunListSavedImages(OpenThroughFramework, [frame] { frame->UpdateWindow(); });
    });
    shell::RegisterCommandArm(shell::kOpenReportCommand,
                            [frame](const shell::CommandCall&) { RunOpenReport(ActiveDocumentOf(frame)); });
    shell::RegisterCommandArm(shell::kBriefDiagnosisCommand,
                            [frame](const shell::CommandCall&) { RunBriefFindings(ActiveDocumentOf(frame)); });
    shell::RegisterCommandArm(shell::kWaitingListCommand, [frame](const shell::CommandCall&) { RunWaitForImages(frame); });
}

void RegisterDatabaseCommandArms(platform::ui::CWnd* frame) {
    // The converter gets its window callbacks before the two commands are registered.
    BindConverterFrame(ConverterFrameOfMainWindow());
    shell::RegisterCommandArm(shell::kAssignInDatabaseCommand, [frame](const shell::CommandCall&) {
        // The second argument lets the assignment start the patient intake by sending its command
        // to the main window.
        OnAssignImageInDatabase(ActiveDocumentOf(frame),
                                [frame] { frame->SendMessage(platform::WM_COMMAND, shell::kPatientIntakeCommand, 0); });
    });
    shell::RegisterCommandArm(shell::kArchivedInDatabaseCommand, [frame](const shell::CommandCall&) {
        OnArchivedImagesInDatabase(ActiveDocumentOf(frame), OpenThroughFramework, ShowIntakeWaitWindow);
    });
}

std::vector<platform::MessageMapEntry> PatientUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    // Three entries are filled by index and two more appended, giving five. Each covers a single
    // command, so its first and last id are equal. The lambdas copy activeDocument because they
    // outlive this call.
    std::vector<platform::MessageMapEntry> entries(3);
    entries[0].firstId = entries[0].lastId = shell::kAssignInDatabaseCommand;
    entries[0].update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        ui.Enable(AssignImageInDatabaseEnabled(activeDocument(target)));
    };
    entries[1].firstId = entries[1].lastId = shell::kArchivedInDatabaseCommand;
    entries[1].update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        ui.Enable(ArchivedImagesInDatabaseEnabled(activeDocument(target)));
    };
    entries[2].firstId = entries[2].lastId = shell::kListSavedImagesCommand;
    // Needs no document: this command depends on the shell's mode alone.
    entries[2].update = [](platform::CCmdTarget&, platform::CCmdUI& ui) { OnUpdateListSavedImages(&ui); };
    entries.push_back(EditPatientUpdateEntry(activeDocument));
    entries.push_back(OcrUpdateEntry());
    return entries;
}

}  // namespace patient::ui
