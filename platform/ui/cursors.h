#pragma once
// The mouse cursor over a window as the program's tools change it: the system's size-all and
// wait cursors, and tool cursors drawn from resources/cursors/cursor_<id>.svg. One cursor change
// is in force at a time (the program's global cursor state); RestoreCursor puts back the cursor
// the window showed before it.
namespace platform::ui {

class CWnd;

enum class StandardCursor { Arrow, SizeAll, Wait };

// Shows a standard cursor over the window's client area.
void SetWindowCursor(CWnd* window, StandardCursor cursor);
// Shows the tool cursor of the resource id; false (cursor unchanged) when there is no such
// resource.
bool SetToolCursor(CWnd* window, int resourceId);
// Puts back the cursor shown before the first change; nothing when none is in force.
void RestoreCursor();
// A change is in force.
bool CursorChanged();
// The resource id of the tool cursor in force, 0 for none or a standard cursor.
int ToolCursorId();

}  // namespace platform::ui
