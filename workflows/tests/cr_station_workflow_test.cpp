// A CR station's day through the real program, in English and German: an order with umlauts
// served by DCMTK's worklist service, taken from the work list, an organ chosen, the plate
// scanned by the scanner server of the installation, the processed image shown, saved to the
// worklist through the X-ray journal and the dose list, the station free again for the next
// order, whose image goes to DCMTK's store service and is archived; the day ends at the next
// order wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "app/tests/main_frame_harness.h"
#include "workflows/tests/workflow_support.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "document/kolvan32_doc.h"
#include "document/tests/record_fixture.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/ipc_endpoint.h"
#include "platform/window_lookup.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "shell/shell_state.h"
#include "transfer/final_archive.h"
#include "transfer/tests/transfer_peers.h"
#include "xray/cr_stations.h"

namespace {

namespace fs = std::filesystem;

// The RIS's order as DCMTK's dump: Latin-1 names under ISO_IR 100, the scheduled step in its
// sequence item.
std::string OrderDump(const std::string& accession, const std::string& surname, const std::string& firstName) {
    return "(0008,0005) CS [ISO_IR 100]\n"
           "(0008,0050) SH [" + accession + "]\n"
           "(0010,0010) PN [" + surname + "^" + firstName + "]\n"
           "(0010,0020) LO [P" + accession + "]\n"
           "(0010,0030) DA [19700102]\n"
           "(0010,0040) CS [M]\n"
           "(0020,000d) UI [1.2.826.0.1.3680043.2.1143." + accession + "]\n"
           "(0032,1060) LO [Thorax pa]\n"
           "(0040,1001) SH [" + accession + "]\n"
           "(0040,0100) SQ (Sequence with undefined length)\n"
           "(fffe,e000) na (Item with undefined length)\n"
           "(0008,0060) CS [CR]\n"
           "(0040,0001) AE [KVREADER]\n"
           "(0040,0002) DA [20261214]\n"
           "(0040,0003) TM [080000]\n"
           "(0040,0007) LO [Thorax pa]\n"
           "(0040,0009) SH [" + accession + "]\n"
           "(fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

// Runs act on the modal dialog shown at the time, from whatever event loop runs then, until act
// says it is done.
void OnModal(std::function<bool(QWidget*)> act) {
    kvtest::PollUntilDone([act] {
        QWidget* dialog = QApplication::activeModalWidget();
        return dialog && act(dialog);
    }, 20);
}

bool Press(QWidget* dialog, const char* text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text().remove('&') == text && b->isEnabled()) {
            b->click();
            return true;
        }
    return false;
}

constexpr unsigned kSendDicomStore = 32867;

std::string DcmDump(const std::string& file) {
    kvtest::TempFolder out;
    platform::ProcessOptions o;
    o.argv = {"dcmdump", "+L", "-q", file};
    o.logFile = out / "dump.txt";
    platform::RunProcess(o, 30000);
    return kvtest::ReadFileBytes(out / "dump.txt");
}

class CrStationWorkflow : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        root_ = work_ / "root";
        kvtest::CopyInstallation(root_);
        for (const char* f : {"wlist/KVWL", "received"}) fs::create_directories(work_ / f);
        fs::create_directories(root_ + "/ini");
        kvtest::WriteFileBytes(root_ + "/ini/aqs.ini", std::string("[Allgemein]\nsprachversion=") + GetParam() + "\n");
        kvtest::WriteFileBytes(work_ / "wlist/KVWL/lockfile", "");
    }

    // The settings a user gives the workstation: the RIS and PACS nodes.
    void Settings() {
        const std::string ini = root_ + "/kolvanto.ini";
        auto set = [&](const char* section, const char* key, const std::string& value) {
            kv::IniWriteString(section, key, value.c_str(), ini.c_str());
        };
        // The practice's server share (images and the diagnosis worklist), here a local folder.
        set("nuropath", "servpath", work_ / "server");
        set("nuropath", "nurooff", "nuro");
        set("nuropath", "tmppath", work_ / "server/nuro/befund");
        for (const char* f : {"server/nuro/nurobild", "server/nuro/befund"}) fs::create_directories(work_ / f);
        // The station's linearisation, and a dose meter whose measurements the journal takes.
        set("zevo", "linear", "1");
        set("xray", "dapcm", "1");
        set("xray", "noautokvmas", "0");
        set("xray", "nopcm", "1");
        set("nurowork", "dicomw_aeu", "KVQUERY");
        set("nurowork", "dicomw_acu", "KVWL");
        set("nurowork", "dicomw_ipu", "127.0.0.1");
        set("nurowork", "dicomw_portu", std::to_string(ris_.port));
        set("nuroremote", "dicoms_aeu", "KOLVANTO");
        set("nuroremote", "dicoms_acu", "KVSCP");
        set("nuroremote", "dicoms_ipu", "127.0.0.1");
        set("nuroremote", "dicoms_portu", std::to_string(pacs_.port));
    }

    // An order at the RIS, as its own DCMTK tool writes it.
    void PlaceOrder(const std::string& accession, const std::string& surname, const std::string& firstName) {
        const std::string dump = work_ / ("order" + accession + ".dump");
        kvtest::WriteFileBytes(dump, OrderDump(accession, surname, firstName));
        platform::ProcessOptions o;
        o.argv = {"dump2dcm", "-q", dump, work_ / ("wlist/KVWL/order" + accession + ".wl")};
        ASSERT_EQ(platform::RunProcess(o, 30000), 0);
    }

    static bool German() { return std::strcmp(GetParam(), "DE") == 0; }
    bool SawDialog(const char* templateName) const {
        for (const auto& b : boxes_.Boxes())
            if (b.dialog && b.text == templateName) return true;
        return false;
    }
    // The radiographer completes the journal once the dose list gave its measurement: OK, and
    // when the journal asks for the operator (the first time of the day), types it and OK again.
    void CompleteJournal(const char* operatorId) {
        auto journal = std::make_shared<QWidget*>(nullptr);
        OnModal([this, journal, operatorId](QWidget* dialog) {
            if (!SawDialog("1021")) return false;
            if (!*journal) {
                *journal = dialog;
                Press(dialog, "OK");
                return operatorId == nullptr;
            }
            if (dialog != *journal) return false;
            if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) edit->setText(operatorId);
            return Press(dialog, "OK");
        });
    }

    std::string BoxTexts() const { return wftest::BoxTexts(boxes_); }
    std::vector<std::string> PlainBoxes() const { return wftest::PlainBoxes(boxes_); }

    kvtest::TempFolder work_;
    std::string root_;
    kvtest::ScopedEnv drives_{"KOLVANTO_DRIVES", (work_ / "drives").c_str()};
    kvtest::ScopedEnv windir_{"KOLVANTO_WINDIR", (work_ / "windows").c_str()};
    kvtest::ScopedEnv space_{"KOLVANTO_TEST_FREE_SPACE", "107374182400"};
    transfer_test::Peer ris_, pacs_;
    platform::MessageBoxRecorder boxes_;
};

TEST_P(CrStationWorkflow, OrdersFromTheRisAreScannedSavedArchivedAndSent) {
    Settings();
    PlaceOrder("4711", "M\xFCller-L\xFC" "denscheidt", "J\xF6rg");
    ASSERT_TRUE(ris_.Start({"wlmscpfs", "-dfp", work_ / "wlist", std::to_string(ris_.port)}));
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs_, work_ / "received"));

    // The scanner server's window is found as the program finds it.
    platform::ipc::BindWindowLookup();
    struct Unbind {
        ~Unbind() { platform::UnbindWindowLookup(); }
    } unbind;
    const std::string savedProgram = platform::ProgramFolder(), savedCurrent = platform::CurrentFolder();
    platform::SetProgramFolder(root_);
    platform::SetCurrentFolder(root_);
    kvtest::StartMainFrameState(root_);
    platform::ui::CWinApp application{"KOLVANTO"};
    app::ui::CMainFrame* frame = nullptr;
    const app::StartupHooks hooks = wftest::MainFrameHooks(application, frame, false);
    // The work list's first order, the organ group's first organ, the first free scanner.
    boxes_.AnswerDialog("145", platform::IDOK);
    boxes_.AnswerDialog("137", platform::IDOK);
    boxes_.AnswerDialog("254", platform::IDOK);
    const char* argv[] = {"kolvanto", "DROENTX"};
    const app::StartOutcome started = app::RunStartupSteps(2, argv, hooks);
    EXPECT_TRUE(started.proceed) << BoxTexts();
    ASSERT_NE(frame, nullptr);

    // The processed image shows, without any box on the way.
    EXPECT_TRUE(kvtest::WaitUntil([] { return app::OpenDocumentTable.count == 1; }, 60000)) << BoxTexts();
    EXPECT_TRUE(PlainBoxes().empty()) << BoxTexts();
    auto* doc = dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument());
    ASSERT_NE(doc, nullptr) << BoxTexts();
    EXPECT_TRUE(document::HoldsRawAcquisition(&doc->record));

    if (const char* shots = std::getenv("KV_SCREENSHOT_DIR"))
        frame->GetWidget()->grab().save(QString::fromLocal8Bit(shots) + "/cr_station_" + GetParam() + ".png");
    const std::string firstImage = doc->record.acquiredName;
    EXPECT_NE(frame->GetWindowText().find("M\xFCller-L\xFC" "denscheidt, J\xF6rg"), std::string::npos)
            << frame->GetWindowText();
    EXPECT_TRUE(fs::exists(root_ + "/roentin/zevo.raw"));

    // Save to worklist: the marks confirmed, the journal takes the dose meter's measurement
    // from the dose list, and the image goes into the diagnosis worklist.
    kvtest::WriteFileBytes(root_ + "/ini/data.ini", "[2026-12-14-08-15-30-001]\nD=12.5\nKV=81\nmAs=10\n");
    boxes_.Clear();
    boxes_.Answer({platform::IDYES});
    boxes_.AnswerDialog("1021", platform::IDOK);
    CompleteJournal("MK");
    // Afterwards no further image of this patient; the next order comes from the RIS.
    boxes_.AnswerDialog("261", platform::IDNO);
    boxes_.AnswerDialog("145", platform::IDOK);
    boxes_.AnswerDialog("137", platform::IDOK);
    boxes_.AnswerDialog("254", platform::IDOK);
    PlaceOrder("4712", "Stra\xDF" "er", "\xC4nne");
    frame->PostMessage(platform::WM_COMMAND, transfer::kDiagnosisArchivingCommand, 0);
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            auto* d = dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument());
            return d && std::strcmp(d->record.acquiredName, firstImage.c_str()) != 0;
        },
        120000))
        << BoxTexts();
    const std::string stored = std::string(app::Folders.diagnosisFolder) + "/" + firstImage;
    EXPECT_TRUE(fs::exists(stored)) << stored << " " << BoxTexts();
    // The meter's 12.5 cGy cm² stored in dGy cm².
    EXPECT_EQ(kvtest::FileSuffixKey(stored, "DAP1"), "1.250") << BoxTexts();
    EXPECT_EQ(kvtest::FileSuffixKey(stored, "KV_1"), "81");

    // The station was free again: the next order's image shows.
    auto* second = dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(app::OpenDocumentTable.count, 1);
    EXPECT_TRUE(document::HoldsRawAcquisition(&second->record));
    const std::string secondImage = second->record.acquiredName;

    // The X-ray image to the PACS.
    {
        boxes_.Clear();
        frame->SendMessage(platform::WM_COMMAND, kSendDicomStore, 0);
        EXPECT_TRUE(PlainBoxes().empty()) << BoxTexts();
        std::vector<std::string> received;
        for (const auto& e : fs::recursive_directory_iterator(work_ / "received"))
            if (e.is_regular_file()) received.push_back(e.path().string());
        ASSERT_EQ(received.size(), 1u);
        const std::string dump = DcmDump(received[0]);
        EXPECT_NE(dump.find("(0010,0010) PN [Stra\xDF" "er^\xC4nne]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0010,0040) CS [M]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0010,0030) DA [19700102]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(7fe0,0010) OW"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0018,0060) DS"), std::string::npos) << dump;
    }

    // Final archiving: the journal again, the raw image into the server's image folder; then
    // the day ends at the next order wait.
    kvtest::WriteFileBytes(root_ + "/ini/data.ini", "[2026-12-14-09-15-30-002]\nD=7.5\nKV=70\nmAs=8\n");
    boxes_.Clear();
    boxes_.AnswerDialog("1021", platform::IDOK);
    CompleteJournal(nullptr);
    boxes_.AnswerDialog("261", platform::IDNO);
    boxes_.AnswerDialog("157", platform::IDCANCEL);
    frame->PostMessage(platform::WM_COMMAND, transfer::kFinalArchivingCommand, 0);
    EXPECT_TRUE(kvtest::WaitUntil([] { return app::OpenDocumentTable.count == 0; }, 60000)) << BoxTexts();
    kvtest::RunEventsFor(200);
    const std::string archived = app::ServerLocation.imageFolder + "/" + secondImage;
    EXPECT_TRUE(fs::exists(archived)) << archived << " " << BoxTexts();
    EXPECT_EQ(kvtest::FileSuffixKey(archived, "DAP1"), "0.750");
    EXPECT_FALSE(fs::exists(root_ + "/roentin/zevo.raw"));

    // Cancelling the next order wait ends the day: the program closes and its scanner server ends.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return application.m_pMainWnd == nullptr; }, 30000)) << BoxTexts();
    EXPECT_EQ(PlainBoxes().size(), 1u) << BoxTexts();  // only the marks question
    if (application.m_pMainWnd) kvtest::CloseMainFrame(application, frame);
    xray::StopScannerServer();
    kvtest::EndMainFrameState();
    app::OpenDocumentTable.Clear();
    platform::SetProgramFolder(savedProgram);
    platform::SetCurrentFolder(savedCurrent);
}

INSTANTIATE_TEST_SUITE_P(Languages, CrStationWorkflow, ::testing::Values("EN", "DE"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
