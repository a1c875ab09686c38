// The raw X-ray files of a 3000 x 3000 12-bit image: LoadRrawImage on the plain and the gzip
// file and LoadTiff16Image on an uncompressed 16-bit TIFF (each with histogram and value range,
// the display table and the shown image) against reading the same bytes alone (read and
// memcpy, zlib inflating the whole gzip file, a bare TIFFReadScanline loop); WriteRrawFile
// against fwrite of the same header and pixels. Before timing, the loaded pixels, counts and
// shown images and the written files are compared.
//
// The RRAW reader reads and counts a plain file on the worker threads: give it free cores.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <zlib.h>

#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "xray/raw_readers.h"
#include "xray/rraw_file.h"

namespace {

// Times loaders and a writer of raw X-ray images against bare I/O calls that move the same pixels.
// WriteInputs fills the shared pixel vector and file paths and must run first, because the
// anchors, the benchmarks and the checks all read them. Compare then loads and writes once and
// holds the results against those pixels, before any timing starts. After that the registered
// benchmarks run, and main looks their times up by name and prints one ratio per pair. The exit
// status follows the comparison alone; the ratios are only printed.
constexpr int kSize = 3000;
// 9,000,000 pixels, so 18,000,000 bytes at two bytes each; the sizes and offsets below are built
// on this.
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;

std::vector<std::uint16_t> g_pixels;
std::string g_plain, g_gzip, g_tiff, g_writeOurs, g_writeAnchor;

std::vector<std::uint16_t> MakePixels() { return kvbench::AnatomyPixels12(kSize); }

// Ties InitImageRecord and ReleaseImageRecord to a scope. The destructor body runs before the
// unique_ptr member is destroyed, so the record is released while its memory still exists.
struct Record {
    std::unique_ptr<ImageRecord> r = std::make_unique<ImageRecord>();
    Record() { document::InitImageRecord(r.get()); }
    ~Record() { document::ReleaseImageRecord(r.get()); }
};

// A record that holds the pixels, for the writers.
void HoldPixels(ImageRecord* r) {
    r->width = r->height = kSize;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(kPixels * 2));
    std::memcpy(r->rawBuffer, g_pixels.data(), kPixels * 2);
    // The full 12-bit range. Fwrite puts the same maximum into its header, and Compare wants the
    // two files equal byte for byte, so a change here needs the same change there.
    r->windowMinimum = 0;
    r->windowMaximum = 4095;
}

// Stream-buffer iterators take the bytes unformatted, so whitespace and zero bytes survive. A file
// that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the inputs in dependent order: pixels and paths, the plain file, its suffix block, the
// gzip copy of that finished file, then the TIFF. Returns false at the first step that fails.
bool WriteInputs(const std::string& folder) {
    g_pixels = MakePixels();
    g_plain = folder + "/bench-raw.rraw";
    g_gzip = folder + "/bench-raw-gz.rraw";
    g_tiff = folder + "/bench-raw.tif";
    g_writeOurs = folder + "/bench-write-ours.rraw";
    g_writeAnchor = folder + "/bench-write-fwrite.rraw";
    Record rec;
    HoldPixels(rec.r.get());
    if (xray::WriteRrawFile(g_plain.c_str(), rec.r.get(), 0) != 0) return false;
    kv::SuffixSet(rec.r->suffixList, "R-TYP", "RAW");
    kv::SuffixSet(rec.r->suffixList, "R-Min0", "0");
    kv::SuffixSet(rec.r->suffixList, "R-Max0", "4095");
    kv::SuffixSet(rec.r->suffixList, "T-BTime", "0123456711");
    // Has to come before the file is read back below, so that the gzip copy carries the same
    // suffix block as the plain file.
    if (!kv::WriteSuffixBlock(g_plain.c_str(), rec.r->suffixList)) return false;

    const std::string plain = ReadAll(g_plain);
    gzFile gz = gzopen(g_gzip.c_str(), "wb6");
    if (!gz || gzwrite(gz, plain.data(), static_cast<unsigned>(plain.size())) != static_cast<int>(plain.size())) return false;
    // Closing writes out what zlib still holds; the gzip file is complete only after this.
    gzclose(gz);

    TIFF* tif = TIFFOpen(g_tiff.c_str(), "w");
    if (!tif) return false;
    // The tags that describe the layout must be set before the first scanline is written, as
    // libtiff fixes the strip layout from them.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSize);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSize);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Declares 0 as white, yet Compare expects LoadTiff16Image to return the stored values as they
    // are, not inverted.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // 3000 rows make 188 strips: 187 full ones of 16 rows (96,000 bytes each) and a last one of 8.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0f);
    for (int y = 0; y < kSize; ++y)
        if (TIFFWriteScanline(tif, g_pixels.data() + static_cast<std::size_t>(y) * kSize, y, 0) < 0) return false;
    TIFFClose(tif);
    return true;
}

// ---- anchors ----

bool ReadAndCopy(const std::string& path, std::vector<char>* file, std::vector<std::uint16_t>* pixels) {
    // The file's size comes from seeking to its end. Both vectors belong to the caller, so
    // repeated calls reuse their memory and mostly pay for the read and the copy.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    file->resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    const bool ok = std::fread(file->data(), 1, file->size(), f) == file->size();
    std::fclose(f);
    pixels->resize(kPixels);
    // Skips the 64-byte header. The file must hold at least 64 + 18,000,000 bytes; the suffix
    // block behind the pixels is read but not copied.
    std::memcpy(pixels->data(), file->data() + 64, kPixels * 2);
    return ok;
}

// The whole gzip file inflated, suffix block and all: what the reader inflates too.
bool GzRead(const std::string& path, std::vector<char>* file) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) return false;
    // Room for header, pixels and 65,536 bytes more, 18,065,600 in all. A buffer that is already
    // large enough keeps its size, so later calls do not allocate here.
    if (file->size() < 64 + kPixels * 2) file->resize(64 + kPixels * 2 + (1 << 16));
    std::size_t total = 0;
    for (;;) {
        // Without growing, a full buffer would ask gzread for 0 bytes, and its answer of 0 would
        // pass for the end of the file.
        if (total == file->size()) file->resize(file->size() * 2);
        const int n = gzread(gz, file->data() + total, static_cast<unsigned>(file->size() - total));
        // 0 is the end of the data and a negative value an error. Both end the loop, and the
        // result is then judged by whether header and pixels arrived.
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    gzclose(gz);
    return total >= 64 + kPixels * 2;
}

bool TiffScanlines(const std::string& path, std::vector<std::uint16_t>* pixels) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    pixels->resize(kPixels);
    bool ok = true;
    // Stops at the first row that fails; the file is closed either way.
    for (int y = 0; y < kSize && ok; ++y) ok = TIFFReadScanline(tif, pixels->data() + static_cast<std::size_t>(y) * kSize, y, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

bool Fwrite(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    unsigned char header[64];
    xray::RrawHeader h;
    h.windowMaximum = 4095;
    h.width = h.height = kSize;
    xray::EncodeRrawHeader(h, header);
    bool ok = std::fwrite(header, 1, 64, f) == 64 && std::fwrite(g_pixels.data(), 2, kPixels, f) == kPixels;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, since buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

// ---- benchmarks ----

void BM_LoadRraw(benchmark::State& state, const std::string* path) {
    // One record serves all iterations, so each load after the first meets a record the previous
    // one filled. Setting it up and releasing it stay outside the timed loop.
    Record rec;
    for (auto _ : state) {
        if (xray::LoadRrawImage(path->c_str(), rec.r.get()) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(rec.r->rawBuffer);
    }
}
void BM_LoadTiff(benchmark::State& state) {
    Record rec;
    for (auto _ : state) {
        if (xray::LoadTiff16Image(g_tiff.c_str(), rec.r.get()) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(rec.r->rawBuffer);
    }
}
void BM_ReadMemcpy(benchmark::State& state) {
    // Declared outside the loop so that only the first iteration pays for allocating the buffers.
    std::vector<char> file;
    std::vector<std::uint16_t> pixels;
    for (auto _ : state) {
        if (!ReadAndCopy(g_plain, &file, &pixels)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}
void BM_Gzread(benchmark::State& state) {
    std::vector<char> file;
    for (auto _ : state) {
        if (!GzRead(g_gzip, &file)) state.SkipWithError("gzread failed");
        benchmark::DoNotOptimize(file.data());
    }
}
void BM_TiffScanline(benchmark::State& state) {
    std::vector<std::uint16_t> pixels;
    for (auto _ : state) {
        if (!TiffScanlines(g_tiff, &pixels)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}
void BM_WriteOurs(benchmark::State& state) {
    Record rec;
    // Copying the pixels into the record is done before the loop, so only the writing is timed.
    HoldPixels(rec.r.get());
    for (auto _ : state)
        if (xray::WriteRrawFile(g_writeOurs.c_str(), rec.r.get(), 0) != 0) state.SkipWithError("write failed");
}
void BM_Fwrite(benchmark::State& state) {
    for (auto _ : state)
        if (!Fwrite(g_writeAnchor)) state.SkipWithError("write failed");
}

bool SamePixels(const char* what, const std::uint16_t* pixels) {
    // A null buffer counts as a difference and is never compared.
    const bool same = pixels && std::memcmp(pixels, g_pixels.data(), kPixels * 2) == 0;
    std::printf("%s: %zu pixels %s\n", what, kPixels, same ? "agree" : "DIFFER");
    return same;
}

// The counts and the shown image of a load against the anchor's pixels: the histogram, the
// value range and every shown byte (the high byte of the pixel's display-table entry).
bool SameCountsAndShown(const char* what, const ImageRecord* r) {
    // One counter for each 16-bit value, so no pixel can index outside the vector.
    std::vector<std::uint32_t> counts(65536);
    for (std::uint16_t v : g_pixels) ++counts[v];
    const auto smallest = *std::min_element(g_pixels.begin(), g_pixels.end());
    const auto largest = *std::max_element(g_pixels.begin(), g_pixels.end());
    bool same = r->histogram && std::equal(counts.begin(), counts.end(), r->histogram) &&
                r->smallestPixelValue == smallest && r->largestPixelValue == largest;
    imaging::ImageBits bits;
    // The bits are fetched only while everything before agrees, and the loops below run only if
    // that succeeded, so they never touch an unfilled ImageBits or a null table.
    same = same && r->displayTable && imaging::GetImageBits(r->displayImage, &bits) == imaging::kOk;
    // A display-table entry of 0x80FF, for example, must show as 0x80, that is 128. The loops end
    // at the first byte that differs.
    for (int y = 0; same && y < kSize; ++y)
        for (int x = 0; same && x < kSize; ++x)
            same = bits.Row(y)[x] == (r->displayTable[g_pixels[static_cast<std::size_t>(y) * kSize + x]] >> 8);
    std::printf("%s: histogram, value range and shown image %s\n", what, same ? "agree" : "DIFFER");
    return same;
}

bool Compare() {
    bool same = true;
    for (const std::string* path : {&g_plain, &g_gzip}) {
        Record rec;
        const char* what = path == &g_plain ? "LoadRrawImage plain" : "LoadRrawImage gzip";
        // The earlier result stands last in the chain, so this file is still loaded, checked and
        // reported when the one before it failed.
        same = xray::LoadRrawImage(path->c_str(), rec.r.get()) == 0 && SamePixels(what, rec.r->rawBuffer) &&
               SameCountsAndShown(what, rec.r.get()) && same;
    }
    {
        Record rec;
        same = xray::LoadTiff16Image(g_tiff.c_str(), rec.r.get()) == 0 && SamePixels("LoadTiff16Image", rec.r->rawBuffer) &&
               same;
    }
    Record rec;
    HoldPixels(rec.r.get());
    // The files are read back only if both writes succeeded. No suffix block is added here, so
    // each should be just header and pixels.
    const bool written = xray::WriteRrawFile(g_writeOurs.c_str(), rec.r.get(), 0) == 0 && Fwrite(g_writeAnchor) &&
                         ReadAll(g_writeOurs) == ReadAll(g_writeAnchor);
    std::printf("WriteRrawFile: file %s fwrite's\n", written ? "equals" : "DIFFERS from");
    return same && written;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    if (!WriteInputs(folder)) {
        std::fprintf(stderr, "cannot write the input files\n");
        return 1;
    }
    const bool same = Compare();

    benchmark::Initialize(&argc, argv);
    // Each benchmark runs five times and reports only aggregates, with kvbench::Fastest added as
    // "min".
    auto reg = [](const char* name, auto fn, auto... args) {
        benchmark::RegisterBenchmark(name, fn, args...)->Unit(benchmark::kMillisecond)->Repetitions(5)
            ->ReportAggregatesOnly(true)->ComputeStatistics("min", kvbench::Fastest);
    };
    reg("LoadRraw/plain/ours", BM_LoadRraw, &g_plain);
    reg("LoadRraw/plain/read+memcpy", BM_ReadMemcpy);
    reg("LoadRraw/gzip/ours", BM_LoadRraw, &g_gzip);
    reg("LoadRraw/gzip/gzread-whole", BM_Gzread);
    reg("LoadTiff16/ours", BM_LoadTiff);
    reg("LoadTiff16/TIFFReadScanline", BM_TiffScanline);
    reg("WriteRraw/ours", BM_WriteOurs);
    reg("WriteRraw/fwrite", BM_Fwrite);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto t = [&](const std::string& name) { return kvbench::TimeOf(reporter.times, name); };
    std::printf("\nratios (below 1: ours is faster), target <= 1.30 each:\n");
    // The second and third strings must match the registered names above exactly, as the times are
    // found by name.
    const char* pairs[][3] = {{"LoadRraw plain", "LoadRraw/plain/ours", "LoadRraw/plain/read+memcpy"},
                              {"LoadRraw gzip", "LoadRraw/gzip/ours", "LoadRraw/gzip/gzread-whole"},
                              {"LoadTiff16", "LoadTiff16/ours", "LoadTiff16/TIFFReadScanline"},
                              {"WriteRraw", "WriteRraw/ours", "WriteRraw/fwrite"}};
    for (const auto& p : pairs) {
        const double ours = t(p[1]), anchor = t(p[2]);
        // Prints a pair only when both times are above zero, which also keeps the division valid.
        if (ours > 0 && anchor > 0)
            std::printf("  %-15s ours %.1f ms, anchor %.1f ms, ratio %.2f\n", p[0], ours, anchor, ours / anchor);
    }
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    for (const std::string* p : {&g_plain, &g_gzip, &g_tiff, &g_writeOurs, &g_writeAnchor}) std::remove(p->c_str());
    return same ? 0 : 1;
}
