// The brief findings window, the diagnosis waiting list, the patient choosers and the report
// (offscreen, dialogs driven through their widgets).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/tests/main_frame_harness.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "context/patient_context.h"
#include "opening/series_open.h"
#include "patient/brief_findings.h"
#include "patient/report_viewer.h"
#include "patient/ui/brief_findings_dialog.h"
#include "patient/ui/patient_choosers.h"
#include "patient/ui/waiting_images_dialog.h"
#include "platform/clock.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"

namespace patient_dialogs_test {

namespace fs = std::filesystem;

// Each dialog runs for real in its own modal loop. A test queues a handler with WhenModal, then
// makes the blocking call (DoModal or a Run function), and the handler works the widgets and
// presses a button to end the loop. Only then does the test compare results, either the dialog's
// own members or the suffix keys read back through Key. The main frame's series record, the
// operating mode and the patient context are globals, so tests set what they rely on, and the
// fixture builds and dismantles the frame around each one.
std::string Key(const ImageRecord& r, const char* key) {
    char value[4096] = {};
    kv::SuffixGet(r.suffixList, key, value, sizeof value);
    return value;
}

using kvtest::WhenModal;

// Searches nested children too and compares the whole caption. A caption that isn't found is
// reported as a non-fatal failure, so the handler that called it carries on.
void Press(QWidget* dialog, const char* text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text;
}

// A findings window that lets the test look at it while it is open.
class ProbedKBefund : public patient::ui::CKBefund {
public:
    // Called once per opening, at the end of OnInitDialog. May be left empty.
    std::function<void(ProbedKBefund&)> probe;
    QPlainTextEdit* Edit() { return qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_FINDINGS)->GetWidget()); }

protected:
    // The base class goes first, so by the time the probe looks, the controls exist, the text is
    // filled in and the window has its place.
    bool OnInitDialog() override {
        const bool r = CKBefund::OnInitDialog();
        if (probe) probe(*this);
        return r;
    }
};

// Gives every test a main frame in a temporary program folder. The image template is added before
// the frame is opened, and TearDown takes things down in reverse, frame first and then the state
// under it.
class PatientDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::StartMainFrameState(root.Path());
        platform::SetProgramFolder(root.Path());
        kvtest::AddImageTemplate<kvtest::TableImageDoc, kvtest::PlainView>(application, 1);
        frame = kvtest::OpenMainFrame(application, platform::SW_SHOW);
        ASSERT_NE(frame, nullptr);
        context::ResetPatientContext();
        // The tests dereference pVData without checking it, so a missing series record has to stop
        // them here. A fatal failure in SetUp keeps the test body from running.
        ASSERT_NE(shell::pVData, nullptr);
    }
    void TearDown() override {
        kvtest::CloseMainFrame(application, frame);
        kvtest::EndMainFrameState();
        platform::SetProgramFolder("");
        // Two of the tests raise the time scale. It is global and would otherwise carry over into
        // the next test.
        platform::SetTimeScale(0);
        context::ResetPatientContext();
    }

    // Members are destroyed in reverse order, so the folder object outlives the application object
    // declared after it.
    kvtest::TempFolder root;
    platform::ui::CWinApp application{"KOLVANTO"};
    app::ui::CMainFrame* frame = nullptr;
};

TEST(BriefFindingsText, LineBreaksTravelAsBytesTwoAndOne) {
    // The literal is split before the B because a hex escape takes every hex digit that follows:
    // "\x01B" would be the single character 0x1B. The stored break is byte 2 followed by byte 1.
    EXPECT_EQ(patient::FindingsForStore("A\r\nB"), "A\x02\x01" "B");
    EXPECT_EQ(patient::FindingsForEdit("A\x02\x01" "B"), "A\r\nB");
    // Typed or pasted bytes 1 and 2 would come back as line breaks.
    EXPECT_EQ(patient::FindingsForStore("A\x01\x02" "B\r\nC"), "AB\x02\x01" "C");
}

TEST_F(PatientDialogsTest, FindingsWindowShowsLinesAndKeepsItsPlaceInsideTheMainWindow) {
    const std::string ini = shell::KolvantoIniPath();
    // 5000 stands for a position far beyond the main window, left over from a larger screen
    // perhaps, which the dialog has to pull back inside.
    for (const char* key : {"x_Pos", "y_Pos"}) kv::IniWriteString("kbefund", key, "5000", ini.c_str());
    kv::IniWriteString("kbefund", "x_Size", "300", ini.c_str());
    kv::IniWriteString("kbefund", "y_Size", "120", ini.c_str());
    platform::CRect main;
    frame->GetWindowRect(&main);
    ProbedKBefund dialog;
    // Four bytes plus 5000 make 5004, more than the stored length allows, so OK has to cut the
    // text.
    dialog.findings = std::string("A\x02\x01" "B") + std::string(5000, 'x');
    platform::CRect placed;
    // The rectangle is taken while the window exists and checked after DoModal has returned, which
    // is why it is captured by reference.
    dialog.probe = [&](ProbedKBefund& d) {
        d.GetWindowRect(&placed);
        // QPlainTextEdit reports line breaks as a single "\n", whatever form the text was set in.
        EXPECT_EQ(d.Edit()->toPlainText().left(3), "A\nB");
        EXPECT_FALSE(d.Edit()->isReadOnly());
        if (const char* shots = std::getenv("KV_PATIENT_SHOTS")) {
            d.Edit()->setPlainText("Fraktur distaler Radius\nkeine Dislokation");
            d.GetWidget()->grab().save(QString::fromLocal8Bit(shots) + "/kbefund_288.png");
            // The picture replaced the edit's text. OK stores whatever the edit holds, so the long
            // text must be back before the handler presses it, or the length checks below would
            // fail.
            d.Edit()->setPlainText(QString("A\nB") + QString(5000, 'x'));
        }
        // Queued from inside OnInitDialog, before the modal loop starts to run, so that something
        // ends the loop.
        WhenModal([](QWidget* w) { Press(w, "OK"); });
    };
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    // With the stored size of 300 by 120, the furthest place still inside puts the window's right
    // and bottom edges on those of the main window.
    EXPECT_EQ(placed.left, main.right - 300);
    EXPECT_EQ(placed.top, main.bottom - 120);
    EXPECT_EQ(dialog.findings.size(), static_cast<std::size_t>(patient::kStoredFindingsLength));
    // The edit turned the break into its own form, and OK turned it back into bytes 2 and 1.
    EXPECT_EQ(dialog.findings.substr(0, 4), "A\x02\x01" "B");
    // What is remembered is the corrected position, not the 5000 it was read from.
    EXPECT_EQ(kv::IniReadInt("kbefund", "x_Pos", 0, ini.c_str()), placed.left);
}

TEST_F(PatientDialogsTest, DiagnosedFindingsAreReadOnly) {
    ProbedKBefund dialog;
    // Set before DoModal, because the read-only state is already applied when the probe runs
    // during initialisation.
    dialog.editable = 0;
    dialog.probe = [](ProbedKBefund& d) {
        EXPECT_TRUE(d.Edit()->isReadOnly());
        WhenModal([](QWidget* w) { Press(w, "Cancel"); });
    };
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
}

// Which images open the window, where the text comes from and where OK stores it.
TEST_F(PatientDialogsTest, BriefFindingsCommandByOperatingMode) {
    // The recorder answers dialogs by template id and lists them together with message boxes. One
    // entry is therefore expected whether the window opened or a box refused it.
    platform::MessageBoxRecorder boxes;
    CKolvan32Doc doc;
    ImageRecord& series = *shell::pVData;
    // Different texts in the image and the series show which of the two was read and where it was
    // written.
    kv::SuffixSet(doc.record.suffixList, "KBefund", "alt");
    kv::SuffixSet(series.suffixList, "KBefund", "Serie");
    struct Case {
        int mode;
        const char* befu;
        bool opens;
        const char* imageAfter;
        const char* seriesAfter;
    };
    // The two rows of mode 3 end with the same keys, since storing the shown text again changes
    // nothing. The direct calls to StoreBriefFindings after the loop tell the two apart.
    const Case cases[] = {
        {2, "", false, "alt", "Serie"},       // no source, no measurement
        {3, "", true, "alt", "Serie"},        // the text shown is stored again
        {3, "Ja", true, "alt", "Serie"},      // diagnosed: nothing stored
        {7, "", true, "Serie", "Serie"},      // series work: from the series, to both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        shell::OperatingMode = c.mode;
        kv::SuffixSet(doc.record.suffixList, "BEFU", c.befu);
        // Each row starts from the image's own text, so an "alt" afterwards belongs to this row
        // and not to an earlier one.
        kv::SuffixSet(doc.record.suffixList, "KBefund", "alt");
        boxes.Clear();
        boxes.AnswerDialog("288", platform::IDOK);
        patient::ui::RunBriefFindings(&doc);
        // The window, or a box that says why there is none (a foreign DICOM series, say).
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        // The refusal is recognised by its wording. Not finding it means the window itself was
        // recorded, so one comparison covers both outcomes.
        EXPECT_EQ(boxes.Boxes()[0].text.find("A brief diagnosis is written on images") == std::string::npos, c.opens)
            << boxes.Boxes()[0].text;
        EXPECT_EQ(Key(doc.record, "KBefund"), c.imageAfter);
        EXPECT_EQ(Key(series, "KBefund"), c.seriesAfter);
    }
    // A diagnosed image outside series work keeps its text whatever the window returns.
    shell::OperatingMode = shell::kModeXray;
    kv::SuffixSet(doc.record.suffixList, "BEFU", "ja, Dr. B");
    kv::SuffixSet(doc.record.suffixList, "KBefund", "alt");
    patient::StoreBriefFindings(&doc, "neu");
    EXPECT_EQ(Key(doc.record, "KBefund"), "alt");
    // Having a value in BEFU is not enough to block storing: "nein" lets the new text through,
    // where "ja, Dr. B" kept the old one.
    kv::SuffixSet(doc.record.suffixList, "BEFU", "nein");
    patient::StoreBriefFindings(&doc, "neu\x02\x01Zeile");
    EXPECT_EQ(Key(doc.record, "KBefund"), "neu\x02\x01Zeile");
    shell::OperatingMode = shell::kModeNormal;
}

// Findings typed with letters the OEM code page lacks (Czech, Polish, Russian, Greek) are stored
// as typed and shown again as typed, outside and in series work; the key the practice system
// reads keeps its code page.
TEST_F(PatientDialogsTest, TypedFindingsKeepEveryLetter) {
    // No answer is set for dialog 288 here, so the real window opens and the handlers can type
    // into it.
    platform::MessageBoxRecorder boxes;
    CKolvan32Doc doc;
    ImageRecord& series = *shell::pVData;
    const QString first = QString::fromUtf8("Fraktur \u0159ezn\u00ed\u010dek \u0141ukasiewicz"),
                  second = QString::fromUtf8("\u0418\u0432\u0430\u043d\u043e\u0432 \u03a9\u03bc\u03ad\u03b3\u03b1 M\u00fcller");
    // UTF-8 with the stored line break between the two lines, which is the form LoadBriefFindings
    // returns.
    const std::string typed = first.toStdString() + "\x02\x01" + second.toStdString();  // stored form
    for (int mode : {shell::kModeXray, shell::kModeVideo}) {
        SCOPED_TRACE(mode);
        shell::OperatingMode = mode;
        // Both records are emptied so that the second mode can't pass on text left by the first.
        kv::SuffixSet(doc.record.suffixList, "KBefund", "");
        kv::SuffixSet(series.suffixList, "KBefund", "");
        WhenModal([&](QWidget* w) {
            auto* edit = w->findChild<QPlainTextEdit*>();
            kvtest::TypeText(edit, first);
            QTest::keyClick(edit, Qt::Key_Return);
            kvtest::TypeText(edit, second);
            Press(w, "OK");
        });
        patient::ui::RunBriefFindings(&doc);
        // The practice system's key in its code page, each letter it lacks a stand-in.
        const std::string oem = Key(doc.record, "KBefund");
        // These eight characters are plain ASCII and so survive any code page, which makes them a
        // fixed point to compare. The letters after them may have been replaced.
        EXPECT_EQ(oem.substr(0, 8), "Fraktur ");
        EXPECT_NE(oem.find("\x02\x01"), std::string::npos);
        QString shown;
        // The second opening only reads. It is cancelled, so the checks that follow still see what
        // the first OK stored.
        WhenModal([&](QWidget* w) {
            shown = w->findChild<QPlainTextEdit*>()->toPlainText();
            Press(w, "Cancel");
        });
        patient::ui::RunBriefFindings(&doc);
        EXPECT_EQ(shown.toStdString(), first.toStdString() + "\n" + second.toStdString());
        EXPECT_EQ(patient::LoadBriefFindings(&doc).textUtf8, typed);
        if (mode == shell::kModeVideo) {
            EXPECT_EQ(Key(series, "KBefund"), oem);
        }
    }
    // Series work stored it in the image too: it reads there as typed outside series work.
    shell::OperatingMode = shell::kModeXray;
    EXPECT_EQ(patient::LoadBriefFindings(&doc).textUtf8, typed);
    // Findings the code page holds whole need nothing beside them.
    patient::StoreBriefFindings(&doc, "neu", "neu");
    EXPECT_EQ(patient::LoadBriefFindings(&doc).textUtf8, "neu");
    // The UTF-8 copy of the earlier text has to go when the new text fits the code page. Left in
    // place, it would contradict the new KBefund.
    EXPECT_EQ(Key(doc.record, patient::kFindingsUtf8Key), "");
    shell::OperatingMode = shell::kModeNormal;
}

// Builds a small raw image: a 128-byte header with its mark at offset 2, the key block, and a
// trailer giving the block's length in six digits. The one key here is 18 bytes long, so the
// trailer reads "V001BILD_ENDE000018" and a line feed.
void WriteRawImageWithSuffix(const std::string& path) {
    std::string bytes(128, '\0');
    bytes.replace(2, 4, "RRAW");
    const std::string keys = "T-Quelle=ROENTGEN\n";
    char trailer[32];
    std::snprintf(trailer, sizeof trailer, "V001BILD_ENDE%06zu\n", keys.size());
    // Written under another name and then renamed, so a scan of the folder can't meet a
    // half-written file under the image's name.
    kvtest::WriteFileBytes(path + ".part", bytes + keys + trailer);
    fs::rename(path + ".part", path);
}

TEST_F(PatientDialogsTest, WaitingListWaitsForAnImageToDiagnose) {
    const std::string folder = root / "unbefund";
    fs::create_directories(folder + "/sub");
    kvtest::WriteFileBytes(folder + "/note.txt", "nothing to diagnose here, but longer than sixty-four bytes......");
    platform::SetTimeScale(1000);
    patient::ui::CBefWart dialog(folder);
    int checks = 0;
    // Reschedules itself every 5 ms for 19 calls and acts on the 20th, about 100 ms in. It refers
    // to itself and the counter by reference, which is sound because DoModal returns before either
    // goes out of scope.
    std::function<void()> check = [&] {
        // Several scans have passed the sub-folder and the text file by now.
        if (++checks < 20) return void(QTimer::singleShot(5, check));
        // The dialog must still be waiting at this point. Only the image written next may end it.
        EXPECT_NE(QApplication::activeModalWidget(), nullptr);
        WriteRawImageWithSuffix(folder + "/00000001.05b");
    };
    QTimer::singleShot(5, check);
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_GE(checks, 20);
    // The folder now holds a sub-folder, a text file and the image, and just the image counts.
    EXPECT_EQ(patient::CountImagesToDiagnose(folder), 1);
}

TEST_F(PatientDialogsTest, CancellingTheWaitEndsTheProgram) {
    fs::create_directories(root / "unbefund");
    std::snprintf(shell::Folders.diagnosisFolder, sizeof shell::Folders.diagnosisFolder, "%s", (root / "unbefund").c_str());
    platform::SetTimeScale(1000);
    // The wait starts with nothing chosen to load and no dermatology series.
    std::snprintf(shell::OpenFileList[0], sizeof shell::OpenFileList[0], "%s", "00000001.05b");
    // Stale values are planted in the file list and the flag, so finding them cleared afterwards
    // shows that the wait did it.
    opening::DermaSeriesFlag = 1;
    WhenModal([](QWidget* w) { Press(w, "Cancel"); });
    patient::ui::RunWaitForImages(nullptr);
    EXPECT_STREQ(shell::OpenFileList[0], "");
    EXPECT_EQ(opening::DermaSeriesFlag, 0);
    EXPECT_EQ(shell::SuspendArrangement, 1);
    EXPECT_EQ(shell::ProgramClosing, 1);
    shell::SuspendArrangement = 0;
}

TEST_F(PatientDialogsTest, PatientCodeChooser) {
    struct Case {
        const char* before;
        const char* typed;  // nullptr: Cancel
        const char* shown;
        const char* after;
    };
    // An empty entry keeps the code. An old code of eleven characters is one too long and isn't
    // offered, and ten typed letters are stored in capitals. Cancel empties the code instead of
    // restoring it.
    const Case cases[] = {
        {"TESTES1111", "", "TESTES1111", "TESTES1111"},
        {"ABCDEFGHIJK", "abcdefghij", "", "ABCDEFGHIJ"},
        {"TESTES1111", nullptr, "TESTES1111", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        std::snprintf(context::PatientContext.shortCode, sizeof context::PatientContext.shortCode, "%s", c.before);
        QString shown;
        WhenModal([&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>();
            shown = edit->text();
            if (!c.typed) return Press(w, "Cancel");
            QTest::keyClicks(edit, c.typed);
            Press(w, "OK");
        });
        patient::ui::CPatKzl chooser;
        chooser.DoModal();
        EXPECT_EQ(shown.toStdString(), c.shown);
        EXPECT_STREQ(context::PatientContext.shortCode, c.after);
    }
    // Eleven characters: the code is emptied and the dialog stays open until cancelled.
    bool stayed = false;
    WhenModal([&](QWidget* w) {
        QTest::keyClicks(w->findChild<QLineEdit*>(), "abcdefghijk");
        Press(w, "OK");
        // Read straight after OK. If OK had closed the dialog, this widget would no longer be the
        // active modal one.
        stayed = QApplication::activeModalWidget() == w;
        EXPECT_STREQ(context::PatientContext.shortCode, "");
        Press(w, "Cancel");
    });
    patient::ui::CPatKzl chooser;
    EXPECT_EQ(chooser.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(stayed);
}

TEST_F(PatientDialogsTest, PatientNameChooser) {
    WhenModal([](QWidget* w) { Press(w, "OK"); });
    patient::ui::CPatName empty;
    // OK returns 0 even with both fields empty, so the result alone doesn't say whether a name was
    // given; the caller has to look at the surname. Only the cancelled dialog below returns -1.
    EXPECT_EQ(empty.DoModal(), 0);
    EXPECT_STREQ(empty.surname, "");
    WhenModal([](QWidget* w) {
        // Qt lists children in the order they were added, which puts the surname first and the
        // first name second.
        const auto edits = w->findChildren<QLineEdit*>();
        QTest::keyClicks(edits[0], "Meier");
        QTest::keyClicks(edits[1], "Eva");
        Press(w, "OK");
    });
    patient::ui::CPatName named;
    EXPECT_EQ(named.DoModal(), 0);
    EXPECT_STREQ(named.surname, "Meier");
    EXPECT_STREQ(named.firstName, "Eva");
    WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    patient::ui::CPatName cancelled;
    EXPECT_EQ(cancelled.DoModal(), -1);
}

// The viewer gets the report as one argument and is not waited for.
TEST_F(PatientDialogsTest, OpenReportStartsTheViewerWithTheImagesReport) {
    const std::string viewer = root / "viewer.sh";
    // The script writes each argument on its own line, so a path split into several arguments
    // would show up as several lines.
    kvtest::WriteFileBytes(viewer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    fs::permissions(viewer, fs::perms::owner_all);
    fs::create_directories(root / "patdoc");
    kvtest::WriteFileBytes(root / "patdoc/12345678.05b.txt", "Befund");
    CKolvan32Doc doc;
    std::snprintf(doc.record.filePath, sizeof doc.record.filePath, "%s", "C:\\bilder\\12345678.05b");
    {
        kvtest::ScopedEnv env("ZQ_VIEW_PROG", viewer.c_str());
        patient::ui::RunOpenReport(&doc);
        ASSERT_TRUE(kvtest::WaitForFile(viewer + ".args"));
        // The shell creates the output file before printf writes to it, so the file existing is
        // not enough. The line feed marks the end of the argument.
        kvtest::WaitUntil([&] { return kvtest::ReadFileBytes(viewer + ".args").find('\n') != std::string::npos; });
        EXPECT_EQ(kvtest::ReadFileBytes(viewer + ".args"), root / "patdoc/12345678.05b.txt\n");
    }
    {
        // Unset: the desktop's text editor, or a "notepad" of the program folder.
        kvtest::ScopedEnv env("ZQ_VIEW_PROG", "");
        EXPECT_EQ(patient::TextViewerArguments("r.txt")[0], platform::FindProgram("", "xdg-open"));
        kvtest::WriteFileBytes(root / "notepad", "#!/bin/sh\n");
        fs::permissions(root / "notepad", fs::perms::owner_all);
        // A "notepad" in the program folder is preferred to the desktop's opener, which was chosen
        // a moment ago while the file did not exist.
        EXPECT_EQ(patient::TextViewerArguments("r.txt")[0], root / "notepad");
    }
    {
        // A viewer that cannot be started is told, with the setting that names it.
        const std::string missing = root / "no-such-viewer";
        kvtest::ScopedEnv env("ZQ_VIEW_PROG", missing.c_str());
        platform::MessageBoxRecorder boxes;
        patient::ui::RunOpenReport(&doc);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("\"ZQ_VIEW_PROG\""), std::string::npos) << boxes.Boxes()[0].text;
        EXPECT_NE(boxes.Boxes()[0].text.find(missing), std::string::npos) << boxes.Boxes()[0].text;
    }
    // No report, no file name, or a name that leaves the folder: nothing to show.
    EXPECT_EQ(patient::ui::ReportPathOf(""), "");
    EXPECT_EQ(patient::ui::ReportPathOf("C:\\bilder\\"), "");
    EXPECT_EQ(patient::ui::ReportPathOf("C:\\bilder\\.."), "");
    // No such report was written in this test, so the function only builds the path and doesn't
    // look for the file. It takes the last part of the name, after a slash as well as after a
    // backslash.
    EXPECT_EQ(patient::ui::ReportPathOf("/x/a.05b"), root / "patdoc/a.05b.txt");
}

}  // namespace patient_dialogs_test
