// The tomography layout (the installation's default) in the real main frame on the 1280 x 1024
// screen, in English and in German: the main window's title is the only place that names the
// patient, and it names the active image's after every command; the windows the zoom commands
// move leave nothing of their old frames on the screen, nor does a series added to a full fixed
// arrangement (in the normal layout); a series' page bar lies inside its frame.
// Set KV_SCREENSHOT_DIR for pictures.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/tests/frame_images_fixture.h"
#include "base/text_utils.h"
#include "document/kolvan32_doc.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "print/print_pages.h"
#include "print/tests/print_test_fixture.h"
#include "print/ui/image_selection_dialog.h"
#include "shell/command_ids.h"
#include "shell/frame_timers.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "view/ui/kolvan32_view.h"
#include "view/ui/region_dialog.h"

namespace {

class TomographyLayoutTest : public kvtest::FrameImagesTest, public ::testing::WithParamInterface<kvtest::FrameLanguage> {
protected:
    void SetUp() override {
        OpenFrame(&GetParam());
        layout_ = shell::TomographyLayout;
        shell::TomographyLayout = 1;
    }
    void TearDown() override {
        shell::TomographyLayout = layout_;
        kvtest::FrameImagesTest::TearDown();
    }
    // An exposure of a patient (names in the record's OEM code page).
    CKolvan32Doc* OpenPatient(const std::string& file, const char* surname, const char* firstName, int w, int h) {
        CKolvan32Doc* doc = OpenGradient(file.c_str(), w, h);
        if (!doc) return nullptr;
        ImageRecord& r = doc->record;
        r.keysRead = 1;
        std::snprintf(r.surname, sizeof r.surname, "%s", surname);
        std::snprintf(r.firstName, sizeof r.firstName, "%s", firstName);
        std::snprintf(r.birthDay, sizeof r.birthDay, "%s", "12");
        std::snprintf(r.birthMonth, sizeof r.birthMonth, "%s", "03");
        std::snprintf(r.birthYear, sizeof r.birthYear, "%s", "1961");
        Activate(doc);
        return doc;
    }
    void Activate(CKolvan32Doc* doc) {
        frame_->MDIActivate(FrameOf(doc));
        kvtest::RunEventsFor(30);
    }
    std::string Title() const { return frame_->GetWindowText(); }
    int layout_ = 0;
};

// Three patients' exposures, the first made active again: "All images 100%" and "All images
// scaled" from the keyboard fit every image, and the title still names the first patient, as
// the frame band does; so does every later command.
TEST_P(TomographyLayoutTest, TheTitleNamesTheActiveImagesPatientAfterTheAllImageCommands) {
    CKolvan32Doc* koehler = OpenPatient("koehler.png", "K\x94hler", "Anna", 2010, 2446);  // OEM o-umlaut
    CKolvan32Doc* brandt = OpenPatient("brandt.png", "Brandt", "Ole", 2446, 2010);
    CKolvan32Doc* groesse = OpenPatient("groesse.png", "Groesse", "big3000", 3000, 3000);
    ASSERT_TRUE(koehler && brandt && groesse);
    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Step steps[] = {{"all-100", Qt::Key_1, Qt::AltModifier},
                          {"all-scaled", Qt::Key_S, Qt::AltModifier},
                          {"magnify", Qt::Key_Plus, Qt::NoModifier},
                          {"all-100-again", Qt::Key_1, Qt::AltModifier}};
    for (CKolvan32Doc* active : {koehler, brandt}) {
        Activate(active);
        const std::string surname = kv::OemToAnsiText(active->record.surname);
        ASSERT_NE(Title().find(surname), std::string::npos) << Title();
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.name) + " over " + surname);
            QTest::keyClick(Focus(), s.key, s.modifiers);
            kvtest::RunEventsFor(50);
            Shot(std::string("tomo-title-") + s.name + "-" + active->record.fileName + ".png");
            EXPECT_NE(Title().find(surname), std::string::npos) << Title();
            for (CKolvan32Doc* other : {koehler, brandt, groesse})
                if (other != active) {
                    EXPECT_EQ(Title().find(other->record.surname), std::string::npos) << Title();
                }
            // The band and the Window menu's check stay on the active image.
            auto* view = dynamic_cast<view::ui::CKolvan32View*>(active->Views().front());
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->activationState, 1);
            EXPECT_EQ(shell::OpenDocumentTable.docs[shell::OpenDocumentTable.current], active);
        }
    }
}

}  // namespace

namespace {

// Where the window as the screen shows it differs from the window drawn afresh (empty when nowhere).
QRect Differing(QWidget* main, QImage* seen) {
    *seen = main->screen()->grabWindow(main->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = main->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < std::min(seen->height(), fresh.height()); ++y)
        for (int x = 0; x < std::min(seen->width(), fresh.width()); ++x)
            if (seen->pixel(x, y) != fresh.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

// Pixels on the screen that no paint after the last command reached (empty when none). Judged
// once what was pending has run and the window system has painted what it was asked to: a busy
// machine may come to a paint late, so the screen is looked at again as the event loop runs, up
// to a generous bound; pixels that no paint reaches stay.
QRect StalePixels(QWidget* main, const std::string& name) {
    QElapsedTimer waited;
    waited.start();
    // What is pending (the window system's paints among it) runs until a pass finds nothing.
    QEventLoop pending;
    while (pending.processEvents(QEventLoop::AllEvents) && waited.elapsed() < 30000) {
    }
    QImage seen;
    QRect box = Differing(main, &seen);
    while (!box.isEmpty() && waited.elapsed() < 30000) {
        kvtest::RunEventsFor(5);
        box = Differing(main, &seen);
    }
    if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"); dir && !box.isEmpty())
        seen.save(QString::fromStdString(std::string(dir) + "/stale-" + name));
    return box;
}

// Images opened one after the other and each made active, then zoomed step by step and all
// at once: the windows the arrangement moves and resizes leave nothing of their old frames on
// the screen (the band's edge above a window enlarged to 100 %, a strip of the frame beside a
// window moved by a zoom).
TEST_P(TomographyLayoutTest, NoOldFrameEdgeStaysOnTheScreenAfterTheWindowsMove) {
    std::vector<CKolvan32Doc*> docs;
    const std::pair<int, int> sizes[] = {{512, 512}, {2010, 2446}, {512, 512}};
    auto expectClean = [&](const std::string& what) {
        const QRect stale = StalePixels(frame_->GetWidget(), GetParam().name + std::string("-") + what + ".png");
        EXPECT_TRUE(stale.isEmpty()) << what << ": old pixels at " << stale.x() << "," << stale.y() << " " << stale.width()
                                     << "x" << stale.height();
    };
    for (std::size_t n = 0; n < std::size(sizes); ++n) {
        const std::string name = "image" + std::to_string(n);
        docs.push_back(OpenPatient(name + ".png", name.c_str(), "X", sizes[n].first, sizes[n].second));
        ASSERT_NE(docs.back(), nullptr);
        expectClean("open-" + name);
    }
    const std::pair<unsigned, const char*> commands[] = {
        {shell::kZoom100Command, "100"},          {shell::kMagnifyCommand, "magnify"},
        {shell::kScaleDownCommand, "down"},       {shell::kScaleDownCommand, "down-again"},
        {shell::kAllImages100Command, "all-100"}, {shell::kAllImagesScaledCommand, "all-scaled"},
        {shell::kZoom100Command, "100-again"}};
    for (CKolvan32Doc* doc : docs) {
        Activate(doc);
        const std::string name = doc->record.surname;
        expectClean(name + "-activated");
        for (const auto& [id, what] : commands) {
            frame_->SendMessage(platform::WM_COMMAND, id, 0);
            expectClean(name + "-" + what);
        }
    }
}

// The four cells of a fixed 2 x 2 arrangement in the normal layout full, then a series opened: its
// window comes up at its own size over the cell below before the arrangement lays it into the first
// cell, and another image opened after it moves it again. Where the series' window was, the window
// of that cell shows on the screen again, frame and image, not the pieces the series left there.
TEST_P(TomographyLayoutTest, ASeriesAddedToAFullArrangementLeavesNothingOfItsWindowBehind) {
    shell::TomographyLayout = 0;
    struct FixedKept {
        shell::FixedArrangementSettings kept = shell::FixedArrangement;
        ~FixedKept() { shell::FixedArrangement = kept; }
    } fixedKept;
    shell::FixedArrangement = {1, 2, 2};
    auto expectClean = [&](const std::string& what) {
        const QRect stale = StalePixels(frame_->GetWidget(), GetParam().name + std::string("-full-") + what + ".png");
        EXPECT_TRUE(stale.isEmpty()) << what << ": old pixels at " << stale.x() << "," << stale.y() << " " << stale.width()
                                     << "x" << stale.height();
    };
    for (int n = 0; n < 4; ++n) {
        const std::string name = "cell" + std::to_string(n) + ".png";
        ASSERT_NE(n % 2 ? OpenGradient(name.c_str(), 2010, 2446) : OpenGradient(name.c_str(), 512, 512), nullptr);
    }
    expectClean("four");
    CKolvan32Doc* series = OpenGradient("series.tif", 512, 512, 3);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->record.pageCount, 3);
    expectClean("series");
    ASSERT_NE(OpenGradient("after.png", 700, 500), nullptr);
    expectClean("after");
}

// A series beside an exposure, each made active in turn: the series' page bar lies inside its
// window's frame band, on the screen as in the window, so the band closes round bar and image
// alike; the exposure without pages shows none.
TEST_P(TomographyLayoutTest, TheSeriesPageBarLiesInsideItsFrame) {
    CKolvan32Doc* series = OpenGradient("series.tif", 400, 300, 3);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->record.pageCount, 3);
    CKolvan32Doc* single = OpenPatient("single.png", "Single", "X", 300, 400);
    ASSERT_NE(single, nullptr);
    for (CKolvan32Doc* doc : {series, single, series}) {
        Activate(doc);
        auto* view = dynamic_cast<view::ui::CKolvan32View*>(doc->Views().front());
        ASSERT_NE(view, nullptr);
        const int band = view->FrameBand();
        ASSERT_GT(band, 0);
        auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
        ASSERT_NE(area, nullptr);
        QScrollBar* bar = area->verticalScrollBar();
        SCOPED_TRACE(doc->record.fileName);
        if (doc == single) {
            EXPECT_FALSE(bar->isVisible());
            continue;
        }
        ASSERT_TRUE(bar->isVisible());
        const QRect inside = area->rect().adjusted(band, band, -band, -band);
        // What shows of the bar: the area places it in a holder of the style's width.
        const QWidget* holder = bar->parentWidget();
        const QRect barRect =
            QRect(bar->mapTo(area, QPoint(0, 0)), bar->size()) & QRect(holder->mapTo(area, QPoint(0, 0)), holder->size());
        EXPECT_TRUE(inside.contains(barRect)) << barRect.x() << "," << barRect.y() << " " << barRect.width() << "x"
                                              << barRect.height() << " in " << area->width() << "x" << area->height();
        EXPECT_TRUE(inside.contains(area->viewport()->geometry()));
        // The band's colour right of the bar, and round the window, on the screen, once it shows
        // the window whole.
        const QRect stale = StalePixels(area->window(), "page-bar.png");
        EXPECT_TRUE(stale.isEmpty()) << "old pixels at " << stale.x() << "," << stale.y();
        const QPoint at = area->mapTo(area->window(), QPoint(0, 0));
        const QImage seen = area->screen()
                                ->grabWindow(area->window()->winId(), at.x(), at.y(), area->width(), area->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        Shot("tomo-page-bar-" + std::string(doc == series ? "series" : "single") + ".png");
        const QRgb green = qRgb(0, 150, 50);
        const int mid = barRect.center().y();
        for (const QPoint p : {QPoint(area->width() - 1, mid), QPoint(area->width() - band, mid), QPoint(0, mid),
                               QPoint(barRect.center().x(), 0), QPoint(barRect.center().x(), area->height() - 1)})
            EXPECT_EQ(seen.pixel(p), green) << p.x() << "," << p.y();
    }
}

// A film's cell chosen as the user does it: the image selection over the main window, the ROI
// magnification window over the selection, each taking the keyboard, then the selection closed.
// When a window with the keyboard closes, the one it was opened over has it again, down to the
// main window: its keys work at once, without a click first. The frame's placement timer, which
// restores the main window once after the start, may fire at any moment of a slow start-up: fired
// while the selection and while the region window are in front, it leaves them the keyboard. Each
// step waits for the keyboard (bounded) and a selection the Escape did not close is closed by the
// test, which then fails with what it saw.
TEST_P(TomographyLayoutTest, AfterAFilmsCellIsChosenTheMainWindowHasTheKeyboard) {
    CKolvan32Doc* doc = OpenPatient("cell.png", "Zelle", "X", 512, 512);
    ASSERT_NE(doc, nullptr);
    doc->record.fitFlag = 0;
    doc->record.zoom = 1.0;
    doc->record.zoomPerMille = 1000.0;
    QWidget* main = frame_->GetWidget();
    const auto keyboardAt = [] { return QGuiApplication::focusWindow(); };
    ASSERT_EQ(keyboardAt(), main->windowHandle());

    print::ui::CPSelect select(frame_);
    print::CollageLayout layout;
    ASSERT_TRUE(printtest::FilmLayout(select, 1266, &layout));
    select.greyPages = select.whiteBackground = 1;
    select.TakeLayout(layout);
    std::vector<std::string> steps;
    // Once the window has the keyboard, the placement timer fires and what it asked of the window
    // system is done: the window keeps the keyboard.
    const auto keyboardWith = [&](QWidget* window, const std::string& name) {
        bool has = kvtest::WaitUntil([&] { return keyboardAt() == window->windowHandle(); }, 10000);
        frame_->SendMessage(platform::WM_TIMER, shell::kTimerPlacement, 0);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        has = has && keyboardAt() == window->windowHandle();
        steps.push_back(name + (has ? " has the keyboard" : " without keyboard"));
    };
    kvtest::WhenModal([&](QWidget* dialog) {
        keyboardWith(dialog, "selection");
        QWidget* thumbnail = select.GetDlgItem(print::ui::CPSelect::IDC_FIRST_THUMBNAIL)->GetWidget();
        int ticks = 0;
        kvtest::PollUntilDone([&] {
            QWidget* roi = view::ui::CAusschnitt::Current();
            if (!roi || !roi->isVisible()) {
                if (++ticks < 4000) return false;
                steps.push_back("no region window");
                return true;
            }
            keyboardWith(roi, "region");
            QTest::mouseClick(roi->windowHandle(), Qt::LeftButton, {}, QPoint(0, 0));
            return true;
        }, 5);
        QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, thumbnail->mapTo(dialog, thumbnail->rect().center()));
        keyboardWith(dialog, "selection");
        if (QWindow* at = keyboardAt()) QTest::keyClick(at, Qt::Key_Escape);
        if (!kvtest::WaitUntil([&] { return !dialog->isVisible(); }, 10000)) {
            steps.push_back("the Escape did not close the selection");
            static_cast<QDialog*>(dialog)->reject();
        }
    });
    select.DoModal();
    kvtest::WaitUntil([&] { return keyboardAt() == main->windowHandle(); }, 10000);
    EXPECT_EQ(steps, (std::vector<std::string>{"selection has the keyboard", "region has the keyboard",
                                               "selection has the keyboard"}));
    EXPECT_EQ(keyboardAt(), main->windowHandle());
    // The user's next key goes where the window system sends it: "All images scaled" fits the image.
    if (QWindow* at = keyboardAt()) QTest::keyClick(at, Qt::Key_S, Qt::AltModifier);
    kvtest::WaitUntil([&] { return doc->record.fitFlag == 1; }, 10000);
    EXPECT_EQ(doc->record.fitFlag, 1) << "Alt+S did not reach the main window";
    print::DeletePrintPages();
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(English, TomographyLayoutTest, ::testing::Values(kvtest::kFrameLanguages[0]),
                         kvtest::FrameLanguageName);
INSTANTIATE_TEST_SUITE_P(German, TomographyLayoutTest, ::testing::Values(kvtest::kFrameLanguages[1]),
                         kvtest::FrameLanguageName);

