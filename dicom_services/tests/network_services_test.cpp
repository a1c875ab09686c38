#include "dicom_services/network_services.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "context/patient_context.h"
#include "document/tests/record_fixture.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/scu.h"
#include "base/suffix_block.h"
#include "dicom/dicom_load.h"
#include "dicom/dicom_whole.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom_services/tomo_watch.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/test_seams.h"
#include "platform/whole_file.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "transfer/tests/transfer_peers.h"
#include "xray/cr_fetch.h"

namespace {

namespace fs = std::filesystem;
using dicom_services::ServiceSlot;

std::vector<unsigned> SentCommands;
int ClosedFrames = 0;

using transfer_test::FreePort;

// Waits (bounded) until the service listens on the port.
bool Listening(int port) {
    for (int i = 0; i < 300; ++i) {
        if (transfer_test::PortListening(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int RunTool(std::vector<std::string> argv) {
    platform::ProcessOptions o;
    o.argv = std::move(argv);
    return platform::RunProcess(o, 60000);
}

// Boxes shown from any thread (a watcher's among them), answered OK.
class ToldBoxes {
public:
    ToldBoxes() {
        previous_ = platform::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
            return platform::IDOK;
        });
    }
    ~ToldBoxes() { platform::SetMessageBoxHandler(previous_); }
    std::vector<std::string> Texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    // Waits (bounded generously) until that many boxes were shown.
    bool WaitFor(std::size_t count) {
        return kvtest::PollUntil([this, count] { return Texts().size() >= count; }, 120000);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
    platform::MessageBoxHandler previous_;
};

class NetworkServicesTest : public dicomtest::DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        shell::SetRootFolder(root.Path());
        fs::create_directories(root / "tomoin");
        fs::create_directories(root / "wlist");
        fs::create_directories(programs);
        platform::SetProgramFolder(programs);
        shell::WorklistSettings = {};
        // A store service without a port is not started; the stand-ins take none.
        shell::RemoteNodes.storePort = 11112;
        shell::DebugOutput = 0;
        SentCommands.clear();
        ClosedFrames = 0;
        shell::FrameCommandSink sink;
        sink.send = [](unsigned id, platform::LPARAM) { SentCommands.push_back(id); };
        sink.post = [](unsigned id, platform::LPARAM) { SentCommands.push_back(id); };
        sink.close = [](bool) { ++ClosedFrames; };
        shell::BindFrameCommandSink(sink);
    }
    void TearDown() override {
        for (int i = 0; i < dicom_services::kServiceSlotCount; ++i) dicom_services::EndService(static_cast<ServiceSlot>(i));
        shell::BindFrameCommandSink({});
        shell::ResetToolWindows();
        shell::WorklistSettings = {};
        shell::DebugOutput = 0;
        DicomTest::TearDown();
        shell::SetRootFolder("");
    }
    // A stand-in service in the program folder: writes its arguments, one a line, beside
    // itself, then waits (or ends at once with the exit code given). The file is written aside,
    // under a name of its own process, and renamed: once it is there, it is whole, also while a
    // stand-in that was ended is still renaming its own.
    void StubService(const std::string& name, int exitCode = -1) {
        const std::string path = programs + "/" + name;
        const std::string tail = exitCode < 0 ? "exec sleep 60\n" : "exit " + std::to_string(exitCode) + "\n";
        kvtest::WriteFileBytes(path,
                               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.$$\" && mv \"$0.args.$$\" "
                               "\"$0.args\"\n" +
                                   tail);
        fs::permissions(path, fs::perms::owner_all);
    }
    std::vector<std::string> StubArguments(const std::string& name) {
        const std::string file = programs + "/" + name + ".args";
        kvtest::WaitForFile(file);
        std::vector<std::string> lines;
        std::string all = kvtest::ReadFileBytes(file), line;
        for (char c : all) {
            if (c != '\n') line += c;
            else lines.push_back(std::exchange(line, {}));
        }
        return lines;
    }
    bool Held(ServiceSlot slot) {
        auto& p = dicom_services::ServiceProcess(slot);
        return p && p->Running();
    }
    std::string Protocol() { return kvtest::ReadFileBytes(root / "proto/kolvanto.pro"); }
    // Runs the program's command 11043 through the bus, as the main frame does.
    void Command11043() {
        const shell::CommandCall call{shell::kServiceStartCommand, shell::kServiceStartCommand, 0};
        const shell::CommandArmEntry* arm = shell::FindCommandArm(shell::kServiceStartCommand);
        ASSERT_TRUE(arm);
        arm->arm(call);
    }

    // A CR image as a modality sends it.
    std::string SentFile() {
        const std::string path = root / "sent.dcm";
        EXPECT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, path, [](DcmDataset* ds) {
            ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
            ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.7.1");
            ds->putAndInsertString(DCM_Modality, "CR");
        }));
        return path;
    }

    // The receiving server started at a tenth of its times, while this process keeps its own pace.
    int StartImageServerAtATenthOfItsTimes() { return StartImageServerFaster(10); }
    // The receiving server started at 1/scale of its times.
    int StartImageServerFaster(int scale) {
        platform::TimeScale();
        const kvtest::ScopedEnv faster(platform::TestSeamName(platform::TestSeam::TimeScale),
                                       std::to_string(scale).c_str());
        return StartRealReceiver(ServiceSlot::ImageServer);
    }

    // The real receiver of the slot (storescp or tcpsrv, as "ct_pr_st" chooses it) started by the
    // program's own start on the port given, or a free one; the port, 0 when it does not listen.
    int StartRealReceiver(ServiceSlot slot, int port = 0) {
        platform::SetProgramFolder(kvtest::InstallFolder());
        if (!fs::exists(root / "srv.cfg")) fs::copy_file(kvtest::InstallFolder() + "/srv.cfg", root / "srv.cfg");
        fs::remove_all(root / "tomoin");
        fs::create_directories(root / "tomoin");
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = shell::kSubModeRegistrationTool;
        std::strcpy(shell::RemoteNodes.storeTitle, "KVSTORE");
        std::strcpy(shell::RemoteNodes.printTitle, "ARCHIV");
        const bool store = slot == ServiceSlot::Store;
        shell::RemoteNodes.ctPrintStack = store ? 1 : 0;
        if (port == 0) port = FreePort();
        (store ? shell::RemoteNodes.storePort : shell::RemoteNodes.printPort) = static_cast<std::uint16_t>(port);
        dicom_services::RunServiceStartCommand();
        return Held(slot) && Listening(port) ? port : 0;
    }
    static const char* ReceiverTitle(ServiceSlot slot) { return slot == ServiceSlot::Store ? "KVSTORE" : "ARCHIV"; }
    std::string ReceiverLog(ServiceSlot slot) {
        return kvtest::ReadFileBytes(root / (std::string("proto/") + dicom_services::ServiceName(slot) + ".log"));
    }
    // Each real receiver in turn, started on a free port, serves `serve(slot, port)` and is ended
    // after it; the test is skipped where storescp or storescu is not installed.
    template <class Serve>
    void ServeWithEachRealReceiver(const Serve& serve) {
        for (const char* tool : {"storescp", "storescu"})
            if (platform::FindProgram("", tool).empty()) GTEST_SKIP() << tool << " is not installed";
        for (ServiceSlot slot : {ServiceSlot::Store, ServiceSlot::ImageServer}) {
            SCOPED_TRACE(dicom_services::ServiceName(slot));
            const int port = StartRealReceiver(slot);
            ASSERT_NE(port, 0) << ReceiverLog(slot);
            serve(slot, port);
            if (HasFatalFailure()) return;
            dicom_services::EndReceivingServices();
        }
    }
    // A CR image of size x size 16-bit pixels.
    static bool CrImage(const std::string& path, const std::string& uid, int size) {
        return dicomtest::WriteImage({dicomtest::Kind::kUnsigned16, size, size}, dicomtest::Syntax::kExplicit, path,
                                     [&uid](DcmDataset* ds) {
                                         ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
                                         ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
                                         ds->putAndInsertString(DCM_Modality, "CR");
                                     });
    }
    // CR images of 512 x 512 16-bit pixels, each an instance of its own.
    std::vector<std::string> CrImages(const std::string& name, int count) {
        std::vector<std::string> files;
        for (int i = 1; i <= count; ++i) {
            files.push_back(root / (name + std::to_string(i) + ".dcm"));
            const std::string uid = "1.2.826.0.1.3680043.2.1143.8." + std::to_string(++instances);
            EXPECT_TRUE(CrImage(files.back(), uid, 512));
        }
        return files;
    }
    // storescu from 127.0.0.1 as a modality sends, giving up after 5 s in any phase; its exit
    // code, its output in "storescu.log".
    platform::ProcessOptions Sender(int port, const char* title, const std::vector<std::string>& files) {
        platform::ProcessOptions o;
        // A real sender's times: a sender kept out fails by them; a busy machine does not.
        o.argv = {"storescu", "-to", "30", "-ta", "30", "-td", "30", "-aec", title, "127.0.0.1", std::to_string(port)};
        o.argv.insert(o.argv.end(), files.begin(), files.end());
        o.logFile = root / "storescu.log";
        return o;
    }
    int Send(int port, const char* title, const std::vector<std::string>& files) {
        return platform::RunProcess(Sender(port, title, files), 180000);
    }

    // A death test's child runs the test again in a folder of its own: the root and the program
    // folder of the parent are handed down, so that the parent sees what the child left.
    void ShareRootWithDeathTestChild() {
        const char* inherited = std::getenv("KV_TEST_SERVICES_ROOT");
        const std::string shared = inherited ? inherited : root.Path();
        shareRoot = std::make_unique<kvtest::ScopedEnv>("KV_TEST_SERVICES_ROOT", shared.c_str());
        shell::SetRootFolder(shared);
        platform::SetCurrentFolder(shared);
        programs = shared + "/programs";
        platform::SetProgramFolder(programs);
    }

    std::string programs = root / "programs";
    std::unique_ptr<kvtest::ScopedEnv> shareRoot;
    int instances = 0;
};

// ---- the argument vectors -------------------------------------------------------------------

TEST_F(NetworkServicesTest, ArgumentVectors) {
    const std::string tomoin = platform::NativePath(root / "tomoin");
    const std::string wlist = platform::NativePath(root / "wlist");
    struct Case {
        const char* what;
        ServiceSlot slot;
        int verbose, noNewVr, noReject;
        std::vector<std::string> expected;
    };
    std::strcpy(shell::RemoteNodes.storeTitle, "STORE");
    shell::RemoteNodes.storePort = 104;
    shell::WorklistSettings.ownPort = 104;
    const Case cases[] = {
        {"store, verbose", ServiceSlot::Store, 1, 0, 0,
         {"P", "--fork", "104", "-od", tomoin, "-pm", "+te", "+g", "-up", "-v", "-d", "-aet", "STORE"}},
        {"store", ServiceSlot::Store, 0, 0, 0, {"P", "--fork", "104", "-od", tomoin, "-pm", "+te", "+g", "-up", "-aet", "STORE"}},
        {"worklist", ServiceSlot::Worklist, 0, 0, 0, {"P", "-dfp", wlist, "104", "-csk", "--no-fail"}},
        {"worklist, both flags, verbose", ServiceSlot::Worklist, 1, 1, 1,
         {"P", "-v", "-d", "-dfp", wlist, "104", "-csk", "-u", "--no-fail", "--disable-file-reject"}},
        {"receiving server, verbose", ServiceSlot::ImageServer, 1, 0, 0,
         {"P", "-v", "-d", "-c", "srv.cfg", "-p", "1024", "-aet", "ARCHIV", "-dp", tomoin}},
    };
    for (const Case& c : cases) {
        shell::DebugOutput = c.verbose;
        shell::WorklistSettings.noNewVr = c.noNewVr;
        shell::WorklistSettings.noReject = c.noReject;
        EXPECT_EQ(dicom_services::ServiceArguments(c.slot, "P"), c.expected) << c.what;
    }
    // A title is one argument, whatever it holds.
    std::strcpy(shell::RemoteNodes.storeTitle, "A B;$(x)");
    shell::DebugOutput = 0;
    EXPECT_EQ(dicom_services::ServiceArguments(ServiceSlot::Store, "P").back(), "A B;$(x)");
}

// ---- command 11043 --------------------------------------------------------------------------

TEST_F(NetworkServicesTest, ServiceStartCommandTable) {
    StubService("wlmscpfs");
    StubService("storescp");
    StubService("tcpsrv");
    dicom_services::RegisterServiceCommandArms();
    struct Case {
        const char* what;
        int mode, subMode, storeExternal, ctPrintStack;
        bool worklist, store, imageServer;
    };
    const Case cases[] = {
        {"sub-mode 1 starts nothing", 3, 1, 0, 1, false, false, false},
        {"sub-mode 2: the store service", 3, 2, 0, 1, false, true, false},
        {"sub-mode 4: worklist and store", 3, 4, 0, 1, true, true, false},
        {"sub-mode 4 with the receiving server", 6, 4, 0, 0, true, false, true},
        {"sub-mode 6: the worklist alone", 3, 6, 1, 1, true, false, false},
        {"another mode starts nothing", 7, 4, 0, 1, false, false, false},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < dicom_services::kServiceSlotCount; ++i) dicom_services::EndService(static_cast<ServiceSlot>(i));
        SentCommands.clear();
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        shell::RemoteNodes.storeExternal = c.storeExternal;
        shell::RemoteNodes.ctPrintStack = c.ctPrintStack;
        Command11043();
        EXPECT_EQ(Held(ServiceSlot::Worklist), c.worklist) << c.what;
        EXPECT_EQ(Held(ServiceSlot::Store), c.store) << c.what;
        EXPECT_EQ(Held(ServiceSlot::ImageServer), c.imageServer) << c.what;
        EXPECT_EQ(SentCommands, std::vector<unsigned>{shell::kXrayStationCommand}) << c.what;
    }
    // With no title the lock file lies in wlist itself.
    EXPECT_TRUE(fs::exists(root / "wlist/lockfile"));

    // A repeated 11043 ends what the first started and starts fresh ones.
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    shell::RemoteNodes.storeExternal = 0;
    shell::RemoteNodes.ctPrintStack = 1;
    std::strcpy(shell::WorklistSettings.ownTitle, "KVWL");
    Command11043();
    const long firstWorklist = dicom_services::ServiceProcess(ServiceSlot::Worklist)->Pid();
    const long firstStore = dicom_services::ServiceProcess(ServiceSlot::Store)->Pid();
    Command11043();
    EXPECT_NE(dicom_services::ServiceProcess(ServiceSlot::Worklist)->Pid(), firstWorklist);
    EXPECT_NE(dicom_services::ServiceProcess(ServiceSlot::Store)->Pid(), firstStore);
    EXPECT_TRUE(platform::ProcessProgramFile(firstWorklist).empty());
    EXPECT_TRUE(platform::ProcessProgramFile(firstStore).empty());
    EXPECT_TRUE(fs::exists(root / "wlist/KVWL/lockfile"));
    // Both running services, and only they, are recorded.
    const std::string record = kvtest::ReadFileBytes(dicom_services::ServiceRecordFile());
    EXPECT_NE(record.find(std::to_string(dicom_services::ServiceProcess(ServiceSlot::Store)->Pid()) + " "), std::string::npos);
    EXPECT_EQ(record.find(std::to_string(firstStore) + " "), std::string::npos);
    std::vector<std::string> expected = dicom_services::ServiceArguments(ServiceSlot::Worklist, "");
    expected.erase(expected.begin());
    EXPECT_EQ(StubArguments("wlmscpfs"), expected);
}

// Ending says how many service processes it ended: none for a service that is not running,
// that ended on its own, or that another program started (which keeps running).
TEST_F(NetworkServicesTest, EndingReportsTheProcessesItEnded) {
    // A program named as the store service that stays what it was started as.
    const std::string storescp = programs + "/storescp";
    fs::copy_file(platform::FindProgram("", "sleep"), storescp);
    StubService("wlmscpfs");
    StubService("tcpsrv", 3);
    EXPECT_EQ(dicom_services::EndService(ServiceSlot::Store), 0);

    platform::ProcessOptions foreign;
    foreign.argv = {storescp, "60"};
    platform::Process other;
    ASSERT_TRUE(other.Start(foreign));
    EXPECT_EQ(dicom_services::EndService(ServiceSlot::Store), 0);
    EXPECT_EQ(dicom_services::EndReceivingServices(), 0);
    EXPECT_TRUE(other.Running());

    // Held, one that ended by itself and one that runs.
    ToldBoxes told;
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    shell::RemoteNodes.ctPrintStack = 0;
    dicom_services::RunServiceStartCommand();
    ASSERT_TRUE(dicom_services::ServiceProcess(ServiceSlot::ImageServer));
    EXPECT_TRUE(kvtest::PollUntil([this] { return !Held(ServiceSlot::ImageServer); }, 60000));
    EXPECT_EQ(dicom_services::EndService(ServiceSlot::ImageServer), 0);
    EXPECT_FALSE(dicom_services::ServiceProcess(ServiceSlot::ImageServer));
    ASSERT_TRUE(Held(ServiceSlot::Worklist));
    const long worklist = dicom_services::ServiceProcess(ServiceSlot::Worklist)->Pid();
    EXPECT_EQ(dicom_services::EndService(ServiceSlot::Worklist), 1);
    EXPECT_TRUE(platform::ProcessProgramFile(worklist).empty());
    EXPECT_EQ(dicom_services::EndService(ServiceSlot::Worklist), 0);

    // Not held but recorded: a service an earlier run left, ended at the closing.
    platform::ProcessOptions earlier;
    earlier.argv = {storescp, "60"};
    earlier.recordFile = dicom_services::ServiceRecordFile();
    platform::Process leftOver;
    ASSERT_TRUE(leftOver.Start(earlier));
    shell::RemoteNodes.storeExternal = 0;
    EXPECT_EQ(dicom_services::EndServicesAtClosing(), 1);
    EXPECT_FALSE(leftOver.Running());
    EXPECT_EQ(dicom_services::EndServicesAtClosing(), 0);
    EXPECT_TRUE(other.Running());
    other.Terminate(2000);
}

TEST_F(NetworkServicesTest, AWorklistTitleLeavingItsFolderIsAFolderFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ShareRootWithDeathTestChild();
    StubService("wlmscpfs");
    // A name of its own, so that nothing else in the shared parent folder can stand there.
    const std::string escaped = fs::path(root.Path()).filename().string() + "-escaped";
    std::snprintf(shell::WorklistSettings.ownTitle, sizeof shell::WorklistSettings.ownTitle, "../../%s", escaped.c_str());
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    EXPECT_EXIT(dicom_services::RunServiceStartCommand(), testing::ExitedWithCode(1), "");
    EXPECT_FALSE(fs::exists(fs::path(root.Path()).parent_path() / escaped));
    EXPECT_FALSE(fs::exists(programs + "/wlmscpfs.args"));
}

// A failed start ends the services this run started, then the program with exit code 1.
TEST_F(NetworkServicesTest, AFailedStartEndsTheStartedServicesAndExitsWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ShareRootWithDeathTestChild();
    StubService("wlmscpfs");
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    shell::RemoteNodes.ctPrintStack = 0;  // the receiving server, which is missing
    EXPECT_EXIT(dicom_services::RunServiceStartCommand(), testing::ExitedWithCode(1), "");
    // The worklist service was started (its log opened for it) before the receiving server
    // failed; it may be ended before it came to run.
    EXPECT_TRUE(fs::exists(root / "proto/wlmscpfs.log"));
    EXPECT_NE(Protocol().find("tcpsrv: program not found"), std::string::npos) << Protocol();
    EXPECT_TRUE(platform::StartedProcessesNamed("wlmscpfs", dicom_services::ServiceRecordFile()).empty());
    EXPECT_TRUE(platform::StartedProcessesNamed("sh", dicom_services::ServiceRecordFile()).empty());
}

// ---- the series start and 11044 --------------------------------------------------------------

TEST_F(NetworkServicesTest, SeriesStartWritesTheDataSetFirstAndStopsWhenItFails) {
    StubService("wlmscpfs");
    StubService("storescp");
    shell::OperatingMode = shell::kModeTomography;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    std::vector<std::string> order;
    dicom_services::StartSeriesServices([&order] { order.push_back("dataset"); return -1; }, [&order] { order.push_back("watcher"); });
    EXPECT_EQ(order, std::vector<std::string>{"dataset"});
    EXPECT_EQ(ClosedFrames, 1);
    EXPECT_NE(BoxTexts().find("11871"), std::string::npos) << BoxTexts();
    EXPECT_FALSE(dicom_services::ServiceProcess(ServiceSlot::Worklist));

    order.clear();
    dicom_services::StartSeriesServices([&order] { order.push_back("dataset"); return 0; }, [&order] { order.push_back("watcher"); });
    EXPECT_EQ(order, (std::vector<std::string>{"dataset", "watcher"}));
    EXPECT_TRUE(Held(ServiceSlot::Worklist));
    EXPECT_TRUE(Held(ServiceSlot::Store));
    dicom_services::EndReceivingServices();
    EXPECT_FALSE(dicom_services::ServiceProcess(ServiceSlot::Store));
    EXPECT_TRUE(Held(ServiceSlot::Worklist));

    // Sub-mode 2 of the tomography mode writes no data set.
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    order.clear();
    dicom_services::StartSeriesServices([&order] { order.push_back("dataset"); return 0; }, [&order] { order.push_back("watcher"); });
    EXPECT_EQ(order, std::vector<std::string>{"watcher"});
}

TEST_F(NetworkServicesTest, WaitForDicomImagesRestoresThePatientAndShowsTheScannerWait) {
    bool shown = false;
    shell::BindToolWindow("CDCMMulti", [&shown] { return shown = true; }, [] {});
    std::strcpy(context::SavedPatientContext.surname, "Muster");
    shell::OperatingSubMode = shell::kSubModeWorklist;
    dicom_services::RunWaitForDicomImagesCommand();
    EXPECT_STREQ(context::PatientContext.surname, "Muster");
    EXPECT_TRUE(shown);
    // The fetch thread waits for the image; it ends on the stop flag.
    EXPECT_EQ(xray::CrFetchState.running.load(), 1);
    EXPECT_TRUE(xray::StopCrDatabaseFetch());
}

// ---- real peers on loopback -----------------------------------------------------------------

// The worklist service answers a C-ECHO on its port, the store service receives storescu's file
// into "tomoin"; both are recorded, and the closing ends them and their record.
TEST_F(NetworkServicesTest, RealWorklistAndStoreServices) {
    for (const char* tool : {"wlmscpfs", "storescp", "storescu", "echoscu"})
        if (platform::FindProgram("", tool).empty()) GTEST_SKIP() << tool << " is not installed";
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    shell::RemoteNodes.ctPrintStack = 1;
    std::strcpy(shell::WorklistSettings.ownTitle, "KVWL");
    shell::WorklistSettings.ownPort = static_cast<std::uint16_t>(FreePort());
    std::strcpy(shell::RemoteNodes.storeTitle, "KVSTORE");
    shell::RemoteNodes.storePort = static_cast<std::uint16_t>(FreePort());
    dicom_services::RunServiceStartCommand();
    ASSERT_TRUE(Held(ServiceSlot::Worklist)) << Protocol();
    ASSERT_TRUE(Held(ServiceSlot::Store)) << Protocol();
    const std::string wlPort = std::to_string(shell::WorklistSettings.ownPort);
    const std::string storePort = std::to_string(shell::RemoteNodes.storePort);
    ASSERT_TRUE(Listening(shell::WorklistSettings.ownPort));
    EXPECT_EQ(RunTool({"echoscu", "-aec", "KVWL", "127.0.0.1", wlPort}), 0);

    const std::string file = SentFile();
    ASSERT_TRUE(Listening(shell::RemoteNodes.storePort));
    EXPECT_EQ(RunTool({"storescu", "-aec", "KVSTORE", "127.0.0.1", storePort, file}), 0);
    int received = 0;
    for (const auto& e : fs::directory_iterator(root / "tomoin")) received += e.is_regular_file();
    EXPECT_EQ(received, 1);

    const long worklistPid = dicom_services::ServiceProcess(ServiceSlot::Worklist)->Pid();
    EXPECT_NE(kvtest::ReadFileBytes(dicom_services::ServiceRecordFile()).find(std::to_string(worklistPid) + " "),
              std::string::npos);
    dicom_services::EndServicesAtClosing();
    EXPECT_FALSE(dicom_services::ServiceProcess(ServiceSlot::Worklist));
    EXPECT_FALSE(fs::exists(dicom_services::ServiceRecordFile()));
}

// Without its AE title the worklist service serves "wlist" itself, which no called title names: it
// is started all the same, and the protocol names the setting, as every modality is refused.
TEST_F(NetworkServicesTest, AWorklistServiceWithoutItsTitleIsNamedInTheProtocol) {
    for (const char* tool : {"wlmscpfs", "echoscu"})
        if (platform::FindProgram("", tool).empty()) GTEST_SKIP() << tool << " is not installed";
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    shell::RemoteNodes.storeExternal = 1;
    for (const char* title : {"", "KVWL"}) {
        SCOPED_TRACE(title);
        std::strcpy(shell::WorklistSettings.ownTitle, title);
        shell::WorklistSettings.ownPort = static_cast<std::uint16_t>(FreePort());
        const std::size_t before = Protocol().size();
        dicom_services::RunServiceStartCommand();
        ASSERT_TRUE(Held(ServiceSlot::Worklist)) << Protocol();
        ASSERT_TRUE(Listening(shell::WorklistSettings.ownPort));
        const bool told = Protocol().find("\"dicomw_acp\"", before) != std::string::npos;
        EXPECT_EQ(told, !title[0]) << Protocol();
        const std::string port = std::to_string(shell::WorklistSettings.ownPort);
        EXPECT_EQ(RunTool({"echoscu", "-aec", "KVWL", "127.0.0.1", port}) == 0, title[0] != 0);
        dicom_services::EndService(ServiceSlot::Worklist);
    }
}

// The receiving server stand-in receives storescu's file into "tomoin", under its final name
// only.
TEST_F(NetworkServicesTest, RealReceivingServer) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "storescu is not installed";
    platform::SetProgramFolder(kvtest::InstallFolder());
    ASSERT_FALSE(platform::FindProgram(kvtest::InstallFolder(), "tcpsrv").empty());
    fs::copy_file(kvtest::InstallFolder() + "/srv.cfg", root / "srv.cfg");
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    shell::RemoteNodes.ctPrintStack = 0;
    shell::RemoteNodes.printPort = static_cast<std::uint16_t>(FreePort());
    shell::DebugOutput = 1;
    dicom_services::RunServiceStartCommand();
    ASSERT_TRUE(Held(ServiceSlot::ImageServer)) << kvtest::ReadFileBytes(root / "proto/tcpsrv.log");
    ASSERT_TRUE(Listening(shell::RemoteNodes.printPort));
    const std::string file = SentFile();
    EXPECT_EQ(RunTool({"storescu", "-aec", "ARCHIV", "127.0.0.1", std::to_string(shell::RemoteNodes.printPort), file}), 0)
        << kvtest::ReadFileBytes(root / "proto/tcpsrv.log");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "tomoin"))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u) << kvtest::ReadFileBytes(root / "proto/tcpsrv.log");
    dicom_services::EndReceivingServices();
    EXPECT_FALSE(dicom_services::ServiceProcess(ServiceSlot::ImageServer));
}

// Eight senders at once, while a ninth holds an association open, are all served by the
// receiver listening on the port: none waits for another to end.
void EightSendersAtOnce(int port, const char* title, const std::string& folder, const std::string& log) {
    std::vector<std::string> files;
    for (int i = 1; i <= 8; ++i) {
        files.push_back(folder + "/sent" + std::to_string(i) + ".dcm");
        const std::string uid = "1.2.826.0.1.3680043.2.1143.7." + std::to_string(i);
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, files.back(), [&uid](DcmDataset* ds) {
            ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
            ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
            ds->putAndInsertString(DCM_Modality, "CR");
        }));
    }
    DcmSCU holder;
    holder.setPeerHostName("127.0.0.1");
    holder.setPeerPort(static_cast<Uint16>(port));
    holder.setPeerAETitle(title);
    holder.setAETitle("HOLDER");
    holder.setACSETimeout(10);
    holder.addPresentationContext(UID_VerificationSOPClass, {UID_LittleEndianImplicitTransferSyntax});
    ASSERT_TRUE(holder.initNetwork().good());
    ASSERT_TRUE(holder.negotiateAssociation().good()) << kvtest::ReadFileBytes(log);
    std::vector<std::unique_ptr<platform::Process>> senders;
    for (int i = 0; i < 8; ++i) {
        platform::ProcessOptions o;
        o.argv = {"storescu", "-to", "10", "-ta", "10", "-td", "10", "-aec", title, "127.0.0.1", std::to_string(port),
                  files[static_cast<std::size_t>(i)]};
        senders.push_back(std::make_unique<platform::Process>());
        ASSERT_TRUE(senders.back()->Start(o));
    }
    for (std::size_t i = 0; i < senders.size(); ++i)
        EXPECT_EQ(senders[i]->Wait(40000), 0) << "sender " << i + 1 << "\n" << kvtest::ReadFileBytes(log);
    holder.releaseAssociation();
}

TEST_F(NetworkServicesTest, EachReceiverServesSendersAtOnce) {
    for (const char* tool : {"storescp", "storescu"})
        if (platform::FindProgram("", tool).empty()) GTEST_SKIP() << tool << " is not installed";
    platform::SetProgramFolder(kvtest::InstallFolder());
    fs::copy_file(kvtest::InstallFolder() + "/srv.cfg", root / "srv.cfg");
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    std::strcpy(shell::RemoteNodes.storeTitle, "KVSTORE");
    std::strcpy(shell::RemoteNodes.printTitle, "ARCHIV");
    for (int ctPrintStack : {1, 0}) {
        SCOPED_TRACE(ctPrintStack ? "storescp" : "tcpsrv");
        fs::remove_all(root / "tomoin");
        fs::create_directories(root / "tomoin");
        shell::RemoteNodes.ctPrintStack = ctPrintStack;
        const int port = FreePort();
        (ctPrintStack ? shell::RemoteNodes.storePort : shell::RemoteNodes.printPort) = static_cast<std::uint16_t>(port);
        const ServiceSlot slot = ctPrintStack ? ServiceSlot::Store : ServiceSlot::ImageServer;
        const std::string log = root / (std::string("proto/") + dicom_services::ServiceName(slot) + ".log");
        dicom_services::RunServiceStartCommand();
        ASSERT_TRUE(Held(slot)) << kvtest::ReadFileBytes(log);
        ASSERT_TRUE(Listening(port));
        EightSendersAtOnce(port, ctPrintStack ? "KVSTORE" : "ARCHIV", root.Path(), log);
        int received = 0;
        for (const auto& e : fs::directory_iterator(root / "tomoin")) received += e.is_regular_file();
        EXPECT_EQ(received, 8) << kvtest::ReadFileBytes(log);
        dicom_services::EndReceivingServices();
        EXPECT_FALSE(transfer_test::PortListening(port));
    }
}

// A connection to the port on loopback from the source address given that never asks for an
// association; not waited for, so that a server taking none in keeps no test waiting. -1 when
// it cannot be opened.
int SilentConnection(int port, const char* from) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (s < 0 || ::inet_pton(AF_INET, from, &a.sin_addr) != 1 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (s >= 0) ::close(s);
        return -1;
    }
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(s);
        return -1;
    }
    return s;
}

// The receiver has neither ended the connection nor sent anything on it: it still holds it.
bool StillHeld(int s) {
    pollfd p{s, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 0;
}

// The folder holds exactly the sent images, each whole: its instance, shape and every pixel
// value.
void ExpectReceivedWhole(const std::vector<std::string>& sent, const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path().string());
    ASSERT_EQ(files.size(), sent.size());
    for (const std::string& path : sent) {
        SCOPED_TRACE(path);
        DcmFileFormat original;
        ASSERT_TRUE(original.loadFile(path.c_str()).good());
        DcmDataset* a = original.getDataset();
        OFString instance;
        a->findAndGetOFString(DCM_SOPInstanceUID, instance);
        DcmFileFormat received;
        DcmDataset* b = nullptr;
        for (const std::string& file : files) {
            OFString other;
            if (received.loadFile(file.c_str()).good() &&
                received.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, other).good() && other == instance) {
                b = received.getDataset();
                break;
            }
        }
        ASSERT_TRUE(b) << "not received";
        for (const DcmTagKey& tag : {DCM_Rows, DCM_Columns, DCM_BitsAllocated}) {
            OFString x, y;
            a->findAndGetOFStringArray(tag, x);
            b->findAndGetOFStringArray(tag, y);
            EXPECT_EQ(x, y) << DcmTag(tag).getTagName();
        }
        const Uint16* sentPixels = nullptr;
        const Uint16* receivedPixels = nullptr;
        unsigned long sentCount = 0, receivedCount = 0;
        ASSERT_TRUE(a->findAndGetUint16Array(DCM_PixelData, sentPixels, &sentCount).good());
        ASSERT_TRUE(b->findAndGetUint16Array(DCM_PixelData, receivedPixels, &receivedCount).good());
        ASSERT_EQ(receivedCount, sentCount);
        EXPECT_EQ(std::memcmp(receivedPixels, sentPixels, sentCount * sizeof(Uint16)), 0);
    }
}

// ---- peers that misbehave ---------------------------------------------------------------------

// Reads exactly `size` bytes within the bound; false at the peer's end, an error or the bound.
bool ReadWithin(int s, char* data, std::size_t size, int boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{s, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
        const ssize_t n = ::recv(s, data, size, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string PduItem(unsigned char type, const std::string& value) {
    return std::string{static_cast<char>(type), '\0', static_cast<char>(value.size() >> 8),
                       static_cast<char>(value.size() & 0xff)} +
           value;
}

std::string Pdu(unsigned char type, const std::string& body) {
    std::string pdu{static_cast<char>(type), '\0'};
    for (int shift : {24, 16, 8, 0}) pdu += static_cast<char>((body.size() >> shift) & 0xff);
    return pdu + body;
}

// The association request a sender opens with, written byte by byte: verification in implicit
// little endian, so that a test can send it as slowly as it likes.
std::string AssociateRequest(const char* called, const char* abstractSyntax = UID_VerificationSOPClass) {
    // Copied into blanks rather than grown: GCC 12 at -O3 sees the growing of a title as a copy
    // past its text (-Warray-bounds) where there is none.
    const auto title = [](const char* t) {
        std::string padded(16, ' ');
        std::copy(t, t + std::min<std::size_t>(std::strlen(t), 16), padded.begin());
        return padded;
    };
    const std::string context = std::string("\x01\0\0\0", 4) + PduItem(0x30, abstractSyntax) +
                                PduItem(0x40, UID_LittleEndianImplicitTransferSyntax);
    const std::string user =
        PduItem(0x51, std::string("\0\0\x40\0", 4)) + PduItem(0x52, "1.2.826.0.1.3680043.2.1143.8");
    return Pdu(0x01, std::string("\0\x01\0\0", 4) + title(called) + title("RAWPEER") + std::string(32, '\0') +
                         PduItem(0x10, "1.2.840.10008.3.1.1.1") + PduItem(0x20, context) + PduItem(0x50, user));
}

// A connection from the source address whose association the receiver accepted: a process of
// the receiver's now waits on it. -1 when it was refused or closed.
int HeldAssociation(int port, const char* from, const char* called,
                    const char* abstractSyntax = UID_VerificationSOPClass) {
    const int s = SilentConnection(port, from);
    if (s < 0) return -1;
    pollfd p{s, POLLOUT, 0};
    const std::string request = AssociateRequest(called, abstractSyntax);
    unsigned char head[6];
    bool held = ::poll(&p, 1, 10000) == 1 && !(p.revents & (POLLERR | POLLHUP)) &&
                ::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
                ReadWithin(s, reinterpret_cast<char*>(head), sizeof head, 10000) && head[0] == 0x02;
    if (held) {
        const std::size_t length =
            (std::size_t{head[2]} << 24) | (std::size_t{head[3]} << 16) | (std::size_t{head[4]} << 8) | head[5];
        std::string rest(length, '\0');
        held = ReadWithin(s, rest.data(), rest.size(), 10000);
    }
    if (!held) {
        ::close(s);
        return -1;
    }
    return s;
}

// Sends the bytes one at a time, `paceMs` apart, as a peer that trickles; true when the
// receiver ended the connection before the last one (anything it sends now is its end).
bool CutWhileTrickling(int s, const std::string& bytes, int paceMs) {
    for (char c : bytes) {
        if (::send(s, &c, 1, MSG_NOSIGNAL) != 1) return true;
        pollfd p{s, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, paceMs) != 0) return true;
    }
    return false;
}

// Sends the units one after the other, `paceMs` apart; true when the receiver ended the
// connection before the last one.
bool CutWhileSending(int s, const std::vector<std::string>& units, int paceMs) {
    for (const std::string& unit : units) {
        if (::send(s, unit.data(), unit.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(unit.size())) return true;
        pollfd p{s, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, paceMs) != 0) return true;
    }
    return false;
}

// An element in implicit little endian, its value padded to an even length.
std::string ImplicitElement(std::uint16_t group, std::uint16_t element, std::string value) {
    if (value.size() % 2) value += '\0';
    std::string e;
    for (std::uint32_t v : {std::uint32_t{group}, std::uint32_t{element}}) {
        e += static_cast<char>(v & 0xff);
        e += static_cast<char>(v >> 8);
    }
    for (int shift : {0, 8, 16, 24}) e += static_cast<char>((value.size() >> shift) & 0xff);
    return e + value;
}

// A data unit of one fragment on presentation context 1 with its control byte.
std::string Fragment(char control, const std::string& fragment) {
    std::string item;
    for (int shift : {24, 16, 8, 0}) item += static_cast<char>(((fragment.size() + 2) >> shift) & 0xff);
    return Pdu(0x04, item + '\x01' + control + fragment);
}

// A C-STORE request's command announcing a data set, whole in one data unit.
std::string StoreCommandUnit(const char* sopClass, const char* instance) {
    const auto us = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; };
    const std::string body = ImplicitElement(0, 0x0002, sopClass) + ImplicitElement(0, 0x0100, us(0x0001)) +
                             ImplicitElement(0, 0x0110, us(1)) + ImplicitElement(0, 0x0700, us(0)) +
                             ImplicitElement(0, 0x0800, us(0)) + ImplicitElement(0, 0x1000, instance);
    std::string length;
    for (int shift : {0, 8, 16, 24}) length += static_cast<char>((body.size() >> shift) & 0xff);
    return Fragment('\x03', ImplicitElement(0, 0x0000, length) + body);
}

// A data set that never ends, in data units of about 16 KB, none marked last: private elements of
// 64 KB each, one after the other, every one well formed.
class EndlessDataSet {
public:
    // Elements of `valueBytes` each, every one a private element of its own (small ones cost the
    // receiver many times their bytes).
    explicit EndlessDataSet(std::size_t valueBytes = 64 * 1024) : valueBytes_(valueBytes) {}

    std::string NextUnit() {
        while (pending_.size() < kFragment) {
            pending_ += ImplicitElement(group_, element_, std::string(valueBytes_, 'A'));
            if (++element_ == 0) {
                element_ = 0x1000;
                group_ += 2;
            }
        }
        const std::string fragment = pending_.substr(0, kFragment);
        pending_.erase(0, kFragment);
        return Fragment('\x00', fragment);
    }
    // The data set's end: what is left of the element begun, and one more, marked last.
    std::string LastUnit() {
        pending_ += ImplicitElement(group_, element_, std::string(valueBytes_, 'A'));
        return Fragment('\x02', std::exchange(pending_, {}));
    }

private:
    static constexpr std::size_t kFragment = 16000;
    const std::size_t valueBytes_;
    std::string pending_;
    std::uint16_t group_ = 0x0009;
    std::uint16_t element_ = 0x1000;
};

// Sends units from the source, `unitsPerPause` of them then a pause of `pauseMs` (0: as fast as
// the receiver takes them), until the receiver ends the connection or `limit` bytes were sent;
// the bytes sent until the end, -1 when the receiver took them all or took nothing for a minute.
long long BytesUntilCut(int s, EndlessDataSet& source, long long limit, int unitsPerPause, int pauseMs) {
    long long sent = 0;
    for (long long units = 1; sent < limit; ++units) {
        const std::string unit = source.NextUnit();
        std::size_t at = 0;
        while (at < unit.size()) {
            pollfd p{s, POLLOUT | POLLIN | POLLRDHUP, 0};
            if (::poll(&p, 1, 60000) != 1) return -1;
            if (p.revents & (POLLIN | POLLRDHUP | POLLERR | POLLHUP)) return sent;
            const ssize_t n = ::send(s, unit.data() + at, unit.size() - at, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return sent;
            at += static_cast<std::size_t>(n);
            sent += n;
        }
        if (pauseMs > 0 && units % unitsPerPause == 0) {
            pollfd p{s, POLLIN | POLLRDHUP, 0};
            if (::poll(&p, 1, pauseMs) != 0) return sent;
        }
    }
    return -1;
}

// A data unit holding one fragment of a command on presentation context 1, marked last or not.
std::string CommandFragment(const std::string& fragment, bool last) {
    std::string item;
    for (int shift : {24, 16, 8, 0}) item += static_cast<char>(((fragment.size() + 2) >> shift) & 0xff);
    item += '\x01';
    item += static_cast<char>(last ? 0x03 : 0x01);
    return Pdu(0x04, item + fragment);
}

// Peers on one address that connect and close at once, as fast as they can (a scanner's probe,
// a looping client), from four threads until stopped.
class ConnectFlood {
public:
    ConnectFlood(int port, const char* from) {
        for (int i = 0; i < kPeers; ++i) threads_.emplace_back([this, port, from] { Run(port, from); });
    }
    ~ConnectFlood() { Stop(); }
    void Stop() {
        stop_ = true;
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }
    // Waits (bounded) until the receiver's system has turned each of the peers away once, as it
    // does when it keeps no more connections waiting; how many it took until then.
    long Settled() const {
        for (int i = 0; i < 2000 && turnedAway_ < kPeers; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return made_;
    }
    long Made() const { return made_; }

private:
    void Run(int port, const char* from) {
        bool turned = false;
        while (!stop_) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const timeval bound{1, 0};
            ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &a.sin_addr);
            ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            const sockaddr_in to = transfer_test::LoopbackAddress(port);
            if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
                ++made_;
            else if (!turned) {
                turned = true;
                ++turnedAway_;
            }
            ::close(s);
        }
    }
    static constexpr int kPeers = 4;
    std::atomic<bool> stop_{false};
    std::atomic<long> made_{0};
    std::atomic<int> turnedAway_{0};
    std::vector<std::thread> threads_;
};

// The processes the process started, as the system lists them.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string id = std::to_string(pid);
    std::istringstream list(kvtest::ReadFileBytes("/proc/" + id + "/task/" + id + "/children"));
    for (pid_t child; list >> child;) children.push_back(child);
    return children;
}

// The minor page faults of the processes the process has started and collected.
long CollectedChildrenFaults(pid_t pid) {
    const std::string stat = kvtest::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 0; i <= 8; ++i) fields >> field;  // state … minflt, cminflt
    return std::stol(field);
}

// A process that has ended (or only waits to be collected by its parent).
bool Ended(pid_t pid) {
    const std::string stat = kvtest::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// Peers that connect and then send nothing keep no sender out of the receiving server. One
// address holds twelve associations (fewer than one address may hold), half of them negotiated
// and half never asked for; a second loopback address opens more than one address may hold, and
// more than the server would take besides. A storescu from the first address is still served
// while the silent ones are still held, not when they are let go after the association timeout
// (30 s), and its image lies whole in "tomoin".
TEST_F(NetworkServicesTest, SilentPeersKeepNoSenderOutOfTheReceivingServer) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "storescu is not installed";
    platform::SetProgramFolder(kvtest::InstallFolder());
    fs::copy_file(kvtest::InstallFolder() + "/srv.cfg", root / "srv.cfg");
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    shell::RemoteNodes.ctPrintStack = 0;
    const int port = FreePort();
    shell::RemoteNodes.printPort = static_cast<std::uint16_t>(port);
    const std::string log = root / "proto/tcpsrv.log";
    dicom_services::RunServiceStartCommand();
    ASSERT_TRUE(Held(ServiceSlot::ImageServer)) << kvtest::ReadFileBytes(log);
    ASSERT_TRUE(Listening(port));

    std::vector<std::unique_ptr<DcmSCU>> negotiated;
    for (int i = 0; i < 6; ++i) {
        auto scu = std::make_unique<DcmSCU>();
        scu->setPeerHostName("127.0.0.1");
        scu->setPeerPort(static_cast<Uint16>(port));
        scu->setPeerAETitle("ARCHIV");
        scu->setAETitle("IDLE");
        scu->setACSETimeout(60);
        scu->addPresentationContext(UID_VerificationSOPClass, {UID_LittleEndianImplicitTransferSyntax});
        ASSERT_TRUE(scu->initNetwork().good());
        ASSERT_TRUE(scu->negotiateAssociation().good()) << "association " << i + 1 << "\n" << kvtest::ReadFileBytes(log);
        negotiated.push_back(std::move(scu));
    }
    std::vector<int> silent;
    for (int i = 0; i < 6; ++i) silent.push_back(SilentConnection(port, "127.0.0.1"));
    for (int i = 0; i < 60; ++i) silent.push_back(SilentConnection(port, "127.0.0.2"));
    EXPECT_EQ(std::count(silent.begin(), silent.end(), -1), 0);

    const std::string sent = root / "large.dcm";
    ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned16, 512, 512}, dicomtest::Syntax::kExplicit, sent,
                                      [](DcmDataset* ds) {
                                          ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
                                          ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.7.9");
                                          ds->putAndInsertString(DCM_Modality, "CR");
                                      }));
    platform::ProcessOptions o;
    o.argv = {"storescu", "-aec", "ARCHIV", "127.0.0.1", std::to_string(port), sent};
    o.logFile = root / "storescu.log";
    const int code = platform::RunProcess(o, 180000);
    EXPECT_EQ(code, 0) << kvtest::ReadFileBytes(root / "storescu.log") << kvtest::ReadFileBytes(log);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(StillHeld(silent[i])) << "storescu waited for the silent peers";
    ExpectReceivedWhole({sent}, root / "tomoin");

    for (auto& scu : negotiated) scu->releaseAssociation();
    for (int s : silent)
        if (s >= 0) ::close(s);
    dicom_services::EndReceivingServices();
    EXPECT_FALSE(transfer_test::PortListening(port));
}

// After a crash the receiver of the other kind may still run: the start-up ends it when it was
// recorded as the program's own, and leaves a process of the same name it did not start.
TEST_F(NetworkServicesTest, StartEndsALeftOverReceiverOfTheOtherKind) {
    StubService("storescp");
    StubService("tcpsrv");
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    // Programs of the receivers' names that stay what they were started as.
    fs::create_directories(root / "left");
    for (const char* name : {"tcpsrv", "storescp"}) fs::copy_file(platform::FindProgram("", "sleep"), root / "left/" + name);
    for (int ctPrintStack : {1, 0}) {
        SCOPED_TRACE(ctPrintStack);
        const std::string other = root / (ctPrintStack ? "left/tcpsrv" : "left/storescp");
        platform::ProcessOptions recorded;
        recorded.argv = {other, "60"};
        recorded.recordFile = dicom_services::ServiceRecordFile();
        platform::Process leftOver, foreign;
        ASSERT_TRUE(leftOver.Start(recorded));
        platform::ProcessOptions unrecorded;
        unrecorded.argv = {other, "60"};
        ASSERT_TRUE(foreign.Start(unrecorded));
        shell::RemoteNodes.ctPrintStack = ctPrintStack;
        dicom_services::RunServiceStartCommand();
        EXPECT_TRUE(Held(ctPrintStack ? ServiceSlot::Store : ServiceSlot::ImageServer));
        EXPECT_FALSE(leftOver.Running());
        EXPECT_TRUE(foreign.Running());
        foreign.Terminate(2000);
        dicom_services::EndReceivingServices();
    }
}

// Too little room for received images: neither receiver is started, the protocol and a box
// say so, and the program goes on; with room they start.
TEST_F(NetworkServicesTest, NoReceiverStartsOnANearlyFullDisk) {
    StubService("storescp");
    StubService("tcpsrv");
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    for (int ctPrintStack : {1, 0}) {
        SCOPED_TRACE(ctPrintStack);
        shell::RemoteNodes.ctPrintStack = ctPrintStack;
        const ServiceSlot slot = ctPrintStack ? ServiceSlot::Store : ServiceSlot::ImageServer;
        boxes.Clear();
        platform::SetTestFreeSpace(dicom_services::kReceiveMinimumFreeBytes - 1);
        dicom_services::RunServiceStartCommand();
        EXPECT_FALSE(Held(slot));
        EXPECT_EQ(ClosedFrames, 0);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("255 MB free"), std::string::npos) << boxes.Boxes()[0].text;
        EXPECT_NE(Protocol().find("Receiver not started: 255 MB free"), std::string::npos);
        platform::SetTestFreeSpace(dicom_services::kReceiveMinimumFreeBytes);
        dicom_services::RunServiceStartCommand();
        EXPECT_TRUE(Held(slot));
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        dicom_services::EndReceivingServices();
    }
    platform::SetTestFreeSpace(UINT64_MAX);
}

// On a full disk the receiving server answers the sender Out of Resources and leaves nothing
// under a final name or a temporary one, so the sender keeps its image.
TEST_F(NetworkServicesTest, RealReceivingServerRefusesWhatItCannotWriteWhole) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "storescu is not installed";
    platform::SetProgramFolder(kvtest::InstallFolder());
    fs::copy_file(kvtest::InstallFolder() + "/srv.cfg", root / "srv.cfg");
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    shell::RemoteNodes.ctPrintStack = 0;
    shell::RemoteNodes.printPort = static_cast<std::uint16_t>(FreePort());
    // The seam is for the child alone: this process's own seams are settled before.
    platform::SetTestWriteFailure(0);
    ::setenv("KOLVANTO_TEST_WRITE_FAIL", "2", 1);
    ::setenv("KOLVANTO_TEST_WRITE_PATH", "tomoin", 1);
    dicom_services::RunServiceStartCommand();
    ::unsetenv("KOLVANTO_TEST_WRITE_FAIL");
    ::unsetenv("KOLVANTO_TEST_WRITE_PATH");
    ASSERT_TRUE(Held(ServiceSlot::ImageServer)) << kvtest::ReadFileBytes(root / "proto/tcpsrv.log");
    ASSERT_TRUE(Listening(shell::RemoteNodes.printPort));
    platform::ProcessOptions o;
    o.argv = {"storescu", "-v", "-aec", "ARCHIV", "127.0.0.1", std::to_string(shell::RemoteNodes.printPort), SentFile()};
    o.logFile = root / "storescu.log";
    platform::RunProcess(o, 60000);
    const std::string answer = kvtest::ReadFileBytes(root / "storescu.log");
    EXPECT_NE(answer.find("Received Store Response (Refused: OutOfResources)"), std::string::npos) << answer;
    for (const auto& e : fs::recursive_directory_iterator(root / "tomoin"))
        ADD_FAILURE() << e.path() << " left behind\n" << kvtest::ReadFileBytes(root / "proto/tcpsrv.log");
    dicom_services::EndReceivingServices();
}

// A peer on another address that connects and closes at once, as fast as it can, keeps no
// sender out of either receiver. While the receiver is held for a moment (as a busy machine
// holds it), the system keeps only tens of such connections waiting for it, not thousands; a
// storescu from 127.0.0.1 is served while the flood goes on (it goes on until the sender is
// done: a sender that got no turn fails by its own times) and at once after it, and its images
// lie whole in "tomoin".
TEST_F(NetworkServicesTest, AConnectAndCloseFloodKeepsNoSenderOut) {
    ServeWithEachRealReceiver([this](ServiceSlot slot, int port) {
        const pid_t receiver = static_cast<pid_t>(dicom_services::ServiceProcess(slot)->Pid());
        const std::vector<std::string> during = CrImages("during", 2), after = CrImages("after", 2);
        ::kill(receiver, SIGSTOP);
        ConnectFlood flood(port, "127.0.0.2");
        const long waiting = flood.Settled();
        EXPECT_LE(waiting, 100) << "connections waiting for the held receiver";
        platform::Process sender;
        ASSERT_TRUE(sender.Start(Sender(port, ReceiverTitle(slot), during)));
        ::kill(receiver, SIGCONT);
        EXPECT_EQ(sender.Wait(180000), 0) << flood.Made() << " connections\n"
                                          << kvtest::ReadFileBytes(root / "storescu.log");
        flood.Stop();
        EXPECT_EQ(Send(port, ReceiverTitle(slot), after), 0) << kvtest::ReadFileBytes(root / "storescu.log");
        std::vector<std::string> sent = during;
        sent.insert(sent.end(), after.begin(), after.end());
        ExpectReceivedWhole(sent, root / "tomoin");
    });
}

// Images a modality sends in UTF-8, Latin-1 or a national set reach "tomoin" through either
// receiver as sent, and open with the patient's name read in the set each declares: the record's
// names in 1252 where it holds them, the name as sent beside them where it does not.
TEST_F(NetworkServicesTest, ReceivedImagesOpenWithTheirNamesInTheirCharacterSet) {
    const struct {
        const char* characterSet;
        std::string bytes, name, surname;  // as sent; UTF-8; the record's, 1252
        bool beside;
    } cases[] = {
        {"ISO_IR 192", "Dvo\u0159\u00E1k^\u0160imon", "Dvo\u0159\u00E1k^\u0160imon", "Dvo?\xE1k", true},
        {"ISO_IR 100", "M\xFCller^J\xF6rg", "M\u00FCller^J\u00F6rg", "M\xFCller", false},
        {"ISO_IR 144", "\xB8\xD2\xD0\xDD\xDE\xD2^\xBF\xF1\xE2\xE0",
         "\u0418\u0432\u0430\u043D\u043E\u0432^\u041F\u0451\u0442\u0440", "??????", true},
    };
    struct LanguageBack {
        bool german = shell::GermanVersion;
        ~LanguageBack() { shell::GermanVersion = german; }
    } back;
    shell::GermanVersion = false;  // the record's texts are 1252
    ServeWithEachRealReceiver([this, &cases](ServiceSlot slot, int port) {
        std::vector<std::string> files;
        for (const auto& c : cases) {
            files.push_back(root / ("named" + std::to_string(files.size()) + ".dcm"));
            const std::string uid = "1.2.826.0.1.3680043.2.1143.9." + std::to_string(++instances);
            ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, files.back(), [&](DcmDataset* ds) {
                ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
                ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
                ds->putAndInsertString(DCM_Modality, "CR");
                ds->putAndInsertString(DCM_SpecificCharacterSet, c.characterSet);
                ds->putAndInsertString(DCM_PatientName, c.bytes.c_str());
            }));
        }
        ASSERT_EQ(Send(port, ReceiverTitle(slot), files), 0) << kvtest::ReadFileBytes(root / "storescu.log");
        std::vector<std::string> received;
        for (const auto& e : fs::directory_iterator(root / "tomoin"))
            if (e.is_regular_file()) received.push_back(e.path().string());
        ASSERT_EQ(received.size(), std::size(cases)) << ReceiverLog(slot);
        shell::OperatingMode = shell::kModeViewer;
        int found = 0;
        for (const std::string& path : received) {
            kvtest::Record rec;
            ASSERT_EQ(dicom::LoadDicomImage(path.c_str(), rec.get()), 0) << path;
            for (const auto& c : cases) {
                if (c.surname != rec->surname) continue;
                SCOPED_TRACE(c.characterSet);
                ++found;
                char kept[256] = {};
                kv::SuffixGet(rec->suffixList, context::kNameUtf8Key, kept, sizeof kept);
                EXPECT_EQ(std::string(kept), c.beside ? c.name : "");
                const context::NamesUtf8 names = context::RecordNamesUtf8(rec.get());
                EXPECT_EQ(names.surname + "^" + names.firstName, c.name);
            }
        }
        EXPECT_EQ(found, static_cast<int>(std::size(cases)));
    });
}

// A connection whose peer has gone again before the receiving server takes it gets no process
// of its own: thirty such wait while the server is held, then a real association is taken after
// them, and the server has started and collected no process meanwhile (every process it
// collects adds its page faults to the server's account of its children).
TEST_F(NetworkServicesTest, AConnectionWhosePeerHasGoneGetsNoProcess) {
    const int port = StartRealReceiver(ServiceSlot::ImageServer);
    ASSERT_NE(port, 0) << ReceiverLog(ServiceSlot::ImageServer);
    const pid_t server = static_cast<pid_t>(dicom_services::ServiceProcess(ServiceSlot::ImageServer)->Pid());
    // Waits (bounded) until the server has collected all but that many of its processes.
    const auto runningDownTo = [server](std::size_t count) {
        for (int i = 0; i < 3000 && ChildrenOf(server).size() > count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ChildrenOf(server).size() == count;
    };
    ASSERT_TRUE(runningDownTo(0));
    const long before = CollectedChildrenFaults(server);
    ::kill(server, SIGSTOP);
    for (int i = 0; i < 30; ++i) {
        const int s = SilentConnection(port, "127.0.0.2");
        pollfd p{s, POLLOUT, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
        // Gone on the server's side too before the server goes on: some network stacks take the
        // end a moment later than the close, so the end is sent first and waited for until the
        // server's side has acknowledged it.
        ASSERT_EQ(::shutdown(s, SHUT_WR), 0);
        tcp_info info{};
        for (int wait = 0; wait < 10000; ++wait) {
            socklen_t size = sizeof info;
            ASSERT_EQ(::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &size), 0);
            if (info.tcpi_state == TCP_FIN_WAIT2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(info.tcpi_state, TCP_FIN_WAIT2) << "connection " << i;
        ::close(s);
    }
    ::kill(server, SIGCONT);
    // Connections are taken in their order: once this one is held, the thirty were taken.
    const int held = HeldAssociation(port, "127.0.0.1", "ARCHIV");
    ASSERT_GE(held, 0) << ReceiverLog(ServiceSlot::ImageServer);
    EXPECT_TRUE(runningDownTo(1));
    EXPECT_EQ(CollectedChildrenFaults(server), before) << "processes were started for connections already ended";
    ::close(held);
    dicom_services::EndReceivingServices();
}

// Two addresses that open as many associations as either receiver lets them, and hold them,
// leave room for a sender from a third: it is served at once, its image whole in "tomoin".
TEST_F(NetworkServicesTest, TwoAddressesHoldingWhatTheyCanKeepNoSenderOut) {
    ServeWithEachRealReceiver([this](ServiceSlot slot, int port) {
        std::vector<int> held;
        for (const char* from : {"127.0.0.2", "127.0.0.3"})
            for (int i = 0; i < 40; ++i)
                if (const int s = HeldAssociation(port, from, ReceiverTitle(slot)); s >= 0) held.push_back(s);
        EXPECT_FALSE(held.empty());
        const std::vector<std::string> sent = CrImages("third", 1);
        EXPECT_EQ(Send(port, ReceiverTitle(slot), sent), 0)
            << held.size() << " held\n" << kvtest::ReadFileBytes(root / "storescu.log") << ReceiverLog(slot);
        // Served while the two addresses still held all they had, not once some were let go.
        EXPECT_EQ(std::count_if(held.begin(), held.end(), StillHeld), static_cast<long>(held.size()));
        ExpectReceivedWhole(sent, root / "tomoin");
        for (int s : held) ::close(s);
    });
}

// A peer that trickles a message after its association was accepted, each byte well within the
// socket time, is cut once the message has not arrived whole within it (the association request
// has the association timeout as a whole already). The receiver runs at a tenth of its times (a
// socket time of 6 s); the peer sends a byte a second.
TEST_F(NetworkServicesTest, ATricklingPeerIsCutWhenAMessageTakesLongerThanTheSocketTime) {
    const int port = StartImageServerAtATenthOfItsTimes();
    ASSERT_NE(port, 0) << ReceiverLog(ServiceSlot::ImageServer);
    const int s = HeldAssociation(port, "127.0.0.1", "ARCHIV");
    ASSERT_GE(s, 0) << ReceiverLog(ServiceSlot::ImageServer);
    // A data message's header and the start of its body, 20 bytes in 20 s.
    EXPECT_TRUE(CutWhileTrickling(s, Pdu(0x04, std::string(16, '\x01')).substr(0, 20), 1000));
    ::close(s);
    // A sender that keeps to the times is served as before.
    const std::vector<std::string> sent = CrImages("kept", 1);
    EXPECT_EQ(Send(port, "ARCHIV", sent), 0) << kvtest::ReadFileBytes(root / "storescu.log");
    ExpectReceivedWhole(sent, root / "tomoin");
    dicom_services::EndReceivingServices();
}

// A peer that sends whole data units, each well within the socket time, of a command that never
// ends (no fragment marked last) is cut once the command has not arrived whole within the socket
// time and the time its length is given. The receiver runs at a tenth of its times (a socket time
// of 6 s); the peer sends a unit a second.
TEST_F(NetworkServicesTest, APeerSendingACommandThatNeverEndsIsCut) {
    const int port = StartImageServerAtATenthOfItsTimes();
    ASSERT_NE(port, 0) << ReceiverLog(ServiceSlot::ImageServer);
    const int s = HeldAssociation(port, "127.0.0.2", "ARCHIV");
    ASSERT_GE(s, 0) << ReceiverLog(ServiceSlot::ImageServer);
    const std::vector<std::string> endless(120, CommandFragment(std::string(16, '\0'), false));
    EXPECT_TRUE(CutWhileSending(s, endless, 1000));
    ::close(s);
    // The receiver's line reaches its log through the program's relay, after the peer saw the cut.
    EXPECT_TRUE(kvtest::PollUntil([this] {
        return ReceiverLog(ServiceSlot::ImageServer).find("a DICOM message did not arrive whole") != std::string::npos;
    }, 30000)) << ReceiverLog(ServiceSlot::ImageServer);
    // A sender that keeps to the times is served as before.
    const std::vector<std::string> sent = CrImages("kept", 1);
    EXPECT_EQ(Send(port, "ARCHIV", sent), 0) << kvtest::ReadFileBytes(root / "storescu.log");
    ExpectReceivedWhole(sent, root / "tomoin");
    dicom_services::EndReceivingServices();
}

// The receivers' bounds on what an association and the server may hold, each sent to until it
// cuts: the longest of these tests, a suite of their own so that they run beside the others.
class ReceiverBoundsTest : public NetworkServicesTest {};

// A data set that keeps coming, however fast, is cut by what one association may hold and by a
// whole-message deadline: its time no longer grows without end with what arrived. Sent as fast
// as the server takes it, the data set is cut before the byte cap (512 MB) and a margin for the
// buffers on the way are sent. Sent at about 2.5 MB/s to the server at a thirtieth of its times
// (a socket time of 2 s, a floor rate of 480 KB/s, a deadline of 20 s), above the floor rate, it
// is cut before 40 s of it were sent. Made of small elements, which the toolkit holds at many
// times their bytes, it is cut by what the association holds in memory (768 MB) long before the
// byte cap. The log says why each time.
TEST_F(ReceiverBoundsTest, ADataSetThatKeepsComingIsCutByItsBytesOrItsDeadline) {
    struct Case {
        const char* what;
        int scale, unitsPerPause, pauseMs;
        long long limit;
        const char* said;
        std::size_t valueBytes = 64 * 1024;
    };
    const Case cases[] = {
        {"as fast as taken", 1, 1, 0, (512ll + 64) << 20,
         "a DICOM message held more than 536870912 bytes, association ended"},
        {"about 2.5 MB/s", 30, 8, 50, 40ll * 20 * 8 * 16006, "(20 s at most), association ended"},
        // Small elements cost the toolkit many times their bytes: the memory they take ends the
        // association long before the byte cap.
        {"small elements", 1, 1, 0, 256ll << 20,
         "made the association hold more than 805306368 bytes in memory, association ended", 2},
    };
    int port = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port = StartImageServerFaster(c.scale);
        ASSERT_NE(port, 0) << ReceiverLog(ServiceSlot::ImageServer);
        const int s = HeldAssociation(port, "127.0.0.1", "ARCHIV", UID_ComputedRadiographyImageStorage);
        ASSERT_GE(s, 0) << ReceiverLog(ServiceSlot::ImageServer);
        const std::string command =
            StoreCommandUnit(UID_ComputedRadiographyImageStorage, "1.2.826.0.1.3680043.2.1143.8.77");
        ASSERT_EQ(::send(s, command.data(), command.size(), MSG_NOSIGNAL), static_cast<ssize_t>(command.size()));
        EndlessDataSet source(c.valueBytes);
        const long long sent = BytesUntilCut(s, source, c.limit, c.unitsPerPause, c.pauseMs);
        ::close(s);
        EXPECT_GE(sent, 0) << "not cut\n" << ReceiverLog(ServiceSlot::ImageServer);
        EXPECT_TRUE(kvtest::PollUntil([&] {
            return ReceiverLog(ServiceSlot::ImageServer).find(c.said) != std::string::npos;
        })) << ReceiverLog(ServiceSlot::ImageServer);
    }
    // A sender that keeps to the times is served as before.
    const std::vector<std::string> sent = CrImages("kept", 1);
    EXPECT_EQ(Send(port, "ARCHIV", sent), 0) << kvtest::ReadFileBytes(root / "storescu.log");
    ExpectReceivedWhole(sent, root / "tomoin");
    dicom_services::EndReceivingServices();
}

// The memory bound holds for the receiving server as a whole, not only for each association:
// four associations, each sending a data set of small elements that alone stays well below what
// the server may hold in all (set to 64 MB here), are sent a piece in turn, then the data set's
// end. Together they go over the bound: an association whose message took the whole over it is
// ended, and the log says so for each; the others are served to the end of their data set.
TEST_F(ReceiverBoundsTest, TheAssociationsTogetherAreBoundByWhatTheServerMayHold) {
    constexpr long long kEach = 1536 * 1024;  // sent by each association; held at about 17 times that
    int port = 0;
    {
        const kvtest::ScopedEnv bound(platform::TestSeamName(platform::TestSeam::ReceiverMemory),
                                      std::to_string(64 << 20).c_str());
        port = StartRealReceiver(ServiceSlot::ImageServer);
    }
    ASSERT_NE(port, 0) << ReceiverLog(ServiceSlot::ImageServer);
    struct Sender {
        int s = -1;
        EndlessDataSet source{2};
        bool cut = false;
    };
    std::vector<Sender> senders(4);
    for (Sender& a : senders) {
        a.s = HeldAssociation(port, "127.0.0.1", "ARCHIV", UID_ComputedRadiographyImageStorage);
        ASSERT_GE(a.s, 0) << ReceiverLog(ServiceSlot::ImageServer);
        const std::string command =
            StoreCommandUnit(UID_ComputedRadiographyImageStorage, "1.2.826.0.1.3680043.2.1143.8.78");
        ASSERT_EQ(::send(a.s, command.data(), command.size(), MSG_NOSIGNAL), static_cast<ssize_t>(command.size()));
    }
    constexpr long long kPiece = 256 * 1024;
    for (long long round = 0; round * kPiece < kEach; ++round)
        for (Sender& a : senders)
            if (!a.cut) a.cut = BytesUntilCut(a.s, a.source, kPiece, 1, 0) >= 0;
    // Each association ends its data set: one still served answers it, one that was cut is closed.
    int served = 0, cut = 0;
    for (Sender& a : senders) {
        const std::string last = a.source.LastUnit();
        unsigned char head[6];
        const bool answered =
            !a.cut && ::send(a.s, last.data(), last.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(last.size()) &&
            ReadWithin(a.s, reinterpret_cast<char*>(head), sizeof head, 60000) && head[0] == 0x04;
        ++(answered ? served : cut);
        ::close(a.s);
    }
    const std::string said =
        "made the associations together hold more than 67108864 bytes in memory, association ended";
    const auto cutsLogged = [&] {
        const std::string log = ReceiverLog(ServiceSlot::ImageServer);
        int count = 0;
        for (std::size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++count;
        return count;
    };
    EXPECT_GE(cut, 1) << ReceiverLog(ServiceSlot::ImageServer);
    EXPECT_GE(served, 1) << ReceiverLog(ServiceSlot::ImageServer);
    EXPECT_TRUE(kvtest::PollUntil([&] { return cutsLogged() == cut; })) << ReceiverLog(ServiceSlot::ImageServer);
    dicom_services::EndReceivingServices();
}

// True when every byte sent on the connection has been read by the peer that listens on `port`:
// nothing waits in this end's send queue nor in the listener's receive queue ("/proc/net/tcp").
bool AllTakenIn(int s, int port) {
    int unsent = 0;
    if (::ioctl(s, SIOCOUTQ, &unsent) != 0 || unsent != 0) return false;
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&own), &size) != 0) return false;
    char local[8], remote[8];
    std::snprintf(local, sizeof local, ":%04X", static_cast<unsigned>(port));
    std::snprintf(remote, sizeof remote, ":%04X", static_cast<unsigned>(ntohs(own.sin_port)));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, from, to, state, queues;
        fields >> number >> from >> to >> state >> queues;
        if (from.size() < 5 || to.size() < 5 || from.substr(from.size() - 5) != local ||
            to.substr(to.size() - 5) != remote)
            continue;
        return queues.substr(queues.find(':') + 1) == "00000000";
    }
    return false;
}

// The memory bound of the receiving server as a whole (set to 64 MB here) with a peer that holds
// most of it and pauses inside its data set: an ordinary image of 16 MB, sent by storescu twice,
// is received each time, and the peer holding the most is the association ended, which the log
// says once.
TEST_F(ReceiverBoundsTest, APeerHoldingMostOfTheBoundAndPausingIsEndedNotTheOthers) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "storescu is not installed";
    int port = 0;
    {
        const kvtest::ScopedEnv bound(platform::TestSeamName(platform::TestSeam::ReceiverMemory),
                                      std::to_string(64 << 20).c_str());
        port = StartRealReceiver(ServiceSlot::ImageServer);
    }
    ASSERT_NE(port, 0) << ReceiverLog(ServiceSlot::ImageServer);
    const int holder = HeldAssociation(port, "127.0.0.1", "ARCHIV", UID_ComputedRadiographyImageStorage);
    ASSERT_GE(holder, 0) << ReceiverLog(ServiceSlot::ImageServer);
    const std::string command = StoreCommandUnit(UID_ComputedRadiographyImageStorage, "1.2.826.0.1.3680043.2.1143.8.79");
    ASSERT_EQ(::send(holder, command.data(), command.size(), MSG_NOSIGNAL), static_cast<ssize_t>(command.size()));
    EndlessDataSet source;
    ASSERT_EQ(BytesUntilCut(holder, source, 50ll << 20, 1, 0), -1) << ReceiverLog(ServiceSlot::ImageServer);
    ASSERT_TRUE(kvtest::PollUntil([&] { return AllTakenIn(holder, port); }));
    const std::string image = root / "ordinary.dcm";
    ASSERT_TRUE(CrImage(image, "1.2.826.0.1.3680043.2.1143.8.80", 2900));  // 16.8 MB of pixels
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(root / "tomoin");
        fs::create_directories(root / "tomoin");
        EXPECT_EQ(Send(port, "ARCHIV", {image}), 0) << kvtest::ReadFileBytes(root / "storescu.log")
                                                    << ReceiverLog(ServiceSlot::ImageServer);
        ExpectReceivedWhole({image}, root / "tomoin");
    }
    pollfd ended{holder, POLLIN | POLLRDHUP, 0};
    EXPECT_EQ(::poll(&ended, 1, 60000), 1) << "the peer holding the most was not ended";
    ::close(holder);
    const std::string said = "made the associations together hold more than 67108864 bytes in memory, association ended";
    const std::string log = ReceiverLog(ServiceSlot::ImageServer);
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said), log.rfind(said)) << log;
    dicom_services::EndReceivingServices();
}

// A CR image of columns x rows 16-bit pixels of nothing, written as it goes: its pixel data is never
// held in memory, however large.
bool LargeCrImage(const std::string& path, int columns, int rows) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.8.512");
    ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.8.513");
    ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.8.514");
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertString(DCM_PatientName, "Test^Large");
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    for (const DcmTagKey& key : {DCM_BitsAllocated, DCM_BitsStored}) ds->putAndInsertUint16(key, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad()) return false;
    const std::uint32_t length = static_cast<std::uint32_t>(columns) * static_cast<std::uint32_t>(rows) * 2;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const char head[8] = {'\xE0', '\x7F', '\x10', '\x00', 'O', 'W', 0, 0};
    out.write(head, sizeof head);
    for (int shift : {0, 8, 16, 24}) out.put(static_cast<char>((length >> shift) & 0xff));
    const std::string zeros(1 << 20, '\0');
    for (std::uint32_t left = length; left > 0;) {
        const std::uint32_t n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(zeros.size()));
        out.write(zeros.data(), n);
        left -= n;
    }
    return static_cast<bool>(out.flush());
}

// An image larger than the receiving server takes in (512 MB), sent by storescu, ends its
// association: the sender sees only its connection fail, so the station tells it, with a
// protocol line and a box naming the receiver, its port and its log. Nothing is left in "tomoin".
TEST_F(ReceiverBoundsTest, AnImageOverTheReceiversByteCapIsToldToTheUser) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "storescu is not installed";
    ToldBoxes told;
    const int port = StartRealReceiver(ServiceSlot::ImageServer);
    ASSERT_NE(port, 0) << ReceiverLog(ServiceSlot::ImageServer);
    const std::string large = root / "large.dcm";
    ASSERT_TRUE(LargeCrImage(large, 16384, 16416));  // 537,919,488 bytes of pixels
    EXPECT_NE(Send(port, "ARCHIV", {large}), 0) << kvtest::ReadFileBytes(root / "storescu.log");
    fs::remove(large);
    ASSERT_TRUE(told.WaitFor(1)) << Protocol() << ReceiverLog(ServiceSlot::ImageServer);
    const std::string text = told.Texts()[0];
    for (const std::string& part : {std::string("tcpsrv"), "port " + std::to_string(port), std::string("refused 1 "),
                                    std::string("proto/tcpsrv.log")})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_NE(Protocol().find("tcpsrv (port " + std::to_string(port) + ") refused 1 "), std::string::npos)
        << Protocol();
    EXPECT_TRUE(fs::is_empty(root / "tomoin"));
    // A sender that keeps to the bound is served as before, and nothing more is told.
    const std::vector<std::string> sent = CrImages("kept", 1);
    EXPECT_EQ(Send(port, "ARCHIV", sent), 0) << kvtest::ReadFileBytes(root / "storescu.log");
    ExpectReceivedWhole(sent, root / "tomoin");
    dicom_services::EndReceivingServices();
    EXPECT_EQ(told.Texts().size(), 1u) << told.Texts().back();
}

// A data set of 2 MB that repeats one element makes the toolkit warn of each repeat, ten times
// the data set's size in lines. The log takes a bounded part of it: the receiving server's for
// each association (256 KB), the program's capture of each receiver's output for each start
// (16 MB); what was left out is counted in the log's last lines, and the protocol says when the
// program's bound was reached.
TEST_F(NetworkServicesTest, AReceiversLogTakesABoundedPartOfWhatItWrites) {
    std::string dataSet = ImplicitElement(0x0008, 0x0016, UID_ComputedRadiographyImageStorage) +
                          ImplicitElement(0x0008, 0x0018, "1.2.826.0.1.3680043.2.1143.8.78");
    const std::string repeated = ImplicitElement(0x0009, 0x1000, "AB");
    while (dataSet.size() < (2u << 20)) dataSet += repeated;
    ServeWithEachRealReceiver([&](ServiceSlot slot, int port) {
        const int s = HeldAssociation(port, "127.0.0.1", ReceiverTitle(slot), UID_ComputedRadiographyImageStorage);
        ASSERT_GE(s, 0) << ReceiverLog(slot);
        std::vector<std::string> units{
            StoreCommandUnit(UID_ComputedRadiographyImageStorage, "1.2.826.0.1.3680043.2.1143.8.78")};
        for (std::size_t at = 0; at < dataSet.size(); at += 16000)
            units.push_back(Fragment(at + 16000 >= dataSet.size() ? '\x02' : '\x00', dataSet.substr(at, 16000)));
        for (const std::string& unit : units) {
            for (std::size_t at = 0; at < unit.size();) {
                pollfd p{s, POLLOUT, 0};
                ASSERT_EQ(::poll(&p, 1, 60000), 1);
                const ssize_t n = ::send(s, unit.data() + at, unit.size() - at, MSG_NOSIGNAL);
                ASSERT_TRUE(n > 0 || errno == EAGAIN) << std::strerror(errno);
                if (n > 0) at += static_cast<std::size_t>(n);
            }
        }
        // The answer comes once the data set was taken whole.
        unsigned char head[6];
        EXPECT_TRUE(ReadWithin(s, reinterpret_cast<char*>(head), sizeof head, 120000)) << ReceiverLog(slot);
        ::close(s);
        dicom_services::EndReceivingServices();
        const std::string log = root / (std::string("proto/") + dicom_services::ServiceName(slot) + ".log");
        if (slot == ServiceSlot::ImageServer) {
            EXPECT_TRUE(kvtest::PollUntil([&] {
                return ReceiverLog(slot).find(
                           "this association's log reached 262144 bytes, further lines are dropped") !=
                       std::string::npos;
            })) << ReceiverLog(slot).substr(0, 2000);
            EXPECT_LT(fs::file_size(log), 512u * 1024);
        } else {
            EXPECT_TRUE(kvtest::PollUntil([&] {
                return ReceiverLog(slot).find(" lines of output dropped") != std::string::npos;
            })) << fs::file_size(log);
            EXPECT_LT(fs::file_size(log), (16u << 20) + 4096);
            EXPECT_NE(Protocol().find("storescp has written 16 MB into " + log), std::string::npos) << Protocol();
        }
    });
}

// A receiver the program relies on that ends by itself (killed), or cannot start at all
// (another listener holds its port), is named with its port in a box, once each; one the
// program ends itself is not.
TEST_F(NetworkServicesTest, AReceiverThatEndsOrCannotStartIsNamedInABox) {
    for (const char* tool : {"storescp", "storescu"})
        if (platform::FindProgram("", tool).empty()) GTEST_SKIP() << tool << " is not installed";
    ToldBoxes told;
    for (ServiceSlot slot : {ServiceSlot::ImageServer, ServiceSlot::Store}) {
        SCOPED_TRACE(dicom_services::ServiceName(slot));
        const std::string name = dicom_services::ServiceName(slot);
        const std::size_t before = told.Texts().size();
        const int port = StartRealReceiver(slot);
        ASSERT_NE(port, 0) << ReceiverLog(slot);
        ::kill(static_cast<pid_t>(dicom_services::ServiceProcess(slot)->Pid()), SIGKILL);
        ASSERT_TRUE(told.WaitFor(before + 1)) << Protocol();
        std::string text = told.Texts()[before];
        EXPECT_NE(text.find(name), std::string::npos) << text;
        EXPECT_NE(text.find("port " + std::to_string(port)), std::string::npos) << text;
        EXPECT_NE(Protocol().find(name + " (port " + std::to_string(port) + ") ended by itself"), std::string::npos)
            << Protocol();
        dicom_services::EndReceivingServices();

        // Another listener holds the port the receiver is set to.
        const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(holder, 1), 0);
        socklen_t size = sizeof a;
        ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &size), 0);
        const int held = ntohs(a.sin_port);
        (slot == ServiceSlot::Store ? shell::RemoteNodes.storePort : shell::RemoteNodes.printPort) =
            static_cast<std::uint16_t>(held);
        dicom_services::RunServiceStartCommand();
        ASSERT_TRUE(told.WaitFor(before + 2)) << Protocol() << ReceiverLog(slot);
        text = told.Texts()[before + 1];
        EXPECT_NE(text.find(name + " could not start on port " + std::to_string(held)), std::string::npos) << text;
        EXPECT_NE(Protocol().find(name + " could not take port " + std::to_string(held)), std::string::npos)
            << Protocol();
        ::close(holder);

        // Started again on a free port and ended by the program: nothing more is told.
        ASSERT_NE(StartRealReceiver(slot), 0) << ReceiverLog(slot);
        dicom_services::EndReceivingServices();
        EXPECT_EQ(told.Texts().size(), before + 2) << told.Texts().back();
    }
}

// A fresh installation leaves the store service's port unset (0): no service is started on port
// 0, and the box names the setting to fill in instead of telling of a receiver that has ended.
TEST_F(NetworkServicesTest, AServiceWithoutAPortIsNotStartedAndTheBoxNamesItsSetting) {
    platform::SetProgramFolder(kvtest::InstallFolder());
    ToldBoxes told;
    const struct {
        ServiceSlot slot;
        const char* setting;
    } cases[] = {{ServiceSlot::Store, "\"dicoms_portp\" in section \"nuroremote\""},
                 {ServiceSlot::ImageServer, "\"dicomprt_port\" in section \"nuroremote\""},
                 {ServiceSlot::Worklist, "\"dicomw_portp\" in section \"nurowork\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(dicom_services::ServiceName(c.slot));
        const std::size_t before = told.Texts().size();
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode =
            c.slot == ServiceSlot::Worklist ? shell::kSubModeOutsideStore : shell::kSubModeRegistrationTool;
        shell::RemoteNodes.storeExternal = c.slot == ServiceSlot::Worklist;
        shell::RemoteNodes.ctPrintStack = c.slot == ServiceSlot::Store ? 1 : 0;
        shell::RemoteNodes.storePort = shell::RemoteNodes.printPort = shell::WorklistSettings.ownPort = 0;
        std::strcpy(shell::WorklistSettings.ownTitle, "KVWL");
        dicom_services::RunServiceStartCommand();
        EXPECT_FALSE(dicom_services::ServiceProcess(c.slot));
        ASSERT_EQ(told.Texts().size(), before + 1) << Protocol();
        const std::string text = told.Texts()[before];
        EXPECT_NE(text.find(std::string(dicom_services::ServiceName(c.slot)) + " was not started: its port is not set"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.setting), std::string::npos) << text;
        EXPECT_EQ(text.find("has ended"), std::string::npos) << text;
    }
    dicom_services::EndServicesAtClosing();
    EXPECT_EQ(told.Texts().size(), 3u) << told.Texts().back();
}

// The worklist service the program relies on (DCMTK's wlmscpfs) is watched as the receivers are:
// one that cannot take its port (another listener holds it) and one that ends by itself (killed)
// are each named with their port in a box and the protocol; one the program ends itself is not.
TEST_F(NetworkServicesTest, AWorklistServiceThatEndsOrCannotTakeItsPortIsNamedInABox) {
    if (platform::FindProgram("", "wlmscpfs").empty()) GTEST_SKIP() << "wlmscpfs is not installed";
    platform::SetProgramFolder(kvtest::InstallFolder());
    ToldBoxes told;
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeOutsideStore;
    shell::RemoteNodes.storeExternal = 1;
    std::strcpy(shell::WorklistSettings.ownTitle, "KVWL");
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t size = sizeof a;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &size), 0);
    const std::string held = std::to_string(ntohs(a.sin_port));
    shell::WorklistSettings.ownPort = ntohs(a.sin_port);
    dicom_services::RunServiceStartCommand();
    ASSERT_TRUE(told.WaitFor(1)) << Protocol();
    EXPECT_NE(told.Texts()[0].find("worklist service wlmscpfs could not start on port " + held), std::string::npos)
        << told.Texts()[0];
    EXPECT_NE(Protocol().find("wlmscpfs could not take port " + held), std::string::npos) << Protocol();
    ::close(holder);

    const int port = FreePort();
    shell::WorklistSettings.ownPort = static_cast<std::uint16_t>(port);
    dicom_services::RunServiceStartCommand();
    ASSERT_TRUE(Listening(port)) << kvtest::ReadFileBytes(root / "proto/wlmscpfs.log");
    ::kill(static_cast<pid_t>(dicom_services::ServiceProcess(ServiceSlot::Worklist)->Pid()), SIGKILL);
    ASSERT_TRUE(told.WaitFor(2)) << Protocol();
    EXPECT_NE(told.Texts()[1].find("worklist service wlmscpfs on port " + std::to_string(port) + " has ended"),
              std::string::npos)
        << told.Texts()[1];
    EXPECT_NE(Protocol().find("wlmscpfs (port " + std::to_string(port) + ") ended by itself"), std::string::npos)
        << Protocol();

    dicom_services::RunServiceStartCommand();
    ASSERT_TRUE(Listening(port)) << kvtest::ReadFileBytes(root / "proto/wlmscpfs.log");
    dicom_services::EndServicesAtClosing();
    EXPECT_EQ(told.Texts().size(), 2u) << told.Texts().back();
}

// A service that cannot take its port says so in its log and ends, as soon or as late as the
// machine lets it: here only once the start has returned and the test lets it go. The protocol
// and a box name it with its port; on a port below 1024 the line says what works for that
// program: DCMTK's services take none as an ordinary user, whatever the system allows; the
// receiving server takes one the system lets the user bind. A service that ends without saying
// so is told as ended, with no advice.
TEST_F(NetworkServicesTest, AServiceThatCannotTakeItsPortIsToldWithWhatWorksHoweverLate) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    const auto dcmtk = [](const char* name) {
        return std::string("; as an ordinary user ") + name +
               " takes no port below 1024, whatever the system allows: set a port of 1024 or above, and where "
               "peers need port 104, let the system's firewall redirect it there)";
    };
    // Only what opens the port to the server's own program file: never the system's first
    // unprivileged port, which would open every port above it to every account.
    const std::string server =
        "; port 104 is below 1024: let tcpsrv alone bind it (sudo setcap cap_net_bind_service=+ep " +
        platform::NativePath(programs + "/tcpsrv") +
        "), or set a port of 1024 or above and let the system's firewall redirect port 104 "
        "there)";
    // What each program writes when it may not bind its port.
    const std::pair<const char*, const char*> refusals[] = {
        {"wlmscpfs", "E: Insufficient privileges to listen to port."},
        {"storescp", "F: cannot listen on port 104, insufficient privileges"},
        {"tcpsrv", "tcpsrv: port 104 cannot be opened (Permission denied)"},
    };
    struct Case {
        int port, ctPrintStack;
        bool refused;
        std::vector<std::pair<std::string, std::string>> lines;  // service, what follows "<service> "
    };
    const auto refusedOn = [this](const std::string& name, int port, const std::string& advice) {
        return "could not take port " + std::to_string(port) + " and ended with exit code 1 (see " +
               root / ("proto/" + name + ".log") + advice;
    };
    const auto ended = [this](const std::string& name, int port) {
        return "(port " + std::to_string(port) +
               ") ended by itself with exit code 3 while the program relied on it (see " +
               root / ("proto/" + name + ".log") + ")";
    };
    const Case cases[] = {
        {11112,
         1,
         true,
         {{"wlmscpfs", refusedOn("wlmscpfs", 11112, ")")}, {"storescp", refusedOn("storescp", 11112, ")")}}},
        {11112,
         0,
         true,
         {{"wlmscpfs", refusedOn("wlmscpfs", 11112, ")")}, {"tcpsrv", refusedOn("tcpsrv", 11112, ")")}}},
        {104,
         1,
         true,
         {{"wlmscpfs", refusedOn("wlmscpfs", 104, dcmtk("wlmscpfs"))},
          {"storescp", refusedOn("storescp", 104, dcmtk("storescp"))}}},
        {104,
         0,
         true,
         {{"wlmscpfs", refusedOn("wlmscpfs", 104, dcmtk("wlmscpfs"))}, {"tcpsrv", refusedOn("tcpsrv", 104, server)}}},
        {104, 1, false, {{"wlmscpfs", ended("wlmscpfs", 104)}, {"storescp", ended("storescp", 104)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.port << (c.refused ? " refused" : " ended"));
        for (const auto& [name, said] : refusals) {
            // Ends once let go, having said what it says when its port is refused, or nothing.
            const std::string path = programs + "/" + name;
            fs::remove(path + ".go");
            kvtest::WriteFileBytes(path,
                                   std::string("#!/bin/sh\ni=0\nwhile [ ! -e \"$0.go\" ] && [ $i -lt 6000 ]; do "
                                               "sleep 0.05; i=$((i+1)); done\n") +
                                       (c.refused ? std::string("echo '") + said + "' >&2\nexit 1\n" : "exit 3\n"));
            fs::permissions(path, fs::perms::owner_all);
        }
        fs::remove(root / "proto/kolvanto.pro");
        ToldBoxes told;
        shell::WorklistSettings.ownPort = shell::RemoteNodes.storePort = shell::RemoteNodes.printPort =
            static_cast<std::uint16_t>(c.port);
        shell::RemoteNodes.ctPrintStack = c.ctPrintStack;
        dicom_services::RunServiceStartCommand();
        for (const auto& [name, said] : refusals) kvtest::WriteFileBytes(programs + "/" + name + ".go", "");
        for (const auto& [name, tail] : c.lines) {
            const std::string line = name + " " + tail;
            EXPECT_TRUE(kvtest::PollUntil([&] { return Protocol().find(line) != std::string::npos; }, 120000))
                << line << "\n"
                << Protocol();
        }
        EXPECT_TRUE(told.WaitFor(c.lines.size()));
        std::string texts;
        for (const std::string& t : told.Texts()) texts += t + "\n";
        EXPECT_EQ(told.Texts().size(), c.lines.size()) << texts;
        for (const auto& [name, tail] : c.lines) {
            const bool worklist = name == "wlmscpfs";
            const std::string expected = std::string(worklist ? "The DICOM worklist service " : "The DICOM receiver ") +
                                         name + (c.refused ? " could not start on port " : " on port ") +
                                         std::to_string(c.port);
            EXPECT_NE(texts.find(expected), std::string::npos) << expected << "\n" << texts;
        }
        EXPECT_EQ(Protocol().find("below 1024") != std::string::npos, c.port == 104 && c.refused) << Protocol();
        for (int i = 0; i < dicom_services::kServiceSlotCount; ++i)
            dicom_services::EndService(static_cast<ServiceSlot>(i));
    }
}

// The worklist service and the receiver set to the same port (both on 104 by default in a
// fluoroscopy): the receiver says the address is in use, and the protocol's advice names the
// program's own worklist service holding the port, not user rights.
TEST_F(NetworkServicesTest, TwoServicesOnOnePortAreToldAsAddressInUse) {
    for (const char* tool : {"storescp", "wlmscpfs"})
        if (platform::FindProgram("", tool).empty()) GTEST_SKIP() << tool << " is not installed";
    platform::SetProgramFolder(kvtest::InstallFolder());
    // Below 1024 where this account may bind it, so that the rights could be (wrongly) blamed.
    int port = 0;
    for (int low = 1023; low > 900 && ::geteuid() == 0 && port == 0; --low) {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(low));
        if (::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = low;
        ::close(probe);
    }
    if (port == 0) port = FreePort();
    ToldBoxes told;
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    shell::RemoteNodes.ctPrintStack = 1;
    std::strcpy(shell::RemoteNodes.storeTitle, "KVSTORE");
    std::strcpy(shell::WorklistSettings.ownTitle, "KVWL");
    shell::WorklistSettings.ownPort = shell::RemoteNodes.storePort = static_cast<std::uint16_t>(port);
    dicom_services::RunServiceStartCommand();
    // Whichever binds first keeps the other out.
    const std::string taken = " could not take port " + std::to_string(port);
    ASSERT_TRUE(kvtest::PollUntil([&] { return Protocol().find(taken) != std::string::npos; }, 120000))
        << Protocol() << ReceiverLog(ServiceSlot::Store) << kvtest::ReadFileBytes(root / "proto/wlmscpfs.log");
    const bool storeRefused = Protocol().find("storescp" + taken) != std::string::npos;
    EXPECT_NE(Protocol().find("; port " + std::to_string(port) + " is in use by this program's " +
                              (storeRefused ? "wlmscpfs" : "storescp") + ": give each service a port of its own)"),
              std::string::npos)
        << Protocol();
    EXPECT_EQ(Protocol().find("ordinary user"), std::string::npos) << Protocol();
    EXPECT_TRUE(told.WaitFor(1));
    dicom_services::EndServicesAtClosing();
}

// A CT's dose report as the scanner sends it after the series: a whole structured report
// without an image.
bool DoseReport(const std::string& path, const char* instance) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_XRayRadiationDoseSRStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, instance);
    ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.9.2");
    ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.9.3");
    ds->putAndInsertString(DCM_Modality, "SR");
    ds->putAndInsertString(DCM_PatientName, "Test^Dose");
    ds->putAndInsertString(DCM_PatientID, "4711");
    ds->putAndInsertString(DCM_ValueType, "CONTAINER");
    ds->putAndInsertString(DCM_ContinuityOfContent, "SEPARATE");
    DcmItem* conceptName = nullptr;
    DcmItem* content = nullptr;
    if (ds->findOrCreateSequenceItem(DCM_ConceptNameCodeSequence, conceptName).bad() ||
        ds->findOrCreateSequenceItem(DCM_ContentSequence, content).bad())
        return false;
    conceptName->putAndInsertString(DCM_CodeValue, "113701");
    conceptName->putAndInsertString(DCM_CodingSchemeDesignator, "DCM");
    conceptName->putAndInsertString(DCM_CodeMeaning, "X-Ray Radiation Dose Report");
    content->putAndInsertString(DCM_RelationshipType, "CONTAINS");
    content->putAndInsertString(DCM_ValueType, "TEXT");
    content->putAndInsertString(DCM_TextValue, "CTDIvol 12.5 mGy");
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// The scanner's dose report, sent by storescu beside an image to either series receiver, is
// taken (the modality sees a good store) and is a whole object: the watcher keeps it aside in
// "received-no-image" and says what it is, without calling it incomplete or asking for it
// again; the image goes to the series.
TEST_F(NetworkServicesTest, AWholeObjectWithoutImageIsTakenAndKeptAsideAsWhatItIs) {
    const std::string dose = root / "dose.dcm";
    ASSERT_TRUE(DoseReport(dose, "1.2.826.0.1.3680043.2.1143.9.1"));
    std::vector<std::string> sent = CrImages("ct", 1);
    sent.push_back(dose);
    ServeWithEachRealReceiver([&](ServiceSlot slot, int port) {
        fs::remove_all(root / dicom::kNoImageFilesFolder);
        SentCommands.clear();
        shell::SeriesImageCount = 0;
        const std::size_t logged = Protocol().size();
        ASSERT_EQ(Send(port, ReceiverTitle(slot), sent), 0) << kvtest::ReadFileBytes(root / "storescu.log")
                                                             << ReceiverLog(slot);
        boxes.Clear();
        std::atomic<int> stop{0};
        std::thread watcher(dicom_services::TomoInWatchThread, &stop);
        const fs::path kept = root / dicom::kNoImageFilesFolder;
        const auto keptCount = [&kept] {
            std::error_code e;
            return fs::exists(kept, e) ? std::distance(fs::directory_iterator(kept), fs::directory_iterator()) : 0;
        };
        const bool settled =
            kvtest::PollUntil([&] { return shell::SeriesImageCount.load() >= 1 && keptCount() >= 1; }, 120000);
        stop = 1;
        watcher.join();
        ASSERT_TRUE(settled) << Protocol();
        EXPECT_EQ(std::count(SentCommands.begin(), SentCommands.end(), shell::kTomoImageCommand), 1);
        ASSERT_EQ(keptCount(), 1);
        DcmFileFormat report;
        OFString instance;
        ASSERT_TRUE(report.loadFile(fs::directory_iterator(kept)->path().c_str()).good());
        report.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, instance);
        EXPECT_EQ(instance, "1.2.826.0.1.3680043.2.1143.9.1");
        EXPECT_FALSE(fs::exists(root / dicom::kCutFilesFolder));
        ASSERT_EQ(boxes.Boxes().size(), 1u) << BoxTexts();
        const std::string& text = boxes.Boxes()[0].text;
        EXPECT_NE(text.find("hold no image (XRayRadiationDoseSRStorage)"), std::string::npos) << text;
        EXPECT_NE(text.find("nothing has to be sent again"), std::string::npos) << text;
        EXPECT_EQ(text.find("incomplete"), std::string::npos) << text;
        EXPECT_NE(Protocol().find("is a whole XRayRadiationDoseSRStorage without an image", logged), std::string::npos)
            << Protocol();
    });
}

// An image the receiver left cut (success answered on a full disk) is set aside by the watcher;
// the modality sends it again and the receiver writes it under the same name: the watcher reports
// the whole one as any other, rather than passing over the name it set aside.
TEST_F(NetworkServicesTest, AnImageSentAgainUnderTheNameOfOneSetAsideAsCutIsReported) {
    const std::vector<std::string> sent = CrImages("again", 1);
    ServeWithEachRealReceiver([&](ServiceSlot slot, int port) {
        fs::remove_all(root / dicom::kCutFilesFolder);
        SentCommands.clear();
        shell::SeriesImageCount = 0;
        ASSERT_EQ(Send(port, ReceiverTitle(slot), sent), 0) << kvtest::ReadFileBytes(root / "storescu.log")
                                                             << ReceiverLog(slot);
        std::vector<fs::path> received;
        for (const auto& e : fs::directory_iterator(root / "tomoin")) received.push_back(e.path());
        ASSERT_EQ(received.size(), 1u);
        const fs::path name = received[0];
        const std::string whole = kvtest::ReadFileBytes(name);
        kvtest::WriteFileBytes(name, whole.substr(0, whole.size() / 2));
        fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::minutes(1));
        boxes.Clear();
        std::atomic<int> stop{0};
        std::thread watcher(dicom_services::TomoInWatchThread, &stop);
        const bool setAside = kvtest::PollUntil([&] { return !fs::exists(name); }, 120000);
        const bool sentAgain = setAside && Send(port, ReceiverTitle(slot), sent) == 0;
        const bool reported = sentAgain && kvtest::PollUntil([] { return shell::SeriesImageCount.load() >= 1; }, 120000);
        stop = 1;
        watcher.join();
        ASSERT_TRUE(setAside) << Protocol();
        ASSERT_TRUE(sentAgain) << kvtest::ReadFileBytes(root / "storescu.log") << ReceiverLog(slot);
        EXPECT_TRUE(reported) << Protocol();
        EXPECT_EQ(std::count(SentCommands.begin(), SentCommands.end(), shell::kTomoImageCommand), 1);
        EXPECT_EQ(kvtest::ReadFileBytes(name), whole);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << BoxTexts();
        EXPECT_NE(boxes.Boxes()[0].text.find("incomplete"), std::string::npos) << BoxTexts();
    });
}

// An association process ended while it writes an image, by SIGTERM or because its server was
// killed, removes its temporary: "tomoin" holds nothing afterwards, not even until the next
// start. The process is stopped as soon as its temporary appears, so that the end meets it
// half-way through the write.
TEST_F(NetworkServicesTest, AnAssociationEndedWhileWritingLeavesNoTemporary) {
    if (platform::FindProgram("", "storescu").empty()) GTEST_SKIP() << "storescu is not installed";
    struct Case {
        const char* what;
        bool serverKilled;
    };
    const std::string image = root / "large.dcm";
    ASSERT_TRUE(CrImage(image, "1.2.826.0.1.3680043.2.1143.8.99", 2048));
    for (const Case c : {Case{"ended by SIGTERM", false}, Case{"its server killed", true}}) {
        SCOPED_TRACE(c.what);
        bool met = false;
        for (int attempt = 0; attempt < 5 && !met; ++attempt) {
            const int port = StartRealReceiver(ServiceSlot::ImageServer);
            ASSERT_NE(port, 0) << ReceiverLog(ServiceSlot::ImageServer);
            const pid_t server = static_cast<pid_t>(dicom_services::ServiceProcess(ServiceSlot::ImageServer)->Pid());
            const int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(::inotify_add_watch(watch, (root / "tomoin").c_str(), IN_CREATE), 0);
            platform::ProcessOptions o;
            o.argv = {"storescu", "-aec", "ARCHIV", "127.0.0.1", std::to_string(port), image};
            platform::Process sender;
            ASSERT_TRUE(sender.Start(o));
            pollfd p{watch, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 30000), 1) << ReceiverLog(ServiceSlot::ImageServer);
            const std::vector<pid_t> children = ChildrenOf(server);
            ASSERT_EQ(children.size(), 1u);
            const pid_t association = children[0];
            ::kill(association, SIGSTOP);
            std::vector<std::string> temporaries;
            for (const auto& e : fs::directory_iterator(root / "tomoin"))
                if (platform::IsWholeFileTemporary(e.path().filename().string())) temporaries.push_back(e.path());
            // A write that was done before the stop meets nothing: the attempt is made again.
            met = !temporaries.empty();
            ::kill(c.serverKilled ? server : association, c.serverKilled ? SIGKILL : SIGTERM);
            ::kill(association, SIGCONT);
            for (int i = 0; i < 3000 && !Ended(association); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(Ended(association));
            for (const std::string& t : temporaries)
                EXPECT_FALSE(fs::exists(t)) << t << "\n" << ReceiverLog(ServiceSlot::ImageServer);
            sender.Wait(30000);
            ::close(watch);
            dicom_services::EndReceivingServices();
        }
        EXPECT_TRUE(met) << "no write was met half-way";
    }
}

// Port 104 for an ordinary user where the system allows it: a private network namespace in
// which the user may bind ports from 104 on, as the capability on tcpsrv's program file allows
// it on a workstation (an ordinary user sets no file capability, so the namespace's own first
// unprivileged port stands in for it, for that namespace alone). The receiving server binds the port and receives whole images;
// storescp refuses it whatever the system allows, and the protocol says what works. The test
// runs itself again inside such a namespace; where the system gives an ordinary user none, it
// is skipped.
TEST_F(NetworkServicesTest, Port104ForAnOrdinaryUserWhereTheSystemAllowsIt) {
    constexpr const char* kInside = "KV_TEST_PRIVATE_NETWORK";
    if (!std::getenv(kInside)) {
        const std::string unshare = platform::FindProgram("", "unshare");
        if (unshare.empty() || platform::FindProgram("", "storescu").empty())
            GTEST_SKIP() << "unshare or storescu missing";
        // The user of the namespace is an ordinary one (1000), with the namespace's rights for
        // setting it up, which it gives up before it starts a program.
        const std::vector<std::string> namespaced = {unshare, "--user", "--map-user=1000", "--map-group=1000", "--net",
                                                     "--keep-caps"};
        std::vector<std::string> probe = namespaced;
        probe.push_back(platform::FindProgram("", "true"));
        if (RunTool(probe) != 0) GTEST_SKIP() << "no private network namespace for an ordinary user here";
        platform::ProcessOptions o;
        o.argv = namespaced;
        o.argv.push_back(fs::read_symlink("/proc/self/exe").string());
        o.argv.push_back("--gtest_filter=NetworkServicesTest.Port104ForAnOrdinaryUserWhereTheSystemAllowsIt");
        o.logFile = root / "inside.log";
        kvtest::ScopedEnv inside(kInside, "1");
        const int code = platform::RunProcess(o, 120000);
        const std::string log = kvtest::ReadFileBytes(root / "inside.log");
        EXPECT_EQ(code, 0) << log;
        EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
        return;
    }
    ASSERT_NE(::geteuid(), 0u);
    ToldBoxes told;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    ASSERT_EQ(::ioctl(s, SIOCGIFFLAGS, &loopback), 0);
    loopback.ifr_flags |= IFF_UP;
    ASSERT_EQ(::ioctl(s, SIOCSIFFLAGS, &loopback), 0) << std::strerror(errno);
    ::close(s);
    std::FILE* sysctl = std::fopen("/proc/sys/net/ipv4/ip_unprivileged_port_start", "w");
    ASSERT_TRUE(sysctl);
    EXPECT_GT(std::fputs("104", sysctl), 0);
    ASSERT_EQ(std::fclose(sysctl), 0);
    ASSERT_EQ(::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0), 0);

    ASSERT_EQ(StartRealReceiver(ServiceSlot::ImageServer, 104), 104)
        << ReceiverLog(ServiceSlot::ImageServer) << Protocol();
    const std::vector<std::string> sent = CrImages("low", 2);
    EXPECT_EQ(Send(104, "ARCHIV", sent), 0)
        << kvtest::ReadFileBytes(root / "storescu.log") << ReceiverLog(ServiceSlot::ImageServer);
    ExpectReceivedWhole(sent, root / "tomoin");
    dicom_services::EndReceivingServices();

    // However long the refused bind takes, the line comes.
    EXPECT_EQ(StartRealReceiver(ServiceSlot::Store, 104), 0);
    EXPECT_TRUE(kvtest::PollUntil(
        [this] {
            return Protocol().find("as an ordinary user storescp takes no port below 1024") != std::string::npos;
        },
        120000))
        << Protocol() << ReceiverLog(ServiceSlot::Store);
    dicom_services::EndReceivingServices();

    // The worklist service on the port every shipped settings file gives it.
    std::strcpy(shell::WorklistSettings.ownTitle, "KVWL");
    shell::WorklistSettings.ownPort = 104;
    dicom_services::StartWorklistService(dicom_services::kCommandStartCodes);
    EXPECT_TRUE(kvtest::PollUntil(
        [this] {
            return Protocol().find("as an ordinary user wlmscpfs takes no port below 1024") != std::string::npos;
        },
        120000))
        << Protocol() << kvtest::ReadFileBytes(root / "proto/wlmscpfs.log");
    dicom_services::EndService(ServiceSlot::Worklist);
}

}  // namespace
