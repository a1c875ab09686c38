// A translated text stands in for its English original only when it takes the same arguments:
// the texts are printf formats filled with paths, error texts and numbers, and a translation
// with another conversion would read arguments that were never passed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "shell/language.h"
#include "shell/shell_state.h"

namespace fs = std::filesystem;

namespace {

TEST(TranslatedFormat, ConversionsAreComparedByTheArgumentsTheyTake) {
    struct Case {
        const char* original;
        const char* translation;
        bool same;
    } cases[] = {
        {"Delete: %s\\%s\nError: %s", "Loeschen: %s\\%s\nFehler: %s", true},
        {"plain text", "schlichter Text", true},
        {"100%% done", "100 %% fertig", true},
        {"%-8s|%5.2f|%lu", "%s|%f|%lu", true},                 // flags, width and precision may differ
        {"%d files", "%i Dateien", true},                      // the same argument
        {"%*d", "%*d", true},
        {"Delete: %s\\%s", "Loeschen: %s", false},             // one argument fewer
        {"Delete: %s", "Loeschen: %s %s", false},              // one more
        {"%d files", "%s Dateien", false},                     // another type
        {"%lu bytes", "%u Bytes", false},                      // another width
        {"%s then %d", "%d dann %s", false},                   // another order
        {"no conversion", "keine %s", false},
        {"%*d", "%d", false},
        {"%s", "%n", false},
        {"%s", "%", false},                                    // an unfinished conversion
        {"all 100%", "alle 100%", true},                       // a per-cent sign at the end
        {"all 100%", "alle %s", false},
        {"%s 100%", "%s 100 %", true},
        {"PF %:", "PF %:", true},
        {"All images 100%\tAlt+1", "Alle Bilder 100%\tAlt+1", true},
        {"maximized to 100% for measurements", "auf 100% vergr\xF6\xDF" "ert", true},  // a blank after it too
        {"%1$s", "%1$s", false},                               // numbered arguments are not taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.original) + " / " + c.translation);
        EXPECT_EQ(kv::SameFormatConversions(c.original, c.translation), c.same);
    }
}

// A German catalogue compiled from a .po file with a matching and a mismatching translation.
class TranslatedCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        fs::create_directories(root_ / "ini");
        fs::create_directories(root_ / "proto");
        fs::create_directories(root_ / "lang/de/LC_MESSAGES");
        platform::SetCurrentFolder(root_.Path());
        shell::SetRootFolder(root_.Path());
        platform::SetTimeScale(1000);
        shell::ResetLanguage();
        kvtest::WriteFileBytes(root_ / "ini/aqs.ini", "[Allgemein]\nsprachversion=DE\n");
        kvtest::WriteFileBytes(root_ / "de.po",
                               "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                               "msgid \"Copy of %s failed: %s\"\nmsgstr \"Kopie von %s fehlgeschlagen: %s\"\n\n"
                               "msgid \"Delete: %s\\\\%s\\nError: %s\"\nmsgstr \"L\xC3\xB6schen: %d\"\n\n"
                               "msgid \"ERROR\"\nmsgstr \"FEHLER\"\n");
        platform::Process msgfmt;
        platform::ProcessOptions o;
        o.argv = {"/usr/bin/msgfmt", "-o", root_ / "lang/de/LC_MESSAGES/zqaqs_all-de.mo", root_ / "de.po"};
        ASSERT_TRUE(msgfmt.Start(o));
        ASSERT_EQ(msgfmt.Wait(30000), 0);
        shell::SetUpLanguage();
    }
    void TearDown() override {
        shell::ResetLanguage();
        platform::SetTimeScale(0);
        shell::SetRootFolder("");
        platform::SetCurrentFolder(saved_);
    }
    kvtest::TempFolder root_;
    std::string saved_;
};

TEST_F(TranslatedCatalogue, AMismatchingTranslationGivesTheOriginal) {
    EXPECT_STREQ(kv::Translate("ERROR"), "FEHLER");
    EXPECT_STREQ(kv::Translate("Copy of %s failed: %s"), "Kopie von %s fehlgeschlagen: %s");
    EXPECT_STREQ(kv::Translate("Delete: %s\\%s\nError: %s"), "Delete: %s\\%s\nError: %s");
}

// The coded boxes translate their caption unless it is one shown as it is (the program's name, a
// path); the logged form writes the same coded text to the protocol; a long filled text is
// shown whole.
TEST_F(TranslatedCatalogue, CodedBoxesTranslateCaptionsUnlessShownAsTheyAre) {
    platform::MessageBoxRecorder boxes;
    kv::ShowCodedMessage("11021", "ERROR");
    kv::ShowCodedMessage("11022", "ERROR", kv::ShownCaption{"ERROR"});
    kv::LogCodedMessage("11023", "ERROR", "");
    const std::string path(1500, 'p');
    kv::ShowCodedText("11024", path, kv::ShownCaption{path}, platform::MB_OK | platform::MB_ICONWARNING);
    kv::ShowCodedText(nullptr, "only the text");
    ASSERT_EQ(boxes.Boxes().size(), 5u);
    EXPECT_EQ(boxes.Boxes()[0].text, "11021\nFEHLER");
    EXPECT_EQ(boxes.Boxes()[0].caption, "FEHLER");
    EXPECT_EQ(boxes.Boxes()[1].caption, "ERROR");
    EXPECT_EQ(boxes.Boxes()[2].caption, "");
    EXPECT_EQ(boxes.Boxes()[3].text, "11024\n" + path);
    EXPECT_EQ(boxes.Boxes()[3].caption, path);
    EXPECT_EQ(boxes.Boxes()[3].type, unsigned(platform::MB_OK | platform::MB_ICONWARNING));
    EXPECT_EQ(boxes.Boxes()[4].text, "only the text");
    EXPECT_NE(kvtest::ReadFileBytes(root_ / "proto/kolvanto.pro").find("11023 | FEHLER"), std::string::npos);
}

}  // namespace
