#pragma once
// The image view tests' fixture: a main frame with the image document template, documents
// filled in code (the path names nothing on disk) and the view's back buffer as painted.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "app/tests/main_frame_harness.h"
#include "app/ui/child_frame.h"
#include "base/suffix_block.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "platform/wait_cursor.h"
#include "platform/window_messages.h"
#include "processing/geometry.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/view_flags.h"
#include "shell/window_arrangement.h"
#include "view/deviation_image.h"
#include "view/display_lut.h"
#include "view/mammography_arrangement.h"
#include "view/ui/kolvan32_view.h"
#include "view/view_titles.h"

using platform::CRect;
using view::ui::CKolvan32View;

namespace {

// How the next opened document is filled; the path names nothing on disk.
std::function<void(ImageRecord*)> g_nextRecord;
int g_nextKind = 0;

class TestImageDoc : public CKolvan32Doc {
public:
    bool OnOpenDocument(const char*) override {
        if (g_nextRecord) g_nextRecord(&record);
        shell::OpenDocumentTable.Append(this, g_nextKind);
        return true;
    }
};

// An 8-bit grey display image with a diagonal ramp.
void FillGrey(ImageRecord* r, int width, int height, int pages = 1) {
    r->width = r->tileWidth = width;
    r->height = r->tileHeight = height;
    r->bitsPerPixel = 8;
    r->pageCount = pages;
    ASSERT_EQ(imaging::CreateImage(width, height, 8, &r->displayImage), imaging::kOk);
    imaging::ImageBits bits;
    imaging::GetImageBits(r->displayImage, &bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bits.Row(y)[x] = static_cast<std::uint8_t>((x + y) % 200 + 20);
    std::snprintf(r->fileName, sizeof r->fileName, "%s", "image.tif");
    r->displayChanged = 1;
}

// Pages held in memory as an 8-bit plane, page k filled with 10 * (k + 1).
[[maybe_unused]] void FillPages(ImageRecord* r, int width, int height, int pages) {
    FillGrey(r, width, height, pages);
    r->has8BitPlane = 1;
    r->pixelPlane = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(width) * height * pages));
    for (int k = 0; k < pages; ++k)
        std::memset(r->pixelPlane + static_cast<std::size_t>(k) * width * height, 10 * (k + 1),
                    static_cast<std::size_t>(width) * height);
    EXPECT_TRUE(view::BuildDisplayLut(r));
}

class ImageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::ResetStartupSettings();
        shell::ResetShellState();
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        shell::ControlledOperation = 0;
        shell::TomographyLayout = shell::TomographyLayoutView = 0;
        // The monitor table as start-up leaves it without "monilut.txt".
        for (int i = 0; i < 256; ++i) shell::MonitorTable[i] = static_cast<unsigned char>(i);
        shell::SynchronisedBrowsing = 0;
        shell::AllMammography = 0;
        shell::MammographyObliqueFirst = 0;
        kvtest::AddImageTemplate<TestImageDoc>(app_, 1);
        main_ = new platform::ui::CMDIFrameWnd;
        ASSERT_TRUE(main_->LoadFrame(1));
        app_.m_pMainWnd = main_;
        main_->MoveWindow(0, 0, 1100, 900);
        main_->ShowWindow(platform::SW_SHOW);
    }
    void TearDown() override {
        app_.CloseAllDocuments(false);
        if (app_.m_pMainWnd) app_.m_pMainWnd->DestroyWindow();
        kvtest::FlushDeletes();
        g_nextRecord = nullptr;
        g_nextKind = 0;
        shell::SuspendArrangement = 0;
        shell::ControlledOperation = 0;
        shell::MammographyMode = 0;
        shell::ResetStartupSettings();
        shell::BindProgressStatusSink({});
        if (ownRoot_) {
            platform::SetProgramFolder(savedProgramFolder_);
            shell::SetRootFolder("");
        }
    }
    // The program and root folder are folder (the test's own) until TearDown.
    void UseAsRoot(const kvtest::TempFolder& folder) {
        if (!ownRoot_) savedProgramFolder_ = platform::ProgramFolder();
        ownRoot_ = true;
        platform::SetProgramFolder(folder.Path());
        shell::SetRootFolder(folder.Path());
    }
    CKolvan32Doc* Open(std::function<void(ImageRecord*)> fill, int kind = 0) {
        g_nextRecord = std::move(fill);
        g_nextKind = kind;
        return dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile("image.tif"));
    }
    // The status bar exists and its texts go into statuses_ (unbound again by TearDown).
    void RecordStatuses() {
        shell::ProgressStatusSink sink;
        sink.statusBarExists = [] { return true; };
        sink.setStatusText = [this](const char* t) {
            statuses_.push_back(t);
            return 1;
        };
        shell::BindProgressStatusSink(sink);
    }
    static CKolvan32View* ViewOf(CKolvan32Doc* d) { return view::ui::FirstImageView(d); }
    static void Command(CKolvan32View* v, platform::UINT id) { v->SendMessage(platform::WM_COMMAND, id, 0); }
    // The command's state as the main frame's update route leaves it.
    bool Enabled(platform::UINT id) {
        platform::CCmdUI ui(id);
        main_->UpdateCommandUI(ui);
        return ui.IsEnabled();
    }
    static std::string FrameTitle(CKolvan32Doc* d) { return ViewOf(d)->GetParentFrame()->GetWindowText(); }
    // Paints the view now and gives its back buffer.
    static QImage Painted(CKolvan32View* v) {
        v->Invalidate(false);
        v->UpdateWindow();
        return v->BackBuffer() ? v->BackBuffer()->copy() : QImage();
    }

    platform::ui::CWinApp app_{"KOLVANTO"};
    platform::ui::CMDIFrameWnd* main_ = nullptr;
    platform::MessageBoxRecorder boxes_;
    std::vector<std::string> statuses_;

private:
    bool ownRoot_ = false;
    std::string savedProgramFolder_;
};

}  // namespace
