// Images whose grey values run either way, end to end through the real program: a scanner's
// 16-bit TIFF whose 0 is black and a CR image stored as JPEG-LS (MONOCHROME1, where 0 is white)
// are opened from a folder with "Open...". The TIFF is saved with "Save as DICOM 12 Bit", that
// file is opened again, and both images are sent to the PACS (DCMTK's storescp, accepting every
// syntax) with "Send DICOM store". Every DICOM file that came out, rendered by DCMTK's dcm2pnm
// with its own window, keeps the grey order the program showed: dark stays dark.
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "app/ui/kolvan32_app.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "base/settings_file.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom_services/ui/save_dicom_dialog.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/tests/transfer_peers.h"
#include "workflows/tests/workflow_support.h"

namespace {

namespace fs = std::filesystem;
using kvtest::RunEventsFor;
using kvtest::WaitUntil;

constexpr int kScanWidth = 256, kScanHeight = 192;

// A radiograph's values, 12 bits: a ramp from left to right with a denser disc in the middle.
std::uint16_t Density(int x, int y) {
    const int dx = x - kScanWidth / 2, dy = y - kScanHeight / 2;
    const int disc = dx * dx + dy * dy < 40 * 40 ? 600 : 0;
    return static_cast<std::uint16_t>(300 + x * 12 + disc);
}

// The greys the values stand for: brighter where higher, or darker where the kind says so.
std::vector<std::uint8_t> SourceGreys(bool higherIsDarker) {
    std::vector<std::uint8_t> greys;
    for (int y = 0; y < kScanHeight; ++y)
        for (int x = 0; x < kScanWidth; ++x) {
            const int g = Density(x, y) * 255 / 4095;
            greys.push_back(static_cast<std::uint8_t>(higherIsDarker ? 255 - g : g));
        }
    return greys;
}

// The scanner's export: uncompressed 16-bit grey, 0 black.
bool WriteScannerTiff(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kScanWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kScanHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    bool ok = true;
    std::vector<std::uint16_t> row(kScanWidth);
    for (int y = 0; y < kScanHeight && ok; ++y) {
        for (int x = 0; x < kScanWidth; ++x) row[x] = Density(x, y);
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// A CR reader's image: MONOCHROME1, 12 bits stored, its window, JPEG-LS lossless.
bool WriteReaderJpegLs(const std::string& path) {
    DcmDataset ds;
    char uid[100];
    const struct {
        DcmTagKey tag;
        std::string value;
    } texts[] = {
        {DCM_SpecificCharacterSet, "ISO_IR 100"},
        {DCM_SOPClassUID, UID_ComputedRadiographyImageStorage},
        {DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT)},
        {DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT)},
        {DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT)},
        {DCM_PatientName, "Hell^Dunkel"},
        {DCM_PatientID, "4712"},
        {DCM_PatientBirthDate, "19800101"},
        {DCM_PatientSex, "M"},
        {DCM_Modality, "CR"},
        {DCM_StudyDate, "20261214"},
        {DCM_StudyTime, "101500"},
        {DCM_StudyID, "1"},
        {DCM_AccessionNumber, ""},
        {DCM_ReferringPhysicianName, ""},
        {DCM_Manufacturer, ""},
        {DCM_SeriesNumber, "1"},
        {DCM_InstanceNumber, "1"},
        {DCM_PatientOrientation, ""},
        {DCM_BodyPartExamined, "HAND"},
        {DCM_ViewPosition, ""},
        {DCM_Laterality, ""},
        {DCM_PhotometricInterpretation, "MONOCHROME1"},
        {DCM_WindowCenter, "2000"},
        {DCM_WindowWidth, "4000"},
    };
    for (const auto& t : texts)
        if (ds.putAndInsertString(t.tag, t.value.c_str()).bad()) return false;
    for (const auto& [tag, value] : {std::pair{DCM_SamplesPerPixel, 1}, std::pair{DCM_Rows, kScanHeight},
                                     std::pair{DCM_Columns, kScanWidth}, std::pair{DCM_BitsAllocated, 16},
                                     std::pair{DCM_BitsStored, 12}, std::pair{DCM_HighBit, 11},
                                     std::pair{DCM_PixelRepresentation, 0}})
        if (ds.putAndInsertUint16(tag, static_cast<Uint16>(value)).bad()) return false;
    std::vector<Uint16> pixels;
    for (int y = 0; y < kScanHeight; ++y)
        for (int x = 0; x < kScanWidth; ++x) pixels.push_back(Density(x, y));
    if (ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size())).bad())
        return false;
    return dicomtest::WriteFile(&ds, dicomtest::Syntax::kJpegLs, path);
}

std::string TransferSyntaxOf(const fs::path& file) {
    DcmFileFormat f;
    OFString uid;
    if (f.loadFile(file.c_str()).good()) f.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, uid);
    return uid.c_str();
}

std::set<fs::path> PacsFiles(const fs::path& folder) {
    std::set<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) files.insert(e.path());
    return files;
}

class GreyOrderWorkflow : public ::testing::Test, public wftest::Day {
protected:
    void SetUp() override {
        savedProgramFolder_ = platform::ProgramFolder();
        savedCurrent_ = platform::CurrentFolder();
        Install("EN");
        fs::create_directories(root_ + "/drives/c");
        fs::create_directories(root_ + "/windows");
        platform::SetProgramFolder(root_);
        platform::SetCurrentFolder(root_);
        shell::ResetStartState();
        shell::ResetStartupSettings();
        app::ResetStartupSequence();
        // The PACS: DCMTK's store service, which keeps what it is sent in the syntax it came in.
        fs::create_directories(received_);
        ASSERT_TRUE(
            pacs_.Start({"storescp", "+xa", "-aet", "KVSCP", "-od", received_.string(), std::to_string(pacs_.port)}));
        wftest::SetWorklistAndPacs(root_, transfer_test::FreePort(), pacs_.port);
    }

    void TearDown() override {
        if (frame_ && frameWidget_) {
            application_.CloseAllDocuments(true);
            frame_->DestroyWindow();
            RunEventsFor(1);
        }
        shell::ThreadStopFlag = 1;
        RunEventsFor(50);
        shell::BindProgressStatusSink({});
        shell::ProgramClosing = 0;
        shell::ResetStartState();
        shell::ResetStartupSettings();
        app::ResetStartupSequence();
        platform::ui::ClearFileDialogSelections();
        platform::SetProgramFolder(savedProgramFolder_);
        platform::SetCurrentFolder(savedCurrent_);
        shell::SetRootFolder("");
    }

    // The start-up as the program runs it, without a start word: a diagnosis workstation.
    bool Start() {
        app::ui::BindProgressDisplay();
        dicom_services::ui::InstallDicomSaveDialog();
        app::StartupHooks hooks = wftest::MainFrameHooks(application_, frame_, false);
        hooks.createMainFrame = [this, create = hooks.createMainFrame] {
            if (!create()) return false;
            frameWidget_ = frame_->GetWidget();
            return true;
        };
        const char* argv[] = {"kolvanto"};
        const bool started = app::RunStartupSteps(1, argv, hooks).proceed;
        RunEventsFor(20);
        return started && frame_;
    }

    CKolvan32Doc* ActiveDocument() const {
        return frame_ ? dynamic_cast<CKolvan32Doc*>(frame_->GetActiveDocument()) : nullptr;
    }

    // "Open..." with the file chosen in the dialog; the document it opened, or null.
    CKolvan32Doc* Open(const std::string& path) {
        const int before = shell::OpenDocumentTable.count;
        boxes_.AnswerDialog("FILEOPEN", platform::IDOK);
        platform::ui::QueueFileDialogSelection({path});
        frame_->SendMessage(platform::WM_COMMAND, platform::ui::ID_FILE_OPEN, 0);
        if (!WaitUntil([&] { return shell::OpenDocumentTable.count == before + 1; }, 20000)) return nullptr;
        RunEventsFor(20);
        return ActiveDocument();
    }

    // "Send DICOM store" of the active image; the one file the PACS received for it.
    fs::path Send() {
        const std::set<fs::path> before = PacsFiles(received_);
        frame_->SendMessage(platform::WM_COMMAND, shell::kSendDicomStoreCommand, 0);
        std::set<fs::path> now;
        const bool arrived = WaitUntil([&] {
            now = PacsFiles(received_);
            return now.size() > before.size();
        }, 30000);
        if (!arrived) return {};
        // storescp names the file once it is whole; a moment for it to finish writing.
        RunEventsFor(200);
        for (const fs::path& f : PacsFiles(received_))
            if (!before.count(f)) return f;
        return {};
    }

    // The file rendered by DCMTK with its own first window keeps the order of what was shown.
    // dcm2pnm reads no JPEG-LS: DCMTK's own decoder (dcmdjpls) unpacks such a file first.
    void ExpectRenderedAsShown(const fs::path& file, const std::vector<std::uint8_t>& shown) {
        SCOPED_TRACE(file.string());
        fs::path readable = file;
        if (TransferSyntaxOf(file) == UID_JPEGLSLosslessTransferSyntax) {
            readable = fs::path(work_.Path()) / "unpacked.dcm";
            platform::ProcessOptions o;
            o.argv = {"dcmdjpls", file.string(), readable.string()};
            o.logFile = work_ / "dcmdjpls.log";
            ASSERT_EQ(platform::RunProcess(o, 60000), 0) << kvtest::ReadFileBytes(o.logFile);
        }
        int w = 0, h = 0;
        const std::vector<std::uint8_t> rendered =
            dicomtest::RenderedGreys(readable.string(), work_.Path(), {"+Wi", "1"}, &w, &h);
        EXPECT_EQ(w, kScanWidth);
        EXPECT_EQ(h, kScanHeight);
        EXPECT_EQ(dicomtest::GreyOrderBreak(shown, rendered), "");
        dicomtest::ExpectConformantDicom(file.string(), work_.Path());
    }

    std::string BoxTexts() const {
        return wftest::BoxTexts(boxes_) + "\nprotocol:\n" + kvtest::ReadFileBytes(root_ + "/proto/kolvanto.pro");
    }

    const fs::path scans_ = fs::path(work_.Path()) / "scans";
    const fs::path received_ = fs::path(work_.Path()) / "pacs";
    std::string savedProgramFolder_, savedCurrent_;
    transfer_test::Peer pacs_;
    app::ui::CKolvan32App application_;
    app::ui::CMainFrame* frame_ = nullptr;
    QPointer<QWidget> frameWidget_;  // gone when the program closed its main window
};

TEST_F(GreyOrderWorkflow, ATiffWhoseZeroIsBlackAndAJpegLsCrImageReachThePacsAsShown) {
    fs::create_directories(scans_);
    const std::string tiff = (scans_ / "hand.tif").string();
    const std::string jpegLs = (scans_ / "hand-reader.dcm").string();
    ASSERT_TRUE(WriteScannerTiff(tiff));
    ASSERT_TRUE(WriteReaderJpegLs(jpegLs));
    ASSERT_TRUE(Start()) << BoxTexts();

    // The TIFF opens and is shown as the scanner meant it: its 0 black.
    CKolvan32Doc* scan = Open(tiff);
    ASSERT_NE(scan, nullptr) << BoxTexts();
    ASSERT_EQ(scan->record.tiff16, 1);
    const std::vector<std::uint8_t> shownTiff = dicomtest::ShownGreyLevels(scan->record);
    ASSERT_EQ(dicomtest::GreyOrderBreak(SourceGreys(false), shownTiff), "");

    // "Save as DICOM 12 Bit" into the export folder the user picks.
    const fs::path saved = scans_ / "hand-12bit.dcm";
    boxes_.AnswerDialog("FILESAVE", platform::IDOK);
    platform::ui::QueueFileDialogSelection({saved.string()});
    frame_->SendMessage(platform::WM_COMMAND, shell::kSaveDicom12Command, 0);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(saved); }, 20000)) << BoxTexts();
    ExpectRenderedAsShown(saved, shownTiff);

    // "Send DICOM store": the TIFF goes to the PACS as a DICOM file the program writes.
    const fs::path sentTiff = Send();
    ASSERT_FALSE(sentTiff.empty()) << BoxTexts();
    ExpectRenderedAsShown(sentTiff, shownTiff);

    // The saved file, opened again, shows what the TIFF showed.
    CKolvan32Doc* reopened = Open(saved.string());
    ASSERT_NE(reopened, nullptr) << BoxTexts();
    ASSERT_NE(reopened, scan);
    EXPECT_EQ(dicomtest::GreyOrderBreak(shownTiff, dicomtest::ShownGreyLevels(reopened->record)), "");

    // The reader's JPEG-LS image, where 0 is white, is shown so and reaches the PACS as it came.
    CKolvan32Doc* reader = Open(jpegLs);
    ASSERT_NE(reader, nullptr) << BoxTexts();
    const std::vector<std::uint8_t> shownReader = dicomtest::ShownGreyLevels(reader->record);
    ASSERT_EQ(dicomtest::GreyOrderBreak(SourceGreys(true), shownReader), "");
    const fs::path sentReader = Send();
    ASSERT_FALSE(sentReader.empty()) << BoxTexts();
    EXPECT_EQ(TransferSyntaxOf(sentReader), UID_JPEGLSLosslessTransferSyntax);
    ExpectRenderedAsShown(sentReader, shownReader);

    // Nothing went wrong on the way.
    EXPECT_TRUE(wftest::PlainBoxes(boxes_).empty()) << BoxTexts();
}

}  // namespace
