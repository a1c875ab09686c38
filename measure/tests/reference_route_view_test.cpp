// Command 10026 on a real image view and the reference value dialog over the main frame's
// active document: the route from mouse events, the preset, the refused entries, the arm and
// the enabling. Set KV_SCREENSHOT_DIR to keep a picture of the dialog.
#include <cstdlib>
#include <string>

#include "base/suffix_block.h"
#include "measure/reference_route.h"
#include "measure/tests/mouse_feeder.h"
#include "measure/ui/reference_route_view.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "view/tests/image_view_fixture.h"

namespace reference_route_view_test {

class ReferenceRouteViewTest : public ImageViewTest {
protected:
    void SetUp() override {
        ImageViewTest::SetUp();
        shell::OperatingMode = shell::kModeXray;
        shell::ViewerMode = 0;
        doc_ = Open([](ImageRecord* r) { FillGrey(r, 900, 700); });
        ASSERT_NE(doc_, nullptr);
        view_ = ViewOf(doc_);
        ASSERT_EQ(doc_->record.fitFlag, 0);  // shown at 100 %: client points are image points
        ASSERT_EQ(main_->GetActiveDocument(), doc_);
    }
    std::string Key(const char* key) const {
        char value[64] = {};
        kv::SuffixGet(doc_->record.suffixList, key, value, sizeof value);
        return value;
    }
    // A modeless dialog of the route, as DoModal would show it.
    std::unique_ptr<measure::ui::CReferenz> Dialog(int route) {
        auto d = std::make_unique<measure::ui::CReferenz>(main_);
        d->routeLength = route;
        EXPECT_TRUE(d->Create());
        return d;
    }
    void Press(measure::ui::CReferenz* d, const char* text) {
        d->SetDlgItemText(measure::ui::CReferenz::IDC_VALUE, text);
        d->SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
    }
    CKolvan32Doc* doc_ = nullptr;
    CKolvan32View* view_ = nullptr;
};

TEST_F(ReferenceRouteViewTest, DialogPresetAndEntries) {
    doc_->record.pixelSize = 143.0;
    auto d = Dialog(700);
    EXPECT_EQ(d->GetDlgItemText(measure::ui::CReferenz::IDC_VALUE), "10.0100");
    EXPECT_EQ(d->GetWindowText(), "REFERENCE VALUE");
    if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
        d->GetWidget()->grab().save(QString::fromLocal8Bit(dir) + "/reference_value.png");
    // Refused: the field is cleared, the dialog stays, the calibration is kept.
    for (const char* refused : {"0", "abc", "-1", "70000"}) {
        SCOPED_TRACE(refused);
        Press(d.get(), refused);
        EXPECT_TRUE(d->IsWindowVisible());
        EXPECT_EQ(d->GetDlgItemText(measure::ui::CReferenz::IDC_VALUE), "");
        EXPECT_EQ(doc_->record.pixelSize, 143.0);
    }
    d->routeLength = 1000;
    Press(d.get(), "5");
    EXPECT_FALSE(d->IsWindowVisible());
    EXPECT_EQ(doc_->record.pixelSize, 50.0);
    EXPECT_EQ(Key("T-Abs"), "50");
    d->DestroyWindow();
}

TEST_F(ReferenceRouteViewTest, RouteOnTheViewThenTheDialog) {
    doc_->record.pixelSize = 143.0;
    boxes_.Answer({platform::IDYES});
    boxes_.AnswerDialog("164", platform::IDOK);  // takes the preset: the route's length at 143 µm
    int flagged = 0;
    kvtest::MouseFeeder feeder(view_->ClientWidget(),
                               {kvtest::RightPress(5, 5), kvtest::LeftPress(100, 100), kvtest::RightPress(300, 300),
                                kvtest::MoveTo(300, 100), kvtest::LeftPress(100, 100),  // on the start: again
                                kvtest::LeftPress(100, 120), kvtest::MoveTo(500, 120), kvtest::LeftPress(800, 120)},
                               [&] { flagged += view_->measuringFlag2; });
    measure::ui::RunReferenceRouteCommand(view_);
    EXPECT_TRUE(feeder.Done());
    EXPECT_EQ(flagged, 8);
    EXPECT_EQ(view_->measuringFlag2, 0);
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "ATTENTION POTENTIAL ERROR WARNING");
    EXPECT_TRUE(boxes_.Boxes()[1].dialog);
    EXPECT_EQ(boxes_.Boxes()[1].text, "164");
    // Route 700: the preset 10.0100 gives 143 again, now written as the key.
    EXPECT_EQ(doc_->record.pixelSize, 143.0);
    EXPECT_EQ(Key("T-Abs"), "143");
}

TEST_F(ReferenceRouteViewTest, ArmAndEnabling) {
    shell::ClearCommandArms();
    measure::ui::RegisterCalibrationCommandArms(main_);
    EXPECT_NE(shell::FindCommandArm(shell::kReferenceRouteCommand), nullptr);
    auto entries = measure::ui::CalibrationUpdateEntries(
        [this](platform::CCmdTarget&) -> CKolvan32Doc* { return doc_; });
    ASSERT_EQ(entries.size(), 1u);
    platform::CCmdUI ui(shell::kReferenceRouteCommand);
    entries[0].update(*main_, ui);
    EXPECT_TRUE(ui.IsEnabled());
    doc_->record.xray = 1;
    doc_->record.pixelSize = 100.0;
    entries[0].update(*main_, ui);
    EXPECT_FALSE(ui.IsEnabled());
    shell::ClearCommandArms();
}

}  // namespace reference_route_view_test
