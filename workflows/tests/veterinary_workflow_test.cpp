// A veterinary practice's X-ray day through the real program, in English and German: the
// animal's order served by DCMTK's worklist service, the plate scanned by the installation's
// scanner server, the veterinary X-ray journal on the 1280 x 1024 screen with the breed and the
// owner typed in, and the image sent to DCMTK's store service. The file that arrives carries
// the owner as responsible person, the breed in its own element, both in the character set
// it declares, and passes dciodvfy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "app/tests/main_frame_harness.h"
#include "base/settings_file.h"
#include "dicom/tests/dicom_conformance.h"
#include "document/kolvan32_doc.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "orders/xray_journal.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_lookup.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "transfer/tests/transfer_peers.h"
#include "workflows/tests/workflow_support.h"
#include "xray/cr_stations.h"

namespace {

namespace fs = std::filesystem;

// The practice system's order for the animal, as DCMTK's dump: the animal's name as the
// patient's, Latin-1 under ISO_IR 100.
std::string AnimalOrderDump() {
    return "(0008,0005) CS [ISO_IR 100]\n"
           "(0008,0050) SH [A815]\n"
           "(0010,0010) PN [Rex]\n"
           "(0010,0020) LO [T815]\n"
           "(0010,0030) DA [20150305]\n"
           "(0010,0040) CS [M]\n"
           "(0020,000d) UI [1.2.826.0.1.3680043.2.1143.815]\n"
           "(0032,1060) LO [Hüfte]\n"
           "(0040,1001) SH [RP815]\n"
           "(0040,0100) SQ (Sequence with undefined length)\n"
           "(fffe,e000) na (Item with undefined length)\n"
           "(0008,0060) CS [CR]\n"
           "(0040,0001) AE [KVREADER]\n"
           "(0040,0002) DA [20261214]\n"
           "(0040,0003) TM [080000]\n"
           "(0040,0007) LO [Hüfte]\n"
           "(0040,0009) SH [SPS815]\n"
           "(fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

// Where a control of a shown dialog lies on the screen.
QRect OnScreen(platform::ui::CDialog* dialog, int id) {
    platform::ui::CWnd* c = dialog->GetDlgItem(id);
    if (!c || !c->GetWidget()) return {};
    return {c->GetWidget()->mapToGlobal(QPoint(0, 0)), c->GetWidget()->size()};
}

class VeterinaryWorkflow : public ::testing::TestWithParam<const char*>, public wftest::Day {
protected:
    void SetUp() override {
        Install(GetParam());
        for (const char* f : {"wlist/KVWL", "received", "server/nuro/nurobild", "server/nuro/befund"})
            fs::create_directories(work_ / f);
        kvtest::WriteFileBytes(work_ / "wlist/KVWL/lockfile", "");
    }

    // A veterinary workstation that completes the journal before it sends to the PACS.
    void Settings() {
        const auto set = wftest::SettingsOf(root_);
        set("Mode", "veterinaer", "1");
        set("Mode", "dcm_only", "1");
        set("nuropath", "servpath", work_ / "server");
        set("nuropath", "nurooff", "nuro");
        set("nuropath", "tmppath", work_ / "server/nuro/befund");
        set("zevo", "linear", "1");
        wftest::SetWorklistAndPacs(root_, ris_.port, pacs_.port);
    }

    void PlaceOrder() {
        const std::string dump = work_ / "order.dump";
        kvtest::WriteFileBytes(dump, platform::Utf8ToCp1252(AnimalOrderDump()));
        platform::ProcessOptions o;
        o.argv = {"dump2dcm", "-q", dump, work_ / "wlist/KVWL/order815.wl"};
        ASSERT_EQ(platform::RunProcess(o, 30000), 0);
    }

    // The radiographer fills the veterinary journal once it shows: its place on the screen is
    // noted, the species, the breed, the owner, the exposure, the workstation and the operator typed, then OK. A journal
    // that refuses OK is noted and cancelled, so that the day does not hang on it.
    void CompleteJournal() {
        QObject::connect(&journalTimer_, &QTimer::timeout, [this] {
            auto* journal = wftest::ShownDialog<orders::ui::CVetRntJourn>();
            if (!journal || !QApplication::activeModalWidget()) return;
            if (journalOks_ > 0) {
                refused_ = BoxTexts();
                journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(orders::kJournalCancel, platform::BN_CLICKED), 0);
                return;
            }
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            journalFrame_ = QApplication::activeModalWidget()->frameGeometry();
            for (int id : std::vector<int>{platform::IDOK, orders::kJournalCancel, orders::KvField(1), orders::MasField(1),
                                           1119, 1120, 1169, 1734})
                if (!screen.contains(OnScreen(journal, id))) offScreen_.push_back(id);
            journal->SetDlgItemText(1169, "Sch\xE4" "ferhund");
            journal->SetDlgItemText(1724, "Hund");
            journal->SetDlgItemText(1734, "Sch\xE4" "fer^J\xFC" "rgen");
            const std::string kv = journal->GetDlgItemText(orders::KvField(1));
            if (kv.empty() || kv == "0") journal->SetDlgItemText(orders::KvField(1), "66");
            if (journal->GetDlgItemText(orders::MasField(1)).empty()) journal->SetDlgItemText(orders::MasField(1), "8");
            for (int id : {1119, 1120})
                if (journal->GetDlgItemText(id).empty()) journal->SetDlgItemText(id, "24");
            if (journal->GetDlgItemText(1088).empty()) journal->SetDlgItemText(1088, "XR1");
            if (journal->GetDlgItemText(1121).empty()) journal->SetDlgItemText(1121, "MK");
            ++journalOks_;
            journal->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
        });
        journalTimer_.start(50);
    }

    transfer_test::Peer ris_, pacs_;
    QTimer journalTimer_;
    int journalOks_ = 0;
    std::string refused_;
    QRect journalFrame_;
    std::vector<int> offScreen_;
};

TEST_P(VeterinaryWorkflow, TheAnimalsOwnerAndBreedReachThePacs) {
    Settings();
    PlaceOrder();
    ASSERT_TRUE(ris_.Start({"wlmscpfs", "-dfp", work_ / "wlist", std::to_string(ris_.port)}));
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs_, work_ / "received"));

    wftest::StartedProgram program(root_);
    platform::ui::CWinApp& application = program.application;
    app::ui::CMainFrame*& frame = program.frame;
    // The work list's order, the organ group's first organ, the first free scanner.
    boxes_.AnswerDialog("145", platform::IDOK);
    boxes_.AnswerDialog("137", platform::IDOK);
    boxes_.AnswerDialog("254", platform::IDOK);
    const app::StartOutcome started = program.Start("DROENTX");
    EXPECT_TRUE(started.proceed) << BoxTexts();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(shell::VeterinaryVersion, 1);
    EXPECT_TRUE(kvtest::WaitUntil([] { return shell::OpenDocumentTable.count == 1; }, 60000)) << BoxTexts();
    ASSERT_NE(dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument()), nullptr) << BoxTexts();

    // Sending: the journal first, on the screen; then the image to the PACS.
    boxes_.Clear();
    boxes_.AnswerDialog("145", platform::IDCANCEL);
    boxes_.AnswerDialog("157", platform::IDCANCEL);
    CompleteJournal();
    frame->PostMessage(platform::WM_COMMAND, shell::kSendDicomStoreCommand, 0);
    std::vector<std::string> received;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            received.clear();
            for (const auto& e : fs::recursive_directory_iterator(work_ / "received"))
                if (e.is_regular_file() && e.path().filename().string()[0] != '.') received.push_back(e.path().string());
            return !received.empty();
        },
        60000))
        << BoxTexts();
    kvtest::RunEventsFor(500);
    journalTimer_.stop();
    EXPECT_EQ(refused_, "") << "the journal refused OK";
    EXPECT_FALSE(journalFrame_.isNull()) << "the journal did not show " << BoxTexts();
    EXPECT_LE(journalFrame_.width(), 1280);
    EXPECT_LE(journalFrame_.height(), 1024);
    EXPECT_TRUE(offScreen_.empty()) << offScreen_.size() << " journal controls off the screen, the first "
                                    << (offScreen_.empty() ? 0 : offScreen_[0]);

    ASSERT_EQ(received.size(), 1u) << BoxTexts();
    const std::string dump = wftest::DcmDump(received[0]);
    EXPECT_NE(dump.find("(0008,0005) CS [ISO_IR 100]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0010,2292) LO [Sch\xE4" "ferhund]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0010,2297) PN [Sch\xE4" "fer^J\xFC" "rgen]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0010,2298) CS [OWNER]"), std::string::npos) << dump;
    dicomtest::ExpectConformantDicom(received[0], work_.Path());

    if (application.m_pMainWnd) kvtest::CloseMainFrame(application, frame);
    xray::StopScannerServer();
}

// The animal's exposure as it first shows, the tomography layout on as the installation has it:
// the zoom label, the lines the acquisition burnt into the image and the window's frame lie apart.
TEST_P(VeterinaryWorkflow, TheZoomLabelTheBurntLinesAndTheFrameLieApart) {
    Settings();
    wftest::SettingsOf(root_)("dataover", "active", "1");
    PlaceOrder();
    ASSERT_TRUE(ris_.Start({"wlmscpfs", "-dfp", work_ / "wlist", std::to_string(ris_.port)}));
    wftest::StartedProgram program(root_);
    platform::ui::CWinApp& application = program.application;
    app::ui::CMainFrame*& frame = program.frame;
    boxes_.AnswerDialog("145", platform::IDOK);
    boxes_.AnswerDialog("137", platform::IDOK);
    boxes_.AnswerDialog("254", platform::IDOK);
    EXPECT_TRUE(program.Start("DROENTX").proceed) << BoxTexts();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(kvtest::WaitUntil([] { return shell::OpenDocumentTable.count == 1; }, 60000)) << BoxTexts();
    auto* doc = dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument());
    ASSERT_NE(doc, nullptr) << BoxTexts();
    kvtest::RunEventsFor(300);
    EXPECT_EQ(shell::TomographyLayout, 1);
    const wftest::ShownExposure shown =
        wftest::MeasureActiveExposure(doc, std::string("veterinary_window_") + GetParam() + ".png");
    wftest::ExpectLabelStripsAndFrameApart(shown, doc->record.zoom);
    kvtest::CloseMainFrame(application, frame);
    xray::StopScannerServer();
}

// One program run per language: the day leaves its main frame state behind (a second day in the same
// process hangs at its start), so each language gets a suite, and so a process, of its own.
INSTANTIATE_TEST_SUITE_P(English, VeterinaryWorkflow, ::testing::Values("EN"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });
INSTANTIATE_TEST_SUITE_P(German, VeterinaryWorkflow, ::testing::Values("DE"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
