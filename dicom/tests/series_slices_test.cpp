#include "dicom/series_slices.h"

#include "dicom_services/series_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "platform/paths.h"
#include "shell/start_word.h"
#include "shell/settings_startup.h"
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SeriesSlicesTest : public dicomtest::DicomTest {
protected:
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
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(Name(files[0]), "d.dcm");
    EXPECT_EQ(Name(files[1]), "b.dcm");
    EXPECT_EQ(Name(files[2]), "a.dcm");
}

TEST_F(SeriesSlicesTest, IdentityOfAFile) {
    const std::string a = Slice("a.dcm", "Muster^Erika", "4", nullptr);
    std::uint16_t rows, columns, bits, series, instance = 77;
    char kind[256], modality[256], name[256], id[256], birth[256];
    ASSERT_EQ(dicom::ReadDicomSliceIdentity(a.c_str(), &rows, &columns, &bits, kind, modality, name, id, birth, &series,
                                            &instance),
              1);
    EXPECT_STREQ(name, "Muster^Erika");
    EXPECT_EQ(series, 4);
    EXPECT_EQ(instance, 77);  // absent: kept
    EXPECT_GT(rows, 0);
    EXPECT_EQ(dicom::ReadDicomSliceIdentity(Path("none.dcm").c_str(), &rows, &columns, &bits, kind, modality, name, id,
                                            birth, &series, &instance),
              0);
    EXPECT_TRUE(dicom::SingleImageSeriesFiles(Path("none.dcm")).empty());
}

TEST_F(SeriesSlicesTest, LoadSeriesRefusesGzipAndOpensWithSeriesMode) {
    std::vector<std::string> opened;
    int arranged = 0;
    std::string chosen;
    dicom::SeriesOpenHooks hooks;
    hooks.chooseFile = [&](const std::string&, std::string* out) {
        *out = chosen;
        return !chosen.empty();
    };
    hooks.open = [&](const char* p) { opened.push_back(p); };
    hooks.arrange = [&] { ++arranged; };
    std::ofstream(Path("packed.gz"), std::ios::binary) << "\x1f\x8b\x08rest";
    chosen = Path("packed.gz");
    dicom::RunLoadDicomSeries(hooks);
    EXPECT_NE(BoxTexts().find("12399"), std::string::npos);
    EXPECT_TRUE(opened.empty());
    chosen = Slice("a.dcm", "Muster^Erika", "1", "1");
    dicom::RunLoadDicomSeries(hooks);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(app::OpenMode, 3);
    chosen.clear();
    dicom::RunLoadDicomSeries(hooks);  // cancelled: arranged all the same
    EXPECT_EQ(arranged, 2);
    app::OpenMode = 0;
    for (int mode : {5, 10}) {
        app::OperatingMode = mode;
        chosen = Path("in/a.dcm");
        dicom::RunLoadDicomSeries(hooks);
        EXPECT_EQ(opened.size(), 1u) << mode;
        EXPECT_TRUE(dicom::LoadDicomSeriesEnabled(false)) << mode;
    }
    app::OperatingMode = 16;
    EXPECT_FALSE(dicom::LoadDicomSeriesEnabled(true));
}

TEST_F(SeriesSlicesTest, CollectionPagesOpenAndTheirFolderGoesButNeverTomoinItself) {
    fs::create_directories(Path("tomoin/ser3.zqd"));
    std::ofstream(Path("tomoin/ser3.zqd/IMG00000")) << "x";
    std::ofstream(Path("tomoin/keep.dcm")) << "k";
    std::vector<std::string> opened;
    dicom::SeriesOpenHooks hooks;
    hooks.open = [&](const char* p) { opened.push_back(p); };
    for (const char* name : {"", "..", "."}) {
        EXPECT_EQ(dicom::OpenCollectionAsSingleImages({}, name, hooks), 0);
        EXPECT_TRUE(fs::exists(Path("tomoin/keep.dcm"))) << name;
    }
    EXPECT_EQ(dicom::OpenCollectionAsSingleImages({Path("tomoin/ser3.zqd/IMG00000"), ""}, "ser3.zqd", hooks), 1);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(fs::exists(Path("tomoin/ser3.zqd")));
    EXPECT_TRUE(fs::exists(Path("tomoin/keep.dcm")));
}

TEST_F(SeriesSlicesTest, ReloadingAsSeriesNeedsADicomImageNotLoadedAsSeries) {
    kvtest::Record r;
    EXPECT_FALSE(dicom::ReloadDicomSeriesEnabled(r.get()));
    r->has16BitPlane = 1;
    EXPECT_TRUE(dicom::ReloadDicomSeriesEnabled(r.get()));
    r->dicomSeries = 1;
    EXPECT_FALSE(dicom::ReloadDicomSeriesEnabled(r.get()));
    std::string opened;
    dicom::SeriesOpenHooks hooks;
    hooks.open = [&](const char* p) { opened = p; };
    dicom::OpenAsDicomSeries(Path("a.dcm"), hooks);
    EXPECT_EQ(opened, Path("a.dcm"));
    EXPECT_EQ(app::OpenMode, 3);
    app::OpenMode = 0;
}

}  // namespace
