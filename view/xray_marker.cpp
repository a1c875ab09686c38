/*
 * Renders a marker text into an 8-bit box, burns such a box into a record's 16-bit buffers, and
 * tells whether a record qualifies for the marker and the grey distribution. The caller carries
 * the values from step to step: size code, height, rendered box with its width and height, then
 * the burn. The burn overwrites pixels in place and keeps no copy of them.
 */
#include "view/xray_marker.h"

#include <algorithm>

#include "imaging/image.h"
#include "measure/cairo_canvas.h"
#include "shell/start_word.h"

namespace view {

int MarkerHeight(int sizeCode, double pixelSize) {
    // Size code 8 at 100 micrometres gives 8 * 1000 / 100 = 80 pixels; at 1000 micrometres it
    // gives 8, raised to 10.
    const int h = pixelSize > 0.0 ? static_cast<int>(sizeCode * 1000.0 / pixelSize) : sizeCode * 10;
    return std::max(h, 10);
}

int MarkerSizeCode(unsigned control) { return control == 1421 || control == 1422 ? 16 : 8; }

bool RenderMarkerText(const std::string& text, int characterHeight, std::vector<std::uint8_t>* box, int* width,
                      int* height) {
    *width = *height = 0;
    // Measuring needs a canvas and a canvas needs an image, so a 1 x 1 probe serves to find the
    // size of the real one.
    imaging::ImageHandle probe = 0;
    if (imaging::CreateImage(1, 1, 8, &probe) != imaging::kOk) return false;
    {
        // The block ends the canvas before the image it draws on is deleted; the second canvas
        // below follows the same rule.
        measure::CairoImageCanvas canvas(probe);
        canvas.SetFont("Arial", characterHeight);
        canvas.TextExtent(text, width, height);
    }
    imaging::DeleteImage(probe);
    if (*width < 1 || *height < 1) return false;
    imaging::ImageHandle image = 0;
    if (imaging::CreateImage(*width, *height, 8, &image) != imaging::kOk) return false;
    imaging::SetGreyPalette(image);
    bool ok = false;
    {
        measure::CairoImageCanvas canvas(image);
        if (canvas.Ready()) {
            canvas.SetFont("Arial", characterHeight);
            canvas.SetTextColours(0xFFFFFF, 0x000000, true);
            canvas.Text(0, 0, text);
            canvas.Finish();
            ok = true;
        }
    }
    // The box must have its full size before ReadPixelRect fills it through the raw pointer.
    box->assign(static_cast<std::size_t>(*width) * *height, 0);
    ok = ok && imaging::ReadPixelRect(image, imaging::Rect{0, 0, *width - 1, *height - 1}, box->data()) == imaging::kOk;
    imaging::DeleteImage(image);
    return ok;
}

namespace {

void XmBurn(std::uint16_t* values, const ImageRecord* r, const std::vector<std::uint8_t>& box, int w, int h, int x,
            int y) {
    const std::size_t n = static_cast<std::size_t>(r->width) * r->height;
    if (n == 0) return;
    const auto [lo, hi] = std::minmax_element(values, values + n);
    // The extremes are copied before the loop, since lo and hi point into the buffer being
    // overwritten.
    std::uint16_t lit = *hi, dark = *lo;
    if (r->inversionWord == 0) std::swap(lit, dark);
    // The box ends at the image's last row and column.
    const int rows = std::min(h, r->height - y), columns = std::min(w, r->width - x);
    // Starting at -y and -x skips what lies above or left of the image: with y = -3 the first row
    // used is 3, landing on image row 0.
    for (int j = std::max(0, -y); j < rows; ++j)
        for (int i = std::max(0, -x); i < columns; ++i)
            values[static_cast<std::size_t>(y + j) * r->width + (x + i)] =
                box[static_cast<std::size_t>(j) * w + i] > 127 ? lit : dark;
}

}  // namespace

bool BurnMarkerBox(ImageRecord* r, const std::vector<std::uint8_t>& box, int w, int h, int x, int y) {
    if (!r || !r->rawBuffer || box.size() < static_cast<std::size_t>(w) * h) return false;
    XmBurn(r->rawBuffer, r, box, w, h, x, y);
    // Each buffer is burnt with its own minimum and maximum.
    if (r->processedBuffer) XmBurn(r->processedBuffer, r, box, w, h, x, y);
    return true;
}

bool XRayMarkerEnabled(const ImageRecord* r) {
    const int m = shell::OperatingMode;
    // The range test relies on the numeric order of the mode constants; a mode placed between the
    // two is included.
    if (!r || !((m >= shell::kModeNormal && m <= shell::kModeManualXray) || m == shell::kModeXrayService)) return false;
    return (r->xray || r->rraw || r->rawXray) && !r->has8BitPlane && !r->has24BitPlane;
}

bool GreyDistributionEnabled(const ImageRecord* r) {
    if (!r || !imaging::IsValidImage(r->displayImage) || r->has24BitPlane || r->tileCount > 1) return false;
    int w = 0, h = 0, bits = 0;
    return imaging::GetImageSize(r->displayImage, &w, &h, &bits) == imaging::kOk && bits == 8;
}

}  // namespace view
