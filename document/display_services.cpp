/*
 * Passes display requests to the callbacks of one bound sink, held as a copy for the whole
 * program. A request whose callback is null is dropped, except that a UTF-8 title then goes out as
 * code page 1252. UpdateAllDocumentViews bypasses the sink and walks the table of open documents
 * itself, skipping null slots.
 */
#include "document/display_services.h"

#include "document/kolvan32_doc.h"
#include "platform/codepage.h"
#include "shell/shell_state.h"

namespace document {
namespace {

DisplaySink boundSink;

}  // namespace

void BindDisplaySink(const DisplaySink& sink) { boundSink = sink; }

void RepaintFirstView(CKolvan32Doc* doc) {
    if (boundSink.repaintFirstView && doc) boundSink.repaintFirstView(doc);
}

void RedrawOverview(CKolvan32Doc* doc) {
    if (boundSink.redrawOverview && doc) boundSink.redrawOverview(doc);
}

void SetMainWindowTitle(const char* text) {
    if (boundSink.setMainWindowTitle && text) boundSink.setMainWindowTitle(text);
}

void SetMainWindowTitleUtf8(const std::string& utf8) {
    if (boundSink.setMainWindowTitleUtf8) boundSink.setMainWindowTitleUtf8(utf8);
    else SetMainWindowTitle(platform::Utf8ToCp1252(utf8).c_str());
}

void UpdateAllDocumentViews() {
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    for (int i = 0; i < t.count; ++i)
        if (CKolvan32Doc* doc = t.docs[i]) doc->UpdateAllViews(nullptr);
}

}  // namespace document
