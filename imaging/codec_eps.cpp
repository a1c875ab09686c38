// Encapsulated PostScript: the image as 8-bit grey or RGB samples in hexadecimal, one pixel
// to one point.
#include <string>

#include "imaging/codecs.h"

namespace imaging::detail {

// Writes a one-page PostScript program followed by the pixels as hexadecimal text, which the
// program reads back from its own file. Whether the image is grey decides the bytes per pixel, the
// image operator and the samples written, and these three must agree.
int EncodeEps(const Image& image, Bytes* out) {
    const bool grey = image.bits == 16 || (image.bits <= 8 && PaletteIsGrey(image));
    const int w = image.width;
    const int h = image.height;
    // The program reads this many bytes for each row, so every row below must supply exactly that
    // number.
    const int lineBytes = grey ? w : 3 * w;
    const std::string W = std::to_string(w), H = std::to_string(h);
    Bytes& b = *out;
    b.clear();
    // The image fills a unit square scaled to w by h points; the negative height in the matrix
    // puts the first row at the top.
    PutText(b, ("%!PS-Adobe-3.0 EPSF-3.0\n"
                "%%Creator: KOLVANTO\n"
                "%%BoundingBox: 0 0 " + W + " " + H + "\n"
                "%%Pages: 1\n"
                "%%EndComments\n"
                "%%Page: 1 1\n"
                "gsave\n" +
                W + " " + H + " scale\n"
                "/line " + std::to_string(lineBytes) + " string def\n" +
                W + " " + H + " 8 [" + W + " 0 0 -" + H + " 0 " + H + "]\n"
                "{currentfile line readhexstring pop}\n" +
                (grey ? "image\n" : "false 3 colorimage\n"))
                .c_str());
    static const char hex[] = "0123456789ABCDEF";
    auto put = [&](std::uint8_t v, int& column) {
        b.push_back(static_cast<std::uint8_t>(hex[v >> 4]));
        b.push_back(static_cast<std::uint8_t>(hex[v & 15]));
        // Breaks after 36 bytes, or 72 digits; readhexstring skips the line breaks.
        if (++column == 36) {
            b.push_back('\n');
            column = 0;
        }
    };
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = image.Row(y);
        int column = 0;
        for (int x = 0; x < w; ++x) {
            const PaletteEntry c = ColourAt(image, row, x);
            if (grey) {
                put(c.red, column);
            } else {
                put(c.red, column);
                put(c.green, column);
                put(c.blue, column);
            }
        }
        if (column) b.push_back('\n');
    }
    PutText(b, "grestore\nshowpage\n%%EOF\n");
    return kOk;
}

}  // namespace imaging::detail
