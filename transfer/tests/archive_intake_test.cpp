// Command 10011 end to end in the main frame (offscreen): a "patdat.ini" patient with two
// archived images, fetched into "picin" and opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/tests/main_frame_harness.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "patient/patient_intake.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

// Writes a real image through the imaging library, because the intake opens these files as
// documents. A failed ASSERT leaves only this helper, and the test that called it goes on.
void ArchiveIntakePng(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(8, 8, 8, &image), 0);
    ASSERT_EQ(imaging::SaveImage(image, path, imaging::kSaveByExtension), 0);
    imaging::DeleteImage(image);
}

TEST(ArchiveIntake, PatDatRequestsAreFetchedAndOpened) {
    kvtest::TempFolder root;
    kvtest::ScopedEnv drives("KOLVANTO_DRIVES", (root / "drives").c_str());
    platform::MessageBoxRecorder boxes;
    kvtest::StartMainFrameState(root.Path());
    platform::SetCurrentFolder(root.Path());
    context::ResetPatientContext();
    context::AppendArchiveRequest("OLD", "stale.png");  // the exchange file replaces it
    std::snprintf(shell::Folders.unixPath, sizeof shell::Folders.unixPath, "%s", (root / "exchange").c_str());
    std::snprintf(shell::Folders.unchangedDiagnosisFolder, sizeof shell::Folders.unchangedDiagnosisFolder, "%s",
                  (root / "diag").c_str());
    // The test puts no image on the server share, so the copies in "diag" and "inbuff" below are
    // the ones to be found.
    shell::ServerLocation.folder = "\\\\srv\\share\\nuro";
    shell::ServerLocation.imageFolder = "\\\\srv\\share\\nuro\\nurobild";
    for (const char* f : {"picin", "inbuff", "proto", "exchange"}) std::filesystem::create_directories(root / f);
    // The line after a DISKID loses its first five characters: "12345img1.png" asks for
    // "img1.png". A closing Z stands for one unknown character, so "12345IMG2.PNZ" asks for
    // "IMG2.PN?" and finds "IMG2.PNG".
    kvtest::WriteFileBytes(root / "exchange/patdat.ini",
                           "[PATDAT]\r\nNACHNAME=Meier\r\nVORNAME=Anna\r\nGEBURTSDATUM=03.12.1950\r\nKURZ=MEAN\r\n"
                           "DISKID=unbefund\r\n12345img1.png\r\nDISKID=A1\r\n12345IMG2.PNZ\r\n");
    // The two images lie in different sources: the worklist folder, which is searched for the disk
    // id "unbefund", and "inbuff", where A1's image is found.
    ArchiveIntakePng(root / "diag/img1.png");
    ArchiveIntakePng(root / "inbuff/IMG2.PNG");

    platform::ui::CWinApp application{"KOLVANTO"};
    kvtest::AddImageTemplate<CKolvan32Doc, kvtest::PlainView>(application, 1);
    shell::OperatingMode = shell::kModeImageEditing;
    shell::OperatingSubMode = shell::kSubModeNone;
    app::ui::CMainFrame* frame = kvtest::OpenMainFrame(application, platform::SW_SHOW);
    ASSERT_NE(frame, nullptr);

    // The checks follow directly, so fetching, listing and opening must be finished when this call
    // returns.
    frame->SendMessage(platform::WM_COMMAND, shell::kPatientIntakeCommand, 0);
    // An empty record shows that no disc was asked for and no miss reported.
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(shell::OpenDocumentTable.count, 2);
    // In the intake's name order (bytes: capitals first).
    EXPECT_EQ(std::string(patient::IntakeFileList[0]), root / "picin/IMG2.PNG");
    EXPECT_EQ(std::string(patient::IntakeFileList[1]), root / "picin/img1.png");
    const context::ArchiveRequestListRecord& list = context::ArchiveRequestList;
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.pending[0] + list.pending[1], 0);
    // The worklist's image was opened: its document is marked and the path taken.
    EXPECT_EQ(list.fetchedPath[0][0], '\0');
    int marked = 0;
    // The place of the marked document in the table is not assumed, so it is searched for and
    // counted; a total of 1 also shows that the image from "inbuff" carries no mark.
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        const CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i];
        if (doc && doc->record.archiveFetch) {
            ++marked;
            EXPECT_STREQ(doc->record.fileName, "img1.png");
        }
    }
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(frame->GetWindowText(), "PATIENT IMAGE - Meier, Anna, Birth.: 03.12.1950");

    kvtest::CloseMainFrame(application, frame);
    kvtest::EndMainFrameState();
    // The table, the patient and the request list are globals that outlive the frame, so they are
    // emptied for the next test.
    shell::OpenDocumentTable.Clear();
    context::ResetPatientContext();
    context::ClearArchiveRequestList();
}

}  // namespace
