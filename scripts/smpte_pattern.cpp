// Draws the SMPTE monitor test pattern after the published layout of SMPTE RP 133 and writes it
// as a gzip-compressed 8-bit PGM of 1024 x 1024 pixels ("SMPTE1K.PGZ"):
//   - a 50 % background with a 10 x 10 crosshatch at 70 % and a one-pixel white border;
//   - eleven grey patches from 0 % to 100 % in steps of 10 % in a ring around the centre;
//   - in the centre a 0 % and a 100 % square, each with its 5 % resp. 95 % low-contrast inset;
//   - in the centre and the four corners resolution patches of one-, two- and three-pixel
//     lines, horizontal and vertical, at full contrast and at low contrast (40 % / 60 %).
// Usage: smpte-pattern <output file>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 1024;

int Level(double percent) { return static_cast<int>(std::lround(percent * 255.0 / 100.0)); }

struct Canvas {
    std::vector<unsigned char> pixels = std::vector<unsigned char>(kSize * kSize, 0);
    void Fill(int x0, int y0, int w, int h, int value) {
        for (int y = std::max(y0, 0); y < std::min(y0 + h, kSize); ++y)
            for (int x = std::max(x0, 0); x < std::min(x0 + w, kSize); ++x) pixels[y * kSize + x] = static_cast<unsigned char>(value);
    }
};

// Line pairs of the width in a square of the side; vertical lines when vertical.
void Lines(Canvas& c, int x0, int y0, int side, int width, bool vertical, int on, int off) {
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int k = (vertical ? x : y) / width;
            c.Fill(x0 + x, y0 + y, 1, 1, k % 2 ? off : on);
        }
}

// Six patches (1, 2, 3 pixels, each horizontal and vertical) in two rows of three, at full and
// at low contrast below each other.
void ResolutionPatch(Canvas& c, int x0, int y0) {
    constexpr int side = 24, gap = 4;
    for (int contrast = 0; contrast < 2; ++contrast) {
        const int on = contrast ? Level(60) : 255, off = contrast ? Level(40) : 0;
        for (int w = 1; w <= 3; ++w) {
            const int x = x0 + (w - 1) * (side + gap);
            const int y = y0 + contrast * 2 * (side + gap);
            Lines(c, x, y, side, w, false, on, off);
            Lines(c, x, y + side + gap, side, w, true, on, off);
        }
    }
}

void Draw(Canvas& c) {
    c.Fill(0, 0, kSize, kSize, Level(50));
    const int grid = Level(70);
    for (int i = 0; i <= 10; ++i) {
        const int p = std::min(i * kSize / 10, kSize - 2);
        c.Fill(p, 0, 2, kSize, grid);
        c.Fill(0, p, kSize, 2, grid);
    }
    c.Fill(0, 0, kSize, 1, 255), c.Fill(0, kSize - 1, kSize, 1, 255);
    c.Fill(0, 0, 1, kSize, 255), c.Fill(kSize - 1, 0, 1, kSize, 255);

    // The grey ring: eleven patches on a circle around the centre, 0 % at the top, clockwise.
    constexpr int patch = 80;
    constexpr double radius = 300.0;
    const double pi = std::acos(-1.0);
    for (int i = 0; i <= 10; ++i) {
        const double a = -pi / 2 + 2 * pi * i / 11.0;
        const int cx = kSize / 2 + static_cast<int>(std::lround(radius * std::cos(a)));
        const int cy = kSize / 2 + static_cast<int>(std::lround(radius * std::sin(a)));
        c.Fill(cx - patch / 2, cy - patch / 2, patch, patch, Level(i * 10));
    }

    // The low-contrast squares in the centre.
    constexpr int square = 120, inset = 40;
    const int top = kSize / 2 - square / 2;
    c.Fill(kSize / 2 - square, top, square, square, 0);
    c.Fill(kSize / 2 - square / 2 - inset / 2, kSize / 2 - inset / 2, inset, inset, Level(5));
    c.Fill(kSize / 2, top, square, square, 255);
    c.Fill(kSize / 2 + square / 2 - inset / 2, kSize / 2 - inset / 2, inset, inset, Level(95));

    constexpr int block = 3 * 24 + 2 * 4;
    constexpr int margin = 24;
    const int places[5][2] = {{margin, margin},
                              {kSize - margin - block, margin},
                              {margin, kSize - margin - 4 * 28},
                              {kSize - margin - block, kSize - margin - 4 * 28},
                              {kSize / 2 - block / 2, kSize / 2 + square / 2 + 16}};
    for (const auto& p : places) ResolutionPatch(c, p[0], p[1]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: smpte-pattern <output file>\n");
        return 2;
    }
    Canvas canvas;
    Draw(canvas);
    gzFile out = gzopen(argv[1], "wb9");
    if (!out) return 1;
    const std::string header = "P5\n" + std::to_string(kSize) + " " + std::to_string(kSize) + "\n255\n";
    const bool ok = gzwrite(out, header.data(), static_cast<unsigned>(header.size())) == static_cast<int>(header.size()) &&
                    gzwrite(out, canvas.pixels.data(), static_cast<unsigned>(canvas.pixels.size())) ==
                        static_cast<int>(canvas.pixels.size());
    return gzclose(out) == Z_OK && ok ? 0 : 1;
}
