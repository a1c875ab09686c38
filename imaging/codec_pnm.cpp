// Portable any-maps: PBM, PGM and PPM, plain (P1-P3) and binary (P4-P6), read; PBM written.
#include <algorithm>
#include <cctype>
#include <string>

#include "imaging/codecs.h"

namespace imaging::detail {
namespace {

// Reads the six portable any-map variants into an Image and writes 1-bit PBM. DecodePnm parses the
// header with Reader, a cursor over the data that skips white space and comments, checks that
// enough bytes remain, and then uses the same cursor to walk the samples. Bitmaps are copied or
// read digit by digit, while grey and colour samples are scaled to the full range of the image's
// depth. EncodePbm needs no cursor: it writes a text header and packs each row into bits.
struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;

    void SkipSpace() {
        while (p < end) {
            // Stops at the line end without consuming it; the next round skips it as white space.
            if (*p == '#') {
                while (p < end && *p != '\n' && *p != '\r') ++p;
            } else if (std::isspace(*p)) {
                ++p;
            } else {
                break;
            }
        }
    }
    // A decimal number; false when there is none or it exceeds the limit.
    bool Number(long long limit, long long* value) {
        SkipSpace();
        if (p >= end || !std::isdigit(*p)) return false;
        long long v = 0;
        while (p < end && std::isdigit(*p)) {
            // Checking the limit after each digit keeps the value small, so even a very long
            // string of digits cannot overflow.
            v = v * 10 + (*p++ - '0');
            if (v > limit) return false;
        }
        *value = v;
        return true;
    }
};

}  // namespace

int DecodePnm(const std::uint8_t* d, std::size_t size, ImagePtr* out) {
    // The caller must pass at least the two bytes of the signature: parsing starts behind them and
    // the variant is taken from the second.
    Reader r{d + 2, d + size};
    const int kind = d[1] - '0';
    long long width, height, maxval = 1;
    if (!r.Number(kMaxDimension, &width) || !r.Number(kMaxDimension, &height)) return kErrorCorruptData;
    // Bitmaps have no maximum in their header, so for them the next number would already be pixel
    // data.
    if (kind != 1 && kind != 4 && !r.Number(65535, &maxval)) return kErrorCorruptData;
    if (width < 1 || height < 1 || maxval < 1) return kErrorCorruptData;
    const bool plain = kind <= 3;
    if (!plain) {
        // Exactly one white-space character ends the header.
        if (r.p >= r.end || !std::isspace(*r.p)) return kErrorCorruptData;
        ++r.p;
    }
    const bool bitmap = kind == 1 || kind == 4;
    const bool colour = kind == 3 || kind == 6;
    const bool wide = maxval > 255;
    const int bits = bitmap ? 1 : colour ? 24 : wide ? 16 : 8;
    // Every sample needs at least one character (plain) or its bytes (binary): short data is
    // refused before room is made for the image.
    const std::size_t samples = static_cast<std::size_t>(width) * height * (colour ? 3 : 1);
    // For plain data this is only a lower bound, as separators come on top; a file that runs short
    // later is caught while the samples are read.
    const std::size_t needed = plain ? samples
                               : bitmap ? (static_cast<std::size_t>(width) + 7) / 8 * height
                                        : samples * (wide ? 2 : 1);
    if (needed > static_cast<std::size_t>(r.end - r.p)) return kErrorCorruptData;
    ImagePtr image;
    if (int rc = NewImage(static_cast<int>(width), static_cast<int>(height), bits, &image); rc != kOk) return rc;
    const int w = image->width;
    const int h = image->height;

    if (bitmap) {
        // In PBM a 1 is black, so the palette is set that way round and the file's bits can be
        // stored unchanged.
        image->palette[0] = {255, 255, 255};
        image->palette[1] = {0, 0, 0};
        const std::size_t rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = image->Row(y);
            if (!plain) {
                if (static_cast<std::size_t>(r.end - r.p) < rowBytes) return kErrorCorruptData;
                std::memcpy(row, r.p, rowBytes);
                r.p += rowBytes;
                continue;
            }
            for (int x = 0; x < w; ++x) {
                r.SkipSpace();
                if (r.p >= r.end || (*r.p != '0' && *r.p != '1')) return kErrorCorruptData;
                // Takes a single character, because plain bitmap digits may stand without spaces:
                // 0110 is four pixels.
                SetIndexAt(row, x, 1, *r.p++ - '0');
            }
        }
        *out = std::move(image);
        return kOk;
    }

    const int perPixel = colour ? 3 : 1;
    // Wide colour is scaled straight down to 8 bits, while wide grey keeps 16.
    const long long top = wide && !colour ? 65535 : 255;
    // Rounds to nearest and caps samples above the declared maximum. With maximum 100, a 50
    // becomes (50 * 255 + 50) / 100 = 128.
    auto scale = [&](long long v) { return (std::min(v, maxval) * top + maxval / 2) / maxval; };
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = image->Row(y);
        for (int x = 0; x < w; ++x) {
            for (int s = 0; s < perPixel; ++s) {
                long long v;
                if (plain) {
                    if (!r.Number(0x7FFFFFFF, &v)) return kErrorCorruptData;
                } else if (wide) {
                    if (r.end - r.p < 2) return kErrorCorruptData;
                    v = (r.p[0] << 8) | r.p[1];
                    r.p += 2;
                } else {
                    if (r.p >= r.end) return kErrorCorruptData;
                    v = *r.p++;
                }
                v = scale(v);
                if (bits == 16) SetSample16(row, x, static_cast<std::uint16_t>(v));
                else if (bits == 8) row[x] = static_cast<std::uint8_t>(v);
                else row[3 * x + 2 - s] = static_cast<std::uint8_t>(v);  // red, green, blue in the file
            }
        }
    }
    *out = std::move(image);
    return kOk;
}

int EncodePbm(const Image& image, Bytes* out) {
    Bytes& b = *out;
    b.clear();
    PutText(b, ("P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n").c_str());
    const std::size_t rowBytes = (static_cast<std::size_t>(image.width) + 7) / 8;
    for (int y = 0; y < image.height; ++y) {
        const std::size_t at = b.size();
        // The new bytes start as zero, which is white, and dark pixels set their bits. A width of
        // 10 takes two bytes, the last six bits staying 0.
        b.resize(at + rowBytes, 0);
        const std::uint8_t* row = image.Row(y);
        for (int x = 0; x < image.width; ++x)
            if (GreyAt(image, row, x) < 128) b[at + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    return kOk;
}

}  // namespace imaging::detail
