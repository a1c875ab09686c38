// Option 41: a plain text file read as an image, its lines black on white in an 8-bit grey
// image.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/image_internal.h"
#include "imaging/image_options.h"
#include "platform/codepage.h"

namespace imaging::detail {
namespace {

// In cairo units, which are pixels on an unscaled image surface.
constexpr double kTextEmHeight = 14.0;
constexpr int kTextMargin = 4;
constexpr int kTabWidth = 8;

// The lines of 1252 text: CR LF, LF and CR end a line, tabs become blanks up to the next stop,
// other control bytes blanks. At most kMaxTextLines lines of kMaxTextColumns characters.
std::vector<std::string> TextLines(const std::uint8_t* data, std::size_t size) {
    // Starting with one line keeps lines.back() valid. Empty input thus gives one empty line,
    // which RenderTextImage refuses as blank.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = data[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
            // A line end reached at the limit stops the reading, and the rest of the text is
            // dropped.
            if (lines.size() == kMaxTextLines) return lines;
            lines.emplace_back();
            continue;
        }
        std::string& line = lines.back();
        // Surplus characters are skipped one by one, so the next line end is still seen and the
        // following line starts where it should.
        if (line.size() >= kMaxTextColumns) continue;
        if (c == '\t') {
            // At least one blank is added: a tab at column 3 leads to 8, one at column 8 leads to
            // 16.
            do line.push_back(' ');
            while (line.size() % kTabWidth != 0 && line.size() < kMaxTextColumns);
        } else {
            line.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
        }
    }
    // A final line end opens no further line.
    if (lines.size() > 1 && lines.back().empty() && size > 0 && (data[size - 1] == '\n' || data[size - 1] == '\r'))
        lines.pop_back();
    return lines;
}

// Called for both the measuring and the drawing context. Different settings there would make the
// measured width wrong for the drawn text.
void UseTextFont(cairo_t* cr) {
    std::string face = GetTextFace();
    if (face.empty()) face = kDefaultTextFace;
    cairo_select_font_face(cr, face.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kTextEmHeight);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(cr, options);
    // cairo_set_font_options copied the options, so they can go at once.
    cairo_font_options_destroy(options);
}

}  // namespace

// Sets *out only on success; text without visible characters gives kErrorCorruptData.
int RenderTextImage(const std::uint8_t* data, std::size_t size, ImagePtr* out) {
    if (!data || !out) return kErrorArgument;
    std::vector<std::string> lines = TextLines(data, size);
    // Converted after the splitting, so the column limit counts 1252 characters and cannot cut a
    // UTF-8 sequence that cairo would reject.
    for (std::string& line : lines) line = platform::Cp1252ToUtf8(line);
    // TextLines has already turned tabs and control bytes into blanks, so testing for ' ' is
    // enough.
    const bool blank = std::all_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find_first_not_of(' ') == std::string::npos;
    });
    if (blank) return kErrorCorruptData;

    // Measure on a scratch surface, then draw into one of the bounded size.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* pc = cairo_create(probe);
    UseTextFont(pc);
    cairo_font_extents_t font;
    cairo_font_extents(pc, &font);
    double widest = 0.0;
    for (const std::string& line : lines) {
        cairo_text_extents_t extents;
        cairo_text_extents(pc, line.c_str(), &extents);
        widest = std::max(widest, extents.x_advance);
    }
    // A cairo context keeps its first error, so one check covers the calls above. It has to come
    // before the context is destroyed.
    const bool measured = cairo_status(pc) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(pc);
    cairo_surface_destroy(probe);
    if (!measured) return kErrorCorruptData;

    const double lineHeight = std::max(1.0, std::ceil(font.height));
    // A widest advance of 120.3 gives 121 + 8 = 129 pixels.
    const int width = std::clamp(static_cast<int>(std::ceil(widest)) + 2 * kTextMargin, 1, kMaxTextImageWidth);
    const int height = std::clamp(static_cast<int>(lineHeight * static_cast<double>(lines.size())) + 2 * kTextMargin,
                                  1, kMaxTextImageHeight);

    // A new image surface starts with zero coverage, so whatever no glyph touches ends up white
    // below.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return kErrorNoMemory;
    }
    cairo_t* cr = cairo_create(surface);
    UseTextFont(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // A whole-pixel baseline, stepped by a whole line height, keeps the lines evenly spaced.
    double baseline = kTextMargin + std::round(font.ascent);
    for (const std::string& line : lines) {
        if (baseline - font.ascent >= height) break;  // the rest lies beyond the bound
        cairo_move_to(cr, kTextMargin, baseline);
        cairo_show_text(cr, line.c_str());
        baseline += lineHeight;
    }
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;

    int rc = drawn ? kOk : kErrorCorruptData;
    ImagePtr image;
    if (rc == kOk) rc = NewImage(width, height, 8, &image);
    if (rc == kOk) {
        const unsigned char* coverage = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = image->Row(y);
            // Rows are stepped by the stride, which can exceed the width because cairo pads them.
            const unsigned char* from = coverage + static_cast<std::size_t>(y) * stride;
            // Without antialiasing a glyph pixel is fully covered.
            for (int x = 0; x < width; ++x) row[x] = from[x] == 255 ? 0 : 255;
        }
        *out = std::move(image);
    }
    // Reached on success and on failure alike, so both objects are released on either way.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return rc;
}

}  // namespace imaging::detail
