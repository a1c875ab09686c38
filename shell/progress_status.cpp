/*
 * Passes status texts and progress to display functions that the GUI binds, held in one
 * function-local static sink. ShowProgress goes through SetStatusBarText while the status bar
 * exists and turns to the progress dialog otherwise. StatusTextHold objects count their nesting in
 * a second static, where SetStatusBarText parks the newest text until the outermost hold ends.
 */
#include "shell/progress_status.h"

#include <algorithm>
#include <utility>

#include "base/message_text.h"
#include "shell/start_word.h"

namespace shell {
namespace {

ProgressStatusSink& Sink() {
    static ProgressStatusSink sink;
    return sink;
}

bool StatusBarExists() { return Sink().statusBarExists && Sink().statusBarExists(); }

struct Hold {
    int depth = 0;
    bool pending = false;
    std::string text;
};

Hold& Held() {
    static Hold hold;
    return hold;
}

}  // namespace

StatusTextHold::StatusTextHold() { ++Held().depth; }

StatusTextHold::~StatusTextHold() {
    Hold& h = Held();
    // With two nested holds the depth goes from 2 to 1 and nothing is sent; the step from 1 to 0
    // delivers.
    if (--h.depth > 0 || !h.pending) return;
    h.pending = false;
    // Moved out before the sink runs, so a callback that sets a text finds no pending one.
    const std::string text = std::move(h.text);
    h.text.clear();
    if (StatusBarExists() && Sink().setStatusText) Sink().setStatusText(text.c_str());
}

void BindProgressStatusSink(ProgressStatusSink sink) { Sink() = std::move(sink); }

int SetStatusBarText(const char* text) {
    if (!text || ControlledOperation || !StatusBarExists() || !Sink().setStatusText) return 0;
    if (Hold& h = Held(); h.depth > 0) {
        h.text = text;
        h.pending = true;
        return 1;
    }
    return Sink().setStatusText(text);
}

std::string ProgressBarText(int percent) {
    // The clamp to 0..99 keeps the fill between the brackets: 99 characters occupy positions 1 to
    // 99.
    percent = std::clamp(percent, 0, kProgressBarTextLength - 2);
    std::string bar(kProgressBarTextLength, ' ');
    bar.front() = '[';
    bar.back() = ']';
    std::fill_n(bar.begin() + 1, percent, '|');
    return bar;
}

void ShowProgress(int percent) {
    if (OperatingMode == kModeTomography) return;
    percent = std::max(percent, 0);
    if (StatusBarExists()) {
        if (percent >= 100) SetStatusBarText(kv::Translate("Ready..."));
        else SetStatusBarText(ProgressBarText(percent).c_str());
        return;
    }
    const ProgressStatusSink& s = Sink();
    const bool shown = s.progressDialogExists && s.progressDialogExists();
    if (percent >= 1 && percent <= 99) {
        if (!shown && s.createProgressDialog) s.createProgressDialog();
        if (s.setProgressPosition) s.setProgressPosition(percent);
    } else if (shown && s.destroyProgressDialog) {
        s.destroyProgressDialog();
    }
}

}  // namespace shell
