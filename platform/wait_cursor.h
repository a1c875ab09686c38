#pragma once
// The wait cursor as a core service: core code brackets long work with BeginWaitCursor and
// EndWaitCursor (or a WaitCursorScope); the GUI binds what shows it. Brackets nest: the
// cursor shows at the first begin and goes at the matching last end. Unbound, only the depth
// is kept.
#include <functional>

namespace platform {

struct WaitCursorBinding {
    std::function<void()> show;  // the first begin
    std::function<void()> hide;  // the last end
};

void BindWaitCursor(WaitCursorBinding binding);
void UnbindWaitCursor();

void BeginWaitCursor();
// An end without a begin does nothing.
void EndWaitCursor();
// Begins not yet ended.
int WaitCursorDepth();

class WaitCursorScope {
public:
    WaitCursorScope() { BeginWaitCursor(); }
    ~WaitCursorScope() { EndWaitCursor(); }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;
};

}  // namespace platform
