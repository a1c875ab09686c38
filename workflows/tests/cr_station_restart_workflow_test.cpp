// A CR station's exposure survives the program's crash: the installed program takes an order
// from the RIS, the plate is scanned and the image sent to the PACS, and then the program is
// killed. Started again, it finds the image in the station's inbox as a remaining one (11084),
// the radiographer allots and journals it into the diagnosis worklist, and the diagnosis
// workstation sends it later: one exposure, one study and one series at the PACS, the series described
// as its first send described it, and the order's own text in the journal.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "app/tests/main_frame_harness.h"
#include "base/settings_file.h"
#include "document/tests/record_fixture.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "transfer/tests/transfer_peers.h"
#include "workflows/tests/workflow_support.h"
#include "xray/cr_stations.h"

namespace {

namespace fs = std::filesystem;

// The RIS's order: a hand, described by the RIS otherwise than by the organ the radiographer
// chooses ("Hand d.p."); Latin-1 under ISO_IR 100.
constexpr const char* kOrderText = "Hand \xDC" "berblick";

std::string OrderDump() {
    return std::string("(0008,0005) CS [ISO_IR 100]\n"
                       "(0008,0050) SH [4811]\n"
                       "(0010,0010) PN [Stra\xDF" "er^\xC4nne]\n"
                       "(0010,0020) LO [P4811]\n"
                       "(0010,0030) DA [19700102]\n"
                       "(0010,0040) CS [F]\n"
                       "(0020,000d) UI [1.2.826.0.1.3680043.2.1143.4811]\n"
                       "(0032,1060) LO [") + kOrderText + "]\n"
           "(0040,1001) SH [4811]\n"
           "(0040,0100) SQ (Sequence with undefined length)\n"
           "(fffe,e000) na (Item with undefined length)\n"
           "(0008,0060) CS [CR]\n"
           "(0040,0001) AE [KVREADER]\n"
           "(0040,0002) DA [20261214]\n"
           "(0040,0003) TM [080000]\n"
           "(0040,0007) LO [" + kOrderText + "]\n"
           "(0040,0009) SH [4811]\n"
           "(fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

class CrStationRestart : public ::testing::Test, public wftest::Day {
protected:
    void SetUp() override {
        Install("EN");
        for (const char* f : {"wlist/KVWL", "received", "server/nuro/nurobild", "server/nuro/befund"})
            fs::create_directories(work_ / f);
        kvtest::WriteFileBytes(work_ / "wlist/KVWL/lockfile", "");
        const auto set = wftest::SettingsOf(root_);
        set("nuropath", "servpath", work_ / "server");
        set("nuropath", "nurooff", "nuro");
        set("nuropath", "tmppath", work_ / "server/nuro/befund");
        set("zevo", "linear", "1");
        wftest::SetWorklistAndPacs(root_, ris_.port, pacs_.port);
        const std::string dump = work_ / "order.dump";
        kvtest::WriteFileBytes(dump, OrderDump());
        platform::ProcessOptions o;
        o.argv = {"dump2dcm", "-q", dump, work_ / "wlist/KVWL/order4811.wl"};
        ASSERT_EQ(platform::RunProcess(o, 30000), 0);
        ASSERT_TRUE(ris_.Start({"wlmscpfs", "-dfp", work_ / "wlist", std::to_string(ris_.port)}));
        ASSERT_TRUE(transfer_test::StartStoreServer(pacs_, work_ / "received"));
    }
    void TearDown() override {
        for (platform::Process& p : runs_)
            if (p.Started() && p.Running()) p.Terminate(2000);
        // A scanner server still serving (the one the killed program started ends with it): its
        // own exit file ends it, and it deletes the file as it goes (before the test's folder goes).
        const std::string exit = root_ + "/orexctrl/exit.ini";
        if (xray::GetZevoLockState(root_.c_str()) <= 0) return;  // none serves the station
        kvtest::WriteFileBytes(exit, "");
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !fs::exists(exit); }, 30000));
    }

    static std::string Tag(const std::string& dump, const char* tag) {
        const std::size_t at = dump.find(tag);
        if (at == std::string::npos) return "";
        std::string line = dump.substr(at, dump.find('#', at) - at);
        return line.erase(line.find_last_not_of(' ') + 1);
    }

    std::vector<std::string> ReceivedFiles() const {
        std::vector<std::string> received;
        for (const auto& e : fs::recursive_directory_iterator(work_ / "received"))
            if (e.is_regular_file()) received.push_back(e.path().string());
        return received;
    }

    // The installed program on its own with the start word, its boxes and dialogs answered by
    // the script (one answer a line); its boxes are logged to "<name>-boxes.log".
    platform::Process& StartProgram(const char* word, const std::string& name, const std::string& script) {
        platform::Process& program = runs_[runCount_++];
        kvtest::WriteFileBytes(work_ / (name + "-answers.txt"), script);
        platform::ProcessOptions o;
        o.argv = {root_ + "/kolvanto", word};
        o.workingFolder = root_;
        o.logFile = work_ / (name + ".log");
        o.extraEnvironment = {"KOLVANTO_TEST_MESSAGEBOX_LOG=" + (work_ / (name + "-boxes.log")),
                              "KOLVANTO_TEST_MESSAGEBOX_ANSWERS=" + (work_ / (name + "-answers.txt")),
                              "QT_QPA_PLATFORM=offscreen:configfile=" + kvtest::ScriptsFolder() + "/offscreen-1280x1024.json"};
        EXPECT_TRUE(program.Start(o)) << name;
        return program;
    }
    std::string Boxes(const std::string& name) const { return kvtest::ReadFileBytes(work_ / (name + "-boxes.log")); }

    // Posts the command to the program's main window until it took it (taken says so): one that
    // comes before the image shows finds nothing to work on, so it is posted again after a pause
    // long enough for the work it starts.
    bool PostUntil(unsigned command, const std::function<bool()>& taken) {
        for (int tries = 0; tries < 12 && !taken(); ++tries) {
            if (const platform::WindowHandle frame = platform::ipc::FindWindow("KOLVANTO RNTG", ""))
                platform::ipc::PostMessage(frame, platform::WM_COMMAND, command, 0);
            kvtest::WaitUntil(taken, 10000);
        }
        return taken();
    }

    transfer_test::Peer ris_, pacs_;
    platform::Process runs_[2];
    int runCount_ = 0;
};

TEST_F(CrStationRestart, AnExposureSentBeforeACrashStaysInItsStudyWithItsOrdersDescription) {
    // The first run: the order taken from the work list, the hand chosen, the first free
    // scanner; the plate scanned and shown, sent to the PACS, and the program killed.
    platform::Process& first =
        StartProgram("DROENTX", "first", "DIALOG 145 1\nDIALOG 137 1021\nDIALOG 138 1022\nDIALOG 254 1\n");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return fs::exists(root_ + "/roentin/savedat.ini"); }, 120000)) << Boxes("first");
    ASSERT_TRUE(PostUntil(shell::kSendDicomStoreCommand, [&] { return !ReceivedFiles().empty(); })) << Boxes("first");
    ASSERT_EQ(::kill(static_cast<pid_t>(first.Pid()), SIGKILL), 0);
    first.Wait(30000);
    const std::vector<std::string> firstSent = ReceivedFiles();
    ASSERT_FALSE(firstSent.empty());
    const std::string firstDump = wftest::DcmDump(firstSent[0]);
    const std::string study = Tag(firstDump, "(0020,000d)"), description = Tag(firstDump, "(0008,1030)");
    ASSERT_FALSE(study.empty()) << firstDump;
    const std::string savedat = kvtest::ReadFileBytes(root_ + "/roentin/savedat.ini");
    char image[16] = {};
    kv::IniReadString("LASTPIC", "digi_name", "", image, sizeof image, (root_ + "/roentin/savedat.ini").c_str());
    ASSERT_TRUE(image[0]) << savedat;

    // Started again, the image in the station's inbox is a remaining one: taken for manual
    // allocation, its patient confirmed, journalled (this workstation stores its journal
    // without asking) into the diagnosis worklist. The empty list of remaining images ends the run.
    kv::IniWriteString("xray", "noxjournal", "1", (root_ + "/kolvanto.ini").c_str());
    platform::Process& again = StartProgram("DROENTX", "again", "OK\nYES\nDIALOG 159 1\n");
    ASSERT_TRUE(again.Started());
    const std::string stored = work_ / (std::string("server/nuro/befund/") + image);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Boxes("again").find("11084") != std::string::npos; }, 60000)) << Boxes("again");
    EXPECT_TRUE(PostUntil(shell::kDiagnosisArchivingCommand, [&] { return Boxes("again").find("X-ray marker") != std::string::npos; }))
        << Boxes("again");
    EXPECT_TRUE(kvtest::WaitUntil([&] { return fs::exists(stored); }, 60000)) << Boxes("again");
    EXPECT_EQ(again.Wait(60000), 0) << Boxes("again");
    // The journal stored the study the PACS holds, and the order's text as a normal run does.
    EXPECT_EQ("(0020,000d) UI [" + kvtest::FileSuffixKey(stored, "DCM_STUDYUID") + "]", study);
    EXPECT_EQ(kvtest::FileSuffixKey(stored, "AUFN"), kOrderText);

    // The diagnosis workstation opens the image later and sends it to the PACS.
    {
        wftest::StartedProgram program(root_);
        platform::ui::CWinApp& application = program.application;
        app::ui::CMainFrame*& frame = program.frame;
        // The radiologist opens the image by name.
        ASSERT_TRUE(program.Start("SBEFUN", false, [](app::StartupHooks& hooks) { hooks.sendCommand = [](unsigned) {}; })
                        .proceed)
            << BoxTexts();
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(application.OpenDocumentFile(stored.c_str()), nullptr) << wftest::BoxTexts(boxes_);
        kvtest::RunEventsFor(50);
        frame->SendMessage(platform::WM_COMMAND, shell::kSendDicomStoreCommand, 0);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return ReceivedFiles().size() > firstSent.size(); }, 30000))
            << wftest::BoxTexts(boxes_);
        kvtest::CloseMainFrame(application, frame);
    }
    std::string laterFile;
    for (const std::string& f : ReceivedFiles())
        if (std::find(firstSent.begin(), firstSent.end(), f) == firstSent.end()) laterFile = f;
    ASSERT_FALSE(laterFile.empty());
    const std::string later = wftest::DcmDump(laterFile);
    // One exposure, one study at the PACS, described as it was; one series with the one
    // description of its first send, though the journal since stored the order's text.
    EXPECT_EQ(Tag(later, "(0020,000d)"), study) << later;
    EXPECT_EQ(Tag(later, "(0020,000e)"), Tag(firstDump, "(0020,000e)")) << later;
    EXPECT_EQ(Tag(later, "(0008,1030)"), description) << later;
    ASSERT_FALSE(Tag(firstDump, "(0008,103e)").empty()) << firstDump;
    EXPECT_EQ(Tag(later, "(0008,103e)"), Tag(firstDump, "(0008,103e)")) << later;
}

}  // namespace
