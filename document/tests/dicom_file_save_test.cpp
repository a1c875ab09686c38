/*
 * Checks that saving a DICOM file either yields the same bytes as DCMTK's own save or reports
 * failure. One synthetic image builder feeds every test: the first compares the two files and
 * loads the result back, the second makes writes fail through a test seam, the third runs a small
 * disk out of space. The seam's setting outlasts the call that makes it, so it has to be cleared
 * before other files are written.
 */
#include "document/dicom_file_save.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <string>
#include <vector>

#include "platform/testsupport/test_support.h"

namespace {

using kvtest::ReadFileBytes;
using kvtest::TempFolder;
using kvtest::WriteFileBytes;

// A small secondary capture with pixels enough for several stream writes.
void FillImage(DcmFileFormat* file, unsigned side) {
    DcmDataset* ds = file->getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
    ds->putAndInsertString(DCM_PatientName, "Test^Patient");
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(side));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(side));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    std::vector<Uint16> pixels(static_cast<std::size_t>(side) * side);
    // The ramp wraps at 4096, so every value fits the 12 stored bits: pixel 4095 holds 4095 and
    // pixel 4096 holds 0 again.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint16>(i % 4096);
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
}

// Clears the seam when the scope ends, also by an exception, so a failure set here cannot reach a
// later test.
struct SeamReset {
    ~SeamReset() { platform::SetTestWriteFailure(0); }
};

TEST(DicomFileSave, WritesWhatDcmtkWouldAndReadsBack) {
    TempFolder dir;
    DcmFileFormat file;
    FillImage(&file, 64);
    ASSERT_TRUE(document::SaveDicomFile(file, dir / "ours.dcm", EXS_LittleEndianExplicit).good());
    ASSERT_TRUE(file.saveFile((dir / "theirs.dcm").c_str(), EXS_LittleEndianExplicit).good());
    EXPECT_EQ(ReadFileBytes(dir / "ours.dcm"), ReadFileBytes(dir / "theirs.dcm"));
    DcmFileFormat back;
    ASSERT_TRUE(back.loadFile((dir / "ours.dcm").c_str()).good());
    OFString name;
    back.getDataset()->findAndGetOFString(DCM_PatientName, name);
    EXPECT_EQ(std::string(name.c_str()), "Test^Patient");
}

// Wherever the disk fills, the save is a failure and the file already there stays.
TEST(DicomFileSave, AFailedWriteIsAFailureAndKeepsTheOldFile) {
    SeamReset reset;
    for (int failAt : {1, 2, 5}) {
        SCOPED_TRACE(failAt);
        TempFolder dir;
        const std::string path = dir / "image.dcm";
        WriteFileBytes(path, "the good copy");
        DcmFileFormat file;
        FillImage(&file, 256);
        // Set only once the good copy is on disk, so the failure meets the save and not the
        // fixture.
        platform::SetTestWriteFailure(failAt);
        EXPECT_TRUE(document::SaveDicomFile(file, path, EXS_LittleEndianImplicit).bad());
        platform::SetTestWriteFailure(0);
        EXPECT_EQ(ReadFileBytes(path), "the good copy");
    }
}

TEST(DicomFileSave, AFullDiskIsAFailure) {
    // Half of what the 256 x 256 image needs for its pixels alone, so the save cannot fit.
    kvtest::SmallDisk disk(64 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "this test may not mount a tmpfs; the seam case covers the save";
    DcmFileFormat file;
    FillImage(&file, 256);  // 128 kB of pixels
    EXPECT_TRUE(document::SaveDicomFile(file, disk / "image.dcm").bad());
    EXPECT_FALSE(platform::PathExists(disk / "image.dcm"));
}

}  // namespace
