// The body region pickers (offscreen): the chains from the body picture through the section
// dialogs to the orientation, answered by the dialog script, and the orientation's groups
// clicked one by one.
#include "capture/ui/body_pickers.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <string>

#include "capture/tests/capture_fixture.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/window_messages.h"

namespace {

using capture::ui::CSpezi;

void SaveShot(platform::ui::CWnd* window, const char* name) {
    if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) window->GetWidget()->grab().save(QString(dir) + "/" + name);
}

TEST(BodyPickers, ChainsEndWithRegionAndMask) {
    platform::MessageBoxRecorder boxes;
    struct Case {
        const char* what;
        int bodyButton;           // pressed in 227
        const char* section;      // template of the section dialog, or null
        int sectionButton;
        int orientationButton;    // pressed in 228, 0: it closes by itself
        int region, mask;
    } cases[] = {
        {"stomach", 1436, nullptr, 0, 0, 1, 0},
        {"finger nail", 1434, "230", 1457, 0, 44, 0},
        {"toe nail", 1447, "231", 1461, 0, 69, 0},
        {"forehead", 1428, "232", 1464, 0, 24, 0},
        {"mouth area", 1428, "232", 1468, 0, 23, 0},
        {"oral cavity", 1428, "232", 1469, 0, 22, 0},
        {"skullcap", 1428, "232", 1472, 0, 70, 0},
        {"chest", 1429, nullptr, 0, 1427, 2, 0x100},
        {"right thumb, up", 1444, "230", 1452, 1423, 35, 0x10},
        {"left foot, general, down", 1448, "231", 1462, 1425, 4, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.AnswerDialog("227", c.bodyButton);
        capture::ui::CKoerper body;
        ASSERT_EQ(body.DoModal(), platform::IDOK);
        if (c.section) boxes.AnswerDialog(c.section, c.sectionButton);
        if (c.orientationButton) boxes.AnswerDialog("228", c.orientationButton);
        CSpezi orientation;
        orientation.region = body.region;
        orientation.mask = body.mask;
        ASSERT_EQ(orientation.DoModal(), platform::IDOK);
        EXPECT_EQ(orientation.region, c.region);
        EXPECT_EQ(orientation.mask, c.mask);
    }
    // Cancel in a section dialog cancels the orientation.
    boxes.AnswerDialog("230", platform::IDCANCEL);
    CSpezi hand;
    hand.region = 9;
    hand.mask = 80;
    EXPECT_EQ(hand.DoModal(), platform::IDCANCEL);
    // The large-font picture answers the same.
    boxes.AnswerDialog("233", 1437);
    capture::ui::CKoerper1 small;
    ASSERT_EQ(small.DoModal(), platform::IDOK);
    EXPECT_EQ(small.region, 6);
    EXPECT_EQ(small.mask, 387);
}

// The orientation dialog open (modeless) so that its buttons can be looked at between clicks.
struct OpenOrientation {
    OpenOrientation(int region, int mask) {
        dialog.region = region;
        dialog.mask = mask;
        dialog.Create(CSpezi::IDD, nullptr);
    }
    ~OpenOrientation() { dialog.DestroyWindow(); }
    bool Enabled(int id) { return dialog.GetDlgItem(id)->IsWindowEnabled(); }
    void Press(int id) { dialog.SendMessage(platform::WM_COMMAND, static_cast<platform::UINT>(id), 0); }
    bool Ended() { return !dialog.IsWindowVisible(); }
    CSpezi dialog;
};

TEST(BodyPickers, OrientationGroups) {
    platform::MessageBoxRecorder boxes;
    {
        // The chest: only the sexes; one click ends it.
        OpenOrientation o(2, 384);
        EXPECT_EQ(o.dialog.GetWindowText(), "Breast");
        for (int id = 1419; id <= 1425; ++id) EXPECT_FALSE(o.Enabled(id)) << id;
        EXPECT_TRUE(o.Enabled(1426));
        EXPECT_TRUE(o.Enabled(1427));
        o.Press(1426);
        EXPECT_TRUE(o.Ended());
        EXPECT_EQ(o.dialog.mask, 0x80);
    }
    {
        // The genitals: side and sex both required, the second group's click ends it.
        OpenOrientation o(6, 387);
        EXPECT_EQ(o.dialog.GetWindowText(), "Genitals");
        o.Press(1420);
        EXPECT_FALSE(o.Ended());
        o.Press(1427);
        EXPECT_TRUE(o.Ended());
        EXPECT_EQ(o.dialog.mask, 0x102);
    }
    {
        // "Hand, general" keeps the left hand with up and down.
        boxes.AnswerDialog("230", 1451);
        OpenOrientation o(8, 80);
        EXPECT_EQ(o.dialog.GetWindowText(), "Left hand");
        EXPECT_EQ(o.dialog.region, 8);
        for (int id : {1419, 1420, 1421, 1422, 1424, 1426, 1427}) EXPECT_FALSE(o.Enabled(id)) << id;
        EXPECT_TRUE(o.Enabled(1423));
        EXPECT_TRUE(o.Enabled(1425));
    }
    {
        OpenOrientation o(56, 80);
        EXPECT_EQ(o.dialog.GetWindowText(), "Right 2nd toe");
    }
    {
        // Front, then back before a level: back counts, its label framed.
        boxes.AnswerDialog("232", 1428);
        OpenOrientation o(11, 127);
        o.Press(1419);
        o.Press(1420);
        EXPECT_FALSE(o.Ended());
        EXPECT_EQ(o.dialog.GetDlgItemText(1420), ">>&back<<");
        EXPECT_EQ(o.dialog.GetDlgItemText(1419), "&front");
        SaveShot(&o.dialog, "orientation_228.png");
        o.Press(1425);
        EXPECT_TRUE(o.Ended());
        EXPECT_EQ(o.dialog.mask, 0x42);
    }
}

TEST(BodyPickers, BodyPictureShot) {
    capture::ui::CKoerper body;
    ASSERT_TRUE(body.Create(capture::ui::CKoerper::IDD, nullptr));
    kvtest::RunEventsFor(20);
    EXPECT_TRUE(body.GetDlgItem(1436)->IsWindowVisible());
    SaveShot(&body, "body_part_227.png");
    body.DestroyWindow();
}

}  // namespace
