/*
 * Checks filter steps written as text: how settings become such a text, and how a text is replayed
 * on an image record. The builder tests write an ini file into a temporary folder, change the
 * current multiscale values and compare the text returned. Most replay tests make two records from
 * the same pixels, replay a text on one, call the filter functions directly on the other and
 * compare the buffers, so no expected pixel values are stored. The first replay group works on
 * 16-bit raw pages and sets the global operating mode, which decides where the result goes; the
 * display group works mainly on the 8-bit shown image.
 */
#include "processing/filter_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_filters.h"
#include "processing/multiscale.h"
#include "processing/spatial_filters.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

#include "base/settings_file.h"
#include "document/tests/record_fixture.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/wait_cursor.h"
#include "processing/murip_params.h"

namespace {

// The text that untouched multiscale values produce. The fields are nsteps, nlat, nedge, modus,
// xc, contrast, flat and fedge, in that order, followed by 15 band weights of 1.000. The order
// matches the parameters of DirectMultiscale.
const std::string kMultiscale =
    "#MUR11#5#3#0#1.000#0.800#1.400#1.700#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000"
    "#1.000#1.000#1.000";

// Points the program folder at an empty temporary one, so that settings not written by a test fall
// back to their defaults. The multiscale values are global and are reset before each test, because
// a test may change them.
class OrganFilterStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        processing::CurrentMuripParams() = {};
    }
    void TearDown() override { platform::SetProgramFolder(saved); }
    // Writes into the medfilter.ini that the builder reads from the program folder set in SetUp.
    void Set(const char* section, const char* key, const char* value) {
        kv::IniWriteString(section, key, value, (folder / "medfilter.ini").c_str());
    }
    kvtest::TempFolder folder;
    std::string saved;
};

// Organ filter numbers are one higher than their ini section: number 1 reads organflt0 and number
// 4 reads organflt3. Numbers 5 and 50 give the multiscale step alone, while 51 gives the
// multiscale step followed by the stages of number 1.
TEST_F(OrganFilterStringTest, NumbersAndTheirTexts) {
    EXPECT_STREQ(processing::BuildOrganFilterString(0), "");
    EXPECT_STREQ(processing::BuildOrganFilterString(3), "");  // every stage off by default
    EXPECT_EQ(processing::BuildOrganFilterString(5), kMultiscale);
    EXPECT_EQ(processing::BuildOrganFilterString(50), kMultiscale);
    EXPECT_STREQ(processing::BuildOrganFilterString(20), "");
    EXPECT_STREQ(processing::BuildOrganFilterString(55), "");  // no organ filter: no multiscale step either
    EXPECT_STREQ(processing::BuildOrganFilterString(-1), "");

    // Only the check keys are written, so the kernel and multiplier in the text are defaults. In
    // "#USM01.0000.80" the ten characters after the name are two numbers without a separator:
    // kernel 01.000, then multiplier 0.80.
    Set("organflt0", "ucheck1", "1");
    Set("organflt0", "mcheck", "1");
    EXPECT_EQ(processing::BuildOrganFilterString(51), kMultiscale + "#USM01.0000.80#MED00.10");
    EXPECT_STREQ(processing::BuildOrganFilterString(1), "#USM01.0000.80#MED00.10");

    Set("organflt3", "ucheck2", "1");
    Set("organflt3", "hcheck", "1");
    EXPECT_STREQ(processing::BuildOrganFilterString(4), "#USM01.0000.50#ADF01.0000.50");
}

// The kernel 30 is cut to 25.5 and the multiplier 0.01 is raised to 0.10. The limits keep both
// numbers within their fixed widths, "25.500" and "0.10", which the replay depends on to split
// them.
TEST_F(OrganFilterStringTest, KernelsAndMultipliersAreClamped) {
    Set("organflt0", "ucheck1", "1");
    Set("organflt0", "ukern1", "30");
    Set("organflt0", "umult1", "0.01");
    EXPECT_STREQ(processing::BuildOrganFilterString(1), "#USM25.5000.10");
}

TEST_F(OrganFilterStringTest, MultiscaleStepFollowsTheCurrentValues) {
    processing::CurrentMuripParams().nsteps = 7;
    processing::CurrentMuripParams().modus = -1;
    processing::CurrentMuripParams().contrast = 0.25;
    const std::string text = processing::BuildOrganFilterString(5);
    // rfind with position 0 can match only at the start, so this is a prefix test. The remaining
    // fields are left unchecked.
    EXPECT_EQ(text.rfind("#MUR7#5#3#-1#1.000#0.250#", 0), 0u) << text;
}


// ---- replay of the history ----

using kvtest::OwnedRecord;
using Pixels = std::vector<std::uint16_t>;

// Width and height differ, so swapping them somewhere would change the result. A page has 24 * 20
// = 480 pixels.
constexpr int kW = 24, kH = 20;

// Values lie in 0..top, both ends included. The same seed repeats the same page within one build,
// but the standard leaves the distribution's mapping open, so expected values must come from a
// second run and not from stored numbers.
Pixels RandomPixels(unsigned seed, int top = 4095) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(0, top);
    Pixels p(kW * kH);
    for (auto& v : p) v = static_cast<std::uint16_t>(dist(gen));
    return p;
}

// Builds an X-ray record with a raw page and an 8-bit display image. The values must number kW *
// kH, since the record's size fields promise that many pixels in rawBuffer.
OwnedRecord MakeRecord(const Pixels& values) {
    OwnedRecord r(new ImageRecord);
    r->xray = 1;
    r->width = kW;
    r->height = kH;
    r->pixelSize = 100.0;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(values.size() * sizeof(std::uint16_t)));
    std::copy(values.begin(), values.end(), r->rawBuffer);
    imaging::CreateImage(kW, kH, 8, &r->displayImage);
    return r;
}

// A missing processed buffer gives an empty vector, so it can never equal a filled page.
Pixels Processed(const ImageRecord* r) {
    return r->processedBuffer ? Pixels(r->processedBuffer, r->processedBuffer + kW * kH) : Pixels{};
}

// The direct multiscale call the replay must match, into a copy of the raw page.
void DirectMultiscale(ImageRecord* r, std::uint16_t nsteps, std::uint16_t nlat, std::uint16_t nedge,
                      std::int16_t modus, double xc, double contrast, double flat, double fedge) {
    // The pointer is overwritten without a look at its old value, so the record must not hold a
    // processed buffer yet.
    r->processedBuffer = static_cast<std::uint16_t*>(std::malloc(kW * kH * sizeof(std::uint16_t)));
    std::memcpy(r->processedBuffer, r->rawBuffer, kW * kH * sizeof(std::uint16_t));
    // Weights of 1 for the 15 bands. Several replayed texts end after the eighth field, so
    // matching this call also shows that absent weights count as 1.
    const double hand[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    processing::MuripProcess(r->rawBuffer, r->processedBuffer, kW, kH, nsteps, contrast, nlat, flat, nedge, fedge,
                             modus, xc, hand);
}

// Saves the global mode, sub-mode and reader settings and puts them back afterwards. The tests
// start in diagnosis mode, where the result goes into processedBuffer and the raw page stays as it
// was; one test switches to acquisition on purpose.
class FilterHistoryReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedMode = shell::OperatingMode;
        savedSub = shell::OperatingSubMode;
        savedTroent = shell::ReaderTROENT;
        savedReader = shell::CrReader.newReader;
        shell::OperatingMode = shell::kModeDiagnosis;
        shell::OperatingSubMode = shell::kSubModeNone;
        shell::ReaderTROENT = 0;
    }
    void TearDown() override {
        shell::OperatingMode = savedMode;
        shell::OperatingSubMode = savedSub;
        shell::ReaderTROENT = savedTroent;
        shell::CrReader.newReader = savedReader;
    }
    int savedMode = 0, savedSub = 0, savedTroent = 0;
    decltype(shell::CrReader.newReader) savedReader{};
};

TEST_F(FilterHistoryReplayTest, TextsReplayLikeTheDirectCalls) {
    using Direct = std::function<void(ImageRecord*)>;
    // Filter rectangles include their last column and row, so the whole page ends at 23 and 19.
    const int x1 = kW - 1, y1 = kH - 1;
    struct Case {
        const char* name;
        const char* text;
        Direct direct;  // null: nothing replayed
    };
    // substr(4) drops "#MUR" so that the name can be given in lower case. The string needs a name
    // of its own because the table below keeps only its c_str() pointer.
    const std::string multiscaleThenMedian = "#mur" + kMultiscale.substr(4) + "#MED00.30";
    // Each text is paired with the direct calls that must give the same page. In the clamping case
    // nsteps 0 becomes 1, nlat 20 becomes 15, modus 9 becomes 2, xc 5 becomes 3, contrast -1
    // becomes 0, and flat and fedge are raised to 1.
    const Case cases[] = {
        {"no step without '#'", "USM01.0000.80", nullptr},
        {"only other names", "#HSG#XYZ01.0000.80", nullptr},
        {"lower case, text before '#'", "junk#usm01.0000.80",
         [&](ImageRecord* r) { processing::UnsharpMask(r, 1.0, 0.8, 0, 0, x1, y1); }},
        {"wrong lengths skipped, rest replayed", "#USM1.000.80#MED0.1#ADF01.0000.50#MED00.30",
         [&](ImageRecord* r) {
             // "1.000.80" has eight characters where the unsharp step needs ten, and "0.1" has
             // three where the median needs five. Both steps are dropped without ending the
             // replay, so the two that follow still run.
             processing::AdaptiveFilter(r, 1.0, 0.5, 0, 0, x1, y1);
             processing::MedianFilter(r, 0.3, 0, 0, x1, y1);
         }},
        {"multiscale not first is ignored", "#USM01.0000.80#MUR11#5#3#0#1.000",
         [&](ImageRecord* r) { processing::UnsharpMask(r, 1.0, 0.8, 0, 0, x1, y1); }},
        {"multiscale values clamped", "#MUR0#20#3#9#5.000#-1.000#0.500#0.000",
         [&](ImageRecord* r) { DirectMultiscale(r, 1, 15, 3, 2, 3.0, 0.0, 1.0, 1.0); }},
        {"huge integers saturate", "#MUR99999999999999999999#5#3#-99999999999999#1.000#0.800#1.400#1.700",
         // INT_MAX keeps 0xffff (15 after the clamp), INT_MIN keeps 0.
         [&](ImageRecord* r) { DirectMultiscale(r, 15, 5, 3, 0, 1.0, 0.8, 1.4, 1.7); }},
        {"multiscale then median", multiscaleThenMedian.c_str(),
         [&](ImageRecord* r) {
             // The median works on the multiscale result, not on the raw page, so the order of
             // these calls matters.
             DirectMultiscale(r, 11, 5, 3, 0, 1.0, 0.8, 1.4, 1.7);
             processing::MedianFilter(r, 0.3, 0, 0, x1, y1);
         }},
    };
    const Pixels raw = RandomPixels(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRecord replayed = MakeRecord(raw);
        processing::ApplyFilterHistory(replayed.get(), c.text, 0);
        // The raw page must survive the replay, because it is the source from which the history
        // can be applied again.
        EXPECT_EQ(std::vector<std::uint16_t>(replayed->rawBuffer, replayed->rawBuffer + kW * kH), raw);
        // A text without a usable step must leave no trace: no buffer is allocated and the special
        // filter mark stays 0.
        if (!c.direct) {
            EXPECT_EQ(replayed->processedBuffer, nullptr);
            EXPECT_EQ(replayed->FilterMarks[kFilterSpecial], 0);
            continue;
        }
        OwnedRecord direct = MakeRecord(raw);
        c.direct(direct.get());
        EXPECT_EQ(Processed(replayed.get()), Processed(direct.get()));
        EXPECT_EQ(replayed->FilterMarks[kFilterSpecial], 1);
    }
}

// A page of one value has no contrast to work on, and the multiscale step must hand it back
// unchanged, here 1234 in every pixel.
TEST_F(FilterHistoryReplayTest, ConstantImageGetsTheRawPageAsResult) {
    const Pixels raw(kW * kH, 1234);
    OwnedRecord r = MakeRecord(raw);
    processing::ApplyFilterHistory(r.get(), processing::BuildOrganFilterString(5), 0);
    EXPECT_EQ(Processed(r.get()), raw);
}

// The multiscale step must see the page with the inversion taken out, and its result must be
// inverted again. XOR with 0x0fff turns 1000 into 3095 and back, so applying it twice restores the
// value; the raw buffer must end up as it began.
TEST_F(FilterHistoryReplayTest, InversionIsUndoneAroundTheMultiscaleStep) {
    const Pixels raw = RandomPixels(3);
    OwnedRecord r = MakeRecord(raw);
    r->inversionWord = 0x0fff;
    processing::ApplyFilterHistory(r.get(), "#MUR5#5#3#0#1.000#0.800#1.400#1.700", 0);
    EXPECT_EQ(std::vector<std::uint16_t>(r->rawBuffer, r->rawBuffer + kW * kH), raw);
    Pixels inverted = raw;
    for (auto& v : inverted) v ^= 0x0fff;
    OwnedRecord direct = MakeRecord(inverted);
    DirectMultiscale(direct.get(), 5, 5, 3, 0, 1.0, 0.8, 1.4, 1.7);
    Pixels expected = Processed(direct.get());
    for (auto& v : expected) v ^= 0x0fff;
    EXPECT_EQ(Processed(r.get()), expected);
}

TEST_F(FilterHistoryReplayTest, KeepSaturatedHoldsTheLargestRawValuesAtOneTarget) {
    Pixels raw = RandomPixels(11, 3000);
    // Every 17th pixel gets 4000, above the random maximum of 3000, so these positions are known
    // to hold the largest raw value.
    for (int i = 0; i < kW * kH; i += 17) raw[i] = 4000;  // saturated
    const char* text = "#MUR11#5#3#0#1.000#0.800#1.400#1.700";
    OwnedRecord plain = MakeRecord(raw);
    processing::ApplyFilterHistory(plain.get(), text, 0);
    const Pixels unheld = Processed(plain.get());
    // Lowest and highest result at the saturated positions when nothing is held. They start at the
    // opposite ends of the range so that the first pixel replaces both.
    std::uint16_t m = 65535, M = 0;
    for (int i = 0; i < kW * kH; i += 17) {
        m = std::min(m, unheld[i]);
        M = std::max(M, unheld[i]);
    }
    // Without a spread between the two, the targets for both reader settings would coincide and
    // the loop below would prove nothing.
    ASSERT_LT(m, M);
    for (int troent : {0, 1}) {
        SCOPED_TRACE(troent);
        shell::ReaderTROENT = troent;
        OwnedRecord r = MakeRecord(raw);
        processing::ApplyFilterHistory(r.get(), text, 1);
        const Pixels out = Processed(r.get());
        // With ReaderTROENT set, the saturated pixels go to the midpoint, rounded down (100 and
        // 201 give 150), and the others keep their values. Without it they go to the minimum, and
        // other pixels above that are cut down to it as well.
        const std::uint16_t target = troent ? static_cast<std::uint16_t>((m + M) / 2) : m;
        for (int i = 0; i < kW * kH; ++i) {
            if (i % 17 == 0) EXPECT_EQ(out[i], target) << i;
            else if (troent) EXPECT_EQ(out[i], unheld[i]) << i;
            else EXPECT_EQ(out[i], std::min(unheld[i], target)) << i;
        }
        // The display window must follow the page after the hold, not the values from before it.
        EXPECT_EQ(r->windowMinimum, *std::min_element(out.begin(), out.end()));
        EXPECT_EQ(r->windowMaximum, *std::max_element(out.begin(), out.end()));
    }
}

// In this mode the result replaces the raw page, so no processed buffer appears and the special
// mark stays 0. The input stops at 4095, so a maximum of 65535 shows that the raw buffer really
// was rewritten.
TEST_F(FilterHistoryReplayTest, AcquisitionModesPutTheResultIntoTheRawBuffer) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrStations;
    shell::CrReader.newReader = 1;
    OwnedRecord r = MakeRecord(RandomPixels(5));
    processing::ApplyFilterHistory(r.get(), "#MUR11#5#3#0#1.000#0.800#1.400#1.700", 0);
    EXPECT_EQ(r->processedBuffer, nullptr);
    EXPECT_EQ(*std::max_element(r->rawBuffer, r->rawBuffer + kW * kH), 65535);
    EXPECT_EQ(r->FilterMarks[kFilterSpecial], 0);
}

TEST_F(FilterHistoryReplayTest, PreconditionsAndTheFilterChain) {
    const Pixels raw = RandomPixels(9);
    OwnedRecord noImage = MakeRecord(raw);
    // A record without its display image is left alone, even though its raw page is present and
    // the text is valid.
    imaging::DeleteImage(noImage->displayImage);
    processing::ApplyFilterHistory(noImage.get(), "#USM01.0000.80", 0);
    EXPECT_EQ(noImage->processedBuffer, nullptr);
    processing::ApplyFilterHistory(nullptr, "#USM01.0000.80", 0);  // no record: nothing happens

    OwnedRecord none = MakeRecord(raw);
    // Four switches, each followed by the numbers of its stage. With all of them at 0 the chain
    // still returns 0, and no buffer is created.
    EXPECT_EQ(processing::ApplyFilterChain(none.get(), 0, 1.0, 0.8, 0, 1.0, 0.8, 0, 1.0, 0.5, 0, 0.3), 0);
    EXPECT_EQ(none->processedBuffer, nullptr);

    OwnedRecord chained = MakeRecord(raw);
    // The second stage is off, so its 1.0 and 0.8 must have no effect. The other three run in the
    // order of the direct calls below, each on the result of the one before.
    EXPECT_EQ(processing::ApplyFilterChain(chained.get(), 1, 1.0, 0.8, 0, 1.0, 0.8, 1, 1.0, 0.5, 1, 0.3), 0);
    OwnedRecord direct = MakeRecord(raw);
    processing::UnsharpMask(direct.get(), 1.0, 0.8, 0, 0, kW - 1, kH - 1);
    processing::AdaptiveFilter(direct.get(), 1.0, 0.5, 0, 0, kW - 1, kH - 1);
    processing::MedianFilter(direct.get(), 0.3, 0, 0, kW - 1, kH - 1);
    EXPECT_EQ(Processed(chained.get()), Processed(direct.get()));
}

// ---- display steps ----

std::vector<std::uint8_t> ShownPixels(imaging::ImageHandle image) {
    std::vector<std::uint8_t> p(kW * kH);
    // The rectangle includes its right and bottom edges, so kW - 1 and kH - 1 cover the 480 bytes
    // of the vector exactly.
    imaging::ReadPixelRect(image, imaging::Rect{0, 0, kW - 1, kH - 1}, p.data());
    return p;
}

// Builds a record with only an 8-bit image and no raw page. Grey values lie in 40..159, which
// leaves unused levels at both ends for equalisation to spread into.
OwnedRecord MakeDisplayRecord(unsigned seed) {
    OwnedRecord r(new ImageRecord);
    r->width = kW;
    r->height = kH;
    r->bitsPerPixel = 8;
    imaging::CreateImage(kW, kH, 8, &r->displayImage);
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> p(kW * kH);
    for (auto& v : p) v = static_cast<std::uint8_t>(gen() % 120 + 40);
    imaging::WritePixelRect(r->displayImage, imaging::Rect{0, 0, kW - 1, kH - 1}, p.data());
    return r;
}

TEST(FilterHistoryDisplayTest, StepsOnAnEightBitImage) {
    using Direct = std::function<void(imaging::ImageHandle)>;
    struct Case {
        const char* name;
        const char* text;
        Direct direct;
    };
    // Equalises one section from its own histogram: the work happens on a cropped copy, and only
    // the rectangle is written back, so pixels outside it stay unchanged. Equalising the image
    // itself would count the whole page.
    auto section = [](imaging::ImageHandle image, imaging::Rect rect) {
        imaging::ImageHandle copy = 0;
        imaging::DuplicateImage(image, &copy);
        imaging::CropImage(copy, rect);
        imaging::EqualizeHistogram(copy);
        std::vector<std::uint8_t> buffer(rect.Width() * rect.Height());
        imaging::ReadPixelRect(copy, imaging::Rect{0, 0, rect.Width() - 1, rect.Height() - 1}, buffer.data());
        imaging::WritePixelRect(image, rect, buffer.data());
        imaging::DeleteImage(copy);
    };
    // An HSB step has four five-digit numbers in the order left, right, top, bottom, whereas Rect
    // takes left, top, right, bottom. So 00002 00009 00001 00006 becomes {2, 1, 9, 6}. A right
    // edge of 24 is already outside, as the last column is 23.
    const Case cases[] = {
        {"median, sharpening, equalisation", "#mdd#SHP#HSG#USM01.0000.80",
         [](imaging::ImageHandle i) {
             // The text also holds an unsharp step, which has no counterpart here: the display
             // replay must pass over it.
             imaging::MedianFilter(i, 3, 3);
             imaging::SharpenImage(i, 4);
             imaging::EqualizeHistogram(i);
         }},
        {"section", "#HSB00002000090000100006", [&](imaging::ImageHandle i) { section(i, {2, 1, 9, 6}); }},
        {"THO on a display image equalises", "#THO", [](imaging::ImageHandle i) { imaging::EqualizeHistogram(i); }},
        {"reversed section skipped", "#HSB00009000020000100006", nullptr},
        {"section outside skipped", "#HSB00002000240000100006", nullptr},
        {"section of wrong length skipped", "#HSB0000200009000010000", nullptr},
        {"no '#'", "MDD", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRecord replayed = MakeDisplayRecord(4);
        OwnedRecord direct = MakeDisplayRecord(4);
        processing::ApplyDisplayFilterHistory(replayed.get(), c.text);
        if (c.direct) c.direct(direct->displayImage);
        EXPECT_EQ(ShownPixels(replayed->displayImage), ShownPixels(direct->displayImage));
        // The mark is set only when a step was really carried out; a skipped section leaves it at
        // 0.
        EXPECT_EQ(replayed->FilterMarks[kFilterSpecial], c.direct ? 1 : 0);
    }
}

// On a record with a raw page, THO runs the harmonisation on the 16-bit values instead of
// equalising the display image. The curve type and window are first set to other values, so the
// checks show that the replay resets the curve to 0 and takes the window from the new smallest and
// largest pixel values.
TEST(FilterHistoryDisplayTest, HarmonisationOfAnXrayRecord) {
    const Pixels raw = RandomPixels(21);
    OwnedRecord r = MakeRecord(raw);
    r->curveType = 1;
    r->windowMinimum = 100;
    r->windowMaximum = 200;
    processing::ApplyDisplayFilterHistory(r.get(), "#THO");
    OwnedRecord direct = MakeRecord(raw);
    processing::HarmonizeImage(direct.get(), 0, 0, kW - 1, kH - 1);
    EXPECT_EQ(Processed(r.get()), Processed(direct.get()));
    EXPECT_EQ(r->windowMinimum, direct->smallestPixelValue);
    EXPECT_EQ(r->windowMaximum, direct->largestPixelValue);
    EXPECT_EQ(r->curveType, 0);
    EXPECT_NE(r->displayTable, nullptr);
    EXPECT_EQ(r->FilterMarks[kFilterSpecial], 1);
}

// Runs the same step with and without an own palette. Entry 10 starts as {10, 0, 10}; it must end
// as the record's current colour {245, 10, 0} when ownPalette is set, and as it was otherwise.
TEST(FilterHistoryDisplayTest, OwnPaletteIsPutBackAroundTheSteps) {
    auto palette = [](imaging::ImageHandle image) {
        std::vector<imaging::PaletteEntry> p(256);
        for (int i = 0; i < 256; ++i) imaging::GetPaletteEntry(image, i, &p[i]);
        return p;
    };
    for (int own : {0, 1}) {
        SCOPED_TRACE(own);
        OwnedRecord r = MakeDisplayRecord(5);
        std::vector<imaging::PaletteEntry> before(256);
        for (int i = 0; i < 256; ++i) {
            const auto g = static_cast<std::uint8_t>(i);
            r->loadedPalette[i] = RgbEntry{g, g, g};
            r->currentPalette[i] = RgbEntry{static_cast<std::uint8_t>(255 - i), g, 0};  // a false colour
            before[i] = imaging::PaletteEntry{g, 0, g};  // what the image holds before
            imaging::SetPaletteEntry(r->displayImage, i, before[i]);
        }
        r->ownPalette = own;
        OwnedRecord direct = MakeDisplayRecord(5);
        imaging::EqualizeHistogram(direct->displayImage);
        processing::ApplyDisplayFilterHistory(r.get(), "#HSG");
        // The direct record never had these colours set, so equal pixels show that the palette
        // does not influence the equalisation.
        EXPECT_EQ(ShownPixels(r->displayImage), ShownPixels(direct->displayImage));
        const auto after = palette(r->displayImage);
        if (own) {
            for (int i = 0; i < 256; ++i)
                EXPECT_EQ(after[i], (imaging::PaletteEntry{r->currentPalette[i].red, r->currentPalette[i].green,
                                                           r->currentPalette[i].blue}))
                    << i;
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

TEST(FilterHistoryDisplayTest, ReplaysShowTheWaitCursorUntilTheyEnd) {
    int shown = 0, hidden = 0;
    // The callbacks hold references to the two local counters, so they must be unbound before this
    // test returns.
    platform::BindWaitCursor({[&] { ++shown; }, [&] { ++hidden; }});
    OwnedRecord display = MakeDisplayRecord(6);
    processing::ApplyDisplayFilterHistory(display.get(), "#MDD");
    OwnedRecord raw = MakeRecord(RandomPixels(7));
    processing::ApplyFilterHistory(raw.get(), "#USM01.0000.80", 0);
    // A text without a step must not show the cursor at all, which is why three replays give a
    // count of two.
    processing::ApplyFilterHistory(raw.get(), "no step", 0);
    platform::UnbindWaitCursor();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(hidden, 2);
    // A depth of 0 shows that every begin was matched by an end.
    EXPECT_EQ(platform::WaitCursorDepth(), 0);
}

}  // namespace
