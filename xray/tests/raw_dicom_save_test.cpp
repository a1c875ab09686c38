// Save as DICOM of the raw kinds: an exposure as the station stores it (RRAW through the
// program's own writer) and a 16-bit TIFF, loaded by their readers, are written as DICOM that
// the outside checkers accept, never copied byte for byte; a full disk is a reported failure
// that leaves no file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dicom/save_as_dicom.h"
#include "dicom/tests/dicom_conformance.h"
#include "document/file_type.h"
#include "platform/whole_file.h"
#include "xray/tests/raw_file_fixture.h"

namespace {

namespace fs = std::filesystem;

class RawDicomSaveTest : public rawtest::RawFileTest {
protected:
    void SetUp() override {
        RawFileTest::SetUp();
        shell::ViewerMode = 0;
        fs::create_directories(root_ + "/out");
    }
    void TearDown() override {
        platform::SetTestWriteFailure(0);
        RawFileTest::TearDown();
    }

    static dicom::DicomSaveDialog Answer(const std::string& name) {
        return [name](dicom::DicomSaveDialogRequest* request) {
            request->name = name;
            return true;
        };
    }
};

TEST_F(RawDicomSaveTest, RawExposureAndSixteenBitTiffAreWrittenAsDicom) {
    const struct Case {
        const char* name;
        bool tiff;
        unsigned command;
        unsigned largest;
    } cases[] = {
        {"exposure, 12 bits", false, 32834, 4000},
        {"exposure, 16 bits", false, 32830, 60000},
        {"16-bit TIFF, 12 bits", true, 32834, 4000},
        {"16-bit TIFF, 16 bits", true, 32830, 60000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record r;
        const std::string source = rawtest::LoadRawKind(root_ + "/in", c.tiff, c.largest, r.get());
        // Nothing a raw reader leaves says the file came from DICOM.
        EXPECT_EQ(r->has8BitPlane + r->has16BitPlane + r->has24BitPlane, 0);
        ASSERT_TRUE(dicom::SaveAsDicomEnabled(c.command, r.get()));
        boxes_.Clear();
        const std::string saved = root_ + "/out/image" + std::to_string(n++) + ".dcm";
        ASSERT_EQ(dicom::RunSaveAsDicom(c.command, r.get(), Answer(saved)), 1) << Codes();
        EXPECT_EQ(Codes(), "");
        EXPECT_NE(kvtest::ReadFileBytes(saved), kvtest::ReadFileBytes(source));
        EXPECT_EQ(document::DetectImageFileType(saved.c_str()), document::kFileTypeDicom);
        dicomtest::ExpectConformantDicom(saved, root_);
    }
}

TEST_F(RawDicomSaveTest, AFullDiskIsReportedAndLeavesNoFile) {
    kvtest::SmallDisk disk(64 * 1024);
    const std::string folder = disk.Mounted() ? disk.Path() : root_ + "/out";
    if (!disk.Mounted()) platform::SetTestWriteFailure(1, "full.dcm");
    kvtest::Record r;
    rawtest::LoadRawKind(root_ + "/in", false, 60000, r.get(), 256, 256);  // 128 kB of pixels
    EXPECT_EQ(dicom::RunSaveAsDicom(32830, r.get(), Answer(folder + "/full")), 0);
    EXPECT_NE(Codes().find("12004"), std::string::npos) << Codes();
    EXPECT_FALSE(fs::exists(folder + "/full.dcm"));
    EXPECT_EQ(PartFiles(folder), 0);
}

}  // namespace
