// The X-ray work list over an order file: which orders are listed, what taking, deleting,
// refreshing and the other buttons leave in the file and the current patient, the column
// widths and the font scaling.
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/settings_file.h"
#include "context/service_transmission.h"
#include "document/display_services.h"
#include "orders/order_file.h"
#include "orders/tests/orders_fixture.h"
#include "orders/ui/worklist_dialog.h"
#include "platform/message_box.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/list_control.h"
#include "platform/window_messages.h"
#include "shell/language.h"

namespace orderstest {
namespace {

using orders::ui::CRntAuftr;
using platform::ui::ListControl;

// Returns one order as CRLF text, opened by its own [PATDAT] header, so orders can be joined with
// a plain +. The extra text goes in raw after the AUFTRAG line, so it must consist of whole lines
// that each end in \r\n, or the next header would run into it.
std::string Block(const char* code, const char* surname, const char* first, const char* birth, const char* order,
                  const char* extra = "") {
    return std::string("[PATDAT]\r\nKURZ=") + code + "\r\nNACHNAME=" + surname + "\r\nVORNAME=" + first +
           "\r\nGEBURTSDATUM=" + birth + "\r\nSEX=M\r\nAUFTRAG=" + order + "\r\n" + extra;
}

// Only the second order has an ORT line, which the veterinary test looks for in column 2. Counted
// from zero, the orders stand at positions 0, 1 and 2 in the file, and tests compare column 8 with
// these positions.
const std::string kThree = Block("A1", "Adler", "Anna", "01.02.1950", "Thorax") +
                           Block("B2", "Bauer", "Bernd", "05.03.1948", "Knie", "ORT=Hof\r\n") +
                           Block("C3", "Clausen", "Carla", "07.08.1960", "Hand");

class WorklistDialogTest : public OrdersTest {
protected:
    // The shell settings are process-wide, so they are saved after the base fixture is set up and
    // before the defaults of these tests replace them. A font of 16 is also the lower bound of the
    // scaling, so a test that sets nothing sees the dialog unscaled.
    void SetUp() override {
        OrdersTest::SetUp();
        savedVet_ = shell::VeterinaryVersion;
        savedFont_ = shell::Fonts.order;
        savedRemote_ = shell::RemoteNodes;
        shell::VeterinaryVersion = 0;
        shell::Fonts.order = 16;
        context::ServiceTransmission = 0;
    }
    // Puts the saved settings back before the base fixture is torn down, the reverse of the order
    // in SetUp.
    void TearDown() override {
        shell::VeterinaryVersion = savedVet_;
        shell::Fonts.order = savedFont_;
        shell::RemoteNodes = savedRemote_;
        context::ServiceTransmission = 0;
        OrdersTest::TearDown();
    }
    // Replaces the whole order file rather than adding to it, so a second call while a dialog is
    // open stands for a change made from outside, which the dialog sees at its next refresh.
    void Put(const std::string& text) { kvtest::WriteFileBytes(OrderFile(), text); }
    std::string File() const { return kvtest::ReadFileBytes(OrderFile()); }
    std::string Ini() const { return root / "kolvanto.ini"; }
    // Makes a new wrapper around the dialog's list at each call, so the window must exist already.
    // Selections and widths set through such a temporary stay, because they belong to the list
    // itself.
    static ListControl Rows(CRntAuftr& d) { return ListControl(d.GetDlgItem(CRntAuftr::IDC_LIST)); }
    // Sends the command message a button click produces, with the button id in the low word and
    // BN_CLICKED in the high word. SendMessage returns only after the dialog has handled it, so
    // the result can be checked on the next line.
    static void Press(CRntAuftr& d, unsigned id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    }
    static bool Shown(CRntAuftr& d, int id) { return d.GetDlgItem(id)->IsWindowVisible(); }

    platform::MessageBoxRecorder boxes;

private:
    int savedVet_ = 0, savedFont_ = 16;
    shell::RemoteNodeSettings savedRemote_;
};

TEST_F(WorklistDialogTest, ImageModeListsTheMatchingOrderAndTakingItLeavesTheOthers) {
    Put(kThree);
    CRntAuftr d;
    d.imageMode = true;
    // The first filter value is the show-all switch. With it off, image mode lists just the orders
    // that match the surname, first name and birth date.
    d.filter = {false, "Bauer", "Bernd", "05.03.1948"};
    ASSERT_TRUE(d.Create(CRntAuftr::IDD));
    EXPECT_EQ(d.GetWindowText(), "Image work list");
    ListControl rows = Rows(d);
    ASSERT_EQ(rows.ItemCount(), 1);
    EXPECT_EQ(rows.ItemText(0, 3), "Bauer");
    // Column 8 holds the order's position in the file, not its row. Bauer is alone in row 0 but
    // second in the file, hence "1"; mixing the two up would take Adler's order out instead.
    EXPECT_EQ(rows.ItemText(0, 8), "1");
    EXPECT_TRUE(d.TimerRunning());
    // No row is selected here by the test: the dialog opens with row 0 selected, and OK takes that
    // one.
    Press(d, platform::IDOK);
    EXPECT_EQ(d.endResult, CRntAuftr::kTaken);
    EXPECT_FALSE(d.TimerRunning());
    EXPECT_STREQ(context::PatientContext.surname, "Bauer");
    const std::string left = File();
    EXPECT_NE(left.find("Adler"), std::string::npos);
    EXPECT_NE(left.find("Clausen"), std::string::npos);
    EXPECT_EQ(left.find("Bauer"), std::string::npos);
    EXPECT_FALSE(platform::FileExists(root / "orders/auftrag.tmp"));
    d.DestroyWindow();
}

TEST_F(WorklistDialogTest, ShowAllAndPlainModeListEveryOrder) {
    struct Case {
        bool imageMode, showAll;
    };
    // The filter names Bauer in both cases and must have no effect: in the first because show-all
    // is on, in the second because plain mode does not filter even with show-all off.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.imageMode);
        Put(kThree);
        CRntAuftr d;
        d.imageMode = c.imageMode;
        d.filter = {c.showAll, "Bauer", "Bernd", "05.03.1948"};
        ASSERT_TRUE(d.Create(CRntAuftr::IDD));
        ListControl rows = Rows(d);
        ASSERT_EQ(rows.ItemCount(), 3);
        EXPECT_EQ(rows.ItemText(2, 3), "Clausen");
        EXPECT_EQ(rows.ItemText(2, 8), "2");
        EXPECT_EQ(rows.SelectedItem(), 0);
        d.DestroyWindow();
    }
}

TEST_F(WorklistDialogTest, EmptyOrderTextIsListedAsMissingEntryAndMarkupStaysText) {
    Put(Block("A1", "<b>Adler</b>", "Anna", "01.02.1950", ""));
    CRntAuftr d;
    ASSERT_TRUE(d.Create(CRntAuftr::IDD));
    ListControl rows = Rows(d);
    ASSERT_EQ(rows.ItemCount(), 1);
    // Here the AUFTRAG value is empty, and the order column shows a message number and text in its
    // place, so the row remains visible and is not dropped.
    EXPECT_EQ(rows.ItemText(0, 7), "12218\nWorklist entry missing!");
    EXPECT_EQ(rows.ItemText(0, 3), "<b>Adler</b>");
    d.DestroyWindow();
}

// A name and order text the order file could not hold whole are listed, and taken, as the RIS sent
// them (kept beside the file for that order); another order of the same lossy name but another
// patient is not.
TEST_F(WorklistDialogTest, ANameKeptBesideTheOrderFileIsListedAndTakenAsSent) {
    const bool savedGerman = shell::GermanVersion;
    shell::GermanVersion = false;  // the order file in 1252
    // Both orders read the same in name and order text, since 1252 has no r with caron and a
    // question mark stands there. Only the patient code and the accession number tell them apart.
    Put(Block("P1", "Dvo?\xE1k", "Anton\xEDn", "01.02.1950", "Ruka ?", "Accession-No=4001\r\n") +
        Block("P2", "Dvo?\xE1k", "Anton\xEDn", "01.02.1950", "Ruka ?"));
    // The fields are separated by tabs: patient code, accession number, surname and first name as
    // they stand in the order file, then the full name with ^ between its parts and the order
    // text. The first names are 1252 bytes to match the order file, the last two fields are UTF-8.
    kvtest::WriteFileBytes(root / "orders/wlnames.txt",
                           "P1\t4001\tDvo?\xE1k\tAnton\xEDn\tDvo\u0159\u00E1k^Anton\u00EDn\tRuka \u0159\n");
    CRntAuftr d;
    ASSERT_TRUE(d.Create(CRntAuftr::IDD));
    ListControl rows = Rows(d);
    ASSERT_EQ(rows.ItemCount(), 2);
    EXPECT_EQ(rows.ItemTextUtf8(0, 3), "Dvo\u0159\u00E1k");
    EXPECT_EQ(rows.ItemTextUtf8(0, 4), "Anton\u00EDn");
    EXPECT_EQ(rows.ItemTextUtf8(0, 7), "Ruka \u0159");
    // P2 has no entry in the names file, so its row keeps the question mark; only the 1252 accent
    // is converted to UTF-8.
    EXPECT_EQ(rows.ItemTextUtf8(1, 3), "Dvo?\u00E1k");
    EXPECT_EQ(rows.ItemTextUtf8(1, 7), "Ruka ?");
    Press(d, platform::IDOK);
    EXPECT_EQ(d.endResult, CRntAuftr::kTaken);
    // The surname field keeps the bytes of the order file, while the name as sent goes into
    // separate UTF-8 fields beside it.
    EXPECT_STREQ(context::PatientContext.surname, "Dvo?\xE1k");
    EXPECT_STREQ(context::PatientContext.nameUtf8, "Dvo\u0159\u00E1k^Anton\u00EDn");
    EXPECT_STREQ(context::PatientContext.orderUtf8, "Ruka \u0159");
    d.DestroyWindow();
    shell::GermanVersion = savedGerman;
}

TEST_F(WorklistDialogTest, MissingOrEmptyFileAndEmptyingRefreshEndWithMinusOne) {
    {
        // No order file has been written yet in this test, so this covers the missing file. Create
        // still succeeds, and the lack of orders shows only in endResult.
        CRntAuftr none;
        ASSERT_TRUE(none.Create(CRntAuftr::IDD));
        EXPECT_EQ(none.endResult, CRntAuftr::kNoOrders);
        none.DestroyWindow();
    }
    Put(kThree);
    CRntAuftr d;
    ASSERT_TRUE(d.Create(CRntAuftr::IDD));
    Put("");
    // Sends the timer message directly, so the refresh runs at once and the test need not wait for
    // the interval.
    d.SendMessage(platform::WM_TIMER, orders::kWorklistTimer, 0);
    EXPECT_EQ(d.endResult, CRntAuftr::kNoOrders);
    EXPECT_FALSE(d.TimerRunning());
    d.DestroyWindow();
}

TEST_F(WorklistDialogTest, RefreshFollowsTheFileAndKeepsTheSelectedRow) {
    Put(kThree);
    CRntAuftr d;
    ASSERT_TRUE(d.Create(CRntAuftr::IDD));
    // Picks a row other than the one selected on opening; otherwise a refresh that reset the
    // selection to row 0 would pass unnoticed.
    Rows(d).SelectItem(1);
    Put(kThree + Block("D4", "Dorn", "Dieter", "01.01.1970", "Fuss"));
    d.SendMessage(platform::WM_TIMER, orders::kWorklistTimer, 0);
    // The result stays 1 while orders are left and the dialog goes on refreshing.
    EXPECT_EQ(d.endResult, 1);
    EXPECT_EQ(Rows(d).ItemCount(), 4);
    EXPECT_EQ(Rows(d).SelectedItem(), 1);
    EXPECT_TRUE(d.TimerRunning());
    d.DestroyWindow();
}

TEST_F(WorklistDialogTest, DeleteWithoutSelectionRemovesTheFirstAndKeepsThePatient) {
    Put(kThree);
    // Deleting takes the order out of the file much as taking it does, which could overwrite the
    // current patient. Marks are therefore set in the patient data, the title, the order text, the
    // taken order and the settings file, and each must come through unchanged.
    std::strcpy(context::PatientContext.surname, "Keep");
    context::OrderPatientTitle = "Keep, Title";
    std::strcpy(context::CurrentOrderText, "Keep order");
    orders::PutOrderValue(&orders::TakenOrder, orders::kOrderNachname, "KeepTaken");
    kv::IniWriteString("auftrag", "tmpprax", "OWN", Ini().c_str());
    CRntAuftr d;
    ASSERT_TRUE(d.Create(CRntAuftr::IDD));
    // Clears the selection made on opening, so that the delete has to fall back to the first row,
    // Adler.
    Rows(d).SelectItem(-1);
    Press(d, CRntAuftr::IDC_DELETE);
    EXPECT_EQ(File().find("Adler"), std::string::npos);
    EXPECT_NE(File().find("Bauer"), std::string::npos);
    EXPECT_EQ(Rows(d).ItemCount(), 2);
    EXPECT_EQ(d.endResult, 1);
    EXPECT_TRUE(d.TimerRunning());
    EXPECT_STREQ(context::PatientContext.surname, "Keep");
    EXPECT_EQ(context::OrderPatientTitle, "Keep, Title");
    EXPECT_STREQ(context::CurrentOrderText, "Keep order");
    EXPECT_STREQ(orders::TakenOrder.values[orders::kOrderNachname], "KeepTaken");
    std::string practice;
    kv::IniReadString("auftrag", "tmpprax", "", &practice, Ini().c_str());
    EXPECT_EQ(practice, "OWN");
    d.DestroyWindow();
}

// Deleting an order leaves the main window's title of the patient as it was, a name outside the
// code page with it.
TEST_F(WorklistDialogTest, DeleteKeepsTheTitleWithTheNameAsSent) {
    platform::ui::CWinApp application{"KOLVANTO"};
    platform::ui::CDialog frame(299);
    ASSERT_TRUE(frame.Create());
    application.m_pMainWnd = &frame;
    // The title holds Polish letters that 1252 lacks. Restoring it through code page text would
    // lose them, so it is set and compared as UTF-8.
    const std::string title = "KOLVANTO - \u0141ukasiewicz, \u0141ucja, 02.04.1961  -  D\u0142o\u0144";
    frame.SetWindowTextUtf8(title);
    // The main frame's title follows the order taken out to be deleted, as it does in the program.
    document::DisplaySink sink;
    sink.setMainWindowTitle = [](const char* text) { platform::ui::AfxGetMainWnd()->SetWindowText(text); };
    document::BindDisplaySink(sink);
    Put(kThree);
    CRntAuftr d;
    ASSERT_TRUE(d.Create(CRntAuftr::IDD));
    Press(d, CRntAuftr::IDC_DELETE);
    EXPECT_EQ(Rows(d).ItemCount(), 2);
    EXPECT_EQ(frame.GetWindowTextUtf8(), title);
    d.DestroyWindow();
    // The sink reaches the frame through AfxGetMainWnd, so it is unbound before the main window
    // pointer is cleared and the frame destroyed.
    document::BindDisplaySink({});
    application.m_pMainWnd = nullptr;
    frame.DestroyWindow();
}

TEST_F(WorklistDialogTest, FailedTakeShowsTheBoxRemovesTheOrderAndKeepsRefreshing) {
    // The empty patient code in the first order is what makes taking it fail; the second order is
    // complete.
    Put(Block("", "Adler", "Anna", "01.02.1950", "Thorax") + Block("B2", "Bauer", "Bernd", "05.03.1948", "Knie"));
    CRntAuftr d;
    ASSERT_TRUE(d.Create(CRntAuftr::IDD));
    Press(d, platform::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // Compares only the message number and its line break, five digits and one character, so the
    // wording after it is free to change.
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 6), "11259\n");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Work list error");
    EXPECT_EQ(d.endResult, 1);
    // The order that failed is gone from the list, and Bauer has moved up to row 0. The dialog
    // stays open for the remaining orders.
    ASSERT_EQ(Rows(d).ItemCount(), 1);
    EXPECT_EQ(Rows(d).ItemText(0, 3), "Bauer");
    EXPECT_TRUE(d.TimerRunning());
    d.DestroyWindow();
}

TEST_F(WorklistDialogTest, StoredWidthsComeBackZeroHidesAndNegativeIsZero) {
    Put(kThree);
    // The number in a key is not the list's column number: col2 belongs to column 3, col3 to
    // column 4 and col4 to column 6.
    kv::IniWriteString("RNTAUFTH", "col2", "0", Ini().c_str());
    kv::IniWriteString("RNTAUFTH", "col4", "-40", Ini().c_str());
    {
        CRntAuftr d;
        ASSERT_TRUE(d.Create(CRntAuftr::IDD));
        EXPECT_EQ(Rows(d).ColumnWidth(3), 0);
        EXPECT_EQ(Rows(d).ColumnWidth(6), 0);
        // Column 8 carries the file position for the program's own use and is hidden by a width of
        // 0, whatever the settings hold.
        EXPECT_EQ(Rows(d).ColumnWidth(8), 0);
        Rows(d).SetColumnWidth(4, 77);
        d.DestroyWindow();
    }
    // The width set above is in the settings once the window is gone. The default of -1 tells a
    // missing key from a stored 0, which matters for col4, where -40 has been replaced by 0.
    EXPECT_EQ(kv::IniReadInt("RNTAUFTH", "col3", -1, Ini().c_str()), 77);
    EXPECT_EQ(kv::IniReadInt("RNTAUFTH", "col4", -1, Ini().c_str()), 0);
    CRntAuftr again;
    ASSERT_TRUE(again.Create(CRntAuftr::IDD));
    EXPECT_EQ(Rows(again).ColumnWidth(4), 77);
    again.DestroyWindow();
}

TEST_F(WorklistDialogTest, FontThirtyTwoMakesListAndDialogTwiceAsWide) {
    Put(kThree);
    int list16 = 0, dialog16 = 0;
    // The order matters: the pass with 16 records the widths that the pass with 32 is measured
    // against.
    for (int font : {16, 32}) {
        shell::Fonts.order = font;
        CRntAuftr d;
        ASSERT_TRUE(d.Create(CRntAuftr::IDD));
        const int list = d.GetDlgItem(CRntAuftr::IDC_LIST)->GetWidget()->width();
        const int dialog = d.GetWidget()->width();
        if (font == 16) {
            list16 = list;
            dialog16 = dialog;
        } else {
            EXPECT_EQ(list, 2 * list16);
            EXPECT_EQ(dialog, 2 * dialog16);
        }
        d.DestroyWindow();
    }
}

TEST_F(WorklistDialogTest, FontSizeStaysBetweenSixteenAndSeventyTwo) {
    // Each pair is the setting and the size that results: 8 and -5 are raised to 16, 400 is
    // lowered to 72, and values from 16 to 72 pass unchanged.
    const int cases[][2] = {{8, 16}, {16, 16}, {32, 32}, {72, 72}, {400, 72}, {-5, 16}};
    for (const auto& c : cases) {
        shell::Fonts.order = c[0];
        EXPECT_EQ(orders::WorklistFontSize(), c[1]) << c[0];
    }
}

TEST_F(WorklistDialogTest, VeterinaryColumnsAndNewEntry) {
    shell::VeterinaryVersion = 1;
    Put(kThree);
    CRntAuftr d;
    ASSERT_TRUE(d.Create(CRntAuftr::IDD));
    ListControl rows = Rows(d);
    // The veterinary layout shows the place from the ORT line in column 2 and the order text in
    // column 6, where the other layout has it in column 7. Surname and file position keep their
    // columns.
    EXPECT_EQ(rows.ItemText(1, 2), "Hof");
    EXPECT_EQ(rows.ItemText(1, 3), "Bauer");
    EXPECT_EQ(rows.ItemText(1, 5), "05.03.1948");
    EXPECT_EQ(rows.ItemText(1, 6), "Knie");
    EXPECT_EQ(rows.ItemText(1, 7), "");
    EXPECT_EQ(rows.ItemText(1, 8), "1");
    EXPECT_TRUE(Shown(d, CRntAuftr::IDC_NEW_ENTRY));
    Press(d, CRntAuftr::IDC_NEW_ENTRY);
    EXPECT_EQ(d.endResult, CRntAuftr::kTaken);
    EXPECT_STREQ(context::PatientContext.order, "Extraauftrag");
    // A new entry borrows the patient but uses up no order, so the file must stay the same byte
    // for byte.
    EXPECT_EQ(File(), kThree);
    d.DestroyWindow();
}

// A new entry for the first order's patient takes the name as the RIS sent it, kept beside the
// order file.
TEST_F(WorklistDialogTest, NewEntryTakesTheNameAsSent) {
    const bool savedGerman = shell::GermanVersion;
    shell::GermanVersion = false;  // the order file in 1252
    shell::VeterinaryVersion = 1;
    Put(Block("P1", "Dvo?\xE1k", "Anton\xEDn", "01.02.1950", "Ruka ?"));
    // This order has no accession number, so that field is empty in the names file, giving two
    // tabs in a row, and the entry is still found.
    kvtest::WriteFileBytes(root / "orders/wlnames.txt",
                           "P1\t\tDvo?\xE1k\tAnton\xEDn\tDvo\u0159\u00E1k^Anton\u00EDn\tRuka \u0159\n");
    CRntAuftr d;
    ASSERT_TRUE(d.Create(CRntAuftr::IDD));
    Press(d, CRntAuftr::IDC_NEW_ENTRY);
    EXPECT_EQ(d.endResult, CRntAuftr::kTaken);
    EXPECT_STREQ(context::PatientContext.nameUtf8, "Dvo\u0159\u00E1k^Anton\u00EDn");
    EXPECT_EQ(context::CurrentNamesUtf8().surname, "Dvo\u0159\u00E1k");
    d.DestroyWindow();
    shell::GermanVersion = savedGerman;
}

TEST_F(WorklistDialogTest, ButtonsBySubModeAndLinkState) {
    struct Case {
        int mode, subMode, multi;
        bool emergency, service;
        const char* cancel;
    };
    // The emergency button depends on sub mode 5 and appears in mode 3 as well as 10. The service
    // button appears in mode 3 with sub modes 2, 3 and 5, but not in mode 10. The row with multi
    // set to 1 expects "&Hide" in place of "Cancel".
    const Case cases[] = {
        {3, 5, 0, true, true, "Cancel"},  {3, 0, 0, false, false, "Cancel"}, {3, 6, 0, false, false, "Cancel"},
        {3, 3, 1, false, true, "&Hide"},  {3, 2, 0, false, true, "Cancel"},  {10, 5, 0, true, false, "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subMode);
        // Modes and link settings must be in place before Create, as the buttons are checked right
        // after it with no refresh in between.
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        shell::RemoteNodes.multiOrder = c.multi;
        Put(kThree);
        CRntAuftr d;
        ASSERT_TRUE(d.Create(CRntAuftr::IDD));
        EXPECT_EQ(Shown(d, CRntAuftr::IDC_EMERGENCY), c.emergency);
        EXPECT_EQ(Shown(d, CRntAuftr::IDC_SERVICE), c.service);
        EXPECT_FALSE(Shown(d, CRntAuftr::IDC_NEW_ENTRY));
        EXPECT_EQ(d.GetDlgItemText(platform::IDCANCEL), c.cancel);
        d.DestroyWindow();
    }
}

TEST_F(WorklistDialogTest, CancelEmergencyAndServiceResults) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    struct Case {
        unsigned button;
        int result;
    };
    for (const Case c : {Case{platform::IDCANCEL, CRntAuftr::kCancelled}, Case{CRntAuftr::IDC_EMERGENCY, 2},
                         Case{CRntAuftr::IDC_SERVICE, 3}}) {
        SCOPED_TRACE(c.button);
        Put(kThree);
        // A leftover temporary file is planted so that its removal by Cancel can be seen. The
        // other two buttons are not checked for it.
        kvtest::WriteFileBytes(root / "orders/auftrag.tmp", "x");
        CRntAuftr d;
        ASSERT_TRUE(d.Create(CRntAuftr::IDD));
        Press(d, c.button);
        EXPECT_EQ(d.endResult, c.result);
        EXPECT_FALSE(d.TimerRunning());
        EXPECT_EQ(File(), kThree);
        if (c.button == platform::IDCANCEL) {
            EXPECT_FALSE(platform::FileExists(root / "orders/auftrag.tmp"));
        }
        d.DestroyWindow();
    }
    // SetUp set this flag to 0, so the 1 comes from this test. The checks run after all three
    // buttons, so the single box also shows that Cancel and the emergency button raised none.
    EXPECT_EQ(context::ServiceTransmission.load(), 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "SERVICE");
}

TEST_F(WorklistDialogTest, PicturesOfBothVersions) {
    const char* shot = std::getenv("KV_SCREENSHOT_DIR");
    // Skipped unless the variable names a directory, since this test only saves pictures for a
    // person to look at and compares nothing.
    if (!shot) GTEST_SKIP() << "set KV_SCREENSHOT_DIR for pictures of the work list";
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    std::strcpy(shell::Site.practiceId, "PRAX1");
    for (int vet : {0, 1}) {
        shell::VeterinaryVersion = vet;
        // The byte \x81 is a u with umlaut in the DOS code pages 437 and 850, so the pictures show
        // how a non-ASCII name is drawn. The extra line gives this order a practice id different
        // from the site's PRAX1.
        Put(kThree + Block("D4", "M\x81ller", "Dieter", "01.01.1970", "Fuss", "PRAXISKENNUNG=KLINIK-NORD\r\n"));
        CRntAuftr d;
        ASSERT_TRUE(d.Create(CRntAuftr::IDD));
        d.GetWidget()->grab().save(QString::fromStdString(std::string(shot) + (vet ? "/worklist_vet.png" : "/worklist_human.png")));
        d.DestroyWindow();
    }
}

}  // namespace
}  // namespace orderstest
