// The dermatology series in the main frame (offscreen): command 11035 opens the body-site map,
// whose "New" runs the pickers; a click on the map chooses the site through command 11036, and
// command 32857 closes the map again.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdlib>

#include <cstring>
#include <string>

#include "app/tests/main_frame_harness.h"
#include "capture/capture_driver.h"
#include "capture/derma_series.h"
#include "capture/live_video.h"
#include "capture/tests/capture_fixture.h"
#include "capture/ui/derma_koord.h"
#include "capture/ui/live_window.h"
#include "context/patient_context.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"

namespace {

// The dermatology mode's main frame on a root of its own (map and intake folders, no foot
// switches); the camera, the series, the patient and the frame are ended after each test.
class DermaFrame : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root / "dpic");
        std::filesystem::create_directories(root / "picin");
        kvtest::StartMainFrameState(root.Root().Path());
        std::strcpy(shell::Devices.footSwitch1, "keine");
        std::strcpy(shell::Devices.footSwitch2, "keine");
        kvtest::AddImageTemplate<CKolvan32Doc, kvtest::PlainView>(application, 1);
        shell::OperatingMode = shell::kModeDermatology;
    }
    void TearDown() override {
        capture::CloseVideoDriver();
        capture::ui::DestroyLiveWindow();
        capture::ResetDermaSeries();
        context::ResetPatientContext();
        if (frame) kvtest::CloseMainFrame(application, frame);
        kvtest::EndMainFrameState();
        shell::CaptureRunning = 0;
        shell::SeriesImageCount = 0;
        shell::OperatingMode = shell::kModeNormal;
    }

    capturetest::CaptureRoot root;
    platform::MessageBoxRecorder boxes;
    platform::ui::CWinApp application{"KOLVANTO"};
    app::ui::CMainFrame* frame = nullptr;
};

TEST_F(DermaFrame, SeriesStartMapPickAndClose) {
    if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
    imaging::ImageHandle map = 0;
    ASSERT_EQ(imaging::CreateImage(40, 40, 24, &map), imaging::kOk);
    ASSERT_EQ(imaging::SaveImage(map, root / "dpic/BAVZ.BMP", imaging::kSaveBmp), imaging::kOk);
    imaging::DeleteImage(map);
    frame = kvtest::OpenMainFrame(application, platform::SW_SHOW);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(shell::pDData, nullptr);

    boxes.AnswerDialog("227", 1436);  // the stomach: no orientation to choose
    frame->SendMessage(platform::WM_COMMAND, shell::kStartDermaSeriesCommand, 0);
    kvtest::RunEventsFor(100);
    capture::ui::CDermaKoord* window = capture::ui::DermaKoordWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->MapName(), "BAVZ");
    EXPECT_EQ(capture::DermaSiteChosen, 0);
    window->RepaintNow();
    const int m = window->Margin();
    QTest::mouseClick(window->GetWidget(), Qt::LeftButton, {}, QPoint(m + 20, m + 30));
    EXPECT_EQ(capture::DermaSiteChosen, 1);
    EXPECT_STREQ(shell::pVData->fileName, "BAVZ1015.DSV");
    EXPECT_EQ(capture::DermaMemberTable.count, 1);
    EXPECT_NE(frame->GetWindowText().find("Stomach [10/15]"), std::string::npos);

    // A grab counts the page and keeps the site in the title: it never falls back to the order.
    std::strcpy(context::PatientContext.order, "Skin check");
    frame->SendMessage(platform::WM_COMMAND, shell::kRecordVideoImageCommand, 0);
    EXPECT_EQ(shell::SeriesImageCount.load(), 1);
    EXPECT_NE(frame->GetWindowText().find("Stomach [10/15] :1"), std::string::npos) << frame->GetWindowText();
    EXPECT_EQ(frame->GetWindowText().find("Skin check"), std::string::npos);

    frame->SendMessage(platform::WM_COMMAND, shell::kDermaCoordinatesCommand, 0);
    EXPECT_EQ(capture::ui::DermaKoordWindow(), nullptr);
    // Only the scripted body picker was answered; no message came up.
    for (const auto& box : boxes.Boxes())
        if (box.text != "227") ADD_FAILURE() << box.caption << ": " << box.text;
}

// The "Body part" picker that "New" of the map opens: beside the map, whole on the screen,
// its Cancel button whole inside it.
TEST_F(DermaFrame, BodyPickerOpensBesideTheMapWithinTheScreen) {
    if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
    frame = kvtest::OpenMainFrame(application);
    ASSERT_NE(frame, nullptr);

    QRect picker, cancel, map, screen;
    kvtest::WhenModal([&](QWidget* dialog) {
        kvtest::RunEventsFor(20);
        picker = dialog->frameGeometry();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Cancel") cancel = QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
        screen = dialog->screen()->geometry();
        if (capture::ui::CDermaKoord* w = capture::ui::DermaKoordWindow()) map = w->GetWidget()->frameGeometry();
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) {
            QImage shot = frame->GetWidget()->grab().toImage();
            QPainter p(&shot);
            const QPoint origin = frame->GetWidget()->mapToGlobal(QPoint(0, 0));
            if (capture::ui::CDermaKoord* w = capture::ui::DermaKoordWindow())
                p.drawPixmap(w->GetWidget()->mapToGlobal(QPoint(0, 0)) - origin, w->GetWidget()->grab());
            p.drawPixmap(dialog->mapToGlobal(QPoint(0, 0)) - origin, dialog->grab());
            p.end();
            shot.save(QString(dir) + "/derma_body_picker.png");
        }
        qobject_cast<QDialog*>(dialog)->reject();
    });
    frame->SendMessage(platform::WM_COMMAND, shell::kStartDermaSeriesCommand, 0);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !picker.isNull(); }));
    EXPECT_TRUE(screen.contains(picker)) << picker.x() << "," << picker.y() << " " << picker.width() << "x"
                                         << picker.height();
    EXPECT_FALSE(cancel.isNull());
    EXPECT_TRUE(picker.contains(cancel)) << cancel.x() << "," << cancel.y() << " " << cancel.width() << "x"
                                         << cancel.height();
    EXPECT_TRUE(screen.contains(cancel));
    EXPECT_FALSE(map.isNull());
    EXPECT_FALSE(picker.intersects(map)) << "map " << map.x() << "," << map.y() << " " << map.width() << "x"
                                         << map.height();

    frame->SendMessage(platform::WM_COMMAND, shell::kDermaCoordinatesCommand, 0);
}

}  // namespace
