#pragma once
// The real main frame, started on a fresh root with the monitor table start-up leaves without
// "monilut.txt", for tests that open test images in it (image_view_fixture.h's TestImageDoc).
#include <gtest/gtest.h>

#include "app/tests/main_frame_harness.h"
#include "app/ui/main_frame.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/cursors.h"
#include "view/tests/image_view_fixture.h"

// In each test file of its own, as the image fixture's test document and record hook are.
namespace {

class MainFrameViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::StartMainFrameState(root_.Path());
        for (int i = 0; i < 256; ++i) shell::MonitorTable[i] = static_cast<unsigned char>(i);
        kvtest::AddImageTemplate<TestImageDoc>(app_);
        frame_ = kvtest::OpenMainFrame(app_);
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        platform::ui::RestoreCursor();
        shell::ProgramClosing = 1;
        if (frame_) kvtest::CloseMainFrame(app_, frame_);
        g_nextRecord = nullptr;
        kvtest::EndMainFrameState();
    }

    kvtest::TempFolder root_;
    platform::MessageBoxRecorder boxes_;
    platform::ui::CWinApp app_{"KOLVANTO"};
    app::ui::CMainFrame* frame_ = nullptr;
};

}  // namespace
