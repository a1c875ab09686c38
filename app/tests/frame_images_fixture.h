#pragma once
// The real main frame on the 1280 x 1024 offscreen screen with real image files opened into it,
// as the tests of the image windows' layout use it. Set KV_SCREENSHOT_DIR for pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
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

namespace kvtest {

class FrameImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartMainFrameState(root_.Path());
        AddImageTemplate(app_);
        frame_ = OpenMainFrame(app_);
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        if (frame_) {
            shell::ProgramClosing = 1;
            CloseMainFrame(app_, frame_);
        }
        EndMainFrameState();
    }
    // The child frame of a document's view.
    static platform::ui::CMDIChildWnd* FrameOf(CKolvan32Doc* doc) {
        auto* view = doc && !doc->Views().empty() ? dynamic_cast<platform::ui::CView*>(doc->Views().front()) : nullptr;
        return view ? view->GetParentFrame() : nullptr;
    }
    // A grey gradient of w x h written as the file name says and opened; null when it did not open.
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
        EXPECT_NE(doc, nullptr) << name;
        return doc;
    }
    // The main frame as the user sees it, after the events ran a moment.
    QImage Shot(const std::string& name) {
        RunEventsFor(100);
        const QImage shot = frame_->GetWidget()->grab().toImage();
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) shot.save(QString::fromStdString(std::string(dir) + "/" + name));
        return shot;
    }
    TempFolder root_;
    platform::MessageBoxRecorder boxes_;
    platform::ui::CWinApp app_{"KOLVANTO"};
    app::ui::CMainFrame* frame_ = nullptr;
};

}  // namespace kvtest
