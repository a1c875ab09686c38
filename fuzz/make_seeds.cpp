// Writes the seed files of the fuzz harnesses (fuzz/seeds/<name>/): small valid files of each
// reader family, written by the program's own writers. Run once after a writer changes:
//   build/fuzz/fuzz/fuzz_make_seeds fuzz/seeds
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_file.h"

namespace {

namespace fs = std::filesystem;

std::string Gzip(const std::string& plain) {
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, static_cast<uLong>(plain.size())) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

imaging::ImageHandle Patterned(int w, int h, int bits) {
    imaging::ImageHandle img = 0;
    imaging::CreateImage(w, h, bits, &img);
    const int bytes = bits <= 8 ? 1 : bits / 8;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(w) * h * bytes);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>((i * 37) & ((1 << std::min(bits, 8)) - 1));
    imaging::WritePixelRect(img, {0, 0, w - 1, h - 1}, buffer.data());
    return img;
}

std::string Spool(const char* magic, int width, int rows, int bits) {
    std::string b(26, '\0');
    b.replace(0, 3, magic);
    b[18] = static_cast<char>(width);
    b[20] = static_cast<char>(rows);
    const int rowBytes = bits / 8 * width;
    const std::uint32_t total = static_cast<std::uint32_t>(rowBytes * rows);
    for (int i = 0; i < 4; ++i) b[22 + i] = static_cast<char>(total >> (8 * i));
    for (std::uint32_t i = 0; i < total; ++i) b.push_back(static_cast<char>(i * 7));
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    struct Saved {
        const char* folder;
        const char* name;
        int bits;
        int code;
    } saved[] = {
        {"bmp", "grey8.bmp", 8, imaging::kSaveBmp},       {"bmp", "colour24.bmp", 24, imaging::kSaveBmp},
        {"bmp", "rle8.bmp", 8, imaging::kSaveBmpRle8},    {"bmp", "bits1.bmp", 1, imaging::kSaveBmp},
        {"tiff", "grey8.tif", 8, 0},                      {"tiff", "grey16.tif", 16, 0},
        {"tiff", "colour24.tif", 24, 0},                  {"tiff", "bits1.tif", 1, 0},
        {"jpeg", "grey.jpg", 8, imaging::kSaveJpeg},      {"jpeg", "colour.jpg", 24, imaging::kSaveJpeg},
        {"png", "grey8.png", 8, 0},                       {"png", "grey16.png", 16, 0},
        {"png", "colour24.png", 24, 0},                   {"png", "bits4.png", 4, 0},
        {"pcx", "grey8.pcx", 8, 0},                       {"pcx", "colour24.pcx", 24, 0},
        {"pcx", "bits1.pcx", 1, 0},                       {"pnm", "bits1.pbm", 8, imaging::kSavePbm},
    };
    for (const Saved& s : saved) {
        const imaging::ImageHandle img = Patterned(7, 5, s.bits);
        const fs::path path = root / s.folder / s.name;
        fs::create_directories(path.parent_path());
        fs::remove(path);
        if (imaging::SaveImage(img, path.string(), s.code) != imaging::kOk) std::fprintf(stderr, "not written: %s\n", s.name);
        imaging::DeleteImage(img);
    }
    // The DIB reader takes BMP files too.
    fs::create_directories(root / "dib");
    for (const char* name : {"grey8.bmp", "colour24.bmp", "bits1.bmp"})
        fs::copy_file(root / "bmp" / name, root / "dib" / name, fs::copy_options::overwrite_existing);
    Write(root / "pnm" / "grey8.pgm", std::string("P5\n3 2\n255\n") + std::string("\x01\x02\x03\x04\x05\x06", 6));
    Write(root / "pnm" / "grey16.pgm", std::string("P5\n2 1\n4095\n") + std::string("\x0f\x01\x0f\x02", 4));
    Write(root / "pnm" / "colour.ppm", "P3\n2 1\n255\n1 2 3  4 5 6\n");
    Write(root / "pnm" / "plain.pbm", "P1\n3 2\n0 1 0\n1 0 1\n");
    const std::string pgm = std::string("P5\n4 3\n255\n") + std::string(12, '\x40');
    Write(root / "own_formats" / "grey.pgm", pgm);
    Write(root / "own_formats" / "grey.pgm.gz", Gzip(pgm + std::string(128, '\0')));
    Write(root / "own_formats" / "page8.prf", Spool("PRF", 4, 3, 8));
    Write(root / "own_formats" / "page24.gz", Gzip(Spool("PRC", 3, 2, 24)));
    std::string stoe(64, '\0');
    stoe.replace(2, 4, "STOE");
    stoe[60] = 2;
    stoe[62] = 2;
    stoe += std::string(8, '\x11');
    const std::string trailer = std::string("\x00\x85\x03" "ANN" "\x87\x03" "LEE" "\x88\x08" "01021990", 1 + 5 + 5 + 10);
    stoe.push_back(0);
    stoe.push_back(static_cast<char>(trailer.size()));
    stoe += trailer;
    Write(root / "own_formats" / "plate.stoe", stoe);
    Write(root / "own_formats" / "plate.stoe.gz", Gzip(stoe));
    return 0;
}
