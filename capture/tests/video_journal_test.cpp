// The video patient journals without a window: the checks in their order, the saved keys, the
// veterinary differences, the practice look-up and the gender rule.
#include "capture/video_journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "base/ptr_list.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "capture/tests/capture_fixture.h"
#include "context/patient_context.h"
#include "context/tests/patient_fixture.h"
#include "document/image_record.h"
#include "orders/xray_journal.h"
#include "platform/message_box.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace {

// The controls as a table.
struct TableJournal : capture::JournalControls {
    std::map<int, std::string> texts;
    std::set<int> checked, disabled;
    std::vector<std::string> practices;
    int focus = 0;
    std::string Text(int id) override { return texts[id]; }
    void SetText(int id, const std::string& t) override {
        texts[id] = t;
        shown.erase(id);
    }
    std::string TextUtf8(int id) override {
        const auto it = shown.find(id);
        return it == shown.end() ? platform::Cp1252ToUtf8(texts[id]) : it->second;
    }
    // A field shows UTF-8 and gives back its 1252 form, as the dialog's edit does.
    void SetTextUtf8(int id, const std::string& u) override {
        shown[id] = u;
        texts[id] = platform::Utf8ToCp1252(u);
    }
    std::map<int, std::string> shown;
    bool Checked(int id) override { return checked.count(id) != 0; }
    void SetChecked(int id, bool on) override {
        if (on) checked.insert(id);
        else checked.erase(id);
    }
    void Enable(int id, bool on) override {
        if (on) disabled.erase(id);
        else disabled.insert(id);
    }
    void Focus(int id) override { focus = id; }
    void SetPracticeList(const std::vector<std::string>& e) override { practices = e; }
};

class VideoJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        context::ResetPatientContext();
        kv::ListInit(&suffixes_, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
        record_.suffixList = &suffixes_;
        savedPractice_ = shell::PracticeTable[0];
        std::strcpy(shell::PracticeTable[0].id, "PRX");
        std::strcpy(shell::PracticeTable[0].displayName, "Praxis X");
        std::strcpy(shell::Site.practiceName, "Own Practice");
        shell::OperatingMode = shell::kModeVideo;
    }
    void TearDown() override {
        kv::SuffixFree(&suffixes_);
        shell::PracticeTable[0] = savedPractice_;
        shell::Site.practiceName[0] = 0;
        shell::OperatingMode = shell::kModeNormal;
        context::ResetPatientContext();
    }
    // A journal that passes every check.
    void FillValid(TableJournal& j) {
        j.texts = {{1086, "Gastroscopy"}, {1088, "ENDO1"}, {1121, "Dr. Ho"}, {1122, ""}, {1702, "PRX"},
                   {1168, "Li"},          {1169, "Al"},    {1170, "5"},      {1171, "3"}, {1172, "45"},
                   {1173, "LI AL 4503"}};
        j.checked = {capture::kJournalFemale, capture::kJournalPregnant};
    }
    std::string Key(const char* key) {
        char v[256] = {};
        kv::SuffixGet(&suffixes_, key, v, sizeof v);
        return v;
    }

    capturetest::CaptureRoot root_;
    ImageRecord record_;
    kv::SuffixList suffixes_;
    shell::PracticeEntry savedPractice_;
    platform::MessageBoxRecorder boxes_;
};

TEST_F(VideoJournalTest, ChecksStopAtTheFirstFailure) {
    struct Case {
        const char* what;
        int control;
        const char* text;  // nullptr: uncheck the gender / pregnancy buttons instead
        const char* code;  // "" no message
        int focus;
    } cases[] = {
        {"no surname", 1168, "", "11930", 1168},
        {"day 32", 1170, "32", "11935", 1170},
        {"day no number", 1170, "x1", "11935", 1170},
        {"month 13", 1171, "13", "11940", 1171},
        {"year of three", 1172, "945", "11947", 1172},
        {"year of one", 1172, "5", "11947", 1172},
        {"year 1799", 1172, "1799", "", 1172},
        {"year 2501", 1172, "2501", "", 1172},
        {"no patient id", 1173, "", "12183", 1173},
        {"no type", 1086, "", "12188", 1086},
        {"type too long", 1086, "12345678901234567890123456789012345678901234567890X", "12229", 1086},
        {"no workstation", 1088, "", "12193", 1088},
        {"no operator", 1121, "", "12196", 1121},
        {"no gender", 1324, nullptr, "11949", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableJournal j;
        FillValid(j);
        if (c.text) {
            j.texts[c.control] = c.text;
        } else {
            j.checked.clear();
        }
        boxes_.Clear();
        EXPECT_EQ(capture::CheckAndSaveVideoJournal(j, &record_, false), -1);
        if (c.code[0]) {
            ASSERT_EQ(boxes_.Boxes().size(), 1u);
            EXPECT_EQ(boxes_.Boxes()[0].text.substr(0, 5), c.code);
            EXPECT_EQ(boxes_.Boxes()[0].caption, "ERROR");
        } else {
            EXPECT_TRUE(boxes_.Boxes().empty());
            EXPECT_EQ(j.texts[1172], "");
            EXPECT_EQ(j.texts[1173], "");
        }
        if (c.focus) {
            EXPECT_EQ(j.focus, c.focus);
        }
        EXPECT_EQ(Key("AUFN"), "");  // nothing saved
    }
    // Female without pregnancy status; the empty patient ID gets a proposal.
    TableJournal j;
    FillValid(j);
    j.checked = {capture::kJournalFemale};
    boxes_.Clear();
    EXPECT_EQ(capture::CheckAndSaveVideoJournal(j, &record_, false), -1);
    EXPECT_EQ(boxes_.Boxes().back().text.substr(0, 5), "12197");
    FillValid(j);
    j.texts[1173] = "";
    EXPECT_EQ(capture::CheckAndSaveVideoJournal(j, &record_, false), -1);
    EXPECT_EQ(j.texts[1173], "LIAALA4503");  // letters and digits only
    // The over-long type is cut back into the field.
    FillValid(j);
    j.texts[1086] = std::string(60, 'T');
    capture::CheckAndSaveVideoJournal(j, &record_, false);
    EXPECT_EQ(j.texts[1086], std::string(50, 'T'));
}

TEST_F(VideoJournalTest, SavesTheJournalAndThePatient) {
    TableJournal j;
    FillValid(j);
    j.texts[1172] = "1800";
    ASSERT_EQ(capture::CheckAndSaveVideoJournal(j, &record_, false), capture::kJournalResultSaved);
    EXPECT_STREQ(context::PatientContext.surname, "Li   ");
    EXPECT_STREQ(context::PatientContext.firstName, "Al   ");
    EXPECT_STREQ(context::PatientContext.birthDay, "05");
    EXPECT_STREQ(context::PatientContext.birthYear, "1800");
    EXPECT_EQ(Key("T-FName"), "Li");
    EXPECT_EQ(Key("AUFN"), "Gastroscopy");
    EXPECT_EQ(Key("T-PraxName"), "Praxis X");
    EXPECT_EQ(Key("PRAXISKENNUNG"), "PRX");
    EXPECT_EQ(Key("ARPL"), "ENDO1");
    EXPECT_EQ(Key("BEAR"), "Dr. Ho");
    EXPECT_EQ(Key("BEMK"), "without");
    EXPECT_EQ(Key("SEX"), "F");
    EXPECT_EQ(Key("GRAV"), "3");
    EXPECT_EQ(Key("T-GJhr"), "1800");
    EXPECT_STREQ(record_.surname, "Li   ");
    char text[64] = {};
    kv::IniReadString("LAST", "BEARB", "", text, sizeof text, "update.ini");
    EXPECT_STREQ(text, "Dr. Ho");
    kv::IniReadString("LAST", "APLATZ", "", text, sizeof text, "update.ini");
    EXPECT_STREQ(text, "ENDO1");

    // 45 becomes 1945, 2500 is accepted; a clinic id in another case is not the table's.
    FillValid(j);
    j.texts[1702] = "prx";
    ASSERT_EQ(capture::CheckAndSaveVideoJournal(j, &record_, false), 0);
    EXPECT_EQ(Key("T-GJhr"), "1945");
    EXPECT_EQ(j.texts[1172], "1945");
    EXPECT_EQ(Key("T-PraxName"), "Praxis X");  // the record kept its practice name
    record_.practiceName[0] = 0;
    ASSERT_EQ(capture::CheckAndSaveVideoJournal(j, &record_, false), 0);
    EXPECT_EQ(Key("T-PraxName"), "Own Practice");
    EXPECT_STREQ(record_.practiceName, "Own Practice");
    FillValid(j);
    j.texts[1172] = "2500";
    EXPECT_EQ(capture::CheckAndSaveVideoJournal(j, &record_, false), 0);

    // Gender not applicable: no gender check, neither key written.
    kv::SuffixSet(&suffixes_, "SEX", "");
    kv::SuffixSet(&suffixes_, "GRAV", "");
    FillValid(j);
    j.checked.clear();
    ASSERT_EQ(capture::CheckAndSaveVideoJournal(j, &record_, true), 0);
    EXPECT_EQ(Key("SEX"), "");
    EXPECT_EQ(Key("GRAV"), "");
}

// The journal at archiving shows the patient's name and order text as the RIS sent them, in both language
// versions; a name not changed is stored as the order file holds it, which the record's carried
// name still stands for.
TEST_F(VideoJournalTest, ShowsTheNameAsTheRisSentIt) {
    const bool savedGerman = shell::GermanVersion;
    for (const bool german : {false, true}) {
        shell::GermanVersion = german;
        for (const kvtest::SentName& n : kvtest::SentNames()) {
            SCOPED_TRACE(std::string(n.language) + (german ? " German" : " English"));
            context::ResetPatientContext();
            kvtest::SetSentPatient(n, {}, true);
            TableJournal j;
            capture::FillVideoJournal(j, false, false);
            EXPECT_EQ(j.shown[capture::kJournalSurname], n.surname);
            EXPECT_EQ(j.shown[capture::kJournalFirstName], n.firstName);
            EXPECT_EQ(j.shown[capture::kJournalType], n.order);
            TableJournal valid;
            FillValid(valid);
            for (const int id : {capture::kJournalSurname, capture::kJournalFirstName}) valid.SetTextUtf8(id, j.shown[id]);
            ASSERT_EQ(capture::CheckAndSaveVideoJournal(valid, &record_, true), capture::kJournalResultSaved);
            EXPECT_EQ(Key("T-FName"), kvtest::HeldOem(n.surname));
            EXPECT_EQ(Key("T-VName"), kvtest::HeldOem(n.firstName));
            EXPECT_EQ(context::RecordNamesUtf8(&record_).firstName, n.firstName);
        }
    }
    shell::GermanVersion = savedGerman;
}

// A man's journal ticks "not pregnant" alone, whatever pregnancy the patient record still holds.
TEST_F(VideoJournalTest, AMansJournalTicksOnePregnancyOption) {
    for (const int held : {0, 2, 3, 4}) {
        SCOPED_TRACE(held);
        context::ResetPatientContext();
        std::snprintf(context::PatientContext.sex, sizeof context::PatientContext.sex, "M");
        context::PatientContext.pregnancy = static_cast<std::uint8_t>(held);
        TableJournal j;
        capture::FillVideoJournal(j, false, false);
        EXPECT_TRUE(j.Checked(capture::kJournalMale));
        for (const int id : {capture::kJournalPregnant, capture::kJournalPossiblyPregnant, capture::kJournalPregnancyUnknown})
            EXPECT_FALSE(j.Checked(id)) << id;
        EXPECT_TRUE(j.Checked(capture::kJournalNotPregnant));
    }
}

// The veterinary journal shows the owner as typed; saved unchanged, the image keeps it so.
TEST_F(VideoJournalTest, VeterinaryJournalShowsTheOwnerAsTyped) {
    constexpr int kVetPlace = 1734, kVetKennel = 1726;
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        context::ResetPatientContext();
        kvtest::SetSentPatient(n);
        std::snprintf(context::PatientContext.place, sizeof context::PatientContext.place, "%s",
                      kvtest::HeldOem(n.order).c_str());
        std::snprintf(context::PatientContext.placeUtf8, sizeof context::PatientContext.placeUtf8, "%s", n.order);
        std::snprintf(context::PatientContext.animal[0], sizeof context::PatientContext.animal[0], "%s",
                      kvtest::HeldOem(n.surname).c_str());
        std::snprintf(context::PatientContext.kennelUtf8, sizeof context::PatientContext.kennelUtf8, "%s", n.surname);
        TableJournal j;
        capture::FillVideoJournal(j, true, false);
        EXPECT_EQ(j.shown[kVetPlace], n.order);
        EXPECT_EQ(j.shown[kVetKennel], n.surname);
        TableJournal valid;
        FillValid(valid);
        valid.SetTextUtf8(kVetPlace, j.shown[kVetPlace]);
        ASSERT_EQ(capture::CheckAndSaveVetJournal(valid, &record_), capture::kJournalResultSaved);
        EXPECT_EQ(context::RecordPlaceUtf8(&record_), n.order);
    }
}

// Names, the owner, the kennel, the order text, the note and the operator typed with letters the
// code page lacks: the image keeps them as typed beside their code-page forms, and the protocol
// says so, once per name; the operator too, which the protocol says at each save. A name the code page holds is kept
// in it alone, without a line.
TEST_F(VideoJournalTest, TypedNamesTheCodePageCannotHoldAreKeptBeside) {
    const std::string protocol = root_ / "proto/kolvanto.pro";
    const std::string operatorName = "Dr. \u0141ukasiewicz";
    for (const bool veterinary : {false, true})
        for (const kvtest::SentName& n : kvtest::SentNames()) {
            SCOPED_TRACE(std::string(n.language) + (veterinary ? " veterinary" : ""));
            context::ResetPatientContext();
            kvtest::WriteFileBytes(protocol, "");
            TableJournal j;
            FillValid(j);
            j.SetTextUtf8(capture::kJournalSurname, n.surname);
            j.SetTextUtf8(capture::kJournalFirstName, n.firstName);
            j.SetTextUtf8(capture::kJournalOperator, operatorName);
            j.SetTextUtf8(1734, n.surname);    // the owner
            j.SetTextUtf8(1726, n.firstName);  // the kennel
            j.SetTextUtf8(capture::kJournalType, n.order);
            const std::string note = "Kontrolle \u2013 \u00DCberweisung \u0141\u00F3d\u017A";
            j.SetTextUtf8(capture::kJournalNote, note);
            const auto save = [&] {
                return veterinary ? capture::CheckAndSaveVetJournal(j, &record_)
                                  : capture::CheckAndSaveVideoJournal(j, &record_, true);
            };
            ASSERT_EQ(save(), capture::kJournalResultSaved);
            ASSERT_EQ(save(), capture::kJournalResultSaved);
            EXPECT_EQ(Key("T-FName"), kvtest::HeldOem(n.surname));
            const context::NamesUtf8 kept = context::RecordNamesUtf8(&record_);
            EXPECT_EQ(kept.surname, n.surname);
            EXPECT_EQ(kept.firstName, n.firstName);
            if (veterinary) {
                EXPECT_EQ(context::RecordPlaceUtf8(&record_), n.surname);
                EXPECT_EQ(context::SuffixPatientTexts(&suffixes_).kennel, n.firstName);
            }
            EXPECT_EQ(context::SuffixPatientTexts(&suffixes_).order, n.order);
            EXPECT_EQ(context::SuffixNoteUtf8(&suffixes_), note);
            EXPECT_EQ(Key("BEAR"), kvtest::HeldOem(operatorName));
            const std::string lines = kvtest::ReadFileBytes(protocol);
            const auto count = [&lines](const char* what) {
                std::size_t found = 0;
                for (std::size_t at = lines.find(what); at != std::string::npos; at = lines.find(what, at + 1)) ++found;
                return found;
            };
            EXPECT_EQ(count("patient journal: the name typed does not fit the code page whole"), 1u) << lines;
            EXPECT_EQ(count("patient journal: the place or owner typed"), veterinary ? 1u : 0u) << lines;
            EXPECT_EQ(count("patient journal: the operator typed does not fit the code page whole, which holds Dr. "
                            "?ukasiewicz"),
                      2u)
                << lines;
        }
    // Names the code page holds: nothing beside, no line.
    context::ResetPatientContext();
    kvtest::WriteFileBytes(protocol, "");
    TableJournal j;
    FillValid(j);
    j.SetTextUtf8(capture::kJournalSurname, "M\u00fcller");
    ASSERT_EQ(capture::CheckAndSaveVideoJournal(j, &record_, true), capture::kJournalResultSaved);
    EXPECT_STREQ(context::PatientContext.nameUtf8, "");
    EXPECT_EQ(context::RecordNamesUtf8(&record_).surname, "M\u00fcller");
    EXPECT_EQ(kvtest::ReadFileBytes(protocol).find("patient journal"), std::string::npos);
}

// The operator as typed stays with the image beside "BEAR" and comes back in the next journal from
// "BEARB" and its typed form beside; one the code page holds whole keeps nothing beside.
TEST_F(VideoJournalTest, TheOperatorAsTypedStaysWithTheImageAndComesBack) {
    const struct {
        const char* typed;
        bool held;  // the code page holds it whole
    } cases[] = {{"Dr. \u0141ukasiewicz", false},
                 {"\u0418\u0432\u0430\u043d\u043e\u0432", false},
                 {"Dr. Dvo\u0159\u00e1k-M\u00fcller", false},
                 {"Dr. Wei\u00df", true}};
    for (const bool veterinary : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (veterinary ? " veterinary" : ""));
            context::ResetPatientContext();
            TableJournal j;
            FillValid(j);
            j.SetTextUtf8(capture::kJournalOperator, c.typed);
            ASSERT_EQ(veterinary ? capture::CheckAndSaveVetJournal(j, &record_)
                                 : capture::CheckAndSaveVideoJournal(j, &record_, true),
                      capture::kJournalResultSaved);
            EXPECT_EQ(Key("BEAR"), kvtest::HeldOem(c.typed));
            EXPECT_EQ(Key("DCM_OPERATOR"), c.held ? "" : c.typed);
            EXPECT_EQ(context::SuffixOperatorUtf8(&suffixes_), c.typed);
            TableJournal next;
            capture::FillVideoJournal(next, veterinary, false);
            EXPECT_EQ(next.TextUtf8(capture::kJournalOperator), c.typed);
        }
}

// The X-ray journal keeps its last operator where this one does (update.ini's [LAST], as installed
// in the root): each journal shows the operator as the other kept it.
TEST_F(VideoJournalTest, TheOperatorComesBackInTheXrayJournalAndFromIt) {
    kvtest::WriteFileBytes(root_ / "update.ini", "[LAST]\n");
    for (const char* typed : {"Dr. \u0141ukasiewicz", "Dr. M\u00fcller", "Dr. Ho"}) {
        SCOPED_TRACE(typed);
        TableJournal video;
        FillValid(video);
        video.SetTextUtf8(capture::kJournalOperator, typed);
        ASSERT_EQ(capture::CheckAndSaveVideoJournal(video, &record_, true), capture::kJournalResultSaved);
        orders::MemoryJournalFields xray;
        orders::JournalState state;
        orders::FillXrayJournal(xray, &record_, &state);
        EXPECT_EQ(xray.TextUtf8(orders::kUserField), typed);

        // Back: typed in the X-ray journal, shown in the next video journal.
        TableJournal other;
        FillValid(other);
        ASSERT_EQ(capture::CheckAndSaveVideoJournal(other, &record_, true), capture::kJournalResultSaved);
        xray.texts = {{orders::kSurnameField, "Li"},        {orders::kFirstNameField, "Al"},
                      {orders::kBirthDayField, "5"},        {orders::kBirthMonthField, "3"},
                      {orders::kBirthYearField, "1945"},    {orders::kPatientCodeField, "LI AL 4503"},
                      {orders::kCaptureField, "Thorax"},    {orders::kFormatWidthField, "35"},
                      {orders::kFormatHeightField, "43"},   {orders::kWorkstationField, "WS1"},
                      {orders::KvField(1), "70"},           {orders::MasField(1), "12,5"}};
        xray.textsUtf8.clear();
        xray.SetTextUtf8(orders::kUserField, typed);
        xray.checked = {orders::kMaleRadio};
        ASSERT_TRUE(orders::XrayJournalOk(xray, &record_, state));
        TableJournal next;
        capture::FillVideoJournal(next, false, false);
        EXPECT_EQ(next.TextUtf8(capture::kJournalOperator), typed);
    }
}

TEST_F(VideoJournalTest, OpensFromThePatient) {
    std::strcpy(context::PatientContext.surname, "M\x81ller");
    std::strcpy(context::PatientContext.order, std::string(60, 'O').c_str());
    std::strcpy(context::PatientContext.sex, "w");
    context::PatientContext.pregnancy = 3;
    kv::IniWriteString("LAST", "APLATZ", "ENDO2", "update.ini");
    TableJournal j;
    EXPECT_EQ(capture::FillVideoJournal(j, false, false), capture::kJournalOperator);
    EXPECT_EQ(j.texts[1086], std::string(50, 'O'));
    EXPECT_EQ(std::strlen(context::PatientContext.order), 50u);
    EXPECT_EQ(j.texts[1168], "M\xFCller");
    EXPECT_EQ(j.texts[1088], "ENDO2");
    EXPECT_EQ(j.checked, (std::set<int>{capture::kJournalFemale, capture::kJournalPregnant}));
    EXPECT_EQ(j.practices, (std::vector<std::string>{"", "PRX"}));
    // Not applicable: the six buttons disabled, the patient's sex and pregnancy kept on them,
    // and saved from them into the image's keys.
    TableJournal k;
    capture::FillVideoJournal(k, false, true);
    EXPECT_EQ(k.checked, (std::set<int>{capture::kJournalFemale, capture::kJournalPregnant}));
    EXPECT_EQ(k.disabled.size(), 6u);
    TableJournal typed;
    FillValid(typed);
    k.texts = typed.texts;
    ASSERT_EQ(capture::CheckAndSaveVideoJournal(k, &record_, true), capture::kJournalResultSaved);
    EXPECT_EQ(Key("SEX"), "F");
    EXPECT_EQ(Key("GRAV"), "3");
}

// A station started without an order opens the journal on the test patient. Where the user types
// another patient over it, neither the test patient's ID (a PACS files by it) nor its exam text
// goes out with that patient: the ID shown is given up as an empty one is (the ID made of the
// typed names proposed for a second OK, or asked for where none can be made), and the journal asks
// for the type of capture instead of "Testbild". The test patient itself keeps both.
TEST_F(VideoJournalTest, TheTestPatientsIdAndExamGoWithTheTestPatientOnly) {
    const struct Case {
        const char* what;
        const char *surname, *firstName, *day, *month, *year, *id;  // nullptr: left as shown
        std::vector<std::string> asked;  // the boxes' codes until OK saves
        const char *shortCode, *order;
    } cases[] = {
        {"the test patient", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, "TESTES1111", "Testbild"},
        {"retyped, the ID left", "M\u00fcller-\u0141ukasiewicz", "Jan \u0141ukasz", "3", "7", "1958", nullptr,
         {"12183", "12188"}, "M\xDCLJAN5807", "Skin check"},
        {"retyped, the ID left", "Kowalska", "\u0141ucja", "1", "2", "1980", nullptr, {"12183", "12188"}, "KOWLUC8002",
         "Skin check"},
        {"first name retyped", nullptr, "Anna", nullptr, nullptr, nullptr, nullptr, {"12183", "12188"}, "TESANN1111",
         "Skin check"},
        {"two-letter names", "Ng", "Li", "1", "2", "1980", nullptr, {"12183", "12188"}, "NGALIA8002", "Skin check"},
        {"one-letter first name: no ID made", "Schmidt", "J", "1", "2", "1980", nullptr, {"12183", "12188"},
         "SCHJPL8002", "Skin check"},
        {"retyped with an ID of its own", "Kowalska", "\u0141ucja", "1", "2", "1980", "KL4711", {"12188"}, "KL4711",
         "Skin check"},
        {"the test patient's ID typed again", "Kowalska", "\u0141ucja", "1", "2", "1980", "testes1111",
         {"12183", "12188"}, "KOWLUC8002", "Skin check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + (c.surname ? c.surname : "") + ", " + (c.firstName ? c.firstName : ""));
        context::ResetPatientContext();
        context::ReadPatDatFile("no-order.ini");
        kv::SuffixSet(&suffixes_, "PKZL", "");
        kv::SuffixSet(&suffixes_, "AUFN", "");
        TableJournal j;
        capture::FillVideoJournal(j, false, true);
        ASSERT_EQ(j.texts[capture::kJournalPatientId], "TESTES1111");
        ASSERT_EQ(j.texts[capture::kJournalType], "Testbild");
        const std::pair<int, const char*> typed[] = {
            {capture::kJournalSurname, c.surname}, {capture::kJournalFirstName, c.firstName},
            {capture::kJournalDay, c.day},         {capture::kJournalMonth, c.month},
            {capture::kJournalYear, c.year},       {capture::kJournalPatientId, c.id}};
        for (const auto& [id, text] : typed)
            if (text) j.SetTextUtf8(id, text);
        j.texts[capture::kJournalWorkstation] = "DERM1";
        j.texts[capture::kJournalOperator] = "Dr. Ho";
        std::vector<std::string> asked;
        boxes_.Clear();
        int result = -1;
        for (int ok = 0; ok < 5 && result != capture::kJournalResultSaved; ++ok) {
            result = capture::CheckAndSaveVideoJournal(j, &record_, true);
            if (result == capture::kJournalResultSaved) break;
            ASSERT_FALSE(boxes_.Boxes().empty());
            const std::string code = boxes_.Boxes().back().text.substr(0, 5);
            asked.push_back(code);
            boxes_.Clear();
            // The user answers what the journal asks: a type of capture, an ID where none was made.
            if (code == "12188") {
                EXPECT_EQ(j.texts[capture::kJournalType], "");
                EXPECT_EQ(j.focus, capture::kJournalType);
                j.texts[capture::kJournalType] = "Skin check";
            } else if (code == "12183" && j.texts[capture::kJournalPatientId].empty()) {
                j.texts[capture::kJournalPatientId] = "SCHJPL8002";
            }
        }
        EXPECT_EQ(asked, c.asked);
        ASSERT_EQ(result, capture::kJournalResultSaved);
        EXPECT_EQ(kv::OemToAnsiText(Key("PKZL")), c.shortCode);
        EXPECT_EQ(kv::OemToAnsiText(context::PatientContext.shortCode), c.shortCode);
        EXPECT_EQ(Key("AUFN"), c.order);
    }
}

// A fresh installation names its workstation: the first journal of a station proposes it, and
// OK does not stop at "Workstation ID is missing!".
TEST_F(VideoJournalTest, AFreshInstallationProposesItsWorkstation) {
    kvtest::CopyInstallation(root_.Root().Path());
    TableJournal j;
    capture::FillVideoJournal(j, false, true);
    EXPECT_FALSE(j.texts[1088].empty());
    EXPECT_EQ(j.texts[1088].find('@'), std::string::npos) << j.texts[1088];
    TableJournal typed;
    FillValid(typed);
    typed.texts[1088] = j.texts[1088];
    EXPECT_EQ(capture::CheckAndSaveVideoJournal(typed, &record_, true), capture::kJournalResultSaved)
        << (boxes_.Boxes().empty() ? "" : boxes_.Boxes().front().text);
}

TEST_F(VideoJournalTest, GreyedButtonsNeverStateAPregnancyNobodyEntered) {
    // Video mode: the patient's sex comes from the practice system, the pregnancy buttons are
    // greyed out, and what is saved goes into the image's DICOM files.
    struct Case {
        const char* sex;
        int pregnancy;
        const char *savedSex, *savedPregnancy;
    } cases[] = {
        {"w", 0, "F", "4"}, {"F", 0, "F", "4"}, {"w", 2, "F", "2"}, {"w", 1, "F", "1"},
        {"m", 0, "M", "1"}, {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sex) + " " + std::to_string(c.pregnancy));
        context::ResetPatientContext();
        std::strcpy(context::PatientContext.sex, c.sex);
        context::PatientContext.pregnancy = static_cast<std::uint8_t>(c.pregnancy);
        kv::SuffixSet(&suffixes_, "SEX", "");
        kv::SuffixSet(&suffixes_, "GRAV", "");
        TableJournal j;
        capture::FillVideoJournal(j, false, true);
        TableJournal typed;
        FillValid(typed);
        j.texts = typed.texts;
        ASSERT_EQ(capture::CheckAndSaveVideoJournal(j, &record_, true), capture::kJournalResultSaved);
        EXPECT_EQ(Key("SEX"), c.savedSex);
        EXPECT_EQ(Key("GRAV"), c.savedPregnancy);
    }
}

TEST_F(VideoJournalTest, GenderRuleOfTheOperatingMode) {
    struct Case {
        int mode;
        const char* source;
        const char* device;
        bool notApplicable;
    } cases[] = {
        {7, "", "", true},           {11, "", "", true},          {4, "STILLVIDEO", "ROENT", false},
        {4, "STILLVIDEO", "CT", false}, {4, "STILLVIDEO", "SONO", true}, {4, "OPTSCANNER", "", true},
        {4, "", "", false},          {2, "STILLVIDEO", "SONO", false},
    };
    for (const Case& c : cases) {
        shell::OperatingMode = c.mode;
        std::strcpy(record_.source, c.source);
        std::strcpy(record_.device, c.device);
        EXPECT_EQ(capture::JournalGenderNotApplicable(&record_), c.notApplicable) << c.mode << c.source << c.device;
    }
}

TEST_F(VideoJournalTest, VeterinaryJournalAcceptsAnUnknownBirthDate) {
    TableJournal j;
    FillValid(j);
    j.texts[1170] = "";
    j.texts[1171] = "";
    j.texts[1172] = "";
    j.texts[1168] = "Rex";
    j.texts[1724] = "Dog";
    j.texts[1732] = "R-17";
    j.checked = {capture::kVetJournalMale};
    ASSERT_EQ(capture::CheckAndSaveVetJournal(j, &record_), 0);
    EXPECT_STREQ(context::PatientContext.birthDay, "00");
    EXPECT_STREQ(context::PatientContext.birthMonth, "00");
    EXPECT_STREQ(context::PatientContext.birthYear, "");
    EXPECT_EQ(j.texts[1170], "0");
    EXPECT_EQ(j.texts[1172], "0");
    EXPECT_EQ(Key("SEX"), "M");
    EXPECT_EQ(Key("GRAV"), "");
    EXPECT_EQ(Key("ZUSNAME"), "Dog");
    EXPECT_EQ(Key("Tier.Ring"), "R-17");
    EXPECT_STREQ(record_.nameAddition, "Dog");
    // Its own codes, and no code proposal.
    struct Case {
        int control;
        const char* text;
        const char* code;
    } cases[] = {{1170, "32", "11934"}, {1171, "13", "11939"}, {1172, "5", "11946"}, {1173, "", "12182"},
                 {1086, "", "12187"},   {1088, "", "12192"},   {1121, "", "12195"}};
    for (const Case& c : cases) {
        FillValid(j);
        j.texts[c.control] = c.text;
        boxes_.Clear();
        EXPECT_EQ(capture::CheckAndSaveVetJournal(j, &record_), -1) << c.code;
        ASSERT_EQ(boxes_.Boxes().size(), 1u) << c.code;
        EXPECT_EQ(boxes_.Boxes()[0].text.substr(0, 5), c.code);
        if (c.control == 1173) {
            EXPECT_EQ(j.texts[1173], "");  // no code proposed
        }
    }
    // A year "0" of one character is no error.
    FillValid(j);
    j.texts[1172] = "0";
    EXPECT_EQ(capture::CheckAndSaveVetJournal(j, &record_), 0);
}

TEST(VideoJournalFocus, EditFieldsShowTheKeyboard) {
    struct Case {
        int id;
        bool veterinary, shown;
    } cases[] = {
        {capture::kJournalType, false, true},     {capture::kJournalWorkstation, false, true},
        {capture::kJournalOperator, false, true}, {capture::kJournalNote, false, true},
        {capture::kJournalSurname, false, true},  {capture::kJournalYear, false, true},
        {capture::kJournalPatientId, false, true}, {capture::kJournalPatientId, true, true},
        {1724, true, true},                        {1734, true, true},
        {1724, false, false},  // the animal fields are the veterinary journal's
        {capture::kJournalPractice, false, false}, {capture::kJournalMale, false, false},
        {capture::kVetJournalFemale, true, false}, {1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        int shows = 0;
        const orders::JournalKeyboard keyboard{[&] { ++shows; }};
        EXPECT_EQ(capture::VideoJournalFieldFocus(c.id, c.veterinary, keyboard), c.shown);
        EXPECT_EQ(shows, c.shown ? 1 : 0);
    }
}

}  // namespace
