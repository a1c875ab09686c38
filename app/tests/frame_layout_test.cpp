// The main window's class, rectangle and bar sizes, and the buttons' bitmaps.
#include <gtest/gtest.h>

#include <string>

#include "app/button_bars.h"
#include "platform/testsupport/test_support.h"
#include "shell/frame_layout.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

using shell::Screen;
using platform::CRect;
using platform::UINT;

namespace {

// Checks the shell functions that turn the start word, the screen and the startup settings into a
// window class, rectangle, button sizes, menus and bitmap numbers, mostly by running tables of
// cases against them. The functions read global state such as Screen, ScreenLayout and
// InstallationMode as well as their arguments, so a case first writes those globals and then asks.
// The fixture resets start state and startup settings before and after each test, so that no case
// inherits values from an earlier test. No window is opened; results are compared as plain numbers
// and strings.
class FrameLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::ResetStartState();
        shell::ResetStartupSettings();
    }
    void TearDown() override {
        shell::ResetStartState();
        shell::ResetStartupSettings();
    }
    // Plays a program start with one argument, or with none when word is null: the count is then
    // 1, so the null in argv[1] is not counted. The word has to be parsed before it is evaluated.
    static void Start(const char* word) {
        const char* argv[] = {"kolvanto", word};
        shell::ParseCommandLine(word ? 2 : 1, argv);
        shell::EvaluateStartWord();
    }
};

}  // namespace

TEST_F(FrameLayoutTest, WindowClassByStartWord) {
    struct Case {
        const char* word;
        const char* windowClass;
    };
    const Case cases[] = {
        {nullptr, "KOLVANTO MAIN"}, {"SBEFUN", "KOLVANTO MAIN"}, {"SROENT", "KOLVANTO RNTG"},
        {"DROENT", "KOLVANTO RNTG"}, {"VROENT", "KOLVANTO RNTG"}, {"WDURCH", "KOLVANTO RNTG"},
        {"SCTOMO", "KOLVANTO MAIN"}, {"WCTOMO", "KOLVANTO MAIN"}, {"SVIDEO", "KOLVANTO MAIN"},
        {"SVIEWB", "KOLVANTO MAIN"},
    };
    for (const Case& c : cases) {
        // Each word is a new start; without the reset the word of the previous case could still
        // count, above all for a case that expects the default class.
        shell::ResetStartState();
        Start(c.word);
        EXPECT_STREQ(shell::MainWindowClass(), c.windowClass) << (c.word ? c.word : "(none)");
    }
}

TEST_F(FrameLayoutTest, RectangleTableWithOneAndTwoScreens) {
    struct Case {
        // The first four numbers go into globals, the divisor is passed to the call. A fixed
        // rectangle is position plus size: 100 + 800 = 900 and 50 + 600 = 650; divisor 2 halves
        // the width only, so the right edge becomes 100 + 400 = 500.
        const char* what;
        int moni2, moni2l, moni2fk, dual, divisor;
        CRect expected;
    };
    // Full-screen width 1280; full-screen height plus caption 1024 (the available height).
    const Case cases[] = {
        {"primary", 0, 0, 0, 1, 1, CRect(0, 0, 1280, 1024)},
        {"right monitor", 1, 0, 0, 1, 1, CRect(1280, 0, 2560, 1024)},
        {"left monitor", 0, 1, 0, 1, 1, CRect(-1280, 0, 0, 1024)},
        {"right wins over left", 1, 1, 0, 1, 1, CRect(1280, 0, 2560, 1024)},
        {"fixed", 0, 0, 1, 1, 1, CRect(100, 50, 900, 650)},
        {"over two monitors", 0, 0, 0, 2, 1, CRect(0, 0, 2560, 1024)},
        {"half width", 0, 0, 0, 1, 2, CRect(0, 0, 640, 1024)},
        {"fixed, half width", 0, 0, 1, 1, 2, CRect(100, 50, 500, 650)},
    };
    // The same table must hold with one screen and with two: the settings choose the place, not
    // the number of screens, so "right monitor" starts at 1280 even when only one screen is given.
    for (const char* screens : {"1280x1024", "1280x1024,1280x1024"}) {
        kvtest::ScopedEnv env("KOLVANTO_TEST_SCREEN", screens);
        for (const Case& c : cases) {
            shell::ResetStartupSettings();
            Screen.moni2 = c.moni2;
            Screen.moni2l = c.moni2l;
            Screen.moni2fk = c.moni2fk;
            // The fixed position and size are filled in for every case, which also shows that they
            // have no effect while moni2fk is 0.
            Screen.moni2fx = 100;
            Screen.moni2fy = 50;
            Screen.moni2fdx = 800;
            Screen.moni2fdy = 600;
            shell::ScreenLayout = c.dual;
            EXPECT_EQ(shell::MainWindowRect(c.divisor), c.expected) << c.what << " with " << screens;
        }
    }
    // A screen of another size changes the rectangle with it.
    kvtest::ScopedEnv other("KOLVANTO_TEST_SCREEN", "1600x1200");
    // The last case left moni2fk at 1; without this reset the fixed rectangle (100, 50, 900, 650)
    // would come back instead of the new screen's.
    shell::ResetStartupSettings();
    EXPECT_EQ(shell::MainWindowRect(1), CRect(0, 0, 1600, 1200));
}

TEST_F(FrameLayoutTest, ButtonSizeRules) {
    struct Case {
        int setting, screenWidth, size;
    };
    // A positive setting is rounded up to the next of 16, 24, 32 and 48 whatever the width (17
    // gives 24, 33 gives 48). With 0 or -1 the screen width decides: 1024 gives 16, 1600 gives 32.
    const Case cases[] = {
        {20, 1280, 24}, {0, 1280, 24},  {-1, 1024, 16}, {-1, 1536, 24}, {-1, 1600, 32},
        {16, 4000, 16}, {17, 800, 24},  {25, 800, 32},  {33, 800, 48},  {48, 800, 48},
        {0, 2200, 48},  {-1, 3000, 48},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::ButtonImageSize(c.setting, c.screenWidth), c.size) << c.setting << " at " << c.screenWidth;

    struct Resources {
        int size;
        bool xray, large;
        UINT toolBar;
        int button;
        UINT bitmap, bar;
    };
    // The left bar numbers follow one sum: 111, plus 0 to 3 for the size step, plus 4 for xray,
    // plus 8 for large. Size 32 with both is 111 + 2 + 4 + 8 = 125. The other three columns depend
    // on the size alone, and the tool bar numbers do not rise with it (16 has 5, 24 has 4). Size
    // 20 falls back to 16 here, while ButtonImageSize rounds a setting of 20 up to 24.
    const Resources rows[] = {
        {16, false, false, 5, 24, 1031, 111}, {24, false, false, 4, 32, 1032, 112},
        {32, false, false, 6, 48, 1033, 113}, {48, false, false, 7, 64, 1034, 114},
        {16, true, false, 5, 24, 1031, 115},  {48, true, false, 7, 64, 1034, 118},
        {24, false, true, 4, 32, 1032, 120},  {32, true, true, 6, 48, 1033, 125},
        {20, false, false, 5, 24, 1031, 111},  // any other size counts as 16
    };
    for (const Resources& r : rows) {
        const shell::FrameResourceSet set = shell::FrameResourcesFor(r.size, r.xray, r.large);
        EXPECT_EQ(set.toolBarResource, r.toolBar) << r.size;
        EXPECT_EQ(set.buttonSize, r.button) << r.size;
        EXPECT_EQ(set.trueColorBitmap, r.bitmap) << r.size;
        EXPECT_EQ(set.leftBarTemplate, r.bar) << r.size << r.xray << r.large;
    }

    // A setting of 20 is taken as it is, while -1 and 0 derive the height from the second
    // argument. The popup title stays at 18 whether the font is 21 or 20.
    EXPECT_EQ(shell::MenuFontHeightsFor(-1, 1024).font, 21);
    EXPECT_EQ(shell::MenuFontHeightsFor(-1, 1024).popupTitle, 18);
    EXPECT_EQ(shell::MenuFontHeightsFor(20, 1024).font, 20);
    EXPECT_EQ(shell::MenuFontHeightsFor(20, 1024).popupTitle, 18);
    EXPECT_EQ(shell::MenuFontHeightsFor(0, 768).font, 16);
}

TEST_F(FrameLayoutTest, XrayBarAndMenusByMode) {
    struct Case {
        const char* word;
        int roentvoll, installation;
        bool xrayBar;
        UINT file, filter, settings;
    };
    // The start word SROENT brings the X-ray bar, and roentvoll takes it away again but leaves
    // file menu 309. Installation mode changes settings from 40 to 39 in both its cases, but
    // filter from 33 to 310 only without a start word; with SVIEWB it stays 33.
    const Case cases[] = {
        {nullptr, 0, 0, false, 30, 33, 40}, {nullptr, 0, 1, false, 30, 310, 39}, {"SROENT", 0, 0, true, 309, 33, 40},
        {"SROENT", 1, 0, false, 309, 33, 40}, {"SVIEWB", 0, 1, false, 309, 33, 39}, {"SBEARB", 0, 0, false, 30, 33, 40},
    };
    for (const Case& c : cases) {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        Start(c.word);
        // Set after the resets and the start word, so that nothing those calls store can replace
        // the values of the case.
        Screen.roentvoll = c.roentvoll;
        shell::InstallationMode = c.installation;
        EXPECT_EQ(shell::XrayBarLayout(), c.xrayBar) << (c.word ? c.word : "-");
        EXPECT_EQ(shell::MenuResourceFor(32973), c.file) << (c.word ? c.word : "-");
        EXPECT_EQ(shell::MenuResourceFor(32976), c.filter) << (c.word ? c.word : "-");
        EXPECT_EQ(shell::MenuResourceFor(32982), c.settings) << (c.word ? c.word : "-");
    }
    EXPECT_EQ(shell::MenuResourceFor(32979), 36u);
    // An id that is no menu title gives resource 0, and for the text a null pointer, which callers
    // must check before using it.
    EXPECT_EQ(shell::MenuResourceFor(1), 0u);
    EXPECT_STREQ(shell::MenuTitleText(32976), "F&ilter");
    EXPECT_EQ(shell::MenuTitleText(32983), nullptr);
    // The first nine entries take their number as their key; an '&' of a title is a letter.
    const struct {
        // Counted from zero, while the text counts from one: index 4 reads 5, and index 9 reads 10
        // and has no key. An empty title still leaves the number and its space.
        int index;
        const char* title;
        const char* text;
    } entries[] = {{4, "a.img", "&5 a.img"}, {0, "", "&1 "}, {8, "i.img", "&9 i.img"}, {9, "j.img", "10 j.img"},
                   {1, "M&M.img", "&2 M&&M.img"}};
    for (const auto& e : entries) EXPECT_EQ(shell::WindowListItemText(e.index, e.title), e.text) << e.index;
}

TEST_F(FrameLayoutTest, BackgroundPictureOfTheImageArea) {
    struct Case {
        int syscolor, solid, black, size, id;
    };
    // The settings are asked in order: syscolor gives 0 even with black set, then solid gives 320
    // or 319 by black, and only when both are 0 does the button size matter. Size 20, not one of
    // the four sizes, gives 316.
    const Case cases[] = {
        {1, 0, 1, 16, 0},   {0, 1, 1, 16, 320}, {0, 1, 0, 48, 319}, {0, 0, 1, 16, 315}, {0, 0, 1, 24, 356},
        {0, 0, 1, 48, 358}, {0, 0, 0, 32, 360}, {0, 0, 0, 20, 316},
    };
    for (const Case& c : cases) {
        Screen.syscolor = c.syscolor;
        Screen.solid = c.solid;
        Screen.black = c.black;
        EXPECT_EQ(shell::MdiBackgroundBitmapId(c.size), c.id) << c.syscolor << c.solid << c.black << c.size;
    }
}

TEST_F(FrameLayoutTest, ButtonBitmapsByRuleAndExceptions) {
    // Finds the button by its command id, since ButtonBitmapIds wants the position in the bar, and
    // returns its four bitmap numbers.
    auto ids = [](UINT id, int size, bool reduced) {
        for (int m = 0; m < app::kButtonBarCount; ++m)
            if (app::ButtonBarMember(m).id == id) {
                UINT v[4];
                app::ButtonBitmapIds(m, size, reduced, v);
                return std::vector<UINT>(v, v + 4);
            }
        // An id not on the bar gives an empty vector, which matches none of the four-number lists
        // below.
        return std::vector<UINT>();
    };
    using V = std::vector<UINT>;
    // The plain rule is four numbers in a row per size: 403 for size 16, and three sizes on 403 +
    // 3 * 4 = 415 for size 48.
    EXPECT_EQ(ids(32784, 16, false), (V{403, 404, 405, 406}));
    EXPECT_EQ(ids(32784, 48, false), (V{415, 416, 417, 418}));
    // Exceptions to the rule: single numbers lie outside the row (847, 850), one is left out
    // (389), the order differs (398 comes last), or, for 1765, size 48 lies before size 32.
    EXPECT_EQ(ids(32782, 16, false), (V{847, 385, 386, 387}));
    EXPECT_EQ(ids(32782, 24, false), (V{388, 390, 391, 392}));
    EXPECT_EQ(ids(32782, 32, false), (V{393, 394, 395, 396}));
    EXPECT_EQ(ids(32782, 48, false), (V{399, 401, 402, 398}));
    EXPECT_EQ(ids(1765, 32, false), (V{511, 512, 513, 514}));
    EXPECT_EQ(ids(1765, 48, false), (V{507, 508, 509, 510}));
    EXPECT_EQ(ids(1766, 16, false), (V{850, 484, 485, 486}));
    EXPECT_EQ(ids(1766, 24, false), (V{487, 488, 489, 490}));
    // The reduced X-ray bar: the seven buttons with an alternate base use it, the others not.
    EXPECT_EQ(ids(32782, 16, true), (V{851, 852, 853, 854}));
    EXPECT_EQ(ids(10010, 24, true), (V{903, 904, 905, 906}));
    EXPECT_EQ(ids(32799, 16, true), (V{931, 932, 933, 934}));
    EXPECT_EQ(ids(32777, 16, true), (V{995, 996, 997, 998}));
    // 32999 shows the bitmaps of 1581; the text buttons have none of their own.
    EXPECT_EQ(ids(32999, 24, false), ids(1581, 24, false));
    // Four zeros, not an empty vector: the button is on the bar but has no bitmaps.
    EXPECT_EQ(ids(2014, 24, false), (V{0, 0, 0, 0}));
    // 11 is a position in the bar, not a command id, so inserting or moving buttons before it
    // changes what is checked here.
    EXPECT_EQ(app::ButtonBarMember(11).dress, app::ButtonDress::PictureWithText);
}
