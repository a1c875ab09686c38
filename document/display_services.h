#pragma once
// Display-only services the core calls: repainting a document's window and the main frame's
// window text. The GUI binds them; unbound they do nothing.
#include <string>

class CKolvan32Doc;

namespace document {

struct DisplaySink {
    // Invalidates the window of the document's first view and paints it at once.
    void (*repaintFirstView)(CKolvan32Doc* doc) = nullptr;
    // Sets the main frame's window text (code page 1252): the program's own texts only, shown as
    // they are.
    void (*setMainWindowTitle)(const char* text) = nullptr;
    // The same in UTF-8: every title about the patient, built from the texts as sent or typed;
    // unbound, the 1252 one gets the text's 1252 form.
    void (*setMainWindowTitleUtf8)(const std::string& utf8) = nullptr;
    // Draws the overview of the document's first view anew (its full refresh).
    void (*redrawOverview)(CKolvan32Doc* doc) = nullptr;
};

// Replaces the bound services (a default DisplaySink unbinds them all).
void BindDisplaySink(const DisplaySink& sink);

void RepaintFirstView(CKolvan32Doc* doc);
void SetMainWindowTitle(const char* text);
void SetMainWindowTitleUtf8(const std::string& utf8);
void RedrawOverview(CKolvan32Doc* doc);

// Every open document redraws all its views.
void UpdateAllDocumentViews();

}  // namespace document
