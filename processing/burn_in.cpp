#include "processing/burn_in.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "document/image_record.h"
#include "platform/codepage.h"

namespace processing {

namespace {

constexpr const char* kBurnFace = "Liberation Sans";
constexpr int kLineRows = 16;
constexpr int kLineEmHeight = 14;
constexpr int kIndexRows = 32;
constexpr int kIndexEmHeight = 30;
constexpr int kIndexStripTop = 48;  // rows above the bottom: the strip ends just above the bottom line
constexpr std::uint8_t kGlyph = 255;
constexpr std::uint8_t kCell = 0;
constexpr std::uint8_t kOutsideCell = 128;

std::uint16_t RangeValue(std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); }

bool HasPixels(const ImageRecord* r) { return r && r->rawBuffer && r->width > 0 && r->height > 0; }

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, std::find(field, field + N, '\0'));
}

}  // namespace

bool RenderTextStrip(const std::string& text1252, int emHeight, int width, int rows, std::uint8_t background,
                     bool centred, std::vector<std::uint8_t>* strip) {
    if (!strip || width <= 0 || rows <= 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, rows);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, kBurnFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, emHeight);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);

    const std::string utf8 = platform::Cp1252ToUtf8(text1252);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, utf8.c_str(), &extents);
    const long advance = std::lround(extents.x_advance);
    const long cellHeight = std::lround(font.ascent + font.descent);
    const long cellX = centred ? width / 2 - advance / 2 : 0;
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_move_to(cr, static_cast<double>(cellX), std::round(font.ascent));
    cairo_show_text(cr, utf8.c_str());
    cairo_surface_flush(surface);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;

    if (ok) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        strip->assign(static_cast<std::size_t>(width) * rows, background);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t& out = (*strip)[static_cast<std::size_t>(y) * width + x];
                if (y < cellHeight && x >= cellX && x < cellX + advance) out = kCell;
                // Without antialiasing a glyph pixel is fully covered; anything less is not glyph.
                if (data[static_cast<std::size_t>(y) * stride + x] == 255) out = kGlyph;
            }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ok;
}

void BurnTextLine(ImageRecord* record, const char* text, int top) {
    if (!HasPixels(record)) return;
    const int width = record->width, height = record->height;
    std::vector<std::uint8_t> strip;
    if (!RenderTextStrip(text ? text : "", kLineEmHeight, width, kLineRows, kCell, false, &strip)) return;
    const std::uint16_t low = RangeValue(record->smallestPixelValue);
    const std::uint16_t high = RangeValue(record->largestPixelValue);
    const int firstRow = top ? 0 : height - kLineRows;
    for (int r = 0; r < kLineRows; ++r) {
        const int y = firstRow + r;
        if (y < 0 || y >= height) continue;
        std::uint16_t* out = record->rawBuffer + static_cast<std::size_t>(y) * width;
        const std::uint8_t* in = strip.data() + static_cast<std::size_t>(r) * width;
        for (int x = 0; x < width; ++x) out[x] = in[x] == kGlyph ? low : high;
    }
}

int BurntTopRows(const ImageRecord* record) { return document::HoldsRawAcquisition(record) ? kLineRows : 0; }

int BurntFootRows(const ImageRecord* record) {
    if (!document::HoldsRawAcquisition(record)) return 0;
    return FieldText(record->SWERT).empty() ? kLineRows : kIndexStripTop;
}

void BurnExposureIndex(ImageRecord* record) {
    if (!HasPixels(record)) return;
    const std::string value = FieldText(record->SWERT);
    if (value.empty()) return;
    const std::string text = FieldText(record->EUNIT) + value;
    const int width = record->width, height = record->height;
    std::vector<std::uint8_t> strip;
    if (!RenderTextStrip(text, kIndexEmHeight, width, kIndexRows, kOutsideCell, true, &strip)) return;
    const std::uint16_t high = RangeValue(record->largestPixelValue);
    const int firstRow = height - kIndexStripTop;
    for (int r = 0; r < kIndexRows; ++r) {
        const int y = firstRow + r;
        if (y < 0 || y >= height) continue;
        std::uint16_t* out = record->rawBuffer + static_cast<std::size_t>(y) * width;
        const std::uint8_t* in = strip.data() + static_cast<std::size_t>(r) * width;
        for (int x = 0; x < width; ++x) {
            if (in[x] == kGlyph) out[x] = 0;
            else if (in[x] == kCell) out[x] = high;
        }
    }
}

}  // namespace processing
