/*
 * Feeds small generated images to ImportDetectorImage and checks what it leaves behind: the return
 * code, the record's buffers and suffix keys, message boxes, log lines, files on disk, and calls
 * to the image sender and the frame's close. Input is written below the fixture's root folder,
 * imported through a helper that fills in the long argument list, and read back key by key.
 * Program-wide settings steer the import: the start word and ini text choose the detector kind,
 * newReader chooses the pipeline (1) or the single pass (0), and the organ program and hand-over
 * record supply exposure data. They must be set before the import, which resets some of them
 * itself. Two tests call the single pass's window search and S value directly.
 */
#include "xray/detector_import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include "context/tests/patient_fixture.h"
#include "orders/xray_journal.h"
#include "processing/filter_history.h"
#include "processing/grid_suppression.h"
#include "shell/frame_commands.h"
#include "xray/raw_pipeline.h"
#include "xray/rraw_file.h"
#include "xray/store_image.h"
#include "xray/tests/raw_file_fixture.h"

namespace {

namespace fs = std::filesystem;

// Targets handed to the image sender, in call order. The sender is bound as a plain function
// address and can't carry state, so its record has to live at namespace scope.
std::vector<std::string> ImportSent;
int ImportSender(const char* target) {
    ImportSent.emplace_back(target);
    return 1;
}
// One entry per close of the frame: 1 when it was asked to hide, 0 when not. An empty list means
// no close at all.
std::vector<int> ImportCloses;

// Name under which the import files the image. The tests expect it again in the sender's target,
// in inbuff and unproc, and as the exposure whose kept study belongs to this image.
constexpr const char* kImageName = "11221030.23r";

// A little-endian 16-bit value.
void Put16(std::string* bytes, int v) {
    *bytes += static_cast<char>(v & 0xFF);
    *bytes += static_cast<char>((v >> 8) & 0xFF);
}

// Brings the program-wide settings to a known state before a test and puts them back afterwards.
// The ini file lies directly below root_, so a test changes the import's switches by writing it
// anew before calling Import.
class DetectorImportTest : public rawtest::RawFileTest {
protected:
    void SetUp() override {
        RawFileTest::SetUp();
        // The copies must be taken before the lines below overwrite the settings, as TearDown
        // restores from them.
        savedReader_ = shell::CrReader;
        savedFolders_ = shell::Folders;
        savedLimits_ = shell::StorageLimits;
        shell::CrReader = shell::CrReaderSettings{};
        // Default for the tests is the pipeline; those for the single pass set this to 0
        // themselves.
        shell::CrReader.newReader = 1;
        // Far more than any test leaves in the unproc folder, so pruning happens only where a test
        // lowers the limit.
        shell::StorageLimits.maxUnproc = 500;
        std::snprintf(shell::Folders.diagnosisFolder, sizeof shell::Folders.diagnosisFolder, "%s/temp", root_.c_str());
        std::snprintf(shell::Folders.roentPath, sizeof shell::Folders.roentPath, "%s/roent", root_.c_str());
        fs::create_directories(root_ + "/temp");
        fs::create_directories(root_ + "/roent");
        // The import reads its switches from it; a missing file is waited for.
        KolvantoIni("");
        // Hand-over texts and pixoff outlive an import, so they are cleared here as well as in
        // TearDown; a test then starts from the defaults whatever ran before it.
        xray::DetectorHandOver = xray::DetectorHandOverRecord{};
        xray::pixoff = 0;
        ImportSent.clear();
        ImportCloses.clear();
        xray::BindImageSender(&ImportSender);
        shell::FrameCommandSink sink;
        // Replaces the real close of the frame with a note of its argument, so journal mode can be
        // tested without a window.
        sink.close = [](bool hide) { ImportCloses.push_back(hide ? 1 : 0); };
        shell::BindFrameCommandSink(sink);
    }
    void TearDown() override {
        xray::BindImageSender(nullptr);
        shell::BindFrameCommandSink({});
        // The journal test binds a lambda that refers to a counter local to its body. Left bound,
        // it would refer to a variable that is gone.
        orders::BindXrayJournalDialogs({});
        shell::CrReader = savedReader_;
        shell::Folders = savedFolders_;
        shell::StorageLimits = savedLimits_;
        xray::DetectorHandOver = xray::DetectorHandOverRecord{};
        xray::pixoff = 0;
        RawFileTest::TearDown();
    }

    // A raw file: the header bytes, then width x height little-endian values.
    std::string RawFile(const std::string& name, int width, int height, const std::function<int(int, int)>& value,
                        const std::string& header = "") {
        // The header goes in front unchanged, with no padding, so its length alone decides where
        // the pixels start. Values are then appended row by row, x running fastest; a 40 x 36
        // image takes 40 x 36 x 2 = 2880 bytes after the header.
        std::string bytes = header;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Put16(&bytes, value(x, y));
        const std::string path = root_ + "/" + name;
        // Lets a name carry a folder, such as "station/in.raw", without the test creating it
        // first.
        fs::create_directories(fs::path(path).parent_path());
        kvtest::WriteFileBytes(path, bytes);
        return path;
    }
    // The import with the hand-over texts of a ZEVO station.
    struct HandOver {
        // An aggregate, so {40, 36} sets the size and keeps the other defaults, and a third number
        // replaces the pixel size. An empty {} leaves the size at 0 x 0, which the DICOM test uses
        // because there the file states its own size.
        int width = 0, height = 0, pixelSize = 100;
        const char* sensitivity = "200";
        const char* referenceGain = "100";
        const char* referencePixel = "3000";
        const char* currentGain = "100";
    };
    // Returns the import's own code: 0 for success, negative when it ended early. The fixed texts
    // are checked again as keys, for example "1122103023" as T-BTime.
    int Import(const std::string& path, ImageRecord* r, const HandOver& h) {
        return xray::ImportDetectorImage(path.c_str(), r, h.width, h.height, h.pixelSize, kImageName, "1122103023",
                                         "13.12.2026", "typ", "dvnr", "snnr", h.sensitivity, h.referenceGain,
                                         h.referencePixel, h.currentGain);
    }
    void KolvantoIni(const std::string& text) { kvtest::WriteFileBytes(root_ + "/kolvanto.ini", text); }
    // Rises by 20 per column and 10 per row. The largest image used with it, 48 x 64, ends at 500
    // + 20 x 47 + 10 x 63 = 2070, so no pixel reaches the 12-bit limit of 4095.
    static int Ramp(int x, int y) { return 500 + 20 * x + 10 * y; }

    shell::CrReaderSettings savedReader_;
    shell::FolderSettings savedFolders_;
    shell::StorageLimitSettings savedLimits_;
};

// ---- detector kinds ----------------------------------------------------------------------------

TEST_F(DetectorImportTest, KindsGiveMakerModalityAndSource) {
    // The start word picks the detector kind; with an empty one, the ini switch header=1 picks
    // between the two kinds of the station. Maker and modality must follow from that choice alone,
    // as the pixels are the same in all cases.
    struct Case {
        const char* startWord;
        const char* ini;
        const char* manufacturer;
        const char* modality;
        int width, height;
    } cases[] = {{"", "", "ZEVO", "CR", 40, 36},
                 {"", "[zevo]\nheader=1\n", "ZEVO_KODAK", "CR", 40, 36},
                 {"DRTRNT", "", "DRTech", "DX", 40, 36},
                 {"TRXRNT", "", "Trixell", "DX", 40, 36},
                 {"AGFRNT", "", "QUILTO-AGFA", "DX", 40, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manufacturer);
        std::snprintf(shell::StartWord, sizeof shell::StartWord, "%s", c.startWord);
        KolvantoIni(c.ini);
        std::string header;
        // Just two kinds expect bytes ahead of the pixels. For the others the file must be bare,
        // or the header would be read as image values.
        if (c.ini[0]) header = rawtest::ZevoHeaderBytes(40, 36, 0.1f, 0.1f, 12);
        else if (std::strcmp(c.startWord, "TRXRNT") == 0) header = rawtest::TrixellHeaderBytes(40, 36, 6);
        const std::string path = RawFile("in.raw", 40, 36, Ramp, header);
        // A new record per case, so that no key written for the kind before can satisfy the
        // checks.
        kvtest::Record r;
        ASSERT_EQ(Import(path, r.get(), {40, 36}), 0) << Protocol();
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        EXPECT_EQ(Key(r.get(), "MANU"), c.manufacturer);
        EXPECT_EQ(Key(r.get(), "T-Geraet"), c.modality);
        EXPECT_EQ(Key(r.get(), "T-Quelle"), "ROENTGEN");
        EXPECT_STREQ(r->manufacturer, c.manufacturer);
        EXPECT_EQ(r->xray, 1);
        EXPECT_EQ(r->rawXray, 1);
        EXPECT_TRUE(document::HoldsRawAcquisition(r.get()));
        EXPECT_STREQ(r->acquiredName, kImageName);
        // The organ filter stays as the image's history; the organ code is written.
        EXPECT_EQ(Key(r.get(), "PRAE"), "0");
        EXPECT_EQ(Key(r.get(), "OKENN"), "<none>");
        // Journal mode is off here, so a plain import must neither send the image nor close the
        // frame.
        EXPECT_TRUE(ImportSent.empty());
        EXPECT_TRUE(ImportCloses.empty());
    }
}

// A missing width ends the import with -1 and without a message box. A missing pixel size is only
// warned about, with box 11640, and the image still comes in; a file that does not exist gives
// -2030.
TEST_F(DetectorImportTest, ZevoWithoutSizeOrPixelSize) {
    const std::string path = RawFile("in.raw", 40, 36, Ramp);
    kvtest::Record r;
    HandOver noWidth{0, 36};
    EXPECT_EQ(Import(path, r.get(), noWidth), -1);
    EXPECT_TRUE(boxes_.Boxes().empty());
    HandOver noPixelSize{40, 36, 0};
    EXPECT_EQ(Import(path, r.get(), noPixelSize), 0);
    EXPECT_EQ(Codes(), "11640");
    EXPECT_EQ(Import((root_ + "/missing.raw").c_str(), r.get(), {40, 36}), -2030);
}

// The exposure text of the hand-over is written to SWERT as it stands, with unit X. When the text
// is empty, SWERT is left out but the unit is still written.
TEST_F(DetectorImportTest, XcanWritesItsExposureValueInsteadOfAnSValue) {
    std::snprintf(shell::StartWord, sizeof shell::StartWord, "XROENT");
    for (const char* xexpo : {"2.5", ""}) {
        SCOPED_TRACE(xexpo);
        std::snprintf(xray::DetectorHandOver.xcanExposure, sizeof xray::DetectorHandOver.xcanExposure, "%s", xexpo);
        const std::string path = root_ + "/in.tif";
        rawtest::WriteTiff(path, rawtest::TiffLayout{40, 36, 16, 1, COMPRESSION_NONE, 1, -1, 0, 3000});
        kvtest::Record r;
        ASSERT_EQ(Import(path, r.get(), {40, 36}), 0) << Protocol();
        EXPECT_EQ(Key(r.get(), "MANU"), "XCAN");
        EXPECT_EQ(Key(r.get(), "T-Geraet"), "DX");
        EXPECT_EQ(Key(r.get(), "SWERT"), xexpo[0] ? xexpo : "<none>");
        EXPECT_EQ(Key(r.get(), "EUNIT"), "X");
        EXPECT_STREQ(context::ExposureContext.exposureIndex, xexpo);
        // The file kinds empty the station's detector texts.
        EXPECT_EQ(Key(r.get(), "TYPE"), "<none>");
    }
}

// A 64 x 48 grey DICOM image of the Kodak reader: a ramp of 12-bit values, the patient "Datei"
// and the Relative X-Ray Exposure when given.
bool WriteKodakDicom(const std::string& path, const char* exposure) {
    // The return value tells whether the file was written, so the caller can stop before importing
    // a file that isn't there.
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.2610");
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertString(DCM_PatientName, "Datei^Kurt");
    // Left out entirely when empty, rather than stored as an empty attribute: this is the case in
    // which the import has to take the index from the hand-over.
    if (exposure[0]) ds->putAndInsertString(DCM_RelativeXRayExposure, exposure);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, 48);
    ds->putAndInsertUint16(DCM_Columns, 64);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint16> pixels(64 * 48);
    // The same ramp as Ramp, computed from the flat index: i = 65 is column 1 of row 1 and gives
    // 500 + 20 + 10 = 530. The last pixel is 500 + 63 x 20 + 47 x 10 = 2230, which fits the 12
    // bits stored.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint16>(500 + (i % 64) * 20 + (i / 64) * 10);
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// With expoIndex on, the file's own index (250) wins and the hand-over's 360 fills in when the
// file has none. With it off, both are ignored in favour of a computed S value, and the maker text
// changes too.
TEST_F(DetectorImportTest, KodakReaderExposureIndexAndTheHandOverPatient) {
    struct Case {
        const char* what;
        int expoIndex;
        const char* fileExposure;
        const char* swert;  // "S": an S value of ours
        const char* eunit;
        const char* manufacturer;
    } cases[] = {{"no index in the file", 1, "", "360", "EI", "KODAK"},
                 {"index in the file", 1, "250", "250", "EI", "KODAK"},
                 {"reader without its own index", 0, "250", "S", "S", "KODAK_ZEVO"}};
    shell::CrReader.kodak = 1;
    std::snprintf(xray::DetectorHandOver.kodakExposureIndex, sizeof xray::DetectorHandOver.kodakExposureIndex, "360");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell::CrReader.expoIndex = c.expoIndex;
        // Set again for each case, since the file carries another patient and the check below must
        // not depend on what the import before left in the context.
        std::snprintf(context::PatientContext.surname, sizeof context::PatientContext.surname, "Hand");
        const std::string path = root_ + "/in.dcm";
        ASSERT_TRUE(WriteKodakDicom(path, c.fileExposure));
        kvtest::Record r;
        ASSERT_EQ(Import(path, r.get(), {}), 0) << Protocol();
        EXPECT_EQ(Key(r.get(), "MANU"), c.manufacturer);
        EXPECT_EQ(Key(r.get(), "T-Geraet"), "CR");
        EXPECT_EQ(Key(r.get(), "EUNIT"), c.eunit);
        if (c.swert[0] == 'S') {
            EXPECT_GE(std::atoi(Key(r.get(), "SWERT").c_str()), 2);
        } else {
            EXPECT_EQ(Key(r.get(), "SWERT"), c.swert);
        }
        // The hand-over patient wins over the file's.
        EXPECT_STREQ(r->surname, "Hand");
        EXPECT_STREQ(context::PatientContext.surname, "Hand");
        EXPECT_EQ(r->width, 64);
    }
}

// ---- suffix keys -------------------------------------------------------------------------------

TEST_F(DetectorImportTest, SensitivityFormatAndExposureKeys) {
    // A format of the form 35x43 is split at the x into FRMX and FRMY; a word or an empty text
    // gives neither key.
    struct Case {
        const char* sensitivity;
        const char* format;
        const char* frmx;
        const char* frmy;
    } cases[] = {{"50", "35x43", "35", "43"}, {"100", "Gross", "<none>", "<none>"}, {"100", "", "<none>", "<none>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity + std::string(" ") + c.format);
        // Starts from a blank organ program, so that nothing an import changed in it reaches the
        // next case.
        processing::ResetOrganProgram();
        std::snprintf(processing::OrganProgram.FORMAT, sizeof processing::OrganProgram.FORMAT, "%s", c.format);
        processing::OrganProgram.kV = 73;
        // The program holds the mAs in tenths: 125 must come out as the key text "12.5".
        processing::OrganProgram.mAs = 125;
        processing::OrganProgram.AUTOMAT = 1;
        std::snprintf(processing::OrganProgram.DCMORG, sizeof processing::OrganProgram.DCMORG, "CHEST");
        std::snprintf(context::ExposureContext.lebm, sizeof context::ExposureContext.lebm, "5010");
        std::snprintf(context::ExposureContext.checkText, sizeof context::ExposureContext.checkText, "%s",
                      std::string(300, 'c').c_str());
        const std::string path = RawFile("in.raw", 40, 36, Ramp);
        kvtest::Record r;
        HandOver h{40, 36};
        h.sensitivity = c.sensitivity;
        ASSERT_EQ(Import(path, r.get(), h), 0) << Protocol();
        // The key appears for sensitivity 100 but not for 50, while the record's own field below
        // holds the text in both cases.
        EXPECT_EQ(Key(r.get(), "SENSITIVITY"), std::strcmp(c.sensitivity, "100") == 0 ? "100" : "<none>");
        EXPECT_STREQ(r->sensitivity, c.sensitivity);
        EXPECT_EQ(Key(r.get(), "FRMX"), c.frmx);
        EXPECT_EQ(Key(r.get(), "FRMY"), c.frmy);
        EXPECT_EQ(Key(r.get(), "AUTO"), "ja");
        EXPECT_EQ(Key(r.get(), "KV_1"), "73");
        EXPECT_EQ(Key(r.get(), "MAS1"), "12.5");
        EXPECT_EQ(Key(r.get(), "LEBM"), "5010");
        // 300 characters were offered; the key carries 255 of them and the import still succeeds.
        EXPECT_EQ(Key(r.get(), "CHECK"), std::string(255, 'c'));
        EXPECT_EQ(Key(r.get(), "BODYPART"), "CHEST");
        EXPECT_EQ(Key(r.get(), "EUNIT"), "S");
        EXPECT_NE(Key(r.get(), "SWERT"), "<none>");
        EXPECT_STREQ(context::ExposureContext.manufacturer, "ZEVO");
    }
}

// The short code is built from the patient's data: MEI from Meier, ANN from Anna, 61 from the year
// 1961 and 07 from the month. The birth day is not given and must arrive as the placeholder "00".
TEST_F(DetectorImportTest, PatientKeysInTheirOrderWithPlaceholdersAndShortCode) {
    kvtest::SetPatient(
        {.surname = "Meier", .firstName = "Anna", .birthMonth = "07", .birthYear = "1961", .title = "Dr."});
    std::snprintf(shell::Site.practiceName, sizeof shell::Site.practiceName, "Praxis Nord");
    const std::string path = RawFile("in.raw", 40, 36, Ramp);
    kvtest::Record r;
    ASSERT_EQ(Import(path, r.get(), {40, 36}), 0) << Protocol();
    EXPECT_STREQ(r->practiceName, "Praxis Nord");
    EXPECT_STREQ(r->birthDay, "00");
    EXPECT_STREQ(r->birthMonth, "07");
    EXPECT_STREQ(context::PatientContext.shortCode, "MEIANN6107");
    EXPECT_EQ(Key(r.get(), "PKZL"), "MEIANN6107");
    EXPECT_EQ(Key(r.get(), "T-BTime"), "1122103023");
    // The order of the first keys as the stored suffix carries them.
    std::vector<std::string> order;
    for (const char* key : {"T-FName", "T-VName", "T-GTag", "T-GMon", "T-GJhr", "T-BTime", "T-Quelle", "T-Geraet",
                            "TITEL", "PKZL", "TYPE", "MANU", "DVNR", "SNNR", "AUTO", "PRAE"})
        order.push_back(std::to_string(kv::SuffixFindKey(r->suffixList, key)));
    // Compares the positions of neighbouring keys. The strict less-than also fails when two keys
    // report the same position.
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(std::stoi(order[i - 1]), std::stoi(order[i])) << i;
}

// All pixels are 1234, so smallest and largest value coincide and the pipeline has no range to
// work on. The organ filter 5 is then dropped both from the key and from the organ program, and no
// S value is written. The single pass differs: it still computes an S value for equal pixels.
TEST_F(DetectorImportTest, EmptyValueRangeGivesNoSValueAndNoOrganFilter) {
    processing::OrganProgram.APrae = 5;
    shell::SmartShutterActive = 1;
    processing::PipelineSettings.shuttertyp = 1;
    const std::string path = RawFile("in.raw", 40, 36, [](int, int) { return 1234; });
    kvtest::Record r;
    ASSERT_EQ(Import(path, r.get(), {40, 36}), 0) << Protocol();
    EXPECT_EQ(Key(r.get(), "SWERT"), "<none>");
    EXPECT_EQ(Key(r.get(), "PRAE"), "0");
    EXPECT_EQ(processing::OrganProgram.APrae, 0);
    // The whole image as the field: its corners clamped into it.
    EXPECT_EQ(r->collimationValid, 1);
    // Corners are pixel indices, so the far ones are 40 - 1 = 39 and 36 - 1 = 35.
    EXPECT_EQ(Key(r.get(), "ZEVO_X0"), "0");
    EXPECT_EQ(Key(r.get(), "ZEVO_X1"), "39");
    EXPECT_EQ(Key(r.get(), "ZEVO_Y2"), "35");
}

// The dose arrives as text and divides the tests in two: "0" and "-2" must give no S value, "5.0"
// must give one, in the pipeline as well as in the single pass.
TEST_F(DetectorImportTest, ReferenceDoseNotAboveZeroGivesNoSValueInBothPaths) {
    for (int newReader : {1, 0}) {
        for (const char* dose : {"0", "-2", "5.0"}) {
            SCOPED_TRACE(std::to_string(newReader) + " " + dose);
            shell::CrReader.newReader = newReader;
            std::snprintf(xray::DetectorHandOver.referenceDose, sizeof xray::DetectorHandOver.referenceDose, "%s",
                          dose);
            const std::string path = RawFile("in.raw", 40, 60, Ramp);
            kvtest::Record r;
            ASSERT_EQ(Import(path, r.get(), {40, 60}), 0) << Protocol();
            // Compares two truth values: the key is missing exactly when the dose is not "5.0".
            EXPECT_EQ(Key(r.get(), "SWERT") == "<none>", std::strcmp(dose, "5.0") != 0);
        }
    }
}

TEST_F(DetectorImportTest, OrientationTurnsAndResetsTheGeometryKeys) {
    for (int newReader : {1, 0}) {
        SCOPED_TRACE(newReader);
        shell::CrReader.newReader = newReader;
        // Set inside the loop because the import leaves OrganLoaded and DREH at 0; set once before
        // it, the second pass would not turn the image.
        processing::OrganProgram.OrganLoaded = 1;
        processing::OrganProgram.DREH = 5;
        processing::OrganProgram.MAX = 65535;
        const std::string path = RawFile("in.raw", 40, 36, Ramp);
        kvtest::Record r;
        ASSERT_EQ(Import(path, r.get(), {40, 36}), 0) << Protocol();
        // The turn is carried out on the pixels, so 40 x 36 becomes 36 x 40. Rotation, mirrors and
        // geometry keys then have to read as unturned, or the image would be turned a second time
        // when shown.
        EXPECT_EQ(r->width, 36);
        EXPECT_EQ(r->height, 40);
        EXPECT_EQ(r->rotation, 0);
        EXPECT_EQ(r->verticalMirror + r->horizontalMirror, 0);
        for (const char* key : {"DCM_GRD", "DCM_SPX", "DCM_SPY"})
            EXPECT_TRUE(Key(r.get(), key) == "0" || Key(r.get(), key) == "<none>") << key;
        EXPECT_EQ(processing::OrganProgram.DREH, 0);
        EXPECT_EQ(processing::OrganProgram.OrganLoaded, 0);
    }
}

// ---- journal mode ------------------------------------------------------------------------------

TEST_F(DetectorImportTest, JournalModeStoresAndDeletesOnlyInputsOutsideTheTransferFolder) {
    // What matters is whether the input lies inside the folder the image is handed to: there it is
    // kept, elsewhere it is deleted once stored, except in mode 16. The "deleted" column also
    // holds for savedat.ini.
    struct Case {
        const char* what;
        const char* argument;  // folder after the start word, relative to the root
        const char* input;     // relative to the root
        int mode;
        bool deleted;
    } cases[] = {{"temp folder, input inside", "", "tmp/in.raw", 3, false},
                 {"temp folder, input elsewhere", "", "station/in.raw", 3, true},
                 {"own folder, input inside", "tmpx", "tmpx/in.raw", 3, false},
                 // Not inside the folder given, though it shares the temp folder's length of text.
                 {"own folder, input beside it", "tmpx", "tmpy/in.raw", 3, true},
                 {"SOSERV keeps the input", "", "station/in.raw", 16, false}};
    shell::JournalOnAcquisition = 1;
    // Shortened to "tmp" so that "tmpx" and "tmpy" begin with the same text. A comparison of just
    // that many characters would take tmpy/in.raw for a file inside tmpx.
    std::snprintf(shell::Folders.diagnosisFolder, sizeof shell::Folders.diagnosisFolder, "%s/tmp", root_.c_str());
    int shown = 0;
    // Answers 3 the first time and 0 from then on. The counter reaching 2 shows that the import
    // put the dialog up again after the first answer.
    orders::BindXrayJournalDialogs([&shown](ImageRecord*, bool) { return ++shown == 1 ? 3 : 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder expected in the sender's target: the one given after the start word, or else
        // the temp folder.
        const std::string folder = c.argument[0] ? root_ + "/" + c.argument : std::string(shell::Folders.diagnosisFolder);
        std::snprintf(shell::StartArgument, sizeof shell::StartArgument, "%s",
                      c.argument[0] ? folder.c_str() : "");
        shell::OperatingMode = c.mode;
        ImportSent.clear();
        ImportCloses.clear();
        // Has to be 0 before each import, as the dialog's first answer depends on it.
        shown = 0;
        // Written anew for each case, because the case before may have deleted it.
        kvtest::WriteFileBytes(root_ + "/roent/savedat.ini", "[LASTPIC]\n");
        const std::string path = RawFile(c.input, 40, 36, Ramp);
        kvtest::Record r;
        // In journal mode -2100 is the normal end, even though the image was stored and sent, as
        // the checks below show.
        EXPECT_EQ(Import(path, r.get(), {40, 36}), -2100) << Protocol();
        // Shown again after it was abandoned.
        EXPECT_EQ(shown, 2);
        ASSERT_EQ(ImportSent.size(), 1u);
        EXPECT_EQ(ImportSent[0], folder + "\\" + kImageName);
        EXPECT_TRUE(fs::exists(root_ + "/inbuff/" + kImageName));
        EXPECT_EQ(ImportCloses, std::vector<int>{0});
        EXPECT_EQ(fs::exists(path), !c.deleted);
        EXPECT_EQ(fs::exists(root_ + "/roent/savedat.ini"), !c.deleted);
        EXPECT_EQ(Key(r.get(), "BEFU"), "nein");
        // Clears the input for the next case. Where the import has already deleted it, remove just
        // returns false.
        fs::remove(path);
    }
}

// ---- the unprocessed copy ----------------------------------------------------------------------

TEST_F(DetectorImportTest, UnprocessedCopyHoldsTheWorkingPixelsAndTheFolderIsPruned) {
    // A subfolder among the files; the count below takes regular files only, so it must not be
    // mistaken for an old copy.
    fs::create_directories(root_ + "/unproc/sub");
    shell::StorageLimits.maxUnproc = 3;  // counts as 10
    for (int i = 0; i < 10; ++i) kvtest::WriteFileBytes(root_ + "/unproc/0000000" + std::to_string(i) + ".20r", "old");
    const std::string path = RawFile("in.raw", 40, 36, Ramp);
    kvtest::Record r;
    ASSERT_EQ(Import(path, r.get(), {40, 36}), 0) << Protocol();
    int files = 0;
    for (const auto& e : fs::directory_iterator(root_ + "/unproc")) files += e.is_regular_file();
    // Ten old files and the new copy make eleven against a limit of ten, so exactly one goes:
    // 00000000.20r, while 00000001.20r stays.
    EXPECT_EQ(files, 10);
    EXPECT_FALSE(fs::exists(root_ + "/unproc/00000000.20r"));
    EXPECT_TRUE(fs::exists(root_ + "/unproc/00000001.20r"));
    const std::string copy = kvtest::ReadFileBytes(root_ + "/unproc/" + kImageName);
    // The copy has 64 bytes ahead of the pixels, so it needs at least 64 + 2880 = 2944 bytes.
    // Checked with ASSERT, since the comparison below would otherwise read past the end of a short
    // file.
    ASSERT_GE(copy.size(), 64u + 40 * 36 * 2);
    EXPECT_EQ(std::memcmp(copy.data() + 64, r->workingBuffer, 40 * 36 * 2), 0);
}

// Eleven old files and the new copy exceed the limit of 10 by two. The first deletion fails, and
// pruning gives up there instead of moving on to the next file: one log line, 00000000.20r still
// present, and the import itself succeeds.
TEST_F(DetectorImportTest, PruningStopsAtTheFirstDeletionThatFails) {
    // The oldest name holds a backslash, a separator to the program: no one, the superuser
    // included, can delete it through the program's paths, and it stays the oldest.
    fs::create_directories(root_ + "/unproc");
    kvtest::WriteFileBytes(root_ + "/unproc/00000000.10\\", "stuck");
    for (int i = 0; i < 10; ++i) kvtest::WriteFileBytes(root_ + "/unproc/0000000" + std::to_string(i) + ".20r", "old");
    shell::StorageLimits.maxUnproc = 10;
    kvtest::Record r;
    EXPECT_EQ(Import(RawFile("in.raw", 40, 36, Ramp), r.get(), {40, 36}), 0);
    const std::string protocol = Protocol();
    const std::string line = "ImportDetectorImage: unprocessed copy not deleted: ";
    ASSERT_NE(protocol.find(line), std::string::npos) << protocol;
    // Searches again from one character past the first hit; finding nothing proves the line was
    // logged once.
    EXPECT_EQ(protocol.find(line, protocol.find(line) + 1), std::string::npos);
    EXPECT_TRUE(fs::exists(root_ + "/unproc/00000000.20r"));
    EXPECT_TRUE(fs::exists(root_ + "/unproc/" + kImageName));
}

// The name "../evil" joined to the unproc folder would lead to the root folder, so that is where
// the test looks for a stray file. The import returns 0 here, which means that the log line, not
// the code, tells of the refusal.
TEST_F(DetectorImportTest, ImageNameWithAFolderPartIsRefused) {
    // Nothing written and nothing there: the import ends before journal mode stores.
    fs::create_directories(root_ + "/unproc");
    shell::JournalOnAcquisition = 1;
    shell::Xray.noXJournal = 1;
    const std::string path = RawFile("in.raw", 40, 36, Ramp);
    kvtest::Record r;
    // Called directly because the Import helper always passes kImageName.
    EXPECT_EQ(xray::ImportDetectorImage(path.c_str(), r.get(), 40, 36, 100, "../evil", "1122103023", "13.12.2026",
                                        "", "", "", "100", "100", "3000", "100"),
              0);
    shell::Xray.noXJournal = 0;
    EXPECT_FALSE(fs::exists(root_ + "/evil"));
    EXPECT_NE(Protocol().find("ImportDetectorImage: image name refused: ../evil"), std::string::npos);
    EXPECT_TRUE(ImportSent.empty());
    EXPECT_TRUE(ImportCloses.empty());
    EXPECT_TRUE(fs::exists(path));
}

// ---- single pass -------------------------------------------------------------------------------

TEST(DetectorSinglePass, WindowSearchOnThirtyValueWindows) {
    // With a single value both ends fall on it. A largest value below 30 leaves no room for a full
    // window, so the range itself comes back. For the plateau the results mirror each other: 976 =
    // 900 + 5 x 15 + 1 and 3024 = 3100 - 5 x 15 - 1.
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::uint32_t>> counts;
        int smallest, largest, lo, hi;
    } cases[] = {{"all equal", {{2000, 500}}, 2000, 2000, 2000, 2000},
                 {"largest below 30", {{3, 10}, {20, 10}}, 3, 20, 3, 20},
                 // A plateau from 1000 to 3000 between thin tails, searched in steps of 15 from
                 // 900 up and from 3100 down: the first windows that reach into it.
                 {"plateau", {}, 900, 3100, 976, 3024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One counter for each possible 16-bit value, so that a pixel value can index it directly.
        std::vector<std::uint32_t> h(65536, 0);
        for (const auto& [v, n] : c.counts) h[v] = n;
        // An empty list marks the plateau case, whose counts are generated here. The tails must be
        // filled first, since the second loop overwrites the middle with the larger count.
        if (c.counts.empty()) {
            for (int v = 900; v <= 3100; ++v) h[v] = 1;
            for (int v = 1000; v <= 3000; ++v) h[v] = 100;
        }
        const xray::SinglePassWindow w = xray::SearchSinglePassWindow(h.data(), c.smallest, c.largest);
        EXPECT_EQ(w.lo, c.lo);
        EXPECT_EQ(w.hi, c.hi);
    }
}

// With equal gains and dose 5 the value is refPixel / m x 400: 3000 / 1500 x 400 = 800. The result
// stays within 2 and 20000, which the cases m = 0 and m = 1 reach. A zero gain, reference gain or
// reference pixel, or a dose not above zero, gives -1 for "no S value".
TEST(DetectorSinglePass, SValueNeedsAllThreeNumbersAndADose) {
    struct Case {
        int m;
        double refPixel, gain, refGain, dose;
        long s;
    } cases[] = {{1500, 3000, 100, 100, 5, 800},  {0, 3000, 100, 100, 5, 2},    {1, 30000, 100, 1, 5, 20000},
                 {1500, 3000, 0, 100, 5, -1},     {1500, 3000, 100, 0, 5, -1},  {1500, 0, 100, 100, 5, -1},
                 {1500, 3000, 100, 100, 0, -1},   {1500, 3000, 100, 100, -1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(xray::SinglePassSValue(c.m, c.refPixel, c.gain, c.refGain, c.dose), c.s) << c.m << " " << c.dose;
}

// The single pass cuts values to 12 bits and inverts them, so a pixel of 2500 is kept as 4095 -
// 2500 = 1595. As all pixels are equal, smallest value, largest value and both window ends must be
// that same number.
TEST_F(DetectorImportTest, SinglePassImportKeysWindowAndWarnings) {
    shell::CrReader.newReader = 0;
    struct Case {
        const char* what;
        int pixelSize;
        const char* currentGain;
        int value;  // every pixel
        const char* codes;
        const char* swert;
    } cases[] = {{"equal values", 100, "100", 2500, "", "752"},  // lo = hi = M = 1595: 3000 / 1595 x 400
                 {"no current gain", 100, "0", 2500, "", "<none>"},
                 // 5000 becomes 4095, inverted 0: M = 0 gives the smallest S value.
                 {"no pixel size, value beyond 12 bits", 0, "100", 5000, "11639 11041", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes add up over the cases, so they are cleared for Codes() to show this import alone.
        boxes_.Clear();
        const std::string path = RawFile("in.raw", 40, 60, [&](int, int) { return c.value; });
        kvtest::Record r;
        HandOver h{40, 60, c.pixelSize};
        h.currentGain = c.currentGain;
        ASSERT_EQ(Import(path, r.get(), h), 0) << Protocol();
        EXPECT_EQ(Codes(), c.codes);
        const int inverted = 4095 - std::min(c.value, 4095);
        EXPECT_EQ(r->smallestPixelValue, inverted);
        EXPECT_EQ(r->largestPixelValue, inverted);
        EXPECT_EQ(Key(r.get(), "SWERT"), c.swert);
        // The unit is written together with the S value; without a current gain both are missing.
        EXPECT_EQ(Key(r.get(), "EUNIT"), c.swert[0] == '<' ? "<none>" : "S");
        EXPECT_EQ(r->windowMinimum, inverted);
        EXPECT_EQ(r->windowMaximum, inverted);
        EXPECT_EQ(Key(r.get(), "MANU"), "ZEVO");
        EXPECT_EQ(Key(r.get(), "T-Geraet"), "CR");
        EXPECT_EQ(Key(r.get(), "OKENN"), "<none>");
        EXPECT_EQ(r->bitsStored, 12);
        EXPECT_EQ(r->shift, 500);
        // The single pass keeps its pixels in rawBuffer and has no working buffer, yet the record
        // must still count as a raw acquisition.
        EXPECT_EQ(r->workingBuffer, nullptr);
        EXPECT_TRUE(document::HoldsRawAcquisition(r.get()));
        EXPECT_TRUE(ImportSent.empty());
    }
}

// A record that held an image through the pipeline keeps none of its buffers after a single
// pass: its working buffer would otherwise be stored as the new image's acquisition.
TEST_F(DetectorImportTest, SinglePassReleasesTheBuffersOfTheImageBefore) {
    kvtest::Record r;
    ASSERT_EQ(Import(RawFile("first.raw", 40, 60, Ramp), r.get(), {40, 60}), 0) << Protocol();
    ASSERT_NE(r->workingBuffer, nullptr);
    // Gives the record a second buffer of the old image, so that the test covers both that must be
    // gone. It belongs to the record from here on.
    r->processedBuffer = static_cast<std::uint16_t*>(std::calloc(40 * 60, 2));
    // Switches the path between two imports into the same record; the second image also has
    // another size, so width and height left from the first would show.
    shell::CrReader.newReader = 0;
    ASSERT_EQ(Import(RawFile("second.raw", 48, 64, Ramp), r.get(), {48, 64}), 0) << Protocol();
    EXPECT_EQ(r->workingBuffer, nullptr);
    EXPECT_EQ(r->processedBuffer, nullptr);
    EXPECT_EQ(r->width, 48);
    EXPECT_EQ(r->height, 64);
}

// Sizes are checked against the file before pixels are taken over. For 40 x 60 the file needs 4800
// bytes; with 59 rows it has 4720 and is turned down with -2110.
TEST_F(DetectorImportTest, SinglePassRefusesUnusableSizesBeforeReading) {
    shell::CrReader.newReader = 0;
    struct Case {
        const char* what;
        int width, height, rows;  // rows written to the file
        int result;
    } cases[] = {{"no width", 0, 60, 60, -1},
                 {"negative height", 40, -60, 60, -2100},
                 {"file shorter than its pixels", 40, 60, 59, -2110},
                 {"whole file", 40, 60, 60, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = RawFile("in.raw", 40, c.rows, Ramp);
        kvtest::Record r;
        EXPECT_EQ(Import(path, r.get(), {c.width, c.height}), c.result);
        // The raw buffer may exist only after success; a refused import leaves the new record
        // without one.
        EXPECT_EQ(r->rawBuffer != nullptr, c.result == 0);
    }
    EXPECT_NE(Protocol().find("ImportDetectorImage: file shorter than its pixels"), std::string::npos);
}

// Unlike the pipeline, which writes PRAE as 0, the single pass leaves the organ filter in force: 7
// stays in the organ program, and the filter text built from it goes into FILTER0, or no key if
// that text is empty.
TEST_F(DetectorImportTest, SinglePassStudyDescriptionAndOrganFilter) {
    shell::CrReader.newReader = 0;
    processing::OrganProgram.APrae = 7;
    std::snprintf(processing::OrganProgram.AUFNAHME, sizeof processing::OrganProgram.AUFNAHME, "Thorax pa");
    const std::string path = RawFile("in.raw", 40, 60, Ramp);
    kvtest::Record r;
    ASSERT_EQ(Import(path, r.get(), {40, 60}), 0) << Protocol();
    EXPECT_EQ(Key(r.get(), "Study-Desc"), "Thorax pa");
    EXPECT_EQ(Key(r.get(), "PRAE"), "7");
    const std::string filter = processing::BuildOrganFilterString(7);
    EXPECT_EQ(Key(r.get(), "FILTER0"), filter.empty() ? "<none>" : filter);
    EXPECT_EQ(processing::OrganProgram.APrae, 7);
}

// An exposure sent before the program ended unsaved comes in again (a remaining image, allotted
// by hand): its record keeps the study the PACS holds, with the series description of that first
// send, from the start, and offers the order its station's parameter file kept. Another image, or
// a normal intake, is not changed by that.
TEST_F(DetectorImportTest, AnExposureTakenAgainKeepsItsStudyAndOffersItsOwnOrder) {
    constexpr const char* kStudy = "1.2.826.0.1.3680043.2.1143.77";
    // Two conditions act independently. The kept study is taken over when its exposure name equals
    // the imported image's, in either mode; the order replaces the organ's text in AUFN only under
    // manual allocation.
    const struct {
        const char* name;
        int newReader, mode;
        const char* exposure;  // the exposure whose study is kept
        const char* study;     // "DCM_STUDYUID"
        const char* series;    // "DCM_SERIESDESC"
        const char* aufn;
    } cases[] = {
        {"remaining, pipeline", 1, shell::kModeManualAllocation, kImageName, kStudy, "Thorax p.a.", "Hand \xDC" "berblick"},
        {"remaining, single pass", 0, shell::kModeManualAllocation, kImageName, kStudy, "Thorax p.a.",
         "Hand \xDC" "berblick"},
        {"normal intake of a sent exposure", 1, shell::kModeXray, kImageName, kStudy, "Thorax p.a.", "Hand d.p."},
        {"another exposure's study", 0, shell::kModeXray, "11221031.23r", "<none>", "<none>", "Hand d.p."},
        // Not sent before the program ended: its first send describes it by the organ.
        {"remaining, not sent yet", 1, shell::kModeManualAllocation, kImageName, "", "Hand d.p.",
         "Hand \xDC" "berblick"},
        {"remaining, not sent yet, single pass", 0, shell::kModeManualAllocation, kImageName, "", "Hand d.p.",
         "Hand \xDC" "berblick"},
        {"normal intake, not sent yet", 1, shell::kModeXray, kImageName, "", "<none>", "Hand d.p."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::CrReader.newReader = c.newReader;
        shell::OperatingMode = c.mode;
        std::snprintf(processing::OrganProgram.AUFNAHME, sizeof processing::OrganProgram.AUFNAHME, "Hand d.p.");
        // The literal is split after \xDC because a hex escape takes in all hex digits that
        // follow, and "be" would become part of it.
        std::snprintf(context::PatientContext.order, sizeof context::PatientContext.order, "Hand \xDC" "berblick");
        std::snprintf(context::ExposureContext.imageName, sizeof context::ExposureContext.imageName, "%s", c.exposure);
        const bool sent = std::string(c.study) != "";
        std::snprintf(context::ExposureContext.studyUid, sizeof context::ExposureContext.studyUid, "%s",
                      sent ? kStudy : "");
        std::snprintf(context::ExposureContext.seriesDescription, sizeof context::ExposureContext.seriesDescription,
                      "%s", sent ? "Thorax p.a." : "");
        const std::string path = RawFile("in.raw", 40, 60, Ramp);
        kvtest::Record r;
        ASSERT_EQ(Import(path, r.get(), {40, 60}), 0) << Protocol();
        EXPECT_EQ(Key(r.get(), "DCM_STUDYUID"), sent ? c.study : "<none>");
        EXPECT_EQ(Key(r.get(), "DCM_SERIESDESC"), c.series);
        EXPECT_EQ(Key(r.get(), "AUFN"), c.aufn);
    }
}

// Compares the imported pixels with a reference made by calling SuppressRaster once with the same
// settings and inverting afterwards. Suppressing twice, not at all or after the inversion would
// give other values.
TEST_F(DetectorImportTest, SinglePassGridSuppressionRunsOnceBeforeTheInversion) {
    shell::CrReader.newReader = 0;
    processing::OrganProgram.Raster = 2;
    processing::OrganProgram.rmodus = 1;
    processing::OrganProgram.rpfa = 0.01;
    processing::OrganProgram.rcmodus = 3;
    processing::OrganProgram.rcleanf = 2;
    const int w = 128, h = 128;
    // Each third column is 400 brighter, which forms the grid, on a slope with a small uneven
    // pattern of 0 to 16. The largest value is below 1500 + 635 + 400 + 17 = 2552, so the 12-bit
    // limit does not interfere.
    auto grid = [](int x, int y) { return 1500 + 5 * y + (x % 3 == 0 ? 400 : 0) + ((x * 7 + y * 13) % 17); };
    std::vector<std::uint16_t> read(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) read[std::size_t(y) * w + x] = static_cast<std::uint16_t>(grid(x, y));
    std::vector<std::uint16_t> once = read;
    processing::SuppressRaster(once.data(), once.data(), w, h, 1, 0.01, 3, 2);
    // If suppression changed nothing, the comparison below could not tell whether it ran.
    ASSERT_NE(once, read) << "the pattern must carry a grid";
    std::vector<std::uint16_t> twice = once;
    processing::SuppressRaster(twice.data(), twice.data(), w, h, 1, 0.01, 3, 2);

    const std::string path = RawFile("in.raw", w, h, grid);
    kvtest::Record r;
    ASSERT_EQ(Import(path, r.get(), {w, h}), 0) << Protocol();
    // The rows between the burnt text lines.
    int offOnce = 0, offRead = 0;
    for (int y = 40; y < 80; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            // Each mismatch adds 1. The reference gets the same cut to 4095 and the same inversion
            // as the import applies.
            offOnce += r->rawBuffer[i] != 4095 - (std::min<int>(once[i], 4095) & 4095);
            offRead += r->rawBuffer[i] != 4095 - (std::min<int>(read[i], 4095) & 4095);
        }
    EXPECT_EQ(offOnce, 0);
    // Shows that the result is not simply the inverted input, so the suppression did take place.
    EXPECT_GT(offRead, 0);
}

}  // namespace

// The organ program's window is written in the 12-bit numbers of the detector (the demo's
// programs end at 4095), while the pipeline leaves a buffer of 16 bits: the exposure must still
// show its greys, not the black of a window below all its values.
TEST_F(DetectorImportTest, AnOrganWindowOfTwelveBitsShowsTheSixteenBitExposure) {
    struct Case {
        const char* startWord;
        std::string header;
    } cases[] = {{"TRXRNT", rawtest::TrixellHeaderBytes(200, 180, 0)}, {"DRTRNT", ""}, {"", ""}};
    for (const Case& c : cases) {
        for (int newReader : {1, 0}) {
            SCOPED_TRACE(std::string(c.startWord) + " " + std::to_string(newReader));
            shell::CrReader.newReader = newReader;
            std::snprintf(shell::StartWord, sizeof shell::StartWord, "%s", c.startWord);
            // Set for every import, because the import clears OrganLoaded and the window would
            // then not be applied in the next pass.
            processing::OrganProgram.OrganLoaded = 1;
            processing::OrganProgram.MIN = 0;
            processing::OrganProgram.MAX = 4095;
            // Values run from 600 to 600 + 2885 + 179 = 3664, so they cover most of the window 0
            // to 4095 and stay inside it.
            const std::string path =
                RawFile("in.raw", 200, 180, [](int x, int y) { return 600 + x * 2900 / 200 + y; }, c.header);
            kvtest::Record r;
            ASSERT_EQ(Import(path, r.get(), {200, 180}), 0) << Protocol();
            imaging::ImageBits bits;
            // An ASSERT, since the rows read below are valid only if the image's bits could be
            // obtained.
            ASSERT_EQ(imaging::GetImageBits(r->displayImage, &bits), imaging::kOk);
            double sum = 0;
            int brightest = 0;
            for (int y = 0; y < r->height; ++y)
                for (int x = 0; x < r->width; ++x) {
                    sum += bits.Row(y)[x];
                    brightest = std::max<int>(brightest, bits.Row(y)[x]);
                }
            const double mean = sum / (r->width * r->height);
            // The bright end must be reached, and the mean must lie well away from both black and
            // white: a window below all values or far above them would fail one of these bounds.
            EXPECT_GE(brightest, 200) << r->windowMinimum << ".." << r->windowMaximum;
            EXPECT_GE(mean, 40.0) << r->windowMinimum << ".." << r->windowMaximum;
            EXPECT_LE(mean, 215.0) << r->windowMinimum << ".." << r->windowMaximum;
            // The keys the diagnosis worklist opens it with hold the same window.
            EXPECT_EQ(Key(r.get(), "R-Max0"), std::to_string(r->windowMaximum));
        }
    }
}
