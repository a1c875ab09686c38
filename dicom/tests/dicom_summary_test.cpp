/*
 * Writes small DICOM files and reads them back through the summary readers and the slice reader,
 * comparing what comes out with fixed expectations. Each test hands Write an image shape and a
 * step that adds attributes, then passes the returned path to Summary or Info. These two hold the
 * output arguments and are filled beforehand with values no correct result has, so an output the
 * reader forgot to set shows up as a failure. Most tests run a table of cases, where a null text
 * means the attribute is not added.
 */
#include "dicom/dicom_summary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"

namespace {

using dicomtest::ImageSpec;
using dicomtest::Kind;
using dicomtest::Syntax;
using Extra = std::function<void(DcmDataset*)>;

// Holds the nine texts of the longer summary reader, in the order of its arguments.
struct Summary {
    char kind[256], modality[256], studyDate[256], patientName[256], patientId[256], birthDate[256],
        description[256], referringPhysician[256], responsiblePerson[256];
    int Read(const std::string& path) {
        // Leaves no terminator in any buffer, so a text the reader skips cannot pass for an empty
        // one. Clearing the whole object works because it holds nothing but char arrays; a member
        // with a constructor, such as std::string, would be destroyed by it.
        std::memset(this, 'x', sizeof *this);
        return dicom::ReadDicomSummaryExt(path.c_str(), kind, modality, studyDate, patientName, patientId, birthDate,
                                          description, referringPhysician, responsiblePerson);
    }
};

// Holds the outputs of the slice reader. The numbers get their start values from the initialisers
// and not from Read, so use a fresh object for each file, or a value left from the previous file
// could pass as a result.
struct Info {
    char patientId[256], birthDate[256], frameOfReference[256];
    // One and not zero, because a failed read is expected to give zeros and has to write them
    // itself.
    std::uint16_t series = 1, instance = 1, rows = 1, columns = 1, bits = 1;
    double pos[3] = {1, 1, 1}, row[3] = {1, 1, 1}, col[3] = {1, 1, 1};
    double heightMm = 1, widthMm = 1;
    // Neither 0 nor 1, the two answers the tests expect, so an answer that was never written is
    // noticed.
    int localiser = 7;
    int Read(const std::string& path) {
        std::memset(patientId, 'x', sizeof patientId);
        std::memset(birthDate, 'x', sizeof birthDate);
        std::memset(frameOfReference, 'x', sizeof frameOfReference);
        return dicom::ReadDicomImageInfo(path.c_str(), patientId, birthDate, frameOfReference, &series, &instance,
                                         &rows, &columns, &bits, &pos[0], &pos[1], &pos[2], &row[0], &row[1],
                                         &row[2], &col[0], &col[1], &col[2], &heightMm, &widthMm, &localiser);
    }
};

class DicomSummaryTest : public dicomtest::DicomTest {
protected:
    // Returns the path of a new file. A failed write is reported with EXPECT_TRUE because the
    // ASSERT macros return without a value and so compile only in void functions; the test then
    // goes on and fails at its read.
    std::string Write(const ImageSpec& shape, const Extra& extra, Syntax syntax = Syntax::kExplicit) {
        // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none,
        // when a text is put in front of a temporary.
        const std::string path = Path(std::string("s").append(std::to_string(count++)) + ".dcm");
        EXPECT_TRUE(dicomtest::WriteImage(shape, syntax, path, extra));
        return path;
    }
    // Numbers the files s0.dcm, s1.dcm and so on, so the cases of one test do not overwrite each
    // other. GoogleTest builds a new fixture object for each test, which starts again at 0.
    int count = 0;
};

// The overview row: kind by the preamble, the date rule, the description rule, the plain
// texts of both readers.
TEST_F(DicomSummaryTest, SummaryRowFollowsTheDateAndDescriptionRules) {
    // The texts from studyDate to bodyPart go into the file; kind, date and description are what
    // both readers should make of them.
    struct Case {
        const char* name;
        Syntax syntax;
        const char* studyDate;
        const char* study;
        const char* series;
        const char* bodyPart;
        const char* kind;
        const char* date;
        const char* description;
    };
    // The dots drop out of "1998.05.07", and "20110624134502" is cut to its first eight digits. A
    // study description wins over the body part and takes the series description behind it:
    // "Thorax, pa". Without one the body part stands alone, and a series description by itself
    // gives an empty text.
    const Case cases[] = {
        {"dotted date", Syntax::kExplicit, "1998.05.07", "Thorax", "pa", "CHEST", "DICOM IMAGE", "19980507",
         "Thorax, pa"},
        {"long date", Syntax::kExplicit, "20110624134502", "Thorax", nullptr, nullptr, "DICOM IMAGE", "20110624",
         "Thorax"},
        {"body part", Syntax::kExplicit, "20110624", nullptr, "pa", "CHEST", "DICOM IMAGE", "20110624", "CHEST"},
        {"nothing", Syntax::kExplicit, nullptr, nullptr, "pa", nullptr, "DICOM IMAGE", "", ""},
        {"ACR-NEMA", Syntax::kAcrNema, "1998.05.07", "Hand", nullptr, nullptr, "ACR-NEMA IMAGE", "19980507", "Hand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write({Kind::kMono8, 4, 4}, [&](DcmDataset* ds) {
            if (c.studyDate) ds->putAndInsertString(DCM_StudyDate, c.studyDate);
            if (c.study) ds->putAndInsertString(DCM_StudyDescription, c.study);
            if (c.series) ds->putAndInsertString(DCM_SeriesDescription, c.series);
            if (c.bodyPart) ds->putAndInsertString(DCM_BodyPartExamined, c.bodyPart);
            ds->putAndInsertString(DCM_Modality, "CR");
            ds->putAndInsertString(DCM_PatientName, "Doe^John");
            ds->putAndInsertString(DCM_PatientID, "4711");
            ds->putAndInsertString(DCM_PatientBirthDate, "1970.03.21");
            ds->putAndInsertString(DCM_ReferringPhysicianName, "Smith");
            ds->putAndInsertString(DCM_ResponsiblePerson, "Owner^Olga");
        }, c.syntax);
        Summary s;
        ASSERT_EQ(s.Read(path), 1);
        EXPECT_STREQ(s.kind, c.kind);
        EXPECT_STREQ(s.studyDate, c.date);
        EXPECT_STREQ(s.description, c.description);
        EXPECT_STREQ(s.modality, "CR");
        EXPECT_STREQ(s.patientName, "Doe^John");
        EXPECT_STREQ(s.patientId, "4711");
        EXPECT_STREQ(s.birthDate, "19700321");
        EXPECT_STREQ(s.referringPhysician, "Smith");
        EXPECT_STREQ(s.responsiblePerson, "Owner^Olga");

        // The shorter reader has no responsible person and fills eight texts in the same order, so
        // index 0 is the kind and index 6 the description.
        char t[9][256];
        std::memset(t, 'x', sizeof t);
        ASSERT_EQ(dicom::ReadDicomSummary(path.c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]), 1);
        EXPECT_STREQ(t[0], c.kind);
        EXPECT_STREQ(t[6], c.description);
    }
}

// A file that is missing or no DICOM gives 0 with the texts emptied (the kind may be set).
TEST_F(DicomSummaryTest, UnreadableFilesGiveZero) {
    Summary s;
    EXPECT_EQ(s.Read(Path("missing.dcm")), 0);
    // Read filled these with 'x', so an empty text here proves that the reader wrote a terminator
    // even though it found no file.
    for (const char* text : {s.kind, s.modality, s.studyDate, s.patientName, s.patientId, s.birthDate,
                             s.description, s.referringPhysician, s.responsiblePerson})
        EXPECT_STREQ(text, "");
    Info info;
    EXPECT_EQ(info.Read(Path("missing.dcm")), 0);
    EXPECT_STREQ(info.patientId, "");
    EXPECT_EQ(info.rows, 0);
    EXPECT_EQ(info.heightMm, 0.0);
    EXPECT_EQ(info.localiser, 0);
}

// Height and width in mm from the spacing of highest precedence: rows by the row spacing,
// columns by the column spacing when there is one.
TEST_F(DicomSummaryTest, SliceSizeFollowsTheSpacing) {
    // The three spacings are file texts, where one backslash separates the row value from the
    // column value; height and width are the expected millimetres.
    struct Case {
        const char* spatial;
        const char* imager;
        const char* pixel;
        double height, width;
    };
    // For 512 rows and 400 columns, "0.5\0.6" gives 512 * 0.5 = 256 and 400 * 0.6 = 240. A single
    // value serves both directions (256 and 200), and a spacing of 0 or none counts as 1 mm. The
    // last three rows show the precedence: pixel spacing before imager spacing before spatial
    // resolution, so 0.2 and 0.3 win and give 102.4 and 120.
    const Case cases[] = {
        {nullptr, nullptr, "0.5\\0.6", 256.0, 240.0},
        {nullptr, nullptr, "0.5", 256.0, 200.0},
        {nullptr, nullptr, "0", 512.0, 400.0},
        {nullptr, nullptr, nullptr, 512.0, 400.0},
        {"0.25", "0.1\\0.1", nullptr, 51.2, 40.0},
        {"0.25", nullptr, nullptr, 128.0, 100.0},
        {"0.25", "0.1\\0.1", "0.2\\0.3", 102.4, 120.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spatial ? c.spatial : "-") + " " + (c.imager ? c.imager : "-") + " " +
                     (c.pixel ? c.pixel : "-"));
        // The shape takes the columns first and then the rows, as the checks for 512 rows and 400
        // columns below confirm.
        const std::string path = Write({Kind::kMono8, 400, 512}, [&](DcmDataset* ds) {
            if (c.spatial) ds->putAndInsertString(DCM_SpatialResolution, c.spatial);
            if (c.imager) ds->putAndInsertString(DCM_ImagerPixelSpacing, c.imager);
            if (c.pixel) ds->putAndInsertString(DCM_PixelSpacing, c.pixel);
        });
        Info info;
        // A failed ASSERT leaves the whole test, so the remaining cases do not run after it.
        ASSERT_EQ(info.Read(path), 1);
        EXPECT_EQ(info.rows, 512);
        EXPECT_EQ(info.columns, 400);
        // Products such as 512 * 0.1 are not exact in binary, hence the comparison that allows a
        // few units in the last place.
        EXPECT_DOUBLE_EQ(info.heightMm, c.height);
        EXPECT_DOUBLE_EQ(info.widthMm, c.width);
    }
}

// The localiser words in image type, series description or protocol name of five or more
// characters, in any case.
TEST_F(DicomSummaryTest, LocaliserWords) {
    struct Case {
        const char* imageType;
        const char* series;
        const char* protocol;
        int localiser;
    };
    // One matching text out of the three is enough, and the word may stand inside a longer one, as
    // in "CT TOPOGRAM 1.0". "local" has just the five characters needed, while "scou" with four is
    // passed over.
    const Case cases[] = {
        {nullptr, "CT TOPOGRAM 1.0", nullptr, 1},
        {"ORIGINAL\\PRIMARY\\LOCALIZER", nullptr, nullptr, 1},
        {nullptr, nullptr, "Scout view", 1},
        {nullptr, "Scanogram", nullptr, 1},
        {nullptr, nullptr, "POSDISPLAY", 1},
        {nullptr, "chest survey", nullptr, 1},
        {nullptr, nullptr, "local", 1},
        {nullptr, nullptr, "scou", 0},
        {"ORIGINAL\\PRIMARY\\AXIAL", "Abdomen 5.0", "Routine", 0},
        {nullptr, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.imageType ? c.imageType : "-") + " " + (c.series ? c.series : "-") + " " +
                     (c.protocol ? c.protocol : "-"));
        const std::string path = Write({Kind::kMono8, 4, 4}, [&](DcmDataset* ds) {
            if (c.imageType) ds->putAndInsertString(DCM_ImageType, c.imageType);
            if (c.series) ds->putAndInsertString(DCM_SeriesDescription, c.series);
            if (c.protocol) ds->putAndInsertString(DCM_ProtocolName, c.protocol);
        });
        Info info;
        ASSERT_EQ(info.Read(path), 1);
        EXPECT_EQ(info.localiser, c.localiser);
    }
}

// Bits allocated, colour and the sizes that make a slice unusable.
TEST_F(DicomSummaryTest, ColourAndUnusableSlices) {
    // Here result is the reader's return value, 1 for a usable slice and 0 for one that is
    // refused.
    struct Case {
        const char* name;
        ImageSpec shape;
        const char* photometric;
        int result;
        int bits;
    };
    // RGB counts its three samples of 8 bits as 24, and 12-bit pixels count as the 16 bits they
    // occupy. The shapes of the last two rows are 4 columns by 1 row and 1 column by 4 rows; a
    // single row or column is refused.
    const Case cases[] = {
        {"RGB", {Kind::kRgb, 4, 4}, nullptr, 1, 24},
        {"lower-case monochrome2", {Kind::kMono8, 4, 4}, "monochrome2", 1, 8},
        {"16 bits", {Kind::kUnsigned12, 4, 4}, nullptr, 1, 16},
        {"one row", {Kind::kMono8, 4, 1}, nullptr, 0, 8},
        {"one column", {Kind::kMono8, 1, 4}, nullptr, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.shape, [&](DcmDataset* ds) {
            if (c.photometric) ds->putAndInsertString(DCM_PhotometricInterpretation, c.photometric);
            ds->putAndInsertString(DCM_PatientID, "4711");
            ds->putAndInsertString(DCM_SeriesNumber, "3");
            ds->putAndInsertString(DCM_InstanceNumber, "12");
        });
        Info info;
        // Not an ASSERT, because the checks below also hold for a refused slice: its bits, patient
        // ID and series number are filled in although the result is 0.
        EXPECT_EQ(info.Read(path), c.result);
        EXPECT_EQ(info.bits, c.bits);
        EXPECT_STREQ(info.patientId, "4711");
        EXPECT_EQ(info.series, 3);
    }
    // The 4 by 4 shape is usable in the cases above, so the 0 expected here comes from the deleted
    // attribute alone.
    const std::string noBits = Write({Kind::kMono8, 4, 4}, [](DcmDataset* ds) { ds->findAndDeleteElement(DCM_BitsAllocated); });
    Info info;
    EXPECT_EQ(info.Read(noBits), 0);
}

// Identity and geometry of a slice: numbers from their decimal texts, position and
// orientation values (missing ones 0), the birth date rule.
TEST_F(DicomSummaryTest, SliceIdentityAndGeometry) {
    const std::string path = Write({Kind::kUnsigned12, 8, 6}, [](DcmDataset* ds) {
        ds->putAndInsertString(DCM_PatientID, "A-17");
        ds->putAndInsertString(DCM_PatientBirthDate, "1970.03.21");
        ds->putAndInsertString(DCM_FrameOfReferenceUID, "1.2.3.4");
        // Too large for the 16-bit output, which keeps the value modulo 65536: 70001 - 65536 =
        // 4465. The instance number -2 becomes 65534 in the same way.
        ds->putAndInsertString(DCM_SeriesNumber, "70001");
        ds->putAndInsertString(DCM_InstanceNumber, "-2");
        ds->putAndInsertString(DCM_ImagePositionPatient, "-125.5\\10\\-300.25");
        // Five of the six values: the first three fill row, the next two col[0] and col[1]. The
        // sixth is absent, so col[2] has to change from its start value 1 to 0.
        ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\0.5");
    });
    Info info;
    ASSERT_EQ(info.Read(path), 1);
    EXPECT_STREQ(info.patientId, "A-17");
    EXPECT_STREQ(info.birthDate, "19700321");
    EXPECT_STREQ(info.frameOfReference, "1.2.3.4");
    EXPECT_EQ(info.series, static_cast<std::uint16_t>(70001));
    EXPECT_EQ(info.instance, static_cast<std::uint16_t>(-2));
    EXPECT_EQ(info.rows, 6);
    EXPECT_EQ(info.columns, 8);
    EXPECT_EQ(info.bits, 16);
    EXPECT_DOUBLE_EQ(info.pos[0], -125.5);
    EXPECT_DOUBLE_EQ(info.pos[1], 10.0);
    EXPECT_DOUBLE_EQ(info.pos[2], -300.25);
    EXPECT_DOUBLE_EQ(info.row[0], 1.0);
    EXPECT_DOUBLE_EQ(info.row[1], 0.0);
    EXPECT_DOUBLE_EQ(info.row[2], 0.0);
    EXPECT_DOUBLE_EQ(info.col[0], 0.0);
    EXPECT_DOUBLE_EQ(info.col[1], 0.5);
    EXPECT_DOUBLE_EQ(info.col[2], 0.0);
    EXPECT_EQ(info.localiser, 0);
}

}  // namespace
