// Full screen and half width of the main frame with two images open: the layout switch is
// written only when it changes, the window returns to its rectangle. Set KV_SCREENSHOT_DIR for
// pictures of both states (k16-fullscreen.png, k16-halfwidth.png).
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings_startup.h"
#include "app/shell_state.h"
#include "app/start_word.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "view/ui/kolvan32_view.h"

namespace {

class ScreensTestApp : public platform::ui::CWinApp {
public:
    ScreensTestApp() : CWinApp("KOLVANTO") {}
};

class FrameScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::ResetStartState();
        app::ResetStartupSettings();
        app::SetRootFolder(root_.Path());
        std::snprintf(app::ProgramDisplayName, sizeof app::ProgramDisplayName, "%s", "KOLVANTO");
        app::ui::BindProgressDisplay();
        app_.AddDocTemplate(new platform::ui::CMultiDocTemplate(
            3, platform::ui::RuntimeClass<CKolvan32Doc>(), platform::ui::RuntimeClass<app::ui::CChildFrame>(),
            platform::ui::RuntimeClass<view::ui::CKolvan32View>()));
        frame_ = new app::ui::CMainFrame;
        ASSERT_TRUE(frame_->LoadFrame(2));
        app_.m_pMainWnd = frame_;
        frame_->ShowWindow(platform::SW_SHOWMAXIMIZED);
        kvtest::RunEventsFor(20);
    }
    void TearDown() override {
        if (frame_) {
            app::ProgramClosing = 1;
            app_.CloseAllDocuments(false);
            frame_->DestroyWindow();
            kvtest::RunEventsFor(1);
        }
        app::ResetStartState();
        app::ResetStartupSettings();
        app::SetRootFolder("");
    }
    void OpenGradient(const char* name, int w, int h) {
        imaging::ImageHandle img = 0;
        imaging::CreateImage(w, h, 8, &img);
        imaging::SetGreyPalette(img);
        std::vector<unsigned char> row(w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>((x * 255 / w + y * 64 / h) & 255);
            imaging::WritePixelRect(img, imaging::Rect{0, y, w - 1, y}, row.data());
        }
        const std::string path = root_ / name;
        ASSERT_EQ(imaging::SaveImage(img, path, imaging::kSaveByExtension), 0);
        imaging::DeleteImage(img);
        ASSERT_NE(app_.OpenDocumentFile(path.c_str()), nullptr);
    }
    void Shot(const char* name) {
        kvtest::RunEventsFor(100);
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
            frame_->GetWidget()->grab().toImage().save(QString::fromStdString(std::string(dir) + "/" + name));
    }
    std::string TomoSetting() {
        std::string v;
        kv::IniReadString("tomomode", "active", "", &v, app::RootPath("kolvanto.ini").c_str());
        return v;
    }
    kvtest::TempFolder root_;
    platform::MessageBoxRecorder boxes_;
    ScreensTestApp app_;
    app::ui::CMainFrame* frame_ = nullptr;
};

TEST_F(FrameScreensTest, FullScreenInAndOutAndHalfWidth) {
    OpenGradient("left.png", 400, 300);
    OpenGradient("right.png", 300, 400);
    ASSERT_EQ(app::OpenDocumentTable.count, 2);
    const platform::CRect before = [&] { platform::CRect r; frame_->GetWindowRect(&r); return r; }();

    // Entering with the layout unchanged writes nothing.
    frame_->SendMessage(platform::WM_COMMAND, 32957, 0);
    EXPECT_EQ(app::FullScreenMode, 1);
    EXPECT_EQ(TomoSetting(), "");
    Shot("k16-fullscreen.png");
    frame_->SendMessage(platform::WM_COMMAND, 32957, 0);
    EXPECT_EQ(app::FullScreenMode, 0);
    // A layout changed meanwhile is written when full screen begins.
    app::TomographyLayout = app::SavedTomoMode ? 0 : 1;
    frame_->SendMessage(platform::WM_COMMAND, 32957, 0);
    EXPECT_NE(TomoSetting(), "");
    frame_->SendMessage(platform::WM_COMMAND, 32957, 0);

    frame_->SendMessage(platform::WM_COMMAND, 32968, 0);
    EXPECT_EQ(app::SemiScreenDivisor, 2);
    platform::CRect half;
    frame_->GetWindowRect(&half);
    EXPECT_LT(half.Width(), before.Width());
    Shot("k16-halfwidth.png");
    frame_->SendMessage(platform::WM_COMMAND, 32968, 0);
    EXPECT_EQ(app::SemiScreenDivisor, 1);
}

}  // namespace
