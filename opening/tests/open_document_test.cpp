/*
 * Opens small files written into a temporary folder through CKolvan32Doc and checks what an
 * opening leaves behind: its result, the image record, the table of open documents, the message
 * codes, the protocol file, the patient context and the posted frame commands. Much of that lives
 * in process-wide variables of the shell, context and opening namespaces, so the fixture sets a
 * known state before a test and the tests change single values from there. The usual path is a
 * table of cases, a file written by a helper, one call of Open, and then checks once before and
 * once after the document is destroyed. Later tests condense the whole record into one text and
 * compare it with pinned checksums.
 */
#include "document/kolvan32_doc.h"
#include "opening/open_document.h"

#include <gtest/gtest.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/ptr_list.h"
#include "base/suffix_block.h"
#include "context/archive_requests.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "context/tests/patient_fixture.h"
#include "document/display_services.h"
#include "document/file_type.h"
#include "document/tests/grey_dicom_image.h"
#include "document/tests/own_file_fixtures.h"
#include "document/work_folders.h"
#include "imaging/allocation_watch.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "imaging/image_options.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/wait_cursor.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace {

// Ids of the frame commands posted since the last clear, in the order they came. It stands at
// namespace scope so that the sink bound in SetUp can reach it without a capture. Tests that run
// several cases clear it per case, because they compare the whole vector and so also notice a
// command posted twice.
std::vector<unsigned> posted;

// Gives a test its own folder as program, current and root folder, and resets the global state
// that an opening reads or changes. GoogleTest builds a new fixture object per test, so root_ and
// boxes_ start fresh, while the shell, context and opening variables outlive it and have to be
// reset by hand.
class OpenDocumentTest : public ::testing::Test {
protected:
    // The resets are needed even where a test puts its values back at its end: a failed ASSERT
    // returns from the test at once and skips those last lines, and the next test would then start
    // in a foreign mode or with a filled table.
    void SetUp() override {
        // Protocol() reads proto/kolvanto.pro below the root, so the folder has to be there before
        // a test opens a file or writes that protocol itself.
        platform::CreateFolder(root_ / "proto");
        // The detector import makes the program folder the current folder.
        savedProgram_ = platform::ProgramFolder();
        platform::SetProgramFolder(root_.Path());
        platform::SetCurrentFolder(root_.Path());
        shell::SetRootFolder(root_.Path());
        shell::OpenDocumentTable.Clear();
        shell::OpenMode = shell::kOpenModeByFileKind;
        shell::OperatingMode = shell::kModeNormal;
        shell::ControlledOperation = 0;
        shell::Series = {};
        // A pending hand-over suppresses the next one, as the tomography hand-over cases show, so
        // a leftover 1 would change the result of a later test.
        opening::HandOverPending = 0;
        context::ClearArchiveRequestList();
        posted.clear();
        // Records only the id and drops the parameter. TearDown binds an empty sink again, so
        // nothing is recorded between tests.
        shell::BindFrameCommandSink({[](unsigned id, platform::LPARAM) { posted.push_back(id); }, nullptr});
    }
    // Runs before the members are destroyed, so neither the program folder nor the shell's root
    // folder still names root_ when it goes. The operating mode and the controlled operation are
    // not touched here; SetUp sets them for the next test of this fixture.
    void TearDown() override {
        shell::BindFrameCommandSink({});
        shell::OpenDocumentTable.Clear();
        shell::OpenMode = shell::kOpenModeByFileKind;
        shell::SetRootFolder("");
        platform::SetProgramFolder(savedProgram_);
    }
    // The program folder as it was before SetUp pointed it at root_; it has to be read before that
    // change and is put back in TearDown.
    std::string savedProgram_;
    // Opens like the template: a refused document is destroyed again.
    std::unique_ptr<CKolvan32Doc> Open(const std::string& path, bool* ok) {
        auto doc = std::make_unique<CKolvan32Doc>();
        *ok = doc->OnOpenDocument(path.c_str());
        // A null result therefore goes with *ok being false, and a check of the table after this
        // call sees the state after the destructor has run. The caller owns an opened document;
        // one that ignores the result destroys it at the end of that statement, so whatever is
        // checked next must not depend on the document.
        if (!*ok) doc.reset();
        return doc;
    }
    // Reads the file anew at each call and returns its whole content, including lines from earlier
    // openings in the same test. A test that looks for the same text in two cases must empty or
    // remove the file between them; otherwise the first case would satisfy the second.
    std::string Protocol() { return kvtest::ReadFileBytes(root_ / "proto/kolvanto.pro"); }
    // A null firstName leaves the first name unchecked, while an empty text demands an empty
    // field.
    void ExpectOpensAsGreyImage8x8(const std::string& path, bool rawValues, const char* surname,
                                   const char* firstName = nullptr);
    // Creates an image, saves it under root_ and deletes the handle, so only the file remains. By
    // default the extension of the name picks the format. With kSaveTiffAppend a second call with
    // the same name adds a page, and the path returned is the same. Failures are reported with
    // EXPECT because a function that returns a value cannot use ASSERT; the path comes back in
    // either case.
    std::string Save(const char* name, int w, int h, int bits, int format = imaging::kSaveByExtension) {
        imaging::ImageHandle image = 0;
        EXPECT_EQ(imaging::CreateImage(w, h, bits, &image), 0);
        const std::string path = root_ / name;
        EXPECT_EQ(imaging::SaveImage(image, path, format), 0);
        imaging::DeleteImage(image);
        return path;
    }

    kvtest::TempFolder root_;
    // Keeps the boxes that would be shown and returns the answers queued with Answer, so an
    // opening that asks a question runs without a user.
    platform::MessageBoxRecorder boxes_;
};

// The code is the first line of a box's text, so a text of "11876", a line break and an
// explanation gives "11876". Without a line break find returns npos and the whole text is the
// result. No box gives an empty string, which differs from an expected code and fails the
// comparison without reading front() of an empty list.
std::string FirstCode(const platform::MessageBoxRecorder& boxes) {
    if (boxes.Boxes().empty()) return "";
    const std::string& t = boxes.Boxes().front().text;
    return t.substr(0, t.find('\n'));
}

// The codes of every box shown, one blank between them.
std::string Codes(const platform::MessageBoxRecorder& boxes) {
    // Two boxes whose first lines are 11179 and 11180 give "11179 11180", so one comparison checks
    // the number of boxes, their order and their codes. An empty result means that no box was
    // shown, provided their texts have a first line.
    std::string codes;
    for (const auto& box : boxes.Boxes()) {
        if (!codes.empty()) codes += ' ';
        codes += box.text.substr(0, box.text.find('\n'));
    }
    return codes;
}

// Puts a suffix block with the keys behind the file's data.
void AppendSuffix(const std::string& path, const std::vector<std::pair<const char*, const char*>>& keys) {
    kv::SuffixList list{};
    kv::ListInit(&list, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
    // The entries go in in the order of the vector. The pinned outcomes further down list the keys
    // in that same order, so sorting or reordering them here would change expected texts.
    for (const auto& [key, value] : keys) kv::SuffixSet(&list, key, value);
    // ASSERT needs a function returning void, and it leaves only this helper. The calling test
    // goes on after a failure here, with a file that may lack its block.
    ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
    kv::SuffixFree(&list);
}

// Opens one file per row and compares pages, sizes, bits and boxes. A box does not mean a refusal:
// RRAW data without a suffix shows a code and opens all the same, whereas text is opened or
// refused depending on the answer given.
TEST_F(OpenDocumentTest, FileKindsLoadWithTheirPagesSizesAndCodes) {
    const std::string png = Save("a.png", 20, 10, 8);
    const std::string bmp = Save("a.bmp", 16, 12, 24);
    const std::string jpg = Save("a.jpg", 16, 16, 8);
    // Two appended pages of 10 x 10 and then 20 x 30 pixels, so the largest page is the second
    // one. The next file has the larger page first, 20 x 20 before 10 x 10. The expected uniform
    // flag is 1 for this file and 0 for the other, which pins that the order of the sizes matters
    // here and not merely that they differ.
    std::string grow = Save("grow.tif", 10, 10, 8, imaging::kSaveTiffAppend);
    Save("grow.tif", 20, 30, 8, imaging::kSaveTiffAppend);
    std::string shrink = Save("shrink.tif", 20, 20, 8, imaging::kSaveTiffAppend);
    Save("shrink.tif", 10, 10, 8, imaging::kSaveTiffAppend);
    auto write = [&](const char* name, const std::string& bytes) {
        const std::string path = root_ / name;
        kvtest::WriteFileBytes(path, bytes);
        return path;
    };
    const std::string text = write("notes.txt", "line one of the notes\nline two of the notes\n");
    // Blanks, a tab and line breaks only. Answered with Yes it passes the question about text but
    // gives no image, so two codes are expected, first 11179 and then 11180.
    const std::string blank = write("blank.txt", std::string(40, ' ') + "\n\t\n" + std::string(40, ' ') + "\n\n");
    const std::string gzipPng = write("a.png.gz", fixtures::Gzip(kvtest::ReadFileBytes(png)));
    // Valid gzip data whose content is only 19 bytes long. It is refused with its own code and
    // without the question about text, so no answer is queued for it.
    const std::string tiny = write("tiny.gz", fixtures::Gzip(std::string(19, 'x')));
    const std::string stoeBytes = fixtures::StoeFile(8, 8, 3, std::string(3, '\0'));
    const std::string rrawBytes = fixtures::StoeFile(8, 8, -1, "", "RRAW");
    const std::string pgmBytes = fixtures::PgmFile("P5", 16, 8, 255, fixtures::Noise(128));
    const std::string spoolBytes = fixtures::SpoolFile("PRF", 20, 10, 8, fixtures::Noise(200));
    const std::string stoe = write("a.stoe", stoeBytes), gzipStoe = write("b.stoe", fixtures::Gzip(stoeBytes));
    const std::string rraw = write("a.rraw", rrawBytes), gzipRraw = write("b.rraw", fixtures::Gzip(rrawBytes));
    const std::string pgm = write("a.pgm", pgmBytes), gzipPgm = write("b.pgm", fixtures::Gzip(pgmBytes));
    const std::string spool = write("a.00p", spoolBytes), gzipSpool = write("b.00p", fixtures::Gzip(spoolBytes));
    const std::string tiff8 = write("grey8.tif", fixtures::TiffFile(true, 1, 8, 1, 1));
    const std::string tiff16 = write("grey16.tif", fixtures::TiffFile(false, 1, 16, 1, 1));

    // Marks a figure that the table leaves open: the bits of the JPEG, and the size of the page
    // that text is turned into.
    constexpr int kAny = -1;  // not compared
    // The figures from pages to bits are compared only when the opening succeeds, so the zeros in
    // the rows that are refused carry no expectation. The answers are queued before the file is
    // opened.
    struct Case {
        const char* name;
        std::string path;
        bool ok;
        int pages, largestWidth, largestHeight, uniform, kind, bits;
        const char* codes;
        const char* loader;  // the stand-in whose protocol line the opening leaves
        std::vector<int> answers;
    } cases[] = {
        {"PNG", png, true, 1, 20, 10, 1, 0, 8, "", "", {}},
        {"BMP", bmp, true, 1, 16, 12, 1, 0, 24, "", "", {}},
        {"JPEG", jpg, true, 1, 16, 16, 1, 0, kAny, "", "", {}},
        {"gzip PNG", gzipPng, true, 1, 20, 10, 1, 0, 8, "", "", {}},
        {"multi-page TIFF growing", grow, true, 2, 20, 30, 1, 0, 8, "", "", {}},
        {"multi-page TIFF shrinking", shrink, true, 2, 20, 20, 0, 0, 8, "", "", {}},
        {"8-bit grey TIFF", tiff8, true, 1, 4, 4, 1, 0, 8, "", "", {}},
        {"16-bit grey TIFF", tiff16, true, 1, 4, 4, 1, 0, 8, "", "", {}},
        {"STOE", stoe, true, 1, 8, 8, 1, 0, 8, "", "", {}},
        {"gzip STOE", gzipStoe, true, 1, 8, 8, 1, 0, 8, "", "", {}},
        {"RRAW without suffix", rraw, true, 1, 8, 8, 1, 0, 8, "12154", "", {}},
        {"gzip RRAW without suffix", gzipRraw, true, 1, 8, 8, 1, 0, 8, "11240", "", {}},
        {"PGM", pgm, true, 1, 16, 8, 1, 0, 8, "", "", {}},
        {"gzip PGM", gzipPgm, true, 1, 16, 8, 1, 0, 8, "", "", {}},
        {"print capture", spool, true, 1, 20, 10, 1, 0, 8, "", "", {}},
        {"gzip print capture", gzipSpool, true, 1, 20, 10, 1, 0, 8, "", "", {}},
        {"text answered No", text, false, 0, 0, 0, 0, 0, 0, "11179", "", {platform::IDNO}},
        {"text answered Yes", text, true, 1, kAny, kAny, 1, 0, 8, "11179", "", {platform::IDYES}},
        {"blank text answered Yes", blank, false, 0, 0, 0, 0, 0, 0, "11179 11180", "", {platform::IDYES}},
        {"gzip inflating to 19 bytes", tiny, false, 0, 0, 0, 0, 0, 0, "11652", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One recorder serves the whole loop, so the boxes of the row before have to go first, or
        // Codes would string them together.
        boxes_.Clear();
        boxes_.Answer(c.answers);
        kvtest::WriteFileBytes(root_ / "proto/kolvanto.pro", "");
        bool ok = false;
        auto doc = Open(c.path, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(Codes(boxes_), c.codes);
        if (c.loader[0]) { EXPECT_NE(Protocol().find(c.loader), std::string::npos); }
        // Starts at 1, the opposite of the expected value, so a query that fails and leaves the
        // variable untouched does not pass as 0. The check runs for refused files too, because the
        // option belongs to the imaging library and would affect later openings.
        long textOption = 1;
        imaging::GetIntegerOption(imaging::kOptionTextAsImage, &textOption);
        EXPECT_EQ(textOption, 0);  // reading text as an image is never left on
        if (ok) {
            EXPECT_EQ(doc->record.pageCount, c.pages);
            if (c.largestWidth != kAny) { EXPECT_EQ(doc->record.largestPageWidth, c.largestWidth); }
            if (c.largestHeight != kAny) { EXPECT_EQ(doc->record.largestPageHeight, c.largestHeight); }
            if (c.bits != kAny) { EXPECT_EQ(doc->record.bitsPerPixel, c.bits); }
            EXPECT_EQ(doc->record.uniformPages, c.uniform);
            EXPECT_TRUE(imaging::IsValidImage(doc->record.displayImage));
            // ASSERT, because the next lines read the first entry of the table. An opened document
            // has to be the only entry here, which also shows that the rows before have left none
            // behind.
            ASSERT_EQ(shell::OpenDocumentTable.count, 1);
            EXPECT_EQ(shell::OpenDocumentTable.docs[0], doc.get());
            EXPECT_EQ(shell::OpenDocumentTable.kinds[0], c.kind);
            doc.reset();
        }
        // For an opened file this checks that the destructor took the document out of the table,
        // for a refused one that Open's own reset did.
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    }
}

// The same compressed data is opened once with a suffix block behind it and once alone. The two
// expected codes differ, 11981 and 11980, which shows that the two shapes are refused at different
// places and that both need the bound.
TEST_F(OpenDocumentTest, AGzipBombIsRefusedBeforeItsMemoryIsTaken) {
    // 24 MiB of zero bytes, three times the 8 MiB given to the watch below. The braces around 24
    // make the shift run in size_t and not in int.
    const std::string bomb = fixtures::Gzip(std::string(std::size_t{24} << 20, '\0'));
    const std::string behindBlock = root_ / "bomb1.gz", alone = root_ / "bomb2.gz";
    kvtest::WriteFileBytes(behindBlock, bomb);
    AppendSuffix(behindBlock, {{"T-Quelle", "STILLVIDEO"}});
    kvtest::WriteFileBytes(alone, bomb);
    struct Case {
        std::string path;
        const char* code;
    } cases[] = {{behindBlock, "11981"}, {alone, "11980"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        boxes_.Clear();
        // Created per row, so the largest request measured belongs to this opening alone, and the
        // limit is lifted again when the row ends.
        imaging::AllocationWatch watch(std::size_t{8} << 20);  // stands for the 1 GiB bound
        bool ok = true;
        Open(c.path, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(Codes(boxes_), c.code);
        EXPECT_GT(watch.Largest(), std::size_t{8} << 20);  // asked, and refused
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    }
}

// The file gets five pages by saving to the same name five times, which is why path may simply be
// overwritten in the loop. With lastFirst set, the opening has to start at the last page and take
// the annotation that belongs to that page.
TEST_F(OpenDocumentTest, LastFirstOpensTheLastPageWithItsAnnotation) {
    std::string path;
    for (int i = 0; i < 5; ++i) path = Save("five.tif", 8, 8, 8, imaging::kSaveTiffAppend);
    kv::SuffixList list{};
    kv::ListInit(&list, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
    // The number in the key counts pages from zero: WM004 belongs to the fifth page and matches
    // the expected currentPage of 4. A later test uses WM000 for the first page in the same way.
    kv::SuffixSet(&list, "WM004", "page five");
    ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
    kv::SuffixFree(&list);
    // Not put back at the end, since SetUp resets the whole Series structure for the next test of
    // this fixture.
    shell::Series.lastFirst = 1;
    bool ok = false;
    auto doc = Open(path, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(doc->record.pageCount, 5);
    EXPECT_EQ(doc->record.currentPage, 4);
    EXPECT_STREQ(doc->record.pageAnnotation, "page five");
}

// With 0 configured the expected columns are the square root of the page count, rounded up: ten
// pages give 4 columns, and 10 / 4 rounded up gives 3 rows. Two pages give 2 columns and 1 row. A
// configured 4 is kept, while a configured 12 for ten pages is cut to 10 columns in a single row,
// so no column stays empty.
TEST(OpenDocumentRules, CollageLayout) {
    struct Case {
        int configured, pages, columns, rows;
    } cases[] = {{0, 10, 4, 3}, {0, 9, 3, 3}, {4, 10, 4, 3}, {12, 10, 10, 1}, {0, 1, 1, 1}, {0, 2, 2, 1}};
    for (const Case& c : cases) {
        int columns = 0, rows = 0;
        opening::CollageLayout(c.configured, c.pages, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.configured << "/" << c.pages;
        EXPECT_EQ(rows, c.rows) << c.configured << "/" << c.pages;
    }
}

// Covers both ways of comparing the source. TOMOGRAPHX counts as tomography when a matching
// beginning is enough, but not when the whole word has to match. STILLVIDEO depends on the device
// as well: CT1 and MR turn it into tomography, and US leaves it a still video. ROENTGEN sets two
// flags, xray and tomography.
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
        // The document is never opened. It only supplies a record with a suffix list ready for
        // use, and a new one per row keeps the flags and keys of the row before out.
        CKolvan32Doc doc;
        ImageRecord& r = doc.record;
        kv::SuffixSet(r.suffixList, "T-Quelle", c.source);
        // Rows with an empty device leave the key out altogether, so they test a list without
        // T-Geraet and not one with an empty value.
        if (c.device[0]) kv::SuffixSet(r.suffixList, "T-Geraet", c.device);
        opening::ClassifySource(&r, c.exact);
        EXPECT_EQ(r.xray, c.xray);
        EXPECT_EQ(r.tomography, c.tomography);
        EXPECT_EQ(r.stillVideo, c.still);
        EXPECT_EQ(r.opticalScanner, c.scanner);
        EXPECT_EQ(r.dermatology, c.derma);
    }
}

// A picture that none of these loaders accepts is opened in each of the raw modes. The failure has
// to show the code of its mode, end the wait cursor and reset OpenMode to 0, except in mode 7,
// which stays set. Mode 3 fails as well, but its row names neither a code nor a loader.
TEST_F(OpenDocumentTest, RawModesShowTheirCodeAndResetExceptMode7) {
    struct Case {
        int mode;
        const char* code;
        const char* loader;
        int modeAfter;
    } cases[] = {{4, "11187", "ImportDetectorImage", 0},
                 {5, "11992", "IG_load_RawAufnahme", 0},
                 {6, "11993", "LoadRawForCalibration", 0},
                 {7, "11994", "LoadRawUnprocessed", 7},
                 {3, "", "", 0}};
    int waitShown = 0, waitHidden = 0;
    // Both functions refer to counters on this test's stack, so they have to be unbound before the
    // test returns. That is also why the checks in the loop are EXPECT: an early return would
    // leave the cursor bound to dead variables.
    platform::BindWaitCursor({[&] { ++waitShown; }, [&] { ++waitHidden; }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A picture without the raw keys; the processing loader renames its input first.
        const std::string path = Save("raw.png", 4, 4, 8);
        boxes_.Clear();
        waitShown = waitHidden = 0;
        // Set for each row, because the opening itself puts the mode back to 0 in all rows but
        // that of mode 7.
        shell::OpenMode = c.mode;
        bool ok = true;
        Open(path, &ok);
        EXPECT_FALSE(ok);
        // The loaders run under the wait cursor, and it goes again on failure.
        EXPECT_EQ(waitShown, 1);
        EXPECT_EQ(waitHidden, waitShown);
        EXPECT_EQ(shell::OpenMode, c.modeAfter);
        // The loaders' own boxes (organ program, calibration warning) come before the code.
        const std::string codes = Codes(boxes_);
        // Compares only the end of the text, as long as the expected code: with "11992" the last
        // five characters. For mode 3 the expected code is empty and so is the part compared, so
        // this line demands nothing about the boxes there.
        EXPECT_EQ(codes.substr(codes.size() - std::string(c.code).size()), c.code);
        // The protocol is not emptied between the rows. That does not blur the check, because the
        // loader names and the codes differ from row to row, so a line from an earlier row cannot
        // match.
        if (c.loader[0]) { EXPECT_NE(Protocol().find(c.loader), std::string::npos); }
        if (c.code[0]) {
            EXPECT_NE(Protocol().find(c.code), std::string::npos);
        }
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    }
    platform::UnbindWaitCursor();
}

TEST_F(OpenDocumentTest, RawLoaderFailuresShowTheirCodes) {
    const std::string stoe = root_ / "a.stoe";
    // Cuts the generated file down to its first 70 bytes, too few for its pixels. The kind is
    // still recognised from the beginning of the file, so the failure comes from the loader, which
    // leaves its name in the protocol.
    kvtest::WriteFileBytes(stoe, fixtures::StoeFile(4, 4, 0, "").substr(0, 70));
    bool ok = true;
    Open(stoe, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(FirstCode(boxes_), "11876");
    EXPECT_NE(Protocol().find("LoadStoeImage"), std::string::npos);
}

// The file does not exist, so the opening fails early. Its entry in the list of fetched files
// still has to be emptied. The path is put into slot 3 and not the first one, so an opening that
// looked only at the first slot would fail the test.
TEST_F(OpenDocumentTest, ArchiveFetchEntryIsEmptiedAlsoOnFailure) {
    const std::string missing = root_ / "gone.png";
    std::snprintf(context::ArchiveRequestList.fetchedPath[3], sizeof context::ArchiveRequestList.fetchedPath[3], "%s",
                  missing.c_str());
    bool ok = true;
    Open(missing, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(context::ArchiveRequestList.fetchedPath[3][0], '\0');
}

// Checks two refusals against a table that already holds three documents: a text file turned down
// by the user, and a picture for which the table has no room. Neither may change the entries of
// the others.
TEST_F(OpenDocumentTest, FullTableRefusesAndARefusalLeavesTheTableAsItWas) {
    const std::string png = Save("a.png", 4, 4, 8);
    CKolvan32Doc others[3];
    for (CKolvan32Doc& d : others) shell::OpenDocumentTable.Append(&d, 2);
    // A copy of the whole table, taken so that the entries can be compared after the refusal and
    // not just their number.
    const shell::DocumentTable before = shell::OpenDocumentTable;
    const std::string text = root_ / "t.txt";
    kvtest::WriteFileBytes(text, "a text file, not an image\n");
    boxes_.Answer({platform::IDNO});
    bool ok = true;
    Open(text, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(shell::OpenDocumentTable.count, 3);
    // Runs to index 3, one past the three documents. That is the slot the refused document would
    // have used, so a pointer left there is noticed even though count is back at 3.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shell::OpenDocumentTable.docs[i], before.docs[i]) << i;
        EXPECT_EQ(shell::OpenDocumentTable.kinds[i], before.kinds[i]) << i;
    }
    boxes_.Clear();
    // With capacity equal to the count there is no free place left. The picture itself could be
    // opened, so the code 11629 comes from the full table alone.
    shell::OpenDocumentTable.capacity = 3;
    Open(png, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(FirstCode(boxes_), "11629");
    EXPECT_EQ(shell::OpenDocumentTable.count, 3);
    // The table points at documents on this test's stack. It is emptied while they are still
    // alive, so it holds no dangling pointers once they are destroyed at the end of the test.
    shell::OpenDocumentTable.Clear();
}

// Normal and set-aside mode empty the surname, the X-ray mode keeps it, and the hospital id
// survives in all three. The context is filled again for each row, because the opening in the row
// before has already emptied part of it.
TEST_F(OpenDocumentTest, OpeningEmptiesThePatientFieldsByOperatingMode) {
    const std::string png = Save("a.png", 4, 4, 8);
    for (int mode : {shell::kModeNormal, shell::kModeSetAside, shell::kModeXray}) {
        SCOPED_TRACE(mode);
        context::ResetPatientContext();
        std::snprintf(context::PatientContext.surname, sizeof context::PatientContext.surname, "Muster");
        std::snprintf(context::PatientContext.hospitalId, sizeof context::PatientContext.hospitalId, "K1");
        shell::OperatingMode = mode;
        bool ok = false;
        Open(png, &ok);
        EXPECT_STREQ(context::PatientContext.surname, mode == shell::kModeXray ? "Muster" : "");
        EXPECT_STREQ(context::PatientContext.hospitalId, "K1");
    }
    shell::OperatingMode = shell::kModeNormal;
    context::ResetPatientContext();
}

}  // namespace

namespace {

// A 16-bit grey CT image of 8 x 8 pixels.
bool WriteCtImage(const std::string& path) {
    // Builds the data set in memory and saves it with a meta header in explicit little endian. The
    // result of the saving is returned rather than asserted, since ASSERT cannot be used in a
    // function with a return value; callers wrap the call in ASSERT_TRUE.
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
    ds->putAndInsertString(DCM_Modality, "CT");
    // The checks of the raw values further down rely on pixel i holding 60 times i, so the last
    // one, index 63, holds 3780. The pinned outcome of the DICOM row names that same 3780 as its
    // largest value.
    fixtures::PutGreyImage8x8(ds, 12);
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// The same file is opened twice. Without controlled operation it becomes a normal document. With
// it the opening reports false, yet not as an error: one command is posted, the pending flag is
// set and the path waits in the first place of OpenFileList.
TEST_F(OpenDocumentTest, UnderControlledOperationACtImageIsHandedOverOnce) {
    const std::string path = root_ / "ct.dcm";
    ASSERT_TRUE(WriteCtImage(path));
    for (int controlled : {0, 1}) {
        SCOPED_TRACE(controlled);
        posted.clear();
        shell::ControlledOperation = controlled;
        opening::HandOverPending = 0;
        bool ok = false;
        auto doc = Open(path, &ok);
        EXPECT_EQ(ok, controlled == 0);
        // Comparing the whole vector demands exactly one command, or none at all without
        // controlled operation.
        EXPECT_EQ(posted, controlled ? std::vector<unsigned>{33112} : std::vector<unsigned>{});
        EXPECT_EQ(opening::HandOverPending, controlled);
        if (controlled) {
            // The path is expected with backslashes throughout, so the slashes of the path used by
            // the test are turned round before the comparison.
            std::string expected = path;
            for (char& c : expected)
                if (c == '/') c = '\\';
            EXPECT_STREQ(shell::OpenFileList[0], expected.c_str());
        }
        doc.reset();
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    }
    shell::ControlledOperation = 0;
}

}  // namespace

namespace {

// Destroying a series document removes its folder below tomoin. The name of that folder comes from
// the record, so the test also tries names that lead elsewhere: ".." would mean the folder above
// the inbox, and an empty name the inbox itself. Both contain keep.dcm, which has to survive each
// row.
TEST_F(OpenDocumentTest, ASeriesDocumentRemovesOnlyItsOwnWorkFolder) {
    const std::string tomoin = root_ / "tomoin";
    platform::CreateFolder(tomoin);
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {{"s1", true}, {"..", false}, {"", false}};
    platform::CreateFolder(root_ / "tomoin/s1");
    kvtest::WriteFileBytes(root_ / "tomoin/s1/a.dcm", "x");
    // Marks the file as held by the program before the folder is removed. The second file is
    // marked as well, so being held alone must not be enough to delete it: it lies directly in the
    // inbox and not in the folder of the series.
    document::NoteInboxFileHeld(root_ / "tomoin/s1/a.dcm");  // unpacked from its collection
    kvtest::WriteFileBytes(root_ / "tomoin/keep.dcm", "x");
    document::NoteInboxFileHeld(root_ / "tomoin/keep.dcm");  // held, yet no member of it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = std::make_unique<CKolvan32Doc>();
        // The record is filled by hand instead of opening a series: the series flag, a displayed
        // image and the folder name are what this test gives the destructor to work with.
        doc->record.seriesDocument = 1;
        ASSERT_EQ(imaging::CreateImage(2, 2, 8, &doc->record.displayImage), 0);
        std::snprintf(doc->record.workSubFolder, sizeof doc->record.workSubFolder, "%s", c.name);
        // The removal happens in the destructor, so this line is the step under test.
        doc.reset();
        EXPECT_TRUE(platform::FileExists(root_ / "tomoin/keep.dcm"));
    }
    EXPECT_FALSE(std::filesystem::exists(root_ / "tomoin/s1"));
    // The notes about held files are global and would otherwise still name files of this test's
    // folder in the tests that follow.
    document::ForgetHeldInboxFiles();
}

}  // namespace

namespace {

// The last title given to the main window. It is at namespace scope so that the function bound as
// display sink needs no capture, and it is cleared per row, so an empty text means that no title
// was set.
std::string shownMainTitle;

// Modes 12 and 15 must not show a box even for files that fail: the text would otherwise bring up
// its question and the cut STOE file its error code. When the opening succeeds, the title of the
// main window is built from the saved patient, or it is the program name alone under controlled
// operation.
TEST_F(OpenDocumentTest, QuietModesShowNoLoaderBoxAndSetTheMainTitle) {
    const std::string png = Save("q.png", 6, 4, 8);
    const std::string text = root_ / "q.txt";
    kvtest::WriteFileBytes(text, "no image here, only a line of text long enough to be read as data\n");
    const std::string stoe = root_ / "q.stoe";
    kvtest::WriteFileBytes(stoe, fixtures::StoeFile(4, 4, 0, "").substr(0, 70));  // shorter than its pixels
    document::BindDisplaySink({nullptr, [](const char* t) { shownMainTitle = t; }});
    // Shows up as the ":3" at the end of the expected titles.
    shell::SeriesImageCount = 3;
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
    struct Case {
        const char* name;
        int mode;
        std::string path;
        const char* academicTitle;
        int controlled;
        bool ok;
        const char* title;
    } cases[] = {
        {"mode 12, text", 12, text, "", 0, false, ""},
        {"mode 15, STOE", 15, stoe, "", 0, false, ""},
        {"mode 12 with academic title", 12, png, "Dr.", 0, true, "M Dr. Muster, Hans, 01.02.1960  -  Thorax :3"},
        {"mode 15 without", 15, png, "", 0, true, "M Muster, Hans, 01.02.1960  -  Thorax :3"},
        {"mode 12 controlled", 12, png, "Dr.", 1, true, "KOLVANTO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.Clear();
        shownMainTitle.clear();
        context::ResetPatientContext();
        kvtest::SetPatient({.surname = "Muster",
                            .firstName = "Hans",
                            .birthDay = "01",
                            .birthMonth = "02",
                            .birthYear = "1960",
                            .order = "Thorax",
                            .title = c.academicTitle});
        // Saves Muster and then changes the current patient, so the two sets differ. If the
        // opening did not restore the saved one, both the title and the surname checked at the end
        // would read Changed. The order of these two calls is what makes the check meaningful.
        context::SavePatientContext();
        kvtest::SetPatient({.surname = "Changed"});
        std::snprintf(shell::TitlePrefix, sizeof shell::TitlePrefix, "M ");
        shell::OperatingMode = c.mode;
        shell::ControlledOperation = c.controlled;
        // Starts as the opposite of the expected result, so an opening that never set it would
        // fail the comparison.
        bool ok = !c.ok;
        auto doc = Open(c.path, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(Codes(boxes_), "");
        // A full title is put together from the prefix "M ", the academic title if there is one,
        // surname, first name, birth date, order and image count. Without an academic title its
        // blank goes too, so "M Muster" has a single blank. Files that fail leave the title
        // untouched.
        EXPECT_EQ(shownMainTitle, c.title);
        if (c.ok) {
            EXPECT_STREQ(context::PatientContext.surname, "Muster");  // the saved patient is back
        }
    }
    document::BindDisplaySink({});
    shell::TitlePrefix[0] = '\0';
    shell::OperatingMode = shell::kModeNormal;
    shell::ControlledOperation = 0;
    context::ResetPatientContext();
}

// The quiet modes' title names the patient and the order as the RIS sent them.
TEST_F(OpenDocumentTest, QuietModesTitleTheMainWindowWithTheTextsAsSent) {
    const std::string png = Save("s.png", 6, 4, 8);
    // Static, so that the function below can use it without a capture and it still exists for as
    // long as the sink may be bound.
    static std::string shownUtf8;
    document::DisplaySink sink;
    // Only the UTF-8 member is set. The title has to arrive here in the form the names were sent,
    // and the comparison is made on the bytes of that text.
    sink.setMainWindowTitleUtf8 = [](const std::string& t) { shownUtf8 = t; };
    document::BindDisplaySink(sink);
    shell::SeriesImageCount = 3;
    shell::OperatingMode = 12;
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        shownUtf8.clear();
        context::ResetPatientContext();
        kvtest::SetSentPatient(n, {.birthDay = "01", .birthMonth = "02", .birthYear = "1960"}, true);
        context::SavePatientContext();
        bool ok = false;
        auto doc = Open(png, &ok);
        EXPECT_TRUE(ok);
        // The expected text has neither a prefix nor an academic title, as this test sets none.
        // Otherwise it has the same layout as in the test before: surname, first name, date, order
        // and count.
        EXPECT_EQ(shownUtf8, std::string(n.surname) + ", " + n.firstName + ", 01.02.1960  -  " + n.order + " :3");
    }
    document::BindDisplaySink({});
    shell::OperatingMode = shell::kModeNormal;
    context::ResetPatientContext();
}

// The processing history stands in the suffix keys of the file. Replaying it sets the special
// filter mark and leaves the keys alone. With noautoload the keys stay but nothing is replayed. In
// mode 16 the history is dropped: FILTER0 reads as empty and PRAE as "0".
TEST_F(OpenDocumentTest, HistoryIsReplayedUnlessModeSixteenOrNoAutoload) {
    struct Case {
        const char* name;
        const char* key;  // where the history stands
        int operatingMode, noAutoload;
        int special;
        const char* filter0;
        const char* prae;
    } cases[] = {
        {"FILTER0 replayed", "FILTER0", 0, 0, 1, "#HSG", "3"},
        {"older FILTER replayed and kept as FILTER0", "FILTER", 0, 0, 1, "#HSG", "3"},
        {"noautoload", "FILTER0", 0, 1, 0, "#HSG", "3"},
        {"mode 16 drops the history", "FILTER0", 16, 0, 0, "", "0"},
    };
    const int savedNoAutoload = shell::Output.organFilterNoAutoload;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picture is saved again for each row, because a FILTER0 key left from the first row
        // would hide whether the second row's older FILTER key was carried over to the new name.
        const std::string path = Save("h.png", 20, 10, 8);
        AppendSuffix(path, {{c.key, "#HSG"}, {"PRAE", "3"}});
        shell::OperatingMode = c.operatingMode;
        shell::Output.organFilterNoAutoload = c.noAutoload;
        bool ok = false;
        auto doc = Open(path, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(doc->record.FilterMarks[kFilterSpecial], c.special);
        char value[64];
        kv::SuffixGet(doc->record.suffixList, "FILTER0", value, sizeof value);
        EXPECT_STREQ(value, c.filter0);
        kv::SuffixGet(doc->record.suffixList, "PRAE", value, sizeof value);
        EXPECT_STREQ(value, c.prae);
    }
    shell::Output.organFilterNoAutoload = savedNoAutoload;
    shell::OperatingMode = shell::kModeNormal;
}

// The image is 20 x 10 pixels, so the last valid column is 19 and the last valid row 9. The
// corners are stored as x and y in turn: (5, 2) stays, (5, 50) becomes (5, 9) and (70, 50) becomes
// (19, 9). The result counts as valid, so corners outside are pulled in and not rejected.
TEST_F(OpenDocumentTest, CollimationCornersAreClampedToTheImage) {
    const std::string path = Save("c.png", 20, 10, 8);
    AppendSuffix(path, {{"T-Quelle", "ROENTGEN"}, {"T-Geraet", "CR"}, {"ZEVO_X0", "5"}, {"ZEVO_Y0", "2"},
                        {"ZEVO_X1", "5"}, {"ZEVO_Y1", "50"}, {"ZEVO_X2", "70"}, {"ZEVO_Y2", "50"}});
    bool ok = false;
    auto doc = Open(path, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(doc->record.collimationValid, 1);
    const std::vector<int> corners(doc->record.collimation, doc->record.collimation + kCollimationValues);
    EXPECT_EQ(corners, (std::vector<int>{5, 2, 5, 9, 19, 9}));
}

TEST_F(OpenDocumentTest, ARefusedDocumentLeavesTheTableAsItWasAtEveryPosition) {
    const std::string text = root_ / "r.txt";
    kvtest::WriteFileBytes(text, "not an image\n");
    shell::OpenDocumentTable.capacity = 5;
    // The refused document enters at the first, a middle and the last place of the table.
    for (int others : {0, 2, 4}) {
        SCOPED_TRACE(others);
        shell::OpenDocumentTable.Clear();
        shell::OpenDocumentTable.capacity = 5;
        std::vector<std::unique_ptr<CKolvan32Doc>> open;
        for (int i = 0; i < others; ++i) {
            open.push_back(std::make_unique<CKolvan32Doc>());
            // The kinds count up from 1, so an entry whose pointer and kind got out of step would
            // be noticed.
            shell::OpenDocumentTable.Append(open.back().get(), i + 1);
        }
        const shell::DocumentTable before = shell::OpenDocumentTable;
        boxes_.Answer({platform::IDNO});
        bool ok = true;
        Open(text, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(shell::OpenDocumentTable.count, before.count);
        // Compares all five slots and not just those in use, so a pointer to the destroyed
        // document left behind the last entry is found too.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(shell::OpenDocumentTable.docs[i], before.docs[i]) << i;
            EXPECT_EQ(shell::OpenDocumentTable.kinds[i], before.kinds[i]) << i;
        }
        // Emptied before the vector goes out of scope, since the entries point at the documents it
        // owns.
        shell::OpenDocumentTable.Clear();
    }
}

TEST_F(OpenDocumentTest, MissingWorkBlocksRefuseWithTheirCodes) {
    const std::string png = Save("w.png", 4, 4, 8);
    struct Case {
        // Takes one prepared block away from a new document. The functions free the memory and
        // also set the pointer to null: the opening finds the block absent by that, and the
        // destructor, which still runs on this document, does not release it a second time.
        const char* code;
        void (*remove)(CKolvan32Doc&);
    } cases[] = {
        {"11717", [](CKolvan32Doc& d) { d.suffixListReady = 0; }},
        {"11718", [](CKolvan32Doc& d) { std::free(d.record.documentedMeasurements); d.record.documentedMeasurements = nullptr; }},
        {"11719", [](CKolvan32Doc& d) { std::free(d.record.imageNames); d.record.imageNames = nullptr; }},
        {"11720", [](CKolvan32Doc& d) { std::free(d.record.sliceGeometry); d.record.sliceGeometry = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        boxes_.Clear();
        auto doc = std::make_unique<CKolvan32Doc>();
        c.remove(*doc);
        // Called directly and not through Open, which would destroy the refused document at once.
        // Only this way can the next line see that the table is empty while the document still
        // exists, so that it was never entered.
        EXPECT_FALSE(doc->OnOpenDocument(png.c_str()));
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);  // refused before it enters the table
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(Codes(boxes_), c.code);
        EXPECT_EQ(boxes_.Boxes().front().caption, "ERROR");
        doc.reset();
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    }
}

// The first two rows meet the conditions of a hand-over, once with the modality in small letters.
// The others differ from the CT row in a single value, so a row that fails names the condition
// that is broken.
TEST_F(OpenDocumentTest, HandOverOfTomographyImagesFollowsItsConditions) {
    const std::string png = Save("t.png", 4, 4, 8);
    struct Case {
        const char* name;
        const char* modality;
        int seriesDocument, seriesHandOver, pending, plane16;
        bool posted;
    } cases[] = {
        {"CT image", "CT", 0, 0, 0, 1, true},
        {"MR image", "mr", 0, 0, 0, 1, true},
        {"series document", "CT", 1, 0, 0, 1, false},
        {"series hand-over value", "CT", 0, 1, 0, 1, false},
        {"hand-over pending", "CT", 0, 0, 1, 1, false},
        {"no plane", "CT", 0, 0, 0, 0, false},
        {"other modality", "US", 0, 0, 0, 1, false},
    };
    shell::ControlledOperation = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        shell::OpenMode = shell::kOpenModeFilePage;  // only the common tail runs, on the record as prepared here
        // Set per row, since a row that hands over leaves the flag set and would suppress the
        // hand-over in the next one.
        opening::HandOverPending = c.pending;
        // The record is filled before the opening, which works here because this open mode loads
        // no file of its own and so leaves the prepared fields in place.
        auto doc = std::make_unique<CKolvan32Doc>();
        std::snprintf(doc->record.modality, sizeof doc->record.modality, "%s", c.modality);
        doc->record.seriesDocument = c.seriesDocument;
        doc->record.seriesHandOver = c.seriesHandOver;
        doc->record.has16BitPlane = c.plane16;
        // Handed over is no failure, though no document is left either.
        EXPECT_EQ(doc->OpenDocument(png.c_str()),
                  c.posted ? CKolvan32Doc::OpenResult::kHandled : CKolvan32Doc::OpenResult::kOpened);
        EXPECT_EQ(posted, c.posted ? std::vector<unsigned>{33112} : std::vector<unsigned>{});
        doc.reset();
        // Holds for both results: a document that stayed open leaves the table when it is
        // destroyed, and one that was handed over must not have left an entry.
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    }
    shell::ControlledOperation = 0;
    shell::OpenMode = shell::kOpenModeByFileKind;
    opening::HandOverPending = 0;
}

// A raw page whose shown image cannot be rendered is no opened document: the opening fails with
// its message (only the protocol in a quiet mode), and destroying the refused document leaves the
// table as it was.
TEST_F(OpenDocumentTest, ARawPageThatCannotBeRenderedFailsTheOpening) {
    const std::string png = Save("r.png", 4, 4, 8);
    struct Case {
        int operatingMode;
        const char* boxCodes;
    } cases[] = {{0, "11983"}, {12, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operatingMode);
        boxes_.Clear();
        // Both rows expect the same code in the protocol. Without this removal the line from the
        // first row would satisfy the quiet mode, which is the one where the protocol is the only
        // trace of the failure.
        std::filesystem::remove(root_ / "proto/kolvanto.pro");
        shell::OperatingMode = c.operatingMode;
        shell::OpenMode = shell::kOpenModeFilePage;  // only the common tail runs, on the record as prepared here
        auto doc = std::make_unique<CKolvan32Doc>();
        ImageRecord& r = doc->record;
        // The render maps into an 8-bit shown image; this one has 24 bits.
        ASSERT_EQ(imaging::CreateImage(4, 4, 24, &r.displayImage), 0);
        // Sixteen values for the 4 x 4 image. The buffer is left to the document and not freed by
        // this test. Having raw values is what makes the opening render at all, and the 24-bit
        // image then makes that render fail.
        r.rawBuffer = static_cast<std::uint16_t*>(std::calloc(16, sizeof(std::uint16_t)));
        r.windowMaximum = 100;
        EXPECT_EQ(doc->OpenDocument(png.c_str()), CKolvan32Doc::OpenResult::kFailed);
        EXPECT_EQ(Codes(boxes_), c.boxCodes);
        EXPECT_NE(Protocol().find("11983"), std::string::npos);
        doc.reset();
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    }
    shell::OperatingMode = 0;
    shell::OpenMode = shell::kOpenModeByFileKind;
}

// A gzip file typed by its inflated head: a DICOM file whose preamble begins like a TIFF without
// being one opens as DICOM; content that neither the imaging library nor a loader reads is
// refused with a message, never opened as an empty document.
TEST_F(OpenDocumentTest, AGzipDicomWithATiffLikePreambleOpensAsDicomAndAnUnreadableGzipTiffFailsVisibly) {
    const std::string plain = root_ / "dual.dcm";
    ASSERT_TRUE(WriteCtImage(plain));
    std::string dual = kvtest::ReadFileBytes(plain);
    // Writes the start of a little-endian TIFF over the first 8 bytes of the preamble: "II", the
    // number 42 in two bytes, which is the asterisk and a zero, and the offset 8 of the first
    // directory. The length has to be given, because the text contains zero bytes and would
    // otherwise end at the first one. The size of the file stays the same.
    dual.replace(0, 8, std::string("II*\0\x08\0\0\0", 8));
    const std::string dualGz = root_ / "dual.gz", junkGz = root_ / "junk.gz";
    kvtest::WriteFileBytes(dualGz, fixtures::Gzip(dual));
    // The zero byte is added as a string of its own, since inside the literal it would end the
    // text. What follows is noise, so the head promises a TIFF that cannot be read.
    kvtest::WriteFileBytes(junkGz, fixtures::Gzip("II*" + std::string(1, '\0') + fixtures::Noise(300)));

    boxes_.Clear();
    bool ok = false;
    auto doc = Open(dualGz, &ok);
    ASSERT_TRUE(ok) << Codes(boxes_);
    EXPECT_EQ(Codes(boxes_), "");
    ASSERT_EQ(doc->record.has16BitPlane, 1);
    EXPECT_EQ(doc->record.width, 8);
    // Index 9 is the second pixel of the second row in an image 8 pixels wide, and its value is 9
    // * 60 = 540. A first row that was shifted or a wrong row length would show here.
    EXPECT_EQ(doc->record.rawBuffer[9], 9 * 60);
    EXPECT_TRUE(imaging::IsValidImage(doc->record.displayImage));
    // Destroyed before the next opening, so the final check of the table concerns only the refused
    // file.
    doc.reset();

    boxes_.Clear();
    doc = Open(junkGz, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Codes(boxes_), "11180");
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
}

// A DICOM file whose preamble is a whole TIFF header (a DICOM/TIFF dual file), made by DCMTK
// with a patient. The kinds are told in a fixed order in which a file that libtiff opens, or whose
// inflated head begins like a little-endian TIFF, is a TIFF before it is tried as DICOM: plain
// and gzip-compressed it opens as the 16-bit TIFF its header describes, with the same pixels.
// Opens the file without a box as the image fixtures::PutGreyImage8x8 writes: its values in the
// raw values or, without them, in the imaging library's image; and the patient given.
void OpenDocumentTest::ExpectOpensAsGreyImage8x8(const std::string& path, bool rawValues, const char* surname,
                                                 const char* firstName) {
    // A member of the fixture because it uses Open and the recorder. Its ASSERTs leave only this
    // function, so a loop that calls it goes on with its next case.
    boxes_.Clear();
    bool ok = false;
    auto doc = Open(path, &ok);
    ASSERT_TRUE(ok) << Codes(boxes_);
    EXPECT_EQ(Codes(boxes_), "");
    const ImageRecord& r = doc->record;
    ASSERT_EQ(r.width, 8);
    ASSERT_EQ(r.height, 8);
    if (rawValues) {
        ASSERT_NE(r.rawBuffer, nullptr);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(r.rawBuffer[i], i * 60) << i;
    } else {
        imaging::ImageBits bits;
        ASSERT_EQ(imaging::GetImageBits(r.displayImage, &bits), imaging::kOk);
        // Checked before the pixels are read, because the loop takes two bytes per pixel and would
        // run past the row of an 8-bit image.
        ASSERT_EQ(bits.bitsPerPixel, 16);
        for (int i = 0; i < 64; ++i) {
            std::uint16_t v = 0;
            // Pixel i stands in row i / 8 at byte 2 * (i % 8): i = 10 is row 1, byte 4, and has to
            // read 600. Copying the two bytes avoids a 16-bit access through a byte pointer, which
            // might not be aligned.
            std::memcpy(&v, bits.Row(i / 8) + 2 * (i % 8), 2);
            ASSERT_EQ(v, i * 60) << i;
        }
    }
    EXPECT_STREQ(r.surname, surname);
    if (firstName) {
        EXPECT_STREQ(r.firstName, firstName);
    }
}

TEST_F(OpenDocumentTest, ADualDicomTiffFileOpensAsATiffPlainAndCompressed) {
    const std::string written = root_ / "written.dcm";
    {
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
        ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.77");
        ds->putAndInsertString(DCM_Modality, "OT");
        // The data set carries a patient so that the way the file was read can be told from the
        // record: opened as DICOM it would yield a name, opened as a TIFF it leaves the name
        // fields empty, as the cases below expect.
        ds->putAndInsertString(DCM_PatientName, "Dual^Doris");
        ds->putAndInsertString(DCM_PatientBirthDate, "19750305");
        ds->putAndInsertString(DCM_PatientID, "P4711");
        fixtures::PutGreyImage8x8(ds, 16);
        ASSERT_TRUE(file.saveFile(written.c_str(), EXS_LittleEndianExplicit).good());
    }
    const std::string dual = fixtures::DualDicomTiff(kvtest::ReadFileBytes(written), 8, 8);
    ASSERT_FALSE(dual.empty());
    const std::string plain = root_ / "dual.dcm", packed = root_ / "dual.gz";
    kvtest::WriteFileBytes(plain, dual);
    kvtest::WriteFileBytes(packed, fixtures::Gzip(dual));
    DcmFileFormat check;
    // Makes sure that the file is a real dual file. If DCMTK could not read it, opening it as a
    // TIFF would prove nothing about the order in which the kinds are tried.
    ASSERT_TRUE(check.loadFile(plain.c_str()).good());  // still DICOM to DCMTK

    struct Case {
        const char* name;
        std::string path;
        document::ImageFileType kind;
        const char* surname;
        const char* firstName;
    } cases[] = {
        {"gzip", packed, document::kFileTypeGzipTiff, "", ""},
        {"plain", plain, document::kFileTypeTiff16, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(document::DetectImageFileType(c.path.c_str()), c.kind);
        // The pixels are the same in both cases but lie in different places: the plain 16-bit TIFF
        // fills the raw values, while the compressed one is left to the imaging library and is
        // compared in its image.
        ExpectOpensAsGreyImage8x8(c.path, c.kind == document::kFileTypeTiff16, c.surname, c.firstName);
    }
}

// Shapes DCMTK reads as images open as DICOM with their pixels and patient: a DICOM file
// without its preamble and a data set without meta header whose first group is not 0008.
TEST_F(OpenDocumentTest, EveryShapeDcmtkReadsAsAnImageOpens) {
    const std::string written = root_ / "written.dcm";
    ASSERT_TRUE(WriteCtImage(written));
    const std::string part10 = kvtest::ReadFileBytes(written);
    DcmFileFormat bare;
    DcmDataset* ds = bare.getDataset();
    ds->putAndInsertString(DCM_PatientName, "Bare^Bert");
    fixtures::PutGreyImage8x8(ds, 12);
    const std::string bareImplicit = root_ / "bare.img", prefixless = root_ / "prefixless.dcm";
    // Saves the data set alone, without preamble or meta header. Elements are written in the order
    // of their tags, so the patient name of group 0010 comes first.
    ASSERT_TRUE(ds->saveFile(bareImplicit.c_str(), EXS_LittleEndianImplicit).good());
    // Drops 132 bytes, the 128 of the preamble and the 4 of the DICM prefix, so the file starts
    // directly with its meta header.
    kvtest::WriteFileBytes(prefixless, part10.substr(132));

    struct Case {
        const char* name;
        std::string path;
        const char* surname;
    } cases[] = {
        {"data set beginning with group 0010", bareImplicit, "Bare"},
        {"meta header without its preamble", prefixless, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(document::DetectImageFileType(c.path.c_str()), document::kFileTypeDicom);
        ExpectOpensAsGreyImage8x8(c.path, true, c.surname);
    }
}

// What an opening leaves in the record, as one line per field group: the image kind's reader,
// the pages, the windows, the shown image's bytes and the raw values (as checksums), the
// suffix keys and the boxes shown.
std::uint64_t Fnv(const void* data, std::size_t size, std::uint64_t h = 1469598103934665603ull) {
    // Mixes in byte by byte, xor first and then the multiplication modulo 2 to the 64th. Passing
    // an earlier result as h continues it, so summing an image row by row gives the same value as
    // one run over joined rows. The start value and the factor are built into the pinned sums
    // below; changing either changes those sums.
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

std::string Hex(std::uint64_t v) {
    // Always sixteen digits with leading zeros, as in the pinned 02150a7b221c997f, so 17
    // characters are needed with the end mark. The cast fits the format, because uint64_t is a
    // different type on some platforms.
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::string ShownImageSum(imaging::ImageHandle image) {
    imaging::ImageBits bits;
    // An invalid handle or unreadable pixels give "none", so a shown image that is absent appears
    // as a difference in the compared text and not as a crash.
    if (!imaging::IsValidImage(image) || imaging::GetImageBits(image, &bits) != imaging::kOk) return "none";
    std::uint64_t h = Fnv(nullptr, 0);
    // Only the bytes that hold pixels: 16 pixels of 24 bits make 48. Padding at the end of a row
    // is left out, so its content cannot disturb the sum.
    const std::size_t rowBytes = static_cast<std::size_t>(bits.width) * static_cast<std::size_t>(bits.bitsPerPixel) / 8;
    for (int y = 0; y < bits.height; ++y) h = Fnv(bits.Row(y), rowBytes, h);
    return std::to_string(bits.width) + "x" + std::to_string(bits.height) + "x" + std::to_string(bits.bitsPerPixel) +
           ":" + Hex(h);
}

std::string OpeningOutcome(const ImageRecord& r) {
    std::string o;
    // Pairs of numbers are packed into one figure by the callers. Sizes use a factor of 100000, so
    // 37 x 5 reads 3700005, and a raw size of -1 by -1 reads -100001. Windows use 1000000, so 700
    // to 3100 reads 700003100. The LL in the factors matters: 65535 * 1000000 does not fit into 32
    // bits.
    auto add = [&](const char* name, long long v) { o += std::string(name) + "=" + std::to_string(v) + " "; };
    add("pages", r.pageCount);
    add("page", r.currentPage);
    o += std::string("annotation=") + r.pageAnnotation + " ";
    add("dataLength", r.dataLength);
    // Tells whether the record still holds the file's bytes: their number, or -1 without a buffer.
    // That differs from dataLength, as the 16-bit TIFF shows with a length of 154 and -1 here.
    add("fileData", r.fileData ? r.fileDataSize : -1);
    add("largest", r.largestPageWidth * 100000LL + r.largestPageHeight);
    add("largestBits", r.largestBitsPerPixel);
    add("uniform", r.uniformPages);
    add("size", r.width * 100000LL + r.height);
    add("bits", r.bitsPerPixel);
    add("raw", r.rawWidth * 100000LL + r.rawHeight);
    // One decimal place per flag: 1100 means RRAW and X-ray, 10 a 16-bit plane and 10000 a TIFF.
    // This reads well only as long as the flags are 0 or 1.
    add("flags", r.tiff * 10000 + r.rraw * 1000 + r.xray * 100 + r.has16BitPlane * 10 + r.has8BitPlane);
    add("keysRead", r.keysRead);
    add("grey", r.greyFlag);
    o += "\n";
    add("window", r.windowMinimum * 1000000LL + r.windowMaximum);
    add("centre", r.windowCentre * 1000000LL + r.windowWidth);
    add("saved", r.savedWindowMinimum * 1000000LL + r.savedWindowMaximum);
    add("replay", r.replayWindowCentre * 1000000LL + r.replayWindowWidth);
    add("values", r.smallestPixelValue * 1000000LL + r.largestPixelValue);
    add("changed", r.displayChanged);
    add("mask", r.maskApplied);
    o += "\nshown=" + ShownImageSum(r.displayImage);
    // Two bytes per raw value, counted with the size now shown and not with rawWidth. A record
    // without a size has negative fields, which are raised to 0 so that the conversion to an
    // unsigned size does not turn them into a huge length.
    const std::size_t rawBytes = static_cast<std::size_t>(std::max(r.width, 0)) * std::max(r.height, 0) * 2;
    o += " rawSum=" + (r.rawBuffer ? Hex(Fnv(r.rawBuffer, rawBytes)) : std::string("none"));
    o += " histogram=" + (r.histogram ? Hex(Fnv(r.histogram, sizeof(std::uint32_t) * kDisplayTableEntries)) : std::string("none"));
    o += " palette=" + Hex(Fnv(r.loadedPalette, sizeof r.loadedPalette));
    o += "\nkeys=";
    for (int i = 0; r.suffixList && i < r.suffixList->count; ++i) {
        const auto* e = static_cast<const kv::SuffixEntry*>(r.suffixList->items[i]);
        // Takes the value by its stored length and not up to a zero byte, and a null key or value
        // becomes an empty text, which std::string could not be built from.
        o += std::string(e->key ? e->key : "") + ":" + std::string(e->value ? e->value : "", e->value ? e->valueLength : 0) + ";";
    }
    return o;
}

// A header of 64 bytes followed by 16-bit values, low byte first. The width stands at byte 60 and
// the height at byte 62. A 37 x 5 image is therefore 64 + 370 = 434 bytes long. The same seed
// gives the same pixels, without which no checksum could be pinned.
std::string RrawBytes(int width, int height, std::uint32_t seed) {
    std::string b(64, '\0');
    b[0] = static_cast<char>(0xF5);
    b[1] = 0x05;
    std::memcpy(&b[2], "RRAW", 4);
    fixtures::PutU16LE(b, 52, 0);
    fixtures::PutU16LE(b, 54, 4095);
    fixtures::PutU16LE(b, 60, static_cast<unsigned>(width));
    fixtures::PutU16LE(b, 62, static_cast<unsigned>(height));
    for (int i = 0; i < width * height; ++i) {
        // Relies on unsigned 32-bit arithmetic wrapping around, which gives the same sequence on
        // every platform. The value taken from it lies between 500 and 3499, so the smallest and
        // largest values in the pinned texts, such as 510 and 3487, fall inside that range.
        seed = seed * 1664525u + 1013904223u;
        const unsigned v = (seed >> 12) % 3000 + 500;
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>(v >> 8));
    }
    return b;
}

// The outcome of opening each kind, pinned: readers that read a file once, or render its shown
// image once, must leave exactly this in the record.
TEST_F(OpenDocumentTest, EachKindLeavesItsPinnedOutcome) {
    auto write = [&](const char* name, const std::string& bytes) {
        const std::string path = root_ / name;
        kvtest::WriteFileBytes(path, bytes);
        return path;
    };
    auto keyed = [&](const std::string& path, std::vector<std::pair<const char*, const char*>> keys) {
        AppendSuffix(path, keys);
        return path;
    };
    const std::vector<std::pair<const char*, const char*>> rrawKeys = {
        {"T-Quelle", "ROENTGEN"}, {"T-Geraet", "CR"}, {"R-Min0", "700"}, {"R-Max0", "3100"}, {"WM000", "first"}};
    // The file name matters here: the outcome contains T-BTime:1234567826, which is the first
    // eight characters and the two after the ninth. The name fieldgz.rraw, also twelve characters
    // long, gives fieldgz.ra by the same rule. The shorter RRAW names leave no such key, so
    // renaming a file changes its expected text.
    const std::string rraw = keyed(write("12345678.26r", RrawBytes(37, 5, 7)), rrawKeys);
    const std::string rrawOneRow = keyed(write("one.rraw", RrawBytes(33, 1, 8)), rrawKeys);
    // The upper limit of 65535 lies far above the image's values. The expected outcome brings it
    // down to 4095, in the window as well as in the R-Max0 key.
    const std::string rrawWide = keyed(write("wide.rraw", RrawBytes(40, 30, 9)), {{"R-Min0", "0"}, {"R-Max0", "65535"}});
    // Compresses the file together with its suffix block, so the keys only appear once it is
    // inflated. The next file has the block behind the compressed data instead. Both have to end
    // with the same pixels, window and keys.
    const std::string rrawGz = write("gz.rraw", fixtures::Gzip(kvtest::ReadFileBytes(rraw)));
    const std::string rrawGzBehind = keyed(write("gzb.rraw", fixtures::Gzip(RrawBytes(37, 5, 7))), rrawKeys);
    // The field runs from (3, 4) to column 30 and row 25. With the shutter active the shown image
    // is 30 - 3 = 27 by 25 - 4 = 21 pixels, while the raw size stays 40 x 30. Without the shutter
    // the same file shows the whole image.
    const std::string rrawField = keyed(write("field.rraw", RrawBytes(40, 30, 10)),
                                        {{"ZEVO_X0", "3"}, {"ZEVO_Y0", "4"}, {"ZEVO_X1", "30"}, {"ZEVO_Y1", "4"},
                                         {"ZEVO_X2", "3"}, {"ZEVO_Y2", "25"}, {"R-Min0", "600"}, {"R-Max0", "3000"},
                                         {"T-Quelle", "ROENTGEN"}, {"T-Geraet", "CR"}});
    const std::string rrawFieldGz = write("fieldgz.rraw", fixtures::Gzip(kvtest::ReadFileBytes(rrawField)));
    // The right edge of the field is 40 in an image 40 pixels wide. The expected outcome shows the
    // whole image although the shutter is active, so a field beyond the image is ignored and not
    // cut to fit.
    const std::string rrawBeyond = keyed(write("beyond.rraw", RrawBytes(40, 30, 11)),
                                         {{"ZEVO_X0", "3"}, {"ZEVO_Y0", "4"}, {"ZEVO_X1", "40"}, {"ZEVO_Y1", "4"},
                                          {"ZEVO_X2", "3"}, {"ZEVO_Y2", "25"}, {"T-Quelle", "ROENTGEN"}, {"T-Geraet", "CR"}});
    // 200 of the 434 bytes that a 37 x 5 image needs, so the header is whole and the pixels are
    // not. The next file has no image data at all, only the suffix block, and is refused with
    // another code.
    const std::string rrawShort = write("short.rraw", RrawBytes(37, 5, 7).substr(0, 200));
    const std::string rrawOnlyBlock = keyed(write("block.rraw", ""), rrawKeys);
    const std::string stoeBytes = fixtures::StoeFile(9, 7, 3, std::string(3, '\0'));
    const std::string stoe = write("a.stoe", stoeBytes), stoeGz = write("b.stoe", fixtures::Gzip(stoeBytes));
    const std::string dicom = root_ / "ct.dcm";
    ASSERT_TRUE(WriteCtImage(dicom));
    const std::string dicomGz = write("ct.gz", fixtures::Gzip(kvtest::ReadFileBytes(dicom)));
    const std::string dicomKeyed = keyed(write("ctk.dcm", kvtest::ReadFileBytes(dicom)), {{"R-Min0", "100"}, {"R-Max0", "2000"}});
    std::string dualBytes = kvtest::ReadFileBytes(dicom);
    dualBytes.replace(0, 8, std::string("II*\0\x08\0\0\0", 8));
    const std::string dual = write("dual.dcm", dualBytes);
    const std::string spool = write("a.00p", fixtures::SpoolFile("PRF", 20, 10, 8, fixtures::Noise(200)));
    const std::string png = keyed(Save("a.png", 20, 10, 8), {{"T-Quelle", "STILLVIDEO"}});
    const std::string bmp = Save("a.bmp", 16, 12, 24);
    const std::string jpg = Save("a.jpg", 16, 16, 8);
    const std::string tiff = Save("two.tif", 10, 10, 8, imaging::kSaveTiffAppend);
    Save("two.tif", 20, 30, 8, imaging::kSaveTiffAppend);
    const std::string tiff16 = write("grey16.tif", fixtures::TiffFile(false, 1, 16, 1, 1));
    const std::string text = write("notes.txt", "line one of the notes\nline two of the notes\n");

    struct Case {
        const char* name;
        std::string path;
        int lastFirst, shutter;
        // The first line holds the result and the codes of the boxes. A file that is refused has
        // only this line, since there is no record to describe; an opened one is followed by the
        // text from OpeningOutcome.
        const char* expected;
    } cases[] = {
        {"RRAW", rraw, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation=first dataLength=0 fileData=-1 largest=3700005 largestBits=8 uniform=1 size=3700005 bits=8 raw=3700005 flags=1100 keysRead=1 grey=1 \n"
             "window=700003100 centre=1900002400 saved=700003100 replay=1900002400 values=510003487 changed=1 mask=0 \n"
             "shown=37x5x8:8adea0e8e1b3fd42 rawSum=f08615fdab2a927a histogram=a910e5222b86e6d2 palette=27f9f5958b44c383\n"
             "keys=T-Quelle:ROENTGEN;T-Geraet:CR;R-Min0:700;R-Max0:3100;WM000:first;T-BTime:1234567826;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"RRAW last page first", rraw, 1, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation=first dataLength=0 fileData=-1 largest=3700005 largestBits=8 uniform=1 size=3700005 bits=8 raw=3700005 flags=1100 keysRead=1 grey=1 \n"
             "window=700003100 centre=1900002400 saved=700003100 replay=1900002400 values=510003487 changed=1 mask=0 \n"
             "shown=37x5x8:8adea0e8e1b3fd42 rawSum=f08615fdab2a927a histogram=a910e5222b86e6d2 palette=27f9f5958b44c383\n"
             "keys=T-Quelle:ROENTGEN;T-Geraet:CR;R-Min0:700;R-Max0:3100;WM000:first;T-BTime:1234567826;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"RRAW one row", rrawOneRow, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation=first dataLength=0 fileData=-1 largest=3300001 largestBits=8 uniform=1 size=3300001 bits=8 raw=3300001 flags=1100 keysRead=1 grey=1 \n"
             "window=700003100 centre=1900002400 saved=700003100 replay=1900002400 values=594003476 changed=1 mask=0 \n"
             "shown=33x1x8:bc21a22221de20b5 rawSum=84b2804ec1219c1c histogram=1deed15ebd04b112 palette=27f9f5958b44c383\n"
             "keys=T-Quelle:ROENTGEN;T-Geraet:CR;R-Min0:700;R-Max0:3100;WM000:first;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"RRAW whole range window", rrawWide, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=4000030 largestBits=8 uniform=1 size=4000030 bits=8 raw=4000030 flags=1100 keysRead=1 grey=1 \n"
             "window=4095 centre=2047004095 saved=4095 replay=2047004095 values=500003498 changed=1 mask=0 \n"
             "shown=40x30x8:547e750953d4da12 rawSum=d49ccf922033d31d histogram=b39966eb1db263f3 palette=27f9f5958b44c383\n"
             "keys=R-Min0:0;R-Max0:4095;T-Quelle:ROENTGEN;T-Geraet:CR;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"gzip RRAW", rrawGz, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation=first dataLength=0 fileData=-1 largest=3700005 largestBits=8 uniform=1 size=3700005 bits=8 raw=3700005 flags=1100 keysRead=1 grey=1 \n"
             "window=700003100 centre=1900002400 saved=700003100 replay=1900002400 values=510003487 changed=1 mask=0 \n"
             "shown=37x5x8:8adea0e8e1b3fd42 rawSum=f08615fdab2a927a histogram=a910e5222b86e6d2 palette=27f9f5958b44c383\n"
             "keys=T-Quelle:ROENTGEN;T-Geraet:CR;R-Min0:700;R-Max0:3100;WM000:first;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"gzip RRAW last page first", rrawGz, 1, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation=first dataLength=0 fileData=-1 largest=3700005 largestBits=8 uniform=1 size=3700005 bits=8 raw=3700005 flags=1100 keysRead=1 grey=1 \n"
             "window=700003100 centre=1900002400 saved=700003100 replay=1900002400 values=510003487 changed=1 mask=0 \n"
             "shown=37x5x8:8adea0e8e1b3fd42 rawSum=f08615fdab2a927a histogram=a910e5222b86e6d2 palette=27f9f5958b44c383\n"
             "keys=T-Quelle:ROENTGEN;T-Geraet:CR;R-Min0:700;R-Max0:3100;WM000:first;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"gzip RRAW, block behind", rrawGzBehind, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation=first dataLength=0 fileData=-1 largest=3700005 largestBits=8 uniform=1 size=3700005 bits=8 raw=3700005 flags=1100 keysRead=1 grey=1 \n"
             "window=700003100 centre=1900002400 saved=700003100 replay=1900002400 values=510003487 changed=1 mask=0 \n"
             "shown=37x5x8:8adea0e8e1b3fd42 rawSum=f08615fdab2a927a histogram=a910e5222b86e6d2 palette=27f9f5958b44c383\n"
             "keys=T-Quelle:ROENTGEN;T-Geraet:CR;R-Min0:700;R-Max0:3100;WM000:first;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"RRAW field shown", rrawField, 0, 1,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=2700021 largestBits=8 uniform=1 size=2700021 bits=8 raw=4000030 flags=1100 keysRead=1 grey=1 \n"
             "window=600003000 centre=1800002400 saved=600003000 replay=1800002400 values=500003495 changed=1 mask=0 \n"
             "shown=27x21x8:671969c06ad4091a rawSum=4d9d38dfd9783102 histogram=b4a889591c078632 palette=27f9f5958b44c383\n"
             "keys=ZEVO_X0:3;ZEVO_Y0:4;ZEVO_X1:30;ZEVO_Y1:4;ZEVO_X2:3;ZEVO_Y2:25;R-Min0:600;R-Max0:3000;T-Quelle:ROENTGEN;T-Geraet:CR;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"RRAW field not shown", rrawField, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=4000030 largestBits=8 uniform=1 size=4000030 bits=8 raw=4000030 flags=1100 keysRead=1 grey=1 \n"
             "window=600003000 centre=1800002400 saved=600003000 replay=1800002400 values=500003498 changed=1 mask=0 \n"
             "shown=40x30x8:7dc08cd6831f0086 rawSum=2e3e7b6eea2fb25d histogram=7731cb14d3047945 palette=27f9f5958b44c383\n"
             "keys=ZEVO_X0:3;ZEVO_Y0:4;ZEVO_X1:30;ZEVO_Y1:4;ZEVO_X2:3;ZEVO_Y2:25;R-Min0:600;R-Max0:3000;T-Quelle:ROENTGEN;T-Geraet:CR;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"gzip RRAW field shown", rrawFieldGz, 0, 1,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=2700021 largestBits=8 uniform=1 size=2700021 bits=8 raw=4000030 flags=1100 keysRead=1 grey=1 \n"
             "window=600003000 centre=1800002400 saved=600003000 replay=1800002400 values=500003495 changed=1 mask=0 \n"
             "shown=27x21x8:671969c06ad4091a rawSum=4d9d38dfd9783102 histogram=b4a889591c078632 palette=27f9f5958b44c383\n"
             "keys=ZEVO_X0:3;ZEVO_Y0:4;ZEVO_X1:30;ZEVO_Y1:4;ZEVO_X2:3;ZEVO_Y2:25;R-Min0:600;R-Max0:3000;T-Quelle:ROENTGEN;T-Geraet:CR;T-BTime:fieldgz.ra;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"RRAW field beyond the image", rrawBeyond, 0, 1,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=4000030 largestBits=8 uniform=1 size=4000030 bits=8 raw=4000030 flags=1100 keysRead=1 grey=1 \n"
             "window=4095 centre=2047004095 saved=4095 replay=2047004095 values=500003495 changed=1 mask=0 \n"
             "shown=40x30x8:6b8256f4de192632 rawSum=6ee9af0b96936acc histogram=6c16833410a83a55 palette=27f9f5958b44c383\n"
             "keys=ZEVO_X0:3;ZEVO_Y0:4;ZEVO_X1:40;ZEVO_Y1:4;ZEVO_X2:3;ZEVO_Y2:25;T-Quelle:ROENTGEN;T-Geraet:CR;R-Min0:0;R-Max0:4095;R-Shift:0;R-Steil:1;R-Kurv:0;"},
        {"RRAW short", rrawShort, 0, 0,
             "ok=0 codes=11877\n"},
        {"RRAW block only", rrawOnlyBlock, 0, 0,
             "ok=0 codes=11653\n"},
        {"STOE", stoe, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=900007 largestBits=8 uniform=1 size=900007 bits=8 raw=-100001 flags=100 keysRead=1 grey=1 \n"
             "window=61000062 centre=61000001 saved=61000062 replay=61000001 values=62 changed=1 mask=0 \n"
             "shown=9x7x8:02150a7b221c997f rawSum=527943b9e732ce74 histogram=66e43bb033a1f8f2 palette=27f9f5958b44c383\n"
             "keys=R-Min0:61;R-Max0:62;R-Shift:500;R-Steil:10000;R-Kurv:0;"},
        {"gzip STOE", stoeGz, 1, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=900007 largestBits=8 uniform=1 size=900007 bits=8 raw=-100001 flags=100 keysRead=1 grey=1 \n"
             "window=61000062 centre=61000001 saved=61000062 replay=61000001 values=62 changed=1 mask=0 \n"
             "shown=9x7x8:02150a7b221c997f rawSum=527943b9e732ce74 histogram=66e43bb033a1f8f2 palette=27f9f5958b44c383\n"
             "keys=R-Min0:61;R-Max0:62;R-Shift:500;R-Steil:10000;R-Kurv:0;"},
        {"DICOM", dicom, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=800008 largestBits=8 uniform=1 size=800008 bits=8 raw=-100001 flags=10 keysRead=1 grey=1 \n"
             "window=3780 centre=1890003780 saved=3780 replay=1890003780 values=3780 changed=1 mask=0 \n"
             "shown=8x8x8:f1cbd05d03bd1f63 rawSum=49086e3482fa50c2 histogram=4351ded577ed8b83 palette=27f9f5958b44c383\n"
             "keys=T-Quelle:DICOM:;T-Geraet:CT;GRAV:4;EUNIT:S;R-Min0:0;R-Max0:3780;R-Shift:500;R-Steil:10000;R-Kurv:0;"},
        {"DICOM last page first", dicomKeyed, 1, 0,
             "ok=0 codes=File load error! 11878\n"},
        {"gzip DICOM", dicomGz, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=800008 largestBits=8 uniform=1 size=800008 bits=8 raw=-100001 flags=10 keysRead=1 grey=1 \n"
             "window=3780 centre=1890003780 saved=3780 replay=1890003780 values=3780 changed=1 mask=0 \n"
             "shown=8x8x8:f1cbd05d03bd1f63 rawSum=49086e3482fa50c2 histogram=4351ded577ed8b83 palette=27f9f5958b44c383\n"
             "keys=T-Quelle:DICOM:;T-Geraet:CT;GRAV:4;EUNIT:S;R-Min0:0;R-Max0:3780;R-Shift:500;R-Steil:10000;R-Kurv:0;"},
        {"DICOM with a TIFF preamble", dual, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=800008 largestBits=8 uniform=1 size=800008 bits=8 raw=-100001 flags=10 keysRead=1 grey=1 \n"
             "window=3780 centre=1890003780 saved=3780 replay=1890003780 values=3780 changed=1 mask=0 \n"
             "shown=8x8x8:f1cbd05d03bd1f63 rawSum=49086e3482fa50c2 histogram=4351ded577ed8b83 palette=27f9f5958b44c383\n"
             "keys=T-Quelle:DICOM:;T-Geraet:CT;GRAV:4;EUNIT:S;R-Min0:0;R-Max0:3780;R-Shift:500;R-Steil:10000;R-Kurv:0;"},
        {"print capture", spool, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=0 fileData=-1 largest=2000010 largestBits=8 uniform=1 size=2000010 bits=8 raw=-100001 flags=0 keysRead=0 grey=1 \n"
             "window=65535 centre=0 saved=65535 replay=0 values=65535000000 changed=1 mask=0 \n"
             "shown=20x10x8:6eae860efdc711ee rawSum=none histogram=none palette=27f9f5958b44c383\n"
             "keys="},
        {"PNG", png, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=69 fileData=69 largest=2000010 largestBits=8 uniform=1 size=2000010 bits=8 raw=-100001 flags=0 keysRead=1 grey=1 \n"
             "window=65535 centre=0 saved=65535 replay=0 values=65535000000 changed=1 mask=0 \n"
             "shown=20x10x8:64778a6835f7bae3 rawSum=none histogram=none palette=27f9f5958b44c383\n"
             "keys=T-Quelle:STILLVIDEO;"},
        {"BMP", bmp, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=630 fileData=630 largest=1600012 largestBits=24 uniform=1 size=1600012 bits=24 raw=-100001 flags=0 keysRead=0 grey=0 \n"
             "window=65535 centre=0 saved=65535 replay=0 values=65535000000 changed=1 mask=0 \n"
             "shown=16x12x24:0cc1d9e13f80de83 rawSum=none histogram=none palette=f76a40a372582783\n"
             "keys="},
        {"JPEG", jpg, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=335 fileData=335 largest=1600016 largestBits=8 uniform=1 size=1600016 bits=8 raw=-100001 flags=0 keysRead=0 grey=1 \n"
             "window=65535 centre=0 saved=65535 replay=0 values=65535000000 changed=1 mask=0 \n"
             "shown=16x16x8:dce53c1df8560f83 rawSum=none histogram=none palette=27f9f5958b44c383\n"
             "keys="},
        {"TIFF two pages", tiff, 1, 0,
             "ok=1 codes=\n"
             "pages=2 page=1 annotation= dataLength=984 fileData=984 largest=2000030 largestBits=8 uniform=1 size=2000030 bits=8 raw=-100001 flags=10000 keysRead=0 grey=1 \n"
             "window=65535 centre=0 saved=65535 replay=0 values=65535000000 changed=1 mask=0 \n"
             "shown=20x30x8:feed65b7d5f30da3 rawSum=none histogram=none palette=27f9f5958b44c383\n"
             "keys="},
        {"16-bit TIFF", tiff16, 0, 0,
             "ok=1 codes=\n"
             "pages=1 page=0 annotation= dataLength=154 fileData=-1 largest=400004 largestBits=8 uniform=1 size=400004 bits=8 raw=-100001 flags=10000 keysRead=0 grey=1 \n"
             "window=1 centre=1000001 saved=65535 replay=1000002 values=0 changed=1 mask=0 \n"
             "shown=4x4x8:a31e272015f12c43 rawSum=171bb79dc8e18503 histogram=b76ec18f38cd0393 palette=27f9f5958b44c383\n"
             "keys=R-Min0:0;R-Max0:1;R-Shift:0;R-Steil:10000;R-Kurv:0;"},
        {"text answered No", text, 0, 0,
             "ok=0 codes=11179\n"},
    };
    const int savedShutter = shell::SmartShutterActive;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.Clear();
        // Queued for every row, though only the text file is expected to ask. A question in
        // another row would show up as an unexpected code in the first line.
        boxes_.Answer({platform::IDNO});
        // Both switches are set in each row, also to 0, so a row does not depend on the one before
        // it. The shutter is saved before the loop and put back after it, because SetUp does not
        // reset it.
        shell::Series.lastFirst = c.lastFirst;
        shell::SmartShutterActive = c.shutter;
        context::ExposureContext = {};  // a DICOM file without remarks takes the exposure's
        context::ResetPatientContext();
        bool ok = false;
        auto doc = Open(c.path, &ok);
        std::string outcome = std::string("ok=") + (ok ? "1" : "0") + " codes=" + Codes(boxes_) + "\n";
        if (ok) outcome += OpeningOutcome(doc->record);
        // A text that differs shows which group of fields moved. A reader changed on purpose needs
        // its row pinned anew, and the rows that share its sums with it.
        EXPECT_EQ(outcome, c.expected);
        doc.reset();
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    }
    shell::Series.lastFirst = 0;
    shell::SmartShutterActive = savedShutter;
}


// The shown image an opening leaves is the render of what it left in the record: rendered once
// by the reader when nothing changed it afterwards, rendered anew when the processing history
// was replayed.
TEST_F(OpenDocumentTest, TheShownImageIsTheRenderOfTheRecordItLeaves) {
    // Leaves the suffix block out when there are no keys, so such a file ends with its data and
    // not with an empty block.
    auto file = [&](const char* name, const std::string& bytes, std::vector<std::pair<const char*, const char*>> keys) {
        const std::string path = root_ / name;
        kvtest::WriteFileBytes(path, bytes);
        if (!keys.empty()) AppendSuffix(path, keys);
        return path;
    };
    const std::string stoeBytes = fixtures::StoeFile(40, 30, 3, std::string(3, '\0'));
    // The RRAW rows use the same size and seed and so the same pixels. What sets them apart is the
    // keys, the compression and whether the history is replayed, which decides if the image has to
    // be rendered a second time during the opening.
    struct Case {
        const char* name;
        std::string path;
        int noAutoload;
    } cases[] = {
        {"RRAW", file("r.rraw", RrawBytes(40, 30, 3), {{"R-Min0", "700"}, {"R-Max0", "3100"}}), 0},
        {"RRAW with a history", file("h.rraw", RrawBytes(40, 30, 3), {{"FILTER0", "#MED00.30"}, {"R-Max0", "3100"}}), 0},
        {"RRAW with a history not replayed", file("n.rraw", RrawBytes(40, 30, 3), {{"FILTER0", "#MED00.30"}}), 1},
        {"gzip RRAW with a history",
         file("g.rraw", fixtures::Gzip(RrawBytes(40, 30, 3)), {{"FILTER0", "#MED00.30"}, {"R-Max0", "3100"}}), 0},
        {"STOE", file("s.stoe", stoeBytes, {}), 0},
        {"16-bit TIFF", file("t.tif", fixtures::TiffFile(false, 1, 16, 1, 1), {}), 0},
    };
    const int savedNoAutoload = shell::Output.organFilterNoAutoload;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::Output.organFilterNoAutoload = c.noAutoload;
        bool ok = false;
        auto doc = Open(c.path, &ok);
        ASSERT_TRUE(ok) << Codes(boxes_);
        ImageRecord* r = &doc->record;
        ASSERT_NE(r->rawBuffer, nullptr);
        // Taken before the two calls below, because the render writes into this same image.
        const std::string shown = ShownImageSum(r->displayImage);
        // The table has to be built first, since the render maps the raw values through it. If the
        // opening had left an image that no longer fits its window or raw values, drawing it anew
        // from the record would give another sum.
        ASSERT_EQ(view::BuildDisplayLut(r), 1);
        ASSERT_EQ(view::RenderDisplayImage(r), view::kRenderOk);
        EXPECT_EQ(ShownImageSum(r->displayImage), shown);
        EXPECT_EQ(r->openingCopy, 0);  // restored from its own planes, never from a copy
    }
    shell::Output.organFilterNoAutoload = savedNoAutoload;
}

}  // namespace
