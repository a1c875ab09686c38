// A print page at 320 dpi: RenderPrintPage fits a 3000 x 3000 8-bit grey X-ray into a 4480 x
// 4480 page and burns its patient and practice lines into it, against cv::resize of the same
// image to the same page rectangle with the interpolation the page uses (bilinear), one thread
// each, taking turns. Before timing, the page is compared with the anchor's: within one grey
// level outside the bands of the two lines, and the lines are there.
//
// Run on one core, e.g. taskset -c 2 ./print_page_bench
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/bench_print.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "document/image_record.h"
#include "imaging/image.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "print/print_page_render.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace {

ImageRecord g_record;
cv::Mat g_source;
int g_width = 0, g_height = 0;

void MakeRecord() {
    kvbench::FillPrintExposure(&g_record);
    imaging::ImageBits bits;
    imaging::GetImageBits(g_record.displayImage, &bits);
    g_source = cv::Mat(kvbench::kPrintSource, kvbench::kPrintSource, CV_8UC1);
    for (int y = 0; y < kvbench::kPrintSource; ++y) std::memcpy(g_source.ptr(y), bits.Row(y), kvbench::kPrintSource);
}

bool RenderPage(imaging::ImageHandle* page) { return kvbench::RenderBenchPage(&g_record, page, &g_width, &g_height); }

void Anchor(cv::Mat* out) { cv::resize(g_source, *out, cv::Size(g_width, g_height), 0, 0, cv::INTER_LINEAR); }

// FNV-1a over the page's rows, to hold one run's page against another's.
std::uint64_t PageChecksum(imaging::ImageHandle page) {
    imaging::ImageBits b;
    imaging::GetImageBits(page, &b);
    std::uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width * b.bitsPerPixel / 8; ++x) hash = (hash ^ b.Row(y)[x]) * 1099511628211ull;
    return hash;
}

// The image part within one grey level of the anchor; the bands of the two lines (at most two
// character heights at the top and the bottom) hold the burnt text.
bool PagesAgree(imaging::ImageHandle page, const cv::Mat& anchor) {
    imaging::ImageBits b;
    imaging::GetImageBits(page, &b);
    if (b.width != anchor.cols || b.height != anchor.rows || b.bitsPerPixel != 8) return false;
    const int band = 2 * static_cast<int>(kvbench::kPrintDpi * 0.3 / 2.54 + 1.0);
    int worst = 0;
    long textTop = 0, textBottom = 0;
    for (int y = 0; y < b.height; ++y) {
        const std::uint8_t* ours = b.Row(y);
        const std::uint8_t* theirs = anchor.ptr(y);
        for (int x = 0; x < b.width; ++x) {
            const int d = std::abs(int(ours[x]) - int(theirs[x]));
            if (y < band) textTop += d > 1;
            else if (y >= b.height - band) textBottom += d > 1;
            else worst = std::max(worst, d);
        }
    }
    std::printf("page %d x %d: image part differs from cv::resize by at most %d; %ld and %ld pixels of text "
                "at the top and the bottom; checksum %016llx\n",
                b.width, b.height, worst, textTop, textBottom, static_cast<unsigned long long>(PageChecksum(page)));
    return worst <= 1 && textTop > 0 && textBottom > 0;
}

// Our pages and the anchor's, a few of each side's in a row (a side's page right after the
// other's would pay for the other's memory) and the sides in turns, so that a slow spell of
// the machine falls on both; each side's fastest page. False when a render fails.
bool RunPagesInTurns(int rounds, int pages, kvbench::Best* ours, kvbench::Best* anchor) {
    for (int round = 0; round < rounds; ++round)
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < pages; ++k) {
                bool rendered = true;
                const kvbench::Span span = kvbench::Measure([&] {
                    if (side == 0) {
                        imaging::ImageHandle page = 0;
                        rendered = RenderPage(&page);
                        benchmark::DoNotOptimize(page);
                        imaging::DeleteImage(page);
                    } else {
                        cv::Mat page;
                        Anchor(&page);
                        benchmark::DoNotOptimize(page.data);
                    }
                });
                if (!rendered) return false;
                (side == 0 ? ours : anchor)->Keep(span);
            }
    return true;
}

}  // namespace

int main() {
    cv::setNumThreads(1);
    const std::string folder = (std::filesystem::temp_directory_path() / "kv-print-page-bench").string();
    std::filesystem::create_directories(folder);
    platform::SetProgramFolder(folder);
    // An installation has its settings file; without one every read waits for it to appear.
    if (!platform::WriteWholeFile(folder + "/kolvanto.ini", "[serie]\r\nScrFrag=0\r\n")) {
        std::fprintf(stderr, "cannot write the settings file into %s\n", folder.c_str());
        return 1;
    }
    shell::DataOverlayActive = 0;
    MakeRecord();

    // Peak memory of one page above what the process held before it.
    const long before = kvbench::ResidentKilobytesResettingPeak();
    const bool peakReset = kvbench::PeakKilobytes() <= before + 1024;
    imaging::ImageHandle page = 0;
    if (!RenderPage(&page)) {
        std::fprintf(stderr, "cannot render the page\n");
        return 1;
    }
    const long peak = kvbench::PeakKilobytes() - before;
    std::printf("print page %d x %d: peak memory added %.1f MB%s (the page itself: %.1f MB)\n", g_width, g_height,
                peak / 1024.0, peakReset ? "" : " (at most: the peak could not be reset)",
                static_cast<double>(g_width) * g_height / 1048576.0);
    cv::Mat anchor;
    Anchor(&anchor);
    const bool same = PagesAgree(page, anchor);
    imaging::DeleteImage(page);

    // Both sides on one thread, in turns.
    kvbench::Best ours, anchorTime;
    const bool rendered = RunPagesInTurns(5, 3, &ours, &anchorTime);
    std::printf("print page: ours %.1f ms (processor %.1f ms), cv::resize %.1f ms (processor %.1f ms), fastest of 5 "
                "rounds of 3 pages each\n", ours.ms, ours.cpuMs, anchorTime.ms, anchorTime.cpuMs);
    kvbench::PrintGoal("print page 4480", ours.ms, ours.cpuMs, anchorTime.ms, anchorTime.cpuMs, 2.0,
                       kvbench::GoalBasis::Processor, same && rendered);
    return same && rendered ? 0 : 1;
}
