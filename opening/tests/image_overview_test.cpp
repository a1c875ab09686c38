// The image overview dialog: loading and refusing files, the empty folder by operating mode,
// the refresh, and the Image List command's opening of the chosen files.
#include <gtest/gtest.h>

#include <QWidget>
#include <set>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/tests/patient_fixture.h"
#include "opening/ui/image_overview.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_control.h"
#include "shell/frame_commands.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

// Command ids that reached the frame, posted and sent alike, in order of arrival. It is a global,
// so SetUp empties it or ids would carry over from one test into the next.
std::vector<unsigned> g_sent;

// Writes 128 filler bytes as the file's body first, then puts the key block on the same path, so
// the body must exist before WriteSuffixBlock runs. The birth year is the same for every file;
// rows differ by key and names alone. The list is freed here once it is written.
void WriteKeyFile(const std::string& path, const char* key, const char* surname, const char* first) {
    kvtest::WriteFileBytes(path, std::string(128, '\x22'));
    kv::SuffixList list{};
    kv::SuffixSet(&list, "PKZL", key);
    kv::SuffixSet(&list, "T-FName", surname);
    kv::SuffixSet(&list, "T-VName", first);
    kv::SuffixSet(&list, "T-GJhr", "1961");
    kv::WriteSuffixBlock(path.c_str(), &list);
    kv::SuffixFree(&list);
}

class ImageOverviewTest : public ::testing::Test {
protected:
    // Three files for two patients: 01 and 03 carry the key BERANN6101, 02 carries ALTOTT6101.
    // Sorted by name the rows are 02 (Alt), 01 and 03 (both Berg), and the tests below count on
    // that order.
    void SetUp() override {
        shell::SetRootFolder(root.Path());
        kvtest::WriteFileBytes(root / "kolvanto.ini", "[FileView]\nfont=16\n");
        shell::OperatingMode = shell::kModeNormal;
        g_sent.clear();
        shell::FrameCommandSink sink;
        // Both routes go into one vector, so a test can expect an id without depending on whether
        // the dialog posts or sends it.
        sink.post = [](unsigned id, platform::LPARAM) { g_sent.push_back(id); };
        sink.send = [](unsigned id, platform::LPARAM) { g_sent.push_back(id); };
        shell::BindFrameCommandSink(sink);
        platform::CreateFolder(root / "list");
        WriteKeyFile(root / "list/01010000.11c", "BERANN6101", "Berg", "Anna");
        WriteKeyFile(root / "list/02010000.11c", "ALTOTT6101", "Alt", "Otto");
        WriteKeyFile(root / "list/03010000.11c", "BERANN6101", "Berg", "Anna");
    }
    // The sink, the operating mode and the root folder are process-wide and outlive the fixture.
    // They are put back while the temporary folder member still exists, so no setting is left
    // naming it.
    void TearDown() override {
        shell::BindFrameCommandSink({});
        shell::OperatingMode = shell::kModeNormal;
        shell::SetRootFolder("");
    }
    // A request with no patient id and nothing chosen; tests that want a patient fill in patientId
    // themselves.
    opening::ui::ImageOverviewRequest Request(const char* folder = "list") {
        opening::ui::ImageOverviewRequest r;
        r.title = "Patient images";
        r.folder = root / folder;
        return r;
    }
    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
};

TEST_F(ImageOverviewTest, LoadSingleTakesTheSelectedRowAndLoadAllItsPatient) {
    auto request = Request();
    // The answer is queued before the dialog runs: dialog 146 is answered with the load button as
    // soon as it comes up, so the modal call returns without a user.
    boxes.AnswerDialog("146", opening::ui::CFileView::IDC_LOAD_SINGLE);
    ASSERT_EQ(opening::ui::ShowImageOverview(request), 1);
    EXPECT_EQ(request.chosen, std::vector<std::string>{"02010000.11c"}) << "Alt sorts first";
    EXPECT_EQ(opening::ui::ListedFolder(), root / "list");

    boxes.AnswerDialog("146", opening::ui::CFileView::IDC_LOAD_ALL);
    request = Request();
    // The lower-case start of BERANN6101 is enough to find the patient. Without it the first row,
    // Alt, would be selected as above and Load All would return 02 alone; with it both Berg files
    // come back.
    request.patientId = "ber";
    ASSERT_EQ(opening::ui::ShowImageOverview(request), 1);
    EXPECT_EQ(request.chosen, (std::vector<std::string>{"01010000.11c", "03010000.11c"}));
    // SetUp wrote nothing but the font entry into the ini file, so a col3 entry found here was
    // stored by the dialog.
    EXPECT_NE(kvtest::ReadFileBytes(root / "kolvanto.ini").find("col3="), std::string::npos);
}

// The list shows the names and order texts as the RIS sent them where the files carry them, in
// both language versions; the others as their files hold them.
TEST_F(ImageOverviewTest, TheListShowsTheNamesAsTheRisSentThem) {
    for (const bool german : {false, true}) {
        shell::GermanVersion = german;
        SCOPED_TRACE(german ? "German" : "English");
        platform::CreateFolder(root / "sent");
        int i = 0;
        for (const kvtest::SentName& n : kvtest::SentNames()) {
            char name[32];
            // With i = 1 this gives sent/01010000.11c. The single digit keeps the stem at eight
            // characters for up to nine names. The second language pass writes the same paths
            // again, so the row count stays the same.
            std::snprintf(name, sizeof name, "sent/0%d010000.11c", ++i);
            const std::string path = root / name;
            WriteKeyFile(path, "PAT", kvtest::HeldOem(n.surname).c_str(), kvtest::HeldOem(n.firstName).c_str());
            kv::SuffixList list{};
            // The block is read back and extended, not built anew, so the UTF-8 entries stand
            // beside the names in the OEM code page that WriteKeyFile stored, and the list has
            // both to choose from.
            ASSERT_EQ(kv::ReadSuffixBlock(path.c_str(), &list, nullptr), 1);
            kv::SuffixSet(&list, context::kNameUtf8Key, kvtest::CarriedName(n).c_str());
            kv::SuffixSet(&list, "AUFN", kvtest::HeldOem(n.order).c_str());
            kv::SuffixSet(&list, context::kOrderUtf8Key, n.order);
            kv::WriteSuffixBlock(path.c_str(), &list);
            kv::SuffixFree(&list);
        }
        opening::ui::CFileView view;
        view.title = "Patient images";
        view.folder = root / "sent";
        ASSERT_TRUE(view.Create(opening::ui::CFileView::IDD));
        platform::ui::ListControl list(view.GetDlgItem(opening::ui::CFileView::IDC_LIST));
        ASSERT_EQ(list.ItemCount(), static_cast<int>(kvtest::SentNames().size()));
        // Sets compare the contents without regard to row order, which the sorting decides. A set
        // would also swallow duplicate rows, which is why the item count is checked before.
        std::set<std::string> shown, sent;
        for (int row = 0; row < list.ItemCount(); ++row)
            shown.insert(list.ItemTextUtf8(row, 3) + "^" + list.ItemTextUtf8(row, 4) + " | " + list.ItemTextUtf8(row, 6));
        for (const kvtest::SentName& n : kvtest::SentNames()) sent.insert(kvtest::CarriedName(n) + " | " + n.order);
        EXPECT_EQ(shown, sent);
        view.DestroyWindow();
    }
    // The fixture does not reset the language, so the test puts it back itself.
    shell::GermanVersion = false;
}

// The same empty folder ends in two ways, both returning 0: diagnosis mode shows message 11068
// under the request's title, image editing mode sends command 2014. Since g_sent is compared as a
// whole after both calls, it also proves that the diagnosis call sent nothing.
TEST_F(ImageOverviewTest, AnEmptyFolderEndsByOperatingMode) {
    platform::CreateFolder(root / "empty");
    auto request = Request("empty");
    shell::OperatingMode = shell::kModeDiagnosis;
    EXPECT_EQ(opening::ui::ShowImageOverview(request), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("11068"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Patient images");
    shell::OperatingMode = shell::kModeImageEditing;
    EXPECT_EQ(opening::ui::ShowImageOverview(request), 0);
    EXPECT_EQ(g_sent, std::vector<unsigned>{2014});
}

TEST_F(ImageOverviewTest, LockedFilesAreRefusedAndTheRefreshKeepsTheRow) {
    shell::OperatingMode = shell::kModeDiagnosis;
    opening::ui::CFileView view;
    view.title = "open diagnoses";
    view.folder = root / "list";
    ASSERT_TRUE(view.Create(opening::ui::CFileView::IDD));
    platform::ui::ListControl list(view.GetDlgItem(opening::ui::CFileView::IDC_LIST));
    ASSERT_EQ(list.ItemCount(), 3);
    list.SelectItem(2);
    // Rows are sorted for display, so the row number is no index into Rows(); the item data holds
    // that index.
    const std::string locked = root / ("list/" + view.Rows()[static_cast<std::size_t>(list.ItemData(2))].name);
    const int fd = platform::OpenDescriptor(locked, platform::OpenFlags::ReadWrite);
    platform::FileLock writer;
    // The lock covers the first 1024 bytes and stays held through the test's own descriptor while
    // the load command below runs.
    ASSERT_TRUE(writer.TryLock(fd, 0, 1024));
    // The command goes straight to the window procedure of a dialog made with Create, so the
    // dialog can still be examined after the refusal.
    view.WindowProc(platform::WM_COMMAND, opening::ui::CFileView::IDC_LOAD_SINGLE, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("11296"), std::string::npos);
    EXPECT_TRUE(view.GetSafeHwnd()) << "the dialog stays open";
    writer.Unlock();
    platform::CloseDescriptor(fd);

    // A picture is saved only when the environment variable names a folder; the checks do not
    // depend on it.
    if (const char* folder = std::getenv("KV_SCREENSHOT_DIR"))
        view.GetWidget()->grab().save(QString(folder) + "/image_overview.png");

    // Zander sorts behind both Bergs, so the new row becomes row 3 and the selected row 2 keeps
    // its place. A name sorting earlier would push the selected file down and change the expected
    // row.
    WriteKeyFile(root / "list/04010000.11c", "ZZZZZZ6101", "Zander", "Zoe");
    // The timer handler is called directly, so the test need not wait for the interval.
    view.OnTimer(opening::ui::CFileView::kRefreshTimer);
    EXPECT_EQ(list.ItemCount(), 4);
    EXPECT_EQ(list.SelectedItem(), 2);
    view.DestroyWindow();
}

}  // namespace

namespace {

TEST_F(ImageOverviewTest, RightDoubleClickLoadsThePatientAndDeletingIsOfferedOnlyWhereItBelongs) {
    opening::ui::CFileView view;
    view.title = "list";
    view.folder = root / "list";
    ASSERT_TRUE(view.Create(opening::ui::CFileView::IDD));
    // isHidden reports whether the widget itself was hidden, so it works for a child of a dialog
    // that is not on screen, where isVisible would be false for every button.
    auto hidden = [&view](int id) { return view.GetDlgItem(id)->GetWidget()->isHidden(); };
    EXPECT_TRUE(hidden(opening::ui::CFileView::IDC_DELETE_ONE));
    EXPECT_TRUE(hidden(opening::ui::CFileView::IDC_DELETE_ALL));
    platform::ui::ListControl list(view.GetDlgItem(opening::ui::CFileView::IDC_LIST));
    list.SelectItem(1);
    // The low word holds the control's id and the high word the notification. Row 1 is the first
    // Berg, so the double click has to collect 01 and 03 from one selected row.
    view.WindowProc(platform::WM_COMMAND,
                    platform::MAKEWPARAM(opening::ui::CFileView::IDC_LIST, platform::ui::LN_RDBLCLK), 0);
    EXPECT_EQ(view.chosenCount, 2);
    EXPECT_EQ(std::string(shell::OpenFileList[0]).substr(0, 2), "01");
    EXPECT_EQ(std::string(shell::OpenFileList[1]).substr(0, 2), "03");
    // Loading may already have closed the window, so it is destroyed only while it still has a
    // handle.
    if (view.GetSafeHwnd()) view.DestroyWindow();

    // Deleting was hidden in normal mode above; diagnosis mode together with the veterinary
    // version brings the single delete button out. TearDown restores the mode but not
    // VeterinaryVersion, hence the reset at the end.
    shell::OperatingMode = shell::kModeDiagnosis;
    shell::VeterinaryVersion = 1;
    opening::ui::CFileView vet;
    vet.folder = root / "list";
    ASSERT_TRUE(vet.Create(opening::ui::CFileView::IDD));
    EXPECT_FALSE(vet.GetDlgItem(opening::ui::CFileView::IDC_DELETE_ONE)->GetWidget()->isHidden());
    vet.DestroyWindow();
    shell::VeterinaryVersion = 0;
}

}  // namespace
