/*
 * Carries out two commands on an image record, archiving it as a copy and rendering it anonymous,
 * and decides when their menu items are enabled. Archiving runs in a fixed order: the name is
 * asked, the copy is made, and final archiving is sent last. The registration functions tie the
 * archive command to the command bus and the message map, and look up the document anew at each
 * call.
 */
#include "opening/ui/archive_commands.h"

#include "base/message_text.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "document/kolvan32_doc.h"
#include "opening/archive_copy.h"
#include "opening/ui/name_dialogs.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/start_word.h"

namespace opening::ui {
void RunArchiveCopy(CKolvan32Doc* doc) {
    if (!doc) return;
    ImageRecord* r = &doc->record;
    CAuftrag dialog;
    dialog.text = "COPY " + context::RecordPatientTexts(r).order;
    dialog.cancelAllowed = true;
    if (dialog.DoModal() != platform::IDOK) return;
    // A failed copy leaves the record as it was and archives nothing: the original would
    // otherwise go out marked as not diagnosed.
    if (!MakeArchiveCopy(r, dialog.typedUtf8, platform::Now())) return;
    shell::SendFrameCommand(shell::kFinalArchivingCommand);
}

void OnUpdateArchiveCopy(platform::CCmdUI* ui, const CKolvan32Doc* doc) {
    // Without a document a null record is passed on, so ArchiveCopyEnabled has to cope with null.
    ui->Enable(ArchiveCopyEnabled(doc ? &doc->record : nullptr, shell::OperatingMode, false));
}

bool AskAndRenderAnonymous(ImageRecord* record) {
    if (!record) return false;
    // In ControlledOperation the test stops at its first part, so no question appears and
    // rendering starts at once. Otherwise any answer but Yes leaves the record untouched.
    if (!shell::ControlledOperation &&
        platform::MessageBox(kv::Translate("Attention!\nThis procedure will anonymize the selected image without the "
                                           "chance to recover.\n\nDo you really wnat to continue? Y/N"),
                             kv::Translate("ATTENTION!"), platform::MB_YESNO | platform::MB_ICONWARNING) !=
            platform::IDYES)
        return false;
    return RenderRecordAnonymous(record) != 0;
}

void OnUpdateRenderAnonymous(platform::CCmdUI* ui, const ImageRecord* record) {
    ui->Enable(record && record->keysRead && !shell::ViewerMode);
}

void RegisterArchiveCopyArms(std::function<CKolvan32Doc*()> activeDocument) {
    shell::RegisterCommandArm(shell::kArchiveCopyCommand, [activeDocument](const shell::CommandCall&) {
        // The lookup is captured by value because the arm outlives this call. An empty lookup
        // gives nullptr, which RunArchiveCopy ignores.
        RunArchiveCopy(activeDocument ? activeDocument() : nullptr);
    });
}

std::vector<platform::MessageMapEntry> ArchiveCopyUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    std::vector<platform::MessageMapEntry> entries(1);
    // Equal first and last ids make a range of exactly one command.
    entries[0].firstId = entries[0].lastId = shell::kArchiveCopyCommand;
    entries[0].update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        OnUpdateArchiveCopy(&ui, activeDocument(target));
    };
    return entries;
}

}  // namespace opening::ui
