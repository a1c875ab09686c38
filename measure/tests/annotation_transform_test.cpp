// The rewrite of what is stored in image coordinates after flips and turns: measurements, page
// annotations and their orientation codes, shutter, remark rectangle, collimation corners and
// polygon, the series record by mode, round trips, and an exposure turned by its organ program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "measure/annotation_transform.h"
#include "measure/documented_measurement.h"
#include "processing/organ_program.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/raw_readers.h"

namespace {

// Checks how TransformAnnotations rewrites stored coordinates for an op code: 1 mirrors top to
// bottom, 2 mirrors left to right, and 90, 180 and 270 turn. The tests fill a record, call the
// transform and read the result back from the record's fields and from the keys in its suffix
// list. The width and height in the record are those after the turn, so op 90 maps (x, y) to
// (width - 1 - y, x). The last test goes through ApplyOrganOrientation and compares the stored
// corners with the turned pixels.
std::string TrKey(ImageRecord* r, const char* key) {
    static char value[8192];
    value[0] = '\0';
    kv::SuffixGet(r->suffixList, key, value, sizeof value);
    return value;
}

// A measurement field is five digits wide, so Zeros(34) gives 170 digits and fills a type 00 text
// from its first pair up to 36 fields.
std::string Zeros(int fields) { return std::string(static_cast<std::size_t>(fields) * 5, '0'); }

// Mode, sub-mode and series pointer are process-wide, so they are saved and put back. Otherwise
// the mode left by one test would decide in the next whether the transform also writes to a series
// record.
class AnnotationTransform : public ::testing::Test {
protected:
    void SetUp() override {
        savedMode = shell::OperatingMode;
        savedSub = shell::OperatingSubMode;
        savedSeries = shell::pVData;
        // Normal mode without a series record confines the transform to the record under test.
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        shell::pVData = nullptr;
        // The raw sizes stay at -1, so until a test changes the sizes x mirrors to 999 - x and y
        // to 599 - y.
        r->width = 1000;
        r->height = 600;
    }
    void TearDown() override {
        shell::OperatingMode = savedMode;
        shell::OperatingSubMode = savedSub;
        shell::pVData = savedSeries;
    }
    void SetWm(int page, const std::string& text) {
        char key[16];
        std::snprintf(key, sizeof key, "WM%03d", page);
        kv::SuffixSet(r->suffixList, key, text.c_str());
    }
    void SetPolygon(const std::string& text) { std::snprintf(r->shutterPolygon, kShutterPolygonSize, "%s", text.c_str()); }
    // The values go in the order x0, y0, x1, y1, x2, y2, the same as the ZEVO_ keys. The list must
    // not hold more than these six.
    void SetCorners(std::initializer_list<int> v) {
        int k = 0;
        for (int x : v) r->collimation[k++] = x;
    }
    kvtest::Record r;
    int savedMode = 0, savedSub = 0;
    ImageRecord* savedSeries = nullptr;
};

// Op 90 would change the texts, corners and polygon set here, so unchanged values show that a
// third argument of 0 stops the whole rewrite.
TEST_F(AnnotationTransform, ApplyZeroTouchesNothing) {
    measure::StoreDocumentedMeasurement(r.get(), 0, ("&#m00" + std::string("0001000020") + Zeros(34)).c_str());
    SetWm(0, "&line;~10;~20;~30;~40;x;1;2;3");
    std::snprintf(r->pageAnnotation, sizeof r->pageAnnotation, "&line;~10;~20;~30;~40;x;1;2;3");
    SetCorners({10, 20, 90, 20, 10, 80});
    r->collimationValid = 1;
    r->parallelogramCount = 1;
    r->parallelograms[0].p[0] = {5, 6};
    SetPolygon("1;2;3;4");
    // The rewrite also creates keys such as XSht and ZEVO_X0. An equal count shows that none was
    // added.
    const int keys = r->suffixList->count;
    EXPECT_EQ(measure::TransformAnnotations(r.get(), 90, 0), 0);
    EXPECT_EQ(TrKey(r.get(), "WM000"), "&line;~10;~20;~30;~40;x;1;2;3");
    EXPECT_STREQ(r->pageAnnotation, "&line;~10;~20;~30;~40;x;1;2;3");
    EXPECT_EQ(r->collimation[kZevoX1], 90);
    EXPECT_EQ(r->parallelograms[0].p[0].x, 5);
    EXPECT_EQ(r->parallelogramCount, 1);
    EXPECT_STREQ(r->shutterPolygon, "1;2;3;4");
    EXPECT_EQ(r->suffixList->count, keys);
    EXPECT_EQ(r->rawWidth, -1);
}

TEST_F(AnnotationTransform, MeasurementsTable) {
    // A text is "&#m", a two-digit type and five-digit fields. Types 00 and 01 have three pairs
    // mapped and come out with 36 fields, which is why 18 fields grow by zeros. Type 04 has one
    // pair and then free text. An empty pair is mapped too: with op 2, (0, 0) becomes (999, 0).
    // With op 90, (10, 20) becomes (999 - 20, 10) = (979, 10).
    const struct {
        const char* name;
        int op;
        std::string before, after;
    } cases[] = {
        {"type 00, op 2", 2, "&#m00" "00010" "00020" + Zeros(34), "&#m00" "00989" "00020" "00999" "00000" "00999" "00000" + Zeros(30)},
        {"remark, op 2", 2, "&#m04" "00010" "00020" "Knee left", "&#m04" "00989" "00020" "Knee left"},
        {"type 01 of 18 fields, op 1", 1, "&#m01" "00001" "00002" "00003" "00004" "00005" "00006" + Zeros(12),
         "&#m01" "00001" "00597" "00003" "00595" "00005" "00593" + Zeros(30)},
        // Too short for a text: the text stays empty (the field past the end reads 0).
        {"short remark, op 2", 2, "&#m04" "00010", "&#m04" "00989" "00000"},
        // 65536-wrapped: 999 - 1200 = -201.
        {"wraps", 2, "&#m00" "01200" "00001" + Zeros(34), "&#m00" "65335" "00001" "00999" "00000" "00999" "00000" + Zeros(30)},
        {"op 90", 90, "&#m00" "00010" "00020" + Zeros(34), "&#m00" "00979" "00010" "00999" "00000" "00999" "00000" + Zeros(30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Storing the text anew gives each case its own start. The result is then compared in both
        // places that hold it, the BM000 key and the array in the record.
        measure::StoreDocumentedMeasurement(r.get(), 0, c.before.c_str());
        measure::TransformAnnotations(r.get(), c.op, 1);
        EXPECT_EQ(TrKey(r.get(), "BM000"), c.after);
        EXPECT_STREQ(r->documentedMeasurements[0], c.after.c_str());
    }
    // A page without "&#m" stays; pages from 990 on have their key only.
    kv::SuffixSet(r->suffixList, "BM000", "Knee");
    // Page numbers start at 0, so 992 pages are needed for the transform to reach BM991.
    r->pageCount = 992;
    kv::SuffixSet(r->suffixList, "BM991", "&#m040001000020Hip");
    measure::TransformAnnotations(r.get(), 2, 1);
    EXPECT_EQ(TrKey(r.get(), "BM000"), "Knee");
    EXPECT_EQ(TrKey(r.get(), "BM991"), "&#m040098900020Hip");
}

// The width of 500 differs from the height of 600, so a case that mixed up the two axes would give
// other numbers.
TEST_F(AnnotationTransform, PageAnnotationsAndOrientationCodes) {
    r->width = 500;
    // The two digits after the \xB0 byte are R and M. Quarter turns add to R modulo 4: op 270
    // takes 2 to 1, op 180 takes 3 to 1. Op 2 turns M 0 into 2, and op 1 turns R 3 M 2 into R 1 M
    // 0. A missing M comes out as 0. The literals are split after \xB0 because a hex escape would
    // otherwise swallow the digits that follow.
    const struct {
        const char* name;
        int op;
        std::string before, after;
    } cases[] = {
        {"op 90 pair", 90, "&mark;~10;~20;\xB0" "10;pic;x;1;2;3", "&mark;~479.000000;~10.000000;\xB0" "20;pic;x;1;2;3"},
        {"op 2, R 1 M 0", 2, "&mark;~10;~20;\xB0" "10;p", "&mark;~489.000000;~20.000000;\xB0" "12;p"},
        {"op 1, R 3 M 2", 1, "&mark;~10;~20;\xB0" "32;p", "&mark;~10.000000;~579.000000;\xB0" "10;p"},
        {"op 270, R 2", 270, "&mark;~10;~20;\xB0" "20;p", "&mark;~20.000000;~589.000000;\xB0" "10;p"},
        {"op 180, R 3 M 1", 180, "&mark;~0;~0;\xB0" "31;p", "&mark;~499.000000;~599.000000;\xB0" "11;p"},
        // The last pair at the very end, and a decimal comma.
        {"pair ends the text", 2, "&line;~1;~2;~12,5;~7", "&line;~498.000000;~2.000000;~486.500000;~7.000000;"},
        // A '~' inside a label is text, the fields after it stay.
        {"tilde in a label", 2, "&text;~10;~20;3;a~b;x;1;2;3", "&text;~489.000000;~20.000000;3;a~b;x;1;2;3"},
        {"orientation ending the text", 90, "&mark;~0;~0;\xB0" "3", "&mark;~499.000000;~0.000000;\xB0" "00;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetWm(0, c.before);
        measure::TransformAnnotations(r.get(), c.op, 1);
        EXPECT_EQ(TrKey(r.get(), "WM000"), c.after);
    }
}

// Page texts are measured in display pixels, but the record's own copy is in raw pixels. With
// widths of 100 and 200, x = 1 becomes 98 in WM000 and 198 in pageAnnotation.
TEST_F(AnnotationTransform, EveryPageAndTheRecordsCopyInRawSpace) {
    r->pageCount = 2;
    r->width = 100;
    r->height = 50;
    r->rawWidth = 200;
    r->rawHeight = 100;
    SetWm(0, "&line;~1;~1;~2;~2");
    SetWm(1, "&line;~3;~3;~4;~4");
    std::snprintf(r->pageAnnotation, sizeof r->pageAnnotation, "&line;~1;~1;~2;~2");
    measure::TransformAnnotations(r.get(), 2, 1);
    EXPECT_EQ(TrKey(r.get(), "WM000"), "&line;~98.000000;~1.000000;~97.000000;~2.000000;");
    EXPECT_EQ(TrKey(r.get(), "WM001"), "&line;~96.000000;~3.000000;~95.000000;~4.000000;");
    EXPECT_STREQ(r->pageAnnotation, "&line;~198.000000;~1.000000;~197.000000;~2.000000;");
    // Without a raw buffer the display size stands in and -1 stays.
    r->rawWidth = r->rawHeight = -1;
    // The last call left the text in its rewritten form, so a short one is set again. With no raw
    // width, 1 becomes 99 - 1 = 98.
    std::snprintf(r->pageAnnotation, sizeof r->pageAnnotation, "&line;~1;~1");
    measure::TransformAnnotations(r.get(), 2, 1);
    EXPECT_STREQ(r->pageAnnotation, "&line;~98.000000;~1.000000;");
    EXPECT_EQ(r->rawWidth, -1);
    EXPECT_EQ(r->rawHeight, -1);
}

// Mapped numbers are written with six decimals, so a text that fitted before the rewrite can
// outgrow its limit afterwards. The cut must then fall between items, or a later reader would meet
// half an annotation.
TEST_F(AnnotationTransform, LongTextsAreCutAfterWholeItems) {
    std::string text;
    // One item has 26 characters, so 315 of them give 8190. Rewritten, an item has 58 characters
    // and only 141 fit, which makes 8178.
    const std::string item = "&line;~1;~1;~1;~1;x;1;2;3;";
    while (text.size() + item.size() <= 8191) text += item;
    SetWm(0, text);
    std::snprintf(r->pageAnnotation, sizeof r->pageAnnotation, "%s", text.c_str());
    measure::TransformAnnotations(r.get(), 2, 1);
    for (const std::string& out : {TrKey(r.get(), "WM000"), std::string(r->pageAnnotation)}) {
        ASSERT_LE(out.size(), 8191u);
        const std::string longItem = "&line;~998.000000;~1.000000;~998.000000;~1.000000;x;1;2;3;";
        // A remainder of 0 rules out a partial item, and the lower bound further down rules out
        // dropping more items than necessary.
        ASSERT_EQ(out.size() % longItem.size(), 0u);
        EXPECT_EQ(out.substr(out.size() - longItem.size()), longItem);
        EXPECT_GT(out.size(), 8191u - longItem.size());
    }
    // The polygon: whole pairs within 4095 characters.
    r->rawWidth = 100000;
    r->rawHeight = 10;
    // Pairs of four characters with their separator grow to eight, since 1 becomes 99999 - 1 =
    // 99998. The 1001 pairs built here would need 8007 characters, while 512 pairs take 512 × 8 -
    // 1 = 4095.
    std::string polygon;
    while (polygon.size() < 4000) polygon += polygon.empty() ? "1;1" : ";1;1";
    SetPolygon(polygon);
    measure::TransformAnnotations(r.get(), 2, 1);
    const std::string out = r->shutterPolygon;
    ASSERT_LE(out.size(), 4095u);
    EXPECT_EQ(out.substr(0, 8), "99998;1;");
    EXPECT_EQ(out.substr(out.size() - 8), ";99998;1");
    EXPECT_EQ(TrKey(r.get(), "shutterPolygon"), out);
}

// The steps build on each other: every call works on what the one before left in the record, so
// their order matters for the expected numbers.
TEST_F(AnnotationTransform, ShutterRemarkAndCollimation) {
    r->parallelogramCount = 2;
    r->parallelograms[0] = {{{10, 20}, {30, 40}, {50, 60}}};
    r->parallelograms[1] = {{{1, 2}, {3, 4}, {5, 6}}};
    r->measurementTextLeft = 10;
    r->measurementTextTop = 20;
    r->measurementTextRight = 110;
    r->measurementTextBottom = 40;
    measure::TransformAnnotations(r.get(), 2, 1);
    // XSht and YSht hold three five-digit numbers for each parallelogram, one after the other.
    // Here x values 10, 30 and 50 become 989, 969 and 949, while op 2 leaves y alone.
    EXPECT_EQ(TrKey(r.get(), "XSht"), "009890096900949" "009980099600994");
    EXPECT_EQ(TrKey(r.get(), "YSht"), "000200004000060" "000020000400006");
    EXPECT_EQ(r->savedParallelograms[1].p[2].x, 994);
    EXPECT_EQ(r->measurementTextLeft, 10);  // flips leave the rectangle
    // Op 90 in a 1000 × 600 image: corners mapped and ordered again.
    measure::TransformAnnotations(r.get(), 90, 1);
    // The top edge 20 maps to x = 979 and the bottom edge 40 to x = 959, so left and right must be
    // swapped to keep left below right.
    EXPECT_EQ(r->measurementTextLeft, 959);
    EXPECT_EQ(r->measurementTextRight, 979);
    EXPECT_EQ(r->measurementTextTop, 10);
    EXPECT_EQ(r->measurementTextBottom, 110);
    // With the collimation flag: the count goes to 0 and the keys disappear.
    r->collimationValid = 1;
    SetCorners({10, 20, 90, 20, 10, 80});
    r->width = 200;
    r->rawWidth = 200;
    r->rawHeight = 100;
    measure::TransformAnnotations(r.get(), 90, 1);
    EXPECT_EQ(r->parallelogramCount, 0);
    EXPECT_EQ(kv::SuffixFindKey(r->suffixList, "XSht"), -1);
    EXPECT_EQ(kv::SuffixFindKey(r->suffixList, "YSht"), -1);
    // The corners (10, 20), (90, 20), (10, 80) map to (179, 10), (179, 90), (119, 10). They are
    // then stored again as top left, top right and bottom left of the same box.
    EXPECT_EQ(std::vector<int>(r->collimation, r->collimation + 6), (std::vector<int>{119, 10, 179, 10, 119, 90}));
    const char* keys[] = {"ZEVO_X0", "ZEVO_Y0", "ZEVO_X1", "ZEVO_Y1", "ZEVO_X2", "ZEVO_Y2"};
    const char* values[] = {"119", "10", "179", "10", "119", "90"};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(TrKey(r.get(), keys[k]), values[k]) << keys[k];
    // Corners outside the raw image are kept inside it.
    SetCorners({10, 20, 250, 20, 10, 150});
    measure::TransformAnnotations(r.get(), 2, 1);
    // In a raw image of 200 × 100, x = 250 would mirror to -51 and is held at 0, and y = 150 is
    // held at 99.
    EXPECT_EQ(std::vector<int>(r->collimation, r->collimation + 6), (std::vector<int>{0, 20, 189, 20, 0, 99}));
    // Any other op only normalises the corners and writes the keys and the polygon.
    r->collimationValid = 0;
    // These three points are no ordered box. Their smallest and largest values, x 10 to 50 and y
    // 20 to 90, give the corners expected below.
    SetCorners({50, 60, 10, 20, 30, 90});
    SetPolygon("1;2;3;4");
    SetWm(0, "&line;~1;~2");
    measure::TransformAnnotations(r.get(), 45, 1);
    EXPECT_EQ(std::vector<int>(r->collimation, r->collimation + 6), (std::vector<int>{10, 20, 50, 20, 10, 90}));
    EXPECT_EQ(TrKey(r.get(), "ZEVO_X1"), "50");
    EXPECT_EQ(TrKey(r.get(), "shutterPolygon"), "1;2;3;4");
    EXPECT_EQ(TrKey(r.get(), "WM000"), "&line;~1;~2");
    // A corner at -1 writes no keys.
    kv::SuffixDelete(r->suffixList, "ZEVO_X0");
    r->collimation[kZevoY2] = -1;
    measure::TransformAnnotations(r.get(), 45, 1);
    EXPECT_EQ(kv::SuffixFindKey(r->suffixList, "ZEVO_X0"), -1);
}

// In some modes the measurements and the shutter are also written to the record behind pVData. The
// page annotations are not copied in any of the cases.
TEST_F(AnnotationTransform, SeriesRecordByMode) {
    // Mode 3 needs sub-mode 2 as well, and sub-mode 2 alone is not enough, as the last two rows
    // show.
    const struct {
        int mode, sub;
        bool series;
    } cases[] = {{7, 0, true}, {8, 0, true}, {10, 0, true}, {3, 2, true}, {3, 0, false}, {2, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.sub);
        kvtest::Record series;
        kvtest::Record image;
        image->width = 1000;
        image->height = 600;
        shell::pVData = series.get();
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.sub;
        kv::SuffixSet(image->suffixList, "BM000", "&#m040001000020Note");
        kv::SuffixSet(image->suffixList, "WM000", "&line;~1;~1");
        // The points of this parallelogram are left at 0, so op 2 puts all three x values at 999.
        image->parallelogramCount = 1;
        measure::TransformAnnotations(image.get(), 2, 1);
        EXPECT_EQ(TrKey(image.get(), "BM000"), "&#m040098900020Note");
        EXPECT_EQ(TrKey(series.get(), "BM000"), c.series ? "&#m040098900020Note" : "");
        EXPECT_STREQ(series->documentedMeasurements[0], c.series ? "&#m040098900020Note" : "");
        EXPECT_EQ(TrKey(series.get(), "XSht"), c.series ? "009990099900999" : "");
        EXPECT_EQ(TrKey(series.get(), "WM000"), "");
        // The main frame's own call on the series record writes it once.
        measure::TransformAnnotations(series.get(), 2, 1);
        // The series record ends with this pass of the loop, so the global pointer must not
        // outlive it.
        shell::pVData = nullptr;
    }
}

// Two ops that cancel out must give back the same texts, which also shows that mapping and
// orientation codes agree with each other.
TEST_F(AnnotationTransform, RoundTripsRestoreTheLongForm) {
    r->rawWidth = 1000;
    r->rawHeight = 600;
    // The numbers already have six decimals because the rewrite writes them so. A short "~10"
    // would come back as "~10.000000" and fail the comparison.
    const std::string wm = "&mark;~10.000000;~20.000000;\xB0" "10;p;x;1;2;3;&line;~100.000000;~200.000000;~300.000000;~400.000000;";
    const std::string bm = "&#m00" "00010" "00020" "00030" "00040" "00050" "00060" + Zeros(30);
    const struct {
        const char* name;
        int first, second;
        bool turn;
    } cases[] = {{"90 then 270", 90, 270, true}, {"op 1 twice", 1, 1, false}, {"op 2 twice", 2, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetWm(0, wm);
        std::snprintf(r->pageAnnotation, sizeof r->pageAnnotation, "%s", wm.c_str());
        measure::StoreDocumentedMeasurement(r.get(), 0, bm.c_str());
        SetPolygon("5;6;7;8");
        r->parallelogramCount = 1;
        r->parallelograms[0] = {{{10, 20}, {30, 40}, {50, 60}}};
        // The transform expects the sizes after the turn, so width and height are exchanged before
        // each call. (10, 20) becomes (599 - 20, 10) = (579, 10) at 600 × 1000, and op 270 at 1000
        // × 600 returns (10, 599 - 579) = (10, 20).
        const auto swap = [&] {
            if (!c.turn) return;
            std::swap(r->width, r->height);
            std::swap(r->rawWidth, r->rawHeight);
        };
        swap();
        measure::TransformAnnotations(r.get(), c.first, 1);
        EXPECT_NE(TrKey(r.get(), "WM000"), wm);
        swap();
        measure::TransformAnnotations(r.get(), c.second, 1);
        EXPECT_EQ(TrKey(r.get(), "WM000"), wm);
        EXPECT_EQ(std::string(r->pageAnnotation), wm);
        EXPECT_EQ(TrKey(r.get(), "BM000"), bm);
        EXPECT_STREQ(r->shutterPolygon, "5;6;7;8");
        EXPECT_EQ(TrKey(r.get(), "XSht"), "000100003000050");
    }
}

// Pixels and corners are turned by different code, so the test compares them with each other and
// needs no knowledge of the direction of the turn.
TEST_F(AnnotationTransform, ExposureTurnedByItsOrganProgram) {
    // A 6 × 4 exposure whose collimated field is the box (1, 1)-(3, 2), turned a quarter by DREH.
    r->width = 6;
    r->height = 4;
    r->rawWidth = 6;
    r->rawHeight = 4;
    r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(24, 2));
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 3; ++x) r->rawBuffer[y * 6 + x] = 1000;
    ASSERT_EQ(imaging::CreateImage(6, 4, 8, &r->displayImage), 0);
    r->xray = 1;
    r->has16BitPlane = 1;
    r->collimationValid = 1;
    // The corners frame the pixels of value 1000 exactly, both ends included: three columns and
    // two rows.
    SetCorners({1, 1, 3, 1, 1, 2});
    const auto saved = processing::OrganProgram;
    processing::OrganProgram.OrganLoaded = 1;
    processing::OrganProgram.DREH = 1;
    xray::ApplyOrganOrientation(r.get());
    // The organ program is global and is put back before the assertions, because a failing ASSERT
    // leaves the test at once.
    processing::OrganProgram = saved;
    ASSERT_EQ(r->rawWidth, 4);
    ASSERT_EQ(r->rawHeight, 6);
    // The stored corners frame exactly the turned field.
    const int x0 = std::atoi(TrKey(r.get(), "ZEVO_X0").c_str()), y0 = std::atoi(TrKey(r.get(), "ZEVO_Y0").c_str());
    const int x1 = std::atoi(TrKey(r.get(), "ZEVO_X1").c_str()), y2 = std::atoi(TrKey(r.get(), "ZEVO_Y2").c_str());
    EXPECT_EQ(std::atoi(TrKey(r.get(), "ZEVO_Y1").c_str()), y0);
    EXPECT_EQ(std::atoi(TrKey(r.get(), "ZEVO_X2").c_str()), x0);
    // The row length is now 4. Comparing two truth values checks both sides: each pixel in the
    // frame is 1000, and no pixel outside it is.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(r->rawBuffer[y * 4 + x] == 1000, x >= x0 && x <= x1 && y >= y0 && y <= y2) << x << "," << y;
}

}  // namespace
