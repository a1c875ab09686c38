// The dose-area list over "ini/data.ini": the rows, Accept and Delete with what reaches the
// file, the column widths, and the lock held by another process.
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/settings_file.h"
#include "orders/tests/journal_fixture.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/ui/list_control.h"
#include "platform/window_messages.h"

namespace journal_test {
namespace {

namespace fs = std::filesystem;
using orders::ui::CDoseArea;

// Environment variable that carries three paths to the child process, split at blanks: the data
// file, the marker and the stop file. Where it is not set, the helper test skips itself.
constexpr const char* kDoseHoldVar = "KV_TEST_DOSE_HOLD";
// Three measurements in time order. Each has its own kV, so a picked value tells which row it came
// from.
constexpr const char* kDoseThree =
    "[2024-03-01-10-11-12-001]\nD=1.5\nKV=70\nmAs=8\n"
    "[2024-03-01-10-20-00-002]\nD=2.5\nKV=77\nmAs=9\n"
    "[2024-03-01-10-30-45-003]\nD=3.5\nKV=81\nmAs=10\n";

class DoseAreaTest : public JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        fs::create_directories(folder / "ini");
        platform::SetTimeScale(1000);
    }
    void TearDown() override {
        // The time scale is set back before the base fixture is taken down, so that later tests do
        // not inherit it.
        platform::SetTimeScale(0);
        JournalFixture::TearDown();
    }
    std::string DataIni() const { return folder / "ini/data.ini"; }
    void PutData(const std::string& text) { kvtest::WriteFileBytes(DataIni(), text); }
    std::string Data() const { return kvtest::ReadFileBytes(DataIni()); }
};

// The name reads year-month-day-hour-minute-second, with a counter behind it that is ignored.
// Missing parts come out empty while the separators stay, so "2024-03" gives ".03.2024 :.".
TEST(DoseAreaTimeTest, TimeFromTheSectionName) {
    EXPECT_EQ(orders::DoseMeasurementTime("2024-03-01-10-30-45-003"), "01.03.2024 10:30.45");
    EXPECT_EQ(orders::DoseMeasurementTime("2024-03-01-10-30-45"), "01.03.2024 10:30.45");
    EXPECT_EQ(orders::DoseMeasurementTime("2024-03"), ".03.2024 :.");
}

// Accept only picks: the measurement stays in the file until the journal that took it is stored.
TEST_F(DoseAreaTest, ScriptedAcceptTakesTheLastRowAndLeavesItInTheFile) {
    PutData(kDoseThree);
    // 1021 is the template number of the dose list. The answer has to be queued before DoModal,
    // and it changes no selection, so what is picked is the row the list selects by itself.
    boxes.AnswerDialog("1021", platform::IDOK);
    CDoseArea list;
    EXPECT_EQ(list.DoModal(), platform::IDOK);
    EXPECT_EQ(list.pickedDap, "3.5");
    EXPECT_EQ(list.pickedKv, "81");
    EXPECT_EQ(list.pickedMas, "10");
    EXPECT_EQ(list.pickedSection, "2024-03-01-10-30-45-003");
    EXPECT_EQ(Data(), kDoseThree);
}

// The measurements the open journal took already are not offered again.
TEST_F(DoseAreaTest, SectionsTheJournalTookAreLeftOut) {
    PutData(kDoseThree);
    CDoseArea list;
    // Set before Create, so that the rows are built without it. Two of the three measurements
    // remain, and the last of them, row 1, is selected.
    list.takenSections = {"2024-03-01-10-30-45-003"};
    ASSERT_TRUE(list.Create(CDoseArea::IDD));
    platform::ui::ListControl rows(list.GetDlgItem(CDoseArea::IDC_LIST));
    ASSERT_EQ(rows.ItemCount(), 2);
    EXPECT_EQ(rows.SelectedItem(), 1);
    // Column 4 holds the full section name, which tells measurements of the same second apart.
    EXPECT_EQ(rows.ItemText(1, 4), "2024-03-01-10-20-00-002");
    list.DestroyWindow();
    EXPECT_EQ(Data(), kDoseThree);
}

TEST_F(DoseAreaTest, AcceptOnRowTwoLeavesItInTheFile) {
    PutData(kDoseThree);
    {
        CDoseArea list;
        ASSERT_TRUE(list.Create(CDoseArea::IDD));
        platform::ui::ListControl rows(list.GetDlgItem(CDoseArea::IDC_LIST));
        ASSERT_EQ(rows.ItemCount(), 3);
        EXPECT_EQ(rows.SelectedItem(), 2);
        EXPECT_EQ(rows.ItemText(0, 0), "01.03.2024 10:11.12");
        EXPECT_EQ(rows.ItemData(2), 2);
        rows.SelectItem(1);
        // The dialog was opened with Create and runs no modal loop, so the press of Accept is sent
        // as the button's own command. Row 2 was selected at first; the pick must follow the
        // selection to row 1 with its 77 kV.
        list.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
        EXPECT_EQ(list.pickedKv, "77");
        list.DestroyWindow();
    }
    EXPECT_EQ(Data(), kDoseThree);
}

// The journal's store removes what it took, every section of the name, under the meter's lock;
// the meter's other measurements stay.
TEST_F(DoseAreaTest, TheStoredJournalsMeasurementsLeaveTheFile) {
    // The section 10-20-00-002 now stands in the file twice, the second time with other contents.
    // Its name is passed once and out of file order; both copies must go, and the third
    // measurement must stay byte for byte.
    PutData(std::string(kDoseThree) + "[2024-03-01-10-20-00-002]\nD=2.5\n");
    EXPECT_TRUE(orders::RemoveDoseMeasurements({"2024-03-01-10-20-00-002", "2024-03-01-10-11-12-001"}));
    EXPECT_EQ(Data(), "[2024-03-01-10-30-45-003]\nD=3.5\nKV=81\nmAs=10\n");
    // With nothing to remove the call counts as a success.
    EXPECT_TRUE(orders::RemoveDoseMeasurements({}));
}

TEST_F(DoseAreaTest, DuplicatesGoTogetherAndDeletingTheOnlyRowCancels) {
    PutData("[2024-03-01-10-11-12-001]\nD=1\n[2024-03-01-10-11-12-001]\nD=1\n");
    {
        CDoseArea list;
        ASSERT_TRUE(list.Create(CDoseArea::IDD));
        // Two sections of one name make a single row.
        EXPECT_EQ(platform::ui::ListControl(list.GetDlgItem(CDoseArea::IDC_LIST)).ItemCount(), 1);
        list.DestroyWindow();
    }
    // Delete acts on the selected row and takes both sections behind it. No row is left then, so
    // the dialog ends as cancelled; the file stays, without a section header.
    boxes.AnswerDialog("1021", CDoseArea::IDC_DELETE);
    CDoseArea list;
    EXPECT_EQ(list.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(fs::exists(DataIni()));
    EXPECT_EQ(Data().find('['), std::string::npos);
}

TEST_F(DoseAreaTest, MalformedSectionsAloneAreRemoved) {
    // This section name has a date but no time. It is removed although the user cancels, and the
    // well-formed measurements around it stay.
    PutData(std::string("[2012-05-04]\nD=9\n") + kDoseThree);
    boxes.AnswerDialog("1021", platform::IDCANCEL);
    CDoseArea list;
    EXPECT_EQ(list.DoModal(), platform::IDCANCEL);
    ASSERT_TRUE(fs::exists(DataIni()));
    EXPECT_EQ(Data().find("[2012-05-04]"), std::string::npos);
    EXPECT_NE(Data().find("003]"), std::string::npos);
    EXPECT_NE(Data().find("001]"), std::string::npos);
}

TEST_F(DoseAreaTest, NarrowWidthsComeBackAsFiveAndAMissingFileCancels) {
    PutData(kDoseThree);
    const std::string ini = folder / "kolvanto.ini";
    // A width of 3 is too narrow; after the dialog has run, the file holds 5 for each of the four
    // columns.
    for (const char* key : {"col0", "col1", "col2", "col3"}) kv::IniWriteString("DOSEVIEW", key, "3", ini.c_str());
    boxes.AnswerDialog("1021", platform::IDCANCEL);
    CDoseArea list;
    EXPECT_EQ(list.DoModal(), platform::IDCANCEL);
    for (const char* key : {"col0", "col1", "col2", "col3"}) {
        SCOPED_TRACE(key);
        // The default of -1 tells a missing key from a stored width.
        EXPECT_EQ(kv::IniReadInt("DOSEVIEW", key, -1, ini.c_str()), 5);
    }
    fs::remove(DataIni());
    // OK is queued, yet the result is Cancel, because without the data file there is no
    // measurement to accept. The last recorded box being a dialog shows that the list was still
    // opened.
    boxes.AnswerDialog("1021", platform::IDOK);
    CDoseArea none;
    EXPECT_EQ(none.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(boxes.Boxes().back().dialog);
}

// The child's side of the lock test below: it takes the lock on the data file, reports the handle,
// waits for the stop file and lets go.
TEST(DoseLockHelper, Hold) {
    const char* request = std::getenv(kDoseHoldVar);
    if (!request) GTEST_SKIP() << "runs as a child of the dose lock test only";
    std::istringstream in(request);
    std::string path, marker, stop;
    in >> path >> marker >> stop;
    const int handle = kv::IniOpen(path.c_str());
    // Written under another name and then renamed, so the parent that waits for the marker never
    // reads it half written.
    kvtest::WriteFileBytes(marker + ".part", std::to_string(handle));
    fs::rename(marker + ".part", marker);
    kvtest::WaitForFile(stop);
    kv::IniClose(handle);
    // Leaves at once, without the test framework's own ending; the exit code tells the parent
    // whether the lock was held.
    std::_Exit(handle >= 0 ? 0 : 1);
}

TEST_F(DoseAreaTest, LockHeldByAChildAsksAndNoCancels) {
    PutData(kDoseThree);
    const std::string marker = folder / "marker", stop = folder / "stop";
    platform::ProcessOptions o;
    o.argv = {kvtest::SelfExecutable(), "--gtest_filter=DoseLockHelper.Hold"};
    // The child splits this text at blanks, so none of the three paths may contain one.
    o.extraEnvironment = {std::string(kDoseHoldVar) + "=" + DataIni() + " " + marker + " " + stop};
    platform::Process child;
    ASSERT_TRUE(child.Start(o));
    ASSERT_TRUE(kvtest::WaitForFile(marker));
    // The marker holds the child's handle; 0 means the lock is held before the dialog tries for
    // it.
    ASSERT_EQ(kvtest::ReadFileBytes(marker), "0");
    // Yes tries again and meets the same lock, No gives up. That makes exactly two boxes and a
    // cancelled dialog.
    boxes.Answer({platform::IDYES, platform::IDNO});
    CDoseArea list;
    EXPECT_EQ(list.DoModal(), platform::IDCANCEL);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 6), "11614\n");
    EXPECT_EQ(boxes.Boxes()[0].caption, "File-Lock");
    // The child is released only after the dialog has ended, so the lock stood for both attempts.
    kvtest::WriteFileBytes(stop, "");
    EXPECT_EQ(child.Wait(30000), 0);
    EXPECT_EQ(Data(), kDoseThree);
}

}  // namespace
}  // namespace journal_test
