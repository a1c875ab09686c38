// Full screen and half width of the main frame with images open: the layout switch is written
// only when it changes, the window returns to its rectangle and the images are laid out again
// for the new client. Closing an image: exactly one goes, the partner hears of it only when the
// close was not quiet, the zoom label empties and an enlarged image returns to the arrangement.
// Set KV_SCREENSHOT_DIR for pictures (k16-fullscreen.png, k16-halfwidth.png).
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/tests/frame_images_fixture.h"
#include "app/tests/main_frame_harness.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "platform/window_lookup.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_layout.h"
#include "shell/frame_timers.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/ui/kolvan32_view.h"

namespace {

class FrameScreensTest : public kvtest::FrameImagesTest {
protected:
    void TearDown() override {
        kvtest::FrameImagesTest::TearDown();
        platform::UnbindWindowLookup();
        shell::PartnerWindow = 0;
        shell::PartnerMessages[shell::kZQCloseImage] = 0;
    }
    // A partner program whose "ZQCloseImage" posts are recorded.
    void BindTestPartner() {
        shell::PartnerWindow = 0x7700000001ull;
        shell::PartnerMessages[shell::kZQCloseImage] = 0xC108;
        platform::BindWindowLookup({{}, [this](platform::WindowHandle w, unsigned m, std::uint64_t, std::int64_t) {
                                        if (m == shell::PartnerMessages[shell::kZQCloseImage]) partnerPosts_.push_back({w, m});
                                        return true;
                                    }, {}, {}});
    }
    std::vector<std::pair<platform::WindowHandle, unsigned>> partnerPosts_;
    std::string TomoSetting() {
        std::string v;
        kv::IniReadString("tomomode", "active", "", &v, shell::RootPath("kolvanto.ini").c_str());
        return v;
    }
};

TEST_F(FrameScreensTest, FullScreenInAndOutAndHalfWidth) {
    OpenGradient("left.png", 400, 300);
    OpenGradient("right.png", 300, 400);
    ASSERT_EQ(shell::OpenDocumentTable.count, 2);
    const platform::CRect before = [&] { platform::CRect r; frame_->GetWindowRect(&r); return r; }();

    // Entering with the layout unchanged writes nothing.
    frame_->SendMessage(platform::WM_COMMAND, shell::kFullScreenCommand, 0);
    EXPECT_EQ(shell::FullScreenMode, 1);
    EXPECT_EQ(TomoSetting(), "");
    Shot("k16-fullscreen.png");
    // No caption band over the full screen: the image area reaches the top.
    EXPECT_EQ(frame_->CaptionHeight(), 0);
    frame_->SendMessage(platform::WM_COMMAND, shell::kFullScreenCommand, 0);
    EXPECT_EQ(shell::FullScreenMode, 0);
    EXPECT_GT(frame_->CaptionHeight(), 0);
    // A layout changed meanwhile is written when full screen begins.
    shell::TomographyLayout = shell::SavedTomoMode ? 0 : 1;
    frame_->SendMessage(platform::WM_COMMAND, shell::kFullScreenCommand, 0);
    EXPECT_NE(TomoSetting(), "");
    frame_->SendMessage(platform::WM_COMMAND, shell::kFullScreenCommand, 0);

    frame_->SendMessage(platform::WM_COMMAND, shell::kSemiScreenCommand, 0);
    EXPECT_EQ(shell::SemiScreenDivisor, 2);
    // Half the width plus the frame width, the height plus the frame height, in place; the
    // resize in place is no move, so the window keeps that size (644 x 1028 on this screen).
    kvtest::RunEventsFor(50);
    const platform::CRect main = shell::MainWindowRect(1);
    const int frameX = platform::GetSystemMetrics(platform::SM_CXFRAME);
    const int frameY = platform::GetSystemMetrics(platform::SM_CYFRAME);
    platform::CRect half;
    frame_->GetWindowRect(&half);
    EXPECT_EQ(half, platform::CRect(main.left, main.top, main.left + main.Width() / 2 + frameX,
                                    main.top + main.Height() + frameY));
    EXPECT_LT(half.Width(), before.Width());
    Shot("k16-halfwidth.png");
    // The images were laid out again for the narrower client: the second one starts in its
    // cell inside the half-width window, not where the full-width grid had it.
    platform::CRect second;
    FrameOf(shell::OpenDocumentTable.docs[1])->GetWindowRect(&second);
    EXPECT_LT(second.left, half.right);
    frame_->SendMessage(platform::WM_COMMAND, shell::kSemiScreenCommand, 0);
    EXPECT_EQ(shell::SemiScreenDivisor, 1);
}

// The placement after the first paint adds the frame width and height to the main-window
// rectangle, and they stay.
TEST_F(FrameScreensTest, PlacementAfterTheFirstPaintKeepsTheFrame) {
    frame_->SendMessage(platform::WM_TIMER, shell::kTimerPlacement, 0);
    kvtest::RunEventsFor(50);
    const platform::CRect main = shell::MainWindowRect(1);
    platform::CRect now;
    frame_->GetWindowRect(&now);
    EXPECT_EQ(now, platform::CRect(main.left, main.top,
                                   main.right + platform::GetSystemMetrics(platform::SM_CXFRAME),
                                   main.bottom + platform::GetSystemMetrics(platform::SM_CYFRAME)));
}

TEST_F(FrameScreensTest, QuietCloseOfOneOfThreeImagesTellsThePartnerNothing) {
    OpenGradient("a.png", 200, 150);
    OpenGradient("b.png", 150, 200);
    OpenGradient("c.png", 180, 180);
    ASSERT_EQ(shell::OpenDocumentTable.count, 3);
    auto* active = dynamic_cast<CKolvan32Doc*>(frame_->GetActiveDocument());
    ASSERT_NE(active, nullptr);
    shell::ControlledOperation = 1;
    BindTestPartner();

    frame_->SendMessage(platform::WM_COMMAND, shell::kQuietCloseCommand, 0);
    kvtest::RunEventsFor(20);
    EXPECT_EQ(shell::OpenDocumentTable.count, 2);
    EXPECT_EQ(shell::OpenDocumentTable.IndexOf(active), -1);
    EXPECT_TRUE(partnerPosts_.empty());
    EXPECT_EQ(shell::QuietClose, 0);

    // The same close without the quiet flag (32998) tells the partner.
    frame_->SendMessage(platform::WM_COMMAND, shell::kCloseActiveCommand, 0);
    kvtest::RunEventsFor(20);
    EXPECT_EQ(shell::OpenDocumentTable.count, 1);
    ASSERT_EQ(partnerPosts_.size(), 1u);
    EXPECT_EQ(partnerPosts_[0].first, shell::PartnerWindow);
    EXPECT_EQ(partnerPosts_[0].second, 0xC108u);
}

TEST_F(FrameScreensTest, MaximisingAnImageInTheTomographyLayoutEnds) {
    // Fitting a maximised frame sized the view again, which fitted the frame again, for ever.
    shell::TomographyLayout = 1;
    OpenGradient("a.png", 200, 150);
    ASSERT_EQ(shell::OpenDocumentTable.count, 1);
    platform::ui::CMDIChildWnd* child = FrameOf(shell::OpenDocumentTable.docs[0]);
    ASSERT_NE(child, nullptr);
    frame_->MDIMaximize(child);
    kvtest::RunEventsFor(20);
    EXPECT_TRUE(child->IsZoomed());
    shell::TomographyLayout = 0;
}

TEST_F(FrameScreensTest, ClosingAnImageEmptiesTheZoomLabelAndRestoresEnlargedImages) {
    // Frames with captions, which the user can enlarge.
    shell::TomographyLayout = 0;
    OpenGradient("a.png", 200, 150);
    OpenGradient("b.png", 150, 200);
    OpenGradient("c.png", 180, 180);
    ASSERT_EQ(shell::OpenDocumentTable.count, 3);
    CKolvan32Doc* enlarged = shell::OpenDocumentTable.docs[0];
    CKolvan32Doc* closing = shell::OpenDocumentTable.docs[1];
    platform::ui::CMDIChildWnd* enlargedFrame = FrameOf(enlarged);
    ASSERT_NE(enlargedFrame, nullptr);
    frame_->MDIMaximize(enlargedFrame);
    kvtest::RunEventsFor(20);
    ASSERT_TRUE(enlargedFrame->IsZoomed());

    // The arrangement held back (as during bulk operations), so that only the close restores.
    shell::SuspendArrangement = 1;
    closing->OnCloseDocument();
    kvtest::RunEventsFor(20);
    shell::SuspendArrangement = 0;
    EXPECT_EQ(shell::OpenDocumentTable.count, 2);
    EXPECT_FALSE(enlargedFrame->IsZoomed());

    // The image that becomes active reports its own zoom; after the last one the label is empty.
    shell::OpenDocumentTable.docs[1]->OnCloseDocument();
    kvtest::RunEventsFor(20);
    ASSERT_EQ(shell::OpenDocumentTable.count, 1);
    platform::ui::CWnd* label = frame_->LeftDialogBar().GetDlgItem(1928);
    ASSERT_NE(label, nullptr);
    label->SetWindowText("250%");
    shell::OpenDocumentTable.docs[0]->OnCloseDocument();
    kvtest::RunEventsFor(20);
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    EXPECT_EQ(label->GetWindowText(), "");
}

}  // namespace

namespace {

// A fitted image fills its window to the last column and row in the program's own frame, with
// the smooth copy, in either layout: no light line of background along the right or bottom
// edge of a dark image.
TEST_F(FrameScreensTest, FittedImageCoversItsWholeWindow) {
    shell::Screen.smartzoom = 1;
    const struct {
        int tomography, w, h;
    } cases[] = {{1, 2010, 2446}, {1, 2446, 2010}, {0, 2010, 2446}, {0, 2446, 2010}, {0, 1200, 1500}};
    for (const auto& [tomography, w, h] : cases) {
        shell::TomographyLayout = tomography;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (tomography ? " tomography" : ""));
        imaging::ImageHandle img = 0;
        imaging::CreateImage(w, h, 8, &img);
        imaging::SetGreyPalette(img);
        std::vector<unsigned char> row(w, 30);
        for (int y = 0; y < h; ++y) imaging::WritePixelRect(img, imaging::Rect{0, y, w - 1, y}, row.data());
        const std::string path = root_ / ("dark" + std::to_string(w) + ".png");
        ASSERT_EQ(imaging::SaveImage(img, path, imaging::kSaveByExtension), 0);
        imaging::DeleteImage(img);
        auto* doc = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile(path.c_str()));
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(doc->record.fitFlag, 1);
        kvtest::RunEventsFor(100);
        doc->record.displayChanged = 0;
        auto* view = dynamic_cast<platform::ui::CView*>(doc->Views().front());
        view->Invalidate(false);
        view->UpdateWindow();
        kvtest::RunEventsFor(50);
        const QImage shown = view->GetWidget()->grab().toImage();
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
            frame_->GetWidget()->grab().save(QString::fromStdString(std::string(dir) + "/fitted-" + std::to_string(w) + ".png"));
        // The zoom label sits in the bottom-left corner; the right half of the last rows and the
        // last columns show the image.
        int light = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = std::max(0, shown.width() - 3); x < shown.width(); ++x) light += qGray(shown.pixel(x, y)) > 128;
        for (int x = shown.width() / 2; x < shown.width(); ++x)
            for (int y = std::max(0, shown.height() - 3); y < shown.height(); ++y) light += qGray(shown.pixel(x, y)) > 128;
        EXPECT_EQ(light, 0) << shown.width() << "x" << shown.height();
        app_.CloseAllDocuments(false);
        kvtest::FlushDeletes();
    }
}

}  // namespace
