// File dialogs: answered by the script (selection, filter index, cancel) and shown to the user
// (multiple selection, filters, the overwrite prompt option).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/file_dialog.h"

namespace {

using platform::ui::CFileDialog;

// Pairs of text and pattern separated by bars, with a double bar at the end: three filters here.
// The filter index counts from 1, so index 2 is the PNG pair, which is element 1 of Filters().
constexpr const char* kSaveFilters = "JPEG (*.jpg)|*.jpg|PNG (*.png)|*.png|From File Extension|*.*||";

class FileDialogTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Queued selections are held outside the dialogs, so one left over could answer a dialog
        // in the next test.
        platform::ui::ClearFileDialogSelections();
        kvtest::FlushDeletes();
    }
};

TEST_F(FileDialogTest, ScriptedAnswersGiveTheQueuedSelection) {
    platform::MessageBoxRecorder script;
    // A scripted dialog takes two things: the button from the recorder and the names from the
    // selection queue.
    script.AnswerDialog("FILEOPEN", platform::IDOK);
    platform::ui::QueueFileDialogSelection({"/a/one.png", "/a/two.png", "/a/three.png"});
    CFileDialog open(true, nullptr, nullptr,
                     platform::ui::OFN_ALLOWMULTISELECT | platform::ui::OFN_FILEMUSTEXIST, "All files (*.*)|*.*||");
    ASSERT_EQ(open.DoModal(), platform::IDOK);
    EXPECT_EQ(open.GetPathNames(), (std::vector<std::string>{"/a/one.png", "/a/two.png", "/a/three.png"}));
    EXPECT_EQ(open.GetPathName(), "/a/one.png");
    EXPECT_EQ(open.GetFileName(), "one.png");
    EXPECT_EQ(open.GetFolderPath(), "/a");
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_TRUE(script.Boxes()[0].dialog);
    EXPECT_EQ(script.Boxes()[0].text, "FILEOPEN");

    // A save dialog takes the filter index; a single-file dialog keeps the first name only.
    script.AnswerDialog("FILESAVE", platform::IDOK);
    platform::ui::QueueFileDialogSelection({"/b/x", "/b/y"}, 2);
    CFileDialog save(false, nullptr, "NONAME", platform::ui::OFN_OVERWRITEPROMPT, kSaveFilters);
    ASSERT_EQ(save.DoModal(), platform::IDOK);
    EXPECT_EQ(save.filterIndex, 2);
    // Without OFN_ALLOWMULTISELECT the second queued name is dropped.
    EXPECT_EQ(save.GetPathNames(), std::vector<std::string>{"/b/x"});
    ASSERT_EQ(save.Filters().size(), 3u);
    EXPECT_EQ(save.Filters()[1].text, "PNG (*.png)");
    EXPECT_EQ(save.Filters()[1].pattern, "*.png");

    // Cancel, and OK with nothing queued, both cancel without names.
    script.AnswerDialog("FILESAVE", platform::IDCANCEL);
    platform::ui::QueueFileDialogSelection({"/c/kept"});
    EXPECT_EQ(save.DoModal(), platform::IDCANCEL);
    // The same dialog object gave "/b/x" on its last run, so cancelling has to drop earlier names
    // as well as ignore the queued one.
    EXPECT_TRUE(save.GetPathNames().empty());
    // Empties the queue, so the next OK surely finds no selection.
    platform::ui::ClearFileDialogSelections();
    script.AnswerDialog("FILESAVE", platform::IDOK);
    EXPECT_EQ(save.DoModal(), platform::IDCANCEL);
}

TEST_F(FileDialogTest, ShownDialogTakesSeveralFilesAndReportsTheFilter) {
    // The process id keeps test processes running side by side out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("kv_filedialog_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The files must exist, since a dialog in ExistingFiles mode does not accept names it cannot
    // find.
    for (const char* name : {"a.png", "b.png"}) std::ofstream(folder / name) << "x";

    CFileDialog open(true, nullptr, nullptr, platform::ui::OFN_ALLOWMULTISELECT, kSaveFilters);
    open.filterIndex = 2;
    open.initialDir = folder.string();
    bool sawMulti = false, sawFilter = false;
    // DoModal blocks until the dialog ends, so the user's part runs from a timer inside its event
    // loop.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The dialog may not be up at the first tick; the timer repeats and tries again 5 ms
        // later.
        if (!d) return;
        user.stop();
        sawMulti = d->fileMode() == QFileDialog::ExistingFiles;
        sawFilter = d->selectedNameFilter() == "PNG (*.png)" && d->nameFilters().size() == 3;
        // The user types both names into the name field and confirms.
        if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) edit->setText("\"a.png\" \"b.png\"");
        // Called by name because accept is protected in QFileDialog.
        QMetaObject::invokeMethod(d, "accept");
    });
    user.start(5);
    ASSERT_EQ(open.DoModal(), platform::IDOK);
    EXPECT_TRUE(sawMulti);
    EXPECT_TRUE(sawFilter);
    ASSERT_EQ(open.GetPathNames().size(), 2u);
    EXPECT_EQ(open.filterIndex, 2);

    // A save dialog without the overwrite prompt flag does not confirm; with it, it does.
    for (const bool prompt : {false, true}) {
        CFileDialog save(false, nullptr, nullptr, prompt ? platform::DWORD{platform::ui::OFN_OVERWRITEPROMPT} : platform::DWORD{0}, kSaveFilters);
        // Starts as the wrong answer, so the test fails if the timer never gets to see the dialog.
        bool confirms = !prompt;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            check.stop();
            // Qt's option is the negative one: set means no prompt, so it is inverted here.
            confirms = !d->testOption(QFileDialog::DontConfirmOverwrite);
            d->reject();
        });
        check.start(5);
        EXPECT_EQ(save.DoModal(), platform::IDCANCEL);
        EXPECT_EQ(confirms, prompt);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
