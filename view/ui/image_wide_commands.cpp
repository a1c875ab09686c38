/*
 * Applies one command to all open images: back to the original presentation, or the visible part
 * of each moved into a corner of its image. Both walk the shell's table of open documents, skip
 * empty slots and update the views of the documents they handle. The commands run through
 * registered arms, while the message map entries only enable or disable them.
 */
#include "view/ui/image_wide_commands.h"

#include "document/kolvan32_doc.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "view/ui/kolvan32_view.h"

namespace view::ui {

// Moves the visible rectangle without changing its size. Edges are inclusive, hence the 1s: 400
// visible columns of a 1000 wide image become 600 to 999 on the right or 0 to 399 on the left. A
// command that is neither right nor down means the top left corner.
imaging::Rect CornerRect(const imaging::Rect& v, int imageWidth, int imageHeight, platform::UINT command) {
    const int w = v.Width(), h = v.Height();
    imaging::Rect r = v;
    const bool right = command == shell::kMoveTopRightCommand || command == shell::kMoveDownRightCommand;
    const bool down = command == shell::kMoveDownRightCommand || command == shell::kMoveDownLeftCommand;
    if (right) {
        r.right = imageWidth - 1;
        r.left = r.right - w + 1;
    } else {
        r.left = 0;
        r.right = w - 1;
    }
    if (down) {
        r.bottom = imageHeight - 1;
        r.top = r.bottom - h + 1;
    } else {
        r.top = 0;
        r.bottom = h - 1;
    }
    return r;
}

void OnResetAllImages() {
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i];
        if (!doc) continue;
        if (CKolvan32View* view = FirstImageView(doc)) {
            doc->record.resetFlag = 1;
            view->OnOriginalPresentation();
        }
        doc->UpdateAllViews(nullptr);
    }
}

void OnMoveToCorner(platform::UINT command) {
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i];
        if (!doc || !imaging::IsValidImage(doc->record.displayImage)) continue;
        ImageRecord& r = doc->record;
        imaging::Rect visible;
        // An image whose visible rectangle can't be read or has no area is left alone, as there is
        // nothing to move.
        if (imaging::GetImageRect(r.displayImage, &visible) != imaging::kOk || visible.Width() <= 0) continue;
        imaging::SetImageRect(r.displayImage, CornerRect(visible, r.width, r.height, command));
        // The overview is drawn only after the new rectangle is set.
        if (CKolvan32View* view = FirstImageView(doc)) view->DrawOverview();
        r.displayChanged = 1;
        doc->UpdateAllViews(nullptr);
    }
}

void OnUpdateImageWideCommand(platform::CCmdUI* ui) { ui->Enable(shell::OpenDocumentTable.count >= 1); }

// The commands have arms only; a handler in a table beside them would run each image twice.
void RegisterImageWideCommandArms() {
    shell::RegisterCommandArm(shell::kResetAllImagesCommand, [](const shell::CommandCall&) { OnResetAllImages(); });
    // Relies on the corner commands having consecutive ids. Each arm captures its own copy of id,
    // since the loop variable is gone when the command runs.
    for (platform::UINT id = shell::kMoveTopRightCommand; id <= shell::kMoveDownLeftCommand; ++id)
        shell::RegisterCommandArm(id, [id](const shell::CommandCall&) { OnMoveToCorner(id); });
}

std::vector<platform::MessageMapEntry> ImageWideUpdateEntries() {
    std::vector<platform::MessageMapEntry> entries(2);
    entries[0].firstId = entries[0].lastId = shell::kResetAllImagesCommand;
    // One entry covers the whole range of corner commands, with the same need for consecutive ids.
    entries[1].firstId = shell::kMoveTopRightCommand;
    entries[1].lastId = shell::kMoveDownLeftCommand;
    for (platform::MessageMapEntry& e : entries)
        e.update = [](platform::CCmdTarget&, platform::CCmdUI& ui) { OnUpdateImageWideCommand(&ui); };
    return entries;
}

}  // namespace view::ui
