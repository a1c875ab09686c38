/*
 * Controls a separate keyboard program by finding its windows by title and posting messages to
 * them. No handle or process is kept between calls: each function looks its window up afresh, so
 * it also works on a keyboard that was already running. Starting and closing use the main window,
 * restoring and minimising the form window.
 */
#include "controls/on_screen_keyboard.h"

#include "platform/clock.h"
#include "platform/find_program.h"
#include "platform/ipc_endpoint.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window_lookup.h"
#include "platform/window_messages.h"

namespace controls {
namespace {

constexpr const char* kKeyboardTitle = "Click-N-Type";
constexpr const char* kKeyboardFormClass = "ThunderRT6FormDC";
constexpr const char* kKeyboardFormTitle = "Click-N-Type (Deutsch)";

// The request is posted, not waited for, so a true result does not mean that the window has
// already changed.
bool KeyboardShow(platform::WindowHandle window, int command) {
    return platform::PostMessageToWindow(window, platform::ipc::kShowWindowRequest, static_cast<std::uint64_t>(command), 0);
}

}  // namespace

int StartOnScreenKeyboard() {
    if (!TouchScreenEnabled) return 0;
    platform::WindowHandle window = platform::FindWindow("", kKeyboardTitle);
    if (!window) {
        const std::string program = platform::FindProgram(platform::ProgramFolder(), "click-n-type/click-n-type");
        // Without a program to start, the wait and the second search still follow.
        if (!program.empty()) {
            platform::ProcessOptions options;
            options.argv = {program};
            options.workingFolder = platform::JoinPath(platform::ProgramFolder(), "click-n-type");
            platform::Process process;  // left running
            process.Start(options);
        }
        platform::Sleep(20);
        // There is only this one further search; a window not found by now gives 0 and no hide
        // request.
        window = platform::FindWindow("", kKeyboardTitle);
        if (!window) return 0;
    }
    return KeyboardShow(window, platform::SW_HIDE) ? 1 : 0;
}

void ShowOnScreenKeyboard() {
    if (!TouchScreenEnabled) return;
    if (const platform::WindowHandle form = platform::FindWindow(kKeyboardFormClass, kKeyboardFormTitle))
        KeyboardShow(form, platform::SW_RESTORE);
}

int MinimizeOnScreenKeyboard() {
    if (!TouchScreenEnabled) return 0;
    const platform::WindowHandle form = platform::FindWindow(kKeyboardFormClass, kKeyboardFormTitle);
    // A missing form short-circuits to 0 before anything is posted.
    return form && KeyboardShow(form, platform::SW_MINIMIZE) ? 1 : 0;
}

void CloseOnScreenKeyboard() {
    if (const platform::WindowHandle window = platform::FindWindow("", kKeyboardTitle))
        platform::PostMessageToWindow(window, platform::WM_CLOSE, 0, 0);
}

}  // namespace controls
