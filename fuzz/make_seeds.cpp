// Writes the seed files of the fuzz harnesses (fuzz/seeds/<name>/): small valid files of each
// reader family, written by the program's own writers where it has one. Run once after a writer
// changes:
//   build/fuzz/fuzz/fuzz_make_seeds fuzz/seeds
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dicom/tests/dicom_test_files.h"
#include "dicom/tests/jpeg_lossless_codec.h"
#include "dicom/tests/jpeg_ls_codec.h"
#include "fuzz/jpeg_ls_input.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "print/spool_file.h"
#include "xray/rraw_file.h"

namespace {

namespace fs = std::filesystem;

// Packs the whole input with one deflate call: the output is first sized for the worst case and
// then cut to the bytes really written.
std::string Gzip(const std::string& plain) {
    z_stream s{};
    // Adding 16 to the window size of 15 bits makes zlib write a gzip header and trailer instead
    // of its own wrapper, which the .gz seeds need.
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the stream's settings, so it is asked after deflateInit2. With that
    // much room a single Z_FINISH call can complete the stream and no loop is needed.
    std::string out(deflateBound(&s, static_cast<uLong>(plain.size())) + 32, '\0');
    // The cast only satisfies zlib's pointer type; deflate reads its input and does not change it.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Makes the parent folder itself, so callers may name a path in a folder that does not exist yet.
// An older file of the same name is replaced; a file that cannot be opened is passed over and the
// run goes on.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Returns a new image that the caller must release with DeleteImage. The buffer holds one byte a
// sample for every depth up to 8 bits, also for 1 and 4 bits, two bytes a pixel for 16 bits and
// three for 24, with no padding between rows.
imaging::ImageHandle Patterned(int w, int h, int bits) {
    imaging::ImageHandle img = 0;
    imaging::CreateImage(w, h, bits, &img);
    const int bytes = bits <= 8 ? 1 : bits / 8;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(w) * h * bytes);
    // The mask keeps each sample within its depth. With 4 bits the bytes run 0, 5, 10, 15, 4; with
    // 1 bit they alternate 0 and 1; from 8 bits up the mask is 255 and applies to each byte of a
    // pixel.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>((i * 37) & ((1 << std::min(bits, 8)) - 1));
    // The corners are inclusive: a picture of 7 by 5 is the rectangle 0, 0, 6, 4.
    imaging::WritePixelRect(img, {0, 0, w - 1, h - 1}, buffer.data());
    return img;
}

// Builds a 26-byte header and its pixels. Width and rows go into one byte each, so they must stay
// below 256, and bits must be a multiple of 8 or the row length comes out short. For 3 by 2 pixels
// of 24 bits a row takes 9 bytes, the pixels 18 and the file 44.
std::string Spool(const char* magic, int width, int rows, int bits) {
    std::string b(26, '\0');
    // The three bytes are replaced by the whole of magic, so it must be exactly three characters
    // long; any other length would shift the fields behind it.
    b.replace(0, 3, magic);
    b[18] = static_cast<char>(width);
    b[20] = static_cast<char>(rows);
    const int rowBytes = bits / 8 * width;
    const std::uint32_t total = static_cast<std::uint32_t>(rowBytes * rows);
    // Low byte first: a total of 18 is stored as 12 00 00 00 in hexadecimal.
    for (int i = 0; i < 4; ++i) b[22 + i] = static_cast<char>(total >> (8 * i));
    for (std::uint32_t i = 0; i < total; ++i) b.push_back(static_cast<char>(i * 7));
    return b;
}

// Overwrites bytes in place, low byte first, and does not grow the string: the caller must have
// made it at least at + bytes long.
void PutLe(std::string& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Makes 16-bit pixels, low byte first. The high byte never passes 15, so every value stays below
// 4096: pixel 1 is 0x0125 or 293, pixel 11 is 0x0B97 or 2967.
std::string Pixels16(int count) {
    std::string b;
    for (int i = 0; i < count; ++i) {
        b.push_back(static_cast<char>(i * 37));
        b.push_back(static_cast<char>(i & 0x0F));
    }
    return b;
}

// Small images of several kinds in every transfer syntax the loader meets, written as the
// loader's tests write theirs.
void WriteDicomSeeds(const fs::path& folder) {
    using dicomtest::Kind;
    using dicomtest::Syntax;
    // These seeds do not pass through Write, which would make the folder, so it is made here.
    fs::create_directories(folder);
    const struct {
        const char* name;
        Kind kind;
        Syntax syntax;
    } seeds[] = {
        {"explicit16.dcm", Kind::kUnsigned12, Syntax::kExplicit},   {"implicit8.dcm", Kind::kMono8, Syntax::kImplicit},
        {"big-endian16.dcm", Kind::kSigned16, Syntax::kBigEndian},  {"deflated8.dcm", Kind::kMono8, Syntax::kDeflated},
        {"rle16.dcm", Kind::kUnsigned12, Syntax::kRle},             {"rle-rgb.dcm", Kind::kRgb, Syntax::kRle},
        {"jpeg-lossless16.dcm", Kind::kUnsigned12, Syntax::kJpegLossless},
        {"jpeg-baseline8.dcm", Kind::kMono8, Syntax::kJpegBaseline}, {"jpeg-ls16.dcm", Kind::kUnsigned12, Syntax::kJpegLs},
        {"acr-nema-palette.dcm", Kind::kPalette8, Syntax::kAcrNema},
    };
    // Every image is 16 by 12. One that cannot be written is named on stderr and the loop goes on,
    // so the other syntaxes still get their seeds.
    for (const auto& seed : seeds)
        if (!dicomtest::WriteImage({seed.kind, 16, 12}, seed.syntax, (folder / seed.name).string()))
            std::fprintf(stderr, "not written: %s\n", seed.name);
}

// The picture's shape and the fragments DCMTK's encoder put in the data set, in the input form of
// the harnesses that hold a decoder of our own against the codec.
void WriteCodedSeed(const fs::path& path, const dicomtest::JpegLsPicture& p, DcmDataset* ds) {
    fuzz::JpegLsInput in;
    in.bits = p.bits;
    in.isSigned = dicomtest::IsSignedKind(p.kind);
    // The depth alone does not tell how samples are held: bits8-in-words.jls has 8 bits too, but
    // its kind is kUnsigned12, so this flag is false there and the harness gets both cases.
    in.bytes = p.kind == dicomtest::Kind::kMono8;
    in.columns = p.width;
    in.rows = p.height;
    in.frames = p.frames;
    // The fragments come out of the data set, so the caller must have encoded the picture into it
    // before.
    in.fragments = dicomtest::JpegLsFragments(ds);
    Write(path, fuzz::WriteJpegLsInput(in));
}

// Frames DCMTK's JPEG-LS encoder wrote, of every depth from 8 to 16 bits, signed ones (of 16 bits:
// its encoder stops on signed samples of fewer), several frames, fragments of a kilobyte, stated
// coding parameters, in the JPEG-LS harness's input form.
void WriteJpegLsSeeds(const fs::path& folder) {
    using dicomtest::JpegLsPicture;
    using dicomtest::Kind;
    fs::create_directories(folder);
    // Entries that end in {} keep the default options. This set states the coding parameters and
    // leaves the last member 0; the next one leaves the parameters 0 and asks for small fragments
    // through the last member.
    const dicomtest::JpegLsEncoding::Options stated{2, 5, 12, 32, true, 0};
    const dicomtest::JpegLsEncoding::Options fragments{0, 0, 0, 0, true, 1};
    // The picture's own name stays empty because the outer name is the one used for the file. The
    // kind kUnsigned12 serves for all unsigned depths from 9 to 15; the number after it gives the
    // real depth, followed by width, height and frames.
    const struct {
        const char* name;
        JpegLsPicture picture;
    } seeds[] = {
        {"bits8-noise.jls", {"", Kind::kMono8, 8, 40, 20, 1, dicomtest::NoiseSamples, {}}},
        {"bits8-in-words.jls", {"", Kind::kUnsigned12, 8, 40, 20, 1, dicomtest::SmoothSamples, {}}},
        {"bits9-spikes.jls", {"", Kind::kUnsigned12, 9, 50, 20, 1, dicomtest::SpikeSamples, {}}},
        {"bits10-smooth.jls", {"", Kind::kUnsigned12, 10, 64, 20, 1, dicomtest::SmoothSamples, {}}},
        {"bits11-flat.jls", {"", Kind::kUnsigned12, 11, 130, 10, 1, dicomtest::FlatSamples, {}}},
        {"bits12-noise.jls", {"", Kind::kUnsigned12, 12, 257, 9, 1, dicomtest::NoiseSamples, {}}},
        {"bits12-flat-frames.jls", {"", Kind::kUnsigned12, 12, 120, 6, 3, dicomtest::FlatSamples, {}}},
        {"bits12-fragments.jls", {"", Kind::kUnsigned12, 12, 64, 40, 1, dicomtest::NoiseSamples, fragments}},
        {"bits12-frames-fragments.jls", {"", Kind::kUnsigned12, 12, 64, 24, 2, dicomtest::NoiseSamples, fragments}},
        {"bits12-stated.jls", {"", Kind::kUnsigned12, 12, 60, 20, 1, dicomtest::SmoothSamples, stated}},
        {"bits13-noise.jls", {"", Kind::kUnsigned12, 13, 40, 16, 1, dicomtest::NoiseSamples, {}}},
        {"bits14-stated.jls", {"", Kind::kUnsigned12, 14, 40, 16, 1, dicomtest::SpikeSamples, stated}},
        {"bits15-smooth.jls", {"", Kind::kUnsigned12, 15, 40, 16, 1, dicomtest::SmoothSamples, {}}},
        {"bits16-noise.jls", {"", Kind::kUnsigned16, 16, 40, 16, 1, dicomtest::NoiseSamples, {}}},
        {"bits16-signed-flat.jls", {"", Kind::kSigned16, 16, 120, 8, 1, dicomtest::FlatSamples, {}}},
        {"bits16-signed-noise.jls", {"", Kind::kSigned16, 16, 40, 16, 2, dicomtest::NoiseSamples, {}}},
        {"bits16-spikes.jls", {"", Kind::kUnsigned16, 16, 50, 20, 1, dicomtest::SpikeSamples, {}}},
    };
    for (const auto& seed : seeds) {
        // A fresh data set for each picture keeps the fragments of one seed out of the next.
        DcmDataset ds;
        const JpegLsPicture& p = seed.picture;
        // The encoder must succeed before the fragments are read; a picture it refuses is reported
        // and skipped.
        if (!dicomtest::EncodeJpegLs(p, &ds)) {
            std::fprintf(stderr, "not written: %s\n", seed.name);
            continue;
        }
        WriteCodedSeed(folder / seed.name, p, &ds);
    }
}

// Frames DCMTK's lossless JPEG encoder wrote with each predictor, of 8, 12 and 16 bits, signed
// ones, odd widths, several frames, in the lossless JPEG harness's input form.
void WriteJpegLosslessSeeds(const fs::path& folder) {
    using dicomtest::JpegLsPicture;
    using dicomtest::Kind;
    fs::create_directories(folder);
    // The predictor stands beside the picture and goes to the encoder as an argument of its own.
    // The table uses each of the predictors 1 to 7 at least once, and the file names end in the
    // one used.
    const struct {
        const char* name;
        JpegLsPicture picture;
        int predictor;
    } seeds[] = {
        {"bits8-noise-p1.ljp", {"", Kind::kMono8, 8, 40, 20, 1, dicomtest::NoiseSamples, {}}, 1},
        {"bits8-smooth-p7.ljp", {"", Kind::kMono8, 8, 33, 20, 1, dicomtest::SmoothSamples, {}}, 7},
        {"bits10-smooth-p5.ljp", {"", Kind::kUnsigned12, 10, 64, 20, 1, dicomtest::SmoothSamples, {}}, 5},
        {"bits12-noise-p1.ljp", {"", Kind::kUnsigned12, 12, 257, 9, 1, dicomtest::NoiseSamples, {}}, 1},
        {"bits12-smooth-p1.ljp", {"", Kind::kUnsigned12, 12, 99, 30, 1, dicomtest::SmoothSamples, {}}, 1},
        {"bits12-spikes-p2.ljp", {"", Kind::kUnsigned12, 12, 50, 20, 1, dicomtest::SpikeSamples, {}}, 2},
        {"bits12-flat-p3.ljp", {"", Kind::kUnsigned12, 12, 130, 10, 1, dicomtest::FlatSamples, {}}, 3},
        {"bits12-flat-frames-p1.ljp", {"", Kind::kUnsigned12, 12, 120, 6, 3, dicomtest::FlatSamples, {}}, 1},
        {"bits12-signed-p6.ljp", {"", Kind::kSigned12, 12, 41, 16, 1, dicomtest::SmoothSamples, {}}, 6},
        {"bits13-noise-p4.ljp", {"", Kind::kUnsigned12, 13, 40, 16, 1, dicomtest::NoiseSamples, {}}, 4},
        {"bits16-noise-p1.ljp", {"", Kind::kUnsigned16, 16, 40, 16, 1, dicomtest::NoiseSamples, {}}, 1},
        {"bits16-spikes-p4.ljp", {"", Kind::kUnsigned16, 16, 50, 20, 1, dicomtest::SpikeSamples, {}}, 4},
        {"bits16-signed-flat-p6.ljp", {"", Kind::kSigned16, 16, 120, 8, 1, dicomtest::FlatSamples, {}}, 6},
        {"bits16-noise-frames-p7.ljp", {"", Kind::kUnsigned16, 16, 31, 16, 2, dicomtest::NoiseSamples, {}}, 7},
    };
    for (const auto& seed : seeds) {
        DcmDataset ds;
        const JpegLsPicture& p = seed.picture;
        if (!dicomtest::EncodeJpegLossless(p, &ds, seed.predictor)) {
            std::fprintf(stderr, "not written: %s\n", seed.name);
            continue;
        }
        // The input form has no field set for the predictor here; a reader has to take it from the
        // coded fragments.
        WriteCodedSeed(folder / seed.name, p, &ds);
    }
}

// Must run after main has saved the TIFF images, because one of them is copied here. The STOE file
// is the one main built, so both STOE harnesses start from the same bytes.
void WriteRawSeeds(const fs::path& root, const std::string& stoe) {
    Write(root / "stoe" / "plate.stoe", stoe);
    Write(root / "stoe" / "plate.stoe.gz", Gzip(stoe));
    // The imaging layer writes 16-bit grey TIFFs uncompressed, as the raw reader takes them.
    fs::create_directories(root / "tiff16");
    // Without overwrite_existing a second run would throw here, since the copy of the first run is
    // already in place.
    fs::copy_file(root / "tiff" / "grey16.tif", root / "tiff16" / "grey16.tif", fs::copy_options::overwrite_existing);
    // The encoder writes into the buffer through a bare pointer, so the string must have the full
    // header size first.
    std::string rraw(xray::kRrawHeaderSize, '\0');
    xray::RrawHeader header;
    header.windowMinimum = 10;
    header.windowMaximum = 4000;
    header.width = 4;
    header.height = 3;
    xray::EncodeRrawHeader(header, reinterpret_cast<unsigned char*>(rraw.data()));
    // Twelve pixels match the 4 by 3 stated in the header.
    rraw += Pixels16(12);
    Write(root / "rraw" / "image.rraw", rraw);
    Write(root / "rraw" / "image.rraw.gz", Gzip(rraw));
    // The first byte picks the kind: even ZEVO with its 728-byte header, odd Trixell.
    std::string zevo(728, '\0');
    // 728 is 0x02D8, so the first byte becomes 0xD8. It is even, which makes the detector harness
    // choose ZEVO for this file.
    PutLe(zevo, 0, 728, 4);
    // Width 4 and height 3 have to agree with the twelve pixels appended below: the harness
    // compares the layout's pixel bytes with the size of the input.
    PutLe(zevo, 8, 4, 4);
    PutLe(zevo, 12, 3, 4);
    // The number is the bit pattern of the 32-bit float 0.1, written as an integer so that PutLe
    // sets its byte order.
    PutLe(zevo, 16, 0x3DCCCCCD, 4);  // 0.1 mm
    PutLe(zevo, 20, 0x3DCCCCCD, 4);
    zevo[32] = 16;
    Write(root / "detector" / "zevo.raw", zevo + Pixels16(12));
    std::string trixell(128, '\0');
    // An odd first byte makes the harness choose Trixell. Width and height sit at 4 and 8 in this
    // header, not at 8 and 12 as above.
    trixell[0] = 1;
    PutLe(trixell, 4, 4, 4);
    PutLe(trixell, 8, 3, 4);
    Write(root / "detector" / "trixell.raw", trixell + Pixels16(12));
}

// The subfolders, settings and spool among them, match the reader names of the text harness, one
// folder for each reader.
void WriteTextSeeds(const fs::path& root) {
    // Each GDT line opens with its own length in three digits, counting those digits, the
    // four-digit field code, the content and the line end: 3 + 4 + 4 + 2 gives the 013 of the
    // first line. Whoever changes a content must change its length. The umlauts are single bytes
    // of the DOS code page.
    Write(root / "gdt" / "patient.gdt",
          "01380006311\r\n0143000P1234\r\n0153101M\x81ller\r\n0133102J\x94rg\r\n017310305031975\r\n"
          "0103110"
          "2\r\n0156302DISK01\r\n0176303IMG1.DCM\r\n");
    // The second block leaves out several keys, so the reader also meets an order with missing
    // fields.
    Write(root / "orders" / "orders.txt",
          "[PATDAT]\nKURZ=PR7\nNACHNAME=Doe\nVORNAME=Anna\nGEBURTSDATUM=05.03.1948\nAUFTRAG=Thorax\nSEX=W\n"
          "[PATDAT]\nKURZ=P3\nNACHNAME=Roe\nAUFTRAG=Hand\n");
    // ACC1 is the accession number the harness asks for, so this entry can be found and not just
    // skipped.
    Write(root / "orders" / "auflist.txt",
          "[AUFTRAG]\nAccession-No=ACC1\nPKZL=P1\nCHECK=Thorax PA\nAPRAE=7\nKURV=1\nSHIFT=1200\nSTEIL=9000\n"
          "MIN=100\nMAX=4000\nKV=70\nMAS=25\nORT=Town\n");
    // The archive harness gives every input to both of its readers, so this list and the block
    // file below each reach the disk list reader and the request reader.
    Write(root / "archive" / "diskids.txt", "DISKID=unbefund\r\n12345img1.png\r\nDISKID=A1\r\n12345IMG2.PNZ\r\n");
    Write(root / "archive" / "request.txt",
          "[PATDAT]\nKURZ=P1\nNACHNAME=Doe\nVORNAME=Anna\nGEBURTSDATUM=05.03.1948\nDISKID=A1\n12345IMG2.DCM\n");
    // THORAXPA is the section the harness looks up. It stores each input under the names of all
    // four settings files in turn, so each of these four seeds passes through every settings
    // reader.
    Write(root / "settings" / "organ.ini",
          "[GENERAL]\nbildrand=4\nmaxpix=4000\n[THORAXPA]\nKURVE=1\nSTEIL=9000\nSHIFT=500\nMIN=100\nMAX=4000\n"
          "DREH=5\nDCMORG=CHEST\n[default]\nKURVE=0\n");
    Write(root / "settings" / "rntorgan.ini", "[Fileinfo]\nVersion=110\n[ORGAN1-1]\nName=Thorax\nKV=70\nMAS=25\n");
    Write(root / "settings" / "medfilter.ini",
          "[organflt0]\nucheck1=1\nukern1=1.00\numult1=0.80\nhcheck=1\nhkern=1.00\nhmult=0.50\n[organflt1]\nmcheck=1\n"
          "mkern=0.10\n");
    Write(root / "settings" / "pserv.ini", "[PRINT]\nGDX=4000\nGDY=5000\nDDX=3800\nDDY=4800\nDPX=300\nDPY=300\nCLR=1\n");
    std::string spool(document::kSpoolHeaderSize, '\0');
    document::SpoolFileHeader page;
    page.imageWidth = 4;
    page.imageRows = 3;
    // 4 by 3 pixels of one byte each; the same twelve bytes are appended after the header.
    page.pixelBytes = 12;
    document::EncodeSpoolFileHeader(page, reinterpret_cast<unsigned char*>(spool.data()));
    Write(root / "spool" / "page.prw", spool + std::string(12, '\x40'));
    std::string rrawHeader(xray::kRrawHeaderSize, '\0');
    // The header goes out without pixels: the spool harness decodes only headers and needs no more
    // than kRrawHeaderSize bytes for this one.
    xray::EncodeRrawHeader(xray::RrawHeader{10, 4000, 4, 3}, reinterpret_cast<unsigned char*>(rrawHeader.data()));
    Write(root / "spool" / "header.rraw", rrawHeader);
    // WM000 is the key the harness fetches as the page annotation before it draws the overlays.
    Write(root / "records" / "keys.txt",
          "BM000=&#m00000100002000030000400005000060000000000000000000000\r\n"
          "WM000=&line;~10;~20;~30;~40;x;1;2;3\r\nBM001=&#m0400010000020Knee left\r\n");
}

}  // namespace

// The order matters: the image loop comes first, since the dib and tiff16 folders are filled by
// copying its files. A seed that cannot be saved is reported on stderr and does not change the
// exit code; only a wrong argument count ends with 2.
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
        // A width of 7 makes BMP rows need padding to four bytes: 7 bytes become 8 at 8 bits, and
        // 21 become 24 at 24 bits.
        const imaging::ImageHandle img = Patterned(7, 5, s.bits);
        const fs::path path = root / s.folder / s.name;
        fs::create_directories(path.parent_path());
        // Removing the old file first means that a failed save leaves no seed of an earlier run
        // behind.
        fs::remove(path);
        if (imaging::SaveImage(img, path.string(), s.code) != imaging::kOk) std::fprintf(stderr, "not written: %s\n", s.name);
        imaging::DeleteImage(img);
    }
    // The DIB reader takes BMP files too.
    fs::create_directories(root / "dib");
    // The sources are written by the loop above; copy_file throws if one of them is missing.
    for (const char* name : {"grey8.bmp", "colour24.bmp", "bits1.bmp"})
        fs::copy_file(root / "bmp" / name, root / "dib" / name, fs::copy_options::overwrite_existing);
    Write(root / "pnm" / "grey8.pgm", std::string("P5\n3 2\n255\n") + std::string("\x01\x02\x03\x04\x05\x06", 6));
    // A maximum above 255 makes PGM samples two bytes wide, high byte first: 0f 01 is 3841 and 0f
    // 02 is 3842, both within 4095.
    Write(root / "pnm" / "grey16.pgm", std::string("P5\n2 1\n4095\n") + std::string("\x0f\x01\x0f\x02", 4));
    Write(root / "pnm" / "colour.ppm", "P3\n2 1\n255\n1 2 3  4 5 6\n");
    Write(root / "pnm" / "plain.pbm", "P1\n3 2\n0 1 0\n1 0 1\n");
    const std::string pgm = std::string("P5\n4 3\n255\n") + std::string(12, '\x40');
    Write(root / "own_formats" / "grey.pgm", pgm);
    // The packed form carries 128 zero bytes after its twelve pixels, so the unpacked data is
    // longer than the PGM header declares.
    Write(root / "own_formats" / "grey.pgm.gz", Gzip(pgm + std::string(128, '\0')));
    Write(root / "own_formats" / "page8.prf", Spool("PRF", 4, 3, 8));
    Write(root / "own_formats" / "page24.gz", Gzip(Spool("PRC", 3, 2, 24)));
    std::string stoe(64, '\0');
    // Four bytes are replaced by four, which keeps the header at 64 bytes.
    stoe.replace(2, 4, "STOE");
    stoe[60] = 2;
    stoe[62] = 2;
    stoe += std::string(8, '\x11');
    // The length is given because the text starts with a zero byte and would otherwise end there:
    // 1 + 5 + 5 + 10 is 21 bytes. Each field is a tag, a length and its text. The literals are
    // split since \x03 followed directly by A, or \x08 by a digit, would be read as one longer
    // hexadecimal escape.
    const std::string trailer = std::string("\x00\x85\x03" "ANN" "\x87\x03" "LEE" "\x88\x08" "01021990", 1 + 5 + 5 + 10);
    stoe.push_back(0);
    // The count, 21 here, is stored in a single byte, so the trailer may not grow beyond 255
    // bytes.
    stoe.push_back(static_cast<char>(trailer.size()));
    stoe += trailer;
    Write(root / "own_formats" / "plate.stoe", stoe);
    Write(root / "own_formats" / "plate.stoe.gz", Gzip(stoe));
    WriteRawSeeds(root, stoe);
    WriteDicomSeeds(root / "dicom");
    WriteJpegLsSeeds(root / "jpeg_ls");
    WriteJpegLosslessSeeds(root / "jpeg_lossless");
    WriteTextSeeds(root);
    return 0;
}
