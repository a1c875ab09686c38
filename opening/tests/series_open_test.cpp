/*
 * Opens DICOM slices and collection files, written on the spot, through
 * CKolvan32Doc::OnOpenDocument and checks which documents, links, messages and frame commands
 * result. The fixture gives each test its own root folder and resets the shell's globals; helpers
 * write slices whose pixels reveal their series number and pack them into collections. Control
 * runs largely through globals: OpenMode, SeriesListGiven and SeriesFileList choose the way in and
 * must be set before an opening. The command sink answers 11037 while the series is still being
 * opened, and so creates the linked localiser.
 */
#include "opening/series_open.h"

#include <gtest/gtest.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "dicom/tomo_series_files.h"
#include "document/collection_file.h"
#include "document/kolvan32_doc.h"
#include "document/suffix_keys.h"
#include "document/tests/record_fixture.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/image.h"
#include "opening/open_document.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace {

// One slice of a test series: 16-bit CT (or 8-bit secondary capture) with its ordering numbers.
struct SliceSpec {
    // The tests fill these fields by position, so their order matters: {1, 5, 10, 8} is series 1,
    // instance 5, with 10 rows and 8 columns, and keeps 16 bits and no localiser.
    int series = 1;
    int instance = 1;
    int rows = 12, columns = 12;
    int bits = 16;
    bool localiser = false;
};

// Writes one slice as an explicit little endian DICOM file. The bit depth also picks the kind: 16
// gives a CT image, another value a secondary capture, which is how a test makes a file that does
// not match its neighbours.
bool WriteSeriesSlice(const std::string& path, const SliceSpec& s) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, s.bits == 16 ? UID_CTImageStorage : UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, s.bits == 16 ? "CT" : "OT");
    ds->putAndInsertString(DCM_ImageType, s.localiser ? "ORIGINAL\\PRIMARY\\LOCALIZER" : "ORIGINAL\\PRIMARY\\AXIAL");
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(s.series).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(s.instance).c_str());
    // The z position is series times 10 plus instance, so it differs between slices and can be
    // predicted: series 2, instance 2 lies at 22.
    ds->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(s.series * 10 + s.instance)).c_str());
    ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(s.rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(s.columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(s.bits));
    // The high bit must be one below the bits stored: 11 for 12 bits, 7 for 8 bits.
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(s.bits == 16 ? 12 : 8));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(s.bits == 16 ? 11 : 7));
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    const std::size_t n = static_cast<std::size_t>(s.rows) * s.columns;
    if (s.bits == 16) {
        // Values run from 100 times the series number to 6 above it, so dividing by 100 gives the
        // series back: 306 / 100 is 3. Up to series 40 they fit into the 12 bits stored.
        std::vector<Uint16> pixels(n);
        // The series number in every pixel shows which file a page holds.
        for (std::size_t i = 0; i < n; ++i) pixels[i] = static_cast<Uint16>(100 * s.series + i % 7);
        ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(n));
    } else {
        // The smaller step of 10 keeps the values within a byte up to series 24.
        std::vector<Uint8> pixels(n);
        for (std::size_t i = 0; i < n; ++i) pixels[i] = static_cast<Uint8>(10 * s.series + i % 7);
        ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(n));
    }
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// What command 11037 does: the series list is given, and its first file opens in mode 3.
CKolvan32Doc* openedLocaliser = nullptr;
std::vector<unsigned> sentCommands;

// Plays the main frame's part. Each command is noted, and 11037 is carried out at once, so the
// localiser opens before the series' own OnOpenDocument has returned.
void SeriesCommandSink(unsigned id, platform::LPARAM) {
    sentCommands.push_back(id);
    if (id != 11037) return;
    shell::SeriesListGiven = 1;
    shell::OpenMode = shell::kOpenModeDicomSeries;
    // An empty first entry means there is no file to open; the two globals above stay set in that
    // case.
    if (!shell::SeriesFileList[0][0]) return;
    auto* doc = new CKolvan32Doc;
    // The test keeps a bare pointer and does not delete it: closing the linked series closes this
    // document too. A refused document has no such link and is deleted here.
    if (doc->OnOpenDocument(shell::SeriesFileList[0])) openedLocaliser = doc;
    else delete doc;
}

// Common ground of the tests: a temporary folder tree, known values in the globals that steer an
// opening, and recorded message boxes. SetUp runs once per test, so a test that loops over several
// openings has to put back by itself what an opening changed.
class SeriesOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::CreateFolder(root_ / "proto");
        platform::CreateFolder(root_ / "tomoin");
        platform::CreateFolder(root_ / "video");
        platform::SetCurrentFolder(root_.Path());
        shell::SetRootFolder(root_.Path());
        // The general reset comes first, so the values set below it are the ones that hold.
        shell::ResetShellState();
        shell::OpenMode = shell::kOpenModeByFileKind;
        shell::OperatingMode = shell::kModeNormal;
        shell::ViewerMode = 0;
        shell::ControlledOperation = 0;
        shell::ToolWindows.dataOverlay = 0;
        opening::CollectedSeries = {};
        opening::DermaSeriesFlag = 0;
        opening::HandOverPending = 0;
        // The pointer of an earlier test refers to a document that is closed by now.
        openedLocaliser = nullptr;
        sentCommands.clear();
        shell::BindFrameCommandSink({nullptr, SeriesCommandSink});
    }
    void TearDown() override {
        // The sink goes first, so that no command during the cleanup can open another document.
        shell::BindFrameCommandSink({});
        shell::OpenDocumentTable.Clear();
        shell::ResetShellState();
        shell::OpenMode = shell::kOpenModeByFileKind;
        shell::OperatingMode = shell::kModeNormal;
        shell::SetRootFolder("");
    }
    std::string Slice(const std::string& name, const SliceSpec& s) {
        const std::string path = root_ / name;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(WriteSeriesSlice(path, s)) << name;
        return path;
    }
    // Opens like the template; a refused document is destroyed again.
    std::unique_ptr<CKolvan32Doc> Open(const std::string& path, bool* ok) {
        auto doc = std::make_unique<CKolvan32Doc>();
        *ok = doc->OnOpenDocument(path.c_str());
        // Destroying the refused document here lets a caller check the table of open documents
        // right after the call. Callers that drop the returned pointer close even a successful
        // document at the end of the statement.
        if (!*ok) doc.reset();
        return doc;
    }
    static void AddSuffix(const std::string& path, const std::vector<std::pair<const char*, const char*>>& keys) {
        kv::SuffixList list{};
        // The list has to be initialised before the first key is set, and it is freed once the
        // block is on disk.
        kv::ListInit(&list, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
        for (const auto& [key, value] : keys) kv::SuffixSet(&list, key, value);
        EXPECT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
        kv::SuffixFree(&list);
    }
    // A collection file of the members, with a suffix block of the keys.
    std::string Collection(const std::string& name, const char* magic, const std::vector<std::string>& members,
                           const std::vector<std::pair<const char*, const char*>>& keys) {
        const std::string path = root_ / name;
        // The member count stands in the header and again in the end record, and the suffix block
        // comes last, after the end record.
        EXPECT_EQ(document::WriteCollectionHeader(path.c_str(), magic, static_cast<long>(members.size())), 1);
        for (const std::string& m : members) EXPECT_EQ(document::AppendToCollectionFile(m.c_str(), path.c_str()), 1);
        EXPECT_EQ(document::WriteCollectionEnd(path.c_str(), static_cast<long>(members.size())), 1);
        AddSuffix(path, keys);
        // The members are removed, so an opening can find them in the collection alone. A test
        // that still needs the loose files has to use them before it calls this.
        for (const std::string& m : members) platform::DeleteFile(m);
        return path;
    }
    // Gives the form in which the record keeps filePath and seriesPath; imageNames and
    // localiserPath keep the slashes they were given.
    static std::string Backslashed(std::string path) {
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    // Without a slash, find_last_of returns npos, and adding 1 wraps to 0, so the whole text is
    // returned.
    static std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

    kvtest::TempFolder root_;
    platform::MessageBoxRecorder boxes_;
};

// The page p of a 16-bit series holds the file whose series number is the first pixel / 100.
int SeriesOfPage(const ImageRecord& r, int p) {
    // Pages lie one behind the other, each width times height pixels long: with 12 by 12, page 1
    // starts at index 144. A smaller slice sits at the top left of its page, so the first pixel is
    // its own as well.
    return r.rawBuffer[static_cast<std::size_t>(p) * r.width * r.height] / 100;
}

// A folder of a localiser and three slices stored out of order (one smaller than the others)
// opens as one sorted series and then, through 11037, as the linked localiser of kind 4.
TEST_F(SeriesOpenTest, AFolderOpensAsOneSortedSeriesAndThenItsLocaliser) {
    platform::CreateFolder(root_ / "ct");
    // File names and series numbers run in opposite order, a holding series 3 and b series 1, so a
    // series sorted by name would show the wrong pages. Slice b is also the small one, with 10
    // rows and 8 columns.
    Slice("ct/a.dcm", {3, 1});
    Slice("ct/b.dcm", {1, 5, 10, 8});
    Slice("ct/c.dcm", {2, 2});
    const std::string localiser = Slice("ct/d.dcm", {9, 1, 12, 12, 16, true});
    shell::OpenMode = shell::kOpenModeDicomSeries;
    bool ok = false;
    // The file named is neither the first by name nor the first by number; it merely points to the
    // folder, and all its slices are loaded.
    auto series = Open(root_ / "ct/c.dcm", &ok);
    ASSERT_TRUE(ok) << boxes_.Boxes().size();
    EXPECT_TRUE(boxes_.Boxes().empty());
    // The series mode holds for one opening and falls back by itself. A test that opens another
    // folder must set it again.
    EXPECT_EQ(shell::OpenMode, shell::kOpenModeByFileKind);
    const ImageRecord& r = series->record;
    // Four files give three pages, because the localiser is kept apart and stands in
    // localiserPath.
    EXPECT_EQ(r.pageCount, 3);
    EXPECT_EQ(r.seriesDocument, 1);
    // The canvas is the largest slice; the small one lies at its top left.
    EXPECT_EQ(r.width, 12);
    EXPECT_EQ(r.height, 12);
    // After sorting, page 0 holds series 1 from b, page 1 series 2 from c and page 2 series 3 from
    // a.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(SeriesOfPage(r, p), p + 1) << p;
    EXPECT_EQ(r.rawBuffer[11], 0);       // beside the 8 columns of the slice on page 0
    EXPECT_EQ(r.rawBuffer[10 * 12], 0);  // below its 10 rows
    EXPECT_STREQ(r.imageNames[0], (root_ / "ct/b.dcm").c_str());
    EXPECT_STREQ(r.imageNames[2], (root_ / "ct/a.dcm").c_str());
    EXPECT_STREQ(r.localiserPath, localiser.c_str());
    const std::string folder = Backslashed(root_ / "ct");
    // For a folder, the path fields name the folder and not the file that was opened.
    EXPECT_STREQ(r.filePath, folder.c_str());
    EXPECT_STREQ(r.seriesPath, folder.c_str());
    EXPECT_STREQ(r.fileName, "ct");
    EXPECT_EQ(shell::ToolWindows.dataOverlay, 1);

    EXPECT_EQ(sentCommands, std::vector<unsigned>{11037});
    // The lines below read through this pointer, so the test must stop here if the command opened
    // nothing.
    ASSERT_NE(openedLocaliser, nullptr);
    const ImageRecord& l = openedLocaliser->record;
    EXPECT_EQ(l.dicomSeries, 1);
    EXPECT_EQ(l.pageCount, 1);
    // The localiser has one page of its own but carries the ordering numbers and geometry of the
    // three slices, in the page order of the series.
    EXPECT_EQ(l.seriesSliceCount, 3);
    EXPECT_EQ(l.firstOrderingNumbers[0], 1);
    EXPECT_EQ(l.firstOrderingNumbers[2], 3);
    // The first number is the series and the second the instance; page 0 is slice b with series 1,
    // instance 5.
    EXPECT_EQ(l.secondOrderingNumbers[0], 5);
    EXPECT_DOUBLE_EQ(l.sliceGeometry[1][2], 22.0);  // z of the slice with series 2, instance 2
    EXPECT_DOUBLE_EQ(l.sliceGeometry[0][9], 5.0);   // height in mm: 10 rows of 0.5
    EXPECT_STREQ(l.seriesPath, folder.c_str());
    // The link runs both ways, which is what lets closing one document reach the other. The
    // companion mark is set on the localiser's side and not on the series'.
    EXPECT_EQ(l.firstLinkedDocument, series.get());
    EXPECT_EQ(r.firstLinkedDocument, openedLocaliser);
    EXPECT_EQ(l.companionImage, 1);
    EXPECT_EQ(r.companionImage, 0);
    // The list flag and the pointer to the last series are cleared once the localiser is linked,
    // so a later opening is not tied to this series.
    EXPECT_EQ(shell::SeriesListGiven, 0);
    EXPECT_EQ(opening::CollectedSeries.lastSeriesDocument, nullptr);
    // The entries are read by index below, so the count is settled first. A series with a
    // localiser has kind 3 and the localiser kind 4; the collection test shows kind 2 for a series
    // without one.
    ASSERT_EQ(shell::OpenDocumentTable.count, 2);
    EXPECT_EQ(shell::OpenDocumentTable.docs[0], series.get());
    EXPECT_EQ(shell::OpenDocumentTable.kinds[0], 3);
    EXPECT_EQ(shell::OpenDocumentTable.docs[1], openedLocaliser);
    EXPECT_EQ(shell::OpenDocumentTable.kinds[1], 4);
    series.reset();  // closes the linked localiser too
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
}

// While a series opens, the status bar's progress starts at 0, advances by the share of slices
// loaded and ends with "Ready...", for a folder, a given list and a collection alike.
TEST_F(SeriesOpenTest, OpeningASeriesShowsItsProgress) {
    std::vector<std::string> texts;
    shell::ProgressStatusSink sink;
    sink.statusBarExists = [] { return true; };
    // The sink writes into a local of this test, so it has to be unbound before the test ends.
    sink.setStatusText = [&texts](const char* t) {
        texts.emplace_back(t);
        return 1;
    };
    shell::BindProgressStatusSink(sink);
    enum class From { Folder, List, Collection };
    for (From from : {From::Folder, From::List, From::Collection}) {
        SCOPED_TRACE(static_cast<int>(from));
        // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none,
        // when a text is put in front of a temporary.
        const std::string folder = std::string("p").append(std::to_string(static_cast<int>(from)));
        platform::CreateFolder(root_ / folder);
        std::vector<std::string> slices;
        // With four slices each one counts for a quarter, which gives the bars 25, 50 and 75
        // expected below.
        for (int i = 1; i <= 4; ++i) slices.push_back(Slice(folder + "/s" + std::to_string(i) + ".dcm", {i, 1}));
        std::string path = slices[0];
        if (from == From::List)
            for (std::size_t i = 0; i < slices.size(); ++i)
                std::snprintf(shell::SeriesFileList[i], shell::kFileNameSize, "%s", slices[i].c_str());
        // Packing deletes the loose slices, so this round can load nothing but the collection.
        if (from == From::Collection) path = Collection(folder + ".dcs", document::kDicomCollectionMagic, slices, {});
        // The three ways differ only in these globals and the path: a list needs the flag and mode
        // 3, a folder mode 3 without the flag, a collection mode 0.
        shell::SeriesListGiven = from == From::List;
        shell::OpenMode = from == From::Collection ? 0 : 3;
        texts.clear();
        bool ok = false;
        auto doc = Open(path, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(doc->record.pageCount, 4);
        // The bars shown, each once however often it was shown in a row: from 0, the first
        // slice's own loading (its pixel passes), then a quarter more before each further slice.
        std::vector<std::string> bars;
        for (const std::string& t : texts)
            if (t.front() == '[' && (bars.empty() || bars.back() != t)) bars.push_back(t);
        // At least four bars are needed: the starting one and the last three, which are taken by
        // counting back from the end.
        ASSERT_GE(bars.size(), 4u);
        EXPECT_EQ(bars.front(), shell::ProgressBarText(0));
        const std::vector<std::string> lastThree(bars.end() - 3, bars.end());
        const std::vector<std::string> expected = {shell::ProgressBarText(25), shell::ProgressBarText(50),
                                                   shell::ProgressBarText(75)};
        EXPECT_EQ(lastThree, expected);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "Ready...");
        // SetUp does not run between the rounds, so the document, the table, the collected series
        // and the file list are cleared by hand. Closing comes before the table is emptied.
        doc.reset();
        shell::OpenDocumentTable.Clear();
        opening::CollectedSeries = {};
        shell::SeriesListGiven = 0;
        for (auto& name : shell::SeriesFileList) name[0] = '\0';
    }
    shell::BindProgressStatusSink({});
}

// A series list leaves out a file of another kind than the first; a folder or a collection
// with such a file is refused without a message.
TEST_F(SeriesOpenTest, AKindMismatchIsSkippedInAListAndEndsAFolderOrACollection) {
    platform::CreateFolder(root_ / "mixed");
    const std::string a = Slice("mixed/a.dcm", {1, 1});
    // With 8 bits this slice is a secondary capture between two CT slices, which makes it the file
    // of another kind.
    const std::string b = Slice("mixed/b.dcm", {2, 1, 12, 12, 8});
    const std::string c = Slice("mixed/c.dcm", {3, 1});

    std::snprintf(shell::SeriesFileList[0], shell::kFileNameSize, "%s", a.c_str());
    std::snprintf(shell::SeriesFileList[1], shell::kFileNameSize, "%s", b.c_str());
    std::snprintf(shell::SeriesFileList[2], shell::kFileNameSize, "%s", c.c_str());
    shell::SeriesListGiven = 1;
    shell::OpenMode = shell::kOpenModeDicomSeries;
    bool ok = false;
    auto listed = Open(a, &ok);
    ASSERT_TRUE(ok);
    // Slice b is left out without a gap: page 1 holds series 3, and its image name is that of c.
    EXPECT_EQ(listed->record.pageCount, 2);
    EXPECT_EQ(SeriesOfPage(listed->record, 1), 3);
    EXPECT_STREQ(listed->record.imageNames[1], c.c_str());
    listed.reset();
    shell::OpenDocumentTable.Clear();

    shell::SeriesListGiven = 0;
    // The first opening has put the mode back, so it is set again; with the list flag cleared, the
    // same file now stands for its folder.
    shell::OpenMode = shell::kOpenModeDicomSeries;
    Open(a, &ok);
    EXPECT_FALSE(ok);

    // The collection comes last because packing deletes a, b and c, which the two openings above
    // still needed.
    const std::string dcs = Collection("mixed.dcs", document::kDicomCollectionMagic, {a, b, c}, {});
    Open(dcs, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
}

// A DICOM collection, plain and compressed, unpacks below "tomoin" and opens as a series
// document with the collection's names and time stamp.
TEST_F(SeriesOpenTest, DicomCollectionsOpenAsSeriesDocuments) {
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip);
        // The members are packed with series 2 first, so page 0 showing series 1 proves that a
        // collection is sorted as well.
        std::vector<std::string> members = {Slice("s2.dcm", {2, 1}), Slice("s1.dcm", {1, 1})};
        std::string path = Collection("series.dcs", document::kDicomCollectionMagic, members,
                                      {{"T-BTime", "1234567826"}, {"T-Quelle", "TOMOGRAPH"}});
        if (gzip) {
            const std::string packed = root_ / "packed.dcs";
            // The finished file is compressed as a whole, including its suffix block, so the time
            // stamp must be read from the unpacked content.
            kvtest::WriteFileBytes(packed, fixtures::Gzip(kvtest::ReadFileBytes(path)));
            platform::DeleteFile(path);
            path = packed;
        }
        // The name is series.dcs in the first round and packed.dcs in the second, and the work
        // folder below tomoin carries it.
        const std::string name = NameOf(path);
        bool ok = false;
        auto doc = Open(path, &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(boxes_.Boxes().empty());
        const ImageRecord& r = doc->record;
        EXPECT_EQ(r.pageCount, 2);
        EXPECT_EQ(SeriesOfPage(r, 0), 1);
        EXPECT_EQ(r.seriesDocument, 1);
        EXPECT_EQ(r.seriesHandOver, 1);
        // Unlike a folder, which gives its own path, a collection is named by the path of the
        // collection file.
        EXPECT_STREQ(r.filePath, Backslashed(path).c_str());
        EXPECT_STREQ(r.seriesPath, Backslashed(path).c_str());
        EXPECT_STREQ(r.fileName, name.c_str());
        EXPECT_STREQ(r.workSubFolder, name.c_str());
        // The stamp comes from the key T-BTime in the suffix block of the collection.
        EXPECT_STREQ(r.imageTimeStamp, "1234567826");
        EXPECT_STREQ(r.localiserPath, "");
        EXPECT_TRUE(platform::FileExists(root_ / ("tomoin/" + name + "/s1.dcm")));
        EXPECT_EQ(opening::DermaSeriesFlag, 0);
        EXPECT_TRUE(sentCommands.empty());  // no localiser to open
        EXPECT_EQ(shell::OpenDocumentTable.kinds[0], 2);
        doc.reset();
        // Closing the series empties and removes its work folder.
        EXPECT_FALSE(std::filesystem::exists(root_ / ("tomoin/" + name)));
        platform::DeleteFile(path);
    }
}

// The work folder of a collection is its bare name below "tomoin", however the path was written.
TEST_F(SeriesOpenTest, TheWorkFolderStaysBelowTheInbox) {
    platform::CreateFolder(root_ / "x");
    kvtest::WriteFileBytes(root_ / "x/keep.txt", "keep");
    Collection("v.dcs", document::kDicomCollectionMagic, {Slice("v1.dcm", {1, 1}), Slice("v2.dcm", {1, 2})}, {});
    bool ok = false;
    // The path mixes slashes and backslashes and goes through x and back. The last part alone,
    // v.dcs, may become the work folder; taking more of the path would lead out of tomoin into x.
    auto doc = Open(Backslashed(root_ / "x") + "\\..\\v.dcs", &ok);
    ASSERT_TRUE(ok);
    EXPECT_STREQ(doc->record.workSubFolder, "v.dcs");
    EXPECT_TRUE(platform::FileExists(root_ / "tomoin/v.dcs/v1.dcm"));
    doc.reset();
    EXPECT_FALSE(std::filesystem::exists(root_ / "tomoin/v.dcs"));
    // Closing removes the work folder with its content, so this shows that the removal reached
    // neither the folder x nor the collection itself.
    EXPECT_TRUE(platform::FileExists(root_ / "x/keep.txt"));
    EXPECT_TRUE(platform::FileExists(root_ / "v.dcs"));
}

TEST_F(SeriesOpenTest, DicomCollectionFailuresShowTheirCodesExceptInQuietModes) {
    const std::string broken = root_ / "broken.dcs";
    // The header promises two members where one follows, and that one has a name leading out of
    // the work folder.
    kvtest::WriteFileBytes(broken, "ZQDCMS\n#*count*#2\n#*name*#../x.dcm\n#*size*#3\nabc" + std::string(64, '-'));
    AddSuffix(broken, {{"T-Quelle", "TOMOGRAPH"}});
    kvtest::WriteFileBytes(root_ / "note.txt", std::string(100, 'n'));
    // This collection is well formed, but its one member is a text file, so nothing in it can
    // become a page.
    const std::string empty = Collection("empty.dcs", document::kDicomCollectionMagic, {root_ / "note.txt"}, {});
    // The broken file brings box 11991 in mode 0 and none in mode 12. The one without images
    // brings no box in mode 0 either, but sends 10006.
    struct Case {
        std::string path;
        int operatingMode;
        const char* codes;
        std::vector<unsigned> commands;
    } cases[] = {{broken, 0, "11991", {}}, {broken, 12, "", {}}, {empty, 0, "", {10006}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.operatingMode));
        boxes_.Clear();
        sentCommands.clear();
        shell::OperatingMode = c.operatingMode;
        // Starting from true makes sure that the false checked below was set by the opening.
        bool ok = true;
        Open(c.path, &ok);
        EXPECT_FALSE(ok);
        std::string codes;
        // The code is the first line of a box. The codes of all boxes are joined, so a second box
        // would change the text and fail the comparison.
        for (const auto& box : boxes_.Boxes()) codes += box.text.substr(0, box.text.find('\n'));
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(sentCommands, c.commands);
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    }
}

// A dermatology collection unpacks into "tomoin" for the image list and closes again.
TEST_F(SeriesOpenTest, DermatologyCollectionsGoToTheImageList) {
    CKolvan32Doc workDoc;  // stands for the main frame's second work record
    // Leftovers of an earlier examination in both folders; unpacking a collection has to clear
    // them away.
    kvtest::WriteFileBytes(root_ / "video/old.jpg", "old");
    kvtest::WriteFileBytes(root_ / "tomoin/old.jpg", "old");
    kvtest::WriteFileBytes(root_ / "d1.jpg", "first picture");
    kvtest::WriteFileBytes(root_ / "d2.jpg", "second picture");
    // The key MASTER names the picture that the work record shows afterwards, d1.jpg.
    const std::string derma = Collection("derma.zqd", document::kDermaCollectionMagic,
                                         {root_ / "d1.jpg", root_ / "d2.jpg"}, {{"MASTER", "d1.jpg"}});
    const std::string notCollection = root_ / "plain.zqd";
    // The file starts with the right word but has no count line, so it is recognised as a
    // dermatology collection and then cannot be unpacked.
    kvtest::WriteFileBytes(notCollection, "ZQDERM\nno count line here\n" + std::string(64, '-'));
    AddSuffix(notCollection, {{"T-Quelle", "DERMAVIDEO"}});
    // The good collection is opened first, while the old files are still there to be removed, and
    // again without a work record, which gives 11181. Modes 0 and 15 differ only in whether 11183
    // is shown.
    struct Case {
        const char* name;
        std::string path;
        bool workRecord;
        int operatingMode;
        const char* codes;
        int flag;
    } cases[] = {{"collection", derma, true, 0, "", 1},
                 {"no work record", derma, false, 0, "11181", 0},
                 {"not unpacked", notCollection, true, 0, "11183", 0},
                 {"not unpacked, quiet", notCollection, true, 15, "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.Clear();
        sentCommands.clear();
        opening::DermaSeriesFlag = 0;
        shell::pDData = c.workRecord ? &workDoc.record : nullptr;
        shell::OperatingMode = c.operatingMode;
        bool ok = true;
        Open(c.path, &ok);
        // Even a successful unpacking returns false, because the pictures go to the image list and
        // no document stays open. DermaSeriesFlag is what tells success from failure.
        EXPECT_FALSE(ok);
        std::string codes;
        for (const auto& box : boxes_.Boxes()) codes += box.text.substr(0, box.text.find('\n'));
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(opening::DermaSeriesFlag, c.flag);
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
        if (c.flag) {
            EXPECT_EQ(sentCommands, std::vector<unsigned>{10006});
            EXPECT_TRUE(platform::FileExists(root_ / "tomoin/d2.jpg"));
            EXPECT_FALSE(platform::FileExists(root_ / "tomoin/old.jpg"));
            EXPECT_FALSE(platform::FileExists(root_ / "video/old.jpg"));
            EXPECT_STREQ(workDoc.record.fileName, "d1.jpg");
            EXPECT_STREQ(opening::CollectedSeries.path, derma.c_str());
        } else {
            EXPECT_TRUE(sentCommands.empty());
        }
    }
    // The global points into workDoc, which ends with this test.
    shell::pDData = nullptr;
}

// A CT slice as scanners store it: Hounsfield units through a rescale, window 40/400, air
// around a disc of water with a hole of -760 HU.
struct CtSlice {
    // Three ways of storing the same Hounsfield values. The tests expect the same picture from all
    // of them, so sign and intercept must both be taken into account.
    const char* name;
    bool signedValues;
    int intercept;
};

bool WriteCtSlice(const std::string& path, const CtSlice& c, int instance) {
    constexpr int kSide = 32;
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL");
    // The series number is the same for all slices, so the instance number and the z position
    // derived from it order the pages.
    ds->putAndInsertString(DCM_SeriesNumber, "1");
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
    ds->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(instance)).c_str());
    ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, kSide);
    ds->putAndInsertUint16(DCM_Columns, kSide);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, c.signedValues ? 1 : 0);
    ds->putAndInsertString(DCM_RescaleIntercept, std::to_string(c.intercept).c_str());
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    ds->putAndInsertString(DCM_WindowCenter, "40");
    ds->putAndInsertString(DCM_WindowWidth, "400");
    std::vector<Uint16> pixels(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Squared distance from the centre at 16, 16, so the limit 144 below means a radius of
            // 12 pixels.
            const int r2 = (x - 16) * (x - 16) + (y - 16) * (y - 16);
            // The hole grows with the instance: its squared radius is below 12, 16 and 20 for the
            // slices 1 to 3. The pages therefore differ, and swapped pages would be noticed.
            const int hu = r2 < 4 * (2 + instance) ? -760 : r2 < 144 ? 0 : -1000;
            // The stored value is the Hounsfield value minus the intercept. With -1024, air at
            // -1000 becomes 24 and water 1024; with 0, air stays negative and is stored as its
            // 16-bit two's complement.
            pixels[y * kSide + x] = static_cast<Uint16>(static_cast<Sint16>(hu - c.intercept));
        }
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// The bytes the record shows of its current page, through its display table.
std::vector<std::uint8_t> ShownPage(ImageRecord* r, int page) {
    r->currentPage = page;
    // A failed step returns an empty result, which cannot equal the 1024 bytes of a slice, so the
    // caller's comparison fails.
    if (view::BuildDisplayLut(r) != 1 || view::RenderDisplayImage(r) != view::kRenderOk) return {};
    imaging::ImageBits bits;
    if (imaging::GetImageBits(r->displayImage, &bits) != imaging::kOk || bits.bitsPerPixel != 8) return {};
    std::vector<std::uint8_t> shown;
    // Rows are copied one at a time and only to the image width, so padding at the end of a row
    // does not enter the comparison.
    for (int y = 0; y < bits.height; ++y) shown.insert(shown.end(), bits.Row(y), bits.Row(y) + bits.width);
    return shown;
}

// A series compiled from CT slices shows each page in the greys its slice showed alone, whether
// the fluoroscopy (an X-ray series) or the tomography compiled it, and again when the series,
// with the window it was shown in, is opened once more from the archive.
TEST_F(SeriesOpenTest, ACompiledCtSeriesShowsEachPageAsItsSliceShowedIt) {
    constexpr int kPages = 3;
    const CtSlice kinds[] = {
        {"signed", true, 0}, {"intercept -1024", false, -1024}, {"signed, intercept -1024", true, -1024}};
    // The source decides below whether the compiled record is marked as an X-ray; the greys must
    // come out the same for both.
    const struct {
        const char* source;
        const char* device;
    } series[] = {{"ROENTGEN", "Fluoroscopic examination"}, {"STILLVIDEO", "CT"}};
    platform::CreateFolder(root_ / "ct");
    for (const CtSlice& kind : kinds)
        for (const auto& s : series) {
            SCOPED_TRACE(std::string(kind.name) + ", " + s.source);
            // The greys of each slice opened by itself; they are the reference for the pages of
            // the compiled series.
            std::vector<std::vector<std::uint8_t>> alone;
            for (int i = 1; i <= kPages; ++i) {
                const std::string slice = root_ / ("ct/s" + std::to_string(i) + ".dcm");
                ASSERT_TRUE(WriteCtSlice(slice, kind, i));
                bool ok = false;
                auto doc = Open(slice, &ok);
                ASSERT_TRUE(ok) << boxes_.Boxes().size();
                alone.push_back(ShownPage(&doc->record, 0));
                // Air and the hole black, the water grey.
                ASSERT_EQ(alone.back().size(), 32u * 32u);
                EXPECT_EQ(alone.back()[0], 0);
                EXPECT_EQ(alone.back()[16 * 32 + 16], 0);
                // The window 40/400 spans -160 to 240 HU. Water at 0 lies 160 of 400 up, a grey of
                // about 102, while -760 and -1000 both lie below the window and are black. The
                // pixel at column 24, row 16 is 8 from the centre, so it is water on all three
                // slices.
                EXPECT_GT(alone.back()[16 * 32 + 24], 60);
                EXPECT_LT(alone.back()[16 * 32 + 24], 160);
                doc.reset();
                // copy_file fails if the target exists, so each round also relies on the
                // compilation having emptied tomoin of the slices before it.
                std::filesystem::copy_file(slice, root_ / ("tomoin/s" + std::to_string(i) + ".dcm"));
            }
            kvtest::Record compiled;
            const std::string collect = root_ / "series.zqd";
            std::snprintf(compiled->filePath, sizeof compiled->filePath, "%s", collect.c_str());
            compiled->xray = std::strcmp(s.source, "ROENTGEN") == 0;
            document::WriteImageSuffixKeys(0, "1234567826", s.source, s.device, compiled.get());
            // The compilation is given empty arguments, so it takes target path and keys from the
            // record behind pVData. The pointer is cleared afterwards because the record lives for
            // one round.
            shell::pVData = compiled.get();
            ASSERT_EQ(dicom::WriteTomoCollectFile("", ""), kPages);
            shell::pVData = nullptr;
            // The first pass opens the file as compiled. The second opens it after the suffix list
            // of the shown document was written back, so a stored window must not change the
            // greys.
            for (const char* when : {"at the station", "from the archive"}) {
                SCOPED_TRACE(when);
                bool ok = false;
                auto doc = Open(collect, &ok);
                ASSERT_TRUE(ok) << boxes_.Boxes().size();
                ASSERT_EQ(doc->record.pageCount, kPages);
                for (int p = 0; p < kPages; ++p) EXPECT_EQ(ShownPage(&doc->record, p), alone[p]) << "page " << p;
                // Archiving keeps the window the series was shown in.
                ASSERT_EQ(kv::WriteSuffixBlock(collect.c_str(), doc->record.suffixList), 1);
            }
            // The next combination of kind and source writes to the same path and must start
            // without the old file.
            platform::DeleteFile(collect);
        }
}

// A data set without pixel data (a dose report sent as an image) is refused with the file named,
// so that the user knows which file it was.
TEST_F(SeriesOpenTest, ADataSetWithoutPixelDataIsRefusedNamingTheFile) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    // The data set gets a class, an instance UID and a modality but neither rows nor columns nor
    // pixels, so it is a valid file with nothing to show.
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "OT");
    const std::string path = root_ / "nopixels.dcm";
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    bool ok = true;
    Open(path, &ok);
    EXPECT_FALSE(ok);
    // The last box is read below, which needs at least one.
    ASSERT_FALSE(boxes_.Boxes().empty());
    const std::string refusal = boxes_.Boxes().back().text;
    // Searching backwards from position 0 can match at the very start alone, so this checks that
    // the text begins with the code on its own line.
    EXPECT_EQ(refusal.rfind("11878\n", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
}

}  // namespace
