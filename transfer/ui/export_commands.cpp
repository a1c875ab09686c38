/*
 * Connects the export and partner commands to the functions that carry them out.
 * RegisterExportCommandArms stores one handler per command; those that work on an image ask
 * activeDocument when the command runs, so they act on the document active then and not at
 * registration. ExportUpdateEntries supplies the matching enabled states for the dental export and
 * the stick copy. Partner questions arrive as a number in lParam and go through AnswerQuestion to
 * the function that builds the reply.
 */
#include "transfer/ui/export_commands.h"

#include "base/clipboard_text.h"
#include "base/file_utils.h"
#include "document/kolvan32_doc.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/wnd.h"
#include "platform/wait_cursor.h"
#include "platform/window_messages.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "transfer/image_export.h"
#include "transfer/partner_requests.h"
#include "transfer/ui/mail_command.h"
#include "transfer/ui/partner_commands.h"

namespace transfer::ui {
namespace {

// Length of one wait for the sender. The frame repaints after each, so a sender that runs for two
// seconds gives about four repaints.
constexpr int kRepaintMs = 500;

// Writes the image as a JPEG, runs the sender on it and waits for its end before clearing the
// export folder. The command does not return until the sender has closed, which is why the wait is
// cut into slices with a repaint between them.
void SendToTeqBox(platform::ui::CWnd* frame, CKolvan32Doc* doc) {
    if (shell::OpenDocumentTable.count < 1 || !doc) return;
    std::string jpegName;
    bool written = false;
    {
        // The inner block ends the wait cursor once the JPEG is prepared, so it is not shown while
        // the user works in the sender.
        platform::WaitCursorScope wait;
        if (!PrepareTeqBoxExport(&doc->record, 0, &jpegName, &written)) return;
    }
    // The sender gets nothing to send when the JPEG was not written: it is not started.
    if (written) {
        platform::CRect area;
        frame->GetClientRect(&area);
        // The client rectangle starts at 0,0 and has to be turned into screen coordinates for
        // another process. A client area of 800 by 600 at screen position 100,50 is passed as 100,
        // 50, 800, 600.
        frame->ClientToScreen(&area);
        platform::ProcessOptions options;
        options.argv = TeqBoxSenderArguments(jpegName, area.left, area.top, area.Width(), area.Height());
        options.workingFolder = platform::ProgramFolder();
        options.hidden = false;
        platform::Process sender;
        if (!sender.Start(options)) {
            platform::MessageBox("NO TEQBOXINTERFACE", "SYSTEMERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        } else {
            while (sender.Wait(kRepaintMs) == platform::Process::StillActive) frame->UpdateWindow();
        }
    }
    // Must come after the wait, because the sender was given the name of a JPEG to read. It also
    // runs when nothing was written or the sender did not start.
    kv::ClearDir(shell::Modes.teqPath);
}

void AnswerQuestion(long question, CKolvan32Doc* current) {
    switch (question) {
        case 1: {
            // An empty position reply clears the clipboard instead of being put there, so an
            // earlier text does not remain as the answer. The other questions pass their reply on
            // directly.
            const std::string reply = PositionReply(current);
            if (reply.empty())
                kv::ClearClipboard(nullptr);
            else
                PutReply(reply);
            break;
        }
        case 2: AnswerAnnotationQuestion(current); break;
        case 3: PutReply(ArrangementReply()); break;
        case 4: PutReply(CurrentPathReply(current)); break;
        case 5: PutReply(OpenImagesReply(current)); break;
        default: break;
    }
}

}  // namespace

// The handlers keep the frame pointer and their own copies of activeDocument. The frame, and
// whatever activeDocument refers to, must therefore exist as long as a command can still arrive.
void RegisterExportCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument) {
    using shell::CommandCall;
    shell::RegisterCommandArm(shell::kTeqBoxCommand, [frame, activeDocument](const CommandCall&) {
        SendToTeqBox(frame, activeDocument());
    });
    shell::RegisterCommandArm(shell::kMailShownImagesCommand, [frame](const CommandCall&) { RunMailShownImages(frame); });
    shell::RegisterCommandArm(shell::kDentalExportCommand, [activeDocument](const CommandCall&) {
        // Tests the same condition as the update entry, so a command that arrives without passing
        // the menu does nothing when the image is unsuitable.
        if (CKolvan32Doc* doc = activeDocument(); doc && DentalExportPossible(&doc->record)) ExportDental(&doc->record);
    });
    shell::RegisterCommandArm(shell::kSendToStickCommand, [activeDocument](const CommandCall&) {
        if (CKolvan32Doc* doc = activeDocument()) SendToStick(&doc->record);
    });
    shell::RegisterCommandArm(shell::kPartnerQuestionCommand, [activeDocument](const CommandCall& call) {
        AnswerQuestion(static_cast<long>(call.lParam), activeDocument());
    });
    shell::RegisterCommandArm(shell::kPartnerDoneCommand, [](const CommandCall&) { PutReply(kDoneReply); });
    shell::RegisterCommandArm(shell::kPartnerRepeatReplyCommand, [](const CommandCall&) { RepeatReply(); });
    shell::RegisterCommandArm(shell::kPartnerMailCommand, [frame](const CommandCall&) {
        // Posted rather than called: this handler returns to its sender first, and the mail
        // command then runs from the message queue.
        frame->PostMessage(platform::WM_COMMAND, shell::kMailShownImagesCommand, 0);
    });
    shell::RegisterCommandArm(shell::kTiffAndEndCommand, [frame](const CommandCall&) {
        // The export runs to its end before the window is hidden. The close is posted, so it is
        // handled after this handler has returned and not in the middle of it.
        ExportShownImagesTiff();
        frame->ShowWindow(platform::SW_HIDE);
        frame->PostMessage(platform::WM_CLOSE, 0, 0);
    });
}

std::vector<platform::MessageMapEntry> ExportUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    std::vector<platform::MessageMapEntry> entries(2);
    entries[0].firstId = entries[0].lastId = shell::kDentalExportCommand;
    entries[0].update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        // Without an active document the test stops at the null pointer and the entry is greyed.
        const CKolvan32Doc* doc = activeDocument(target);
        ui.Enable(doc && DentalExportPossible(&doc->record));
    };
    entries[1].firstId = entries[1].lastId = shell::kSendToStickCommand;
    entries[1].update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        ui.Enable(activeDocument(target) != nullptr);
    };
    return entries;
}

}  // namespace transfer::ui
