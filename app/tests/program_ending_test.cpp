// The installed program ended by a termination signal (logout, shutdown, the end of the
// session) as by its own closing, also while a box or a dialog waits for an answer; and the
// services a killed run left running, ended by the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/settings_file.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/dicom_write.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom/tomo_series_files.h"
#include "dicom_services/network_services.h"
#include "document/collection_file.h"
#include "document/tests/record_fixture.h"
#include "platform/find_program.h"
#include "platform/ipc_endpoint.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "platform/threads.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;

bool Running(long pid) { return !platform::ProcessProgramFile(pid).empty(); }

// The ids in a record of started services ("<pid> <start time> <program file>" a line).
std::vector<long> RecordedIds(const std::string& file) {
    std::vector<long> ids;
    std::istringstream lines(kvtest::ReadFileBytes(file));
    for (std::string line; std::getline(lines, line);)
        if (const long id = std::atol(line.c_str()); id > 0) ids.push_back(id);
    return ids;
}

// The main window's class in the X-ray modes.
constexpr const char* kXrayMain = "KOLVANTO RNTG";

// A copy of the installation whose X-ray worklist mode ("WROENTX": worklist operation, no server
// folders to check) starts DCMTK's worklist and store services on free loopback ports.
class ProgramEndingTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"wlmscpfs", "storescp"})
            if (platform::FindProgram("", tool).empty()) GTEST_SKIP() << tool << " is not installed";
        kvtest::CopyInstallation(root.Path());
        // The Windows folder, where the application's profile is written.
        fs::create_directories(root / "windows");
        const std::string ini = root / "kolvanto.ini";
        const auto set = [&ini](const char* section, const char* key, const std::string& value) {
            kv::IniWriteString(section, key, value.c_str(), ini.c_str());
        };
        set("nurowork", "dicomw_acp", "KVWL");
        set("nurowork", "dicomw_portp", std::to_string(transfer_test::FreePort()));
        set("nuroremote", "dicoms_aep", "KVSTORE");
        set("nuroremote", "dicoms_portp", std::to_string(transfer_test::FreePort()));
        set("nuroremote", "ct_pr_st", "1");
    }
    void TearDown() override {
        if (program && program->Running()) program->Terminate(10000);
        // What a failed case left: only processes still as recorded.
        for (long pid : platform::StartedProcessesLeftOver(Record())) platform::EndStartedProcess(pid, 2000);
    }

    void Start(const char* word, std::vector<std::string> environment = {}) {
        platform::ProcessOptions o;
        o.argv = {root / "kolvanto", word};
        o.workingFolder = root.Path();
        o.logFile = runtime / "out.log";
        o.extraEnvironment = {"KOLVANTO_RUNTIME_DIR=" + runtime.Path(), "KOLVANTO_WINDIR=" + (root / "windows"),
                              "KOLVANTO_DRIVES=" + (root / "drives"),
                              "QT_QPA_PLATFORM=offscreen:configfile=" + kvtest::ScriptsFolder() + "/offscreen-1280x1024.json"};
        o.extraEnvironment.insert(o.extraEnvironment.end(), environment.begin(), environment.end());
        program = std::make_unique<platform::Process>();
        ASSERT_TRUE(program->Start(o));
    }
    std::string Output() { return kvtest::ReadFileBytes(runtime / "out.log"); }
    // SCTOMO started, and `count` stills of the modality (storescu) acknowledged by the store
    // service it started on `port`.
    void StartSctomoAndSend(int count, int& port);
    // Waits until the main window's title counts `count` images of the running series.
    void WaitForSeriesCount(int count);
    // A series of `slices` CT slices received, stopped and opened.
    void StopASeriesOf(int slices);
    std::string Record() { return root / "proto/services.pid"; }
    // The services the program recorded, once there are `count` of them.
    std::vector<long> RecordedServices(std::size_t count) {
        std::vector<long> ids;
        kvtest::PollUntil([&] { return (ids = RecordedIds(Record())).size() >= count; }, 120000);
        return ids;
    }
    // Posts a command to the running program's main window.
    // A busy machine's program may answer the window list after the list's bound: asked again
    // until its window is listed and the command delivered.
    bool PostCommand(unsigned command, const char* windowClass = kXrayMain) {
        kvtest::ScopedEnv env("KOLVANTO_RUNTIME_DIR", runtime.Path().c_str());
        return kvtest::PollUntil(
            [&] {
                for (const platform::ipc::WindowInfo& w : platform::ipc::ListWindows())
                    if (w.windowClass == windowClass)
                        return platform::ipc::PostMessage(w.handle, platform::WM_COMMAND, command, 0);
                return false;
            },
            60000);
    }
    // What the program's own closing leaves: exit code 0, its services ended and their record
    // gone, the work folders emptied, the application's settings (the recent-file list) written.
    void ExpectClosedAsByItself(const std::vector<long>& services) {
        EXPECT_EQ(program->Wait(120000), 0) << Output();
        for (long pid : services) EXPECT_FALSE(Running(pid)) << pid;
        EXPECT_FALSE(fs::exists(Record())) << kvtest::ReadFileBytes(Record());
        EXPECT_FALSE(fs::exists(root / "picin/left.tif"));
        EXPECT_NE(kvtest::ReadFileBytes(root / "windows/kolvanto.ini").find("[Recent File List]"), std::string::npos);
    }

    kvtest::TempFolder runtime, root;
    std::unique_ptr<platform::Process> program;
};

// The start sends the service start; the store service finds too little room on the disk and
// its box waits, the worklist service running. SIGTERM answers the box and closes the program.
TEST_F(ProgramEndingTest, SigtermWithABoxOpenClosesAsTheProgramItself) {
    Start("WROENTX", {"KOLVANTO_TEST_FREE_SPACE=" + std::to_string(100ull << 20)});
    ASSERT_TRUE(kvtest::PollUntil([&] { return Output().find("too little free space") != std::string::npos; }, 120000))
        << Output();
    const std::vector<long> services = RecordedServices(1);
    ASSERT_EQ(services.size(), 1u) << Output();
    EXPECT_TRUE(Running(services[0]));
    kvtest::WriteFileBytes(root / "picin/left.tif", "x");
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
    ExpectClosedAsByItself(services);
}

// Both services run and the About dialog is open in the main loop: SIGHUP cancels the dialog
// and closes the program.
TEST_F(ProgramEndingTest, SighupWithADialogOpenClosesAsTheProgramItself) {
    Start("WROENTX", {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log")});
    ASSERT_TRUE(kvtest::WaitForWindows(kXrayMain, runtime.Path(), 1, 120000)) << Output();
    const std::vector<long> services = RecordedServices(2);
    ASSERT_EQ(services.size(), 2u) << Output() << kvtest::ReadFileBytes(runtime / "boxes.log");
    ASSERT_TRUE(PostCommand(57664));
    ASSERT_TRUE(kvtest::WaitForWindows("#32770", runtime.Path(), 1, 60000)) << Output();
    kvtest::WriteFileBytes(root / "picin/left.tif", "x");
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGHUP), 0);
    ExpectClosedAsByItself(services);
}

// A run killed outright leaves its services running; the next start, in a mode that starts
// none, ends them.
TEST_F(ProgramEndingTest, TheNextStartEndsTheServicesOfAKilledRun) {
    const std::vector<std::string> boxes = {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log")};
    Start("WROENTX", boxes);
    const std::vector<long> services = RecordedServices(2);
    ASSERT_EQ(services.size(), 2u) << Output();
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGKILL), 0);
    EXPECT_NE(program->Wait(60000), platform::Process::StillActive);
    for (long pid : services) EXPECT_TRUE(Running(pid)) << pid;

    Start("", boxes);
    ASSERT_TRUE(kvtest::WaitForWindows("KOLVANTO MAIN", runtime.Path(), 1, 120000)) << Output();
    for (long pid : services) EXPECT_FALSE(Running(pid)) << pid;
    EXPECT_FALSE(fs::exists(Record()));
    const std::string protocol = kvtest::ReadFileBytes(root / "proto/kolvanto.pro");
    for (const char* name : {"wlmscpfs", "storescp"})
        EXPECT_NE(protocol.find(std::string(name) + " (process "), std::string::npos) << protocol;
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
    EXPECT_EQ(program->Wait(120000), 0) << Output();
}

// Still images of one study and series as DICOM files, each with its own instance, in the
// folder; their paths.
std::vector<std::string> WriteStills(const fs::path& folder, int count) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        kvtest::Record still;
        transfer_test::MakeStill(still.get(), "1541340511");
        kv::SuffixSet(still->suffixList, dicom::kStudyUidKey, "1.2.826.0.1.3680043.2.1143.4711");
        kv::SuffixSet(still->suffixList, dicom::kSeriesUidKey, "1.2.826.0.1.3680043.2.1143.4711.1");
        const std::string path = folder / ("still" + std::to_string(i) + ".dcm");
        if (dicom::WriteDicomFile(path.c_str(), still.get(), 8, 0, 0) != dicom::kDicomWriteOk) return {};
        paths.push_back(path);
    }
    return paths;
}

// The plain files of a folder.
int FileCount(const fs::path& folder) {
    int files = 0;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error)) files += e.is_regular_file();
    return files;
}

// The name of the series file Stop-Tomo compiled into a "video" folder, empty while there is
// none (a compilation still going is its ".part").
std::string CompiledSeriesName(const fs::path& video) {
    std::string name;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(video, error))
        if (e.path().extension() != ".part") name = e.path().filename();
    return name;
}

// The main window's title, empty while there is none.
std::string MainTitle(const std::string& runtime) {
    kvtest::ScopedEnv env("KOLVANTO_RUNTIME_DIR", runtime.c_str());
    for (const platform::ipc::WindowInfo& w : platform::ipc::ListWindows())
        if (w.windowClass == "KOLVANTO MAIN") return w.title;
    return {};
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void ProgramEndingTest::WaitForSeriesCount(int count) {
    const std::string end = " :" + std::to_string(count);
    ASSERT_TRUE(kvtest::PollUntil([&] { return EndsWith(MainTitle(runtime.Path()), end); }, 120000))
        << MainTitle(runtime.Path());
}

void ProgramEndingTest::StartSctomoAndSend(int count, int& port) {
    const std::vector<std::string> images = WriteStills(runtime / "modality", count);
    ASSERT_EQ(images.size(), static_cast<std::size_t>(count));
    // The store service's port and title, or the receiving server's ("ct_pr_st" 0).
    const std::string ini = root / "kolvanto.ini";
    const bool storeService = kv::IniReadInt("nuroremote", "ct_pr_st", 1, ini.c_str()) == 1;
    port = kv::IniReadInt("nuroremote", storeService ? "dicoms_portp" : "dicomprt_port", 0, ini.c_str());
    Start("SCTOMO", {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log")});
    ASSERT_TRUE(kvtest::PollUntil([&] { return transfer_test::PortListening(port); }, 120000))
        << Output() << kvtest::ReadFileBytes(runtime / "boxes.log");
    platform::ProcessOptions send;
    send.argv = {
        platform::FindProgram("", "storescu"), "-aet", "KVMOD", "-aec", storeService ? "KVSTORE" : "ARCHIV",
        "127.0.0.1", std::to_string(port)};
    send.argv.insert(send.argv.end(), images.begin(), images.end());
    send.logFile = runtime / "storescu.log";
    ASSERT_EQ(platform::RunProcess(send, 120000), 0) << kvtest::ReadFileBytes(runtime / "storescu.log");
}

// A tomography series receives through the store service the program started; the modality
// (storescu) has its images acknowledged, and the logout's SIGTERM comes while the series is still
// taking them from "tomoin". None of them is deleted: the closing leaves them as a crash would.
TEST_F(ProgramEndingTest, SigtermDuringASeriesKeepsEveryAcknowledgedImage) {
    constexpr int kImages = 40;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartSctomoAndSend(kImages, port));
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
    EXPECT_EQ(program->Wait(120000), 0) << Output();
    EXPECT_EQ(FileCount(root / "tomoin"), kImages);
}

// A tomography series stopped and the next one started, which has taken nothing yet: the
// logout's SIGTERM keeps the earlier series' file, which nobody archived, in "video", and the
// next start keeps it once (in "video-kept", nothing of it in "tomoin-kept") and says where.
TEST_F(ProgramEndingTest, SigtermAfterTheNextSeriesStartKeepsTheEarlierSeriesFile) {
    constexpr int kImages = 3;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartSctomoAndSend(kImages, port));
    ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(kImages));
    // Stop-Tomo compiles the series file into "video".
    ASSERT_TRUE(PostCommand(shell::kStopTomoCommand, "KOLVANTO MAIN"));
    std::string seriesFile;
    ASSERT_TRUE(kvtest::PollUntil(
        [&] {
            seriesFile = CompiledSeriesName(root / "video");
            return !seriesFile.empty() && FileCount(root / "tomoin") == 0;
        },
        120000))
        << Output();
    // The next series starts and takes nothing.
    ASSERT_TRUE(PostCommand(shell::kStartTomoSeriesCommand, "KOLVANTO MAIN"));
    ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(0));
    ASSERT_TRUE(kvtest::PollUntil([&] { return transfer_test::PortListening(port); }, 120000)) << Output();
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
    EXPECT_EQ(program->Wait(120000), 0) << Output();
    EXPECT_TRUE(fs::exists(fs::path(root / "video") / seriesFile));

    // The next start keeps it, once.
    Start("SCTOMO", {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log")});
    ASSERT_TRUE(kvtest::PollUntil([&] { return transfer_test::PortListening(port); }, 120000)) << Output();
    int kept = 0, keptInbox = 0;
    std::error_code error;
    for (const auto& e : fs::recursive_directory_iterator(root / "video-kept", error))
        kept += e.is_regular_file() && e.path().filename() == seriesFile;
    for (const auto& e : fs::recursive_directory_iterator(root / "tomoin-kept", error))
        keptInbox += e.is_regular_file();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(keptInbox, 0);
    EXPECT_NE(kvtest::ReadFileBytes(runtime / "boxes.log").find("video-kept"), std::string::npos)
        << kvtest::ReadFileBytes(runtime / "boxes.log");
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
    EXPECT_EQ(program->Wait(120000), 0) << Output();
}

// A kill during Stop-Tomo's compilation leaves "<series>.part" in "video" and the received
// images in "tomoin": the next start keeps both and says so, in a box and in the protocol.
TEST_F(ProgramEndingTest, AKillDuringTheSeriesCompilationIsToldAtTheNextStart) {
    constexpr int kImages = 20;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartSctomoAndSend(kImages, port));
    ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(kImages));
    ASSERT_TRUE(PostCommand(shell::kStopTomoCommand, "KOLVANTO MAIN"));
    std::string part;
    const auto partWritten = [&] {
        std::error_code error;
        for (const auto& e : fs::directory_iterator(root / "video", error))
            if (e.path().extension() == ".part") part = e.path().filename();
        return !part.empty();
    };
    const bool caught = kvtest::PollUntil(partWritten, 120000);
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGKILL), 0);
    EXPECT_NE(program->Wait(60000), platform::Process::StillActive);
    ASSERT_TRUE(caught) << Output();
    if (!fs::exists(fs::path(root / "video") / part)) GTEST_SKIP() << "the compilation ended before the kill";
    ASSERT_EQ(FileCount(root / "tomoin"), kImages);

    Start("SCTOMO", {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log")});
    ASSERT_TRUE(kvtest::PollUntil([&] { return transfer_test::PortListening(port); }, 120000)) << Output();
    const std::string series = part.substr(0, part.size() - 5);
    const std::string boxes = kvtest::ReadFileBytes(runtime / "boxes.log");
    EXPECT_NE(boxes.find("The compilation of the series " + series + " was cut short"), std::string::npos) << boxes;
    EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro").find("the compilation of the series " + series),
              std::string::npos);
    int keptImages = 0, keptParts = 0;
    std::error_code error;
    for (const auto& e : fs::recursive_directory_iterator(root / "tomoin-kept", error))
        keptImages += e.is_regular_file();
    for (const auto& e : fs::recursive_directory_iterator(root / "video-kept", error))
        keptParts += e.is_regular_file() && e.path().filename() == part;
    EXPECT_EQ(keptImages, kImages);
    EXPECT_EQ(keptParts, 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
    EXPECT_EQ(program->Wait(120000), 0) << Output();
}

// A kill during a tomography series (the store service's): while it receives, or once Stop-Tomo
// has compiled and opened it (its members unpacked into its work folder). The next start keeps
// each acknowledged image once: the received images without the pages the watcher had shown of
// them, or the series file without the members unpacked from it.
// The series' own suites: each walks long series through the installed program and runs as an
// entry of its own beside the other endings.
class ProgramEndingSeriesKillTest : public ProgramEndingTest {};
class ProgramEndingLargeSeriesTest : public ProgramEndingTest {};
class ProgramEndingFullSeriesTest : public ProgramEndingTest {};

TEST_F(ProgramEndingSeriesKillTest, AKillDuringASeriesKeepsEachImageOnce) {
    constexpr int kImages = 3;
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "the series opened" : "the series receiving");
        for (const char* folder : {"tomoin", "tomoin-kept", "video", "video-kept"}) fs::remove_all(root / folder);
        fs::remove_all(runtime / "modality");
        int port = 0;
        ASSERT_NO_FATAL_FAILURE(StartSctomoAndSend(kImages, port));
        ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(kImages));
        std::string seriesFile;
        if (opened) {
            ASSERT_TRUE(PostCommand(shell::kStopTomoCommand, "KOLVANTO MAIN"));
            ASSERT_TRUE(kvtest::PollUntil(
                [&] {
                    seriesFile = CompiledSeriesName(root / "video");
                    return !seriesFile.empty() && FileCount(root / "tomoin") == 0 &&
                           FileCount(root / ("tomoin/" + seriesFile)) == kImages;
                },
                120000))
                << Output();
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGKILL), 0);
        EXPECT_NE(program->Wait(60000), platform::Process::StillActive);

        // The killed run's store service may still listen: the next series' title says the start is done.
        Start("SCTOMO", {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log")});
        ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(0));
        int keptImages = 0, keptSeries = 0;
        std::error_code error;
        for (const auto& e : fs::recursive_directory_iterator(root / "tomoin-kept", error))
            keptImages += e.is_regular_file();
        for (const auto& e : fs::recursive_directory_iterator(root / "video-kept", error))
            keptSeries += e.is_regular_file();
        EXPECT_EQ(keptImages, opened ? 0 : kImages);
        EXPECT_EQ(keptSeries, opened ? 1 : 0);
        ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
        EXPECT_EQ(program->Wait(120000), 0) << Output();
    }
}

// The installed program's series (the store service it started) receives `slices` small CT
// slices, and the user stops it while the watcher shows them: the first sent, which the inbox
// lists last, were shown first. Every image storescu's report says was acknowledged is in the
// series file or waits in the inbox, none in both, and the box counts those that wait. The
// series file holds no more than a series window opens.
void ProgramEndingTest::StopASeriesOf(int slices) {
    constexpr int kFirst = 20;
    fs::create_directories(runtime / "modality");
    std::vector<std::string> files;
    std::map<std::string, std::string> uidOfFile;
    for (int i = 0; i < slices; ++i) {
        const std::string file = runtime / ("modality/" + std::to_string(i) + ".dcm");
        const std::string uid = "1.2.826.0.1.3680043.2.1143.98." + std::to_string(900000 - i);
        ASSERT_TRUE(dicomtest::WriteImage(
            {dicomtest::Kind::kUnsigned12, 8, 8, 1}, dicomtest::Syntax::kExplicit, file, [&](DcmDataset* ds) {
                ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
                ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
                ds->putAndInsertString(DCM_Modality, "CT");
                ds->putAndInsertString(DCM_PatientName, "Schicht^Anna");
                ds->putAndInsertString(DCM_PatientID, "CT1030");
                ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.98.1");
                ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.98.2");
                ds->putAndInsertString(DCM_StudyDate, "20261218");
                ds->putAndInsertString(DCM_SeriesNumber, "4");
                ds->putAndInsertString(DCM_InstanceNumber, std::to_string(i + 1).c_str());
            }));
        files.push_back(file);
        uidOfFile[file] = uid;
    }
    const std::string ini = root / "kolvanto.ini";
    const int port = kv::IniReadInt("nuroremote", "dicoms_portp", 0, ini.c_str());
    // At its own pace the watcher is far from its limit when the user stops the series.
    Start("SCTOMO", {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log")});
    ASSERT_TRUE(kvtest::PollUntil([&] { return transfer_test::PortListening(port); }, 120000)) << Output();
    std::set<std::string> acknowledged;
    const auto send = [&](std::size_t from, std::size_t to) {
        platform::ProcessOptions o;
        o.argv = {platform::FindProgram("", "storescu"), "-v", "-aet", "KVMOD", "-aec", "KVSTORE", "127.0.0.1",
                  std::to_string(port)};
        o.argv.insert(o.argv.end(), files.begin() + from, files.begin() + to);
        o.logFile = runtime / "storescu.log";
        platform::RunProcess(o, 600000);
        const std::string report = kvtest::ReadFileBytes(runtime / "storescu.log");
        for (const std::string& uid : dicomtest::AcknowledgedUids(report, uidOfFile)) acknowledged.insert(uid);
    };
    send(0, kFirst);
    ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(kFirst));
    send(kFirst, slices);
    ASSERT_EQ(static_cast<int>(acknowledged.size()), slices) << kvtest::ReadFileBytes(runtime / "storescu.log");
    ASSERT_TRUE(PostCommand(shell::kStopTomoCommand, "KOLVANTO MAIN"));
    // The series is open once its members are unpacked into its work folder.
    std::string seriesFile;
    fs::create_directories(runtime / "members");
    std::set<std::string> compiled;
    ASSERT_TRUE(kvtest::PollUntil(
        [&] {
            seriesFile = CompiledSeriesName(root / "video");
            if (seriesFile.empty() || !fs::exists(root / ("tomoin/" + seriesFile))) return false;
            fs::remove_all(runtime / "members");
            fs::create_directories(runtime / "members");
            const std::string seriesPath = root / ("video/" + seriesFile);
            if (document::UnpackCollectionFile(seriesPath.c_str(), (runtime / "members").c_str(), 0) != 1) return false;
            compiled = dicomtest::InstanceUids(runtime / "members");
            return FileCount(root / ("tomoin/" + seriesFile)) == static_cast<int>(compiled.size());
        },
        600000))
        << Output();
    const std::string told = " received image(s) are not in this series";
    const std::set<std::string> waiting = dicomtest::InstanceUids(root / "tomoin");
    EXPECT_EQ(compiled.size(), std::min<std::size_t>(slices, dicom::kTomoCollectMembers));
    std::set<std::string> kept = compiled;
    kept.insert(waiting.begin(), waiting.end());
    EXPECT_EQ(kept.size(), compiled.size() + waiting.size()) << "an image both compiled and waiting";
    EXPECT_EQ(kept, acknowledged) << kept.size() << " of " << acknowledged.size() << " acknowledged images kept";
    const std::string boxes = kvtest::ReadFileBytes(runtime / "boxes.log");
    if (waiting.empty()) {
        EXPECT_EQ(boxes.find(told), std::string::npos) << boxes;
    } else {
        EXPECT_NE(boxes.find(std::to_string(waiting.size()) + told), std::string::npos) << boxes;
    }
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
    EXPECT_EQ(program->Wait(120000), 0) << Output();
}

// The series station's orders, as a practice system writes them into the orders folder (the work
// root as installed, or a folder of its own): CR LF line ends, code page 1252, several orders one
// after the other. An order the series took leaves for good only when its patient was examined;
// every other ending lets it wait again in the order file, byte for byte as it was written.
class ProgramEndingOrderTest : public ProgramEndingTest {
protected:
    static constexpr char kOrder[] =
        "[PATDAT]\r\nKURZ=CTA1\r\nNACHNAME=Schr\xF6" "der\r\nVORNAME=Anna\r\nGEBURTSDATUM=01.03.1961\r\nSEX=W\r\n"
        "AUFTRAG=CT Thorax\r\nAccession-No=ACC777\r\n";
    static constexpr char kNextOrder[] =
        "[PATDAT]\r\nKURZ=BRN2\r\nNACHNAME=Brenner\r\nVORNAME=Karl\r\nGEBURTSDATUM=12.07.1958\r\nSEX=M\r\n"
        "AUFTRAG=CT Abdomen\r\n";

    std::string OrderFile() { return ordersFolder.empty() ? root / "auftrag.ini" : root / (ordersFolder + "/auftrag.ini"); }
    std::string OrderFileText() { return kvtest::ReadFileBytes(OrderFile()); }
    std::string Boxes() { return kvtest::ReadFileBytes(runtime / "boxes.log"); }
    // The practice system writes its order for the series station.
    void PracticeWritesTheOrder() {
        if (!ordersFolder.empty()) {
            fs::create_directories(root / ordersFolder);
            kv::IniWriteString("nuropath", "aufnpath", (root / ordersFolder).c_str(), (root / "kolvanto.ini").c_str());
        }
        kvtest::WriteFileBytes(OrderFile(), kOrder);
    }
    // SCTOMO, the boxes answered as given (by their default after that), until the series start
    // took the order and its receiver listens.
    void StartWithOrder(const std::vector<std::string>& answers = {}) {
        std::string script;
        for (const std::string& a : answers) script += a + "\n";
        kvtest::WriteFileBytes(runtime / "answers.txt", script);
        port = kv::IniReadInt("nuroremote", "dicoms_portp", 0, (root / "kolvanto.ini").c_str());
        Start("SCTOMO", {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log"),
                         "KOLVANTO_TEST_MESSAGEBOX_ANSWERS=" + (runtime / "answers.txt")});
        ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(0));
        ASSERT_TRUE(kvtest::PollUntil([&] { return transfer_test::PortListening(port); }, 120000)) << Output();
        EXPECT_NE(MainTitle(runtime.Path()).find("CT Thorax"), std::string::npos) << MainTitle(runtime.Path());
    }
    // Another patient's CT slices, acknowledged by the store service the series started.
    void SendOtherPatient(int count = 3) {
        fs::create_directories(runtime / "modality");
        std::vector<std::string> files;
        for (int i = 1; i <= count; ++i) {
            files.push_back(runtime / ("modality/dvorak" + std::to_string(i) + ".dcm"));
            ASSERT_TRUE(dicomtest::WriteImage(
                {dicomtest::Kind::kUnsigned12, 8, 8, 1}, dicomtest::Syntax::kExplicit, files.back(), [&](DcmDataset* ds) {
                    for (const auto& [tag, value] : std::vector<std::pair<DcmTagKey, std::string>>{
                             {DCM_SOPClassUID, UID_CTImageStorage}, {DCM_SpecificCharacterSet, "ISO_IR 192"},
                             {DCM_Modality, "CT"}, {DCM_PatientName, "Dvořák^Šimon"}, {DCM_PatientID, "CZ1001"},
                             {DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.97.1"},
                             {DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.97.2"}, {DCM_StudyDate, "20261218"},
                             {DCM_SeriesNumber, "1"}, {DCM_InstanceNumber, std::to_string(i)}})
                        ds->putAndInsertString(tag, value.c_str());
                }));
        }
        platform::ProcessOptions send;
        send.argv = {platform::FindProgram("", "storescu"), "-aet", "KVMOD", "-aec", "KVSTORE", "127.0.0.1",
                     std::to_string(port)};
        send.argv.insert(send.argv.end(), files.begin(), files.end());
        send.logFile = runtime / "storescu.log";
        ASSERT_EQ(platform::RunProcess(send, 120000), 0) << kvtest::ReadFileBytes(runtime / "storescu.log");
    }
    // The user's answer (the order box) was given.
    void WaitForOrderBox() {
        ASSERT_TRUE(kvtest::PollUntil([&] { return Boxes().find("another patient than the order") != std::string::npos; },
                                      120000))
            << Boxes();
    }
    // Stop-Tomo, until the order waits again as `expected`.
    void StopUntilTheOrderFileIs(const std::string& expected) {
        ASSERT_TRUE(PostCommand(shell::kStopTomoCommand, "KOLVANTO MAIN"));
        ASSERT_TRUE(kvtest::PollUntil([&] { return OrderFileText() == expected; }, 120000))
            << OrderFileText() << Output() << Boxes();
    }
    // The next start takes the order again; the logout's closing, its patient not examined, puts
    // it back byte for byte.
    void ExpectTheNextStartTakesItAgain(const std::string& left = kOrder) {
        ASSERT_NO_FATAL_FAILURE(StartWithOrder());
        EXPECT_FALSE(fs::exists(OrderFile())) << OrderFileText();
        ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
        EXPECT_EQ(program->Wait(120000), 0) << Output();
        EXPECT_EQ(OrderFileText(), left);
        EXPECT_FALSE(fs::exists(root / "proto/taken-order"));
    }

    std::string ordersFolder;  // empty: the work root, as installed
    int port = 0;
};

// (a) Stop-Tomo puts the order of a patient not examined back (the images filed under their own
// patient, the box's default No); quitting (11890 answered Yes) leaves it in the orders folder,
// which as installed is the work root.
TEST_F(ProgramEndingOrderTest, AnOrderPutBackAtStopOutlivesTheQuit) {
    PracticeWritesTheOrder();
    ASSERT_NO_FATAL_FAILURE(StartWithOrder());
    ASSERT_NO_FATAL_FAILURE(SendOtherPatient());
    ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(3));
    ASSERT_NO_FATAL_FAILURE(StopUntilTheOrderFileIs(kOrder));
    ASSERT_TRUE(kvtest::PollUntil([&] { return !CompiledSeriesName(root / "video").empty(); }, 120000));
    ASSERT_TRUE(PostCommand(shell::kQuitCommand, "KOLVANTO MAIN"));
    EXPECT_EQ(program->Wait(120000), 0) << Output();
    EXPECT_NE(Boxes().find("11890"), std::string::npos) << Boxes();
    EXPECT_EQ(OrderFileText(), kOrder);
    ExpectTheNextStartTakesItAgain();
}

// (b) The practice system wrote its next order while the series ran: the order put back waits
// behind it, and the next series start takes the practice's order alone.
TEST_F(ProgramEndingOrderTest, AnOrderPutBackBehindTheNextOrderWaitsAsItsOwn) {
    PracticeWritesTheOrder();
    ASSERT_NO_FATAL_FAILURE(StartWithOrder());
    kvtest::WriteFileBytes(OrderFile(), kNextOrder);
    ASSERT_NO_FATAL_FAILURE(SendOtherPatient());
    ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(3));
    ASSERT_NO_FATAL_FAILURE(StopUntilTheOrderFileIs(std::string(kNextOrder) + kOrder));
    ASSERT_TRUE(PostCommand(shell::kStartTomoSeriesCommand, "KOLVANTO MAIN"));
    ASSERT_TRUE(kvtest::PollUntil([&] { return MainTitle(runtime.Path()).find("CT Abdomen") != std::string::npos; }, 120000))
        << MainTitle(runtime.Path());
    EXPECT_EQ(OrderFileText(), kOrder);
    // Brenner not examined either: his order waits again behind.
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
    EXPECT_EQ(program->Wait(120000), 0) << Output();
    EXPECT_EQ(OrderFileText(), std::string(kOrder) + kNextOrder);
}

// (c) The series start took the order and the station ends before any image came: quit, or ended
// at once by another instance's start (33038, no closing).
TEST_F(ProgramEndingOrderTest, AnOrderTakenBeforeAnyImageWaitsAgainWhateverEndsTheRun) {
    for (const unsigned ending : {shell::kQuitCommand, shell::kCloseInstanceCommand}) {
        SCOPED_TRACE(ending);
        PracticeWritesTheOrder();
        ASSERT_NO_FATAL_FAILURE(StartWithOrder());
        EXPECT_FALSE(fs::exists(OrderFile()));
        ASSERT_TRUE(PostCommand(ending, "KOLVANTO MAIN"));
        EXPECT_EQ(program->Wait(120000), 0) << Output();
        if (ending == shell::kQuitCommand) {
            EXPECT_EQ(OrderFileText(), kOrder);
        }
        ExpectTheNextStartTakesItAgain();
    }
}

// (d) Killed (SIGKILL) in the middle of the series, its images another patient's: the order was
// on disk, not only in memory, and the next start takes it again.
TEST_F(ProgramEndingOrderTest, AnOrderTakenByAKilledSeriesWaitsAgain) {
    PracticeWritesTheOrder();
    ASSERT_NO_FATAL_FAILURE(StartWithOrder());
    ASSERT_NO_FATAL_FAILURE(SendOtherPatient());
    ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(3));
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGKILL), 0);
    EXPECT_NE(program->Wait(60000), platform::Process::StillActive);
    EXPECT_FALSE(fs::exists(OrderFile()));
    ExpectTheNextStartTakesItAgain();
}

// (e) Cancel in the order box sets every image aside: Stop-Tomo still ends the series, names the
// images set aside and puts the order back, here into an orders folder of its own.
TEST_F(ProgramEndingOrderTest, StopAfterCancelNamesTheImagesAndPutsTheOrderBack) {
    ordersFolder = "orders";
    PracticeWritesTheOrder();
    // The start-up's two boxes about the server folders the copy lacks come first.
    ASSERT_NO_FATAL_FAILURE(StartWithOrder({"OK", "OK", "CANCEL"}));
    ASSERT_NO_FATAL_FAILURE(SendOtherPatient());
    ASSERT_NO_FATAL_FAILURE(WaitForOrderBox());
    // The watcher judged all three: none is taken, none counted.
    const auto setAside = [&] {
        const std::string protocol = kvtest::ReadFileBytes(root / "proto/kolvanto.pro");
        int n = 0;
        for (std::size_t at = 0; (at = protocol.find("of a patient kept aside", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    ASSERT_TRUE(kvtest::PollUntil([&] { return setAside() == 3; }, 120000))
        << Boxes() << kvtest::ReadFileBytes(root / "proto/kolvanto.pro");
    ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(0));
    ASSERT_NO_FATAL_FAILURE(StopUntilTheOrderFileIs(kOrder));
    EXPECT_NE(Boxes().find("3 image(s) of Dvořák, Šimon"), std::string::npos) << Boxes();
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
    EXPECT_EQ(program->Wait(120000), 0) << Output();
    EXPECT_EQ(OrderFileText(), kOrder);
    ExpectTheNextStartTakesItAgain();
}

// More slices than a series file holds: those it cannot take wait and are told.
TEST_F(ProgramEndingLargeSeriesTest, AStopOverMoreImagesThanASeriesFileHoldsKeepsEveryImage) {
    ASSERT_NO_FATAL_FAILURE(StopASeriesOf(1030));
}

// A thin-slice CT of 1,024 slices, the series file's old bound: whole on screen and at the PACS,
// or its overflow told.
TEST_F(ProgramEndingFullSeriesTest, AStopOfAThinSliceSeriesOpensAndSendsEveryMember) {
    ASSERT_NO_FATAL_FAILURE(StopASeriesOf(1024));
}

// What holds the acknowledged images below a root: the SOP Instance UIDs of the DICOM files in
// any folder and of the members of every series file, and the pages of the receiving server's
// series files (which hold the images it showed as pages, not as DICOM objects).
struct HeldBelowRoot {
    std::set<std::string> uids;
    int seriesPages = 0;
};
HeldBelowRoot ImagesHeldBelow(const fs::path& root, const fs::path& scratch) {
    HeldBelowRoot held;
    std::error_code error;
    int unpacked = 0;
    for (const auto& e : fs::recursive_directory_iterator(root, error)) {
        if (!e.is_regular_file()) continue;
        const std::string path = e.path().string();
        const std::string head = kvtest::ReadFileBytes(path).substr(0, 7);
        if (head == "ZQDCMS\n") {
            const fs::path into = scratch / std::to_string(++unpacked);
            fs::create_directories(into);
            if (document::UnpackCollectionFile(path.c_str(), into.c_str(), 0) == 1)
                for (const std::string& uid : dicomtest::InstanceUids(into)) held.uids.insert(uid);
            continue;
        }
        DcmFileFormat file;
        OFString uid;
        if (file.loadFile(path.c_str()).good() && file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid).good()) {
            held.uids.insert(uid.c_str());
        } else if (e.path().parent_path().filename().string().rfind("video", 0) == 0 ||
                   e.path().parent_path().parent_path().filename() == "video-kept") {
            held.seriesPages += std::max(0, document::CountFilePages(path.c_str()));
        }
    }
    return held;
}

// A series the user ends with the program's own closing, answering its question with Yes (its
// default): in the middle of the series, after Stop-Tomo, or after a Stop-Tomo whose compilation
// failed (a folder in the way of the series file's temporary). Every image the modality had
// acknowledged is below the root after the closing and after the next start-up, which names
// where it set them aside; with either receiver.
class ProgramEndingClosingTest : public ProgramEndingTest {};

TEST_F(ProgramEndingClosingTest, AClosingKeepsEveryAcknowledgedImageNotArchived) {
    enum class Ending { kMidSeries, kAfterStop, kAfterFailedStop };
    struct Case {
        const char* name;
        int storeService;  // "ct_pr_st": 1 the store service, 0 the receiving server
        Ending ending;
    };
    const Case cases[] = {
        {"store service, mid-series", 1, Ending::kMidSeries},
        {"store service, after Stop-Tomo", 1, Ending::kAfterStop},
        {"store service, after a failed Stop-Tomo", 1, Ending::kAfterFailedStop},
        {"receiving server, mid-series", 0, Ending::kMidSeries},
        {"receiving server, after Stop-Tomo", 0, Ending::kAfterStop},
    };
    constexpr int kImages = 3;
    const std::string ini = root / "kolvanto.ini";
    kv::IniWriteString("nuroremote", "dicomprt_ae", "ARCHIV", ini.c_str());
    kv::IniWriteString("nuroremote", "dicomprt_port", std::to_string(transfer_test::FreePort()).c_str(), ini.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"tomoin", "tomoin-kept", "video", "video-kept"}) fs::remove_all(root / folder);
        for (const char* folder : {"modality", "held", "boxes.log"}) fs::remove_all(runtime / folder);
        kv::IniWriteString("nuroremote", "ct_pr_st", std::to_string(c.storeService).c_str(), ini.c_str());
        int port = 0;
        ASSERT_NO_FATAL_FAILURE(StartSctomoAndSend(kImages, port));
        const std::set<std::string> acknowledged = dicomtest::InstanceUids(runtime / "modality");
        ASSERT_EQ(acknowledged.size(), static_cast<std::size_t>(kImages));
        ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(kImages));
        if (c.ending == Ending::kAfterFailedStop) {
            const std::string preview = CompiledSeriesName(root / "video");
            ASSERT_FALSE(preview.empty());
            // A folder that holds a file cannot be removed to make room for the temporary.
            fs::create_directories(root / ("video/" + preview + ".part"));
            kvtest::WriteFileBytes(root / ("video/" + preview + ".part/in-the-way"), "x");
        }
        // The quit waits behind Stop-Tomo, which runs to its end (its boxes answered) first.
        if (c.ending != Ending::kMidSeries) {
            ASSERT_TRUE(PostCommand(shell::kStopTomoCommand, "KOLVANTO MAIN"));
        }
        ASSERT_TRUE(PostCommand(shell::kQuitCommand, "KOLVANTO MAIN"));
        EXPECT_EQ(program->Wait(120000), 0) << Output();
        const std::string question = kvtest::ReadFileBytes(runtime / "boxes.log");
        if (c.ending == Ending::kAfterFailedStop) {
            EXPECT_NE(question.find("11000"), std::string::npos) << question;
        }
        EXPECT_NE(question.find("11890"), std::string::npos) << question;
        EXPECT_NE(question.find("are kept"), std::string::npos) << question;
        for (const char* when : {"after the closing", "after the next start"}) {
            SCOPED_TRACE(when);
            if (std::string(when) != "after the closing") {
                Start("SCTOMO", {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log")});
                ASSERT_NO_FATAL_FAILURE(WaitForSeriesCount(0));
                const std::string boxes = kvtest::ReadFileBytes(runtime / "boxes.log");
                EXPECT_NE(boxes.find("-kept"), std::string::npos) << boxes;
            }
            fs::remove_all(runtime / "held");
            const HeldBelowRoot held = ImagesHeldBelow(root.Path(), runtime / "held");
            for (const std::string& uid : held.uids) EXPECT_TRUE(acknowledged.count(uid)) << uid;
            EXPECT_EQ(static_cast<int>(held.uids.size()) + held.seriesPages, kImages);
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
        EXPECT_EQ(program->Wait(120000), 0) << Output();
    }
}

// The start-up resends the images waiting in "picout" to the DICOM store peer; the logout's
// SIGTERM ends the resend between two files: what went is gone from "picout", the rest waits
// there for the next start, and the program ends as by its own closing.
TEST_F(ProgramEndingTest, SigtermDuringTheStartupResendEndsItBetweenTwoFiles) {
    constexpr int kImages = 60;
    ASSERT_EQ(WriteStills(root / "picout", kImages).size(), static_cast<std::size_t>(kImages));
    transfer_test::Peer pacs;
    fs::create_directories(runtime / "pacs");
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs, runtime / "pacs"));
    const std::string ini = root / "kolvanto.ini";
    for (const auto& [section, key, value] :
         {std::tuple{"Mode", "dcm_only", std::string("1")}, {"nuroremote", "dicoms_aeu", std::string("KVSCU")},
          {"nuroremote", "dicoms_acu", std::string("KVSCP")}, {"nuroremote", "dicoms_ipu", std::string("127.0.0.1")},
          {"nuroremote", "dicoms_portu", std::to_string(pacs.port)}})
        kv::IniWriteString(section, key, value.c_str(), ini.c_str());
    Start("WROENTX", {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log")});
    ASSERT_TRUE(kvtest::PollUntil([&] { return FileCount(runtime / "pacs") > 0; }, 120000))
        << Output() << kvtest::ReadFileBytes(runtime / "boxes.log");
    ASSERT_EQ(::kill(static_cast<pid_t>(program->Pid()), SIGTERM), 0);
    EXPECT_EQ(program->Wait(120000), 0) << Output();
    const int waiting = FileCount(root / "picout"), sent = FileCount(runtime / "pacs");
    EXPECT_GT(waiting, 0);
    EXPECT_EQ(waiting + sent, kImages);
}

// Only what a run that ended left: a service a running instance (this one) started, a process
// of the name nobody recorded, and a process of another program that a line of the record names
// (a shell running a job: neither it nor its group is the program's), stay.
TEST(ServicesOfEndedRuns, AreEndedAndNothingElse) {
    const std::string storescp = platform::FindProgram("", "storescp");
    if (storescp.empty()) GTEST_SKIP() << "storescp is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The run that ends is a child that runs this test again up to its end: it takes the
    // parent's root from the environment.
    std::optional<kvtest::TempFolder> own;
    const char* inherited = std::getenv("KV_TEST_ENDED_RUN_ROOT");
    const std::string root = inherited ? inherited : own.emplace().Path();
    kvtest::ScopedEnv share("KV_TEST_ENDED_RUN_ROOT", root.c_str());
    const std::string savedCurrent = platform::CurrentFolder();
    shell::SetRootFolder(root);
    platform::SetCurrentFolder(root);
    fs::create_directories(root + "/proto");
    auto options = [&](bool recorded) {
        platform::ProcessOptions o;
        o.argv = {storescp, "--aetitle", "KVTEST", std::to_string(transfer_test::FreePort())};
        if (recorded) o.recordFile = dicom_services::ServiceRecordFile();
        return o;
    };
    platform::ProcessOptions job;
    job.argv = {"/bin/sh", "-c", "sleep 300 & wait"};
    job.recordFile = dicom_services::ServiceRecordFile();
    EXPECT_EXIT(
        {
            platform::Process service;
            platform::Process shell;
            if (!service.Start(options(true))) platform::ExitProcess(1);
            if (!shell.Start(job)) platform::ExitProcess(1);
            platform::ExitProcess(0);
        },
        testing::ExitedWithCode(0), "");
    const std::vector<long> left = platform::StartedProcessesNamed("storescp", dicom_services::ServiceRecordFile());
    ASSERT_EQ(left.size(), 1u);
    long jobPid = 0;
    for (long pid : RecordedIds(dicom_services::ServiceRecordFile()))
        if (pid != left[0]) jobPid = pid;
    ASSERT_GT(jobPid, 0);
    struct EndJob {
        long pid;
        ~EndJob() { ::kill(-static_cast<pid_t>(pid), SIGKILL); }
    } endJob{jobPid};

    platform::Process held, stranger;
    ASSERT_TRUE(held.Start(options(true)));
    ASSERT_TRUE(stranger.Start(options(false)));
    EXPECT_EQ(dicom_services::EndServicesOfEndedRuns(), 1);
    EXPECT_FALSE(Running(left[0]));
    EXPECT_TRUE(held.Running());
    EXPECT_TRUE(stranger.Running());
    EXPECT_TRUE(Running(jobPid));
    EXPECT_NE(kvtest::ReadFileBytes(root + "/proto/kolvanto.pro").find("left running by an earlier run, ended"),
              std::string::npos);
    EXPECT_EQ(dicom_services::EndServicesOfEndedRuns(), 0);
    held.Terminate(2000);
    stranger.Terminate(2000);
    platform::SetCurrentFolder(savedCurrent);
    shell::SetRootFolder("");
}

}  // namespace
