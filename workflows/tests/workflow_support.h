#pragma once
// What the workflow tests share: the boxes a day showed, and the start-up's hooks over the
// real main frame, as the program's own start brings it up.
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "app/tests/main_frame_harness.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/window_messages.h"

namespace wftest {

// Every box and answered dialog, for failure messages.
inline std::string BoxTexts(const platform::MessageBoxRecorder& boxes) {
    std::string all;
    for (const auto& b : boxes.Boxes()) all += (b.dialog ? "[dialog " : "[box ") + b.text + "|" + b.caption + "] ";
    return all;
}

// The texts of the message boxes only (answered dialogs left out).
inline std::vector<std::string> PlainBoxes(const platform::MessageBoxRecorder& boxes) {
    std::vector<std::string> texts;
    for (const auto& b : boxes.Boxes())
        if (!b.dialog) texts.push_back(b.text);
    return texts;
}

// The image template of the test's document class, the main frame opened into *frame, shown
// maximised (then the events run a moment when settle), commands sent to it.
template <class Doc = CKolvan32Doc>
app::StartupHooks MainFrameHooks(platform::ui::CWinApp& application, app::ui::CMainFrame*& frame, bool settle) {
    app::StartupHooks hooks;
    hooks.createDocumentTemplate = [&application] { kvtest::AddImageTemplate<Doc>(application); };
    hooks.createMainFrame = [&application, &frame] {
        frame = kvtest::OpenMainFrame(application, platform::SW_SHOW);
        return frame != nullptr;
    };
    hooks.showMainFrame = [&frame, settle] {
        if (frame) frame->ShowWindow(platform::SW_SHOWMAXIMIZED);
        if (settle) kvtest::RunEventsFor(20);
    };
    hooks.sendCommand = [&frame](unsigned id) {
        if (frame) frame->SendMessage(platform::WM_COMMAND, id, 0);
    };
    return hooks;
}

}  // namespace wftest
