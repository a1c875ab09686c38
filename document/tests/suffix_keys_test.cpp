/*
 * Checks how the fields of an image record are turned into the key=value list stored behind an
 * image file, and back again. WriteImageSuffixKeys merges record fields, its arguments and shell
 * settings into the record's list, and ReadImageSuffixKeys fills the fields from that list. One
 * test takes a full X-ray record through a real file and compares every byte. The others set
 * single keys or fields and look at one rule each, such as cutting, defaults or the X-ray
 * decision. The fixture gives the shell settings known values before each test, because the
 * writer's output depends on them.
 */
#include "document/suffix_keys.h"
#include "document/tests/record_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/suffix_block.h"
#include "platform/testsupport/test_support.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace {

using namespace document;
using namespace std::string_literals;

struct KeyedRecord : kvtest::Record {
    // Gives "<absent>" when SuffixGet returns 0, so a test can compare a missing key like any
    // other text. The buffer leaves ample room for the longest values used here, the shutter texts
    // of 240 digits.
    std::string Key(const char* key) {
        char value[8192];
        return kv::SuffixGet(r->suffixList, key, value, sizeof value) ? value : "<absent>";
    }
    void Set(const char* key, const char* value) { kv::SuffixSet(r->suffixList, key, value); }
};

// The start-up values the writer reads, restored after each test.
class SuffixKeys : public ::testing::Test {
protected:
    // Saves the settings before changing them. Controlled operation is switched off because it
    // would keep the writer from touching the practice and institution keys.
    void SetUp() override {
        savedSite_ = shell::Site;
        savedRow_ = shell::PracticeTable[3];
        savedControlled_ = shell::ControlledOperation;
        savedGerman_ = shell::GermanVersion;
        shell::GermanVersion = true;
        shell::ControlledOperation = 0;
        std::strcpy(shell::Site.practiceName, "Eigene Praxis");
        // The literal is split because d is a hex digit and would be drawn into the \xFC escape.
        // The writer is expected to store this letter in the OEM code, as 81.
        std::strcpy(shell::Site.institutionName, "Klinik S\xFC" "d");  // 1252 u-umlaut
        std::strcpy(shell::Site.institutionAddress, "Hauptstr. 1");
        // Clears the whole row first, so nothing from an earlier content remains behind the two
        // texts set below.
        std::memset(&shell::PracticeTable[3], 0, sizeof shell::PracticeTable[3]);
        std::strcpy(shell::PracticeTable[3].id, "PX1");
        std::strcpy(shell::PracticeTable[3].displayName, "Praxis Nord");
    }
    // Runs after a failed ASSERT too, so a test that stops early does not pass its settings on to
    // the next one.
    void TearDown() override {
        shell::Site = savedSite_;
        shell::PracticeTable[3] = savedRow_;
        shell::ControlledOperation = savedControlled_;
        shell::GermanVersion = savedGerman_;
    }

    // An acquired X-ray image with patient, measurements, shutter and window.
    static void FillXrayRecord(KeyedRecord& rec) {
        ImageRecord& r = *rec.get();
        // The practice identifier comes from the list and not from a record field. The writer
        // looks it up in the practice table and takes the display name, here "Praxis Nord".
        rec.Set("PRAXISKENNUNG", "PX1");
        rec.Set("T-FName", "OLD NAME");  // an existing key keeps its place
        rec.Set("PKZL", "P-4711");       // a key the writer does not name passes through
        std::strcpy(r.surname, "M\x9aLLER");  // OEM U-umlaut stays as it is
        std::strcpy(r.firstName, "ANNA");
        std::strcpy(r.birthDay, "07");
        std::strcpy(r.birthMonth, "03");
        std::strcpy(r.birthYear, "1961");
        // Three pages cover the measurement rows 0 to 2. Row 1 stays empty, so the block gets
        // BM000 and BM002 but no BM001.
        r.pageCount = 3;
        std::strcpy(r.documentedMeasurements[0], "L=12.5 mm");
        std::strcpy(r.documentedMeasurements[2], "A=3");
        r.xray = 1;
        // Only the first and the last parallelogram are used, which shows that the texts keep a
        // fixed place for each one. With 16 parallelograms of 3 corners, each axis has 48
        // coordinates of 5 digits, or 240 characters.
        r.parallelograms[0].p[0] = {10, 20};
        r.parallelograms[0].p[1] = {10, 300};
        r.parallelograms[0].p[2] = {400, 300};
        r.parallelograms[15].p[2] = {65535, 7};
        r.windowMinimum = -5;
        r.windowMaximum = 4000;
        r.shift = 500;
        r.slope = 2;
        r.curveType = 1;
        r.useVoiPoints = 1;
        // The seven points run from 0 to 3600 in pixel values and from 0 to 240 in brightness, so
        // every point has its own pair and a mix-up of indexes would show.
        for (int i = 0; i < kVoiPointCount; ++i) {
            r.voiPixelValues[i] = static_cast<std::uint16_t>(i * 600);
            r.voiBrightnessValues[i] = static_cast<std::uint16_t>(i * 40);
        }
    }

private:
    shell::SiteSettings savedSite_;
    shell::PracticeEntry savedRow_;
    int savedControlled_ = 0;
    bool savedGerman_ = true;
};

TEST_F(SuffixKeys, GoldenBlockOfAnXrayRecord) {
    KeyedRecord rec;
    FillXrayRecord(rec);
    // The pixel size loses its fraction: 85.9 is stored as 85.
    ASSERT_EQ(WriteImageSuffixKeys(85.9, "0123456789", "ROENTGEN", "CR", rec.get()), 1);
    EXPECT_EQ(rec->keysRead, 1);

    kvtest::TempFolder dir;
    const std::string path = dir / "image.raw";
    // Stands for the image data; the block must follow it without changing these nine bytes.
    kvtest::WriteFileBytes(path, "PIXELDATA");
    ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), rec->suffixList), 1);
    // The three keys already in the list come first in their old order, with T-FName holding the
    // new surname. New keys follow in the order the writer sets them. XSht starts with 00010,
    // 00010 and 00400 for the first parallelogram, then has 220 zeros for 44 unused coordinates
    // and ends with 65535.
    const std::string expected =
        "PIXELDATA"s +
        "PRAXISKENNUNG=PX1\n"
        "T-FName=M\x9aLLER\n"
        "PKZL=P-4711\n"
        "T-PICTYP=KOLVANTO PICTURE 1.00\n"
        "T-VName=ANNA\n"
        "T-GTag=07\n"
        "T-GMon=03\n"
        "T-GJhr=1961\n"
        "InstitutionName=Klinik S\x81" "d\n"
        "InstitutionAddress=Hauptstr. 1\n"
        "T-PraxName=Praxis Nord\n"
        "T-Abs=85\n"
        "T-BTime=0123456789\n"
        "T-Quelle=ROENTGEN\n"
        "T-Geraet=CR\n"
        "BM000=L=12.5 mm\n"
        "BM002=A=3\n"
        "R-TYP=RAW\n"
        "XSht=000100001000400" + std::string(220, '0') + "65535\n"
        "YSht=000200030000300" + std::string(220, '0') + "00007\n"
        "R-Min0=-5\n"
        "R-Max0=4000\n"
        "R-Shift=500\n"
        "R-Steil=2\n"
        "R-Kurv=1\n"
        "R-UseVOI=1\n"
        "R-PIX00=0\n"
        "R-HELL00=0\n"
        "R-PIX01=600\n"
        "R-HELL01=40\n"
        "R-PIX02=1200\n"
        "R-HELL02=80\n"
        "R-PIX03=1800\n"
        "R-HELL03=120\n"
        "R-PIX04=2400\n"
        "R-HELL04=160\n"
        "R-PIX05=3000\n"
        "R-HELL05=200\n"
        "R-PIX06=3600\n"
        "R-HELL06=240\n"
        "V001BILD_ENDE001026\n";
    EXPECT_EQ(kvtest::ReadFileBytes(path), expected);

    // Read back into a fresh record through the file.
    KeyedRecord back;
    // Uses a second record, so each field checked below can only come from the file.
    ASSERT_EQ(kv::ReadSuffixBlock(path.c_str(), back->suffixList, nullptr), 1);
    ASSERT_EQ(ReadImageSuffixKeys(back.get()), 1);
    EXPECT_EQ(back->keysRead, 1);
    EXPECT_EQ(back->xray, 1);
    EXPECT_STREQ(back->surname, "M\x9aLLER");
    EXPECT_STREQ(back->patientShortCode, "P-4711");
    EXPECT_STREQ(back->practiceName, "Praxis Nord");
    EXPECT_STREQ(back->practiceIdentifier, "PX1");
    EXPECT_STREQ(back->institutionName, "Klinik S\x81" "d");
    EXPECT_STREQ(back->documentedMeasurements[0], "L=12.5 mm");
    // The missing BM001 leaves its row empty; later measurements do not move up.
    EXPECT_STREQ(back->documentedMeasurements[1], "");
    EXPECT_STREQ(back->documentedMeasurements[2], "A=3");
    EXPECT_EQ(back->pixelSize, 85.0);
    // Counts the parallelograms with a nonzero corner, here numbers 0 and 15, and not the highest
    // index in use.
    EXPECT_EQ(back->parallelogramCount, 2);
    EXPECT_EQ(back->savedParallelogramCount, 2);
    // Compares all slots, so parallelogram 15 must come back at index 15 and the unused ones
    // between must be zero. The saved copy is compared through its y values.
    for (int p = 0; p < kShutterParallelogramCount; ++p)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(back->parallelograms[p].p[k].x, rec->parallelograms[p].p[k].x) << p << k;
            EXPECT_EQ(back->parallelograms[p].p[k].y, rec->parallelograms[p].p[k].y) << p << k;
            EXPECT_EQ(back->savedParallelograms[p].p[k].y, rec->parallelograms[p].p[k].y) << p << k;
        }
    EXPECT_EQ(back->windowMinimum, -5);
    EXPECT_EQ(back->windowMaximum, 4000);
    EXPECT_EQ(back->shift, 500);
    EXPECT_EQ(back->slope, 2);
    EXPECT_EQ(back->curveType, 1);
    EXPECT_EQ(back->useVoiPoints, 1);
    // The filling code never sets this flag; the reader raises it when the curve points are in
    // use.
    EXPECT_EQ(back->voiTableFlag, 1);
    EXPECT_EQ(back->voiPixelValues[6], 3600);
    EXPECT_EQ(back->voiBrightnessValues[6], 240);
}

// An empty text field removes its key, even one that was there before, while X-ray keys are left
// alone when the record is not an X-ray image.
TEST_F(SuffixKeys, WriterRemovesEmptyValuesAndSkipsNonXrayKeys) {
    KeyedRecord rec;
    rec.Set("T-FName", "OLD");
    rec.Set("R-Min0", "77");
    // The page count must not carry the writer past the measurement table. The last row is number
    // 989 and is still written.
    rec->pageCount = 5000;  // more pages than measurement rows
    std::strcpy(rec->documentedMeasurements[kMeasurementCount - 1], "last");
    // All 64 bytes are letters, so the writer has to stop at the field size instead of looking for
    // a terminator.
    std::memset(rec->firstName, 'F', sizeof rec->firstName);  // a full field without terminator
    // A negative pixel size is stored as 0. The null time and the empty device count as empty
    // values and leave no key.
    ASSERT_EQ(WriteImageSuffixKeys(-3.0, nullptr, "STILLVIDEO", "", rec.get()), 1);
    EXPECT_EQ(rec.Key("T-FName"), "<absent>");
    EXPECT_EQ(rec.Key("T-VName"), std::string(64, 'F'));
    EXPECT_EQ(rec.Key("T-Abs"), "0");
    EXPECT_EQ(rec.Key("T-BTime"), "<absent>");
    EXPECT_EQ(rec.Key("T-Geraet"), "<absent>");
    EXPECT_EQ(rec.Key("BM989"), "last");
    EXPECT_EQ(rec.Key("R-TYP"), "<absent>");
    EXPECT_EQ(rec.Key("XSht"), "<absent>");
    EXPECT_EQ(rec.Key("R-Min0"), "77");  // left as it was
    // No practice identifier: the workstation's own practice name.
    EXPECT_EQ(rec.Key("T-PraxName"), "Eigene Praxis");
}

// The practice name comes from the table row whose identifier matches exactly, including case, and
// otherwise from the workstation's own settings. An empty institution name leaves the old key in
// place, unlike an empty patient field, which removes it.
TEST_F(SuffixKeys, PracticeNameAndInstitutionFollowTheSettings) {
    struct Case {
        const char* name;
        const char* practiceId;  // nullptr: none in the list
        int controlled;
        const char* institution;
        const char* expectedPractice;
        const char* expectedInstitution;
    } cases[] = {
        {"known practice", "PX1", 0, "Klinik", "Praxis Nord", "Klinik"},
        {"unknown practice", "PX9", 0, "Klinik", "Eigene Praxis", "Klinik"},
        {"case matters", "px1", 0, "Klinik", "Eigene Praxis", "Klinik"},
        {"empty institution leaves the key", nullptr, 0, "", "Eigene Praxis", "before"},
        {"controlled operation leaves both", "PX1", 1, "Klinik", "before", "before"},
    };
    for (const Case& c : cases) {
        KeyedRecord rec;
        // The preset text "before" tells a key the writer left alone from one it rewrote.
        rec.Set("T-PraxName", "before");
        rec.Set("InstitutionName", "before");
        if (c.practiceId) rec.Set("PRAXISKENNUNG", c.practiceId);
        shell::ControlledOperation = c.controlled;
        std::strcpy(shell::Site.institutionName, c.institution);
        WriteImageSuffixKeys(0.0, "1", "2", "3", rec.get());
        EXPECT_EQ(rec.Key("T-PraxName"), c.expectedPractice) << c.name;
        EXPECT_EQ(rec.Key("InstitutionName"), c.expectedInstitution) << c.name;
    }
}

// Over-long values are cut to the field size less the terminator: "12345" becomes "123" in
// birthDay, and 100 letters become 63 in surname. The text arrays have a fixed index for each key,
// for example 4 for the stud-book number.
TEST_F(SuffixKeys, ReaderFillsTextFieldsCutToTheirSizes) {
    KeyedRecord rec;
    rec.Set("T-GTag", "12345");
    rec.Set("T-FName", std::string(100, 'S').c_str());
    rec.Set("SENSITIVITY", "123456789");
    rec.Set("Tier.Zuchtbuchnummer", "ZB-1");
    rec.Set("Mitgliedsnummer", "M-9");
    rec.Set("H-Tel", "0123");
    rec.Set("EUNIT", "uGy");
    rec.Set("BM007", std::string(300, 'm').c_str());
    // The page number counts from 0, so page 2 takes its annotation from WM002 and not from WM000.
    rec->currentPage = 2;
    rec.Set("WM002", "page three");
    rec.Set("WM000", "page one");
    rec.Set("Study-Desc", "Thorax");
    std::strcpy(rec->studyId, "stale");
    ReadImageSuffixKeys(rec.get());
    EXPECT_STREQ(rec->birthDay, "123");
    EXPECT_EQ(std::string(rec->surname), std::string(63, 'S'));
    EXPECT_STREQ(rec->sensitivity, "1234567");
    EXPECT_STREQ(rec->animalTexts[4], "ZB-1");
    EXPECT_STREQ(rec->animalTexts[10], "M-9");
    EXPECT_STREQ(rec->ownerTexts[6], "0123");
    EXPECT_STREQ(rec->EUNIT, "");  // only with an exposure value
    EXPECT_EQ(std::string(rec->documentedMeasurements[7]), std::string(254, 'm'));
    EXPECT_STREQ(rec->pageAnnotation, "page three");
    EXPECT_STREQ(rec->studyDescription, "Thorax");
    EXPECT_STREQ(rec->studyId, "");  // a missing key empties its field

    // With an exposure value in SWERT, a second read of the same list now accepts the unit that
    // the first read left out.
    rec.Set("SWERT", "1.2");
    ReadImageSuffixKeys(rec.get());
    EXPECT_STREQ(rec->EUNIT, "uGy");
}

// A pixel size already in the record wins over the key. Otherwise at most five characters are read
// and the fraction is dropped, so "1234567" gives 12345. The value 70000 exceeds 65535 and gives
// 0; wrapped to 16 bits it would have become 4464.
TEST_F(SuffixKeys, PixelSizeIsReadOnlyIntoAnUncalibratedRecord) {
    struct Case {
        const char* value;
        double before;
        double expected;
    } cases[] = {
        {"85.5", 0.0, 85.0},
        {"85.5", 40.0, 40.0},
        {"1234567", 0.0, 12345.0},  // five characters
        {"70000", 0.0, 0.0},  // beyond the 16-bit count of µm: no calibration, not a wrapped one
    };
    for (const Case& c : cases) {
        KeyedRecord rec;
        rec.Set("T-Abs", c.value);
        rec->pixelSize = c.before;
        ReadImageSuffixKeys(rec.get());
        EXPECT_EQ(rec->pixelSize, c.expected) << c.value;
    }
}

// The source ROENTGEN makes an X-ray image unless the device speaks against it, as US does. A
// still-video image marked RAW counts too, except for CT and MR devices. The device "dlr" is
// replaced by DX, whereas "DLRX" stays as it is.
TEST_F(SuffixKeys, XrayFlagAndDeviceFromSourceAndDevice) {
    struct Case {
        const char* source;
        const char* device;
        const char* type;  // "R-TYP", nullptr absent
        int xray;
        const char* device_after;
    } cases[] = {
        {"ROENTGEN", "CR", nullptr, 1, "CR"},
        {"ROENTGEN", "DX-Detector", nullptr, 1, "DX-Detector"},
        {"ROENTGEN", "MG", nullptr, 1, "MG"},
        {"ROENTGEN", "dlr", nullptr, 1, "DX"},  // read as DX, which counts
        {"ROENTGEN", "DLRX", nullptr, 1, "DLRX"},
        {"ROENTGEN", "US", nullptr, 0, "US"},
        {"STILLVIDEO", "Camera", "RAW", 1, "Camera"},
        {"STILLVIDEO", "CT", "RAW", 0, "CT"},
        {"STILLVIDEO", "MR 3T", "RAWDATA", 0, "MR 3T"},
        {"OPTSCANNER", "CR", nullptr, 0, "CR"},
    };
    for (const Case& c : cases) {
        KeyedRecord rec;
        rec.Set("T-Quelle", c.source);
        rec.Set("T-Geraet", c.device);
        if (c.type) rec.Set("R-TYP", c.type);
        // Starts with the opposite of the expected flag, so the reader has to set it in both
        // directions.
        rec->xray = 1 - c.xray;
        ReadImageSuffixKeys(rec.get());
        EXPECT_EQ(rec->xray, c.xray) << c.source << " " << c.device;
        EXPECT_STREQ(rec->device, c.device_after) << c.source << " " << c.device;
    }
}

TEST_F(SuffixKeys, CollimationAndWindowOnlyForXrayImages) {
    // A complete set of corners becomes its enclosing rectangle.
    {
        KeyedRecord rec;
        for (auto [k, v] : {std::pair{"ZEVO_X0", "300"}, {"ZEVO_Y0", "50"}, {"ZEVO_X1", "20"}, {"ZEVO_Y1", "400"},
                            {"ZEVO_X2", "100"}, {"ZEVO_Y2", "10"}})
            rec.Set(k, v);
        rec.Set("T-Quelle", "ROENTGEN");
        rec.Set("T-Geraet", "DR");
        rec.Set("shutterPolygon", "1,2;3,4");
        rec.Set("R-Min0", "-100");
        rec.Set("R-Max0", "3000");
        rec.Set("R-UseVOI", "0");
        rec.Set("R-PIX00", "9");
        ReadImageSuffixKeys(rec.get());
        // The x values 300, 20 and 100 span 20 to 300, and the y values 50, 400 and 10 span 10 to
        // 400. The three corners stored are (20, 10), (20, 400) and (300, 400).
        const std::int32_t expected[] = {20, 10, 20, 400, 300, 400};
        for (int i = 0; i < kCollimationValues; ++i) EXPECT_EQ(rec->collimation[i], expected[i]) << i;
        EXPECT_EQ(rec->collimationValid, 1);
        EXPECT_STREQ(rec->shutterPolygon, "1,2;3,4");
        EXPECT_EQ(rec->windowMinimum, -100);
        EXPECT_EQ(rec->windowMaximum, 3000);
        EXPECT_EQ(rec->useVoiPoints, 0);
        // With R-UseVOI at 0 the curve points are not taken over, so the 9 in R-PIX00 is ignored.
        EXPECT_EQ(rec->voiPixelValues[0], 0);
    }
    // Five of six keys: no collimation, and the shutter polygon goes.
    {
        KeyedRecord rec;
        for (const char* k : {"ZEVO_X0", "ZEVO_Y0", "ZEVO_X1", "ZEVO_Y1", "ZEVO_X2"}) rec.Set(k, "100");
        rec.Set("R-TYP", "RAW");
        rec.Set("shutterPolygon", "1,2;3,4");
        ReadImageSuffixKeys(rec.get());
        EXPECT_EQ(rec->collimationValid, 0);
        EXPECT_STREQ(rec->shutterPolygon, "");
    }
    // Not an X-ray image: corners unset, window at its defaults.
    {
        KeyedRecord rec;
        rec.Set("ZEVO_X0", "1");
        rec.Set("R-Min0", "500");
        rec.Set("R-Max0", "600");
        rec.Set("shutterPolygon", "5,6");
        // Preset leftovers show that the reader resets the corners and the valid flag, rather than
        // just skipping them.
        rec->collimation[0] = 7;
        rec->collimationValid = 1;
        ReadImageSuffixKeys(rec.get());
        for (std::int32_t c : rec->collimation) EXPECT_EQ(c, -1);
        EXPECT_EQ(rec->collimationValid, 0);
        EXPECT_EQ(rec->windowMinimum, 0);
        EXPECT_EQ(rec->windowMaximum, 65535);
        // The polygon text is kept here, while an X-ray image with an incomplete set of corners
        // loses it.
        EXPECT_STREQ(rec->shutterPolygon, "5,6");
    }
}

TEST_F(SuffixKeys, ShutterTextsCountOnlyUsedParallelograms) {
    KeyedRecord rec;
    // Parallelogram 0 all zero, 1 used in y only, the rest missing from a short text.
    rec.Set("XSht", "000000000000000000000000000000");
    // Fifteen zeros fill the three y values of parallelogram 0, so the final 00001 is the y value
    // of the first corner of parallelogram 1.
    const std::string ySht = std::string(15, '0').append("00001");
    rec.Set("YSht", ySht.c_str());
    // Lies beyond the end of both texts and must be cleared to 0, or the count would include a
    // parallelogram left from before.
    rec->parallelograms[5].p[0] = {9, 9};
    ReadImageSuffixKeys(rec.get());
    EXPECT_EQ(rec->parallelogramCount, 1);
    EXPECT_EQ(rec->savedParallelogramCount, 1);
    EXPECT_EQ(rec->parallelograms[1].p[0].y, 1);  // "00001" at the seventh coordinate
    EXPECT_EQ(rec->parallelograms[5].p[0].x, 0);
}

}  // namespace
