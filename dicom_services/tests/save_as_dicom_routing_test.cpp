// The save-as-DICOM commands in the running main frame: the image document's update handlers
// grey what the active image cannot be saved as, the command reaches the document through the
// frame's routing, asks the save dialog (scripted) and shows the wait cursor while it saves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/main_frame_harness.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "dicom/dicom_write.h"
#include "dicom/save_as_dicom.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom_services/ui/save_dicom_dialog.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/paths.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "platform/wait_cursor.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/ui/kolvan32_view.h"

namespace {

// gtest builds a new fixture object for each test, so the frame pointer and counters start from
// their initialisers every time. The boxes recorder, the root folder, Path and BoxTexts are
// inherited from DicomTest.
class SaveAsDicomRoutingTest : public dicomtest::DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        kvtest::StartMainFrameState(root.Path());
        // Only the setting is written here; the folder itself is not created, so the test that
        // opens the dialog there makes it first.
        std::snprintf(shell::Folders.picExPath, sizeof shell::Folders.picExPath, "%s", Path("export").c_str());
        dicom_services::ui::InstallDicomSaveDialog();
        // The hide callback also notes how many boxes were recorded by then, which lets a test
        // tell whether a message came before or after the cursor went. Both lambdas hold this
        // fixture's pointer, so TearDown has to unbind them before the object dies.
        platform::BindWaitCursor({[this] { ++cursorShown; },
                                  [this] {
                                      ++cursorHidden;
                                      boxesAtHide = boxes.Boxes().size();
                                  }});
        kvtest::AddImageTemplate(app_);
        frame_ = kvtest::OpenMainFrame(app_);
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        // When the assertion at the end of SetUp fails, gtest skips the test body but still runs
        // TearDown, so the frame may be null here.
        if (frame_) {
            shell::ProgramClosing = 1;
            kvtest::CloseMainFrame(app_, frame_);
        }
        // The queued selections, the cursor callbacks, the dialog binding and the failure hook
        // live outside the fixture. Anything left in them would act on the next test in the same
        // process.
        platform::ui::ClearFileDialogSelections();
        platform::UnbindWaitCursor();
        dicom::BindDicomSaveDialog({});
        dicom::SetDicomWriteFailureHook(nullptr);
        kvtest::EndMainFrameState();
        DicomTest::TearDown();
    }
    // Makes a 64 x 48 picture of the given depth, saves it in the format its extension names and
    // opens that file through the application, so the document gets its image as a user's would.
    // The assertions here end only this helper; the calling test goes on.
    void OpenPicture(const char* name, int bits) {
        imaging::ImageHandle img = 0;
        imaging::CreateImage(64, 48, bits, &img);
        if (bits == 8) imaging::SetGreyPalette(img);
        const std::string path = Path(name);
        ASSERT_EQ(imaging::SaveImage(img, path, imaging::kSaveByExtension), 0);
        // The document reads the file, so the handle made here is of no further use.
        imaging::DeleteImage(img);
        ASSERT_NE(app_.OpenDocumentFile(path.c_str()), nullptr) << BoxTexts();
        kvtest::RunEventsFor(20);
    }
    // The state the frame's update routing gives the id (the active image's document first).
    bool Enabled(unsigned id) {
        platform::CCmdUI ui(id);
        frame_->UpdateCommandUI(ui);
        return ui.IsEnabled();
    }
    // Uses SendMessage, so the call comes back only after the handler has finished, its modal
    // dialog included. The tests rely on this when they check files and counters on the very next
    // line.
    void Post(unsigned id) { frame_->SendMessage(platform::WM_COMMAND, id, 0); }
    // The next save dialog answers with the name, or is cancelled.
    void AnswerSave(const std::string& name) {
        // Two parts are needed: the recorder presses OK on the dialog, and the file dialog takes
        // the queued name as its selection. A cancelled dialog needs the recorder's answer only,
        // so no name is left over for a later save.
        boxes.AnswerDialog("FILESAVE", platform::IDOK);
        platform::ui::QueueFileDialogSelection({name});
    }

    platform::ui::CWinApp app_{"KOLVANTO"};
    app::ui::CMainFrame* frame_ = nullptr;
    int cursorShown = 0, cursorHidden = 0;
    std::size_t boxesAtHide = 0;
};

TEST_F(SaveAsDicomRoutingTest, UpdateHandlersFollowTheActiveImage) {
    // Without an image no target on the route has the commands: greyed.
    for (unsigned id : {shell::kSaveDicom8Command, shell::kSaveDicom12Command, shell::kSaveDicom16Command, shell::kSaveDicom24Command}) EXPECT_FALSE(Enabled(id)) << id;

    // An 8-bit grey picture offers the 8-bit save alone.
    OpenPicture("grey.png", 8);
    EXPECT_TRUE(Enabled(shell::kSaveDicom8Command));
    EXPECT_FALSE(Enabled(shell::kSaveDicom12Command));  // no raw data
    EXPECT_FALSE(Enabled(shell::kSaveDicom16Command));
    EXPECT_FALSE(Enabled(shell::kSaveDicom24Command));

    // The grey picture stays open, but the new one is now active, so the 24-bit command becomes
    // available.
    OpenPicture("colour.png", 24);
    EXPECT_TRUE(Enabled(shell::kSaveDicom8Command));
    EXPECT_TRUE(Enabled(shell::kSaveDicom24Command));

    // The colour picture is still active, so only the viewer mode can grey the two commands
    // enabled just before.
    shell::ViewerMode = 1;
    for (unsigned id : {shell::kSaveDicom8Command, shell::kSaveDicom12Command, shell::kSaveDicom16Command, shell::kSaveDicom24Command}) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(SaveAsDicomRoutingTest, TheCommandReachesTheDocumentAndSavesWhereTheDialogSays) {
    OpenPicture("grey.png", 8);
    // Made before the cancelled run, because is_empty throws for a folder that does not exist.
    std::filesystem::create_directories(Path("out"));

    // Cancelled: nothing written, the export folder kept, no wait cursor.
    boxes.AnswerDialog("FILESAVE", platform::IDCANCEL);
    Post(shell::kSaveDicom8Command);
    EXPECT_EQ(std::string(shell::Folders.picExPath), Path("export"));
    EXPECT_EQ(cursorShown, 0);
    EXPECT_TRUE(std::filesystem::is_empty(Path("out")));

    // The name is given without an extension; the save is expected to add ".dcm".
    AnswerSave(Path("out/scan"));
    Post(shell::kSaveDicom8Command);
    ASSERT_TRUE(std::filesystem::exists(Path("out/scan.dcm"))) << BoxTexts();
    const std::string bytes = kvtest::ReadFileBytes(Path("out/scan.dcm"));
    // A DICOM file starts with a 128-byte preamble and the four letters "DICM", 132 bytes
    // together, so a longer file has data after them. Stopping here on a short file also keeps
    // substr from throwing.
    ASSERT_GT(bytes.size(), 132u);
    EXPECT_EQ(bytes.substr(128, 4), "DICM");
    EXPECT_EQ(cursorShown, 1);
    EXPECT_EQ(cursorHidden, 1);
    EXPECT_EQ(platform::WaitCursorDepth(), 0);
    // A completed save stores its folder with backslashes, so the expected path is converted
    // before the comparison. After a cancelled dialog the setting still has the slashes that SetUp
    // wrote.
    std::string folder = Path("out");
    for (char& c : folder)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(shell::Folders.picExPath), folder);
    // The two save dialogs and no message.
    ASSERT_EQ(boxes.Boxes().size(), 2u) << BoxTexts();
    for (const platform::RecordedBox& b : boxes.Boxes()) EXPECT_TRUE(b.dialog && b.text == "FILESAVE") << b.text;
}

// The dialog opens in the export folder with the proposed name, wherever the program runs.
TEST_F(SaveAsDicomRoutingTest, TheSaveDialogOpensInTheExportFolder) {
    OpenPicture("grey.png", 8);
    std::filesystem::create_directories(Path("export"));
    // The current folder belongs to the whole process, so it is put back once the command returns.
    const std::string savedFolder = platform::CurrentFolder();
    platform::SetCurrentFolder(root.Path());  // the program runs in its root
    // Keeps its placeholder if the timer never meets a dialog, which makes that failure readable.
    std::string shownFolder = "<no dialog>", shownName;
    QTimer user;
    // No answer is scripted, so the command blocks in the dialog's own event loop and the timer
    // plays the user from inside it. Ticks that find no modal file dialog do nothing; the first
    // that finds one stops the timer, reads the folder and name, and rejects the dialog so that
    // the command can return.
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        user.stop();
        shownFolder = d->directory().absolutePath().toStdString();
        if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) shownName = edit->text().toStdString();
        d->reject();
    });
    user.start(5);
    Post(shell::kSaveDicom8Command);
    platform::SetCurrentFolder(savedFolder);
    EXPECT_EQ(shownFolder, Path("export"));
    // The dialog gives the proposed "grey.DCM" the case of its filter's extension.
    EXPECT_EQ(shownName, "grey.dcm");
    EXPECT_EQ(std::string(shell::Folders.picExPath), Path("export"));
}

TEST_F(SaveAsDicomRoutingTest, AFailedWriteEndsTheWaitCursorBeforeItsMessage) {
    OpenPicture("grey.png", 8);
    // True for group 0x0018 alone. DICOM elements are written in ascending group order, so the
    // write breaks off after lower groups such as 0x0008, and no partial file may remain.
    dicom::SetDicomWriteFailureHook([](std::uint16_t g) { return g == 0x0018; });
    AnswerSave(Path("failed.dcm"));
    Post(shell::kSaveDicom8Command);
    EXPECT_FALSE(std::filesystem::exists(Path("failed.dcm")));
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes().back().text, "12007\nError when saving the image!");
    // If the save dialog and the error message are the only boxes, two are recorded at the end and
    // the cursor must have gone when there was one.
    EXPECT_EQ(boxesAtHide, boxes.Boxes().size() - 1);  // the command's box came after
    EXPECT_EQ(cursorShown, 1);
    EXPECT_EQ(cursorHidden, 1);
    EXPECT_EQ(platform::WaitCursorDepth(), 0);
}

TEST_F(SaveAsDicomRoutingTest, AnImageFromADicomFileIsCopied) {
    const std::string source = Path("source.dcm");
    ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, source));
    ASSERT_NE(app_.OpenDocumentFile(source.c_str()), nullptr) << BoxTexts();
    kvtest::RunEventsFor(20);
    // Unlike the 8-bit PNG, this image offers the 12-bit and 16-bit saves, while the 24-bit one
    // stays greyed.
    EXPECT_TRUE(Enabled(shell::kSaveDicom16Command));
    EXPECT_TRUE(Enabled(shell::kSaveDicom12Command));
    EXPECT_FALSE(Enabled(shell::kSaveDicom24Command));
    boxes.Clear();
    AnswerSave(Path("copy.dcm"));
    Post(shell::kSaveDicom16Command);
    // Comparing whole files proves a copy: a dataset written anew with even one changed UID would
    // differ.
    EXPECT_EQ(kvtest::ReadFileBytes(Path("copy.dcm")), kvtest::ReadFileBytes(source)) << BoxTexts();
    EXPECT_EQ(cursorShown, 1);
    EXPECT_EQ(platform::WaitCursorDepth(), 0);
}

}  // namespace
