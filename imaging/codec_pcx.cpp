// PCX: 1 bit, 4 bits (one plane or four), 8 bits with the 256-colour palette, 24 bits as three
// planes; run-length encoded.
#include <algorithm>
#include <vector>

#include "imaging/codecs.h"

namespace imaging::detail {
namespace {

// Reads PCX data into an Image and writes an Image as run-length encoded PCX. DecodePcx checks the
// header and the amount of data first, has Unpack expand all scan lines into one buffer, then
// builds the rows from that buffer and takes the palette from the header or from behind the
// pixels. EncodePcx lays out each row as one or three planes and passes each plane to PackLine,
// which appends to the output. Both sides use the same 128-byte header with little-endian 16-bit
// fields, and both swap colour order, since the planes run red, green, blue while an Image row
// stores blue first.
constexpr std::size_t kHeader = 128;

// Decodes the run-length stream into `total` bytes; the position behind the stream.
const std::uint8_t* Unpack(const std::uint8_t* p, const std::uint8_t* end, std::size_t total, bool encoded,
                           std::vector<std::uint8_t>* out) {
    out->resize(total);
    std::size_t n = 0;
    if (!encoded) {
        if (static_cast<std::size_t>(end - p) < total) return nullptr;
        std::memcpy(out->data(), p, total);
        return p + total;
    }
    // The data is expanded as one sequence, so a run that passes the end of a scan line simply
    // continues in the next one. Input that ends before `total` bytes are out gives null.
    while (n < total) {
        if (p >= end) return nullptr;
        std::uint8_t b = *p++;
        std::size_t count = 1;
        // Two set top bits mark a run and the low six bits hold its length: C5 41 gives five bytes
        // of 41, while a byte below C0 stands for itself. A length of zero uses up both bytes and
        // adds nothing.
        if ((b & 0xC0) == 0xC0) {
            count = b & 0x3F;
            if (p >= end) return nullptr;
            b = *p++;
        }
        // A last run longer than the room left is cut, so the write stays inside the buffer.
        count = std::min(count, total - n);
        std::memset(out->data() + n, b, count);
        n += count;
    }
    return p;
}

void PackLine(const std::uint8_t* line, std::size_t length, Bytes& out) {
    std::size_t i = 0;
    while (i < length) {
        std::size_t run = 1;
        while (i + run < length && run < 63 && line[i + run] == line[i]) ++run;
        // A lone byte of C0 or more needs a count too, or Unpack would take it for one: C8 goes
        // out as C1 C8, while a lone 41 goes out bare.
        if (run > 1 || (line[i] & 0xC0) == 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
        out.push_back(line[i]);
        i += run;
    }
}

}  // namespace

int DecodePcx(const std::uint8_t* d, std::size_t size, ImagePtr* out) {
    if (size < kHeader) return kErrorCorruptData;
    const bool encoded = d[2] == 1;
    const int bpp = d[3];
    const int xmin = GetU16LE(d + 4), ymin = GetU16LE(d + 6), xmax = GetU16LE(d + 8), ymax = GetU16LE(d + 10);
    const int hdpi = GetU16LE(d + 12), vdpi = GetU16LE(d + 14);
    const int planes = d[65];
    const int bytesPerLine = GetU16LE(d + 66);
    if (xmax < xmin || ymax < ymin) return kErrorCorruptData;
    // The corners are inclusive: 0 to 639 makes 640 pixels.
    const int width = xmax - xmin + 1;
    const int height = ymax - ymin + 1;
    int bits;
    if (bpp == 1 && planes == 1) bits = 1;
    else if ((bpp == 1 && planes == 4) || (bpp == 4 && planes == 1)) bits = 4;
    else if (bpp == 8 && planes == 1) bits = 8;
    else if (bpp == 8 && planes == 3) bits = 24;
    else return kErrorUnknownFormat;
    // The declared line may be longer than the pixels need because of padding, but not shorter:
    // the loops below index each plane up to the width and rely on this.
    if (bytesPerLine < (width * bpp + 7) / 8) return kErrorCorruptData;

    const std::size_t scan = static_cast<std::size_t>(bytesPerLine) * planes;
    // One run of two bytes yields at most 63: data too short for the image is refused before
    // room is made for it.
    const std::size_t available = size - kHeader;
    if (scan * height > (encoded ? available * 32 : available)) return kErrorCorruptData;
    ImagePtr image;
    if (int rc = NewImage(width, height, bits, &image); rc != kOk) return rc;
    std::vector<std::uint8_t> raw;
    const std::uint8_t* after = Unpack(d + kHeader, d + size, scan * height, encoded, &raw);
    if (!after) return kErrorCorruptData;

    for (int y = 0; y < height; ++y) {
        const std::uint8_t* line = &raw[scan * y];
        std::uint8_t* row = image->Row(y);
        if (bits == 24) {
            for (int x = 0; x < width; ++x) {
                row[3 * x + 2] = line[x];
                row[3 * x + 1] = line[bytesPerLine + x];
                row[3 * x] = line[2 * bytesPerLine + x];
            }
        } else if (bits == 4 && planes == 4) {
            for (int x = 0; x < width; ++x) {
                int v = 0;
                // Each plane holds one bit of the index, plane 0 the lowest. Pixel x = 10 sits in
                // byte 1 and is shifted down by 5; set in planes 0 and 2 it gives index 1 + 4 = 5.
                for (int p = 0; p < 4; ++p) v |= ((line[p * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << p;
                SetIndexAt(row, x, 4, v);
            }
        } else {
            std::memcpy(row, line, std::min<std::size_t>(image->stride, (static_cast<std::size_t>(width) * bits + 7) / 8));
        }
    }
    if (bits == 8) {
        // The 256-colour palette follows the pixel data after a 12; with data of its own
        // appended to the file it is no longer at the very end.
        const std::uint8_t* pal = nullptr;
        // The block is 769 bytes: the marker 12 and 256 entries of three bytes. The place right
        // behind the pixels is tried first, then the last 769 bytes, for files with filler between
        // pixels and palette.
        if (d + size - after >= 769 && *after == 12) pal = after + 1;
        else if (size >= kHeader + 769 && d[size - 769] == 12) pal = d + size - 768;
        if (!pal) return kErrorCorruptData;
        for (int i = 0; i < 256; ++i) image->palette[i] = {pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]};
    } else if (bits == 4) {
        for (int i = 0; i < 16; ++i) image->palette[i] = {d[16 + 3 * i], d[17 + 3 * i], d[18 + 3 * i]};
    } else if (bits == 1) {
        // The palette in the header is not consulted for 1 bit; index 0 is black and 1 is white
        // whatever it says.
        image->palette[0] = {0, 0, 0};
        image->palette[1] = {255, 255, 255};
    }
    if (hdpi > 0 && vdpi > 0) image->resolution = PerInchResolution(hdpi, vdpi);
    *out = std::move(image);
    return kOk;
}

int EncodePcx(const Image& image, Bytes* out) {
    const int w = image.width;
    const int h = image.height;
    // 1 bit stays (black and white by luminance), 24 bits go as three planes, the rest as 8
    // bits with the palette.
    const int bits = image.bits == 1 ? 1 : image.bits == 24 ? 24 : 8;
    const int planes = bits == 24 ? 3 : 1;
    const int bpp = bits == 1 ? 1 : 8;
    int bytesPerLine = (w * bpp + 7) / 8;
    // Lines are padded to an even length: 17 pixels of 1 bit need 3 bytes and take 4.
    bytesPerLine += bytesPerLine & 1;
    const auto dpi = [&](bool x) {
        const long v = ResolutionPerInch(image.resolution, x);
        return static_cast<unsigned>(std::clamp(v, 0L, 65535L));
    };

    Bytes& b = *out;
    // Clearing the header also sets the left and top corner to 0, which is why only the right and
    // bottom ones are stored below, as width and height less one.
    b.assign(kHeader, 0);
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = static_cast<std::uint8_t>(bpp);
    auto put16 = [&](std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(8, static_cast<unsigned>(w - 1));
    put16(10, static_cast<unsigned>(h - 1));
    put16(12, dpi(true));
    put16(14, dpi(false));
    if (bits == 1) {
        b[16 + 3] = b[16 + 4] = b[16 + 5] = 255;  // entry 1 white
    }
    b[65] = static_cast<std::uint8_t>(planes);
    put16(66, static_cast<unsigned>(bytesPerLine));
    put16(68, 1);

    std::vector<std::uint8_t> line(static_cast<std::size_t>(bytesPerLine) * planes);
    for (int y = 0; y < h; ++y) {
        // The 1-bit case only sets bits and the padding byte is not written at all, so the
        // previous row must be wiped first.
        std::fill(line.begin(), line.end(), 0);
        const std::uint8_t* row = image.Row(y);
        for (int x = 0; x < w; ++x) {
            if (bits == 24) {
                line[x] = row[3 * x + 2];
                line[bytesPerLine + x] = row[3 * x + 1];
                line[2 * bytesPerLine + x] = row[3 * x];
            } else if (bits == 1) {
                if (GreyAt(image, row, x) >= 128) line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            } else if (image.bits == 16) {
                // 16-bit grey keeps its high byte as the index, which fits the grey ramp written
                // as its palette below.
                line[x] = static_cast<std::uint8_t>(Sample16(row, x) >> 8);
            } else {
                line[x] = static_cast<std::uint8_t>(IndexAt(row, x, image.bits));
            }
        }
        // Runs never cross a plane's line.
        for (int p = 0; p < planes; ++p) PackLine(&line[static_cast<std::size_t>(p) * bytesPerLine], bytesPerLine, b);
    }
    if (bits == 8) {
        b.push_back(12);
        for (int i = 0; i < 256; ++i) {
            PaletteEntry e = image.palette[i];
            if (image.bits == 16) e = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
            b.push_back(e.red);
            b.push_back(e.green);
            b.push_back(e.blue);
        }
    }
    return kOk;
}

}  // namespace imaging::detail
