// Command and update handler tables, the route along which they are looked up, and the
// disable rule; first with stub targets, then through a real main frame, child frame, view,
// document and application.
#include <gtest/gtest.h>

#include <QMenu>
#include <string>
#include <vector>

#include "platform/cmd_target.h"
#include "platform/document.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "platform/ui/message_dispatch.h"
#include "platform/ui/view.h"

using namespace platform;
using namespace platform::ui;

namespace {

// A target whose table is made at run time: commands log their target's name, updates set
// the given enable state.
class StubTarget : public CCmdTarget {
public:
    // The base table is linked first, then the entries made here. The handlers keep the raw log
    // pointer, so the log must outlive the target; the tests declare it before the stubs for that
    // reason.
    StubTarget(std::string name, std::vector<std::string>* log, std::vector<UINT> commands,
               std::vector<std::pair<UINT, bool>> updates)
        : map_(&CCmdTarget::Map(), Entries(name, log, commands, updates)) {}
    // Hands out the member table, not a static one, so stubs of the same class can answer
    // different ids in one test.
    const MessageMap* GetMessageMap() const override { return &map_; }

private:
    // Static because it runs in the member initializer, before map_ exists. It touches nothing of
    // the object.
    static std::vector<MessageMapEntry> Entries(const std::string& name, std::vector<std::string>* log,
                                                const std::vector<UINT>& commands,
                                                const std::vector<std::pair<UINT, bool>>& updates) {
        std::vector<MessageMapEntry> e;
        // The id stands twice, as both ends of a range of one. The name is captured by value,
        // since the constructor's argument is gone when the handler runs; a command 1 on "view"
        // logs "view:1".
        for (UINT id : commands)
            e.push_back({0, id, id, [name, log](CCmdTarget&, UINT i) { log->push_back(name + ":" + std::to_string(i)); }, {}});
        // Here the command slot is empty and only the update slot is filled, so an id listed just
        // in updates has a say in the state but cannot be run.
        for (auto [id, enable] : updates)
            e.push_back({0, id, id, {}, [enable](CCmdTarget&, CCmdUI& ui) { ui.Enable(enable); }});
        return e;
    }
    MessageMap map_;
};

// Each id from 1 to 5 makes its first appearance one target further along, so every place on the
// route is tried both as the winner and, for later ids, as a target to pass over. Id 2 is unknown
// to the view and known to doc, child and main: only "doc:2" may appear.
TEST(CommandRouteTest, FirstCommandHandlerOnTheRouteWins) {
    std::vector<std::string> log;
    StubTarget view("view", &log, {1}, {});
    StubTarget doc("doc", &log, {1, 2}, {});
    StubTarget child("child", &log, {1, 2, 3}, {});
    StubTarget main("main", &log, {2, 3, 4}, {});
    StubTarget app("app", &log, {3, 4, 5}, {});
    const std::vector<CCmdTarget*> route{&view, &doc, &child, &main, &app};
    struct Case {
        UINT id;
        bool handled;
        const char* by;
    };
    const Case cases[] = {{1, true, "view:1"}, {2, true, "doc:2"}, {3, true, "child:3"},
                          {4, true, "main:4"}, {5, true, "app:5"},  {6, false, ""}};
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(RouteCommand(route, c.id), c.handled) << c.id;
        // Comparing the whole log, not just its first entry, also shows that no later target ran
        // and that the winner ran once.
        EXPECT_EQ(log, c.handled ? std::vector<std::string>{c.by} : std::vector<std::string>{}) << c.id;
    }
    // Missing targets (no active view or document) are skipped.
    log.clear();
    // With the first two places null, id 1 falls to the child, although the view and document
    // stubs would have taken it earlier.
    const std::vector<CCmdTarget*> partial{nullptr, nullptr, &child, &main, &app};
    EXPECT_TRUE(RouteCommand(partial, 1));
    EXPECT_EQ(log, std::vector<std::string>{"child:1"});
}

// Two results are checked apart: whether an update handler ran, which RouteUpdate returns, and the
// state left in the CCmdUI. Id 10 shows the difference: no update handler ran, yet it ends enabled
// because the view has a command for it.
TEST(CommandRouteTest, UpdateHandlersAndTheDisableRule) {
    std::vector<std::string> log;
    StubTarget view("view", &log, {10}, {{11, false}});
    StubTarget doc("doc", &log, {}, {{11, true}, {12, true}});
    // The application also has a command for 11. The view's update handler has already disabled
    // that id, and the command handler must not enable it again.
    StubTarget app("app", &log, {13, 11}, {});
    const std::vector<CCmdTarget*> route{&view, &doc, &app};
    struct Case {
        UINT id;
        bool elsewhere;  // an OnCommand arm handles it
        bool handlerRan;
        bool enabled;
    };
    const Case cases[] = {
        {10, false, false, true},  // a command handler on the route enables it
        {11, false, true, false},  // the first update handler decides (the view's, not the doc's)
        {12, false, true, true},   // an update handler without a command handler
        {13, false, false, true},  // the application's command handler counts too
        {14, false, false, false}, // nothing on the route: disabled
        {14, true, false, true},   // an OnCommand arm counts as handled
    };
    for (const Case& c : cases) {
        // A new object for each case, so the state set for one id cannot leak into the next.
        CCmdUI ui(c.id);
        EXPECT_EQ(RouteUpdate(route, ui, c.elsewhere), c.handlerRan) << c.id;
        EXPECT_EQ(ui.IsEnabled(), c.enabled) << c.id << " elsewhere " << c.elsewhere;
    }
    EXPECT_TRUE(log.empty());  // updates never run commands
}

// Typed tables: a derived table is searched before its base; ranges and notification codes.
class BaseTarget : public CCmdTarget {
public:
    const MessageMap* GetMessageMap() const override { return &Map(); }
    // The function-local static is built on the first call and lives until the program ends, so
    // the pointers that derived tables and GetMessageMap hand on stay valid.
    static const MessageMap& Map() {
        static const MessageMap map(&CCmdTarget::Map(), {
                                                            ON_COMMAND(100, &BaseTarget::OnBase100),
                                                            ON_COMMAND(101, &BaseTarget::OnBase101),
                                                            ON_COMMAND_RANGE(200, 209, &BaseTarget::OnRange),
                                                        });
        return map;
    }
    void OnBase100() { log.push_back("base100"); }
    void OnBase101() { log.push_back("base101"); }
    void OnRange(UINT id) { log.push_back("range" + std::to_string(id)); }
    // Derived handlers write into this same log, which lets one comparison show the order across
    // both classes.
    std::vector<std::string> log;
};

class DerivedTarget : public BaseTarget {
public:
    // Without this override the search would start at the base table, and command 100 would reach
    // OnBase100 instead of OnDerived100.
    const MessageMap* GetMessageMap() const override { return &Map(); }
    static const MessageMap& Map() {
        // Id 300 appears twice and is told apart by its notification code alone; id 100 appears as
        // a command and as an update, which are looked up separately.
        static const MessageMap map(&BaseTarget::Map(), {
                                                            ON_COMMAND(100, &DerivedTarget::OnDerived100),
                                                            ON_EN_CHANGE(300, &DerivedTarget::OnEdit),
                                                            ON_BN_CLICKED(300, &DerivedTarget::OnClick),
                                                            ON_UPDATE_COMMAND_UI(100, &DerivedTarget::OnUpdate100),
                                                        });
        return map;
    }
    void OnDerived100() { log.push_back("derived100"); }
    void OnEdit() { log.push_back("edit300"); }
    void OnClick() { log.push_back("click300"); }
    void OnUpdate100(CCmdUI* ui) { ui->SetCheck(1); }
};

TEST(CommandRouteTest, TypedTablesSearchDerivedThenBase) {
    DerivedTarget t;
    EXPECT_TRUE(t.OnCmdMsg(100, 0));
    EXPECT_TRUE(t.OnCmdMsg(101, 0));
    EXPECT_TRUE(t.OnCmdMsg(205, 0));
    // The range 200 to 209 includes both ends, so 210 is the first id outside it.
    EXPECT_FALSE(t.OnCmdMsg(210, 0));
    EXPECT_TRUE(t.OnCmdMsg(300, EN_CHANGE));
    EXPECT_TRUE(t.OnCmdMsg(300, BN_CLICKED));
    EXPECT_FALSE(t.OnCmdMsg(301, BN_CLICKED));
    // The two refused calls, 210 and 301, leave no trace, and 100 ran the derived handler without
    // the base one. The extra parentheses keep the macro from splitting the braced list at its
    // commas.
    EXPECT_EQ(t.log, (std::vector<std::string>{"derived100", "base101", "range205", "edit300", "click300"}));
    CCmdUI ui(100);
    EXPECT_TRUE(t.OnUpdateCmdMsg(&ui));
    EXPECT_EQ(ui.Checked(), 1);
}

// ---- the real route: main frame OnCommand, active view, its document, child frame, main
// frame's table, application ----

std::vector<std::string> routeLog;

// The first five values must stay consecutive and in this order, because the tables below cover
// them with ranges that start at kAll: the document's ends at 40002, the child's at 40003, the
// main frame's at 40004 and the application's at 40005.
enum : UINT {
    kAll = 40001,       // view, doc, child, main, app
    kDocUp = 40002,     // doc, child, main, app
    kChildUp = 40003,   // child, main, app
    kMainUp = 40004,    // main, app
    kAppOnly = 40005,   // app
    kNobody = 40006,
    kViewOff = 40007,   // the view's update handler disables it; the app handles it
    kArm = 40010,       // an arm of the main frame's OnCommand
    kArmThenBase = 40011,
};

class RouteApp : public CWinApp {
public:
    const MessageMap* GetMessageMap() const override { return &Map(); }
    static const MessageMap& Map() {
        // The application has a command for kViewOff on purpose: it would enable the item if the
        // view's update handler were passed over.
        static const MessageMap map(&CWinApp::Map(), {ON_COMMAND_RANGE(kAll, kAppOnly, &RouteApp::On),
                                                      ON_COMMAND(kViewOff, &RouteApp::OnViewOff),
                                                      ON_COMMAND(kArmThenBase, &RouteApp::OnArmThenBase)});
        return map;
    }
    void On(UINT id) { routeLog.push_back("app:" + std::to_string(id)); }
    void OnViewOff() { routeLog.push_back("app:viewoff"); }
    void OnArmThenBase() { routeLog.push_back("app:armthenbase"); }
};

class RouteDoc : public CDocument {
public:
    const MessageMap* GetMessageMap() const override { return &Map(); }
    static const MessageMap& Map() {
        static const MessageMap map(&CCmdTarget::Map(), {ON_COMMAND_RANGE(kAll, kDocUp, &RouteDoc::On)});
        return map;
    }
    void On(UINT id) { routeLog.push_back("doc:" + std::to_string(id)); }
};

// Only kAll is a command here. For kViewOff the view sets the state but has no handler to run it.
class RouteView : public CView {
public:
    const MessageMap* GetMessageMap() const override { return &Map(); }
    static const MessageMap& Map() {
        static const MessageMap map(&CCmdTarget::Map(), {ON_COMMAND(kAll, &RouteView::OnAll),
                                                         ON_UPDATE_COMMAND_UI(kViewOff, &RouteView::OnUpdateViewOff)});
        return map;
    }
    void OnAll() { routeLog.push_back("view:" + std::to_string(kAll)); }
    void OnUpdateViewOff(CCmdUI* ui) { ui->Enable(false); }
};

class RouteChild : public CMDIChildWnd {
public:
    const MessageMap* GetMessageMap() const override { return &Map(); }
    static const MessageMap& Map() {
        static const MessageMap map(&CCmdTarget::Map(), {ON_COMMAND_RANGE(kAll, kChildUp, &RouteChild::On)});
        return map;
    }
    void On(UINT id) { routeLog.push_back("child:" + std::to_string(id)); }
};

// Takes commands in two ways: through the arms of OnCommand, which see a command before any table,
// and through its own table, which is reached later on the route.
class RouteMain : public CMDIFrameWnd {
public:
    const MessageMap* GetMessageMap() const override { return &Map(); }
    static const MessageMap& Map() {
        static const MessageMap map(&CCmdTarget::Map(), {ON_COMMAND_RANGE(kAll, kMainUp, &RouteMain::On)});
        return map;
    }
    void On(UINT id) { routeLog.push_back("main:" + std::to_string(id)); }
    // Must name the same ids as the arms in OnCommand. No table has an entry for kArm, so this
    // answer is what lets the update rule treat it as handled.
    bool IsOnCommandId(UINT id) const override { return id == kArm || id == kArmThenBase; }

    std::vector<std::pair<unsigned, std::string>> arms;  // HIWORD, lParam text

protected:
    bool OnCommand(WPARAM wParam, LPARAM lParam) override {
        switch (LOWORD(wParam)) {
            case kArm:
                // The text is copied into a string at once, so the record does not depend on the
                // sender's buffer after the call. A null lParam becomes an empty text, as a string
                // cannot be built from a null pointer.
                arms.emplace_back(HIWORD(wParam), lParam ? reinterpret_cast<const char*>(lParam) : "");
                return false;
            case kArmThenBase:
                arms.emplace_back(HIWORD(wParam), "");
                // The arm records first and then lets the base class route the command, so the
                // application's handler runs as well; kArm returns without that call and the
                // tables are not asked.
                return CMDIFrameWnd::OnCommand(wParam, lParam);
            default:
                return CMDIFrameWnd::OnCommand(wParam, lParam);
        }
    }
};

// Builds the full set of objects that the route runs through. A fatal failure in SetUp skips the
// test body but not TearDown, which therefore checks for a main window before destroying it.
class GuiRouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is a global shared by all tests here, so what an earlier test left must go.
        routeLog.clear();
        // The template has to be registered before OpenDocumentFile, which takes from it the
        // document, child frame and view classes to create.
        app_.AddDocTemplate(new CMultiDocTemplate(1, RuntimeClass<RouteDoc>(), RuntimeClass<RouteChild>(),
                                                  RuntimeClass<RouteView>()));
        main_ = new RouteMain;
        ASSERT_TRUE(main_->LoadFrame(1));
        app_.m_pMainWnd = main_;
        main_->ShowWindow(SW_SHOW);
        // A null path asks for a new, empty document. Without it there would be no active view or
        // document, and the route would start further along.
        ASSERT_NE(app_.OpenDocumentFile(nullptr), nullptr);
    }
    void TearDown() override {
        if (app_.m_pMainWnd) app_.m_pMainWnd->DestroyWindow();
        kvtest::FlushDeletes();
    }
    // SendMessage returns after the command has been handled, so a test can read the log straight
    // away. The id travels in the low word and the notification code in the high word.
    LRESULT Command(UINT id, UINT code = 0, LPARAM lParam = 0) {
        return main_->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), lParam);
    }

    RouteApp app_;
    RouteMain* main_ = nullptr;
};

// The result is 1 for a handled command and 0 when the route ends without a handler, as for
// kNobody.
TEST_F(GuiRouteTest, CommandsFollowViewDocumentChildMainApplication) {
    const std::pair<UINT, std::string> cases[] = {
        {kAll, "view:40001"},     {kDocUp, "doc:40002"},     {kChildUp, "child:40003"},
        {kMainUp, "main:40004"},  {kAppOnly, "app:40005"},
    };
    for (const auto& [id, who] : cases) {
        routeLog.clear();
        EXPECT_EQ(Command(id), 1) << id;
        EXPECT_EQ(routeLog, std::vector<std::string>{who}) << id;
    }
    routeLog.clear();
    EXPECT_EQ(Command(kNobody), 0);
    EXPECT_TRUE(routeLog.empty());
}

// Three records are expected in arms: kArm with code 6, kArmThenBase, then the posted kArm with
// code 7, at index 2.
TEST_F(GuiRouteTest, OnCommandRunsFirstAndCarriesCodeAndLParam) {
    // An arm that ends the routing: nothing else runs.
    Command(kArm, 6);
    // An arm that passes on afterwards: the application's handler runs too.
    Command(kArmThenBase);
    EXPECT_EQ(routeLog, std::vector<std::string>{"app:armthenbase"});
    // A posted command with a path carried by value.
    {
        std::string path = "C:/kolvanto/tomoin/img0001.stoe";
        ASSERT_TRUE(PostMessageWithText(main_->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(kArm, 7), path));
        path.assign(path.size(), 'x');  // the sender's buffer changes; the carried copy does not
    }
    // The posted command arrives only once messages are processed. The ASSERT also guards the
    // access to arms[2] below.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return main_->arms.size() == 3; }));
    EXPECT_EQ(main_->arms[0], (std::pair<unsigned, std::string>{6, ""}));
    EXPECT_EQ(main_->arms[2], (std::pair<unsigned, std::string>{7, "C:/kolvanto/tomoin/img0001.stoe"}));
    // A code without a control handle is a plain command for the tables.
    routeLog.clear();
    // The code 6 is not the 0 of a plain command, but lParam is 0, so the document's range entry
    // still matches.
    Command(kDocUp, 6);
    EXPECT_EQ(routeLog, std::vector<std::string>{"doc:40002"});
}

// Covers the ways to a state: a command in a table (kAll, kAppOnly), nothing at all (kNobody), an
// update handler that outranks a later command (kViewOff) and an OnCommand arm (kArm).
TEST_F(GuiRouteTest, UpdateRuleAlongTheRealRoute) {
    const std::pair<UINT, bool> cases[] = {
        {kAll, true}, {kAppOnly, true}, {kNobody, false}, {kViewOff, false}, {kArm, true},
    };
    for (const auto& [id, enabled] : cases) {
        CCmdUI ui(id);
        main_->UpdateCommandUI(ui);
        EXPECT_EQ(ui.IsEnabled(), enabled) << id;
    }
    EXPECT_TRUE(routeLog.empty());
}

TEST_F(GuiRouteTest, MenuShowsUpdateStateAndSendsTheCommand) {
    QMenu menu;
    menu.addAction("all")->setData(kAll);
    menu.addAction("nobody")->setData(kNobody);
    // Connect before the signals are emitted. The test then emits aboutToShow and triggered
    // itself, so no menu has to appear on the screen.
    ConnectMenuCommands(&menu, main_);
    emit menu.aboutToShow();
    EXPECT_TRUE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(menu.actions()[1]->isEnabled());
    emit menu.triggered(menu.actions()[0]);
    // The command may arrive after the signal returns, so the test waits for the log before
    // reading it.
    ASSERT_TRUE(kvtest::WaitUntil([] { return !routeLog.empty(); }));
    EXPECT_EQ(routeLog, std::vector<std::string>{"view:40001"});
}

}  // namespace
