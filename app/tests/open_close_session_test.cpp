// Images opened and closed one after another in one session, through the program's own commands
// (the open dialog's command and the close of the active image): what an open keeps for its
// document goes with the document, so a long day's session does not grow by every image seen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/tests/frame_images_fixture.h"
#include "app/ui/kolvan32_app.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/kept_dicom_headers.h"
#include "platform/message_box.h"
#include "platform/ui/file_dialog.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"

namespace {

class OpenCloseSessionTest : public kvtest::BasicFrameImagesTest<app::ui::CKolvan32App> {
protected:
    void TearDown() override {
        BasicFrameImagesTest::TearDown();
        document::ForgetDicomHeaders();
    }
    std::string Image(int i) const { return root_ / ("cr" + std::to_string(i) + ".dcm"); }
    // The file chosen in the open dialog of the "Open" command.
    void Open(const std::string& path) {
        boxes_.AnswerDialog("FILEOPEN", platform::IDOK);
        platform::ui::QueueFileDialogSelection({path});
        frame_->SendMessage(platform::WM_COMMAND, platform::ui::ID_FILE_OPEN, 0);
        kvtest::RunEventsFor(1);
    }
    void CloseActive() {
        frame_->SendMessage(platform::WM_COMMAND, shell::kCloseActiveCommand, 0);
        kvtest::RunEventsFor(1);
    }
};

// The header an open keeps for the page steps and the data overlay of its document stays while
// a document shows its file, and goes with the last of them: after each of many opens and
// closes only the header of the image left open is kept.
TEST_F(OpenCloseSessionTest, AClosedImageKeepsNoHeader) {
    constexpr int kImages = 24;
    dicomtest::ImageSpec shape;
    for (int i = 0; i < kImages; ++i) {
        ASSERT_TRUE(dicomtest::WriteImage(shape, dicomtest::Syntax::kExplicit, Image(i)));
        // Written an hour ago: a file written a moment before may still change, and is not kept.
        std::filesystem::last_write_time(Image(i), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }

    Open(Image(0));
    ASSERT_EQ(shell::OpenDocumentTable.count, 1);
    EXPECT_NE(document::KeptDicomHeader(Image(0)), nullptr);
    for (int i = 1; i < kImages; ++i) {
        Open(Image(i));
        ASSERT_EQ(shell::OpenDocumentTable.count, 2) << i;
        EXPECT_EQ(document::KeptDicomHeaderCount(), 2u) << i;
        CloseActive();
        ASSERT_EQ(shell::OpenDocumentTable.count, 1) << i;
        EXPECT_EQ(document::KeptDicomHeaderCount(), 1u) << "after closing image " << i;
    }
    EXPECT_NE(document::KeptDicomHeader(Image(0)), nullptr) << "the open image's header went";
    CloseActive();
    EXPECT_EQ(document::KeptDicomHeaderCount(), 0u);
}

}  // namespace
