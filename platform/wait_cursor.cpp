/*
 * Keeps one process-wide nesting depth and the bound callbacks behind a mutex; a begin calls show
 * only when the depth leaves 0, and an end calls hide only when it returns to 0.
 */
#include "platform/wait_cursor.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

struct WaitCursorState {
    std::mutex mutex;
    WaitCursorBinding binding;
    int depth = 0;
};

WaitCursorState& CursorState() {
    static WaitCursorState state;
    return state;
}

}  // namespace

void BindWaitCursor(WaitCursorBinding binding) {
    std::lock_guard lock(CursorState().mutex);
    CursorState().binding = std::move(binding);
}

void UnbindWaitCursor() { BindWaitCursor({}); }

void BeginWaitCursor() {
    std::function<void()> show;
    {
        std::lock_guard lock(CursorState().mutex);
        if (CursorState().depth++ == 0) show = CursorState().binding.show;
    }
    // Called from a copy after the lock is released, so a callback that comes back into these
    // functions does not deadlock.
    if (show) show();
}

void EndWaitCursor() {
    std::function<void()> hide;
    {
        std::lock_guard lock(CursorState().mutex);
        if (CursorState().depth == 0) return;
        if (--CursorState().depth == 0) hide = CursorState().binding.hide;
    }
    if (hide) hide();
}

int WaitCursorDepth() {
    std::lock_guard lock(CursorState().mutex);
    return CursorState().depth;
}

}  // namespace platform
