// Filling and storing of the X-ray journal: the DAP unit factors, the keys, PatientContext and
// ExposureContext afterwards, Cancel, "noxjournal", "Save copied file", the picker, the
// printout's command line.
#include <filesystem>

#include "base/settings_file.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "orders/tests/journal_fixture.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace journal_test {
namespace {

using orders::MemoryJournalFields;

class JournalStoreTest : public JournalFixture {};

TEST_F(JournalStoreTest, DoseAreaUnitFactorsOfTheTenPrefixes) {
    const struct {
        const char* unit;
        double factor;
    } cases[] = {{"\xB5Gycm\xB2", 0.00001}, {"mGycm\xB2", 0.01}, {"cGycm\xB2", 0.1}, {"dGycm\xB2", 1},
                 {"Gycm\xB2", 10},          {"\xB5Gym\xB2", 0.1}, {"mGym\xB2", 100}, {"CGYM\xB2", 1000},
                 {"dGym\xB2", 10000},       {"Gym\xB2", 100000},  {"sievert", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_DOUBLE_EQ(orders::DoseAreaUnitFactor(c.unit), c.factor);
    }
}

TEST_F(JournalStoreTest, StoresTheKeysAndClearsTheExposureAfterOkOnly) {
    using namespace orders;
    std::snprintf(shell::PracticeTable[0].id, sizeof shell::PracticeTable[0].id, "P10");
    std::snprintf(shell::PracticeTable[0].displayName, sizeof shell::PracticeTable[0].displayName, "Ten");
    std::snprintf(shell::PracticeTable[3].id, sizeof shell::PracticeTable[3].id, "P1");
    std::snprintf(shell::PracticeTable[3].displayName, sizeof shell::PracticeTable[3].displayName, "One");
    std::snprintf(context::PatientContext.practiceId, sizeof context::PatientContext.practiceId, "P1");
    std::snprintf(context::PatientContext.order, sizeof context::PatientContext.order, "Thorax");
    std::snprintf(context::PatientContext.studyId, sizeof context::PatientContext.studyId, "S-7");
    std::snprintf(shell::DoseAreaUnitText, sizeof shell::DoseAreaUnitText, "\xB5Gym\xB2");
    context::ExposureContext.kv[0] = 70;
    std::snprintf(processing::OrganProgram.groupName, sizeof processing::OrganProgram.groupName, "Chest");

    MemoryJournalFields f;
    JournalState state;
    FillXrayJournal(f, &record, &state);
    // The practice is selected exactly: "P1", not the "P10" a prefix search finds first.
    EXPECT_EQ(f.clinics, (std::vector<std::string>{"", "P10", "P1"}));
    EXPECT_EQ(f.Text(kClinicList), "P1");
    const std::string clinic = f.Text(kClinicList);
    FillValid(f);
    f.texts[kClinicList] = clinic;
    f.texts[kSurnameField] = "Li";
    f.texts[DapField(1)] = "12,5";
    f.texts[ThicknessField(1)] = "20";
    f.texts[KvField(3)] = "80";  // row 2 is empty: row 3 is neither checked nor stored
    f.checked = {kFemaleRadio, kPossiblyPregnantRadio, kAutomaticCheck};

    // A failed check keeps the exposure.
    f.texts[kUserField] = "";
    ASSERT_FALSE(XrayJournalOk(f, &record, state));
    EXPECT_EQ(context::ExposureContext.kv[0], 70);
    f.texts[kUserField] = "Op";
    ASSERT_TRUE(XrayJournalOk(f, &record, state));

    const std::pair<const char*, const char*> keys[] = {
        {"AUFN", "Thorax"},     {"PRAXISKENNUNG", "P1"}, {"T-PraxName", "One"},  {"FRMX", "35"},
        {"FRMY", "43"},         {"AUTO", "ja"},          {"SEX", "F"},           {"GRAV", "2"},
        {"ARPL", "WS1"},        {"BEAR", "Op"},          {"BEMK", "without"},    {"DAPUNIT", "dGycm\xB2"},
        {"KV_1", "70"},         {"MAS1", "12.5"},        {"DAP1", "1.250"},      {"PCM1", "20"},
        {"KV_3", "<none>"},     {"TEIL", "1"},           {"BEFU", "nein"},       {"T-FName", "Li"},
        {"T-VName", "Max"},     {"T-GTag", "05"},        {"T-GMon", "07"},       {"T-GJhr", "1970"},
        {"PKZL", "MUSMAX7007"}, {"Study-ID", "S-7"},     {"LEBM", "<none>"},
    };
    for (const auto& [key, value] : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Key(key), value);
    }
    char user[64];
    kv::IniReadString("LAST", "BEARB", "", user, sizeof user, shell::RootPath("update.ini").c_str());
    EXPECT_STREQ(user, "Op");
    EXPECT_STREQ(record.practiceIdentifier, "P1");
    EXPECT_STREQ(context::PatientContext.surname, "Li   ");
    EXPECT_STREQ(record.surname, "Li   ");
    EXPECT_EQ(context::ExposureContext.pregnancy, 2);
    EXPECT_EQ(context::ExposureContext.kv[0], 0);
    EXPECT_STREQ(shell::DoseAreaUnitText, "cGycm\xB2");
    EXPECT_STREQ(processing::OrganProgram.groupName, "");
    EXPECT_STREQ(context::PatientContext.order, "");
}

// A woman's journal shows what was stated and "Unknown" where nothing was: OK then stores 4,
// never the "not pregnant" nobody chose.
TEST_F(JournalStoreTest, AWomansUnstatedPregnancyIsUnknownUntilChosen) {
    using namespace orders;
    std::snprintf(context::PatientContext.sex, sizeof context::PatientContext.sex, "W");
    const struct {
        std::uint8_t stated;
        int shown;
        const char* stored;
    } cases[] = {{0, kPregnancyUnknownRadio, "4"}, {9, kPregnancyUnknownRadio, "4"}, {1, kNotPregnantRadio, "1"},
                 {2, kPossiblyPregnantRadio, "2"}, {3, kPregnantRadio, "3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stated));
        context::ExposureContext.pregnancy = c.stated;
        MemoryJournalFields f;
        JournalState state;
        FillXrayJournal(f, &record, &state);
        for (int id : {kPregnantRadio, kNotPregnantRadio, kPossiblyPregnantRadio, kPregnancyUnknownRadio})
            EXPECT_EQ(f.Checked(id), id == c.shown) << id;
        const std::set<int> shown = f.checked;
        FillValid(f);
        f.checked = shown;
        ASSERT_TRUE(XrayJournalOk(f, &record, state));
        EXPECT_EQ(Key("SEX"), "F");
        EXPECT_EQ(Key("GRAV"), c.stored);
    }
}

// The image keeps the organ it was processed with unless its order named one.
TEST_F(JournalStoreTest, TheImageKeepsItsOrganCodeUnlessTheOrderGaveOne) {
    using namespace orders;
    for (const auto& [orderCode, kept] : {std::pair{"", "HAND"}, std::pair{"K7", "K7"}}) {
        SCOPED_TRACE(orderCode);
        SetKey("OKENN", "HAND");
        std::snprintf(context::PatientContext.organCode, sizeof context::PatientContext.organCode, "%s", orderCode);
        MemoryJournalFields f;
        JournalState state;
        FillXrayJournal(f, &record, &state);
        FillValid(f);
        ASSERT_TRUE(XrayJournalOk(f, &record, state));
        EXPECT_EQ(Key("OKENN"), kept);
    }
}

TEST_F(JournalStoreTest, ModalityAndUnitsOfTheEdgeCases) {
    using namespace orders;
    std::snprintf(record.modality, sizeof record.modality, "ct");
    MemoryJournalFields f;
    FillValid(f);
    ASSERT_TRUE(XrayJournalOk(f, &record, JournalState{}));
    EXPECT_EQ(Key("TEIL"), "0");
    EXPECT_EQ(Key("KV_1"), "<none>");

    record.modality[0] = 0;
    std::snprintf(shell::DoseAreaUnitText, sizeof shell::DoseAreaUnitText, "Gycm\xB2");
    FillValid(f);
    f.texts[DapField(1)] = "0,2";
    f.texts[ThicknessField(1)] = "18";
    ASSERT_TRUE(XrayJournalOk(f, &record, JournalState{}));
    EXPECT_EQ(Key("DAP1"), "2.000");
    EXPECT_EQ(Key("TEIL"), "1");
}

TEST_F(JournalStoreTest, CancelNoxjournalAndSaveCopiedFile) {
    using namespace orders;
    std::snprintf(context::PatientContext.surname, sizeof context::PatientContext.surname, "Huber");
    std::snprintf(context::PatientContext.order, sizeof context::PatientContext.order, "Knee");
    context::ExposureContext.kv[0] = 66;

    JournalCancel(&record);
    EXPECT_EQ(Key("T-FName"), "Huber");
    EXPECT_EQ(kv::SuffixFindKey(record.suffixList, "AUFN"), -1);

    SaveCopiedFile(&record);
    EXPECT_EQ(Key("OPIC001"), "IMAGE COPY");
    EXPECT_EQ(Key("BEMK"), "SECONDARY IMAGE");
    EXPECT_EQ(Key("AUFN"), "Knee");
    EXPECT_EQ(context::ExposureContext.kv[0], 66);

    // Without a dialog bound the journal cannot be shown: closed, nothing written.
    document::ReleaseImageRecord(&record);
    document::InitImageRecord(&record);
    EXPECT_EQ(RunXrayJournal(&record), kJournalClosed);
    EXPECT_EQ(Key("T-FName"), "<none>");
    EXPECT_TRUE(boxes.Boxes().empty());

    // "noxjournal": stored without a window; the DAP is taken from its unit (cGy·cm² here).
    shell::Xray.noXJournal = 1;
    context::ExposureContext.mas[0] = 125;
    context::ExposureContext.pregnancy = 4;
    std::snprintf(context::ExposureContext.dap[0], sizeof context::ExposureContext.dap[0], "12,5");
    EXPECT_EQ(RunXrayJournal(&record), kJournalStored);
    EXPECT_EQ(Key("KV_1"), "66");
    EXPECT_EQ(Key("MAS1"), "12.5");
    EXPECT_EQ(Key("GRAV"), "4");
    EXPECT_EQ(Key("DAPUNIT"), "dGycm\xB2");
    EXPECT_EQ(Key("DAP1"), "1.250");
    EXPECT_EQ(Key("T-FName"), "Huber");
    EXPECT_EQ(Key("AUFN"), "Knee");

    // The veterinary store writes no exposure keys.
    document::ReleaseImageRecord(&record);
    document::InitImageRecord(&record);
    shell::VeterinaryVersion = 1;
    EXPECT_EQ(RunXrayJournal(&record), kJournalStored);
    EXPECT_EQ(Key("KV_1"), "<none>");
    EXPECT_EQ(Key("AUFN"), "<none>");
    EXPECT_EQ(Key("T-FName"), "Huber");
}

TEST_F(JournalStoreTest, FillingUnitsFormatCaptureAndFocus) {
    using namespace orders;
    kvtest::WriteFileBytes(folder / "info.ini", "[INFO]\nAktivesDev=DEV1\n[DEV1]\nMesseinheit=2\n");
    std::snprintf(context::PatientContext.order, sizeof context::PatientContext.order, "Hand");
    std::snprintf(processing::OrganProgram.groupName, sizeof processing::OrganProgram.groupName, "Arm");
    // The format the organ program names: the reader's images carry no pixel size.
    std::snprintf(processing::OrganProgram.FORMAT, sizeof processing::OrganProgram.FORMAT, "35 x 43");
    std::snprintf(context::PatientContext.sex, sizeof context::PatientContext.sex, "s");
    context::ExposureContext.mas[0] = 0;
    MemoryJournalFields f;
    JournalState state;
    EXPECT_EQ(FillXrayJournal(f, &record, &state), MasField(1));
    EXPECT_TRUE(state.xrayMode);
    EXPECT_EQ(f.Text(kDapUnitLabel), "\xB5Gym\xB2");
    EXPECT_EQ(f.Text(kFormatWidthField), "35");
    EXPECT_EQ(f.Text(kFormatHeightField), "43");
    EXPECT_EQ(f.Text(kCaptureField), "Hand");
    EXPECT_EQ(f.Text(kWorkstationField), "-");
    EXPECT_TRUE(f.Checked(kMaleRadio));
    EXPECT_TRUE(f.Checked(kNotPregnantRadio));
    EXPECT_EQ(f.disabled.count(kSaveCopiedFileButton), 0u);
    shell::JournalOnAcquisition = 1;  // start option Y: the journal cannot be left by a copy
    FillXrayJournal(f, &record, &state);
    EXPECT_EQ(f.disabled.count(kSaveCopiedFileButton), 1u);

    // An unusable unit code leaves the unit; the format from the pixel size; the built text.
    kvtest::WriteFileBytes(folder / "info.ini", "[INFO]\nAktivesDev=DEV1\n[DEV1]\nMesseinheit=x\n");
    record.pixelSize = 100;
    record.width = 2000;
    record.height = 2500;
    shell::Overlay.organonly = 0;
    context::ExposureContext.mas[0] = 50;
    shell::Xray.dapCm = 1;
    EXPECT_EQ(FillXrayJournal(f, &record, &state), DapField(1));
    EXPECT_EQ(f.Text(kDapUnitLabel), "\xB5Gym\xB2");
    EXPECT_EQ(f.Text(kFormatWidthField), "20");
    EXPECT_EQ(f.Text(kFormatHeightField), "25");
    EXPECT_EQ(f.Text(kCaptureField), "Arm, Hand");
    EXPECT_EQ(f.Text(MasField(1)), "5.0");

    // The capture text a loaded image left wins; without an order the focus is on it.
    std::snprintf(context::ExposureContext.exposureNameOverride, sizeof context::ExposureContext.exposureNameOverride, "Knee ap");
    context::PatientContext.order[0] = 0;
    shell::Xray.dapCm = 0;
    EXPECT_EQ(FillXrayJournal(f, &record, &state), kCaptureField);
    EXPECT_EQ(f.Text(kCaptureField), "Knee ap");

    // A pixel size from a file that gives a format no integer holds: the organ program's "W x H".
    for (double pixelSize : {1e300, 1e30}) {
        record.pixelSize = pixelSize;
        f.texts[kFormatWidthField] = f.texts[kFormatHeightField] = "";
        FillXrayJournal(f, &record, &state);
        EXPECT_EQ(f.Text(kFormatWidthField), "35") << pixelSize;
        EXPECT_EQ(f.Text(kFormatHeightField), "43") << pixelSize;
    }
}

TEST_F(JournalStoreTest, PickerOpensOnceAndFillsTheRow) {
    using namespace orders;
    shell::Xray.noAutoKvMas = 0;
    MemoryJournalFields f;
    JournalState state;
    int picks = 0, shows = 0;
    DosePick answer;
    const DosePicker picker = [&] {
        ++picks;
        return answer;
    };
    const JournalKeyboard keyboard{[&] { ++shows; }};
    // Not accepted: the keyboard instead, and the field's return of focus opens nothing.
    JournalFieldFocus(f, &state, KvField(1), picker, keyboard);
    JournalFieldFocus(f, &state, KvField(1), picker, keyboard);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(shows, 1);
    // Another field clears the flag; an accepted pick fills the row's positive values.
    JournalFieldFocus(f, &state, kSurnameField, picker, keyboard);
    answer = {true, "2.5", "77", "0", ""};
    f.texts[MasField(2)] = "9";
    JournalFieldFocus(f, &state, MasField(2), picker, keyboard);
    EXPECT_EQ(picks, 2);
    EXPECT_EQ(f.Text(DapField(2)), "2.5");
    EXPECT_EQ(f.Text(KvField(2)), "77");
    EXPECT_EQ(f.Text(MasField(2)), "9");
    EXPECT_EQ(f.focus, kJournalOk);
    // "noautokvmas" 1: kV and mAs open nothing, DAP always does.
    shell::Xray.noAutoKvMas = 1;
    JournalFieldFocus(f, &state, KvField(4), picker, keyboard);
    EXPECT_EQ(picks, 2);
    JournalFieldFocus(f, &state, DapField(4), picker, keyboard);
    EXPECT_EQ(picks, 3);
}

TEST_F(JournalStoreTest, PrintoutCommandLineAtTheStandIn) {
    namespace fs = std::filesystem;
    EXPECT_FALSE(orders::PrintXrayJournalEnabled(0));
    fs::copy_file(kvtest::InstallFolder() + "/gdtzq2", folder / "gdtzq2");
    EXPECT_TRUE(orders::PrintXrayJournalEnabled(0));
    EXPECT_FALSE(orders::PrintXrayJournalEnabled(1));
    const std::string root = folder / "work root";
    fs::create_directories(root);
    shell::SetRootFolder(root);
    shell::ClientSwitch = 1;
    ASSERT_TRUE(orders::StartJournalPrint(12, 34));
    const std::string log = folder / "proto/gdtzq2.log";
    ASSERT_TRUE(kvtest::WaitForFile(log));
    // The stand-in writes its line in one go; wait for the line end.
    for (int i = 0; i < 200 && kvtest::ReadFileBytes(log).find('\n') == std::string::npos; ++i)
        platform::Sleep(10);
    EXPECT_EQ(kvtest::ReadFileBytes(log), "[12] [34] [650] [550] [-j] [-D] [" + root + "]\n");
}

// A name typed in the journal that the code page cannot hold whole (the owner of an animal too) is
// kept as typed beside the record's texts, and the protocol says so; the journal opened again
// shows it as typed. A name the code page holds needs nothing beside.
TEST_F(JournalStoreTest, TypedNamesAreKeptAsTyped) {
    // The protocol in the test's folder.
    const kvtest::ScopedCurrentFolder inFolder(folder.Path());
    using namespace orders;
    const struct {
        const char* what;
        std::string surname, firstName, owner;  // UTF-8, as typed
        bool beside;
    } cases[] = {
        {"Czech", "Dvo\u0159\u00E1k", "Anton\u00EDn", "Dvo\u0159\u00E1k, Anton\u00EDn", true},
        {"Polish", "\u0141ukasiewicz", "Ma\u0142gorzata", "\u0141ukasiewicz, Jan", true},
        {"Turkish", "\u00D6zt\u00FCrk", "\u015E\u00FCkr\u00FC", "Y\u0131ld\u0131z, Ay\u015Fe", true},
        {"Greek", "\u03A0\u03B1\u03C0\u03AC\u03B4\u03BF\u03C0\u03BF\u03C5\u03BB\u03BF\u03C2", "\u0393\u03B9\u03CE\u03C1\u03B3\u03BF\u03C2",
         "\u039D\u03AF\u03BA\u03BF\u03C2", true},
        {"Russian", "\u0418\u0432\u0430\u043D\u043E\u0432", "\u041F\u0451\u0442\u0440", "\u0418\u0432\u0430\u043D\u043E\u0432\u0430",
         true},
        {"German", "M\u00FCller", "J\u00F6rg", "M\u00FCller, Eva", false},
    };
    for (const bool veterinary : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (veterinary ? ", veterinary" : ""));
            const std::string protocolFile = platform::FullPath(kv::kProtocolPath);
            platform::CreateFolders(platform::FolderPart(protocolFile));
            kvtest::WriteFileBytes(protocolFile, "");
            context::ResetPatientContext();
            kv::SuffixSet(record.suffixList, context::kNameUtf8Key, "");
            kv::SuffixSet(record.suffixList, context::kPlaceUtf8Key, "");
            kv::SuffixSet(record.suffixList, context::kKennelUtf8Key, "");
            kv::SuffixSet(record.suffixList, context::kOperatorUtf8Key, "");
            kv::SuffixSet(record.suffixList, context::kNoteUtf8Key, "");
            MemoryJournalFields f;
            FillValid(f);
            f.SetTextUtf8(kSurnameField, c.surname);
            f.SetTextUtf8(kFirstNameField, c.firstName);
            f.SetTextUtf8(kUserField, c.owner);  // an operator of the same letters
            f.SetTextUtf8(kNoteField, c.owner);  // and a note
            if (veterinary) {
                f.checked = {kVetMaleRadio};
                f.SetTextUtf8(kVetPlaceField, c.owner);
                f.SetTextUtf8(kVetAnimalField1, c.owner);  // a kennel of the same letters
                ASSERT_TRUE(VetJournalOk(f, &record));
            } else {
                ASSERT_TRUE(XrayJournalOk(f, &record, JournalState{}));
            }
            // The record's texts are in the practice system's code page.
            EXPECT_EQ(std::string(record.surname), kv::AnsiToOemText(platform::Utf8ToCp1252(c.surname)));
            EXPECT_EQ(Key(context::kNameUtf8Key), c.beside ? c.surname + "^" + c.firstName : "<none>");
            const context::NamesUtf8 names = context::RecordNamesUtf8(&record);
            EXPECT_EQ(names.surname + "^" + names.firstName, c.surname + "^" + c.firstName);
            const std::string protocol = kvtest::ReadFileBytes(protocolFile);
            EXPECT_EQ(protocol.find("X-ray journal: the name typed does not fit the code page whole") != std::string::npos,
                      c.beside)
                << protocol;
            // Stored again as it stands (as a name the RIS sent is): kept, and not told again.
            kvtest::WriteFileBytes(protocolFile, "");
            if (veterinary) {
                ASSERT_TRUE(VetJournalOk(f, &record));
            } else {
                ASSERT_TRUE(XrayJournalOk(f, &record, JournalState{}));
            }
            EXPECT_EQ(kvtest::ReadFileBytes(protocolFile).find("does not fit the code page whole"), std::string::npos);
            EXPECT_EQ(Key(context::kNameUtf8Key), c.beside ? c.surname + "^" + c.firstName : "<none>");
            if (veterinary) {
                EXPECT_EQ(std::string(record.place), kv::AnsiToOemText(platform::Utf8ToCp1252(c.owner)));
                EXPECT_EQ(Key(context::kPlaceUtf8Key), c.beside ? c.owner : "<none>");
                EXPECT_EQ(context::RecordPlaceUtf8(&record), c.owner);
                EXPECT_EQ(Key(context::kKennelUtf8Key), c.beside ? c.owner : "<none>");
            }
            EXPECT_EQ(Key("BEAR"), kv::AnsiToOemText(platform::Utf8ToCp1252(c.owner)));
            EXPECT_EQ(Key(context::kOperatorUtf8Key), c.beside ? c.owner : "<none>");
            EXPECT_EQ(context::SuffixNoteUtf8(record.suffixList), c.owner);
            // Opened again on the record by another patient's station: it shows what was typed.
            context::ResetPatientContext();
            shell::OperatingMode = shell::kModeDiagnosis;
            ASSERT_FALSE(PrepareJournal(&record, veterinary));
            MemoryJournalFields shown;
            if (veterinary) {
                FillVetJournal(shown, &record);
            } else {
                JournalState state;
                FillXrayJournal(shown, &record, &state);
            }
            EXPECT_EQ(shown.TextUtf8(kSurnameField), c.surname);
            EXPECT_EQ(shown.TextUtf8(kFirstNameField), c.firstName);
            if (veterinary) {
                EXPECT_EQ(shown.TextUtf8(kVetPlaceField), c.owner);
                EXPECT_EQ(shown.TextUtf8(kVetAnimalField1), c.owner);
            }
            shell::OperatingMode = shell::kModeXray;
        }
}

// The operator as typed comes back in the next journal and stays with the image. update.ini's
// [LAST] is the video journal's too: "BEARB" in 1252 with the typed form beside it where 1252 lacks
// letters of it, so each journal shows the operator the other kept.
TEST_F(JournalStoreTest, TheOperatorAsTypedComesBackInEitherJournal) {
    using namespace orders;
    const struct {
        const char* typed;
        const char* kept;  // "BEARB" as the video journal keeps it (1252)
        bool beside;
    } cases[] = {{"Dr. \u0141ukasiewicz", "Dr. ?ukasiewicz", true},
                 {"Dr. M\u00FCller", "Dr. M\xFCller", false},
                 {"Dr. Ho", "Dr. Ho", false}};
    const std::string update = shell::RootPath("update.ini");
    for (const bool veterinary : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (veterinary ? ", veterinary" : ""));
            context::ResetPatientContext();
            MemoryJournalFields f;
            FillValid(f);
            f.SetTextUtf8(kUserField, c.typed);
            if (veterinary) {
                f.checked = {kVetMaleRadio};
                ASSERT_TRUE(VetJournalOk(f, &record));
            } else {
                ASSERT_TRUE(XrayJournalOk(f, &record, JournalState{}));
            }
            EXPECT_EQ(Key("BEAR"), kv::AnsiToOemText(c.kept));
            EXPECT_EQ(Key(context::kOperatorUtf8Key), c.beside ? c.typed : "<none>");
            EXPECT_EQ(context::SuffixOperatorUtf8(record.suffixList), c.typed);
            std::string kept, typed;
            kv::IniReadString("LAST", "BEARB", "", &kept, update.c_str());
            kv::IniReadString("LAST", context::kOperatorUtf8Key, "", &typed, update.c_str());
            EXPECT_EQ(kept, c.kept);
            EXPECT_EQ(typed, c.beside ? c.typed : "");
            // The next journal, after this one and after a video journal that kept the same.
            for (const bool afterVideo : {false, true}) {
                SCOPED_TRACE(afterVideo ? "after the video journal" : "after the X-ray journal");
                if (afterVideo)
                    kvtest::WriteFileBytes(update, std::string("[LAST]\nBEARB=") + c.kept + "\n" +
                                                       context::kOperatorUtf8Key + "=" + (c.beside ? c.typed : "") +
                                                       "\n");
                MemoryJournalFields next;
                JournalState state;
                if (veterinary)
                    FillVetJournal(next, &record);
                else
                    FillXrayJournal(next, &record, &state);
                EXPECT_EQ(next.TextUtf8(kUserField), c.typed);
            }
        }
    // A typed form beside that is no longer "BEARB" (another hand changed it) is not shown.
    kvtest::WriteFileBytes(update, "[LAST]\nBEARB=Dr. Ho\nDCM_OPERATOR=Dr. \u0141ukasiewicz\n");
    MemoryJournalFields next;
    JournalState state;
    FillXrayJournal(next, &record, &state);
    EXPECT_EQ(next.TextUtf8(kUserField), "Dr. Ho");
}

}  // namespace
}  // namespace journal_test
