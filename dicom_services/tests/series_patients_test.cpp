// One patient in one series: a CT scanner (DCMTK's storescu) sends a patient's slices to the
// receiver the series start started, then another patient's of another study. The series, stopped
// and opened, holds the first patient's slices only, under that patient; the other's stay in the
// inbox, Stop-Tomo names them, and the next series start keeps them aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom_services/network_services.h"
#include "dicom_services/series_start.h"
#include "dicom_services/stop_tomo.h"
#include "dicom_services/tomo_watch.h"
#include "document/tests/record_fixture.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "opening/document_commands.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/paths.h"
#include "platform/process.h"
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
        dicom_services::EndReceivingServices();
        shell::BindFrameCommandSink({});
        Handler = nullptr;
        docs.clear();
        shell::OpenDocumentTable.Clear();
        shell::pVData = nullptr;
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
    void StartSeries(int ctPrintStack) {
        shell::RemoteNodes.ctPrintStack = ctPrintStack;
        port = transfer_test::FreePort();
        (ctPrintStack == 1 ? shell::RemoteNodes.storePort : shell::RemoteNodes.printPort) = static_cast<std::uint16_t>(port);
        dicom_services::SeriesStartDialogs d;
        d.startWatcher = [this] { watcher = std::thread(dicom_services::TomoInWatchThread, &shell::ThreadStopFlag); };
        const std::string programs = platform::ProgramFolder();
        platform::SetProgramFolder(kvtest::InstallFolder());
        dicom_services::StartTomoSeries(d);
        platform::SetProgramFolder(programs);
        ASSERT_TRUE(kvtest::PollUntil([this] { return transfer_test::PortListening(port); }, 60000));
    }
    void StopWatcher() {
        shell::ThreadStopFlag = 1;
        if (watcher.joinable()) watcher.join();
        shell::ThreadStopFlag = 0;
    }
    // The scanner's slices of one patient and study, sent in one association.
    void Send(const SentPatient& p, const std::string& prefix, int count = 3) {
        char study[100], seriesUid[100];
        dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
        dcmGenerateUniqueIdentifier(seriesUid, SITE_SERIES_UID_ROOT);
        std::vector<std::string> argv = {"storescu", "-aec", shell::RemoteNodes.ctPrintStack == 1 ? "KVTOMO" : "ARCHIV",
                                         "127.0.0.1", std::to_string(port)};
        for (int i = 1; i <= count; ++i) {
            const std::string file = Path("scanner/" + prefix + std::to_string(i) + ".dcm");
            ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, file, [&](DcmDataset* ds) {
                for (const auto& [tag, value] : std::vector<std::pair<DcmTagKey, std::string>>{
                         {DCM_SOPClassUID, UID_CTImageStorage}, {DCM_SpecificCharacterSet, p.characterSet},
                         {DCM_Modality, "CT"}, {DCM_PatientName, p.name}, {DCM_PatientID, p.id},
                         {DCM_PatientBirthDate, p.birthDate}, {DCM_StudyInstanceUID, study},
                         {DCM_SeriesInstanceUID, seriesUid}, {DCM_StudyDate, "20261217"}, {DCM_SeriesNumber, "1"},
                         {DCM_InstanceNumber, std::to_string(i)}})
                    ds->putAndInsertString(tag, value.c_str());
            }));
            argv.push_back(file);
        }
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

    // A key of the series record.
    std::string RecordKey(const char* key) {
        char value[256] = {};
        kv::SuffixGet(series->suffixList, key, value, sizeof value);
        return value;
    }

    kvtest::Record series;
    std::mutex lock;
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
