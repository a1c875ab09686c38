// Burning the viewer CD for real into disc image files, the Nero stand-in, and the hand-over
// of the viewer CD to a remote station.
#include "transfer/cd_burn.h"

#include <sys/stat.h>

#include <cstdlib>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "dicom/tests/dicom_test_files.h"
#include "platform/find_program.h"
#include "platform/process.h"
#include "shell/notice_window.h"
#include "transfer/tests/viewer_cd_fixture.h"
#include "transfer/viewer_cd.h"

namespace {

using cdtest::Names;
using cdtest::ReadBytes;
using cdtest::WriteBytes;
namespace fs = std::filesystem;

// The volume name carries these seconds as eight upper-case hex digits, so this value turns up in
// the tests as ZQ5BDF0A5F.
constexpr std::time_t kBurnTime = 0x5BDF0A5F;

// A text field of the primary volume descriptor (sector 16), blanks at the end removed.
std::string VolumeField(const std::string& disc, std::size_t offset, std::size_t length) {
    // Sector 16 of 2048-byte sectors starts at byte 32768. A disc too short for the field gives an
    // empty string, so substr cannot throw and the comparison in the test fails readably instead.
    if (disc.size() < 32768 + offset + length) return {};
    // The offset counts from the start of the descriptor: offset 40 reads from byte 32808 of the
    // disc.
    std::string field = disc.substr(32768 + offset, length);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    return field;
}

// The execute bits matter: a search along PATH passes over a file that may not be executed.
void Script(const std::string& path, const std::string& body) {
    WriteBytes(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// Keeps a small viewer CD tree, a frozen clock and a folder of drives under the work root. Tests
// choose the burner through shell::ViewCd, call Burn, and then look at the boxes, notices and disc
// files it left.
class CdBurnTest : public cdtest::WorkRootTest {
protected:
    // The base class goes first, because the lines after it need the work root that Path resolves
    // against.
    void SetUp() override {
        WorkRootTest::SetUp();
        // Comes back as the publisher, both in the PUBL control line and in the descriptor at
        // offset 318.
        std::snprintf(shell::Site.practiceName, sizeof shell::Site.practiceName, "%s", "PRAXIS TEST");
        // Frozen: the volume name is the burn's second, which a running clock may pass mid-test.
        platform::SetTestClockSource([] { return std::int64_t{kBurnTime} * 1000; });
        // A long run of one letter is easy to recognise, whether the file is extracted again or
        // searched for in the raw disc bytes.
        WriteBytes(Path("viewcd/patpic/a.dcm"), std::string(5000, 'a'));
        // The DICOM folder stays empty here. In this state the tree burns without a DICOMDIR; one
        // image file in the folder is enough to have it refused.
        fs::create_directories(Path("viewcd/DICOM"));
        // Drives become entries of a folder in the work root. Drive letter E is the entry
        // drives/e, in lower case.
        setenv("KOLVANTO_DRIVES", Path("drives").c_str(), 1);
        fs::create_directories(Path("drives"));
        shell::ViewCd.speed = 4;
    }
    // Environment and clock source belong to the whole process, so they are put back before the
    // next test runs.
    void TearDown() override {
        unsetenv("KOLVANTO_DRIVES");
        platform::SetTestClockSource(nullptr);
        WorkRootTest::TearDown();
    }
    // Burns with the copy count; the discs are taken out of the drive file after each copy.
    int Burn(int copies, const std::string& drive) {
        // Taking the queue over empties it, so answers left from one burn cannot reach the next
        // one.
        std::vector<int> answers = std::move(queued);
        platform::MessageBoxHandler previous =
            platform::SetMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) -> int {
                // Just the first line is kept, which is enough to compare codes and prompts. Text
                // without a line break is kept whole.
                shown.push_back(text.substr(0, text.find('\n')));
                // An empty file plays the blank disc. An entry that is already there is left
                // alone, which lets a test put a directory in its place.
                if (text.find("Insert a new blank CD") != std::string::npos && !fs::exists(drive)) WriteBytes(drive, "");
                // Moving the file away empties the drive, so the next insert prompt makes a new
                // blank. The copies end up as disc1, disc2 and so on.
                if (text.find("Take the completed CD") != std::string::npos)
                    fs::rename(drive, Path("disc" + std::to_string(++taken)));
                // Once the queued answers are used up, or when none were queued, every box gets
                // OK.
                if (answers.empty()) return platform::IDOK;
                const int a = answers.front();
                answers.erase(answers.begin());
                return a;
            });
        // The hook gives the copy count directly, so no dialog has to be opened.
        transfer::BurnHooks hooks;
        hooks.askCopies = [copies] { return copies; };
        shell::NoticeSink notices;
        notices.show = [this](unsigned id) { waits.push_back(static_cast<int>(id)); };
        // A 0 marks a notice being closed. It is added only after an id, so closing twice in a
        // row, or with nothing shown yet, leaves no extra entry.
        notices.destroy = [this] {
            if (!waits.empty() && waits.back() != 0) waits.push_back(0);
        };
        shell::BindNoticeSink(notices);
        const int burnt = transfer::CreateViewerCd(hooks);
        // Both the sink and the box handler refer to this call or this fixture. The handler holds
        // the local answers by reference and must be replaced before the function returns.
        shell::BindNoticeSink({});
        platform::SetMessageBoxHandler(previous);
        return burnt;
    }
    // Collects over several burns of one test; clear it before looking at the boxes of a later
    // burn alone.
    std::vector<std::string> shown;
    std::vector<int> waits, queued;
    // Never reset within a test, so a second burn does not overwrite the discs of the first.
    int taken = 0;
};

TEST_F(CdBurnTest, ThreeCopiesMakeOneImageAndThreeDiscsEachEjected) {
    // Debian's genisoimage and xorriso's cdrecord emulation, though another cdrecord is on PATH.
    const std::string drive = Path("drives/burner");
    // With the stdio: prefix xorriso treats an ordinary file as the drive.
    std::snprintf(shell::ViewCd.device, sizeof shell::ViewCd.device, "stdio:%s", drive.c_str());
    EXPECT_EQ(Burn(3, drive), 3);
    EXPECT_EQ(shown, (std::vector<std::string>{"Insert a new blank CD into the burner drive and close the drive.",
                                               "Take the completed CD out of the burner drive and label the CD.",
                                               "Insert a new blank CD into the burner drive and close the drive.",
                                               "Take the completed CD out of the burner drive and label the CD.",
                                               "Insert a new blank CD into the burner drive and close the drive.",
                                               "Take the completed CD out of the burner drive and label the CD."}));
    // Notices 243 and 244 come once, while 245 comes once for each of the three discs: the
    // preparation is not repeated per copy. Each id is followed by the 0 of its closing.
    EXPECT_EQ(waits, (std::vector<int>{243, 0, 244, 0, 245, 0, 245, 0, 245, 0}));
    const std::string first = ReadBytes(Path("disc1"));
    // The last field read below ends at byte 32768 + 574 + 128 = 33470, well inside this minimum.
    ASSERT_GT(first.size(), 40000u);
    // In an ISO 9660 primary descriptor, offset 40 holds the volume name, 318 the publisher and
    // 574 the application. They match the VOLI, PUBL and APPI control lines.
    EXPECT_EQ(VolumeField(first, 40, 32), "ZQ5BDF0A5F");
    EXPECT_EQ(VolumeField(first, 318, 128), "PRAXIS TEST");
    EXPECT_EQ(VolumeField(first, 574, 128), "nurvato/kolvanto");
    // The first 64 KiB reach past the descriptor at 32768, so equal volume names and fields are
    // covered; later bytes are not compared.
    for (const char* other : {"disc2", "disc3"}) EXPECT_EQ(ReadBytes(Path(other)).substr(0, 65536), first.substr(0, 65536));
    // The disc read back as a viewer would: the tree under its own names.
    platform::ProcessOptions o;
    // xorriso copies files out of an image to disk only after -osirrox has been switched on.
    o.argv = {"xorriso", "-osirrox", "on", "-indev", Path("disc1"), "-extract", "/", Path("read")};
    o.logFile = Path("xorriso.txt");
    ASSERT_EQ(platform::RunProcess(o, 60000), 0) << ReadBytes(Path("xorriso.txt"));
    EXPECT_EQ(ReadBytes(Path("read/patpic/a.dcm")), std::string(5000, 'a'));
    // After a complete burn the control file, the image and the burnt tree's files are all
    // removed.
    for (const char* gone : {".mkisofsrc", "vcd.img", "viewcd/patpic/a.dcm"}) EXPECT_FALSE(fs::exists(Path(gone))) << gone;
}

// A DICOM tree whose DICOMDIR its writer did not make (it refused a file, or failed) is no
// viewer CD: the burn says so, burns nothing and keeps the tree; the remote station gets nothing.
TEST_F(CdBurnTest, ADicomTreeWithoutItsDicomdirIsNeitherBurntNorHandedOver) {
    const std::string drive = Path("drives/burner");
    std::snprintf(shell::ViewCd.device, sizeof shell::ViewCd.device, "stdio:%s", drive.c_str());
    // This one file, with no DICOMDIR beside it, is the whole difference from the tree that burns
    // in the test above.
    WriteBytes(Path("viewcd/DICOM/IMG00000"), "image");
    EXPECT_EQ(Burn(1, drive), 0);
    EXPECT_EQ(shown, std::vector<std::string>{"11132"});
    // The handler creates the drive file at the insert prompt, so its absence also shows that no
    // disc was asked for.
    EXPECT_FALSE(fs::exists(drive));
    EXPECT_TRUE(fs::exists(Path("viewcd/DICOM/IMG00000")));
    EXPECT_TRUE(fs::exists(Path("viewcd/patpic/a.dcm")));

    std::snprintf(shell::Folders.remoteCd, sizeof shell::Folders.remoteCd, "%s", Path("remote").c_str());
    fs::create_directories(Path("remote"));
    boxes.Clear();
    // The comment is accepted unchanged, so the refusal comes from the tree and not from a
    // cancelled dialog.
    transfer::RunRemotePatientCd([](char*, std::size_t) { return true; });
    EXPECT_EQ(Codes(), std::vector<std::string>{"12244"});
    // The info folder is made even when the hand-over is refused; what must not appear is a
    // numbered tree or a text file.
    EXPECT_EQ(Names(Path("remote/patcd")), std::vector<std::string>{"info"});
    EXPECT_EQ(Names(Path("remote/patcd/info")), std::vector<std::string>{});
}

// A tree whose files give one patient ID two different names is neither burnt nor handed over:
// the box names the ID and both names, before anything is written.
TEST_F(CdBurnTest, OneIdUnderTwoNamesIsToldBeforeADiscIsWritten) {
    const std::string drive = Path("drives/burner");
    std::snprintf(shell::ViewCd.device, sizeof shell::ViewCd.device, "stdio:%s", drive.c_str());
    const struct {
        const char *file, *name;
    } images[] = {{"IMG00000", "SMITH^JOHN"}, {"IMG00001", "SMITH^JANE"}};
    // Both images get the same patient ID, so the differing name is the conflict.
    for (const auto& image : images)
        ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, dicomtest::Syntax::kExplicit,
                                          Path(std::string("viewcd/DICOM/") + image.file), [&](DcmDataset* ds) {
                                              ds->putAndInsertString(DCM_PatientName, image.name);
                                              ds->putAndInsertString(DCM_PatientID, "SJ400");
                                          }));
    const std::string told = "The patient ID SJ400 is given to two different names:";
    EXPECT_EQ(Burn(1, drive), 0);
    // No DICOMDIR is written here either, yet the only box is the one about the names: that
    // conflict is reported ahead of a missing DICOMDIR.
    EXPECT_EQ(shown, std::vector<std::string>{told});
    EXPECT_FALSE(fs::exists(drive));

    std::snprintf(shell::Folders.remoteCd, sizeof shell::Folders.remoteCd, "%s", Path("remote").c_str());
    fs::create_directories(Path("remote"));
    boxes.Clear();
    transfer::RunRemotePatientCd([](char*, std::size_t) { return true; });
    ASSERT_FALSE(boxes.Boxes().empty());
    // This recorder keeps the whole text, unlike the handler in Burn, so only the beginning is
    // compared.
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, told.size()), told);
    EXPECT_EQ(Names(Path("remote/patcd")), std::vector<std::string>{"info"});
    EXPECT_EQ(Names(Path("remote/patcd/info")), std::vector<std::string>{});
}

TEST_F(CdBurnTest, OnlyTheInstallationsOwnBurnerComesBeforeXorriso) {
    EXPECT_EQ(transfer::InstalledCdBurner(), "");  // a cdrecord on PATH is none of the installation's
    // An empty executable file is enough, since the lookup returns the path without running the
    // program.
    WriteBytes(Path("cdrecord"), "");
    ::chmod(Path("cdrecord").c_str(), 0755);
    EXPECT_EQ(transfer::InstalledCdBurner(), Path("cdrecord"));
}

TEST_F(CdBurnTest, NeroStandInBurnsTheFolderToTheDriveLetter) {
    shell::ViewCd.useNero = 1;
    std::snprintf(shell::ViewCd.drive, sizeof shell::ViewCd.drive, "%s", "E");
    // The folder in which nerocmd is looked for, here the installation's own.
    std::snprintf(shell::ViewCd.neroPath, sizeof shell::ViewCd.neroPath, "%s", kvtest::InstallFolder().c_str());
    WriteBytes(Path("drives/e"), "");
    EXPECT_EQ(Burn(1, Path("drives/e")), 1);
    const std::string disc = ReadBytes(Path("disc1"));
    EXPECT_EQ(VolumeField(disc, 40, 32), "ZQ5BDF0A5F");
    // ISO 9660 stores a file's data in one piece, so the 5000 letters can be found unbroken
    // although they span several sectors.
    EXPECT_NE(disc.find(std::string(5000, 'a')), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("nerocmd.cmd")));
    EXPECT_FALSE(fs::exists(Path("viewcd/patpic/a.dcm")));
}

TEST_F(CdBurnTest, NeroFailuresInTheLogOrNoLogAreBurnErrorsAndKeepTheTree) {
    shell::ViewCd.useNero = 1;
    std::snprintf(shell::ViewCd.neroPath, sizeof shell::ViewCd.neroPath, "%s", kvtest::InstallFolder().c_str());
    std::snprintf(shell::ViewCd.drive, sizeof shell::ViewCd.drive, "%s", "F");
    // A directory exists under the drive's name, so the insert prompt creates no file and writing
    // the disc fails.
    fs::create_directories(Path("drives/f"));  // no disc to write to
    // The first box gets OK and the second No. Any box after that would get OK again.
    queued = {platform::IDOK, platform::IDNO};
    EXPECT_EQ(Burn(1, Path("drives/f")), 0);
    EXPECT_EQ(shown.back(), "11928");
    EXPECT_NE(ReadBytes(Path("neroerr.txt")).find("FAILED"), std::string::npos);

    std::snprintf(shell::ViewCd.drive, sizeof shell::ViewCd.drive, "%s", "G");
    WriteBytes(Path("drives/g"), "");
    // The log of the first burn has to go first, because a directory cannot be created over an
    // existing file. A directory of that name cannot be opened for writing.
    fs::remove(Path("neroerr.txt"));
    fs::create_directories(Path("neroerr.txt"));  // the log cannot be written
    shown.clear();
    queued = {platform::IDOK, platform::IDNO};
    EXPECT_EQ(Burn(1, Path("drives/g")), 0);
    EXPECT_EQ(shown.back(), "11928");
    EXPECT_TRUE(fs::exists(Path("viewcd/patpic/a.dcm")));
}

TEST_F(CdBurnTest, ErrorLogLinesAreComparedInLowerCase) {
    // A missing log counts as failure, the same result as a log without the success line.
    EXPECT_EQ(transfer::CheckNeroErrorLog(), 0);  // no log
    const struct {
        const char* log;
        // 1 stands for a successful burn, 0 for a failed one.
        int result;
    } cases[] = {{"Burn process completed successfully.\n", 1}, {"ok\nBurn process FAILED.\n", 0}, {"failure", 0}};
    for (const auto& c : cases) {
        WriteBytes(Path("neroerr.txt"), c.log);
        EXPECT_EQ(transfer::CheckNeroErrorLog(), c.result) << c.log;
    }
}

TEST_F(CdBurnTest, ControlFilesAndSizeLabels) {
    EXPECT_EQ(transfer::MkisofsrcLine(1, kBurnTime), "APPI=nurvato/kolvanto\n");
    EXPECT_EQ(transfer::MkisofsrcLine(4, kBurnTime), "PUBL=PRAXIS TEST\n");
    // The volume line ends without a line break, unlike the lines for 1 and 4.
    EXPECT_EQ(transfer::MkisofsrcLine(5, kBurnTime), "VOLI=ZQ5BDF0A5F");
    EXPECT_EQ(transfer::NeroControlLine('E', 8, kBurnTime),
              "--drivename E --speed 8 --write --real --underrun_prot --detect_non_empty_cdrw --speedtest --iso "
              "ZQ5BDF0A5F --recursive " + Path("viewcd") + "/*\n");
    // Units change at powers of 1024 and carry three decimals, while plain bytes carry none: 1536
    // / 1024 gives 1.500 kByte, and 1610612736 / 1024^3 gives 1.500 GByte.
    const struct {
        std::int64_t bytes;
        const char* label;
    } sizes[] = {{1023, "1023 Byte"}, {1536, "1.500 kByte"}, {1048576, "1.000 MByte"},
                 {1610612736, "1.500 GByte"}, {0, "0 Byte"}};
    for (const auto& s : sizes) EXPECT_EQ(transfer::FormatCdSize(s.bytes), s.label);
}

// Adds a remote folder and a fixed calendar time to the burn fixture, so the number given to a
// handed-over CD is known beforehand.
class RemoteCdTest : public CdBurnTest {
protected:
    void SetUp() override {
        CdBurnTest::SetUp();
        std::snprintf(shell::Folders.remoteCd, sizeof shell::Folders.remoteCd, "%s", Path("remote").c_str());
        fs::create_directories(Path("remote"));
        std::tm t{};
        // tm counts years from 1900 and months from 0, so this is 3 February 2026, 10:05:07 local
        // time.
        t.tm_year = 2026 - 1900, t.tm_mon = 1, t.tm_mday = 3, t.tm_hour = 10, t.tm_min = 5, t.tm_sec = 7;
        t.tm_isdst = -1;
        const std::int64_t now = std::int64_t{std::mktime(&t)} * 1000;
        // Must follow the base SetUp, which installs its own frozen clock. The inherited TearDown
        // removes this one too.
        platform::SetTestClockSource([now] { return now; });
        std::snprintf(transfer::ViewerCdComment, sizeof transfer::ViewerCdComment, "%s", "Muster, Max");
    }
    // Plays the comment dialog: true edits the text in place and accepts it, false cancels and
    // leaves the buffer untouched.
    void Run(bool ok) {
        transfer::RunRemotePatientCd([ok](char* text, std::size_t size) {
            if (ok) std::snprintf(text, size, "%s", "Muster, Max; edited");
            return ok;
        });
    }
};

TEST_F(RemoteCdTest, NumberCountsSecondsOfTheYearWithThirtyOneDayMonths) {
    std::tm t{};
    t.tm_mon = 1, t.tm_mday = 3, t.tm_hour = 10, t.tm_min = 5, t.tm_sec = 7;
    // One month of 31 days plus two full days is 33 days, or 2851200 seconds; 10:05:07 adds 36307,
    // which makes 2887507. The year plays no part.
    EXPECT_EQ(transfer::RemoteCdNumber(t), 2887507ul);
}

TEST_F(RemoteCdTest, TheTreeAndTheCommentGoToTheNextFreeNumber) {
    // The text file alone marks the number as taken, though no tree of that number exists. File
    // and folder names pad the number to eight digits.
    WriteBytes(Path("remote/patcd/info/02887507.txt"), "taken\n");
    Run(true);
    EXPECT_EQ(ReadBytes(Path("remote/patcd/02887508/patpic/a.dcm")), std::string(5000, 'a'));
    EXPECT_EQ(ReadBytes(Path("remote/patcd/info/02887508.txt")), "Muster, Max; edited\n");
    // The edited text also replaces the comment held in memory, not just the one on the remote
    // station.
    EXPECT_STREQ(transfer::ViewerCdComment, "Muster, Max; edited");
    EXPECT_TRUE(Codes().empty());
}

TEST_F(RemoteCdTest, CancelChangesNothing) {
    Run(false);
    EXPECT_EQ(Names(Path("remote/patcd")), std::vector<std::string>{"info"});
    EXPECT_TRUE(Names(Path("remote/patcd/info")).empty());
    EXPECT_STREQ(transfer::ViewerCdComment, "Muster, Max");
}

TEST_F(RemoteCdTest, AFailingCopyLeavesNothingBehindAndKeepsTheLocalTree) {
    // A copy program that fails, found first on the search path.
    Script(Path("failing/cp"), "exit 1\n");
    // Copied into a string because the pointer from getenv need not survive the setenv below.
    const std::string path = std::getenv("PATH");
    // The old path stays behind the new folder, so other programs are still found.
    setenv("PATH", (Path("failing") + ":" + path).c_str(), 1);
    Run(true);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(Codes(), std::vector<std::string>{"12244"});
    // No numbered folder is left, so a half-copied tree cannot pass for a finished hand-over.
    EXPECT_EQ(Names(Path("remote/patcd")), std::vector<std::string>{"info"});
    EXPECT_TRUE(Names(Path("remote/patcd/info")).empty());
    EXPECT_TRUE(fs::exists(Path("viewcd/patpic/a.dcm")));
}

}  // namespace
