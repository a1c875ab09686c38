// The command bus: dispatch rules, the enabling and archiving rules, the window title, the
// partner helper and the tool-window registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_rules.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "view/window_title.h"

namespace {

// The arms are registered with the shell and not with the fixture, so they are shared by all tests
// of the process. The trail records who ran, in order: "arm" for a registered handler, "base" for
// the fallback.
struct BusFixture : ::testing::Test {
    void SetUp() override { shell::ClearCommandArms(); }
    // The arms registered by the tests capture the fixture's this pointer, so they must be gone
    // before the fixture is destroyed; a later dispatch would otherwise write to a dead trail.
    void TearDown() override { shell::ClearCommandArms(); }
    std::vector<std::string> trail;
    // Packs the id into the low word and the notification code into the high word, as WM_COMMAND
    // does: id 33103 (0x814F) with code 6 becomes 0x0006814F. The fallback returns false, so a
    // true result can only come from an arm.
    bool Dispatch(unsigned id, unsigned code = 0, bool mouseTool = false) {
        return shell::DispatchCommand(platform::MAKEWPARAM(id, code), 0, mouseTool, [this] {
            trail.push_back("base");
            return false;
        });
    }
};

}  // namespace

TEST_F(BusFixture, CodesSixAndSevenAndAMouseToolPassEveryIdToBase) {
    // Registered by name but dispatched by number below, which also pins the constant to 33103.
    shell::RegisterCommandArm(shell::kArrangeImageWindowsCommand, [this](const shell::CommandCall&) { trail.push_back("arm"); });
    Dispatch(33103, 6);
    Dispatch(33103, 7);
    // The code is 0 here, so it is the mouse tool alone that keeps the arm from running.
    Dispatch(33103, 0, true);
    EXPECT_EQ(trail, (std::vector<std::string>{"base", "base", "base"}));
    trail.clear();
    // Code 1 is let through to the arm. The trail then holds "arm" alone: an ordinary arm ends the
    // dispatch and base is not called.
    EXPECT_TRUE(Dispatch(33103, 1));
    EXPECT_EQ(trail, std::vector<std::string>{"arm"});
}

TEST_F(BusFixture, ThenBaseArmsPassTheIdOnAndUnknownIdsGoToBase) {
    // The last argument makes this a "then base" arm: 32972 leaves both "arm" and "base" in the
    // trail, in that order. The third entry comes from 40000, which has no arm.
    shell::RegisterCommandArm(shell::kRepaintCaptionCommand, [this](const shell::CommandCall&) { trail.push_back("arm"); }, true);
    Dispatch(32972);
    Dispatch(40000);
    EXPECT_EQ(trail, (std::vector<std::string>{"arm", "base", "base"}));
}

TEST_F(BusFixture, AnIdWithoutArmGoesToBase) {
    // SetUp has cleared the arms and this test registers none, so each of the six ids must leave
    // one "base".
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
    // Starts from a default state and applies the row's changes, so a row names only what departs
    // from the default.
    auto st = [](auto f) { app::CommandState s; f(s); return s; };
    // Enabling and check mark are separate results: full screen is enabled and checked while it is
    // on, whereas the comparison is enabled by two open images and disabled, without a check, once
    // it is shown. Several commands appear twice, so that a single changed field or mode can be
    // seen to turn the result.
    const Case cases[] = {
        {"32957 mode 2", shell::kFullScreenCommand, st([](auto& s) { s.operatingMode = shell::kModeImageEditing; s.fullScreen = 1; }), true, true},
        {"32957 mode 3", shell::kFullScreenCommand, st([](auto& s) { s.operatingMode = shell::kModeXray; }), false, false},
        {"32968 mode 9 half", shell::kSemiScreenCommand, st([](auto& s) { s.operatingMode = shell::kModeViewer; s.semiScreenDivisor = 2; }), true, true},
        {"32968 mode 10", shell::kSemiScreenCommand, st([](auto& s) { s.operatingMode = shell::kModeTomography; }), false, false},
        {"32888 no image", shell::kCloseAllCommand, st([](auto&) {}), false, false},
        {"33079 two images", shell::kComparisonCommand, st([](auto& s) { s.openImages = 2; }), true, false},
        {"33079 comparison shown", shell::kComparisonCommand, st([](auto& s) { s.openImages = 2; s.comparisonShown = true; }), false, false},
        {"33008 viewer", shell::kServiceCmdCommand, st([](auto& s) { s.viewerMode = 1; }), false, false},
        {"33008 normal", shell::kServiceCmdCommand, st([](auto&) {}), true, false},
        {"10010 window shown", shell::kGradationCommand, st([](auto& s) { s.gradationShown = true; s.operatingMode = shell::kModeTomography; }), true, true},
        {"32848 running series", shell::kStopTomoCommand, st([](auto& s) { s.operatingMode = shell::kModeTomography; s.seriesImageCount = 2; }), true, false},
        {"32848 every image set aside", shell::kStopTomoCommand, st([](auto& s) { s.operatingMode = shell::kModeTomography; s.seriesImagesSetAside = true; }), true, false},
        {"33013 selection", shell::kUndoSelectionCommand, st([](auto& s) { s.operatingMode = shell::kModeDocumentScanner; s.selectionCount = 1; }), true, false},
        {"32950 mode 3", shell::kPlateIdsCommand, st([](auto& s) { s.operatingMode = shell::kModeXray; }), true, false},
        {"32950 mode 0 viewer", shell::kPlateIdsCommand, st([](auto& s) { s.viewerMode = 1; }), false, false},
        {"32950 mode 6", shell::kPlateIdsCommand, st([](auto& s) { s.operatingMode = shell::kModeManualXray; }), false, false},
    };
    for (const Case& c : cases) {
        // Both start as the opposite of what is expected, so a value that CommandEnabling fails to
        // write is noticed as well as a wrong one.
        bool e = !c.enable, k = !c.check;
        // The return value says whether there is a rule for the id, not whether the command is
        // enabled; a disabled command still returns true.
        ASSERT_TRUE(app::CommandEnabling(c.id, c.s, &e, &k)) << c.name;
        EXPECT_EQ(e, c.enable) << c.name;
        EXPECT_EQ(k, c.check) << c.name;
    }
    // An id without a rule returns false, and the null outputs are accepted.
    EXPECT_FALSE(app::CommandEnabling(40000, {}, nullptr, nullptr));
}

TEST(CommandEnabling, ArchivingRule) {
    struct Case {
        const char* name;
        app::CommandState s;
        // The same state can give two answers: true asks for command 10008, false for 10007. A
        // dermatology image is refused for the first and accepted for the second.
        bool forDiagnosis, enable;
    };
    auto st = [](auto f) { app::CommandState s; f(s); return s; };
    // Neighbouring rows mostly differ in one respect. Gzip turns an x-ray image off in the default
    // mode but does not hinder mode 4. In mode 10 a series of one image is not enough while it
    // runs, and the stop flag makes it so.
    const Case cases[] = {
        {"x-ray image", st([](auto& s) { s.activeImage = true; s.xray = 1; }), false, true},
        {"gzip x-ray image", st([](auto& s) { s.activeImage = true; s.xray = 1; s.gzip = 1; }), false, false},
        {"gzip in mode 4", st([](auto& s) { s.operatingMode = shell::kModeSetAside; s.activeImage = true; s.rraw = 1; s.gzip = 1; }), false, true},
        {"BEFU ja for 10008", st([](auto& s) { s.activeImage = true; s.xray = 1; s.befundJa = true; }), true, false},
        {"dermatology for 10008", st([](auto& s) { s.activeImage = true; s.dermatology = 1; }), true, false},
        {"dermatology for 10007", st([](auto& s) { s.activeImage = true; s.dermatology = 1; }), false, true},
        {"mode 16 not x-ray", st([](auto& s) { s.operatingMode = shell::kModeXrayService; s.activeImage = true; s.tomography = 1; }), false, false},
        {"mode 3 sub 2 any image", st([](auto& s) { s.operatingMode = shell::kModeXray; s.subMode = shell::kSubModeRegistrationTool; s.activeImage = true; }), false, true},
        // The raw mode has no series: the exposure in front counts, nothing else does.
        {"raw mode exposure", st([](auto& s) { s.operatingMode = shell::kModeXray; s.subMode = shell::kSubModeRawExposure; s.activeImage = true; s.xray = 1; }), true, true},
        {"raw mode other image", st([](auto& s) { s.operatingMode = shell::kModeXray; s.subMode = shell::kSubModeRawExposure; s.activeImage = true; }), true, false},
        {"raw mode no image", st([](auto& s) { s.operatingMode = shell::kModeXray; s.subMode = shell::kSubModeRawExposure; }), true, false},
        {"mode 7 series", st([](auto& s) { s.operatingMode = shell::kModeVideo; s.seriesImageCount = 1; }), false, true},
        {"mode 10 running", st([](auto& s) { s.operatingMode = shell::kModeTomography; s.seriesImageCount = 1; }), false, false},
        {"mode 10 stopped", st([](auto& s) { s.operatingMode = shell::kModeTomography; s.seriesImageCount = 1; s.threadStopFlag = 1; }), false, true},
        // An outside program's image counts by no kind of its own: the series decides.
        {"mode 12 outside image before a grab", st([](auto& s) { s.operatingMode = shell::kModeFileSeries; s.activeImage = true; s.tiff = 1; }), false, false},
        {"mode 12 after a grab", st([](auto& s) { s.operatingMode = shell::kModeFileSeries; s.activeImage = true; s.tiff = 1; s.seriesImageCount = 1; }), false, true},
        {"mode 14 without pending", st([](auto& s) { s.operatingMode = shell::kModeDocumentScanner; s.seriesImageCount = 1; }), false, false},
        {"viewer", st([](auto& s) { s.viewerMode = 1; s.activeImage = true; s.xray = 1; }), false, false},
        {"sub-mode 9", st([](auto& s) { s.subMode = shell::kSubModeCalibration; s.activeImage = true; s.xray = 1; }), false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(app::ArchivingRuleEnabled(c.s, c.forDiagnosis), c.enable) << c.name;
    // Taken from the first row, a plain x-ray image that may be archived, so what changes below
    // comes from the layout flag.
    app::CommandState layout = cases[0].s;
    layout.xrayLayout = true;
    // Starts as true so that the false for 10007 must have been written. It is then false when
    // 10008 is asked for, so the true must have been written too. The check output is not wanted
    // and may be null.
    bool e = true;
    app::CommandEnabling(10007, layout, &e, nullptr);
    EXPECT_FALSE(e);
    app::CommandEnabling(10008, layout, &e, nullptr);
    EXPECT_TRUE(e);
}

TEST(WindowTitle, WithAndWithoutAcademicTitle) {
    // The leading mark brings its own blank ("M "), while the blank after the academic title is
    // added by the function.
    EXPECT_EQ(view::FormatWindowTitle("M ", "Dr.", "Muster", "Max", "01", "02", "1970", "Thorax", 3),
              "M Dr. Muster, Max, 01.02.1970  -  Thorax :3");
    // Without an academic title no blank is left in front of the name. An empty order text keeps
    // its separator, so the dash and the count end up three blanks apart.
    EXPECT_EQ(view::FormatWindowTitle("", "", "Muster", "Max", "01", "02", "1970", "", 0),
              "Muster, Max, 01.02.1970  -   :0");
}

// Only what is known: a tomography series waiting for its patient shows its order and count,
// without empty names and without the zero date that stands for an unknown birth date.
TEST(WindowTitle, OnlyWhatIsKnown) {
    EXPECT_EQ(view::FormatWindowTitle("", "", "", "", "00", "00", "0000", "Tomoserie", 0), "Tomoserie :0");
    // Empty date parts count as unknown just like zeros. The leading mark stays even when there is
    // neither name nor date.
    EXPECT_EQ(view::FormatWindowTitle("N ", "", "", "", "", "", "", "Tomoserie", 2), "N Tomoserie :2");
    // With neither first name nor date, no comma follows the surname.
    EXPECT_EQ(view::FormatWindowTitle("", "", "Muster", "", "00", "00", "0000", "Thorax", 1), "Muster  -  Thorax :1");
    // A known year is enough to show the whole date, zeros included; it is dropped only when all
    // three parts are unknown.
    EXPECT_EQ(view::FormatWindowTitle("", "Dr.", "Muster", "", "00", "00", "1970", "Thorax", 1),
              "Dr. Muster, 00.00.1970  -  Thorax :1");
    // Without a surname the title starts with the first name and not with a comma.
    EXPECT_EQ(view::FormatWindowTitle("", "", "", "Max", "01", "02", "1970", "", 0), "Max, 01.02.1970  -   :0");
}

TEST(PartnerMessages, NothingWithoutPartnerOrNumber) {
    // First a message number without a window, then a window without a number: each alone must be
    // refused.
    shell::PartnerWindow = 0;
    shell::PartnerMessages[shell::kZQCloseImage] = 0xC108;
    EXPECT_FALSE(shell::PostPartnerMessage(shell::kZQCloseImage, 0, 0));
    shell::PartnerWindow = 1;
    shell::PartnerMessages[shell::kZQCloseImage] = 0;
    EXPECT_FALSE(shell::PostPartnerMessage(shell::kZQCloseImage, 0, 0));
    // The partner window is shared by the whole process, so the made-up value 1 must not stay for
    // later tests.
    shell::PartnerWindow = 0;
}

TEST(ToolWindows, OneObjectPerClassWithItsShownFlag) {
    shell::ResetToolWindows();
    // The bound functions hold references to these two counters, so the registry is reset again
    // before the test ends and they go out of scope.
    int created = 0, destroyed = 0;
    EXPECT_FALSE(shell::ToggleToolWindow("CRntGrad"));  // unbound: stays hidden
    shell::BindToolWindow("CRntGrad", [&] { ++created; return true; }, [&] { ++destroyed; });
    // Asking twice gives the same object by address, so its shown flag is shared by everyone who
    // asks for the class.
    EXPECT_EQ(&shell::ToolWindowOf("CRntGrad"), &shell::ToolWindowOf("CRntGrad"));
    EXPECT_TRUE(shell::ToggleToolWindow("CRntGrad"));
    // Showing a window that is already shown succeeds without creating it again, so the count
    // below is still 1 after the toggle and this call.
    EXPECT_TRUE(shell::ShowToolWindow("CRntGrad"));
    EXPECT_EQ(created, 1);
    // Runs the bound destroy function once for the one window shown and clears its flag.
    shell::DestroyAllToolWindows();
    EXPECT_FALSE(shell::ToolWindowShown("CRntGrad"));
    EXPECT_EQ(destroyed, 1);
    shell::ResetToolWindows();
}
