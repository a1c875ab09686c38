// The raw exposure pipeline on one 2500 x 3000 exposure with grid lines: grid suppression,
// linearisation, median pre-filter (5 x 5), multiscale step and unsharp post-filter.
// Per stage: our time against its anchor on the same pixels (FFTW forward and backward line
// transforms of the padded image for the grid suppression, one cv::Mat scaling pass for the
// linearisation, cv::medianBlur(5) on 16 bits, an OpenCV Laplacian pyramid of the same level
// count, cv::boxFilter unsharp masking). The whole load (IG_load_RawAufnahme, with reading the
// file and storing the result) runs on one and on all threads; file input and output are timed
// apart and taken out of the total. Target: total without file work <= 1.5 x the anchors' sum.
// Before timing, the median stage is compared with cv::medianBlur.
// The detector import of a 3000 x 3000 12-bit ZEVO file runs both ways: the single pass
// (reader switch "new" off, no grid suppression) against reading the file and copying its
// pixels once (target <= 3 x), and the staged path with the same organ program as the load,
// against the anchors' sum scaled to its pixel count.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "bench/bench_support.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "platform/paths.h"
#include "processing/filter_history.h"
#include "processing/grid_suppression.h"
#include "processing/organ_program.h"
#include "processing/raw_window.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/detector_import.h"
#include "xray/raw_loaders.h"
#include "xray/rraw_file.h"
#include "xray/store_image.h"

namespace {

constexpr int kWidth = 2500, kHeight = 3000;
constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;
std::vector<std::uint16_t> g_image;
std::string g_root, g_input;
ImageRecord g_record;
bool g_agree = true;

int NoSend(const char*) { return 1; }

void MakeImage() {
    g_image.resize(kPixels);
    std::uint32_t noise = 4711;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // A smooth body, grid lines every 3.3 pixels along x, and noise.
            const double v = 9000 + 5000 * std::sin(x / 400.0) * std::cos(y / 520.0) + 300 * std::sin(x * 1.9) +
                             200.0 * ((noise >> 16) / 65535.0 - 0.5);
            g_image[std::size_t(y) * kWidth + x] = static_cast<std::uint16_t>(std::clamp(v, 1.0, 65000.0));
        }
}

void WriteInput() {
    std::FILE* f = std::fopen(g_input.c_str(), "wb");
    std::fwrite(g_image.data(), 2, kPixels, f);
    std::fclose(f);
    ImageRecord keys;
    document::InitImageRecord(&keys);
    kv::SuffixSet(keys.suffixList, "IMGWIDTH", std::to_string(kWidth).c_str());
    kv::SuffixSet(keys.suffixList, "IMGHEIGHT", std::to_string(kHeight).c_str());
    kv::SuffixSet(keys.suffixList, "digi_name", "11221030.23a");
    kv::SuffixSet(keys.suffixList, "OKENN", "DEFAULT");
    kv::SuffixSet(keys.suffixList, "T-Abs", "100");
    kv::WriteSuffixBlock(g_input.c_str(), keys.suffixList);
    document::ReleaseImageRecord(&keys);
}

void SetUpRoot() {
    g_root = (std::filesystem::temp_directory_path() / "kv_raw_pipeline_bench").string();
    std::filesystem::remove_all(g_root);
    for (const char* sub : {"ini", "proto", "inbuff"}) std::filesystem::create_directories(g_root + "/" + sub);
    shell::SetRootFolder(g_root);
    platform::SetProgramFolder(g_root);
    platform::SetCurrentFolder(g_root);
    shell::ReaderVROEND = 1;  // the input keeps its name
    std::FILE* f = std::fopen((g_root + "/ini/default.ini").c_str(), "wb");
    std::fputs("[GENERAL]\ndenoise=1\nshuttertyp=0\nbildrand=0\nlinearisierungstyp=2\nfehlerpixel=0\nmaxpix=65535\n"
               "[DEFAULT]\nRaster=1\nrmodus=1\nrpfa=0.001\nrcmodus=3\nrcleanf=2\nO_LINEAR=1\nO_LTYP=1\n"
               "VFlt=1\nvmenbl=1\nvmkern=0.5\nAPrae=5\nNFlt=1\nnu0enbl=1\nnu0kern=3\nnu0mult=0.8\n",
               f);
    std::fclose(f);
    // The detector import reads its switches from it (a missing file is waited for).
    f = std::fopen((g_root + "/kolvanto.ini").c_str(), "wb");
    std::fputs("[zevo]\ndenoise=1\n", f);
    std::fclose(f);
    g_input = g_root + "/aufnahme.roh";
    xray::BindImageSender(&NoSend);
}

// A record holding the image, as the stages find it.
void LoadRecord() {
    std::free(g_record.rawBuffer);
    std::free(g_record.processedBuffer);
    g_record.processedBuffer = nullptr;
    g_record.rawBuffer = static_cast<std::uint16_t*>(std::malloc(kPixels * 2));
    std::memcpy(g_record.rawBuffer, g_image.data(), kPixels * 2);
    g_record.width = g_record.tileWidth = kWidth;
    g_record.height = g_record.tileHeight = kHeight;
    g_record.xray = 1;
    g_record.pixelSize = 100;
    g_record.smallestPixelValue = 1;
    g_record.largestPixelValue = 65000;
    g_record.bitsStored = 16;
    // The history replay works only on a record with a shown image.
    if (!imaging::IsValidImage(g_record.displayImage)) imaging::CreateImage(kWidth, kHeight, 8, &g_record.displayImage);
}

void ReadOrgan() {
    platform::SetCurrentFolder(g_root);
    processing::GetOKennDat("default.ini", "DEFAULT");
}

// --- our stages ---
void OurGrid() {
    const auto& o = processing::OrganProgram;
    processing::SuppressRaster(g_record.rawBuffer, g_record.rawBuffer, kWidth, kHeight, o.rmodus, o.rpfa, o.rcmodus,
                               o.rcleanf);
}
void OurLinear() { processing::LinearizeRawImage(&g_record, 1, 0); }
void OurMedian() { processing::ApplyFilterChain(&g_record, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0.5); }
void OurMultiscale() { processing::ApplyFilterHistory(&g_record, processing::BuildOrganFilterString(5), 0); }
void OurUnsharp() { processing::ApplyFilterChain(&g_record, 1, 3.0, 0.8, 0, 0, 0, 0, 0, 0, 0, 0); }

// --- anchors ---
cv::Mat Image16() { return cv::Mat(kHeight, kWidth, CV_16U, g_image.data()); }

void AnchorFft() {
    const int n = kWidth + 128, rows = kHeight + 128;
    static double* real = fftw_alloc_real(std::size_t(n) * rows);
    static fftw_complex* spectrum = fftw_alloc_complex(std::size_t(n / 2 + 1) * rows);
    static fftw_plan forward =
        fftw_plan_many_dft_r2c(1, &n, rows, real, nullptr, 1, n, spectrum, nullptr, 1, n / 2 + 1, FFTW_ESTIMATE);
    static fftw_plan backward =
        fftw_plan_many_dft_c2r(1, &n, rows, spectrum, nullptr, 1, n / 2 + 1, real, nullptr, 1, n, FFTW_ESTIMATE);
    for (int y = 0; y < rows; ++y) {
        const int sy = std::clamp(y - 64, 0, kHeight - 1);
        for (int x = 0; x < n; ++x) real[std::size_t(y) * n + x] = g_image[std::size_t(sy) * kWidth + std::clamp(x - 64, 0, kWidth - 1)];
    }
    fftw_execute(forward);
    fftw_execute(backward);
}
void AnchorLinear() {
    cv::Mat out;
    Image16().convertTo(out, CV_16U, 1.2, -100);
}
// The memory bound of a pass over the image: one copy of the same buffer.
void CopyImage() {
    static std::vector<std::uint16_t> target(kPixels);
    std::memcpy(target.data(), g_image.data(), kPixels * 2);
}
void AnchorMedian() {
    cv::Mat out;
    cv::medianBlur(Image16(), out, 5);
}
void AnchorPyramid() {
    cv::Mat g;
    Image16().convertTo(g, CV_64F);
    std::vector<cv::Mat> details;
    for (int k = 0; k < 11 && g.cols > 4 && g.rows > 4; ++k) {
        cv::Mat down, up;
        cv::pyrDown(g, down, cv::Size((g.cols + 1) / 2, (g.rows + 1) / 2), cv::BORDER_REFLECT_101);
        cv::pyrUp(down, up, g.size(), cv::BORDER_REFLECT_101);
        details.push_back(g - up);
        g = down;
    }
    for (int k = static_cast<int>(details.size()) - 1; k >= 0; --k) {
        cv::Mat up;
        cv::pyrUp(g, up, details[k].size(), cv::BORDER_REFLECT_101);
        g = up + details[k] * 1.1;
    }
}
void AnchorUnsharp() {
    cv::Mat blurred, out;
    cv::boxFilter(Image16(), blurred, CV_32F, cv::Size(31, 31), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    cv::Mat source;
    Image16().convertTo(source, CV_32F);
    cv::addWeighted(source, 1.8, blurred, -0.8, 0, out);
    out.convertTo(out, CV_16U);
}

// --- the detector import ---
constexpr int kZevoSide = 3000;
constexpr std::size_t kZevoPixels = std::size_t(kZevoSide) * kZevoSide;
std::string g_zevoInput;
std::vector<std::uint16_t> g_zevo;

void WriteZevoInput() {
    g_zevo.resize(kZevoPixels);
    for (int y = 0; y < kZevoSide; ++y)
        for (int x = 0; x < kZevoSide; ++x) {
            const double v = 2000 + 1500 * std::sin(x / 500.0) * std::cos(y / 600.0) + 40 * std::sin(x * 1.9);
            g_zevo[std::size_t(y) * kZevoSide + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 4095.0));
        }
    g_zevoInput = g_root + "/zevo.raw";
    std::FILE* f = std::fopen(g_zevoInput.c_str(), "wb");
    std::fwrite(g_zevo.data(), 2, kZevoPixels, f);
    std::fclose(f);
}

int ImportZevo(ImageRecord* record) {
    return xray::ImportDetectorImage(g_zevoInput.c_str(), record, kZevoSide, kZevoSide, 100, "11221030.23r",
                                     "1122103023", "13.12.2026", "", "", "", "100", "100", "3000", "100");
}

// The document's record, made once as the document makes it; each import releases what the
// last one left in it.
ImageRecord g_zevoRecord;

void ZevoSinglePass() {
    processing::ResetOrganProgram();  // no grid suppression
    shell::CrReader.newReader = 0;
    if (ImportZevo(&g_zevoRecord) != 0) g_agree = false;
    shell::CrReader.newReader = 1;
}

void ZevoStaged() {
    ReadOrgan();
    if (ImportZevo(&g_zevoRecord) != 0) g_agree = false;
}

void ZevoReadCopy() {
    std::vector<std::uint16_t> buffer(kZevoPixels), copy(kZevoPixels);
    std::FILE* f = std::fopen(g_zevoInput.c_str(), "rb");
    if (f) {
        if (std::fread(buffer.data(), 2, kZevoPixels, f) != kZevoPixels) g_agree = false;
        std::fclose(f);
    }
    std::memcpy(copy.data(), buffer.data(), kZevoPixels * 2);
    benchmark::DoNotOptimize(copy.data());
}

// The single pass leaves the rows between the text lines inverted, the first 16 as read.
void CheckSinglePass() {
    ImageRecord record;
    document::InitImageRecord(&record);
    processing::ResetOrganProgram();
    shell::CrReader.newReader = 0;
    const int rc = ImportZevo(&record);
    shell::CrReader.newReader = 1;
    std::size_t differ = rc == 0 ? 0 : kZevoPixels;
    if (rc == 0)
        for (std::size_t i = std::size_t(kZevoSide) * 100; i < std::size_t(kZevoSide) * 2900; ++i)
            differ += record.rawBuffer[i] != 4095 - g_zevo[i];
    std::printf("%-40s %zu pixels differ from 4095 - file value\n", "single pass vs the file", differ);
    g_agree &= differ == 0;
    document::ReleaseImageRecord(&record);
}

void WholeLoad() {
    ImageRecord record;
    document::InitImageRecord(&record);
    ReadOrgan();
    xray::IG_load_RawAufnahme(g_input.c_str(), &record);
    document::ReleaseImageRecord(&record);
}

// The file work of the load on its own: reading the exposure and storing an image of its size.
void FileWork() {
    std::vector<std::uint16_t> buffer(kPixels);
    std::FILE* f = std::fopen(g_input.c_str(), "rb");
    if (f) {
        if (std::fread(buffer.data(), 2, kPixels, f) != kPixels) g_agree = false;
        std::fclose(f);
    }
    xray::WriteRrawFile((g_root + "/inbuff/io.rraw").c_str(), &g_record, 0);
}

void CheckMedian() {
    LoadRecord();
    OurMedian();
    cv::Mat theirs;
    cv::medianBlur(Image16(), theirs, 5);
    const std::uint16_t* ours = g_record.processedBuffer ? g_record.processedBuffer : g_record.rawBuffer;
    std::size_t differ = 0;
    for (int y = 2; y < kHeight - 2; ++y)
        for (int x = 2; x < kWidth - 2; ++x)
            differ += ours[std::size_t(y) * kWidth + x] != theirs.at<std::uint16_t>(y, x);
    std::printf("%-40s %zu pixels differ away from the border\n", "median 5x5 vs cv::medianBlur", differ);
    g_agree &= differ == 0;
}

// The linearisation stage against its curve evaluated for every pixel on its own: the organ's
// transfer f, 65535 x (f(v + o) - f(o)) / (f(M + o) - f(o)) truncated, then stretched exactly so
// that the image spans 0 … 65535.
void CheckLinear() {
    LoadRecord();
    OurLinear();
    const auto& organ = processing::OrganProgram;
    const auto f = [&](double v) {
        return organ.O_LTYP == 1 ? std::sqrt(v) : organ.O_LTYP == 2 ? std::cbrt(v) : std::log10(v + 10.0);
    };
    const auto [lo, hi] = std::minmax_element(g_image.begin(), g_image.end());
    const double o = organ.O_LOFFSET, base = f(o), span = f(*hi + o) - base;
    const auto curve = [&](std::uint16_t v) -> std::int64_t {
        const double y = 65535.0 * ((f(v + o) - base) / span);
        return y > 0.0 ? (y >= 65535.0 ? 65535 : static_cast<std::int64_t>(y)) : 0;
    };
    const std::int64_t smallest = curve(*lo), largest = curve(*hi) - smallest;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < kPixels; ++i) {
        const std::int64_t expected = largest > 0 ? 65535 * std::max<std::int64_t>(curve(g_image[i]) - smallest, 0) / largest : 0;
        differ += g_record.rawBuffer[i] != expected;
    }
    std::printf("%-40s %zu pixels differ\n", "linearisation vs its curve per pixel", differ);
    g_agree &= differ == 0;
}

void Add(const char* name, void (*body)(), bool reload, bool input = false) {
    benchmark::RegisterBenchmark(name, [body, reload, input](benchmark::State& s) {
        for (auto _ : s) {
            s.PauseTiming();
            if (reload) LoadRecord();
            if (input) WriteInput();
            s.ResumeTiming();
            body();
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true)->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    shell::CrReader.newReader = 1;  // the site's linearisation switch
    MakeImage();
    SetUpRoot();
    document::InitImageRecord(&g_record);
    ReadOrgan();
    CheckMedian();
    CheckLinear();
    WriteZevoInput();
    CheckSinglePass();
    document::InitImageRecord(&g_zevoRecord);
    benchmark::Initialize(&argc, argv);
    Add("Grid/ours", OurGrid, true);
    Add("Grid/fftw", AnchorFft, false);
    Add("Linear/ours", OurLinear, true);
    Add("Linear/opencv", AnchorLinear, false);
    Add("Linear/memcpy", CopyImage, false);
    Add("Median/ours", OurMedian, true);
    Add("Median/opencv", AnchorMedian, false);
    Add("Multiscale/ours", OurMultiscale, true);
    Add("Multiscale/opencv", AnchorPyramid, false);
    Add("Unsharp/ours", OurUnsharp, true);
    Add("Unsharp/opencv", AnchorUnsharp, false);
    Add("FileWork", FileWork, true, true);
    Add("Load/all_threads", WholeLoad, false, true);
    Add("Load/one_thread", [] {
        imaging::SetProcessingThreadCount(1);
        WholeLoad();
        imaging::SetProcessingThreadCount(0);
    }, false, true);
    Add("Zevo/read_memcpy", ZevoReadCopy, false);
    Add("Zevo/single_pass", ZevoSinglePass, false);
    Add("Zevo/staged_all_threads", ZevoStaged, false);
    Add("Zevo/staged_one_thread", [] {
        imaging::SetProcessingThreadCount(1);
        ZevoStaged();
        imaging::SetProcessingThreadCount(0);
    }, false);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto t = [&](const std::string& name) { return kvbench::TimeOf(reporter.times, name); };
    std::printf("\n%-12s %10s %10s %7s\n", "stage", "ours ms", "anchor ms", "ratio");
    double anchors = 0, stages = 0;
    const char* const names[][2] = {{"Grid", "fftw"}, {"Linear", "opencv"}, {"Median", "opencv"},
                                    {"Multiscale", "opencv"}, {"Unsharp", "opencv"}};
    for (const auto& n : names) {
        const double ours = t(std::string(n[0]) + "/ours"), theirs = t(std::string(n[0]) + "/" + n[1]);
        stages += ours;
        anchors += theirs;
        std::printf("%-12s %10.1f %10.1f %7.2f\n", n[0], ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    }
    const double copy = t("Linear/memcpy");
    if (copy > 0)
        std::printf("linearisation / memcpy of the same buffer (%.2f ms): %5.2f (target <= 3)\n", copy,
                    t("Linear/ours") / copy);
    const double io = t("FileWork"), all = t("Load/all_threads"), one = t("Load/one_thread");
    std::printf("stages %8.1f ms, anchors' sum %8.1f ms\n", stages, anchors);
    std::printf("file input and output %8.1f ms\n", io);
    std::printf("whole load, all threads %8.1f ms (%8.1f ms without file work), one thread %8.1f ms\n", all,
                all - io, one);
    if (anchors > 0)
        std::printf("total without file work / anchors' sum: %5.2f (target <= 1.5)\n", (all - io) / anchors);
    const double read = t("Zevo/read_memcpy"), single = t("Zevo/single_pass");
    const double staged = t("Zevo/staged_all_threads"), stagedOne = t("Zevo/staged_one_thread");
    std::printf("\nZEVO 3000 x 3000: read + memcpy %8.1f ms, single pass %8.1f ms, ratio %5.2f (target <= 3)\n", read,
                single, read > 0 ? single / read : 0.0);
    const double scaled = anchors * double(kZevoPixels) / double(kPixels);
    std::printf("ZEVO staged import: all threads %8.1f ms, one thread %8.1f ms; / anchors' sum scaled %8.1f ms: %5.2f\n",
                staged, stagedOne, scaled, scaled > 0 ? (staged - read) / scaled : 0.0);
    std::printf("outputs %s\n", g_agree ? "agree" : "DIFFER");
    return g_agree ? 0 : 1;
}
