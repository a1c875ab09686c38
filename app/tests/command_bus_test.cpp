// The command bus: dispatch rules, the enabling and archiving rules, the window title, the
// partner helper and the tool-window registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_rules.h"
#include "shell/shell_state.h"
#include "shell/tool_windows.h"
#include "view/window_title.h"

namespace {

struct BusFixture : ::testing::Test {
    void SetUp() override { app::ClearCommandArms(); }
    void TearDown() override { app::ClearCommandArms(); }
    std::vector<std::string> trail;
    bool Dispatch(unsigned id, unsigned code = 0, bool mouseTool = false) {
        return app::DispatchCommand(platform::MAKEWPARAM(id, code), 0, mouseTool, [this] {
            trail.push_back("base");
            return false;
        });
    }
};

}  // namespace

TEST_F(BusFixture, CodesSixAndSevenAndAMouseToolPassEveryIdToBase) {
    app::RegisterCommandArm(33103, [this](const app::CommandCall&) { trail.push_back("arm"); });
    Dispatch(33103, 6);
    Dispatch(33103, 7);
    Dispatch(33103, 0, true);
    EXPECT_EQ(trail, (std::vector<std::string>{"base", "base", "base"}));
    trail.clear();
    EXPECT_TRUE(Dispatch(33103, 1));
    EXPECT_EQ(trail, std::vector<std::string>{"arm"});
}

TEST_F(BusFixture, ThenBaseArmsPassTheIdOnAndUnknownIdsGoToBase) {
    app::RegisterCommandArm(32972, [this](const app::CommandCall&) { trail.push_back("arm"); }, true);
    Dispatch(32972);
    Dispatch(40000);
    EXPECT_EQ(trail, (std::vector<std::string>{"arm", "base", "base"}));
}

TEST_F(BusFixture, AnIdWithoutArmGoesToBase) {
    for (unsigned id : {10028u, 10029u, 32837u, 32838u, 33116u, 40000u}) {
        Dispatch(id);
    }
    EXPECT_EQ(trail, std::vector<std::string>(6, "base"));
}

TEST(CommandEnabling, RulesOverTheStateSnapshot) {
    struct Case {
        const char* name;
        unsigned id;
        app::CommandState s;
        bool enable, check;
    };
    auto st = [](auto f) { app::CommandState s; f(s); return s; };
    const Case cases[] = {
        {"32957 mode 2", 32957, st([](auto& s) { s.operatingMode = 2; s.fullScreen = 1; }), true, true},
        {"32957 mode 3", 32957, st([](auto& s) { s.operatingMode = 3; }), false, false},
        {"32968 mode 9 half", 32968, st([](auto& s) { s.operatingMode = 9; s.semiScreenDivisor = 2; }), true, true},
        {"32968 mode 10", 32968, st([](auto& s) { s.operatingMode = 10; }), false, false},
        {"32888 no image", 32888, st([](auto&) {}), false, false},
        {"33079 two images", 33079, st([](auto& s) { s.openImages = 2; }), true, false},
        {"33079 comparison shown", 33079, st([](auto& s) { s.openImages = 2; s.comparisonShown = true; }), false, false},
        {"33008 viewer", 33008, st([](auto& s) { s.viewerMode = 1; }), false, false},
        {"33008 normal", 33008, st([](auto&) {}), true, false},
        {"10010 window shown", 10010, st([](auto& s) { s.gradationShown = true; s.operatingMode = 10; }), true, true},
        {"32848 running series", 32848, st([](auto& s) { s.operatingMode = 10; s.seriesImageCount = 2; }), true, false},
        {"33013 selection", 33013, st([](auto& s) { s.operatingMode = 14; s.selectionCount = 1; }), true, false},
        {"32950 mode 3", 32950, st([](auto& s) { s.operatingMode = 3; }), true, false},
        {"32950 mode 0 viewer", 32950, st([](auto& s) { s.viewerMode = 1; }), false, false},
        {"32950 mode 6", 32950, st([](auto& s) { s.operatingMode = 6; }), false, false},
    };
    for (const Case& c : cases) {
        bool e = !c.enable, k = !c.check;
        ASSERT_TRUE(app::CommandEnabling(c.id, c.s, &e, &k)) << c.name;
        EXPECT_EQ(e, c.enable) << c.name;
        EXPECT_EQ(k, c.check) << c.name;
    }
    EXPECT_FALSE(app::CommandEnabling(40000, {}, nullptr, nullptr));
}

TEST(CommandEnabling, ArchivingRule) {
    struct Case {
        const char* name;
        app::CommandState s;
        bool forDiagnosis, enable;
    };
    auto st = [](auto f) { app::CommandState s; f(s); return s; };
    const Case cases[] = {
        {"x-ray image", st([](auto& s) { s.activeImage = true; s.xray = 1; }), false, true},
        {"gzip x-ray image", st([](auto& s) { s.activeImage = true; s.xray = 1; s.gzip = 1; }), false, false},
        {"gzip in mode 4", st([](auto& s) { s.operatingMode = 4; s.activeImage = true; s.rraw = 1; s.gzip = 1; }), false, true},
        {"BEFU ja for 10008", st([](auto& s) { s.activeImage = true; s.xray = 1; s.befundJa = true; }), true, false},
        {"dermatology for 10008", st([](auto& s) { s.activeImage = true; s.dermatology = 1; }), true, false},
        {"dermatology for 10007", st([](auto& s) { s.activeImage = true; s.dermatology = 1; }), false, true},
        {"mode 16 not x-ray", st([](auto& s) { s.operatingMode = 16; s.activeImage = true; s.tomography = 1; }), false, false},
        {"mode 3 sub 2 any image", st([](auto& s) { s.operatingMode = 3; s.subMode = 2; s.activeImage = true; }), false, true},
        // The raw mode has no series: the exposure in front counts, nothing else does.
        {"raw mode exposure", st([](auto& s) { s.operatingMode = 3; s.subMode = 10; s.activeImage = true; s.xray = 1; }), true, true},
        {"raw mode other image", st([](auto& s) { s.operatingMode = 3; s.subMode = 10; s.activeImage = true; }), true, false},
        {"raw mode no image", st([](auto& s) { s.operatingMode = 3; s.subMode = 10; }), true, false},
        {"mode 7 series", st([](auto& s) { s.operatingMode = 7; s.seriesImageCount = 1; }), false, true},
        {"mode 10 running", st([](auto& s) { s.operatingMode = 10; s.seriesImageCount = 1; }), false, false},
        {"mode 10 stopped", st([](auto& s) { s.operatingMode = 10; s.seriesImageCount = 1; s.threadStopFlag = 1; }), false, true},
        {"mode 14 without pending", st([](auto& s) { s.operatingMode = 14; s.seriesImageCount = 1; }), false, false},
        {"viewer", st([](auto& s) { s.viewerMode = 1; s.activeImage = true; s.xray = 1; }), false, false},
        {"sub-mode 9", st([](auto& s) { s.subMode = 9; s.activeImage = true; s.xray = 1; }), false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(app::ArchivingRuleEnabled(c.s, c.forDiagnosis), c.enable) << c.name;
    app::CommandState layout = cases[0].s;
    layout.xrayLayout = true;
    bool e = true;
    app::CommandEnabling(10007, layout, &e, nullptr);
    EXPECT_FALSE(e);
    app::CommandEnabling(10008, layout, &e, nullptr);
    EXPECT_TRUE(e);
}

TEST(WindowTitle, WithAndWithoutAcademicTitle) {
    EXPECT_EQ(app::FormatWindowTitle("M ", "Dr.", "Muster", "Max", "01", "02", "1970", "Thorax", 3),
              "M Dr. Muster, Max, 01.02.1970  -  Thorax :3");
    EXPECT_EQ(app::FormatWindowTitle("", "", "Muster", "Max", "01", "02", "1970", "", 0),
              "Muster, Max, 01.02.1970  -   :0");
}

TEST(PartnerMessages, NothingWithoutPartnerOrNumber) {
    app::PartnerWindow = 0;
    app::PartnerMessages[app::kZQCloseImage] = 0xC108;
    EXPECT_FALSE(app::PostPartnerMessage(app::kZQCloseImage, 0, 0));
    app::PartnerWindow = 1;
    app::PartnerMessages[app::kZQCloseImage] = 0;
    EXPECT_FALSE(app::PostPartnerMessage(app::kZQCloseImage, 0, 0));
    app::PartnerWindow = 0;
}

TEST(ToolWindows, OneObjectPerClassWithItsShownFlag) {
    app::ResetToolWindows();
    int created = 0, destroyed = 0;
    EXPECT_FALSE(app::ToggleToolWindow("CRntGrad"));  // unbound: stays hidden
    app::BindToolWindow("CRntGrad", [&] { ++created; return true; }, [&] { ++destroyed; });
    EXPECT_EQ(&app::ToolWindowOf("CRntGrad"), &app::ToolWindowOf("CRntGrad"));
    EXPECT_TRUE(app::ToggleToolWindow("CRntGrad"));
    EXPECT_TRUE(app::ShowToolWindow("CRntGrad"));
    EXPECT_EQ(created, 1);
    app::DestroyAllToolWindows();
    EXPECT_FALSE(app::ToolWindowShown("CRntGrad"));
    EXPECT_EQ(destroyed, 1);
    app::ResetToolWindows();
}
