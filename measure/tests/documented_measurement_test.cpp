// The documented measurement value: its parse, its text forms and where a stored value goes.
#include <gtest/gtest.h>

#include <string>

#include "base/suffix_block.h"
#include "document/image_record.h"
#include "measure/documented_measurement.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

// A value holds six groups of six fields. The table checks the first group field by field and the
// rest only through presentGroups.
struct ParseCase {
    const char* name;
    std::string value;
    bool valid;
    int type;
    int group0[6];
    int presentGroups;
};

// A value is the prefix "&#m", two digits for the type and then fields of five digits each.
// Anything without that exact prefix, also in upper case, is invalid and leaves type, fields and
// group count at 0.
TEST(DocumentedMeasurementParse, Table) {
    // The short form has 5 + 20 + 10 + 60 = 95 characters, the long one 185. Both hold 10, 20, 30
    // and 40 in the first group and zeros after it, and the groups of zeros do not count as
    // present.
    std::string shortHip = "&#m01" + std::string("00010000200003000040") + "0000000000" + std::string(60, '0');
    std::string longHip = shortHip + std::string(90, '0');
    // Two groups of sevens and four of zeros, 5 + 36 * 5 = 185 characters, so two groups are
    // present.
    std::string space = "&#m00";
    for (int g = 0; g < 6; ++g)
        for (int k = 0; k < 6; ++k) space += g < 2 ? "00007" : "00000";
    const ParseCase cases[] = {
        {"35 characters", "&#m01000100002000030000400000000000", true, 1, {10, 20, 30, 40, 0, 0}, 1},
        {"short form", shortHip, true, 1, {10, 20, 30, 40, 0, 0}, 1},
        {"long form", longHip, true, 1, {10, 20, 30, 40, 0, 0}, 1},
        {"space two lines", space, true, 0, {7, 7, 7, 7, 7, 7}, 2},
        {"field cut by the end", "&#m0300012000", true, 3, {12, 0, 0, 0, 0, 0}, 1},
        {"non-digits read 0", "&#m02ab12300400", true, 2, {0, 400, 0, 0, 0, 0}, 1},
        {"plain comment", "Knee left", false, 0, {0, 0, 0, 0, 0, 0}, 0},
        {"upper case prefix", "&#M0100010", false, 0, {0, 0, 0, 0, 0, 0}, 0},
        {"empty", "", false, 0, {0, 0, 0, 0, 0, 0}, 0},
    };
    // In the cut value "00012" reads 12 and the remaining "000" reads 0. In the one with letters
    // "ab123" reads 0 as a whole, and the next field is still found at its place and reads 400.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const measure::DocumentedMeasurement m = measure::ParseDocumentedMeasurement(c.value.c_str());
        EXPECT_EQ(m.valid, c.valid);
        EXPECT_EQ(m.type, c.type);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(m.fields[0][k], c.group0[k]) << k;
        EXPECT_EQ(m.presentGroups, c.presentGroups);
    }
}

// For type 4 two fields of five digits give the place, 00012 and 00034, and everything after them
// is the remark.
TEST(DocumentedMeasurementParse, TextRemark) {
    const auto m = measure::ParseDocumentedMeasurement("&#m040001200034Hello");
    EXPECT_EQ(m.type, 4);
    EXPECT_EQ(m.remarkX, 12);
    EXPECT_EQ(m.remarkY, 34);
    EXPECT_EQ(m.remark, "Hello");
}

TEST(DocumentedMeasurementParse, ReadsNoFurtherThanTheReadersBuffer) {
    // A value longer than 254 characters (edited file) is read as cut at the buffer.
    const std::string value = "&#m04" + std::string("0000100002") + std::string(400, 'x');
    const auto m = measure::ParseDocumentedMeasurement(value.c_str());
    EXPECT_EQ(m.remark.size(), 254u - 15u);
}

TEST(DocumentedMeasurementFormat, LengthsAndRoundTrip) {
    int fields[6][6] = {{10, 20, 30, 40, 0, 0}};
    const std::string hip = measure::FormatDocumentedMeasurement(1, fields);
    // Type 1 writes three groups, 5 + 3 * 30 = 95 characters; type 0 below writes all six, 185
    // characters.
    EXPECT_EQ(hip.size(), 95u);
    EXPECT_EQ(hip.substr(0, 25), "&#m0100010000200003000040");
    // The largest number five digits can hold, put in the very last field. Groups 0 and 5 are then
    // present, and the count of 2 shows that present groups are counted wherever they stand.
    fields[5][5] = 99999;
    const std::string space = measure::FormatDocumentedMeasurement(0, fields);
    EXPECT_EQ(space.size(), 185u);
    const auto back = measure::ParseDocumentedMeasurement(space.c_str());
    EXPECT_EQ(back.fields[5][5], 99999);
    EXPECT_EQ(back.presentGroups, 2);
    EXPECT_EQ(measure::FormatTextRemark(12, 34, "Hello"), "&#m040001200034Hello");
    // The page number is padded to three digits.
    EXPECT_EQ(measure::MeasurementKey(7), "BM007");
}

// A value may also go to the series record behind the global shell::pVData, so the fixture points
// that at a record of its own.
class StoreMeasurement : public ::testing::Test {
protected:
    void SetUp() override {
        document::InitImageRecord(&record);
        document::InitImageRecord(&series);
        savedSeries = shell::pVData;
        savedMode = shell::OperatingMode;
        savedSubMode = shell::OperatingSubMode;
        shell::pVData = &series;
    }
    void TearDown() override {
        // The global is put back before series is released, so it does not go on pointing at a
        // released record.
        shell::pVData = savedSeries;
        shell::OperatingMode = savedMode;
        shell::OperatingSubMode = savedSubMode;
        document::ReleaseImageRecord(&record);
        document::ReleaseImageRecord(&series);
    }
    ImageRecord record, series;
    ImageRecord* savedSeries = nullptr;
    int savedMode = 0, savedSubMode = 0;
};

// A value is kept twice in a record, under its key in the suffix list and in the
// documentedMeasurements array, and both must agree. In X-ray mode, sub-mode 2 writes the same
// pair to the series record and sub-mode 0 leaves that one empty.
TEST_F(StoreMeasurement, ModeDecidesWhetherTheSeriesRecordGetsACopy) {
    const struct {
        int subMode;
        bool inSeries;
    } cases[] = {{0, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subMode);
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = c.subMode;
        const std::string value = measure::FormatTextRemark(1, 2, "Note");
        ASSERT_EQ(measure::StoreDocumentedMeasurement(&record, 3, value.c_str()), 1);
        EXPECT_EQ(measure::ReadDocumentedMeasurement(&record, 3), value);
        EXPECT_STREQ(record.documentedMeasurements[3], value.c_str());
        EXPECT_EQ(measure::ReadDocumentedMeasurement(&series, 3), c.inSeries ? value : "");
        EXPECT_STREQ(series.documentedMeasurements[3], c.inSeries ? value.c_str() : "");

        // Clearing runs under the same mode as storing and must remove both forms from both
        // records. It also leaves them empty for the next case.
        ASSERT_EQ(measure::ClearDocumentedMeasurement(&record, 3), 1);
        EXPECT_EQ(kv::SuffixFindKey(record.suffixList, "BM003"), -1);
        EXPECT_STREQ(record.documentedMeasurements[3], "");
        EXPECT_EQ(kv::SuffixFindKey(series.suffixList, "BM003"), -1);
        EXPECT_STREQ(series.documentedMeasurements[3], "");
    }
}

// Page 0 first holds a text remark of type 4, then a value of type 0. Reading back type 0 shows
// that the new value took the place of the old one.
TEST_F(StoreMeasurement, AnyTypeReplacesAnyType) {
    measure::StoreDocumentedMeasurement(&record, 0, "&#m040000100001Note");
    int fields[6][6] = {{5, 5, 9, 9, 0, 0}};
    measure::StoreDocumentedMeasurement(&record, 0, measure::FormatDocumentedMeasurement(0, fields).c_str());
    EXPECT_EQ(measure::ParseDocumentedMeasurement(measure::ReadDocumentedMeasurement(&record, 0).c_str()).type, 0);
}

// The mode is X-ray, yet page 990 goes to the suffix list alone. The loop goes through the whole
// array to show that the value did not land in another page's entry.
TEST_F(StoreMeasurement, PagesFrom990HaveTheKeyOnly) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeStoeFiles;
    ASSERT_EQ(measure::StoreDocumentedMeasurement(&record, 990, "&#m040000100001Late"), 1);
    EXPECT_EQ(measure::ReadDocumentedMeasurement(&record, 990), "&#m040000100001Late");
    EXPECT_EQ(measure::MeasurementKey(990), "BM990");
    for (int i = 0; i < kMeasurementCount; ++i) ASSERT_STREQ(record.documentedMeasurements[i], "") << i;
}

}  // namespace
