// The linearisation dialog and the filter stage editor by control id: the fields' start, the
// low 16 bits of the offset, untouched OK, Cancel, the clamps of kernels and multipliers, and
// a stage of the organ program edited through the shared instance. Set KV_SCREENSHOT_DIR to
// keep pictures of both dialogs.
#include "xray/ui/linearisation_dialogs.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>
#include <cstdlib>

#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/dialog_template.h"
#include "platform/window_messages.h"
#include "processing/organ_program.h"

namespace {

using xray::ui::CLinOff;
using xray::ui::COrganfilter;

// Drives both dialogs without a user. Each test creates a dialog or arranges a click in a modal
// one, fills fields by control id and sends the button's command, then compares what the dialog
// took over. The linearisation dialog writes straight into the global processing::OrganProgram,
// while the stage editor works on its own stage member, which EditOrganFilterStage copies from and
// to that global. The whole global is saved before each test and put back afterwards, so tests may
// overwrite its fields freely.
class LinearisationDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { saved = processing::OrganProgram; }
    void TearDown() override { processing::OrganProgram = saved; }
    // The low word of the parameter carries the control id, the high word the click notification.
    // No button widget is involved, so a command can be sent even for an id that has no control in
    // the template.
    static void Click(platform::ui::CDialog& d, int id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    }
    // A picture of the dialog in KV_SCREENSHOT_DIR when it is set.
    static void Keep(platform::ui::CDialog& d, const char* name) {
        // The result of save is ignored, so a folder that cannot be written to does not fail a
        // test.
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
            d.GetWidget()->grab().save(QString::fromLocal8Bit(dir) + "/" + name);
    }
    // Has to be called before the modal call it answers, because that call does not return until
    // the dialog closes. The lambda keeps just the pointer, so text must outlive it; string
    // literals do.
    static void ClickInModal(const char* text) {
        kvtest::WhenModal([text](QWidget* dialog) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == text) return b->click();
            ADD_FAILURE() << "no button " << text;
        });
    }
    processing::OrganProgramData saved;
};

TEST_F(LinearisationDialogsTest, OffsetKeepsItsLowBitsAndUntouchedOkGivesZeros) {
    struct Case {
        const char* offset;
        const char* type;
        int wantOffset, wantType;
    };
    // The offset is cut to 16 bits: 70000 - 65536 = 4464. A type that is not a number counts as 0.
    const Case cases[] = {
        {nullptr, nullptr, 0, 0},  // untouched
        {"70000", "7", 4464, 7},
        {"12", "x", 12, 0},
    };
    for (const Case& c : cases) {
        // Values other than zero, so the "0" in both fields shows that the dialog does not load
        // the program, and the untouched row shows that OK overwrites it.
        processing::OrganProgram.O_LOFFSET = 99;
        processing::OrganProgram.O_LTYP = 2;
        CLinOff d;
        ASSERT_TRUE(d.Create(CLinOff::IDD));
        EXPECT_EQ(d.GetDlgItemText(CLinOff::IDC_OFFSET), "0");
        EXPECT_EQ(d.GetDlgItemText(CLinOff::IDC_TYPE), "0");
        EXPECT_EQ(d.GetDlgItem(CLinOff::IDC_TYPE)->SendMessage(platform::ui::CB_GETCOUNT, 0, 0), 10);
        // The template has no Cancel button, yet the command must still be handled, as the Cancel
        // test relies on it.
        EXPECT_EQ(d.GetDlgItem(platform::IDCANCEL), nullptr);
        if (!c.offset) Keep(d, "linearisation.png");
        if (c.offset) d.SetDlgItemText(CLinOff::IDC_OFFSET, c.offset);
        if (c.type) d.SetDlgItemText(CLinOff::IDC_TYPE, c.type);
        Click(d, platform::IDOK);
        d.DestroyWindow();
        EXPECT_EQ(processing::OrganProgram.O_LOFFSET, c.wantOffset) << (c.offset ? c.offset : "untouched");
        EXPECT_EQ(processing::OrganProgram.O_LTYP, c.wantType) << (c.type ? c.type : "untouched");
    }
}

TEST_F(LinearisationDialogsTest, CancelLeavesTheOrganProgram) {
    processing::OrganProgram.O_LOFFSET = 99;
    processing::OrganProgram.O_LTYP = 2;
    CLinOff d;
    ASSERT_TRUE(d.Create(CLinOff::IDD));
    d.SetDlgItemText(CLinOff::IDC_OFFSET, "5");
    Click(d, platform::IDCANCEL);
    d.DestroyWindow();
    EXPECT_EQ(processing::OrganProgram.O_LOFFSET, 99);
    EXPECT_EQ(processing::OrganProgram.O_LTYP, 2);
}

TEST_F(LinearisationDialogsTest, FilterStageIsShownAndTakenBackClamped) {
    COrganfilter d;
    // Positional, so it depends on the member order of the stage. Four values lie outside their
    // limits on purpose.
    d.stage = {1, 30.0, 0.0, 0, 0.05, 12.0, 2, 1.234, 5.0, 1, 0.1};
    ASSERT_TRUE(d.Create(COrganfilter::IDD));
    EXPECT_TRUE(d.IsDlgButtonChecked(COrganfilter::IDC_UMASK1));
    EXPECT_FALSE(d.IsDlgButtonChecked(COrganfilter::IDC_UMASK2));
    EXPECT_FALSE(d.IsDlgButtonChecked(COrganfilter::IDC_ADAPTF));  // only 1 sets it
    // Kernels are held to 0.1 to 25.5 and multipliers to 0.1 to 10: 30.0 becomes 25.50 and 12.0
    // becomes 10.00. Text has two decimals.
    EXPECT_EQ(d.GetDlgItemText(COrganfilter::IDC_U0KERN), "25.50");
    EXPECT_EQ(d.GetDlgItemText(COrganfilter::IDC_U0MULT), "0.10");
    EXPECT_EQ(d.GetDlgItemText(COrganfilter::IDC_U1KERN), "0.10");
    EXPECT_EQ(d.GetDlgItemText(COrganfilter::IDC_U1MULT), "10.00");
    EXPECT_EQ(d.GetDlgItemText(COrganfilter::IDC_AKERN), "1.23");
    Keep(d, "organ_filter_stage.png");
    d.CheckDlgButton(COrganfilter::IDC_ADAPTF, 1);
    d.SetDlgItemText(COrganfilter::IDC_MKERN, "3.5");
    // Text without a number ends at the lower limit 0.1; the former 5.0 is not kept.
    d.SetDlgItemText(COrganfilter::IDC_AMULT, "abc");
    Click(d, platform::IDOK);
    d.DestroyWindow();
    EXPECT_EQ(d.stage.u0enbl, 1);
    EXPECT_EQ(d.stage.aenbl, 1);
    EXPECT_DOUBLE_EQ(d.stage.u0kern, 25.5);
    EXPECT_DOUBLE_EQ(d.stage.u0mult, 0.1);
    // The value is read back from the text, so an untouched 1.234 loses its third decimal.
    EXPECT_DOUBLE_EQ(d.stage.akern, 1.23);
    EXPECT_DOUBLE_EQ(d.stage.amult, 0.1);
    EXPECT_DOUBLE_EQ(d.stage.mkern, 3.5);

    COrganfilter cancelled;
    // Above the limit, so it would come back as 25.5 if Cancel stored the fields.
    cancelled.stage.u0kern = 30.0;
    ASSERT_TRUE(cancelled.Create(COrganfilter::IDD));
    Click(cancelled, platform::IDCANCEL);
    cancelled.DestroyWindow();
    EXPECT_DOUBLE_EQ(cancelled.stage.u0kern, 30.0);
}

TEST_F(LinearisationDialogsTest, StageOfTheOrganProgramGoesThroughTheSharedInstance) {
    processing::OrganProgramData& o = processing::OrganProgram;
    o.vu0enbl = 1;
    o.vu0kern = 30.0;
    o.vu0mult = 0.0;
    o.nu0kern = 7.0;
    ClickInModal("OK");
    // false edits the fields starting with "vu", true those starting with "n".
    EXPECT_EQ(xray::ui::EditOrganFilterStage(false), platform::IDOK);
    EXPECT_EQ(o.vu0enbl, 1);
    EXPECT_DOUBLE_EQ(o.vu0kern, 25.5);
    EXPECT_DOUBLE_EQ(o.vu0mult, 0.1);
    EXPECT_DOUBLE_EQ(o.nu0kern, 7.0);  // the other stage is left alone
    // The shared instance still holds the stage last taken with OK.
    EXPECT_DOUBLE_EQ(xray::ui::OrganFilterDialog().stage.u0kern, 25.5);

    ClickInModal("Cancel");
    o.nmkern = 40.0;
    EXPECT_EQ(xray::ui::EditOrganFilterStage(true), platform::IDCANCEL);
    EXPECT_DOUBLE_EQ(o.nmkern, 40.0);
}

}  // namespace
