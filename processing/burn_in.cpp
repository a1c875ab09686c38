#include "processing/burn_in.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "document/image_record.h"
#include "imaging/image.h"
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
    return RenderTextStripUtf8(platform::Cp1252ToUtf8(text1252), emHeight, width, rows, background, centred, strip);
}

bool RenderTextStripUtf8(const std::string& utf8, int emHeight, int width, int rows, std::uint8_t background,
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
    BurnTextLineUtf8(record, platform::Cp1252ToUtf8(text ? text : ""), top);
}

void BurnTextLineUtf8(ImageRecord* record, const std::string& utf8, int top) {
    if (!HasPixels(record)) return;
    const int width = record->width, height = record->height;
    std::vector<std::uint8_t> strip;
    if (!RenderTextStripUtf8(utf8, kLineEmHeight, width, kLineRows, kCell, false, &strip)) return;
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

namespace {

// The image's rows as keys of their pixels, one per pixel, read from the shown image or from the
// raw pixels; width 0 when neither can be read.
struct PixelRows {
    int width = 0, height = 0;
    std::function<bool(int y, std::vector<std::uint32_t>* row)> read;
    // A key's channels (8 bits each for the shown image); a shown image may come from a lossy
    // compressed file, whose strip holds its two values only nearly.
    int channels = 1, channelBits = 16;
    bool nearly = false;
};

PixelRows ShownImageRows(const ImageRecord* r) {
    PixelRows rows;
    int w = 0, h = 0, bits = 0;
    if (!r || !imaging::IsValidImage(r->displayImage) || imaging::GetImageSize(r->displayImage, &w, &h, &bits) != imaging::kOk ||
        w <= 0 || h <= 0)
        return rows;
    const int bytes = bits <= 8 ? 1 : (bits + 7) / 8;
    if (bytes > 4) return rows;
    const imaging::ImageHandle image = r->displayImage;
    rows.width = w;
    rows.height = h;
    rows.channels = bytes;
    rows.channelBits = 8;
    rows.nearly = true;
    rows.read = [image, w, bytes](int y, std::vector<std::uint32_t>* row) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(w) * bytes);
        if (imaging::ReadPixelRect(image, imaging::Rect{0, y, w - 1, y}, buffer.data()) != imaging::kOk) return false;
        row->assign(w, 0);
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bytes; ++b) (*row)[x] |= static_cast<std::uint32_t>(buffer[x * bytes + b]) << (8 * b);
        return true;
    };
    return rows;
}

PixelRows RawRows(const ImageRecord* r) {
    PixelRows rows;
    if (!document::HoldsRawAcquisition(r) || r->width <= 0 || r->height <= 0) return rows;
    rows.width = r->width;
    rows.height = r->height;
    const std::uint16_t* pixels = r->rawBuffer;
    const int w = r->width;
    rows.read = [pixels, w](int y, std::vector<std::uint32_t>* row) {
        const std::uint16_t* in = pixels + static_cast<std::size_t>(y) * w;
        row->assign(in, in + w);
        return true;
    };
    return rows;
}

// How far apart two keys are: the largest difference of a channel.
int KeyDistance(const PixelRows& p, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t mask = p.channelBits >= 32 ? ~0u : (1u << p.channelBits) - 1;
    int d = 0;
    for (int c = 0; c < p.channels; ++c) {
        const int shift = c * p.channelBits;
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & mask) - static_cast<int>((b >> shift) & mask)));
    }
    return d;
}

// The ground of a strip and how far from it a pixel may lie and still be ground.
struct StripGround {
    std::uint32_t key = 0;
    int tolerance = 0;
};

// Every pixel of the rows one of two values, both there; the ground is the one most have.
bool TwoValued(const std::vector<std::vector<std::uint32_t>>& rows, StripGround* ground) {
    std::uint32_t values[2] = {};
    long counts[2] = {};
    int distinct = 0;
    for (const std::vector<std::uint32_t>& row : rows)
        for (const std::uint32_t v : row) {
            int k = 0;
            while (k < distinct && values[k] != v) ++k;
            if (k == distinct) {
                if (distinct == 2) return false;
                values[distinct++] = v;
            }
            ++counts[k];
        }
    if (distinct != 2) return false;
    *ground = {counts[0] >= counts[1] ? values[0] : values[1], 0};
    return true;
}

// The key most pixels of the rows have (the smallest of equally frequent ones).
std::uint32_t MostFrequentKey(const PixelRows& p, const std::vector<std::vector<std::uint32_t>>& rows) {
    if (p.channels == 1 && p.channelBits == 8) {
        long counts[256] = {};
        for (const std::vector<std::uint32_t>& row : rows)
            for (const std::uint32_t v : row) ++counts[v & 0xFF];
        return static_cast<std::uint32_t>(std::max_element(counts, counts + 256) - counts);
    }
    std::vector<std::uint32_t> all;
    for (const std::vector<std::uint32_t>& row : rows) all.insert(all.end(), row.begin(), row.end());
    std::sort(all.begin(), all.end());
    std::uint32_t mode = all.front();
    std::size_t best = 0;
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j] == all[i]) ++j;
        if (j - i > best) {
            best = j - i;
            mode = all[i];
        }
        i = j;
    }
    return mode;
}

// A strip of burnt text as its burn leaves it: every pixel of its rows one of two values, both
// there (the strip's ground and its letters). The ground is the value most pixels have. A shown
// image's strip may hold them only nearly (a lossy compression on the way): its ground then
// the value most pixels have, in every row most of the pixels near it, the letters far from it
// and shaped as the line's text is, and hardly a pixel between; ordinary image rows (values that
// spread, a bright structure on a dark ground) are no strip.
bool FindTextStrip(const PixelRows& p, int first, StripGround* ground) {
    if (first < 0 || first + kLineRows > p.height) return false;
    std::vector<std::vector<std::uint32_t>> rows(kLineRows);
    for (int y = 0; y < kLineRows; ++y)
        if (!p.read(first + y, &rows[y]) || static_cast<int>(rows[y].size()) != p.width) return false;
    if (TwoValued(rows, ground)) return true;
    if (!p.nearly) return false;
    const std::uint32_t mode = MostFrequentKey(p, rows);
    int spread = 0;
    for (const std::vector<std::uint32_t>& row : rows)
        for (const std::uint32_t v : row) spread = std::max(spread, KeyDistance(p, v, mode));
    // Burnt text is the value range's two ends as shown: far apart on the display's scale.
    constexpr int kLeastSpread = 96;
    if (spread < kLeastSpread) return false;
    const int tolerance = spread / 4;
    // The line's text starts at its left edge (after a blank or two at most), and its letters
    // are strokes: no run of letter pixels in a row is longer than the strip is high.
    constexpr int kLongestRun = kLineRows;
    constexpr int kFurthestStart = kLineRows;
    long near = 0, letters = 0, between = 0;
    int firstLetter = p.width;
    for (const std::vector<std::uint32_t>& row : rows) {
        long nearInRow = 0;
        int run = 0;
        for (int x = 0; x < p.width; ++x) {
            const int d = KeyDistance(p, row[x], mode);
            const bool letter = d > tolerance && d >= spread - tolerance;
            if (d <= tolerance) ++nearInRow;
            else if (letter) ++letters;
            else ++between;
            run = letter ? run + 1 : 0;
            if (run > kLongestRun) return false;
            if (letter) firstLetter = std::min(firstLetter, x);
        }
        if (nearInRow * 2 < p.width) return false;
        near += nearInRow;
    }
    const long pixels = static_cast<long>(kLineRows) * p.width;
    if (letters == 0 || firstLetter > kFurthestStart || between * 20 > pixels || near * 5 < pixels * 3) return false;
    *ground = {mode, tolerance};
    return true;
}

// The exposure index's box above the foot line: centred, its top rows (above the letters) all
// of the strip's ground, as wide in each of them (a lossy strip's box edges a pixel apart).
bool FindIndexBox(const PixelRows& p, const StripGround& ground) {
    constexpr int kClearRows = 4;
    constexpr int kNarrowest = 8;
    const int first = p.height - kIndexStripTop;
    if (first < 0) return false;
    const int slack = ground.tolerance > 0 ? 1 : 0;
    auto isGround = [&](std::uint32_t v) { return KeyDistance(p, v, ground.key) <= ground.tolerance; };
    int left = -1, right = -1;
    std::vector<std::uint32_t> row;
    for (int y = first; y < first + kClearRows; ++y) {
        if (!p.read(y, &row)) return false;
        int l = p.width / 2, r = p.width / 2;
        if (!isGround(row[l])) return false;
        while (l > 0 && isGround(row[l - 1])) --l;
        while (r + 1 < p.width && isGround(row[r + 1])) ++r;
        if (y > first && (std::abs(l - left) > slack || std::abs(r - right) > slack)) return false;
        left = l;
        right = r;
    }
    return right - left + 1 >= kNarrowest;
}

// The rows of the top (top non-zero) or the foot that burnt text takes in what the image
// carries: the shown image, or where its strip does not show as burnt (a filter over the
// shown image), the raw pixels of an acquisition.
int BurntRows(const ImageRecord* record, bool top) {
    for (const PixelRows& p : {ShownImageRows(record), RawRows(record)}) {
        if (p.width <= 0) continue;
        StripGround ground;
        if (!FindTextStrip(p, top ? 0 : p.height - kLineRows, &ground)) continue;
        if (top) return kLineRows;
        return FindIndexBox(p, ground) ? kIndexStripTop : kLineRows;
    }
    return 0;
}

}  // namespace

int BurntTopRows(const ImageRecord* record) { return BurntRows(record, true); }

int BurntFootRows(const ImageRecord* record) { return BurntRows(record, false); }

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
