/*
 * Checks the handling of the current patient held in the global context::PatientContext: saving
 * and restoring it, filling it from a PATDAT file, splitting birth dates, forming short codes,
 * finding the practice name, and reading texts back in UTF-8. Fixed-size OEM fields are the main
 * store; a UTF-8 form kept beside some of them carries letters the code page lacks. The cases work
 * directly on this record and on settings in shell, so a changed mode, language flag or site name
 * has to be put back before the next case runs. Most cases are tables of input and expected text,
 * with a trace naming the row that failed.
 */
#include "context/patient_context.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/tests/patient_fixture.h"
#include "document/image_record.h"
#include "orders/order_file.h"

namespace {

TEST(PatientContext, SaveRestoreAndClear) {
    using context::PatientContext;
    // The record is global, so the case starts from a known state instead of what an earlier test
    // left in it.
    context::ResetPatientContext();
    std::strcpy(PatientContext.surname, "Doe");
    std::strcpy(PatientContext.owner[6], "0123");
    std::strcpy(PatientContext.organCode, "OK1");
    std::strcpy(PatientContext.note, "note");
    PatientContext.pregnancy = 3;
    context::SavePatientContext();

    // Changes the live record after the save, so that "Doe" and 3 can only come back from the
    // saved copy.
    std::strcpy(PatientContext.surname, "Other");
    PatientContext.pregnancy = 1;
    context::RestorePatientContext();
    EXPECT_STREQ(PatientContext.surname, "Doe");
    EXPECT_STREQ(PatientContext.owner[6], "0123");
    EXPECT_EQ(PatientContext.pregnancy, 3);
    EXPECT_STREQ(PatientContext.organCode, "");  // always emptied by the restore
    EXPECT_STREQ(PatientContext.note, "note");   // not part of the saved copy

    context::OrderPatientTitle = "Doe, John";
    std::strcpy(context::CurrentOrderText, "Thorax");
    // Clearing empties the saved copy and the order title and text, but not the live record; the
    // next restore then carries the empty surname over while the note survives again.
    EXPECT_EQ(context::ClearSavedPatientContext(), 0);
    EXPECT_STREQ(context::SavedPatientContext.surname, "");
    EXPECT_EQ(context::OrderPatientTitle, "");  // the bracket's order ends with it
    EXPECT_STREQ(context::CurrentOrderText, "");
    context::RestorePatientContext();
    EXPECT_STREQ(PatientContext.surname, "");
    EXPECT_STREQ(PatientContext.note, "note");
    context::ResetPatientContext();
}

}  // namespace

#include <string>

#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace {

// The operating values ReadPatDatFile looks at, restored after each case.
struct PatDatModes {
    // The order matters: SetUp, the table rows and the calls of Use fill these by position, so
    // {10, 4, 0, 1} means mode 10, sub-mode 4, not veterinary, ctPrintStack 1.
    int mode, subMode, veterinary, ctPrintStack;
};

// Keeps the global modes from leaking between cases. GoogleTest builds a new fixture object for
// each test, so the saved values and the folder belong to one test alone.
class ReadPatDat : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = {shell::OperatingMode, shell::OperatingSubMode, shell::VeterinaryVersion, shell::RemoteNodes.ctPrintStack};
        context::ResetPatientContext();
    }
    // Runs after a failed check as well, so the modes are put back however the test body ends.
    void TearDown() override {
        shell::OperatingMode = saved_.mode;
        shell::OperatingSubMode = saved_.subMode;
        shell::VeterinaryVersion = saved_.veterinary;
        shell::RemoteNodes.ctPrintStack = saved_.ctPrintStack;
        context::ResetPatientContext();
    }
    void Use(const PatDatModes& m) {
        shell::OperatingMode = m.mode;
        shell::OperatingSubMode = m.subMode;
        shell::VeterinaryVersion = m.veterinary;
        shell::RemoteNodes.ctPrintStack = m.ctPrintStack;
    }
    // Returns the full path as a string. Callers pass its c_str() within the same expression,
    // where the temporary string lives until the call has returned.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder_ / name;
        kvtest::WriteFileBytes(path, text);
        return path;
    }
    kvtest::TempFolder folder_;
    PatDatModes saved_{};
};

// The file has only its section header, so every value is the default for the modes. Modes 14 and
// 15 and the veterinary version give empty names and a zero date; mode 10 gives "Tomoserie" only
// with sub-mode 0 and ctPrintStack 1, and with sub-mode 4 or ctPrintStack 0 it gives the test
// patient, as mode 2 does.
TEST_F(ReadPatDat, DefaultsByMode) {
    struct Case {
        PatDatModes modes;
        const char *kurz, *name, *first, *day, *month, *year, *order;
    } cases[] = {
        {{14, 0, 0, 1}, "", "", "", "00", "00", "0000", ""},
        {{15, 0, 0, 1}, "", "", "", "00", "00", "0000", ""},
        {{10, 0, 0, 1}, "", "", "", "00", "00", "0000", "Tomoserie"},
        {{10, 4, 0, 1}, "TESTES1111", "Testname", "Testpatient", "11", "11", "1911", "Testbild"},
        {{10, 0, 0, 0}, "TESTES1111", "Testname", "Testpatient", "11", "11", "1911", "Testbild"},
        {{2, 0, 1, 1}, "", "", "", "00", "00", "0000", ""},
        {{2, 0, 0, 1}, "TESTES1111", "Testname", "Testpatient", "11", "11", "1911", "Testbild"},
    };
    // Counts the rows for the trace and gives each its own file name: empty0.ini, empty1.ini and
    // so on.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Use(c.modes);
        // Left-over values the read has to remove: organ code and pregnancy must be empty and 0
        // afterwards in every mode.
        std::strcpy(context::PatientContext.organCode, "OK9");
        context::PatientContext.pregnancy = 2;
        context::ReadPatDatFile(Write("empty" + std::to_string(n++) + ".ini", "[PATDAT]\n").c_str());
        const auto& p = context::PatientContext;
        EXPECT_STREQ(p.shortCode, c.kurz);
        EXPECT_STREQ(p.surname, c.name);
        EXPECT_STREQ(p.firstName, c.first);
        EXPECT_STREQ(p.birthDay, c.day);
        EXPECT_STREQ(p.birthMonth, c.month);
        EXPECT_STREQ(p.birthYear, c.year);
        EXPECT_STREQ(p.order, c.order);
        EXPECT_STREQ(p.organCode, "");
        EXPECT_EQ(p.pregnancy, 0);
    }
}

// A two-digit year gets "19" in front, so "1.2.03" gives 1903, while the single digit in
// "12345.6.7" stays "7". The record keeps four characters of the year, so 19650 becomes 1965.
// Without a '.', "0503" is all day, cut to "050".
TEST_F(ReadPatDat, FieldsAndBirthDates) {
    Use({2, 0, 0, 1});
    struct Case {
        const char *date, *day, *month, *year;
    } dates[] = {
        {"1.2.03", "1", "2", "1903"},  {"01.02.19650", "01", "02", "1965"}, {"5.3.2004", "5", "3", "2004"},
        {"0503", "050", "", ""},       {"12345.6.7", "123", "6", "7"},
    };
    int n = 0;
    for (const auto& d : dates) {
        SCOPED_TRACE(d.date);
        // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none,
        // when a text is put in front of a temporary.
        context::ReadPatDatFile(Write(std::string("d").append(std::to_string(n++)) + ".ini",
                                      std::string("[PATDAT]\nGEBURTSDATUM=") + d.date + "\n")
                                    .c_str());
        EXPECT_STREQ(context::PatientContext.birthDay, d.day);
        EXPECT_STREQ(context::PatientContext.birthMonth, d.month);
        EXPECT_STREQ(context::PatientContext.birthYear, d.year);
    }
    // NACHNAME2 stands last to show that a key which merely begins like NACHNAME does not replace
    // the surname. No order is given, so the default "Testbild" of mode 2 is expected.
    context::ReadPatDatFile(Write("full.ini",
                                  "[PATDAT]\nKURZ=MUEHAN7501\nNACHNAME=M\x81ller\nVORNAME=Hans\nSEX=WX\n"
                                  "Tier.Ring=R7\nH-Tel=0123\nOKENN=OK1\nref-physician=Dr. X\n"
                                  "NACHNAME2=x\n")
                                .c_str());
    // A reference to the global record, so the checks after the second read below see the new
    // values without fetching it again.
    const auto& p = context::PatientContext;
    EXPECT_STREQ(p.shortCode, "MUEHAN7501");
    EXPECT_STREQ(p.surname, "M\x81ller");  // OEM text kept as delivered
    EXPECT_STREQ(p.sex, "W");             // cut to its width
    EXPECT_STREQ(p.animal[6], "R7");
    EXPECT_STREQ(p.owner[6], "0123");
    EXPECT_STREQ(p.organCode, "OK1");
    EXPECT_STREQ(p.referringPhysician, "Dr. X");
    EXPECT_STREQ(p.order, "Testbild");

    // A missing file still empties organ code and pregnancy.
    context::PatientContext.pregnancy = 3;
    context::ReadPatDatFile((folder_ / "missing.ini").c_str());
    EXPECT_STREQ(p.organCode, "");
    EXPECT_EQ(p.pregnancy, 0);
    // The defaults are applied without a file too: the test patient's code replaces MUEHAN7501
    // from the read before.
    EXPECT_STREQ(p.shortCode, "TESTES1111");
}

// Each part runs to its '.', cut to its field: an over-long part never spills into the next.
TEST(SplitBirthDate, PartsCutToTheirFields) {
    // Day and month keep three characters, the year five: "12345.67890.1234567" gives 123, 678 and
    // 12345. A two-digit year is completed, 48 to 1948. The zero date appears for an empty text
    // only when emptyAsZero is set.
    const struct {
        const char *text, *day, *month, *year;
        bool emptyAsZero;
    } cases[] = {
        {"5.3.48", "5", "3", "1948", false},         {"12.11.2001", "12", "11", "2001", false},
        {"12345.67890", "123", "678", "", false},    {"1.2.12345", "1", "2", "12345", false},
        {"12345.67890.1234567", "123", "678", "12345", false}, {"0503", "050", "", "", false},
        {"", "", "", "", false},                     {"", "00", "00", "0000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char day[4], month[4], year[8];
        context::SplitBirthDate(c.text, c.emptyAsZero, day, month, year);
        EXPECT_STREQ(day, c.day);
        EXPECT_STREQ(month, c.month);
        EXPECT_STREQ(year, c.year);
    }
}

// The code is three letters of the surname, three of the first name, the last two digits of the
// year, then the month: Testname, Testpatient, 11, 1911 gives TES TES 11 11. A surname in "Sch"
// skips the h, so Schmidt gives SCM, and 'A' fills a missing third letter. A name of one letter,
// or a month or year of one digit, makes no code.
TEST(PatientShortCode, Rules) {
    struct Case {
        const char *first, *surname, *month, *year;
        int result;
        const char* code;
    } cases[] = {
        {"Testpatient", "Testname", "11", "1911", 1, "TESTES1111"},
        {"Al", "Schmidt", "03", "1975", 1, "SCMALA7503"},
        {"Ute", "Sch", "01", "2001", 1, "SCAUTE0101"},
        {"Ute", "Li", "01", "2001", 1, "LIAUTE0101"},
        {"Ute", "SCHULZ", "12", "80", 1, "SCUUTE8012"},
        {"\x84rni", "\x94z", "05", "1990", 1, "\x99ZA\x8ERN9005"},  // OEM umlauts upper-cased
        {"A", "Schmidt", "03", "1975", 0, "unchanged"},
        {"Al", "S", "03", "1975", 0, "unchanged"},
        {"Al", "Schmidt", "3", "1975", 0, "unchanged"},
        {"Al", "Schmidt", "03", "5", 0, "unchanged"},
    };
    const bool german = shell::GermanVersion;
    // The expected codes hold for the German version. The checks do not end the test on a
    // mismatch, so the old flag is put back below.
    shell::GermanVersion = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Prefilled so that a refused code can be seen to leave the buffer untouched.
        char out[16] = "unchanged";
        EXPECT_EQ(context::MakePatientShortCode(out, c.first, c.surname, c.month, c.year), c.result);
        EXPECT_STREQ(out, c.code);
    }
    shell::GermanVersion = german;
}

// The ID the journals make of names as typed holds letters and digits only: a two-letter name
// takes the 'A' of the rule (no blank where a third letter would stand), and a name of one letter
// makes none, so that the journal asks for the ID.
TEST(PatientShortCode, OfTypedNamesLettersAndDigitsOnly) {
    // Names arrive here in UTF-8. The apostrophe of "O'" does not count as a letter, which leaves
    // one and so no code; the Polish L with stroke becomes a plain L, giving KOW LUC 80 02.
    const struct {
        const char *surname, *firstName;
        const char* code;  // "unchanged": none made
    } cases[] = {
        {"Ng", "Li", "NGALIA8002"},
        {"Wu", "Xia", "WUAXIA8002"},
        {"Li", "Al", "LIAALA8002"},
        {"O'", "Yu", "unchanged"},  // the surname keeps one letter
        {"Schmidt", "J", "unchanged"},
        {"K", "Anna", "unchanged"},
        {"Kowalska", "\xC5\x81ucja", "KOWLUC8002"},
        {"M\xC3\xBCller-\xC5\x81ukasiewicz", "Jan \xC5\x81ukasz", "M\xDCLJAN8002"},
    };
    const bool german = shell::GermanVersion;
    // Both language versions must give the same codes for these names.
    for (const bool de : {false, true}) {
        shell::GermanVersion = de;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.surname) + ", " + c.firstName + (de ? " DE" : " EN"));
            char out[16] = "unchanged";
            const int made = context::MakeShortCodeOfNames(out, {c.surname, c.firstName}, "02", "1980");
            // The expected result follows from the table: 0 where the code is "unchanged",
            // otherwise 1.
            EXPECT_EQ(made, std::strcmp(c.code, "unchanged") ? 1 : 0);
            // The code is made in the OEM code page; converting it lets the table state the umlaut
            // in 1252, as \xDC.
            EXPECT_STREQ(kv::OemToAnsiText(out).c_str(), c.code);
            EXPECT_EQ(std::string(out).find_first_of(" ?*"), std::string::npos) << out;
        }
    }
    shell::GermanVersion = german;
}

// An empty or unknown ID falls back to the site's own practice name. The comparison is
// case-sensitive, so "abc" does not find ABC.
TEST(PatientPracticeName, ExactLookupAfterOemConversion) {
    context::ResetPatientContext();
    const shell::SiteSettings site = shell::Site;
    std::strcpy(shell::Site.practiceName, "Own practice");
    std::strcpy(shell::PracticeTable[3].id, "ABC");
    std::strcpy(shell::PracticeTable[3].displayName, "Practice ABC");
    std::strcpy(shell::PracticeTable[4].id, "M\xFC");  // 1252 ü
    std::strcpy(shell::PracticeTable[4].displayName, "Practice Mue");
    EXPECT_STREQ(context::GetPraxName(), "Own practice");
    std::strcpy(context::PatientContext.practiceId, "abc");
    EXPECT_STREQ(context::GetPraxName(), "Own practice");
    std::strcpy(context::PatientContext.practiceId, "ABC");
    EXPECT_STREQ(context::GetPraxName(), "Practice ABC");
    const bool german = shell::GermanVersion;
    shell::GermanVersion = true;
    // The table holds the ID in 1252 and the patient record in OEM, so \x81 matches \xFC only
    // after conversion.
    std::strcpy(context::PatientContext.practiceId, "M\x81");  // OEM ü
    EXPECT_STREQ(context::GetPraxName(), "Practice Mue");
    shell::GermanVersion = german;
    // Empties both slots so that later lookups no longer find these practices.
    shell::PracticeTable[3] = {};
    shell::PracticeTable[4] = {};
    shell::Site = site;
    context::ResetPatientContext();
}

// The one reading of a patient's name, place (the owner), kennel and order text gives them as sent or
// typed from the current patient, a record and an image file's keys alike; a kept form the
// code-page field no longer is gives way to the field converted.
TEST(PatientTexts, AsSentFromThePatientTheRecordAndTheFileKeys) {
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        context::ResetPatientContext();
        kvtest::SetSentPatient(n, {}, true);
        context::PatientContextRecord& p = context::PatientContext;
        const std::string owner = std::string(n.surname) + ", " + n.firstName;
        // Each text is stored twice, as the code page can hold it and as sent. The kept UTF-8 form
        // counts only while it still belongs to its field.
        std::snprintf(p.place, sizeof p.place, "%s", kvtest::HeldOem(owner).c_str());
        std::snprintf(p.placeUtf8, sizeof p.placeUtf8, "%s", owner.c_str());
        std::snprintf(p.animal[0], sizeof p.animal[0], "%s", kvtest::HeldOem(n.firstName).c_str());
        std::snprintf(p.kennelUtf8, sizeof p.kennelUtf8, "%s", n.firstName);
        ImageRecord record;
        document::InitImageRecord(&record);
        context::PutPatientNamesInto(&record);
        context::PutPatientKeysInto(&record);
        // Puts the names into the key list by hand in their code-page form, since the third
        // reading below has nothing but that list to go by.
        kv::SuffixSet(record.suffixList, "T-FName", record.surname);
        kv::SuffixSet(record.suffixList, "T-VName", record.firstName);
        const context::PatientTextsUtf8 sent{n.surname, n.firstName, owner, n.order, n.firstName, ""};
        // Three sources, one expectation: the live patient, the image record and the record's key
        // list must give the same texts.
        for (const context::PatientTextsUtf8& t : {context::CurrentPatientTexts(), context::RecordPatientTexts(&record),
                                                   context::SuffixPatientTexts(record.suffixList)}) {
            EXPECT_EQ(t.surname, sent.surname);
            EXPECT_EQ(t.firstName, sent.firstName);
            EXPECT_EQ(t.place, sent.place);
            EXPECT_EQ(t.order, sent.order);
            EXPECT_EQ(t.kennel, sent.kennel);
        }
        // Fields changed since: the kept forms no longer are them.
        std::strcpy(record.surname, "Meier");
        std::strcpy(record.place, "Hof");
        std::strcpy(record.exposureName, "Thorax");
        std::strcpy(record.animalTexts[0], "Zwinger");
        const context::PatientTextsUtf8 own = context::RecordPatientTexts(&record);
        EXPECT_EQ(own.kennel, "Zwinger");
        EXPECT_EQ(own.surname, "Meier");
        // Only the surname was changed, yet the first name is also expected from its field: the
        // kept names stand or fall together, so letters the code page lacks are lost here.
        EXPECT_EQ(own.firstName, context::OemToUtf8(kvtest::HeldOem(n.firstName).c_str()));
        EXPECT_EQ(own.place, "Hof");
        EXPECT_EQ(own.order, "Thorax");
        // Pairs with InitImageRecord above; each language uses a record of its own.
        document::ReleaseImageRecord(&record);
    }
    context::ResetPatientContext();
}

// A kennel name or an order text typed with letters the code page lacks is kept as typed beside
// its field, and the protocol says so once; a text the code page holds whole keeps nothing.
TEST(PatientTexts, TypedKennelAndOrderAreKeptBeside) {
    const kvtest::TempFolder folder;
    // Has to come before FullPath: the protocol path is resolved against the current folder, so
    // the log lands in the temporary one.
    const kvtest::ScopedCurrentFolder inFolder(folder.Path());
    const std::string protocolFile = platform::FullPath(kv::kProtocolPath);
    platform::CreateFolders(platform::FolderPart(protocolFile));
    context::PatientContextRecord& p = context::PatientContext;
    // Runs the same checks on kennel and order. The pointers lead into the global record, so they
    // stay valid when a reset changes its contents.
    const struct {
        const char* what;
        char* field;
        char* kept;
        void (*keep)(const std::string&, const char*);
        std::string (*read)();
    } texts[] = {
        {"kennel name", p.animal[0], p.kennelUtf8, context::KeepTypedKennel, context::CurrentKennelUtf8},
        {"order text", p.order, p.orderUtf8, context::KeepTypedOrder, context::CurrentOrderTextUtf8},
    };
    for (const auto& t : texts)
        for (const std::string typed : {"Zwinger \u0141\u00F3d\u017A", "P\u00E1te\u0159 AP", "Pfote"}) {
            SCOPED_TRACE(std::string(t.what) + ": " + typed);
            context::ResetPatientContext();
            // Emptied for each text, so the search below sees only the lines of this turn.
            kvtest::WriteFileBytes(protocolFile, "");
            // The field must hold the code-page form before the typed text is kept beside it. Its
            // size is given by the constant because sizeof on the pointer would give the pointer's
            // size.
            std::snprintf(t.field, context::kPatientTextSize, "%s", kvtest::HeldOem(typed).c_str());
            t.keep(typed, "test");
            // The repeated call is deliberate: the same text kept again must not add a second
            // protocol line.
            t.keep(typed, "test");
            const bool beside = typed != "Pfote";
            EXPECT_EQ(std::string(t.kept), beside ? typed : "");
            // Reads back as typed either way: from the kept form, or for "Pfote" from the field
            // converted.
            EXPECT_EQ(t.read(), typed);
            const std::string protocol = kvtest::ReadFileBytes(protocolFile);
            const std::string line = std::string("test: the ") + t.what + " typed does not fit the code page whole";
            const std::size_t at = protocol.find(line);
            EXPECT_EQ(at != std::string::npos, beside) << protocol;
            if (beside) {
                // Searches on from just behind the first hit, so a second line would be found.
                EXPECT_EQ(protocol.find(line, at + 1), std::string::npos) << protocol;
            }
        }
    context::ResetPatientContext();
}

}  // namespace
