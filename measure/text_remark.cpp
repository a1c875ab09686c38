/*
 * Lets the user place an already typed text on the shown image and stores the spot with the text.
 * RunTextRemarkTool redraws the image with the overlay switched off, gets the text through the
 * callback, measures it and then hands control to RmPlace, which follows the mouse until a button
 * press. BeginInput and ReportModalTool(true) open that modal stretch, and both are undone
 * straight after it, whether or not the text was placed.
 */
#include "measure/text_remark.h"

#include <algorithm>
#include <cmath>

#include "base/message_text.h"
#include "imaging/image.h"
#include "measure/documented_measurement.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"

namespace measure {

namespace {

// The placement outline as four lines; drawn twice it is gone.
void RmOutline(ToolView* view, int x, int y, int w, int h) {
    view->XorLine(x, y, x + w, y);
    view->XorLine(x + w, y, x + w, y + h);
    view->XorLine(x + w, y + h, x, y + h);
    view->XorLine(x, y + h, x, y);
}

// The placement loop: true with the press position on a left press, false on a right press.
bool RmPlace(ToolView* view, int w, int h, int* x, int* y) {
    for (;;) {
        const unsigned m = view->NextMouse(x, y);
        if (m == platform::WM_LBUTTONDOWN) return true;
        if (m == platform::WM_RBUTTONDOWN) return false;
        // The second call erases the first, so x and y must stay the same between them. Both
        // presses return before this point, so no outline stays on the screen.
        RmOutline(view, *x, *y, w, h);
        view->WaitMouse();
        RmOutline(view, *x, *y, w, h);
    }
}

}  // namespace

int RemarkFontHeight(int displayHeight, double scale) {
    // A height of 1000 at scale 1.5 gives 25, then 37.5, cut to 37; a height of 300 at scale 1
    // gives 7, raised to 8.
    const int g = static_cast<int>(std::trunc(displayHeight / 40));
    return std::max(8, static_cast<int>(std::trunc(g * scale)));
}

std::string RemarkStoredText(const std::string& text) {
    std::string stored = text.substr(0, kRemarkTextLength);
    for (char& c : stored) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // turn into blanks.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return stored;
}

int RunTextRemarkTool(ImageRecord* record, const ToolGeometry& g, ToolView* view, const RemarkTextQuestion& askText) {
    if (!record || !view || !imaging::IsValidImage(record->displayImage)) return 0;
    record->measurementState = 0;
    const int shown = shell::MeasurementOverlayActive;
    // Switched off for this one rendering and put back before the question, so cancelling can't
    // leave the overlay off.
    shell::MeasurementOverlayActive = 0;
    view->RenderImage(record);
    view->Redraw();
    shell::MeasurementOverlayActive = shown;

    std::string text;
    if (!askText || !askText(&text)) return 0;
    text = RemarkStoredText(text);

    // A scale of zero or less counts as 1.
    const double s = g.scale > 0.0 ? g.scale : 1.0;
    int w = 0, h = 0;
    view->TextExtent(text, RemarkFontHeight(g.displayHeight, s), &w, &h);
    view->SetPen(0xFFFFFF, true);
    view->Redraw();
    view->BeginInput(shell::kRemarkToolCommand);
    shell::ReportModalTool(true);
    shell::SetStatusBarText(kv::Translate("Determine text placement"));
    int x = 0, y = 0;
    const bool placed = RmPlace(view, w, h, &x, &y);
    view->EndInput();
    shell::ReportModalTool(false);

    int stored = 0;
    if (placed) {
        int ix = 0, iy = 0;
        ToolImagePoint(g, x, y, &ix, &iy);
        view->Redraw();
        // The rectangle mixes image position and output size, as the overlay keeps it.
        record->measurementTextLeft = static_cast<std::uint16_t>(ix);
        record->measurementTextTop = static_cast<std::uint16_t>(iy);
        // An image point of (100, 50) and a text 80 wide and 12 high give right 180 and bottom 62.
        record->measurementTextRight = static_cast<std::uint16_t>(ix + w);
        record->measurementTextBottom = static_cast<std::uint16_t>(iy + h);
        record->measurementState = shell::MeasurementOverlayActive;
        const std::string value = FormatTextRemark(static_cast<unsigned>(ix), static_cast<unsigned>(iy), text.c_str());
        stored = StoreDocumentedMeasurement(record, record->currentPage, value.c_str());
    }
    view->Redraw();
    shell::ShowProgress(100);
    return stored;
}

}  // namespace measure
