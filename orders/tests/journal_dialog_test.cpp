// The journal dialogs by control id: Cancel and Escape through the journal service, the
// veterinary form under VeterinaryMode, the dose-area picker opened from kV 1, and the
// on-screen keyboard calls at the keyboard stand-in.
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "context/tests/patient_fixture.h"
#include "controls/on_screen_keyboard.h"
#include "orders/tests/journal_fixture.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "platform/clock.h"
#include "platform/ipc_endpoint.h"
#include "platform/process.h"
#include "platform/ui/dialog_template.h"
#include "platform/window_lookup.h"
#include "platform/window_messages.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/language.h"

namespace journal_test {
namespace {

namespace fs = std::filesystem;

// Runs the journals through their real dialogs. The registration in SetUp lets RunXrayJournal open
// them, and TearDown takes the bindings and the print command out again, so other tests start
// without them.
class JournalDialogTest : public JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        orders::ui::RegisterJournalServices();
    }
    // A patient and an exposure whose journal passes every check of OK.
    void FillStorablePatient() {
        // The short code is given because an empty one makes OK stop with a proposed code for the
        // user to confirm.
        kvtest::SetPatient({.shortCode = "MUSMAX7007",
                            .surname = "Muster",
                            .firstName = "Max",
                            .birthDay = "05",
                            .birthMonth = "07",
                            .birthYear = "1970",
                            .order = "Thorax",
                            .sex = "M"});
        // The journal splits this text into width and height: "35x43" is stored with 35 as the
        // width.
        std::snprintf(processing::OrganProgram.FORMAT, sizeof processing::OrganProgram.FORMAT, "35x43");
        std::snprintf(context::ExposureContext.workstation, sizeof context::ExposureContext.workstation, "WS1");
        // The operator comes from this file; with an empty operator field OK would stop with a
        // message.
        kvtest::WriteFileBytes(folder / "update.ini", "[LAST]\nBEARB=Op\n");
    }
    void TearDown() override {
        orders::BindXrayJournalDialogs({});
        shell::RemoveCommandArm(shell::kPrintXrayJournalCommand);
        JournalFixture::TearDown();
    }
};

// Cancel and Escape differ in what they leave behind. Cancel abandons the journal but still writes
// the patient's name into the record, without the capture type. Escape only closes the dialog: the
// record gets no name, and the exposure values stay.
TEST_F(JournalDialogTest, CancelAbandonsAndEscapeCloses) {
    std::snprintf(context::PatientContext.surname, sizeof context::PatientContext.surname, "Huber");
    context::ExposureContext.kv[0] = 70;
    boxes.AnswerDialog("152", orders::kJournalCancel);
    EXPECT_EQ(orders::RunXrayJournal(&record), orders::kJournalAbandoned);
    EXPECT_EQ(Key("T-FName"), "Huber");
    EXPECT_EQ(Key("AUFN"), "<none>");

    // A fresh record, so that the name written by the Cancel above cannot be mistaken for one
    // written by Escape.
    document::ReleaseImageRecord(&record);
    document::InitImageRecord(&record);
    boxes.AnswerDialog("152", platform::IDCANCEL);
    EXPECT_EQ(orders::RunXrayJournal(&record), orders::kJournalClosed);
    EXPECT_EQ(Key("T-FName"), "<none>");
    EXPECT_EQ(context::ExposureContext.kv[0], 70);

    // The same call now opens template 274 instead of 152. For a scripted dialog the recorder
    // keeps the template number as the box text, which is how the test tells the two forms apart.
    shell::VeterinaryVersion = 1;
    boxes.AnswerDialog("274", orders::kJournalCancel);
    EXPECT_EQ(orders::RunXrayJournal(&record), orders::kJournalAbandoned);
    EXPECT_EQ(boxes.Boxes().back().text, "274");
}

TEST_F(JournalDialogTest, OkThroughTheDialogStoresAndSaveCopiedFileStores) {
    FillStorablePatient();
    context::ExposureContext.kv[0] = 70;
    // mAs is kept in tenths and kV in whole units, so 125 is stored as "12.5" while 70 stays "70".
    context::ExposureContext.mas[0] = 125;
    boxes.AnswerDialog("152", orders::kJournalOk);
    EXPECT_EQ(orders::RunXrayJournal(&record), orders::kJournalStored);
    EXPECT_EQ(Key("KV_1"), "70");
    EXPECT_EQ(Key("MAS1"), "12.5");
    EXPECT_EQ(Key("FRMX"), "35");
    EXPECT_EQ(Key("BEAR"), "Op");
    // Storing uses up the exposure: its kV is back at 0, whereas Escape leaves it in place.
    EXPECT_EQ(context::ExposureContext.kv[0], 0);

    // The kV was reset by the journal before, and this button stores all the same. It marks the
    // record as an image copy.
    boxes.AnswerDialog("152", orders::kSaveCopiedFileButton);
    EXPECT_EQ(orders::RunXrayJournal(&record), orders::kJournalStored);
    EXPECT_EQ(Key("OPIC001"), "IMAGE COPY");
}

// The veterinary journal proposes the workstation the patient journals propose ("update.ini"
// [LAST] "APLATZ") where the exposure names none, so that OK stores it; the exposure's own wins.
TEST_F(JournalDialogTest, TheVeterinaryJournalProposesTheWorkstation) {
    shell::VeterinaryVersion = 1;
    // An empty workstation in the exposure takes the one from the file; a given one is kept even
    // though the file names another.
    const struct {
        const char* exposure;
        const char* stored;
    } cases[] = {{"", "RAD-1"}, {"WS1", "WS1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        FillStorablePatient();
        // Replaces the workstation that FillStorablePatient has just set, so this has to come
        // after it.
        std::snprintf(context::ExposureContext.workstation, sizeof context::ExposureContext.workstation, "%s", c.exposure);
        // This overwrites the whole file, so the operator line is written again; without it the
        // journal would lack its operator.
        kvtest::WriteFileBytes(folder / "update.ini", "[LAST]\nBEARB=Op\nAPLATZ=RAD-1\n");
        context::ExposureContext.kv[0] = 70;
        context::ExposureContext.mas[0] = 125;
        boxes.Clear();
        boxes.AnswerDialog("274", orders::kJournalOk);
        EXPECT_EQ(orders::RunXrayJournal(&record), orders::kJournalStored);
        EXPECT_EQ(Key("ARPL"), c.stored);
        // A failed check would add a message box to the one entry of the answered dialog.
        EXPECT_EQ(boxes.Boxes().size(), 1u) << boxes.Boxes().back().text;  // the answered dialog alone
    }
}

// A measurement taken from the dose list stays in "ini/data.ini" while the journal is open (a
// kill or a power cut then loses nothing), leaves it when the journal is stored, and stays after
// Cancel.
TEST_F(JournalDialogTest, KvFocusOpensTheDoseListOnceAndOnlyTheStoredJournalRemovesItsMeasurement) {
    // The list picks its last row, 003. The first measurement is there to show that neither button
    // touches what the journal did not take.
    const std::string data =
        "[2024-03-01-10-11-12-001]\nD=1.5\nKV=70\nmAs=8\n[2024-03-01-10-30-45-003]\nD=3.5\nKV=81\nmAs=10\n";
    fs::create_directories(folder / "ini");
    for (const unsigned button : {orders::kJournalCancel, orders::kJournalOk}) {
        SCOPED_TRACE(button);
        // Each pass starts from the full file, so the result of one button does not depend on the
        // other.
        kvtest::WriteFileBytes(folder / "ini/data.ini", data);
        boxes.Clear();
        FillStorablePatient();
        shell::Xray.noAutoKvMas = 0;
        context::ExposureContext.mas[0] = 10;  // the focus starts on the user field
        // The journal is opened with Create rather than run modally, so the test can look at the
        // fields and at the file while it is still open.
        orders::ui::CRntJourn journal;
        journal.record = &record;
        ASSERT_TRUE(journal.Create(orders::ui::CRntJourn::IDD));
        // The answer must be waiting before the focus message goes out, because the list opens
        // while that message is being handled.
        boxes.AnswerDialog("1021", platform::IDOK);
        platform::ui::CWnd* kv1 = journal.GetDlgItem(orders::KvField(1));
        ASSERT_NE(kv1, nullptr);
        // Sends the notice that kV 1 got the focus. SendMessage returns only after the list has
        // been answered, so the fields can be checked right away.
        journal.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(orders::KvField(1), platform::ui::EN_SETFOCUS),
                            static_cast<platform::LPARAM>(kv1->GetSafeHwnd()));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "1021");
        EXPECT_EQ(journal.GetDlgItemText(orders::KvField(1)), "81");
        // This 10 comes from the list: the exposure's own 10 is in tenths and stands for 1 mAs.
        EXPECT_EQ(journal.GetDlgItemText(orders::MasField(1)), "10");
        EXPECT_EQ(journal.GetDlgItemText(orders::DapField(1)), "3.5");
        // The journal is open and nothing is stored: the file is as the meter wrote it.
        EXPECT_EQ(kvtest::ReadFileBytes(folder / "ini/data.ini"), data);
        // The picked measurement brought a dose-area product, and OK refuses one without a
        // thickness.
        journal.SetDlgItemText(orders::ThicknessField(1), "22");
        journal.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(button, platform::BN_CLICKED), 0);
        // The button may have closed the window already; it is destroyed here only if it still
        // exists.
        if (journal.GetSafeHwnd()) journal.DestroyWindow();
        const std::string after = kvtest::ReadFileBytes(folder / "ini/data.ini");
        // Both sides are truth values: the taken section must be missing after OK and present
        // after Cancel.
        EXPECT_EQ(after.find("003]") == std::string::npos, button == orders::kJournalOk) << after;
        EXPECT_NE(after.find("[2024-03-01-10-11-12-001]\nD=1.5\n"), std::string::npos) << after;
        if (button == orders::kJournalOk) {
            EXPECT_EQ(Key("KV_1"), "81");
        }
        // The next pass gets an empty record, so its keys can only come from its own journal.
        document::ReleaseImageRecord(&record);
        document::InitImageRecord(&record);
    }
}

// Offscreen pictures of the three templates, for looking at them: KV_JOURNAL_SHOTS=<folder>.
// Both journals show the patient's name and order text as the RIS sent them, in both language
// versions; OK stores the texts the order file holds, which the record's carried ones still stand
// for.
TEST_F(JournalDialogTest, TheNameFieldsShowTheNameAsTheRisSentIt) {
    // The names are held in a code page that depends on the language version, so each name is
    // tried in both versions.
    for (const bool german : {false, true}) {
        shell::GermanVersion = german;
        for (const kvtest::SentName& n : kvtest::SentNames()) {
            SCOPED_TRACE(std::string(n.language) + (german ? " German" : " English"));
            FillStorablePatient();
            // FillStorablePatient comes first, for what OK checks; the names as sent then go over
            // it.
            kvtest::SetSentPatient(n, {}, true);
            orders::ui::CRntJourn human;
            human.record = &record;
            orders::ui::CVetRntJourn vet;
            vet.record = &record;
            // The casts give the list one element type; both forms then go through the same
            // checks, each with its own template.
            for (platform::ui::CDialog* d : {static_cast<platform::ui::CDialog*>(&human), static_cast<platform::ui::CDialog*>(&vet)}) {
                ASSERT_TRUE(d->Create(d->GetTemplateId()));
                EXPECT_EQ(d->GetDlgItem(orders::kSurnameField)->GetWindowTextUtf8(), n.surname);
                EXPECT_EQ(d->GetDlgItem(orders::kFirstNameField)->GetWindowTextUtf8(), n.firstName);
                const std::string capture = d->GetDlgItem(orders::kCaptureField)->GetWindowTextUtf8();
                // Only the end of the field is compared, since other text may stand before the
                // order. The smaller of the two lengths keeps the start from dropping below zero:
                // with 10 bytes in the field and 6 in the order it starts at 4, with a shorter
                // field at 0.
                EXPECT_EQ(capture.substr(capture.size() - std::min(capture.size(), std::strlen(n.order))), n.order)
                    << capture;
                d->DestroyWindow();
            }
            // Set in every pass, because a stored journal resets the kV to 0.
            context::ExposureContext.kv[0] = 70;
            context::ExposureContext.mas[0] = 125;
            boxes.AnswerDialog("152", orders::kJournalOk);
            ASSERT_EQ(orders::RunXrayJournal(&record), orders::kJournalStored)
                << (boxes.Boxes().empty() ? std::string() : boxes.Boxes().back().caption + ": " + boxes.Boxes().back().text);
            // The key holds the name in the code page, where letters can be lost. The name as it
            // was sent is read back separately as UTF-8, and so is the order text below.
            EXPECT_EQ(Key("T-FName"), kvtest::HeldOem(n.surname));
            EXPECT_EQ(context::RecordNamesUtf8(&record).surname, n.surname);
            EXPECT_EQ(Key("AUFN"), kvtest::HeldOem(n.order));
            EXPECT_EQ(context::RecordOrderTextUtf8(&record, Key("AUFN").c_str()), n.order);
        }
    }
    // The language is a global switch, so it goes back to English for the tests that follow.
    shell::GermanVersion = false;
}

TEST_F(JournalDialogTest, Pictures) {
    const char* shots = std::getenv("KV_JOURNAL_SHOTS");
    if (!shots) GTEST_SKIP() << "KV_JOURNAL_SHOTS not set";
    fs::create_directories(folder / "ini");
    // Gives the dose list two rows to show in its picture.
    kvtest::WriteFileBytes(folder / "ini/data.ini",
                           "[2024-03-01-10-11-12-001]\nD=1.5\nKV=70\nmAs=8\n[2024-03-01-10-30-45-003]\nD=3.5\nKV=81\nmAs=10\n");
    // A failed ASSERT returns from this lambda only, so the remaining pictures are still taken.
    auto grab = [&](platform::ui::CDialog& d, const char* name) {
        ASSERT_TRUE(d.Create(d.GetTemplateId()));
        QWidget* w = d.GetWidget();
        w->show();
        // Fits the widget to its contents before the grab, which takes the widget at its current
        // size.
        w->adjustSize();
        w->grab().toImage().save(QString::fromStdString(std::string(shots) + "/" + name));
        d.DestroyWindow();
    };
    orders::ui::CRntJourn human;
    human.record = &record;
    grab(human, "152.png");
    orders::ui::CVetRntJourn vet;
    vet.record = &record;
    grab(vet, "274.png");
    orders::ui::CDoseArea list;
    grab(list, "1021.png");
}

// Runs the keyboard calls against a separate program that stands in for the keyboard. Its windows
// are in another process, so the window lookup is bound before a test starts.
class KeyboardTest : public JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        platform::ipc::BindWindowLookup();
        fs::create_directories(folder / "click-n-type");
        // The start looks for the program below the program folder, which is the test's own folder
        // here, so a copy has to be put there.
        fs::copy_file(kvtest::InstallFolder() + "/click-n-type/click-n-type", folder / "click-n-type/click-n-type");
    }
    void TearDown() override {
        // Closing has to find the keyboard's window, so it comes before the lookup is unbound.
        controls::CloseOnScreenKeyboard();
        platform::UnbindWindowLookup();
        JournalFixture::TearDown();
    }
    // The variable must be set, since a string cannot be made from a null pointer.
    static std::string Runtime() { return std::getenv("KOLVANTO_RUNTIME_DIR"); }
};

TEST_F(KeyboardTest, CallsReachTheStandIn) {
    const std::string log = folder / "keyboard.log";
    platform::ProcessOptions o;
    o.argv = {folder / "click-n-type/click-n-type"};
    o.logFile = log;
    platform::Process keyboard;
    ASSERT_TRUE(keyboard.Start(o));
    // Without this wait the first calls could run before the window exists and reach nothing.
    ASSERT_TRUE(kvtest::WaitForWindows("ThunderRT6FormDC", Runtime()));

    // Off: nothing but closing goes out.
    EXPECT_EQ(controls::StartOnScreenKeyboard(), 0);
    controls::ShowOnScreenKeyboard();
    EXPECT_EQ(controls::MinimizeOnScreenKeyboard(), 0);

    controls::TouchScreenEnabled = 1;
    EXPECT_EQ(controls::StartOnScreenKeyboard(), 1);  // running: hidden again, not started twice
    controls::ShowOnScreenKeyboard();
    EXPECT_EQ(controls::MinimizeOnScreenKeyboard(), 1);
    // Switched off again before closing, to show that closing goes out even then.
    controls::TouchScreenEnabled = 0;
    controls::CloseOnScreenKeyboard();
    // Waiting for the exit makes sure the log is complete before it is read.
    EXPECT_EQ(keyboard.Wait(30000), 0);
    // One line each for start, show, minimise and close. The calls made while the switch was off
    // left no line.
    EXPECT_EQ(kvtest::ReadFileBytes(log), "main hidden\nform restored\nform minimised\nmain closed\n");
}

TEST_F(KeyboardTest, StartRunsTheProgramFromTheProgramFolder) {
    controls::TouchScreenEnabled = 1;
    controls::StartOnScreenKeyboard();  // 20 ms is seldom enough for the window to appear
    ASSERT_TRUE(kvtest::WaitForWindows("ThunderRT6FormDC", Runtime()));
    // The window is up now, so the second start finds it and reports 1.
    EXPECT_EQ(controls::StartOnScreenKeyboard(), 1);
    controls::CloseOnScreenKeyboard();
    // Closing does not wait for the program to end, so this polls up to 3000 times at 10 ms, about
    // 30 seconds, and stops as soon as the window is gone.
    for (int i = 0; i < 3000 && platform::FindWindow("", "Click-N-Type"); ++i) platform::Sleep(10);
    EXPECT_EQ(platform::FindWindow("", "Click-N-Type"), 0u);
}

}  // namespace
}  // namespace journal_test
