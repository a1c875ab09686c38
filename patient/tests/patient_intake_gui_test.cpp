// Command 10011 end to end in the main frame (offscreen): a GDT patient, its images opened.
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
#include "patient/patient_intake.h"
#include "platform/message_box.h"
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

// Sends the command as a window message to a real main frame, where the tests on the PatientIntake
// fixture call the intake directly with recording callbacks.
TEST(PatientIntakeFrame, GdtSubModeEndToEnd) {
    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
    kvtest::StartMainFrameState(root.Path());
    platform::ui::CWinApp application{"KOLVANTO"};
    kvtest::AddImageTemplate<kvtest::TableImageDoc, kvtest::PlainView>(application, 1);
    shell::OperatingMode = shell::kModeImageEditing;
    shell::OperatingSubMode = shell::kSubModeGdtPatient;
    app::ui::CMainFrame* frame = kvtest::OpenMainFrame(application, platform::SW_SHOW);
    ASSERT_NE(frame, nullptr);

    // Both folders must be filled before the command is sent, since the intake looks into them
    // while it handles the message.
    std::filesystem::create_directories(root / "gdtin");
    std::filesystem::create_directories(root / "picin");
    const std::string gdt = root / "gdtin/patient.gdt";
    // Each line starts with a three-digit length that counts itself, the four-digit field, the
    // content and CR LF: for "6311" that is 3 + 4 + 4 + 2 = 13, so 013. Change a name and its
    // length must change too.
    kvtest::WriteFileBytes(gdt, std::string("01380006311\r\n") + "0153101M\x81ller\r\n" + "0133102J\x94rg\r\n" +
                                    "017310305031975\r\n");
    kvtest::WriteFileBytes(root / "picin/12345678.05b", "image");
    kvtest::WriteFileBytes(root / "picin/00000010.98b", "image");

    // SendMessage returns after the command has been handled, so the checks can follow without
    // pumping messages.
    frame->SendMessage(platform::WM_COMMAND, shell::kPatientIntakeCommand, 0);
    EXPECT_FALSE(std::filesystem::exists(gdt));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(shell::OpenDocumentTable.count, 2);
    // The files were written in the opposite order, so this shows that the list is sorted.
    EXPECT_EQ(std::string(patient::IntakeFileList[0]), root / "picin/00000010.98b");
    EXPECT_EQ(std::string(patient::IntakeFileList[1]), root / "picin/12345678.05b");
    // The title in 1252: the OEM umlauts converted.
    EXPECT_EQ(frame->GetWindowText(), "PATIENT IMAGE - M\xFCller, J\xF6rg, Birth.: 05.03.1975");

    kvtest::CloseMainFrame(application, frame);
    kvtest::EndMainFrameState();
    // The document table, patient and request list are globals that outlive the frame; left
    // filled, they would leak into later tests.
    shell::OpenDocumentTable.Clear();
    context::ResetPatientContext();
    context::ClearArchiveRequestList();
}

}  // namespace
