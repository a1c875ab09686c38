// The order waiting dialogs (157, 285), the worklist info window (259) and the further-images
// question (261), driven by control ids; timer ticks are sent as WM_TIMER.
#include "orders/ui/order_wait_dialogs.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "context/service_transmission.h"
#include "context/tests/patient_fixture.h"
#include "orders/order_file.h"
#include "orders/tests/orders_fixture.h"
#include "platform/message_box.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/application.h"
#include "platform/ui/list_control.h"
#include "platform/window_messages.h"
#include "shell/language.h"
#include "shell/patient_image_list.h"
#include "shell/tool_windows.h"
#include "xray/cr_database.h"

namespace {

using namespace orders::ui;
using platform::ui::CDialog;

std::string Order(const std::string& surname, const std::string& firstName, const std::string& birth,
                  const std::string& order = "Thorax") {
    return "[PATDAT]\nKURZ=K" + surname + "\nNACHNAME=" + surname + "\nVORNAME=" + firstName +
           "\nGEBURTSDATUM=" + birth + "\nAUFTRAG=" + order + "\n";
}

// The message is handled before SendMessage returns, so a test can check the effect on the next
// line.
void Press(CDialog& d, int id) {
    d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
}
void Tick(CDialog& d, unsigned timer) { d.SendMessage(platform::WM_TIMER, timer, 0); }

// A control may be missing altogether or have an object without a window; both count as absent.
bool Present(const CDialog& d, int id) {
    platform::ui::CWnd* c = d.GetDlgItem(id);
    return c && c->GetSafeHwnd();
}

std::vector<std::string> Rows(const CDialog& d, int id) {
    // Reads the first column in the dialog's code page; tests on texts outside it use ItemTextUtf8
    // instead.
    platform::ui::ListControl list(d.GetDlgItem(id));
    std::vector<std::string> rows;
    for (int i = 0; i < list.ItemCount(); ++i) rows.push_back(list.ItemText(i, 0));
    return rows;
}

// Runs the dialog modally; whileOpen acts inside its loop and must end it (a bound ends it with
// -99 otherwise).
int RunModal(CDialog& d, const std::function<void()>& whileOpen) {
    QTimer act, bound;
    act.setSingleShot(true);
    bound.setSingleShot(true);
    QObject::connect(&act, &QTimer::timeout, [&] {
        // The dialog may have ended by itself before the timer fires; without a window there is
        // nothing to act on.
        if (d.GetSafeHwnd()) whileOpen();
    });
    QObject::connect(&bound, &QTimer::timeout, [&] {
        if (d.GetSafeHwnd()) d.EndDialog(-99);
    });
    // A timer of 0 ms fires once the event loop runs, which is inside DoModal, so whileOpen meets
    // an open dialog.
    act.start(0);
    // Keeps a dialog that fails to end from hanging the test run. Both timers are local, so a
    // bound left over cannot hit the next dialog.
    bound.start(10000);
    return static_cast<int>(d.DoModal());
}

class OrderWaitTest : public orderstest::OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        // These settings are globals that outlive the test. They are copied before the first
        // change below, and TearDown writes them back.
        savedRemote = shell::RemoteNodes;
        savedModes = shell::Modes;
        savedStations = shell::CrStationTable;
        shell::RemoteNodes.multiOrder = 0;
        shell::Modes.firstRoent = 0;
        shell::CrStationTable.readyCount = 0;
        xray::CrImageState.linkState = 0;
        xray::BindCrImageWait();
        // crFound is read at each call, so a test can let an image appear while the dialog is
        // already open.
        orders::WaitServices().searchCrPatients = [this] { ++searches; return crFound; };
        orders::WaitServices().runWorklistQuery = [this] {
            ++queries;
            // Replaces the whole order file, as if the query tool had just written it. With
            // queryBrings null the query runs and is counted but brings nothing.
            if (queryBrings) kvtest::WriteFileBytes(OrderFile(), *queryBrings);
            return 1;
        };
        context::ServiceTransmission = 0;
    }
    void TearDown() override {
        orders::ResetWaitServices();
        shell::ClearPatientImageList();
        shell::RemoteNodes = savedRemote;
        shell::Modes = savedModes;
        shell::CrStationTable = savedStations;
        xray::CrImageState.linkState = 0;
        context::ServiceTransmission = 0;
        // Tests fill TakenOrder directly; a value left over would be put back into the file by a
        // later Prev.
        std::memset(&orders::TakenOrder, 0, sizeof orders::TakenOrder);
        context::CurrentOrderText[0] = '\0';
        OrdersTest::TearDown();
    }
    // Until this is called a test has no image selection, which is the case the 11025 box reports.
    void WriteSelection(const std::string& body) { kvtest::WriteFileBytes(root / "pselect.ini", "[PSELECT]\n" + body); }

    platform::MessageBoxRecorder boxes;
    shell::RemoteNodeSettings savedRemote;
    shell::ModeSettings savedModes;
    shell::CrStationTableData savedStations;
    int searches = 0, queries = 0, crFound = 0;
    // Not owned: the string must live until the dialog has ended.
    const std::string* queryBrings = nullptr;
};

// ---- the X-ray wait ----

TEST_F(OrderWaitTest, AnOrderAlreadyThereEndsTheWaitAtOnce) {
    kvtest::WriteFileBytes(OrderFile(), Order("Doe", "Anna", "05.03.1948"));
    EXPECT_EQ(RunOrderWaitDialog(nullptr), orders::kWaitOrders);
    EXPECT_FALSE(orders::OrderWaitTimerRunning);
    // The order file is looked at on opening, before the first tick, so no query is spent.
    EXPECT_EQ(queries, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(OrderWaitTest, AnArrivingOrderIsFoundAtTheTickAfterTheQuery) {
    const std::string arriving = Order("Doe", "Anna", "05.03.1948");
    CRntWart wait;
    const int result = RunModal(wait, [&] {
        EXPECT_TRUE(orders::OrderWaitTimerRunning);
        Tick(wait, orders::kOrderWaitTimer);  // the query finds nothing: still waiting
        EXPECT_EQ(queries, 1);
        EXPECT_TRUE(orders::OrderWaitTimerRunning);
        queryBrings = &arriving;  // the query tool leaves the order in the file
        Tick(wait, orders::kOrderWaitTimer);
    });
    EXPECT_EQ(result, orders::kWaitOrders);
    // The order brought by the second query is found without a third one.
    EXPECT_EQ(queries, 2);
    EXPECT_FALSE(orders::OrderWaitTimerRunning);
}

TEST_F(OrderWaitTest, EachButtonEndsWithItsResultAndStopsTheTimer) {
    // The service row stands last because the loop does not reset ServiceTransmission; a row after
    // it could read the 1 it leaves.
    const struct {
        int id;
        int result;
        const char* boxCaption;  // the warning shown before, or none
        int service;
    } cases[] = {
        {platform::IDCANCEL, orders::kWaitCancel, nullptr, 0},
        {CRntWart::IDC_MANUAL, orders::kWaitManual, "Manual entry of patient data", 0},
        {CRntWart::IDC_EMERGENCY, orders::kWaitEmergency, nullptr, 0},
        {CRntWart::IDC_SERVICE, orders::kWaitService, "SERVICE", 1},
    };
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;  // every button is offered
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        boxes.Clear();
        CRntWart wait;
        EXPECT_EQ(RunModal(wait, [&] { Press(wait, c.id); }), c.result);
        EXPECT_FALSE(orders::OrderWaitTimerRunning);
        EXPECT_EQ(context::ServiceTransmission.load(), c.service);
        ASSERT_EQ(boxes.Boxes().size(), c.boxCaption ? 1u : 0u);
        if (c.boxCaption) {
            EXPECT_EQ(boxes.Boxes()[0].caption, c.boxCaption);
            // The type also holds the button bits, so the mask cuts out the icon before the
            // comparison.
            EXPECT_EQ(boxes.Boxes()[0].type & platform::MB_ICONMASK, unsigned(platform::MB_ICONWARNING));
        }
    }
    CRntWart closed;  // the close box is Cancel
    EXPECT_EQ(RunModal(closed, [&] { closed.SendMessage(platform::WM_CLOSE); }), orders::kWaitCancel);
}

TEST_F(OrderWaitTest, AnUnassignedCrImageEndsWithFour) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    crFound = 1;
    // The search already runs on opening, so the image ends the wait before a tick.
    EXPECT_EQ(RunOrderWaitDialog(nullptr), orders::kWaitCrImage);
    EXPECT_EQ(searches, 1);

    crFound = 0;  // found only at a tick, before any query
    CRntWart wait;
    EXPECT_EQ(RunModal(wait, [&] {
                  crFound = 1;
                  Tick(wait, orders::kOrderWaitTimer);
              }),
              orders::kWaitCrImage);
    // The tick looks for a CR image before it starts a worklist query; in the other order a query
    // would be counted here.
    EXPECT_EQ(queries, 0);

    xray::CrImageState.linkState = 1;  // an image is pending already: no search
    // The counter still holds the searches of the two waits above.
    searches = 0;
    CRntWart pending;
    EXPECT_EQ(RunModal(pending, [&] { Press(pending, platform::IDCANCEL); }), orders::kWaitCancel);
    EXPECT_EQ(searches, 0);
}

TEST_F(OrderWaitTest, ButtonsAndCancelTextFollowTheModes) {
    // In these rows the emergency button needs 3/5 with link state 0; the second row differs just
    // in the link state and loses it. Hiding instead of cancelling needs mode 3, sub mode 2 or 3
    // and multiOrder 1; the 10/3 row shows that the last two are not enough.
    const struct {
        int mode, subMode, linkState, multiOrder;
        bool emergency, service, hides;
    } cases[] = {
        {3, 5, 0, 0, true, true, false},   {3, 5, 1, 0, false, true, false}, {3, 1, 0, 0, false, false, false},
        {3, 6, 0, 0, false, false, false}, {3, 2, 0, 1, false, true, true},  {3, 3, 0, 1, false, true, true},
        {10, 3, 0, 1, false, false, false}, {6, 4, 0, 0, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.subMode << " link " << c.linkState);
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        xray::CrImageState.linkState = c.linkState;
        shell::RemoteNodes.multiOrder = c.multiOrder;
        CRntWart wait;
        // Created without a modal loop: the buttons are settled on creation, so they can be
        // checked at once.
        ASSERT_TRUE(wait.Create(CRntWart::IDD));
        EXPECT_EQ(Present(wait, CRntWart::IDC_EMERGENCY), c.emergency);
        EXPECT_EQ(Present(wait, CRntWart::IDC_SERVICE), c.service);
        EXPECT_TRUE(Present(wait, CRntWart::IDC_MANUAL));
        EXPECT_EQ(wait.GetDlgItemText(platform::IDCANCEL), c.hides ? "&Hide" : "Cancel");
        // The line about cancelling is empty exactly when the button says Hide.
        EXPECT_EQ(wait.GetDlgItemText(CRntWart::IDC_CANCEL_ENDS).empty(), c.hides);
        wait.DestroyWindow();
        // Destroying the window must stop the timer too, not just ending the dialog through a
        // button.
        EXPECT_FALSE(orders::OrderWaitTimerRunning);
    }
}

TEST_F(OrderWaitTest, AWaitingCrStationImageEndsWithOneInSubModeOne) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrStations;
    shell::CrStationTable.readyCount = 1;
    // The result is the same as that of Cancel, though no button was pressed: a caller cannot tell
    // the two apart by the result alone.
    EXPECT_EQ(RunOrderWaitDialog(nullptr), orders::kWaitCancel);
}

// ---- the wait for the image's order ----

TEST_F(OrderWaitTest, WithoutImageInformationTheWaitEndsWithABox) {
    // No selection file was written, so there is no patient to wait for and the dialog gives up
    // with -1.
    EXPECT_EQ(RunPictureOrderWaitDialog(nullptr), -1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("11025"), std::string::npos);
    EXPECT_NE(boxes.Boxes()[0].text.find("No image information found!"), std::string::npos);
}

TEST_F(OrderWaitTest, AnEmptyBirthDateMatchesTheNames) {
    WriteSelection("NACHNAME=Doe\nVORNAME=Anna\nGEBURTSDATUM=\nBILD=img0001.tif\n");
    // Roe shares the first name with the selection, so a match on one name would not be enough.
    // Doe's birth date is ignored because the selection has none.
    kvtest::WriteFileBytes(OrderFile(), Order("Roe", "Anna", "01.01.1950") + Order("Doe", "Anna", "05.03.1948"));
    orders::PictureSelection s;
    // The selection is handed back along with the result 0, so the caller gets the image name as
    // well.
    EXPECT_EQ(RunPictureOrderWaitDialog(nullptr, &s), 0);
    EXPECT_STREQ(s.surname, "Doe");
    EXPECT_STREQ(s.firstName, "Anna");
    EXPECT_STREQ(s.imageName, "img0001.tif");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(OrderWaitTest, OtherPatientsOnlyKeepOkAndAMatchEndsTheWaitAtTheTick) {
    WriteSelection("NACHNAME=Doe\nVORNAME=Anna\nGEBURTSDATUM=05.03.1948\n");
    // Each order misses in one field: the first in the surname, the second in the birth date. Both
    // count as orders, neither as matching.
    kvtest::WriteFileBytes(OrderFile(), Order("Roe", "Anna", "05.03.1948") + Order("Doe", "Anna", "07.09.1961"));
    CPicAufWart wait;
    const int result = RunModal(wait, [&] {
        EXPECT_EQ(wait.Count().orders, 2);
        EXPECT_EQ(wait.Count().matching, 0);
        EXPECT_NE(wait.GetDlgItemText(CPicAufWart::IDC_TEXT).find("has not been found"), std::string::npos);
        // OK stays usable as long as there are orders at all, even when none belongs to the
        // patient.
        EXPECT_TRUE(wait.GetDlgItem(platform::IDOK)->IsWindowEnabled());
        // The new order is added behind the old ones; the next tick must count the file again
        // rather than rely on the count made on opening.
        kvtest::WriteFileBytes(OrderFile(), kvtest::ReadFileBytes(OrderFile()) + Order("Doe", "Anna", "05.03.1948"));
        Tick(wait, orders::kPictureWaitTimer);
    });
    EXPECT_EQ(result, 0);
}

TEST_F(OrderWaitTest, WithoutOrdersOkIsOffAndTheButtonsEndTheWait) {
    WriteSelection("NACHNAME=Doe\nVORNAME=Anna\n");
    for (int id : {platform::IDOK, platform::IDCANCEL}) {
        CPicAufWart wait;
        const int result = RunModal(wait, [&] {
            EXPECT_NE(wait.GetDlgItemText(CPicAufWart::IDC_TEXT).find("no orders in the work lists"), std::string::npos);
            EXPECT_FALSE(wait.GetDlgItem(platform::IDOK)->IsWindowEnabled());
            Tick(wait, orders::kPictureWaitTimer);  // still nothing
            // OK is off without orders, so it is switched on by hand to reach its result 1. Cancel
            // gives -1.
            if (id == platform::IDOK) wait.GetDlgItem(platform::IDOK)->EnableWindow(true);
            Press(wait, id);
        });
        EXPECT_EQ(result, id == platform::IDOK ? 1 : -1);
    }
}

TEST_F(OrderWaitTest, AnImageNameThatIsNotPlainIsDroppedWithAProtocolLine) {
    // The last name holds the control character 0x01, which the protocol writes as the four
    // characters \x01; the search must look for that form.
    const struct {
        const char* name;
        bool kept;
        const char* logged = nullptr;  // as the protocol writes it, where not the name
    } cases[] = {{"img0001.tif", true}, {"../kolvanto.ini", false}, {"sub/img.tif", false},
                 {"sub\\img.tif", false}, {"..", false}, {"img\x01.tif", false, "img\\x01.tif"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSelection(std::string("NACHNAME=Doe\nBILD=") + c.name + "\n");
        orders::PictureSelection s;
        // Only the image name is dropped. The selection itself remains valid, so the wait can go
        // on with the patient's names.
        ASSERT_TRUE(orders::ReadPictureSelection(&s));
        EXPECT_STREQ(s.imageName, c.kept ? c.name : "");
        // Both directions are checked: a dropped name must be in the protocol, a kept one must
        // not.
        EXPECT_EQ(Protocol().find(c.logged ? c.logged : c.name) != std::string::npos, !c.kept);
    }
}

// ---- the worklist info window ----

class InfoWindowTest : public OrderWaitTest {
protected:
    void SetUp() override {
        OrderWaitTest::SetUp();
        shell::ResetToolWindows();
        shell::OperatingMode = shell::kModeXray;  // the X-ray orders: "rntapath", else "aufnpath"
    }
    void TearDown() override {
        // A test may stop at a failed ASSERT with its window open. It is destroyed here, before
        // the base class restores the settings and services.
        shell::DestroyAllToolWindows();
        shell::ResetToolWindows();
        OrderWaitTest::TearDown();
    }
};

TEST_F(InfoWindowTest, RowsFollowTheOrderFileAtEachTick) {
    kvtest::WriteFileBytes(OrderFile(), Order("Doe", "Anna", "05.03.1948"));
    // The first toggle opens the window and the second closes it. WorklistInfoWindow returns the
    // same object in both states, so info can still be asked after closing.
    ToggleWorklistInfoWindow();
    CAuftinfo& info = WorklistInfoWindow();
    ASSERT_TRUE(info.GetSafeHwnd());
    EXPECT_TRUE(info.TimerRunning());
    ASSERT_EQ(Rows(info, CAuftinfo::IDC_ORDERS).size(), 1u);
    EXPECT_NE(Rows(info, CAuftinfo::IDC_ORDERS)[0].find("Doe"), std::string::npos);

    // The tags in the name check that the list does not treat it as markup.
    kvtest::WriteFileBytes(OrderFile(), kvtest::ReadFileBytes(OrderFile()) + Order("<b>Roe</b>", "Ben", "01.02.1960"));
    Tick(info, orders::kInfoWindowTimer);
    ASSERT_EQ(Rows(info, CAuftinfo::IDC_ORDERS).size(), 2u);
    EXPECT_NE(Rows(info, CAuftinfo::IDC_ORDERS)[1].find("<b>Roe</b>"), std::string::npos);  // as written

    // The file now holds fewer orders than the list has rows, so a tick must remove rows as well
    // as add them.
    kvtest::WriteFileBytes(OrderFile(), Order("<b>Roe</b>", "Ben", "01.02.1960"));  // the first was taken
    Tick(info, orders::kInfoWindowTimer);
    EXPECT_EQ(Rows(info, CAuftinfo::IDC_ORDERS).size(), 1u);
    EXPECT_TRUE(info.TimerRunning());

    ToggleWorklistInfoWindow();
    EXPECT_FALSE(info.GetSafeHwnd());
    EXPECT_FALSE(info.TimerRunning());
    EXPECT_FALSE(shell::ToolWindowShown(kWorklistInfoClass));
}

// Names and order texts the order file's code page cannot hold are shown as the RIS sent them (kept
// beside the file), in both language versions; texts the file holds are shown as they stand there.
TEST_F(InfoWindowTest, RowsShowTheNamesAsTheRisSentThem) {
    for (const bool german : {false, true}) {
        shell::GermanVersion = german;
        SCOPED_TRACE(german ? "German" : "English");
        std::string orders, kept;
        int i = 0;
        for (const kvtest::SentName& n : kvtest::SentNames()) {
            std::string code = "P";
            code += std::to_string(++i);
            // HeldOem gives the form the order file can hold. The order file gets this form, while
            // wlnames.txt carries the sent one beside it.
            const std::string surname = kvtest::HeldOem(n.surname), firstName = kvtest::HeldOem(n.firstName);
            orders += "[PATDAT]\nKURZ=" + code + "\nNACHNAME=" + surname + "\nVORNAME=" + firstName +
                      "\nGEBURTSDATUM=05.03.1948\nAUFTRAG=" + kvtest::HeldOem(n.order) + "\n";
            // One line per order, separated by tabs: the code, an empty field, the two names as
            // held, the name as sent and the order text as sent. The held names repeat what the
            // order file contains, so they must be built from the same values.
            kept += code + "\t\t" + surname + "\t" + firstName + "\t" + kvtest::CarriedName(n) + "\t" + n.order + "\n";
        }
        // Doe gets no line in wlnames.txt, so this row must come from the order file alone.
        orders += Order("Doe", "Anna", "05.03.1948");
        kvtest::WriteFileBytes(OrderFile(), orders);
        kvtest::WriteFileBytes(root / "orders/wlnames.txt", kept);
        ToggleWorklistInfoWindow();
        CAuftinfo& info = WorklistInfoWindow();
        platform::ui::ListControl list(info.GetDlgItem(CAuftinfo::IDC_ORDERS));
        ASSERT_EQ(list.ItemCount(), static_cast<int>(kvtest::SentNames().size()) + 1);
        for (std::size_t k = 0; k < kvtest::SentNames().size(); ++k) {
            const kvtest::SentName& n = kvtest::SentNames()[k];
            const std::string row = list.ItemTextUtf8(static_cast<int>(k), 0);
            EXPECT_NE(row.find(std::string(n.surname) + ", " + n.firstName + ", "), std::string::npos)
                << n.language << ": " << row;
            // Takes the end of the row, where the order text stands. The min keeps the start from
            // going below 0 when the row is shorter than the text; the comparison then fails
            // instead of substr throwing.
            EXPECT_EQ(row.substr(row.size() - std::min(row.size(), std::strlen(n.order))), n.order)
                << n.language << ": " << row;
        }
        EXPECT_NE(list.ItemTextUtf8(list.ItemCount() - 1, 0).find("Doe, Anna, "), std::string::npos);
        // Closes the window, so the next round opens it anew in the other language.
        ToggleWorklistInfoWindow();
    }
    // Neither SetUp nor TearDown of the two fixtures above handles this switch, so it is put back
    // here.
    shell::GermanVersion = false;
}

TEST_F(InfoWindowTest, AnUnreachableFolderLeavesTheListEmptyAndKeepsTicking) {
    // In X-ray mode the order file is looked for in rntaPath first, so this folder is the one to
    // make unreachable.
    std::strcpy(shell::Folders.rntaPath, (root / "gone").c_str());
    ToggleWorklistInfoWindow();
    CAuftinfo& info = WorklistInfoWindow();
    EXPECT_TRUE(Rows(info, CAuftinfo::IDC_ORDERS).empty());
    // Opening the window has already read the file once; its sleeps must not be counted with those
    // of the tick.
    platform::ResetSleepCount();
    Tick(info, orders::kInfoWindowTimer);
    // A sleep lies between two attempts and none follows the last, so five attempts make four
    // sleeps.
    EXPECT_EQ(platform::SleepCount(), 4u);  // five attempts
    EXPECT_TRUE(Rows(info, CAuftinfo::IDC_ORDERS).empty());
    EXPECT_TRUE(info.TimerRunning());
}

TEST_F(InfoWindowTest, ItSitsInTheBottomRightCorner) {
    kvtest::WriteFileBytes(OrderFile(), Order("Doe", "Anna", "05.03.1948") + Order("Roe", "Ben", "01.02.1960", "Knee"));
    ToggleWorklistInfoWindow();
    CAuftinfo& info = WorklistInfoWindow();
    // Lets pending window events run, so the rectangle read next is the settled one.
    kvtest::RunEventsFor(30);
    platform::CRect r;
    info.GetWindowRect(&r);
    const int right = platform::GetSystemMetrics(platform::SM_CXFULLSCREEN);
    const int bottom = platform::GetSystemMetrics(platform::SM_CYFULLSCREEN);
    // How far the window may stay off the corner: two dialog frames, one caption and one pixel.
    // With a frame of 3 and a caption of 19 this makes 2 * 3 + 19 + 1 = 26 pixels.
    const int slack = 2 * platform::GetSystemMetrics(platform::SM_CXDLGFRAME) +
                      platform::GetSystemMetrics(platform::SM_CYCAPTION) + 1;
    // The window must not reach beyond the screen area at all; the slack applies inwards only.
    EXPECT_LE(r.right, right);
    EXPECT_LE(r.bottom, bottom);
    EXPECT_GE(r.right, right - slack);
    EXPECT_GE(r.bottom, bottom - slack);
    // The picture is made only on request. The grabbed window is painted at its real place on a
    // blank screen, so the corner can be judged by eye.
    if (const char* shot = std::getenv("KV_SCREENSHOT_DIR")) {
        QImage screen(right, bottom, QImage::Format_RGB32);
        screen.fill(QColor(58, 110, 165));
        QPainter p(&screen);
        p.drawPixmap(r.left, r.top, info.GetWidget()->grab());
        // Ends the painting before the image is saved; an active painter would still be holding
        // it.
        p.end();
        screen.save(QString::fromLocal8Bit(shot) + "/worklist_info_corner.png");
    }
}

// Stands in for the main frame: records the commands it gets.
class FrameStandIn : public CDialog {
public:
    FrameStandIn() : CDialog(299) {}
    std::vector<unsigned> commands;

protected:
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM) override {
        // The low word of wParam is the command id; the high word carries the notification code.
        commands.push_back(platform::LOWORD(wParam));
        // Reports the command as handled, so the base class does nothing more with it.
        return true;
    }
};

TEST_F(InfoWindowTest, TheCloseBoxAsksTheMainFrame) {
    platform::ui::CWinApp application{"KOLVANTO"};
    FrameStandIn frame;
    ASSERT_TRUE(frame.Create());
    application.m_pMainWnd = &frame;
    // Command 1581 is expected with multiOrder 1 in 3/2, 3/3 and 6/4. The other rows each break
    // one of these conditions and get 1580: 3/2 without multiOrder, 3/5 and 3/1 by the sub mode,
    // 0/2 by the mode.
    const struct {
        int mode, subMode, multiOrder;
        unsigned command;
    } cases[] = {{3, 2, 1, 1581}, {6, 4, 1, 1581}, {3, 3, 1, 1581}, {3, 2, 0, 1580},
                 {3, 5, 1, 1580}, {0, 2, 1, 1580}, {3, 1, 1, 1580}};
    ToggleWorklistInfoWindow();
    CAuftinfo& info = WorklistInfoWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.subMode << " multi " << c.multiOrder);
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        shell::RemoteNodes.multiOrder = c.multiOrder;
        frame.commands.clear();
        info.SendMessage(platform::WM_CLOSE);
        // The command need not have reached the frame when SendMessage returns, so the test lets
        // events run until it does.
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !frame.commands.empty(); }));
        // Compares the whole list, so a second command sent along with the right one would fail
        // too.
        EXPECT_EQ(frame.commands, std::vector<unsigned>{c.command});
        EXPECT_TRUE(info.GetSafeHwnd());  // it never closes itself
    }
    shell::DestroyAllToolWindows();
    // The frame is a local object; the application must not keep its address once it is gone.
    application.m_pMainWnd = nullptr;
    frame.DestroyWindow();
}

// ---- the further-images question ----

TEST_F(OrderWaitTest, TheQuestionShowsOrderPracticeAndEarlierImagesAsPlainText) {
    // The order text of the patient asked about, not that of the order taken last.
    std::strcpy(context::CurrentOrderText, "Knee of another patient");
    std::strcpy(context::SavedPatientContext.order, "Thorax <i>pa</i>");
    std::strcpy(context::PatientContext.practiceId, "PR\x94<b>");  // OEM o-umlaut
    shell::AddPatientImage("img0001.tif");
    shell::AddPatientImage("img0002.tif");
    CMorePatPic q;
    q.question = "Another image of the same patient?";
    ASSERT_TRUE(q.Create(CMorePatPic::IDD));
    EXPECT_EQ(q.GetDlgItemText(CMorePatPic::IDC_QUESTION), q.question);
    EXPECT_EQ(q.GetDlgItemText(CMorePatPic::IDC_ORDER_TEXT), "Thorax <i>pa</i>");
    // The byte 0x94 is turned from the OEM code page into 0xf6 of the dialog's code page, and the
    // brackets are added by the dialog.
    EXPECT_EQ(q.GetDlgItemText(CMorePatPic::IDC_PRACTICE), "[PR\xf6<b>]");
    auto* practice = qobject_cast<QLabel*>(q.GetDlgItem(CMorePatPic::IDC_PRACTICE)->GetWidget());
    ASSERT_TRUE(practice);
    // With automatic format detection the label could take "<b>" for markup and swallow it.
    EXPECT_EQ(practice->textFormat(), Qt::PlainText);
    EXPECT_EQ(Rows(q, CMorePatPic::IDC_IMAGES), (std::vector<std::string>{"img0001.tif", "img0002.tif"}));
    EXPECT_TRUE(Present(q, CMorePatPic::IDC_PREVIOUS));
    q.DestroyWindow();

    // An order text the order file's code page could not hold, as the RIS sent it.
    std::strcpy(context::SavedPatientContext.orderUtf8, "Rentgen hrudn\u00EDku \u2013 kontrola \u0159");
    // The held form is made from the UTF-8 text, so both fields describe the same order. The
    // dialog must prefer orderUtf8, since the held form has lost characters.
    std::strcpy(context::SavedPatientContext.order, kvtest::HeldOem(context::SavedPatientContext.orderUtf8).c_str());
    CMorePatPic sent;
    ASSERT_TRUE(sent.Create(CMorePatPic::IDD));
    EXPECT_EQ(sent.GetDlgItem(CMorePatPic::IDC_ORDER_TEXT)->GetWindowTextUtf8(), context::SavedPatientContext.orderUtf8);
    sent.DestroyWindow();

    // A question that names the patient as typed (UTF-8).
    CMorePatPic typed;
    // Only the UTF-8 question is set here; question stays empty, so the text shown must come from
    // this one.
    typed.questionUtf8 = "Accept another image on a patient ?\n\n    Dvo\u0159\u00E1k, Simon";
    ASSERT_TRUE(typed.Create(CMorePatPic::IDD));
    EXPECT_EQ(typed.GetDlgItem(CMorePatPic::IDC_QUESTION)->GetWindowTextUtf8(), typed.questionUtf8);
    typed.DestroyWindow();

    shell::Modes.firstRoent = 1;
    CMorePatPic first;
    ASSERT_TRUE(first.Create(CMorePatPic::IDD));
    // With firstRoent set the Prev button is left out, while the two answers remain.
    EXPECT_FALSE(Present(first, CMorePatPic::IDC_PREVIOUS));
    EXPECT_TRUE(Present(first, platform::IDYES));
    EXPECT_TRUE(Present(first, platform::IDNO));
    first.DestroyWindow();
    // The fixture's TearDown does not clear the saved patient, so the order texts set above would
    // reach later tests.
    context::ClearSavedPatientContext();
}

TEST_F(OrderWaitTest, YesAndNoAnswer) {
    for (int id : {platform::IDYES, platform::IDNO}) {
        CMorePatPic q;
        // The result is the id of the button itself, unlike the waits, which return codes of their
        // own.
        EXPECT_EQ(RunModal(q, [&] { Press(q, id); }), id);
    }
    CMorePatPic closed;
    EXPECT_EQ(RunModal(closed, [&] { closed.SendMessage(platform::WM_CLOSE); }), platform::IDNO);
}

TEST_F(OrderWaitTest, PrevPutsTheOrderBackAtTheEnd) {
    const std::string waiting = Order("Roe", "Ben", "01.02.1960");
    kvtest::WriteFileBytes(OrderFile(), waiting);
    // Stands for an order taken from the file earlier; Prev has nothing else to put back.
    orders::PutOrderValue(&orders::TakenOrder, orders::kOrderNachname, "Doe");
    orders::PutOrderValue(&orders::TakenOrder, orders::kOrderAuftrag, "Knee");
    CMorePatPic q;
    // Prev ends the question like No, so the caller does not go on to another image of this
    // patient.
    EXPECT_EQ(RunModal(q, [&] { Press(q, CMorePatPic::IDC_PREVIOUS); }), platform::IDNO);
    const std::string file = kvtest::ReadFileBytes(OrderFile());
    // The order that was waiting must still stand at the start of the file, byte for byte.
    EXPECT_EQ(file.compare(0, waiting.size(), waiting), 0);
    const std::size_t back = file.find("NACHNAME=Doe");
    ASSERT_NE(back, std::string::npos);
    // Greater rather than equal, since the block line comes before the surname in the order put
    // back.
    EXPECT_GT(back, waiting.size());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(OrderWaitTest, AFailedPrevKeepsTheQuestionOpen) {
    std::strcpy(shell::Folders.aufnPath, (root / "gone").c_str());  // the order cannot be written
    orders::PutOrderValue(&orders::TakenOrder, orders::kOrderNachname, "Doe");
    // Answers are used up in order: Retry leads to a second attempt, which fails as well, and
    // Cancel then ends the attempts.
    boxes.Answer({platform::IDRETRY, platform::IDCANCEL});
    CMorePatPic q;
    const int result = RunModal(q, [&] {
        Press(q, CMorePatPic::IDC_PREVIOUS);
        EXPECT_EQ(boxes.Boxes().size(), 2u);  // tried again once, then left to the user
        // The result Yes below proves that the question was still open and able to answer after
        // the failed Prev.
        Press(q, platform::IDYES);
    });
    EXPECT_EQ(result, platform::IDYES);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_NE(boxes.Boxes()[0].text.find("11620"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].type & platform::MB_TYPEMASK, unsigned(platform::MB_RETRYCANCEL));
}

TEST_F(OrderWaitTest, TheWaitReadsWell) {
    const char* shot = std::getenv("KV_SCREENSHOT_DIR");
    // The test's purpose is the picture, so without a folder for it the run is reported as skipped
    // rather than passed.
    if (!shot) GTEST_SKIP() << "set KV_SCREENSHOT_DIR for a picture of the X-ray wait";
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    CRntWart wait;
    ASSERT_TRUE(wait.Create(CRntWart::IDD));
    kvtest::RunEventsFor(30);
    wait.GetWidget()->grab().save(QString::fromLocal8Bit(shot) + "/order_wait.png");
    wait.DestroyWindow();
}

}  // namespace
