#pragma once
// Display-only services the display pipeline calls: repainting a document's window, the
// status-bar line and the progress display. The GUI binds them; unbound they do nothing.
class CKolvan32Doc;

namespace view {

struct DisplaySink {
    // Invalidates the window of the document's first view and paints it at once.
    void (*repaintFirstView)(CKolvan32Doc* doc) = nullptr;
    // TODO(app/progress_status): SetStatusBarText and ShowProgress of the shell take over
    // these two once that module exists.
    void (*setStatusBarText)(const char* text) = nullptr;
    void (*showProgress)(int percent) = nullptr;
};

// Replaces the bound services (a default DisplaySink unbinds them all).
void BindDisplaySink(const DisplaySink& sink);

void RepaintFirstView(CKolvan32Doc* doc);
void ShowStatusText(const char* text);
void ShowProgressPercent(int percent);

}  // namespace view
