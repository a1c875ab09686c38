// One data overlay of a DICOM CT image with every key on (about thirty lines, the ruler and 64
// cut lines) onto a 1000 x 1000 RGB32 back buffer, as the view repaints it at every mouse move
// while windowing; against DCMTK's load of the same file plus the same strings drawn with
// QPainter, seven copies a line.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "measure/data_overlay.h"
#include "measure/ui/cdc_canvas.h"
#include "platform/ui/dc.h"
#include "shell/settings_startup.h"

namespace {

// Compares the cost of two ways to paint the same overlay texts and checks first that they put
// them in the same places. A synthetic file and a matching record are made, then one untimed pass
// through a collecting canvas notes each white text, its position and the font height. The
// QPainter side replays those notes, so that pass has to come before it. The pixels of the two
// images are compared, the timed runs follow on one shared target, and the exit status reflects
// the pixel agreement alone.
constexpr int kSide = 1000;
std::string g_file;
ImageRecord g_record;
QImage g_target;

void MakeFile() {
    g_file = (std::filesystem::temp_directory_path() / "kv_data_overlay_bench.dcm").string();
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    // A backslash in a DICOM string separates values, so the position holds three numbers, the
    // orientation six and the pixel spacing two.
    const std::pair<DcmTagKey, const char*> values[] = {
        {DCM_Modality, "CT"}, {DCM_PatientName, "Doe^John"}, {DCM_OtherPatientNames, "Roe^J"},
        {DCM_PatientComments, "allergic"}, {DCM_PatientBirthDate, "19700517"}, {DCM_PatientID, "4711"},
        {DcmTagKey(0x0010, 0x1000), "X-9"}, {DCM_PatientSex, "M"}, {DCM_PatientAge, "054Y"},
        {DCM_BodyPartExamined, "CHEST"}, {DCM_ViewPosition, "AP"}, {DCM_StudyDescription, "Thorax"},
        {DCM_SeriesDescription, "native 5mm"}, {DCM_ProtocolName, "Thorax routine"}, {DCM_SliceLocation, "-120.5"},
        {DCM_SeriesNumber, "3"}, {DCM_InstanceNumber, "42"}, {DCM_GantryDetectorTilt, "0"},
        {DCM_InstitutionAddress, "Hauptstr. 1, Nordstadt"}, {DCM_InstitutionName, "Klinikum Nord"},
        {DCM_StationName, "CT01"}, {DCM_ReferringPhysicianName, "Dr^Who"}, {DCM_OperatorsName, "Lenz"},
        {DCM_ReconstructionDiameter, "350"}, {DCM_ConvolutionKernel, "B30f"}, {DCM_ContentDate, "20241105"},
        {DCM_ContentTime, "142233"}, {DCM_PatientAddress, "Weg 2"}, {DCM_PatientTelephoneNumbers, "0301"},
        {DCM_KVP, "120"}, {DCM_XRayTubeCurrent, "250"}, {DCM_ExposureTime, "1000"}, {DCM_SliceThickness, "5"},
        {DCM_Exposure, "250"}, {DCM_ImageAndFluoroscopyAreaDoseProduct, "1.5"}, {DCM_BodyPartThickness, "22"},
        {DCM_ContrastBolusVolume, "80"}, {DCM_RelativeXRayExposure, "200"}, {DCM_Sensitivity, "200"},
        {DCM_ImageComments, "arterial"}, {DcmTagKey(0x0032, 0x4000), "control"}, {DCM_PlateID, "P1"},
        {DCM_ImagePositionPatient, "-250\\0\\100"}, {DCM_ImageOrientationPatient, "1\\0\\0\\0\\0\\-1"},
        {DCM_PixelSpacing, "0.5\\0.5"}};
    for (const auto& [tag, value] : values) d->putAndInsertString(tag, value);
    // Only the dimensions are stored, no pixel data, so loading this file costs the parsing of its
    // header elements.
    d->putAndInsertUint16(DCM_Rows, kSide);
    d->putAndInsertUint16(DCM_Columns, kSide);
    file.saveFile(g_file.c_str(), EXS_LittleEndianExplicit);
}

void MakeRecord() {
    // Each table entry holds a pointer to a member, through which its flag is set. The two flags
    // cleared below come after the loop, so they end at 0 whether or not the table covers them.
    for (const shell::OverlayFlagKey& k : shell::OverlayFlagKeys()) shell::Overlay.*k.field = 1;
    shell::Overlay.autotext = 0;
    shell::Overlay.smallscribor = 0;
    shell::DataOverlayActive = 1;
    document::InitImageRecord(&g_record);
    imaging::CreateImage(kSide, kSide, 8, &g_record.displayImage);
    g_record.width = g_record.height = kSide;
    // Copies the path, so MakeFile must have filled g_file before this runs.
    std::strcpy(g_record.filePath, g_file.c_str());
    g_record.has16BitPlane = 1;
    g_record.dicomSeries = 1;
    g_record.pixelSize = 500.0;
    g_record.windowWidth = 400;
    g_record.windowCentre = 40;
    g_record.seriesSliceCount = 64;
    // The slices lie 6 apart in the third value: 90 for k = 0, 84 for k = 1, down to -288 for k =
    // 63. Their ordering numbers run from 1 to 64.
    for (int k = 0; k < 64; ++k) {
        const double s[kSliceGeometryValues] = {-150, -150, 90.0 - 6 * k, 1, 0, 0, 0, 1, 0, 300, 300};
        std::memcpy(g_record.sliceGeometry[k], s, sizeof s);
        g_record.secondOrderingNumbers[k] = static_cast<std::int16_t>(k + 1);
    }
}

// The device context and canvas are built anew on each call, so their setup counts in the measured
// time. The target isn't cleared; repeated calls paint over the previous result.
void Ours(QImage* target) {
    platform::ui::CDC dc(target, nullptr);
    measure::ui::CdcCanvas canvas(&dc);
    measure::DrawDataOverlay(&g_record, g_record.displayImage, 0, 0, 1.0, &canvas, 1.0, 0, 0);
}

// The texts our overlay draws, in white with their places, collected once.
struct Placed {
    int x, y;
    std::string text;
};
std::vector<Placed> g_lines;
// Last height passed to SetFont on the collecting canvas; Anchor builds its font from it.
int g_fontHeight = 0;

// Passes every call on to the inner canvas, measurements included, so the overlay is laid out and
// drawn as it would be without the collector. The inner canvas isn't owned and must outlive this
// object.
class CollectingCanvas : public measure::OverlayCanvas {
public:
    explicit CollectingCanvas(measure::OverlayCanvas* inner) : inner_(inner) {}
    void SetPen(PenStyle s, int w, std::uint32_t c) override { inner_->SetPen(s, w, c); }
    void Line(int x0, int y0, int x1, int y1) override { inner_->Line(x0, y0, x1, y1); }
    void SetFont(const char* face, int h) override {
        g_fontHeight = h;
        inner_->SetFont(face, h);
    }
    int FontHeight() override { return inner_->FontHeight(); }
    void TextExtent(const std::string& t, int* w, int* h) override { inner_->TextExtent(t, w, h); }
    void SetTextColours(std::uint32_t t, std::uint32_t b, bool o) override {
        // Only white text without the third argument set is noted; copies in other colours are
        // drawn but not collected, which keeps them out of g_lines.
        white_ = t == 0xFFFFFF && !o;
        inner_->SetTextColours(t, b, o);
    }
    void Text(int x, int y, const std::string& t) override {
        if (white_) g_lines.push_back({x, y, t});
        inner_->Text(x, y, t);
    }

private:
    measure::OverlayCanvas* inner_;
    bool white_ = false;
};

void Anchor(QImage* target) {
    DcmFileFormat file;
    // The loaded data set isn't read afterwards: the texts come from g_lines, and the load is here
    // for its cost.
    file.loadFile(g_file.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
    QPainter p(target);
    // Without smoothing, glyph pixels are pure white or black, which the exact colour comparison
    // in main relies on.
    p.setRenderHint(QPainter::TextAntialiasing, false);
    // The same face, size and hinting as the device context's font.
    platform::ui::CFont cfont;
    cfont.CreateFont(-g_fontHeight, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    const QFont& font = cfont.font;
    p.setFont(font);
    const QFontMetrics fm(font);
    // Six black copies surround the position and the seventh, offset (1, 1), is white and drawn
    // last so that black can't cover it. For a text at x = 10 the black copies start at 9, 10 or
    // 11 and the white one at 10.
    static const int dx[7] = {0, 1, 0, 2, 1, 2, 1}, dy[7] = {0, 0, 1, 2, 2, 1, 1};
    for (const Placed& l : g_lines) {
        const QString s = QString::fromLatin1(l.text.c_str());
        for (int c = 0; c < 7; ++c) {
            p.setPen(c == 6 ? Qt::white : Qt::black);
            // drawText takes the baseline, while the collected y is the top of the text, hence the
            // added ascent.
            p.drawText(l.x - 1 + dx[c], l.y - 1 + dy[c] + fm.ascent(), s);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any font is used.
    QGuiApplication application(argc, argv);
    MakeFile();
    MakeRecord();
    g_target = QImage(kSide, kSide, QImage::Format_RGB32);
    g_target.fill(qRgb(80, 80, 80));
    // QImage copies share their pixels until one is written, so both sides start from the same
    // grey and g_target keeps it until the timed runs.
    QImage ours = g_target, anchor = g_target;
    {
        // The block ends the device context on this image before its pixels are read below.
        platform::ui::CDC dc(&ours, nullptr);
        measure::ui::CdcCanvas inner(&dc);
        CollectingCanvas canvas(&inner);
        measure::DrawDataOverlay(&g_record, g_record.displayImage, 0, 0, 1.0, &canvas, 1.0, 0, 0);
    }
    Anchor(&anchor);
    // Agreement: the white text pixels of the anchor that ours has white too (ours adds the
    // ruler and the cut lines).
    long anchorWhite = 0, shared = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (anchor.pixel(x, y) == qRgb(255, 255, 255)) {
                ++anchorWhite;
                if (ours.pixel(x, y) == qRgb(255, 255, 255)) ++shared;
            }
    // With 1000 white anchor pixels of which 960 are shared this gives 0.96, which passes. An
    // anchor without white pixels gives 0 and fails instead of dividing by zero.
    const double agreement = anchorWhite ? static_cast<double>(shared) / anchorWhite : 0.0;
    // The minimum line count keeps a nearly empty overlay from passing on a few matching texts.
    const bool agree = g_lines.size() >= 25 && agreement > 0.95;

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("DataOverlay/ours", [](benchmark::State& s) {
        for (auto _ : s) Ours(&g_target);
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    // The same without ruler and cut lines: what the texts alone cost.
    benchmark::RegisterBenchmark("DataOverlayTexts/ours", [](benchmark::State& s) {
        // Switched outside the timed loop and set back afterwards, because the flags are global
        // and the other runs need the ruler and cut lines.
        shell::Overlay.lineal = shell::Overlay.cut = 0;
        for (auto _ : s) Ours(&g_target);
        shell::Overlay.lineal = shell::Overlay.cut = 1;
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("DataOverlay/QPainter+DCMTK", [](benchmark::State& s) {
        // g_lines no longer grows here, since the timed runs of ours use the plain canvas; each
        // iteration replays the same texts.
        for (auto _ : s) Anchor(&g_target);
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double o = kvbench::TimeOf(reporter.times, "DataOverlay/ours");
    const double a = kvbench::TimeOf(reporter.times, "DataOverlay/QPainter+DCMTK");
    std::printf("\nCT data overlay, %zu text lines, ruler, 64 cut lines, 1000 x 1000 RGB32:\n", g_lines.size());
    std::printf("  ours %.3f ms per repaint, QPainter + DCMTK load %.3f ms, ratio %.2f (target <= 1.2)\n", o, a,
                a > 0 ? o / a : 0.0);
    const double textsOnly = kvbench::TimeOf(reporter.times, "DataOverlayTexts/ours");
    std::printf("  ours without ruler and cut lines %.3f ms, ratio %.2f\n", textsOnly, a > 0 ? textsOnly / a : 0.0);
    std::printf("outputs: %.1f%% of the anchor's white text pixels white in ours: %s\n", 100.0 * agreement,
                agree ? "agree" : "DIFFER");
    document::ReleaseImageRecord(&g_record);
    // Removed only after the runs, as Anchor opens the file in every iteration.
    std::filesystem::remove(g_file);
    // The ratios are only printed; missing the target doesn't change the exit status.
    return agree ? 0 : 1;
}
