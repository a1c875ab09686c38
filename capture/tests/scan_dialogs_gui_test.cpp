// The scan profile dialogs and the image selection dialog under the offscreen platform: which
// profile the choice applies, the editor's start without a scanner, and the thumbnails.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QWidget>

#include <algorithm>
#include <fstream>
#include <memory>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "capture/tests/capture_fixture.h"
#include "capture/tests/sane_test_scanner.h"
#include "capture/ui/image_selection.h"
#include "capture/ui/scan_commands.h"
#include "capture/ui/scan_profiles.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/scanner.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/language.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/ui/frame_bars.h"

namespace {

using capturetest::CaptureRoot;

// Tests the scan profile and image selection dialogs by running them against a settings file and
// image files in a root of the test's own. Modal runs need their answer queued with AnswerDialog
// before DoModal, while the other dialogs are opened with Create, sent commands, read control by
// control and destroyed by hand. Results are read from control texts, the recorded boxes and the
// process-wide scan settings. Because the scan settings, operating mode, language and frame bar
// binding outlive a test, whichever of them a test changes is put back at its end.
class ScanDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ResetScanSettings();
        // Opening the stream truncates the file, and the temporary closes it at the end of the
        // statement, so a test starts with no SCTYP section on disk.
        std::ofstream(shell::KolvantoIniPath()) << "[kolvanto]\n";
    }
    void TearDown() override { platform::ResetScanSettings(); }
    // Each pair becomes one key in the section of profile n: Profile(4, DPI 300) writes DPI=300
    // under SCTYP4. Keys left out stay absent, which is how the tests reach the editor's defaults.
    void Profile(int n, std::initializer_list<std::pair<const char*, const char*>> keys) {
        const std::string ini = shell::KolvantoIniPath();
        for (const auto& [k, v] : keys) kv::IniWriteString(("SCTYP" + std::to_string(n)).c_str(), k, v, ini.c_str());
    }
    // The window must exist already. The result of save is ignored, so an unwritable /tmp costs
    // the picture and not the test.
    static void Grab(platform::ui::CWnd& w, const char* name) {
        w.GetWidget()->grab().save(QString::fromStdString(std::string("/tmp/kv-") + name + ".png"));
    }
    CaptureRoot root;
    platform::MessageBoxRecorder boxes;
};

TEST_F(ScanDialogsTest, ChoiceWithoutOrWithOneProfileEndsAtOnce) {
    // Scripted, so that a dialog that waited would end with Cancel instead of holding the test.
    boxes.AnswerDialog("1018", platform::IDCANCEL);
    boxes.AnswerDialog("1018", platform::IDCANCEL);
    capture::ui::CScnTyp none;
    none.m_choice.multiPage = 1;
    EXPECT_EQ(none.DoModal(), 0);
    EXPECT_EQ(platform::CurrentScanSettings().xResolution, 0);  // nothing applied
    // The single profile sits in slot 4, so the dialog has to find it among empty slots instead of
    // taking the first.
    Profile(4, {{"NAME", "Letters"}, {"DPI", "300"}, {"USEADF", "1"}, {"SCINTERFACE", "1"}});
    capture::ui::CScnTyp one;
    // Preset to the opposite of the stored USEADF=1: had the feeder key been read, the 0 checked
    // below would have become 1. A pressed profile does take it over, as the next test shows.
    one.m_choice.multiPage = 0;
    EXPECT_EQ(one.DoModal(), 0);
    EXPECT_EQ(platform::CurrentScanSettings().xResolution, 300);
    EXPECT_EQ(one.m_choice.multiPage, 0);  // the feeder setting is not read
    EXPECT_EQ(one.m_choice.ownInterface, 1);
}

TEST_F(ScanDialogsTest, ChoiceAppliesThePressedProfile) {
    Profile(1, {{"NAME", "Letters"}, {"DPI", "300"}});
    Profile(2, {{"NAME", "Photos"}, {"DPI", "600"}, {"SCTYPE", "2"}, {"USEADF", "1"}});
    // Profile n has the button 1970 + n, so 1972 presses "Photos". DoModal returns 0 here just as
    // it does when nothing is applied, so the test has to tell the outcome from the settings.
    boxes.AnswerDialog("1018", 1972);
    capture::ui::CScnTyp choice;
    EXPECT_EQ(choice.DoModal(), 0);
    EXPECT_EQ(platform::CurrentScanSettings().xResolution, 600);
    EXPECT_EQ(platform::CurrentScanSettings().pixelType, 2);
    EXPECT_EQ(choice.m_choice.multiPage, 1);

    // The editor shows the eight profiles, the unnamed ones disabled, each with its "L".
    capture::ui::CScnTyp editor;
    // Set before Create, so that the window is built as the editor. It is opened without a modal
    // loop so that its controls can be read while it stands.
    editor.m_editMode = 1;
    ASSERT_TRUE(editor.Create());
    kvtest::RunEventsFor(50);
    EXPECT_EQ(editor.GetDlgItemText(1971), "Letters");
    EXPECT_EQ(editor.GetDlgItemText(1972), "Photos");
    // Slot 3 has no NAME in the settings file, which makes its button the first disabled one.
    EXPECT_FALSE(editor.GetDlgItem(1973)->IsWindowEnabled());
    EXPECT_TRUE(editor.GetDlgItem(1988)->IsWindowVisible());
    Grab(editor, "scan-type-editor");
    editor.DestroyWindow();
}

TEST_F(ScanDialogsTest, EditorEndsWithoutScannerAndShowsTheStoredProfile) {
    // Lives to the end of the test, together with the second SaneTestScanner below. Both write the
    // same backend list, so the one constructed last decides what SANE finds, and both destructors
    // leave the test backend listed.
    capturetest::SaneTestScanner noScanner(false);
    boxes.AnswerDialog("1019", platform::IDCANCEL);
    capture::ui::CScnParams editor(3);
    EXPECT_EQ(editor.DoModal(), 0);
    std::vector<std::string> codes;
    // Dialogs are recorded in the same list as message boxes and are skipped here. A box text
    // starts with its five-digit number, and comparing the whole vector also fails on an
    // additional box.
    for (const auto& b : boxes.Boxes())
        if (!b.dialog) codes.push_back(b.text.substr(0, 5));
    EXPECT_EQ(codes, (std::vector<std::string>{"12243"}));

    // With a scanner: the stored values, the defaults where none are stored.
    capturetest::SaneTestScanner scanner;
    // DPI and the page size are left out on purpose: the 150 and 210 expected below can then come
    // from the defaults alone.
    Profile(3, {{"NAME", "Photos"}, {"SCTYPE", "2"}, {"USEADF", "1"}});
    capture::ui::CScnParams shown(3);
    ASSERT_TRUE(shown.Create());
    kvtest::RunEventsFor(50);
    EXPECT_EQ(shown.GetDlgItemText(1990), "Photos");
    EXPECT_EQ(shown.GetDlgItemText(1991), "test:0");
    EXPECT_EQ(shown.GetDlgItemText(1993), "210");
    EXPECT_EQ(shown.GetDlgItemText(1924), "150");
    EXPECT_EQ(shown.IsDlgButtonChecked(1946), 1u);
    EXPECT_EQ(shown.IsDlgButtonChecked(1960), 1u);
    EXPECT_EQ(shown.IsDlgButtonChecked(1926), 0u);
    Grab(shown, "scanner-settings");
    shown.DestroyWindow();
}

// A series of five pages of 160 x 120, each a grey of its own, in the folder "inbox".
std::string WriteFivePageSeries(const CaptureRoot& root) {
    std::filesystem::create_directories(root / "inbox");
    const std::string series = (root / "inbox") + "/20261214.10v";
    // The greys are 40, 80, 120, 160 and 200, all within a byte. Each save appends one page to the
    // same file, so page order is loop order, provided the series did not exist before.
    for (int p = 0; p < 5; ++p) {
        imaging::ImageHandle image{};
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_EQ(imaging::CreateImage(160, 120, 24, &image), 0);
        std::vector<std::uint8_t> px(160 * 120 * 3, static_cast<std::uint8_t>(40 * p + 40));
        // The rectangle names its last column and row, hence 159 and 119 for 160 x 120 pixels.
        imaging::WritePixelRect(image, {0, 0, 159, 119}, px.data());
        EXPECT_EQ(imaging::SaveImage(image, series, imaging::kSaveTiffAppend), 0);
        imaging::DeleteImage(image);
    }
    return series;
}

TEST_F(ScanDialogsTest, SelectionShowsFivePagesAndDropsOne) {
    const std::string series = WriteFivePageSeries(root);
    ImageRecord record;
    kv::SuffixList suffixes;
    kv::ListInit(&suffixes, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
    record.suffixList = &suffixes;
    // The trailing parentheses zero the array, so every measurement text starts out empty.
    std::unique_ptr<char[][kMeasurementTextSize]> texts(new char[kMeasurementCount][kMeasurementTextSize]());
    record.documentedMeasurements = texts.get();
    kv::CopyText(record.filePath, series.c_str());
    kv::CopyText(record.fileName, "20261214.10v");

    capture::ui::CBildSelect dialog;
    dialog.m_record = &record;
    ASSERT_TRUE(dialog.Create());
    kvtest::RunEventsFor(50);
    // The eight slots are 1260 to 1267; five pages enable 1260 to 1264.
    for (int s = 0; s < 8; ++s) EXPECT_EQ(dialog.GetDlgItem(1260 + s)->IsWindowEnabled(), s < 5) << s;
    EXPECT_FALSE(dialog.GetDlgItem(1300)->IsWindowEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(1301)->IsWindowEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(1311), "5");
    EXPECT_EQ(dialog.GetDlgItemText(1305), "3");
    EXPECT_TRUE(dialog.SlotShowsPicture(2));
    // 1262 is slot 2, the third page. The command toggles: this one drops the page and lowers the
    // count in 1312 from 5 to 4, and the same command further down brings it back.
    dialog.SendMessage(platform::WM_COMMAND, 1262, 0);
    EXPECT_FALSE(dialog.SlotShowsPicture(2));
    EXPECT_EQ(dialog.GetDlgItemText(1312), "4");
    kvtest::RunEventsFor(50);
    Grab(dialog, "image-selection");
    dialog.SendMessage(platform::WM_COMMAND, 1262, 0);
    EXPECT_TRUE(dialog.SlotShowsPicture(2));
    dialog.DestroyWindow();
    kv::SuffixFree(&suffixes);
    // The texts are declared after the record and so are released before it; the pointer is
    // cleared so that the record does not end with a dangling one.
    record.documentedMeasurements = nullptr;
}

// "Select Save" outside the video station writes into "video", which the closing empties: the
// box says where the selection went and that it goes at the end of the run, in the
// workstation's language; at the video station, whose series lie there, it says nothing.
TEST_F(ScanDialogsTest, SelectionSavedOutsideTheVideoStationSaysWhereItWent) {
    namespace fs = std::filesystem;
    const std::string series = WriteFivePageSeries(root);
    fs::copy(kvtest::InstallFolder() + "/lang", root / "lang", fs::copy_options::recursive);
    const int savedMode = shell::OperatingMode;
    // In the German text the escape \xE4 ends before the h, which is no hex digit, so it yields
    // the single byte of the umlaut.
    const struct {
        const char* language;  // "ini/aqs.ini", null for English
        int mode;
        const char* says;  // the start of the box, 1252; null: no box
    } cases[] = {
        {nullptr, shell::kModeNormal, "The selected images were saved as "},
        {"[Allgemein]\nsprachversion=DE\n", shell::kModeNormal, "Die ausgew\xE4hlten Bilder wurden gespeichert als "},
        {nullptr, shell::kModeVideo, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says ? c.says : "video station");
        // Removed in every round, otherwise the third case would inherit German from the second.
        // The file has to be in place before the language is set up again.
        fs::remove(root / "ini/aqs.ini");
        if (c.language) kvtest::WriteFileBytes(root / "ini/aqs.ini", c.language);
        shell::ResetLanguage();
        shell::SetUpLanguage();
        shell::OperatingMode = c.mode;
        // Without the file of the round before, its existence after IDOK proves that this round
        // wrote it.
        fs::remove(root / "video/20261214.10v");
        ImageRecord record;
        kv::CopyText(record.filePath, series.c_str());
        kv::CopyText(record.fileName, "20261214.10v");
        capture::ui::CBildSelect dialog;
        dialog.m_record = &record;
        ASSERT_TRUE(dialog.Create());
        boxes.Clear();
        dialog.SendMessage(platform::WM_COMMAND, 1262, 0);
        dialog.SendMessage(platform::WM_COMMAND, platform::IDOK, 0);
        const std::string saved = root / "video/20261214.10v";
        EXPECT_TRUE(fs::exists(saved));
        std::vector<std::string> texts;
        for (const platform::RecordedBox& b : boxes.Boxes())
            if (!b.dialog) texts.push_back(b.text);
        if (!c.says) {
            // The streamed part is evaluated only when the check fails, so front() is not called
            // on an empty vector.
            EXPECT_TRUE(texts.empty()) << texts.front();
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].rfind(c.says, 0), 0u) << texts[0];
            EXPECT_NE(texts[0].find(saved), std::string::npos) << texts[0];
        }
        // Covers both outcomes of IDOK: a window that has closed itself is not destroyed a second
        // time.
        if (dialog.GetSafeHwnd()) dialog.DestroyWindow();
    }
    shell::ResetLanguage();
    shell::OperatingMode = savedMode;
}

// "Video image selection" is offered for the series of the video station and, in modes 0 and 1,
// for still-video, scanner and tomography images, never for a gzip-compressed file: not for a
// DICOM CR, whose one page leaves nothing to choose.
TEST_F(ScanDialogsTest, ImageSelectionIsOfferedForSeriesImagesOnly) {
    CKolvan32Doc doc;
    CKolvan32Doc* active = nullptr;
    // The lambda holds a reference to active, so the entries are built once and still see the
    // document each case sets.
    const auto entries = capture::ui::ScanUpdateEntries([&active](platform::CCmdTarget&) { return active; });
    const auto selection = std::find_if(entries.begin(), entries.end(),
                                        [](const auto& e) { return e.firstId == shell::kImageSelectionCommand; });
    ASSERT_NE(selection, entries.end());
    enum Kind { kDicomCr, kStill, kScanner, kTomography };
    // A row is enabled if an image is open, it is not gzip-compressed, and either the mode is
    // video or the mode is normal or diagnosis and the kind fits. Still video while editing images
    // fails on the mode alone, the DICOM CR in normal mode on the kind alone.
    const struct {
        const char* what;
        int mode;
        Kind kind;
        bool gzip, open, enabled;
    } cases[] = {
        {"no image", shell::kModeNormal, kStill, false, false, false},
        {"DICOM CR", shell::kModeNormal, kDicomCr, false, true, false},
        {"DICOM CR at the diagnosis station", shell::kModeDiagnosis, kDicomCr, false, true, false},
        {"DICOM CR at the video station", shell::kModeVideo, kDicomCr, false, true, true},
        {"still video", shell::kModeNormal, kStill, false, true, true},
        {"scanner image at the diagnosis station", shell::kModeDiagnosis, kScanner, false, true, true},
        {"tomography image", shell::kModeNormal, kTomography, false, true, true},
        {"still video while editing images", shell::kModeImageEditing, kStill, false, true, false},
        {"gzip-compressed still video", shell::kModeNormal, kStill, true, true, false},
        {"gzip-compressed at the video station", shell::kModeVideo, kStill, true, true, false},
    };
    const int savedMode = shell::OperatingMode;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell::OperatingMode = c.mode;
        // The document is reused, so all three flags are written each round; for a DICOM CR none
        // of them is set.
        doc.record.stillVideo = c.kind == kStill;
        doc.record.opticalScanner = c.kind == kScanner;
        doc.record.tomography = c.kind == kTomography;
        // A length of -1 marks the gzip-compressed file; 4096 merely stands for an ordinary
        // positive length.
        doc.record.dataLength = c.gzip ? -1 : 4096;
        active = c.open ? &doc : nullptr;
        platform::CCmdUI ui(shell::kImageSelectionCommand);
        selection->update(doc, ui);
        EXPECT_EQ(ui.IsEnabled(), c.enabled);
    }
    shell::OperatingMode = savedMode;
}

}  // namespace

namespace {

// At namespace scope because the lambda bound in the test captures nothing; it is null whenever no
// bar of the test exists.
platform::ui::CWnd* g_leftBar = nullptr;

// Under controlled operation the scan puts the main window, and the left picture bar while it
// is shown, into the top-most band at its end, and takes the main window out at its start.
TEST(ScanBandTest, MainWindowAndShownPictureBarFollowTheBand) {
    std::vector<platform::ui::DialogTemplate> t;
    std::string error;
    ASSERT_TRUE(platform::ui::ParseDialogTemplates("DIALOG 9901 | Band\n- | label | x\nEND\n", &t, &error)) << error;
    platform::ui::RegisterDialogTemplate(t[0]);
    platform::ui::CDialog frame(9901), bar(9901);
    ASSERT_TRUE(frame.Create());
    ASSERT_TRUE(bar.Create(9901, &frame));
    g_leftBar = &bar;
    shell::ui::BindFrameBars({nullptr, [] { return g_leftBar; }, nullptr});
    const auto topMost = [](const platform::ui::CWnd& w) { return (w.GetExStyle() & platform::WS_EX_TOPMOST) != 0; };

    capture::ui::PlaceScanBand(&frame, true);
    EXPECT_TRUE(topMost(frame));
    EXPECT_TRUE(topMost(bar));
    capture::ui::PlaceScanBand(&frame, false);
    EXPECT_FALSE(topMost(frame));
    bar.ShowWindow(platform::SW_HIDE);
    // The bar is hidden by now. Placing the band again must raise the main window without making
    // the bar visible.
    capture::ui::PlaceScanBand(&frame, true);
    EXPECT_TRUE(topMost(frame));
    EXPECT_FALSE(bar.IsWindowVisible()) << "a hidden bar stays as it is";

    // The binding goes first, while the bar still exists, so that nothing can reach a destroyed
    // window through it; the bar then goes before the frame that is its parent.
    shell::ui::BindFrameBars({});
    g_leftBar = nullptr;
    bar.DestroyWindow();
    frame.DestroyWindow();
}

}  // namespace
