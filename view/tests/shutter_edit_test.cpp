// The X-ray shutter editor driven by scripted mouse messages on the view: parallelograms drawn,
// discarded, clamped and confirmed; the collimation field dragged, deleted and edited under
// ControlledOperation without the choice.
#include "base/suffix_block.h"
#include "document/image_record.h"
#include "processing/organ_program.h"
#include "shell/tool_windows.h"
#include "view/display_render.h"
#include "view/shutter_edit.h"
#include "view/tests/image_view_fixture.h"
#include "view/tests/mouse_feeder.h"
#include "view/tests/question_grab.h"
#include "view/ui/shutter_change.h"

namespace {

struct Corners {
    int x0, y0, x1, y1, x2, y2;
};

Corners SlotOf(const ImageRecord& r, int i) {
    const ShutterParallelogram& p = r.parallelograms[i];
    return {p.p[0].x, p.p[0].y, p.p[1].x, p.p[1].y, p.p[2].x, p.p[2].y};
}

void ExpectSlot(const ImageRecord& r, int i, Corners c) {
    const Corners s = SlotOf(r, i);
    EXPECT_EQ(std::vector<int>({s.x0, s.y0, s.x1, s.y1, s.x2, s.y2}),
              std::vector<int>({c.x0, c.y0, c.x1, c.y1, c.x2, c.y2}))
        << "slot " << i;
}

std::string Key(const ImageRecord& r, const char* key) {
    char text[512] = {};
    return kv::SuffixGet(r.suffixList, key, text, sizeof text) ? std::string(text) : std::string("<absent>");
}

class ShutterEditTest : public ImageViewTest {
protected:
    void SetUp() override {
        ImageViewTest::SetUp();
        processing::OrganProgram.O_KONSTANZ = 0;
        shell::ToolWindows.rectangleShutter = 1;
        shell::ToolWindows.polygonShutter = 0;
        RecordStatuses();
    }
    // A 200 x 150 X-ray image shown at 100 % from its top-left corner.
    CKolvan32View* OpenXray(std::function<void(ImageRecord*)> more = nullptr) {
        CKolvan32Doc* doc = Open([more](ImageRecord* r) {
            FillGrey(r, 200, 150);
            r->xray = 1;
            r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(200 * 150, sizeof(std::uint16_t)));
            // A ramp, so that the screenshot shows an image under the field.
            for (int i = 0; i < 200 * 150; ++i) r->rawBuffer[i] = static_cast<std::uint16_t>((i % 200 + i / 200) * 150);
            if (more) more(r);
        });
        if (!doc) return nullptr;
        doc->record.fitFlag = 0;
        doc->record.zoom = 1.0;
        imaging::SetImageRect(doc->record.displayImage, {0, 0, 199, 149});
        return ViewOf(doc);
    }
    // The same image with the collimation field (40, 30)-(150, 120).
    CKolvan32View* OpenWithField() {
        return OpenXray([](ImageRecord* r) {
            const std::int32_t c[6] = {40, 30, 150, 30, 40, 120};
            std::copy(c, c + 6, r->collimation);
            r->collimationValid = 1;
        });
    }
    void Run(CKolvan32View* v, std::vector<Step> steps) {
        Feeder feeder(v, std::move(steps));
        v->OnXRayShutter();
    }
    bool StatusSeen(const std::string& text) const {
        return std::find(statuses_.begin(), statuses_.end(), text) != statuses_.end();
    }
    bool ChoiceShown() const {
        return std::any_of(boxes_.Boxes().begin(), boxes_.Boxes().end(),
                           [](const platform::RecordedBox& b) { return b.dialog && b.text == "270"; });
    }
};

TEST_F(ShutterEditTest, RectanglesAreDrawnDiscardedAndClamped) {
    CKolvan32View* v = OpenXray();
    ASSERT_NE(v, nullptr);
    ImageRecord& r = *v->Record();
    ASSERT_NE(r.suffixList, nullptr);
    // The first band has no width: it is dropped and the next starts where it ended. The
    // second rectangle reaches over the image border and is clamped to 1 .. w - 2.
    Run(v, {Press(10, 60), Over(10, 70), Release(10, 60), Over(40, 80), Release(60, 90), Press(0, 0),
            Over(100, 100), Release(199, 149), Right()});
    EXPECT_EQ(r.parallelogramCount, 2);
    ExpectSlot(r, 0, {10, 60, 60, 60, 60, 90});
    ExpectSlot(r, 1, {1, 1, 198, 1, 198, 148});
    EXPECT_EQ(Key(r, "XSht").substr(0, 30), "000100006000060000010019800198");
    EXPECT_EQ(Key(r, "YSht").substr(0, 30), "000600006000090000010000100148");
    EXPECT_EQ(r.FilterMarks[kFilterCollimation], 1);
    EXPECT_TRUE(StatusSeen("2 Shutter selected."));
    EXPECT_EQ(shell::ToolWindows.rectangleShutter, 1);
    EXPECT_EQ(v->measuringFlag2, 0);
}

TEST_F(ShutterEditTest, SixteenRectanglesEndTheDefinitionAndAddDrawsNoMore) {
    CKolvan32View* v = OpenXray([](ImageRecord* r) {
        for (int i = 0; i < 15; ++i) view::StoreShutterRectangle(r, i, 10 + i, 10, 100, 100);
        r->parallelogramCount = 15;
    });
    ASSERT_NE(v, nullptr);
    ImageRecord& r = *v->Record();
    // The sixteenth rectangle ends the definition without a right click.
    boxes_.AnswerDialog("270", view::kShutterAdd);
    Run(v, {Press(20, 20), Over(30, 30), Release(40, 40)});
    EXPECT_EQ(r.parallelogramCount, 16);
    ExpectSlot(r, 15, {20, 20, 40, 20, 40, 40});
    EXPECT_TRUE(StatusSeen("16 Shutter selected."));
    // With all sixteen, "Add" draws nothing and asks at once.
    boxes_.Clear();
    boxes_.AnswerDialog("270", view::kShutterAdd);
    Run(v, {});
    EXPECT_EQ(r.parallelogramCount, 16);
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes()[1].caption, "Selection confirmation");
}

TEST_F(ShutterEditTest, CancelAtTheConfirmationKeepsTheShutterAsItWas) {
    CKolvan32View* v = OpenXray([](ImageRecord* r) {
        view::StoreShutterRectangle(r, 0, 20, 20, 80, 70);
        view::StoreShutterRectangle(r, 1, 100, 30, 150, 90);
        r->parallelogramCount = 2;
    });
    ASSERT_NE(v, nullptr);
    ImageRecord& r = *v->Record();
    boxes_.AnswerDialog("270", view::kShutterChange);
    boxes_.Answer({platform::IDCANCEL});
    Run(v, {Press(5, 5), Over(20, 20), Release(30, 40), Right()});
    EXPECT_EQ(r.parallelogramCount, 2);
    ExpectSlot(r, 0, {20, 20, 80, 20, 80, 70});
    ExpectSlot(r, 1, {100, 30, 150, 30, 150, 90});
    EXPECT_EQ(Key(r, "XSht").substr(0, 30), "000200008000080001000015000150");
    // Delete empties every slot.
    boxes_.AnswerDialog("270", view::kShutterDelete);
    Run(v, {});
    EXPECT_EQ(r.parallelogramCount, 0);
    EXPECT_EQ(Key(r, "XSht"), std::string(240, '0'));
}

TEST_F(ShutterEditTest, AddedAndPresentRectanglesStayShownWhileTheShutterIsConfirmed) {
    CKolvan32View* v = OpenXray([](ImageRecord* r) {
        view::StoreShutterRectangle(r, 0, 20, 20, 80, 70);
        r->parallelogramCount = 1;
    });
    ASSERT_NE(v, nullptr);
    ImageRecord& r = *v->Record();
    boxes_.AnswerDialog("270", view::kShutterAdd);
    boxes_.Answer({platform::IDCANCEL});
    QuestionGrab grab(v, "Selection confirmation");
    Run(v, {Press(100, 30), Over(120, 60), Release(150, 90), Right()});
    ASSERT_EQ(grab.Shots().size(), 1u);
    if (const char* folder = std::getenv("KV_VIEW_SCREENSHOTS"))
        grab.Shots()[0].save(QString::fromUtf8(folder) + "/shutter-confirmation.png");
    // The same picture without outlines: the image as the editor shows it, without the mask.
    shell::ToolWindows.rectangleShutter = 0;
    // The record has no display table: the render refuses, and the picture stays the one the
    // editor showed, now without the outlines.
    EXPECT_EQ(view::UpdateDisplayImage(&r), view::kRenderNotValid);
    const QImage plain = Painted(v);
    EXPECT_GT(OutlineShare(grab.Shots()[0], plain, CRect(20, 20, 80, 70)), 0.9);
    EXPECT_GT(OutlineShare(grab.Shots()[0], plain, CRect(100, 30, 150, 90)), 0.9);
}

TEST_F(ShutterEditTest, CollimationFieldDraggedToTheBorderIsClamped) {
    CKolvan32View* v = OpenWithField();
    ASSERT_NE(v, nullptr);
    ImageRecord& r = *v->Record();
    boxes_.AnswerDialog("270", view::kShutterChange);
    // What the editor shows while the field is dragged (saved when the environment names a file).
    QImage shot;
    QTimer spy;
    QObject::connect(&spy, &QTimer::timeout, [&] {
        if (v->measuringFlag2 && v->BackBuffer() && shot.isNull()) shot = v->BackBuffer()->copy();
    });
    spy.start(0);
    // Bottom-right corner far beyond the image, then the left edge to the left of it.
    Run(v, {Press(150, 120), Over(300, 250), Release(300, 250), Press(40, 80), Over(-30, 80), Release(-30, 80),
            Right()});
    EXPECT_EQ(std::vector<int>(r.collimation, r.collimation + 6), std::vector<int>({0, 30, 199, 30, 0, 149}));
    EXPECT_EQ(Key(r, "ZEVO_X1"), "199");
    EXPECT_EQ(Key(r, "ZEVO_Y2"), "149");
    EXPECT_TRUE(StatusSeen("Shift: left mouse button; Stop right mouse button"));
    spy.stop();
    ASSERT_FALSE(shot.isNull());
    // The outline in RGB(200, 50, 30) on the left edge of the field.
    EXPECT_EQ(shot.pixel(40, 75) & 0xFFFFFF, 0xC8321Eu);
    if (const char* path = std::getenv("KV_SCREENSHOT_SHUTTER")) shot.save(path);
}

TEST_F(ShutterEditTest, NewAcquisitionGetsTheDefaultFieldWithTheToolWindowsAway) {
    shell::OperatingMode = shell::kModeXrayService;
    int created = 0, destroyed = 0;
    shell::BindToolWindow("CRntGrad", [&] { return ++created > 0; }, [&] { ++destroyed; });
    shell::BindToolWindow("CBildPara", [] { return true; }, [] {});
    ASSERT_TRUE(shell::ShowToolWindow("CRntGrad"));
    CKolvan32View* v = OpenXray();
    ASSERT_NE(v, nullptr);
    ImageRecord& r = *v->Record();
    {
        // Timer 111 marks the field edit and runs the editor; the right button ends it.
        Feeder feeder(v, {Right()});
        v->OnTimer(view::ui::kShutterStartTimer);
    }
    EXPECT_FALSE(ChoiceShown());
    EXPECT_EQ(std::vector<int>(r.collimation, r.collimation + 6), std::vector<int>({4, 4, 196, 4, 4, 146}));
    EXPECT_EQ(Key(r, "ZEVO_X1"), "196");
    EXPECT_EQ(r.savedWindowMinimum, r.windowMinimum);
    EXPECT_EQ(r.savedWindowMaximum, r.windowMaximum);
    EXPECT_EQ(v->fieldEdit, 0);
    // Hidden while the field was set, shown again afterwards; the panel that was not shown stays away.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(created, 2);
    EXPECT_FALSE(shell::ToolWindowShown("CBildPara"));
    shell::ResetToolWindows();
    shell::OperatingMode = shell::kModeNormal;
}

TEST_F(ShutterEditTest, ChoiceOffersAddOnlyWhereSeveralShuttersCanExist) {
    for (int mode : {shell::kModeNormal, shell::kModeXrayService}) {
        shell::OperatingMode = mode;
        view::ui::CShutterChange choice(main_);
        ASSERT_TRUE(choice.Create());
        QWidget* add = choice.GetDlgItem(view::kShutterAdd)->GetWidget();
        EXPECT_EQ(!add->isHidden(), mode == shell::kModeNormal) << mode;
        for (int id : {int{view::kShutterChange}, int{view::kShutterDelete}, int{platform::IDCANCEL}})
            EXPECT_FALSE(choice.GetDlgItem(id)->GetWidget()->isHidden()) << id;
        if (const char* path = std::getenv("KV_SCREENSHOT_270"); path && mode == shell::kModeNormal) {
            choice.GetWidget()->adjustSize();
            choice.GetWidget()->grab().save(path);
        }
        choice.DestroyWindow();
    }
    shell::OperatingMode = shell::kModeNormal;
}

TEST_F(ShutterEditTest, DeleteOfTheFieldWritesAbsentCornersAndKeepsTheLastTwo) {
    CKolvan32View* v = OpenWithField();
    ASSERT_NE(v, nullptr);
    ImageRecord& r = *v->Record();
    boxes_.AnswerDialog("270", view::kShutterDelete);
    Run(v, {});
    for (const char* key : {"ZEVO_X0", "ZEVO_Y0", "ZEVO_X1", "ZEVO_Y1"}) EXPECT_EQ(Key(r, key), "4294967295") << key;
    EXPECT_EQ(Key(r, "ZEVO_X2"), "40");
    EXPECT_EQ(Key(r, "ZEVO_Y2"), "120");
    EXPECT_EQ(r.collimationValid, 0);
}

TEST_F(ShutterEditTest, ControlledOperationEditsWithoutTheChoiceAndEndsAtOk) {
    CKolvan32View* v = OpenWithField();
    ASSERT_NE(v, nullptr);
    ImageRecord& r = *v->Record();
    shell::ControlledOperation = 1;
    // The right button does not end while the "OK" box is shown; a click into it does.
    Run(v, {Right(100, 100), Press(40, 30), Over(60, 50), Release(60, 50), Press(70, 20)});
    EXPECT_FALSE(ChoiceShown());
    EXPECT_EQ(std::vector<int>(r.collimation, r.collimation + 6), std::vector<int>({60, 50, 150, 50, 60, 120}));
    EXPECT_EQ(Key(r, "ZEVO_X0"), "60");
}

TEST(ShutterRules, EnablingChoiceAndGrabs) {
    shell::ResetStartupSettings();
    ImageRecord r;
    r.width = 100, r.height = 80;
    ASSERT_EQ(imaging::CreateImage(100, 80, 8, &r.displayImage), imaging::kOk);
    r.xray = 1;
    shell::OperatingMode = shell::kModeNormal;
    EXPECT_TRUE(view::ShutterEditEnabled(&r, false));
    shell::ViewerMode = 1;
    EXPECT_FALSE(view::ShutterEditEnabled(&r, false));
    shell::ViewerMode = 0;
    r.pageCount = 2;
    EXPECT_FALSE(view::ShutterEditEnabled(&r, false));
    shell::OperatingMode = shell::kModeXrayService;
    EXPECT_TRUE(view::ShutterEditEnabled(&r, false));
    // The choice offers "Add" except where only one field can exist.
    const struct {
        int mode, sub, polygon;
        bool add;
    } offers[] = {{0, 0, 0, true}, {16, 0, 1, false}, {3, 1, 1, false}, {5, 1, 1, false}, {3, 2, 1, true},
                  {1, 0, 0, false}, {1, 0, 1, true}};
    for (const auto& o : offers) {
        shell::OperatingMode = o.mode;
        shell::OperatingSubMode = o.sub;
        shell::ToolWindows.polygonShutter = o.polygon;
        EXPECT_EQ(view::ShutterChoiceOffersAdd(), o.add) << o.mode << "/" << o.sub;
    }
    const view::FieldRect f{100, 100, 300, 250};
    EXPECT_EQ(view::FieldGrabAt(f, 110, 95), view::kGrabTopLeft);
    EXPECT_EQ(view::FieldGrabAt(f, 290, 260), view::kGrabBottomRight);
    EXPECT_EQ(view::FieldGrabAt(f, 95, 180), view::kGrabLeft);
    EXPECT_EQ(view::FieldGrabAt(f, 200, 255), view::kGrabBottom);
    EXPECT_EQ(view::FieldGrabAt(f, 200, 180), view::kGrabNone);
    view::FieldRect g = f;
    view::DragField(&g, view::kGrabLeft, 320, 0);
    EXPECT_EQ(g.left, 100);  // an edge never passes the opposite one
    shell::ResetStartupSettings();
    shell::OperatingMode = shell::kModeNormal;
    shell::OperatingSubMode = shell::kSubModeNone;
    imaging::DeleteImage(r.displayImage);
    r.displayImage = 0;
}

}  // namespace
