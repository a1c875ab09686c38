#pragma once
// The one refresh flag of the curve tool windows (gradation and VOI curve): every change of an
// image's pixels or window settings sets it and has the open windows repaint at once, so that
// they count the histogram again and show the active image.
#include <functional>

namespace processing {

// Sets the flag and runs the bound repaint (the tool windows that exist).
void MarkCurveWindowsStale();
// The flag, cleared by the reading window once it has counted again.
bool CurveWindowsStale();
void ClearCurveWindowsStale();
// Bound by the GUI; unbound, marking only sets the flag.
void BindCurveWindowsRepaint(std::function<void()> repaint);

}  // namespace processing
