#pragma once
// The curve tool windows of the main frame: "VOI-LUT" (CVoiLut, template 1020, command 33026)
// and "X-ray gradation" (CRntGrad, template 160, command 10010). Both are modeless, one
// instance each for the run, and always work on the active image document.
#include <functional>

#include "platform/win_types.h"

class CKolvan32Doc;
namespace platform::ui {
class CWnd;
}

namespace processing::ui {

// Binds both windows to the tool-window table and the refresh flag; activeDocument gives the
// main frame's active image document (null without one).
void BindCurveToolWindows(std::function<CKolvan32Doc*()> activeDocument);
// The active image document the windows work on.
CKolvan32Doc* CurveWindowDocument();
// Keeps the top of a window's client area free for its graph (height pixels) and widens the
// window so that the graph (width pixels) fits between margins of 10.
void ReserveGraphArea(platform::ui::CWnd* window, int width, int height);

}  // namespace processing::ui
