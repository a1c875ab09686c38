// The image windows as a user sees them in the real main frame on the 1280 x 1024 screen: the
// zoom steps go down monotonically through the fitting stop, the zoom label shows its whole
// text, and the arranged windows stay on the screen without covering each other.
// Set KV_SCREENSHOT_DIR for pictures of each state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/tests/frame_images_fixture.h"
#include "app/ui/main_frame.h"
#include "base/message_text.h"
#include "controls/ui/gradient_menu.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "measure/data_overlay.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/frames.h"
#include "print/ui/fast_print_window.h"
#include "print/ui/print_commands.h"
#include "shell/command_ids.h"
#include "shell/frame_layout.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "view/ui/kolvan32_view.h"

namespace {

class MainFrameViewTest : public kvtest::FrameImagesTest {
protected:
    // A gradient opened and its window settled.
    CKolvan32Doc* Open(const char* name, int w, int h) {
        CKolvan32Doc* doc = OpenGradient(name, w, h);
        kvtest::RunEventsFor(50);
        return doc;
    }
    // The zoom the user sees: the shown width of the frame's client over the image part it shows.
    static double ShownZoom(CKolvan32Doc* doc) {
        platform::ui::CView* view = dynamic_cast<platform::ui::CView*>(doc->Views().front());
        platform::CRect client;
        view->GetClientRect(&client);
        imaging::Rect part;
        imaging::GetImageRect(doc->record.displayImage, &part);
        return static_cast<double>(client.Width()) / (part.right - part.left + 1);
    }
    // White text at the image window's left edge as the user sees it, in the rows from
    // `fromTop` (negative: from the bottom): rows where the text begins right at the green
    // active frame (nothing dark between them), i.e. the frame hides the start of the first
    // character. -1 when no text is there.
    static int CoveredTextRows(CKolvan32Doc* doc, int fromTop, int rows, const std::string& name) {
        platform::ui::CView* view = dynamic_cast<platform::ui::CView*>(doc->Views().front());
        platform::CRect client;
        view->GetClientRect(&client);
        const QImage v = view->GetWidget()->grab().toImage().copy(0, 0, client.Width(), client.Height());
        const int top = std::max(0, fromTop < 0 ? v.height() + fromTop : fromTop);
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
            v.copy(0, top, 80, rows).scaled(480, rows * 6).save(QString::fromStdString(std::string(dir) + "/" + name));
        int covered = 0, text = 0;
        for (int y = top; y < std::min(v.height(), top + rows); ++y) {
            int lastGreen = -1, firstWhite = -1;
            for (int x = 0; x < std::min(30, v.width()); ++x) {
                const QRgb p = v.pixel(x, y);
                if (qGreen(p) > 120 && qRed(p) < 80 && qBlue(p) < 80 && firstWhite < 0) lastGreen = x;
                if (qGray(p) > 240 && firstWhite < 0) firstWhite = x;
            }
            if (firstWhite < 0) continue;
            ++text;
            covered += lastGreen >= 0 && firstWhite <= lastGreen + 1;
        }
        return text > 0 ? covered : -1;
    }
    // The zoom label in the bottom-left corner of the image.
    static int CoveredLabelRows(CKolvan32Doc* doc, const std::string& name) { return CoveredTextRows(doc, -24, 24, name); }
    std::string BoxTexts() const {
        std::string all;
        for (const auto& b : boxes_.Boxes()) all += b.text + " | ";
        return all;
    }
};

TEST_F(MainFrameViewTest, ScalingDownFromFullSizeGoesThroughTheFitToAQuarter) {
    CKolvan32Doc* doc = Open("ct.png", 1200, 1000);
    ASSERT_NE(doc, nullptr);
    frame_->SendMessage(platform::WM_COMMAND, shell::kZoom100Command, 0);
    std::vector<std::string> seen;
    std::vector<double> shown;
    for (int step = 0; step < 4; ++step) {
        const ImageRecord& r = doc->record;
        seen.push_back(std::to_string(r.zoom) + (r.fitFlag ? " fit" : ""));
        shown.push_back(ShownZoom(doc));
        Shot("zoom-step-" + std::to_string(step) + ".png");
        EXPECT_EQ(CoveredLabelRows(doc, "label-" + std::to_string(step) + ".png"), 0) << step;
        frame_->SendMessage(platform::WM_COMMAND, shell::kScaleDownCommand, 0);
        kvtest::RunEventsFor(20);
    }
    std::string all;
    for (std::size_t k = 0; k < seen.size(); ++k) all += seen[k] + " (" + std::to_string(shown[k]) + ") ";
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::to_string(1.0)) << all;
    EXPECT_NE(seen[1].find("fit"), std::string::npos) << all;
    EXPECT_EQ(seen[2], std::to_string(0.5)) << all;
    EXPECT_EQ(seen[3], std::to_string(0.25)) << all;
    for (std::size_t k = 1; k < shown.size(); ++k) EXPECT_LT(shown[k], shown[k - 1]) << all;
}

// The menus from the keyboard, as in any desktop program: Alt with an underlined letter, F10,
// and Alt pressed and released alone open the title's menu; a key the accelerator table gives
// a command (Alt+S) keeps it. Tab reaches the left bar, and Enter on its focused "Quit" runs it.
TEST_F(MainFrameViewTest, MenusOpenFromTheKeyboardAndTabReachesTheLeftBar) {
    QWidget* main = frame_->GetWidget();
    QApplication::setActiveWindow(main);
    main->setFocus();
    kvtest::RunEventsFor(20);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* title;  // the menu expected, null for none
    };
    const Case cases[] = {{Qt::Key_V, Qt::AltModifier, "&View"}, {Qt::Key_I, Qt::AltModifier, "F&ilter"},
                          {Qt::Key_F10, Qt::NoModifier, "&File"}, {Qt::Key_Alt, Qt::NoModifier, "&File"},
                          {Qt::Key_S, Qt::AltModifier, nullptr}};
    for (const Case& c : cases) {
        std::string opened;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (controls::ui::CGradientMenu* menu = controls::ui::CGradientMenu::Innermost()) {
                opened = menu->title;
                menu->CloseMenuChain();
            }
        });
        poll.start(5);
        QApplication::setActiveWindow(main);
        kvtest::RunEventsFor(5);
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : main;
        QTest::keyClick(focus, c.key, c.modifiers);
        kvtest::RunEventsFor(60);
        poll.stop();
        EXPECT_EQ(opened, c.title ? kv::Translate(c.title) : std::string()) << c.key << " focus "
                                                                            << (focus ? focus->metaObject()->className() : "-");
    }

    // Tab goes round the window's controls and reaches the left bar's "Quit".
    platform::ui::CWnd* quit = frame_->LeftDialogBar().GetDlgItem(2014);
    ASSERT_NE(quit, nullptr);
    QApplication::setActiveWindow(main);
    kvtest::RunEventsFor(5);
    bool reached = false;
    for (int k = 0; k < 60 && !reached; ++k) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : main, Qt::Key_Tab);
        reached = QApplication::focusWidget() == quit->GetWidget();
    }
    EXPECT_TRUE(reached);

    // Enter on the focused "Scaling down" of the left bar runs it, as a click does.
    CKolvan32Doc* doc = Open("cr.png", 600, 500);
    ASSERT_NE(doc, nullptr);
    frame_->SendMessage(platform::WM_COMMAND, shell::kZoom100Command, 0);
    platform::ui::CWnd* down = frame_->LeftDialogBar().GetDlgItem(shell::kScaleDownCommand);
    ASSERT_NE(down, nullptr);
    // The bar's controls follow their update handlers when the window is idle.
    ASSERT_TRUE(kvtest::WaitUntil([down] { return down->GetWidget()->isEnabled(); }));
    QApplication::setActiveWindow(main);
    kvtest::RunEventsFor(5);
    reached = false;
    for (int k = 0; k < 60 && !reached; ++k) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : main, Qt::Key_Tab);
        reached = QApplication::focusWidget() == down->GetWidget();
    }
    ASSERT_TRUE(reached);
    QTest::keyClick(down->GetWidget(), Qt::Key_Return);
    kvtest::RunEventsFor(30);
    EXPECT_LT(doc->record.zoom, 1.0);
}

// The picture bar shows the open image's overview, and nothing once the last window closed.
TEST_F(MainFrameViewTest, ThePictureBarEmptiesWithTheLastWindow) {
    auto distinct = [this] {
        const QImage bar = frame_->LeftPicBar().GetWidget()->grab().toImage();
        std::set<QRgb> colours;
        for (int y = 0; y < bar.height(); y += 2)
            for (int x = 0; x < bar.width(); x += 2) colours.insert(bar.pixel(x, y));
        return colours.size();
    };
    CKolvan32Doc* doc = Open("ct.png", 400, 300);
    ASSERT_NE(doc, nullptr);
    Shot("picture-bar-open.png");
    EXPECT_GT(distinct(), 8u);
    doc->OnCloseDocument();
    Shot("picture-bar-closed.png");
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    EXPECT_LE(distinct(), 2u);
}

// The arranged windows stay on the screen and apart, as the user sees them: a lone CR, two side
// by side, and a CT at 100 % beside a CR and a wide picture.
TEST_F(MainFrameViewTest, ArrangedWindowsStayOnTheScreenAndApart) {
    auto check = [this](const std::vector<CKolvan32Doc*>& docs, const std::string& shot) {
        Shot(shot);
        const QRect client = frame_->MdiArea()->viewport()->rect();
        for (CKolvan32Doc* doc : docs) {
            const QRect g = FrameOf(doc)->GetWidget()->geometry();
            EXPECT_TRUE(client.contains(g)) << shot << ": " << doc->record.fileName << " at " << g.x() << "," << g.y()
                                            << " " << g.width() << "x" << g.height() << " in " << client.width() << "x"
                                            << client.height();
            for (CKolvan32Doc* other : docs)
                if (other != doc) {
                    EXPECT_FALSE(g.intersects(FrameOf(other)->GetWidget()->geometry()))
                        << shot << ": " << doc->record.fileName << " covers " << other->record.fileName << " at " << g.x()
                        << "," << g.y() << " " << g.width() << "x" << g.height();
                }
        }
    };
    // In either layout: frames with captions, and the tomography display mode's plain frames.
    const int layout = shell::TomographyLayout;
    for (int tomography : {0, 1}) {
        shell::TomographyLayout = tomography;
        const std::string mode = tomography ? "-tomo" : "";
        CKolvan32Doc* cr = Open("cr.png", 2010, 2446);
        ASSERT_NE(cr, nullptr);
        check({cr}, "arranged-one-cr" + mode + ".png");
        CKolvan32Doc* second = Open("cr2.png", 2446, 2010);
        ASSERT_NE(second, nullptr);
        check({cr, second}, "arranged-two-cr" + mode + ".png");
        app_.CloseAllDocuments(false);
        kvtest::RunEventsFor(20);
    }
    shell::TomographyLayout = layout;

    CKolvan32Doc* ct = Open("ct.png", 512, 512);
    ASSERT_NE(ct, nullptr);
    frame_->SendMessage(platform::WM_COMMAND, shell::kZoom100Command, 0);
    CKolvan32Doc* cr3 = Open("cr3.png", 2010, 2446);
    CKolvan32Doc* wide = Open("wide.jpg", 3000, 1000);
    ASSERT_TRUE(cr3 && wide);
    check({ct, cr3, wide}, "arranged-three.png");
}

// Ctrl+Shift+P opens the fast print over the main window, which stays the same window as it was:
// not made anew as a topmost one (the screen went dark and it came back in front of its tool
// windows).
TEST_F(MainFrameViewTest, FastPrintKeepsTheMainWindow) {
    const std::string server = root_ / "server";
    std::filesystem::create_directories(server + "/spool");
    kvtest::WriteFileBytes(server + "/pserv.ini",
                           "[PRINT]\nGDX=2480\nGDY=3508\nGOX=40\nGOY=50\nDDX=2400\nDDY=3400\nDPX=300\nDPY=300\nCLR=0\nWBD=1\n");
    std::snprintf(shell::Folders.remotePrintPath, sizeof shell::Folders.remotePrintPath, "%s", server.c_str());
    ASSERT_NE(Open("ct.png", 400, 300), nullptr);
    QWidget* main = frame_->GetWidget();
    const WId before = main->winId();
    frame_->SendMessage(platform::WM_COMMAND, shell::kFastPrintCommand, 0);
    kvtest::RunEventsFor(50);
    EXPECT_TRUE(print::ui::FastPrintWindow().GetSafeHwnd() != 0) << BoxTexts();
    EXPECT_EQ(main->winId(), before);
    EXPECT_FALSE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(main->isVisible());
    Shot("fast-print.png");
    print::ui::DestroyFastPrintWindow();
    kvtest::RunEventsFor(20);
    EXPECT_EQ(main->winId(), before);
    EXPECT_TRUE(main->isVisible());
    shell::Folders.remotePrintPath[0] = 0;
}

// The image list's two load buttons side by side are written alike, in both languages.
TEST(ImageListTexts, TheLoadButtonsAreCapitalisedAlike) {
    const platform::ui::DialogTemplate* list = platform::ui::FindDialogTemplate(146);
    ASSERT_NE(list, nullptr);
    std::string single, all;
    for (const auto& c : list->controls) {
        if (c.id == 1118) single = c.text;
        if (c.id == 1116) all = c.text;
    }
    EXPECT_EQ(single, "Load single image");
    EXPECT_EQ(all, "Load all patient images");
}

}  // namespace

namespace {

// In the tomography layout the active frame lies over the image window's edges: the data
// overlay's patient line, top left, starts inside it as the zoom label does at the bottom, and
// neither covers the other.
TEST_F(MainFrameViewTest, TheOverlaysPatientLineStartsInsideTheFrameAndClearOfTheZoomLabel) {
    const shell::OverlaySettings savedOverlay = shell::Overlay;
    const int savedActive = shell::DataOverlayActive, layout = shell::TomographyLayout;
    shell::TomographyLayout = 1;
    shell::DataOverlayActive = 1;
    shell::Overlay.name = 1;
    shell::Overlay.zoom = 0;  // the view's own label shows the zoom
    measure::SetOverlayTextSource([](ImageRecord*, DcmDataset*, measure::OverlayTexts* t) {
        (*t)["name"] = {"Mustermann, Erika"};
    });
    // A tall and a wide exposure, fitted, and a small image in the arrangement of four.
    const std::pair<int, int> sizes[] = {{2010, 2446}, {3000, 1000}, {200, 100}};
    for (std::size_t n = 0; n < std::size(sizes); ++n) {
        CKolvan32Doc* doc = Open(("exposure" + std::to_string(n) + ".png").c_str(), sizes[n].first, sizes[n].second);
        ASSERT_NE(doc, nullptr);
        doc->record.keysRead = 1;
        doc->UpdateAllViews(nullptr);
        Shot("patient-line-" + std::to_string(n) + ".png");
        SCOPED_TRACE(n);
        EXPECT_EQ(CoveredTextRows(doc, 0, 24, "patient-line-start-" + std::to_string(n) + ".png"), 0);
        EXPECT_EQ(CoveredLabelRows(doc, "patient-line-label-" + std::to_string(n) + ".png"), 0);
    }
    measure::SetOverlayTextSource({});
    shell::Overlay = savedOverlay;
    shell::DataOverlayActive = savedActive;
    shell::TomographyLayout = layout;
}

}  // namespace
