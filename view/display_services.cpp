/*
 * Keeps one file-wide copy of the bound callbacks and forwards a call only when its callback is
 * set and its argument is non-null.
 */
#include "view/display_services.h"

namespace view {
namespace {

DisplaySink boundSink;

}  // namespace

void BindDisplaySink(const DisplaySink& sink) { boundSink = sink; }

void RepaintFirstView(CKolvan32Doc* doc) {
    if (boundSink.repaintFirstView && doc) boundSink.repaintFirstView(doc);
}

void SetMainWindowTitle(const char* text) {
    if (boundSink.setMainWindowTitle && text) boundSink.setMainWindowTitle(text);
}

}  // namespace view
