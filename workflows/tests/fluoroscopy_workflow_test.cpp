// A fluoroscopy run end to end, in English and German: the fluoroscopy workstation starts on a
// copy of the installed demo root with its own start word; no order waits, so the radiographer
// takes the manual entry, types the patient into the patient dialog and picks the organ. The
// program offers that patient through its worklist service; the modality (DCMTK's findscu and
// storescu) takes it from there and sends twelve frames to the store service the program started
// itself; the user stops the series (Stop-Tomo), the compiled series opens with the patient's
// names, and from the File menu the series becomes a film (checked with ffprobe) and goes to the
// PACS (DCMTK's storescp) with the patient as entered. The same frames, loaded from a folder with
// "DICOM-Load image series", show the names too. Every name of the shared table, and one with a
// typographic apostrophe, walks from the RIS, from a scanner through either receiver and typed to
// every screen, file and peer the run reaches: the mail the practice's SMTP server receives, the
// image list over the archive, the viewer CD's DICOMDIR and the work-list info window's row of a
// practice system's order among them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "app/startup_sequence.h"
#include "app/ui/kolvan32_app.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "context/tests/patient_fixture.h"
#include "context/tomo_series_patient.h"
#include "controls/ui/gradient_menu.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/avi_command.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom_services/network_services.h"
#include "dicom_services/series_start.h"
#include "dicom_services/ui/save_dicom_dialog.h"
#include "document/dicom_uid.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "opening/document_lifecycle.h"
#include "opening/file_list.h"
#include "orders/order_file.h"
#include "orders/order_waiting.h"
#include "orders/ui/order_wait_dialogs.h"
#include "orders/ui/worklist_dialog.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "orders/xray_journal.h"
#include "patient/medical_info.h"
#include "patient/patient_entry.h"
#include "patient/ui/patient_entry_dialogs.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/list_control.h"
#include "print/print_page_render.h"
#include "print/print_selection.h"
#include "print/ui/image_selection_dialog.h"
#include "processing/organ_program.h"
#include "shell/command_ids.h"
#include "shell/frame_layout.h"
#include "shell/language.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/final_archive.h"
#include "transfer/tests/transfer_peers.h"
#include "transfer/ui/mail_command.h"
#include "workflows/tests/workflow_support.h"
#include "xray/ui/organ_dialogs.h"

namespace {

namespace fs = std::filesystem;
using kvtest::RunEventsFor;
using kvtest::WaitUntil;

constexpr int kFrames = 12;
constexpr int kFrameSide = 64;
// The patient a modality puts into its frames, as DICOM texts.
struct FramePatient {
    std::string characterSet, name, id, birthDate, sex, studyUid, accession;
};

// The patient of the frames kept in a diagnosis workstation's inbox, in ISO_IR 100 (the program's
// texts are code page 1252, which agrees with Latin-1 for these letters).
constexpr char kPatientName[] = "M\xFCller-L\xFC" "denscheidt^J\xF6rg";
constexpr char kSurname[] = "M\xFCller-L\xFC" "denscheidt";
constexpr char kFirstName[] = "J\xF6rg";
const FramePatient kInboxPatient{"ISO_IR 100", kPatientName, "RF4711", "19700102", "M", "", ""};

// How a modality stores its frames: 8-bit, or 12 bits stored in 16 (values 600 to 3500), with or
// without a window of its own.
struct FrameDepth {
    int bitsStored = 8;
    bool window = false;
};
constexpr FrameDepth kEightBit{};

// What sends the frames: the fluoroscopy unit's run, or a CT scanner's slices.
struct FrameModality {
    const char* sopClass;
    const char* modality;
    const char* imageType;
    int count;
};
constexpr FrameModality kFluoroscopyRun{UID_XRayRadiofluoroscopicImageStorage, "RF", "ORIGINAL\\PRIMARY\\SINGLE PLANE", kFrames};
constexpr int kSlices = 10;
constexpr FrameModality kCtSlices{UID_CTImageStorage, "CT", "ORIGINAL\\PRIMARY\\AXIAL", kSlices};

// The frames of one run as the modality keeps them: one study and series, a bar that moves from
// frame to frame. The SOP instance UIDs, in frame order.
std::vector<std::string> WriteFrames(const fs::path& folder, const FramePatient& patient,
                                     const FrameDepth& depth = kEightBit, const FrameModality& kind = kFluoroscopyRun) {
    fs::create_directories(folder);
    char study[100], series[100];
    dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
    dcmGenerateUniqueIdentifier(series, SITE_SERIES_UID_ROOT);
    const std::string studyUid = patient.studyUid.empty() ? study : patient.studyUid;
    std::vector<std::string> uids;
    for (int i = 0; i < kind.count; ++i) {
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        char instance[100];
        dcmGenerateUniqueIdentifier(instance, SITE_INSTANCE_UID_ROOT);
        uids.emplace_back(instance);
        const std::string number = std::to_string(i + 1);
        const struct {
            DcmTagKey tag;
            const char* value;
        } texts[] = {
            {DCM_SpecificCharacterSet, patient.characterSet.c_str()},
            {DCM_SOPClassUID, kind.sopClass},
            {DCM_SOPInstanceUID, instance},
            {DCM_StudyInstanceUID, studyUid.c_str()},
            {DCM_SeriesInstanceUID, series},
            {DCM_AccessionNumber, patient.accession.c_str()},
            {DCM_Modality, kind.modality},
            {DCM_PatientName, patient.name.c_str()},
            {DCM_PatientID, patient.id.c_str()},
            {DCM_PatientBirthDate, patient.birthDate.c_str()},
            {DCM_PatientSex, patient.sex.c_str()},
            {DCM_StudyDate, "20261214"},
            {DCM_ContentDate, "20261214"},
            {DCM_ContentTime, "101500"},
            {DCM_SeriesNumber, "1"},
            {DCM_InstanceNumber, number.c_str()},
            {DCM_PhotometricInterpretation, "MONOCHROME2"},
            // The rest of what an RF image must carry, so that the checker judges what the
            // program made of the frames.
            {DCM_StudyTime, "101500"},
            {DCM_StudyID, "1"},
            {DCM_ReferringPhysicianName, ""},
            {DCM_Laterality, ""},
            {DCM_Manufacturer, ""},
            {DCM_PatientOrientation, ""},
            {DCM_ImageType, kind.imageType},
            {DCM_PixelIntensityRelationship, "LIN"},
            {DCM_KVP, "70"},
            {DCM_RadiationSetting, "GR"},
            {DCM_XRayTubeCurrent, "2"},
            {DCM_ExposureTime, "10"},
            {DCM_Exposure, "1"},
        };
        for (const auto& t : texts) EXPECT_TRUE(ds->putAndInsertString(t.tag, t.value).good());
        ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds->putAndInsertUint16(DCM_Rows, kFrameSide);
        ds->putAndInsertUint16(DCM_Columns, kFrameSide);
        ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
        if (depth.bitsStored == 8) {
            ds->putAndInsertUint16(DCM_BitsAllocated, 8);
            ds->putAndInsertUint16(DCM_BitsStored, 8);
            ds->putAndInsertUint16(DCM_HighBit, 7);
            std::vector<Uint8> pixels(kFrameSide * kFrameSide);
            for (int y = 0; y < kFrameSide; ++y)
                for (int x = 0; x < kFrameSide; ++x)
                    pixels[y * kFrameSide + x] = static_cast<Uint8>(std::abs(x - 5 * i) < 3 ? 250 : 40 + y);
            ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size());
        } else {
            ds->putAndInsertUint16(DCM_BitsAllocated, 16);
            ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(depth.bitsStored));
            ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(depth.bitsStored - 1));
            if (depth.window) {
                ds->putAndInsertString(DCM_WindowCenter, "2050");
                ds->putAndInsertString(DCM_WindowWidth, "2900");
            }
            std::vector<Uint16> pixels(kFrameSide * kFrameSide);
            for (int y = 0; y < kFrameSide; ++y)
                for (int x = 0; x < kFrameSide; ++x)
                    pixels[y * kFrameSide + x] =
                        static_cast<Uint16>(std::abs(x - 5 * i) < 3 ? 3500 : 600 + y * 2400 / (kFrameSide - 1));
            ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
        }
        const fs::path path = folder / ("frame" + number + ".dcm");
        EXPECT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good()) << path;
    }
    return uids;
}

// A program run to its end with its output; -1 when it could not be started.
int RunProgram(const std::vector<std::string>& argv, const fs::path& log, std::string* out = nullptr) {
    platform::Process p;
    platform::ProcessOptions o;
    o.argv = argv;
    o.logFile = log.string();
    if (!p.Start(o)) return -1;
    const int code = p.Wait(120000);
    if (out) *out = kvtest::ReadFileBytes(log.string());
    return code;
}

// The modality's worklist query (findscu) to the program's worklist service on `port`: its
// answers are written into `folder`/worklist, its output into `folder`/findscu.log and `log`.
void QueryWorklist(int port, const fs::path& folder, std::string& log, std::vector<fs::path>& offered) {
    const fs::path answers = folder / "worklist";
    fs::create_directories(answers);
    ASSERT_EQ(RunProgram({"findscu", "-W", "-aet", "RFMODALITY", "-aec", "KVWL", "-k", "0008,0005", "-k", "0008,0050",
                          "-k", "0010,0010", "-k", "0010,0020", "-k", "0010,0030", "-k", "0010,0040", "-k",
                          "0020,000D", "-k", "0040,0100[0].0008,0060", "-X", "-od", answers.string(), "127.0.0.1",
                          std::to_string(port)},
                         folder / "findscu.log", &log),
              0)
        << log;
    for (const auto& e : fs::directory_iterator(answers)) offered.push_back(e.path());
}

// What a DICOM file holds of its instance and patient.
struct Received {
    std::string sopInstance, characterSet, patientName, patientId, birthDate, sex, studyUid, accession;
    unsigned long pixelBytes = 0;
};

Received ReadReceived(const fs::path& path) {
    Received r;
    DcmFileFormat f;
    if (!f.loadFile(path.c_str()).good()) return r;
    DcmDataset* ds = f.getDataset();
    auto text = [&](const DcmTagKey& tag) {
        const char* v = nullptr;
        return ds->findAndGetString(tag, v).good() && v ? std::string(v) : std::string();
    };
    r.sopInstance = text(DCM_SOPInstanceUID);
    r.characterSet = text(DCM_SpecificCharacterSet);
    r.patientName = text(DCM_PatientName);
    r.patientId = text(DCM_PatientID);
    r.birthDate = text(DCM_PatientBirthDate);
    r.sex = text(DCM_PatientSex);
    r.studyUid = text(DCM_StudyInstanceUID);
    r.accession = text(DCM_AccessionNumber);
    DcmElement* pixels = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, pixels).good() && pixels) r.pixelBytes = pixels->getLength();
    return r;
}

// Where a patient's name comes from: a RIS order taken through the station's query tool, a
// scanner's slices received by the store service or by the image receiving server, or the
// patient entry.
enum class NameSource { kRis, kStoreService, kImageServer, kTyped };

// One sink's reading of one name: what it shows or wrote (UTF-8) against the name.
struct NameRow {
    std::string sink, name, shown, expected;
    bool within = false;  // the name is part of what the sink shows
};

class FluoroscopyWorkflow : public ::testing::TestWithParam<const char*>, public wftest::Day {
protected:
    void SetUp() override {
        savedProgramFolder_ = platform::ProgramFolder();
        savedCurrent_ = platform::CurrentFolder();
        Install(GetParam());
        fs::create_directories(root_ + "/drives/c");
        fs::create_directories(root_ + "/windows");
        platform::SetProgramFolder(root_);
        platform::SetCurrentFolder(root_);
        // The pauses of the series (the watcher's passes, Stop-Tomo's waits) run shortened.
        platform::SetTimeScale(100);
        shell::ResetStartState();
        shell::ResetStartupSettings();
        app::ResetStartupSequence();
        dicom_services::Fluoroscopy = {};
        document::TomographyStateFlag = 0;
        processing::ResetOrganProgram();
        context::ClearPatientForNewImage();
        context::ClearSavedPatientContext();
        context::ClearTomoSeriesPatient();

        // The workstation's settings: its own store service, the PACS, the worklist service for
        // the scanner; the language of the run. The receiver is the one the installation leaves
        // to the default (no "ct_pr_st"): the store service.
        const std::string ini = root_ + "/kolvanto.ini";
        auto set = [&](const char* section, const char* key, const std::string& value) {
            kv::IniWriteString(section, key, value.c_str(), ini.c_str());
        };
        char receiver[16] = {};
        kv::IniReadString("nuroremote", "ct_pr_st", "", receiver, sizeof receiver, ini.c_str());
        ASSERT_STREQ(receiver, "") << "the installation chooses the series receiver itself";
        storePort_ = transfer_test::FreePort();
        set("nuroremote", "dicoms_aep", "KVTOMO");
        set("nuroremote", "dicoms_portp", std::to_string(storePort_));
        set("nuroremote", "dicoms_ext", "0");
        set("nuroremote", "dicoms_aeu", "KVTOMO");
        set("nuroremote", "dicoms_acu", "KVSCP");
        set("nuroremote", "dicoms_ipu", "127.0.0.1");
        set("nuroremote", "dicoms_portu", std::to_string(pacs_.port));
        // The practice's server: its image folder and the diagnosis worklist folder.
        const std::string server = work_ / "server";
        fs::create_directories(server + "/nuro/nurobild");
        fs::create_directories(server + "/diagnosis");
        set("nuropath", "servpath", server);
        set("nuropath", "nurooff", "nuro");
        set("nuropath", "tmppath", server + "/diagnosis");
        // The workstation's name and its user, as the site set them up for the journals.
        const std::string update = root_ + "/update.ini";
        kv::IniWriteString("LAST", "APLATZ", "RAD-3", update.c_str());
        kv::IniWriteString("LAST", "BEARB", "Dr. Berger", update.c_str());
        set("nurowork", "dicomw_acp", "KVWL");
        worklistPort_ = transfer_test::FreePort();
        set("nurowork", "dicomw_portp", std::to_string(worklistPort_));
    }

    void TearDown() override {
        if (frame_ && frameWidget_) {
            application_.CloseAllDocuments(true);
            frame_->DestroyWindow();
            RunEventsFor(1);
        }
        for (int i = 0; i < dicom_services::kServiceSlotCount; ++i) dicom_services::EndService(static_cast<dicom_services::ServiceSlot>(i));
        shell::ThreadStopFlag = 1;
        RunEventsFor(50);
        shell::BindProgressStatusSink({});
        shell::ProgramClosing = 0;
        shell::ResetStartState();
        shell::ResetStartupSettings();
        app::ResetStartupSequence();
        dicom_services::Fluoroscopy = {};
        document::TomographyStateFlag = 0;
        platform::SetTimeScale(0);
        platform::SetProgramFolder(savedProgramFolder_);
        platform::SetCurrentFolder(savedCurrent_);
        shell::SetRootFolder("");
    }

    // The start-up as the program runs it, with the start word given (none: a diagnosis
    // workstation); the main frame is the program's own.
    bool Start(const char* word) { return StartIn(application_, word); }

    // The same in another process's application (a later start of the program), which the test
    // closes itself.
    bool StartIn(app::ui::CKolvan32App& application, const char* word) {
        app::ui::BindProgressDisplay();
        dicom_services::ui::InstallDicomSaveDialog();
        frame_ = nullptr;
        app::StartupHooks hooks = wftest::MainFrameHooks(application, frame_, false);
        hooks.createMainFrame = [this, create = hooks.createMainFrame] {
            if (!create()) return false;
            frameWidget_ = frame_->GetWidget();
            return true;
        };
        const char* argv[] = {"kolvanto", word};
        const bool started = app::RunStartupSteps(word ? 2 : 1, argv, hooks).proceed;
        RunEventsFor(20);
        return started && frame_;
    }

    // What the end of the program's process leaves behind, after its main window closed.
    void EndProcess(app::ui::CKolvan32App& application) {
        if (frameWidget_) kvtest::CloseMainFrame(application, frame_);
        frame_ = nullptr;
        for (int i = 0; i < dicom_services::kServiceSlotCount; ++i) dicom_services::EndService(static_cast<dicom_services::ServiceSlot>(i));
        shell::ThreadStopFlag = 1;
        platform::JoinThreads(20000);
        platform::ResetShutdownForTests();
        transfer::ResetArchivingState();
        shell::OpenDocumentTable.Clear();
        shell::SeriesImageCount = 0;
        shell::ProgramClosing = 0;
        shell::ResetStartState();
        shell::ResetStartupSettings();
        app::ResetStartupSequence();
        dicom_services::Fluoroscopy = {};
        document::TomographyStateFlag = 0;
        context::ClearPatientForNewImage();
        context::ClearSavedPatientContext();
        context::ClearTomoSeriesPatient();
        platform::SetProgramFolder(root_);
        platform::SetCurrentFolder(root_);
    }

    // The archived series, found in the server's image folder, opened as one document of its
    // pages with the patient's names; null (after the failures) when it does not open so.
    CKolvan32Doc* OpenArchivedSeries(app::ui::CKolvan32App& application, const std::string& archived, int pages,
                                     const std::string& surname, const std::string& firstName) {
        auto* doc = dynamic_cast<CKolvan32Doc*>(application.OpenDocumentFile(archived.c_str()));
        EXPECT_NE(doc, nullptr) << archived << "\n" << BoxTexts();
        if (!doc) return nullptr;
        EXPECT_TRUE(WaitUntil([&] { return ActiveDocument() == doc && doc->record.pageCount == pages; }, 30000))
            << doc->record.pageCount << " pages\n" << BoxTexts();
        RunEventsFor(50);
        EXPECT_EQ(doc->record.surname, kv::AnsiToOemText(surname));
        EXPECT_EQ(doc->record.firstName, kv::AnsiToOemText(firstName));
        const std::string title = frame_->GetWindowText();
        EXPECT_NE(title.find(surname + ", " + firstName), std::string::npos) << title;
        const wftest::Greys shown = wftest::ShownGreys(doc->record);
        EXPECT_GE(shown.maximum, 200);
        return doc;
    }

    void RunDay(const FrameDepth& depth);
    void WalkEveryName(NameSource source);
    void WalkName(NameSource source, const std::string& surname, const std::string& firstName, int index,
                  std::vector<NameRow>& rows);
    void WalkWorklist(const fs::path& here, std::vector<NameRow>& rows, FramePatient& patient);
    // A modality's store (`send`) of `count` images, which the series shows; Stop-Tomo opens them
    // as one document.
    void SendAndStopTomo(const std::vector<std::string>& send, const fs::path& log, int count, const char* what) {
        std::string sendLog;
        ASSERT_EQ(RunProgram(send, log, &sendLog), 0) << sendLog;
        ASSERT_TRUE(WaitUntil([count] { return shell::SeriesImageCount.load() == count; }, 60000))
            << shell::SeriesImageCount.load() << " " << what << " shown\n" << BoxTexts();
        frame_->SendMessage(platform::WM_COMMAND, shell::kStopTomoCommand, 0);
        ASSERT_TRUE(WaitUntil([&] {
            const CKolvan32Doc* d = ActiveDocument();
            return d && d->record.pageCount == count;
        }, 30000)) << BoxTexts();
    }
    void WalkSeries(const fs::path& here, bool station, const char* receiverTitle, int receiverPort,
                    const FramePatient& patient, std::vector<NameRow>& rows, const std::string& carried,
                    const std::string& shown);
    void SendToPacs(const fs::path& received, int files, int frames, std::vector<NameRow>& rows,
                    const std::string& carried);
    void ShowWaitingOrder(std::vector<NameRow>& rows, const std::string& carried, const std::string& shown);
    void PrintSeries(const fs::path& here, std::vector<NameRow>& rows, const std::string& carried);
    void MailSeries(const fs::path& here, std::vector<NameRow>& rows, const std::string& shown);
    void BurnSeries(const fs::path& here, std::vector<NameRow>& rows, const std::string& carried);
    transfer_test::Peer smtp_;
    std::shared_ptr<std::string> ArchiveSeries(bool station, std::vector<NameRow>& rows, const std::string& carried);

    CKolvan32Doc* ActiveDocument() const { return frame_ ? dynamic_cast<CKolvan32Doc*>(frame_->GetActiveDocument()) : nullptr; }

    // The File menu as the user opens it: its items with the states of the enabling rules.
    std::vector<controls::MenuItemData> FileMenu() const {
        std::vector<controls::MenuItemData> items = frame_->PopupItems(shell::kFirstMenuTitle);
        controls::ui::UpdateMenuItems(items, frame_);
        return items;
    }

    // Opens the File menu below its button and chooses the item of the command.
    void ChooseFromFileMenu(unsigned command) {
        QTimer::singleShot(0, [command] {
            controls::ui::CGradientMenu* menu = controls::ui::CGradientMenu::Innermost();
            ASSERT_NE(menu, nullptr);
            const auto& items = menu->Items();
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].id == command) return menu->ActivateItem(static_cast<int>(i));
            ADD_FAILURE() << "command " << command << " is not in the File menu";
        });
        frame_->SendMessage(platform::WM_COMMAND, shell::kFirstMenuTitle, 0);
        RunEventsFor(5);
    }

    // The boxes shown and the protocol written so far, for a failing step.
    std::string BoxTexts() const {
        std::string all;
        for (const auto& b : boxes_.Boxes()) all += "[" + b.caption + "] " + b.text + "\n";
        return all + "protocol:\n" + kvtest::ReadFileBytes(root_ + "/proto/kolvanto.pro");
    }

    // The message boxes shown (not the dialogs the script answered).
    std::vector<platform::RecordedBox> PlainBoxes() const {
        std::vector<platform::RecordedBox> plain;
        for (const auto& b : boxes_.Boxes())
            if (!b.dialog) plain.push_back(b);
        return plain;
    }

    std::string savedProgramFolder_, savedCurrent_;
    transfer_test::Peer pacs_;
    int storePort_ = 0, worklistPort_ = 0;
    app::ui::CKolvan32App application_;
    app::ui::CMainFrame* frame_ = nullptr;
    QPointer<QWidget> frameWidget_;  // gone when the program closed its main window
};

// The patient as the radiographer types it (code page 1252), and as DICOM has it.
constexpr char kEnteredSurname[] = "Wei\xDF-Sch\xE4" "fer";
constexpr char kEnteredFirstName[] = "\xC4nne";
constexpr char kEnteredName[] = "Wei\xDF-Sch\xE4" "fer^\xC4nne";
constexpr char kEnteredId[] = "WEIAEN58";

// The grey levels of 8-bit pictures: a page the user looks at must not be near black.
TEST_P(FluoroscopyWorkflow, AManuallyEnteredPatientsRunBecomesANamedSeriesAFilmAndAPacsStudy) { RunDay(kEightBit); }

// Frames of 12 bits stored, with and without the modality's window: the series and its film show
// them in their grey range, not as the bottom of the 16-bit range.
TEST_P(FluoroscopyWorkflow, TwelveBitFramesWithTheirWindowShowInTheirGreys) { RunDay({12, true}); }
TEST_P(FluoroscopyWorkflow, TwelveBitFramesWithoutAWindowShowInTheirGreys) { RunDay({12, false}); }

void FluoroscopyWorkflow::RunDay(const FrameDepth& depth) {
    SCOPED_TRACE("bits stored " + std::to_string(depth.bitsStored) + (depth.window ? " with window" : ""));
    const bool german = std::string(GetParam()) == "DE";
    const fs::path received = fs::path(work_.Path()) / "pacs";
    fs::create_directories(received);
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs_, received.string()));

    // The installation numbers its examinations: the chest program is an examination of the list
    // it brings, which the worklist offers the modality with the patient.
    // A manually entered patient comes without an order text, so the offered data set has no
    // procedure description; the site's worklist service accepts such data sets.
    kv::IniWriteString("nurowork", "dicomw_noreject", "1", (root_ + "/kolvanto.ini").c_str());

    // The start of the fluoroscopy workstation: no order waits, the radiographer takes the manual
    // entry, types the patient into the patient dialog and picks the first organ of the first
    // group.
    boxes_.AnswerDialog(std::to_string(orders::ui::CRntWart::IDD), orders::ui::CRntWart::IDC_MANUAL);
    boxes_.AnswerDialog(std::to_string(xray::ui::COGrpDlg::IDD), xray::ui::COGrpDlg::IDC_GROUP0);
    boxes_.AnswerDialog(std::to_string(xray::ui::COrganDlg::IDD), xray::ui::COrganDlg::IDC_ORGAN0);
    bool typed = false;
    std::string entryProblem;
    kvtest::WhenModal([&](QWidget* w) {
        auto* entry = wftest::ShownDialog<patient::ui::CManPatient>();
        if (!entry) {
            entryProblem = std::string("not the patient entry but ") + w->metaObject()->className();
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
            return;
        }
        for (const auto& [id, text] : std::vector<std::pair<int, std::string>>{
                 {patient::kEntrySurname, kEnteredSurname}, {patient::kEntryFirstName, kEnteredFirstName},
                 {patient::kEntryBirthDay, "24"}, {patient::kEntryBirthMonth, "12"},
                 {patient::kEntryBirthYear, "1958"}, {patient::kEntryPatientId, kEnteredId}})
            entry->SetDlgItemText(id, text);
        // The sex as a click on its radio, which checks it.
        platform::ui::CWnd* female = entry->GetDlgItem(patient::kEntryFemale);
        auto* radio = female ? qobject_cast<QAbstractButton*>(female->GetWidget()) : nullptr;
        if (!radio) {
            entryProblem = "the patient entry has no radio for female";
            entry->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
            return;
        }
        radio->click();
        typed = true;
        entry->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
        // An entry the dialog refuses keeps it open: the refusal is the failure, not a hang.
        if (w->isVisible()) {
            entryProblem = "the patient entry refused the patient";
            entry->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
        }
    });
    ASSERT_TRUE(Start("WDURCH")) << BoxTexts();
    ASSERT_TRUE(typed) << entryProblem << "\n" << BoxTexts();
    ASSERT_TRUE(entryProblem.empty()) << entryProblem << "\n" << BoxTexts();
    ASSERT_EQ(shell::OperatingMode, shell::kModeTomography);
    ASSERT_EQ(shell::OperatingSubMode, shell::kSubModeFluoroscopy);
    ASSERT_EQ(shell::GermanVersion, german);
    // The only box on the way is the warning of the manual entry.
    ASSERT_EQ(PlainBoxes().size(), 1u) << BoxTexts();
    EXPECT_EQ(PlainBoxes().front().caption, std::string(kv::Translate("Manual entry of patient data")));
    EXPECT_NE(frame_->GetWindowText().find(std::string(kEnteredSurname) + ", " + kEnteredFirstName + ", 24.12.1958"),
              std::string::npos)
        << frame_->GetWindowText();
    EXPECT_STREQ(processing::OrganProgram.AUFNAHME, "Thorax p.a.");
    ASSERT_TRUE(WaitUntil([&] { return transfer_test::PortListening(storePort_); }, 20000))
        << "the program's store service does not listen\n" << BoxTexts();
    ASSERT_TRUE(WaitUntil([&] { return transfer_test::PortListening(worklistPort_); }, 20000))
        << "the program's worklist service does not listen\n" << BoxTexts();

    // The modality asks the program's worklist for the patient ...
    std::string queryLog;
    std::vector<fs::path> offered;
    ASSERT_NO_FATAL_FAILURE(QueryWorklist(worklistPort_, fs::path(work_.Path()), queryLog, offered));
    std::string wlist;
    for (const auto& e : fs::recursive_directory_iterator(root_ + "/wlist")) wlist += e.path().string() + "\n";
    ASSERT_EQ(offered.size(), 1u) << queryLog << wlist << BoxTexts();
    const Received order = ReadReceived(offered.front());
    EXPECT_EQ(order.characterSet, "ISO_IR 100");
    EXPECT_EQ(order.patientName, kEnteredName);
    EXPECT_EQ(order.patientId, kEnteredId);
    EXPECT_EQ(order.birthDate, "19581224");
    EXPECT_EQ(order.sex, "F");
    // The modality copies the worklist's study UID into every frame: it must be a UID.
    EXPECT_TRUE(document::IsValidUid(order.studyUid.c_str())) << order.studyUid;

    // ... and sends its run of that patient.
    const std::vector<std::string> sent =
        WriteFrames(fs::path(work_.Path()) / "modality", {order.characterSet, order.patientName, order.patientId,
                                                          order.birthDate, order.sex, order.studyUid, order.accession},
                    depth);
    std::vector<std::string> send = {"storescu", "-aet", "RFMODALITY", "-aec", "KVTOMO", "127.0.0.1",
                                     std::to_string(storePort_)};
    for (int i = 1; i <= kFrames; ++i) send.push_back(work_ / ("modality/frame" + std::to_string(i) + ".dcm"));
    std::string sendLog;
    ASSERT_EQ(RunProgram(send, work_ / "storescu.log", &sendLog), 0) << sendLog;
    ASSERT_TRUE(WaitUntil([] { return shell::SeriesImageCount.load() == kFrames; }, 60000))
        << shell::SeriesImageCount.load() << " frames shown\n" << BoxTexts();
    // Each frame was shown as it came, under the patient's name.
    EXPECT_NE(frame_->GetWindowText().find(kEnteredSurname), std::string::npos) << frame_->GetWindowText();

    // Stop-Tomo: the frames become the series file, which opens as one document of twelve pages.
    frame_->SendMessage(platform::WM_COMMAND, shell::kStopTomoCommand, 0);
    ASSERT_TRUE(WaitUntil([&] {
        const CKolvan32Doc* d = ActiveDocument();
        return d && d->record.pageCount == kFrames;
    }, 30000)) << BoxTexts();
    CKolvan32Doc* series = ActiveDocument();
    // The record keeps its texts in the code page of the language version.
    EXPECT_EQ(series->record.surname, kv::AnsiToOemText(kEnteredSurname));
    EXPECT_EQ(series->record.firstName, kv::AnsiToOemText(kEnteredFirstName));
    EXPECT_STREQ(series->record.birthDay, "24");
    EXPECT_STREQ(series->record.birthMonth, "12");
    EXPECT_STREQ(series->record.birthYear, "1958");
    // The series window shows the patient's names in the main window's title.
    const std::string title = frame_->GetWindowText();
    EXPECT_NE(title.find(std::string(kEnteredSurname) + ", " + kEnteredFirstName), std::string::npos) << title;
    if (const char* shots = std::getenv("KV_SCREENSHOT_DIR"))
        frameWidget_->grab().save(QString::fromLocal8Bit(shots) + "/fluoroscopy_" + GetParam() + ".png");
    // The page shown is the frame in its greys (the frames' darkest rows are dark, their bar bright).
    const wftest::Greys shown = wftest::ShownGreys(series->record);
    EXPECT_GE(shown.maximum, 200);
    EXPECT_GE(shown.mean, 50.0);

    // The File menu of the fluoroscopy workstation offers the film and the send for it.
    bool film = false, store = false, journal = false;
    for (const controls::MenuItemData& i : FileMenu()) {
        const bool enabled = !(i.state & controls::MF_GRAYED);
        if (i.id == 33090) film = enabled;
        if (i.id == 32867) store = enabled;
        if (i.id == 33042) journal = true;
    }
    EXPECT_TRUE(film);
    EXPECT_TRUE(store);
    EXPECT_TRUE(journal);

    // "Save as AVI (video)": the save dialog proposes the patient's name in the export folder;
    // the radiographer accepts it.
    std::string proposed;
    kvtest::WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
        const QStringList chosen = dialog->selectedFiles();
        if (!chosen.isEmpty()) proposed = chosen.front().toStdString();
        static_cast<QDialog*>(dialog)->accept();
    });
    ChooseFromFileMenu(33090);
    ASSERT_TRUE(WaitUntil([&] { return !proposed.empty(); }, 20000)) << BoxTexts();
    // The name as proposed; Qt's dialog writes the filter's ending in its own case.
    const fs::path chosen = proposed;
    EXPECT_EQ(chosen.stem().string(),
              platform::Cp1252ToUtf8(std::string(kEnteredSurname) + "_" + kEnteredFirstName + "_24.12.1958"));
    EXPECT_TRUE(strcasecmp(chosen.extension().c_str(), ".avi") == 0) << chosen;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(proposed); }, 60000)) << proposed << "\n" << BoxTexts();
    std::string frames;
    ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=nb_read_frames", "-of", "csv=p=0", proposed},
                  work_ / "ffprobe.log", &frames),
              0)
        << frames;
    EXPECT_EQ(frames.substr(0, frames.find_first_of("\r\n")), std::to_string(kFrames));
    // The film's frames in their greys too, decoded by ffmpeg.
    const fs::path decoded = work_ / "film.grey";
    std::string decodeLog;
    ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-y", "-i", proposed, "-f", "rawvideo", "-pix_fmt", "gray",
                          decoded.string()},
                         work_ / "ffmpeg.log", &decodeLog),
              0)
        << decodeLog;
    const std::string filmBytes = kvtest::ReadFileBytes(decoded.string());
    ASSERT_FALSE(filmBytes.empty());
    const wftest::Greys filmGreys = wftest::GreysOf(reinterpret_cast<const std::uint8_t*>(filmBytes.data()), filmBytes.size());
    EXPECT_GE(filmGreys.maximum, 200);
    EXPECT_GE(filmGreys.mean, 50.0);

    // "Send DICOM store (standard connection)": the series goes to the PACS as the frames it
    // was made of, with the patient as entered.
    ChooseFromFileMenu(32867);
    ASSERT_TRUE(WaitUntil([&] {
        return std::distance(fs::directory_iterator(received), fs::directory_iterator()) >= kFrames;
    }, 60000)) << BoxTexts();
    RunEventsFor(200);
    std::set<std::string> arrived;
    for (const auto& e : fs::directory_iterator(received)) {
        const Received r = ReadReceived(e.path());
        SCOPED_TRACE(e.path().string());
        EXPECT_EQ(r.characterSet, "ISO_IR 100");
        EXPECT_EQ(r.patientName, kEnteredName);
        EXPECT_EQ(r.patientId, kEnteredId);
        EXPECT_EQ(r.birthDate, "19581224");
        EXPECT_EQ(r.sex, "F");
        EXPECT_EQ(r.pixelBytes, static_cast<unsigned long>(kFrameSide * kFrameSide * (depth.bitsStored > 8 ? 2 : 1)));
        EXPECT_EQ(r.studyUid, order.studyUid);
        arrived.insert(r.sopInstance);
        dicomtest::ExpectConformantDicom(e.path().string(), work_.Path());
    }
    EXPECT_EQ(arrived, std::set<std::string>(sent.begin(), sent.end()));

    // "Archive image": the X-ray journal confirmed, the series goes into the server's image
    // folder. The fluoroscopy workstation stays and the next run starts: the same patient again,
    // the chest once more.
    // The journal names what was taken (the run's order gave no text), the exposure and that
    // the patient is not pregnant.
    const std::string seriesName = shell::pVData->fileName;
    bool journalled = false;
    std::string journalProblem;
    kvtest::WhenModal([&](QWidget* w) {
        auto* journal = wftest::ShownDialog<orders::ui::CRntJourn>();
        if (!journal) {
            journalProblem = std::string("not the X-ray journal but ") + w->metaObject()->className();
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
            return;
        }
        if (journal->GetDlgItemText(orders::kCaptureField).empty())
            journal->SetDlgItemText(orders::kCaptureField, processing::OrganProgram.AUFNAHME);
        // The frames' exposure: 70 kV, 2 mAs.
        journal->SetDlgItemText(orders::kKvField1, "70");
        journal->SetDlgItemText(orders::kMasField1, "2");
        platform::ui::CWnd* notPregnant = journal->GetDlgItem(orders::kNotPregnantRadio);
        if (auto* radio = notPregnant ? qobject_cast<QAbstractButton*>(notPregnant->GetWidget()) : nullptr) radio->click();
        journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
        journalled = !w->isVisible();
        if (!journalled) {
            journalProblem = "the X-ray journal refused the entries";
            journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
        }
    });
    boxes_.AnswerDialog(std::to_string(orders::ui::CMorePatPic::IDD), platform::IDYES);
    boxes_.AnswerDialog(std::to_string(xray::ui::COGrpDlg::IDD), xray::ui::COGrpDlg::IDC_GROUP0);
    boxes_.AnswerDialog(std::to_string(xray::ui::COrganDlg::IDD), xray::ui::COrganDlg::IDC_ORGAN0);
    frame_->SendMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
    const std::string archived = shell::ServerLocation.imageFolder + "/" + seriesName;
    ASSERT_EQ(archived.rfind(work_ / "server/", 0), 0u) << archived;
    ASSERT_TRUE(journalled) << journalProblem << "\n" << BoxTexts();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(archived); }, 30000)) << archived << "\n" << BoxTexts();
    EXPECT_EQ(kvtest::FileSuffixKey(archived, "BEFU"), "ja");
    EXPECT_EQ(kvtest::FileSuffixKey(archived, "TEIL"), std::to_string(kFrames));
    ASSERT_TRUE(WaitUntil([&] { return shell::ThreadStopFlag.load() == 0 && transfer_test::PortListening(storePort_); }, 30000))
        << "the next run did not start\n" << BoxTexts();
    EXPECT_EQ(shell::ProgramClosing, 0);

    // The archived series, found again, opens with its frames and the patient's names.
    OpenArchivedSeries(application_, archived, kFrames, kEnteredSurname, kEnteredFirstName);
    // Nothing went wrong on the way.
    EXPECT_EQ(PlainBoxes().size(), 1u) << BoxTexts();
}

// A CT workstation whose series receiver is the one the installation leaves to the default: the
// order waits in the order file, the scanner sends its slices to the store service the program
// started, the user stops the series, and "Archive image" with its journal puts the series into
// the server's image folder, after which the program ends as it was started for one patient.
// At the next start the archived series opens with its slices and the patient's names, and goes
// to the PACS as the slices it was made of.
TEST_P(FluoroscopyWorkflow, ACtSeriesOfTheDefaultReceiverIsArchivedAndOpensAgain) {
    kvtest::WriteFileBytes(root_ + "/auftrag.ini",
                           "[PATDAT]\r\nKURZ=CT4712\r\nNACHNAME=Lindqvist\r\nVORNAME=Mats\r\n"
                           "GEBURTSDATUM=17.06.1966\r\nAUFTRAG=CT Thorax\r\nSEX=M\r\n");
    ASSERT_TRUE(Start("SCTOMO")) << BoxTexts();
    ASSERT_EQ(shell::OperatingMode, shell::kModeTomography);
    ASSERT_EQ(shell::RemoteNodes.ctPrintStack, 1);
    ASSERT_TRUE(WaitUntil([&] { return transfer_test::PortListening(storePort_); }, 20000))
        << "the program's store service does not listen\n" << BoxTexts();
    EXPECT_NE(frame_->GetWindowText().find("Lindqvist, Mats"), std::string::npos) << frame_->GetWindowText();

    // The scanner's slices, in UTF-8 as many scanners send them.
    const FramePatient patient{"ISO_IR 192", "Lindqvist^Mats", "CT4712", "19660617", "M", "", ""};
    const std::vector<std::string> slices = WriteFrames(fs::path(work_.Path()) / "scanner", patient, kEightBit, kCtSlices);
    std::vector<std::string> send = {"storescu", "-aet", "CTSCANNER", "-aec", "KVTOMO", "127.0.0.1",
                                     std::to_string(storePort_)};
    for (int i = 1; i <= kSlices; ++i) send.push_back(work_ / ("scanner/frame" + std::to_string(i) + ".dcm"));
    // Stop-Tomo: the slices become the series, which opens as one document.
    ASSERT_NO_FATAL_FAILURE(SendAndStopTomo(send, fs::path(work_.Path()) / "storescu.log", kSlices, "slices"));
    const std::string seriesName = shell::pVData->fileName;

    // "Archive image": the journal confirmed, the series goes to the server; the program ends.
    boxes_.AnswerDialog("202", platform::IDOK);
    frame_->SendMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
    const std::string archived = shell::ServerLocation.imageFolder + "/" + seriesName;
    ASSERT_EQ(archived.rfind(work_ / "server/", 0), 0u) << archived;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(archived); }, 30000)) << archived << "\n" << BoxTexts();
    EXPECT_EQ(kvtest::FileSuffixKey(archived, "BEFU"), "ja");
    EXPECT_EQ(kvtest::FileSuffixKey(archived, "TEIL"), std::to_string(kSlices));
    EXPECT_FALSE(fs::exists(root_ + "/video/" + seriesName));
    EXPECT_EQ(shell::ProgramClosing, 1);
    EXPECT_TRUE(PlainBoxes().empty()) << BoxTexts();
    EndProcess(application_);

    // The next start, a diagnosis workstation: the archived series opens again.
    app::ui::CKolvan32App next;
    ASSERT_TRUE(StartIn(next, nullptr)) << BoxTexts();
    boxes_.Clear();
    ASSERT_NE(OpenArchivedSeries(next, archived, kSlices, "Lindqvist", "Mats"), nullptr);

    // From there it goes to the PACS as the slices it was made of.
    const fs::path received = fs::path(work_.Path()) / "pacs";
    fs::create_directories(received);
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs_, received.string()));
    frame_->SendMessage(platform::WM_COMMAND, shell::kSendDicomStoreCommand, 0);
    ASSERT_TRUE(WaitUntil([&] {
        return std::distance(fs::directory_iterator(received), fs::directory_iterator()) >= kSlices;
    }, 60000)) << BoxTexts();
    RunEventsFor(200);
    std::set<std::string> arrived;
    for (const auto& e : fs::directory_iterator(received)) {
        const Received r = ReadReceived(e.path());
        EXPECT_EQ(r.patientId, "CT4712") << e.path();
        arrived.insert(r.sopInstance);
    }
    EXPECT_EQ(arrived, std::set<std::string>(slices.begin(), slices.end()));
    EXPECT_TRUE(PlainBoxes().empty()) << BoxTexts();
    EndProcess(next);
}

// A CT workstation without an order: the scanner sends one patient's slices, then another
// patient's of another study. The series holds the first patient's slices only: Stop-Tomo names
// how many of whose it left out, the series is archived under the first patient and opens so
// again; the other patient's slices are not lost.
TEST_P(FluoroscopyWorkflow, ACtSeriesTakesOnlyItsPatientsSlicesAndNamesTheOthers) {
    ASSERT_TRUE(Start("SCTOMO")) << BoxTexts();
    ASSERT_EQ(shell::RemoteNodes.ctPrintStack, 1);
    ASSERT_TRUE(WaitUntil([&] { return transfer_test::PortListening(storePort_); }, 20000)) << BoxTexts();
    constexpr int kEach = 3;
    constexpr FrameModality kThreeSlices{UID_CTImageStorage, "CT", "ORIGINAL\\PRIMARY\\AXIAL", kEach};
    const FramePatient first{"ISO_IR 100", "Schr\xF6" "der^Anna", "CTA1", "19610301", "F", "", ""};
    const FramePatient other{"ISO_IR 100", "Hor\xE1" "kov\xE1" "^Eva", "D002", "19720415", "F", "", ""};
    const auto send = [&](const FramePatient& patient, const char* folder) {
        WriteFrames(fs::path(work_.Path()) / folder, patient, kEightBit, kThreeSlices);
        std::vector<std::string> argv = {"storescu", "-aet", "CTSCANNER", "-aec", "KVTOMO", "127.0.0.1",
                                         std::to_string(storePort_)};
        for (int i = 1; i <= kEach; ++i) argv.push_back(work_ / (std::string(folder) + "/frame" + std::to_string(i) + ".dcm"));
        std::string log;
        EXPECT_EQ(RunProgram(argv, work_ / (std::string(folder) + ".log"), &log), 0) << log;
    };
    send(first, "first");
    ASSERT_TRUE(WaitUntil([] { return shell::SeriesImageCount.load() == kEach; }, 60000)) << BoxTexts();
    send(other, "other");
    // The watcher has looked at each of them.
    ASSERT_TRUE(WaitUntil([&] {
        const std::string protocol = kvtest::ReadFileBytes(root_ + "/proto/kolvanto.pro");
        std::size_t n = 0;
        for (std::size_t at = protocol.find("of another patient or series"); at != std::string::npos;
             at = protocol.find("of another patient or series", at + 1))
            ++n;
        return n == kEach;
    }, 60000)) << BoxTexts();
    EXPECT_EQ(shell::SeriesImageCount.load(), kEach);

    frame_->SendMessage(platform::WM_COMMAND, shell::kStopTomoCommand, 0);
    ASSERT_TRUE(WaitUntil([&] {
        const CKolvan32Doc* d = ActiveDocument();
        return d && d->record.pageCount == kEach;
    }, 30000)) << BoxTexts();
    ASSERT_EQ(PlainBoxes().size(), 1u) << BoxTexts();
    // The box is UTF-8: it names the patient as the images sent the name.
    EXPECT_EQ(PlainBoxes()[0].type & platform::MB_UTF8, platform::MB_UTF8);
    EXPECT_NE(PlainBoxes()[0].text.find(kv::FormatText(platform::Cp1252ToUtf8(kv::Translate("%d image(s) of %s")).c_str(),
                                                       kEach, "Hor\u00E1kov\u00E1, Eva [D002]")),
              std::string::npos)
        << BoxTexts();
    const std::string seriesName = shell::pVData->fileName;

    boxes_.AnswerDialog("202", platform::IDOK);
    frame_->SendMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
    const std::string archived = shell::ServerLocation.imageFolder + "/" + seriesName;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(archived); }, 30000)) << archived << "\n" << BoxTexts();
    EXPECT_EQ(kvtest::FileSuffixKey(archived, "TEIL"), std::to_string(kEach));
    EndProcess(application_);
    // The other patient's slices wait in the inbox, or were kept aside by a next series' start.
    int others = 0;
    for (const char* folder : {"/tomoin", "/tomoin-kept"})
        if (fs::exists(root_ + folder))
            for (const auto& e : fs::recursive_directory_iterator(root_ + folder))
                if (e.is_regular_file()) others += ReadReceived(e.path()).patientId == "D002";
    EXPECT_EQ(others, kEach);

    app::ui::CKolvan32App next;
    ASSERT_TRUE(StartIn(next, nullptr)) << BoxTexts();
    boxes_.Clear();
    ASSERT_NE(OpenArchivedSeries(next, archived, kEach, "Schr\xF6" "der", "Anna"), nullptr);
    EndProcess(next);
}

// A CT series of a patient whose name the station's code page cannot hold, sent in UTF-8 without
// an order: stopped and archived, the series file keeps the name as sent beside its code-page
// form, and the diagnosis station opens it under that name.
TEST_P(FluoroscopyWorkflow, AnArchivedCtSeriesKeepsThePatientsNameAsSent) {
    ASSERT_TRUE(Start("SCTOMO")) << BoxTexts();
    ASSERT_TRUE(WaitUntil([&] { return transfer_test::PortListening(storePort_); }, 20000)) << BoxTexts();
    constexpr int kCount = 2;
    constexpr FrameModality kTwoSlices{UID_CTImageStorage, "CT", "ORIGINAL\\PRIMARY\\AXIAL", kCount};
    WriteFrames(fs::path(work_.Path()) / "scanner", {"ISO_IR 192", "Dvořák^Simon", "CZ02", "19750304", "M", "", ""},
                kEightBit, kTwoSlices);
    std::vector<std::string> send = {"storescu", "-aet", "CTSCANNER", "-aec", "KVTOMO", "127.0.0.1",
                                     std::to_string(storePort_)};
    for (int i = 1; i <= kCount; ++i) send.push_back(work_ / ("scanner/frame" + std::to_string(i) + ".dcm"));
    std::string sendLog;
    ASSERT_EQ(RunProgram(send, work_ / "storescu.log", &sendLog), 0) << sendLog;
    ASSERT_TRUE(WaitUntil([] { return shell::SeriesImageCount.load() == kCount; }, 60000)) << BoxTexts();
    frame_->SendMessage(platform::WM_COMMAND, shell::kStopTomoCommand, 0);
    ASSERT_TRUE(WaitUntil([&] {
        const CKolvan32Doc* d = ActiveDocument();
        return d && d->record.pageCount == kCount;
    }, 30000)) << BoxTexts();
    RunEventsFor(50);
    EXPECT_NE(frame_->GetWindowTextUtf8().find("Dvořák, Simon"), std::string::npos) << frame_->GetWindowTextUtf8();
    const std::string seriesName = shell::pVData->fileName;
    boxes_.AnswerDialog("202", platform::IDOK);
    frame_->SendMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
    const std::string archived = shell::ServerLocation.imageFolder + "/" + seriesName;
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(archived); }, 30000)) << archived << "\n" << BoxTexts();
    EXPECT_EQ(kvtest::FileSuffixKey(archived, context::kNameUtf8Key), "Dvořák^Simon");
    EndProcess(application_);

    app::ui::CKolvan32App next;
    ASSERT_TRUE(StartIn(next, nullptr)) << BoxTexts();
    boxes_.Clear();
    CKolvan32Doc* doc = OpenArchivedSeries(next, archived, kCount, platform::Utf8ToCp1252("Dvořák"), "Simon");
    ASSERT_NE(doc, nullptr);
    const context::NamesUtf8 names = context::RecordNamesUtf8(&doc->record);
    EXPECT_EQ(names.surname, "Dvořák");
    EXPECT_EQ(names.firstName, "Simon");
    EXPECT_NE(frame_->GetWindowTextUtf8().find("Dvořák, Simon"), std::string::npos) << frame_->GetWindowTextUtf8();
    EndProcess(next);
}

// The same frames kept in the image inbox of a diagnosis workstation: "DICOM-Load image series"
// (Ctrl+D) on one of them opens the series as one document that shows the patient's names, and
// its film is proposed under them.
TEST_P(FluoroscopyWorkflow, TheSeriesLoadedFromItsFolderShowsThePatientsNames) {
    ASSERT_TRUE(Start(nullptr)) << BoxTexts();
    ASSERT_EQ(shell::OperatingMode, shell::kModeNormal);
    const fs::path inbox = fs::path(root_) / "picin" / "rf-run";
    WriteFrames(inbox, kInboxPatient);
    boxes_.AnswerDialog("FILEOPEN", platform::IDOK);
    platform::ui::QueueFileDialogSelection({(inbox / "frame1.dcm").string()});
    frame_->SendMessage(platform::WM_COMMAND, shell::kLoadDicomSeriesCommand, 0);
    ASSERT_TRUE(WaitUntil([&] {
        const CKolvan32Doc* d = ActiveDocument();
        return d && d->record.pageCount == kFrames;
    }, 20000)) << BoxTexts();
    RunEventsFor(50);
    const CKolvan32Doc* series = ActiveDocument();
    EXPECT_EQ(series->record.surname, kv::AnsiToOemText(kSurname));
    EXPECT_EQ(series->record.firstName, kv::AnsiToOemText(kFirstName));
    const std::string title = frame_->GetWindowText();
    EXPECT_NE(title.find(std::string(kSurname) + ", " + kFirstName + ", "), std::string::npos) << title;
    EXPECT_NE(title.find("02.01.1970"), std::string::npos) << title;
    EXPECT_EQ(dicom::ProposedAviFileName(&series->record, false),
              std::string(kSurname) + "_" + kFirstName + "_02.01.1970.AVI");
}

// ---- One patient and one name on every road ----

// The names of the shared table, and one with a typographic apostrophe.
std::vector<std::array<std::string, 3>> RoadNames() {
    std::vector<std::array<std::string, 3>> names;
    for (const kvtest::SentName& n : kvtest::SentNames()) names.push_back({n.language, n.surname, n.firstName});
    names.push_back({"Irish", "O\u2019Brien", "Siobh\u00E1n"});
    return names;
}

// A patient name of a DICOM file read in the character set the file declares, in UTF-8.
std::string NameInDeclaredSet(const fs::path& file) {
    DcmFileFormat f;
    if (!f.loadFile(file.c_str()).good()) return "<unreadable " + file.string() + ">";
    if (!f.getDataset()->convertToUTF8().good()) return "<not readable in its declared set>";
    OFString name;
    f.getDataset()->findAndGetOFStringArray(DCM_PatientName, name);
    return name.c_str();
}

// The RIS's order in UTF-8 in the worklist service's folder, an accession of its own.
void PlaceRisOrder(const fs::path& folder, const std::string& name, const std::string& id, int index) {
    const std::string accession = std::to_string(5001 + index), study = "1.2.826.0.1.3680043.2.1143." + accession;
    fs::create_directories(folder / "KVWL");
    kvtest::WriteFileBytes((folder / "KVWL/lockfile").string(), "");
    DcmFileFormat format;
    DcmDataset* d = format.getDataset();
    const std::pair<DcmTagKey, const char*> texts[] = {
        {DCM_SpecificCharacterSet, "ISO_IR 192"}, {DCM_AccessionNumber, accession.c_str()}, {DCM_ReferringPhysicianName, ""},
        {DCM_PatientName, name.c_str()}, {DCM_PatientID, id.c_str()}, {DCM_PatientBirthDate, "19750304"},
        {DCM_PatientSex, "F"}, {DCM_StudyInstanceUID, study.c_str()},
        {DCM_RequestedProcedureDescription, "Thorax pa"}, {DCM_RequestedProcedureID, "RP1"}};
    for (const auto& [tag, value] : texts) d->putAndInsertString(tag, value);
    DcmItem* step = nullptr;
    ASSERT_TRUE(d->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
    step->putAndInsertString(DCM_Modality, "RF");
    step->putAndInsertString(DCM_ScheduledStationAETitle, "KVTOMO");
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, "20261214");
    step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "080000");
    step->putAndInsertString(DCM_ScheduledProcedureStepDescription, "Thorax pa");
    step->putAndInsertString(DCM_ScheduledProcedureStepID, "S1");
    ASSERT_TRUE(format.saveFile((folder / "KVWL/order.wl").c_str(), EXS_LittleEndianExplicit).good());
}

// Letters typed into a field as an input method delivers them: key presses carrying their text.
void TypeLetters(patient::ui::CManPatient* dialog, int id, const std::string& utf8) {
    platform::ui::CWnd* field = dialog->GetDlgItem(id);
    auto* edit = field ? qobject_cast<QLineEdit*>(field->GetWidget()) : nullptr;
    if (!edit) return;
    edit->clear();
    for (const QChar letter : QString::fromStdString(utf8)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(edit, &press);
    }
}

// The work list's first row as shown (surname and first name), then its order taken.
void ReadWorkList(std::shared_ptr<std::string> row) {
    kvtest::PollUntilDone([row] {
        auto* list = wftest::ShownDialog<orders::ui::CRntAuftr>();
        if (!list) return false;
        const platform::ui::ListControl rows(list->GetDlgItem(orders::ui::CRntAuftr::IDC_LIST));
        *row = rows.ItemCount() > 0 ? rows.ItemTextUtf8(0, 3) + "^" + rows.ItemTextUtf8(0, 4) : "<no rows>";
        list->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
        return true;
    }, 5);
}

// The surname and first name the image list over the archive shows in the file's row.
std::string ImageListName(const std::string& path) {
    opening::FileListContext context;
    context.folder = fs::path(path).parent_path().string();
    context.operatingMode = shell::OperatingMode;
    opening::FileListRow row;
    bool lock = false;
    if (!opening::BuildFileListRow(context, fs::path(path).filename().string(), &row, &lock)) return "<no row>";
    const auto shown = [&row](int c) {
        return row.shownUtf8[c].empty() ? platform::Cp1252ToUtf8(row.columns[c]) : row.shownUtf8[c];
    };
    return shown(3) + "^" + shown(4);
}

// Each name of the table from the source through the program, every sink judged: one program run
// per name, what each step produced handed to the next.
void FluoroscopyWorkflow::WalkEveryName(NameSource source) {
    kv::IniWriteString("nurowork", "dicomw_noreject", "1", (root_ + "/kolvanto.ini").c_str());
    // The practice's mail server, one for all the names; its login goes out plain by consent.
    const std::string mail = work_ / "mail";
    fs::create_directories(mail + "/parts");
    ASSERT_TRUE(transfer_test::StartSmtpServer(smtp_, mail, mail + "/maildir", mail + "/parts", "praxis", "geheim"));
    kvtest::WriteFileBytes(mail + "/smtp.pass", "geheim\n");
    ::chmod((mail + "/smtp.pass").c_str(), 0600);
    const auto set = wftest::SettingsOf(root_);
    for (const auto& [key, value] : {std::pair<const char*, std::string>{"Mail", "1"}, {"SmtpHost", "127.0.0.1"},
                                     {"SmtpPort", std::to_string(smtp_.port)}, {"SmtpFrom", "praxis@example.org"},
                                     {"SmtpUser", "praxis"}, {"SmtpAllowPlain", "1"},
                                     {"SmtpPassFile", mail + "/smtp.pass"}})
        set("PicSend", key, value);
    std::vector<NameRow> rows;
    int index = 0;
    for (const auto& [language, surname, firstName] : RoadNames()) {
        SCOPED_TRACE(language);
        const std::size_t before = rows.size();
        WalkName(source, surname, firstName, index++, rows);
        // Every sink of the road read: the series' fifteen; on the fluoroscopy station also the title
        // before the series, the worklist's answer and file, the journal and the further-images
        // question; from the RIS the work list's row besides.
        const bool station = source == NameSource::kRis || source == NameSource::kTyped;
        EXPECT_EQ(rows.size() - before, source == NameSource::kRis ? 21u : station ? 20u : 15u);
        for (std::size_t i = before; i < rows.size(); ++i) rows[i].name = language;
        boxes_.Clear();
    }
    for (const NameRow& r : rows) {
        const bool holds = r.within ? r.shown.find(r.expected) != std::string::npos : r.shown == r.expected;
        if (holds) continue;
        ADD_FAILURE() << r.sink << " (" << r.name << ", " << GetParam() << "): \"" << r.shown << "\" for \""
                      << r.expected << "\"";
    }
}

void FluoroscopyWorkflow::WalkName(NameSource source, const std::string& surname, const std::string& firstName,
                                   int index, std::vector<NameRow>& rows) {
    const std::string carried = surname + "^" + firstName, shown = surname + ", " + firstName;
    const std::string id = "NR" + std::to_string(index);
    const fs::path here = fs::path(work_.Path()) / ("name" + std::to_string(index));
    fs::create_directories(here / "pacs");
    const auto set = wftest::SettingsOf(root_);
    transfer_test::Peer pacs, ris;
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs, (here / "pacs").string()));
    set("nuroremote", "dicoms_portu", std::to_string(pacs.port));
    set("VIEWCD", "device", "stdio:" + (here / "burner").string());
    set("VIEWCD", "speed", "4");
    const bool station = source == NameSource::kRis || source == NameSource::kTyped;
    const auto workListRow = std::make_shared<std::string>("<work list not shown>");
    if (source == NameSource::kRis) {
        PlaceRisOrder(here / "wlist", carried, id, index);
        ASSERT_TRUE(ris.Start({"wlmscpfs", "-dfp", (here / "wlist").string(), std::to_string(ris.port)}));
        set("nurowork", "dicomw_aeu", "KVQUERY");
        set("nurowork", "dicomw_acu", "KVWL");
        set("nurowork", "dicomw_ipu", "127.0.0.1");
        set("nurowork", "dicomw_portu", std::to_string(ris.port));
        ReadWorkList(workListRow);
    }
    int receiverPort = storePort_;
    const char* receiverTitle = "KVTOMO";
    if (source == NameSource::kImageServer) {
        receiverPort = transfer_test::FreePort();
        receiverTitle = "ARCHIV";
        set("nuroremote", "ct_pr_st", "0");
        set("nuroremote", "dicomprt_ae", receiverTitle);
        set("nuroremote", "dicomprt_port", std::to_string(receiverPort));
    }
    if (station) {
        boxes_.AnswerDialog(std::to_string(xray::ui::COGrpDlg::IDD), xray::ui::COGrpDlg::IDC_GROUP0);
        boxes_.AnswerDialog(std::to_string(xray::ui::COrganDlg::IDD), xray::ui::COrganDlg::IDC_ORGAN0);
    }
    bool typed = source != NameSource::kTyped;
    if (!typed) {
        boxes_.AnswerDialog(std::to_string(orders::ui::CRntWart::IDD), orders::ui::CRntWart::IDC_MANUAL);
        kvtest::WhenModal([&](QWidget* w) {
            auto* entry = wftest::ShownDialog<patient::ui::CManPatient>();
            if (!entry) {
                if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
                return;
            }
            TypeLetters(entry, patient::kEntrySurname, surname);
            TypeLetters(entry, patient::kEntryFirstName, firstName);
            const std::pair<int, const char*> birth[] = {
                {patient::kEntryBirthDay, "04"}, {patient::kEntryBirthMonth, "03"}, {patient::kEntryBirthYear, "1975"}};
            for (const auto& [field, text] : birth) entry->SetDlgItemText(field, text);
            entry->SetDlgItemText(patient::kEntryPatientId, id);
            platform::ui::CWnd* female = entry->GetDlgItem(patient::kEntryFemale);
            if (auto* radio = female ? qobject_cast<QAbstractButton*>(female->GetWidget()) : nullptr) radio->click();
            entry->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
            typed = !w->isVisible();
            if (!typed)
                entry->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
        });
    }
    // The offer the previous name's next run left when the test ended it goes with it.
    if (fs::exists(root_ + "/wlist"))
        for (const auto& e : fs::recursive_directory_iterator(root_ + "/wlist"))
            if (e.path().extension() == ".wl") fs::remove(e.path());
    app::ui::CKolvan32App program;
    // The RIS's orders are queried where the start word asks for the worklist ("X").
    const bool started =
        StartIn(program, source == NameSource::kRis ? "WDURCHX" : station ? "WDURCH" : "SCTOMO");
    const auto walk = [&] {
        ASSERT_TRUE(started) << BoxTexts();
        ASSERT_TRUE(typed) << "the patient entry was not completed\n" << BoxTexts();
        ASSERT_TRUE(WaitUntil([&] { return transfer_test::PortListening(receiverPort); }, 20000))
            << "the receiver does not listen\n" << BoxTexts();
        if (source == NameSource::kRis) rows.push_back({"work list row", "", *workListRow, carried});
        FramePatient patient{"ISO_IR 192", carried, id, "19750304", "F", "", ""};
        if (station) {
            rows.push_back({"main window title before the series", "", frame_->GetWindowTextUtf8(), shown, true});
            WalkWorklist(here, rows, patient);
        }
        WalkSeries(here, station, receiverTitle, receiverPort, patient, rows, carried, shown);
    };
    walk();
    EndProcess(program);
}

// The modality asks the program's worklist for its patient, as it is offered to it; the frames it
// sends carry what it was offered.
void FluoroscopyWorkflow::WalkWorklist(const fs::path& here, std::vector<NameRow>& rows, FramePatient& patient) {
    ASSERT_TRUE(WaitUntil([&] { return transfer_test::PortListening(worklistPort_); }, 20000))
        << "the program's worklist service does not listen\n" << BoxTexts();
    std::string log;
    std::vector<fs::path> offered;
    ASSERT_NO_FATAL_FAILURE(QueryWorklist(worklistPort_, here, log, offered));
    ASSERT_EQ(offered.size(), 1u) << log << BoxTexts();
    rows.push_back({"worklist the station serves its modality", "", NameInDeclaredSet(offered.front()),
                    patient.name});
    // The file the program's worklist service serves it from, read back by DCMTK.
    std::vector<fs::path> served;
    for (const auto& e : fs::recursive_directory_iterator(root_ + "/wlist"))
        if (e.is_regular_file() && e.path().extension() == ".wl") served.push_back(e.path());
    rows.push_back({"worklist file the station serves", "",
                    served.size() == 1 ? NameInDeclaredSet(served.front()) : std::to_string(served.size()) + " files",
                    patient.name});
    const Received order = ReadReceived(offered.front());
    patient = {order.characterSet, order.patientName, order.patientId, order.birthDate, order.sex, order.studyUid,
               order.accession};
}

// The modality's frames received, the series compiled and shown, sent to the PACS and archived.
void FluoroscopyWorkflow::WalkSeries(const fs::path& here, bool station, const char* receiverTitle,
                                     int receiverPort, const FramePatient& patient, std::vector<NameRow>& rows,
                                     const std::string& carried, const std::string& shown) {
    constexpr int kCount = 2;
    const FrameModality kind{station ? UID_XRayRadiofluoroscopicImageStorage : UID_CTImageStorage,
                             station ? "RF" : "CT", "ORIGINAL\\PRIMARY\\AXIAL", kCount};
    WriteFrames(here / "modality", patient, kEightBit, kind);
    std::vector<std::string> send = {"storescu", "-aet", "MODALITY", "-aec", receiverTitle, "127.0.0.1",
                                     std::to_string(receiverPort)};
    for (int i = 1; i <= kCount; ++i) send.push_back((here / ("modality/frame" + std::to_string(i) + ".dcm")).string());
    ASSERT_NO_FATAL_FAILURE(SendAndStopTomo(send, here / "storescu.log", kCount, "frames"));
    RunEventsFor(50);
    CKolvan32Doc* series = ActiveDocument();
    const context::NamesUtf8 names = context::RecordNamesUtf8(&series->record);
    rows.push_back({"compiled series record", "", names.surname + "^" + names.firstName, carried});
    rows.push_back({"main window title", "", frame_->GetWindowTextUtf8(), shown, true});
    const std::vector<controls::MenuItemData> windows = frame_->PopupItems(shell::kWindowMenuTitleCommand);
    rows.push_back({"Window menu entry", "", windows.empty() ? "" : windows.back().text, shown, true});
    ShowWaitingOrder(rows, carried, shown);

    // The image receiving server's series is the program's own file and goes as one DICOM file of
    // all its frames; the store service's series goes as the received files.
    const bool ownFile = std::string(receiverTitle) == "ARCHIV";
    SendToPacs(here / "pacs", ownFile ? 1 : kCount, ownFile ? kCount : 1, rows, carried);

    PrintSeries(here, rows, carried);
    MailSeries(here, rows, shown);
    BurnSeries(here, rows, carried);
    const std::string archived = shell::ServerLocation.imageFolder + "/" + shell::pVData->fileName;
    const std::shared_ptr<std::string> question = ArchiveSeries(station, rows, carried);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(archived); }, 30000)) << archived << "\n" << BoxTexts();
    if (station) {
        EXPECT_TRUE(WaitUntil([&] { return !question->empty(); }, 30000)) << BoxTexts();
        rows.push_back({"further-images question", "", *question, shown, true});
    }
    // The name goes beside the code-page fields where they cannot hold it whole.
    const std::size_t caret = carried.find('^');
    const std::string beside = context::NameUtf8Beside(carried.substr(0, caret), carried.substr(caret + 1));
    rows.push_back({"archived record's DCM_PATNAME", "", kvtest::FileSuffixKey(archived, context::kNameUtf8Key),
                    beside.empty() ? "<none>" : carried});
    rows.push_back({"image list row of the archived series", "", ImageListName(archived), carried});
    // Medical info (F3) on the archived series.
    patient::MedicalInfo info;
    EXPECT_EQ(patient::ReadMedicalInfo(archived.c_str(), false, &info), patient::kMedicalInfoOk) << archived;
    rows.push_back({"Medical info", "", info.fields[1123] + "^" + info.fields[1124], carried});
}

// "Send DICOM store": the files that arrive at the PACS, each read in its declared set.
void FluoroscopyWorkflow::SendToPacs(const fs::path& received, int files, int frames, std::vector<NameRow>& rows,
                                     const std::string& carried) {
    frame_->SendMessage(platform::WM_COMMAND, shell::kSendDicomStoreCommand, 0);
    ASSERT_TRUE(WaitUntil([&] {
        return std::distance(fs::directory_iterator(received), fs::directory_iterator()) >= files;
    }, 60000)) << BoxTexts();
    RunEventsFor(200);
    for (const auto& e : fs::directory_iterator(received)) {
        rows.push_back({"DICOM file sent to the PACS", "", NameInDeclaredSet(e.path()), carried});
        if (frames == 1) continue;
        // The program wrote this one itself.
        dicomtest::ExpectConformantDicom(e.path().string(), work_.Path());
        DcmFileFormat f;
        const char* count = nullptr;
        const bool read = f.loadFile(e.path().c_str()).good() &&
                          f.getDataset()->findAndGetString(DCM_NumberOfFrames, count).good() && count;
        rows.push_back({"frames of the series file sent to the PACS", "", read ? count : "<none>",
                        std::to_string(frames)});
    }
}

// The practice system's next order of the patient, written in the order file's code page into the
// file the work-list info window watches, the name kept beside it as the station's query tool
// keeps a RIS's: the window's row, opened from the main frame. The order goes again before the
// series is archived, so that the station's next run does not take it.
void FluoroscopyWorkflow::ShowWaitingOrder(std::vector<NameRow>& rows, const std::string& carried,
                                           const std::string& shown) {
    const std::size_t caret = carried.find('^');
    const std::string surname = carried.substr(0, caret), firstName = carried.substr(caret + 1);
    const std::pair<int, std::string> values[] = {
        {orders::kOrderKurz, "NX7"}, {orders::kOrderNachname, kvtest::HeldOem(surname)},
        {orders::kOrderVorname, kvtest::HeldOem(firstName)}, {orders::kOrderGeburtsdatum, "04.03.1975"},
        {orders::kOrderSex, "W"}, {orders::kOrderAuftrag, "Thorax pa"}};
    orders::PatDatOrder order{};
    std::string block = "[PATDAT]\r\n";
    for (const auto& [key, value] : values) {
        orders::PutOrderValue(&order, key, value);
        block.append(orders::OrderKeyName(key)).append("=").append(value).append("\r\n");
    }
    // The folder the window watches.
    const std::string path = orders::InfoOrderFilePath();
    kvtest::WriteFileBytes(platform::NativePath(path), block);
    const std::string beside = context::NameUtf8Beside(surname, firstName);
    EXPECT_TRUE(beside.empty() || orders::KeepOrderName(path, order, beside)) << path;
    frame_->SendMessage(platform::WM_COMMAND, shell::kWorklistInfoCommand, 0);
    RunEventsFor(20);
    orders::ui::CAuftinfo& info = orders::ui::WorklistInfoWindow();
    std::string row = "<info window not shown>";
    if (info.GetSafeHwnd()) {
        const platform::ui::ListControl list(info.GetDlgItem(orders::ui::CAuftinfo::IDC_ORDERS));
        row = list.ItemCount() == 1 ? list.ItemTextUtf8(0, 0) : std::to_string(list.ItemCount()) + " rows";
        frame_->SendMessage(platform::WM_COMMAND, shell::kWorklistInfoCommand, 0);
        RunEventsFor(20);
    }
    rows.push_back({"work-list info window row", "", row, shown, true});
    fs::remove(platform::NativePath(path));
    fs::remove(platform::NativePath(orders::OrderNamesPath(path)));
}

// The series printed into a PDF: the page's patient lines of the copy the print takes (the page
// itself is a picture).
void FluoroscopyWorkflow::PrintSeries(const fs::path& here, std::vector<NameRow>& rows, const std::string& carried) {
    const std::string pdf = (here / "printed.pdf").string();
    const kvtest::ScopedEnv printer{"KOLVANTO_TEST_PRINT_PDF", pdf.c_str()};
    const kvtest::ScopedEnv dpi{"KOLVANTO_TEST_PRINT_DPI", "50"};
    boxes_.AnswerDialog("178", 1248);
    std::string name = "<no print copy>", line;
    kvtest::WhenModal([&](QWidget*) {
        auto* select = wftest::ShownDialog<print::ui::CPSelect>();
        if (!select) return;
        if (print::PrintSourceCount > 0) {
            name = print::PrintPatientName(*print::PrintSourceTable[0].record, false);
            line = print::PrintPatientLine(*print::PrintSourceTable[0].record, 1.0);
        }
        for (const unsigned id : {static_cast<unsigned>(print::ui::CPSelect::IDC_FIRST_THUMBNAIL), 1u})
            select->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    });
    frame_->SendMessage(platform::WM_COMMAND, shell::kPrintCommand, 0);
    RunEventsFor(20);
    EXPECT_TRUE(fs::exists(pdf)) << BoxTexts();
    std::string written = carried;
    written[carried.find('^')] = ',';
    rows.push_back({"print page's patient name", "", name, written});
    rows.push_back({"print page's patient line", "", line, written, true});
}

// The shown series mailed to the practice's server, the patient's name typed into the subject and
// the text; the mail as the server received it, read by Python's mail parser.
void FluoroscopyWorkflow::MailSeries(const fs::path& here, std::vector<NameRow>& rows, const std::string& shown) {
    const fs::path box = work_ / "mail/maildir/new";
    // The previous name's mail goes; the Maildir itself stays the server's.
    if (fs::exists(box))
        for (const auto& e : fs::directory_iterator(box)) fs::remove(e.path());
    kvtest::WhenModal([&](QWidget* w) {
        auto* compose = wftest::ShownDialog<transfer::ui::CMailComposeDlg>();
        if (!compose) {
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
            return;
        }
        compose->SetDlgItemText(transfer::ui::CMailComposeDlg::IDC_TO, "doctor@example.org");
        for (const auto& [id, text] : {std::pair{transfer::ui::CMailComposeDlg::IDC_SUBJECT, "Befund " + shown},
                                       std::pair{transfer::ui::CMailComposeDlg::IDC_TEXT, shown}})
            if (platform::ui::CWnd* field = compose->GetDlgItem(id)) field->SetWindowTextUtf8(text);
        compose->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
    });
    frame_->SendMessage(platform::WM_COMMAND, shell::kMailShownImagesCommand, 0);
    RunEventsFor(20);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(box) && !fs::is_empty(box); }, 30000)) << BoxTexts();
    kvtest::WriteFileBytes((here / "read.py").string(), R"(import sys, os, email, email.policy
box = sys.argv[1]
names = os.listdir(box) if os.path.isdir(box) else []
if len(names) != 1:
    print("%d mails" % len(names)); print("%d mails" % len(names)); sys.exit(0)
m = email.message_from_bytes(open(os.path.join(box, names[0]), "rb").read(), policy=email.policy.default)
print(m["Subject"])
print(m.get_body(("plain",)).get_content().strip())
)");
    std::string mail;
    RunProgram({"/usr/bin/python3", (here / "read.py").string(), box.string()}, here / "mail.txt", &mail);
    const std::size_t end = mail.find('\n');
    rows.push_back({"mail subject", "", mail.substr(0, end), "Befund " + shown});
    const std::string body = end == std::string::npos ? "" : mail.substr(end + 1);
    rows.push_back({"mail text", "", body.substr(0, body.find('\n')), shown});
}

// The shown series added to the viewer CD and burnt (xorriso writing into a file as into a drive);
// the disc's DICOMDIR read back by DCMTK in its declared sets: its PATIENT records and their name.
void FluoroscopyWorkflow::BurnSeries(const fs::path& here, std::vector<NameRow>& rows, const std::string& carried) {
    boxes_.AnswerDialog("1037", platform::IDOK);
    frame_->SendMessage(platform::WM_COMMAND, shell::kAddAllToViewerCdCommand, 0);
    RunEventsFor(20);
    kvtest::WriteFileBytes((here / "burner").string(), "");
    boxes_.AnswerDialog("247", platform::IDOK);
    frame_->SendMessage(platform::WM_COMMAND, shell::kCreateViewerCdCommand, 0);
    RunEventsFor(20);
    const fs::path disc = here / "disc";
    std::string log;
    RunProgram({"xorriso", "-osirrox", "on", "-indev", (here / "burner").string(), "-extract", "/", disc.string()},
               here / "xorriso.log", &log);
    DcmFileFormat dir;
    DcmSequenceOfItems* records = nullptr;
    if (!dir.loadFile((disc / "DICOMDIR").c_str()).good() || !dir.getDataset()->convertToUTF8().good() ||
        !dir.getDataset()->findAndGetSequence(DCM_DirectoryRecordSequence, records).good() || !records) {
        rows.push_back({"viewer CD's DICOMDIR PATIENT records", "", "<no DICOMDIR read>", "1"});
        rows.push_back({"viewer CD's DICOMDIR patient", "", "<no DICOMDIR read> " + BoxTexts(), carried});
        return;
    }
    int patients = 0;
    std::string name = "<no PATIENT record>";
    for (unsigned long i = 0; i < records->card(); ++i) {
        OFString type, text;
        DcmItem* record = records->getItem(i);
        if (!record->findAndGetOFString(DCM_DirectoryRecordType, type).good() || type != "PATIENT") continue;
        if (patients++ == 0 && record->findAndGetOFStringArray(DCM_PatientName, text).good()) name = text.c_str();
    }
    dicomtest::ExpectConformantDicom((disc / "DICOMDIR").string(), work_.Path());
    rows.push_back({"viewer CD's DICOMDIR PATIENT records", "", std::to_string(patients), "1"});
    rows.push_back({"viewer CD's DICOMDIR patient", "", name, carried});
}

// "Archive image": the fluoroscopy station's journal confirmed (its exposure given) and the next
// run taken; the CT station's journal confirmed.
std::shared_ptr<std::string> FluoroscopyWorkflow::ArchiveSeries(bool station, std::vector<NameRow>& rows,
                                                                const std::string& carried) {
    const auto question = std::make_shared<std::string>();
    if (!station) {
        boxes_.AnswerDialog("202", platform::IDOK);
    } else {
        kvtest::WhenModal([&](QWidget* w) {
            auto* journal = wftest::ShownDialog<orders::ui::CRntJourn>();
            if (!journal) {
                if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
                return;
            }
            const auto field = [journal](int id) {
                platform::ui::CWnd* f = journal->GetDlgItem(id);
                return f ? f->GetWindowTextUtf8() : std::string("<no field>");
            };
            rows.push_back({"X-ray journal's name fields", "",
                            field(orders::kSurnameField) + "^" + field(orders::kFirstNameField), carried});
            if (journal->GetDlgItemText(orders::kCaptureField).empty())
                journal->SetDlgItemText(orders::kCaptureField, processing::OrganProgram.AUFNAHME);
            journal->SetDlgItemText(orders::kKvField1, "70");
            journal->SetDlgItemText(orders::kMasField1, "2");
            platform::ui::CWnd* notPregnant = journal->GetDlgItem(orders::kNotPregnantRadio);
            if (auto* radio = notPregnant ? qobject_cast<QAbstractButton*>(notPregnant->GetWidget()) : nullptr)
                radio->click();
            journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
            if (w->isVisible())
                journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
        });
        // The further-images question as shown; the next run of the same patient taken.
        kvtest::PollUntilDone([question] {
            auto* more = wftest::ShownDialog<orders::ui::CMorePatPic>();
            if (!more) return false;
            platform::ui::CWnd* text = more->GetDlgItem(orders::ui::CMorePatPic::IDC_QUESTION);
            *question = text ? text->GetWindowTextUtf8() : "<no question>";
            more->EndDialog(platform::IDYES);
            return true;
        }, 5);
        boxes_.AnswerDialog(std::to_string(xray::ui::COGrpDlg::IDD), xray::ui::COGrpDlg::IDC_GROUP0);
        boxes_.AnswerDialog(std::to_string(xray::ui::COrganDlg::IDD), xray::ui::COrganDlg::IDC_ORGAN0);
    }
    frame_->SendMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
    return question;
}

// Every name of the table, in English and German, to every sink: from the RIS, from a scanner
// through either receiver, and typed.
TEST_P(FluoroscopyWorkflow, EveryNameFromTheRisReachesEverySink) { WalkEveryName(NameSource::kRis); }
TEST_P(FluoroscopyWorkflow, EveryNameReceivedByTheStoreServiceReachesEverySink) {
    WalkEveryName(NameSource::kStoreService);
}
TEST_P(FluoroscopyWorkflow, EveryNameReceivedByTheImageServerReachesEverySink) {
    WalkEveryName(NameSource::kImageServer);
}
TEST_P(FluoroscopyWorkflow, EveryNameTypedReachesEverySink) { WalkEveryName(NameSource::kTyped); }

INSTANTIATE_TEST_SUITE_P(Languages, FluoroscopyWorkflow, ::testing::Values("EN", "DE"));

}  // namespace
