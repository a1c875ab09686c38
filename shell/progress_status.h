#pragma once
// Progress and status display: the two process-wide functions through which every subsystem
// reports while it works. SetStatusBarText puts one line into the main frame's status bar;
// ShowProgress shows a percentage as a bar of characters there, or, while the status bar does
// not exist yet, in the progress dialog. Both go through a display sink that the GUI binds;
// unbound, or while their window is missing, they do nothing. User-interface thread only.
#include <functional>
#include <string>

namespace shell {

inline constexpr int kProgressBarTextLength = 101;

struct ProgressStatusSink {
    // The main status bar exists.
    std::function<bool()> statusBarExists;
    // Hands a text to the status bar, which shows it at once; non-zero when shown.
    std::function<int(const char* text)> setStatusText;
    // The progress dialog's window exists.
    std::function<bool()> progressDialogExists;
    // Brings the main frame to the foreground and creates the progress dialog over it.
    std::function<void()> createProgressDialog;
    // Sets the dialog's bar to a percentage (range 0 to 100).
    std::function<void(int percent)> setProgressPosition;
    std::function<void()> destroyProgressDialog;
};

// While held, the status bar gets only the last text set, when the last hold ends: a short
// action that the user sees finish in one paint sets its passing texts without repainting the
// bar for each. The texts count as shown (SetStatusBarText returns 1).
class StatusTextHold {
public:
    StatusTextHold();
    ~StatusTextHold();
    StatusTextHold(const StatusTextHold&) = delete;
    StatusTextHold& operator=(const StatusTextHold&) = delete;
};

// Replaces the bound sink (a default sink unbinds everything).
void BindProgressStatusSink(ProgressStatusSink sink);

// 0 without doing anything when the status bar does not exist, ControlledOperation is set or
// the text is null; otherwise the status bar's result.
int SetStatusBarText(const char* text);

// Nothing in kModeTomography. A negative percent counts as 0. With the status bar:
// "Ready..." (translated) at 100 or more, otherwise the bar text. Without it: the progress
// dialog shows 1 to 99 and goes away at 0 and at 100 or more.
void ShowProgress(int percent);

// The bar text of a percentage from 0 to 99: "[" first, "]" at position 100, percent
// characters '|' from position 1 on, blanks in between (101 characters).
std::string ProgressBarText(int percent);

}  // namespace shell
