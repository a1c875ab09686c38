/*
 * Checks the life of an image record: the defaults and work blocks it has after initialisation,
 * its release, its initialisation a second time, and the test for raw acquisition data. Every test
 * builds its own Record, which arrives initialised and releases its image record again at the end.
 * Two tests first load that record with images, buffers and a suffix key through a shared helper,
 * so that release and renewed initialisation have something to act on. The fixed arrangement in
 * the shell settings is global state that initialisation reads, so it has to be set before a
 * Record is built.
 */
#include "document/image_record.h"
#include "document/tests/record_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "base/suffix_block.h"
#include "imaging/image.h"
#include "shell/settings_startup.h"

namespace {

using kvtest::Record;

TEST(ImageRecord, InitialisationSetsTheDefaults) {
    // Set before the Record below is declared, because initialisation copies these values. 3 and 4
    // differ from each other, so swapped rows and columns would show.
    shell::FixedArrangement.rows = 3;
    shell::FixedArrangement.columns = 4;
    Record rec;
    ImageRecord& r = *rec.get();
    // Both values are held as double so that integer and floating-point fields fit one table. The
    // expected values are whole numbers that a double holds exactly, so comparing with EXPECT_EQ
    // needs no tolerance.
    struct Check {
        const char* field;
        double actual;
        double expected;
    };
    const Check checks[] = {
        {"width", double(r.width), 0},
        {"raw width", double(r.rawWidth), -1},
        {"raw height", double(r.rawHeight), -1},
        {"tile count", double(r.tileCount), 1},
        {"collage columns", double(r.collageColumns), 1},
        {"collage rows", double(r.collageRows), 1},
        {"cine interval", r.cineInterval, 200.0},
        {"page count", double(r.pageCount), 1},
        {"fit on enlarge", double(r.fitOnEnlarge), 1},
        {"fixed rows", double(r.fixedRows), 3},
        {"fixed columns", double(r.fixedColumns), 4},
        {"zoom", r.zoom, 1.0},
        {"zoom per mille", r.zoomPerMille, 1000.0},
        {"uniform pages", double(r.uniformPages), 1},
        {"display changed", double(r.displayChanged), 1},
        {"contrast", double(r.contrast), 100},
        {"gamma", double(r.gamma), 100},
        {"stored gradation", double(r.storedGradation), 1},
        {"smallest pixel value", double(r.smallestPixelValue), 65535},
        {"largest pixel value", double(r.largestPixelValue), 0},
        {"window minimum", double(r.windowMinimum), 0},
        {"window maximum", double(r.windowMaximum), 65535},
        {"slope", double(r.slope), 1},
        {"curve type", double(r.curveType), 0},
        {"saved window maximum", double(r.savedWindowMaximum), 65535},
        {"saved slope", double(r.savedSlope), 1},
        {"inversion word", double(r.inversionWord), 0},
        {"pixel size", r.pixelSize, 0.0},
        {"parallelogram count", double(r.parallelogramCount), 0},
        {"collimation valid", double(r.collimationValid), 0},
    };
    for (const Check& c : checks) EXPECT_EQ(c.actual, c.expected) << c.field;
    for (int v : r.collimation) EXPECT_EQ(v, -1);
    // The AND of the four corners is -1 only if each of them is -1, since -1 has all bits set: -1
    // & -1 & 5 & -1 gives 5.
    for (const RoiRecord& roi : r.roi) EXPECT_EQ(roi.x0 & roi.y0 & roi.x1 & roi.y1, -1);
    EXPECT_EQ(r.displayImage, 0);
    EXPECT_EQ(r.displayTable, nullptr);
    EXPECT_EQ(r.rawBuffer, nullptr);
    EXPECT_EQ(r.shutterMask, nullptr);
    // Puts the global setting back for later tests in the same process. The checks above are all
    // EXPECT, which carry on after a failure, so this line is still reached.
    shell::FixedArrangement = {};
}

TEST(ImageRecord, InitialisationAllocatesZeroedWorkBlocks) {
    Record rec;
    EXPECT_EQ(rec.suffixReady, 1);
    // ASSERT rather than EXPECT for the pointers: the lines that follow dereference them, and a
    // null one has to end the test first.
    ASSERT_NE(rec->suffixList, nullptr);
    EXPECT_EQ(rec->suffixList->growthStep, kv::kSuffixGrowthStep);
    EXPECT_EQ(rec->suffixList->count, 0);
    ASSERT_NE(rec->documentedMeasurements, nullptr);
    ASSERT_NE(rec->imageNames, nullptr);
    ASSERT_NE(rec->sliceGeometry, nullptr);
    ASSERT_NE(rec->shutterPolygon, nullptr);
    // The last byte of each block is there and zero.
    EXPECT_EQ(rec->documentedMeasurements[kMeasurementCount - 1][kMeasurementTextSize - 1], 0);
    EXPECT_EQ(rec->imageNames[kImageNameCount - 1][kRecordPathSize - 1], 0);
    EXPECT_EQ(rec->sliceGeometry[kSliceCount - 1][kSliceGeometryValues - 1], 0.0);
    EXPECT_EQ(rec->shutterPolygon[kShutterPolygonSize - 1], 0);
}

// Fills every owned member of a record, as loaders and commands do.
void FillOwnedMembers(ImageRecord* r) {
    // ASSERT macros need a function returning void, and a failure here leaves only this helper:
    // the calling test goes on. The display image has to exist before it is duplicated below.
    ASSERT_EQ(imaging::CreateImage(4, 4, 8, &r->displayImage), imaging::kOk);
    ASSERT_EQ(imaging::CreateImage(2, 2, 8, &r->scaledCopy), imaging::kOk);
    ASSERT_EQ(imaging::DuplicateImage(r->displayImage, &r->openingCopy), imaging::kOk);
    r->displayTable = static_cast<std::uint16_t*>(std::calloc(kDisplayTableEntries, 2));
    r->voiTable = static_cast<std::uint16_t*>(std::calloc(kDisplayTableEntries, 2));
    r->pixelPlane = static_cast<std::uint8_t*>(std::malloc(16));
    // 32 bytes are 16 words of 16 bits, one for each pixel of the 4 x 4 display image.
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(32));
    r->workingBuffer = static_cast<std::uint16_t*>(std::malloc(32));
    r->processedBuffer = static_cast<std::uint16_t*>(std::malloc(32));
    r->histogram = static_cast<std::uint32_t*>(std::calloc(kDisplayTableEntries, 4));
    r->shutterMask = static_cast<std::uint8_t*>(std::malloc(16));
    r->fileData = static_cast<unsigned char*>(std::malloc(100));
    // Adds to the list that initialisation made, so the record has to be initialised before this
    // helper is called.
    ASSERT_EQ(kv::SuffixSet(r->suffixList, "T-FName", "Muster"), 1);
}

TEST(ImageRecord, ReleaseFreesEverythingAndMayBeRepeated) {
    Record rec;
    FillOwnedMembers(rec.get());
    // The handles are copied first because release sets the record's own to 0. Only the copies can
    // still show that the images themselves are gone, and that the duplicate was deleted as well
    // as its source.
    const imaging::ImageHandle shown = rec->displayImage;
    const imaging::ImageHandle opening = rec->openingCopy;
    document::ReleaseImageRecord(rec.get());
    EXPECT_FALSE(imaging::IsValidImage(shown));
    EXPECT_FALSE(imaging::IsValidImage(opening));
    EXPECT_EQ(rec->displayImage, 0);
    EXPECT_EQ(rec->suffixList, nullptr);
    EXPECT_EQ(rec->documentedMeasurements, nullptr);
    EXPECT_EQ(rec->shutterPolygon, nullptr);
    EXPECT_EQ(rec->fileData, nullptr);
    EXPECT_EQ(rec->histogram, nullptr);
    document::ReleaseImageRecord(rec.get());  // and again by the fixture: nothing left to free
}

TEST(ImageRecord, InitialisingAUsedRecordStartsAfresh) {
    Record rec;
    FillOwnedMembers(rec.get());
    // 640 and 4095 differ from the defaults 0 and 65535, so a value that survived the second
    // initialisation would fail the checks below.
    rec->width = 640;
    rec->windowMaximum = 4095;
    EXPECT_EQ(document::InitImageRecord(rec.get()), 1);
    EXPECT_EQ(rec->width, 0);
    EXPECT_EQ(rec->windowMaximum, 65535);
    EXPECT_EQ(rec->displayImage, 0);
    // The helper had put one key in the list, so a count of 0 shows that the list was begun anew.
    EXPECT_EQ(rec->suffixList->count, 0);
    ASSERT_NE(rec->shutterPolygon, nullptr);
}

TEST(ImageRecord, RawAcquisitionTest) {
    // A record counts as raw acquisition when its keys are read, it has a raw buffer and one of
    // the three kind flags is set. The first three rows set one flag each; the others leave out
    // one condition each.
    struct Case {
        const char* name;
        std::function<void(ImageRecord*)> set;
        bool expected;
    };
    const Case cases[] = {
        {"x-ray with keys and raw data", [](ImageRecord* r) { r->xray = 1; }, true},
        {"raw x-ray flag", [](ImageRecord* r) { r->rawXray = 1; }, true},
        {"RRAW flag", [](ImageRecord* r) { r->rraw = 1; }, true},
        {"no kind flag", [](ImageRecord*) {}, false},
        {"keys not read", [](ImageRecord* r) { r->xray = 1; r->keysRead = 0; }, false},
        {"no raw buffer", [](ImageRecord* r) { r->xray = 1; std::free(r->rawBuffer); r->rawBuffer = nullptr; }, false},
    };
    for (const Case& c : cases) {
        // A new record for each case, so no flag or buffer carries over from the case before.
        Record rec;
        rec->keysRead = 1;
        // The record owns this block from here on and the fixture's release frees it. That is why
        // the case without a raw buffer sets the pointer to null after freeing it: otherwise the
        // block would be freed twice.
        rec->rawBuffer = static_cast<std::uint16_t*>(std::calloc(4, 2));
        c.set(rec.get());
        EXPECT_EQ(document::HoldsRawAcquisition(rec.get()), c.expected) << c.name;
    }
    EXPECT_FALSE(document::HoldsRawAcquisition(nullptr));
}

}  // namespace
