// A video workstation's patient, end to end, in English and in German: the practice system hands
// over a woman whose sex it knows; the program starts in video mode on a copy of the installed
// demo root, grabs stills from the pattern camera, the user confirms the video patient journal
// and archives the series into the server's image folder. The archived file is then opened and
// sent to DCMTK's storescp; dcmdump of what arrived shows the patient's sex and a pregnancy
// status that states nothing nobody entered. The dermatology workstation goes the same way with
// its VISCA camera on a pseudo-terminal and a body site chosen on the map.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QImage>
#include <QMdiArea>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/startup_sequence.h"
#include "app/tests/main_frame_harness.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "capture/capture_driver.h"
#include "capture/derma_camera.h"
#include "capture/derma_series.h"
#include "capture/foot_switch.h"
#include "capture/live_video.h"
#include "capture/tests/capture_fixture.h"
#include "capture/tests/sane_test_scanner.h"
#include "capture/tests/scripted_camera.h"
#include "capture/ui/derma_koord.h"
#include "capture/ui/live_window.h"
#include "context/patient_context.h"
#include "dicom_services/dicom_store_send.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/threads.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/final_archive.h"
#include "transfer/tests/transfer_peers.h"
#include "view/ui/kolvan32_view.h"
#include "workflows/tests/workflow_support.h"

namespace {

namespace fs = std::filesystem;

// What dcmdump prints for one element of a file, e.g. "(0010,0040) CS [F]".
std::string DumpedElement(const std::string& file, const char* tag) {
    platform::ProcessOptions o;
    const std::string out = file + ".dump";
    o.argv = {"dcmdump", "+P", tag, file};
    o.logFile = out;
    platform::Process p;
    if (!p.Start(o) || p.Wait(30000) != 0) return "<dcmdump failed>";
    std::string text = kvtest::ReadFileBytes(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    return files;
}

struct Language {
    const char* name;
    const char* code;  // ini/aqs.ini "sprachversion"
};

class VideoWorkflow : public ::testing::TestWithParam<Language>, public wftest::Day {
protected:
    void SetUp() override {
        if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
        kvtest::CopyInstallation(root_);
        savedProgramFolder_ = platform::ProgramFolder();
        savedCurrent_ = platform::CurrentFolder();
        platform::SetProgramFolder(root_);
        platform::SetCurrentFolder(root_);
    }
    void TearDown() override {
        EndProcess();
        platform::SetTimeScale(0);
        context::ResetPatientContext();
        shell::CaptureRunning = 0;
        shell::SeriesImageCount = 0;
        shell::ProgramClosing = 0;
        app::ResetStartupSequence();
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::SetRootFolder("");
        platform::SetProgramFolder(savedProgramFolder_);
        platform::SetCurrentFolder(savedCurrent_);
    }

    // What the end of the program's process leaves behind: its threads, the camera's port, the
    // capture and the archiving state, the open documents.
    void EndProcess() {
        shell::ThreadStopFlag = 1;
        platform::JoinThreads(20000);
        platform::ResetShutdownForTests();
        capture::CloseSerialPort(capture::kDermaCameraPort);
        capture::ResetDermaSeries();
        capture::CloseVideoDriver();
        capture::ui::DestroyLiveWindow();
        capture::ResetCaptureDriver();
        capture::ResetLiveVideo();
        transfer::ResetArchivingState();
        shell::OpenDocumentTable.Clear();
    }

    // The installation of a practice: its language, its server share, the store peer, no foot
    // switch; the workstation and the operator of the last journal remembered.
    void SetUpInstallation(int storePort) {
        fs::create_directories(fs::path(root_) / "ini");
        kvtest::WriteFileBytes((fs::path(root_) / "ini/aqs.ini").string(),
                               std::string("[Allgemein]\nsprachversion=") + GetParam().code + "\n");
        fs::create_directories(fs::path(root_) / "drives/nurosrv/nuro/nurobild");
        fs::create_directories(fs::path(root_) / "drives/nurosrv/nuro/befund");
        const std::string ini = (fs::path(root_) / "kolvanto.ini").string();
        kv::IniWriteString("nuropath", "servpath", "\\\\nurosrv", ini.c_str());
        kv::IniWriteString("nuropath", "nurooff", "nuro", ini.c_str());
        kv::IniWriteString("nuropath", "tmppath", "\\\\nurosrv\\nuro\\befund", ini.c_str());
        kv::IniWriteString("video", "Fuss1", "keine", ini.c_str());
        kv::IniWriteString("video", "Fuss2", "keine", ini.c_str());
        kv::IniWriteString("nuroremote", "dicoms_aeu", "KOLVANTO", ini.c_str());
        kv::IniWriteString("nuroremote", "dicoms_acu", "KVSCP", ini.c_str());
        kv::IniWriteString("nuroremote", "dicoms_ipu", "127.0.0.1", ini.c_str());
        kv::IniWriteString("nuroremote", "dicoms_portu", std::to_string(storePort).c_str(), ini.c_str());
        const std::string update = (fs::path(root_) / "update.ini").string();
        kv::IniWriteString("LAST", "APLATZ", "ENDO-2", update.c_str());
        kv::IniWriteString("LAST", "BEARB", "Dr. Berger", update.c_str());
    }

    // The patient as the practice system's GDT link leaves it for the video and dermatology
    // workstations: the sex as the GDT field 3110 "2" gives it.
    void HandOverPatient(const std::string& order = "Gastroscopy") {
        kvtest::WriteFileBytes((fs::path(root_) / "auftrag.ini").string(),
                               "[PATDAT]\r\nKURZ=HAMANN7503\r\nNACHNAME=Hamann\r\nVORNAME=Anna\r\n"
                               "GEBURTSDATUM=05.03.1975\r\nAUFTRAG=" + order + "\r\nSEX=W\r\n");
    }

    // The program started with the start word, the main frame shown, the first command sent.
    app::ui::CMainFrame* Start(platform::ui::CWinApp& application, const char* word) {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        app::ResetStartupSequence();
        app::ui::CMainFrame* frame = nullptr;
        app::StartupHooks hooks = wftest::MainFrameHooks(application, frame, true);
        hooks.computerName = [] { return std::string("ENDO-2"); };
        const char* argv[] = {"kolvanto", word};
        const app::StartOutcome o = app::RunStartupSteps(2, argv, hooks);
        EXPECT_TRUE(o.proceed) << o.exitCode;
        return o.proceed ? frame : nullptr;
    }

    std::string savedProgramFolder_, savedCurrent_;
    kvtest::ScopedEnv pattern_{"KOLVANTO_TEST_CAPTURE", "pattern"};
};

TEST_P(VideoWorkflow, StillsJournalArchiveAndDicomKeepThePatientsSex) {
    platform::MessageBoxRecorder& boxes = boxes_;
    transfer_test::Peer pacs;
    const fs::path received = fs::path(work_.Path()) / "pacs";
    fs::create_directories(received);
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs, received.string()));
    SetUpInstallation(pacs.port);
    HandOverPatient();

    // Video mode: the order is taken, three stills grabbed.
    std::string archived;
    {
        platform::ui::CWinApp application{"KOLVANTO"};
        app::ui::CMainFrame* frame = Start(application, "SVIDEO");
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(shell::OperatingMode, shell::kModeVideo);
        EXPECT_EQ(shell::GermanVersion, std::string(GetParam().code) == "DE");
        ASSERT_EQ(shell::CaptureRunning.load(), 1);
        capture::ui::CLiveVideoWindow* live = capture::ui::LiveWindow();
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(kvtest::WaitUntil([live] { return live->ShownFrameNumber() > 0; }));
        EXPECT_FALSE(fs::exists(fs::path(root_) / "auftrag.ini"));
        for (int i = 0; i < 3; ++i) frame->SendMessage(platform::WM_COMMAND, shell::kRecordVideoImageCommand, 0);
        EXPECT_EQ(shell::SeriesImageCount.load(), 3);
        EXPECT_NE(frame->GetWindowText().find("Hamann"), std::string::npos) << frame->GetWindowText();
        EXPECT_NE(frame->GetWindowText().find(":3"), std::string::npos) << frame->GetWindowText();
        const std::string seriesName = shell::pVData->fileName;

        // "Archive image": the journal comes up with the patient, the user confirms it.
        boxes.AnswerDialog("202", platform::IDOK);
        frame->SendMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
        kvtest::RunEventsFor(200);
        const fs::path server = fs::path(root_) / "drives/nurosrv/nuro/nurobild";
        ASSERT_TRUE(fs::exists(server / seriesName)) << seriesName;
        archived = (server / seriesName).string();
        EXPECT_EQ(shell::ProgramClosing, 1);
        for (const auto& box : boxes.Boxes())
            if (box.text != "202") ADD_FAILURE() << box.caption << ": " << box.text;
        boxes.Clear();
        if (app::ui::CMainFrame* still = dynamic_cast<app::ui::CMainFrame*>(application.m_pMainWnd))
            kvtest::CloseMainFrame(application, still);
        // The process ends here; the next start begins afresh.
        EndProcess();
    }

    // The archived series carries what the journal saved.
    {
        kv::SuffixList keys{};
        ASSERT_TRUE(kv::ReadSuffixBlock(archived.c_str(), &keys, nullptr));
        char sex[16] = {}, pregnancy[16] = {};
        kv::SuffixGet(&keys, "SEX", sex, sizeof sex);
        kv::SuffixGet(&keys, "GRAV", pregnancy, sizeof pregnancy);
        kv::SuffixFree(&keys);
        EXPECT_STREQ(sex, "F");
        EXPECT_STRNE(pregnancy, "1");
    }

    // At the next start the user opens the archived series and sends it to the PACS as DICOM.
    {
        shell::ProgramClosing = 0;
        platform::ui::CWinApp application{"KOLVANTO"};
        app::ui::CMainFrame* frame = Start(application, "SVIDEO");
        ASSERT_NE(frame, nullptr);
        boxes.Clear();
        auto* doc = dynamic_cast<CKolvan32Doc*>(application.OpenDocumentFile(archived.c_str()));
        ASSERT_NE(doc, nullptr);
        kvtest::RunEventsFor(50);
        frame->SendMessage(platform::WM_COMMAND, shell::kSendDicomStoreCommand, 0);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !FilesIn(received).empty(); }, 20000));
        for (const auto& box : boxes.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
        kvtest::CloseMainFrame(application, frame);
    }
    const std::vector<fs::path> files = FilesIn(received);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(DumpedElement(files[0].string(), "PatientSex").find("[F]"), std::string::npos)
        << DumpedElement(files[0].string(), "PatientSex");
    const std::string pregnancy = DumpedElement(files[0].string(), "PregnancyStatus");
    EXPECT_NE(pregnancy.find(" 4 "), std::string::npos) << pregnancy;
    EXPECT_NE(DumpedElement(files[0].string(), "PatientName").find("Hamann^Anna"), std::string::npos);
}

// The scanner workstation takes the order handed over, scans a page from SANE's test scanner
// and shows it: the main title names the patient, as in the other modes.
TEST_P(VideoWorkflow, AScannedPageShowsWithThePatientInTheTitle) {
    platform::MessageBoxRecorder boxes;
    capturetest::SaneTestScanner scanner;
    SetUpInstallation(0);
    kv::IniWriteString("scanner", "Source", "test:0", (fs::path(root_) / "kolvanto.ini").string().c_str());
    HandOverPatient("Referral letter");
    // No profile chosen; the scanner's own settings confirmed.
    boxes.AnswerDialog("1018", platform::IDCANCEL);
    boxes.AnswerDialog("3994", platform::IDOK);
    platform::ui::CWinApp application{"KOLVANTO"};
    app::ui::CMainFrame* frame = Start(application, "SSCANN");
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(shell::OperatingMode, shell::kModeScanner);
    ASSERT_TRUE(kvtest::WaitUntil([] { return shell::OpenDocumentTable.count == 1; }, 30000)) << wftest::BoxTexts(boxes);
    kvtest::RunEventsFor(100);
    EXPECT_TRUE(wftest::PlainBoxes(boxes).empty()) << wftest::BoxTexts(boxes);
    EXPECT_FALSE(fs::exists(fs::path(root_) / "auftrag.ini"));
    const std::string title = frame->GetWindowText();
    EXPECT_NE(title.find("Hamann, Anna"), std::string::npos) << title;
    if (const char* shots = std::getenv("KV_SCREENSHOT_DIR"))
        frame->GetWidget()->grab().save(QString::fromLocal8Bit(shots) + "/scanned-page-" + GetParam().name + ".png");
    kvtest::CloseMainFrame(application, frame);
}

TEST_P(VideoWorkflow, DermatologySiteStillsJournalArchiveAndDicomKeepThePatientsSex) {
    platform::MessageBoxRecorder& boxes = boxes_;
    transfer_test::Peer pacs;
    const fs::path received = fs::path(work_.Path()) / "pacs";
    fs::create_directories(received);
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs, received.string()));
    SetUpInstallation(pacs.port);
    capturetest::ScriptedCamera camera;
    ASSERT_FALSE(camera.Path().empty());
    kv::IniWriteString("video", "Fuss2", camera.Path().c_str(), (fs::path(root_) / "kolvanto.ini").string().c_str());
    // The body-site map of the stomach, as the practice's map folder holds it.
    fs::create_directories(fs::path(root_) / "dpic");
    imaging::ImageHandle map = 0;
    ASSERT_EQ(imaging::CreateImage(40, 40, 24, &map), imaging::kOk);
    ASSERT_EQ(imaging::SaveImage(map, (fs::path(root_) / "dpic/BAVZ.BMP").string(), imaging::kSaveBmp), imaging::kOk);
    imaging::DeleteImage(map);
    HandOverPatient("Skin check");
    // The camera's start pauses run at the test's pace.
    platform::SetTimeScale(100);

    // Dermatology mode: the order is taken, the camera initialised, the stomach picked.
    std::string archived, siteName;
    {
        platform::ui::CWinApp application{"KOLVANTO"};
        boxes.AnswerDialog("227", 1436);  // the stomach: no orientation to choose
        app::ui::CMainFrame* frame = Start(application, "SDERMA");
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(shell::OperatingMode, shell::kModeDermatology);
        EXPECT_EQ(shell::GermanVersion, std::string(GetParam().code) == "DE");
        EXPECT_FALSE(fs::exists(fs::path(root_) / "auftrag.ini"));
        ASSERT_TRUE(kvtest::WaitUntil([] { return shell::DermaCameraReady.load() == 1; }, 20000));
        EXPECT_FALSE(camera.Received().empty());
        // The map opens and its "New" runs the body pickers.
        ASSERT_TRUE(kvtest::WaitUntil([] {
            return capture::ui::DermaKoordWindow() && std::strcmp(capture::ui::DermaKoordWindow()->MapName(), "BAVZ") == 0;
        })) << wftest::BoxTexts(boxes);
        capture::ui::CDermaKoord* window = capture::ui::DermaKoordWindow();
        window->RepaintNow();
        const int m = window->Margin();
        QTest::mouseClick(window->GetWidget(), Qt::LeftButton, {}, QPoint(m + 20, m + 30));
        ASSERT_EQ(capture::DermaSiteChosen, 1) << wftest::BoxTexts(boxes);
        siteName = shell::pVData->fileName;
        EXPECT_EQ(siteName, "BAVZ1015.DSV");
        for (int i = 0; i < 2; ++i) frame->SendMessage(platform::WM_COMMAND, shell::kRecordVideoImageCommand, 0);
        EXPECT_EQ(shell::SeriesImageCount.load(), 2);
        EXPECT_NE(frame->GetWindowText().find(":2"), std::string::npos) << frame->GetWindowText();
        const std::string siteTitle = frame->GetWindowText();
        EXPECT_NE(siteTitle.find("Hamann"), std::string::npos) << siteTitle;

        // The user looks at the stills and closes their window: the title keeps the patient and
        // the site, and the map stays for the next site.
        frame->SendMessage(platform::WM_COMMAND, shell::kShowRecordedSeriesCommand, 0);
        kvtest::RunEventsFor(50);
        ASSERT_EQ(shell::OpenDocumentTable.count, 1) << wftest::BoxTexts(boxes);
        {
            // The stills as the user sees them: each step of "Scaling down" from 100 % shows the
            // image smaller, inside the image area; the main frame grabbed at each step.
            CKolvan32Doc* stills = shell::OpenDocumentTable.docs[0];
            frame->SendMessage(platform::WM_COMMAND, shell::kZoom100Command, 0);
            double last = 2.0;
            std::string seen;
            for (int step = 0; step < 6; ++step) {
                kvtest::RunEventsFor(30);
                const double zoom = stills->record.zoom;
                // The lowest stop reached: a further step leaves the zoom as it is.
                if (zoom == last) break;
                seen += std::to_string(zoom) + (stills->record.fitFlag ? " fit " : " ");
                EXPECT_LT(zoom, last) << seen;
                last = zoom;
                auto* view = dynamic_cast<platform::ui::CView*>(stills->Views().front());
                const QRect placed = view->GetParentFrame()->GetWidget()->geometry();
                EXPECT_TRUE(frame->MdiArea()->viewport()->rect().contains(placed)) << seen;
                const QImage shot = frame->GetWidget()->grab().toImage();
                EXPECT_FALSE(shot.isNull());
                if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
                    shot.save(QString::fromLocal8Bit(dir) + "/derma-stills-" + GetParam().code + "-" + QString::number(step) + ".png");
                frame->SendMessage(platform::WM_COMMAND, shell::kScaleDownCommand, 0);
            }
            EXPECT_LE(last, 0.25) << seen;
        }
        shell::OpenDocumentTable.docs[0]->OnCloseDocument();
        kvtest::RunEventsFor(50);
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
        EXPECT_EQ(frame->GetWindowText(), siteTitle);
        ASSERT_TRUE(kvtest::WaitUntil([] {
            return capture::ui::DermaKoordWindow() && std::strcmp(capture::ui::DermaKoordWindow()->MapName(), "BAVZ") == 0;
        })) << frame->GetWindowText() << " " << wftest::BoxTexts(boxes);

        // A second site picked on the map and photographed once.
        window = capture::ui::DermaKoordWindow();
        window->RepaintNow();
        QTest::mouseClick(window->GetWidget(), Qt::LeftButton, {}, QPoint(m + 30, m + 10));
        ASSERT_EQ(capture::DermaSiteChosen, 1) << wftest::BoxTexts(boxes);
        const std::string secondSite = shell::pVData->fileName;
        EXPECT_NE(secondSite, siteName);
        frame->SendMessage(platform::WM_COMMAND, shell::kRecordVideoImageCommand, 0);
        EXPECT_EQ(shell::SeriesImageCount.load(), 1);
        EXPECT_NE(frame->GetWindowText().find("Hamann"), std::string::npos) << frame->GetWindowText();
        EXPECT_NE(frame->GetWindowText().find(":1"), std::string::npos) << frame->GetWindowText();
        EXPECT_NE(frame->GetWindowText(), siteTitle);
        const std::string collectionName = shell::pDData->fileName;

        // "Archive image": the journal comes up with the patient, the user confirms it.
        boxes.AnswerDialog("202", platform::IDOK);
        frame->SendMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
        kvtest::RunEventsFor(200);
        const fs::path server = fs::path(root_) / "drives/nurosrv/nuro/nurobild";
        ASSERT_TRUE(fs::exists(server / collectionName)) << collectionName << " " << wftest::BoxTexts(boxes);
        archived = (server / collectionName).string();
        EXPECT_EQ(shell::ProgramClosing, 1);
        for (const auto& box : boxes.Boxes())
            if (box.text != "202" && box.text != "227") ADD_FAILURE() << box.caption << ": " << box.text;
        boxes.Clear();
        if (app::ui::CMainFrame* still = dynamic_cast<app::ui::CMainFrame*>(application.m_pMainWnd))
            kvtest::CloseMainFrame(application, still);
        // The process ends here; the next start begins afresh.
        EndProcess();
    }

    // At the next start the user opens the archived collection, the site from its list, and
    // sends the site to the PACS as DICOM, at the video workstation without the camera.
    kv::IniWriteString("video", "Fuss2", "keine", (fs::path(root_) / "kolvanto.ini").string().c_str());
    {
        shell::ProgramClosing = 0;
        platform::ui::CWinApp application{"KOLVANTO"};
        app::ui::CMainFrame* frame = Start(application, "SVIDEO");
        ASSERT_NE(frame, nullptr);
        boxes.Clear();
        application.OpenDocumentFile(archived.c_str());
        kvtest::RunEventsFor(50);
        const fs::path site = fs::path(root_) / "tomoin" / siteName;
        ASSERT_TRUE(fs::exists(site)) << wftest::BoxTexts(boxes);
        auto* doc = dynamic_cast<CKolvan32Doc*>(application.OpenDocumentFile(site.c_str()));
        ASSERT_NE(doc, nullptr) << wftest::BoxTexts(boxes);
        kvtest::RunEventsFor(50);
        frame->SendMessage(platform::WM_COMMAND, shell::kSendDicomStoreCommand, 0);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !FilesIn(received).empty(); }, 20000)) << wftest::BoxTexts(boxes);
        for (const auto& box : boxes.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
        kvtest::CloseMainFrame(application, frame);
    }
    const std::vector<fs::path> files = FilesIn(received);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(DumpedElement(files[0].string(), "PatientSex").find("[F]"), std::string::npos)
        << DumpedElement(files[0].string(), "PatientSex");
    const std::string pregnancy = DumpedElement(files[0].string(), "PregnancyStatus");
    EXPECT_NE(pregnancy.find(" 4 "), std::string::npos) << pregnancy;
    EXPECT_NE(DumpedElement(files[0].string(), "PatientName").find("Hamann^Anna"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, VideoWorkflow,
                         ::testing::Values(Language{"English", "EN"}, Language{"German", "DE"}),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

}  // namespace
