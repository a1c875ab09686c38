/*
 * Turns a route drawn on the image into a pixel size in whole micrometres. EnterReferenceRoute
 * runs the modal mouse input and returns the route in image pixels; ReferencePixelSize divides a
 * typed length by that route, and ApplyReferencePixelSize stores the result. The preset and the
 * typed length need the same route length, because they convert in opposite directions between
 * centimetres and micrometres.
 */
#include "measure/reference_route.h"

#include <cmath>
#include <cstdio>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "document/kolvan32_doc.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace measure {

namespace {

// Takes mouse messages until a left press; every other message is ignored.
void TakeRouteStart(ToolView* view, int* x, int* y) {
    shell::SetStatusBarText(kv::Translate("REFERENCE SECTION: Enter beginning"));
    while (view->NextMouse(x, y) != platform::WM_LBUTTONDOWN) {
    }
}

// The line from the start follows the mouse until a left press gives the end.
void TakeRouteEnd(ToolView* view, int x0, int y0, int* x, int* y) {
    shell::SetStatusBarText(kv::Translate("REFERENCE SECTION: Enter end"));
    while (view->NextMouse(x, y) != platform::WM_LBUTTONDOWN) {
        // The second call repeats the first with unchanged ends, so the XOR cancels the line
        // before NextMouse moves x and y. A changed end between the two would leave traces on the
        // image.
        view->XorLine(x0, y0, *x, *y);
        view->WaitMouse();
        view->XorLine(x0, y0, *x, *y);
    }
}

void SetPixelSizeOf(ImageRecord* record, int pixelSize) {
    record->pixelSize = pixelSize;
    if (!record->suffixList) return;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", pixelSize);
    kv::SuffixSet(record->suffixList, "T-Abs", digits);
}

}  // namespace

int ReferenceRouteLength(int x0, int y0, int x1, int y1, double scale) {
    // A scale of 0 or below counts as 1. From (0, 0) to (30, 40) at scale 2 the route is 50 / 2 =
    // 25.
    const double s = scale > 0.0 ? scale : 1.0;
    return static_cast<int>(std::trunc(std::hypot(x1 - x0, y1 - y0) / s));
}

int EnterReferenceRoute(ImageRecord* record, double scale, ToolView* view) {
    if (!record || !view || shell::ViewerMode) return 0;
    if (record->pixelSize > 0.0 &&
        kv::ShowCodedMessage("11203", "The image comprises a long-term reference!\nDo you really want to overwrite it?",
                             "ATTENTION POTENTIAL ERROR WARNING",
                             platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES)
        return 0;
    // Reported only after the early returns, so a refused command leaves no modal state behind.
    shell::ReportModalTool(true);
    view->BeginInput(shell::kReferenceRouteCommand);
    int route = 0;
    // A route that ends on its start, or is shorter than one image pixel, gives no pixel size.
    while (route == 0) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        TakeRouteStart(view, &x0, &y0);
        TakeRouteEnd(view, x0, y0, &x1, &y1);
        if (x1 != x0 || y1 != y0) route = ReferenceRouteLength(x0, y0, x1, y1, scale);
    }
    view->EndInput();
    shell::ReportModalTool(false);
    return route;
}

std::string ReferencePresetText(double pixelSize, int routeLength) {
    if (!(pixelSize > 0.0)) return {};
    char text[64];
    // 200 micrometres over 500 pixels give 200 * 500 / 10000 = "10.0000" centimetres.
    std::snprintf(text, sizeof text, "%0.4f", pixelSize * routeLength / 10000.0);
    return text;
}

int ReferencePixelSize(const char* text, int routeLength) {
    if (!text || routeLength <= 0) return 0;
    const double v = kv::IniParseDouble(text);
    if (!(v > 0.0)) return 0;
    const double p = std::trunc(v / routeLength * 10000.0);
    // Written as a negated range so that NaN fails too; the cast below is defined only for values
    // that fit an int.
    if (!(p >= 1.0 && p <= kLargestPixelSize)) return 0;
    return static_cast<int>(p);
}

void ApplyReferencePixelSize(ImageRecord* record, int pixelSize) {
    if (!record) return;
    const int mode = shell::OperatingMode;
    // When the series record is the record itself, one write is enough.
    if ((mode == shell::kModeVideo || mode == shell::kModeScanner || mode == shell::kModeTomography) && shell::pVData && shell::pVData != record)
        SetPixelSizeOf(shell::pVData, pixelSize);
    SetPixelSizeOf(record, pixelSize);
}

bool ReferenceRouteEnabled(const CKolvan32Doc* doc) {
    if (!doc) return false;
    const ImageRecord& r = doc->record;
    return !(r.xray && r.pixelSize > 0.0) && r.tileCount <= 1;
}

}  // namespace measure
