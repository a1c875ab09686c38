// The closing of the main frame: the question table, the folders of a work root, the
// service programs, the tool windows and the records.
#include "app/frame_closing.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dicom/tomo_series_order.h"
#include "dicom_services/network_services.h"
#include "dicom_services/series_order.h"
#include "document/frame_records.h"
#include "document/image_record.h"
#include "document/work_folders.h"
#include "orders/order_file.h"
#include "platform/clock.h"
#include "platform/find_program.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "platform/threads.h"
#include "platform/window_lookup.h"
#include "shell/frame_timers.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

struct FakeClosingHost : app::FrameClosingHost {
    bool activeDocument = false;
    bool saveAnswer = true;
    int saveQuestions = 0, progressDestroyed = 0;
    std::vector<std::pair<int, unsigned>> set;
    std::vector<int> killed;
    std::vector<std::string>* order = nullptr;
    bool SaveModifiedDocuments() override {
        ++saveQuestions;
        return saveAnswer;
    }
    bool HasActiveDocument() override { return activeDocument; }
    void SetTimer(int id, unsigned ms) override { set.emplace_back(id, ms); }
    void KillTimer(int id) override { killed.push_back(id); }
    void DestroyProgressWindow() override {
        ++progressDestroyed;
        if (order) order->push_back("CFortschritt");
    }
};

// The program's own window lookup: windows of the test's endpoints, and by name only the
// processes this test started.
class ProgramWindowLookup {
public:
    ProgramWindowLookup() { platform::ipc::BindWindowLookup(); }
    ~ProgramWindowLookup() { platform::UnbindWindowLookup(); }
};

// A process of the name that this program did not start: the closing must leave it alone.
class Stranger {
public:
    Stranger(const std::string& folder, const std::string& name) {
        const std::string sleep = fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
        path_ = folder + "/stranger/" + name;
        fs::create_directories(folder + "/stranger");
        fs::copy_file(sleep, path_);
        char* argv[] = {path_.data(), const_cast<char*>("120"), nullptr};
        if (::posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    ~Stranger() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool Running() const {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    std::string path_;
    pid_t pid_ = 0;
};

class FrameClosingTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::ResetShellState();
        shell::SetRootFolder(root.Path());
        fs::create_directories(root / "proto");
        platform::SetCurrentFolder(root.Path());
        platform::SetTimeScale(100);
        std::strcpy(shell::ProgramDisplayName, "KOLVANTO");
        shell::ResetToolWindows();
    }
    void TearDown() override {
        for (int i = 0; i < dicom_services::kServiceSlotCount; ++i) {
            std::unique_ptr<platform::Process>& p = dicom_services::ServiceProcess(static_cast<dicom_services::ServiceSlot>(i));
            if (p) p->Terminate(500);
            p.reset();
        }
        shell::ResetToolWindows();
        document::ReleaseFrameRecords();
        platform::ResetShutdownForTests();
        platform::SetTimeScale(0);
        shell::ResetShellState();
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::SetRootFolder("");
    }
    void Touch(const std::string& name) {
        fs::create_directories(fs::path(root / name).parent_path());
        kvtest::WriteFileBytes(root / name, "x");
    }
    bool Exists(const std::string& name) { return fs::exists(root / name); }

    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
};

TEST_F(FrameClosingTest, QuestionTable) {
    struct Case {
        int mode, subMode;
        bool activeDocument;
        int series;
        bool videoImage;
        int answer;
        const char* code;  // nullptr: no question
        bool goesOn;
    };
    const Case cases[] = {
        {3, 0, true, 0, false, platform::IDNO, "11097", false},
        {6, 2, true, 0, false, platform::IDYES, "11097", true},
        {3, 0, false, 0, false, platform::IDNO, nullptr, true},  // no active image
        {6, 9, true, 0, false, platform::IDNO, nullptr, true},   // sub-modes 8 to 10 ask nothing
        {7, 0, false, 1, true, platform::IDNO, "11888", false},
        {11, 0, false, 2, true, platform::IDYES, "11888", true},
        {7, 0, false, 1, false, platform::IDNO, nullptr, true},  // empty video folder
        {7, 0, false, 0, true, platform::IDNO, nullptr, true},   // no series image
        {8, 0, true, 1, true, platform::IDNO, "11889", false},
        {8, 0, false, 1, true, platform::IDNO, nullptr, true},  // mode 8 asks only with an open image
        {15, 0, true, 1, true, platform::IDYES, "11889", true},
        {12, 0, true, 0, true, platform::IDNO, nullptr, true},
        {10, 0, false, 3, true, platform::IDNO, "11890", false},
        {10, 0, false, 3, true, platform::IDYES, "11890", true},
        // After Stop-Tomo and the next series start the earlier series' file waits in "video".
        {10, 0, false, 0, true, platform::IDNO, "11890", false},
        {10, 4, false, 0, true, platform::IDYES, "11890", true},
        {10, 0, false, 0, false, platform::IDNO, nullptr, true},
        {0, 0, true, 5, true, platform::IDNO, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " sub " << c.subMode << " series " << c.series);
        fs::remove_all(root / "video");
        fs::create_directories(root / "video");
        if (c.videoImage) Touch("video/v0001.jpg");
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        shell::SeriesImageCount = c.series;
        shell::ThreadStopFlag = 0;
        boxes.Clear();
        if (c.code) boxes.Answer({c.answer});
        FakeClosingHost host;
        host.activeDocument = c.activeDocument;
        EXPECT_EQ(app::AskClosingQuestion(host), c.goesOn);
        if (!c.code) {
            EXPECT_TRUE(boxes.Boxes().empty());
            continue;
        }
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const platform::RecordedBox& box = boxes.Boxes()[0];
        // The tomography station says what becomes of the received images.
        const std::string received = c.mode == 10 ? "\nThe received images that were not archived are kept: the next "
                                                    "start sets them aside and names the folder." : "";
        EXPECT_EQ(box.text, std::string(c.code) + "\nUnsaved KOLVANTO images exist!" + received +
                                "\n\nDo you really want to quit? (Y / N)");
        EXPECT_EQ(box.caption, "WARNING");
        EXPECT_EQ(box.type, static_cast<unsigned>(platform::MB_YESNO | platform::MB_ICONWARNING));
    }
}

TEST_F(FrameClosingTest, VideoCaptureStopsAndNoStartsItAgain) {
    shell::OperatingMode = shell::kModeVideo;
    shell::SeriesImageCount = 1;
    shell::FootSwitchThreadCount = 1;  // counted only; no thread
    shell::CaptureRunning = 1;
    Touch("video/v0001.jpg");
    boxes.Answer({platform::IDNO});
    FakeClosingHost host;
    EXPECT_FALSE(app::AskClosingQuestion(host));
    EXPECT_EQ(host.killed, std::vector<int>{shell::kTimerFootSwitch});
    ASSERT_EQ(host.set.size(), 1u);
    EXPECT_EQ(host.set[0], (std::pair<int, unsigned>{shell::kTimerFootSwitch, shell::kFootSwitchPeriodMs}));
    EXPECT_EQ(shell::CaptureRunning.load(), 1);
    EXPECT_EQ(shell::ThreadStopFlag.load(), 0);

    // A video folder with only a sub-folder holds no image: no question, but capture ends.
    fs::remove(root / "video/v0001.jpg");
    fs::create_directories(root / "video/sub");
    Touch("video/sub/inner.jpg");
    boxes.Clear();
    FakeClosingHost quiet;
    EXPECT_TRUE(app::AskClosingQuestion(quiet));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(shell::CaptureRunning.load(), 0);
    EXPECT_EQ(shell::ThreadStopFlag.load(), 1);
    EXPECT_TRUE(quiet.set.empty());
}

TEST_F(FrameClosingTest, NoOrACancelledSaveChangesNothing) {
    shell::OperatingMode = shell::kModeXray;
    Touch("picin/a.tif");
    Touch("ini/patdat.ini");
    FakeClosingHost host;
    host.activeDocument = true;
    boxes.Answer({platform::IDNO});
    EXPECT_FALSE(app::RunFrameClosing(host));
    // The documents' save question came first, then the closing's.
    EXPECT_EQ(host.saveQuestions, 1);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(Exists("picin/a.tif"));
    EXPECT_TRUE(Exists("ini/patdat.ini"));
    EXPECT_EQ(shell::ThreadStopFlag.load(), 0);
    EXPECT_EQ(shell::ProgramClosing, 0);

    boxes.Clear();
    host.saveAnswer = false;
    EXPECT_FALSE(app::RunFrameClosing(host));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(Exists("picin/a.tif"));
}

// Ended by a termination signal nobody answers anything: neither the documents' save question
// nor the closing's is asked, the closing goes on, and captured images it would have asked about
// stay in the video folder for the next start, while the other work folders are emptied.
TEST_F(FrameClosingTest, ATerminationSignalClosesUnaskedAndKeepsCapturedImages) {
    struct Case {
        int mode;
        bool activeDocument;
        int series;
        bool videoImageKept;
    };
    const Case cases[] = {
        {shell::kModeXray, true, 0, false},
        {shell::kModeVideo, false, 1, true},
        {shell::kModeTomography, false, 2, true},
        {shell::kModeTomography, false, 0, true},  // an earlier series' file, the new one empty
        {shell::kModeScanner, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Touch("picin/a.tif");
        Touch("video/v0001.jpg");
        shell::OperatingMode = c.mode;
        shell::SeriesImageCount = c.series;
        platform::RequestTermination();
        FakeClosingHost host;
        host.activeDocument = c.activeDocument;
        host.saveAnswer = false;  // would cancel, were it asked
        EXPECT_TRUE(app::RunFrameClosing(host));
        EXPECT_EQ(host.saveQuestions, 0);
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(shell::ProgramClosing, 1);
        EXPECT_FALSE(Exists("picin/a.tif"));
        EXPECT_EQ(Exists("video/v0001.jpg"), c.videoImageKept);
        platform::ResetShutdownForTests();
        shell::ResetShellState();
    }
}

// The series inbox of the tomography mode: what a receiver acknowledged stays until the series
// has taken it, and what the series file in "video" took goes, so that each image is kept once:
// by the user's close (answering Yes) and by a termination signal alike, both keeping the series
// file of the running series and those of earlier ones, which nobody archived.
TEST_F(FrameClosingTest, TheSeriesInboxKeepsWhatTheSeriesHasNotTaken) {
    const char* received[] = {"tomoin/0001.dcm", "tomoin/0002.dcm", "tomoin/0003.dcm"};
    const std::vector<std::string> survivors = {"tomoin/0002.dcm", "tomoin/0003.dcm"};
    const char* seriesFiles[] = {"video/20261217.01t", "video/20261217.02t"};
    for (const bool signal : {true, false}) {
        SCOPED_TRACE(signal ? "signal" : "the user's close");
        for (const char* f : received) Touch(f);
        for (const char* f : seriesFiles) Touch(f);
        Touch("picin/a.tif");
        shell::OperatingMode = shell::kModeTomography;
        shell::SeriesImageCount = 1;
        document::ForgetHeldInboxFiles();
        document::NoteInboxFileHeld(root / "tomoin/0001.dcm");
        boxes.Clear();
        if (signal)
            platform::RequestTermination();
        else
            boxes.Answer({platform::IDYES});
        FakeClosingHost host;
        EXPECT_TRUE(app::RunFrameClosing(host));
        EXPECT_EQ(boxes.Boxes().size(), signal ? 0u : 1u);
        EXPECT_FALSE(Exists("picin/a.tif"));
        for (const char* f : received) {
            const bool kept = std::find(survivors.begin(), survivors.end(), f) != survivors.end();
            EXPECT_EQ(Exists(f), kept) << f;
        }
        // Nobody archived the series files: they stay for the next start to keep, also after Yes.
        for (const char* f : seriesFiles) EXPECT_TRUE(Exists(f)) << f;
        fs::remove_all(root / "tomoin");
        fs::remove_all(root / "video");
        platform::ResetShutdownForTests();
        shell::ResetShellState();
    }
    document::ForgetHeldInboxFiles();
}

// With the store service the running series' file is a preview of the originals in the inbox,
// which Stop-Tomo compiles: after a signal the originals stay whole in the inbox and the preview
// goes, so that the next start keeps each image once; an earlier, compiled series file stays.
TEST_F(FrameClosingTest, ASignalWithTheStoreServiceKeepsTheOriginalsNotThePreview) {
    const char* what = "";
    ASSERT_EQ(document::AllocateFrameRecords(&what), 0);
    for (const char* f : {"tomoin/0001.dcm", "tomoin/0002.dcm"}) Touch(f);
    fs::create_directories(root / "video");
    kvtest::WriteFileBytes(root / "video/20261217.01t", "ZQDCMS\n#*count*#2\n");
    kvtest::WriteFileBytes(root / "video/20261217.02t", "II*\0preview pages");
    std::snprintf(shell::pVData->filePath, sizeof shell::pVData->filePath, "%s", (root / "video/20261217.02t").c_str());
    shell::OperatingMode = shell::kModeTomography;
    shell::RemoteNodes.ctPrintStack = 1;
    shell::SeriesImageCount = 2;
    document::ForgetHeldInboxFiles();
    for (const char* f : {"tomoin/0001.dcm", "tomoin/0002.dcm"}) document::NoteInboxFileHeld(root / f);
    platform::RequestTermination();
    FakeClosingHost host;
    EXPECT_TRUE(app::RunFrameClosing(host));
    EXPECT_TRUE(Exists("tomoin/0001.dcm"));
    EXPECT_TRUE(Exists("tomoin/0002.dcm"));
    EXPECT_TRUE(Exists("video/20261217.01t"));
    EXPECT_FALSE(Exists("video/20261217.02t"));
    document::ForgetHeldInboxFiles();
    shell::RemoteNodes.ctPrintStack = 0;
}

TEST_F(FrameClosingTest, WorkFoldersOfTheRoot) {
    const char* files[] = {"picin/a.tif",          "tmp/t.txt",         "auftrag.ini",        "ini/patdat.ini",
                           "wlist/OWN/lockfile",   "wlist/OWN/w1.wl",   "wlist/patdat.cfg",   "export/scanpic.tif",
                           "video/v.jpg",          "viewcd/patpic/p",   "viewcd/video/v",     "viewcd/document/d",
                           "dicomcd/dicom/s/f.dcm", "viewcd/dicom/f.dcm", "tomoin/s/t.dcm",     ".mkisofsrc",
                           "vcd.img",              "escape/keep",       "tomoin/received.dcm"};
    struct Case {
        int controlled;
        bool rootHoldsTheOrders;  // no orders folder of its own: the work root's order file is the practice's
        std::vector<std::string> survivors;
    };
    const Case cases[] = {
        {0, false, {"escape/keep", "tomoin/received.dcm"}},
        {1, false,
         {"escape/keep", "tomoin/received.dcm", "ini/patdat.ini", "video/v.jpg", "viewcd/patpic/p", "viewcd/video/v", "viewcd/document/d",
          "dicomcd/dicom/s/f.dcm", "viewcd/dicom/f.dcm"}},
        {0, true, {"escape/keep", "tomoin/received.dcm", "auftrag.ini"}},
    };
    const shell::FolderSettings saved = shell::Folders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controlled);
        SCOPED_TRACE(c.rootHoldsTheOrders);
        std::snprintf(shell::Folders.aufnPath, sizeof shell::Folders.aufnPath, "%s",
                      c.rootHoldsTheOrders ? "" : (root / "orders").c_str());
        for (const char* f : files) Touch(f);
        fs::permissions(root / "wlist/patdat.cfg", fs::perms::owner_read);
        fs::permissions(root / "export/scanpic.tif", fs::perms::owner_read);
        shell::ControlledOperation = c.controlled;
        shell::WorklistOperation = 1;
        std::strcpy(shell::WorklistSettings.ownTitle, "OWN");
        // A collection's member unpacked into its work sub-folder is held by the collection; an
        // image a receiver left in the inbox is held by nothing and stays.
        document::NoteInboxFileHeld(root / "tomoin/s/t.dcm");
        FakeClosingHost host;
        EXPECT_TRUE(app::RunFrameClosing(host));
        EXPECT_EQ(shell::ThreadStopFlag.load(), 1);
        EXPECT_EQ(shell::ProgramClosing, 1);
        for (const char* f : files) {
            const bool kept = std::find(c.survivors.begin(), c.survivors.end(), f) != c.survivors.end();
            EXPECT_EQ(Exists(f), kept) << f;
        }
        platform::ResetShutdownForTests();
    }
    shell::Folders = saved;
    // A worklist folder name that would lead out of "wlist" is not followed.
    Touch("escape/keep");
    std::strcpy(shell::WorklistSettings.ownTitle, "../escape");
    FakeClosingHost host;
    EXPECT_TRUE(app::RunFrameClosing(host));
    EXPECT_TRUE(Exists("escape/keep"));
}

// The program closed in the middle of a series whose order's patient was not examined (the user
// filed the images under their own patient or kept them aside): the order waits again as Stop-Tomo
// puts it back, the order file in the orders folder (also where that is the work root, whose order
// file the closing deletes) or a work-list order in the work list. Examined, it is done.
TEST_F(FrameClosingTest, ASeriesClosedUnstoppedPutsBackTheOrderOfAPatientNotExamined) {
    struct Case {
        const char* name;
        int answer;
        bool fromWorkList;
        const char* ordersFolder;  // empty: the work root
        bool back;
    };
    const Case cases[] = {
        {"their own patient", platform::IDNO, false, "orders", true},
        {"their own patient, orders in the work root", platform::IDNO, false, "", true},
        {"kept aside", platform::IDCANCEL, false, "orders", true},
        {"one person", platform::IDYES, false, "orders", false},
        {"work list, their own patient", platform::IDNO, true, "orders", true},
    };
    const std::string order = "[PATDAT]\nKURZ=CTA1\nNACHNAME=Schr\xF6" "der\nVORNAME=Anna\nGEBURTSDATUM=01.03.1961\n"
                              "AUFTRAG=CT Thorax\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::OperatingMode = shell::kModeTomography;
        shell::OperatingSubMode = c.fromWorkList ? shell::kSubModeFluoroscopy : 0;
        const std::string folder = *c.ordersFolder ? root / c.ordersFolder : root.Path();
        fs::create_directories(folder);
        std::snprintf(shell::Folders.aufnPath, sizeof shell::Folders.aufnPath, "%s", *c.ordersFolder ? folder.c_str() : "");
        const std::string file = folder + "/auftrag.ini";
        // The series start took the order (the order file read and deleted, or the work list's).
        dicom_services::SeriesOrderSource source;
        source.ordered = true;
        source.fromWorkList = c.fromWorkList;
        kvtest::WriteFileBytes(file, order);
        orders::ReadPatDatOrder(file.c_str());
        if (c.fromWorkList) {
            for (const auto& [key, value] : {std::pair{orders::kOrderKurz, "CTA1"}, std::pair{orders::kOrderNachname, "Schr\xF6" "der"},
                                             std::pair{orders::kOrderVorname, "Anna"}, std::pair{orders::kOrderAuftrag, "CT Thorax"}})
                orders::PutOrderValue(&orders::TakenOrder, key, value);
        } else {
            source.orderFile = file;
            source.orderFileText = order;
        }
        fs::remove(file);
        dicom_services::NoteSeriesOrder(source);
        // The first images are another patient's; the user answers.
        boxes.Clear();
        boxes.Answer({c.answer});
        dicom::AskWhoseImages("Dvo\xC5\x99\xC3\xA1k, \xC5\xA0imon [CZ1001]");

        FakeClosingHost host;
        EXPECT_TRUE(app::RunFrameClosing(host));
        EXPECT_EQ(orders::OrderFileHasOrders(file.c_str()), c.back ? 1 : 0);
        if (c.back && !c.fromWorkList) {
            EXPECT_EQ(kvtest::ReadFileBytes(file), order);
        }
        fs::remove(file);
        dicom_services::EndSeriesOrder();
        platform::ResetShutdownForTests();
        shell::ResetShellState();
    }
}

// A body that runs until the stop flag is set, then leaves a mark.
struct StoppingBody : shell::WorkerBody {
    std::atomic<int> ended{0};
    void Run(const std::atomic<int>& stop) override {
        while (!stop.load()) platform::Sleep(200);
        ended = 1;
    }
};

TEST_F(FrameClosingTest, ToolWindowsInOrderThenTheRecordsAfterTheThreads) {
    std::vector<std::string> order;
    const char* classes[] = {"CSmpteTest", "CRntGrad", "CDifferenz", "CDCMService", "CShowFilter", "CFastPrint",
                             "CVoiLut",    "CDCMSingle", "CMessanzeige", "CDermaKoord", "CDCMMulti", "CBildPara"};
    for (const char* name : classes) {
        const std::string n = name;
        shell::BindToolWindow(n, [] { return true; }, [&order, n] { order.push_back(n); });
        shell::ShowToolWindow(n);
    }
    const char* what = "";
    ASSERT_EQ(document::AllocateFrameRecords(&what), 0);
    std::strcpy(shell::OpenFileList[0], "a.tif");
    StoppingBody body;
    ASSERT_TRUE(shell::StartWorkerThread(&body));

    FakeClosingHost host;
    host.order = &order;
    EXPECT_TRUE(app::RunFrameClosing(host));
    EXPECT_EQ(body.ended.load(), 1);
    const std::vector<std::string> expected = {"CDifferenz", "CFastPrint", "CMessanzeige", "CFortschritt",
                                               "CRntGrad",   "CVoiLut",    "CDermaKoord",  "CShowFilter",
                                               "CSmpteTest", "CDCMSingle", "CDCMMulti",    "CDCMService"};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(shell::ToolWindowShown("CRntGrad"));
    // The image-parameter window is not one the closing destroys (the frame's destructor does).
    EXPECT_TRUE(shell::ToolWindowShown("CBildPara"));
    EXPECT_EQ(shell::pVData, nullptr);
    EXPECT_EQ(shell::pDData, nullptr);
    EXPECT_EQ(shell::OpenFileList[0][0], 0);
}

// The service programs: ended by their kept handle, else only those recorded as the program's
// services in "proto/services.pid" (by an earlier run), never another process of the name.
class FrameClosingServicesSerial : public FrameClosingTest {
protected:
    std::unique_ptr<platform::Process> Start(std::vector<std::string> argv, bool recorded = false) {
        auto p = std::make_unique<platform::Process>();
        platform::ProcessOptions options;
        options.argv = std::move(argv);
        options.workingFolder = root.Path();
        if (recorded) options.recordFile = dicom_services::ServiceRecordFile();
        if (!p->Start(options)) return nullptr;
        return p;
    }
    std::unique_ptr<platform::Process> StartStorescp(bool recorded = false) {
        const std::string program = platform::FindProgram("", "storescp");
        if (program.empty()) return nullptr;
        // A listener that is never called: a port of its own for each start.
        static int next = 0;
        const long port = 20000 + (platform::CurrentProcessId() * 7 + next++) % 20000;
        return Start({program, "--aetitle", "KVTEST", std::to_string(port)}, recorded);
    }
    ProgramWindowLookup lookup;
};

TEST_F(FrameClosingServicesSerial, KeptHandleRecordedServicesAndTheExternalStoreService) {
    shell::OperatingMode = shell::kModeXray;
    auto kept = StartStorescp();
    if (!kept) GTEST_SKIP() << "storescp is not installed";
    const long keptPid = kept->Pid();
    ASSERT_TRUE(kept->Running());
    dicom_services::ServiceProcess(dicom_services::ServiceSlot::Store) = std::move(kept);
    FakeClosingHost host;
    EXPECT_TRUE(app::RunFrameClosing(host));
    EXPECT_FALSE(dicom_services::ServiceProcess(dicom_services::ServiceSlot::Store));
    EXPECT_TRUE(platform::ProcessProgramFile(keptPid).empty());
    platform::ResetShutdownForTests();

    // Without a kept handle: the one recorded as a service ends; a storescp this test started
    // itself (not recorded) and another program's process of the name stay.
    Stranger stranger(root.Path(), "storescp");
    ASSERT_TRUE(stranger.Running());
    auto recorded = StartStorescp(true);
    auto own = StartStorescp();
    ASSERT_TRUE(recorded && own);
    EXPECT_NE(kvtest::ReadFileBytes(dicom_services::ServiceRecordFile()).find(std::to_string(recorded->Pid()) + " "),
              std::string::npos);
    EXPECT_TRUE(app::RunFrameClosing(host));
    EXPECT_NE(recorded->Wait(10000), platform::Process::StillActive);
    EXPECT_TRUE(own->Running());
    EXPECT_TRUE(stranger.Running());
    EXPECT_FALSE(fs::exists(dicom_services::ServiceRecordFile()));
    platform::ResetShutdownForTests();

    // An outside store service is not this program's to end.
    shell::RemoteNodes.storeExternal = 1;
    auto external = StartStorescp(true);
    ASSERT_TRUE(external);
    EXPECT_TRUE(app::RunFrameClosing(host));
    EXPECT_TRUE(external->Running());
    external->Terminate(2000);
    own->Terminate(2000);
}

TEST_F(FrameClosingServicesSerial, AQuitIgnoringPatientProgramEndsTheWaitAtItsBound) {
    const std::string shell = platform::FindProgram("", "bash");
    ASSERT_FALSE(shell.empty());
    const std::string copy = root / "riruzev";
    fs::copy_file(shell, copy);
    fs::permissions(copy, fs::perms::owner_all);
    // Until the shell has set its trap a quit would end it: it says so by the file "trapped".
    const std::string trapped = root / "trapped";
    auto stubborn = Start({copy, "-c", "trap '' TERM; : >\"$1\"; while :; do sleep 1; done", "riruzev", trapped});
    ASSERT_TRUE(stubborn);
    ASSERT_TRUE(kvtest::WaitForFile(trapped));
    const std::string program = platform::ProcessProgramFile(stubborn->Pid());
    ASSERT_TRUE(program.size() >= 8 && program.compare(program.size() - 8, 8, "/riruzev") == 0) << program;
    Stranger stranger(root.Path(), "riruzev");
    EXPECT_FALSE(app::EndWindowsByTitle("riruzev"));
    EXPECT_TRUE(stubborn->Running());
    EXPECT_TRUE(stranger.Running());
    FakeClosingHost host;
    EXPECT_TRUE(app::RunFrameClosing(host));
    EXPECT_TRUE(stubborn->Running());
    EXPECT_TRUE(stubborn->Terminate(500));
}

}  // namespace
