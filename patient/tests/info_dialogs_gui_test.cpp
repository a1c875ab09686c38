// The information dialogs on a DICOM file (offscreen, grabbed to PNG), the region mapping of
// the character recognition and its outcomes with ocrmain stand-ins.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/suffix_block.h"
#include "document/image_record.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "measure/tests/mouse_feeder.h"
#include "patient/ocr_region.h"
#include "patient/ui/info_dialogs.h"
#include "platform/cmd_target.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace info_dialogs_test {

namespace fs = std::filesystem;

using kvtest::WhenModal;

// Grabs the dialog into the build tree's "screenshots" folder and closes it with OK.
void GrabAndClose(const std::string& name) {
    // The name is captured by value because the callback runs inside a later DoModal, when this
    // function has long returned. Call this before opening the dialog: DoModal blocks, and nothing
    // else presses the button.
    WhenModal([name](QWidget* dialog) {
        fs::create_directories("screenshots");
        // The path is relative, so the pictures land under the directory the test is run from. A
        // second grab under the same name replaces the first.
        dialog->grab().save(QString::fromStdString("screenshots/" + name + ".png"));
        // The label is compared exactly, so a dialog in another language must also name its button
        // "OK". The return leaves the loop right after the click, since the click ends the dialog
        // whose buttons the list points to.
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "OK") return b->click();
        ADD_FAILURE() << "no OK button";
    });
}

// A dialog that keeps the texts of some fields as they stand after its start.
template <class Dialog>
class Probed : public Dialog {
public:
    // Must be set before DoModal, because OnInitDialog walks this list; Show does it for the plain
    // case.
    std::vector<int> ids;
    // Three snapshots by field id: the template's text before the start code runs, then the result
    // read once through GetDlgItemText and once as UTF-8. Use the UTF-8 one for letters outside
    // the code page.
    std::map<int, std::string> texts, textsUtf8, templateTexts;

    // Shows the dialog on the file at `file`, keeping the fields `fieldIds`; grabbed as `grab`.
    void Show(const std::string& grab, const std::string& file, std::vector<int> fieldIds) {
        // The closing callback has to be armed first, since DoModal returns only once the dialog
        // is closed.
        GrabAndClose(grab);
        ids = std::move(fieldIds);
        // The this-> is needed: the base class depends on the template parameter, so an
        // unqualified name would not be looked up in it.
        this->path = file;
        this->DoModal();
    }

protected:
    // Wraps the dialog's own start code so that a test can tell a value it wrote from a
    // placeholder that was already in the template. The texts are copied into the maps, so they
    // can be checked after the dialog has closed.
    bool OnInitDialog() override {
        // Each id must exist in the dialog, because the result of GetDlgItem is used without a
        // check. This loop has to stay ahead of the base call, which overwrites the placeholders.
        for (int id : ids) templateTexts[id] = this->GetDlgItem(id)->GetWindowTextUtf8();
        const bool r = Dialog::OnInitDialog();
        for (int id : ids) texts[id] = this->GetDlgItemText(id);
        for (int id : ids) textsUtf8[id] = this->GetDlgItem(id)->GetWindowTextUtf8();
        return r;
    }
};

// Gives each test a temporary folder that also serves as the program folder, and records message
// boxes so that a test can count them and read their texts.
class InfoDialogs : public ::testing::Test {
protected:
    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
    // Initialised when the fixture is constructed, thus before SetUp replaces the folder; TearDown
    // puts this value back for the tests that follow.
    std::string savedProgram = platform::ProgramFolder();

    void SetUp() override { platform::SetProgramFolder(root.Path()); }
    void TearDown() override { platform::SetProgramFolder(savedProgram); }

    // Writes a DICOM file with header values and no pixel data, which is enough for the dialogs.
    // The file name is fixed, so a second call within one test overwrites the first file.
    std::string DicomFixture(const char* name = "Doe^John", const char* owner = "Meier") {
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        // ISO_IR 192 is UTF-8, so name and owner may be passed as UTF-8 text with letters from any
        // script.
        ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
        ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
        ds->putAndInsertString(DCM_PatientName, name);
        ds->putAndInsertString(DCM_PatientID, "PID42");
        ds->putAndInsertString(DCM_PatientBirthDate, "19700102");
        ds->putAndInsertString(DCM_PatientSex, "M");
        ds->putAndInsertString(DCM_Modality, "CR");
        ds->putAndInsertString(DCM_StudyDate, "20040315");
        ds->putAndInsertString(DCM_StudyTime, "101500");
        ds->putAndInsertString(DCM_BodyPartExamined, "CHEST");
        ds->putAndInsertString(DCM_KVP, "70");
        // Row and column spacing in millimetres. With 2000 columns and 2500 rows this makes 200 mm
        // x 250 mm, which the medical dialog shows as "20 x 25" in centimetres.
        ds->putAndInsertString(DCM_PixelSpacing, "0.1\\0.1");
        ds->putAndInsertString(DCM_ResponsiblePerson, owner);
        ds->putAndInsertUint16(DCM_Rows, 2500);
        ds->putAndInsertUint16(DCM_Columns, 2000);
        ds->putAndInsertUint16(DCM_BitsAllocated, 16);
        const std::string path = platform::JoinPath(root.Path(), "image.dcm");
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
        return path;
    }
};

TEST_F(InfoDialogs, MedicalVeterinaryAndTechnicalOnDicom) {
    const std::string path = DicomFixture();
    Probed<patient::ui::CMedInfo> med;
    // The name is split at the caret, so 1123 holds "Doe" alone. Field 1331 stays "-" because the
    // fixture sets no pregnancy status.
    med.Show("medical_info_153", path, {1123, 1127, 1133, 1331});
    EXPECT_EQ(med.texts[1123], "Doe");
    EXPECT_EQ(med.texts[1127], "15.03.2004  10:15:00");
    EXPECT_EQ(med.texts[1133], "20 x 25");
    EXPECT_EQ(med.texts[1331], "-");

    Probed<patient::ui::CVetMedInfo> vet;
    vet.Show("veterinary_info_273", path, {1734, 1124});
    // The owner comes from the DICOM responsible person, while 1124 still shows the patient's
    // given name.
    EXPECT_EQ(vet.texts[1734], "Meier");
    EXPECT_EQ(vet.texts[1124], "John");

    Probed<patient::ui::CFileInfo> info;
    info.Show("technical_info_154", path, {11028, 11026, 11023});
    EXPECT_EQ(info.texts[11028], "DICOM 3.0");
    // Width comes first: 2000 is the number of columns and 2500 the number of rows.
    EXPECT_EQ(info.texts[11026], "2000 x 2500");
    EXPECT_EQ(info.texts[11023], "image.dcm");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The values speak the workstation's language as the labels do; the names of formats and
// methods stay as they are.
TEST_F(InfoDialogs, TechnicalInfoValuesInGerman) {
    const std::string path = DicomFixture();
    // The root folder and the language are global to the process, so both are put back before the
    // test ends.
    const std::string savedRoot = shell::RootFolder();
    fs::create_directories(fs::path(root.Path()) / "ini");
    // Works on a copy of the language files, so the ini file that selects German is written beside
    // the copy and the installation stays untouched.
    fs::copy(kvtest::InstallFolder() + "/lang", fs::path(root.Path()) / "lang", fs::copy_options::recursive);
    kvtest::WriteFileBytes(fs::path(root.Path()) / "ini/aqs.ini", "[Allgemein]\nsprachversion=DE\n");
    shell::SetRootFolder(root.Path());
    shell::ResetLanguage();
    shell::SetUpLanguage();
    Probed<patient::ui::CFileInfo> info;
    info.Show("technical_info_154_de", path, {11030, 11025, 11027, 11028, 11029});
    // Restoring comes before the checks; the texts are already held in the probe, so the dialog no
    // longer needs the German setting.
    shell::ResetLanguage();
    shell::SetRootFolder(savedRoot);
    EXPECT_EQ(info.texts[11030], "1 von 1");
    EXPECT_EQ(info.texts[11025], "16 Bit pro Pixel");
    // 2000 x 2500 pixels of 2 bytes are 10000000 bytes, plus 40 gives 10000040. Divided by 1024
    // that is 9765.66, cut to 9765K.
    EXPECT_EQ(info.texts[11027], "9765K (10000040 Bytes)");
    EXPECT_EQ(info.texts[11028], "DICOM 3.0");
    EXPECT_EQ(info.texts[11029], "Keine");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The fields show the letters the code page lacks: "Иванов", not "??????".
TEST_F(InfoDialogs, NameAndOwnerShowInTheFilesCharacterSet) {
    const std::string path = DicomFixture("\u0418\u0432\u0430\u043d\u043e\u0432^\u0421\u0435\u0440\u0433\u0435\u0439",
                                          "Dvo\u0159\u00e1k^Anton\u00edn");
    Probed<patient::ui::CMedInfo> med;
    med.Show("medical_info_sent_name", path, {1123, 1124});
    // Read from the UTF-8 snapshot, because the code-page text could not hold these letters.
    EXPECT_EQ(med.textsUtf8[1123], "\u0418\u0432\u0430\u043d\u043e\u0432");
    EXPECT_EQ(med.textsUtf8[1124], "\u0421\u0435\u0440\u0433\u0435\u0439");
    Probed<patient::ui::CVetMedInfo> vet;
    vet.Show("veterinary_info_sent_owner", path, {1734});
    // The owner keeps its caret: unlike the patient's name, this field is not split into
    // components.
    EXPECT_EQ(vet.textsUtf8[1734], "Dvo\u0159\u00e1k^Anton\u00edn");
}

TEST_F(InfoDialogs, UnrecognisedFileEndsTechnicalInfo) {
    const std::string path = platform::JoinPath(root.Path(), "text.txt");
    // Two hundred equal letters carry no signature of a known format, so the dialog has to refuse
    // the file.
    kvtest::WriteFileBytes(path, std::string(200, 'x'));
    patient::ui::CFileInfo info;
    info.path = path;
    // No closing callback is armed here: the dialog must end by itself after the message,
    // otherwise this call would not return.
    info.DoModal();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "FORMAT ERROR");
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the message number. The ASSERT above guards the index.
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("11681", 0), 0u);
}

// A fresh exposure points at its reader's raw file until it is stored: the view's commands show
// the image on screen as its record holds it, where the same file chosen by name is refused.
TEST_F(InfoDialogs, AFreshExposureNotStoredShowsWhatItsRecordHolds) {
    const std::string raw = platform::JoinPath(root.Path(), "zevo.raw");
    kvtest::WriteFileBytes(raw, std::string(4096, '\x11'));
    // A record filled by hand, with no suffix list and no image names. The size, depth and name
    // expected below can come only from here, as the raw file is mere filler.
    ImageRecord r;
    r.width = 2000;
    r.height = 2500;
    r.bitsPerPixel = 16;
    std::strcpy(r.surname, "Muster");
    std::strcpy(r.firstName, "Hans");
    std::strcpy(r.birthDay, "02");
    std::strcpy(r.birthMonth, "01");
    std::strcpy(r.birthYear, "1970");

    // Set up by hand and not through Show, because shownRecord has to be set before the dialog
    // starts. The dialog works on a pointer, so the record must outlive DoModal.
    Probed<patient::ui::CFileInfo> technical;
    technical.path = raw;
    technical.shownRecord = &r;
    technical.ids = {11023, 11026, 11025, 11027, 11028};
    GrabAndClose("technical_info_fresh_exposure");
    technical.DoModal();
    // Indexing the first box is fine on an empty list: gtest evaluates the streamed message only
    // when the check fails.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
    EXPECT_EQ(technical.texts[11023], "zevo.raw");
    EXPECT_EQ(technical.texts[11026], "2000 x 2500");
    EXPECT_EQ(technical.texts[11025], "16 bits per pixel");
    // Computed from the record's size and depth, 2000 x 2500 x 2 + 40 bytes, and not from the 4096
    // bytes of the file on disk.
    EXPECT_EQ(technical.texts[11027], "9765K (10000040 bytes)");
    EXPECT_EQ(technical.texts[11028], "X-ray raw image");

    Probed<patient::ui::CMedInfo> medical;
    medical.path = raw;
    medical.shownRecord = &r;
    medical.ids = {1123, 1124, 1125};
    GrabAndClose("medical_info_fresh_exposure");
    medical.DoModal();
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
    EXPECT_EQ(medical.textsUtf8[1123], "Muster");
    EXPECT_EQ(medical.textsUtf8[1124], "Hans");
    // Put together from the record's separate day, month and year.
    EXPECT_EQ(medical.textsUtf8[1125], "02.01.1970");

    // Chosen by name, the same file is no image of the program's.
    patient::ui::CMedInfo chosen;
    // With a path but no shownRecord the dialog has to recognise the file itself, and it ends with
    // a message in place of a window.
    chosen.path = raw;
    chosen.DoModal();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("11224", 0), 0u);
}

// The value fields of a fresh exposure show what its record holds, empty where it holds nothing:
// never a template's placeholder as if it were data, in either dialog or language.
TEST_F(InfoDialogs, AFreshExposureShowsNoPlaceholderAsData) {
    const std::string raw = platform::JoinPath(root.Path(), "zevo.raw");
    kvtest::WriteFileBytes(raw, std::string(4096, '\x11'));
    const std::string savedRoot = shell::RootFolder();
    fs::create_directories(fs::path(root.Path()) / "ini");
    fs::copy(kvtest::InstallFolder() + "/lang", fs::path(root.Path()) / "lang", fs::copy_options::recursive);
    shell::SetRootFolder(root.Path());
    // The fields of the human dialog whose template text must not survive. The loop below adds
    // 1149 to 1174; ids that appear twice do no harm, since the snapshots are maps.
    std::vector<int> fields = {1123, 1124, 1125, 1126, 1127, 1128, 1129, 1130, 1131, 1132, 1133, 1134, 1135, 1136,
                               1145, 1148, 1162, 1161, 1231, 1760, 1753, 1331, 1750, 1751};
    for (int id = 1149; id <= 1174; ++id) fields.push_back(id);
    const std::vector<int> animalFields = {1123, 1124, 1125, 1126, 1127, 1128, 1129, 1130, 1131, 1132, 1133, 1134,
                                           1135, 1136, 1145, 1148, 1149, 1150, 1159, 1160, 1724, 1725, 1727,
                                           1728, 1729, 1730, 1731, 1732, 1733, 1734};
    for (const char* language : {"EN", "DE"}) {
        SCOPED_TRACE(language);
        // The ini file is rewritten on each pass, so the language has to be reset and set up again
        // before a dialog is built.
        kvtest::WriteFileBytes(fs::path(root.Path()) / "ini/aqs.ini",
                               std::string("[Allgemein]\nsprachversion=") + language + "\n");
        shell::ResetLanguage();
        shell::SetUpLanguage();
        // Without keys the record holds a surname alone; with keys it also has one exposure
        // voltage and an exposure time. The first pass shows which fields must be empty, the
        // second that real values still get through.
        for (const bool withKeys : {false, true}) {
            SCOPED_TRACE(withKeys ? "the record holds keys" : "a bare record");
            ImageRecord r;
            std::strcpy(r.surname, "Muster");
            kvtest::Record keyed;
            if (withKeys) {
                kv::SuffixSet(keyed->suffixList, "KV_1", "70");
                kv::SuffixSet(keyed->suffixList, "T-BTime", "2717405104");
                // The record borrows the list from keyed for the time of the two dialogs and lets
                // go of it again below, before either object goes out of scope.
                r.suffixList = keyed->suffixList;
            }
            Probed<patient::ui::CMedInfo> medical;
            medical.path = raw;
            medical.shownRecord = &r;
            medical.ids = fields;
            GrabAndClose(std::string("medical_info_fresh_exposure_") + language);
            medical.DoModal();
            Probed<patient::ui::CVetMedInfo> animal;
            animal.path = raw;
            animal.shownRecord = &r;
            animal.ids = animalFields;
            GrabAndClose(std::string("veterinary_info_fresh_exposure_") + language);
            animal.DoModal();
            r.suffixList = nullptr;
            EXPECT_TRUE(boxes.Boxes().empty());
            for (auto* probe : {&medical.textsUtf8, &animal.textsUtf8}) {
                // Compares addresses to find out which dialog the map belongs to, so that each one
                // is held against its own template.
                const auto& templates = probe == &medical.textsUtf8 ? medical.templateTexts : animal.templateTexts;
                for (const auto& [id, text] : *probe) {
                    // "-" is the template's and the rule's text for nothing known alike.
                    if (text != "-") {
                        // This also fails when template and value are both empty, so a field
                        // belongs in the lists above only if its template carries a visible text.
                        EXPECT_NE(text, templates.at(id)) << id;
                    }
                }
            }
            for (const auto& texts : {medical.textsUtf8, animal.textsUtf8}) {
                EXPECT_EQ(texts.at(1123), "Muster");
                EXPECT_EQ(texts.at(1125), "");
                // The key "2717405104" is 27174051 seconds followed by the year 04. The seconds
                // count from the start of the year in months of 31 days: 314 days are ten such
                // months and 4 days, hence 05.11., and the remaining 44451 seconds are 12:20.51.
                EXPECT_EQ(texts.at(1127), withKeys ? "05.11.2004  12:20.51" : "");
                EXPECT_EQ(texts.at(1149), withKeys ? "70" : "");
                EXPECT_EQ(texts.at(1150), "");
            }
            // Asked of the human dialog alone: 1163 is not among the animal fields, so at() would
            // throw there.
            EXPECT_EQ(medical.textsUtf8.at(1163), "");
            EXPECT_EQ(medical.textsUtf8.at(1130), "");
        }
    }
    shell::ResetLanguage();
    shell::SetRootFolder(savedRoot);
}

TEST_F(InfoDialogs, StartFolderByOperatingMode) {
    // Mode, folders and server location are globals; they are restored or emptied at the end so
    // that later tests don't inherit them.
    const int saved = shell::OperatingMode;
    // With this variable set, drive and server paths resolve to folders below the root: "R:\roent"
    // becomes "r/roent" and the share on "m1" becomes "m1/nuro/...".
    kvtest::ScopedEnv drives("KOLVANTO_DRIVES", root.Path().c_str());
    std::strncpy(shell::Folders.roentPath, "R:\\roent", sizeof shell::Folders.roentPath);
    shell::ServerLocation.wasteFolder = "\\\\m1\\nuro\\bild\\muelldir";
    const std::pair<int, std::string> cases[] = {
        {3, root.Path() + "/r/roent"}, {6, root.Path() + "/r/roent"}, {4, root.Path() + "/m1/nuro/bild/muelldir"},
        {9, root.Path() + "/patpic"},  {1, root.Path() + "/picin"},
    };
    // Modes 3 and 6 lead to the X-ray folder and mode 4 to the waste folder, while 9 and 1 lead to
    // fixed folders below the program folder.
    for (const auto& [mode, folder] : cases) {
        shell::OperatingMode = mode;
        EXPECT_EQ(patient::ui::InfoStartFolder(), folder) << mode;
    }
    shell::OperatingMode = saved;
    shell::Folders.roentPath[0] = '\0';
    shell::ServerLocation.wasteFolder.clear();
}

TEST_F(InfoDialogs, ImageWithoutFileBox) {
    ImageRecord r;
    // The record points into this local array, so the pointer is taken back below before the array
    // goes out of scope. The first entry supplies the name shown.
    char names[2][kRecordPathSize] = {"Clipboard 1", ""};
    r.imageNames = names;
    r.width = r.height = 1024;
    r.bitsPerPixel = 8;
    const std::string text = patient::ui::UnsavedImageInfoText(r);
    r.imageNames = nullptr;
    // At 8 bits the size includes a palette: 1024 x 1024 + 256 x 4 + 40 = 1049640 bytes, which is
    // 1025K after cutting.
    EXPECT_EQ(text,
              "Name:           Clipboard 1\n\nDimensions:  1024 x 1024\n\nBit Depth:      8 bits per pixel\n\n"
              "Image Size:   1025K (1049640 bytes)\n\nFile Format:   Clipboard / Foto\n\n"
              "_____________________________");
}

// ---- character recognition ----

TEST(OcrRegion, MappingTable) {
    // Screen points, zoom and the expected image rectangle. With zoom 2 and an image part starting
    // at 100, 50, the point 10, 20 becomes 10/2 + 100 = 105 and 20/2 + 50 = 60. The far point 31,
    // 41 falls on 115.5 and 70.5 and is reported as 116 and 71.
    struct Case {
        int x0, y0, x1, y1;
        double scale;
        bool mapped;
        imaging::Rect expected;
    } cases[] = {
        {10, 20, 31, 41, 2.0, true, {105, 60, 116, 71}},
        {31, 41, 10, 20, 2.0, true, {105, 60, 116, 71}},  // a reversed drag
        {10, 20, 31, 41, 0.0, false, {}},                 // no zoom: the whole image
        {900, 900, 990, 990, 2.0, false, {}},             // outside the image
        {0, 0, 2000, 2000, 1.0, true, {100, 50, 199, 149}},  // clipped to the image
    };
    for (const Case& c : cases) {
        imaging::Rect r;
        // The visible part starts at 100, 50 in an image of 200 x 150. Clipping therefore ends at
        // 199 and 149, the last valid column and row.
        ASSERT_EQ(patient::MapOcrRegion(c.x0, c.y0, c.x1, c.y1, c.scale, 100, 50, 200, 150, &r), c.mapped);
        // The rectangle is looked at only after a successful mapping; otherwise the caller takes
        // the whole image.
        if (!c.mapped) continue;
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// The rubber band of the region selection on a plain window, fed like the window system does.
TEST(OcrRegion, DragTable) {
    using kvtest::LeftPress, kvtest::MoveTo, kvtest::RightPress;
    const auto LeftRelease = [](int x, int y) { return kvtest::MouseStep{QEvent::MouseButtonRelease, x, y, Qt::LeftButton}; };
    // One sequence of mouse events and the drag it must yield. In the restart case the release at
    // 10, 60 lies in the column of the press at 10, 20, so it spans no width. That point becomes
    // the new start, and the next release at 50, 90 ends the drag.
    struct Case {
        const char* what;
        std::vector<kvtest::MouseStep> steps;
        patient::ui::OcrDrag expected;
    } cases[] = {
        {"drag", {MoveTo(5, 5), LeftPress(10, 20), MoveTo(20, 30), LeftRelease(31, 41)}, {true, 10, 20, 31, 41}},
        {"reversed", {LeftPress(31, 41), LeftRelease(10, 20)}, {true, 31, 41, 10, 20}},
        {"same column restarts", {LeftPress(10, 20), LeftRelease(10, 60), MoveTo(30, 40), LeftRelease(50, 90)},
         {true, 10, 60, 50, 90}},
        {"right before", {RightPress(10, 20)}, {false}},
        {"right during", {LeftPress(10, 20), MoveTo(20, 30), RightPress(25, 35)}, {false}},
    };
    for (const Case& c : cases) {
        platform::ui::CWnd window;
        ASSERT_TRUE(window.Create("OcrDragTest", "drag", platform::WS_VISIBLE, platform::CRect(100, 100, 300, 260),
                                  nullptr));
        // The steps must be queued before DragOcrRegion is called, as that call keeps control
        // until the drag has ended or a right click has cancelled it.
        kvtest::MouseFeeder feeder(window.GetWidget(), c.steps);
        platform::ui::CClientDC dc(&window);
        const patient::ui::OcrDrag drag = patient::ui::DragOcrRegion(&window, dc);
        EXPECT_EQ(drag.region, c.expected.region) << c.what;
        // After a right click only the flag counts; the coordinates of a cancelled drag are not
        // compared.
        if (!c.expected.region) continue;
        EXPECT_EQ(drag.x0, c.expected.x0) << c.what;
        EXPECT_EQ(drag.y0, c.expected.y0) << c.what;
        EXPECT_EQ(drag.x1, c.expected.x1) << c.what;
        EXPECT_EQ(drag.y1, c.expected.y1) << c.what;
    }
}

// Adds a small grey image to recognise, and a way to put a shell script in the place of the
// recognition program.
class OcrRun : public InfoDialogs {
protected:
    imaging::ImageHandle image = 0;
    void SetUp() override {
        // The base comes first, so the program folder is already the temporary one when a test
        // looks for the program. TearDown runs in the opposite order.
        InfoDialogs::SetUp();
        ASSERT_EQ(imaging::CreateImage(64, 32, 8, &image), imaging::kOk);
    }
    void TearDown() override {
        imaging::DeleteImage(image);
        InfoDialogs::TearDown();
    }
    // The script goes into the program folder under the name the code looks for, so until a test
    // calls this, the program counts as not available. Calling it again replaces the script.
    void Script(const std::string& body) {
        const std::string path = platform::JoinPath(root.Path(), "ocrmain");
        kvtest::WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
        // Without the execute permission the file could not be started as a program.
        fs::permissions(path, fs::perms::owner_all);
    }
};

TEST_F(OcrRun, FailuresShow11006AndLeaveNoWorkFile) {
    EXPECT_FALSE(patient::OcrProgramAvailable());
    // No script has been written yet, so this is the failure of a program that is missing. The
    // call after Script covers one that starts and exits with an error.
    EXPECT_EQ(patient::RecogniseImageText(image), patient::kOcrProgramFailed);
    Script("test -f \"$2\" || exit 5\nexit 1");
    EXPECT_TRUE(patient::OcrProgramAvailable());
    EXPECT_EQ(patient::RecogniseImageText(image), patient::kOcrProgramFailed);
    // One message for each failed run; asking whether the program is available shows none.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    for (const platform::RecordedBox& box : boxes.Boxes()) EXPECT_EQ(box.text.rfind("11006", 0), 0u) << box.text;
    // The work file has to go after a failed run too, not only after a successful one.
    EXPECT_FALSE(platform::FileExists(platform::JoinPath(root.Path(), "ocr.pbm")));
}

TEST_F(OcrRun, CommandEnabledOnlyWithOcrmain) {
    const platform::MessageMapEntry entry = patient::ui::OcrUpdateEntry();
    ASSERT_EQ(entry.firstId, 33024u);
    platform::CCmdTarget target;
    platform::CCmdUI ui(33024);
    entry.update(target, ui);
    EXPECT_FALSE(ui.IsEnabled());
    Script("exit 0");
    // The same object goes from disabled to enabled, so the update looks for the program afresh on
    // each call and does not keep its first answer.
    entry.update(target, ui);
    EXPECT_TRUE(ui.IsEnabled());
}

TEST_F(OcrRun, ArgumentVectorAndWorkFile) {
    // The stand-in keeps what it was given: the Part's line as separate arguments, run in the
    // program folder, with the work file there.
    Script("printf '%s\\n' \"$@\" > args.txt\ncp \"$2\" seen.pbm\nexit 0");
    EXPECT_EQ(patient::RecogniseImageText(image), patient::kOcrTextCopied);
    const std::string args = kvtest::ReadFileBytes(platform::JoinPath(root.Path(), "args.txt"));
    // One argument per line, so a path split or joined wrongly would show as a different number of
    // lines.
    EXPECT_EQ(args, "/i\n" + platform::JoinPath(root.Path(), "ocr.pbm") + "\n/o\nclip\n/e\n/r\n");
    // "P4" is the signature of a binary PBM, a bitmap with one bit per pixel, though the source
    // image has 8 bits.
    EXPECT_EQ(kvtest::ReadFileBytes(platform::JoinPath(root.Path(), "seen.pbm")).rfind("P4", 0), 0u);
    EXPECT_FALSE(platform::FileExists(platform::JoinPath(root.Path(), "ocr.pbm")));
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace info_dialogs_test
