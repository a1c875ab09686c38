// Command 10007 through the main frame (offscreen): the frame's bus arm reaches the archiving,
// which takes the frame's active document and closes its window afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/tests/main_frame_harness.h"
#include "base/file_utils.h"
#include "base/suffix_block.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "transfer/final_archive.h"

namespace {

namespace fs = std::filesystem;

// Sends the final archiving command to a real main frame holding one open still, then checks the
// disk, the document table and the closing flag. Shell settings, folders and the image file are
// prepared first, then the frame, then the document, since each builds on the one before. The
// shell state is global, so the end of the test resets it for whatever runs next.
TEST(FinalArchiveFrame, TheFrameArchivesItsActiveStillAndStaysOpen) {
    kvtest::TempFolder root;
    kvtest::ScopedEnv drives("KOLVANTO_DRIVES", (root / "drives").c_str());
    kvtest::ScopedEnv space("KOLVANTO_TEST_FREE_SPACE", "107374182400");
    platform::MessageBoxRecorder boxes;
    kvtest::StartMainFrameState(root.Path());
    platform::SetCurrentFolder(root.Path());
    platform::SetProgramFolder(root.Path());
    transfer::ResetArchivingState();
    for (const char* f : {"inbuff", "picout", "bufout", "video", "tmp", "proto", "images", "server/nurobild", "diag"})
        fs::create_directories(root / f);
    shell::ServerLocation.imageFolder = root / "server/nurobild";
    std::snprintf(shell::Folders.diagnosisFolder, sizeof shell::Folders.diagnosisFolder, "%s", (root / "diag").c_str());

    const std::string source = root / "images/still.tif";
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(32, 32, 8, &image), 0);
    ASSERT_EQ(imaging::SaveImage(image, source, imaging::kSaveByExtension), 0);
    // The handle was needed only to write the file; the document is opened from the path.
    imaging::DeleteImage(image);
    // A second file of the same name lies in the video folder; the check after archiving concerns
    // the one in images.
    ASSERT_EQ(kv::CopyFileRobust(source.c_str(), (root / "video/still.tif").c_str(), 0), 1);

    platform::ui::CWinApp application{"KOLVANTO"};
    // The application opens a file through a registered document template, so this comes before
    // OpenDocumentFile.
    kvtest::AddImageTemplate<kvtest::TableImageDoc, kvtest::PlainView>(application, 1);
    shell::OperatingMode = shell::kModeImageEditing;
    app::ui::CMainFrame* frame = kvtest::OpenMainFrame(application, platform::SW_SHOW);
    ASSERT_NE(frame, nullptr);
    // The cast gives null both when opening fails and when the document is of another type.
    auto* doc = dynamic_cast<CKolvan32Doc*>(application.OpenDocumentFile(source.c_str()));
    ASSERT_NE(doc, nullptr);
    // The test sets path and bare name itself, so they are known values whatever opening left in
    // the record.
    std::snprintf(doc->record.filePath, sizeof doc->record.filePath, "%s", source.c_str());
    std::snprintf(doc->record.fileName, sizeof doc->record.fileName, "still.tif");
    doc->record.stillVideo = 1;
    // Exactly one entry beforehand, so a count of 0 later shows that the command closed this
    // document.
    ASSERT_EQ(shell::OpenDocumentTable.count, 1);

    frame->SendMessage(platform::WM_COMMAND, shell::kFinalArchivingCommand, 0);
    // Lets queued events run before the checks. From here on `doc` is not used, because its window
    // has been closed.
    kvtest::RunEventsFor(20);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(fs::exists(root / "server/nurobild/still.tif"));
    // The still has to leave its source folder: a copy on the server alone would not pass.
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    EXPECT_EQ(shell::ProgramClosing, 0);  // a still sent through the server transfer: the program stays

    // The frame is closed while the application object still exists, and the shared state is ended
    // after it.
    kvtest::CloseMainFrame(application, frame);
    kvtest::EndMainFrameState();
    shell::OpenDocumentTable.Clear();
    transfer::ResetArchivingState();
}

}  // namespace
