/*
 * Checks how the files of one patient's series are gathered and ordered, and how the identity of a
 * single file is read. A fixture helper writes small DICOM images into one input folder with
 * chosen patient, series and instance values. The tests then hand one path to the code under test
 * and compare file names or output fields.
 */
#include "dicom/series_slices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "platform/paths.h"
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SeriesSlicesTest : public dicomtest::DicomTest {
protected:
    // Every file gets the same patient ID, so only the name tells two patients apart. A null
    // instance leaves that element unset here.
    std::string Slice(const std::string& name, const char* patient, const char* series, const char* instance) {
        fs::create_directories(Path("in"));
        const std::string path = Path("in/" + name);
        EXPECT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, path, [&](DcmDataset* d) {
            d->putAndInsertString(DCM_PatientName, patient);
            d->putAndInsertString(DCM_PatientID, "ID1");
            d->putAndInsertString(DCM_SeriesNumber, series);
            if (instance) d->putAndInsertString(DCM_InstanceNumber, instance);
        }));
        return path;
    }
    static std::string Name(const std::string& path) { return platform::FileNamePart(platform::NormalizeSeparators(path)); }
};

TEST_F(SeriesSlicesTest, TakesTheFirstFilesPatientSortedBySeriesAndInstance) {
    const std::string a = Slice("a.dcm", "Muster^Erika", "2", "1");
    Slice("b.dcm", "Muster^Erika", "1", "7");
    Slice("c.dcm", "Other^Hans", "1", "1");
    Slice("d.dcm", "Muster^Erika", "1", "3");
    const auto files = dicom::SingleImageSeriesFiles(a);
    // The pairs of series and instance are d (1,3), b (1,7) and a (2,1), so the file passed in
    // comes last; c is left out for its other patient name.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(Name(files[0]), "d.dcm");
    EXPECT_EQ(Name(files[1]), "b.dcm");
    EXPECT_EQ(Name(files[2]), "a.dcm");
}

TEST_F(SeriesSlicesTest, IdentityOfAFile) {
    const std::string a = Slice("a.dcm", "Muster^Erika", "4", nullptr);
    // The 77 is a marker that shows whether the read touches an instance number the file lacks.
    std::uint16_t rows, columns, bits, series, instance = 77;
    char kind[256], modality[256], name[256], id[256], birth[256];
    ASSERT_EQ(dicom::ReadDicomSliceIdentity(a.c_str(), &rows, &columns, &bits, kind, modality, name, id, birth, &series,
                                            &instance),
              1);
    EXPECT_STREQ(name, "Muster^Erika");
    EXPECT_EQ(series, 4);
    EXPECT_EQ(instance, 77);  // absent: kept
    EXPECT_GT(rows, 0);
    // A file that does not exist gives 0 here, and an empty list below.
    EXPECT_EQ(dicom::ReadDicomSliceIdentity(Path("none.dcm").c_str(), &rows, &columns, &bits, kind, modality, name, id,
                                            birth, &series, &instance),
              0);
    EXPECT_TRUE(dicom::SingleImageSeriesFiles(Path("none.dcm")).empty());
}

}  // namespace
