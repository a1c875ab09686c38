#pragma once
// The scan profiles of document scanning.
namespace platform::ui {
class CWnd;
}

namespace capture::ui {

// Runs the scan-profile dialog modally in its edit mode, where the profiles are edited.
void RunScanProfileEditor(platform::ui::CWnd* parent);

}  // namespace capture::ui
