// One patient in one series: a CT scanner (DCMTK's storescu) sends a patient's slices to the
// receiver the series start started, then another patient's of another study. The series, stopped
// and opened, holds the first patient's slices only, under that patient; the other's stay in the
// inbox, Stop-Tomo names them, and the next series start keeps them aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom/tomo_series_taking.h"
#include "dicom_services/dicom_store_send.h"
#include "dicom_services/network_services.h"
#include "dicom_services/series_order.h"
#include "dicom_services/series_start.h"
#include "dicom_services/stop_tomo.h"
#include "dicom_services/tomo_watch.h"
#include "document/tests/record_fixture.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "opening/document_commands.h"
#include "orders/order_file.h"
#include "orders/worklist_query.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "platform/testsupport/test_support.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;

// A patient as the scanner sends it (ISO_IR 100).
struct SentPatient {
    const char* name;
    const char* id;
    const char* birthDate;
    const char* characterSet = "ISO_IR 100";
};
const SentPatient kFirst{"Schr\xF6" "der^Anna", "CTA1", "19610301"};
const SentPatient kOther{"Hor\xE1" "kov\xE1" "^Eva", "D002", "19720415"};
const SentPatient kDvorak{"Dvořák^Šimon", "CZ1001", "19750304", "ISO_IR 192"};
// The order of a practice system for the first patient, in the station's code page (1252).
constexpr char kSchroederOrder[] = "[PATDAT]\nKURZ=CTA1\nNACHNAME=Schr\xF6" "der\nVORNAME=Anna\nGEBURTSDATUM=01.03.1961\n"
                                   "AUFTRAG=CT Thorax\nStudy-ID=ST777\nAccession-No=ACC777\n";

std::function<void(unsigned, platform::LPARAM)> Handler;
std::mutex titleLock;
std::string TitleUtf8;  // the main window's text set last

class SeriesPatientsTest : public dicomtest::DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        platform::SetTimeScale(100);
        for (const char* f : {"tomoin", "video", "scanner"}) fs::create_directories(Path(f));
        shell::SetRootFolder(root.Path());
        shell::pVData = series.get();
        shell::OperatingMode = shell::kModeTomography;
        shell::OperatingSubMode = 0;
        shell::RemoteNodes.storeExternal = 0;
        std::strcpy(shell::RemoteNodes.storeTitle, "KVTOMO");
        std::strcpy(shell::RemoteNodes.printTitle, "ARCHIV");
        fs::copy_file(kvtest::InstallFolder() + "/srv.cfg", Path("srv.cfg"));
        document::DisplaySink display;
        display.setMainWindowTitle = [](const char* t) {
            std::lock_guard guard(titleLock);
            TitleUtf8 = platform::Cp1252ToUtf8(t);
        };
        display.setMainWindowTitleUtf8 = [](const std::string& t) {
            std::lock_guard guard(titleLock);
            TitleUtf8 = t;
        };
        document::BindDisplaySink(display);
        // 11034 as the main frame handles it: each received image opened as the active document
        // and, with the receiving server, appended to the series file.
        Handler = [this](unsigned id, platform::LPARAM lParam) {
            if (id != shell::kTomoImageCommand) return;
            std::lock_guard guard(lock);
            CKolvan32Doc* active = nullptr;
            opening::ShowTomographyInputImage(
                reinterpret_cast<const char*>(lParam), [&active] { return active; },
                [&](const char* path) { active = Open(path); });
        };
        shell::BindFrameCommandSink({nullptr, [](unsigned id, platform::LPARAM l) { Handler(id, l); }, nullptr});
    }
    void TearDown() override {
        StopWatcher();
        EndAnswering();
        // Every service a case started, the worklist service too: one left would outlive the test.
        for (int i = 0; i < dicom_services::kServiceSlotCount; ++i)
            dicom_services::EndService(static_cast<dicom_services::ServiceSlot>(i));
        shell::BindFrameCommandSink({});
        Handler = nullptr;
        docs.clear();
        shell::OpenDocumentTable.Clear();
        shell::pVData = nullptr;
        dicom_services::EndSeriesOrder();
        shell::OperatingSubMode = 0;
        shell::Folders = savedFolders;
        shell::WorklistOperation = 0;
        shell::WorklistSettings = {};
        dicom_services::Fluoroscopy = {};
        document::TomographyStateFlag = 0;
        context::ResetPatientContext();
        platform::SetTimeScale(1);
        DicomTest::TearDown();
        shell::SetRootFolder("");
    }
    CKolvan32Doc* Open(const char* path) {
        auto doc = std::make_unique<CKolvan32Doc>();
        doc->m_bAutoDelete = false;
        if (!doc->OnOpenDocument(path)) return nullptr;
        doc->SetPathName(path);
        docs.push_back(std::move(doc));
        return docs.back().get();
    }
    // The series start as the program runs it, its receiver and watcher started for real.
    // Without watchNow the test starts the watcher itself (StartWatcher).
    void StartSeries(int ctPrintStack, dicom_services::SeriesStartDialogs d = {}, bool watchNow = true) {
        shell::RemoteNodes.ctPrintStack = ctPrintStack;
        port = transfer_test::FreePort();
        (ctPrintStack == 1 ? shell::RemoteNodes.storePort : shell::RemoteNodes.printPort) = static_cast<std::uint16_t>(port);
        d.startWatcher = [this, watchNow] {
            if (watchNow) StartWatcher();
        };
        const std::string programs = platform::ProgramFolder();
        platform::SetProgramFolder(kvtest::InstallFolder());
        dicom_services::StartTomoSeries(d);
        platform::SetProgramFolder(programs);
        ASSERT_TRUE(kvtest::PollUntil([this] { return transfer_test::PortListening(port); }, 60000)) << BoxTexts();
    }
    void StartWatcher() { watcher = std::thread(dicom_services::TomoInWatchThread, &shell::ThreadStopFlag); }
    void StopWatcher() {
        shell::ThreadStopFlag = 1;
        if (watcher.joinable()) watcher.join();
        shell::ThreadStopFlag = 0;
    }
    // The scanner's slices of one patient and study, sent in one association.
    void Send(const SentPatient& p, const std::string& prefix, int count = 3, const dicomtest::ImageSpec& shape = {}) {
        const Study study;
        std::vector<std::string> files;
        for (int i = 1; i <= count; ++i) {
            files.push_back(Path("scanner/" + prefix + std::to_string(i) + ".dcm"));
            ASSERT_NO_FATAL_FAILURE(WriteSlice(p, study, i, files.back(), {}, shape));
        }
        Store(files);
    }
    struct Study {
        char study[100], series[100];
        Study() {
            dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
            dcmGenerateUniqueIdentifier(series, SITE_SERIES_UID_ROOT);
        }
    };
    // One slice as the scanner writes it; its instance UID, when given, names its file in the inbox.
    // An 8-bit shape is the scanner's multi-frame secondary capture (of one frame or more).
    void WriteSlice(const SentPatient& p, const Study& study, int number, const std::string& file,
                    const std::string& instance = {}, const dicomtest::ImageSpec& shape = {}) {
        const char* sopClass = shape.kind == dicomtest::Kind::kMono8
                                   ? UID_MultiframeGrayscaleByteSecondaryCaptureImageStorage
                                   : UID_CTImageStorage;
        ASSERT_TRUE(dicomtest::WriteImage(shape, dicomtest::Syntax::kExplicit, file, [&](DcmDataset* ds) {
            for (const auto& [tag, value] : std::vector<std::pair<DcmTagKey, std::string>>{
                     {DCM_SOPClassUID, sopClass}, {DCM_SpecificCharacterSet, p.characterSet},
                     {DCM_Modality, "CT"}, {DCM_PatientName, p.name}, {DCM_PatientID, p.id},
                     {DCM_PatientBirthDate, p.birthDate}, {DCM_StudyInstanceUID, study.study},
                     {DCM_SeriesInstanceUID, study.series}, {DCM_StudyDate, "20261217"}, {DCM_SeriesNumber, "1"},
                     {DCM_InstanceNumber, std::to_string(number)}})
                ds->putAndInsertString(tag, value.c_str());
            if (!instance.empty()) ds->putAndInsertString(DCM_SOPInstanceUID, instance.c_str());
        }));
    }
    // The files in one association, in their order.
    void Store(const std::vector<std::string>& files) {
        std::vector<std::string> argv = {"storescu", "-aec", shell::RemoteNodes.ctPrintStack == 1 ? "KVTOMO" : "ARCHIV",
                                         "127.0.0.1", std::to_string(port)};
        argv.insert(argv.end(), files.begin(), files.end());
        platform::ProcessOptions o;
        o.argv = argv;
        o.logFile = Path("storescu.log");
        ASSERT_EQ(platform::RunProcess(o, 60000), 0) << kvtest::ReadFileBytes(o.logFile);
    }
    // The files of the folder (an opened series' work folder aside).
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Path(folder)))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The patient IDs of the DICOM files in the folder (one per file).
    std::vector<std::string> PatientIds(const std::string& folder) {
        std::vector<std::string> ids;
        for (const std::string& name : Names(folder)) {
            DcmFileFormat f;
            OFString id;
            if (f.loadFile(Path(folder + "/" + name).c_str()).good()) f.getDataset()->findAndGetOFString(DCM_PatientID, id);
            ids.push_back(id.c_str());
        }
        return ids;
    }

    // Sends the patients' slices one after the other, each judged by the watcher before the next
    // patient's come (the inbox empty before).
    void SendJudged(const std::vector<std::pair<SentPatient, int>>& sends) {
        std::size_t arrived = Names("tomoin").size();
        char prefix = 'a';
        for (const auto& [patient, count] : sends) {
            Send(patient, std::string(1, prefix++), count);
            arrived += static_cast<std::size_t>(count);
            ASSERT_TRUE(kvtest::PollUntil([&] { return Names("tomoin").size() == arrived; }, 60000)) << Names("tomoin").size();
            // Every file shown as the series' or judged another's.
            ASSERT_NO_FATAL_FAILURE(WaitJudged(arrived));
        }
    }
    void WaitJudged(std::size_t arrived) {
        ASSERT_TRUE(kvtest::PollUntil(
            [&] {
                std::size_t judged = static_cast<std::size_t>(shell::SeriesImageCount.load());
                for (const std::string& name : Names("tomoin"))
                    if (dicom::ImageOfAnotherSeries(shell::RootPath("tomoin/" + name))) ++judged;
                return judged == arrived;
            },
            60000));
    }
    // The question whose the images are gets the answer; other boxes go to the recorder.
    void AnswerTheQuestion(int answer) {
        asked.clear();
        platform::MessageBoxHandler recorder = platform::SetMessageBoxHandler(nullptr);
        platform::SetMessageBoxHandler([this, answer, recorder](const std::string& text, const std::string& caption,
                                                                unsigned type) {
            if ((type & platform::MB_TYPEMASK) != platform::MB_YESNOCANCEL) return recorder(text, caption, type);
            std::lock_guard guard(lock);
            asked.push_back(text);
            return answer;
        });
        answered = recorder;
    }
    std::vector<std::string> Questions() {
        std::lock_guard guard(lock);
        return asked;
    }
    void EndAnswering() {
        if (answered) platform::SetMessageBoxHandler(answered);
        answered = nullptr;
    }

    // One case's series ended as the next series start ends it (its images not taken kept aside),
    // with its order file, receivers and documents gone.
    void EndSeriesCase() {
        fs::remove(Path("auftrag.ini"));
        EndAnswering();
        dicom_services::KeepUntakenSeriesImages();
        dicom_services::EndReceivingServices();
        docs.clear();
        shell::OpenDocumentTable.Clear();
    }

    // A key of the series record.
    std::string RecordKey(const char* key) {
        char value[256] = {};
        kv::SuffixGet(series->suffixList, key, value, sizeof value);
        return value;
    }

    shell::FolderSettings savedFolders = shell::Folders;
    kvtest::Record series;
    std::mutex lock;
    std::vector<std::string> asked;
    platform::MessageBoxHandler answered;
    std::vector<std::unique_ptr<CKolvan32Doc>> docs;
    std::thread watcher;
    int port = 0;
};

// Either receiver, with or without an order file naming the first patient.
TEST_F(SeriesPatientsTest, AnotherPatientsImagesStayOutOfTheSeriesAndAreNamed) {
    if (platform::FindProgram("", "storescu").empty() || platform::FindProgram("", "storescp").empty())
        GTEST_SKIP() << "DCMTK's storescu and storescp are not installed";
    struct Case {
        const char* name;
        int ctPrintStack;
        bool orderFile;
    };
    const Case cases[] = {
        {"store service", 1, false},
        {"store service, order file", 1, true},
        {"receiving server", 0, false},
        {"receiving server, order file", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        for (const char* f : {"tomoin", "tomoin-kept", "video"}) fs::remove_all(Path(f)), fs::create_directories(Path(f));
        if (c.orderFile)
            kvtest::WriteFileBytes(Path("auftrag.ini"), "[PATDAT]\nKURZ=CTA1\nNACHNAME=Schr\xF6" "der\nVORNAME=Anna\n"
                                                        "GEBURTSDATUM=01.03.1961\nAUFTRAG=CT Thorax\n");
        StartSeries(c.ctPrintStack);
        if (HasFatalFailure()) return;
        Send(kFirst, "a");
        ASSERT_TRUE(kvtest::PollUntil([] { return shell::SeriesImageCount.load() == 3; }, 60000));
        Send(kOther, "b");
        // The watcher has looked at every file twice since the last one arrived.
        ASSERT_TRUE(kvtest::PollUntil([this] { return Names("tomoin").size() == 6; }, 60000)) << Names("tomoin").size();
        const std::uint64_t passes = platform::SleepCount();
        ASSERT_TRUE(kvtest::PollUntil([passes] { return platform::SleepCount() >= passes + 4; }, 60000));
        StopWatcher();
        EXPECT_EQ(shell::SeriesImageCount.load(), 3);

        CKolvan32Doc* opened = nullptr;
        dicom_services::StopTomoHooks hooks;
        hooks.open = [&](const char* path) { opened = Open(path); };
        ASSERT_EQ(dicom_services::RunStopTomo(hooks), 1) << BoxTexts();
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->record.pageCount, 3);
        EXPECT_EQ(kv::OemToAnsiText(std::string(opened->record.surname)), "Schr\xF6" "der");
        EXPECT_EQ(kv::OemToAnsiText(std::string(opened->record.firstName)), "Anna");
        // The other patient's slices wait in the inbox (beside those the series file holds, with
        // the receiving server), and the box says how many and whose.
        const std::vector<std::string> waiting = PatientIds("tomoin");
        EXPECT_EQ(std::count(waiting.begin(), waiting.end(), "D002"), 3);
        EXPECT_EQ(waiting.size(), c.ctPrintStack == 1 ? 3u : 6u);
        EXPECT_NE(BoxTexts().find("3 image(s) of Horáková, Eva [D002]"), std::string::npos) << BoxTexts();
        EXPECT_EQ(BoxTexts().find("Schr\xF6" "der, Anna"), std::string::npos) << BoxTexts();

        // Opened again on a diagnosis station: three slices, Schröder's.
        const std::string file = series->filePath;
        shell::OperatingMode = shell::kModeNormal;
        CKolvan32Doc* again = Open(file.c_str());
        shell::OperatingMode = shell::kModeTomography;
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->record.pageCount, 3);
        EXPECT_EQ(kv::OemToAnsiText(std::string(again->record.surname)), "Schr\xF6" "der");
        // Without an order the placeholders of an exam without patient data gave way to the patient.
        EXPECT_EQ(RecordKey("PKZL"), "CTA1");
        EXPECT_EQ(RecordKey("T-GJhr"), "1961");
        EXPECT_EQ(RecordKey("AUFN"), c.orderFile ? "CT Thorax" : c.ctPrintStack == 1 ? "Tomoserie" : "");

        // The next series start keeps them aside.
        dicom_services::KeepUntakenSeriesImages();
        EXPECT_TRUE(Names("tomoin").empty());
        std::vector<std::string> kept;
        for (const auto& e : fs::directory_iterator(Path("tomoin-kept"))) kept.push_back(e.path().filename().string());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(PatientIds("tomoin-kept/" + kept[0]), (std::vector<std::string>{"D002", "D002", "D002"}));
        dicom_services::EndReceivingServices();
        docs.clear();
        shell::OpenDocumentTable.Clear();
    }
}

// A burst of two patients' slices, interleaved in one association to the receiving server, the
// other patient's first, under names that list before the first's: the watcher, noticing them all
// in one look, takes them in the order they were received, so the patient sent first is the
// series'; the other's are not taken, named, and stay whole in the inbox.
TEST_F(SeriesPatientsTest, ThePatientSentFirstFixesTheSeriesOfAnInterleavedBurst) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "DCMTK's storescu is not installed";
    StartSeries(0, {}, false);
    if (HasFatalFailure()) return;
    const Study sentFirst, sentSecond;
    const std::string uidRoot = "1.2.826.0.1.3680043.2.1143.11.";
    struct Slice {
        const SentPatient& patient;
        const Study& study;
        int number;
        const char* instance;  // the second patient's list first
    };
    const Slice burst[] = {{kOther, sentFirst, 1, "2.1"}, {kFirst, sentSecond, 1, "1.1"},
                           {kOther, sentFirst, 2, "2.2"}, {kFirst, sentSecond, 2, "1.2"}};
    std::vector<std::string> files;
    for (const Slice& slice : burst) {
        files.push_back(Path(std::string("scanner/") + slice.instance + ".dcm"));
        ASSERT_NO_FATAL_FAILURE(WriteSlice(slice.patient, slice.study, slice.number, files.back(), uidRoot + slice.instance));
    }
    ASSERT_NO_FATAL_FAILURE(Store(files));
    ASSERT_EQ(Names("tomoin").size(), 4u);
    StartWatcher();
    ASSERT_NO_FATAL_FAILURE(WaitJudged(4));
    StopWatcher();
    EXPECT_EQ(shell::SeriesImageCount.load(), 2);
    for (const std::string& name : Names("tomoin")) {
        DcmFileFormat f;
        OFString id;
        ASSERT_TRUE(f.loadFile(Path("tomoin/" + name).c_str()).good()) << name;
        f.getDataset()->findAndGetOFString(DCM_PatientID, id);
        EXPECT_EQ(dicom::ImageOfAnotherSeries(shell::RootPath("tomoin/" + name)), id == kFirst.id) << name << " " << id;
    }

    CKolvan32Doc* opened = nullptr;
    dicom_services::StopTomoHooks hooks;
    hooks.open = [&](const char* path) { opened = Open(path); };
    ASSERT_EQ(dicom_services::RunStopTomo(hooks), 1) << BoxTexts();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->record.pageCount, 2);
    EXPECT_EQ(kv::OemToAnsiText(std::string(opened->record.surname)), "Hor\xE1" "kov\xE1");
    EXPECT_NE(BoxTexts().find("2 image(s) of Schröder, Anna [CTA1]"), std::string::npos) << BoxTexts();
    const std::vector<std::string> waiting = PatientIds("tomoin");
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), kFirst.id), 2);
}

// An order file names one patient, the modality sends another's slices (or first another's, then
// the order patient's): before anything is shown or compiled the user is asked, told both names
// and IDs, and the series holds and names only what the answer says; nothing else is filed under
// the order's patient, and what is not taken is named and stays aside.
TEST_F(SeriesPatientsTest, ImagesOfAnotherPatientThanTheOrderAreFiledAsTheUserDecides) {
    if (platform::FindProgram("", "storescu").empty() || platform::FindProgram("", "storescp").empty())
        GTEST_SKIP() << "DCMTK's storescu and storescp are not installed";
    struct Case {
        const char* name;
        int answer;
        std::vector<std::pair<SentPatient, int>> sends;
        int taken;                  // pages of the series
        const char* surname;        // the series' patient, UTF-8
        const char* code, *accession, *order;
        const char* notTaken;       // named by Stop-Tomo's box
        bool orderBack;             // the order's patient not examined: the order waits again
    };
    const std::string schroeder = "Schröder";
    const Case cases[] = {
        {"their own patient (the default answer)", platform::IDNO, {{kDvorak, 6}}, 6, "Dvořák", "CZ1001", "", "", nullptr,
         true},
        {"one person: the order's", platform::IDYES, {{kDvorak, 6}}, 6, "Schröder", "CTA1", "ACC777", "CT Thorax", nullptr,
         false},
        {"kept aside", platform::IDCANCEL, {{kDvorak, 6}}, 0, nullptr, nullptr, nullptr, nullptr,
         "6 image(s) of Dvořák, Šimon [CZ1001]", true},
        {"another first, kept aside, then the order's", platform::IDCANCEL, {{kDvorak, 3}, {kFirst, 3}}, 3, "Schröder",
         "CTA1", "ACC777", "CT Thorax", "3 image(s) of Dvořák, Šimon [CZ1001]", false},
        {"another first, their own, then the order's", platform::IDNO, {{kDvorak, 3}, {kFirst, 3}}, 3, "Dvořák",
         "CZ1001", "", "", "3 image(s) of Schröder, Anna [CTA1]", true},
        // The modality's later images under the order's own patient are the same person's.
        {"another first, one person, then the order's", platform::IDYES, {{kDvorak, 3}, {kFirst, 3}}, 6, "Schröder",
         "CTA1", "ACC777", "CT Thorax", nullptr, false},
    };
    for (const int ctPrintStack : {1, 0})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ctPrintStack == 1 ? ", store service" : ", receiving server"));
            boxes.Clear();
            for (const char* f : {"tomoin", "tomoin-kept", "video"}) fs::remove_all(Path(f)), fs::create_directories(Path(f));
            kvtest::WriteFileBytes(Path("auftrag.ini"), kSchroederOrder);
            StartSeries(ctPrintStack);
            if (HasFatalFailure()) return;
            AnswerTheQuestion(c.answer);
            SendJudged(c.sends);
            if (HasFatalFailure()) return;
            StopWatcher();
            EXPECT_EQ(shell::SeriesImageCount.load(), c.taken);
            // A series that received images can be stopped, also when every one was set aside.
            EXPECT_TRUE(dicom_services::StopTomoEnabled());
            // Asked once, before any image was shown, with both patients' names and IDs.
            const std::vector<std::string> asked = Questions();
            ASSERT_EQ(asked.size(), 1u) << BoxTexts();
            EXPECT_NE(asked[0].find("Dvořák, Šimon [CZ1001]"), std::string::npos) << asked[0];
            EXPECT_NE(asked[0].find("Schröder, Anna [CTA1]"), std::string::npos) << asked[0];

            CKolvan32Doc* opened = nullptr;
            dicom_services::StopTomoHooks hooks;
            hooks.open = [&](const char* path) { opened = Open(path); };
            const int stopped = dicom_services::RunStopTomo(hooks);
            if (c.notTaken)
                EXPECT_NE(BoxTexts().find(c.notTaken), std::string::npos) << BoxTexts();
            else
                EXPECT_EQ(BoxTexts().find("not taken"), std::string::npos) << BoxTexts();
            if (!c.taken) {
                EXPECT_EQ(stopped, 0);
                EXPECT_EQ(opened, nullptr);
            } else {
                ASSERT_EQ(stopped, 1) << BoxTexts();
                ASSERT_NE(opened, nullptr);
                EXPECT_EQ(opened->record.pageCount, c.taken);
                EXPECT_EQ(context::RecordNamesUtf8(&opened->record).surname, c.surname);
                EXPECT_EQ(RecordKey("PKZL"), c.code);
                EXPECT_EQ(RecordKey("Accession-No"), c.accession);
                EXPECT_EQ(RecordKey("Study-ID"), *c.accession ? "ST777" : "");
                EXPECT_EQ(RecordKey("AUFN"), c.order);
                EXPECT_EQ(context::RecordNamesUtf8(series.get()).surname, c.surname);
                // The current patient, which the journal and the archiving read, is the series'.
                EXPECT_EQ(context::CurrentNamesUtf8().surname, c.surname);
                EXPECT_STREQ(context::PatientContext.shortCode, c.code);
                EXPECT_STREQ(context::PatientContext.accessionNumber, c.accession);
                EXPECT_STREQ(context::PatientContext.studyId, *c.accession ? "ST777" : "");
                {
                    std::lock_guard guard(titleLock);
                    EXPECT_EQ(TitleUtf8.rfind(std::string(c.surname) + ", ", 0), 0u) << TitleUtf8;
                }
                // What the series file holds is of that patient only.
                if (ctPrintStack == 1) {
                    const std::vector<std::string> left = PatientIds("tomoin");
                    EXPECT_EQ(left.size(), 6u - c.taken);
                }
            }
            // The order leaves the orders folder only when its patient was examined.
            EXPECT_EQ(fs::exists(Path("auftrag.ini")), c.orderBack);
            if (c.orderBack) {
                EXPECT_EQ(kvtest::ReadFileBytes(Path("auftrag.ini")), kSchroederOrder);
            }
            EndSeriesCase();
        }
}

// Confirmed as one person, the series is the order patient's on every copy that can leave the
// station: the scanner sends another ID's 8-bit images, a multi-frame among them, then the order
// patient's own; every member of the compiled series (as pydicom reads it) and every object a PACS
// (DCMTK's storescp) receives from the series names the order's patient, accession number and
// study ID, with either receiver.
TEST_F(SeriesPatientsTest, ConfirmedAsOnePersonEveryMemberAndSentObjectNamesTheOrdersPatient) {
    if (platform::FindProgram("", "storescu").empty() || platform::FindProgram("", "storescp").empty())
        GTEST_SKIP() << "DCMTK's storescu and storescp are not installed";
    const std::vector<std::string> keywords = {"PatientName", "PatientID", "PatientBirthDate", "AccessionNumber",
                                               "StudyID"};
    const std::vector<std::string> orders = {"Schröder^Anna", "CTA1", "19610301", "ACC777", "ST777"};
    for (const int ctPrintStack : {1, 0}) {
        SCOPED_TRACE(ctPrintStack == 1 ? "store service" : "receiving server");
        boxes.Clear();
        for (const char* f : {"tomoin", "tomoin-kept", "video", "pacs", "export"})
            fs::remove_all(Path(f)), fs::create_directories(Path(f));
        kvtest::WriteFileBytes(Path("auftrag.ini"), kSchroederOrder);
        StartSeries(ctPrintStack);
        if (HasFatalFailure()) return;
        AnswerTheQuestion(platform::IDYES);
        const dicomtest::ImageSpec byte{dicomtest::Kind::kMono8, 40, 30, 1};
        const Study study;
        std::vector<std::string> files;
        for (int i = 1; i <= 3; ++i) {
            files.push_back(Path("scanner/d" + std::to_string(i) + ".dcm"));
            dicomtest::ImageSpec shape = byte;
            if (i == 3) shape.frames = 4;
            ASSERT_NO_FATAL_FAILURE(WriteSlice(kDvorak, study, i, files.back(), {}, shape));
        }
        ASSERT_NO_FATAL_FAILURE(Store(files));
        ASSERT_TRUE(kvtest::PollUntil([&] { return Names("tomoin").size() == 3; }, 60000)) << Names("tomoin").size();
        ASSERT_NO_FATAL_FAILURE(WaitJudged(3));
        Send(kFirst, "s", 3, byte);
        ASSERT_TRUE(kvtest::PollUntil([&] { return Names("tomoin").size() == 6; }, 60000)) << Names("tomoin").size();
        ASSERT_NO_FATAL_FAILURE(WaitJudged(6));
        StopWatcher();
        ASSERT_EQ(shell::SeriesImageCount.load(), 6);
        ASSERT_EQ(Questions().size(), 1u) << BoxTexts();

        CKolvan32Doc* opened = nullptr;
        dicom_services::StopTomoHooks hooks;
        hooks.open = [&](const char* path) { opened = Open(path); };
        ASSERT_EQ(dicom_services::RunStopTomo(hooks), 1) << BoxTexts();
        ASSERT_NE(opened, nullptr) << BoxTexts();
        EXPECT_EQ(BoxTexts().find("not taken"), std::string::npos) << BoxTexts();
        // The members the series file holds, as its document unpacked them.
        std::vector<std::string> members;
        for (int i = 0; i < opened->record.pageCount && opened->record.imageNames; ++i)
            if (const char* m = opened->record.imageNames[i];
                m[0] && std::find(members.begin(), members.end(), m) == members.end())
                members.push_back(m);
        EXPECT_EQ(members.size(), ctPrintStack == 1 ? 6u : 0u);
        // Each member as the scanner sent it but for the patient: its pixels, and no fault the
        // checker does not find in the scanner's own file.
        std::map<std::string, std::string> sent;  // instance UID: the scanner's file
        for (const std::string& name : Names("scanner")) {
            const std::string file = Path("scanner/" + name);
            sent[dicomtest::PydicomTexts(file, {"SOPInstanceUID"}, Path(""))[0]] = file;
        }
        const auto checkerErrors = [this](const std::string& file) {
            return dicomtest::VerifierErrors(
                dicomtest::CheckerOutput(platform::FindProgram("", "dciodvfy"), {file}, Path("")));
        };
        for (const std::string& m : members) {
            SCOPED_TRACE(m);
            EXPECT_EQ(dicomtest::PydicomTexts(m, keywords, Path("")), orders);
            const std::string source = sent[dicomtest::PydicomTexts(m, {"SOPInstanceUID"}, Path(""))[0]];
            ASSERT_FALSE(source.empty());
            EXPECT_EQ(dicomtest::ModalityValues(m), dicomtest::ModalityValues(source));
            const std::string before = checkerErrors(source), after = checkerErrors(m);
            for (std::size_t at = 0, end; (end = after.find('\n', at)) != std::string::npos; at = end + 1)
                EXPECT_NE(before.find(after.substr(at, end - at + 1)), std::string::npos) << after.substr(at, end - at);
        }

        // The series sent to the PACS.
        transfer_test::Peer pacs;
        ASSERT_TRUE(transfer_test::StartStoreServer(pacs, Path("pacs")));
        std::strcpy(shell::RemoteNodes.storeQueryTitle, "KVTOMO");
        std::strcpy(shell::RemoteNodes.storeCalledTitle, "KVSCP");
        std::strcpy(shell::RemoteNodes.storeHost, "127.0.0.1");
        shell::RemoteNodes.storePeerPort = static_cast<std::uint16_t>(pacs.port);
        ASSERT_EQ(dicom_services::RunSendDicomStore(opened), 1) << BoxTexts();
        const std::vector<std::string> received = Names("pacs");
        // The store service's six members as they are; the receiving server's series written as
        // one 8-bit multi-frame.
        ASSERT_EQ(received.size(), ctPrintStack == 1 ? 6u : 1u);
        for (const std::string& name : received) {
            SCOPED_TRACE(name);
            EXPECT_EQ(dicomtest::PydicomTexts(Path("pacs/" + name), keywords, Path("")), orders);
            if (ctPrintStack == 0) {
                EXPECT_EQ(dicomtest::PydicomTexts(Path("pacs/" + name), {"BitsAllocated", "NumberOfFrames"}, Path("")),
                          (std::vector<std::string>{"8", "6"}));
                dicomtest::ExpectConformantDicom(Path("pacs/" + name), Path(""));
            }
        }
        EndSeriesCase();
    }
}

// Confirmed as one person, but the received images cannot take the order's patient (their files
// cannot be written, a disk that filled): the user is told which image, and the series file holds
// none of them, so that nothing goes out under their ID; they stay in the inbox as they came.
TEST_F(SeriesPatientsTest, ImagesThatCannotTakeTheConfirmedOrdersPatientAreNotCompiledAndTold) {
    if (platform::FindProgram("", "storescu").empty() || platform::FindProgram("", "storescp").empty())
        GTEST_SKIP() << "DCMTK's storescu and storescp are not installed";
    kvtest::WriteFileBytes(Path("auftrag.ini"), kSchroederOrder);
    StartSeries(1);
    if (HasFatalFailure()) return;
    AnswerTheQuestion(platform::IDYES);
    ASSERT_NO_FATAL_FAILURE(SendJudged({{kDvorak, 3}}));
    StopWatcher();
    ASSERT_EQ(Questions().size(), 1u) << BoxTexts();
    const std::vector<std::string> sent = Names("tomoin");

    CKolvan32Doc* opened = nullptr;
    dicom_services::StopTomoHooks hooks;
    hooks.open = [&](const char* path) { opened = Open(path); };
    platform::SetTestWriteFailure(1, "tomoin/CT.");
    dicom_services::RunStopTomo(hooks);
    platform::SetTestWriteFailure(0);
    EXPECT_NE(BoxTexts().find("The order's patient could not be written into the received image"), std::string::npos)
        << BoxTexts();
    EXPECT_EQ(Names("tomoin"), sent);
    EXPECT_EQ(PatientIds("tomoin"), (std::vector<std::string>{"CZ1001", "CZ1001", "CZ1001"}));
    if (opened) {
        for (int i = 0; i < opened->record.pageCount && opened->record.imageNames; ++i)
            EXPECT_STREQ(opened->record.imageNames[i], "") << i;
    }
    EndAnswering();
}

// A fluoroscopy takes a RIS order (DCMTK's worklist service, the query tool, the work list) of one
// patient, and the unit sends another's frames: the user is asked; under their own patient the
// series holds none of the order's accession, study ID or order text and the order waits in the
// work list again; confirmed as one person the series is the order's and the order is done.
TEST_F(SeriesPatientsTest, AFluoroscopyOfAnotherPatientThanTheTakenOrderIsFiledAsTheUserDecides) {
    for (const char* program : {"storescu", "storescp", "wlmscpfs"})
        if (platform::FindProgram("", program).empty()) GTEST_SKIP() << program << " is not installed";
    const SentPatient reznikova{"Řezníková^Zdeňka", "CZ2002", "19800102", "ISO_IR 192"};
    struct Case {
        const char* name;
        int answer;
        const char* surname;
        const char* code, *accession, *studyId;
        bool orderWaitsAgain;
    };
    const Case cases[] = {
        {"their own patient", platform::IDNO, "Řezníková", "CZ2002", "", "", true},
        {"one person", platform::IDYES, "Dvořák", "CZ1001", "6101", "RP6101", false},
    };
    shell::OperatingSubMode = shell::kSubModeFluoroscopy;
    std::strcpy(shell::Folders.aufnPath, Path("wlout").c_str());
    shell::WorklistOperation = 1;
    shell::WorklistSettings = {};
    std::strcpy(shell::WorklistSettings.ownTitle, "KVOWN");
    std::strcpy(shell::WorklistSettings.queryTitle, "KVQUERY");
    std::strcpy(shell::WorklistSettings.calledTitle, "KVWL");
    std::strcpy(shell::WorklistSettings.queryHost, "127.0.0.1");
    // The station's own worklist service, which the series start starts, on a free port of its own.
    shell::WorklistSettings.ownPort = static_cast<std::uint16_t>(transfer_test::FreePort());
    kvtest::WriteFileBytes(Path("rislist.txt"), "pnm 0010,0010\nstr 0008,0050,x\n");
    fs::create_directories(Path("wlist"));
    fs::copy_file(kvtest::InstallFolder() + "/examlist.txt", Path("examlist.txt"));
    fs::create_directories(Path("ris/KVWL"));
    kvtest::WriteFileBytes(Path("ris/KVWL/lockfile"), "");
    std::error_code error;
    fs::create_hard_link(kvtest::InstallFolder() + "/rurovuru", Path("rurovuru"), error);
    if (error) fs::copy_file(kvtest::InstallFolder() + "/rurovuru", Path("rurovuru"), error);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        for (const char* f : {"tomoin", "tomoin-kept", "video", "wlout"}) fs::remove_all(Path(f)), fs::create_directories(Path(f));
        context::ResetPatientContext();
        dicom_services::Fluoroscopy = {};
        // The RIS's order for Dvořák.
        DcmFileFormat format;
        DcmDataset* d = format.getDataset();
        d->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        d->putAndInsertString(DCM_AccessionNumber, "6101");
        d->putAndInsertString(DCM_ReferringPhysicianName, "");
        d->putAndInsertString(DCM_PatientName, kDvorak.name);
        d->putAndInsertString(DCM_PatientID, kDvorak.id);
        d->putAndInsertString(DCM_PatientBirthDate, kDvorak.birthDate);
        d->putAndInsertString(DCM_PatientSex, "M");
        d->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.6101");
        d->putAndInsertString(DCM_RequestedProcedureDescription, "Breischluck");
        d->putAndInsertString(DCM_RequestedProcedureID, "RP6101");
        DcmItem* step = nullptr;
        ASSERT_TRUE(d->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
        step->putAndInsertString(DCM_Modality, "RF");
        step->putAndInsertString(DCM_ScheduledStationAETitle, "KVRF");
        step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, "20261218");
        step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "080000");
        step->putAndInsertString(DCM_ScheduledProcedureStepDescription, "Breischluck");
        step->putAndInsertString(DCM_ScheduledProcedureStepID, "S6101");
        ASSERT_TRUE(format.saveFile(Path("ris/KVWL/order.wl").c_str(), EXS_LittleEndianExplicit).good());
        transfer_test::Peer ris;
        ASSERT_TRUE(ris.Start({"wlmscpfs", "-s", "-dfp", Path("ris"), std::to_string(ris.port)}));
        shell::WorklistSettings.queryPort = static_cast<std::uint16_t>(ris.port);
        ASSERT_EQ(orders::RunWorklistQuery(), 1);
        const std::string orderFile = orders::OrderFilePath();
        ASSERT_EQ(orders::OrderFileHasOrders(orderFile.c_str()), 1);

        // The radiographer takes the order from the work list, as its dialog takes it.
        dicom_services::SeriesStartDialogs dialogs;
        dialogs.orderWait = [] { return 0; };
        dialogs.workList = [&orderFile] {
            platform::CopyFile(orderFile, orderFile + ".tmp", false);
            std::FILE* order = platform::OpenFile(orderFile, "r+b");
            std::FILE* copy = platform::OpenFile(orderFile + ".tmp", "rb");
            const int taken = order && copy ? orders::TakeOrder(order, copy, 0) : 0;
            if (order) std::fclose(order);
            if (copy) std::fclose(copy);
            platform::DeleteFile(orderFile + ".tmp");
            return taken == 1 ? 0 : -2;
        };
        dialogs.organGroup = [] { return 1; };
        StartSeries(1, dialogs);
        if (HasFatalFailure()) return;
        ASSERT_EQ(orders::OrderFileHasOrders(orderFile.c_str()), 0);
        AnswerTheQuestion(c.answer);
        SendJudged({{reznikova, 3}});
        if (HasFatalFailure()) return;
        StopWatcher();
        const std::vector<std::string> asked = Questions();
        ASSERT_EQ(asked.size(), 1u) << BoxTexts();
        EXPECT_NE(asked[0].find("Řezníková, Zdeňka [CZ2002]"), std::string::npos) << asked[0];
        EXPECT_NE(asked[0].find("Dvořák, Šimon [CZ1001]"), std::string::npos) << asked[0];

        CKolvan32Doc* opened = nullptr;
        dicom_services::StopTomoHooks hooks;
        hooks.open = [&](const char* path) { opened = Open(path); };
        ASSERT_EQ(dicom_services::RunStopTomo(hooks), 1) << BoxTexts();
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->record.pageCount, 3);
        EXPECT_EQ(context::RecordNamesUtf8(&opened->record).surname, c.surname);
        EXPECT_EQ(context::RecordNamesUtf8(series.get()).surname, c.surname);
        EXPECT_EQ(RecordKey("PKZL"), c.code);
        EXPECT_EQ(RecordKey("Accession-No"), c.accession);
        EXPECT_EQ(RecordKey("Study-ID"), c.studyId);
        EXPECT_EQ(context::CurrentNamesUtf8().surname, c.surname);
        EXPECT_STREQ(context::PatientContext.accessionNumber, c.accession);
        EXPECT_STREQ(context::PatientContext.studyId, c.studyId);
        EXPECT_EQ(RecordKey("AUFN").find("Breischluck") != std::string::npos, !c.orderWaitsAgain) << RecordKey("AUFN");
        // Dvořák's order leaves the work list only when he was examined.
        EXPECT_EQ(orders::OrderFileHasOrders(orderFile.c_str()), c.orderWaitsAgain ? 1 : 0);
        if (c.orderWaitsAgain) {
            std::FILE* f = platform::OpenFile(orderFile, "rb");
            ASSERT_NE(f, nullptr);
            const std::string entry = orders::ReadOrderListEntryUtf8(f, orderFile);
            std::fclose(f);
            EXPECT_NE(entry.find("Dvořák"), std::string::npos) << entry;
            EXPECT_NE(entry.find("CZ1001"), std::string::npos) << entry;
        }
        EndAnswering();
        dicom_services::KeepUntakenSeriesImages();
        dicom_services::EndReceivingServices();
        EXPECT_EQ(dicom_services::EndService(dicom_services::ServiceSlot::Worklist), 1);
        docs.clear();
        shell::OpenDocumentTable.Clear();
    }
}

// A store-service series of a patient whose name the station's code page cannot hold, sent in
// Latin-2 or in UTF-8 and no order file: stopped, the series record, its file, the title and the
// series opened again on a diagnosis station name the patient as sent.
TEST_F(SeriesPatientsTest, TheStoppedSeriesNamesItsPatientAsSent) {
    if (platform::FindProgram("", "storescu").empty() || platform::FindProgram("", "storescp").empty())
        GTEST_SKIP() << "DCMTK's storescu and storescp are not installed";
    struct Case {
        SentPatient sent;
        const char* surname;
        const char* firstName;
    };
    const Case cases[] = {
        {{"\xD8" "ezn\xED" "kov\xE1" "^Zde\xF2" "ka", "CZ01", "19800102", "ISO_IR 101"}, "Řezníková", "Zdeňka"},
        {{"Dvořák^Simon", "CZ02", "19750304", "ISO_IR 192"}, "Dvořák", "Simon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.characterSet);
        for (const char* f : {"tomoin", "tomoin-kept", "video"}) fs::remove_all(Path(f)), fs::create_directories(Path(f));
        StartSeries(1);
        if (HasFatalFailure()) return;
        Send(c.sent, "s", 2);
        ASSERT_TRUE(kvtest::PollUntil([] { return shell::SeriesImageCount.load() == 2; }, 60000));
        StopWatcher();
        CKolvan32Doc* opened = nullptr;
        dicom_services::StopTomoHooks hooks;
        hooks.open = [&](const char* path) { opened = Open(path); };
        ASSERT_EQ(dicom_services::RunStopTomo(hooks), 1) << BoxTexts();
        ASSERT_NE(opened, nullptr);
        const std::string name = std::string(c.surname) + ", " + c.firstName;
        {
            std::lock_guard guard(titleLock);
            EXPECT_EQ(TitleUtf8.rfind(name + ", ", 0), 0u) << TitleUtf8;
        }
        const std::string file = series->filePath;
        EXPECT_EQ(kvtest::FileSuffixKey(file, context::kNameUtf8Key), std::string(c.surname) + "^" + c.firstName);
        for (CKolvan32Doc* doc : {opened, (shell::OperatingMode = shell::kModeNormal, Open(file.c_str()))}) {
            ASSERT_NE(doc, nullptr);
            const context::NamesUtf8 names = context::RecordNamesUtf8(&doc->record);
            EXPECT_EQ(names.surname, c.surname);
            EXPECT_EQ(names.firstName, c.firstName);
        }
        shell::OperatingMode = shell::kModeTomography;
        dicom_services::EndReceivingServices();
        docs.clear();
        shell::OpenDocumentTable.Clear();
    }
}

}  // namespace
