// The body-site map (offscreen): the sites of an image's folder outside the dermatology mode,
// and in the mode the picks with both mouse buttons, "Next", the marks on the window's pixels
// and the body pickers that "New" runs.
#include "capture/ui/derma_koord.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "capture/derma_series.h"
#include "capture/live_video.h"
#include "capture/tests/capture_fixture.h"
#include "capture/ui/body_pickers.h"
#include "context/tests/patient_fixture.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/window_messages.h"

namespace {

using capture::ui::CDermaKoord;

void WriteMap(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(50, 50, 24, &image), imaging::kOk);
    ASSERT_EQ(imaging::SaveImage(image, path, imaging::kSaveBmp), imaging::kOk);
    imaging::DeleteImage(image);
}

void Touch(const std::string& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
}

void AddMember(const char* name, int state) {
    auto& t = capture::DermaMemberTable;
    std::strcpy(t.entries[t.count].name, name);
    t.entries[t.count++].state = state;
}

class DermaKoordTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture::ResetDermaSeries();
        capture::LiveVideoShell shell;
        shell.activeDocument = [this] { return active_; };
        capture::BindLiveVideoShell(shell);
    }
    void TearDown() override {
        if (capture::ui::DermaKoordWindow()) capture::ui::ToggleDermaKoord(nullptr, {});
        kvtest::RunEventsFor(20);
        capture::ResetDermaSeries();
        shell::OperatingMode = shell::kModeNormal;
    }
    void Open() {
        capture::ui::ToggleDermaKoord(nullptr, [this](unsigned id) {
            sent_.push_back(id);
            codes_.push_back(capture::PickedDermaCode);
            if (id == 32857) capture::ui::ToggleDermaKoord(nullptr, {});
        });
        kvtest::RunEventsFor(50);
    }
    CDermaKoord* Window() const { return capture::ui::DermaKoordWindow(); }
    QImage Pixels() const { return Window()->GetWidget()->grab().toImage(); }
    QRgb CellPixel(const QImage& shot, int column, int row) const {
        const int m = Window()->Margin(), c = Window()->CellSize();
        return shot.pixel(m + column * c + 1, m + row * c + 1);
    }
    void Click(Qt::MouseButton button, int dx, int dy) {
        QTest::mouseClick(Window()->GetWidget(), button, {}, QPoint(Window()->Margin() + dx, Window()->Margin() + dy));
    }
    void SaveShot(const char* name) const {
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) Window()->GetWidget()->grab().save(QString(dir) + "/" + name);
    }

    capturetest::CaptureRoot root_;
    platform::MessageBoxRecorder boxes_;
    CKolvan32Doc* active_ = nullptr;
    std::vector<unsigned> sent_;
    std::vector<std::string> codes_;
};

TEST_F(DermaKoordTest, OutsideTheModeShowsTheImageAndItsFolderSites) {
    WriteMap(root_ / "dpic/RAVZ.BMP");
    const std::string folder = root_ / "images";
    std::filesystem::create_directories(folder);
    for (const char* name : {"RAVZ0512.DSV", "RAVZ0101.DSV", "RAVZ2030.DSV", "BAVZ0707.DSV"}) Touch(folder + "/" + name);
    CKolvan32Doc doc;
    kv::SuffixList keys{};
    if (!doc.record.suffixList) doc.record.suffixList = &keys;
    kv::SuffixSet(doc.record.suffixList, "DKOORD", "RAVZ0512");
    std::snprintf(doc.record.filePath, sizeof doc.record.filePath, "%s/RAVZ0512.DSV", folder.c_str());
    active_ = &doc;
    shell::OperatingMode = shell::kModeNormal;
    Open();
    ASSERT_NE(Window(), nullptr);
    Window()->RepaintNow();
    EXPECT_TRUE(Window()->MapLoaded());
    EXPECT_STREQ(Window()->MapFileName(), "RAVZ.BMP");
    EXPECT_EQ(Window()->GetWindowText(), "Right upper arm, front");
    const QImage shot = Pixels();
    EXPECT_EQ(CellPixel(shot, 5, 12), qRgb(255, 0, 0));
    EXPECT_EQ(CellPixel(shot, 1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(CellPixel(shot, 20, 30), qRgb(0, 255, 0));
    EXPECT_EQ(CellPixel(shot, 7, 7), qRgb(0, 0, 0));
    EXPECT_FALSE(Window()->GetDlgItem(1417)->IsWindowEnabled());
    EXPECT_FALSE(Window()->GetDlgItem(1418)->IsWindowEnabled());
    // Without an active image the window closes itself through 32857.
    active_ = nullptr;
    Window()->RepaintNow();
    kvtest::RunEventsFor(50);
    EXPECT_EQ(Window(), nullptr);
    ASSERT_FALSE(sent_.empty());
    EXPECT_EQ(sent_.back(), 32857u);
    if (doc.record.suffixList == &keys) {
        kv::SuffixFree(&keys);
        doc.record.suffixList = nullptr;
    }
}

// "New" names the patient as the RIS sent them in the title, and a new image given up brings the
// title back as it was shown.
TEST_F(DermaKoordTest, TheNewImageTitleKeepsTheNameAsSent) {
    platform::ui::CWinApp application{"KOLVANTO"};
    platform::ui::CDialog frame(299);
    ASSERT_TRUE(frame.Create());
    application.m_pMainWnd = &frame;
    static std::vector<std::string> shown;
    shown.clear();
    document::DisplaySink sink;
    sink.setMainWindowTitle = [](const char* text) {
        platform::ui::AfxGetMainWnd()->SetWindowText(text);
        shown.push_back(platform::Cp1252ToUtf8(text));
    };
    sink.setMainWindowTitleUtf8 = [](const std::string& utf8) {
        platform::ui::AfxGetMainWnd()->SetWindowTextUtf8(utf8);
        shown.push_back(utf8);
    };
    document::BindDisplaySink(sink);
    const kvtest::SentName& polish = kvtest::SentNames()[1];
    kvtest::SetSentPatient(polish, {.birthDay = "02", .birthMonth = "04", .birthYear = "1961"});
    const std::string before = std::string("KOLVANTO - ") + polish.surname + ", " + polish.firstName;
    frame.SetWindowTextUtf8(before);
    WriteMap(root_ / "dpic/BAVZ.BMP");
    shell::OperatingMode = shell::kModeDermatology;
    boxes_.AnswerDialog("227", platform::IDCANCEL);
    Open();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), std::string(polish.surname) + ", " + polish.firstName + ", 02.04.1961  -  new image?");
    EXPECT_EQ(frame.GetWindowTextUtf8(), before);
    document::BindDisplaySink({});
    application.m_pMainWnd = nullptr;
    frame.DestroyWindow();
    context::ResetPatientContext();
}

TEST_F(DermaKoordTest, PicksWithBothButtonsAndNextInTheMode) {
    WriteMap(root_ / "dpic/BAVZ.BMP");
    shell::OperatingMode = shell::kModeDermatology;
    // An empty series opens with "New": the stomach closes the orientation by itself.
    boxes_.AnswerDialog("227", 1436);
    Open();
    ASSERT_NE(Window(), nullptr);
    EXPECT_STREQ(Window()->MapName(), "BAVZ");
    EXPECT_EQ(Window()->GetWindowText(), "Stomach");
    EXPECT_FALSE(Window()->GetDlgItem(1418)->IsWindowEnabled());
    AddMember("BAVZ1020.DSV", 3);
    AddMember("BAVZ3030.DSV", 2);
    AddMember("BAVZ9999.DSV", 3);
    Window()->RepaintNow();
    ASSERT_TRUE(Window()->MapLoaded());

    Click(Qt::LeftButton, -1, 80);  // one pixel left of the square: column 0
    ASSERT_EQ(codes_.size(), 1u);
    EXPECT_EQ(codes_.back(), "BAVZ0040");
    EXPECT_EQ(sent_.back(), 11036u);
    EXPECT_STREQ(capture::PickedDermaText, "Stomach [00/40]");
    Click(Qt::LeftButton, -2, 80);  // two pixels left: nothing
    Click(Qt::LeftButton, 21, 41);  // photographed this visit: nothing
    EXPECT_EQ(codes_.size(), 1u);
    Click(Qt::LeftButton, 61, 61);  // from the archive: picked again
    ASSERT_EQ(codes_.size(), 2u);
    EXPECT_EQ(codes_.back(), "BAVZ3030");

    QImage shot = Pixels();
    EXPECT_EQ(CellPixel(shot, 10, 20), qRgb(0, 255, 0));
    EXPECT_EQ(CellPixel(shot, 30, 30), qRgb(0, 0, 255));
    // Column and row 99 stay inside the square: the frame beside them is still black.
    const int edge = Window()->Margin() + Window()->MapSize();
    EXPECT_EQ(CellPixel(shot, 99, 99), qRgb(0, 255, 0));
    EXPECT_EQ(shot.pixel(edge, edge - 1), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(edge - 1, edge), qRgb(0, 0, 0));

    // A pick withdrawn with the right button before a repaint: the entry goes at the next paint.
    Click(Qt::LeftButton, 101, 101);
    EXPECT_EQ(CellPixel(Pixels(), 50, 50), qRgb(255, 0, 0));
    AddMember("BAVZ5050.DSV", 1);  // what command 11036 adds
    Click(Qt::RightButton, 101, 101);
    EXPECT_STREQ(capture::PickedDermaCode, "");
    EXPECT_STREQ(capture::DermaMemberTable.entries[3].name, "");
    EXPECT_EQ(capture::DermaMemberTable.entries[3].state, 0);
    // After a repaint the grid knows the entry: the right button does nothing.
    Click(Qt::LeftButton, 121, 121);
    AddMember("BAVZ6060.DSV", 1);
    Window()->RepaintNow();
    Click(Qt::RightButton, 121, 121);
    EXPECT_STREQ(capture::DermaMemberTable.entries[4].name, "BAVZ6060.DSV");
    SaveShot("derma_coordinates_226.png");

    // "Next" takes the first waiting site and locks the mouse.
    Window()->SendMessage(platform::WM_COMMAND, 1418, 0);
    EXPECT_TRUE(Window()->Locked());
    EXPECT_EQ(codes_.back(), "BAVZ3030");
    const std::size_t picks = codes_.size();
    Click(Qt::LeftButton, 141, 141);
    EXPECT_EQ(codes_.size(), picks);

    // With every site photographed "Next" is "New": unlocked, a new map; this one has no
    // picture, so the square is grey, the title generic and a click picks nothing.
    for (int i = 0; i < capture::DermaMemberTable.count; ++i) capture::DermaMemberTable.entries[i].state = 3;
    boxes_.AnswerDialog("227", 1429);
    boxes_.AnswerDialog("228", 1426);
    Window()->SendMessage(platform::WM_COMMAND, 1418, 0);
    EXPECT_FALSE(Window()->Locked());
    EXPECT_STREQ(Window()->MapName(), "BMVZ");
    Window()->RepaintNow();
    EXPECT_FALSE(Window()->MapLoaded());
    EXPECT_EQ(Window()->GetWindowText(), "Derma coordinates");
    EXPECT_EQ(CellPixel(Pixels(), 40, 40), qRgb(96, 96, 96));
    Click(Qt::LeftButton, 81, 81);
    EXPECT_EQ(codes_.size(), picks);
}

}  // namespace
