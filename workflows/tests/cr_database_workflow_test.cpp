// A day at the CR reader with its own SQL database (X-ray sub-mode 5) through the real program:
// the reader's database on MariaDB with its procedures, orders with umlauts, the organ chosen,
// the plate registered (NewPatient, NewImage), the reader's image sent by DICOM and completed
// from the reader's row (dicomData); then an image the reader scanned for nobody, handed over
// (PrintPrefEd) and assigned to the next order's patient (NewPatient). Each step takes what the
// one before really left in the database. The station runs in English and German; the practice
// software writes the order file in the code page the program reads in that language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "app/tests/main_frame_harness.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom_services/dicom_store_send.h"
#include "document/kolvan32_doc.h"
#include "document/tests/record_fixture.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "orders/xray_journal.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/threads.h"
#include "platform/ui/dialog_template.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "transfer/final_archive.h"
#include "transfer/tests/transfer_peers.h"
#include "workflows/tests/workflow_support.h"
#include "xray/acquisition_cycle.h"
#include "xray/cr_database.h"
#include "xray/cr_fetch.h"
#include "xray/tests/cr_database_fixture.h"
#include "xray/ui/cr_database_dialogs.h"
#include "xray/ui/organ_dialogs.h"

namespace {

namespace fs = std::filesystem;

// The patient of the orders (1252) and her name as DICOM writes it.
const std::string kCrSurname = "M\xFCller-L\xFC" "denscheidt", kCrFirstName = "J\xF6rg";
const std::string kMuller = kCrSurname + "^" + kCrFirstName;

// The reader's processed image of a plate, as it sends it: its own identifiers, no patient.
void WriteReaderImage(const std::string& path, const std::string& uid) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, (uid + ".1").c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, (uid + ".2").c_str());
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertString(DCM_PatientName, "");
    ds->putAndInsertUint16(DCM_Rows, 64);
    ds->putAndInsertUint16(DCM_Columns, 64);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    std::vector<Uint16> pixels(64 * 64);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint16>((i * 37) % 4096);
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

class CrDatabaseWorkflow : public ::testing::TestWithParam<const char*>, public wftest::Day {
protected:
    void SetUp() override {
        Install(GetParam());
        fs::create_directories(work_ / "orders");
        fs::create_directories(fs::path(xray::CrDeliveryRequestPath("x", false)).parent_path());
        fs::create_directories(fs::path(xray::CrProcessedImagePath("x")).parent_path());
        crtest::CreateCrReaderDatabase(1);
        // The acquisition and the link to the reader as a fresh start leaves them (an earlier
        // day of this test program ended with the program's closing).
        platform::ResetShutdownForTests();
        xray::ResetAcquisitionCycle();
        xray::ClearCrFetchedPath();
        xray::CrFetchState.nonAllotted = xray::CrFetchState.dialogActive = 0;
        xray::CrFetchState.manualTransfer = xray::CrFetchState.assignmentPending = 0;
        xray::CrImageState.linkState = 0;
        for (auto& g : xray::CrImageState.guids) g[0] = '\0';
        xray::CrImageState.imageFileName[0] = '\0';
        xray::CrImageState.registered = xray::CrImageState.retryCount = 0;
    }

    // What the installation sets up for the reader: the database login, one plate, the
    // receiving service, the order folder, an organ and its exam-list entry.
    void Settings() {
        const std::string ini = root_ + "/kolvanto.ini";
        auto set = [&](const char* section, const char* key, const std::string& value) {
            kv::IniWriteString(section, key, value.c_str(), ini.c_str());
        };
        set("Kodak", "DBTyp", "1");
        set("Kodak", "ExtDB", "1");
        set("Kodak", "PlateID1", "7");
        set("DAVEZO", "DSN", crtest::kDataSource);
        set("DAVEZO", "LOGIN", crtest::kUser);
        set("DAVEZO", "PASSWORD", crtest::kPassword);
        set("nuroremote", "dicoms_aep", "KVCR");
        set("nuroremote", "dicoms_portp", std::to_string(receiver_));
        set("nuroremote", "ct_pr_st", "1");
        set("nuropath", "aufnpath", work_ / "orders");
        set("Mode", "firstroent", "1");
        kvtest::WriteFileBytes(root_ + "/rntorgan.ini",
                               "[Fileinfo]\nVersion=1\n[ORGTYP]\nORGAN0=Thorax\n[ORGAN0-0]\nAUFNAHME=Thorax pa\nExKon=7\n");
        kvtest::WriteFileBytes(root_ + "/examlist.txt", "7;00042Chest;00003PA\n");
    }

    // An order from the practice software (names in 1252), written in the code page the program
    // reads the order file in: the OEM one (850) in German, 1252 in English.
    void PlaceOrder(const std::string& code, const std::string& surname, const std::string& firstName) {
        const std::string order = "[PATDAT]\nKURZ=" + code + "\nNACHNAME=" + surname + "\nVORNAME=" + firstName +
                                  "\nGEBURTSDATUM=02.01.1970\nSEX=W\nAUFTRAG=Thorax\n";
        kvtest::WriteFileBytes(work_ / "orders/auftrag.ini", German() ? platform::Cp1252ToCp850(order) : order);
    }
    static bool German() { return std::strcmp(GetParam(), "DE") == 0; }

    // The user's choices: the organ group's first organ, the cassette held upright.
    void ChooseOrgan() {
        boxes_.AnswerDialog("137", xray::ui::COGrpDlg::IDC_GROUP0);
        boxes_.AnswerDialog("138", xray::ui::COrganDlg::IDC_ORGAN0);
        boxes_.AnswerDialog("1013", xray::ui::CCassOrient::IDC_PORTRAIT);
    }

    // The reader scans the registered plate 7 as "CR0001" and notes it in its row; false when
    // the plate is not registered once.
    static bool ReaderScansPlate() {
        const auto series = crtest::CrColumn("SELECT ImageSeriesGUID FROM ImageSeries WHERE PlateID = '7'");
        if (series.size() != 1) return false;
        crtest::CrSql("UPDATE ImageSeries SET ImageFileName = 'CR0001', ImageStatus = 10602 WHERE ImageSeriesGUID = ?",
                      {series[0]});
        return true;
    }

    // The reader sends its image of the file name to the workstation's receiving service, once
    // that listens: the program starts it beside its own start, which a busy machine may outrun.
    void ReaderSends(const std::string& fileName, const std::string& uid) {
        const std::string image = work_ / (fileName + ".dcm");
        WriteReaderImage(image, uid);
        ASSERT_TRUE(kvtest::PollUntil([this] { return transfer_test::PortListening(receiver_); }, 60000));
        platform::ProcessOptions o;
        o.argv = {"storescu", "-aec", "KVCR", "127.0.0.1", std::to_string(receiver_), image};
        o.logFile = work_ / "storescu.log";
        ASSERT_EQ(platform::RunProcess(o, 30000), 0) << kvtest::ReadFileBytes(work_ / "storescu.log");
    }

    bool SawDialog(const char* templateName) const {
        for (const auto& b : boxes_.Boxes())
            if (b.dialog && b.text == templateName) return true;
        return false;
    }
    int receiver_ = transfer_test::FreePort();
};

// The day the steps belong to: a step of a day that ended (a failed case) never runs.
int CurrentDay = 0;

// Runs the step once, when its condition holds, from whatever event loop runs then: the
// program's order wait and other modal dialogs run their own.
void When(std::function<bool()> ready, std::function<void()> step) {
    const int day = CurrentDay;
    kvtest::PollUntilDone([ready, step, day] {
        if (day != CurrentDay) return true;
        if (!ready()) return false;
        step();
        return true;
    }, 20);
}

bool Modal() { return QApplication::activeModalWidget() != nullptr; }

// The bytes of every image file the program opened, as it opened them.
std::vector<std::string> OpenedImages;
class RecordingDoc : public CKolvan32Doc {
public:
    bool OnOpenDocument(const char* path) override {
        OpenedImages.push_back(kvtest::ReadFileBytes(path));
        return CKolvan32Doc::OnOpenDocument(path);
    }
};

// One working day of the station: the program started as the CR reader's workstation, the
// steps the test arranged run as their moments come, until the images have arrived; the user
// ends the order wait that may follow.
class CrReaderDay {
public:
    CrReaderDay(const std::string& root, platform::MessageBoxRecorder& boxes) : program_(root), boxes_(boxes) {
        ++CurrentDay;
        OpenedImages.clear();
    }
    ~CrReaderDay() {
        ++CurrentDay;
        // Ending the day closed the frame already, unless a step failed.
        platform::ui::CWinApp& application = program_.application;
        if (application.m_pMainWnd) kvtest::CloseMainFrame(application, application.m_pMainWnd);
        xray::StopCrDatabaseFetch();
    }
    // Runs the day until the images have arrived; false at the bound.
    bool Run(std::size_t images) {
        if (!program_.Start<RecordingDoc>("BROENT").proceed || !program_.frame) return false;
        return kvtest::WaitUntil([&] { return OpenedImages.size() >= images && !Modal(); }, 120000);
    }
    app::ui::CMainFrame* Frame() const { return program_.frame; }
    // The user starts the order wait.
    void WaitForOrder() { program_.frame->PostMessage(platform::WM_COMMAND, shell::kWaitCycleCommand, 0); }
    // After the last image the user ends the day at the order waits that follow.
    void EndAtNextOrderWait() {
        for (int i = 0; i < 2; ++i) boxes_.AnswerDialog("157", platform::IDCANCEL);
    }

private:
    wftest::StartedProgram program_;
    platform::MessageBoxRecorder& boxes_;
};

bool AnyImageHolds(const std::string& text) {
    for (const std::string& image : OpenedImages)
        if (image.find(text) != std::string::npos) return true;
    return false;
}

// An order, the organ chosen, the plate registered for the patient: her study from NewPatient
// with the names as the characters they are, the plate's series from NewImage in it; the
// reader's image of the plate shown, completed from the reader's row (dicomData).
TEST_P(CrDatabaseWorkflow, APlateIsRegisteredAndItsImageCompletedFromTheReader) {
    if (IsSkipped() || HasFatalFailure()) return;
    Settings();
    PlaceOrder("PK4711", kCrSurname, kCrFirstName);
    ChooseOrgan();
    CrReaderDay day(root_, boxes_);
    // The plate registered: the reader scans it and sends its image.
    When([] { return crtest::CrCallsOf("NewImage").size() == 1; }, [&] {
        day.EndAtNextOrderWait();
        if (!ReaderScansPlate()) return;
        ReaderSends("CR0001", "1.2.826.0.1.3680043.2.1143.4711.1");
    });
    ASSERT_TRUE(day.Run(1)) << BoxTexts();

    const auto patients = crtest::CrCallsOf("NewPatient");
    ASSERT_EQ(patients.size(), 1u) << BoxTexts();
    EXPECT_EQ(patients[0][0], kMuller);
    EXPECT_EQ(patients[0][3], "F");
    const std::vector<std::string> study =
        crtest::CrColumn("SELECT PatientStudyGUID FROM PatientStudy WHERE PatientName = ?", {kMuller});
    ASSERT_EQ(study.size(), 1u);
    EXPECT_EQ(crtest::CrColumn("SELECT HEX(PatientName) FROM PatientStudy WHERE PatientStudyGUID = ?", study),
              std::vector<std::string>{"4DC3BC6C6C65722D4CC3BC64656E736368656964745E4AC3B67267"});
    EXPECT_EQ(crtest::CrColumn("SELECT CONCAT_WS('/', PlateID, BodyPartName, BodyPartIPLID, CRSViewPositionName,"
                               " CRICassetteOrientation, ImageFileName) FROM ImageSeries WHERE PatientStudyGUID = ?",
                               study),
              std::vector<std::string>{"7/Chest/42/PA/PORTRAIT/CR0001"});
    EXPECT_EQ(crtest::CrCallsOf("NewImage")[0][15], study[0]);
    ASSERT_EQ(OpenedImages.size(), 1u) << BoxTexts();
    EXPECT_TRUE(AnyImageHolds(kMuller));
    EXPECT_TRUE(AnyImageHolds("CHEST"));  // BodyPartExamined, a code string
}

// The reader scanned a plate for nobody: the order wait finds it and hands it over
// (PrintPrefEd); the next order's patient gets it (NewPatient, the image moved into her study,
// PrintPrefEd again), and the reader's image shows with her names from the reader's row.
TEST_P(CrDatabaseWorkflow, AnImageScannedForNobodyIsHandedOverAndAssigned) {
    if (IsSkipped() || HasFatalFailure()) return;
    Settings();
    crtest::CrSql("INSERT INTO PatientStudy (PatientStudyGUID, PatientName) VALUES ('READER-1', '^')");
    crtest::CrSql("INSERT INTO ImageSeries (ImageSeriesGUID, PatientStudyGUID, ImageFileName, BodyPartDicomName,"
                  " CRSViewPositionDicomName, ImageStatus) VALUES ('READER-1-1', 'READER-1', 'CR0002', 'CHEST', 'PA', 10602)");
    PlaceOrder("PK4711", kCrSurname, kCrFirstName);
    ChooseOrgan();
    CrReaderDay day(root_, boxes_);
    // Handed over, the user starts the order wait for the order.
    When([] { return crtest::CrCallsOf("PrintPrefEd").size() == 1 && !Modal(); }, [&] { day.WaitForOrder(); });
    // Assigned to the patient, the reader delivers the image.
    When([] { return xray::CrImageState.linkState.load() == 3 && !Modal(); }, [&] {
        day.EndAtNextOrderWait();
        ReaderSends("CR0002", "1.2.826.0.1.3680043.2.1143.4712.1");
    });
    ASSERT_TRUE(day.Run(1)) << BoxTexts();

    EXPECT_EQ(crtest::CrCallsOf("PrintPrefEd"),
              (std::vector<std::vector<std::string>>(2, std::vector<std::string>{"CR0002", "KOLV", "0"})));
    EXPECT_TRUE(fs::exists(xray::CrDeliveryRequestPath("CR0002", false)));
    const auto patients = crtest::CrCallsOf("NewPatient");
    ASSERT_EQ(patients.size(), 1u) << BoxTexts();
    EXPECT_EQ(patients[0][0], kMuller);
    EXPECT_EQ(patients[0][6].size(), 14u);  // the accession number alone
    const std::vector<std::string> study =
        crtest::CrColumn("SELECT PatientStudyGUID FROM PatientStudy WHERE PatientName = ?", {kMuller});
    ASSERT_EQ(study.size(), 1u);
    EXPECT_EQ(crtest::CrColumn("SELECT CONCAT_WS('/', PatientStudyGUID, BodyPartName, DestinationStatus) FROM ImageSeries"
                               " WHERE ImageSeriesGUID = 'READER-1-1'"),
              std::vector<std::string>{study[0] + "/Chest/10602"});
    ASSERT_EQ(OpenedImages.size(), 1u) << BoxTexts();
    EXPECT_TRUE(AnyImageHolds(kMuller));
}

// The reader's image is the patient's exposure as a station's is: sent to the PACS, journalled
// and archived into the server's image folder; the day ends at the one order wait that follows.
TEST_P(CrDatabaseWorkflow, TheReadersImageIsSentJournalledAndArchived) {
    if (IsSkipped() || HasFatalFailure()) return;
    Settings();
    const std::string ini = root_ + "/kolvanto.ini";
    kv::IniWriteString("nuropath", "servpath", (work_ / "server").c_str(), ini.c_str());
    kv::IniWriteString("nuropath", "nurooff", "nuro", ini.c_str());
    kv::IniWriteString("nuropath", "tmppath", (work_ / "server/nuro/befund").c_str(), ini.c_str());
    for (const char* f : {"server/nuro/nurobild", "server/nuro/befund", "received"}) fs::create_directories(work_ / f);
    transfer_test::Peer pacs;
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs, work_ / "received"));
    kv::IniWriteString("nuroremote", "dicoms_aeu", "KOLVANTO", ini.c_str());
    kv::IniWriteString("nuroremote", "dicoms_acu", "KVSCP", ini.c_str());
    kv::IniWriteString("nuroremote", "dicoms_ipu", "127.0.0.1", ini.c_str());
    kv::IniWriteString("nuroremote", "dicoms_portu", std::to_string(pacs.port).c_str(), ini.c_str());
    PlaceOrder("PK4711", kCrSurname, kCrFirstName);
    ChooseOrgan();
    CrReaderDay day(root_, boxes_);
    When([] { return crtest::CrCallsOf("NewImage").size() == 1; }, [&] {
        if (!ReaderScansPlate()) return;
        ReaderSends("CR0001", "1.2.826.0.1.3680043.2.1143.4711.1");
    });
    ASSERT_TRUE(day.Run(1)) << BoxTexts();
    // The image stays in front, nothing asked after its arrival.
    boxes_.Clear();
    kvtest::RunEventsFor(300);
    EXPECT_TRUE(PlainBoxes().empty()) << BoxTexts();
    ASSERT_EQ(shell::OpenDocumentTable.count, 1) << BoxTexts();
    auto* doc = dynamic_cast<CKolvan32Doc*>(day.Frame()->GetActiveDocument());
    ASSERT_NE(doc, nullptr) << BoxTexts();
    const std::string image = doc->record.acquiredName;
    EXPECT_EQ(xray::CrImageState.linkState.load(), 0);
    // The reader's 12-bit image shows in its greys, not as the bottom of the 16-bit range.
    const wftest::Greys shown = wftest::ShownGreys(doc->record);
    EXPECT_GE(shown.maximum, 200);
    EXPECT_GE(shown.mean, 50.0);

    // To the PACS: the names as the characters they are, a conformant object.
    boxes_.Clear();
    day.Frame()->SendMessage(platform::WM_COMMAND, shell::kSendDicomStoreCommand, 0);
    EXPECT_TRUE(PlainBoxes().empty()) << BoxTexts();
    std::vector<std::string> received;
    for (const auto& e : fs::recursive_directory_iterator(work_ / "received"))
        if (e.is_regular_file()) received.push_back(e.path().string());
    ASSERT_EQ(received.size(), 1u) << BoxTexts();
    dicomtest::ExpectConformantDicom(received[0], work_.Path());

    // Final archiving through the journal; the next order wait is cancelled and the day ends.
    kvtest::WriteFileBytes(root_ + "/ini/data.ini", "[2026-12-14-08-15-30-001]\nD=12.5\nKV=81\nmAs=10\n");
    boxes_.Clear();
    boxes_.AnswerDialog("1021", platform::IDOK);
    // The journal: the reader's image gives no plate size, so the radiographer types the format
    // and the patient's thickness, and the operator (the first journal of the day); then OK, until it is gone. Each field by
    // its own control: the focus after a refusal is not the field a box named.
    auto presses = std::make_shared<int>(0);
    auto asked = std::make_shared<bool>(false);
    kvtest::PollUntilDone([this, presses, asked] {
        if (shell::OpenDocumentTable.count == 0) return true;
        auto* journal = wftest::ShownDialog<orders::ui::CRntJourn>();
        if (!journal || QApplication::activeModalWidget() != journal->GetWidget()) return false;
        // The dose list gives the exposure's values when the dose field is entered.
        if (!SawDialog("1021")) {
            if (!*asked)
                journal->PostMessage(platform::WM_COMMAND,
                                     platform::MAKEWPARAM(orders::DapField(1), platform::ui::EN_SETFOCUS), 0);
            *asked = true;
            return false;
        }
        const std::pair<int, const char*> typed[] = {{orders::kFormatWidthField, "35"}, {orders::kFormatHeightField, "43"},
                                                     {orders::kUserField, "MK"}, {orders::ThicknessField(1), "20"}};
        for (const auto& [field, text] : typed)
            if (journal->GetDlgItemText(field).empty()) journal->SetDlgItemText(field, text);
        // A journal that still refuses is given up (Cancel) and the boxes tell why.
        const bool giveUp = ++*presses > 3;
        journal->PostMessage(platform::WM_COMMAND, giveUp ? orders::kJournalCancel : orders::kJournalOk, 0);
        return giveUp;
    }, 200);
    boxes_.AnswerDialog("261", platform::IDNO);
    day.EndAtNextOrderWait();
    day.Frame()->PostMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
    EXPECT_TRUE(kvtest::WaitUntil([] { return shell::OpenDocumentTable.count == 0; }, 60000)) << BoxTexts();
    kvtest::RunEventsFor(300);
    const std::string archived = shell::ServerLocation.imageFolder + "/" + image;
    EXPECT_TRUE(fs::exists(archived)) << archived << " " << BoxTexts();
    EXPECT_EQ(kvtest::FileSuffixKey(archived, "BEFU"), "ja");
    EXPECT_EQ(kvtest::FileSuffixKey(archived, "ZUORD"), "automatisch");
    EXPECT_TRUE(PlainBoxes().empty()) << BoxTexts();
    // One order wait, not a second one inside it.
    int waits = 0;
    for (const auto& b : boxes_.Boxes()) waits += b.dialog && b.text == "157";
    EXPECT_EQ(waits, 1) << BoxTexts();
}

// The reader's database is down when the order comes (shut down for maintenance): the hand-over
// says so and registers nothing, and the order wait goes on; the database is started again, the
// practice software sends the order again, and the plate is registered. The database goes down
// once more before the reader's image arrives: the image keeps the order's patient.
TEST_P(CrDatabaseWorkflow, AnOrderRefusedWhileTheDatabaseIsDownGoesThroughWhenItIsBack) {
    if (IsSkipped() || HasFatalFailure()) return;
    Settings();
    kvtest::MariaDbServer* server = kvtest::MariaDbServer::Shared();
    ASSERT_NE(server, nullptr);
    server->Stop();
    PlaceOrder("PK4711", kCrSurname, kCrFirstName);
    ChooseOrgan();
    CrReaderDay day(root_, boxes_);
    auto refused = std::make_shared<bool>(false);
    auto saidDown = [this] {
        for (const auto& b : boxes_.Boxes())
            if (!b.dialog && b.text.find(kv::Translate("No Database Connection (Patient)!")) != std::string::npos)
                return true;
        return false;
    };
    When([&] { return saidDown() && !fs::exists(work_ / "orders/auftrag.ini"); }, [&, refused] {
        *refused = true;
        ASSERT_TRUE(server->StartAgain()) << kvtest::MariaDbServer::Problem();
        ChooseOrgan();
        PlaceOrder("PK4711", kCrSurname, kCrFirstName);
    });
    When([refused] { return *refused && crtest::CrCallsOf("NewImage").size() == 1; }, [&] {
        day.EndAtNextOrderWait();
        if (!ReaderScansPlate()) return;
        server->Stop();
        ReaderSends("CR0001", "1.2.826.0.1.3680043.2.1143.4713.1");
    });
    const bool ran = day.Run(1);
    ASSERT_TRUE(server->StartAgain()) << kvtest::MariaDbServer::Problem();
    ASSERT_TRUE(ran) << BoxTexts();
    ASSERT_TRUE(*refused) << BoxTexts();

    // The refusal was told, the failed hand-over left nothing behind, the second went through once.
    const std::string scannerError = kv::Translate("Scanner-Error: worklist could not be send!");
    bool told = false;
    for (const auto& b : boxes_.Boxes()) told |= !b.dialog && b.text.find(scannerError) != std::string::npos;
    EXPECT_TRUE(told) << BoxTexts();
    const auto patients = crtest::CrCallsOf("NewPatient");
    ASSERT_EQ(patients.size(), 1u) << BoxTexts();
    EXPECT_EQ(patients[0][0], kMuller);
    EXPECT_EQ(crtest::CrColumn("SELECT COUNT(*) FROM PatientStudy"), std::vector<std::string>{"1"});
    ASSERT_EQ(OpenedImages.size(), 1u) << BoxTexts();
    EXPECT_TRUE(AnyImageHolds(kMuller));
    EXPECT_TRUE(AnyImageHolds("CHEST"));
}

INSTANTIATE_TEST_SUITE_P(Languages, CrDatabaseWorkflow, ::testing::Values("EN", "DE"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
