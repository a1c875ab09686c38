#pragma once
// Top-level windows of other programs, found through the platform's window lookup.

namespace kv {

// Finds the top-level window (class and/or title; a missing one matches any) and asks it to
// quit. 1 when posted or when both arguments are missing, 0 when no such window exists.
int PostQuitToWindow(const char* windowClass, const char* title);
// 1 when such a top-level window exists.
int WindowExists(const char* windowClass, const char* title);
// 1 when the screen's system font is taller than 16 pixels (large-font setting).
int IsLargeFont();

}  // namespace kv
