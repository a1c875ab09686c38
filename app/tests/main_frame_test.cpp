// The main frame: its window class, bars, menus and window list, sizes, rectangle, the
// differences under a partner program, dropped files, the close rule and the command arms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QtTest/qtestspontaneevent.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/tests/main_frame_harness.h"
#include "app/ui/child_frame.h"
#include "app/ui/frame_pictures.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "base/message_text.h"
#include "context/tests/patient_fixture.h"
#include "controls/ui/gradient_menu.h"
#include "controls/ui/progress_dialog.h"
#include "dicom/dicom_startup.h"
#include "document/display_services.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_layout.h"
#include "shell/language.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/window_title.h"

using app::ui::CMainFrame;
using platform::CRect;
using platform::UINT;

namespace {

using kvtest::RunEventsFor;

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::StartMainFrameState(root_.Path());
        kvtest::AddImageTemplate<kvtest::TableImageDoc, kvtest::PlainView>(app_, 1);
    }
    void TearDown() override {
        Close();
        kvtest::EndMainFrameState();
    }
    void Start(const char* word) {
        const char* argv[] = {"kolvanto", word};
        shell::ParseCommandLine(word ? 2 : 1, argv);
        shell::EvaluateStartWord();
    }
    CMainFrame* Open() {
        Close();
        frame_ = kvtest::OpenMainFrame(app_, platform::SW_SHOW);
        return frame_;
    }
    void Close() {
        if (!frame_) return;
        kvtest::CloseMainFrame(app_, frame_);
        frame_ = nullptr;
    }
    std::vector<std::string> ItemTexts(const std::vector<controls::MenuItemData>& items) {
        std::vector<std::string> texts;
        for (const controls::MenuItemData& i : items) texts.push_back(i.separator ? "-" : i.text);
        return texts;
    }

    kvtest::TempFolder root_;
    platform::MessageBoxRecorder boxes_;
    platform::ui::CWinApp app_{"KOLVANTO"};
    CMainFrame* frame_ = nullptr;
};

}  // namespace

TEST_F(MainFrameTest, WindowClassFollowsTheStartWord) {
    struct Case {
        const char* word;
        const char* windowClass;
    };
    for (const Case& c : {Case{nullptr, "KOLVANTO MAIN"}, Case{"SROENT", "KOLVANTO RNTG"}, Case{"WDURCH", "KOLVANTO RNTG"},
                          Case{"SCTOMO", "KOLVANTO MAIN"}}) {
        shell::ResetStartState();
        Start(c.word);
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(frame_->GetWindowClassName(), c.windowClass);
        // Listed under that class to other processes, with the display name as title.
        EXPECT_EQ(platform::ipc::FindWindow(c.windowClass, "KOLVANTO"), frame_->GetSafeHwnd()) << c.windowClass;
        const char* other = std::string(c.windowClass) == "KOLVANTO MAIN" ? "KOLVANTO RNTG" : "KOLVANTO MAIN";
        EXPECT_EQ(platform::ipc::FindWindow(other, ""), 0u);
        Close();
    }
}

TEST_F(MainFrameTest, ConstructionResetsTheSharedStateAndAllocatesTheRecords) {
    shell::ProgramClosing = 1;
    shell::SemiScreenDivisor = 2;
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(shell::ProgramClosing, 0);
    EXPECT_EQ(shell::SemiScreenDivisor, 1);
    EXPECT_EQ(shell::FullScreenMode, 0);
    EXPECT_EQ(shell::SavedFrameStyle, 0x86C00000u);
    EXPECT_EQ(frame_->GetStyle(), 0x86F00000u);
    ASSERT_NE(shell::pVData, nullptr);
    ASSERT_NE(shell::pDData, nullptr);
    EXPECT_NE(shell::pVData->suffixList, nullptr);
    EXPECT_NE(shell::pDData->imageNames, nullptr);
    for (int i = 0; i < shell::kPartnerMessageCount; ++i) EXPECT_NE(shell::PartnerMessages[i], 0u);
    // The DICOM library's dictionary is there: no warning.
    EXPECT_TRUE(dicom::DicomDictionaryLoaded());
    EXPECT_TRUE(boxes_.Boxes().empty());
    Close();
    EXPECT_EQ(shell::pVData, nullptr);
    EXPECT_EQ(shell::ProgramClosing, 1);
}

TEST_F(MainFrameTest, MenuButtonsAndTheWindowListOfOpenDocuments) {
    ASSERT_NE(Open(), nullptr);
    controls::ui::CMyToolBar& bar = frame_->MenuBar();
    ASSERT_EQ(bar.GetCount(), 10);
    const char* titles[] = {"&File", "&Edit", "&Measuring", "F&ilter", "Ima&ge",
                            "&View", "&Window", "&Tools", "I&nfo", "&Settings"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(bar.GetItemID(i), 32973u + i);
        EXPECT_EQ(bar.Button(i).text, titles[i]);
    }
    // Without an open image the image menus are grey.
    frame_->UpdateBars();
    auto enabled = [&](UINT id) { return (bar.Button(bar.CommandToIndex(id)).state & controls::ui::TBSTATE_ENABLED) != 0; };
    for (UINT id : {32974u, 32975u, 32976u, 32977u, 32979u}) EXPECT_FALSE(enabled(id)) << id;
    for (UINT id : {32973u, 32978u, 32980u, 32981u, 32982u}) EXPECT_TRUE(enabled(id)) << id;

    for (const char* path : {"/images/a.img", "/images/b.img", "/images/c.img"})
        ASSERT_NE(app_.OpenDocumentFile(path), nullptr);
    ASSERT_EQ(shell::OpenDocumentTable.count, 3);
    // The check mark sits on the active window, whatever document the table last named current.
    frame_->SendMessage(platform::WM_COMMAND, 65281, 0);
    ASSERT_NE(frame_->GetActiveDocument(), nullptr);
    ASSERT_EQ(frame_->GetActiveDocument(), shell::OpenDocumentTable.docs[1]);
    shell::OpenDocumentTable.current = 2;
    frame_->UpdateBars();
    EXPECT_TRUE(enabled(32979));

    const auto items = frame_->PopupItems(32979);
    const controls::MenuData* windowMenu = controls::FindMenuResource(36);
    ASSERT_NE(windowMenu, nullptr);
    ASSERT_EQ(items.size(), windowMenu->items.size() + 4);
    std::vector<std::string> tail = ItemTexts(items);
    tail.erase(tail.begin(), tail.end() - 4);
    EXPECT_EQ(tail, (std::vector<std::string>{"-", "&1 a.img", "&2 b.img", "&3 c.img"}));
    EXPECT_EQ(items.back().id, 65282u);
    EXPECT_FALSE(items[items.size() - 3].state & controls::MF_CHECKED);
    EXPECT_TRUE(items[items.size() - 2].state & controls::MF_CHECKED);

    // Opened below its button: the window list's states come from the update handlers, and
    // choosing the first entry activates its window.
    std::vector<unsigned> states;
    int left = -1, top = -1;
    QTimer::singleShot(0, [&] {
        controls::ui::CGradientMenu* menu = controls::ui::CGradientMenu::Innermost();
        ASSERT_NE(menu, nullptr);
        for (const controls::MenuItemData& i : menu->Items())
            if (i.id >= 65280) states.push_back(i.state);
        left = menu->Window()->x();
        top = menu->Window()->y();
        menu->ActivateItem(static_cast<int>(menu->Items().size()) - 3);
    });
    frame_->SendMessage(platform::WM_COMMAND, 32979, 0);
    RunEventsFor(5);
    EXPECT_EQ(states, (std::vector<unsigned>{0, controls::MF_CHECKED, 0}));
    CRect button;
    bar.GetItemRect(bar.CommandToIndex(32979), &button);
    bar.ClientToScreen(&button);
    EXPECT_EQ(left, button.left);
    EXPECT_EQ(top, button.bottom - 1);
    ASSERT_NE(frame_->MDIGetActive(), nullptr);
    EXPECT_EQ(frame_->MDIGetActive()->GetWindowText(), "a.img");
    EXPECT_EQ(app::ui::MainStatusBar->StatusText(), "Ready...");

    // In the open menu the number keys choose their entries, as the desktop's window lists do.
    for (const auto& [key, title] : {std::pair{Qt::Key_3, "c.img"}, std::pair{Qt::Key_2, "b.img"}}) {
        bool open = false, leftOpen = false;
        QTimer::singleShot(0, [&, key = key] {
            controls::ui::CGradientMenu* menu = controls::ui::CGradientMenu::Innermost();
            ASSERT_NE(menu, nullptr);
            open = true;
            if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
                menu->Window()->grab().save(QString::fromStdString(std::string(dir) + "/window-list.png"));
            QTest::keyClick(menu->Window(), key);
            // A key the menu does not take leaves it open: closed here, so that the test goes on.
            QTimer::singleShot(200, [&] {
                if (controls::ui::CGradientMenu* still = controls::ui::CGradientMenu::Innermost()) {
                    leftOpen = true;
                    still->CloseMenuChain();
                }
            });
        });
        frame_->SendMessage(platform::WM_COMMAND, 32979, 0);
        RunEventsFor(400);
        EXPECT_TRUE(open);
        EXPECT_FALSE(leftOpen) << title;
        ASSERT_NE(frame_->MDIGetActive(), nullptr);
        EXPECT_EQ(frame_->MDIGetActive()->GetWindowText(), title);
    }
}

// The File menu of the X-ray and tomography modes offers what their images need: the DICOM
// send, the film of a series, the X-ray journal's printout and the DICOM saves.
TEST_F(MainFrameTest, XrayAndTomographyFileMenusOfferSendFilmJournalAndDicomSaves) {
    for (const char* word : {"SROENT", "DROENT", "WDURCH", "SCTOMO"}) {
        SCOPED_TRACE(word);
        shell::ResetStartState();
        Start(word);
        ASSERT_NE(Open(), nullptr);
        std::vector<UINT> ids;
        std::vector<controls::MenuItemData> stack = frame_->PopupItems(32973);
        while (!stack.empty()) {
            const controls::MenuItemData item = stack.back();
            stack.pop_back();
            if (!item.separator && !item.popup) ids.push_back(item.id);
            stack.insert(stack.end(), item.items.begin(), item.items.end());
        }
        for (UINT id : {32867u, 33090u, 33042u, 32831u, 32834u, 32830u, 32913u})
            EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
        Close();
    }
}

// The View menu drops from the menu bar of a 1280 x 1024 screen taller than the room below the
// bar: it breaks into columns, and its last item lies on the screen.
TEST_F(MainFrameTest, TallMenuBelowTheBarFitsOnTheScreen) {
    ASSERT_NE(Open(), nullptr);
    const UINT view = shell::kFirstMenuTitle + 5;
    ASSERT_STREQ(shell::MenuTitleText(view), "&View");
    QRect window, last;
    int items = 0;
    QTimer::singleShot(0, [&] {
        controls::ui::CGradientMenu* menu = controls::ui::CGradientMenu::Innermost();
        ASSERT_NE(menu, nullptr);
        items = static_cast<int>(menu->Items().size());
        window = menu->Window()->geometry();
        last = menu->ItemRect(items - 1).translated(window.topLeft());
        if (const char* folder = std::getenv("KV_VIEW_SCREENSHOTS"))
            menu->Window()->grab().save(QString::fromUtf8(folder) + "/view-menu.png");
        menu->CloseMenuChain();
    });
    frame_->SendMessage(platform::WM_COMMAND, view, 0);
    RunEventsFor(5);
    ASSERT_GT(items, 0);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(window.bottom(), screen.bottom()) << window.y() << "+" << window.height();
    EXPECT_TRUE(screen.contains(last)) << last.x() << "," << last.y() << " " << last.width() << "x" << last.height()
                                       << " on " << screen.width() << "x" << screen.height();
    EXPECT_TRUE(window.contains(last));
}

TEST_F(MainFrameTest, ButtonSizesFollowTheSettingAndTheScreen) {
    struct Case {
        const char* word;
        int setting, size, toolButton;
        UINT bar;
        int firstBitmap;  // the rotation button's first picture
    };
    const Case cases[] = {
        {nullptr, -1, 24, 32, 112, 388},  // 1280 x 16 / 1024 = 20
        {nullptr, 20, 24, 32, 112, 388},  {nullptr, 16, 16, 24, 111, 847},
        {nullptr, 48, 48, 64, 114, 399},  {"SROENT", 32, 32, 48, 117, 859},
    };
    for (const Case& c : cases) {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        Start(c.word);
        shell::Fonts.menuButton = c.setting;
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(frame_->ImageSize(), c.size) << c.setting;
        EXPECT_EQ(frame_->ToolBar().ButtonSize().cx, c.toolButton);
        EXPECT_EQ(frame_->ToolBar().ImageSize().cx, c.size);
        ASSERT_FALSE(frame_->ToolBar().ImageList().empty());
        EXPECT_EQ(frame_->ToolBar().ImageList().front().width(), c.size);
        EXPECT_EQ(frame_->LeftDialogBar().TemplateId(), c.bar);
        // The picture bar is square, as wide as the button bar.
        EXPECT_EQ(frame_->LeftBarWidth(), frame_->LeftDialogBar().DefaultSize().cx);
        CRect pic;
        frame_->LeftPicBar().GetClientRect(&pic);
        EXPECT_EQ(pic.Width(), frame_->LeftBarWidth());
        EXPECT_EQ(pic.Height(), frame_->LeftBarWidth());
        // The rotation button took over its control and shows its pictures without text.
        controls::ui::CImageTextButton& rotate = frame_->Button(0);
        EXPECT_EQ(frame_->LeftDialogBar().GetDlgItem(32782), &rotate);
        ASSERT_TRUE(rotate.ImageListLoaded());
        EXPECT_TRUE(rotate.TextHidden());
        EXPECT_EQ(rotate.Image(0), app::ui::FramePicture(c.firstBitmap));
        Close();
    }
}

TEST_F(MainFrameTest, ButtonsOfTheModesAndSettings) {
    struct Case {
        const char* word;
        int dcmOnly, singlePlace, autoEnd;
        std::vector<int> present, absent;
        int changed;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, 0, 0, 0, {10007, 10008, 10009, 2014, 32836, 32857}, {32867, 10029, 32848}, 0, nullptr},
        {nullptr, 1, 0, 0, {32867}, {10007, 10009, 10008}, 32867, "SEND-DICOM"},
        {nullptr, 0, 1, 0, {10008}, {10007, 10009}, 0, nullptr},
        {nullptr, 0, 0, 1, {2014}, {10007, 10008, 10009, 32867}, 0, nullptr},
        {"SCTOMO", 0, 0, 0, {32848}, {32857}, 32848, "STOP"},
        {"SVIDEO", 0, 0, 0, {10029}, {32836}, 0, nullptr},
    };
    for (const Case& c : cases) {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        Start(c.word);
        shell::Modes.dicomOnly = c.dcmOnly;
        shell::Modes.singlePlace = c.singlePlace;
        shell::Xray.autoEnd = c.autoEnd;
        ASSERT_NE(Open(), nullptr);
        for (int id : c.present) EXPECT_NE(frame_->LeftDialogBar().GetDlgItem(id), nullptr) << id;
        for (int id : c.absent) EXPECT_EQ(frame_->LeftDialogBar().GetDlgItem(id), nullptr) << id;
        if (c.changed) {
            EXPECT_EQ(frame_->LeftDialogBar().GetDlgItem(c.changed)->GetWindowText(), c.text);
        }
        Close();
    }
    // The fixed arrangement's matrix is shown, its button pressed.
    shell::ResetStartState();
    shell::ResetStartupSettings();
    shell::FixedArrangement = {1, 3, 2};
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(frame_->LeftDialogBar().GetDlgItem(11042)->GetWindowText(), "3x2");
    EXPECT_TRUE(frame_->Button(11).GetState());
    EXPECT_FALSE(frame_->Button(10).GetState());
}

// The bar's archiving and sending buttons follow their rules from the first paint on, before
// any image was ever open.
TEST_F(MainFrameTest, ArchivingButtonsAreOffBeforeAnyImageWasOpen) {
    for (const char* word : {static_cast<const char*>(nullptr), "RNTROH", "SROENT", "SVIDEO"}) {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        Start(word);
        ASSERT_NE(Open(), nullptr);
        kvtest::RunEventsFor(50);
        for (int id : {10007, 10008, 10009}) {
            platform::ui::CWnd* button = frame_->LeftDialogBar().GetDlgItem(id);
            if (!button) continue;
            EXPECT_FALSE(button->IsWindowEnabled()) << (word ? word : "no start word") << " " << id;
            QWidget* widget = button->GetWidget();
            ASSERT_NE(widget, nullptr);
            EXPECT_FALSE(widget->isEnabled()) << (word ? word : "no start word") << " " << id;
        }
        Close();
    }
}

TEST_F(MainFrameTest, TheWindowKeepsItsRectangle) {
    shell::Screen.moni2fk = 1;
    shell::Screen.moni2fx = 40;
    shell::Screen.moni2fy = 30;
    shell::Screen.moni2fdx = 1200;
    shell::Screen.moni2fdy = 900;
    ASSERT_NE(Open(), nullptr);
    CRect r;
    frame_->GetWindowRect(&r);
    EXPECT_EQ(r, CRect(40, 30, 1240, 930));
    // Dragged away, it snaps back at once; in half width it keeps half the width.
    frame_->MoveWindow(200, 200, 1000, 700);
    frame_->GetWindowRect(&r);
    EXPECT_EQ(r, CRect(40, 30, 1240, 930));
    shell::SemiScreenDivisor = 2;
    frame_->MoveWindow(100, 100, 1000, 700);
    frame_->GetWindowRect(&r);
    EXPECT_EQ(r, CRect(40, 30, 640, 930));
}

TEST_F(MainFrameTest, UnderAPartnerProgramNoBarsNoCaptionAndTheDisplayNameAsTitle) {
    struct Case {
        int controlled;
    };
    for (int controlled : {0, 1}) {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::ControlledOperation = controlled;
        std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "Partner View");
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(frame_->GetWindowText(), "Partner View");
        EXPECT_EQ(shell::FullScreenMode, controlled);
        EXPECT_EQ(shell::SavedFrameStyle, controlled ? 0u : 0x86C00000u);
        EXPECT_EQ(frame_->GetStyle(), controlled ? 0x86000000u : 0x86F00000u);
        EXPECT_EQ((frame_->GetExStyle() & platform::WS_EX_TOOLWINDOW) != 0, controlled != 0);
        EXPECT_EQ(frame_->CaptionHeight() > 0, !controlled);
        for (UINT bar : {app::ui::kMenuBarId, app::ui::AFX_IDW_TOOLBAR, app::ui::AFX_IDW_STATUS_BAR,
                         app::ui::kLeftDialogBarId, app::ui::kLeftPicBarId})
            EXPECT_EQ(frame_->BarVisible(bar), !controlled) << bar;
        EXPECT_EQ(frame_->LeftBarWidth() == 200, controlled != 0);
        // Nothing reaches a status bar that does not exist.
        EXPECT_EQ(shell::SetStatusBarText("x") != 0, !controlled);
        Close();
    }
}

// The title shows the current patient's name and order text as the RIS sent them, in both language
// versions; other programs see its 1252 form.
TEST_F(MainFrameTest, TheTitleShowsTheNameAsTheRisSentIt) {
    ASSERT_NE(Open(), nullptr);
    for (const bool german : {false, true}) {
        shell::GermanVersion = german;
        for (const kvtest::SentName& n : kvtest::SentNames()) {
            SCOPED_TRACE(std::string(n.language) + (german ? " German" : " English"));
            context::ResetPatientContext();
            kvtest::SetSentPatient(n, {.birthDay = "17", .birthMonth = "03", .birthYear = "1958"}, true);
            const std::string shown = std::string(n.surname) + ", " + n.firstName + ", 17.03.1958  -  " + n.order;
            view::RebuildWindowTitle();
            EXPECT_NE(frame_->GetWindowTextUtf8().find(shown), std::string::npos) << frame_->GetWindowTextUtf8();
            EXPECT_EQ(frame_->GetWidget()->windowTitle().toStdString(), frame_->GetWindowTextUtf8());
            EXPECT_EQ(frame_->GetWindowText(), platform::Utf8ToCp1252(frame_->GetWindowTextUtf8()));
        }
    }
    // The program's own titles come in 1252 and show as they are.
    document::SetMainWindowTitle("Manuelle R\xF6ntgenaufnahmen");
    EXPECT_EQ(frame_->GetWindowTextUtf8(), "Manuelle R\u00F6ntgenaufnahmen");
    shell::GermanVersion = false;
    context::ResetPatientContext();
    // The window list names an image window as its caption shows it.
    ASSERT_NE(app_.OpenDocumentFile("/images/a.img"), nullptr);
    ASSERT_NE(frame_->MDIGetActive(), nullptr);
    const kvtest::SentName& czech = kvtest::SentNames().front();
    const std::string caption = std::string(czech.surname) + ", " + czech.firstName + " [17.03.1958] [scal] 01/01";
    frame_->MDIGetActive()->SetWindowTextUtf8(caption);
    const auto items = frame_->PopupItems(32979);
    EXPECT_EQ(items.back().text, "&1 " + caption);
    EXPECT_TRUE(items.back().utf8);
}

TEST_F(MainFrameTest, OutsideClosesAndAltF4AreIgnored) {
    ASSERT_NE(Open(), nullptr);
    QCloseEvent outside;
    QSpontaneKeyEvent::setSpontaneous(&outside);
    // Straight to the window, as the window system delivers it (sendEvent would make it the
    // program's own).
    static_cast<QObject*>(frame_->GetWidget())->event(&outside);
    EXPECT_FALSE(outside.isAccepted());
    RunEventsFor(10);
    EXPECT_EQ(app_.m_pMainWnd, frame_);
    EXPECT_TRUE(frame_->IsWindowVisible());
    const platform::LPARAM alt = platform::LPARAM(1) << 29;
    EXPECT_EQ(frame_->WindowProc(platform::WM_SYSKEYDOWN, platform::VK_F4, alt), 1);
    ASSERT_NE(app::ui::MdiClientWindow, nullptr);
    EXPECT_EQ(app::ui::MdiClientWindow->WindowProc(platform::WM_SYSKEYDOWN, platform::VK_F4, alt), 1);
    RunEventsFor(10);
    EXPECT_EQ(app_.m_pMainWnd, frame_);
    // The program's own close ends it.
    frame_->PostMessage(platform::WM_CLOSE);
    RunEventsFor(20);
    EXPECT_EQ(app_.m_pMainWnd, nullptr);
    frame_ = nullptr;
}

TEST_F(MainFrameTest, StatusPromptsBarsAndShortcuts) {
    shell::Screen.notoptool = 1;
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(app::ui::MainStatusBar, &frame_->StatusBar());
    EXPECT_EQ(frame_->StatusBar().StatusText(), "Ready...");
    // A command's prompt under the mouse, the idle text when it goes.
    frame_->SendMessage(controls::ui::WM_SETMESSAGESTRING, 32933, 0);
    EXPECT_EQ(frame_->StatusBar().StatusText(), "Organ-specific filters");
    frame_->SendMessage(controls::ui::WM_SETMESSAGESTRING, 0, 0);
    EXPECT_EQ(frame_->StatusBar().StatusText(), "Ready...");
    // "suppress upper toolbar": the tool bar starts hidden; the bar commands show and hide.
    EXPECT_FALSE(frame_->BarVisible(app::ui::AFX_IDW_TOOLBAR));
    frame_->SendMessage(platform::WM_COMMAND, app::ui::AFX_IDW_TOOLBAR, 0);
    EXPECT_TRUE(frame_->BarVisible(app::ui::AFX_IDW_TOOLBAR));
    frame_->SendMessage(platform::WM_COMMAND, app::ui::kLeftPicBarId, 0);
    EXPECT_FALSE(frame_->BarVisible(app::ui::kLeftPicBarId));
    EXPECT_TRUE(frame_->BarVisible(app::ui::kLeftDialogBarId));
    platform::CCmdUI ui(app::ui::kLeftPicBarId);
    frame_->UpdateCommandUI(ui);
    EXPECT_EQ(ui.Checked(), 0);
    // Every shortcut of the table is installed on the window, and the menu keys beside them:
    // Alt with the underlined letter of each title but "&Settings" (Alt+S is a command's), F10.
    const controls::AcceleratorTable* table = controls::FindAcceleratorTable(2);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(frame_->GetWidget()->findChildren<QShortcut*>().size(), static_cast<qsizetype>(table->entries.size()) + 10);
    // The progress dialog's window goes with the frame.
    app::ui::ProgressDialog().Create(controls::ui::CFortschritt::IDD, frame_);
    Close();
    EXPECT_EQ(app::ui::ProgressDialog().GetSafeHwnd(), 0u);
    EXPECT_EQ(app::ui::MainStatusBar, nullptr);
}

TEST_F(MainFrameTest, DroppedFilesOpenAsDocuments) {
    ASSERT_NE(Open(), nullptr);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/images/x.img")), QUrl::fromLocalFile(QStringLiteral("/images/y.img"))});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame_->GetWidget(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame_->GetWidget(), &drop);
    ASSERT_EQ(app_.GetDocTemplate()->Documents().size(), 2u);
    EXPECT_EQ(app_.GetDocTemplate()->Documents()[0]->GetPathName(), "/images/x.img");
    EXPECT_EQ(app_.GetDocTemplate()->Documents()[1]->GetPathName(), "/images/y.img");
    EXPECT_EQ(shell::OpenDocumentTable.count, 2);
}

TEST_F(MainFrameTest, FilterSettingsCommandsRunTheirDialogsModally) {
    ASSERT_NE(Open(), nullptr);
    boxes_.Clear();
    for (const char* id : {"269", "167", "177"}) boxes_.AnswerDialog(id, platform::IDCANCEL);
    for (int command : {32934, 32814, 32828}) frame_->SendMessage(platform::WM_COMMAND, command, 0);
    ASSERT_EQ(boxes_.Boxes().size(), 3u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "269");
    EXPECT_EQ(boxes_.Boxes()[1].text, "167");
    EXPECT_EQ(boxes_.Boxes()[2].text, "177");
    for (const platform::RecordedBox& b : boxes_.Boxes()) EXPECT_TRUE(b.dialog);
}

// "Service-CMD" without a terminal program to start says so, beside the protocol.
TEST_F(MainFrameTest, ServiceCmdWithoutATerminalSaysSo) {
    ASSERT_NE(Open(), nullptr);
    const kvtest::TempFolder nothing;
    const kvtest::ScopedEnv path("PATH", nothing.Path().c_str());
    boxes_.Clear();
    frame_->SendMessage(platform::WM_COMMAND, shell::kServiceCmdCommand, 0);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "No terminal program could be started.");
}

TEST_F(MainFrameTest, TheModulesAndTheFrameRegisterTheirArmsWithTheirRouting) {
    ASSERT_NE(Open(), nullptr);
    // thenBase: the id goes on along the framework's route after the arm.
    const std::pair<unsigned, bool> arms[] = {
        // measure, orders, partner link, archiving
        {33092, false}, {33093, false}, {33114, false}, {32927, false}, {32899, false}, {32900, false},
        {32897, false}, {32898, false}, {32907, false}, {32906, false}, {33042, false}, {32944, false},
        {33085, false}, {33113, true}, {10007, false}, {10008, false}, {10009, false},
        // patient, processing, transfer, DICOM, print, documents
        {10011, false}, {32952, true}, {32934, false}, {32814, false}, {32828, false}, {33088, false},
        {32854, false}, {32853, false}, {32791, false}, {32867, false}, {33010, false}, {32796, false},
        {10033, false}, {33112, false}, {11034, false},
        // video, the arrangement
        {10028, false}, {10029, false}, {32837, false}, {32838, false}, {33116, false},
        // the frame's own
        {2014, false}, {10031, false}, {33038, false}, {11045, false}, {11046, false}, {32888, false},
        {32972, true}, {32985, true}, {32998, false}, {33080, false}, {33096, false}, {33115, false},
        {33101, false}, {33102, false}, {33103, false}, {33111, true}, {33117, false},
    };
    for (const auto& [id, thenBase] : arms) {
        const shell::CommandArmEntry* entry = shell::FindCommandArm(id);
        ASSERT_NE(entry, nullptr) << id;
        EXPECT_EQ(entry->thenBase, thenBase) << id;
    }
}

// Left and Right go along the open menus of the bar as in any desktop program, over the grey
// titles and round from either end, so that "&Settings" (whose Alt letter a command keeps) is
// reached from F10; each menu reached so shows its first item hot and Enter runs it. Right on
// an item with a submenu (the View menu's first) opens it, and Right there goes on.
TEST_F(MainFrameTest, LeftAndRightGoAlongTheMenusAndEnterRunsTheHotItem) {
    ASSERT_NE(Open(), nullptr);
    QWidget* main = frame_->GetWidget();
    struct Case {
        Qt::Key key;
        std::vector<const char*> titles;  // the menus in the order they open (a submenu's without '&')
    };
    const Case cases[] = {
        {Qt::Key_Right, {"&File", "&View", "Individual settings", "&Tools", "I&nfo", "&Settings"}},
        {Qt::Key_Left, {"&File", "&Settings"}},
    };
    for (const Case& c : cases) {
        boxes_.Clear();
        boxes_.AnswerDialog("317", platform::IDCANCEL);
        std::vector<std::string> opened;
        int hotInSettings = -2;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            controls::ui::CGradientMenu* menu = controls::ui::CGradientMenu::Innermost();
            if (!menu || (!opened.empty() && opened.back() == menu->title) || opened.size() > 10) return;
            opened.push_back(menu->title);
            if (menu->title != kv::Translate("&Settings")) {
                QTest::keyClick(menu->Window(), c.key);
                return;
            }
            hotInSettings = menu->HotItem();
            QTest::keyClick(menu->Window(), Qt::Key_Return);
        });
        poll.start(5);
        QApplication::setActiveWindow(main);
        main->setFocus();
        RunEventsFor(10);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : main, Qt::Key_F10);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !boxes_.Boxes().empty(); })) << c.key;
        poll.stop();
        if (controls::ui::CGradientMenu* menu = controls::ui::CGradientMenu::Innermost()) menu->CloseMenuChain();
        RunEventsFor(10);
        std::vector<std::string> expected;
        for (const char* t : c.titles) expected.push_back(std::strchr(t, '&') ? kv::Translate(t) : t);
        EXPECT_EQ(opened, expected) << c.key;
        EXPECT_EQ(hotInSettings, 0) << c.key;
        ASSERT_EQ(boxes_.Boxes().size(), 1u) << c.key;
        EXPECT_EQ(boxes_.Boxes()[0].text, "317");
    }
}
