#pragma once
// The work-folder and viewer CD commands on the command bus: the folder lists, the collect,
// import and export folders, the viewer CD's content, burning, burner settings and the
// remote patient CD.
#include <functional>
#include <vector>

#include "platform/cmd_target.h"

class CKolvan32Doc;

namespace platform::ui {
class CWnd;
}

namespace transfer::ui {

// frame: the dialogs' parent and the window redrawn after opening; open: opens one image file
// as a document.
void RegisterViewerCdCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument,
                                 std::function<void(const char*)> open);
// The update entries of those commands for the main frame's message map.
std::vector<platform::MessageMapEntry> ViewerCdUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

// The command bodies that run dialogs, for callers outside the bus.
void RunCreateViewerCd(platform::ui::CWnd* frame);
void RunCdSettings(platform::ui::CWnd* frame);
void RunAddShownImagesToViewerCd(platform::ui::CWnd* frame, bool activeDocument);
void RunRemotePatientCd(platform::ui::CWnd* frame);

}  // namespace transfer::ui
