/*
 * Keeps one flag and one callback; marking sets the flag before it runs the callback, so a window
 * that repaints from within it already reads stale.
 */
#include "processing/curve_windows.h"

namespace processing {
namespace {

bool stale = false;  // user-interface thread only

std::function<void()>& Repaint() {
    static std::function<void()> repaint;
    return repaint;
}

}  // namespace

void MarkCurveWindowsStale() {
    stale = true;
    if (Repaint()) Repaint()();
}

bool CurveWindowsStale() { return stale; }

void ClearCurveWindowsStale() { stale = false; }

void BindCurveWindowsRepaint(std::function<void()> repaint) { Repaint() = std::move(repaint); }

}  // namespace processing
