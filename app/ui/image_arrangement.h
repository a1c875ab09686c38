#pragma once
// The image windows in the MDI client: the placing of the frames that ArrangeImageWindows asks
// for, the layout commands of the main frame (tomography mode, automatic grouping, the image
// matrix, the mammography layouts, "Display splitting") and the application's "Parallel", and
// the bulk operations that close or reopen every image.
#include <vector>

#include "platform/cmd_target.h"

namespace platform::ui {
class CMDIFrameWnd;
}

namespace app::ui {

// Binds the arrangement and the bulk operations to the frame's MDI client (which scrolls, so
// that later pages can be reached) and registers the internal commands 33086 and 33116 on the
// command bus; null unbinds.
void InstallImageArrangement(platform::ui::CMDIFrameWnd* frame);

// The main frame's entries of the layout commands and their update rules.
std::vector<platform::MessageMapEntry> ArrangementCommandEntries();
// 32939: arranges; enabled with an active document.
void OnParallel();
void OnUpdateParallel(platform::CCmdUI* ui);

// "Display splitting" with a matrix of rows x columns: the oldest images close until the
// matrix holds the rest; a closed current image comes back. block is the button's row of the
// dialog (0 for "1/1" to 5 for "3/3"), which picks its message codes.
void SplitDisplay(int rows, int columns, int block);

}  // namespace app::ui
