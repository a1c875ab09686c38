// The export commands through the command bus (offscreen): the image box's sender (the
// recording stand-in) gets the JPEG's name and the image area, and is not started without a
// JPEG; the partner's plain questions reply on the clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <QWidget>

#include "base/clipboard_text.h"
#include "platform/clipboard.h"
#include "platform/testsupport/test_support.h"
#include "print/tests/print_test_fixture.h"
#include "shell/command_bus.h"
#include "shell/settings_startup.h"
#include "transfer/ui/export_commands.h"
#include "transfer/ui/mail_command.h"

namespace {

namespace fs = std::filesystem;

// Runs export commands by number through the shared command table, with a mail dialog standing in
// for the main frame, and judges them by the sender's log, the folder and the clipboard. The arms
// ask a callback for the document, so a test sets `active` before Run to decide what a command
// sees. The command table, shell::Modes and the clipboard outlive a test, so TearDown restores or
// clears them.
class ExportCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame.Create(transfer::ui::CMailComposeDlg::IDD));
        // The lambda reads `active` when a command runs, not here, so a document opened later is
        // still found. It holds `this`, which is why TearDown clears the arms before the fixture
        // goes.
        transfer::ui::RegisterExportCommandArms(&frame, [this] { return active; });
        fs::copy_file(kvtest::InstallFolder() + "/teqbox_send", env.folder / "teqbox_send");
        fs::create_directories(env.folder / "teq");
        std::strcpy(shell::Modes.teqPath, (env.folder / "teq").c_str());
        platform::UnbindClipboard();
    }
    void TearDown() override {
        shell::Modes = savedModes;
        shell::ClearCommandArms();
        platform::ClearClipboard();
    }
    void Run(unsigned id, long lParam = 0) {
        const shell::CommandArmEntry* entry = shell::FindCommandArm(id);
        ASSERT_NE(entry, nullptr) << id;
        entry->arm(shell::CommandCall{id, id, lParam});
    }
    // Copied while the fixture is constructed, hence before SetUp overwrites teqPath.
    shell::ModeSettings savedModes = shell::Modes;
    printtest::PrintEnvironment env;
    transfer::ui::CMailComposeDlg frame{nullptr, {}};
    CKolvan32Doc* active = nullptr;
};

TEST_F(ExportCommandsTest, ImageBoxSenderGetsTheJpegNameOnlyWhenItWasWritten) {
    imaging::ImageHandle image = 0;
    imaging::CreateImage(300, 300, 8, &image);
    active = env.OpenDocument(image);
    std::strcpy(active->record.fileName, "p.tif");
    Run(33061);
    const std::string log = kvtest::ReadFileBytes(env.folder / "teqbox_send.log");
    EXPECT_EQ(log.rfind("p.tif.0.jpg ", 0), 0u) << log;
    // Spaces are counted over the whole log: the name plus the area from one start of the sender.
    EXPECT_EQ(std::count(log.begin(), log.end(), ' '), 4) << log;
    EXPECT_TRUE(fs::is_empty(env.folder / "teq"));
    // Without its display image the document has nothing to make a JPEG from, so the second run
    // must leave the log byte for byte as it was.
    imaging::DeleteImage(active->record.displayImage);
    Run(33061);
    EXPECT_EQ(kvtest::ReadFileBytes(env.folder / "teqbox_send.log"), log);
}

TEST_F(ExportCommandsTest, PlainQuestionsReplyOnTheClipboard) {
    // lParam picks the question, 4 and then 3, and each reply replaces the one before. No document
    // is open here.
    Run(33083, 4);
    EXPECT_EQ(platform::GetClipboardText().value_or(""), "zq:\nkolvantosyncfehler");
    Run(33083, 3);
    EXPECT_EQ(platform::GetClipboardText().value_or(""), "zq:\n2\n2");
    Run(33098);
    // Emptied so that the text read next can only come from 33100.
    platform::ClearClipboard();
    Run(33100);
    EXPECT_EQ(platform::GetClipboardText().value_or(""), "bs:\ngmhccvhzlnalyu");
}

TEST(MailComposeDialog, ShowsTheAttachmentNames) {
    const char* shot = std::getenv("KV_SCREENSHOT_DIR");
    if (!shot) GTEST_SKIP() << "set KV_SCREENSHOT_DIR for a picture of the mail dialog";
    transfer::ui::CMailComposeDlg dialog(nullptr, {"img1.jpg", "img2.jpg"});
    ASSERT_TRUE(dialog.Create(transfer::ui::CMailComposeDlg::IDD));
    dialog.GetWidget()->grab().save(QString::fromLocal8Bit(shot) + "/mail_compose.png");
    dialog.DestroyWindow();
}

}  // namespace
