/*
 * Draws lines and text with cairo on a transparent surface laid over part of an image, then copies
 * the touched pixels into the image's 8-bit or 24-bit rows. Nothing reaches the image until Finish
 * or FinishBlended runs: the first copies colours as they are, the second blends by alpha. Either
 * one destroys the context once it has written the pixels, and the drawing methods do nothing
 * without a context, so a canvas is written back once. Text is split into runs by font face, so
 * characters missing from the canvas' own face come from a fallback font.
 */
#include "measure/cairo_canvas.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "measure/line_pixels.h"
#include "platform/codepage.h"

namespace measure {

namespace {

// The palette entry nearest to the colour.
int NearestCanvasPaletteIndex(imaging::ImageHandle image, int r, int g, int b) {
    // Compares squared distances over red, green and blue. Of equally near entries the lowest
    // index wins, and the first entry past 0 that cannot be read ends the palette.
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
        imaging::PaletteEntry e;
        if (imaging::GetPaletteEntry(image, i, &e) != 0 && i > 0) break;
        const long d = (e.red - r) * (e.red - r) + (e.green - g) * (e.green - g) + (e.blue - b) * (e.blue - b);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// A face that has the character, where the canvas' own face lacks it (a Japanese name beside
// Latin letters): the sans-serif font fontconfig ranks first among those holding it, as the
// screen's text falls back; null when no installed font has it. Faces live for the process.
cairo_font_face_t* FallbackFaceFor(char32_t c) {
    // The lock covers both maps, which all canvases share. byCharacter also remembers a null
    // result, so a character no font holds is searched for once. byFile gives all characters from
    // one font file the same face pointer, which lets FaceRuns join neighbours into one run.
    static std::mutex lock;
    static std::unordered_map<char32_t, cairo_font_face_t*> byCharacter;
    static std::unordered_map<std::string, cairo_font_face_t*> byFile;
    std::lock_guard<std::mutex> guard(lock);
    if (const auto known = byCharacter.find(c); known != byCharacter.end()) return known->second;
    cairo_font_face_t* face = nullptr;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // The list is asked for untrimmed, as trimming drops fonts that add no new characters to those
    // ranked above them.
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    for (int i = 0; fonts && i < fonts->nfont && !face; ++i) {
        FcCharSet* held = nullptr;
        FcChar8* file = nullptr;
        // The wanted character only influences the ranking, so each font's own character set is
        // checked before it is taken. The charset and file pointers belong to the font's pattern
        // and are not freed here.
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &held) != FcResultMatch || !FcCharSetHasChar(held, c) ||
            FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        cairo_font_face_t*& kept = byFile[reinterpret_cast<const char*>(file)];
        if (!kept) {
            // Merges the request with the chosen font into the pattern cairo needs. If that fails,
            // the face stays null and the loop tries the next font.
            FcPattern* font = FcFontRenderPrepare(nullptr, pattern, fonts->fonts[i]);
            if (font) {
                kept = cairo_ft_font_face_create_for_pattern(font);
                FcPatternDestroy(font);
            }
        }
        face = kept;
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    byCharacter[c] = face;
    return face;
}

// The next character of UTF-8 text at `at` (moved past it); U+FFFD for a byte that begins none.
char32_t NextCharacter(const std::string& utf8, std::size_t* at) {
    const auto byte = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const unsigned char lead = byte(*at);
    // The high bits of the lead byte give the length; 0 marks a byte that cannot start a
    // character. Both that and a sequence running past the end consume one byte, so a caller's
    // loop always advances.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || *at + length > utf8.size()) {
        ++*at;
        return 0xFFFD;
    }
    // The mask strips the length bits from the lead byte, and each further byte adds six bits. E5
    // B1 B1 has length 3: 0xE5 & 0x0F = 5, then 0x171, then 0x5C71.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (byte(*at + k) & 0x3F);
    *at += length;
    return c;
}

// The text in runs of one face each: null the canvas' own face, else the face of the letters it
// lacks. Text the own face holds whole is one run.
std::vector<std::pair<std::string, cairo_font_face_t*>> FaceRuns(cairo_t* cr, const std::string& utf8) {
    std::vector<std::pair<std::string, cairo_font_face_t*>> runs;
    // Borrowed from the context and valid while its font stays the same, so the font must not be
    // changed inside this function.
    cairo_scaled_font_t* own = cairo_get_scaled_font(cr);
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t from = at;
        const char32_t c = NextCharacter(utf8, &at);
        const std::string letter = utf8.substr(from, at - from);
        cairo_font_face_t* face = nullptr;
        // ASCII is taken as present in the canvas' own face, which saves the glyph lookup for
        // ordinary text.
        if (c >= 0x80) {
            cairo_glyph_t* glyphs = nullptr;
            int count = 0;
            // Glyph index 0 is the font's sign for a missing character, so a successful conversion
            // alone does not prove that the face has it.
            const bool held = cairo_scaled_font_text_to_glyphs(own, 0, 0, letter.c_str(), static_cast<int>(letter.size()),
                                                               &glyphs, &count, nullptr, nullptr, nullptr) ==
                                  CAIRO_STATUS_SUCCESS &&
                              count == 1 && glyphs[0].index != 0;
            if (glyphs) cairo_glyph_free(glyphs);
            // Where no font has the character either, the face stays null and the character goes
            // to the canvas' own face.
            if (!held) face = FallbackFaceFor(c);
        }
        if (runs.empty() || runs.back().second != face) runs.push_back({"", face});
        runs.back().first += letter;
    }
    return runs;
}

// Each run in its face from the current point on (draw) or only measured; the width of all.
double ShowRuns(cairo_t* cr, const std::string& utf8, bool draw) {
    double width = 0;
    // Holds a reference of its own, because setting another face makes the context drop its one.
    // The face is put back at the end, so the next call again measures against the canvas' own
    // face.
    cairo_font_face_t* own = cairo_font_face_reference(cairo_get_font_face(cr));
    // The runs are all worked out before the loop changes the face, as FaceRuns must see the
    // canvas' own font.
    for (const auto& [text, face] : FaceRuns(cr, utf8)) {
        cairo_set_font_face(cr, face ? face : own);
        cairo_text_extents_t e;
        cairo_text_extents(cr, text.c_str(), &e);
        // The advance is summed rather than the ink width, so spaces count and the total matches
        // how far the current point moves as cairo_show_text draws run after run.
        width += e.x_advance;
        if (draw) cairo_show_text(cr, text.c_str());
    }
    cairo_set_font_face(cr, own);
    cairo_font_face_destroy(own);
    return width;
}

}  // namespace

// The largest possible area is cut down to the image by the other constructor.
CairoImageCanvas::CairoImageCanvas(imaging::ImageHandle image)
    : CairoImageCanvas(image, imaging::Rect{0, 0, imaging::kMaxDimension, imaging::kMaxDimension}) {}

CairoImageCanvas::CairoImageCanvas(imaging::ImageHandle image, const imaging::Rect& area) : image_(image) {
    int w = 0, h = 0, bits = 0;
    // Each early return leaves the canvas without a context, and the drawing methods test for
    // that. Only 8 and 24 bits are accepted, the two layouts the finishing methods write.
    if (!imaging::IsValidImage(image) || imaging::GetImageSize(image, &w, &h, &bits) != 0) return;
    if ((bits != 8 && bits != 24) || w <= 0 || h <= 0) return;
    // right and bottom name the last column and row inside the area, which is why the copying
    // loops run up to and including them.
    area_ = {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, w - 1), std::min(area.bottom, h - 1)};
    if (area_.Width() <= 0 || area_.Height() <= 0) return;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area_.Width(), area_.Height());
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
    // Lets callers draw in image coordinates: with area_.left = 100, image column 130 lands in
    // surface column 30. The finishing methods undo the shift by subtracting left and top.
    cairo_surface_set_device_offset(surface_, -area_.left, -area_.top);
    cr_ = cairo_create(surface_);
    // Without smoothing a pixel is either fully covered or untouched, which Finish relies on when
    // it copies colours without blending. Text needs the same setting in its font options below.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
}

CairoImageCanvas::~CairoImageCanvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

void CairoImageCanvas::SourceColour(std::uint32_t c) {
    // The lowest byte is red, then green, then blue, so 0x0000FF is pure red; cairo takes each as
    // a fraction of 1.
    cairo_set_source_rgb(cr_, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

void CairoImageCanvas::SetPen(PenStyle style, int width, std::uint32_t colour) {
    penStyle_ = style;
    penWidth_ = width < 1 ? 1 : width;
    penColour_ = colour;
}

void CairoImageCanvas::Line(int x0, int y0, int x1, int y1) {
    if (!cr_) return;
    SourceColour(penColour_);
    // Only a one-pixel pen is dotted; a wider dotted pen falls through to the solid stroke.
    if (penStyle_ == kDottedPen && penWidth_ == 1) {
        // Every other pixel of the line's steps, as a dotted one-pixel pen draws; the last
        // point is left out like any line's.
        ForEachLinePixelWithin(x0, y0, x1, y1, area_.left, area_.top, area_.right, area_.bottom, [this](int x, int y, int step) {
            // The pixels are gathered as unit squares in one path and filled together after the
            // walk.
            if (step % 2 == 0) cairo_rectangle(cr_, x, y, 1, 1);
        });
        cairo_fill(cr_);
        return;
    }
    cairo_set_line_width(cr_, penWidth_);
    cairo_set_dash(cr_, nullptr, 0, 0.0);
    // The half pixel puts the line through pixel centres. A horizontal one-pixel line at y = 10
    // then covers 10 to 11, exactly one row, where without it the line would straddle 9.5 to 10.5.
    cairo_move_to(cr_, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr_, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr_);
}

void CairoImageCanvas::SetFont(const char* face, int characterHeight) {
    if (!cr_) return;
    // The sans-serif faces the program asks for are drawn with Liberation Sans, as on screen.
    (void)face;
    cairo_select_font_face(cr_, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // This sets the em size, not the line height; FontHeight gives the latter from the font's
    // ascent and descent.
    cairo_set_font_size(cr_, characterHeight);
}

int CairoImageCanvas::FontHeight() {
    if (!cr_) return 0;
    cairo_font_extents_t e;
    cairo_font_extents(cr_, &e);
    // Both parts are rounded up separately, because TextUtf8 puts the baseline at the rounded
    // ascent. Ascent 10.3 and descent 2.4 give 11 + 3 = 14, while rounding their sum would give 13
    // and cut into the descent.
    return static_cast<int>(std::ceil(e.ascent) + std::ceil(e.descent));
}

void CairoImageCanvas::TextExtent(const std::string& text, int* width, int* height) {
    TextExtentUtf8(platform::Cp1252ToUtf8(text), width, height);
}

void CairoImageCanvas::TextExtentUtf8(const std::string& utf8, int* width, int* height) {
    *width = 0;
    *height = FontHeight();
    // Without a context both results are 0, as FontHeight returns 0 too.
    if (!cr_) return;
    *width = static_cast<int>(std::lround(ShowRuns(cr_, utf8, false)));
}

void CairoImageCanvas::SetTextColours(std::uint32_t text, std::uint32_t background, bool opaque) {
    textColour_ = text;
    backColour_ = background;
    opaque_ = opaque;
}

void CairoImageCanvas::Text(int x, int y, const std::string& text) { TextUtf8(x, y, platform::Cp1252ToUtf8(text)); }

void CairoImageCanvas::TextUtf8(int x, int y, const std::string& utf8) {
    if (!cr_) return;
    int w = 0, h = 0;
    TextExtentUtf8(utf8, &w, &h);
    // The background box has the measured width and the full font height, and must be filled
    // before the letters or it would cover them.
    if (opaque_) {
        SourceColour(backColour_);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_fill(cr_);
    }
    cairo_font_extents_t e;
    cairo_font_extents(cr_, &e);
    SourceColour(textColour_);
    // x and y name the top left corner of the text, whereas cairo starts at the baseline, hence
    // the added ascent.
    cairo_move_to(cr_, x, y + std::ceil(e.ascent));
    ShowRuns(cr_, utf8, true);
}

void CairoImageCanvas::Finish() {
    if (!cr_) return;
    // Pending drawing has to reach the surface's memory before its pixels are read directly.
    cairo_surface_flush(surface_);
    imaging::ImageBits bits;
    if (imaging::GetImageBits(image_, &bits) != 0 || !bits.data) return;
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    int black = 0, white = 0;
    if (bits.bitsPerPixel == 8) {
        black = NearestCanvasPaletteIndex(image_, 0, 0, 0);
        white = NearestCanvasPaletteIndex(image_, 255, 255, 255);
    }
    // Limited again by the sizes of the bits now being written, so no row or column past them is
    // touched.
    const int bottom = std::min(area_.bottom, bits.height - 1), right = std::min(area_.right, bits.width - 1);
    for (int y = area_.top; y <= bottom; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(stride) * (y - area_.top));
        std::uint8_t* row = bits.Row(y);
        for (int x = area_.left; x <= right; ++x) {
            const std::uint32_t p = src[x - area_.left];
            // The top byte is alpha. Pixels left at 0 were never drawn on and keep the image's own
            // value.
            if ((p >> 24) == 0) continue;  // untouched
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (bits.bitsPerPixel == 8) {
                // An 8-bit image receives only the entries nearest to black and white. The
                // threshold is a mean of 128 over three channels: yellow sums to 510 and becomes
                // white, pure red sums to 255 and becomes black.
                row[x] = static_cast<std::uint8_t>(r + g + b >= 384 ? white : black);
            } else {
                // 24-bit rows store blue first.
                row[3 * x] = static_cast<std::uint8_t>(b);
                row[3 * x + 1] = static_cast<std::uint8_t>(g);
                row[3 * x + 2] = static_cast<std::uint8_t>(r);
            }
        }
    }
    cairo_destroy(cr_);
    cr_ = nullptr;
}

cairo_t* CairoImageCanvas::BeginCairo() {
    if (!cr_) return nullptr;
    // Hands out the context in image coordinates with its state saved. Each call that returns a
    // context needs one EndCairo, which undoes changes to pen, font or smoothing but keeps what
    // was drawn.
    cairo_save(cr_);
    return cr_;
}

void CairoImageCanvas::EndCairo() {
    // Does nothing without a context, so it may also follow a BeginCairo that returned null.
    if (cr_) cairo_restore(cr_);
}

void CairoImageCanvas::FinishBlended() {
    if (!cr_) return;
    cairo_surface_flush(surface_);
    imaging::ImageBits bits;
    if (imaging::GetImageBits(image_, &bits) != 0 || !bits.data) return;
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    imaging::PaletteEntry palette[256] = {};
    int paletteSize = 0;
    // The palette is read once up front; paletteSize ends at the first entry that cannot be read.
    if (bits.bitsPerPixel == 8)
        for (; paletteSize < 256 && imaging::GetPaletteEntry(image_, paletteSize, &palette[paletteSize]) == 0; ++paletteSize) {}
    // Remembers the palette index for each blended colour, so the search through up to 256 entries
    // runs once per colour instead of once per pixel.
    std::unordered_map<std::uint32_t, std::uint8_t> nearest;
    // Cairo's colours are already multiplied by alpha, so only the image's part is scaled, with
    // 127 added for rounding. Half-covered white (128, alpha 128) over 100 gives 128 + (100 * 127
    // + 127) / 255 = 178. As a source never exceeds its alpha, the sum stays within 255.
    const auto over = [](int source, int alpha, int under) { return source + (under * (255 - alpha) + 127) / 255; };
    const int bottom = std::min(area_.bottom, bits.height - 1), right = std::min(area_.right, bits.width - 1);
    for (int y = area_.top; y <= bottom; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(stride) * (y - area_.top));
        std::uint8_t* row = bits.Row(y);
        for (int x = area_.left; x <= right; ++x) {
            const std::uint32_t p = src[x - area_.left];
            const int a = static_cast<int>(p >> 24);
            if (a == 0) continue;
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (bits.bitsPerPixel == 8) {
                // A pixel value beyond the palette is blended as if it were entry 0.
                const imaging::PaletteEntry& e = palette[row[x] < paletteSize ? row[x] : 0];
                // The blended colour is packed as red, green, blue from the high byte down, and
                // unpacked the same way for the search.
                const std::uint32_t key = (static_cast<std::uint32_t>(over(r, a, e.red)) << 16) |
                                          (static_cast<std::uint32_t>(over(g, a, e.green)) << 8) |
                                          static_cast<std::uint32_t>(over(b, a, e.blue));
                auto it = nearest.find(key);
                if (it == nearest.end())
                    it = nearest.emplace(key, static_cast<std::uint8_t>(NearestCanvasPaletteIndex(
                                                  image_, key >> 16, (key >> 8) & 0xFF, key & 0xFF))).first;
                row[x] = it->second;
            } else {
                // Each channel is blended with the image's present value and overwrites it, so a
                // pixel must be visited only once.
                row[3 * x] = static_cast<std::uint8_t>(over(b, a, row[3 * x]));
                row[3 * x + 1] = static_cast<std::uint8_t>(over(g, a, row[3 * x + 1]));
                row[3 * x + 2] = static_cast<std::uint8_t>(over(r, a, row[3 * x + 2]));
            }
        }
    }
    cairo_destroy(cr_);
    cr_ = nullptr;
}

}  // namespace measure
