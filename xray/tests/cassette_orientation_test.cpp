// The cassette orientation dialog speaks the workstation's language.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/language.h"
#include "shell/shell_state.h"
#include "xray/ui/cr_database_dialogs.h"

namespace {

namespace fs = std::filesystem;

// Builds a temporary program root whose settings ask for German, sets up the language from it and
// reads the caption and button texts off the created dialog. Root folder and language outlive the
// test body, so the root is switched before the language is set up, and the end resets the
// language and restores the root.
TEST(CassetteOrientationTest, CaptionAndButtonsInGerman) {
    kvtest::TempFolder root;
    const std::string savedRoot = shell::RootFolder();
    fs::create_directories(root / "ini");
    fs::copy(kvtest::InstallFolder() + "/lang", root / "lang", fs::copy_options::recursive);
    kvtest::WriteFileBytes(root / "ini/aqs.ini", "[Allgemein]\nsprachversion=DE\n");
    shell::SetRootFolder(root.Path());
    shell::ResetLanguage();
    shell::SetUpLanguage();
    xray::ui::CCassOrient dialog;
    ASSERT_TRUE(dialog.Create(xray::ui::CCassOrient::IDD));
    EXPECT_EQ(dialog.GetWindowText(), "Kassettenausrichtung");
    // What the buttons show.
    auto shown = [&](int id) {
        // The cast gives null for a widget that is no button, so the comparison then fails with a
        // readable text.
        auto* button = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id)->GetWidget());
        return button ? button->text().toStdString() : std::string("<no button>");
    };
    EXPECT_EQ(shown(xray::ui::CCassOrient::IDC_PORTRAIT), "Hochformat");
    EXPECT_EQ(shown(xray::ui::CCassOrient::IDC_LANDSCAPE), "Querformat");
    dialog.DestroyWindow();
    shell::ResetLanguage();
    shell::SetRootFolder(savedRoot);
}

}  // namespace
