// Documents made without a file (clipboard, a page of a multi-page file, a deviation image),
// the checks of closing by operating mode, and the file open commands' core.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/settings_file.h"
#include "document/document_access.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_clipboard.h"
#include "imaging/image_file.h"
#include "opening/document_lifecycle.h"
#include "opening/open_commands.h"
#include "opening/open_document.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/acquisition_cycle.h"

namespace {

// Ids the closing and opening code posts to the frame, in order. Several tests compare the whole
// vector and therefore clear it right before the step they look at.
std::vector<unsigned> lifecyclePosted;

class DocumentLifecycleTest : public ::testing::Test {
protected:
    // The code under test works on process-wide state, so each test starts from an empty document
    // table, normal mode and a fresh folder that is both root and current folder.
    void SetUp() override {
        platform::CreateFolder(root_ / "proto");
        platform::SetCurrentFolder(root_.Path());
        shell::SetRootFolder(root_.Path());
        shell::OpenDocumentTable.Clear();
        shell::OpenMode = shell::kOpenModeByFileKind;
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        shell::ControlledOperation = 0;
        document::ImageStoredFlag = 0;
        opening::SkipCloseCheck = 0;
        // Both counters start at 1 so that the expected names, such as "Clipboard image 1", do not
        // depend on which tests ran before.
        opening::ClipboardImageCounter = 1;
        opening::DeviationImageCounter = 1;
        lifecyclePosted.clear();
        // The second handler, for sent commands, is null, so only posted ids are recorded.
        shell::BindFrameCommandSink({[](unsigned id, platform::LPARAM) { lifecyclePosted.push_back(id); }, nullptr});
    }
    // The table is cleared as well, because a test that ends early can leave entries in it for the
    // next one.
    void TearDown() override {
        shell::BindFrameCommandSink({});
        shell::OpenDocumentTable.Clear();
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        shell::OpenMode = shell::kOpenModeByFileKind;
        shell::SetRootFolder("");
    }
    // A document with a shown image, as the template makes it (deleted by its closing).
    static CKolvan32Doc* ShownDoc(const std::string& path, int w = 16, int h = 16) {
        // Made on the heap because OnCloseDocument deletes the document when the close goes
        // through. After a refused close the pointer stays valid, and some tests close it a second
        // time.
        auto* doc = new CKolvan32Doc;
        imaging::CreateImage(w, h, 8, &doc->record.displayImage);
        imaging::SetGreyPalette(doc->record.displayImage);
        if (!path.empty()) doc->SetPathName(path, false);
        // The record keeps its own copies of the path and the bare file name beside the document's
        // path name, so both are filled.
        std::snprintf(doc->record.filePath, sizeof doc->record.filePath, "%s", path.c_str());
        std::snprintf(doc->record.fileName, sizeof doc->record.fileName, "%s", platform::FileNamePart(path).c_str());
        // Entered by hand, since no open command ran; the tests read the table's count to see
        // whether a close went through.
        shell::OpenDocumentTable.Append(doc, 0);
        return doc;
    }
    // One byte is enough, because these files are checked for existence and not read as images.
    void Touch(const std::string& name) { kvtest::WriteFileBytes(root_ / name, "x"); }
    std::string At(const std::string& name) { return (root_ / name); }
    kvtest::TempFolder root_;
};

TEST(DocumentAccess, RecordOfADocumentIsItsOwn) {
    EXPECT_EQ(document::RecordOfDocument(nullptr), nullptr);
    CKolvan32Doc doc;
    // Compares addresses, so a copy of the record would fail.
    EXPECT_EQ(document::RecordOfDocument(&doc), &doc.record);
}

// Three attempts in turn: no image on the clipboard is refused silently, an image makes a
// document, and a full table is refused with message 11021.
TEST_F(DocumentLifecycleTest, ClipboardImageOnlyWhenThereIsOneAndNeverBeyondTheTable) {
    platform::MessageBoxRecorder boxes;
    imaging::UnbindImageClipboard();
    {
        // Empty clipboard: no document, no message.
        CKolvan32Doc doc;
        EXPECT_FALSE(doc.OnNewDocument());
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    }
    imaging::ImageHandle img = 0;
    ASSERT_EQ(imaging::CreateImage(40, 30, 8, &img), 0);
    ASSERT_EQ(imaging::PutImageOnClipboard(img), 0);
    // The handle is deleted before the document is made, so the clipboard must hold the image on
    // its own; the 40 by 30 document below proves it.
    imaging::DeleteImage(img);
    {
        CKolvan32Doc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        EXPECT_STREQ(doc.record.fileName, "Clipboard image 1");
        EXPECT_EQ(doc.record.width, 40);
        EXPECT_EQ(doc.record.tileHeight, 30);
        EXPECT_EQ(shell::OpenDocumentTable.count, 1);
        // The number is used up by a document that was made, so the next one would be called
        // "Clipboard image 2".
        EXPECT_EQ(opening::ClipboardImageCounter, 2);
    }
    // The document was a local of the block above; its destructor has taken its entry out of the
    // table.
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    // A full table: 11021.
    shell::OpenDocumentTable.count = shell::OpenDocumentTable.capacity;
    {
        // The image is still on the clipboard and only the table's count was raised to its
        // capacity, so the refusal can come from nothing but the full table.
        CKolvan32Doc doc;
        EXPECT_FALSE(doc.OnNewDocument());
    }
    shell::OpenDocumentTable.Clear();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("11021"), std::string::npos);
}

TEST_F(DocumentLifecycleTest, PageTwoOfAThreePageTiffAndADeviationImage) {
    const std::string tiff = At("three.tif");
    // Each page gets its own width, so the width alone tells which page was loaded. The append
    // mode adds one page per turn to the same file.
    for (int w : {10, 20, 30}) {
        imaging::ImageHandle img = 0;
        imaging::CreateImage(w, 5, 8, &img);
        ASSERT_EQ(imaging::SaveImage(img, tiff, imaging::kSaveTiffAppend), 0);
        imaging::DeleteImage(img);
    }
    shell::OpenMode = shell::kOpenModeFilePage;
    // In file-page mode the first slot names the file to read and the second gives the name the
    // document shows.
    std::snprintf(shell::OpenFileList[0], shell::kFileNameSize, "%s", tiff.c_str());
    std::snprintf(shell::OpenFileList[1], shell::kFileNameSize, "%s", "three, page 2");
    // Pages count from 1: 2 picks the image of width 20, where an index from 0 would give 30.
    opening::RequestedPage = 2;
    {
        CKolvan32Doc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        EXPECT_EQ(doc.record.width, 20);
        EXPECT_EQ(doc.record.sourcePage, 2);
        // The document holds the one page it took, so its page count is 1 although the file has
        // three; sourcePage remembers where it came from.
        EXPECT_EQ(doc.record.pageCount, 1);
        EXPECT_STREQ(doc.record.fileName, "three, page 2");
    }
    shell::OpenFileList[0][0] = shell::OpenFileList[1][0] = 0;

    CKolvan32Doc* a = ShownDoc(At("a.png"));
    CKolvan32Doc* b = ShownDoc(At("b.png"));
    // Only the first source gets a pixel size, so the 125 expected in the deviation image shows
    // that the value was taken over from a source.
    a->record.pixelSize = 125;
    shell::OpenMode = shell::kOpenModeDicomSeries;
    {
        CKolvan32Doc deviation;
        EXPECT_FALSE(deviation.OnNewDocument());  // no sources chosen
    }
    document::DeviationSourceFirst = a;
    document::DeviationSourceSecond = b;
    auto* deviation = new CKolvan32Doc;
    ASSERT_TRUE(deviation->OnNewDocument());
    EXPECT_STREQ(deviation->record.fileName, "Deviation image 1");
    // Both sources point to the deviation image that uses them; closing that image has to clear
    // these pointers, or they would be left naming a deleted document.
    EXPECT_EQ(a->record.deviationOwner, deviation);
    EXPECT_EQ(b->record.deviationOwner, deviation);
    EXPECT_EQ(deviation->record.pixelSize, 125);
    // The chosen source is used up by making the image, so the next new document does not pick it
    // up again.
    EXPECT_EQ(document::DeviationSourceFirst, nullptr);
    // Closing the deviation image frees its sources.
    deviation->OnCloseDocument();
    EXPECT_EQ(a->record.deviationOwner, nullptr);
    a->OnCloseDocument();
    b->OnCloseDocument();
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
}

TEST_F(DocumentLifecycleTest, DocumentModeAsksBeforeDeletingAnUnsavedImage) {
    shell::OperatingMode = shell::kModeSetAside;
    // The file is made anew for each answer, because Yes deletes it.
    for (const int answer : {platform::IDNO, platform::IDYES}) {
        Touch("unsaved.png");
        platform::MessageBoxRecorder boxes;
        boxes.Answer({answer});
        ShownDoc(At("unsaved.png"))->OnCloseDocument();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        // The file must survive exactly when the answer was No.
        EXPECT_EQ(platform::FileExists(At("unsaved.png")), answer == platform::IDNO);
        // Posted for both answers: here No spares the file but does not stop the closing, unlike
        // the exposure question of the X-ray mode below.
        EXPECT_EQ(lifecyclePosted.back(), 32972u);
    }
    // Without its closing work (the assignment closes everything so): no question, nothing deleted.
    Touch("unsaved.png");
    {
        platform::MessageBoxRecorder quiet;
        // The flag is process-wide, so it is set around this single close and cleared at once.
        document::SkipClosingWork = 1;
        ShownDoc(At("unsaved.png"))->OnCloseDocument();
        document::SkipClosingWork = 0;
        EXPECT_TRUE(quiet.Boxes().empty());
        EXPECT_TRUE(platform::FileExists(At("unsaved.png")));
    }
    // A stored image closes without a question.
    Touch("stored.png");
    platform::MessageBoxRecorder boxes;
    CKolvan32Doc* stored = ShownDoc(At("stored.png"));
    document::ImageStoredFlag = 1;  // every new document clears it
    stored->OnCloseDocument();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(platform::FileExists(At("stored.png")));
}

// One exposure is closed in stages: No keeps everything, closing an unrelated image in between
// touches nothing, Yes then deletes. A second exposure, marked as stored, closes without a
// question and keeps its file.
TEST_F(DocumentLifecycleTest, XraySubModeOneDeletesTheRawFilesOnlyOfItsOwnExposure) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrStations;
    for (const char* f : {"zevo.raw", "savedat.ini", "zevo.xxx", "other.png"}) Touch(f);
    {
        // No keeps the window and the raw files.
        platform::MessageBoxRecorder boxes;
        boxes.Answer({platform::IDNO});
        // The pointer is used again further down: the answer No refuses the close, so the document
        // is not deleted.
        CKolvan32Doc* doc = ShownDoc(At("zevo.raw"));
        doc->OnCloseDocument();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("11188"), std::string::npos);
        EXPECT_EQ(shell::OpenDocumentTable.count, 1);
        EXPECT_TRUE(platform::FileExists(At("zevo.raw")));
        // Another unsaved image of the folder is not the exposure: no question, nothing deleted.
        CKolvan32Doc* other = ShownDoc(At("other.png"));
        // Forgets the box of the refused close, so an empty list now means that the other image
        // asked nothing.
        boxes.Clear();
        other->OnCloseDocument();
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_TRUE(platform::FileExists(At("savedat.ini")));
        EXPECT_TRUE(platform::FileExists(At("zevo.raw")));
        // Yes: the raw file and its companions go; the last image posts 10001.
        lifecyclePosted.clear();
        boxes.Answer({platform::IDYES});
        doc->OnCloseDocument();
    }
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    for (const char* f : {"zevo.raw", "savedat.ini", "zevo.xxx"}) EXPECT_FALSE(platform::FileExists(At(f))) << f;
    // The order counts: 10001 comes before 32972. The vector was cleared after the other image
    // closed, so both ids belong to the exposure.
    EXPECT_EQ(lifecyclePosted, (std::vector<unsigned>{10001, 32972}));
    // A stored exposure asks nothing and also posts 10001.
    lifecyclePosted.clear();
    Touch("zevo.raw");
    CKolvan32Doc* storedExposure = ShownDoc(At("zevo.raw"));
    // Set after ShownDoc, since making a document clears the flag; set earlier, the exposure would
    // count as unstored and ask.
    document::ImageStoredFlag = 1;
    platform::MessageBoxRecorder quiet;
    storedExposure->OnCloseDocument();
    EXPECT_TRUE(platform::FileExists(At("zevo.raw")));
    EXPECT_TRUE(quiet.Boxes().empty());
    EXPECT_EQ(lifecyclePosted, (std::vector<unsigned>{10001, 32972}));
}

// The CR reader's sub-mode: closing its image lets the copy the reader's database handed into
// "tomoin" go only once the stored image holds it; what a receiver left beside it stays.
TEST_F(DocumentLifecycleTest, TheReadersImageLeavesTheInboxOnlyOnceStored) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    // The fixture does not reset this value, so it is kept here and put back at the end.
    const int keptStore = opening::RawStoreValue;
    opening::RawStoreValue = 1;  // nothing asked
    platform::CreateFolder(root_ / "tomoin");
    for (const char* f : {"tomoin/reader.dcm", "tomoin/received.dcm"}) Touch(f);
    platform::MessageBoxRecorder quiet;
    struct Case {
        int stored;
        bool readerKept;
    };
    // The unstored case runs first because it leaves reader.dcm in place for the stored case; the
    // other way round the second turn would find no file.
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.stored);
        CKolvan32Doc* doc = ShownDoc(At("tomoin/reader.dcm"));
        document::ImageStoredFlag = c.stored;
        doc->OnCloseDocument();
        EXPECT_EQ(platform::FileExists(At("tomoin/reader.dcm")), c.readerKept);
        // Checked in both turns, so the clearing takes the image's own file and does not empty the
        // folder.
        EXPECT_TRUE(platform::FileExists(At("tomoin/received.dcm")));
    }
    opening::RawStoreValue = keptStore;
    // The last case leaves the flag at 1, which would make a later unstored image look stored.
    document::ImageStoredFlag = 0;
}

// The exposure of sub-mode 1 is the file its reader kind delivers: a DROENT station's
// "zevo.raw" (or "rimage.img" with [zevo] "kodak"), every other reader's "rimage.img". Closing
// that exposure unstored asks; the other file of the inbox is not the exposure.
TEST_F(DocumentLifecycleTest, XraySubModeOneAsksForTheFileItsReaderDelivers) {
    // One reader kind: flag points to the global switch that is set to 1 for its turn and back to
    // 0 afterwards, so two kinds are not on together. The file names say which one must ask on
    // closing and which must not.
    struct Case {
        const char* word;
        int* flag;
        int kodak;
        const char* exposure;
        const char* other;
    };
    // The two DROENT rows differ only in kodak, which turns the expected file from zevo.raw to
    // rimage.img.
    const Case cases[] = {
        {"DROENT", &shell::ReaderDROENT, 0, "zevo.raw", "rimage.img"},
        {"DROENT kodak", &shell::ReaderDROENT, 1, "rimage.img", "zevo.raw"},
        {"TROENT", &shell::ReaderTROENT, 0, "rimage.img", "zevo.raw"},
        {"CROENT", &shell::ReaderCROENT, 0, "rimage.img", "zevo.raw"},
        {"XROENT", &shell::ReaderXROENT, 0, "rimage.img", "zevo.raw"},
    };
    // Saved whole, because the loop changes its kodak field and SetUp does not restore it.
    const shell::CrReaderSettings savedReader = shell::CrReader;
    shell::OperatingMode = shell::kModeXray;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        shell::OperatingSubMode = shell::kSubModeCrStations;
        *c.flag = 1;
        shell::CrReader.kodak = c.kodak;
        // Both files exist in every turn, so the question depends on which of them the reader
        // delivers and not on which is there.
        Touch(c.exposure);
        Touch(c.other);
        platform::MessageBoxRecorder boxes;
        // The other file closes first and must leave this answer unused; the exposure's close then
        // takes it. A question for the wrong file would show up in the empty-boxes check.
        boxes.Answer({platform::IDNO});
        CKolvan32Doc* other = ShownDoc(At(c.other));
        other->OnCloseDocument();
        EXPECT_TRUE(boxes.Boxes().empty());
        CKolvan32Doc* doc = ShownDoc(At(c.exposure));
        doc->OnCloseDocument();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("11188"), std::string::npos);
        ASSERT_EQ(shell::OpenDocumentTable.count, 1);
        EXPECT_TRUE(platform::FileExists(At(c.exposure)));
        // The refused close kept the document, so the same pointer is closed again, this time with
        // Yes, and the exposure's file goes with it.
        boxes.Answer({platform::IDYES});
        doc->OnCloseDocument();
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
        EXPECT_FALSE(platform::FileExists(At(c.exposure)));
        *c.flag = 0;
    }
    shell::CrReader = savedReader;
}

TEST_F(DocumentLifecycleTest, TomographyCloseResetsTheSeriesCounterAndNotesTheAcquisitionValues) {
    shell::OperatingMode = shell::kModeTomography;
    shell::OperatingSubMode = shell::kSubModeFluoroscopy;
    document::TomographyStateFlag = 0;
    Touch("series.img");
    ImageRecord series;
    document::InitImageRecord(&series);
    std::snprintf(series.filePath, sizeof series.filePath, "%s", At("series.img").c_str());
    // The series is found through this global and not through the shown document: shown.png is
    // closed, yet series.img is the file that Yes deletes. It points to a local record, so it must
    // be cleared before the test ends.
    shell::pVData = &series;
    // Any count other than 0 would do; it has to stay 5 after No and become 0 after Yes.
    shell::SeriesImageCount = 5;
    xray::AcquisitionCycle.acquiredImage = 1;
    // No comes first, since it leaves the series file and the counter in place for the Yes turn.
    for (const int answer : {platform::IDNO, platform::IDYES}) {
        platform::MessageBoxRecorder boxes;
        boxes.Answer({answer});
        lifecyclePosted.clear();
        CKolvan32Doc* doc = ShownDoc(At("shown.png"));
        doc->OnCloseDocument();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("11995"), std::string::npos);
        if (answer == platform::IDNO) {
            // Kept: the image, the series file and its counter stay.
            EXPECT_EQ(shell::OpenDocumentTable.count, 1);
            EXPECT_EQ(shell::SeriesImageCount, 5);
            EXPECT_TRUE(platform::FileExists(At("series.img")));
            // The kept document still has to be got rid of before the next turn. The
            // program-closing flag is raised for that one close, because no further answer is
            // queued, and lowered right after it.
            shell::ProgramClosing = 1;
            doc->OnCloseDocument();
            shell::ProgramClosing = 0;
            shell::OpenDocumentTable.Clear();
            continue;
        }
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
        EXPECT_EQ(shell::SeriesImageCount, 0);
        EXPECT_FALSE(platform::FileExists(At("series.img")));
        // Compared as a whole and in order, so the Yes close may post nothing besides these two.
        EXPECT_EQ(lifecyclePosted, (std::vector<unsigned>{10032, 32972}));
    }
    // Cleared before the record is released, so the global does not point to released data.
    shell::pVData = nullptr;
    document::ReleaseImageRecord(&series);
    // The close frees the cycle for the next arrival.
    EXPECT_EQ(xray::AcquisitionCycle.acquiredImage.load(), 0);
}

TEST_F(DocumentLifecycleTest, OpenCommandsByModeAndTheRememberedFolder) {
    struct Case {
        int mode, sub;
        bool allowed;
        int openMode;
    };
    // Mode 3 depends on its sub-mode: 10 is allowed and sets open mode 7, 2 is refused. That
    // refused case follows directly on the 7 and expects 0, so a refused command must reset the
    // open mode too.
    const Case cases[] = {{0, 0, true, 0}, {9, 0, false, 0}, {3, 10, true, 7}, {3, 2, false, 0}, {15, 0, true, 0}};
    for (const Case& c : cases) {
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.sub;
        std::string folder;
        EXPECT_EQ(opening::PrepareOpenCommand(&folder), c.allowed) << c.mode;
        EXPECT_EQ(shell::OpenMode, c.openMode) << c.mode;
    }
    shell::OperatingMode = shell::kModeVideo;
    EXPECT_FALSE(opening::PrepareAddCommand());
    // The menu item is offered exactly where the command opens files.
    for (int mode = 0; mode <= 16; ++mode) {
        shell::OperatingMode = mode;
        for (int sub : {0, 10}) {
            shell::OperatingSubMode = sub;
            std::string folder;
            // Compares the two functions with each other for 17 modes and two sub-modes, without a
            // table of expected values. A mode changed in one of them alone fails here, with the
            // mode and sub-mode in the message.
            EXPECT_EQ(opening::OpenCommandEnabled(false), opening::PrepareOpenCommand(&folder)) << mode << "/" << sub;
        }
    }

    // Three files open in order; "picinpath" is written only when the folder changed.
    shell::OperatingMode = shell::kModeNormal;
    platform::CreateFolder(root_ / "pics");
    // The expected folder goes through the program's own path function, so a separator at its end
    // cannot make the comparison fail.
    const std::string pics = kv::GetDirPart(At("pics/x"));
    // Differs from the folder of the files, so the first opening counts as a change and writes the
    // ini entry.
    std::snprintf(shell::Folders.picInPath, sizeof shell::Folders.picInPath, "%s", "elsewhere");
    std::vector<std::string> opened;
    // Stands in for the opening and notes the path, so no document is made.
    auto open = [&](const char* p) { opened.push_back(p); };
    const std::vector<std::string> three = {At("pics/1.png"), At("pics/2.png"), At("pics/3.png")};
    opening::OpenChosenFiles(three, open);
    EXPECT_EQ(opened, three);
    EXPECT_EQ(std::string(shell::Folders.picInPath), pics);
    const std::string ini = shell::RootPath("kolvanto.ini");
    char value[512] = {};
    kv::IniReadString("nuropath", "picinpath", "", value, sizeof value, ini.c_str());
    EXPECT_EQ(std::string(value), pics);
    // Planted in the ini file alone; the folder in memory is still pics. The next file comes from
    // pics too, so nothing is written and the marker survives. Had the entry been rewritten, the
    // marker would be gone.
    kv::IniWriteString("nuropath", "picinpath", "marker", ini.c_str());
    opening::OpenChosenFiles({At("pics/4.png")}, open);
    kv::IniReadString("nuropath", "picinpath", "", value, sizeof value, ini.c_str());
    EXPECT_EQ(std::string(value), "marker");
}

TEST_F(DocumentLifecycleTest, HandedOverSeriesRefusesCompressedFilesAndTheNextSeriesFileOpens) {
    const std::string gz = At("series.gz");
    // Begins with the two gzip mark bytes 1f 8b. The length 8 is given because the fourth byte is
    // zero; without it the string would end after three bytes.
    kvtest::WriteFileBytes(gz, std::string("\x1f\x8b\x08\x00rest", 8));
    std::snprintf(shell::OpenFileList[0], shell::kFileNameSize, "%s", gz.c_str());
    std::vector<std::string> opened;
    auto open = [&](const char* p) { opened.push_back(p); };
    {
        platform::MessageBoxRecorder boxes;
        opening::OpenHandedOverSeries(open);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("12392"), std::string::npos);
        // The compressed file is refused before the open function is called.
        EXPECT_TRUE(opened.empty());
    }
    Touch("slice.dcm");
    std::snprintf(shell::OpenFileList[0], shell::kFileNameSize, "%s", At("slice.dcm").c_str());
    // Raised so that its return to 0 can be seen. After the opening the file slot is empty as
    // well, so the same hand-over cannot be opened twice.
    opening::HandOverPending = 1;
    opening::OpenHandedOverSeries(open);
    EXPECT_EQ(opened, std::vector<std::string>{At("slice.dcm")});
    EXPECT_EQ(shell::OpenMode, shell::kOpenModeDicomSeries);
    EXPECT_EQ(opening::HandOverPending, 0);
    EXPECT_EQ(shell::OpenFileList[0][0], 0);

    opened.clear();
    // Set back because the hand-over above left the series mode on; otherwise the check below
    // would pass without OpenNextSeriesFile setting it.
    shell::OpenMode = shell::kOpenModeByFileKind;
    shell::SeriesListGiven = 0;
    shell::SeriesFileList[0][0] = 0;
    // With an empty list nothing opens, but the mode and SeriesListGiven are set all the same, so
    // the list counts as given before it holds a name.
    opening::OpenNextSeriesFile(open);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(shell::OpenMode, shell::kOpenModeDicomSeries);
    EXPECT_EQ(shell::SeriesListGiven, 1);
    std::snprintf(shell::SeriesFileList[0], shell::kFileNameSize, "%s", "next.dcm");
    opening::OpenNextSeriesFile(open);
    // The name is handed on as it stands in the list, with no folder put before it.
    EXPECT_EQ(opened, std::vector<std::string>{"next.dcm"});
    // SetUp and TearDown leave the series list alone, so the test empties it itself.
    shell::SeriesFileList[0][0] = 0;
    shell::SeriesListGiven = 0;
}

}  // namespace
