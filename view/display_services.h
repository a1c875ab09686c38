#pragma once
// Display-only services the display pipeline calls: repainting a document's window. The GUI
// binds them; unbound they do nothing.
class CKolvan32Doc;

namespace view {

struct DisplaySink {
    // Invalidates the window of the document's first view and paints it at once.
    void (*repaintFirstView)(CKolvan32Doc* doc) = nullptr;
};

// Replaces the bound services (a default DisplaySink unbinds them all).
void BindDisplaySink(const DisplaySink& sink);

void RepaintFirstView(CKolvan32Doc* doc);

}  // namespace view
