// Loading and saving 3000 x 3000 images: an 8-bit and a 16-bit grey TIFF and a colour JPEG,
// through the imaging layer and through Qt's QImageReader/QImageWriter on the same files.
// Before timing, the outputs of both are compared: the pixels each reads, and each one's
// files read back by the other.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_file.h"

namespace {

using namespace imaging;

// Makes three pictures, saves them as files, then checks and times reading and writing through the
// imaging layer and through Qt. main fills the global paths, handles and Qt copies first;
// CompareAll then crosses the two sides, each reading the other's files, and only after that do
// the benchmarks run on the same globals. Register hands out pointers to these globals, so they
// must stay filled until the run ends. The files live in one folder, which is removed at the end.
constexpr int kSize = 3000;
constexpr int kJpegQuality = imaging::kJpegQuality;  // both writers use the same

std::string g_folder;
std::string g_tiff8, g_tiff16, g_jpeg;
ImageHandle g_image8 = 0, g_image16 = 0, g_image24 = 0;
QImage g_qt8, g_qt16, g_qt24;

std::string In(const char* name) { return g_folder + "/" + name; }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Smooth gradients with some texture, so that JPEG has something real to do.
void MakeImages() {
    CreateImage(kSize, kSize, 8, &g_image8);
    CreateImage(kSize, kSize, 16, &g_image16);
    CreateImage(kSize, kSize, 24, &g_image24);
    ImageBits b8, b16, b24;
    GetImageBits(g_image8, &b8);
    GetImageBits(g_image16, &b16);
    GetImageBits(g_image24, &b24);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The amplitudes 0.25, 0.2 and 0.05 add up to 0.5, which keeps v between 0 and 1 and
            // the scaled samples inside 8 and 16 bits.
            const double v = 0.5 + 0.25 * std::sin(x / 97.0) + 0.2 * std::cos(y / 61.0) + 0.05 * std::sin((x + y) / 7.0);
            b8.Row(y)[x] = static_cast<std::uint8_t>(v * 255);
            const auto w = static_cast<std::uint16_t>(v * 65535);
            // Row yields bytes, so the sample is copied in rather than stored through a 16-bit
            // pointer, at 2 bytes per pixel.
            std::memcpy(b16.Row(y) + 2 * x, &w, 2);
            // Bytes go in blue, green, red order, matching Format_BGR888 below. The two ramps stay
            // below 255: for x = 2999, 2999 * 255 / 3000 gives 254.
            b24.Row(y)[3 * x] = static_cast<std::uint8_t>(v * 255);
            b24.Row(y)[3 * x + 1] = static_cast<std::uint8_t>((x * 255) / kSize);
            b24.Row(y)[3 * x + 2] = static_cast<std::uint8_t>((y * 255) / kSize);
        }
    }
    // This QImage constructor only wraps the given memory, so copy() is needed to give Qt pixels
    // of its own.
    g_qt8 = QImage(b8.data, kSize, kSize, static_cast<qsizetype>(b8.stride), QImage::Format_Grayscale8).copy();
    g_qt16 = QImage(b16.data, kSize, kSize, static_cast<qsizetype>(b16.stride), QImage::Format_Grayscale16).copy();
    g_qt24 = QImage(b24.data, kSize, kSize, static_cast<qsizetype>(b24.stride), QImage::Format_BGR888)
                 .convertToFormat(QImage::Format_RGB32);
}

// --- Comparisons ---

struct Difference {
    double mean = 0;
    int max = 0;
};

// Channels of our image against a QImage of the same size (grey values for grey images).
Difference Compare(ImageHandle ours, const QImage& qt) {
    Difference d;
    ImageBits b;
    // GetImageBits runs first, since the size checks read what it fills in. A null Qt image, as a
    // failed read returns, or one of another size ends here.
    if (GetImageBits(ours, &b) != kOk || qt.isNull() || qt.width() != b.width || qt.height() != b.height) {
        // Above any 16-bit difference, 65535 at most, so it exceeds each limit in use and Report
        // prints the case as DIFFERENT.
        d.max = 100000;
        return d;
    }
    long double sum = 0;
    long long count = 0;
    // Qt's reader picks its own pixel format, so the image is converted to the layout of ours; the
    // formats not needed stay null.
    const QImage q16 = b.bitsPerPixel == 16 ? qt.convertToFormat(QImage::Format_Grayscale16) : QImage();
    const QImage q8 = b.bitsPerPixel == 8 ? qt.convertToFormat(QImage::Format_Grayscale8) : QImage();
    const QImage q24 = b.bitsPerPixel == 24 ? qt.convertToFormat(QImage::Format_BGR888) : QImage();
    for (int y = 0; y < b.height; ++y) {
        const std::uint8_t* row = b.Row(y);
        if (b.bitsPerPixel == 16) {
            const auto* q = reinterpret_cast<const std::uint16_t*>(q16.constScanLine(y));
            for (int x = 0; x < b.width; ++x) {
                std::uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                const int e = std::abs(int(v) - int(q[x]));
                d.max = std::max(d.max, e);
                sum += e;
                ++count;
            }
        } else {
            const uchar* q = b.bitsPerPixel == 8 ? q8.constScanLine(y) : q24.constScanLine(y);
            // Counts samples, not pixels, and stops before any row padding: 3000 for grey, 3000 x
            // 3 = 9000 for colour.
            const int n = b.width * (b.bitsPerPixel / 8);
            for (int i = 0; i < n; ++i) {
                const int e = std::abs(int(row[i]) - int(q[i]));
                d.max = std::max(d.max, e);
                sum += e;
                ++count;
            }
        }
    }
    d.mean = count ? static_cast<double>(sum / count) : 0;
    return d;
}

// Only the largest difference decides, with the limit itself still accepted; the mean is printed
// for information.
bool Report(const char* what, Difference d, int allowedMax) {
    std::printf("  %-46s max %5d  mean %.4f  %s\n", what, d.max, d.mean, d.max <= allowedMax ? "ok" : "DIFFERENT");
    return d.max <= allowedMax;
}

ImageHandle LoadOurs(const std::string& path) {
    ImageHandle h = 0;
    LoadImageFile(path, &h);
    return h;
}

QImage LoadQt(const std::string& path) {
    QImageReader reader(Q(path));
    return reader.read();
}

bool SaveQt(const QImage& image, const std::string& path, const char* format) {
    QImageWriter writer(Q(path), format);
    // The quality setting applies to JPEG; for TIFF, compression 0 asks for uncompressed data.
    if (std::strcmp(format, "jpeg") == 0) writer.setQuality(kJpegQuality);
    else writer.setCompression(0);
    return writer.write(image);
}

bool CompareAll() {
    bool ok = true;
    std::printf("Outputs compared (differences in sample values):\n");
    // One row per file type. allowedRead limits the difference between two decoders on one file,
    // allowedWrite that between the original picture and a file written by one side and read by
    // the other. For TIFF both are 0, as nothing may be lost.
    struct Case {
        const char* name;
        std::string file;
        ImageHandle original;
        const QImage* qtOriginal;
        const char* format;
        int allowedRead, allowedWrite;
    } cases[] = {
        {"8-bit TIFF", g_tiff8, g_image8, &g_qt8, "tiff", 0, 0},
        {"16-bit TIFF", g_tiff16, g_image16, &g_qt16, "tiff", 0, 0},
        // Both decoders are libjpeg; files of either writer differ from the picture by the
        // compression only.
        {"JPEG", g_jpeg, g_image24, &g_qt24, "jpeg", 2, 40},
    };
    for (const Case& c : cases) {
        std::printf(" %s\n", c.name);
        ImageHandle ours = LoadOurs(c.file);
        const QImage qt = LoadQt(c.file);
        // &= rather than &&, so that the later checks still run and print after one has failed.
        ok &= Report("same file read by both", Compare(ours, qt), c.allowedRead);
        DeleteImage(ours);

        // The first letter of the format selects extension and save code. Both TIFF cases use the
        // same two names, so the second overwrites the files of the first, which have been read by
        // then.
        const std::string mine = In("ours-out") + (c.format[0] == 't' ? ".tif" : ".jpg");
        const std::string theirs = In("qt-out") + (c.format[0] == 't' ? ".tif" : ".jpg");
        SaveImage(c.original, mine, c.format[0] == 't' ? kSaveByExtension : kSaveJpeg);
        SaveQt(*c.qtOriginal, theirs, c.format);
        ok &= Report("our file read by Qt, against the picture", Compare(c.original, LoadQt(mine)), c.allowedWrite);
        ImageHandle back = LoadOurs(theirs);
        ok &= Report("Qt's file read by us, against the picture", Compare(back, *c.qtOriginal), c.allowedWrite);
        DeleteImage(back);
    }
    return ok;
}

// --- Benchmarks ---

void LoadOursBench(benchmark::State& state, const std::string* path) {
    for (auto _ : state) {
        ImageHandle h = 0;
        if (LoadImageFile(*path, &h) != kOk) state.SkipWithError("load failed");
        // Freeing is inside the timed loop here, and the QImage in LoadQtBench is likewise
        // destroyed in each pass, so both sides pay for it.
        DeleteImage(h);
    }
}

void LoadQtBench(benchmark::State& state, const std::string* path) {
    for (auto _ : state) {
        QImage q = LoadQt(*path);
        if (q.isNull()) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(q.constBits());
    }
}

void SaveOursBench(benchmark::State& state, ImageHandle* image, int code, const char* name) {
    // Built before the loop, so only the write is timed; each pass writes to the same path again.
    const std::string path = In(name);
    for (auto _ : state)
        if (SaveImage(*image, path, code) != kOk) state.SkipWithError("save failed");
}

void SaveQtBench(benchmark::State& state, const QImage* image, const char* format, const char* name) {
    const std::string path = In(name);
    for (auto _ : state)
        if (!SaveQt(*image, path, format)) state.SkipWithError("save failed");
}

void Register() {
    // The fastest repetition is what the ratios take when repetitions run (--benchmark_repetitions).
    auto ms = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kvbench::Fastest);
    };
    // Names end in /ours or /Qt after a common stem. main rebuilds them from the stem to look up
    // the times, so a rename has to be made in both places.
    ms(benchmark::RegisterBenchmark("Load/TIFF8/ours", LoadOursBench, &g_tiff8));
    ms(benchmark::RegisterBenchmark("Load/TIFF8/Qt", LoadQtBench, &g_tiff8));
    ms(benchmark::RegisterBenchmark("Load/TIFF16/ours", LoadOursBench, &g_tiff16));
    ms(benchmark::RegisterBenchmark("Load/TIFF16/Qt", LoadQtBench, &g_tiff16));
    ms(benchmark::RegisterBenchmark("Load/JPEG/ours", LoadOursBench, &g_jpeg));
    ms(benchmark::RegisterBenchmark("Load/JPEG/Qt", LoadQtBench, &g_jpeg));
    ms(benchmark::RegisterBenchmark("Save/TIFF8/ours", SaveOursBench, &g_image8, kSaveByExtension, "s8.tif"));
    ms(benchmark::RegisterBenchmark("Save/TIFF8/Qt", SaveQtBench, &g_qt8, "tiff", "q8.tif"));
    ms(benchmark::RegisterBenchmark("Save/TIFF16/ours", SaveOursBench, &g_image16, kSaveByExtension, "s16.tif"));
    ms(benchmark::RegisterBenchmark("Save/TIFF16/Qt", SaveQtBench, &g_qt16, "tiff", "q16.tif"));
    ms(benchmark::RegisterBenchmark("Save/JPEG/ours", SaveOursBench, &g_image24, kSaveJpeg, "s.jpg"));
    ms(benchmark::RegisterBenchmark("Save/JPEG/Qt", SaveQtBench, &g_qt24, "jpeg", "q.jpg"));
}


}  // namespace

int main(int argc, char** argv) {
    // Created before any image format is used, since Qt's plugin search includes the application's
    // directory, which it takes from this object.
    QCoreApplication app(argc, argv);
    g_folder = (std::filesystem::temp_directory_path() / "kv-imaging-bench").string();
    std::filesystem::create_directories(g_folder);
    g_tiff8 = In("grey8.tif");
    g_tiff16 = In("grey16.tif");
    g_jpeg = In("colour.jpg");
    MakeImages();
    if (SaveImage(g_image8, g_tiff8, kSaveByExtension) != kOk || SaveImage(g_image16, g_tiff16, kSaveByExtension) != kOk ||
        SaveImage(g_image24, g_jpeg, kSaveJpeg) != kOk) {
        std::fprintf(stderr, "cannot write the test files into %s\n", g_folder.c_str());
        return 1;
    }
    // Without the plugin each Qt read of a TIFF would return a null image, and the comparison
    // would report differences instead of the real cause.
    if (!QImageReader::supportedImageFormats().contains("tiff")) {
        std::fprintf(stderr, "Qt has no TIFF plugin (Debian package qt6-image-formats-plugins)\n");
        return 1;
    }
    std::printf("%d x %d pictures in %s\n", kSize, kSize, g_folder.c_str());
    const bool same = CompareAll();

    benchmark::Initialize(&argc, argv);
    Register();
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Both sides read and write on one thread: the processor-time ratio leaves out the time
    // other programs held the core.
    std::printf("ours / Qt (below 1: ours is faster):\n");
    for (const char* what : {"Load/TIFF8", "Load/TIFF16", "Load/JPEG", "Save/TIFF8", "Save/TIFF16", "Save/JPEG"}) {
        const std::string name = what;
        const double ours = kvbench::TimeOf(reporter.times, name + "/ours"), qt = kvbench::TimeOf(reporter.times, name + "/Qt");
        const double oursCpu = kvbench::TimeOf(reporter.cpu, name + "/ours"), qtCpu = kvbench::TimeOf(reporter.cpu, name + "/Qt");
        if (ours > 0 && qt > 0)
            std::printf("  %-12s ours %.1f ms, Qt %.1f ms, ratio %.2f (processor time %.2f)\n", what, ours, qt, ours / qt,
                        qtCpu > 0 ? oursCpu / qtCpu : 0.0);
    }
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    std::filesystem::remove_all(g_folder);
    // 2 stands for outputs that disagree; 1 is returned above when the set-up fails.
    return same ? 0 : 2;
}
