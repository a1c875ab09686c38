/*
 * Tests how a small JPEG is appended to an image file and recorded in suffix keys: Bild1 holds its
 * offset and Laenge1 its length. The picture comes from the record's display image (RNT), from a
 * picture file (Vid) or from a DICOM file through a separate converter program (DCM). Each test
 * works on a dummy file of 5000 bytes in a temporary root folder, which also takes the protocol
 * log. When no thumbnail can be made, the file and keys must stay as they were. The thumbnail has
 * to be added before the suffix block is written behind it.
 */
#include "document/thumbnails.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "document/image_record.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

namespace fs = std::filesystem;

// Owns a suffix list that belongs to no image record and frees it even when a failed ASSERT leaves
// the test early.
struct ThumbList {
    kv::SuffixList l;
    ~ThumbList() { kv::SuffixFree(&l); }
};

class ThumbnailTest : public ::testing::Test {
protected:
    // The root folder is set first because the log and the converter are looked for below it. The
    // proto folder must exist before the log can be read from it. Controlled operation is on,
    // since the DCM and Vid functions do nothing without it.
    void SetUp() override {
        shell::SetRootFolder(dir.Path());
        platform::SetCurrentFolder(dir.Path());
        fs::create_directories(dir / "proto");
        platform::SetTimeScale(1000);
        platform::ResetSleepCount();
        savedControlled = shell::ControlledOperation;
        savedPolygon = shell::ToolWindows.polygonShutter;
        shell::ControlledOperation = 1;
        shell::ToolWindows.polygonShutter = 0;
        image = dir / "image.stoe";
        // The content is no real picture: the thumbnail functions only append to this file. Its
        // 5000 bytes fix the offset expected for the thumbnail.
        kvtest::WriteFileBytes(image, std::string(5000, 'D'));
    }
    void TearDown() override {
        shell::ControlledOperation = savedControlled;
        shell::ToolWindows.polygonShutter = savedPolygon;
        platform::SetTimeScale(0);
        shell::SetRootFolder("");
    }

    // A log that was never created reads as empty text, so a test can check that nothing was
    // logged.
    std::string Log() const {
        const std::string p = dir / "proto/kolvanto.pro";
        return fs::exists(p) ? kvtest::ReadFileBytes(p) : std::string();
    }
    static std::string Key(const kv::SuffixList* list, const char* key) {
        char v[64] = {};
        return kv::SuffixGet(list, key, v, sizeof v) > 0 ? std::string(v) : std::string("<none>");
    }
    // Width and height of the JPEG the keys point at; also checks that it is a whole JPEG.
    void ThumbAt(const kv::SuffixList* list, int* w, int* h) const {
        const std::string bytes = kvtest::ReadFileBytes(image);
        const long off = std::stol(Key(list, "Bild1")), len = std::stol(Key(list, "Laenge1"));
        ASSERT_EQ(Key(list, "Bildanzahl"), "1");
        ASSERT_EQ(Key(list, "Bildtyp1"), "T-JPG");
        ASSERT_EQ(off, 5000);
        ASSERT_LE(off + len, static_cast<long>(bytes.size()));
        const std::string jpeg = bytes.substr(off, len);
        // A JPEG stream starts with FF D8 and ends with FF D9. Checking both at the recorded
        // offset and length proves that the two keys enclose exactly the picture.
        ASSERT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
        imaging::ImageHandle t = 0;
        // A failure here leaves only this helper; the caller's width and height then stay 0 and
        // its own comparisons fail too.
        ASSERT_EQ(imaging::LoadPage(jpeg.data(), jpeg.size(), 1, &t), imaging::kOk);
        int bpp = 0;
        imaging::GetImageSize(t, w, h, &bpp);
        imaging::DeleteImage(t);
    }
    // Puts a blank picture into the record, which is where AddThumbnailRNT takes its pixels from.
    void ShowImage(kvtest::Record& rec, int w, int h, int bpp = 8) {
        ASSERT_EQ(imaging::CreateImage(w, h, bpp, &rec->displayImage), imaging::kOk);
    }

    kvtest::TempFolder dir;
    std::string image;
    int savedControlled = 0, savedPolygon = 0;
};

// The longer side becomes 400 and the other follows in proportion, so 2000 by 1500 gives 400 by
// 300, and the smaller 100 by 50 is enlarged to 400 by 200. For 5000 by 3 the short side would be
// 0.24 and is raised to 1.
TEST_F(ThumbnailTest, SizeKeepsProportionsAndAtLeastOnePixel) {
    struct Case {
        int w, h, tw, th;
    } cases[] = {{2000, 1500, 400, 300}, {1500, 2000, 300, 400}, {400, 400, 400, 400},
                 {100, 50, 400, 200}, {5000, 3, 400, 1}, {3, 5000, 1, 400}};
    for (const Case& c : cases) {
        int tw = 0, th = 0;
        document::ThumbnailSize(c.w, c.h, &tw, &th);
        EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
    }
}

TEST_F(ThumbnailTest, RntCropsToCollimationOrTakesTheWholeImage) {
    // The corners (100, 100), (1100, 100) and (100, 600) enclose 1000 by 500 pixels, which scale
    // to 400 by 200. One negative corner or the no-crop flag selects the whole image. In the
    // polygon case the rectangle would reach past the 1000-pixel width; moved to 0,0 it fits the
    // image exactly.
    struct Case {
        const char* name;
        int w, h;
        std::int32_t corners[6];
        int noCrop, polygon;
        int tw, th;
    } cases[] = {
        {"landscape, corners -1", 2000, 1500, {-1, -1, -1, -1, -1, -1}, 0, 0, 400, 300},
        {"portrait, corners -1", 1500, 2000, {-1, -1, -1, -1, -1, -1}, 0, 0, 300, 400},
        {"crop 1000x500", 2000, 1500, {100, 100, 1100, 100, 100, 600}, 0, 0, 400, 200},
        {"no-crop flag", 2000, 1500, {100, 100, 1100, 100, 100, 600}, 1, 0, 400, 300},
        {"one negative corner", 2000, 1500, {100, 100, 1100, -1, 100, 600}, 0, 0, 400, 300},
        {"polygon shutter shifts to 0,0", 1000, 500, {100, 100, 1100, 100, 100, 600}, 0, 1, 400, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for each case, because the previous thumbnail was appended and ThumbAt expects
        // the next one at offset 5000 again.
        kvtest::WriteFileBytes(image, std::string(5000, 'D'));
        kvtest::Record rec;
        ShowImage(rec, c.w, c.h);
        std::copy(c.corners, c.corners + 6, rec->collimation);
        kv::SuffixSet(rec->suffixList, "ZEVO_X0", "100");
        shell::ToolWindows.polygonShutter = c.polygon;
        document::AddThumbnailRNT(image.c_str(), rec.get(), c.noCrop);
        int w = 0, h = 0;
        ThumbAt(rec->suffixList, &w, &h);
        EXPECT_EQ(w, c.tw);
        EXPECT_EQ(h, c.th);
        // The stored corners and keys stay as they were.
        EXPECT_TRUE(std::equal(c.corners, c.corners + 6, rec->collimation));
        EXPECT_EQ(Key(rec->suffixList, "ZEVO_X0"), "100");
        // The JPEG passes through a temporary file, which must not be left in the root folder.
        EXPECT_FALSE(fs::exists(dir / "thumb.jpg"));
    }
}

TEST_F(ThumbnailTest, SuffixBlockBehindTheThumbnailReadsBack) {
    kvtest::Record rec;
    ShowImage(rec, 640, 480, 24);
    document::AddThumbnailRNT(image.c_str(), rec.get(), 0);
    const std::string len = Key(rec->suffixList, "Laenge1");
    ASSERT_EQ(kv::WriteSuffixBlock(image.c_str(), rec->suffixList), 1);
    ThumbList tb;
    kv::SuffixList& back = tb.l;
    std::int64_t dataLength = 0;
    ASSERT_EQ(kv::ReadSuffixBlock(image.c_str(), &back, &dataLength), 1);
    // For the block reader the thumbnail is part of the data in front of the block, so the
    // reported length is the original 5000 bytes plus the JPEG.
    EXPECT_EQ(dataLength, 5000 + std::stol(len));
    EXPECT_EQ(Key(&back, "Bild1"), "5000");
    EXPECT_EQ(Key(&back, "Laenge1"), len);
}

TEST_F(ThumbnailTest, RntGivesUpAfterSixTriesOnAnUnwritableFile) {
    kvtest::Record rec;
    ShowImage(rec, 64, 64);
    // Appending cannot create the missing folders, so every attempt to open the file fails.
    const std::string missing = dir / "no/such/image.stoe";
    document::AddThumbnailRNT(missing.c_str(), rec.get(), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("AddThumbnailRNT: Could not open image file: " + missing + " for append CNT=5."),
              std::string::npos);
    // The tries are numbered 0 to 5. With a wait between tries but none after the last, six tries
    // make the five sleeps checked below.
    EXPECT_EQ(log.find("CNT=6"), std::string::npos);
    EXPECT_NE(log.find("for append. No Thumbnail created."), std::string::npos);
    EXPECT_EQ(platform::SleepCount(), 5u);
    EXPECT_EQ(Key(rec->suffixList, "Bild1"), "<none>");
}

// Both source files are missing, so a function that went past the setting would leave a log line.
// The empty log shows that they return before looking at them.
TEST_F(ThumbnailTest, OutsideControlledOperationDcmAndVidLeaveAllAlone) {
    shell::ControlledOperation = 0;
    const std::string before = kvtest::ReadFileBytes(image);
    ThumbList tl;
    kv::SuffixList& list = tl.l;
    document::AddThumbnailDCM(image.c_str(), (dir / "x.dcm").c_str(), &list);
    document::AddThumbnailVid(image.c_str(), (dir / "x.bmp").c_str(), &list);
    EXPECT_EQ(kvtest::ReadFileBytes(image), before);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(Log(), "");
}

TEST_F(ThumbnailTest, VidMakesA24BitThumbnailAndGivesUpOnAMissingPicture) {
    imaging::ImageHandle pic = 0;
    ASSERT_EQ(imaging::CreateImage(1500, 2000, 8, &pic), imaging::kOk);
    // The picture goes through a file because AddThumbnailVid takes a path; the handle is not
    // needed after the save.
    ASSERT_EQ(imaging::SaveImage(pic, dir / "frame.bmp", imaging::kSaveBmp), imaging::kOk);
    imaging::DeleteImage(pic);
    ThumbList tl;
    kv::SuffixList& list = tl.l;
    document::AddThumbnailVid(image.c_str(), (dir / "frame.bmp").c_str(), &list);
    int w = 0, h = 0;
    ThumbAt(&list, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 400);

    // Emptying the list and resetting the sleep count keeps the first, successful call out of the
    // checks for the missing picture.
    kv::SuffixFree(&list);
    platform::ResetSleepCount();
    // Taken after the first thumbnail was appended, so the comparison covers that thumbnail as
    // well.
    const std::string before = kvtest::ReadFileBytes(image);
    const std::string missing = dir / "gone.bmp";
    document::AddThumbnailVid(image.c_str(), missing.c_str(), &list);
    EXPECT_EQ(kvtest::ReadFileBytes(image), before);
    EXPECT_EQ(list.count, 0);
    // A missing picture is retried like an unwritable image file, with five waits before giving
    // up.
    EXPECT_EQ(platform::SleepCount(), 5u);
    EXPECT_NE(Log().find("AddThumbnailVid: Could not open video file: " + missing + " for image file: " + image +
                         ". No Thumbnail created."),
              std::string::npos);
}

// Writes a minimal one-channel, 8-bit DICOM image and returns whether the save succeeded. The high
// bit is 7, one less than the bits stored. Pixel values repeat after 251, which fits a byte and
// does not divide a row of 600, so neighbouring rows differ.
bool WriteThumbDicom(const std::string& path, int rows, int columns) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> pixels(static_cast<std::size_t>(rows) * columns);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint8>(i % 251);
    ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// The first call finds no converter in the fresh root folder. The second runs after it has been
// copied there, which shows that its presence is looked up at each call.
TEST_F(ThumbnailTest, DcmRunsTheConverterOrLogsItsAbsence) {
    const std::string dcm = dir / "series.dcm";
    ASSERT_TRUE(WriteThumbDicom(dcm, 300, 600));
    ThumbList tl;
    kv::SuffixList& list = tl.l;

    // Without the converter: one line, nothing appended.
    const std::string before = kvtest::ReadFileBytes(image);
    document::AddThumbnailDCM(image.c_str(), dcm.c_str(), &list);
    EXPECT_EQ(kvtest::ReadFileBytes(image), before);
    EXPECT_EQ(list.count, 0);
    const std::string log = Log();
    EXPECT_NE(log.find("AddThumbnailDCM: Could not find devazezu.exe. Can't create Thumbnail for: " + image + "."),
              std::string::npos);
    // Exactly one line: a missing converter is reported once and not retried in the log.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

    fs::copy_file(kvtest::InstallFolder() + "/devazezu", dir / "devazezu");
    document::AddThumbnailDCM(image.c_str(), dcm.c_str(), &list);
    int w = 0, h = 0;
    ThumbAt(&list, &w, &h);
    // The file has 300 rows and 600 columns, so it is 600 wide and 300 high and scales to 400 by
    // 200.
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 200);
    EXPECT_FALSE(fs::exists(dir / "thumb.jpg"));
}

}  // namespace
