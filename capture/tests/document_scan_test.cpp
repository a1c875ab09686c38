// Document scanning against SANE's test scanner (a private configuration that enables only its
// "test" backend, geometry up to 300 mm, its feeder giving ten pages): the profiles handed to the
// scanner, the editor's checks, and "Scan image" in the scanner modes and outside them.
#include "capture/document_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "capture/scan_profiles.h"
#include "capture/tests/capture_fixture.h"
#include "capture/tests/sane_test_scanner.h"
#include "context/patient_context.h"
#include "document/image_loading.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/scanner.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

using capturetest::CaptureRoot;

// Stands in for the main window and keeps the commands in the order sent. The tests compare the
// whole list, so an extra, missing or misplaced command fails them.
struct CommandHost : shell::FrameTimerHost {
    std::vector<int> sent;
    int titles = 0;
    void SetTimer(int, unsigned) override {}
    void KillTimer(int) override {}
    void SendCommand(int id) override { sent.push_back(id); }
    void RefreshTitle() override { ++titles; }
    void PlaceMainWindow() override {}
};

// Counts the pages from the file's bytes. A file that is missing or empty gives 0, so a scan that
// wrote nothing shows up as a wrong count.
int PagesOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> data{std::istreambuf_iterator<char>(f), {}};
    return data.empty() ? 0 : imaging::CountPages(data.data(), data.size());
}

// A series file of n small pages.
void MakeSeries(const std::string& path, int n) {
    imaging::ImageHandle image{};
    ASSERT_EQ(imaging::CreateImage(2, 2, 8, &image), 0);
    // Each save appends one page to the same file. A failed ASSERT leaves only this helper, and
    // the calling test goes on.
    for (int i = 0; i < n; ++i) ASSERT_EQ(imaging::SaveImage(image, path, imaging::kSaveTiffAppend), 0);
    imaging::DeleteImage(image);
}

// Runs the scan commands against the test scanner with the dialogs replaced by callbacks. The
// shell state is global, so SetUp points it at this fixture's record and list, and TearDown
// detaches it before those members are gone.
class DocumentScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"tmp", "export"}) std::filesystem::create_directories(root / f);
        shell::pVData = &record;
        // The record only points at the list; the fixture owns it, sets it up here and frees it in
        // TearDown.
        record.suffixList = &suffixes;
        kv::ListInit(&suffixes, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
        capture::LiveVideoShell live;
        live.beep = [this] { ++beeps; };
        capture::BindLiveVideoShell(live);
        capture::ScanShell shell;
        // Takes the place of the profile dialog: it counts how often the user would be asked and
        // answers from the fixture's multiPage, so a test turns the feeder on by setting that
        // member before the scan.
        shell.chooseProfile = [this](capture::ScanChoice* c) {
            ++profileChoices;
            c->multiPage = multiPage;
            c->ownInterface = 0;
        };
        capture::BindScanShell(shell);
        shell::SeriesImageCount = 0;
        platform::ResetScanSettings();
    }
    void TearDown() override {
        capture::ResetDocumentScan();
        platform::ResetScanSettings();
        kv::SuffixFree(&suffixes);
        shell::pVData = nullptr;
        shell::OperatingMode = shell::kModeNormal;
        shell::SeriesImageCount = 0;
    }
    // Writes the keys into section "SCTYPn" of the settings file, for example "SCTYP3" for n = 3.
    // Keys that are not passed stay unset, which lets a test check the defaults.
    void Profile(int n, std::initializer_list<std::pair<const char*, const char*>> keys) {
        const std::string ini = shell::KolvantoIniPath();
        for (const auto& [k, v] : keys) kv::IniWriteString(("SCTYP" + std::to_string(n)).c_str(), k, v, ini.c_str());
    }
    // The first five characters of a box's text are its message number. Comparing the whole list
    // also checks how many boxes appeared and in which order.
    std::vector<std::string> Codes() const {
        std::vector<std::string> codes;
        for (const auto& b : boxes.Boxes()) codes.push_back(b.text.substr(0, 5));
        return codes;
    }

    CaptureRoot root;
    capturetest::SaneTestScanner scanner;
    ImageRecord record;
    kv::SuffixList suffixes;
    CommandHost host;
    platform::MessageBoxRecorder boxes;
    int beeps = 0, profileChoices = 0, multiPage = 0;
};

TEST_F(DocumentScanTest, ProfileIsHandedOverInInchesAndScansItsArea) {
    // No area is given, so the default one applies: 210 by 295 mm, which is 210 / 25.4 = 8.2677
    // and 295 / 25.4 = 11.6142 inches.
    Profile(3, {{"NAME", "Letter"}, {"TWAIN", "test:0"}, {"DPI", "100"}, {"SCTYPE", "1"}, {"SCINTERFACE", "1"}, {"USEADF", "1"}});
    capture::ScanChoice choice;
    capture::ApplyScanProfile(3, &choice, false);
    const platform::ScanSettings s = platform::CurrentScanSettings();
    EXPECT_EQ(s.source, "test:0");
    EXPECT_NEAR(s.left, 0, 1e-9);
    EXPECT_NEAR(s.top, 0, 1e-9);
    EXPECT_NEAR(s.right, 8.2677, 1e-4);
    EXPECT_NEAR(s.bottom, 11.6142, 1e-4);
    EXPECT_EQ(s.xResolution, 100);
    EXPECT_EQ(s.pixelType, 1);
    EXPECT_EQ(s.bitsPerPixel, 8);
    EXPECT_EQ(choice.ownInterface, 1);
    EXPECT_EQ(choice.multiPage, 0);  // the feeder setting only where it is applied
    capture::ApplyScanProfile(3, &choice, true);
    EXPECT_EQ(choice.multiPage, 1);

    std::vector<platform::ScannedPage> pages;
    // The call gets no area or resolution; it works with the settings ApplyScanProfile left
    // behind, so the profile has to be applied first.
    ASSERT_EQ(platform::AcquireScan(false, false, &pages), 0);
    ASSERT_EQ(pages.size(), 1u);
    // 8.2677 inches at 100 dpi are 826.77 pixels, cut to 826; the height of 1161.42 is cut to 1161
    // likewise.
    EXPECT_EQ(pages[0].width, 826);
    EXPECT_EQ(pages[0].height, 1161);
    EXPECT_EQ(pages[0].bitsPerPixel, 8);
    // One byte per pixel and no padding at the row ends, though 826 is not a multiple of four.
    EXPECT_EQ(pages[0].rows.size(), 826u * 1161u);
}

// StoreScanProfile returns the number of the message to show, or null when the profile is
// accepted. Width, height and resolution are checked in that order, and each step below repairs
// one value so that the next check is reached.
TEST_F(DocumentScanTest, EditorStopsAtTheFirstFailedCheck) {
    const std::string ini = shell::KolvantoIniPath();
    capture::ScanProfile e;
    e.name = "Colour";
    e.source = "test:0";
    // Equal edges leave a width of 0, which is refused.
    e.left = e.right = "20";
    EXPECT_STREQ(capture::StoreScanProfile(2, e), "11344");
    EXPECT_EQ(capture::ReadScanProfile(2).name, "Colour");
    EXPECT_EQ(capture::ReadScanProfile(2).source, "test:0");
    EXPECT_EQ(capture::ReadScanProfile(2).left, "20");
    // Fields ahead of the failed check are already stored, the failing one is not: reading "RIGHT"
    // returns the default of -1, so the key does not exist.
    EXPECT_EQ(kv::IniReadInt("SCTYP2", "RIGHT", -1, ini.c_str()), -1);
    e.right = "200";
    e.top = e.bottom = "5";
    EXPECT_STREQ(capture::StoreScanProfile(2, e), "11345");
    e.bottom = "290";
    // 10 is refused and 11 below is accepted, which pins the lower limit of the resolution.
    e.dpi = "10";
    EXPECT_STREQ(capture::StoreScanProfile(2, e), "11346");
    e.dpi = "11";
    e.scanType = 2;
    e.useAdf = 1;
    EXPECT_EQ(capture::StoreScanProfile(2, e), nullptr);
    const capture::ScanProfile p = capture::ReadScanProfile(2);
    EXPECT_EQ(p.dpi, "11");
    EXPECT_EQ(p.scanType, 2);
    EXPECT_EQ(p.useAdf, 1);
    EXPECT_EQ(p.ownInterface, 0);
    // With a single named profile the output receives its number, here 2, not its position in a
    // list.
    int only = 0;
    EXPECT_EQ(capture::NamedScanProfileCount(&only), 1);
    EXPECT_EQ(only, 2);
}

TEST_F(DocumentScanTest, SinglePagesJoinTheSeriesOfModeEight) {
    shell::OperatingMode = shell::kModeScanner;
    const std::string series = root / "video/20261214.10s";
    // In the scanner mode the target is the file of the current record, so the path has to be set
    // before the scan.
    kv::CopyText(record.filePath, series.c_str());
    capture::ScanImage(host);
    capture::ScanImage(host);
    // The profile is asked for again at each scan, not remembered from the first.
    EXPECT_EQ(profileChoices, 2);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(PagesOf(series), 2);
    EXPECT_EQ(shell::SeriesImageCount, 2);
    EXPECT_EQ(host.sent, (std::vector<int>{32838, 32838}));
}

TEST_F(DocumentScanTest, FeederPagesJoinTheSeriesOnlyWithinTheLimit) {
    shell::OperatingMode = shell::kModeScanner;
    multiPage = 1;
    const std::string series = root / "video/20261214.11s";
    kv::CopyText(record.filePath, series.c_str());
    capture::ScanImage(host);
    EXPECT_EQ(PagesOf(series), 10);
    // The counter grows by the pages taken, not by the scan: ten pages from one call.
    EXPECT_EQ(shell::SeriesImageCount, 10);
    // 981 pages and ten more: the limit is passed, the series stays as it was.
    const std::string full = root / "video/20261214.12s";
    MakeSeries(full, 981);
    kv::CopyText(record.filePath, full.c_str());
    // The counter is separate from the file and must be set to match it. 981 + 10 = 991 exceeds
    // the limit of 990, so none of the ten pages is added, not even the nine that would fit.
    shell::SeriesImageCount = 981;
    capture::ScanImage(host);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"11968"}));
    EXPECT_NE(boxes.Boxes()[0].text.find("(990)"), std::string::npos);
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(PagesOf(full), 981);
    EXPECT_EQ(shell::SeriesImageCount, 981);
    // The one command comes from the first scan; a refused scan sends none.
    EXPECT_EQ(host.sent, (std::vector<int>{32838}));
}

// At 990 pages not even a single page fits, so the refusal comes before the profile is chosen. The
// feeder case differs: its page count is known only after scanning.
TEST_F(DocumentScanTest, FullSeriesRefusesBeforeAnyDialog) {
    shell::OperatingMode = shell::kModeScanner;
    shell::SeriesImageCount = 990;
    capture::ScanImage(host);
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(profileChoices, 0);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"11896"}));
    // Modes without scanning, and the viewer, do nothing at all.
    shell::SeriesImageCount = 0;
    // The counter is back at 0, so here it is the mode and not the limit that keeps the profile
    // choice away.
    for (int mode : {3, 6, 7}) {
        shell::OperatingMode = mode;
        capture::ScanImage(host);
    }
    EXPECT_EQ(profileChoices, 0);
}

TEST_F(DocumentScanTest, DocumentModeNumbersFilesPastExistingOnes) {
    shell::OperatingMode = shell::kModeDocumentScanner;
    // Takes the first name, so the scan has to move on to 00001 and leave the number at 2.
    std::ofstream(root / "tmp/scann00000.tif") << "old";
    capture::ScanImage(host);
    EXPECT_TRUE(std::filesystem::exists(root / "tmp/scann00001.tif"));
    EXPECT_EQ(PagesOf(root / "tmp/scann00001.tif"), 1);
    EXPECT_EQ(capture::ScanFileNumber, 2);
    EXPECT_EQ(host.sent, (std::vector<int>{10011}));
    EXPECT_EQ(shell::SeriesImageCount, 0);
    // A feeder scan takes the next free name and leaves the number.
    multiPage = 1;
    capture::ScanImage(host);
    EXPECT_EQ(PagesOf(root / "tmp/scann00002.tif"), 10);
    EXPECT_EQ(capture::ScanFileNumber, 2);
    // The name comes from looking at the folder as well as the number: the number is still 2, but
    // 00002 now exists, so 00003 is next.
    EXPECT_EQ(capture::NextScanFilePath(), root / "tmp/scann00003.tif");
}

// Here the scan sets the record's path itself, where the scanner mode reads it. The second scan
// appends to the same file instead of replacing it.
TEST_F(DocumentScanTest, OutsideTheScannerModesEveryScanAddsToScanpic) {
    shell::OperatingMode = shell::kModeNormal;
    const std::string scanpic = root / "export/scanpic.tif";
    capture::ScanImage(host);
    EXPECT_EQ(PagesOf(scanpic), 1);
    EXPECT_EQ(std::string(record.filePath), scanpic);
    capture::ScanImage(host);
    EXPECT_EQ(PagesOf(scanpic), 2);
}

TEST_F(DocumentScanTest, FailuresOfTheScanner) {
    shell::OperatingMode = shell::kModeScanner;
    kv::CopyText(record.filePath, (root / "video/x.s").c_str());
    // The own interface cancelled: a failed scan.
    platform::BindScannerInterface([](const std::string&, platform::ScanSettings*, bool*) { return false; });
    capture::ScanShell shell;
    shell.chooseProfile = [](capture::ScanChoice* c) { c->ownInterface = 1; };
    capture::BindScanShell(shell);
    capture::ScanImage(host);
    platform::BindScannerInterface(nullptr);
    // No scanner at all: the choice fails, and so does a scan.
    capturetest::SaneTestScanner none(false);
    capture::ConnectScanner();
    capture::ScanImage(host);
    // In order: the cancelled scan, the failed choice of a scanner, and the scan without one.
    // Cancelling and a missing scanner give the same number.
    EXPECT_EQ(Codes(), (std::vector<std::string>{"11175", "11343", "11175"}));
    EXPECT_EQ(shell::SeriesImageCount, 0);
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(DocumentScanTest, ScanSeriesTakesThePendingOrder) {
    shell::OperatingMode = shell::kModeScanner;
    std::ofstream(root / "auftrag.ini") << "[PATDAT]\n";
    // A key left from an earlier image, which must be gone once the new series is prepared.
    kv::SuffixSet(&suffixes, "OLD", "x");
    capture::PrepareScanSeries(host);
    // The order is used up: the file is deleted, so it cannot be applied to the next series as
    // well.
    EXPECT_FALSE(std::filesystem::exists(root / "auftrag.ini"));
    const std::string name = record.fileName;
    // The name has the form of "20261214.10s": eight characters, a dot, two more and the "s" that
    // marks a scanner series.
    ASSERT_EQ(name.size(), 12u);
    EXPECT_EQ(name.back(), 's');
    EXPECT_EQ(std::string(record.filePath), (root / "video") + "/" + name);
    char value[64] = {};
    // A negative index means the key is not in the list.
    EXPECT_LT(kv::SuffixFindKey(&suffixes, "OLD"), 0);
    kv::SuffixGet(&suffixes, "T-Quelle", value, sizeof value);
    EXPECT_STREQ(value, "OPTSCANNER");
    kv::SuffixGet(&suffixes, "T-Geraet", value, sizeof value);
    EXPECT_STREQ(value, "opt. Scanner");
    kv::SuffixGet(&suffixes, "ZUORD", value, sizeof value);
    EXPECT_STREQ(value, "automatisch");
    EXPECT_EQ(host.sent, (std::vector<int>{32833}));
}

// A worklist's order whose name and order text the order file's code page cannot hold: the
// series carries them as the RIS sent them.
TEST_F(DocumentScanTest, ScanSeriesTakesTheOrderWithItsNameAsSent) {
    shell::OperatingMode = shell::kModeScanner;
    capturetest::WriteOrderSentInUtf8(root / "auftrag.ini");
    capture::PrepareScanSeries(host);
    EXPECT_EQ(context::RecordNamesUtf8(&record).firstName, capturetest::kSentFirstName);
    EXPECT_EQ(context::RecordOrderTextUtf8(&record, record.exposureName), capturetest::kSentOrderText);
    // The patient context is global and this fixture's TearDown does not touch it, so it is reset
    // here for the tests that follow.
    context::ResetPatientContext();
}

}  // namespace

namespace {

// 32832 and 32833: modes 0, 8 and 14, not in the viewer, and not while an image is being loaded.
TEST(ScanCommandsEnabledTest, ModesViewerAndLoading) {
    struct Case {
        int mode;
        bool viewer, loading, enabled;
    };
    // The refused rows each differ in one condition from a row that is enabled, so a failure
    // points at the condition that broke.
    const Case cases[] = {{0, false, false, true}, {8, false, false, true}, {14, false, false, true},
                          {3, false, false, false}, {0, true, false, false}, {8, false, true, false}};
    for (const Case& c : cases) {
        shell::OperatingMode = c.mode;
        shell::ViewerMode = c.viewer;
        // The mark counts as loading for as long as it exists. The optional creates it only for
        // the rows that need it and ends it with each pass, so it cannot spill into the next row.
        std::optional<document::ImageLoadingMark> loading;
        if (c.loading) loading.emplace();
        EXPECT_EQ(capture::ScanCommandsEnabled(), c.enabled) << c.mode << c.viewer << c.loading;
    }
    shell::OperatingMode = shell::kModeNormal;
    shell::ViewerMode = 0;
    EXPECT_TRUE(capture::ScanCommandsEnabled()) << "the mark ends with the opening";
}

}  // namespace
