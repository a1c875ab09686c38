// The image analysis core: ROI search and harmonisation, collimation field, raw histograms,
// palettes and the deviation picks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "opening/document_lifecycle.h"
#include "processing/collimation_detection.h"
#include "processing/deviation_selection.h"
#include "processing/palettes.h"
#include "processing/raw_histogram.h"
#include "processing/roi_detection.h"
#include "shell/shell_state.h"

namespace image_analysis_test {

using namespace processing;

// An image record with its own raw pixels for one test. The constructor initialises the record
// before setting fields, and the destructor releases it with whatever buffers the tested code
// attached.
struct Record {
    ImageRecord r;
    Record(int w, int h, std::uint16_t fill = 0) {
        document::InitImageRecord(&r);
        r.width = r.tileWidth = w;
        r.height = r.tileHeight = h;
        r.xray = 1;
        // Allocated with malloc, to match the std::free one of the tests uses on this buffer. The
        // memory starts undefined, so the fill is needed even for a black image.
        r.rawBuffer = static_cast<std::uint16_t*>(std::malloc(sizeof(std::uint16_t) * w * h));
        std::fill(r.rawBuffer, r.rawBuffer + w * h, fill);
    }
    ~Record() { document::ReleaseImageRecord(&r); }
    std::uint16_t& At(int x, int y) { return r.rawBuffer[y * r.width + x]; }
    // Call this after the last pixel is written: it scans the buffer once, and later changes do
    // not reach the stored minimum and maximum.
    void Range() {
        const auto [lo, hi] = std::minmax_element(r.rawBuffer, r.rawBuffer + r.width * r.height);
        r.smallestPixelValue = *lo;
        r.largestPixelValue = *hi;
    }
};

// ---- ROI ----

TEST(RoiGeometry, FromThePixelSize) {
    // b is 5000 divided by the pixel size, so 100 gives 50 and 2000 gives 2.5. A size of 0 means
    // uncalibrated and takes fixed values instead of dividing. In both cases S is 2.5 times E.
    const RoiGeometry calibrated = RoiGeometryFor(100.0), uncalibrated = RoiGeometryFor(0.0);
    EXPECT_EQ(calibrated.b, 50);
    EXPECT_EQ(calibrated.E, 100);
    EXPECT_EQ(calibrated.S, 250);
    EXPECT_EQ(uncalibrated.b, 8);
    EXPECT_EQ(uncalibrated.E, 50);
    EXPECT_EQ(uncalibrated.S, 125);
    EXPECT_EQ(RoiGeometryFor(2000.0).b, 4);  // 2.5 pixels raised to 4
}

TEST(RoiThresholds, RaisedToTheirFloors) {
    // The settings are scaled by the pixel range over 65535: 900 * 4095 / 65535 is 56.2 and 1200
    // gives 74.98, cut to 74. Over the full 16-bit range they stay as they are.
    const RoiThresholds t = RoiThresholdsFor(0, 4095, 900, 1200);
    EXPECT_EQ(t.rough, 256);  // 56 raised
    EXPECT_EQ(t.fine, 512);   // 74 raised
    const RoiThresholds wide = RoiThresholdsFor(0, 65535, 900, 1200);
    EXPECT_EQ(wide.rough, 900);
    EXPECT_EQ(wide.fine, 1200);
}

// Two textured exposures of 240 x 320 pixels side by side, 40 flat columns apart.
void TwoExposures(Record* plate) {
    // Squares of 8 pixels alternate between 3000 and 1000 to 1060, which gives the search texture
    // to find. Columns 280 to 319 keep the fill value 0 and separate the exposures.
    for (int y = 40; y < 360; ++y)
        for (int x = 40; x < 560; ++x)
            if (x < 280 || x >= 320) plate->At(x, y) = ((x / 8 + y / 8) % 2) ? 3000 : 1000 + (x % 7) * 10;
    // One bright pixel outside both exposures sets the maximum to 4095, which later becomes the
    // border value and the top of the stretched range.
    plate->At(0, 0) = 4095;
    plate->Range();
}

TEST(AutomaticRoi, TwoExposuresGiveTwoRoisAndTheRestBecomesBorder) {
    Record plate(600, 400);
    TwoExposures(&plate);
    std::vector<RoiRect> kept, accepted;
    ASSERT_EQ(FindAutomaticRois(&plate.r, RoiSettings{}, &kept, &accepted), AutoRoiResult::Found);
    ASSERT_EQ(accepted.size(), 2u);
    // The left edge is the first exposed column, 40, while the right edge, 280, is one past the
    // last exposed column, 279. The rows behave alike with 40 and 360.
    EXPECT_EQ(accepted[0].x0, 40);
    EXPECT_EQ(accepted[0].x1, 280);
    EXPECT_EQ(accepted[1].x0, 320);
    EXPECT_EQ(accepted[1].x1, 560);
    EXPECT_EQ(accepted[0].y0, 40);
    EXPECT_EQ(accepted[0].y1, 360);
    EXPECT_EQ(plate.r.roi[1].x0, 320);
    // A negative x0 marks an unused slot in the record's list, so two ROIs leave slot 2 at -1.
    EXPECT_EQ(plate.r.roi[2].x0, -1);

    // The search only fills the ROI list; this second step builds the processed buffer from it.
    ASSERT_EQ(ApplyRois(&plate.r, RoiSettings{}, AutomaticRoiBorder(&plate.r)), RoiApplyResult::Applied);
    ASSERT_NE(plate.r.processedBuffer, nullptr);
    EXPECT_EQ(plate.r.processedBuffer[10 * 600 + 10], 4095);   // outside: border
    EXPECT_EQ(plate.r.processedBuffer[200 * 600 + 300], 4095); // the gap
    // The scan includes column 280 and row 360, the corner values the search returned for the
    // first ROI.
    int lo = 65535, hi = 0;
    for (int y = 40; y <= 360; ++y)
        for (int x = 40; x <= 280; ++x) {
            lo = std::min<int>(lo, plate.r.processedBuffer[y * 600 + x]);
            hi = std::max<int>(hi, plate.r.processedBuffer[y * 600 + x]);
        }
    EXPECT_EQ(lo, 0);  // shifted to 0 and stretched to the range
    EXPECT_EQ(hi, 4095);
    EXPECT_EQ(plate.r.windowMinimum, 0);
    EXPECT_EQ(plate.r.windowMaximum, 4095);
    EXPECT_EQ(plate.r.harmonised, 1);
}

// Found means that the search ran, not that it accepted something: here it comes with an empty
// list. With no ROI the whole plate is outside, and the border value equals the plate's single
// value, 2000.
TEST(AutomaticRoi, AFlatPlateHasNoRoiAndBecomesAllBorder) {
    Record plate(300, 300, 2000);
    plate.Range();
    std::vector<RoiRect> kept, accepted;
    ASSERT_EQ(FindAutomaticRois(&plate.r, RoiSettings{}, &kept, &accepted), AutoRoiResult::Found);
    EXPECT_TRUE(accepted.empty());
    EXPECT_EQ(plate.r.roi[0].x0, -1);
    ASSERT_EQ(ApplyRois(&plate.r, RoiSettings{}, AutomaticRoiBorder(&plate.r)), RoiApplyResult::Applied);
    for (int i = 0; i < 300 * 300; ++i) ASSERT_EQ(plate.r.processedBuffer[i], 2000) << i;
}

TEST(AutomaticRoi, WithoutRawBufferNothingIsFound) {
    Record plate(100, 100);
    // The pointer is cleared after the free because the destructor still releases the record.
    std::free(plate.r.rawBuffer);
    plate.r.rawBuffer = nullptr;
    std::vector<RoiRect> kept, accepted;
    EXPECT_EQ(FindAutomaticRois(&plate.r, RoiSettings{}, &kept, &accepted), AutoRoiResult::NoRawBuffer);
}

TEST(RoiBorder, BlackAndWhiteSplitsAtHalfTheMaximum) {
    Record plate(4, 1);
    plate.At(0, 0) = 2000;
    plate.At(1, 0) = 1999;
    plate.At(2, 0) = 4000;
    plate.At(3, 0) = 0;
    plate.Range();
    RoiSettings s;
    // This setting chooses the split border instead of one value. The maximum is 4000, so 2000
    // reaches half and becomes 4000, while 1999 falls below and becomes 0. No ROI is entered, so
    // the four pixels count as border.
    s.roiblack = 0;
    ASSERT_EQ(ApplyRois(&plate.r, s, ManualRoiBorder(&plate.r)), RoiApplyResult::Applied);
    const std::uint16_t want[] = {4000, 0, 4000, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plate.r.processedBuffer[i], want[i]) << i;
}

TEST(RoiApplication, AStopReleasesTheProcessedBufferSoTheRawImageShows) {
    Record plate(50, 50, 100);
    plate.Range();
    // The ROI reaches column 60 in an image 50 wide. Applying it has to stop and leave neither a
    // half-built buffer nor the harmonised flag behind.
    plate.r.roi[0] = RoiRecord{10, 10, 60, 20, {}};  // past the right edge
    EXPECT_EQ(ApplyRois(&plate.r, RoiSettings{}, 100), RoiApplyResult::Stopped);
    EXPECT_EQ(plate.r.processedBuffer, nullptr);
    EXPECT_EQ(plate.r.harmonised, 0);
}

TEST(RoiClip, ManualRectanglesAreOrderedAndKeptInsideTheImage) {
    RoiRect roi;
    // The corners come in the wrong order. Sorted, x runs from -5 to 120 and is cut to 0 to 99,
    // the last column, and y becomes 10 to 50.
    ASSERT_TRUE(ClipRoiToImage(120, 50, -5, 10, 100, 80, &roi));
    EXPECT_EQ(roi.x0, 0);
    EXPECT_EQ(roi.x1, 99);
    EXPECT_EQ(roi.y0, 10);
    EXPECT_EQ(roi.y1, 50);
    // Columns 120 to 150 lie wholly to the right of a 100 pixel wide image, so nothing is left to
    // clip.
    EXPECT_FALSE(ClipRoiToImage(120, 10, 150, 20, 100, 80, &roi));
}

TEST(RoiSettingsFile, WrittenClampedAndReadBack) {
    const std::string file = (std::filesystem::temp_directory_path() / "k45_medfilter.ini").string();
    // The name in the shared temporary folder is fixed, so a file left by an aborted run has to go
    // first.
    std::remove(file.c_str());
    RoiSettings s;
    s.trshg = 700;
    s.roiblack = 0;
    s.kernel = 40;
    s.factor = 0.5;
    s.toleranz = 5;
    WriteRoiSettings(file.c_str(), s);
    const RoiSettings back = ReadRoiSettings(file.c_str());
    EXPECT_EQ(back.trshg, 700);
    EXPECT_EQ(back.roiblack, 0);
    // 40 comes back as the upper limit 25, and below 0.5 and 5 come back as their lower limits 1
    // and 10. The test sees the round trip, not which of the two calls clamps.
    EXPECT_DOUBLE_EQ(back.kernel, 25.0);
    EXPECT_DOUBLE_EQ(back.factor, 1.0);
    EXPECT_EQ(back.toleranz, 10);
    std::remove(file.c_str());
}

// ---- collimation field ----

TEST(CollimationField, MarginsAndThreshold) {
    // d is 7000 divided by the pixel size, 70 here, and e is 16 more. An uncalibrated image takes
    // 40 for d.
    EXPECT_EQ(CollimationMarginsFor(100.0).d, 70);
    EXPECT_EQ(CollimationMarginsFor(100.0).e, 86);
    EXPECT_EQ(CollimationMarginsFor(0.0).d, 40);
    EXPECT_EQ(CollimationMarginsFor(0.0).e, 56);
    EXPECT_EQ(CollimationThreshold(0, 10000), 20);
}

// A bright field of 200 x 140 pixels on black: columns 100 to 299, rows 80 to 219. The edges are
// sharp, so the expected positions are exact.
struct FieldImage : Record {
    FieldImage() : Record(400, 300) {
        for (int y = 80; y < 220; ++y)
            for (int x = 100; x < 300; ++x) At(x, y) = 10000;
        imaging::CreateImage(400, 300, 8, &r.displayImage);
    }
};

TEST(CollimationField, ASyntheticFieldGivesItsExactCorners) {
    FieldImage image;
    ASSERT_EQ(DetectCollimationField(&image.r, true), CollimationResult::Stored);
    // The values are x and y pairs for the top left, top right and bottom left corners. Each names
    // the dark line just outside the field: 99 before column 100, 300 after column 299, 79 before
    // row 80 and 220 after row 219.
    const int want[kCollimationValues] = {99, 79, 300, 79, 99, 220};
    for (int i = 0; i < kCollimationValues; ++i) EXPECT_EQ(image.r.collimation[i], want[i]) << i;
    EXPECT_EQ(image.r.collimationValid, 1);
    char text[16] = {};
    // The corners are also stored as text in the suffix list, where X1 matches the third value and
    // Y2 the sixth.
    kv::SuffixGet(image.r.suffixList, "ZEVO_X1", text, sizeof text);
    EXPECT_STREQ(text, "300");
    kv::SuffixGet(image.r.suffixList, "ZEVO_Y2", text, sizeof text);
    EXPECT_STREQ(text, "220");
    ASSERT_NE(image.r.workingBuffer, nullptr);
    // Storing the field leaves a working copy, and a pixel inside the field keeps its value there.
    EXPECT_EQ(image.r.workingBuffer[100 * 400 + 150], 10000);
}

TEST(CollimationField, ARiseOfTheThresholdIsNoEdgeOneMoreIs) {
    // Means of adjacent lines: the rise must exceed the threshold.
    FieldImage image;
    CollimationField f;
    const CollimationMargins m = CollimationMarginsFor(0);
    EXPECT_TRUE(SearchCollimationField(image.r.rawBuffer, 400, 300, m, 20, &f));
    // Row 80's mean is 10000 * 200 / 320 = 6250 over row 79's 0 (the smallest of the four rises).
    EXPECT_TRUE(SearchCollimationField(image.r.rawBuffer, 400, 300, m, 6249, &f));
    EXPECT_EQ(f.top, 79);
    EXPECT_FALSE(SearchCollimationField(image.r.rawBuffer, 400, 300, m, 6250, &f));
    // The same result object is reused, so -1 proves that a missed edge overwrites the 79 of the
    // call before. Other edges are still reported when the search as a whole fails.
    EXPECT_EQ(f.top, -1);
    EXPECT_EQ(f.left, 99);  // column 100's mean 6896 still rises
}

TEST(CollimationField, CasesThatLeaveTheImageUnchanged) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*prepare)(ImageRecord*);
        CollimationResult want;
    };
    const Case cases[] = {
        {"several pages", [](ImageRecord* r) { r->pageCount = 2; }, CollimationResult::NotApplicable},
        {"field known", [](ImageRecord* r) { r->collimationValid = 1; }, CollimationResult::NotApplicable},
        {"tiny pixels", [](ImageRecord* r) { r->pixelSize = 40.0; }, CollimationResult::TooSmall},  // d 175
        {"no rise", [](ImageRecord* r) { std::fill(r->rawBuffer, r->rawBuffer + 400 * 300, 500); },
         CollimationResult::NoRise},
        {"shutter off", [](ImageRecord*) {}, CollimationResult::Searched},
    };
    for (const Case& c : cases) {
        // A new image for each case, so one preparation cannot leak into the next.
        FieldImage image;
        c.prepare(&image.r);
        // The name of the last case doubles as a switch: it alone runs with storing off. Renaming
        // it means changing this comparison too.
        const bool store = std::string(c.name) != "shutter off";
        EXPECT_EQ(DetectCollimationField(&image.r, store), c.want) << c.name;
        // -1 is the value of a field never stored, and the suffix list must have no text for it
        // either.
        EXPECT_EQ(image.r.collimation[kZevoX0], -1) << c.name;
        char text[16] = {};
        EXPECT_EQ(kv::SuffixGet(image.r.suffixList, "ZEVO_X0", text, sizeof text) > 0 && text[0], false) << c.name;
    }
}

// ---- raw histograms ----

TEST(RawHistogram, RangeAndBins) {
    // The range is the smallest power of two that is not below the maximum, so 4096 stays and 4097
    // doubles to 8192.
    EXPECT_EQ(HistogramRange(4095), 4096);
    EXPECT_EQ(HistogramRange(4096), 4096);
    EXPECT_EQ(HistogramRange(4097), 8192);
    EXPECT_EQ(HistogramRange(100), 128);
    Record image(4, 1);
    image.At(0, 0) = 7;
    image.At(1, 0) = 8;
    image.At(2, 0) = 4096;  // equals R: not counted
    image.At(3, 0) = 4095;
    RawHistogram h;
    // The corners are inclusive: 0 to 3 covers the four pixels. With 512 bins over 4096 each bin
    // is 8 values wide, so 7 falls in bin 0, 8 in bin 1 and 4095 in bin 511.
    ASSERT_TRUE(ComputeRawHistogram(&image.r, 0, 0, 3, 0, &h));
    EXPECT_EQ(h.range, 4096);
    EXPECT_EQ(h.bins[0], 1);
    EXPECT_EQ(h.bins[1], 1);
    EXPECT_EQ(h.bins[511], 1);
    int total = 0;
    for (int b : h.bins) total += b;
    EXPECT_EQ(total, 3);
}

TEST(RawHistogram, BarsOnALogScale) {
    EXPECT_EQ(HistogramBarHeight(1000, 1000), 256);
    // The logarithm of 100 is two thirds of that of 1000, and two thirds of 256 rounds to 171. An
    // empty bin gets no bar.
    EXPECT_EQ(HistogramBarHeight(100, 1000), 171);
    EXPECT_EQ(HistogramBarHeight(0, 1000), 0);
}

TEST(RawHistogram, LabelsAndReadout) {
    Record image(2, 1);
    image.At(1, 0) = 4095;
    RawHistogram h;
    ASSERT_TRUE(ComputeRawHistogram(&image.r, 0, 0, 1, 0, &h));
    // 160 is the span of 20 bins of 8 values. For a range of 128 a bin spans 0.25, which gives the
    // 5.0 further down.
    EXPECT_EQ(HistogramScaleLabel(h.range), "[1Tl=160]");
    EXPECT_EQ(HistogramLowLabel(h), "0");
    EXPECT_EQ(HistogramHighLabel(h), "4095");
    // Signed pixels are stored with an offset of 32768, so the labels subtract it: 0 reads -32768
    // and 4095 reads -28673.
    image.r.signedPixels = 1;
    ASSERT_TRUE(ComputeRawHistogram(&image.r, 0, 0, 1, 0, &h));
    EXPECT_EQ(HistogramLowLabel(h), "-32768");
    EXPECT_EQ(HistogramHighLabel(h), "-28673");

    EXPECT_EQ(HistogramScaleLabel(128), "[1Tl=5.0]");
    const struct {
        int x, value;
    } readings[] = {{0, 0}, {4, 0}, {7, 0}, {8, 1}, {515, 127}, {900, 127}};
    // The readings fit (x - 4) / 4 cut to a whole number: 7 gives 0, 8 gives 1 and 515 gives 127.
    // Positions to the left of the bars or beyond them are held at 0 and 127.
    for (const auto& c : readings) EXPECT_EQ(HistogramValueAt(128, c.x), c.value) << c.x;
    RawHistogram small;
    small.range = 128;
    EXPECT_EQ(HistogramReadout(small, 8), "[1Tl=5.0] = 1");
}

TEST(RawHistogram, SectionBeyondTheImageReadsOnlyItsPixels) {
    Record image(10, 10, 50);
    RawHistogram h;
    // The section is cut to the 10 x 10 image, so 100 pixels are counted, not the whole requested
    // area.
    ASSERT_TRUE(ComputeRawHistogram(&image.r, -20, -20, 400, 300, &h));
    // The bin is worked out from the returned range, so the check holds whichever range was
    // chosen.
    EXPECT_EQ(h.bins[static_cast<int>(50 / (h.range / 512.0))], 100);
}

// ---- palettes ----

TEST(GreyNegatives, Tables) {
    // Linear is 255 - i. Logarithmic subtracts 255 * log2(1 + i) / 8 cut to a whole number: for 9
    // that is 105.9, cut to 105, which leaves 150. Exponential falls late, with 248 at 100 and 179
    // at 200, and ends at 1 instead of 0.
    const struct {
        GreyNegative kind;
        int i, g;
    } cases[] = {
        {GreyNegative::Linear, 0, 255},        {GreyNegative::Linear, 255, 0},
        {GreyNegative::Logarithmic, 0, 255},   {GreyNegative::Logarithmic, 1, 224},
        {GreyNegative::Logarithmic, 9, 150},   {GreyNegative::Logarithmic, 99, 44},
        {GreyNegative::Logarithmic, 255, 0},   {GreyNegative::Exponential, 0, 255},
        {GreyNegative::Exponential, 1, 255},   {GreyNegative::Exponential, 100, 248},
        {GreyNegative::Exponential, 200, 179}, {GreyNegative::Exponential, 255, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(GreyNegativeValue(c.kind, c.i), c.g) << static_cast<int>(c.kind) << " " << c.i;
}

TEST(PaletteFile, RedRampAndShortFile) {
    const std::string path = (std::filesystem::temp_directory_path() / "k45_ramp.lut").string();
    {
        // Binary mode matters on Windows: the ramp contains byte 10, which text mode would write
        // as two bytes and so shift the planes.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        for (int i = 0; i < 256; ++i) std::fputc(i, f);
        for (int i = 0; i < 512; ++i) std::fputc(0, f);
        std::fputc(99, f);  // beyond the planes: not read
        std::fclose(f);
    }
    RgbEntry table[256];
    ASSERT_TRUE(ReadPaletteFile(path, table));
    EXPECT_EQ(table[200].red, 200);
    EXPECT_EQ(table[200].green, 0);
    EXPECT_EQ(table[200].blue, 0);
    // Three planes of 256 bytes need 768. One byte less must fail and leave the caller's table as
    // it was, which the marker entry shows.
    std::filesystem::resize_file(path, 767);
    RgbEntry kept[256];
    kept[5] = RgbEntry{1, 2, 3};
    EXPECT_FALSE(ReadPaletteFile(path, kept));
    EXPECT_EQ(kept[5].green, 2);
    std::remove(path.c_str());
    EXPECT_FALSE(ReadPaletteFile(path, kept));
    EXPECT_STREQ(PaletteFileName(32868), "blackbdy.lut");
    EXPECT_STREQ(PaletteFileName(32880), "x_rain.lut");
    // The command numbers map to names up to 32880; the next one has no file and gives null.
    EXPECT_EQ(PaletteFileName(32881), nullptr);
}

// ---- deviation picks ----

class DeviationPickTest : public ::testing::Test {
protected:
    // Makes three open documents that qualify alike: 8 bits, a known pixel size and a valid shown
    // image. Each test then spoils what it needs.
    void SetUp() override {
        shell::OpenDocumentTable.Clear();
        for (CKolvan32Doc* d : {&a, &b, &c}) {
            d->record.bitsPerPixel = 8;
            d->record.pixelSize = 100.0;
            imaging::CreateImage(8, 8, 8, &d->record.displayImage);
            shell::OpenDocumentTable.Append(d, 0);
        }
        StartDeviationSelection();
    }
    void TearDown() override {
        // The picks and the table are process-wide and point at the fixture's documents, so both
        // are cleared before those are destroyed.
        ResetDeviationSelection();
        shell::OpenDocumentTable.Clear();
    }
    // One user click: the document is recorded first and judged afterwards, so the outcome
    // describes this pick.
    static DeviationOutcome Pick(CKolvan32Doc* d) {
        EXPECT_TRUE(PickDeviationDocument(d));
        return EvaluateDeviationPick();
    }
    CKolvan32Doc a, b, c;
};

TEST_F(DeviationPickTest, EveryRefusalAndTheAcceptance) {
    // The contrast pick.
    b.record.deviationOwner = &c;
    DeviationOutcome o = Pick(&b);
    EXPECT_STREQ(o.code, "11004");
    // A refused first pick leaves the step at 0, so the next click is again a contrast pick.
    EXPECT_EQ(DeviationStep, 0);
    b.record.deviationOwner = nullptr;
    b.record.bitsPerPixel = 24;
    o = Pick(&b);
    EXPECT_STREQ(o.code, "11002");
    EXPECT_EQ(DeviationStep, 0);
    b.record.bitsPerPixel = 8;
    // The reference pick, one step back on each refusal.
    ASSERT_STREQ(Pick(&a).prompt, "Click on the reference image.");
    // The contrast image cannot be its own reference. The step stays at 1 after the refusal, so a
    // remains the first source for the picks that follow.
    EXPECT_STREQ(Pick(&a).code, "11617");
    EXPECT_EQ(DeviationStep, 1);
    // The pixel sizes are compared tightly: a difference of 0.0001 is already refused.
    b.record.pixelSize = 100.0001;
    EXPECT_STREQ(Pick(&b).code, "11001");
    b.record.pixelSize = 100.0;
    b.record.deviationOwner = &c;
    EXPECT_STREQ(Pick(&b).code, "11618");
    b.record.deviationOwner = nullptr;
    imaging::DeleteImage(b.record.displayImage);
    b.record.displayImage = 0;
    // b no longer has a shown image, which does not disturb the pair a and c. EXPECT_STREQ accepts
    // a null code only against null, so this means no refusal.
    EXPECT_STREQ(Pick(&c).code, nullptr);  // c qualifies: accepted
    EXPECT_EQ(document::DeviationSourceFirst, &a);
    EXPECT_EQ(document::DeviationSourceSecond, &c);
    EXPECT_EQ(DeviationSelectActive, 0);
}

TEST_F(DeviationPickTest, ShownImageInvalidIsNotSuitable) {
    ASSERT_STREQ(Pick(&a).prompt, "Click on the reference image.");
    // The image is removed after the first pick is accepted, so the refusal comes from the
    // reference pick itself.
    imaging::DeleteImage(b.record.displayImage);
    b.record.displayImage = 0;
    const DeviationOutcome o = Pick(&b);
    EXPECT_STREQ(o.code, "11616");
    EXPECT_FALSE(o.createDocument);
}

TEST_F(DeviationPickTest, TooFewQualifyingDocumentsCloseTheWindowWithoutAMessage) {
    // b fails on its 24 bits and c on its unknown pixel size, which leaves a alone with no
    // possible partner. The selection then ends and forgets a.
    b.record.bitsPerPixel = 24;
    c.record.pixelSize = 0;
    const DeviationOutcome o = Pick(&a);
    EXPECT_TRUE(o.closeWindow);
    EXPECT_EQ(o.code, nullptr);
    EXPECT_EQ(DeviationSelectActive, 0);
    EXPECT_EQ(document::DeviationSourceFirst, nullptr);
}

TEST_F(DeviationPickTest, EnablingOfTheCommand) {
    // Each of the three flags is enough by itself to disable the command, even with enough
    // suitable documents open.
    EXPECT_TRUE(DeviationImageEnabled(false, false, false));
    EXPECT_FALSE(DeviationImageEnabled(true, false, false));
    EXPECT_FALSE(DeviationImageEnabled(false, true, false));
    EXPECT_FALSE(DeviationImageEnabled(false, false, true));
    c.record.bitsPerPixel = 24;
    EXPECT_TRUE(DeviationImageEnabled(false, false, false));  // three open, two qualify
    b.record.pixelSize = 0;
    EXPECT_FALSE(DeviationImageEnabled(false, false, false));
}

TEST_F(DeviationPickTest, AClosingDocumentIsNoLongerAPick) {
    // Created on the heap so that the test can destroy it in the middle of a selection, as closing
    // a window would.
    auto* d = new CKolvan32Doc;
    d->record.bitsPerPixel = 8;
    d->record.pixelSize = 100.0;
    imaging::CreateImage(8, 8, 8, &d->record.displayImage);
    ASSERT_STREQ(Pick(d).prompt, "Click on the reference image.");
    EXPECT_EQ(document::DeviationSourceFirst, d);
    delete d;
    // Destroying the document clears the pick that pointed at it, and the selection goes back to
    // asking for the contrast image.
    EXPECT_EQ(document::DeviationSourceFirst, nullptr);
    EXPECT_STREQ(EvaluateDeviationPick().prompt, "Click on the contrast agent image.");
}

}  // namespace image_analysis_test
