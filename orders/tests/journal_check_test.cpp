// The X-ray journals' checks on OK, in their order: the code of the message, where the focus
// goes, which field is cleared; then the store of a journal that passes.
#include <algorithm>
#include <cstring>
#include <functional>

#include "base/text_utils.h"
#include "orders/tests/journal_fixture.h"
#include "shell/language.h"

namespace journal_test {
namespace {

using orders::MemoryJournalFields;

struct JournalCheckCase {
    const char* what;
    std::function<void(MemoryJournalFields&)> change;
    const char* code;  // nullptr: no message
    int focus;         // 0: the check passes
    int cleared;       // a field that must be empty afterwards, 0 none
};

std::string JournalBoxCode(const platform::MessageBoxRecorder& boxes) {
    if (boxes.Boxes().empty()) return "<no box>";
    const std::string& t = boxes.Boxes().back().text;
    return t.substr(0, t.find('\n'));
}

class JournalCheckTest : public JournalFixture {};

TEST_F(JournalCheckTest, HumanJournalChecksInOrder) {
    using namespace orders;
    // The changes set texts through SetText: GCC 12 at -O3 takes a short text assigned to a map's
    // entry for a copy beyond any object's size (-Wstringop-overflow) where there is none.
    const JournalCheckCase cases[] = {
        {"surname", [](auto& f) { f.SetText(kSurnameField, ""); }, "11929", kSurnameField, 0},
        {"day 32", [](auto& f) { f.SetText(kBirthDayField, "32"); }, "11931", kBirthDayField, kBirthDayField},
        {"day not a number", [](auto& f) { f.SetText(kBirthDayField, "x"); }, "11931", kBirthDayField, kBirthDayField},
        {"month 13", [](auto& f) { f.SetText(kBirthMonthField, "13"); }, "11936", kBirthMonthField, kBirthMonthField},
        {"year 985", [](auto& f) { f.SetText(kBirthYearField, "985"); }, "11942", kBirthYearField, kBirthYearField},
        {"year 8", [](auto& f) { f.SetText(kBirthYearField, "8"); }, "11942", kBirthYearField, kBirthYearField},
        {"year 1700", [](auto& f) { f.SetText(kBirthYearField, "1700"); }, nullptr, kBirthYearField, kBirthYearField},
        {"year 0085", [](auto& f) { f.SetText(kBirthYearField, "0085"); }, nullptr, kBirthYearField, kBirthYearField},
        {"capture", [](auto& f) { f.SetText(kCaptureField, ""); }, "12184", kCaptureField, 0},
        {"capture of 51", [](auto& f) { f.SetText(kCaptureField, std::string(51, 'a')); }, "11304", kCaptureField, 0},
        {"width empty", [](auto& f) { f.SetText(kFormatWidthField, ""); }, "11262", kFormatWidthField, 0},
        {"width 0", [](auto& f) { f.SetText(kFormatWidthField, "0"); }, "11262", kFormatWidthField, 0},
        {"height 0", [](auto& f) { f.SetText(kFormatHeightField, "0"); }, "11263", kFormatHeightField, 0},
        {"workstation", [](auto& f) { f.SetText(kWorkstationField, ""); }, "11264", kWorkstationField, 0},
        {"operator", [](auto& f) { f.SetText(kUserField, ""); }, "11265", kUserField, 0},
        {"gender", [](auto& f) { f.checked.clear(); }, "11948", 0, 0},
        {"pregnancy", [](auto& f) { f.checked = {kFemaleRadio}; }, "11266", 0, 0},
        {"kV 1", [](auto& f) { f.SetText(KvField(1), ""); }, "11267", KvField(1), KvField(1)},
        {"mAs 1", [](auto& f) { f.SetText(MasField(1), ""); }, "11268", MasField(1), 0},
        {"mAs 1 with nomas",
         [](auto& f) {
             f.SetText(MasField(1), "");
             shell::Xray.noMas = 1;
         },
         nullptr, 0, 0},
        {"DAP 1 with dapcm",
         [](auto& f) {
             f.SetText(DapField(1), "");
             shell::Xray.dapCm = 1;
         },
         "11311", DapField(1), DapField(1)},
        {"DAP without thickness", [](auto& f) { f.SetText(DapField(1), "5"); }, "11028", ThicknessField(1), 0},
        {"DAP without thickness, nopcm",
         [](auto& f) {
             f.SetText(DapField(1), "5");
             shell::Xray.noPcm = 1;
         },
         nullptr, 0, 0},
        {"thickness without DAP", [](auto& f) { f.SetText(ThicknessField(1), "20"); }, nullptr, 0, 0},
        {"row 2 without mAs", [](auto& f) { f.SetText(KvField(2), "70"); }, "12200", MasField(2), 0},
        {"row 2 DAP without thickness",
         [](auto& f) {
             f.SetText(KvField(2), "70");
             f.SetText(MasField(2), "2");
             f.SetText(DapField(2), "3");
         },
         "11633", ThicknessField(2), 0},
        {"row 3 after an empty row 2", [](auto& f) { f.SetText(KvField(3), "70"); }, nullptr, 0, 0},
        {"outside X-ray mode, no kV and no DAP",
         [](auto& f) {
             f.SetText(KvField(1), "");
             shell::OperatingMode = shell::kModeDiagnosis;
         },
         "12400", KvField(1), 0},
    };
    for (const JournalCheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        shell::Xray = shell::XraySettings();
        shell::OperatingMode = shell::kModeXray;
        boxes.Clear();
        MemoryJournalFields f;
        FillValid(f);
        c.change(f);
        orders::JournalState state;
        const bool stored = orders::XrayJournalOk(f, &record, state);
        EXPECT_EQ(stored, c.focus == 0 && !c.code);
        EXPECT_EQ(JournalBoxCode(boxes), c.code ? c.code : "<no box>");
        if (c.focus) { EXPECT_EQ(f.focus, c.focus); }
        if (c.cleared) { EXPECT_EQ(f.Text(c.cleared), ""); }
        if (c.code && std::strcmp(c.code, "11311") == 0) {
            EXPECT_NE(boxes.Boxes().back().text.find("Image 1: cGycm\xB2 missing!"), std::string::npos);
        }
    }
}

TEST_F(JournalCheckTest, BirthYearAndCodeProposal) {
    using namespace orders;
    MemoryJournalFields f;
    FillValid(f);
    f.texts[kBirthYearField] = "85";
    f.texts[kPatientCodeField] = "";
    EXPECT_FALSE(XrayJournalOk(f, &record, JournalState{}));
    EXPECT_EQ(JournalBoxCode(boxes), "12179");
    EXPECT_EQ(f.Text(kBirthYearField), "1985");
    EXPECT_EQ(f.focus, kPatientCodeField);
    EXPECT_EQ(f.Text(kPatientCodeField), "MUSMAX8507");  // proposed for the user to confirm
    // A made ID holds letters and digits only: a one-letter surname makes none, the user types it.
    f.texts[kSurnameField] = "M";
    f.texts[kPatientCodeField] = "";
    EXPECT_FALSE(XrayJournalOk(f, &record, JournalState{}));
    EXPECT_EQ(f.Text(kPatientCodeField), "");
    // The capture type cut to 50 is accepted the second time.
    FillValid(f);
    f.texts[kCaptureField] = std::string(51, 'c');
    EXPECT_FALSE(XrayJournalOk(f, &record, JournalState{}));
    EXPECT_EQ(f.Text(kCaptureField).size(), 50u);
    EXPECT_TRUE(XrayJournalOk(f, &record, JournalState{}));
    EXPECT_EQ(Key("AUFN"), std::string(50, 'c'));
}

// A made patient ID holds letters and digits, no "?" (a query wildcard at every PACS) for a letter
// the code page lacks: the letter is folded to its base letter, or left out where it has none, as
// is what is no letter; a name with no letter left gets no proposal. Typing into the proposal
// keeps that, cut to ten characters on OK.
TEST_F(JournalCheckTest, CodeProposalFoldsLettersTheCodePageLacks) {
    using namespace orders;
    const struct {
        const char* surname;
        const char* firstName;
        const char* proposal[2];  // English, German (shown in 1252); "" none
        const char* stored[2];    // after "PL70" is typed behind the sixth character and OK
    } cases[] = {
        {"Kowalska", "\xC5\x81ucja", {"KOWLUC8002", "KOWLUC8002"}, {"KOWLUCPL70", "KOWLUCPL70"}},  // Łucja
        // Dvořák, Šimon: 1252 holds Š, the German version's OEM code page does not.
        {"Dvo\xC5\x99\xC3\xA1k", "\xC5\xA0imon", {"DVO\x8AIM8002", "DVOSIM8002"}, {"DVO\x8AIMPL70", "DVOSIMPL70"}},
        // What is no letter or digit stays out as well.
        {"O'Brien", "Jo-Ann", {"OBRJOA8002", "OBRJOA8002"}, {"OBRJOAPL70", "OBRJOAPL70"}},
        // Иванова: no letter of the surname is left.
        {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0", "Anna", {"", ""}, {"PL70", "PL70"}},
    };
    const bool german = shell::GermanVersion;
    for (const int language : {0, 1})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.surname) + (language ? " DE" : " EN"));
            shell::GermanVersion = language == 1;
            MemoryJournalFields f;
            FillValid(f);
            f.SetTextUtf8(kSurnameField, c.surname);
            f.SetTextUtf8(kFirstNameField, c.firstName);
            f.SetText(kBirthMonthField, "2");
            f.SetText(kBirthYearField, "1980");
            f.SetText(kPatientCodeField, "");
            boxes.Clear();
            EXPECT_FALSE(XrayJournalOk(f, &record, JournalState{}));
            EXPECT_EQ(JournalBoxCode(boxes), "12179");
            const std::string proposal = f.Text(kPatientCodeField);
            EXPECT_EQ(proposal, c.proposal[language]);
            f.texts[kPatientCodeField] = proposal.substr(0, 6) + "PL70" + proposal.substr(std::min<std::size_t>(6, proposal.size()));
            ASSERT_TRUE(XrayJournalOk(f, &record, JournalState{})) << (boxes.Boxes().empty() ? "" : boxes.Boxes().back().text);
            EXPECT_EQ(kv::OemToAnsiText(Key("PKZL")), c.stored[language]);
        }
    shell::GermanVersion = german;
}

TEST_F(JournalCheckTest, TextsAreCutToTheirFields) {
    using namespace orders;
    MemoryJournalFields f;
    FillValid(f);
    f.texts[kSurnameField] = std::string(100, 's');
    f.texts[kFirstNameField] = std::string(100, 'f');
    f.texts[kLebmField] = std::string(40, 'l');
    ASSERT_TRUE(XrayJournalOk(f, &record, JournalState{}));
    EXPECT_EQ(std::strlen(context::PatientContext.surname), 63u);
    EXPECT_EQ(std::strlen(context::PatientContext.firstName), 63u);
    EXPECT_EQ(Key("T-FName"), std::string(63, 's'));
    EXPECT_EQ(Key("LEBM"), std::string(19, 'l'));
}

TEST_F(JournalCheckTest, VeterinaryJournalChecksInOrder) {
    using namespace orders;
    const JournalCheckCase cases[] = {
        {"empty birth date", [](auto& f) { f.texts[kBirthDayField] = f.texts[kBirthMonthField] = f.texts[kBirthYearField] = ""; }, nullptr, 0, 0},
        {"day 32", [](auto& f) { f.texts[kBirthDayField] = "32"; }, "11933", kBirthDayField, kBirthDayField},
        {"month 13", [](auto& f) { f.texts[kBirthMonthField] = "13"; }, "11938", kBirthMonthField, kBirthMonthField},
        {"year 985", [](auto& f) { f.texts[kBirthYearField] = "985"; }, "11945", kBirthYearField, kBirthYearField},
        {"year 000", [](auto& f) { f.texts[kBirthYearField] = "000"; }, nullptr, 0, 0},
        {"year 1700", [](auto& f) { f.texts[kBirthYearField] = "1700"; }, nullptr, kBirthYearField, kBirthYearField},
        {"code", [](auto& f) { f.texts[kPatientCodeField] = ""; }, "12181", kPatientCodeField, 0},
        {"capture", [](auto& f) { f.texts[kCaptureField] = ""; }, "12186", kCaptureField, 0},
        {"capture of 51", [](auto& f) { f.texts[kCaptureField] = std::string(51, 'a'); }, "12227", kCaptureField, 0},
        {"width", [](auto& f) { f.texts[kFormatWidthField] = ""; }, "12189", kFormatWidthField, 0},
        {"height", [](auto& f) { f.texts[kFormatHeightField] = ""; }, "12190", kFormatHeightField, 0},
        {"workstation", [](auto& f) { f.texts[kWorkstationField] = ""; }, "12191", kWorkstationField, 0},
        {"operator", [](auto& f) { f.texts[kUserField] = ""; }, "12194", kUserField, 0},
        {"kV 1", [](auto& f) { f.texts[KvField(1)] = ""; }, "12199", KvField(1), 0},
        {"mAs 1", [](auto& f) { f.texts[MasField(1)] = ""; }, "12205", MasField(1), 0},
        {"row 2 without mAs", [](auto& f) { f.texts[KvField(2)] = "70"; }, "12206", MasField(2), 0},
        {"no sex", [](auto& f) { f.checked.clear(); }, nullptr, 0, 0},
    };
    for (const JournalCheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        MemoryJournalFields f;
        FillValid(f);
        f.checked = {kVetMaleRadio};
        c.change(f);
        const bool stored = VetJournalOk(f, &record);
        EXPECT_EQ(stored, c.focus == 0 && !c.code);
        EXPECT_EQ(JournalBoxCode(boxes), c.code ? c.code : "<no box>");
        if (c.focus) { EXPECT_EQ(f.focus, c.focus); }
        if (c.cleared) { EXPECT_EQ(f.Text(c.cleared), ""); }
    }
    // Kept "SEX" when neither button is checked; a year of 000 stored empty.
    SetKey("SEX", "F");
    MemoryJournalFields f;
    FillValid(f);
    f.texts[kBirthYearField] = "000";
    ASSERT_TRUE(VetJournalOk(f, &record));
    EXPECT_EQ(Key("SEX"), "F");
    EXPECT_EQ(Key("T-GJhr"), "<none>");
    EXPECT_EQ(Key("TEIL"), "1");
    EXPECT_EQ(Key("DAP1"), "<none>");
}

}  // namespace
}  // namespace journal_test
