/*
 * Opens small files written to a temporary folder through CKolvan32Doc::OnOpenDocument and checks
 * what is left behind: the document's record, the global table of open documents, the first
 * message box and the protocol file. Mode, table, archive list and hand-over flag are globals, so
 * the fixture puts them back to a known state before each test and catches frame commands in
 * posted. A document enters the table when it opens and leaves it when destroyed, which is why
 * many tests end by counting entries. The plain tests call the layout and classification rules
 * directly, and the last one destroys hand-filled documents to see what they delete on disk.
 */
#include "document/kolvan32_doc.h"
#include "document/open_document.h"

#include <gtest/gtest.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_commands.h"
#include "app/settings_startup.h"
#include "app/shell_state.h"
#include "app/start_word.h"
#include "base/ptr_list.h"
#include "base/suffix_block.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "imaging/image_options.h"
#include "patient/patient_context.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"

namespace {

using document::kArchiveFetchCount;

// Command ids in the order they reach the sink. It lives at namespace scope because the sink's
// lambda captures nothing and can only reach a static variable.
std::vector<unsigned> posted;

class OpenDocumentTest : public ::testing::Test {
protected:
    // The root and current folder both point into the temporary folder, so relative paths and the
    // protocol stay inside it. A global that a test changes and that is missing here would carry
    // over into the next test.
    void SetUp() override {
        platform::CreateFolder(root_ / "proto");
        platform::SetCurrentFolder(root_.Path());
        app::SetRootFolder(root_.Path());
        app::OpenDocumentTable.Clear();
        app::OpenMode = 0;
        app::OperatingMode = 0;
        app::ControlledOperation = 0;
        app::Series = {};
        document::HandOverPending = 0;
        // An entry counts as empty when its first character is zero; the rest of the buffer may
        // keep old text.
        for (auto& e : document::ArchiveFetchList) e[0] = '\0';
        posted.clear();
        app::BindFrameCommandSink({[](unsigned id, platform::LPARAM) { posted.push_back(id); }, nullptr});
    }
    // Runs while root_ and boxes_ still exist. The sink is unbound and the table emptied so that
    // neither outlives the test that filled it.
    void TearDown() override {
        app::BindFrameCommandSink({});
        app::OpenDocumentTable.Clear();
        app::OpenMode = 0;
        app::SetRootFolder("");
    }
    // Opens like the template: a refused document is destroyed again.
    std::unique_ptr<CKolvan32Doc> Open(const std::string& path, bool* ok) {
        // Returns null when the open is refused, so callers must look at ok before they use the
        // pointer. A caller that drops the result destroys the document at the end of that
        // statement, which also takes it out of the table.
        auto doc = std::make_unique<CKolvan32Doc>();
        *ok = doc->OnOpenDocument(path.c_str());
        if (!*ok) doc.reset();
        return doc;
    }
    std::string Protocol() { return kvtest::ReadFileBytes(root_ / "proto/kolvanto.pro"); }
    // Writes a blank image and returns its full path. By default the extension picks the format;
    // with kSaveTiffAppend a second call with the same name adds a page to the file. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string Save(const char* name, int w, int h, int bits, int format = imaging::kSaveByExtension) {
        imaging::ImageHandle image = 0;
        EXPECT_EQ(imaging::CreateImage(w, h, bits, &image), 0);
        const std::string path = root_ / name;
        EXPECT_EQ(imaging::SaveImage(image, path, format), 0);
        imaging::DeleteImage(image);
        return path;
    }

    kvtest::TempFolder root_;
    platform::MessageBoxRecorder boxes_;
};

// The text of the first box up to its line break, which is where the code stands. Without a break,
// find gives npos and the whole text is returned. No box gives an empty string, so an expected ""
// means that nothing was shown.
std::string FirstCode(const platform::MessageBoxRecorder& boxes) {
    if (boxes.Boxes().empty()) return "";
    const std::string& t = boxes.Boxes().front().text;
    return t.substr(0, t.find('\n'));
}

TEST_F(OpenDocumentTest, FileKindsLoadWithTheirPagesSizesAndCodes) {
    const std::string png = Save("a.png", 20, 10, 8);
    const std::string bmp = Save("a.bmp", 16, 12, 24);
    const std::string jpg = Save("a.jpg", 16, 16, 8);
    std::string grow = Save("grow.tif", 10, 10, 8, imaging::kSaveTiffAppend);
    Save("grow.tif", 20, 30, 8, imaging::kSaveTiffAppend);
    // Both TIFFs have pages of unequal size, yet the expected uniformPages differs: 10 x 10
    // followed by 20 x 30 keeps 1, while 20 x 20 followed by 10 x 10 gives 0. The largest width
    // and height are taken over all pages, 20 x 30 and 20 x 20 here.
    std::string shrink = Save("shrink.tif", 20, 20, 8, imaging::kSaveTiffAppend);
    Save("shrink.tif", 10, 10, 8, imaging::kSaveTiffAppend);
    const std::string text = root_ / "notes.txt";
    kvtest::WriteFileBytes(text, "line one of the notes\nline two of the notes\n");
    const std::string gzipPng = root_ / "a.png.gz";
    kvtest::WriteFileBytes(gzipPng, fixtures::Gzip(kvtest::ReadFileBytes(png)));
    const std::string tiny = root_ / "tiny.gz";
    kvtest::WriteFileBytes(tiny, fixtures::Gzip(std::string(19, 'x')));

    struct Case {
        const char* name;
        std::string path;
        bool ok;
        int pages, largestWidth, largestHeight, uniform, kind;
        const char* code;
        // Replies handed to the message boxes of this case. The text file makes the open ask a
        // question, and IDNO turns that into a refusal with code 11179.
        std::vector<int> answers;
    } cases[] = {
        {"PNG", png, true, 1, 20, 10, 1, 0, "", {}},
        {"BMP", bmp, true, 1, 16, 12, 1, 0, "", {}},
        {"JPEG", jpg, true, 1, 16, 16, 1, 0, "", {}},
        {"gzip PNG", gzipPng, true, 1, 20, 10, 1, 0, "", {}},
        {"multi-page TIFF growing", grow, true, 2, 20, 30, 1, 0, "", {}},
        {"multi-page TIFF shrinking", shrink, true, 2, 20, 20, 0, 0, "", {}},
        {"text answered No", text, false, 0, 0, 0, 0, 0, "11179", {platform::IDNO}},
        {"gzip inflating to 19 bytes", tiny, false, 0, 0, 0, 0, 0, "11652", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.Clear();
        boxes_.Answer(c.answers);
        bool ok = false;
        auto doc = Open(c.path, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(FirstCode(boxes_), c.code);
        // A refused document is already null here, so the record may only be read when ok is set.
        if (ok) {
            EXPECT_EQ(doc->record.pageCount, c.pages);
            EXPECT_EQ(doc->record.largestPageWidth, c.largestWidth);
            EXPECT_EQ(doc->record.largestPageHeight, c.largestHeight);
            EXPECT_EQ(doc->record.uniformPages, c.uniform);
            ASSERT_EQ(app::OpenDocumentTable.count, 1);
            EXPECT_EQ(app::OpenDocumentTable.docs[0], doc.get());
            EXPECT_EQ(app::OpenDocumentTable.kinds[0], c.kind);
            doc.reset();
        }
        // Holds for both outcomes: a refused document must not stay in the table, and an opened
        // one must have left it with the reset above.
        EXPECT_EQ(app::OpenDocumentTable.count, 0);
    }
}

TEST_F(OpenDocumentTest, LastFirstOpensTheLastPageWithItsAnnotation) {
    std::string path;
    for (int i = 0; i < 5; ++i) path = Save("five.tif", 8, 8, 8, imaging::kSaveTiffAppend);
    kv::SuffixList list{};
    kv::ListInit(&list, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
    // The key counts pages from zero: WM004 belongs to index 4, the fifth page, the same index
    // that currentPage must show below.
    kv::SuffixSet(&list, "WM004", "page five");
    ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
    kv::SuffixFree(&list);
    app::Series.lastFirst = 1;
    bool ok = false;
    auto doc = Open(path, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(doc->record.pageCount, 5);
    EXPECT_EQ(doc->record.currentPage, 4);
    EXPECT_STREQ(doc->record.pageAnnotation, "page five");
}

// With 0 configured, the columns are the smallest number whose square holds all pages, and the
// rows are rounded up: 10 pages need 4 columns, as 3 x 3 holds only 9, and 10 / 4 gives 3 rows. A
// configured number is used as it is but capped at the page count, so 12 columns for 10 pages
// become 10 x 1.
TEST(OpenDocumentRules, CollageLayout) {
    struct Case {
        int configured, pages, columns, rows;
    } cases[] = {{0, 10, 4, 3}, {0, 9, 3, 3}, {4, 10, 4, 3}, {12, 10, 10, 1}, {0, 1, 1, 1}, {0, 2, 2, 1}};
    for (const Case& c : cases) {
        int columns = 0, rows = 0;
        document::CollageLayout(c.configured, c.pages, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.configured << "/" << c.pages;
        EXPECT_EQ(rows, c.rows) << c.configured << "/" << c.pages;
    }
}

// The device decides for STILLVIDEO: CT1 and MR count as tomography, US stays still video.
// ROENTGEN sets two flags at once, xray and tomography. TOMOGRAPHX shows the difference between
// the two ways of matching: it passes as a prefix match and fails as an exact one.
TEST(OpenDocumentRules, SourceClassification) {
    struct Case {
        const char* source;
        const char* device;
        bool exact;
        int xray, tomography, still, scanner, derma;
    } cases[] = {
        {"STILLVIDEO", "CT1", false, 0, 1, 0, 0, 0},  {"STILLVIDEO", "MR", true, 0, 1, 0, 0, 0},
        {"STILLVIDEO", "US", false, 0, 0, 1, 0, 0},   {"ROENTGEN", "", false, 1, 1, 0, 0, 0},
        {"OPTSCANNER", "", false, 0, 0, 0, 1, 0},     {"TOMOGRAPHX", "", false, 0, 1, 0, 0, 0},
        {"TOMOGRAPHX", "", true, 0, 0, 0, 0, 0},      {"TOMOGRAPH", "", true, 0, 1, 0, 0, 0},
        {"DERMAVIDEO", "", false, 0, 0, 0, 0, 1},     {"OTHER", "", false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.exact ? " exact" : " prefix"));
        // A new document for each case, so that flags and suffix entries of the case before cannot
        // leak in.
        CKolvan32Doc doc;
        ImageRecord& r = doc.record;
        kv::SuffixSet(r.suffixList, "T-Quelle", c.source);
        // For an empty device the entry is left out altogether, so these cases cover a missing
        // T-Geraet.
        if (c.device[0]) kv::SuffixSet(r.suffixList, "T-Geraet", c.device);
        document::ClassifySource(&r, c.exact);
        EXPECT_EQ(r.xray, c.xray);
        EXPECT_EQ(r.tomography, c.tomography);
        EXPECT_EQ(r.stillVideo, c.still);
        EXPECT_EQ(r.opticalScanner, c.scanner);
        EXPECT_EQ(r.dermatology, c.derma);
    }
}

TEST_F(OpenDocumentTest, RawModesShowTheirCodeAndResetExceptMode7) {
    const std::string path = Save("raw.png", 4, 4, 8);
    struct Case {
        int mode;
        const char* code;
        const char* loader;
        int modeAfter;
    } cases[] = {{4, "11187", "ImportDetectorImage", 0},
                 {5, "11992", "IG_load_RawAufnahme", 0},
                 {6, "11993", "LoadRawForCalibration", 0},
                 {7, "11994", "LoadRawUnprocessed", 7},
                 {3, "", "OpenSeriesOrCollection", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        boxes_.Clear();
        // Set anew in each pass, because opening puts the mode back to 0 except for mode 7.
        app::OpenMode = c.mode;
        bool ok = true;
        Open(path, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(app::OpenMode, c.modeAfter);
        EXPECT_EQ(FirstCode(boxes_), c.code);
        // The loader names differ from case to case, so lines left in the protocol by earlier
        // passes cannot satisfy this check.
        EXPECT_NE(Protocol().find(c.loader), std::string::npos);
        if (c.code[0]) {
            EXPECT_NE(Protocol().find(c.code), std::string::npos);
        }
        EXPECT_EQ(app::OpenDocumentTable.count, 0);
    }
}

TEST_F(OpenDocumentTest, StandInLoadersOfFileKindsShowTheirCodes) {
    const std::string stoe = root_ / "a.stoe";
    // A complete file of 98 bytes: 64 of header, 4 x 4 x 2 = 32 of pixels and a two-byte trailer
    // length of 0.
    kvtest::WriteFileBytes(stoe, fixtures::StoeFile(4, 4, 0, ""));
    bool ok = true;
    Open(stoe, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(FirstCode(boxes_), "11876");
    EXPECT_NE(Protocol().find("LoadStoeImage"), std::string::npos);
}

TEST_F(OpenDocumentTest, ArchiveFetchEntryIsEmptiedAlsoOnFailure) {
    const std::string missing = root_ / "gone.png";
    // The file is never created, so the open must fail. Slot 3 is used with the slots before it
    // empty, so the entry has to be found by its path and not by being first.
    std::snprintf(document::ArchiveFetchList[3], sizeof document::ArchiveFetchList[3], "%s", missing.c_str());
    bool ok = true;
    Open(missing, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(document::ArchiveFetchList[3][0], '\0');
}

TEST_F(OpenDocumentTest, FullTableRefusesAndARefusalLeavesTheTableAsItWas) {
    const std::string png = Save("a.png", 4, 4, 8);
    CKolvan32Doc others[3];
    for (CKolvan32Doc& d : others) app::OpenDocumentTable.Append(&d, 2);
    const app::DocumentTable before = app::OpenDocumentTable;
    const std::string text = root_ / "t.txt";
    kvtest::WriteFileBytes(text, "a text file, not an image\n");
    boxes_.Answer({platform::IDNO});
    bool ok = true;
    Open(text, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(app::OpenDocumentTable.count, 3);
    // Goes one slot past the three entries: slot 3 is where the refused document would have been
    // entered, and it too must look as before.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(app::OpenDocumentTable.docs[i], before.docs[i]) << i;
        EXPECT_EQ(app::OpenDocumentTable.kinds[i], before.kinds[i]) << i;
    }
    boxes_.Clear();
    // Lowering the capacity to the present count makes the table full without further documents.
    app::OpenDocumentTable.capacity = 3;
    Open(png, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(FirstCode(boxes_), "11629");
    EXPECT_EQ(app::OpenDocumentTable.count, 3);
    // The entries point at others, which is destroyed at the end of this body, before TearDown
    // runs.
    app::OpenDocumentTable.Clear();
}

TEST_F(OpenDocumentTest, OpeningEmptiesThePatientFieldsByOperatingMode) {
    const std::string png = Save("a.png", 4, 4, 8);
    // Modes 0 and 4 empty the surname, mode 3 keeps it, and the hospital id survives in all three.
    for (int mode : {0, 4, 3}) {
        SCOPED_TRACE(mode);
        patient::ResetPatientContext();
        std::snprintf(patient::PatientContext.surname, sizeof patient::PatientContext.surname, "Muster");
        std::snprintf(patient::PatientContext.hospitalId, sizeof patient::PatientContext.hospitalId, "K1");
        app::OperatingMode = mode;
        bool ok = false;
        Open(png, &ok);
        EXPECT_STREQ(patient::PatientContext.surname, mode == 3 ? "Muster" : "");
        EXPECT_STREQ(patient::PatientContext.hospitalId, "K1");
    }
    app::OperatingMode = 0;
    // The fixture does not reset the patient context, so the test has to do it before it ends.
    patient::ResetPatientContext();
}

}  // namespace

namespace {

// A 16-bit grey CT image of 8 x 8 pixels.
bool WriteCtImage(const std::string& path) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, 8);
    ds->putAndInsertUint16(DCM_Columns, 8);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint16> pixels(64);
    // The largest value is 63 * 60 = 3780, which fits the 12 stored bits (up to 4095).
    for (int i = 0; i < 64; ++i) pixels[i] = static_cast<Uint16>(i * 60);
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), 64);
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

TEST_F(OpenDocumentTest, UnderControlledOperationACtImageIsHandedOverOnce) {
    const std::string path = root_ / "ct.dcm";
    ASSERT_TRUE(WriteCtImage(path));
    for (int controlled : {0, 1}) {
        SCOPED_TRACE(controlled);
        // SetUp runs once per test and not per pass, so the traces of the first pass are cleared
        // here.
        posted.clear();
        app::ControlledOperation = controlled;
        document::HandOverPending = 0;
        bool ok = false;
        auto doc = Open(path, &ok);
        // Without controlled operation the image opens normally and nothing is posted. With it the
        // open reports failure although the file is good: the path goes into OpenFileList, the
        // pending flag is set and command 33112 is posted exactly once.
        EXPECT_EQ(ok, controlled == 0);
        EXPECT_EQ(posted, controlled ? std::vector<unsigned>{33112} : std::vector<unsigned>{});
        EXPECT_EQ(document::HandOverPending, controlled);
        if (controlled) {
            // The list holds the path with backslashes, so the expected text is converted the same
            // way.
            std::string expected = path;
            for (char& c : expected)
                if (c == '/') c = '\\';
            EXPECT_STREQ(app::OpenFileList[0], expected.c_str());
        }
        doc.reset();
        EXPECT_EQ(app::OpenDocumentTable.count, 0);
    }
    app::ControlledOperation = 0;
}

}  // namespace

namespace {

// Destroying a series document deletes the folder tomoin/<workSubFolder>. The names ".." and ""
// would lead to the root and to tomoin itself, so they must delete nothing; keep.dcm would vanish
// in either case and is checked after each pass.
TEST_F(OpenDocumentTest, ASeriesDocumentRemovesOnlyItsOwnWorkFolder) {
    const std::string tomoin = root_ / "tomoin";
    platform::CreateFolder(tomoin);
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {{"s1", true}, {"..", false}, {"", false}};
    platform::CreateFolder(root_ / "tomoin/s1");
    kvtest::WriteFileBytes(root_ / "tomoin/s1/a.dcm", "x");
    kvtest::WriteFileBytes(root_ / "tomoin/keep.dcm", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = std::make_unique<CKolvan32Doc>();
        doc->record.seriesDocument = 1;
        ASSERT_EQ(imaging::CreateImage(2, 2, 8, &doc->record.displayImage), 0);
        std::snprintf(doc->record.workSubFolder, sizeof doc->record.workSubFolder, "%s", c.name);
        doc.reset();
        EXPECT_TRUE(platform::FileExists(root_ / "tomoin/keep.dcm"));
    }
    EXPECT_FALSE(std::filesystem::exists(root_ / "tomoin/s1"));
}

}  // namespace
