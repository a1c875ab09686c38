// The series print settings and the preset scribor texts driven by control id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QAbstractButton>
#include <QWidget>

#include "base/settings_file.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/window_messages.h"
#include "print/multi_scribor.h"
#include "print/print_page_render.h"
#include "print/scribor_texts.h"
#include "print/tests/dialog_test_fixture.h"
#include "print/ui/print_commands.h"
#include "print/ui/scribor_dialogs.h"
#include "print/ui/series_settings_dialog.h"
#include "shell/shell_state.h"

namespace {

using print::ui::CBildserie;
using print::ui::CMultiScr;
using print::ui::CMultScrLn;

// Clicks go through the Qt button itself instead of setting a check state, so exclusive radio
// groups and click handlers react as they do for a user.
class SeriesSettingsTest : public printtest::SettingsDialogTest {
protected:
    // A click as the user makes it (a radio unchecks the others of its set).
    static void Click(platform::ui::CDialog& d, int id) {
        // The cast is unchecked, so `id` must name an existing control whose widget is a button.
        static_cast<QAbstractButton*>(d.GetDlgItem(id)->GetWidget())->click();
    }
};

// Each case opens the dialog on its own settings file, clicks and types, presses OK, then compares
// the written keys and the run-time values. With Skal and Orig both stored as 1, OK writes Orig
// back as 0 and scannerOrig ends at 0, so the contradictory pair does not survive.
TEST_F(SeriesSettingsTest, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::array<const char*, 3>> stored;
        std::vector<int> clicks;
        const char* edit;  // kollsize typed, nullptr: as shown
        std::vector<std::array<const char*, 3>> written;
        int orig, collSize;  // run-time values afterwards
    } cases[] = {
        {"scaled wins over orig. size", {{"scanner", "Skal", "1"}, {"scanner", "Orig", "1"}}, {}, nullptr,
         {{"scanner", "Orig", "0"}, {"scanner", "Skal", "1"}}, 0, 0},
        {"orig. size unchecks scaled", {}, {CBildserie::IDC_SCANNER_ORIG}, nullptr,
         {{"scanner", "Skal", "0"}, {"scanner", "Orig", "1"}}, 1, 0},
        {"a file without the keys", {}, {}, nullptr,
         {{"tomo", "Geraet", "CT"}, {"video", "Geraet", "SONO"}, {"scanner", "100", "1"}, {"video", "100", "7"},
          {"tomo", "100", "7"}, {"video", "Skal", "1"}, {"tomo", "Skal", "1"}, {"video", "Text", "0"},
          {"scanner", "MultiScan", "0"}, {"serie", "kollsize", "0"}},
         0, 0},
        {"a longer device kind is kept", {{"video", "Geraet", "SONOX"}}, {}, nullptr, {{"video", "Geraet", "SONOX"}}, 0, 0},
        {"an empty image width", {{"serie", "kollsize", "4"}}, {}, "", {{"serie", "kollsize", ""}}, 0, 0},
        {"MR and scale 300%", {{"tomo", "Geraet", "MR"}, {"tomo", "100", "5"}}, {1498}, nullptr,
         {{"tomo", "Geraet", "MR"}, {"tomo", "100", "2"}}, 0, 0},
    };
    for (const Case& c : cases) {
        // Rewriting the file drops the keys of the previous case, so a key not listed in `stored`
        // is really absent when the dialog opens.
        kvtest::WriteFileBytes(Ini(), "[remoteprint]\n");
        for (const auto& s : c.stored) Put(s[0], s[1], s[2]);
        CBildserie d;
        ASSERT_TRUE(d.Create(CBildserie::IDD));
        for (int id : c.clicks) Click(d, id);
        // An empty string still counts as typing; only nullptr skips this. The empty width case
        // thus replaces a stored 4 with nothing and expects collSize 0.
        if (c.edit) d.SetDlgItemText(CBildserie::IDC_KOLL_SIZE, c.edit);
        Press(d, platform::IDOK);
        for (const auto& w : c.written) EXPECT_EQ(Get(w[0], w[1]), w[2]) << c.name << ": " << w[0] << " " << w[1];
        EXPECT_EQ(shell::Devices.scannerOrig, c.orig) << c.name;
        EXPECT_EQ(shell::Series.collSize, c.collSize) << c.name;
        d.DestroyWindow();
    }
}

TEST_F(SeriesSettingsTest, CancelWritesNothingButReloadsTheRunTimeValues) {
    Put("serie", "LastFirst", "1");
    Put("video", "Geraet", "ENDO");
    // The run-time value is made to differ from the file, so the 1 expected after Cancel cannot be
    // a leftover: it has to come from the stored key, not from the click either.
    shell::Series.lastFirst = 0;
    CBildserie d;
    ASSERT_TRUE(d.Create(CBildserie::IDD));
    EXPECT_EQ(d.IsDlgButtonChecked(1292), 1u);  // Endoscopy
    Click(d, CBildserie::IDC_LAST_FIRST);
    Shot(d, "dialog-215.png");
    Press(d, platform::IDCANCEL);
    EXPECT_EQ(Get("serie", "LastFirst"), "1");
    EXPECT_EQ(shell::Series.lastFirst, 1);
    EXPECT_EQ(std::string(shell::Devices.videoDevice), "ENDO");
    // The scan profiles' button reaches their editor.
    boxes.AnswerDialog("1018", platform::IDCANCEL);
    Press(d, CBildserie::IDC_SCAN_PROFILES);
    // Fatal on purpose, because back() on an empty list would be undefined.
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_TRUE(boxes.Boxes().back().dialog);
    EXPECT_EQ(boxes.Boxes().back().text, "1018");
    d.DestroyWindow();
}

// Button ids run in parallel: 1527 + i chooses preset i and 1535 + i opens its editor, so preset 3
// has 1530 and 1538. Without a stored name the choosing button is disabled, while its editor stays
// reachable.
TEST_F(SeriesSettingsTest, PresetsAreChosenAndEditedAtOnce) {
    CMultiScr d;
    ASSERT_TRUE(d.Create(CMultiScr::IDD));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(d.GetDlgItemText(1527 + i), "Scribor");
        EXPECT_FALSE(Enabled(d, 1527 + i));
        EXPECT_TRUE(Enabled(d, 1535 + i));
    }
    // Preset 3's editor: OK writes both keys, the button is enabled with its caption at once.
    print::WriteScriborPreset(3, "Dr. Lindqvist, branch practice Nord", "Praxis Nord - Dr. Lindqvist");
    // The editor is merely answered here, and with Cancel; the direct write above supplies the new
    // values. The chooser must therefore read the preset again after the editor closes, whatever
    // the answer was.
    boxes.AnswerDialog("241", platform::IDCANCEL);
    Press(d, 1538);
    EXPECT_EQ(d.GetDlgItemText(1530), "Dr. Lindqvist, branch practice Nord");  // 36 characters in full
    EXPECT_TRUE(Enabled(d, 1530));
    Shot(d, "dialog-240.png");
    Press(d, 1530);
    EXPECT_TRUE(d.chosen);
    EXPECT_EQ(d.chosenText, "Praxis Nord - Dr. Lindqvist");
    d.DestroyWindow();

    // A caption loaded when the chooser opens is cut to 31 characters, so 40 become 31, whereas
    // the one refreshed after an edit above is longer than that and appears whole.
    const std::string forty(40, 'x');
    print::WriteScriborPreset(5, forty, "text");
    CMultiScr again;
    ASSERT_TRUE(again.Create(CMultiScr::IDD));
    EXPECT_EQ(again.GetDlgItemText(1532), std::string(31, 'x'));
    // Emptying the name disables the preset although its text stays.
    print::WriteScriborPreset(5, "", "text");
    boxes.AnswerDialog("241", platform::IDCANCEL);
    Press(again, 1540);
    EXPECT_FALSE(Enabled(again, 1532));
    EXPECT_EQ(print::ReadScriborText(5), "text");
    again.DestroyWindow();
}

// The preset index counts from zero and is set before Create, which already shows it in the title:
// index 2 appears as 3 there, but the keys end in 2.
TEST_F(SeriesSettingsTest, EditorWritesBothKeys) {
    CMultScrLn d;
    d.preset = 2;
    ASSERT_TRUE(d.Create(CMultScrLn::IDD));
    EXPECT_EQ(d.GetWindowText(), "Viziv-Ozedavu settings: 3");
    d.SetDlgItemText(CMultScrLn::IDC_CAPTION, "Site B");
    d.SetDlgItemText(CMultScrLn::IDC_TEXT, "Practice at site B");
    Press(d, platform::IDOK);
    EXPECT_EQ(Get("MULTISCRIBOR", "MSCRBTN2"), "Site B");
    EXPECT_EQ(Get("MULTISCRIBOR", "MSCRTXT2"), "Practice at site B");
    d.DestroyWindow();
}

// A choice returns 1 and fills the buffer; Cancel returns 0 and leaves the earlier text in place,
// so callers have to look at the result and not at the buffer.
TEST_F(SeriesSettingsTest, RenderingAsksOncePerImageAndAChooserClosedWithoutChoiceChoosesNothing) {
    print::ui::BindPrintDialogs();
    print::WriteScriborPreset(0, "A", "line A");
    char text[256] = "untouched";
    boxes.AnswerDialog("240", 1527);
    EXPECT_EQ(print::RunMultiScribor(text, sizeof text), 1);
    EXPECT_STREQ(text, "line A");
    boxes.AnswerDialog("240", platform::IDCANCEL);
    EXPECT_EQ(print::RunMultiScribor(text, sizeof text), 0);
    EXPECT_STREQ(text, "line A");
    // The binding outlives the test, so it is emptied for the tests that follow.
    print::BindMultiScriborDialog({});
}

TEST_F(SeriesSettingsTest, ScriborSelectionAsksForEveryRenderedImage) {
    Put("serie", "ScrFrag", "1");
    shell::Devices.videoText = 1;
    print::WriteScriborPreset(1, "B", "line B");
    int asked = 0;
    // Stands in for the chooser: it counts the calls and answers with preset 1. It captures a
    // local by reference and so must be unbound before the test returns.
    print::BindMultiScriborDialog([&](char* text, std::size_t size) {
        ++asked;
        std::snprintf(text, size, "%s", print::ReadScriborText(1).c_str());
        return 1;
    });
    for (int i = 0; i < 4; ++i) {
        ImageRecord r;
        // Must come before GiveImage, which checks and may delete the record's current
        // displayImage.
        document::InitImageRecord(&r);
        // The image is pure white (255), so it adds nothing to the dark pixels counted below.
        printtest::GiveImage(&r, printtest::FilledImage(200, 150, 24, 255));
        r.keysRead = 1, r.stillVideo = 1, r.fitFlag = 1;
        imaging::ImageHandle page = 0;
        int w = 0, h = 0;
        ASSERT_EQ(print::RenderPrintPage(&r, &page, 400, 300, 300, 300, &w, &h, 0, 0), 0);
        // The chosen line is written in black at the top.
        EXPECT_GT(printtest::DarkPixels(page, 0, 20), 0);
        // The rendered page is separate from the record's own image and is deleted on its own.
        imaging::DeleteImage(page);
        document::ReleaseImageRecord(&r);
    }
    // Four pages give four questions: an answer is not reused for the next image.
    EXPECT_EQ(asked, 4);
    print::BindMultiScriborDialog({});
}

}  // namespace
