// The image view's painting of a 3000 x 3000 8-bit display image fitted into a 1000 x 1000
// window, against QPainter::drawImage of the same image into the same rectangle:
//   quick paint  - the view's paint of the display image (library scaling, no smoothing)
//                  against drawImage without smoothing;
//   smooth copy  - the view's smooth copy (read the shown part, ResampleImage with the O-MOMS
//                  cubic kernel 13, write the copy, paint it 1:1) against drawImage with
//                  SmoothPixmapTransform (a cheaper bilinear sample).
// Before timing, the outputs are compared: the quick paints must match exactly, the smooth
// ones within a mean difference of a few grey levels.
//
// Run on one core, e.g. taskset -c 2 ./view_paint_bench
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/bspline.h"
#include "imaging/image.h"
#include "imaging/image_display.h"
#include "imaging/parallel.h"
#include "platform/ui/image_painting.h"

namespace {

constexpr int kSource = 3000;
constexpr int kTarget = 1000;

imaging::ImageHandle g_display = 0;
QImage g_qtSource;  // the same pixels as an indexed grey QImage
QImage g_target(kTarget, kTarget, QImage::Format_RGB32);
constexpr auto kIdentityTable = imaging::DisplayParameters::IdentityTable();
const std::uint8_t* const kIdentity = kIdentityTable.data();

void MakeImages() {
    imaging::CreateImage(kSource, kSource, 8, &g_display);
    imaging::ImageBits bits;
    imaging::GetImageBits(g_display, &bits);
    std::uint32_t noise = 777;
    for (int y = 0; y < kSource; ++y) {
        std::uint8_t* row = bits.Row(y);
        for (int x = 0; x < kSource; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 128 + 80 * std::sin(x / 97.0) * std::cos(y / 61.0) + 30 * std::sin((x + y) / 11.0) +
                             static_cast<double>(noise >> 28);
            row[x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    g_qtSource = QImage(kSource, kSource, QImage::Format_Indexed8);
    QList<QRgb> grey;
    for (int i = 0; i < 256; ++i) grey.push_back(qRgb(i, i, i));
    g_qtSource.setColorTable(grey);
    for (int y = 0; y < kSource; ++y) std::memcpy(g_qtSource.scanLine(y), bits.Row(y), kSource);
    // The view's state for the fitted window: the whole image into the 1000 x 1000 rectangle.
    imaging::SetImageRect(g_display, {0, 0, kSource - 1, kSource - 1});
    imaging::SetDeviceRect(g_display, {0, 0, kTarget - 1, kTarget - 1});
    imaging::SetDisplayTables(g_display, kIdentity, kIdentity, kIdentity);
}

void QuickPaint(QImage* target) {
    QPainter p(target);
    platform::ui::PaintImage(p, g_display);
}

void QtPaint(QImage* target, bool smooth) {
    QPainter p(target);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(QRect(0, 0, kTarget, kTarget), g_qtSource);
}

// The view's smooth copy; its buffers are kept between runs as the view keeps its float buffer.
std::vector<std::uint8_t> g_in(static_cast<std::size_t>(kSource) * kSource);
std::vector<std::uint8_t> g_out(static_cast<std::size_t>(kTarget) * kTarget);

void SmoothCopyPaint(QImage* target) {
    imaging::ReadPixelRect(g_display, {0, 0, kSource - 1, kSource - 1}, g_in.data());
    imaging::ResampleImage(g_in.data(), kSource, kSource, g_out.data(), kTarget, kTarget, 13,
                              imaging::kResample8Bit);
    imaging::ImageHandle copy = 0;
    imaging::CreateImage(kTarget, kTarget, 8, &copy);
    imaging::WritePixelRect(copy, {0, 0, kTarget - 1, kTarget - 1}, g_out.data());
    for (int i = 0; i < 256; ++i) {
        imaging::PaletteEntry e;
        imaging::GetPaletteEntry(g_display, i, &e);
        imaging::SetPaletteEntry(copy, i, e);
    }
    imaging::SetDeviceRect(copy, {0, 0, kTarget - 1, kTarget - 1});
    imaging::SetDisplayTables(copy, kIdentity, kIdentity, kIdentity);
    QPainter p(target);
    platform::ui::PaintImage(p, copy);
    p.end();
    imaging::DeleteImage(copy);
}

double MeanDifference(const QImage& a, const QImage& b, int* largest) {
    double sum = 0;
    *largest = 0;
    for (int y = 0; y < kTarget; ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < kTarget; ++x) {
            const int d = std::abs(qGray(ra[x]) - qGray(rb[x]));
            sum += d;
            *largest = std::max(*largest, d);
        }
    }
    return sum / (static_cast<double>(kTarget) * kTarget);
}

using benchmark::kMillisecond;
using benchmark::State;

void Register() {
    auto add = [](const char* name, void (*paint)(QImage*)) {
        benchmark::RegisterBenchmark(name, [paint](State& s) {
            for (auto _ : s) {
                paint(&g_target);
                benchmark::DoNotOptimize(g_target.constBits());
            }
        })->Unit(kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    };
    add("QuickPaint/ours", QuickPaint);
    add("QuickPaint/Qt", [](QImage* t) { QtPaint(t, false); });
    add("SmoothCopy/ours", SmoothCopyPaint);
    add("SmoothCopy/Qt", [](QImage* t) { QtPaint(t, true); });
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    imaging::SetProcessingThreadCount(1);
    MakeImages();

    QImage ours(kTarget, kTarget, QImage::Format_RGB32), qt(kTarget, kTarget, QImage::Format_RGB32);
    QuickPaint(&ours);
    QtPaint(&qt, false);
    int largestQuick = 0;
    const double quickDifference = MeanDifference(ours, qt, &largestQuick);
    SmoothCopyPaint(&ours);
    QtPaint(&qt, true);
    int largestSmooth = 0;
    const double smoothDifference = MeanDifference(ours, qt, &largestSmooth);
    // The smooth copy samples the O-MOMS cubic at every third pixel while Qt averages, so the
    // image's fine noise shows as a few grey levels of difference.
    const bool same = quickDifference == 0.0 && smoothDifference < 8.0;

    benchmark::Initialize(&argc, argv);
    Register();
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto t = [&](const char* name) { return kvbench::TimeOf(reporter.times, name); };
    std::printf("\n3000 x 3000 8-bit into 1000 x 1000, one core:\n");
    std::printf("  quick paint:  ours %.2f ms, Qt fast drawImage %.2f ms, ratio %.2f (target <= 1)\n",
                t("QuickPaint/ours"), t("QuickPaint/Qt"), t("QuickPaint/ours") / t("QuickPaint/Qt"));
    std::printf("  smooth copy:  ours %.2f ms (target < 100), Qt smooth drawImage %.2f ms, ratio %.2f (target <= 10)\n",
                t("SmoothCopy/ours"), t("SmoothCopy/Qt"), t("SmoothCopy/ours") / t("SmoothCopy/Qt"));
    std::printf("outputs: quick mean difference %.3f (largest %d), smooth mean difference %.3f (largest %d): %s\n",
                quickDifference, largestQuick, smoothDifference, largestSmooth, same ? "agree" : "DIFFER");
    return same ? 0 : 1;
}
