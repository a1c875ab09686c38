// Copies of the shown images for outside use: JPEG sizes, the TIFF margin, the image box's
// patient block and sender arguments, the dental raw file and the stick copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/whole_file.h"
#include "print/tests/print_test_fixture.h"
#include "shell/settings_startup.h"
#include "transfer/image_export.h"

namespace {

namespace fs = std::filesystem;

// Exports images from open documents into the test's folder, then reads the files back to check
// sizes, bytes and settings entries. Open puts a grey image into a new document; some exports find
// the shown documents themselves, others are handed a record. Target paths come from
// shell::Folders and shell::Modes, so a test that needs one sets it before the export call.
// Message boxes go to a recorder, which lets the tests check the reported errors.
imaging::ImageHandle Grey(int w, int h) {
    imaging::ImageHandle image = 0;
    imaging::CreateImage(w, h, 8, &image);
    return image;
}

// Gives an empty string when the file cannot be opened, so a missing file compares like an empty
// one.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Loaded {
    int width = 0, height = 0;
    imaging::Resolution resolution;
};

Loaded Load(const std::string& path) {
    Loaded l;
    imaging::ImageHandle image = 0;
    // A failed load returns the default 0 by 0 size, which then fails the size checks of the
    // caller.
    if (imaging::LoadImageFile(path, &image) != 0) return l;
    int bits = 0;
    imaging::GetImageSize(image, &l.width, &l.height, &bits);
    imaging::GetResolution(image, &l.resolution);
    // Size and resolution are already copied into the result, so the caller has no image to
    // release.
    imaging::DeleteImage(image);
    return l;
}

class ImageExportTest : public ::testing::Test {
protected:
    CKolvan32Doc* Open(int w, int h, const char* name) {
        CKolvan32Doc* doc = env.OpenDocument(Grey(w, h));
        // The exports append to this name, small.tif giving small.tif.jpg, so documents opened in
        // one test need different names.
        std::strcpy(doc->record.fileName, name);
        doc->record.tileWidth = w;
        doc->record.tileHeight = h;
        return doc;
    }
    printtest::PrintEnvironment env;
    // Copied while the fixture is built, before the test body changes a path, so TearDown can put
    // the earlier values back.
    shell::ModeSettings savedModes = shell::Modes;
    void TearDown() override { shell::Modes = savedModes; }
    platform::MessageBoxRecorder boxes;
};

TEST_F(ImageExportTest, JpegCopiesReachAtLeast256PixelsOnTheSmallerSide) {
    Open(200, 300, "small.tif");
    Open(1024, 1024, "large.tif");
    transfer::ExportShownImagesJpeg();
    const Loaded small = Load(env.folder / "export/small.tif.jpg");
    const Loaded large = Load(env.folder / "export/large.tif.jpg");
    // The smaller side of 200 grows to 256, a factor of 1.28, and 300 times 1.28 is 384. The 1024
    // image is already above the limit and keeps its size.
    EXPECT_EQ(std::make_pair(small.width, small.height), std::make_pair(256, 384));
    EXPECT_EQ(std::make_pair(large.width, large.height), std::make_pair(1024, 1024));
}

TEST_F(ImageExportTest, ExportCopyRefusesARecordWithoutShownImage) {
    CKolvan32Doc* doc = Open(300, 300, "a.tif");
    imaging::DeleteImage(doc->record.displayImage);
    // Starts at a value other than 0, so that the 0 checked below shows the function reset it.
    imaging::ImageHandle copy = 7;
    EXPECT_EQ(transfer::ExportCopy(&doc->record, &copy), -1);
    EXPECT_EQ(copy, 0u);
}

TEST_F(ImageExportTest, TiffCopiesLoseTheirMarginOnlyWhereTheImageIsLargeEnough) {
    fs::create_directories(env.folder / "cad");
    std::strcpy(shell::Folders.medicadPic, (env.folder / "cad").c_str());
    Open(1000, 800, "big.tif")->record.pixelSize = 100.0;
    Open(60, 200, "narrow.tif");
    transfer::ExportShownImagesTiff();
    const Loaded big = Load(env.folder / "cad/big.tif.tif");
    // The margin takes 64 pixels off each dimension: 1000 becomes 936 and 800 becomes 736.
    EXPECT_EQ(std::make_pair(big.width, big.height), std::make_pair(936, 736));
    // The pixel size counts in micrometres: 1000000 divided by 100 is 10000 pixels per metre.
    EXPECT_EQ(imaging::PixelsPerMetre(big.resolution, true), 10000);
    const Loaded narrow = Load(env.folder / "cad/narrow.tif.tif");
    // Taking 64 from a width of 60 would leave nothing, so the height of 200 stays uncut as well.
    EXPECT_EQ(std::make_pair(narrow.width, narrow.height), std::make_pair(60, 200));
}

TEST_F(ImageExportTest, ImageBoxGetsItsJpegAndThePatientBlock) {
    fs::create_directories(env.folder / "teq");
    std::strcpy(shell::Modes.teqPath, (env.folder / "teq").c_str());
    // A file left in the folder beforehand; the export must clear it away.
    std::ofstream(env.folder / "teq/stale.jpg") << "x";
    ImageRecord& r = Open(300, 300, "p.tif")->record;
    std::strcpy(r.surname, "Muster");
    std::strcpy(r.birthDay, "01");
    std::strcpy(r.birthMonth, "02");
    std::strcpy(r.birthYear, "1990");
    std::strcpy(r.ownerTexts[6], "0815");
    std::string name;
    bool written = false;
    ASSERT_TRUE(transfer::PrepareTeqBoxExport(&r, 3, &name, &written));
    EXPECT_TRUE(written);
    EXPECT_EQ(name, "p.tif.3.jpg");
    EXPECT_FALSE(fs::exists(env.folder / "teq/stale.jpg"));
    EXPECT_EQ(Load(env.folder / "teq/p.tif.3.jpg").width, 300);
    // The whole text is compared, which fixes the order of the keys and requires those without a
    // value to be written too. The birth date is joined from its three fields, the seventh owner
    // text lands in H-Tel, and BILD repeats the name of the JPEG.
    EXPECT_EQ(ReadBytes(env.folder / "teq/patdat.ini"),
              "[PATDAT]\nKURZ=\nNACHNAME=Muster\nVORNAME=\nGEBURTSDATUM=01.02.1990\nSEX=\nAUFTRAG=\n"
              "ZUSNAME=\nTITEL=\nORT=\nTier.Zwingername=\nTier.Kastriert=\nTier.TaetoLinks=\n"
              "Tier.TaetoRechts=\nTier.Zuchtbuchnummer=\nTier.Transponder=\nTier.Ring=\n"
              "Tier.ZuchtTier=\nTier.Nummer=\nTier.Zusatz1=\nMitgliedsnummer=\nKIS-ID=\nH-FName=\n"
              "H-VName=\nH-Titel=\nH-PLZ=\nH-Ort=\nH-Strasse=\nH-Tel=0815\nStudy-ID=\n"
              "Accession-No=\nBILD=p.tif.3.jpg\n");
    // The program path and file name come first, then the four numbers as decimal text in the
    // order given.
    EXPECT_EQ(transfer::TeqBoxSenderArguments(name, 120, 0, 1000, 900),
              (std::vector<std::string>{env.folder / "teqbox_send", "p.tif.3.jpg", "120", "0", "1000", "900"}));
}

TEST_F(ImageExportTest, DentalRawIsScaledTo12BitsAndInvertedUnlessTheImageIs) {
    ImageRecord& r = Open(2, 1, "d.tif")->record;
    r.rawBuffer = static_cast<std::uint16_t*>(std::calloc(2, sizeof(std::uint16_t)));
    r.rawBuffer[0] = 16383;
    r.rawBuffer[1] = 1000;
    r.largestPixelValue = 16383;
    struct Case {
        std::uint16_t inversion;
        std::vector<std::uint16_t> words;
    };
    // Without the inversion word, 16383 scales to 4095 and inverts to 0, while 1000 * 4095 / 16383
    // is 249.95, cut to 249 and inverted to 3846. With the word set to 1, the pixels go out
    // unchanged, without scaling. Both cases use the same buffer, so the first export must not
    // alter it.
    for (const Case& c : {Case{0, {0, 4095 - 249}}, Case{1, {16383, 1000}}}) {
        r.inversionWord = c.inversion;
        ASSERT_EQ(transfer::ExportDental(&r), 0);
        const std::string bytes = ReadBytes(env.folder / "export/zevo.raw");
        // Two pixels of two bytes each: the file has no header.
        ASSERT_EQ(bytes.size(), 4u);
        std::vector<std::uint16_t> words(2);
        // The words are stored low byte first. The casts to an unsigned byte keep values from 0x80
        // up from being sign-extended into the high byte.
        for (int i = 0; i < 2; ++i)
            words[i] = static_cast<std::uint8_t>(bytes[2 * i]) | static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8;
        EXPECT_EQ(words, c.words) << "inversion " << c.inversion;
    }
    const std::string ini = env.folder / "export/digident.ini";
    // The fallback of -1 tells a missing key from a stored number.
    EXPECT_EQ(kv::IniReadInt("SCANNER STATUS", "Image Width", -1, ini.c_str()), 2);
    // Without a pixel size the resolution keys hold 0 and the user is told to enter them.
    EXPECT_EQ(kv::IniReadInt("SCANNER STATUS", "biXPelsPerMeter", -1, ini.c_str()), 0);
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_NE(boxes.Boxes()[0].text.find("Pixelgroesse"), std::string::npos);
}

// A disk that fills while a copy is written: an earlier copy stays as it was, nothing cut is left
// under the name, and the dental export and the image box report the failure.
TEST_F(ImageExportTest, AFailedWriteKeepsTheEarlierCopy) {
    fs::create_directories(env.folder / "cad");
    fs::create_directories(env.folder / "teq");
    std::strcpy(shell::Folders.medicadPic, (env.folder / "cad").c_str());
    std::strcpy(shell::Modes.teqPath, (env.folder / "teq").c_str());
    ImageRecord& r = Open(300, 200, "e.tif")->record;
    r.rawBuffer = static_cast<std::uint16_t*>(std::calloc(300 * 200, sizeof(std::uint16_t)));
    struct Case {
        const char* file;  // below the test's folder
        // False means the export reported a failure. The JPEG and TIFF entries always return true,
        // so for them only the files are checked.
        bool (*run)(ImageRecord&);
    } cases[] = {
        {"export/e.tif.jpg", [](ImageRecord&) { return transfer::ExportShownImagesJpeg(), true; }},
        {"cad/e.tif.tif", [](ImageRecord&) { return transfer::ExportShownImagesTiff(), true; }},
        {"export/zevo.raw", [](ImageRecord& r) { return transfer::ExportDental(&r) != -1; }},
        {"teq/patdat.ini", [](ImageRecord& r) {
             std::string name;
             // Starts as true, so the case passes only if the export sets it to false and also
             // returns false.
             bool written = true;
             return transfer::PrepareTeqBoxExport(&r, 1, &name, &written) || written;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = env.folder / c.file;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "earlier copy";
        // Switched on once the earlier copy is in place and off right after the run, so a failure
        // set for one case cannot reach the next.
        platform::SetTestWriteFailure(1, c.file);
        const bool reported = !c.run(r);
        platform::SetTestWriteFailure(0);
        if (std::string(c.file).find("teq/") == 0) {
            EXPECT_TRUE(reported);
            // The failure is set for patdat.ini, yet the JPEG of the same export must be gone too.
            EXPECT_TRUE(fs::is_empty(env.folder / "teq"));  // cleared for the sender, and no half export
            continue;
        }
        if (std::string(c.file).find("zevo") != std::string::npos) {
            EXPECT_TRUE(reported);
        }
        EXPECT_EQ(ReadBytes(path), "earlier copy");
        // With position 0, rfind matches only at the start of a name, so this looks for leftover
        // files beginning with ~kv.
        for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
            EXPECT_EQ(e.path().filename().string().rfind("~kv", 0), std::string::npos) << e.path();
    }
}

TEST_F(ImageExportTest, StickCopyAndItsFailure) {
    ImageRecord& r = Open(10, 10, "s.tif")->record;
    // The content is plain text, not a TIFF, so the comparison below shows that the file at
    // filePath is copied byte for byte and not written anew from the shown image.
    std::ofstream(env.folder / "s.tif") << "image";
    std::strcpy(r.filePath, (env.folder / "s.tif").c_str());
    fs::create_directories(env.folder / "stick");
    std::strcpy(shell::Folders.stickPath, (env.folder / "stick").c_str());
    EXPECT_TRUE(transfer::SendToStick(&r));
    EXPECT_EQ(ReadBytes(env.folder / "stick/s.tif"), "image");
    // This folder is never created, so the copy has nowhere to go.
    std::strcpy(shell::Folders.stickPath, (env.folder / "missing").c_str());
    EXPECT_FALSE(transfer::SendToStick(&r));
    // The recorder covers both calls, so a single box also shows that the successful copy reported
    // nothing.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "12286\nError when copying file!\n\nTarget folder: \"" + (env.folder / "missing") +
                                         "\" (Settings, Path settings, \"Path to local memory stick\").");
    EXPECT_EQ(boxes.Boxes()[0].caption, "TRANSMISSION ERROR");
}

}  // namespace
