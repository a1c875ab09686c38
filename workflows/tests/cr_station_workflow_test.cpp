// A CR station's day through the real program, in English and German: two orders with umlauts
// and one with a Czech name in UTF-8 served by DCMTK's worklist service, each taken from the work
// list with an organ of its own chosen, the plate scanned by the scanner server of the
// installation, the processed image shown with the name burnt in as the RIS sent it and sent to
// DCMTK's store service before its journal; the first journal cancelled after it took the dose
// meter's measurement and taken again, saved to the worklist; a woman's journal with her
// pregnancy unstated; the last image archived; the day ends at the next order wait.
// Each image's organ, processing, body part and journal agree, and every DICOM file that arrives
// passes the outside checkers.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "app/tests/main_frame_harness.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "dicom/tests/dicom_conformance.h"
#include "document/kolvan32_doc.h"
#include "document/tests/record_fixture.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_lookup.h"
#include "platform/window_messages.h"
#include "processing/burn_in.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "transfer/final_archive.h"
#include "transfer/tests/transfer_peers.h"
#include "workflows/tests/workflow_support.h"
#include "xray/cr_stations.h"

namespace {

namespace fs = std::filesystem;

// The RIS's order as DCMTK's dump: names in the character set it names (Latin-1 under ISO_IR
// 100 unless said otherwise), the scheduled step in its sequence item.
struct Order {
    std::string accession, surname, firstName, sex, procedure;
    std::string charset = "ISO_IR 100";
};

std::string OrderDump(const Order& order) {
    const std::string& accession = order.accession;
    return "(0008,0005) CS [" + order.charset + "]\n"
           "(0008,0050) SH [" + accession + "]\n"
           "(0010,0010) PN [" + order.surname + "^" + order.firstName + "]\n"
           "(0010,0020) LO [P" + accession + "]\n"
           "(0010,0030) DA [19700102]\n"
           "(0010,0040) CS [" + order.sex + "]\n"
           "(0020,000d) UI [1.2.826.0.1.3680043.2.1143." + accession + "]\n"
           "(0032,1060) LO [" + order.procedure + "]\n"
           "(0040,1001) SH [" + accession + "]\n"
           "(0040,0100) SQ (Sequence with undefined length)\n"
           "(fffe,e000) na (Item with undefined length)\n"
           "(0008,0060) CS [CR]\n"
           "(0040,0001) AE [KVREADER]\n"
           "(0040,0002) DA [20261214]\n"
           "(0040,0003) TM [080000]\n"
           "(0040,0007) LO [" + order.procedure + "]\n"
           "(0040,0009) SH [" + accession + "]\n"
           "(fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

// The order's name as the RIS sent it, in UTF-8.
std::string SentName(const Order& order) {
    std::string name = order.surname;
    name.append(",").append(order.firstName);
    return order.charset == "ISO_IR 192" ? name : platform::Cp1252ToUtf8(name);
}

// How many pixels of the image's bottom line differ from `textUtf8` as the burn-in renders it on an
// image of the same width and value range.
int BottomLineDiffersFrom(const ImageRecord& r, const std::string& textUtf8) {
    constexpr int kRows = 16;
    if (!r.rawBuffer || r.width <= 0 || r.height < kRows) return -1;
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(r.width) * kRows);
    kvtest::Record line;
    line->width = r.width;
    line->height = kRows;
    line->rawBuffer = pixels.data();
    line->smallestPixelValue = r.smallestPixelValue;
    line->largestPixelValue = r.largestPixelValue;
    processing::BurnTextLineUtf8(line.get(), textUtf8, 0);
    line->rawBuffer = nullptr;  // the vector's
    const std::uint16_t* burnt = r.rawBuffer + static_cast<std::size_t>(r.height - kRows) * r.width;
    int differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != burnt[i];
    return differing;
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

class CrStationWorkflow : public ::testing::TestWithParam<const char*>, public wftest::Day {
protected:
    void SetUp() override {
        Install(GetParam());
        for (const char* f : {"wlist/KVWL", "received"}) fs::create_directories(work_ / f);
        kvtest::WriteFileBytes(work_ / "wlist/KVWL/lockfile", "");
    }

    // The settings a user gives the workstation: the RIS and PACS nodes.
    void Settings() {
        const auto set = wftest::SettingsOf(root_);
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
        wftest::SetWorklistAndPacs(root_, ris_.port, pacs_.port);
    }

    // An order at the RIS, as its own DCMTK tool writes it.
    void PlaceOrder(const Order& order) {
        const std::string dump = work_ / ("order" + order.accession + ".dump");
        kvtest::WriteFileBytes(dump, OrderDump(order));
        platform::ProcessOptions o;
        o.argv = {"dump2dcm", "-q", dump, work_ / ("wlist/KVWL/order" + order.accession + ".wl")};
        ASSERT_EQ(platform::RunProcess(o, 30000), 0);
    }

    // The installation's demonstration group with a third organ of its own processing.
    void AddFootOrgan() {
        kvtest::WriteFileBytes(root_ + "/rntorgan.ini",
                               kvtest::ReadFileBytes(root_ + "/rntorgan.ini") +
                                   "[ORGAN0-2]\nAUFNAHME=Fuss d.p.\nAUFTEXT=Fuss d.p.\nORGKENNUNG=FOOT\nDCMORG=FOOT\n"
                                   "FORMAT=24x30\nkV=55\nmAs=8\nKURVE=0\nSTEIL=12000\nMIN=0\nMAX=4095\nDREH=0\nAPrae=0\nRaster=0\n"
                                   "VFlt=0\nNFlt=0\nO_LINEAR=0\n");
    }

    // The radiographer chooses the organ in the demonstration group, as each order asks for it.
    void ChooseOrgan(const char* organ) {
        // The group's button opens the organs' dialog inside its click: it is clicked from the
        // event loop, so that this step runs again while that dialog is shown. Once for a
        // groups' dialog: on a busy machine the step can run again before the queued click, and
        // a second click would open the organs once more, under the one where the organ is
        // chosen, and that one would wait for a choice nobody makes.
        auto clicked = std::make_shared<QPointer<QWidget>>();
        OnModal([organ, clicked](QWidget* dialog) {
            if (Press(dialog, organ)) return true;
            if (*clicked == dialog) return false;
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == "Demo" && b->isEnabled()) {
                    *clicked = dialog;
                    QTimer::singleShot(0, b, &QPushButton::click);
                }
            return false;
        });
    }

    // The active image, sent to the PACS: the file that arrives, dumped, and judged by the checkers.
    std::string SendToPacs(app::ui::CMainFrame* frame) {
        boxes_.Clear();
        const auto before = ReceivedFiles();
        frame->SendMessage(platform::WM_COMMAND, shell::kSendDicomStoreCommand, 0);
        EXPECT_TRUE(PlainBoxes().empty()) << BoxTexts();
        std::string arrived;
        for (const std::string& f : ReceivedFiles())
            if (std::find(before.begin(), before.end(), f) == before.end()) arrived = f;
        EXPECT_FALSE(arrived.empty());
        if (arrived.empty()) return "";
        dicomtest::ExpectConformantDicom(arrived, work_.Path());
        return wftest::DcmDump(arrived);
    }
    std::vector<std::string> ReceivedFiles() const {
        std::vector<std::string> received;
        for (const auto& e : fs::recursive_directory_iterator(work_ / "received"))
            if (e.is_regular_file()) received.push_back(e.path().string());
        return received;
    }
    static std::string Tag(const std::string& dump, const char* tag) {
        const std::size_t at = dump.find(tag);
        if (at == std::string::npos) return "";
        std::string line = dump.substr(at, dump.find('#', at) - at);
        return line.erase(line.find_last_not_of(' ') + 1);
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
    // The radiographer cancels the journal after the dose list gave its measurement.
    void CancelJournal() {
        OnModal([this](QWidget* dialog) { return SawDialog("1021") && Press(dialog, kv::Translate("Cancel")); });
    }

    transfer_test::Peer ris_, pacs_;
};

TEST_P(CrStationWorkflow, OrdersFromTheRisAreScannedSavedArchivedAndSent) {
    Settings();
    AddFootOrgan();
    const Order orders[] = {{"4711", "M\xFCller-L\xFC" "denscheidt", "J\xF6rg", "M", "Thorax pa"},
                            {"4712", "Stra\xDF" "er", "\xC4nne", "F", "Hand"},
                            {"4713", "Dvořák", "Šimon", "M", "Fuss", "ISO_IR 192"}};
    // What each image must agree on: the organ chosen for its order, the processing and the body
    // part that organ gives, and its own order text in the journal.
    const struct {
        const char* organ;
        const char* bodyPart;
        bool steep;  // the foot's processing has a gradation of its own
    } organs[] = {{"Thorax p.a.", "CHEST", false}, {"Hand d.p.", "HAND", false}, {"Fuss d.p.", "FOOT", true}};
    PlaceOrder(orders[0]);
    ASSERT_TRUE(ris_.Start({"wlmscpfs", "-dfp", work_ / "wlist", std::to_string(ris_.port)}));
    ASSERT_TRUE(transfer_test::StartStoreServer(pacs_, work_ / "received"));

    // The scanner server's window is found as the program finds it.
    wftest::StartedProgram program(root_);
    platform::ui::CWinApp& application = program.application;
    app::ui::CMainFrame*& frame = program.frame;
    // The work list's first order, its organ, the first free scanner.
    boxes_.AnswerDialog("145", platform::IDOK);
    ChooseOrgan(organs[0].organ);
    boxes_.AnswerDialog("254", platform::IDOK);
    const app::StartOutcome started = program.Start("DROENTX");
    EXPECT_TRUE(started.proceed) << BoxTexts();
    ASSERT_NE(frame, nullptr);

    // The processed image shows, without any box on the way.
    EXPECT_TRUE(kvtest::WaitUntil([] { return shell::OpenDocumentTable.count == 1; }, 60000)) << BoxTexts();
    EXPECT_TRUE(PlainBoxes().empty()) << BoxTexts();
    auto* doc = dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument());
    ASSERT_NE(doc, nullptr) << BoxTexts();
    EXPECT_TRUE(document::HoldsRawAcquisition(&doc->record));

    if (const char* shots = std::getenv("KV_SCREENSHOT_DIR"))
        frame->GetWidget()->grab().save(QString::fromLocal8Bit(shots) + "/cr_station_" + GetParam() + ".png");
    std::vector<std::string> images{doc->record.acquiredName};
    // The line the acquisition burnt into the shown exposure: the name as the RIS sent it.
    auto burntAsSent = [&](int i) {
        auto* shown = dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument());
        ASSERT_NE(shown, nullptr);
        std::string line = SentName(orders[i]);
        line.append(", 02.01.1970");
        EXPECT_EQ(BottomLineDiffersFrom(shown->record, line), 0) << line;
    };
    burntAsSent(0);
    std::vector<std::int32_t> slopes{doc->record.slope};
    EXPECT_NE(frame->GetWindowText().find("M\xFCller-L\xFC" "denscheidt, J\xF6rg"), std::string::npos)
            << frame->GetWindowText();
    EXPECT_TRUE(fs::exists(root_ + "/roentin/zevo.raw"));

    // Each image goes to the PACS before its journal, as its organ made it.
    auto sentAsItsOrgan = [&](int i) {
        SCOPED_TRACE(organs[i].organ);
        const std::string dump = SendToPacs(frame);
        EXPECT_EQ(Tag(dump, "(0018,0015)"), std::string("(0018,0015) CS [") + organs[i].bodyPart + "]") << dump;
        EXPECT_EQ(Tag(dump, "(0008,1030)"), std::string("(0008,1030) LO [") + organs[i].organ + "]") << dump;
        EXPECT_EQ(Tag(dump, "(0010,0040)"), "(0010,0040) CS [" + orders[i].sex + "]") << dump;
        // Nobody stated a pregnancy before the journal: a woman's is unknown, a man's not pregnant.
        EXPECT_EQ(Tag(dump, "(0010,21c0)"), orders[i].sex == "F" ? "(0010,21c0) US 4" : "(0010,21c0) US 1") << dump;
        EXPECT_NE(dump.find("(7fe0,0010) OW"), std::string::npos) << dump;
        return dump;
    };
    // And the stored image keeps the same organ, its processing, and the journal its order's text.
    auto storedAsItsOrgan = [&](int i, const std::string& stored) {
        SCOPED_TRACE(organs[i].organ);
        EXPECT_TRUE(fs::exists(stored)) << stored << " " << BoxTexts();
        ASSERT_GT(slopes.size(), static_cast<std::size_t>(i));
        EXPECT_EQ(slopes[i] == 12000, organs[i].steep) << slopes[i];
        EXPECT_EQ(kvtest::FileSuffixKey(stored, "BODYPART"), organs[i].bodyPart);
        EXPECT_EQ(kvtest::FileSuffixKey(stored, "AUFN"), orders[i].procedure);
        EXPECT_EQ(kvtest::FileSuffixKey(stored, "SEX"), orders[i].sex);
    };
    const std::string firstDump = sentAsItsOrgan(0);
    EXPECT_NE(firstDump.find("(0010,0010) PN [M\xFCller-L\xFC" "denscheidt^J\xF6rg]"), std::string::npos) << firstDump;

    // Save to worklist: the marks confirmed, the journal takes the dose meter's measurement
    // from the dose list, and then the radiographer cancels it: the measurement is back in the
    // list and the image stays.
    const std::string measurement = "[2026-12-14-08-15-30-001]\nD=12.5\nKV=81\nmAs=10\n";
    kvtest::WriteFileBytes(root_ + "/ini/data.ini", measurement);
    boxes_.Clear();
    boxes_.Answer({platform::IDYES});
    boxes_.AnswerDialog("1021", platform::IDOK);
    CancelJournal();
    frame->SendMessage(platform::WM_COMMAND, shell::kDiagnosisArchivingCommand, 0);
    EXPECT_TRUE(SawDialog("1021")) << BoxTexts();
    EXPECT_NE(kvtest::ReadFileBytes(root_ + "/ini/data.ini").find(measurement), std::string::npos)
            << kvtest::ReadFileBytes(root_ + "/ini/data.ini");
    EXPECT_EQ(shell::OpenDocumentTable.count, 1);
    EXPECT_FALSE(fs::exists(std::string(shell::Folders.diagnosisFolder) + "/" + images[0]));

    // Taken again: the same measurement, and the image goes into the diagnosis worklist.
    boxes_.Clear();
    boxes_.Answer({platform::IDYES});
    boxes_.AnswerDialog("1021", platform::IDOK);
    CompleteJournal("MK");
    // Afterwards no further image of this patient; the next order comes from the RIS.
    boxes_.AnswerDialog("261", platform::IDNO);
    boxes_.AnswerDialog("145", platform::IDOK);
    ChooseOrgan(organs[1].organ);
    boxes_.AnswerDialog("254", platform::IDOK);
    PlaceOrder(orders[1]);
    auto nextImageShows = [&] {
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                auto* d = dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument());
                return d && std::find(images.begin(), images.end(), std::string(d->record.acquiredName)) == images.end();
            },
            120000))
            << BoxTexts();
        auto* next = dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument());
        EXPECT_EQ(shell::OpenDocumentTable.count, 1);
        if (next) images.push_back(next->record.acquiredName);
        if (next) slopes.push_back(next->record.slope);
        return next != nullptr && document::HoldsRawAcquisition(&next->record);
    };
    frame->PostMessage(platform::WM_COMMAND, shell::kDiagnosisArchivingCommand, 0);
    ASSERT_TRUE(nextImageShows());
    burntAsSent(1);
    const std::string first = std::string(shell::Folders.diagnosisFolder) + "/" + images[0];
    storedAsItsOrgan(0, first);
    // The study the PACS already holds stays the image's study.
    const std::string sentStudy = Tag(firstDump, "(0020,000d)");
    EXPECT_EQ(sentStudy, "(0020,000d) UI [" + kvtest::FileSuffixKey(first, "DCM_STUDYUID") + "]");
    // The meter's 12.5 cGy cm² stored in dGy cm², once.
    EXPECT_EQ(kvtest::FileSuffixKey(first, "DAP1"), "1.250") << BoxTexts();
    EXPECT_EQ(kvtest::FileSuffixKey(first, "KV_1"), "81");
    EXPECT_EQ(kvtest::ReadFileBytes(root_ + "/ini/data.ini").find("001]"), std::string::npos);

    // The second order, a woman's hand: to the PACS, then her journal with the pregnancy left
    // as the journal shows it.
    const std::string secondDump = sentAsItsOrgan(1);
    EXPECT_NE(secondDump.find("(0010,0010) PN [Stra\xDF" "er^\xC4nne]"), std::string::npos) << secondDump;
    EXPECT_NE(secondDump.find("(0010,0030) DA [19700102]"), std::string::npos) << secondDump;
    EXPECT_NE(secondDump.find("(0018,0060) DS"), std::string::npos) << secondDump;
    kvtest::WriteFileBytes(root_ + "/ini/data.ini", "[2026-12-14-08-45-30-002]\nD=5.0\nKV=50\nmAs=4\n");
    boxes_.Clear();
    boxes_.Answer({platform::IDYES});
    boxes_.AnswerDialog("1021", platform::IDOK);
    CompleteJournal(nullptr);
    boxes_.AnswerDialog("261", platform::IDNO);
    boxes_.AnswerDialog("145", platform::IDOK);
    ChooseOrgan(organs[2].organ);
    boxes_.AnswerDialog("254", platform::IDOK);
    PlaceOrder(orders[2]);
    frame->PostMessage(platform::WM_COMMAND, shell::kDiagnosisArchivingCommand, 0);
    ASSERT_TRUE(nextImageShows());
    burntAsSent(2);
    const std::string second = std::string(shell::Folders.diagnosisFolder) + "/" + images[1];
    storedAsItsOrgan(1, second);
    EXPECT_EQ(kvtest::FileSuffixKey(second, "GRAV"), "4");
    EXPECT_EQ(kvtest::FileSuffixKey(second, "DAP1"), "0.500");

    // The third order, a foot: to the PACS; final archiving: the journal again, the raw image
    // into the server's image folder; then the day ends at the next order wait.
    sentAsItsOrgan(2);
    // "Window > Close all windows" with the exposure not yet archived: the program asks, the
    // radiographer keeps it, and the window and the main title stay as they were.
    {
        QMdiArea* area = frame->MdiArea();
        ASSERT_NE(area, nullptr);
        QMdiSubWindow* shown = area->activeSubWindow();
        ASSERT_NE(shown, nullptr);
        const QRect before = shown->geometry();
        const std::string title = frame->GetWindowText();
        boxes_.Clear();
        boxes_.DropAnswers();  // the marks question of the last journals did not come
        boxes_.Answer({platform::IDNO});
        frame->SendMessage(platform::WM_COMMAND, shell::kCloseAllCommand, 0);
        kvtest::RunEventsFor(300);
        ASSERT_EQ(boxes_.Boxes().size(), 1u) << BoxTexts();
        EXPECT_NE(boxes_.Boxes()[0].text.find("11188"), std::string::npos) << BoxTexts();
        EXPECT_EQ(shell::OpenDocumentTable.count, 1);
        EXPECT_EQ(area->activeSubWindow(), shown);
        EXPECT_EQ(shown->geometry(), before);
        EXPECT_EQ(frame->GetWindowText(), title);
    }
    kvtest::WriteFileBytes(root_ + "/ini/data.ini", "[2026-12-14-09-15-30-003]\nD=7.5\nKV=70\nmAs=8\n");
    boxes_.Clear();
    boxes_.AnswerDialog("1021", platform::IDOK);
    CompleteJournal(nullptr);
    boxes_.AnswerDialog("261", platform::IDNO);
    boxes_.AnswerDialog("157", platform::IDCANCEL);
    frame->PostMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
    EXPECT_TRUE(kvtest::WaitUntil([] { return shell::OpenDocumentTable.count == 0; }, 60000)) << BoxTexts();
    kvtest::RunEventsFor(200);
    const std::string archived = shell::ServerLocation.imageFolder + "/" + images[2];
    storedAsItsOrgan(2, archived);
    EXPECT_EQ(kvtest::FileSuffixKey(archived, "DAP1"), "0.750");
    EXPECT_FALSE(fs::exists(root_ + "/roentin/zevo.raw"));

    // Cancelling the next order wait ends the day: the program closes and its scanner server ends.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return application.m_pMainWnd == nullptr; }, 30000)) << BoxTexts();
    EXPECT_EQ(PlainBoxes().size(), 1u) << BoxTexts();  // only the marks question
    if (application.m_pMainWnd) kvtest::CloseMainFrame(application, frame);
    xray::StopScannerServer();
}

// The day's first exposure as a new user sees it, the data overlay on and the tomography layout
// on as the installation has it: the zoom label, the lines the acquisition burnt into the
// image and the window's frame lie apart.
TEST_P(CrStationWorkflow, TheZoomLabelTheBurntLinesAndTheFrameLieApart) {
    Settings();
    wftest::SettingsOf(root_)("dataover", "active", "1");
    PlaceOrder({"4714", "Br\xFC" "ckner", "Hans-J\xFC" "rgen", "M", "Thorax pa"});
    ASSERT_TRUE(ris_.Start({"wlmscpfs", "-dfp", work_ / "wlist", std::to_string(ris_.port)}));
    wftest::StartedProgram program(root_);
    platform::ui::CWinApp& application = program.application;
    app::ui::CMainFrame*& frame = program.frame;
    boxes_.AnswerDialog("145", platform::IDOK);
    ChooseOrgan("Thorax p.a.");
    boxes_.AnswerDialog("254", platform::IDOK);
    EXPECT_TRUE(program.Start("DROENTX").proceed) << BoxTexts();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(kvtest::WaitUntil([] { return shell::OpenDocumentTable.count == 1; }, 60000)) << BoxTexts();
    auto* doc = dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument());
    ASSERT_NE(doc, nullptr) << BoxTexts();
    kvtest::RunEventsFor(300);
    EXPECT_EQ(shell::TomographyLayout, 1);
    EXPECT_EQ(shell::DataOverlayActive, 1);
    if (const char* shots = std::getenv("KV_SCREENSHOT_DIR"))
        frame->GetWidget()->grab().save(QString::fromLocal8Bit(shots) + "/cr_station_first_" + GetParam() + ".png");
    const wftest::ShownExposure shown =
        wftest::MeasureActiveExposure(doc, std::string("cr_station_window_") + GetParam() + ".png");
    wftest::ExpectLabelStripsAndFrameApart(shown, doc->record.zoom);
    kvtest::CloseMainFrame(application, frame);
    xray::StopScannerServer();
}

INSTANTIATE_TEST_SUITE_P(Languages, CrStationWorkflow, ::testing::Values("EN", "DE"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
