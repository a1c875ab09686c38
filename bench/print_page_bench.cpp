// A print page at 320 dpi: RenderPrintPage fits a 3000 x 3000 8-bit grey X-ray into a 4480 x
// 4480 page and burns its patient and practice lines into it, against cv::resize of the same
// image to the same page rectangle with the interpolation the page uses (bilinear), one thread
// each, taking turns. Before timing, the page is compared with the anchor's: within one grey
// level outside the bands of the two lines, and the lines are there.
//
// Run on one core, e.g. taskset -c 2 ./print_page_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/bench_support.h"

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

constexpr int kSource = 3000;
constexpr int kPage = 4480;
constexpr int kDpi = 320;

ImageRecord g_record;
imaging::ImageHandle g_display = 0;
cv::Mat g_source;
int g_width = 0, g_height = 0;

void MakeRecord() {
    imaging::CreateImage(kSource, kSource, 8, &g_display);
    imaging::ImageBits bits;
    imaging::GetImageBits(g_display, &bits);
    const std::vector<std::uint16_t> anatomy = kvbench::AnatomyPixels12(kSource);
    for (int y = 0; y < kSource; ++y)
        for (int x = 0; x < kSource; ++x)
            bits.Row(y)[x] = static_cast<std::uint8_t>(anatomy[static_cast<std::size_t>(y) * kSource + x] >> 4);
    g_source = cv::Mat(kSource, kSource, CV_8UC1);
    for (int y = 0; y < kSource; ++y) std::memcpy(g_source.ptr(y), bits.Row(y), kSource);

    document::InitImageRecord(&g_record);
    g_record.displayImage = g_display;
    g_record.width = g_record.height = kSource;
    g_record.bitsPerPixel = 8;
    g_record.xray = 1;
    g_record.keysRead = 1;
    g_record.fitFlag = 1;
    std::strcpy(g_record.surname, "Mustermann");
    std::strcpy(g_record.firstName, "Erika");
    std::strcpy(g_record.birthDay, "12");
    std::strcpy(g_record.birthMonth, "08");
    std::strcpy(g_record.birthYear, "1964");
    std::strcpy(g_record.imageTimeStamp, "123456789012");
    std::strcpy(g_record.practiceName, "Radiologische Gemeinschaftspraxis am Markt, Dr. med. A. Beispiel");
}

bool RenderPage(imaging::ImageHandle* page) {
    return print::RenderPrintPage(&g_record, page, kPage, kPage, kDpi, kDpi, &g_width, &g_height, 0, 0) == 0;
}

void Anchor(cv::Mat* out) { cv::resize(g_source, *out, cv::Size(g_width, g_height), 0, 0, cv::INTER_LINEAR); }

long PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The resident size now, and the peak brought down to it where the system allows (so that the
// inputs made and dropped before do not hide the page's own peak); the kernel's control file
// is written in place, as only it can be.
long ResidentKilobytesResettingPeak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    long kb = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
        std::fclose(f);
    }
    return kb;
}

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
    const int band = 2 * static_cast<int>(kDpi * 0.3 / 2.54 + 1.0);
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
    const long before = ResidentKilobytesResettingPeak();
    const bool peakReset = PeakKilobytes() <= before + 1024;
    imaging::ImageHandle page = 0;
    if (!RenderPage(&page)) {
        std::fprintf(stderr, "cannot render the page\n");
        return 1;
    }
    const long peak = PeakKilobytes() - before;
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
