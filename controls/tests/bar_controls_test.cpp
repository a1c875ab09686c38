// The controls of the main window's bars: pop-up menus, image-and-text buttons, the 24-bit tool
// bar and the left dialog bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/image_processors.h"
#include "controls/ui/control_bars.h"
#include "controls/ui/control_pictures.h"
#include "controls/ui/gradient_menu.h"
#include "controls/ui/image_text_button.h"
#include "controls/ui/tool_bar_24.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/frames.h"
#include "shell/settings_startup.h"

using namespace controls;
using namespace controls::ui;
using platform::CRect;
using platform::CSize;
using platform::UINT;

namespace {

using kvtest::RunEventsFor;

// Pictures of the tests: 10 and 11 plain colours 20 x 10, 12 a 2-picture strip of 4 x 4 with
// the key colour magenta on the left half of each picture.
QImage TestPicture(int id) {
    QImage image;
    switch (id) {
        case 910: image = QImage(20, 10, QImage::Format_RGB32); image.fill(QColor(10, 20, 30)); break;
        case 911: image = QImage(20, 10, QImage::Format_RGB32); image.fill(QColor(40, 50, 60)); break;
        case 913: image = QImage(20, 10, QImage::Format_RGB32); image.fill(QColor(70, 80, 90)); break;
        case 912:
            image = QImage(8, 4, QImage::Format_RGB32);
            image.fill(QColor(64, 64, 64));
            for (int y = 0; y < 4; ++y)
                for (int x : {0, 1, 4, 5}) image.setPixelColor(x, y, QColor(255, 0, 255));
            break;
        default: break;
    }
    return image;
}

// Runs the steps one after the other while menus run their loops: a step returns false while
// what it waits for has not happened yet and is tried again on the next pass of the event
// loop. After the bound every menu is closed (the test then fails on what did not happen).
void RunSteps(std::vector<std::function<bool()>> steps) {
    auto* timer = new QTimer;
    timer->setInterval(2);
    auto index = std::make_shared<std::size_t>(0);
    auto passes = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, steps, index, passes] {
        if (*index < steps.size() && steps[*index]()) ++*index;
        if (*index >= steps.size() || ++*passes > 2000) {
            timer->stop();
            timer->deleteLater();
            if (CGradientMenu::Innermost()) CGradientMenu::Innermost()->CloseMenuChain();
        }
    });
    timer->start();
}

// A frame that handles a few commands and counts them.
class TestFrame : public platform::ui::CMDIFrameWnd {
public:
    const platform::MessageMap* GetMessageMap() const override { return &Map(); }
    static const platform::MessageMap& Map() {
        static const platform::MessageMap map(&CMDIFrameWnd::Map(), {
            platform::ON_COMMAND_RANGE(100, 199, &TestFrame::On),
            platform::ON_UPDATE_COMMAND_UI(103, &TestFrame::OnUpdate103),
        });
        return map;
    }
    // The framework's part of the menu loop: the update handlers set the items' states.
    platform::LRESULT WindowProc(UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
        if (message == WM_INITMENUPOPUP) {
            UpdateMenuItems(*reinterpret_cast<std::vector<MenuItemData>*>(wParam), this);
            return 0;
        }
        return CMDIFrameWnd::WindowProc(message, wParam, lParam);
    }
    void On(UINT id) { commands.push_back(id); }
    void OnUpdate103(platform::CCmdUI* ui) { ui->SetCheck(1); }
    std::vector<UINT> commands;
};

class BarControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddBitmapProvider(&TestPicture);
        shell::Screen.syscolor = 0;
        frame_ = new TestFrame;
        ASSERT_TRUE(frame_->LoadFrame(1));
        frame_->ShowWindow(platform::SW_SHOW);
    }
    void TearDown() override {
        frame_->DestroyWindow();
        RunEventsFor(10);
        shell::Screen.syscolor = 0;
    }
    // Opens a menu and runs the checks while it is open; returns what TrackMenu gave.
    int WithMenu(CGradientMenu& menu, const std::function<void()>& whileOpen) {
        QTimer::singleShot(0, [&] {
            whileOpen();
            if (CGradientMenu::Innermost()) CGradientMenu::Innermost()->CloseMenuChain();
        });
        return menu.TrackMenu(0, 100, 100, frame_);
    }
    static void Key(int key, const QString& text = QString()) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(CGradientMenu::Innermost()->Window(), &press);
    }
    static MenuItemData Item(UINT id, const char* text) {
        MenuItemData i;
        i.id = id;
        i.text = text;
        return i;
    }
    static MenuItemData Separator() {
        MenuItemData i;
        i.separator = true;
        return i;
    }

    TestFrame* frame_ = nullptr;
};

}  // namespace

TEST_F(BarControlsTest, MenuTakesItsStatesFromTheOwnersUpdateHandlers) {
    CGradientMenu menu(0, 0, 16);
    menu.Items() = {Item(101, "&Alpha\tCtrl+A"), Item(500, "&Beta (no handler)"), Separator(), Item(103, "&Gamma")};
    std::vector<UINT> states;
    EXPECT_EQ(WithMenu(menu, [&] {
                  for (const MenuItemData& i : menu.Items()) states.push_back(i.state);
                  // A grey item is not hot-tracked; with a side bar of 0 the items start at the
                  // window's edge (inside the bar's margin).
                  menu.HoverItem(1);
                  EXPECT_EQ(menu.HotItem(), -1);
                  EXPECT_EQ(menu.ItemRect(0).left(), 3);
                  EXPECT_TRUE(menu.Window()->isVisible());
              }),
              1);
    EXPECT_EQ(states, (std::vector<UINT>{0, MF_GRAYED, 0, MF_CHECKED}));
    EXPECT_EQ(CGradientMenu::Innermost(), nullptr);
    RunEventsFor(10);
    EXPECT_TRUE(frame_->commands.empty());
}

TEST_F(BarControlsTest, KeysMoveChooseAndDismiss) {
    struct Case {
        std::vector<std::pair<int, QString>> keys;
        std::vector<UINT> chosen;
    };
    const Case cases[] = {
        {{{Qt::Key_Down, {}}, {Qt::Key_Return, {}}}, {101}},
        // Down skips the grey item and the separator.
        {{{Qt::Key_Down, {}}, {Qt::Key_Down, {}}, {Qt::Key_Return, {}}}, {103}},
        {{{Qt::Key_Up, {}}, {Qt::Key_Return, {}}}, {104}},
        {{{Qt::Key_Escape, {}}}, {}},
        // A mnemonic of one item chooses it; the grey item's does nothing.
        {{{Qt::Key_G, QStringLiteral("g")}}, {103}},
        {{{Qt::Key_B, QStringLiteral("b")}, {Qt::Key_Escape, {}}}, {}},
        // Two items with the same mnemonic are stepped through without choosing.
        {{{Qt::Key_D, QStringLiteral("d")}, {Qt::Key_D, QStringLiteral("d")}, {Qt::Key_Return, {}}}, {104}},
    };
    for (const Case& c : cases) {
        frame_->commands.clear();
        CGradientMenu menu(0, 0, 16);
        menu.Items() = {Item(101, "&Alpha"), Item(500, "&Beta"), Separator(), Item(103, "&Gamma"),
                        Item(102, "&Delta"), Item(104, "&Delta 2")};
        // The keys, then one more pass for what they started; a menu still open is closed.
        RunSteps({[&] {
                      for (const auto& [key, text] : c.keys)
                          if (CGradientMenu::Innermost()) Key(key, text);
                      return true;
                  },
                  [] { return true; }});
        EXPECT_EQ(menu.TrackMenu(0, 100, 100, frame_), 1);
        RunEventsFor(10);
        EXPECT_EQ(frame_->commands, c.chosen) << c.keys.size();
    }
}

TEST_F(BarControlsTest, SubmenusOpenBesideTheirItemAndCloseWithLeft) {
    CGradientMenu menu(0, 0, 16);
    MenuItemData popup;
    popup.popup = true;
    popup.text = "&More";
    popup.items = {Item(110, "&Inner"), Item(111, "I&nner 2")};
    menu.Items() = {Item(101, "&Alpha"), popup};
    bool opened = false, closed = false;
    RunSteps({
        [&] {
            Key(Qt::Key_Down);
            Key(Qt::Key_Down);
            Key(Qt::Key_Right);
            return true;
        },
        [&] {
            CGradientMenu* sub = CGradientMenu::Innermost();
            if (sub == &menu) return false;
            opened = sub->HotItem() == 0;
            EXPECT_GE(sub->Window()->x(), menu.Window()->x() + menu.Window()->width() - 4);
            Key(Qt::Key_Left);
            return true;
        },
        [&] {
            if (CGradientMenu::Innermost() != &menu || menu.OpenSubmenu()) return false;
            closed = true;
            // Into the submenu again and choose its second item.
            Key(Qt::Key_Right);
            return true;
        },
        [&] {
            if (CGradientMenu::Innermost() == &menu) return false;
            Key(Qt::Key_Down);
            Key(Qt::Key_Return);
            return true;
        },
        [] { return CGradientMenu::Innermost() == nullptr; },
    });
    EXPECT_EQ(menu.TrackMenu(0, 100, 100, frame_), 1);
    RunEventsFor(10);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closed);
    EXPECT_EQ(frame_->commands, std::vector<UINT>{111});
}

// In a menu bar title's menu Left and Right leave for the neighbouring title unless they mean
// a submenu: Right on an item with a submenu opens it, Left in a submenu closes it; Right on a
// plain item, also in a submenu, and Left in the title's own menu close every menu with the
// direction. Other menus stay open on both keys.
TEST_F(BarControlsTest, LeftAndRightInATitlesMenuStepToTheNeighbouringTitle) {
    struct Case {
        bool barTitle;
        std::vector<int> keys;  // the last one is sent once the menu it needs is innermost
        bool inSubmenu;         // the last key goes to the submenu
        int step;               // TitleStep(); 2: the menu stayed open
    };
    const Case cases[] = {
        {true, {Qt::Key_Right}, false, 1},
        {true, {Qt::Key_Down, Qt::Key_Right}, false, 1},
        {true, {Qt::Key_Left}, false, -1},
        {true, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Right}, true, 1},
        {true, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Left}, true, 2},
        {false, {Qt::Key_Right}, false, 2},
        {false, {Qt::Key_Left}, false, 2},
    };
    for (const Case& c : cases) {
        CGradientMenu menu(0, 0, 16);
        MenuItemData popup;
        popup.popup = true;
        popup.text = "&More";
        popup.items = {Item(110, "&Inner")};
        menu.Items() = {Item(101, "&Alpha"), popup};
        menu.barTitleMenu = c.barTitle;
        bool open = false;
        RunSteps({
            [&] {
                for (std::size_t k = 0; k + 1 < c.keys.size(); ++k) Key(c.keys[k]);
                return true;
            },
            [&] {
                if (c.inSubmenu && CGradientMenu::Innermost() == &menu) return false;
                Key(c.keys.back());
                return true;
            },
            [&] {
                // The submenu closed back to its parent, or the title's menu stayed open.
                open = CGradientMenu::Innermost() == &menu && !menu.OpenSubmenu();
                return true;
            },
        });
        EXPECT_EQ(menu.TrackMenu(0, 100, 100, frame_), 1);
        RunEventsFor(10);
        EXPECT_EQ(open ? 2 : menu.TitleStep(), c.step) << c.barTitle << " " << c.keys.size();
        EXPECT_TRUE(frame_->commands.empty());
    }
}

TEST_F(BarControlsTest, ClickChoosesAndAClickElsewhereDismisses) {
    CGradientMenu menu(0, 0, 16);
    menu.Items() = {Item(101, "&Alpha"), Item(102, "&Beta")};
    QTimer::singleShot(0, [&] {
        const QPoint at = menu.ItemRect(1).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, menu.Window()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(menu.Window(), &press);
    });
    EXPECT_EQ(menu.TrackMenu(0, 100, 100, frame_), 1);
    RunEventsFor(10);
    EXPECT_EQ(frame_->commands, std::vector<UINT>{102});

    frame_->commands.clear();
    CGradientMenu second(0, 0, 16);
    second.Items() = {Item(101, "&Alpha")};
    QTimer::singleShot(0, [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(frame_->GetWidget(), &press);
    });
    EXPECT_EQ(second.TrackMenu(0, 100, 100, frame_), 1);
    RunEventsFor(10);
    EXPECT_TRUE(frame_->commands.empty());

    // Without an owner nothing is shown.
    CGradientMenu none(0, 0, 16);
    none.Items() = {Item(101, "&Alpha")};
    EXPECT_EQ(none.TrackMenu(0, 0, 0, nullptr), 0);
}

TEST_F(BarControlsTest, ImageTextButtonStatesPicksTheirPictures) {
    struct Case {
        UINT ids[4];
        int selected, disabled, hover;  // image indices
        bool hoverFrame;
    };
    const Case cases[] = {
        {{910, 911, 0, 0}, 1, 2, 0, true},       // the disabled picture is made from the first
        {{910, 911, 913, 910}, 1, 2, 3, false},  // a hover picture replaces the frame
        {{910, 0, 0, 0}, 1, 2, 0, true},         // pressed shows the first again
    };
    for (const Case& c : cases) {
        CImageTextButton b;
        ASSERT_EQ(b.LoadBitmaps(c.ids[0], c.ids[1], c.ids[2], c.ids[3]), 1);
        EXPECT_TRUE(b.ImageListLoaded());
        EXPECT_EQ(b.ImageIndexFor(ODS_SELECTED), c.selected);
        EXPECT_EQ(b.ImageIndexFor(ODS_DISABLED), c.disabled);
        EXPECT_EQ(b.ImageIndexFor(0), 0);
        EXPECT_EQ(b.Image(1).pixelColor(0, 0), c.ids[1] ? QColor(40, 50, 60) : QColor(10, 20, 30));
    }
    // A missing first bitmap leaves no list.
    CImageTextButton none;
    EXPECT_EQ(none.LoadBitmaps(999999), 0);
    EXPECT_FALSE(none.ImageListLoaded());

    // Bitmap ids per state: pressed and disabled default to the normal one.
    CImageTextButton text;
    text.SetBitmapIds(910, 0, 0, 913);
    EXPECT_EQ(text.BitmapIdFor(0), 910u);
    EXPECT_EQ(text.BitmapIdFor(ODS_SELECTED), 910u);
    EXPECT_EQ(text.BitmapIdFor(ODS_DISABLED), 910u);
    text.SetTextFont("Arial", 14);
    text.HideText(true);
    text.ResetStyle();
    EXPECT_FALSE(text.HasOwnFont());
    EXPECT_FALSE(text.TextHidden());
    EXPECT_EQ(text.BitmapIdFor(0), 0u);
    EXPECT_EQ(text.TextColor(), GetSysColor(COLOR_BTNTEXT));
}

// A caption longer than its button (a German one on a bar laid out for English) is drawn
// smaller so that it fits, not cut at both ends.
TEST_F(BarControlsTest, LongCaptionFitsItsButton) {
    CImageTextButton b;
    ASSERT_TRUE(
        b.Create("In Arbeitsliste speichern", platform::WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 130, 24), frame_, 10008));
    b.SetTextFont("Arial", 16);
    RunEventsFor(20);
    const QImage shown = b.GetWidget()->grab().toImage();
    ASSERT_EQ(shown.width(), 130);
    auto inkIn = [&](int x0, int x1) {
        int ink = 0;
        for (int x = x0; x <= x1; ++x)
            for (int y = 2; y < shown.height() - 2; ++y) ink += qGray(shown.pixel(x, y)) < 60;
        return ink;
    };
    EXPECT_EQ(inkIn(1, 3), 0);
    EXPECT_EQ(inkIn(shown.width() - 4, shown.width() - 2), 0);
    EXPECT_GT(inkIn(20, 110), 20);
    if (const char* shots = std::getenv("KOLVANTO_SCREENSHOTS"))
        shown.save(QString::fromLocal8Bit(shots) + "/wide-button-caption.png");
    const QFont fitted = CaptionFontFitting(b.TextFont(), "In Arbeitsliste speichern", 130);
    EXPECT_LE(QFontMetrics(fitted).horizontalAdvance("In Arbeitsliste speichern"), 130 - 8);
    EXPECT_EQ(CaptionFontFitting(b.TextFont(), "Quit", 130).pixelSize(), 16);
}

TEST_F(BarControlsTest, DisabledBitmapIsEmbossed) {
    QImage source(4, 3, QImage::Format_RGB32);
    source.fill(QColor(0, 0, 255));                       // background: the colour at (0, 0)
    source.setPixelColor(1, 1, QColor(10, 10, 10));       // foreground
    source.setPixelColor(2, 1, QColor(255, 255, 255));    // white counts as background
    const QImage d = CImageTextButton::MakeDisabledBitmap(source, QColor(1, 2, 3));
    EXPECT_EQ(d.pixel(1, 1), SysColor(COLOR_BTNSHADOW).rgb());
    EXPECT_EQ(d.pixel(2, 2), SysColor(COLOR_BTNHIGHLIGHT).rgb());
    EXPECT_EQ(d.pixel(2, 1), QColor(1, 2, 3).rgb());
    EXPECT_EQ(d.pixel(0, 0), QColor(1, 2, 3).rgb());
}

// The zoom label between the page buttons shows its whole text inside its own client area:
// dark text on the bar, with a margin left and right.
TEST_F(BarControlsTest, ZoomLabelShowsItsWholeTextInsideItsArea) {
    CMyDialogBar bar;
    ASSERT_TRUE(bar.Create(frame_, 111, 0xE80B, 24));
    platform::ui::CWnd* label = bar.GetDlgItem(1928);
    ASSERT_NE(label, nullptr);
    label->SetWindowText("100%");
    bar.ShowWindow(platform::SW_SHOW);
    QWidget* w = label->GetWidget();
    const QImage shown = w->grab().toImage();
    ASSERT_FALSE(shown.isNull());
    const QRgb background = shown.pixel(0, 0);
    int first = shown.width(), last = -1;
    for (int x = 0; x < shown.width(); ++x)
        for (int y = 0; y < shown.height(); ++y)
            if (shown.pixel(x, y) != background) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    ASSERT_GE(last, 0) << "the label shows nothing";
    EXPECT_GE(first, 2);
    EXPECT_LE(last, shown.width() - 3);
    // Wide enough for the four characters of the bold face.
    EXPECT_GE(last - first, QFontMetrics(w->font()).horizontalAdvance("100%") / 2);
}

TEST_F(BarControlsTest, ButtonClickCommandsTheBarsOwnerAndDisabledButtonsDoNot) {
    CMyDialogBar bar;
    ASSERT_TRUE(bar.Create(frame_, 111, 0xE80B, 24));
    bar.SetOwner(frame_);
    EXPECT_EQ(bar.DefaultSize().cx, 2 * 4 + 3 * CMyDialogBar::PictureCellSize(24).cx + 2 * 3);
    // 1928 has no text: a plain control, no button.
    ASSERT_NE(bar.GetDlgItem(1928), nullptr);
    EXPECT_EQ(bar.GetDlgItem(1928)->GetWindowClassName(), "Static");
    ASSERT_NE(bar.GetDlgItem(2014), nullptr);
    EXPECT_EQ(bar.GetDlgItem(2014)->GetWindowText(), "Quit");
    bar.ChangeControl(2014, 150, "Leave");
    bar.DestroyControl(10007);
    EXPECT_EQ(bar.GetDlgItem(10007), nullptr);
    EXPECT_EQ(bar.GetDlgItem(2014), nullptr);
    platform::ui::CWnd* quit = bar.GetDlgItem(150);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->GetWindowText(), "Leave");
    // Update handlers: 150 is handled, 10008 not.
    bar.UpdateControls(frame_);
    EXPECT_TRUE(quit->IsWindowEnabled());
    EXPECT_FALSE(bar.GetDlgItem(10008)->IsWindowEnabled());
    auto click = [](platform::ui::CWnd* w) {
        QWidget* widget = w->GetWidget();
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    };
    click(quit);
    click(bar.GetDlgItem(10008));
    EXPECT_EQ(frame_->commands, std::vector<UINT>{150});
    // A button that takes the control over keeps its id and its clicks.
    CImageTextButton member;
    ASSERT_TRUE(member.SubclassWindow(quit->GetSafeHwnd()));
    EXPECT_EQ(bar.GetDlgItem(150), &member);
    click(&member);
    EXPECT_EQ(frame_->commands, (std::vector<UINT>{150, 150}));
    bar.DestroyWindow();
}

TEST_F(BarControlsTest, TrueColourToolBarBuildsItsThreeImageLists) {
    for (int syscolor : {0, 1}) {
        shell::Screen.syscolor = syscolor;
        CToolBar24 bar;
        ASSERT_TRUE(bar.CreateEx(frame_, 0xE800, frame_));
        bar.SetButtons({101, 0, 102});
        bar.SetImageSize(4);
        EXPECT_EQ(ToolBarImageSize, 4);
        EXPECT_EQ(ToolBarBackgroundId, syscolor ? 319 : 376);
        ASSERT_TRUE(bar.LoadTrueColorImages(912, platform::RGB(255, 0, 255), bar.CurrentLayout()));
        ASSERT_EQ(ButtonLayoutTable.size(), 2u);
        EXPECT_EQ(ButtonLayoutTable[1].x, 3 + 4 + 7 + 6);
        ASSERT_EQ(bar.ImageList().size(), 2u);
        ASSERT_EQ(bar.DisabledImageList().size(), 2u);
        ASSERT_EQ(bar.HotImageList().size(), 2u);
        const QColor background = syscolor ? SysColor(COLOR_BTNFACE) : QColor(211, 214, 223);
        for (const auto* list : {&bar.ImageList(), &bar.DisabledImageList(), &bar.HotImageList()}) {
            EXPECT_EQ((*list)[1].pixelColor(0, 0), background);
            EXPECT_EQ((*list)[0].pixelColor(1, 3), background);
        }
        EXPECT_EQ(bar.ImageList()[0].pixelColor(3, 0), QColor(64, 64, 64));
        EXPECT_EQ(bar.DisabledImageList()[0].pixelColor(3, 0), QColor(191, 191, 191));
        EXPECT_GT(bar.HotImageList()[0].pixelColor(3, 0).red(), 64);
        // Enabled by the owner's update handlers.
        bar.UpdateButtons(frame_);
        EXPECT_TRUE(bar.Button(0).state & TBSTATE_ENABLED);
        bar.DestroyWindow();
    }
}

namespace {

// A button that counts its paints.
class CountingButton : public CImageTextButton {
public:
    void DrawItem(platform::ui::CDC* dc, const CRect& item, UINT state) override {
        ++paints;
        CImageTextButton::DrawItem(dc, item, state);
    }
    int paints = 0;
};

void MoveCursorTo(platform::ui::CWnd& w, QPoint at) {
    QCursor::setPos(w.GetWidget()->mapToGlobal(at));
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w.GetWidget()->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.GetWidget(), &move);
}

}  // namespace

// Hover with the 5-pixel band: entered only strictly inside it, kept on it; the hover frame
// stands in for a missing hover picture.
TEST_F(BarControlsTest, ImageTextButtonHoverBandAndHoverPictures) {
    struct Case {
        UINT ids[4];
        int hoverImage;
        bool hoverFrame;
    };
    for (const Case& c : {Case{{910, 911, 0, 0}, 0, true}, Case{{910, 911, 913, 0}, 0, true},
                          Case{{910, 911, 913, 910}, 3, false}}) {
        CImageTextButton b;
        ASSERT_TRUE(b.Create("", platform::WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 70, 40), frame_, 120));
        ASSERT_EQ(b.LoadBitmaps(c.ids[0], c.ids[1], c.ids[2], c.ids[3]), 1);
        MoveCursorTo(b, QPoint(3, 3));  // on the band, from outside
        EXPECT_FALSE(b.Hovered());
        MoveCursorTo(b, QPoint(20, 15));
        EXPECT_TRUE(b.Hovered());
        EXPECT_EQ(b.ImageIndexFor(0), c.hoverImage);
        EXPECT_EQ(b.HoverFrameFor(0), c.hoverFrame);
        MoveCursorTo(b, QPoint(5, 5));  // on the band's inner edge: kept
        EXPECT_TRUE(b.Hovered());
        MoveCursorTo(b, QPoint(2, 2));
        EXPECT_FALSE(b.Hovered());
        b.DestroyWindow();
    }
}

TEST_F(BarControlsTest, ImageTextButtonCaptionRegionFitAndReset) {
    CountingButton b;
    ASSERT_TRUE(b.Create("Quit", platform::WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 60, 30), frame_, 121));
    RunEventsFor(10);
    // Without a caption of its own the window text is drawn, centred.
    EXPECT_FALSE(b.CaptionRect().isEmpty());
    EXPECT_GT(b.CaptionRect().left(), 0);
    EXPECT_TRUE(b.WindowRegion().isEmpty());

    b.SetRounded(true);
    b.SetTextPosition(3, 2);
    b.SetCaptionFormat(DT_LEFT | DT_SINGLELINE);
    RunEventsFor(10);
    EXPECT_EQ(b.CaptionRect().topLeft(), QPoint(3, 2));
    // Corners of min(60, 30) / 5 = 6 pixels cut off, the middle kept.
    EXPECT_FALSE(b.WindowRegion().contains(QPoint(0, 0)));
    EXPECT_FALSE(b.WindowRegion().contains(QPoint(59, 29)));
    EXPECT_TRUE(b.WindowRegion().contains(QPoint(30, 15)));
    EXPECT_TRUE(b.WindowRegion().contains(QPoint(30, 0)));

    // The fitted button takes the first picture's size (20 x 10).
    ASSERT_EQ(b.LoadBitmaps(910), 1);
    b.SetFitToImage(true);
    RunEventsFor(10);
    EXPECT_EQ(b.GetWidget()->size(), QSize(20, 10));

    // Focus and enabling repaint the button.
    int before = b.paints;
    b.EnableWindow(false);
    RunEventsFor(10);
    EXPECT_GT(b.paints, before);
    before = b.paints;
    b.EnableWindow(true);
    b.SetFocus();
    RunEventsFor(10);
    EXPECT_GT(b.paints, before);

    b.SetCaption("Leave");
    b.ResetStyle();
    EXPECT_FALSE(b.FitToImage());
    EXPECT_FALSE(b.Rounded());
    EXPECT_EQ(b.TextPosition(), platform::CPoint(-1, -1));
    EXPECT_EQ(b.CaptionFormat(), static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE));
    b.GetWidget()->resize(60, 30);
    RunEventsFor(10);
    EXPECT_TRUE(b.WindowRegion().isEmpty());
    EXPECT_GT(b.CaptionRect().left(), 3);  // "Quit" again, centred
    if (const char* shots = std::getenv("KOLVANTO_SCREENSHOTS"))
        b.GetWidget()->grab().save(QString::fromLocal8Bit(shots) + "/reset-button.png");
    b.DestroyWindow();
}

TEST_F(BarControlsTest, TrueColourToolBarIgnoresDoubleClicksAndFollowsTheLook) {
    CToolBar24 bar;
    ASSERT_TRUE(bar.CreateEx(frame_, 0xE800, frame_));
    bar.SetButtons({101, 0, 102});
    bar.SetImageSize(4);
    ASSERT_TRUE(bar.LoadTrueColorImages(912, platform::RGB(255, 0, 255), bar.CurrentLayout()));
    bar.GetWidget()->resize(200, 30);
    bar.UpdateButtons(frame_);
    CRect r;
    bar.GetItemRect(0, &r);
    QWidget* w = bar.GetWidget();
    const QPointF at(r.left + 2, r.top + 2);
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    RunEventsFor(10);
    EXPECT_EQ(frame_->commands, std::vector<UINT>{101});

    // The re-skin: the brush and the pictures again, for the current layout.
    EXPECT_EQ(bar.ImageList()[0].pixelColor(0, 0), QColor(211, 214, 223));
    shell::Screen.syscolor = 1;
    bar.SetImageSize(4);
    ASSERT_TRUE(bar.LoadTrueColorImages(bar.BitmapId(), platform::RGB(255, 0, 255), {}));
    EXPECT_EQ(bar.ImageList()[0].pixelColor(0, 0), SysColor(COLOR_BTNFACE));
    EXPECT_EQ(ButtonLayoutTable.size(), 2u);
    bar.DestroyWindow();
}
