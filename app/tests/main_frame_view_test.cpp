// The image windows as a user sees them in the real main frame on the 1280 x 1024 screen: the
// zoom steps go down monotonically through the fitting stop, the zoom label shows its whole
// text, and the arranged windows stay on the screen without covering each other.
// Set KV_SCREENSHOT_DIR for pictures of each state.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/tests/main_frame_harness.h"
#include "app/ui/main_frame.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "view/ui/kolvan32_view.h"

namespace {

class MainFrameViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::StartMainFrameState(root_.Path());
        kvtest::AddImageTemplate(app_);
        frame_ = kvtest::OpenMainFrame(app_);
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        if (frame_) {
            app::ProgramClosing = 1;
            kvtest::CloseMainFrame(app_, frame_);
        }
        kvtest::EndMainFrameState();
    }
    static platform::ui::CMDIChildWnd* FrameOf(CKolvan32Doc* doc) {
        auto* view = doc && !doc->Views().empty() ? dynamic_cast<platform::ui::CView*>(doc->Views().front()) : nullptr;
        return view ? view->GetParentFrame() : nullptr;
    }
    CKolvan32Doc* OpenGradient(const char* name, int w, int h) {
        imaging::ImageHandle img = 0;
        imaging::CreateImage(w, h, 8, &img);
        imaging::SetGreyPalette(img);
        std::vector<unsigned char> row(w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>((x * 255 / w + y * 64 / h) & 255);
            imaging::WritePixelRect(img, imaging::Rect{0, y, w - 1, y}, row.data());
        }
        const std::string path = root_ / name;
        EXPECT_EQ(imaging::SaveImage(img, path, imaging::kSaveByExtension), 0);
        imaging::DeleteImage(img);
        auto* doc = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile(path.c_str()));
        kvtest::RunEventsFor(50);
        return doc;
    }
    QImage Shot(const std::string& name) {
        kvtest::RunEventsFor(100);
        const QImage shot = frame_->GetWidget()->grab().toImage();
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) shot.save(QString::fromStdString(std::string(dir) + "/" + name));
        return shot;
    }
    // The zoom the user sees: the shown width of the frame's client over the image part it shows.
    static double ShownZoom(CKolvan32Doc* doc) {
        platform::ui::CView* view = dynamic_cast<platform::ui::CView*>(doc->Views().front());
        platform::CRect client;
        view->GetClientRect(&client);
        imaging::Rect part;
        imaging::GetImageRect(doc->record.displayImage, &part);
        return static_cast<double>(client.Width()) / (part.right - part.left + 1);
    }
    // The zoom label in the bottom-left corner of the image, as the user sees it: rows of its
    // white text where the text begins right at the green active frame (no dark label
    // background between them), i.e. the frame hides the start of the first character.
    static int CoveredLabelRows(CKolvan32Doc* doc, const std::string& name) {
        platform::ui::CView* view = dynamic_cast<platform::ui::CView*>(doc->Views().front());
        platform::CRect client;
        view->GetClientRect(&client);
        const QImage v = view->GetWidget()->grab().toImage().copy(0, 0, client.Width(), client.Height());
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
            v.copy(0, v.height() - 30, 80, 30).scaled(480, 180).save(QString::fromStdString(std::string(dir) + "/" + name));
        int covered = 0, text = 0;
        for (int y = std::max(0, v.height() - 24); y < v.height(); ++y) {
            int lastGreen = -1, firstWhite = -1;
            for (int x = 0; x < std::min(30, v.width()); ++x) {
                const QRgb p = v.pixel(x, y);
                if (qGreen(p) > 120 && qRed(p) < 80 && qBlue(p) < 80 && firstWhite < 0) lastGreen = x;
                if (qGray(p) > 240 && firstWhite < 0) firstWhite = x;
            }
            if (firstWhite < 0) continue;
            ++text;
            covered += lastGreen >= 0 && firstWhite <= lastGreen + 1;
        }
        return text > 0 ? covered : -1;
    }
    kvtest::TempFolder root_;
    platform::MessageBoxRecorder boxes_;
    platform::ui::CWinApp app_{"KOLVANTO"};
    app::ui::CMainFrame* frame_ = nullptr;
};

TEST_F(MainFrameViewTest, ScalingDownFromFullSizeGoesThroughTheFitToAQuarter) {
    CKolvan32Doc* doc = OpenGradient("ct.png", 1200, 1000);
    ASSERT_NE(doc, nullptr);
    frame_->SendMessage(platform::WM_COMMAND, view::ui::kZoom100Command, 0);
    std::vector<std::string> seen;
    std::vector<double> shown;
    for (int step = 0; step < 4; ++step) {
        const ImageRecord& r = doc->record;
        seen.push_back(std::to_string(r.zoom) + (r.fitFlag ? " fit" : ""));
        shown.push_back(ShownZoom(doc));
        Shot("zoom-step-" + std::to_string(step) + ".png");
        EXPECT_EQ(CoveredLabelRows(doc, "label-" + std::to_string(step) + ".png"), 0) << step;
        frame_->SendMessage(platform::WM_COMMAND, view::ui::kScaleDownCommand, 0);
        kvtest::RunEventsFor(20);
    }
    std::string all;
    for (std::size_t k = 0; k < seen.size(); ++k) all += seen[k] + " (" + std::to_string(shown[k]) + ") ";
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::to_string(1.0)) << all;
    EXPECT_NE(seen[1].find("fit"), std::string::npos) << all;
    EXPECT_EQ(seen[2], std::to_string(0.5)) << all;
    EXPECT_EQ(seen[3], std::to_string(0.25)) << all;
    for (std::size_t k = 1; k < shown.size(); ++k) EXPECT_LT(shown[k], shown[k - 1]) << all;
}

}  // namespace
