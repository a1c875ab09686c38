// The language of the workstation: the selection from the resources and "aqs.ini", the locale,
// the context-menu file, and the message catalogue that turns English texts into German ones.
#include "shell/language.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/message_text.h"
#include "base/text_utils.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"

namespace fs = std::filesystem;

namespace {

// A root folder of its own for each test, with the language files a case asks for.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        fs::create_directories(root_ / "ini");
        fs::create_directories(root_ / "proto");
        platform::SetCurrentFolder(root_.Path());
        shell::SetRootFolder(root_.Path());
        platform::SetTimeScale(1000);
        shell::ResetLanguage();
    }
    void TearDown() override {
        shell::ResetLanguage();
        platform::SetTimeScale(0);
        shell::SetRootFolder("");
        platform::SetCurrentFolder(saved_);
    }
    void Aqs(const std::string& text) { kvtest::WriteFileBytes(root_ / "ini/aqs.ini", text); }
    // The installed catalogues, as an installation has them below its root folder.
    void InstallCatalogues() {
        fs::copy(kvtest::InstallFolder() + "/lang", root_ / "lang", fs::copy_options::recursive);
    }

    kvtest::TempFolder root_;
    std::string saved_;
};

TEST_F(LanguageTest, TheLanguageIsChosenByTheResourcesAndAqsIni) {
    struct Case {
        const char* what;
        const char* aqs;  // nullptr: no "aqs.ini"
        const char* code;
        bool german;
        int threadLocale;
        const char* processLocale;
        const char* domain;
        const char* contextFile;
        const char* languageVariable;
    } cases[] = {
        {"English resources", nullptr, "_en", false, 2048, "", "zqaqs_all-_en", "context-_en.ini", "en"},
        {"aqs.ini without the key", "[Allgemein]\n", "DE", true, 1031, "german", "zqaqs_all-de", "context-DE.ini", "de"},
        {"DE", "[Allgemein]\nsprachversion=DE\n", "DE", true, 1031, "german", "zqaqs_all-de", "context-DE.ini", "de"},
        {"pl", "[Allgemein]\nsprachversion=pl\n", "pl", false, 1045, "polish", "zqaqs_all-pl", "context-pl.ini", "pl"},
        {"de-AT", "[Allgemein]\nsprachversion=de-AT\n", "de-AT", true, 1031, "german", "zqaqs_all-de-at",
         "context-de-AT.ini", "de"},
        {"an empty value", "[Allgemein]\nsprachversion=\n", "", false, 1031, "german", "zqaqs_all-", "context-.ini", "de"},
        {"unknown", "[Allgemein]\nsprachversion=SV\n", "SV", false, 2048, "", "zqaqs_all-sv", "context-SV.ini", "sv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell::ResetLanguage();
        fs::remove(root_ / "ini/aqs.ini");
        if (c.aqs) Aqs(c.aqs);
        for (const auto& e : fs::directory_iterator(root_.Path()))
            if (e.path().filename().string().rfind("context-", 0) == 0) fs::remove(e.path());
        kvtest::WriteFileBytes(root_ / c.contextFile, std::string("[CMenue]\nCMName=") + c.what + "\n");

        shell::SetUpLanguage();
        EXPECT_STREQ(shell::LanguageCode, c.code);
        EXPECT_EQ(shell::GermanVersion, c.german);
        EXPECT_EQ(shell::ThreadLocale, c.threadLocale);
        EXPECT_EQ(shell::ProcessLocaleName, c.processLocale);
        EXPECT_EQ(shell::CatalogueDomain(), c.domain);
        EXPECT_STREQ(shell::ContextMenuTitle, c.what);
        EXPECT_STREQ(std::getenv("LANGUAGE"), c.languageVariable);
    }
    EXPECT_EQ(shell::CatalogueFolder(), root_ / "lang");
}

TEST_F(LanguageTest, MessagesNeedNoGeneratedLocaleAndNumbersStayC) {
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    // The desktop's locale, as the GUI library takes it over at its start.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not generated here";
    shell::SetUpLanguage();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    const std::string messages = std::setlocale(LC_MESSAGES, nullptr);
    EXPECT_TRUE(messages == "C.UTF-8" || messages == "C.utf8") << messages;
    std::setlocale(LC_NUMERIC, numeric.c_str());
}

TEST_F(LanguageTest, LanguageToLocaleComparesTheFirstTwoLettersOnly) {
    struct Case {
        const char* code;
        int id;
        const char* name;  // the process locale afterwards
    } cases[] = {
        {"DE", 1031, "german"},     {"en", 1033, "english"}, {"Pl", 1045, "polish"},  {"it", 1040, "italian"},
        {"FR", 1036, "french"},     {"es", 1034, "spanish"}, {"PT", 2070, "portuguese"}, {"ru", 1049, "russian"},
        {"CS", 1029, "czech"},      {"nl-BE", 1043, "dutch"},
        {"XX", 2048, "dutch"},  // unchanged by an unknown language
        {"N", 2048, "dutch"},       {"", 2048, "dutch"},     {nullptr, 2048, "dutch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "null");
        EXPECT_EQ(shell::LanguageToLocale(c.code), c.id);
        EXPECT_EQ(shell::ProcessLocaleName, c.name);
    }
}

TEST_F(LanguageTest, TheContextMenuFileGivesTitleAndEntries) {
    Aqs("[Allgemein]\nsprachversion=EN\n");
    kvtest::WriteFileBytes(root_ / "context-EN.ini",
                           "[CMenue]\nCMName=Extras\n[0]\nID=32856\nName=Test image\n[5]\nName=No id\n[63]\nID=7\n");
    shell::SetUpLanguage();
    EXPECT_STREQ(shell::ContextMenuTitle, "Extras");
    EXPECT_EQ(shell::ContextMenuEntries[0].id, 32856);
    EXPECT_STREQ(shell::ContextMenuEntries[0].name, "Test image");
    // Only a name: id 0, so the view leaves it out.
    EXPECT_EQ(shell::ContextMenuEntries[5].id, 0);
    EXPECT_STREQ(shell::ContextMenuEntries[5].name, "No id");
    EXPECT_EQ(shell::ContextMenuEntries[63].id, 7);
    EXPECT_STREQ(shell::ContextMenuEntries[63].name, "");
    EXPECT_EQ(shell::ContextMenuEntries[1].id, 0);

    // Without the file everything is empty again.
    fs::remove(root_ / "context-EN.ini");
    shell::SetUpLanguage();
    EXPECT_STREQ(shell::ContextMenuTitle, "");
    EXPECT_EQ(shell::ContextMenuEntries[0].id, 0);
    EXPECT_STREQ(shell::ContextMenuEntries[0].name, "");
    EXPECT_FALSE(fs::exists(root_ / "context-EN.ini"));
}

TEST_F(LanguageTest, TheCompiledCatalogueTranslatesInCodePage1252) {
    InstallCatalogues();
    Aqs("[Allgemein]\nsprachversion=DE\n");
    shell::SetUpLanguage();
    EXPECT_STREQ(kv::Translate("Ready..."), "Fertig...");
    EXPECT_STREQ(kv::Translate("Info on %s"), "Info \xFC" "ber %s");
    // A text beyond ASCII (in code page 1252 as the program holds it) finds its entry too, and
    // one the catalogue lacks comes back as it was.
    EXPECT_STREQ(kv::Translate("Rotation 180\xB0"), "Drehung 180\xB0");
    EXPECT_STREQ(kv::Translate("Not there 180\xB0"), "Not there 180\xB0");
    // Texts the catalogue lacks, and the empty text, stay as they are.
    EXPECT_STREQ(kv::Translate("No such text in the catalogue"), "No such text in the catalogue");
    EXPECT_STREQ(kv::Translate(""), "");
    EXPECT_STREQ(kv::FormatMessageCode("12345", kv::Translate("Ready...")), "12345\nFertig...");

    // Another language without a catalogue shows the English texts.
    Aqs("[Allgemein]\nsprachversion=pl\n");
    shell::SetUpLanguage();
    EXPECT_STREQ(kv::Translate("Ready..."), "Ready...");
    EXPECT_STREQ(kv::Translate("Info on %s"), "Info on %s");

    // So do the English resources.
    fs::remove(root_ / "ini/aqs.ini");
    shell::SetUpLanguage();
    EXPECT_STREQ(kv::Translate("Ready..."), "Ready...");
}

TEST_F(LanguageTest, TheGermanVersionConvertsOemTexts) {
    const std::string oem = "M\x81ller";  // "Mueller" with the OEM u-umlaut
    shell::SetUpLanguage();                 // English resources
    EXPECT_EQ(kv::OemToAnsiText(oem), oem);
    Aqs("[Allgemein]\nsprachversion=DE\n");
    shell::SetUpLanguage();
    EXPECT_EQ(kv::OemToAnsiText(oem), "M\xFCller");
}

TEST_F(LanguageTest, ACodeThatLeadsOutOfItsFolderNamesNoFile) {
    InstallCatalogues();
    fs::create_directories(root_ / "x");
    kvtest::WriteFileBytes(root_ / "x/y.ini", "[CMenue]\nCMName=outside\n");
    Aqs("[Allgemein]\nsprachversion=de/../../x/y\n");
    shell::SetUpLanguage();
    EXPECT_TRUE(shell::GermanVersion);
    EXPECT_STREQ(shell::ContextMenuTitle, "");
    EXPECT_STREQ(kv::Translate("Ready..."), "Ready...");
}

}  // namespace
