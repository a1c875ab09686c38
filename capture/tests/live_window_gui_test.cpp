// The video mode in the main frame (offscreen): command 10028 opens the pattern device into the
// live window over the frame, three commands 10029 make a three-page series, 32838 hides the
// picture and 32837 brings it back.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/progress_status.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "capture/tests/capture_fixture.h"
#include "capture/ui/live_window.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/threads.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/window_messages.h"

namespace {

class VideoFrameView : public platform::ui::CView {};

class VideoFrameApp : public platform::ui::CWinApp {
public:
    VideoFrameApp() : CWinApp("KOLVANTO") {}
};

TEST(LiveVideoFrame, StartGrabHideAndResumeInTheMainFrame) {
    if (!capturetest::NoRealVideoDevice()) GTEST_SKIP() << "a real video device is present";
    capturetest::CaptureRoot root;
    platform::MessageBoxRecorder boxes;
    const app::DeviceSettings saved = app::Devices;
    std::strcpy(app::Devices.footSwitch1, "keine");
    std::strcpy(app::Devices.footSwitch2, "keine");
    std::snprintf(app::ProgramDisplayName, sizeof app::ProgramDisplayName, "%s", "KOLVANTO");
    app::ui::BindProgressDisplay();
    VideoFrameApp application;
    application.AddDocTemplate(new platform::ui::CMultiDocTemplate(
        1, platform::ui::RuntimeClass<CKolvan32Doc>(), platform::ui::RuntimeClass<app::ui::CChildFrame>(),
        platform::ui::RuntimeClass<VideoFrameView>()));
    app::OperatingMode = 7;
    auto* frame = new app::ui::CMainFrame;
    ASSERT_TRUE(frame->LoadFrame(2));
    application.m_pMainWnd = frame;
    frame->ShowWindow(platform::SW_SHOW);
    ASSERT_NE(app::pVData, nullptr);

    frame->SendMessage(platform::WM_COMMAND, capture::kStartVideoCommand, 0);
    capture::ui::CLiveVideoWindow* live = capture::ui::LiveWindow();
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->IsWindowVisible());
    EXPECT_EQ(app::CaptureRunning.load(), 1);
    ASSERT_TRUE(kvtest::WaitUntil([live] { return live->ShownFrameNumber() > 0; }));
    for (int i = 0; i < 3; ++i) frame->SendMessage(platform::WM_COMMAND, capture::kRecordVideoImageCommand, 0);
    EXPECT_EQ(app::SeriesImageCount.load(), 3);
    const std::string series = app::pVData->filePath;
    const std::string bytes = kvtest::ReadFileBytes(series);
    EXPECT_EQ(imaging::CountPages(bytes.data(), bytes.size()), 3);
    EXPECT_NE(frame->GetWindowText().find(":3"), std::string::npos);
    kvtest::RunEventsFor(100);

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
    frame->SendMessage(platform::WM_COMMAND, capture::kShowRecordedSeriesCommand, 0);
    EXPECT_FALSE(live->IsWindowVisible());
    EXPECT_EQ(app::CaptureRunning.load(), 0);
    frame->SendMessage(platform::WM_COMMAND, capture::kResumeLiveVideoCommand, 0);
    EXPECT_TRUE(live->IsWindowVisible());
    EXPECT_EQ(app::CaptureRunning.load(), 1);
    EXPECT_TRUE(boxes.Boxes().empty());

    application.CloseAllDocuments(false);
    capture::CloseVideoDriver();
    capture::ui::DestroyLiveWindow();
    frame->DestroyWindow();
    kvtest::RunEventsFor(1);
    app::BindProgressStatusSink({});
    app::Devices = saved;
    app::OperatingMode = 0;
    app::CaptureRunning = 0;
    app::SeriesImageCount = 0;
}

}  // namespace
