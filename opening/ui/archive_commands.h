#pragma once
// "Archive as copy" (main frame, 33060) and the question of "Render image anonymous" (the
// image view's 32817 runs it and repaints).
#include <functional>
#include <vector>

#include "platform/cmd_target.h"

class CKolvan32Doc;
struct ImageRecord;

namespace opening::ui {

// 33060 for the document (nothing without one): the name asked, the copy made and, only when
// it was made, final archiving (10007) sent and waited for.
void RunArchiveCopy(CKolvan32Doc* doc);
void OnUpdateArchiveCopy(platform::CCmdUI* ui, const CKolvan32Doc* doc);

// Asks (unless ControlledOperation) and renders the record anonymous; true when it changed.
bool AskAndRenderAnonymous(ImageRecord* record);
void OnUpdateRenderAnonymous(platform::CCmdUI* ui, const ImageRecord* record);

void RegisterArchiveCopyArms(std::function<CKolvan32Doc*()> activeDocument);
std::vector<platform::MessageMapEntry> ArchiveCopyUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

}  // namespace opening::ui
