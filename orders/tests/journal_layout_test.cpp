// The journals on the workstation's 1280 x 1024 screen, in English and German: every field the
// checks send the user to, and OK and Cancel, lie on the screen.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orders/tests/journal_fixture.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "orders/xray_journal.h"
#include "shell/language.h"

namespace journal_test {
namespace {

namespace fs = std::filesystem;

// Each test runs once per language, because the length of the texts can change the size of the
// dialog. The parameter is the language code written to aqs.ini.
class JournalLayoutTest : public JournalFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // The order matters: the base class sets the folders first, then the language files and the
    // ini must be in place before SetUpLanguage runs.
    void SetUp() override {
        JournalFixture::SetUp();
        shell::ResetLanguage();
        fs::create_directories(folder / "ini");
        fs::copy(kvtest::InstallFolder() + "/lang", folder / "lang", fs::copy_options::recursive);
        kvtest::WriteFileBytes(folder / "ini/aqs.ini", std::string("[Allgemein]\nsprachversion=") + GetParam() + "\n");
        shell::SetUpLanguage();
    }
    void TearDown() override {
        shell::ResetLanguage();
        JournalFixture::TearDown();
    }

    // The dialog laid out as DoModal shows it; where each control lands on the screen.
    void ExpectOnScreen(platform::ui::CDialog& dialog, const std::vector<int>& ids) {
        // Created without a modal loop, so the test does not wait for a user. A failed ASSERT
        // leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(dialog.Create(dialog.GetTemplateId()));
        QWidget* w = dialog.GetWidget();
        w->adjustSize();
        w->show();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // On a screen of another width the checks below would say nothing about the workstation.
        ASSERT_EQ(screen.width(), 1280);
        EXPECT_LE(w->frameGeometry().width(), screen.width()) << dialog.GetTemplateId();
        EXPECT_LE(w->frameGeometry().height(), screen.height()) << dialog.GetTemplateId();
        for (int id : ids) {
            platform::ui::CWnd* c = dialog.GetDlgItem(id);
            ASSERT_NE(c, nullptr) << id;
            // A control's own position is relative to its parent, so its corner is mapped to the
            // screen. The whole rectangle must fit: at x 1200 a control 100 wide would end at
            // pixel 1299, past the last one, 1279.
            const QRect r(c->GetWidget()->mapToGlobal(QPoint(0, 0)), c->GetWidget()->size());
            EXPECT_TRUE(screen.contains(r)) << dialog.GetTemplateId() << " control " << id << " at " << r.x() << ","
                                            << r.y() << " " << r.width() << "x" << r.height();
        }
        // Optional pictures for checking by eye, named by template id and language; the folder
        // must exist, as save does not create it.
        if (const char* shots = std::getenv("KV_JOURNAL_SHOTS"))
            w->grab().save(QString::fromStdString(std::string(shots) + "/" + std::to_string(dialog.GetTemplateId()) +
                                                  "-" + GetParam() + ".png"));
        dialog.DestroyWindow();
    }
};

TEST_P(JournalLayoutTest, TheHumanAndTheVeterinaryJournalFitTheScreen) {
    std::vector<int> fields = {platform::IDOK, orders::kJournalCancel, 1086, 1119, 1120, 1088, 1121};
    for (int n = 1; n <= 6; ++n) {
        fields.push_back(orders::KvField(n));
        fields.push_back(orders::MasField(n));
    }
    orders::ui::CRntJourn human;
    human.record = &record;
    ExpectOnScreen(human, fields);
    shell::VeterinaryVersion = 1;
    orders::ui::CVetRntJourn vet;
    vet.record = &record;
    // Added to the human journal's 19 ids, so the veterinary dialog must have those controls as
    // well, 26 in all.
    for (int id : {1168, 1169, 1724, 1725, 1734, 1726, 1733}) fields.push_back(id);
    ExpectOnScreen(vet, fields);
}

INSTANTIATE_TEST_SUITE_P(Languages, JournalLayoutTest, ::testing::Values("EN", "DE"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
}  // namespace journal_test
