// The real main frame from the keyboard on the 1280 x 1024 screen, in English and in German, as
// a new user meets it: Alt with the menu titles' underlined letters, and Tab along the left bar.
// Set KV_SCREENSHOT_DIR for pictures of the focused controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/tests/frame_images_fixture.h"
#include "base/message_text.h"
#include "controls/menu_resource.h"
#include "controls/ui/control_bars.h"
#include "controls/ui/gradient_menu.h"
#include "shell/command_ids.h"
#include "shell/frame_layout.h"
#include "shell/language.h"

namespace {

// The frame in the workstation's language, with an image open so that every title is enabled.
class FrameKeyboardTest : public kvtest::FrameImagesTest, public ::testing::WithParamInterface<kvtest::FrameLanguage> {
protected:
    void SetUp() override {
        OpenFrame(&GetParam());
        ASSERT_NE(OpenGradient("cr.png", 600, 500), nullptr);
        kvtest::RunEventsFor(50);
    }
    void Save(const QImage& image, const std::string& name) {
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
            image.save(QString::fromStdString(std::string(dir) + "/" + GetParam().name + "-" + name));
    }
};

// The titles in bar order by the lower-case letter each underlines, as the catalogue gives them.
std::map<char, std::vector<std::string>> TitlesByLetter() {
    std::map<char, std::vector<std::string>> titles;
    for (platform::UINT id = shell::kFirstMenuTitle; id <= shell::kLastMenuTitle; ++id) {
        const std::string text = kv::Translate(shell::MenuTitleText(id));
        const std::size_t amp = text.find('&');
        if (amp == std::string::npos || amp + 1 >= text.size()) continue;
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[amp + 1])));
        titles[letter].push_back(text);
    }
    return titles;
}

// Whether the accelerator table gives Alt with that letter a command (the command keeps it).
bool AltKeyIsACommands(char letter) {
    const std::string key = std::string("Alt+") + static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (const controls::AcceleratorTable* table = controls::FindAcceleratorTable(2))
        for (const controls::AcceleratorEntry& e : table->entries)
            if (e.keys == key) return true;
    return false;
}

}  // namespace

// Alt with a letter opens the first title underlining it; pressed again in the open menu it goes
// to the next title with that letter, round to the first again; a letter of one title alone
// closes its menu when pressed again. German "&Datei" and "Bil&d" share D.
TEST_P(FrameKeyboardTest, AltWithATitlesLetterOpensTheTitlesThatShareItInTurn) {
    const std::map<char, std::vector<std::string>> byLetter = TitlesByLetter();
    if (std::string(GetParam().name) == "de") {
        ASSERT_EQ(byLetter.count('d'), 1u);
        EXPECT_EQ(byLetter.at('d').size(), 2u) << "the catalogue no longer gives two titles the D";
    }
    for (const auto& [letter, titles] : byLetter) {
        if (AltKeyIsACommands(letter)) continue;
        const Qt::Key key = static_cast<Qt::Key>(Qt::Key_A + (letter - 'a'));
        // One press more than there are titles: round to the first, or closed for a single title.
        std::vector<std::string> expected = titles;
        expected.push_back(titles.size() > 1 ? titles.front() : std::string("(closed)"));
        std::vector<std::string> seen;
        // Each press waits for a menu other than the one it was pressed in, or for none.
        QWidget* pressedIn = nullptr;
        bool waiting = true;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!waiting) return;
            controls::ui::CGradientMenu* menu = controls::ui::CGradientMenu::Innermost();
            if (clock.elapsed() > 20000) {
                waiting = false;
                if (menu) menu->CloseMenuChain();
                return;
            }
            if (!menu) {
                if (pressedIn) seen.push_back("(closed)"), waiting = false;
                return;
            }
            if (menu->Window() == pressedIn) return;
            seen.push_back(menu->title);
            if (seen.size() >= expected.size()) {
                waiting = false;
                menu->CloseMenuChain();
                return;
            }
            pressedIn = menu->Window();
            QTest::keyClick(pressedIn, key, Qt::AltModifier);
        });
        poll.start(5);
        QTest::keyClick(Focus(), key, Qt::AltModifier);
        kvtest::WaitUntil([&] { return !waiting; }, 25000);
        poll.stop();
        if (controls::ui::CGradientMenu* menu = controls::ui::CGradientMenu::Innermost()) menu->CloseMenuChain();
        kvtest::RunEventsFor(20);
        std::string all;
        for (const std::string& s : seen) all += s + " ";
        EXPECT_EQ(seen, expected) << "Alt+" << letter << ": " << all;
    }
}

// Tab round the left bar shows on each control it reaches the desktop style's focus frame, a
// line round the inside of the control that the user sees against the control's own picture.
TEST_P(FrameKeyboardTest, TabShowsTheFocusFrameOnTheLeftBarsControls) {
    controls::ui::CMyDialogBar& bar = frame_->LeftDialogBar();
    std::map<QWidget*, int> controls;
    for (int id : bar.ControlIds())
        if (platform::ui::CWnd* w = bar.GetDlgItem(id); w && w->GetWindowClassName() == "Button") controls[w->GetWidget()] = id;
    ASSERT_GE(controls.size(), 8u);
    // The bar's controls follow their update handlers when the window is idle.
    platform::ui::CWnd* down = bar.GetDlgItem(shell::kScaleDownCommand);
    ASSERT_NE(down, nullptr);
    ASSERT_TRUE(kvtest::WaitUntil([down] { return down->GetWidget()->isEnabled(); }));
    QWidget* barWidget = bar.GetWidget();
    // The bar as it looks with the focus elsewhere (in the image window).
    Focus();
    ASSERT_EQ(controls.count(QApplication::focusWidget()), 0u);
    kvtest::RunEventsFor(50);
    const QImage unfocused = barWidget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Save(unfocused, "leftbar-unfocused.png");

    // Once round the bar: every control Tab reaches.
    int framed = 0, reached = 0;
    std::string unframed;
    std::set<QWidget*> done;
    for (int k = 0; k < 120; ++k) {
        QTest::keyClick(Focus(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!controls.count(focus)) continue;
        if (!done.insert(focus).second) break;
        ++reached;
        kvtest::RunEventsFor(20);
        const QImage now = barWidget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect r(focus->mapTo(barWidget, QPoint(0, 0)), focus->size());
        // Pixels that changed plainly (by a third of the scale in one channel at least) on the
        // ring a few pixels inside the control's edge, where the frame runs.
        int ring = 0, seen = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const int edge = std::min({x - r.left(), r.right() - x, y - r.top(), r.bottom() - y});
                if (edge < 2 || edge > 5) continue;
                ++ring;
                const QRgb a = unfocused.pixel(x, y), b = now.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                seen += d >= 85;
            }
        // A dotted or solid line round the control: a fair share of one of the four rings.
        if (seen * 16 >= ring) ++framed;
        else unframed += std::to_string(controls[focus]) + " (" + std::to_string(seen) + " of " + std::to_string(ring) + ") ";
        Save(now.copy(r.adjusted(-4, -4, 4, 4)).scaled((r.width() + 8) * 4, (r.height() + 8) * 4),
             "focus-" + std::to_string(reached) + "-" + std::to_string(controls[focus]) + ".png");
        if (reached == 3) Save(frame_->GetWidget()->grab().toImage(), "frame-focus.png");
    }
    EXPECT_GE(reached, 8);
    EXPECT_EQ(framed, reached) << "no visible focus frame on: " << unframed;
}

INSTANTIATE_TEST_SUITE_P(Languages, FrameKeyboardTest, ::testing::ValuesIn(kvtest::kFrameLanguages),
                         kvtest::FrameLanguageName);
