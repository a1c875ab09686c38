// The laser imager choosers and settings dialogs driven by control id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QWidget>

#include "base/settings_file.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/window_messages.h"
#include "print/tests/dialog_test_fixture.h"
#include "print/ui/laser_imager_dialogs.h"
#include "print/ui/print_commands.h"
#include "shell/shell_state.h"

namespace {

using print::ui::CAdjLasForm;
using print::ui::CLaserAdjust;
using print::ui::CLasForm;
using print::ui::CLasSelect;

using LaserSettingsTest = printtest::SettingsDialogTest;

// Only the button of imager one can be pressed here. The even ids step by two per imager, so 2046,
// 2048 and 2050 belong to imagers two to four, which have nothing stored.
TEST_F(LaserSettingsTest, AFreshInstallationOffersImagerOneUnderItsOwnTitle) {
    CLasSelect d;
    d.settingsMode = true;
    ASSERT_TRUE(d.Create(CLasSelect::IDD));
    EXPECT_EQ(d.GetDlgItemText(2044), "CLIENT_AE");
    EXPECT_TRUE(Enabled(d, 2044));
    for (int id : {2046, 2048, 2050}) EXPECT_FALSE(Enabled(d, id)) << id;
    Shot(d, "dialog-1040.png");
    d.DestroyWindow();
}

TEST_F(LaserSettingsTest, PrintModeSkipsTheChooserForOneImagerAndCancelsWithout) {
    Put("DCMIMG", "TCPIP", "10.0.0.5");
    Put("DCMIMG", "PORT", "4100");
    Put("DCMIMG", "DDX", "3000");
    // No dialog answer is queued: with a single imager DoModal returns IDOK by itself and fills
    // chosen from the settings. The server title was not stored above, so its default is expected.
    CLasSelect one;
    EXPECT_EQ(one.DoModal(), platform::IDOK);
    EXPECT_EQ(one.chosen.number, 1);
    EXPECT_EQ(one.chosen.host, "10.0.0.5");
    EXPECT_EQ(one.chosen.port, "4100");
    EXPECT_EQ(one.chosen.serverTitle, "SERVER_AE");
    EXPECT_EQ(one.chosen.DDX, 3000);

    // Both keys have to be blanked, since either the imager name or the own title is enough for an
    // imager to count. The address and port stored above remain and do not make it count by
    // themselves.
    Put("DCMIMG", "IMAGER", " ");  // a blank name reads as none
    Put("DCMIMG", "CAE", " ");
    CLasSelect none;
    EXPECT_EQ(none.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(none.chosen.number, 0);
}

TEST_F(LaserSettingsTest, RenamingImagerThreeOpensItsSettings) {
    // The answers are queued before the press because both dialogs open while it is handled: the
    // name dialog is accepted, then the settings dialog is cancelled.
    boxes.AnswerDialog("1041", platform::IDOK);
    boxes.AnswerDialog("192", platform::IDCANCEL);
    CLasSelect d;
    d.settingsMode = true;
    ASSERT_TRUE(d.Create(CLasSelect::IDD));
    // The rename button sits one id above its imager's button: 2044 + 2 * (3 - 1) + 1 = 2049.
    Press(d, 2049);
    EXPECT_EQ(d.chosen.number, 3);
    d.DestroyWindow();
}

TEST_F(LaserSettingsTest, ConnectionEntriesAreRefusedWithTheImagersCode) {
    // Each field owns four consecutive codes, one per imager: server title from 11729, own title
    // from 11733, port from 11737. A bad port on imager 3 thus gives 11737 + 2 = 11739. The rows
    // also mark the limits: 16 characters pass and 17 do not, and ports run from 1 to 65535.
    struct Case {
        int imager;
        const char *server, *own, *port;
        const char* code;  // nullptr: written
    } cases[] = {
        {1, "", "OWN", "104", "11729"},
        {2, "THIS_TITLE_IS_17C", "OWN", "104", "11730"},
        {3, "A\\B", "OWN", "104", "11731"},
        {4, "SCP", "", "104", "11736"},
        {1, "SCP", "OW\tN", "104", "11733"},
        {2, "SCP", "OWN", "", "11738"},
        {3, "SCP", "OWN", "0", "11739"},
        {4, "SCP", "OWN", "65536", "11740"},
        {1, "SIXTEEN_CHAR_AE_", "OWN", "65535", nullptr},
    };
    for (const Case& c : cases) {
        boxes.Clear();
        CLaserAdjust d;
        d.imager = c.imager;
        ASSERT_TRUE(d.Create(CLaserAdjust::IDD));
        // The address must not be empty, or OK would empty the imager instead of checking the
        // other entries.
        d.SetDlgItemText(CLaserAdjust::IDC_HOST, "127.0.0.1");
        d.SetDlgItemText(CLaserAdjust::IDC_SERVER_TITLE, c.server);
        d.SetDlgItemText(CLaserAdjust::IDC_OWN_TITLE, c.own);
        d.SetDlgItemText(CLaserAdjust::IDC_PORT, c.port);
        Press(d, platform::IDOK);
        const std::string section = print::ImagerSection(c.imager);
        if (c.code) {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.code;
            // Six characters cover the five-digit code and its line break; the wording after it is
            // left open.
            EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 6), std::string(c.code) + "\n");
            EXPECT_EQ(boxes.Boxes()[0].caption, "INCORRECT ENTRY");
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_EQ(Get(section.c_str(), "SAE"), c.server);
            EXPECT_EQ(Get(section.c_str(), "PORT"), c.port);
        }
        d.DestroyWindow();
    }
}

TEST_F(LaserSettingsTest, AnEmptyAddressEmptiesTheImagerButKeepsItsName) {
    Put("DCMIMG2", "IMAGER", "Film room");
    Put("DCMIMG2", "TCPIP", "10.0.0.9");
    Put("DCMIMG2", "SAE", "SCP");
    Put("DCMIMG2", "DDX", "4000");
    CLaserAdjust d;
    d.imager = 2;
    ASSERT_TRUE(d.Create(CLaserAdjust::IDD));
    // Shows that the stored value was loaded, so its absence after OK comes from the empty
    // address.
    EXPECT_EQ(d.GetDlgItemText(CLaserAdjust::IDC_DDX), "4000");
    d.SetDlgItemText(CLaserAdjust::IDC_HOST, "");
    Press(d, platform::IDOK);
    for (const char* key : {"TCPIP", "SAE", "CAE", "PORT", "DDX", "DDY", "DPX", "DPY", "WBD"}) EXPECT_EQ(Get("DCMIMG2", key), "") << key;
    // The names are indexed from zero, so entry 1 is imager 2.
    EXPECT_EQ(print::ReadImagerNames()[1], "Film room");
    d.DestroyWindow();
}

TEST_F(LaserSettingsTest, AnUncheckedFormatWritesZeros) {
    Put("DCMIMG", "14INX17IN", "1");
    Put("DCMIMG", "DDX14X17", "4256");
    CAdjLasForm d;
    d.imager = 1;
    ASSERT_TRUE(d.Create(CAdjLasForm::IDD));
    EXPECT_EQ(d.IsDlgButtonChecked(1809), 1u);
    // Each format has four consecutive fields, and the check boxes start at 1804. Box 1809 is
    // therefore format 5, whose DDX field is at offset 4 * 5 = 20.
    EXPECT_EQ(d.GetDlgItemText(CAdjLasForm::IDC_FIRST_FIELD + 4 * 5), "4256");
    // The field still holds 4256 when OK is pressed; the cleared box alone makes the zeros.
    d.CheckDlgButton(1809, 0);
    d.CheckDlgButton(1804, 1);
    d.SetDlgItemText(CAdjLasForm::IDC_FIRST_FIELD + 0, "2000");
    Press(d, platform::IDOK);
    for (const char* key : {"14INX17IN", "DDX14X17", "DDY14X17", "DPX14X17", "DPY14X17"}) EXPECT_EQ(Get("DCMIMG", key), "0") << key;
    EXPECT_EQ(Get("DCMIMG", "8INX10IN"), "1");
    EXPECT_EQ(Get("DCMIMG", "DDX8X10"), "2000");
    d.DestroyWindow();
}

TEST_F(LaserSettingsTest, FilmChooserOffersOnlyFormatsWithTheirConfiguration) {
    for (const char* key : {"14INX17IN", "8INX10IN"}) Put("DCMIMG", key, "1");
    Put("DCMIMG", "DDX14X17", "4256");
    Put("DCMIMG", "DDY14X17", "5174");
    Put("DCMIMG", "DPX14X17", "300");
    Put("DCMIMG", "DPY14X17", "300");
    // Only 14 x 17 has its configuration file: it is taken without asking.
    kvtest::WriteFileBytes(env.folder / "14x17.cfg", "FilmSizeID=14INX17IN\n");
    CLasForm d;
    d.imager = 1;
    // A marker value that must be overwritten by the stored 4256.
    d.film.DDX = 1;
    EXPECT_EQ(d.DoModal(), 0);
    EXPECT_EQ(d.film.config, "14x17.cfg");
    EXPECT_EQ(d.film.DDX, 4256);
    EXPECT_EQ(d.film.DPY, 300);
    // Without any, the presets stay.
    std::filesystem::remove(env.folder / "14x17.cfg");
    CLasForm none;
    none.imager = 1;
    none.film.DDX = 7;
    // DoModal returns 0 here as well as for a format taken, so only the film's contents tell the
    // two outcomes apart.
    EXPECT_EQ(none.DoModal(), 0);
    EXPECT_EQ(none.film.config, "dicom-ps.cfg");
    EXPECT_EQ(none.film.DDX, 7);
}

TEST_F(LaserSettingsTest, PrintCommandStopsWithoutImagerOrFilm) {
    CKolvan32Doc* doc = env.OpenDocument(printtest::FilledImage(40, 30, 8, 9));
    Put("DCMIMG", "IMAGER", " ");
    Put("DCMIMG", "CAE", " ");
    // With name and own title blank the chooser cancels, and the command ends with that one
    // message before any film is considered.
    print::ui::RunLaserImagerPrint(nullptr, doc);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "12315\n\n\n            Printing request cancelled!                \n\n");
    // One imager without film values: its defaults and no format give nothing to print on.
    boxes.Clear();
    // The own title stays blank; the name alone brings the imager back, so the command now gets as
    // far as the film.
    Put("DCMIMG", "IMAGER", "Film");
    print::ui::RunLaserImagerPrint(nullptr, doc);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "12321\nNo infos from the server. Check the installations!");
}

}  // namespace
