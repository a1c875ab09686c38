// The video mode in the main frame (offscreen): command 10028 opens the pattern device into the
// live window over the frame, three commands 10029 make a three-page series, 32838 hides the
// picture and 32837 brings it back.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/tests/main_frame_harness.h"
#include "capture/file_series.h"
#include "capture/tests/capture_fixture.h"
#include "capture/ui/live_window.h"
#include "document/image_record.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/frames.h"
#include "platform/ui/view.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"

namespace {

// The main frame of a capture mode on a root of its own, without foot switches; whatever a
// test leaves running (camera, live window, frame, series) is ended after it.
class LiveVideoFrame : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::StartMainFrameState(root.Root().Path());
        std::strcpy(shell::Devices.footSwitch1, "keine");
        std::strcpy(shell::Devices.footSwitch2, "keine");
    }
    void TearDown() override {
        capture::CloseVideoDriver();
        capture::ui::DestroyLiveWindow();
        if (frame) kvtest::CloseMainFrame(application, frame);
        kvtest::EndMainFrameState();
        capture::ResetFileSeriesState();
        shell::OpenDocumentTable.Clear();
        shell::CaptureRunning = 0;
        shell::SeriesImageCount = 0;
        shell::OperatingMode = shell::kModeNormal;
    }
    // The frame in the operating mode, with the image template of the view class given.
    template <class View = view::ui::CKolvan32View>
    app::ui::CMainFrame* Open(int mode, int show = platform::SW_SHOWMAXIMIZED) {
        kvtest::AddImageTemplate<CKolvan32Doc, View>(application, 1);
        shell::OperatingMode = mode;
        frame = kvtest::OpenMainFrame(application, show);
        return frame;
    }
    // The camera started by 10028 into the live window, once it shows its first picture.
    capture::ui::CLiveVideoWindow* StartCamera() {
        frame->SendMessage(platform::WM_COMMAND, shell::kStartVideoCommand, 0);
        capture::ui::CLiveVideoWindow* live = capture::ui::LiveWindow();
        if (live && !kvtest::WaitUntil([live] { return live->ShownFrameNumber() > 0; })) return nullptr;
        return live;
    }

    capturetest::CaptureRoot root;
    platform::MessageBoxRecorder boxes;
    platform::ui::CWinApp application{"KOLVANTO"};
    app::ui::CMainFrame* frame = nullptr;
};

TEST_F(LiveVideoFrame, StartGrabHideAndResumeInTheMainFrame) {
    if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
    ASSERT_NE(Open<kvtest::PlainView>(7, platform::SW_SHOW), nullptr);
    ASSERT_NE(shell::pVData, nullptr);

    frame->SendMessage(platform::WM_COMMAND, shell::kStartVideoCommand, 0);
    capture::ui::CLiveVideoWindow* live = capture::ui::LiveWindow();
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->IsWindowVisible());
    EXPECT_EQ(shell::CaptureRunning.load(), 1);
    ASSERT_TRUE(kvtest::WaitUntil([live] { return live->ShownFrameNumber() > 0; }));
    for (int i = 0; i < 3; ++i) frame->SendMessage(platform::WM_COMMAND, shell::kRecordVideoImageCommand, 0);
    EXPECT_EQ(shell::SeriesImageCount.load(), 3);
    const std::string series = shell::pVData->filePath;
    const std::string bytes = kvtest::ReadFileBytes(series);
    EXPECT_EQ(imaging::CountPages(bytes.data(), bytes.size()), 3);
    EXPECT_NE(frame->GetWindowText().find(":3"), std::string::npos);
    kvtest::RunEventsFor(100);

    // The window stays over the main window, and the whole picture is scaled into it: all eight
    // colour bars show, black last.
    {
        const QRect window = live->GetWidget()->frameGeometry();
        const QRect main = frame->GetWidget()->frameGeometry();
        EXPECT_TRUE(main.contains(window)) << window.x() << "," << window.y() << " " << window.width() << "x"
                                           << window.height();
        const QImage shown = live->GetWidget()->grab().toImage();
        ASSERT_GT(shown.width(), 16);
        for (int y : {shown.height() / 3, shown.height() * 9 / 10}) {
            std::vector<QRgb> bars;
            for (int i = 0; i < 8; ++i) {
                const QRgb c = shown.pixel((2 * i + 1) * shown.width() / 16, y) & 0xFFFFFF;
                if (bars.empty() || bars.back() != c) bars.push_back(c);
            }
            EXPECT_EQ(bars.size(), 8u) << "row " << y;
            EXPECT_LT(qGray(bars.back()), 40) << "row " << y;
        }
        if (const char* dir = std::getenv("CAPTURE_TEST_SHOT_DIR"))
            shown.save(QString::fromStdString(std::string(dir) + "/live_window.png"));
    }

    // The live window over the frame, for a look.
    if (const char* dir = std::getenv("CAPTURE_TEST_SHOT_DIR")) {
        QImage shot = frame->GetWidget()->grab().toImage();
        QPainter p(&shot);
        const QPoint at = live->GetWidget()->pos() - frame->GetWidget()->pos();
        p.drawPixmap(at, live->GetWidget()->grab());
        p.end();
        shot.save(QString::fromStdString(std::string(dir) + "/live_window_over_frame.png"));
    }

    // 32838 hides the picture; 32837 brings it back.
    frame->SendMessage(platform::WM_COMMAND, shell::kShowRecordedSeriesCommand, 0);
    EXPECT_FALSE(live->IsWindowVisible());
    EXPECT_EQ(shell::CaptureRunning.load(), 0);
    frame->SendMessage(platform::WM_COMMAND, shell::kResumeLiveVideoCommand, 0);
    EXPECT_TRUE(live->IsWindowVisible());
    EXPECT_EQ(shell::CaptureRunning.load(), 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// What the user sees of the stills: "Test" (32838) shows the series in an image window, page
// by page, with the live picture out of the way; closing the window brings the live picture back.
TEST_F(LiveVideoFrame, TestButtonShowsTheGrabbedStillsAndClosingResumesLiveVideo) {
    if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
    ASSERT_NE(Open(7), nullptr);
    capture::ui::CLiveVideoWindow* live = StartCamera();
    ASSERT_NE(live, nullptr);
    for (int i = 0; i < 2; ++i) frame->SendMessage(platform::WM_COMMAND, shell::kRecordVideoImageCommand, 0);
    ASSERT_EQ(shell::SeriesImageCount.load(), 2);
    const std::string series = shell::pVData->filePath;

    frame->SendMessage(platform::WM_COMMAND, shell::kShowRecordedSeriesCommand, 0);
    kvtest::RunEventsFor(200);
    EXPECT_FALSE(live->IsWindowVisible());
    ASSERT_EQ(shell::OpenDocumentTable.count, 1);
    CKolvan32Doc* doc = shell::OpenDocumentTable.docs[0];
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(platform::NormalizeSeparators(doc->record.filePath), platform::NormalizeSeparators(series));
    EXPECT_EQ(doc->record.pageCount, 2);
    ASSERT_FALSE(doc->Views().empty());
    auto* view = dynamic_cast<platform::ui::CView*>(doc->Views().front());
    ASSERT_NE(view, nullptr);
    // The colour bars of the still fill the image window.
    const QImage shown = view->GetWidget()->grab().toImage();
    int coloured = 0;
    for (int x = 0; x < shown.width(); x += 4) {
        const QColor c = shown.pixelColor(x, shown.height() / 2);
        if (c.saturation() > 150 && c.value() > 150) ++coloured;
    }
    EXPECT_GT(coloured, shown.width() / 16) << "no still shown";
    if (const char* dir = std::getenv("CAPTURE_TEST_SHOT_DIR"))
        frame->GetWidget()->grab().save(QString::fromStdString(std::string(dir) + "/video_stills_shown.png"));

    // The picture bar shows the still shown in the image window.
    const QImage bar = frame->LeftPicBar().GetWidget()->grab().toImage();
    int barColoured = 0;
    for (int y = 0; y < bar.height(); y += 2)
        for (int x = 0; x < bar.width(); x += 2) {
            const QColor c = bar.pixelColor(x, y);
            if (c.saturation() > 150 && c.value() > 150) ++barColoured;
        }
    EXPECT_GT(barColoured, 20) << "no still in the picture bar";

    // Closing the image window alone brings the live picture back: the window's going sends
    // the resume command to the video module.
    view->GetParentFrame()->SendMessage(platform::WM_CLOSE, 0, 0);
    ASSERT_TRUE(kvtest::WaitUntil([live] { return live->IsWindowVisible(); })) << "the live picture stays hidden";
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    EXPECT_EQ(shell::CaptureRunning.load(), 1);
    for (const auto& box : boxes.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
}

// The main window closes while the camera still streams into the live window, which goes with
// it: closing the camera afterwards touches nothing of the window.
TEST_F(LiveVideoFrame, CameraClosedAfterTheMainWindowWent) {
    if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
    ASSERT_NE(Open<kvtest::PlainView>(7, platform::SW_SHOW), nullptr);
    capture::ui::CLiveVideoWindow* live = StartCamera();
    ASSERT_NE(live, nullptr);
    kvtest::CloseMainFrame(application, frame);
    frame = nullptr;
    kvtest::RunEventsFor(100);
    capture::CloseVideoDriver();
    EXPECT_EQ(live->ShownFrameNumber(), 0u);
}

// Command 10029 in a file-series mode takes the frame's active image into the series.
TEST_F(LiveVideoFrame, FileSeriesTakesTheActiveImage) {
    ASSERT_NE(Open<kvtest::PlainView>(12, platform::SW_SHOW), nullptr);
    ASSERT_NE(shell::pVData, nullptr);
    const std::string series = root / "video/00000001.01b";
    std::snprintf(shell::pVData->filePath, sizeof shell::pVData->filePath, "%s", series.c_str());
    std::vector<CKolvan32Doc*> docs;
    for (const char* name : {"a.bmp", "b.bmp"}) {
        imaging::ImageHandle image = 0;
        ASSERT_EQ(imaging::CreateImage(20, 10, 24, &image), imaging::kOk);
        ASSERT_EQ(imaging::SaveImage(image, root / name, imaging::kSaveByExtension), imaging::kOk);
        imaging::DeleteImage(image);
        auto* doc = dynamic_cast<CKolvan32Doc*>(application.OpenDocumentFile((root / name).c_str()));
        ASSERT_NE(doc, nullptr);
        docs.push_back(doc);
    }
    frame->SendMessage(platform::WM_COMMAND, shell::kRecordVideoImageCommand, 0);
    EXPECT_EQ(shell::SeriesImageCount.load(), 1);
    EXPECT_EQ(docs[1]->GetTitle().rfind("GEW\u00c4HLT ", 0), 0u);
    EXPECT_EQ(docs[0]->record.selectionMark[0], 0);
    // The same image again is refused.
    frame->SendMessage(platform::WM_COMMAND, shell::kRecordVideoImageCommand, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 5), "11340");
    const std::string bytes = kvtest::ReadFileBytes(series);
    EXPECT_EQ(imaging::CountPages(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(std::string(capture::FileSeries.added[0]), docs[1]->record.filePath);
}

}  // namespace
