#include "view/display_services.h"

namespace view {
namespace {

DisplaySink boundSink;

}  // namespace

void BindDisplaySink(const DisplaySink& sink) { boundSink = sink; }

void RepaintFirstView(CKolvan32Doc* doc) {
    if (boundSink.repaintFirstView && doc) boundSink.repaintFirstView(doc);
}

void ShowStatusText(const char* text) {
    if (boundSink.setStatusBarText && text) boundSink.setStatusBarText(text);
}

void ShowProgressPercent(int percent) {
    if (boundSink.showProgress) boundSink.showProgress(percent);
}

}  // namespace view
