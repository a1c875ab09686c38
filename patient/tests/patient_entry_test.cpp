// The patient entry dialogs 159 and 276 driven by control id: the checks of OK with their codes
// and focus, what OK stores, the capture data of edit mode, and command 32946 with each journal.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "capture/video_journal.h"
#include "document/kolvan32_doc.h"
#include "orders/order_file.h"
#include "orders/tests/journal_fixture.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "orders/xray_journal.h"
#include "patient/patient_entry.h"
#include "patient/ui/patient_commands.h"
#include "patient/ui/patient_entry_dialogs.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/ui/dialog_template.h"
#include "platform/window_messages.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/language.h"

namespace {

using namespace patient;
using namespace context;
using patient::ui::CManPatient;
using patient::ui::CVetManPatient;
namespace fs = std::filesystem;

// Works the patient entry through its control ids and checks what reaches the patient context and
// the image's suffix keys. Open creates the dialog modeless and fills in a valid patient, a test
// then spoils or changes single fields, and Ok sends the OK command, which has finished when the
// call returns. Because the window stays until DestroyWindow, its fields and focus can still be
// read after a refusal. The fixture's recorder takes the message boxes, and LastCode reads the
// newest one. Mode, patient context and command arms are global, so they are set or reset around
// the checks.
class EntryTest : public journal_test::JournalFixture {
protected:
    // The mode is set after the base class has prepared its state, so that preparation can't
    // overwrite it.
    void SetUp() override {
        JournalFixture::SetUp();
        shell::OperatingMode = shell::kModeDiagnosis;
    }
    // The registered commands and dialog runners can hold callbacks that refer to a test's local
    // document. They are dropped here so that none can be called once that document is gone.
    void TearDown() override {
        patient::BindPatientEntryDialog({});
        shell::RemoveCommandArm(shell::kEditPatientCommand);
        orders::BindXrayJournalDialogs({});
        JournalFixture::TearDown();
    }

    // Opens the dialog modeless on the image (null: none) and fills a valid patient.
    void Open(CManPatient& d, ImageRecord* image, bool edit) {
        // Edit mode and the image source are set before Create, because the dialog reads both
        // while it initialises.
        d.m_edit = edit ? 1 : 0;
        d.activeImage = [image] { return image; };
        // A fatal assertion in a helper leaves only the helper. The calling test goes on after it.
        ASSERT_TRUE(d.Create(d.GetTemplateId()));
        // These texts overwrite whatever the dialog took from the image. Fields not listed here,
        // such as the clinic, the order text and the capture time, keep what the image supplied.
        for (const auto& [id, text] : std::vector<std::pair<int, std::string>>{
                 {kEntrySurname, "Muster"}, {kEntryFirstName, "Max"}, {kEntryBirthDay, "5"}, {kEntryBirthMonth, "7"},
                 {kEntryBirthYear, "1970"}, {kEntryPatientId, "MUSMAX7007"}})
            d.SetDlgItemText(id, text);
        d.CheckDlgButton(kEntryMale, 1);
    }
    void Ok(CManPatient& d) { d.SendMessage(platform::WM_COMMAND, platform::IDOK, 0); }
    // A box's text starts with its code on a line of its own, so everything before the first line
    // feed is the code. The placeholder keeps a comparison readable when no box came up.
    std::string LastCode() const {
        if (boxes.Boxes().empty()) return "<no box>";
        const std::string& t = boxes.Boxes().back().text;
        return t.substr(0, t.find('\n'));
    }
    // An X-ray image with a complete patient in its suffix keys.
    void FillImageKeys() {
        // T-BTime is eight digits of seconds within the year followed by two digits of the year.
        // "0267840024" is 2678400 seconds, or 31 days, into 2024.
        for (const auto& [k, v] : std::vector<std::pair<const char*, const char*>>{
                 {"T-FName", "Muster"}, {"T-VName", "Max"}, {"T-GTag", "05"}, {"T-GMon", "07"}, {"T-GJhr", "1970"},
                 {"PKZL", "MUSMAX7007"}, {"SEX", "M"}, {"AUFN", "Thorax"}, {"T-Quelle", "ROENTGEN"},
                 {"T-Geraet", "XYZ"}, {"T-BTime", "0267840024"}})
            SetKey(k, v);
    }
};

// One wrong input with the reaction expected: the code shown, the field that gets the focus, and
// whether its text is cleared.
struct ValidationCase {
    int field;
    const char* text;  // nullptr: uncheck both sex buttons
    const char* code;
    int focus;  // 0: none
    bool emptied;
};

TEST(VeterinaryLabels, EveryAnimalAndOwnerFieldIsLabelledWithAColon) {
    // The entry dialog and the veterinary video journal show the same fields.
    for (platform::UINT templateId : {276u, 275u}) {
        const platform::ui::DialogTemplate* t = platform::ui::FindDialogTemplate(templateId);
        ASSERT_NE(t, nullptr) << templateId;
        for (const capture::VetJournalField& field : capture::kVetJournalFields) {
            const auto control = std::find_if(t->controls.begin(), t->controls.end(),
                                              [&](const platform::ui::DialogControl& c) { return c.id == field.id; });
            // Fatal, because the next line reads through the iterator and must not do so at the
            // end of the list.
            ASSERT_NE(control, t->controls.end()) << templateId << " " << field.id;
            EXPECT_EQ(control->text.back(), ':') << templateId << " " << control->text;
        }
    }
}

TEST_F(EntryTest, HumanChecksShowTheirCodeWithTheirFieldFocused) {
    // Years are checked in two steps. "7" and "165" have the wrong number of digits and give
    // 11138, while 1799 and 2501 have four digits but lie outside the accepted range and give
    // 11941. A missing surname or id is reported without clearing the field.
    const ValidationCase cases[] = {
        {kEntrySurname, "", "11135", kEntrySurname, false},  {kEntryBirthDay, "0", "11136", kEntryBirthDay, true},
        {kEntryBirthDay, "32", "11136", kEntryBirthDay, true}, {kEntryBirthMonth, "13", "11137", kEntryBirthMonth, true},
        {kEntryBirthYear, "165", "11138", kEntryBirthYear, true}, {kEntryBirthYear, "7", "11138", kEntryBirthYear, true},
        {kEntryBirthYear, "1799", "11941", kEntryBirthYear, true}, {kEntryBirthYear, "2501", "11941", kEntryBirthYear, true},
        {kEntryMale, nullptr, "11139", 0, false},             {kEntryPatientId, "", "11260", kEntryPatientId, false},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + (c.text ? c.text : "no sex"));
        context::ResetPatientContext();
        // A known surname is planted so that an early commit would show: a refused OK must leave
        // it in place.
        kv::CopyText(PatientContext.surname, "Alt");
        CManPatient d;
        Open(d, nullptr, false);
        // Open has checked the male button, so unchecking it leaves no sex chosen.
        if (c.text) d.SetDlgItemText(c.field, c.text);
        else d.CheckDlgButton(kEntryMale, 0);
        // Cleared just before OK, so the code read next can only come from this attempt.
        boxes.Clear();
        Ok(d);
        EXPECT_EQ(LastCode(), c.code);
        if (c.focus) {
            EXPECT_EQ(d.LastFocus(), c.focus);
        }
        if (c.emptied) {
            EXPECT_EQ(d.GetDlgItemText(c.field), "");
        }
        // Nothing is committed while a check fails.
        EXPECT_STREQ(PatientContext.surname, "Alt");
        d.DestroyWindow();
    }
}

TEST_F(EntryTest, HumanOkStoresPaddedNamesCenturyCutIdAndFemale) {
    CManPatient d;
    Open(d, nullptr, false);
    d.SetDlgItemText(kEntrySurname, "Li");
    d.SetDlgItemText(kEntryFirstName, "Al");
    d.SetDlgItemText(kEntryBirthYear, "65");
    d.SetDlgItemText(kEntryPatientId, "ABCDEFGHIJKLMN");
    d.CheckDlgButton(kEntryMale, 0);
    d.CheckDlgButton(kEntryFemale, 1);
    Ok(d);
    EXPECT_TRUE(boxes.Boxes().empty());
    // Short names are filled with spaces to five characters: "Li" gets three.
    EXPECT_STREQ(PatientContext.surname, "Li   ");
    EXPECT_STREQ(PatientContext.firstName, "Al   ");
    EXPECT_STREQ(PatientContext.birthDay, "05");
    // A two-digit year is completed with its century, and above it a one-digit day gets a leading
    // zero.
    EXPECT_STREQ(PatientContext.birthYear, "1965");
    // Fourteen letters were entered, and the id keeps the first ten.
    EXPECT_STREQ(PatientContext.shortCode, "ABCDEFGHIJ");
    EXPECT_STREQ(PatientContext.sex, "W");
    EXPECT_STREQ(PatientContext.practiceId, "");
    d.DestroyWindow();
}

TEST_F(EntryTest, VeterinaryChecksAndWhatTheyAccept) {
    // A day above 31 or a month above 12 is emptied while typed; OK's own check holds for
    // texts that reach it otherwise.
    for (const auto& [field, text, code] : {std::tuple{kEntryBirthDay, "32", "11932"},
                                            std::tuple{kEntryBirthMonth, "13", "11937"}}) {
        // Runs the check on fields held in memory. In the real dialog the change handler would
        // have emptied the text before OK could see it.
        orders::MemoryJournalFields f;
        f.texts = {{kEntrySurname, "Rex"}, {kEntryBirthDay, "5"}, {kEntryBirthMonth, "7"}, {kEntryBirthYear, "2015"},
                   {kEntryPatientId, "REX"}};
        // Replaces one of the valid texts above, so only the field under test is wrong.
        f.texts[field] = text;
        PatientEntryState state;
        state.veterinary = true;
        boxes.Clear();
        EXPECT_FALSE(PatientEntryOk(f, nullptr, &state));
        EXPECT_EQ(LastCode(), code);
        EXPECT_EQ(f.focus, field);
        EXPECT_EQ(f.Text(field), "");
    }
    // An empty code marks the missing animal name, whose box has a sentence in place of a number.
    const ValidationCase refused[] = {
        {kEntrySurname, "", "", kEntrySurname, false},         {kEntryBirthYear, "7", "11943", kEntryBirthYear, true},
        {kEntryBirthYear, "1799", "11944", kEntryBirthYear, true}, {kEntryPatientId, "", "12180", kEntryPatientId, false},
    };
    for (const ValidationCase& c : refused) {
        SCOPED_TRACE(std::string(c.code) + " " + c.text);
        CVetManPatient d;
        Open(d, nullptr, false);
        d.SetDlgItemText(c.field, c.text);
        boxes.Clear();
        Ok(d);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(LastCode(), *c.code ? c.code : "Animal name not specified!");
        EXPECT_EQ(d.LastFocus(), c.focus);
        if (c.emptied) {
            EXPECT_EQ(d.GetDlgItemText(c.field), "");
        }
        d.DestroyWindow();
    }
    // The box from the last refused case, the missing id, is still in the recorder.
    EXPECT_EQ(boxes.Boxes().back().caption, "ERROR");
    EXPECT_EQ(boxes.Boxes().back().type, platform::MB_OK | platform::MB_ICONEXCLAMATION);

    // No birth date, year 0 and no sex are accepted; the previous sex stays.
    for (const char* year : {"", "0"}) {
        // Planted so that it can be seen to survive an OK with neither sex button checked.
        kv::CopyText(PatientContext.sex, "M");
        CVetManPatient d;
        Open(d, nullptr, false);
        d.SetDlgItemText(kEntryBirthDay, "");
        // The month gets the same text as the year, so the second pass covers a zero in both.
        d.SetDlgItemText(kEntryBirthMonth, year);
        d.SetDlgItemText(kEntryBirthYear, year);
        d.CheckDlgButton(kEntryMale, 0);
        boxes.Clear();
        Ok(d);
        EXPECT_TRUE(boxes.Boxes().empty()) << year;
        // The zero is stored as an empty text and not as "0" or "00".
        EXPECT_STREQ(PatientContext.birthDay, "");
        EXPECT_STREQ(PatientContext.birthMonth, "");
        EXPECT_STREQ(PatientContext.birthYear, "");
        EXPECT_STREQ(PatientContext.sex, "M");
        d.DestroyWindow();
    }
}

TEST_F(EntryTest, EmptyClinicIdKeepsTheImagesPracticeName) {
    // Gives the practice table a known entry, so that the image's clinic id can be turned into a
    // display name.
    kv::CopyText(shell::PracticeTable[0].id, "P1");
    kv::CopyText(shell::PracticeTable[0].displayName, "Praxis Eins");
    FillImageKeys();
    SetKey("PRAXISKENNUNG", "P1");
    SetKey("T-PraxName", "Stored Practice");
    {
        CManPatient d;
        Open(d, &record, false);
        EXPECT_EQ(d.GetDlgItemText(kEntryClinic), "P1");
        Ok(d);
        // With a clinic chosen, OK replaces the name stored in the image by the one from the
        // table.
        EXPECT_EQ(Key("T-PraxName"), "Praxis Eins");
        d.DestroyWindow();
    }
    // The first dialog has overwritten this name, so it is put back before the case without a
    // clinic.
    SetKey("T-PraxName", "Stored Practice");
    CManPatient d;
    Open(d, &record, false);
    // Entry 0 of the list is the empty one, as the empty practice id after OK shows.
    d.GetDlgItem(kEntryClinic)->SendMessage(platform::ui::CB_SETCURSEL, 0, 0);
    Ok(d);
    EXPECT_STREQ(PatientContext.practiceId, "");
    EXPECT_EQ(Key("T-PraxName"), "Stored Practice");
    // The id key is removed altogether, while the name beside it stays, since there is no table
    // entry to replace it with.
    EXPECT_EQ(Key("PRAXISKENNUNG"), "<none>");
    d.DestroyWindow();
}

TEST_F(EntryTest, SuffixKeysByteForByteInTheirOrder) {
    // Walks the list as it is stored instead of looking keys up, because the order is part of what
    // is compared. An entry without a value prints as empty.
    auto keyLines = [this] {
        std::string lines;
        for (int i = 0; i < record.suffixList->count; ++i) {
            const auto* e = static_cast<const kv::SuffixEntry*>(record.suffixList->items[i]);
            lines += std::string(e->key) + "=" + (e->value ? e->value : "") + "\n";
        }
        return lines;
    };
    {
        CManPatient d;
        Open(d, &record, false);
        d.SetDlgItemText(kEntryTitle, "Dr.");
        Ok(d);
        // The title stands between the name and the birth date here. The day and month, entered as
        // "5" and "7", are stored with two digits.
        EXPECT_EQ(keyLines(), "T-FName=Muster\nT-VName=Max\nTITEL=Dr.\nT-GTag=05\nT-GMon=07\nT-GJhr=1970\n"
                              "PKZL=MUSMAX7007\n");
        d.DestroyWindow();
    }
    // The record is released before it is initialised again, so the veterinary half starts with an
    // empty list and the old one is freed.
    document::ReleaseImageRecord(&record);
    document::InitImageRecord(&record);
    // Keys that were there before must keep both their place and their value. The entry's keys are
    // added behind them.
    SetKey("Tier.Nummer", "42");
    SetKey("H-Tel", "0123");
    CVetManPatient d;
    Open(d, &record, false);
    d.SetDlgItemText(1734, "Meier");
    d.SetDlgItemText(1725, "braun");
    Ok(d);
    // The veterinary dialog writes its title and place last, after the id, unlike the human one.
    // Field 1725 ends up in TITEL, and field 1734 in ORT and in the record's place.
    EXPECT_EQ(keyLines(), "Tier.Nummer=42\nH-Tel=0123\nT-FName=Muster\nT-VName=Max\nT-GTag=05\nT-GMon=07\n"
                          "T-GJhr=1970\nPKZL=MUSMAX7007\nTITEL=braun\nORT=Meier\n");
    EXPECT_STREQ(record.place, "Meier");
    d.DestroyWindow();
}

// What is typed arrives as Unicode: a name (and an animal's owner) the code page cannot hold whole
// is kept as typed beside the record's texts, the protocol says so, and the dialog opened again
// on the image shows it as typed.
TEST_F(EntryTest, TypedNamesAreKeptAsTyped) {
    // The protocol in the test's folder.
    const kvtest::ScopedCurrentFolder inFolder(folder.Path());
    // One letter outside the code page is enough to keep the whole name beside the record. The
    // Turkish surname would fit on its own, but the first name doesn't, so both are kept. The
    // German row fits completely and must leave nothing extra.
    const struct {
        const char* what;
        std::string surname, firstName, owner;  // UTF-8
        bool beside;
    } cases[] = {
        {"Czech", "Dvo\u0159\u00E1k", "Anton\u00EDn", "Dvo\u0159\u00E1k, Anton\u00EDn", true},
        {"Polish", "\u0141ukasiewicz", "Ma\u0142gorzata", "\u0141ukasiewicz, Jan", true},
        {"Turkish", "\u00D6zt\u00FCrk", "\u015E\u00FCkr\u00FC", "Y\u0131ld\u0131z, Ay\u015Fe", true},
        {"Greek", "\u03A0\u03B1\u03C0\u03AC\u03B4\u03BF\u03C0\u03BF\u03C5\u03BB\u03BF\u03C2",
         "\u0393\u03B9\u03CE\u03C1\u03B3\u03BF\u03C2", "\u039D\u03AF\u03BA\u03BF\u03C2", true},
        {"Russian", "\u0418\u0432\u0430\u043D\u043E\u0432", "\u041F\u0451\u0442\u0440",
         "\u0418\u0432\u0430\u043D\u043E\u0432\u0430", true},
        {"German", "M\u00FCller", "J\u00F6rg", "M\u00FCller, Eva", false},
    };
    const auto type = [](CManPatient& d, int id, const std::string& utf8) {
        auto* edit = qobject_cast<QLineEdit*>(d.GetDlgItem(id)->GetWidget());
        ASSERT_NE(edit, nullptr);
        // Open has put "Muster" and "Max" in these fields, and the typed letters would be added to
        // them.
        edit->clear();
        // Key presses that carry their text, as an input method delivers letters without a key code.
        for (const QChar letter : QString::fromStdString(utf8)) {
            // Each event carries one UTF-16 unit, which is a whole letter for every name in the
            // table.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
            QApplication::sendEvent(edit, &press);
        }
    };
    const auto shown = [](CManPatient& d, int id) {
        return qobject_cast<QLineEdit*>(d.GetDlgItem(id)->GetWidget())->text().toStdString();
    };
    for (const bool veterinary : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (veterinary ? ", veterinary" : ""));
            const std::string protocolFile = platform::FullPath(kv::kProtocolPath);
            platform::CreateFolders(platform::FolderPart(protocolFile));
            // Emptied for each case, so a message found later can't stem from an earlier name.
            kvtest::WriteFileBytes(protocolFile, "");
            document::ReleaseImageRecord(&record);
            document::InitImageRecord(&record);
            context::ResetPatientContext();
            {
                CVetManPatient vet;
                CManPatient human;
                // Both dialogs are constructed, but only the chosen one is created as a window.
                // The cast gives both branches of the conditional the same type.
                CManPatient& d = veterinary ? static_cast<CManPatient&>(vet) : human;
                Open(d, &record, false);
                type(d, kEntrySurname, c.surname);
                type(d, kEntryFirstName, c.firstName);
                if (veterinary) type(d, kEntryOwner, c.owner);
                if (veterinary) type(d, orders::kVetAnimalField1, c.owner);  // a kennel of the same letters
                boxes.Clear();
                Ok(d);
                EXPECT_TRUE(boxes.Boxes().empty());
                d.DestroyWindow();
            }
            // The record's own text takes the lossy way through the Windows code page to the OEM
            // one, so the expected value is put through the same two steps.
            EXPECT_EQ(std::string(record.surname), kv::AnsiToOemText(platform::Utf8ToCp1252(c.surname)));
            // Surname and first name are kept together, joined by "^". When everything fits, the
            // key is missing from the image and the context's copy is empty.
            EXPECT_EQ(Key(context::kNameUtf8Key), c.beside ? c.surname + "^" + c.firstName : "<none>");
            EXPECT_EQ(std::string(context::PatientContext.nameUtf8), c.beside ? c.surname + "^" + c.firstName : "");
            const std::string protocol = kvtest::ReadFileBytes(protocolFile);
            // The message must appear exactly when something was kept beside the record, so the
            // German case also checks that it stays away.
            EXPECT_EQ(protocol.find("patient entry: the name typed does not fit the code page whole") != std::string::npos,
                      c.beside)
                << protocol;
            if (veterinary) {
                EXPECT_EQ(std::string(record.place), kv::AnsiToOemText(platform::Utf8ToCp1252(c.owner)));
                EXPECT_EQ(Key(context::kPlaceUtf8Key), c.beside ? c.owner : "<none>");
                EXPECT_EQ(Key(context::kKennelUtf8Key), c.beside ? c.owner : "<none>");
            }
            // Opened again on the image, after another patient: what was typed.
            context::ResetPatientContext();
            CVetManPatient vet;
            CManPatient human;
            CManPatient& d = veterinary ? static_cast<CManPatient&>(vet) : human;
            // Open is not used for this second look. It would write "Muster" over the very fields
            // that are to be read.
            d.m_edit = 0;
            ImageRecord* image = &record;
            d.activeImage = [image] { return image; };
            ASSERT_TRUE(d.Create(d.GetTemplateId()));
            EXPECT_EQ(shown(d, kEntrySurname), c.surname);
            EXPECT_EQ(shown(d, kEntryFirstName), c.firstName);
            if (veterinary) {
                EXPECT_EQ(shown(d, kEntryOwner), c.owner);
                EXPECT_EQ(shown(d, orders::kVetAnimalField1), c.owner);
            }
            d.DestroyWindow();
        }
}

// The order text shows as the RIS sent it or the user typed it, and one typed with letters the code
// page lacks is kept beside the image's "AUFN" and shows so when the dialog opens again.
TEST_F(EntryTest, TheOrderTextShowsAndIsKeptAsTyped) {
    const kvtest::ScopedCurrentFolder inFolder(folder.Path());
    // Reads the widget's own Unicode text, since the letters under test are ones the code page
    // can't hold.
    const auto edit = [](CManPatient& d) { return qobject_cast<QLineEdit*>(d.GetDlgItem(kEntryOrder)->GetWidget()); };
    const std::string sent = "P\u00E1te\u0159 AP", typed = "\u017Debra PA";
    FillImageKeys();
    record.xray = 1;
    // The image starts as a RIS order leaves it here: the code page form in AUFN and the full text
    // beside it.
    SetKey("AUFN", kvtest::HeldOem(sent).c_str());
    SetKey(context::kOrderUtf8Key, sent.c_str());
    {
        CManPatient d;
        Open(d, &record, true);
        EXPECT_EQ(edit(d)->text().toStdString(), sent);
        edit(d)->setText(QString::fromStdString(typed));
        Ok(d);
        EXPECT_EQ(LastCode(), "<no box>");
        d.DestroyWindow();
    }
    // Both forms must change together. An old text left under the second key would be shown in
    // place of the new one.
    EXPECT_EQ(Key("AUFN"), kvtest::HeldOem(typed));
    EXPECT_EQ(Key(context::kOrderUtf8Key), typed);
    // With the context emptied, the text shown next can only come from the image. Open may be used
    // here because it leaves the order field alone.
    context::ResetPatientContext();
    CManPatient d;
    Open(d, &record, true);
    EXPECT_EQ(edit(d)->text().toStdString(), typed);
    d.DestroyWindow();
}

TEST_F(EntryTest, EditModeCaptureChecksAndASingleXrayImageKeepsItsSource) {
    FillImageKeys();
    record.xray = 1;
    CManPatient d;
    Open(d, &record, true);
    // "0267840024": 1 February 00:00:00 of 2024.
    EXPECT_EQ(d.GetDlgItemText(kEntryCaptureDay), "01");
    EXPECT_EQ(d.GetDlgItemText(kEntryCaptureMonth), "02");
    EXPECT_EQ(d.GetDlgItemText(kEntryCaptureYear), "24");
    EXPECT_EQ(d.IsDlgButtonChecked(kEntryXray), 1u);
    EXPECT_EQ(d.GetDlgItemText(kEntryOrder), "Thorax");
    // February has no 30th, not even in the leap year 2024. A wrong capture date or time is only
    // cleared and given the focus, with no message box.
    d.SetDlgItemText(kEntryCaptureDay, "30");
    Ok(d);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(d.GetDlgItemText(kEntryCaptureDay), "");
    EXPECT_EQ(d.LastFocus(), kEntryCaptureDay);
    // The 29th is valid because 2024 is a leap year, so the check moves on to the hour, where 24
    // is one too many.
    d.SetDlgItemText(kEntryCaptureDay, "29");
    d.SetDlgItemText(kEntryCaptureHour, "24");
    Ok(d);
    EXPECT_EQ(d.GetDlgItemText(kEntryCaptureHour), "");
    EXPECT_EQ(d.LastFocus(), kEntryCaptureHour);
    d.SetDlgItemText(kEntryCaptureHour, "10");
    d.SetDlgItemText(kEntryOrder, "");
    Ok(d);
    EXPECT_EQ(LastCode(), "11261");
    EXPECT_EQ(d.LastFocus(), kEntryOrder);
    // Three refused attempts so far, and the image has not been marked yet: keys are written only
    // after the last check has passed.
    EXPECT_EQ(Key("ZUORD"), "<none>");
    d.SetDlgItemText(kEntryOrder, "Hand");
    d.CheckDlgButton(kEntryMale, 0);
    d.CheckDlgButton(kEntryFemale, 1);
    Ok(d);
    // The recorder was not cleared in between, so the one box is that of the missing order text,
    // and this last OK added none.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    // For an X-ray image the source and device stay as they were, while the order text and the
    // capture time are taken from the fields.
    EXPECT_EQ(Key("T-Quelle"), "ROENTGEN");
    EXPECT_EQ(Key("T-Geraet"), "XYZ");
    EXPECT_EQ(Key("AUFN"), "Hand");
    EXPECT_EQ(Key("ZUORD"), "manuell");
    EXPECT_EQ(Key("TEIL"), "1");
    // ((31 * 1 + 28) * 24 + 10) * 3600 = 5133600
    EXPECT_EQ(Key("T-BTime"), "0513360024");
    // The record spells the sex out, whereas the patient context holds the single letter "W".
    EXPECT_STREQ(record.sex, "weibl.");
    d.DestroyWindow();
}

TEST_F(EntryTest, EditModeTypeAndSourceFromTheButtons) {
    // The human and the veterinary dialog make the same three checks in the same order and differ
    // only in the codes.
    struct Codes {
        bool veterinary;
        const char *noType, *noSource, *noOrder;
    };
    for (const Codes& codes : {Codes{false, "11140", "11141", "11261"}, Codes{true, "11950", "11951", "12185"}}) {
        SCOPED_TRACE(codes.noType);
        // Run again on each pass, since the first pass leaves the scanner's source, its device and
        // the new order text in the shared record.
        FillImageKeys();
        SetKey("T-Quelle", "STILLVIDEO");
        SetKey("T-Geraet", "ENDO");
        record.tiff = 1;
        // A calibrated size is planted so that its removal can be seen at the end.
        record.pixelSize = 100.0;
        CVetManPatient vet;
        CManPatient human;
        CManPatient& d = codes.veterinary ? static_cast<CManPatient&>(vet) : human;
        Open(d, &record, true);
        boxes.Clear();
        EXPECT_EQ(d.IsDlgButtonChecked(kEntryVideo), 1u);
        // Button 1292 is the source that belongs to the stored device "ENDO".
        EXPECT_EQ(d.IsDlgButtonChecked(1292), 1u);
        // Unchecked step by step: without a type the first code appears, and the source is looked
        // at only once a type is chosen again.
        d.CheckDlgButton(kEntryVideo, 0);
        Ok(d);
        EXPECT_EQ(LastCode(), codes.noType);
        d.CheckDlgButton(kEntryVideo, 1);
        d.CheckDlgButton(1292, 0);
        Ok(d);
        EXPECT_EQ(LastCode(), codes.noSource);
        d.CheckDlgButton(1292, 1);
        d.SetDlgItemText(kEntryOrder, "");
        Ok(d);
        EXPECT_EQ(LastCode(), codes.noOrder);
        d.SetDlgItemText(kEntryOrder, "Knie");
        // "Scanner" clears the sources and stores the scanner texts; the TIFF becomes uncalibrated.
        d.CheckDlgButton(kEntryVideo, 0);
        d.CheckDlgButton(kEntryScanner, 1);
        // Setting the check mark from code doesn't notify the dialog, so the click message is sent
        // as well. Its handler is what clears the sources.
        d.SendMessage(platform::WM_COMMAND, kEntryScanner, 0);
        EXPECT_EQ(d.IsDlgButtonChecked(1292), 0u);
        Ok(d);
        // Three boxes for type, source and order. The final OK adds none, so a scanner image needs
        // no source button.
        EXPECT_EQ(boxes.Boxes().size(), 3u);
        EXPECT_EQ(Key("T-Quelle"), "OPTSCANNER");
        EXPECT_EQ(Key("T-Geraet"), "opt. Scanner");
        EXPECT_EQ(Key("AUFN"), "Knie");
        EXPECT_EQ(record.pixelSize, 0.0);
        d.DestroyWindow();
    }
}

TEST_F(EntryTest, BirthFieldsEmptyOrMoveOn) {
    CManPatient d;
    Open(d, nullptr, false);
    // Sends the change notice itself, so the dialog's reaction to typing runs for each text that
    // is set.
    auto type = [&d](int id, const char* text) {
        d.SetDlgItemText(id, text);
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::EN_CHANGE), 0);
    };
    // A single 3 has to stay, because it may still become 30 or 31. With 35 the value can no
    // longer be valid and the field is emptied.
    type(kEntryBirthDay, "3");
    EXPECT_EQ(d.GetDlgItemText(kEntryBirthDay), "3");
    type(kEntryBirthDay, "35");
    EXPECT_EQ(d.GetDlgItemText(kEntryBirthDay), "");
    type(kEntryBirthDay, "07");
    EXPECT_EQ(d.GetDlgItemText(kEntryBirthDay), "07");
    // Two digits complete a valid day, and the focus moves on to the month.
    EXPECT_EQ(d.LastFocus(), kEntryBirthMonth);
    type(kEntryBirthMonth, "13");
    EXPECT_EQ(d.GetDlgItemText(kEntryBirthMonth), "");
    d.DestroyWindow();
}

TEST_F(EntryTest, TiffCaptureTimeFromItsDateTimeTag) {
    const std::string path = folder / "abcdefgh.tif";
    // The smallest image that will do, one grey pixel. Only its date tag matters, and the file has
    // to be closed before it is read back.
    TIFF* t = TIFFOpen(fs::path(path).c_str(), "w");
    ASSERT_NE(t, nullptr);
    const unsigned char pixel = 0;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_DATETIME, "2024:03:05 10:20:30");
    // The cast is needed because libtiff takes the scanline as a pointer to non-const data.
    TIFFWriteScanline(t, const_cast<unsigned char*>(&pixel), 0, 0);
    TIFFClose(t);
    kv::CopyText(record.filePath, path);
    // Each finished month counts as 31 days, whatever its real length. The 66 days are 5702400
    // seconds and the time of day adds 37230, giving 5739630 and then the year 24.
    record.tiff = 1;
    // March 5th 10:20:30: (2 * 31 + 4) days, 10 h, 20 min, 30 s.
    EXPECT_EQ(EntryCaptureTimeText(&record), "0573963024");
    // Without the TIFF flag the tag is not consulted, and this file name has no digits to fall
    // back on, so the result is empty.
    record.tiff = 0;
    EXPECT_EQ(EntryCaptureTimeText(&record), "");
    SetKey("T-BTime", "123456789012");
    // A stored time is returned unchanged, even with twelve digits instead of ten.
    EXPECT_EQ(EntryCaptureTimeText(&record), "123456789012");
    // An image file name of 11 characters gives its digits.
    kv::CopyText(record.filePath, "c:\\picin\\12345678.24");
    // The key is emptied so that the file name gets its turn. "12345678.24" has eight digits, a
    // dot and two more, and the dot is dropped.
    SetKey("T-BTime", "");
    EXPECT_EQ(EntryCaptureTimeText(&record), "1234567824");
}

TEST_F(EntryTest, CancelEndsWithZero) {
    boxes.AnswerDialog("159", platform::IDCANCEL);
    EXPECT_EQ(patient::ui::RunPatientEntry(nullptr, &record, false, true), 0);
    // Connects the patient module's RunPatientEntryDialog to the real dialogs, which the calls
    // below depend on. TearDown undoes it.
    patient::ui::RegisterPatientEntryArm(nullptr, {});
    boxes.AnswerDialog("276", platform::IDCANCEL);
    // The flag selects the template, 276 for true and 159 for false. This function passes on the
    // dialog's own result, where RunPatientEntry above turned a cancel into 0.
    EXPECT_EQ(patient::RunPatientEntryDialog(&record, true), platform::IDCANCEL);
    boxes.AnswerDialog("159", platform::IDOK);
    FillImageKeys();
    EXPECT_EQ(patient::RunPatientEntryDialog(&record, false), platform::IDOK);
}

// Command 32946: the entry, then the journal of the image; a journal result 3 ends the
// command before a series takes the patient.
TEST_F(EntryTest, EditCommandRunsTheJournalOfTheImageAndStopsOn3) {
    orders::ui::RegisterJournalServices();
    // One row for each kind of journal, with the entry dialog that precedes it.
    struct JournalCase {
        bool veterinary, xray;
        const char* entry;
        const char* journal;
        int stopAnswer;  // the button that ends the journal with 3
        int onAnswer;    // one that ends it otherwise
    };
    // The veterinary version selects the entry dialog, and the image's X-ray flag selects the
    // journal. In the X-ray journals a button of their own ends with 3 and a plain IDCANCEL goes
    // on, while in the video journals IDCANCEL is what stops the command.
    const JournalCase cases[] = {{false, true, "159", "152", orders::kJournalCancel, platform::IDCANCEL},
                                 {false, false, "159", "202", platform::IDCANCEL, platform::IDOK},
                                 {true, true, "276", "274", orders::kJournalCancel, platform::IDCANCEL},
                                 {true, false, "276", "275", platform::IDCANCEL, platform::IDOK}};
    for (const JournalCase& c : cases)
        for (bool stop : {true, false}) {
            SCOPED_TRACE(std::string(c.journal) + (stop ? " stop" : " on"));
            shell::VeterinaryVersion = c.veterinary ? 1 : 0;
            CKolvan32Doc doc;
            ImageRecord& r = doc.record;
            for (const auto& [k, v] : std::vector<std::pair<const char*, const char*>>{
                     {"T-FName", "Muster"}, {"T-VName", "Max"}, {"T-GTag", "05"}, {"T-GMon", "07"},
                     {"T-GJhr", "1970"}, {"PKZL", "MUSMAX7007"}, {"SEX", "M"}, {"AUFN", "Thorax"},
                     {"T-Quelle", "STILLVIDEO"}, {"T-Geraet", "CT"}, {"T-BTime", "0267840024"}})
                kv::SuffixSet(r.suffixList, k, v);
            // The record's flag decides which journal comes up, although the source key says
            // STILLVIDEO in all the cases.
            r.xray = c.xray ? 1 : 0;
            r.pageCount = 3;
            kv::CopyText(r.filePath, folder / "series.img");
            kv::CopyText(r.workSubFolder, "serie1");
            // Registered anew on each pass, because the callback refers to the document of this
            // pass, which is gone at the end of it.
            patient::ui::RegisterPatientEntryArm(nullptr, [&doc] { return &doc; });
            boxes.Clear();
            // Filled beforehand, so that finding it empty later shows the command cleared it.
            context::OrderPatientTitle = "Thorax - Muster, Max";
            boxes.AnswerDialog(c.entry, platform::IDOK);
            boxes.AnswerDialog(c.journal, stop ? c.stopAnswer : c.onAnswer);
            // Goes through the command table, which also proves that the registration put the
            // command there.
            const shell::CommandArmEntry* arm = shell::FindCommandArm(shell::kEditPatientCommand);
            ASSERT_NE(arm, nullptr);
            arm->arm(shell::CommandCall{32946, 32946, 0});
            ASSERT_GE(boxes.Boxes().size(), 3u);
            // The recorder keeps the order of events: the warning first, then the entry, then the
            // journal, with dialogs listed by their template id.
            EXPECT_EQ(boxes.Boxes()[0].caption, "!!! Edit patient data !!!");
            EXPECT_EQ(boxes.Boxes()[1].text, c.entry);
            EXPECT_EQ(boxes.Boxes()[2].text, c.journal);
            EXPECT_EQ(context::OrderPatientTitle, "");  // the order's display line emptied first
            // True in the stopped passes as well: the entry's mark is already in the image when
            // the journal ends the command.
            EXPECT_EQ(kv::SuffixFindKey(r.suffixList, "ZUORD") >= 0, true);
            // The series step names the container only when the journal did not end with 3.
            EXPECT_EQ(std::string(r.seriesPath).empty(), stop);
        }
    shell::OperatingMode = shell::kModeNormal;
    boxes.Clear();
    // With no document to work on, the command ends silently, before even its opening warning.
    // This also replaces the last callback to a document that no longer exists.
    patient::ui::RegisterPatientEntryArm(nullptr, [] { return nullptr; });
    shell::FindCommandArm(shell::kEditPatientCommand)->arm(shell::CommandCall{32946, 32946, 0});
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The menu item follows the same rule the command checks: mode 1, or an image fetched from the
// archive.
TEST_F(EntryTest, EditCommandEnablingFollowsModeAndArchiveFetch) {
    CKolvan32Doc doc;
    const auto entries = patient::ui::PatientUpdateEntries([&doc](platform::CCmdTarget&) { return &doc; });
    const auto edit = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.firstId == 32946; });
    ASSERT_NE(edit, entries.end());
    // Mode 2 appears with and without the archive flag, so the flag alone is seen to make the
    // difference.
    const struct {
        int mode;
        int archiveFetch;
        bool enabled;
    } cases[] = {{1, 0, true}, {2, 0, false}, {2, 1, true}, {3, 1, true}};
    for (const auto& c : cases) {
        // Puts both values into one number for the failure message: 21 is mode 2 with an archive
        // fetch.
        SCOPED_TRACE(c.mode * 10 + c.archiveFetch);
        shell::OperatingMode = c.mode;
        doc.record.archiveFetch = c.archiveFetch;
        // A new state object for each row, so no enabling is carried over from the one before.
        platform::CCmdUI ui(32946);
        edit->update(doc, ui);
        EXPECT_EQ(ui.IsEnabled(), c.enabled);
    }
    shell::OperatingMode = shell::kModeNormal;
}

// Tab walks the animal's fields in the order they stand, in English and German; a full birth
// day moves on to the month by itself, and the Tab typed after it does not skip the month.
TEST_F(EntryTest, TabWalksTheAnimalFieldsInTheirOrder) {
    fs::create_directories(folder / "ini");
    // Language files are looked up below the test's folder, so the installed ones are copied there
    // first.
    fs::copy(kvtest::InstallFolder() + "/lang", folder / "lang", fs::copy_options::recursive);
    for (const char* language : {"EN", "DE"}) {
        SCOPED_TRACE(language);
        // The language in use is dropped before the settings file is rewritten, and set up only
        // afterwards, so each pass really loads its own.
        shell::ResetLanguage();
        kvtest::WriteFileBytes(folder / "ini/aqs.ini", std::string("[Allgemein]\nsprachversion=") + language + "\n");
        shell::SetUpLanguage();
        CVetManPatient d;
        // No image, so the birth fields start empty and the typed digits are all they hold.
        d.activeImage = [] { return static_cast<ImageRecord*>(nullptr); };
        ASSERT_TRUE(d.Create(d.GetTemplateId()));
        QWidget* w = d.GetWidget();
        // Keyboard focus needs a shown, active window. Without one, focusWidget would return null
        // and the key presses would have no target.
        w->show();
        QApplication::setActiveWindow(w);
        const std::vector<int> order = {kEntrySurname, kEntryFirstName, 1724, 1725, kEntryBirthDay, kEntryBirthMonth,
                                        kEntryBirthYear, kEntryPatientId};
        d.GetDlgItem(order.front())->SetFocus();
        std::vector<int> walked = {order.front()};
        for (std::size_t i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Stays 0 when Tab lands on a control outside the list, so a failure shows at which
            // step the walk went astray.
            int id = 0;
            for (int candidate : order)
                if (d.GetDlgItem(candidate)->GetWidget() == QApplication::focusWidget()) id = candidate;
            walked.push_back(id);
        }
        EXPECT_EQ(walked, order);
        // Typed as a form is filled: each value, then Tab.
        d.GetDlgItem(kEntryBirthDay)->SetFocus();
        for (const char* typed : {"07", "03", "2015"}) {
            // Typing "07" moves the focus to the month by itself. The next line asks for the focus
            // widget again, so its Tab arrives in the month field and must be swallowed there, or
            // "03" would land in the year.
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(d.GetDlgItemText(kEntryBirthDay), "07");
        EXPECT_EQ(d.GetDlgItemText(kEntryBirthMonth), "03");
        EXPECT_EQ(d.GetDlgItemText(kEntryBirthYear), "2015");
        d.DestroyWindow();
    }
    // German was the last language loaded, and the setting is shared with the tests that follow.
    shell::ResetLanguage();
}

// Offscreen pictures of both templates, for looking at them: KV_PATIENT_SHOTS=<folder>.
TEST_F(EntryTest, Pictures) {
    const char* shots = std::getenv("KV_PATIENT_SHOTS");
    // Skipped in ordinary runs: this test has no expectations about the pictures and only saves
    // them.
    if (!shots) GTEST_SKIP() << "KV_PATIENT_SHOTS not set";
    FillImageKeys();
    record.tiff = 1;
    auto grab = [&](CManPatient& d, const char* name) {
        // Edit mode with an image, so the capture fields are filled in the picture as well.
        d.m_edit = 1;
        d.activeImage = [this] { return &record; };
        ASSERT_TRUE(d.Create(d.GetTemplateId()));
        QWidget* w = d.GetWidget();
        w->show();
        // Fitted to its contents before the grab, so the picture shows the whole dialog.
        w->adjustSize();
        w->grab().toImage().save(QString::fromStdString(std::string(shots) + "/" + name));
        d.DestroyWindow();
    };
    CManPatient human;
    grab(human, "159.png");
    CVetManPatient vet;
    grab(vet, "276.png");
}

}  // namespace
