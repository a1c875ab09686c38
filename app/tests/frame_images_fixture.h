#pragma once
// The real main frame on the 1280 x 1024 offscreen screen with real image files opened into it,
// as the tests of the image windows' layout use it. Set KV_SCREENSHOT_DIR for pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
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
#include "shell/language.h"

namespace kvtest {

// A workstation language: its catalogue is installed under the root and aqs.ini chooses it.
struct FrameLanguage {
    const char* name;
    const char* aqs;  // "ini/aqs.ini", null for none (English)
};
inline constexpr FrameLanguage kFrameLanguages[] = {{"en", nullptr}, {"de", "[Allgemein]\nsprachversion=DE\n"}};
// A parameterised test's name suffix: the language's.
inline std::string FrameLanguageName(const ::testing::TestParamInfo<FrameLanguage>& info) { return info.param.name; }

// The application object the frames test under by default: a bare one with the program's name.
struct NamedWinApp : platform::ui::CWinApp {
    NamedWinApp() : CWinApp("KOLVANTO") {}
};

template <class App>
class BasicFrameImagesTest : public ::testing::Test {
protected:
    void SetUp() override { OpenFrame(nullptr); }
    // The main frame in the workstation's language (null: the catalogue left as it is).
    void OpenFrame(const FrameLanguage* language) {
        StartMainFrameState(root_.Path());
        if (language) {
            std::filesystem::create_directories(root_ / "ini");
            std::filesystem::copy(InstallFolder() + "/lang", root_ / "lang", std::filesystem::copy_options::recursive);
            if (language->aqs) WriteFileBytes(root_ / "ini/aqs.ini", language->aqs);
            shell::SetUpLanguage();
            languageSet_ = true;
            shotPrefix_ = std::string(language->name) + "-";
        }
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
        if (languageSet_) shell::ResetLanguage();
    }
    // The child frame of a document's view.
    static platform::ui::CMDIChildWnd* FrameOf(CKolvan32Doc* doc) {
        auto* view = doc && !doc->Views().empty() ? dynamic_cast<platform::ui::CView*>(doc->Views().front()) : nullptr;
        return view ? view->GetParentFrame() : nullptr;
    }
    // A grey gradient of w x h written as the file name says (pages > 1: a TIFF series of that many
    // pages) and opened; null when it did not open.
    CKolvan32Doc* OpenGradient(const char* name, int w, int h, int pages = 1) {
        imaging::ImageHandle img = 0;
        imaging::CreateImage(w, h, 8, &img);
        imaging::SetGreyPalette(img);
        std::vector<unsigned char> row(w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>((x * 255 / w + y * 64 / h) & 255);
            imaging::WritePixelRect(img, imaging::Rect{0, y, w - 1, y}, row.data());
        }
        const std::string path = root_ / name;
        for (int page = 0; page < pages; ++page)
            EXPECT_EQ(imaging::SaveImage(img, path, pages > 1 ? imaging::kSaveTiffAppend : imaging::kSaveByExtension), 0);
        imaging::DeleteImage(img);
        auto* doc = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile(path.c_str()));
        EXPECT_NE(doc, nullptr) << name;
        return doc;
    }
    // The main frame as the user sees it, after the events ran a moment.
    QImage Shot(const std::string& name) {
        RunEventsFor(100);
        const QImage shot = frame_->GetWidget()->grab().toImage();
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
            shot.save(QString::fromStdString(std::string(dir) + "/" + shotPrefix_ + name));
        return shot;
    }
    // The frame given the keyboard focus, and the widget that has it.
    QWidget* Focus() {
        QApplication::setActiveWindow(frame_->GetWidget());
        RunEventsFor(5);
        return QApplication::focusWidget() ? QApplication::focusWidget() : frame_->GetWidget();
    }
    TempFolder root_;
    platform::MessageBoxRecorder boxes_;
    App app_;
    app::ui::CMainFrame* frame_ = nullptr;
    bool languageSet_ = false;
    std::string shotPrefix_;  // the language's name before a picture's
};

using FrameImagesTest = BasicFrameImagesTest<NamedWinApp>;

}  // namespace kvtest
