// The start-up steps over a temporary root: start files, work folders, the first command by
// mode, the whole sequence with recorded hooks, and command 33038.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/daily_jobs.h"
#include "app/startup_sequence.h"
#include "app/tests/startup_root_fixture.h"
#include "base/ptr_list.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "capture/capture_driver.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom_services/network_services.h"
#include "document/work_folders.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/standing_clock.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/tests/transfer_peers.h"

namespace {

class StartupSequence : public kvtest::StartupRootTest {
protected:
    void SetUp() override {
        StartupRootTest::SetUp();
        platform::SetTestFreeSpace(100ull << 30);
    }
    void StartWith(const char* word) {
        shell::ResetStartState();
        std::strcpy(shell::StartWord, word);
        shell::EvaluateStartWord();
    }
    // A plain station whose clock stands still: the kept folders that the emptying of the work
    // folders makes are named by the stamp returned, also for a second start in the test (on a
    // busy machine a running clock passed on between them).
    std::string StandStillForKeptFolders() {
        clock.emplace(1700000000);
        shell::ViewerMode = 0;
        shell::ControlledOperation = 0;
        const std::tm now = platform::LocalTime(platform::Now());
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now);
        return stamp;
    }

    std::optional<kvtest::StandingClock> clock;

    platform::MessageBoxRecorder boxes;
};

TEST_F(StartupSequence, RootFolderFollowsTheClientSwitch) {
    kvtest::TempFolder start;
    struct Case {
        const char* zqstart;  // nullptr: no file
        const char* expectedRoot;  // "program" or "start"
        int multipleStart;
    } cases[] = {
        {nullptr, "program", 0},
        {"[zqstart]\nmehrfach=1\n", "program", 1},
        {"[zqstart]\nclient=1\nmehrfach=1\n", "start", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zqstart ? c.zqstart : "none");
        platform::DeleteFile(root / "zqstart.ini");
        if (c.zqstart) kvtest::WriteFileBytes(root / "zqstart.ini", c.zqstart);
        platform::SetCurrentFolder(start.Path());
        app::StartupRun run;
        app::ReadStartFiles(&run);
        app::SettleRootFolder(run);
        EXPECT_EQ(shell::RootFolder(), std::string(c.expectedRoot) == "start" ? start.Path() : root.Path());
        EXPECT_EQ(platform::CurrentFolder(), shell::RootFolder());
        EXPECT_EQ(shell::MultipleStart, c.multipleStart);
    }
}

TEST_F(StartupSequence, DegradedWorkstationIsWarnedAndStartGoesOn) {
    kvtest::WriteFileBytes(root / "update.ini", "[smpte]\ndiag_ok=0\n");
    app::StartupRun run;
    app::ReadStartFiles(&run);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "KOLVANTO");
    EXPECT_NE(boxes.Boxes()[0].text.find("has been degrated"), std::string::npos);
}

TEST_F(StartupSequence, MonitorTableFromFileKeepsIdentityPastItsEnd) {
    kvtest::WriteFileBytes(root / "monilut.txt", "ff00A1");
    app::ReadMonitorTable();
    EXPECT_EQ(shell::MonitorTable[0], 0xff);
    EXPECT_EQ(shell::MonitorTable[1], 0x00);
    EXPECT_EQ(shell::MonitorTable[2], 0xa1);
    EXPECT_EQ(shell::MonitorTable[3], 3);
    EXPECT_EQ(shell::MonitorTable[255], 255);
}

TEST_F(StartupSequence, RootNames) {
    shell::SettingsRun s;
    s.computerName = "WS1";
    app::BuildRootNames(&s);
    EXPECT_EQ(s.shortRootName, "\\\\WS1\\c");
    std::string rest = root.Path().substr(1);
    for (char& c : rest)
        if (c == '/') c = '\\';
    EXPECT_EQ(s.longRootName, "\\\\WS1\\c\\" + rest);
}

TEST_F(StartupSequence, EmptyingTheWorkFolders) {
    for (const char* f : {"picin", "viewcd/patpic", "dicomcd/dicom/sub", "tomoin", "video"})
        platform::CreateFolders(root / f);
    for (const char* f : {"picin/a", "viewcd/patpic/b", "viewcd/dicomdir", "dicomcd/dicom/sub/c", "dicomcd/dicomdir",
                          "tomoin/d", "video/e"})
        kvtest::WriteFileBytes(root / f, "x");
    shell::ViewerMode = 1;  // keeps "video"
    app::EmptyWorkFolders();
    for (const char* f : {"picin/a", "viewcd/patpic/b", "viewcd/dicomdir", "dicomcd/dicom/sub/c", "dicomcd/dicomdir",
                          "tomoin/d"})
        EXPECT_FALSE(platform::PathExists(root / f)) << f;
    EXPECT_TRUE(platform::FileExists(root / "video/e"));
}

// Images a crashed run left waiting (received and acknowledged, or captured and not yet
// stored) are moved aside, not deleted: a protocol line and a box say where. An empty folder is
// nothing to keep.
TEST_F(StartupSequence, ImagesWaitingAfterACrashAreKept) {
    const std::string stamp = StandStillForKeptFolders();
    for (const char* f : {"tomoin/ser1.zqd", "video", "tomoin/empty", "proto"}) platform::CreateFolders(root / f);
    for (const char* f : {"tomoin/a.dcm", "tomoin/ser1.zqd/m.dcm", "video/b.zqd"}) kvtest::WriteFileBytes(root / f, f);
    app::EmptyWorkFolders();
    const std::string tomoin = root / (std::string("tomoin-kept/") + stamp), video = root / (std::string("video-kept/") + stamp);
    EXPECT_EQ(kvtest::ReadFileBytes(tomoin + "/a.dcm"), "tomoin/a.dcm");
    EXPECT_EQ(kvtest::ReadFileBytes(tomoin + "/ser1.zqd/m.dcm"), "tomoin/ser1.zqd/m.dcm");
    EXPECT_EQ(kvtest::ReadFileBytes(video + "/b.zqd"), "video/b.zqd");
    EXPECT_FALSE(platform::PathExists(tomoin + "/empty"));
    EXPECT_TRUE(std::filesystem::is_empty(root / "tomoin"));
    EXPECT_TRUE(std::filesystem::is_empty(root / "video"));
    const std::string protocol = kvtest::ReadFileBytes(root / "proto/kolvanto.pro");
    EXPECT_NE(protocol.find("kept in " + tomoin), std::string::npos) << protocol;
    EXPECT_NE(protocol.find("kept in " + video), std::string::npos) << protocol;
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(tomoin), std::string::npos);
    EXPECT_NE(boxes.Boxes()[0].text.find(video), std::string::npos);

    // A second start in the same second keeps the next ones beside, and nothing waiting says nothing.
    kvtest::WriteFileBytes(root / "tomoin/c.dcm", "c");
    boxes.Clear();
    app::EmptyWorkFolders();
    EXPECT_TRUE(platform::FileExists(tomoin + "-2/c.dcm"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    boxes.Clear();
    app::EmptyWorkFolders();
    EXPECT_TRUE(boxes.Boxes().empty());
    // Folders that hold only empty folders are nothing to keep either.
    platform::CreateFolders(root / "tomoin/ser2.zqd/sub/deeper");
    platform::CreateFolders(root / "video/empty/sub");
    app::EmptyWorkFolders();
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
    EXPECT_FALSE(platform::PathExists(tomoin + "-3"));
}

// A kept folder that cannot take the images (a full disk, a folder that refuses writes): the
// images stay in "tomoin" whole, the box says how many stayed where and names the kept folder
// only when something went there, and a new series takes none of them.
TEST_F(StartupSequence, ImagesAKeptFolderCannotTakeStayAndTheBoxSaysWhere) {
    const std::string stamp = StandStillForKeptFolders();
    platform::CreateFolders(root / "proto");
    const std::string image(16 * 1024, 'i');
    const auto receive = [&](int count) {
        platform::CreateFolders(root / "tomoin");
        for (int i = 0; i < count; ++i)
            kvtest::WriteFileBytes(root / std::string("tomoin/im").append(std::to_string(100 + i)).append(".dcm"),
                                   image);
    };
    const auto stayedInInbox = [&] {
        int n = 0;
        for (const platform::FileEntry& e : platform::ListFolder(root / "tomoin", "*")) {
            EXPECT_EQ(kvtest::ReadFileBytes(root / ("tomoin/" + e.name)), image) << e.name;
            EXPECT_TRUE(document::IsEarlierInboxImage(root / ("tomoin/" + e.name))) << e.name;
            ++n;
        }
        return n;
    };

    // A folder that refuses every write: nothing goes, no empty folder is named.
    receive(3);
    const std::string kept = root / (std::string("tomoin-kept/") + stamp);
    platform::SetTestRefusedFolders({kept});
    app::EmptyWorkFolders();
    platform::SetTestRefusedFolders({});
    EXPECT_EQ(stayedInInbox(), 3);
    EXPECT_FALSE(platform::PathExists(kept));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              std::string("3 image(s) could not be moved there (a full or read-only disk, or still being "
                          "received) and stay in ")
                  .append(root / "tomoin")
                  .append(".\nA new series does not take them."));
    EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro")
                  .find(std::string("3 entries of ").append(root / "tomoin").append(" could not be moved")),
              std::string::npos);

    // The next start moves them; they are no earlier images any more.
    boxes.Clear();
    app::EmptyWorkFolders();
    EXPECT_EQ(stayedInInbox(), 0);
    EXPECT_FALSE(document::IsEarlierInboxImage(root / "tomoin/im100.dcm"));
    EXPECT_TRUE(platform::FileExists(kept + "/im100.dcm"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.find("could not be moved"), std::string::npos);

    // A kept folder on a disk of its own that fills part way: what did not fit stays whole.
    kvtest::SmallDisk disk(96 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "a kept folder that fills needs a tmpfs of its own, which may not be mounted here";
    std::filesystem::remove_all(root / "tomoin-kept");
    std::filesystem::create_symlink(disk.Path(), root / "tomoin-kept");
    receive(40);
    boxes.Clear();
    app::EmptyWorkFolders();
    const int stayed = stayedInInbox();
    int moved = 0;
    for (const platform::FileEntry& e : platform::ListFolder(kept, "*")) {
        EXPECT_EQ(kvtest::ReadFileBytes(kept + "/" + e.name), image) << e.name;
        ++moved;
    }
    EXPECT_EQ(moved + stayed, 40);
    EXPECT_GT(stayed, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const std::string& text = boxes.Boxes()[0].text;
    EXPECT_EQ(text.find(kept) != std::string::npos, moved > 0) << text;
    EXPECT_NE(text.find(std::to_string(stayed) + " image(s) could not be moved there"), std::string::npos) << text;
}

// "tomoin" on a disk of its own: keeping its images copies them. One its receiver is still writing
// as the data arrive stays where the receiver finishes it, whole, and is no image of the next
// series; one that stands still moves.
TEST_F(StartupSequence, AnImageStillWrittenOnAnInboxDiskOfItsOwnStaysWhole) {
    kvtest::SmallDisk inbox(1024 * 1024);
    if (!inbox.Mounted()) GTEST_SKIP() << "no file system of its own for the inbox";
    const std::string stamp = StandStillForKeptFolders();
    platform::CreateFolders(root / "proto");
    std::filesystem::create_symlink(inbox.Path(), root / "tomoin");
    kvtest::WriteFileBytes(root / "tomoin/a.dcm", "whole");
    const std::string arriving = root / "tomoin/arriving.dcm";
    const int writer = ::open(arriving.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "head-", 5), 5);
    platform::SetTestMoveCopyObserver([&](std::string_view source) {
        if (source.find("arriving") != std::string_view::npos) {
            EXPECT_EQ(::write(writer, "more-", 5), 5);
        }
    });
    app::EmptyWorkFolders();
    platform::SetTestMoveCopyObserver({});
    ASSERT_EQ(::write(writer, "tail", 4), 4);
    ::close(writer);
    const std::string kept = root / (std::string("tomoin-kept/") + stamp);
    EXPECT_EQ(kvtest::ReadFileBytes(kept + "/a.dcm"), "whole");
    EXPECT_FALSE(platform::PathExists(kept + "/arriving.dcm"));
    EXPECT_EQ(kvtest::ReadFileBytes(arriving), "head-more-tail");
    EXPECT_TRUE(document::IsEarlierInboxImage(arriving));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(kept), std::string::npos);
    EXPECT_NE(boxes.Boxes()[0].text.find("1 image(s) could not be moved there"), std::string::npos)
        << boxes.Boxes()[0].text;
}

// Whether a line of the text is the folder.
bool NamesOnALine(const std::string& text, const std::string& folder) {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (text.compare(start, end - start, folder) == 0) return true;
    return text.compare(start, std::string::npos, folder) == 0;
}

// The run was killed while it kept the waiting images of an inbox on a disk of its own: after an
// image was copied and before its source went, or part way through the copy. The next start
// keeps every image exactly once and whole, and its box names every folder that holds one.
TEST_F(StartupSequence, AKeepingCutShortByAKillIsFinishedByTheNextStart) {
    kvtest::SmallDisk inbox(1024 * 1024);
    if (!inbox.Mounted()) GTEST_SKIP() << "no file system of its own for the inbox";
    const std::string stamp = StandStillForKeptFolders();
    platform::CreateFolders(root / "proto");
    std::filesystem::create_symlink(inbox.Path(), root / "tomoin");
    constexpr int kImages = 5;
    const auto image = [](int i) { return std::string(12000 + i, static_cast<char>('a' + i)); };
    const auto name = [](int i) { return "im" + std::to_string(i) + ".dcm"; };
    struct Kill {
        int atCopy;    // the copy after which the run ends, from 0
        bool midCopy;  // the copy was only part way
    };
    for (const Kill kill : {Kill{0, false}, Kill{2, false}, Kill{kImages - 1, false}, Kill{0, true}, Kill{3, true}}) {
        SCOPED_TRACE(std::to_string(kill.atCopy) + (kill.midCopy ? " mid-copy" : " after the copy"));
        std::filesystem::remove_all(root / "tomoin-kept");
        for (const platform::FileEntry& e : platform::ListFolder(inbox.Path(), "*"))
            std::filesystem::remove_all(inbox / e.name);
        for (int i = 0; i < kImages; ++i) kvtest::WriteFileBytes(root / ("tomoin/" + name(i)), image(i));
        const pid_t run = ::fork();
        ASSERT_GE(run, 0);
        if (run == 0) {
            int copies = 0;
            platform::SetTestMoveCopyObserver([&](std::string_view source) {
                if (copies++ < kill.atCopy) return;
                if (kill.midCopy) {
                    const std::string copy = root / ("tomoin-kept/" + stamp + "/" + platform::FileNamePart(source));
                    if (::truncate(copy.c_str(), 5000) != 0) ::_exit(3);
                }
                ::raise(SIGKILL);
            });
            app::EmptyWorkFolders();
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(run, &status, 0), run);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;

        boxes.Clear();
        app::EmptyWorkFolders();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const std::string& text = boxes.Boxes()[0].text;
        for (int i = 0; i < kImages; ++i) {
            int whole = 0, other = 0;
            std::error_code error;
            for (const std::string& folder : {root / "tomoin", root / "tomoin-kept"})
                for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
                     it.increment(error)) {
                    if (!it->is_regular_file() || it->path().filename() != name(i)) continue;
                    if (kvtest::ReadFileBytes(it->path().string()) != image(i)) {
                        ++other;
                        continue;
                    }
                    ++whole;
                    EXPECT_TRUE(NamesOnALine(text, it->path().parent_path().string())) << it->path() << "\n" << text;
                }
            EXPECT_EQ(whole, 1) << name(i);
            EXPECT_EQ(other, 0) << name(i);
        }
    }
}

// The start's box about kept images names whose images each kept folder holds (as each image
// sent the name, a series file by the patient it was compiled for) and how to open them, and a
// keeping of many images shows its progress in the start's progress window as it goes. A start
// killed while it kept: the next start's box names the folder that start filled as well.
TEST_F(StartupSequence, TheKeptImagesBoxNamesWhoseImagesAndHowToOpenThem) {
    const std::string stamp = StandStillForKeptFolders();
    for (const char* f : {"tomoin", "video", "proto"}) platform::CreateFolders(root / f);
    constexpr int kImages = 60;
    const auto receive = [&] {
        for (int i = 0; i < kImages; ++i)
            ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit,
                                              root / ("tomoin/im" + std::to_string(100 + i) + ".dcm"),
                                              [&](DcmDataset* ds) {
                                                  ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
                                                  ds->putAndInsertString(DCM_PatientName, i % 3 ? "Dvo\u0159\u00E1k^Anton\u00EDn" : "Nagy^Ilona");
                                                  ds->putAndInsertString(DCM_PatientID, i % 3 ? "D001" : "N001");
                                              }));
    };
    ASSERT_NO_FATAL_FAILURE(receive());
    // A series file the last run compiled for Schröder and nobody archived (its names in the
    // station's code page).
    const std::string seriesFile = root / "video/20261218.01t";
    kvtest::WriteFileBytes(seriesFile, "ZQDCMS\n#*count*#0\n#*lastfile*#\n#*count*#0\n");
    {
        kv::SuffixList keys{};
        kv::ListInit(&keys, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
        kv::SuffixSet(&keys, "T-FName", kv::AnsiToOemText("Schr\xF6""der").c_str());
        kv::SuffixSet(&keys, "T-VName", "Eva");
        kv::SuffixSet(&keys, "PKZL", "S007");
        kv::SuffixSet(&keys, "TEIL", "12");
        ASSERT_EQ(kv::WriteSuffixBlock(seriesFile.c_str(), &keys), 1);
        kv::SuffixFree(&keys);
    }
    std::vector<std::string> statuses;
    app::EmptyWorkFolders([&](const char* text) { statuses.emplace_back(text); });
    const std::string tomoin = root / (std::string("tomoin-kept/") + stamp),
                      video = root / (std::string("video-kept/") + stamp);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Images of the last run that had not been taken yet were kept in:\n" + tomoin +
                  "\n40 image(s) of Dvo\u0159\u00E1k, Anton\u00EDn [D001]\n20 image(s) of Nagy, Ilona [N001]\n" + video +
                  "\n1 series file(s) of Schr\u00F6der, Eva [S007]"
                  "\nOpen one of them and choose \"Load DICOM image series\" to see its series."
                  "\nA series file opens with \"Open...\" of the File menu.");
    // The keeping told how far it was, up to the last image.
    ASSERT_FALSE(statuses.empty());
    EXPECT_THAT(statuses, ::testing::Contains(::testing::HasSubstr(std::to_string(kImages) + " of " +
                                                                   std::to_string(kImages + 1))));

    // A start killed part way through its keeping of the next run's images.
    ASSERT_NO_FATAL_FAILURE(receive());
    clock.emplace(1700000100);
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        app::EmptyWorkFolders([](const char* text) {
            if (std::strstr(text, " 20 of ")) ::raise(SIGKILL);
        });
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    std::vector<std::string> filled;
    for (const platform::FileEntry& e : platform::ListFolder(root / "tomoin-kept", "*"))
        if (e.name != stamp) filled.push_back(root / ("tomoin-kept/" + e.name));
    ASSERT_EQ(filled.size(), 1u);
    clock.emplace(1700000200);
    boxes.Clear();
    app::EmptyWorkFolders();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const std::string& text = boxes.Boxes()[0].text;
    EXPECT_NE(text.find(filled[0] + "\n"), std::string::npos) << text;
    int kept = 0;
    for (const platform::FileEntry& e : platform::ListFolder(root / "tomoin-kept", "*"))
        if (e.name != stamp) {
            const std::string folder = root / ("tomoin-kept/" + e.name);
            const int files = static_cast<int>(platform::ListFolder(folder, "*").size());
            kept += files;
            if (files) {
                EXPECT_NE(text.find(folder + "\n"), std::string::npos) << folder << "\n" << text;
            }
        }
    EXPECT_EQ(kept, kImages);
    // Told once: the start after that names nothing.
    boxes.Clear();
    app::EmptyWorkFolders();
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A series file whose compilation a kill cut short waits as "<series>.part" beside the received
// images it was compiled from: the next start keeps both and says so in the box and the protocol.
TEST_F(StartupSequence, ASeriesCompilationCutShortIsToldAndKept) {
    const std::string stamp = StandStillForKeptFolders();
    for (const char* f : {"tomoin", "video", "proto"}) platform::CreateFolders(root / f);
    for (const char* f : {"tomoin/a.dcm", "tomoin/b.dcm", "video/20261217.03t.part"})
        kvtest::WriteFileBytes(root / f, f);
    app::EmptyWorkFolders();
    const std::string tomoin = root / (std::string("tomoin-kept/") + stamp),
                      video = root / (std::string("video-kept/") + stamp);
    EXPECT_TRUE(platform::FileExists(tomoin + "/a.dcm"));
    EXPECT_TRUE(platform::FileExists(tomoin + "/b.dcm"));
    EXPECT_EQ(kvtest::ReadFileBytes(video + "/20261217.03t.part"), "video/20261217.03t.part");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(
        boxes.Boxes()[0].text.find("The compilation of the series 20261217.03t was cut short when the last run ended."),
        std::string::npos)
        << boxes.Boxes()[0].text;
    EXPECT_NE(boxes.Boxes()[0].text.find(tomoin), std::string::npos);
    EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro")
                  .find("the compilation of the series 20261217.03t was cut short"),
              std::string::npos);
}

// A run killed after a series file was compiled, before its members left "tomoin", or while the
// series was open (unpacked into its work folder "tomoin/<series file>"): the next start keeps
// each image once, in the series file; a file of a member's name that differs, and an image the
// series file does not hold, are kept beside it.
TEST_F(StartupSequence, ImagesASeriesFileHoldsAreKeptOnlyInIt) {
    const std::string stamp = StandStillForKeptFolders();
    const std::string name = "20261218.01t";
    for (const std::string& f : {"tomoin/" + name, std::string("video"), std::string("proto")})
        platform::CreateFolders(root / f);
    const auto bytes = [](char c) { return std::string(300 + c, c); };
    std::string collection = "ZQDCMS\n#*count*#3\n";
    for (const char c : {'a', 'b', 'c'})
        collection += std::string("#*name*#") + c + ".dcm\n#*size*#" + std::to_string(bytes(c).size()) + "\n" + bytes(c);
    collection += "#*lastfile*#\n#*count*#3\n";
    kvtest::WriteFileBytes(root / ("video/" + name), collection);
    kvtest::WriteFileBytes(root / "tomoin/a.dcm", bytes('a'));
    kvtest::WriteFileBytes(root / "tomoin/b.dcm", bytes('b'));
    kvtest::WriteFileBytes(root / "tomoin/c.dcm", bytes('x'));
    kvtest::WriteFileBytes(root / "tomoin/d.dcm", bytes('d'));
    kvtest::WriteFileBytes(root / ("tomoin/" + name + "/b.dcm"), bytes('b'));
    kvtest::WriteFileBytes(root / ("tomoin/" + name + "/c.dcm"), bytes('c'));
    app::EmptyWorkFolders();
    const std::string tomoin = root / ("tomoin-kept/" + stamp), video = root / ("video-kept/" + stamp);
    EXPECT_EQ(kvtest::ReadFileBytes(video + "/" + name), collection);
    std::vector<std::string> kept;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root / "tomoin-kept", error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file()) kept.push_back(std::filesystem::relative(it->path(), tomoin).string());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"c.dcm", "d.dcm"}));
    EXPECT_EQ(kvtest::ReadFileBytes(tomoin + "/c.dcm"), bytes('x'));
    EXPECT_TRUE(std::filesystem::is_empty(root / "tomoin"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(video), std::string::npos);
}

// A run killed while a series was receiving left its series file (the pages the watcher showed)
// beside the received images. The receiving server's is the series file itself: both are kept,
// and the box says which folder holds the whole series. The store service's only stood for
// the series its stop compiles from the images: it goes while the inbox holds at least as many
// images as it has pages, and the images are kept once.
TEST_F(StartupSequence, TheSeriesFileOfASeriesStillReceivingIsToldOrGoes) {
    const std::string stamp = StandStillForKeptFolders();
    const std::string name = "20261218.02t";
    const std::string tomoin = root / ("tomoin-kept/" + stamp), video = root / ("video-kept/" + stamp);
    for (const bool storeService : {false, true}) {
        SCOPED_TRACE(storeService ? "store service" : "receiving server");
        for (const char* f : {"tomoin", "video", "proto"}) platform::CreateFolders(root / f);
        std::filesystem::remove_all(root / "tomoin-kept");
        std::filesystem::remove_all(root / "video-kept");
        kvtest::WriteFileBytes(root / "proto/running-series", name + "\n" + (storeService ? "1" : "0") + "\n");
        // One page: a picture of a received image.
        imaging::ImageHandle page = 0;
        ASSERT_EQ(imaging::CreateImage(8, 8, 8, &page), 0);
        ASSERT_EQ(imaging::SaveImage(page, root / ("video/" + name), imaging::kSaveTiffAppend), 0);
        imaging::DeleteImage(page);
        for (const char* f : {"tomoin/a.dcm", "tomoin/b.dcm"}) kvtest::WriteFileBytes(root / f, f);
        boxes.Clear();
        app::EmptyWorkFolders();
        EXPECT_TRUE(platform::FileExists(tomoin + "/a.dcm"));
        EXPECT_TRUE(platform::FileExists(tomoin + "/b.dcm"));
        EXPECT_EQ(platform::FileExists(video + "/" + name), !storeService);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const std::string told = "The series file " + video + "/" + name + " holds the pages shown of the series the "
                                 "last run was receiving; its received images, the whole series, are in " + tomoin + ".";
        EXPECT_EQ(boxes.Boxes()[0].text.find(told) != std::string::npos, !storeService) << boxes.Boxes()[0].text;
        EXPECT_FALSE(platform::FileExists(root / "proto/running-series"));
    }
}

// A link in the inbox leads out of it: the clean-up of empty folders follows none, at the top
// or below, so the folders of the tree it leads to stay, empty as they are.
TEST_F(StartupSequence, TheCleanUpFollowsNoLinkOutOfTheInbox) {
    StandStillForKeptFolders();
    for (const char* f : {"elsewhere/tree/sub/deeper", "elsewhere/other/sub", "tomoin/ser3.zqd", "video", "proto"})
        platform::CreateFolders(root / f);
    std::filesystem::create_directory_symlink(root / "elsewhere/tree", root / "tomoin/link");
    std::filesystem::create_directory_symlink(root / "elsewhere/other", root / "tomoin/ser3.zqd/link");
    app::EmptyWorkFolders();
    EXPECT_TRUE(platform::FolderExists(root / "elsewhere/tree/sub/deeper"));
    EXPECT_TRUE(platform::FolderExists(root / "elsewhere/other/sub"));
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
}

// A DICOM image of 8 x 8 pixels, an instance of its own, as a modality sends it.
bool WriteSentImage(const std::string& path, int n) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    const std::string uid = "1.2.826.0.1.3680043.2.1143.10." + std::to_string(n);
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertString(DCM_PatientName, "Muster^Hans");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, 8);
    ds->putAndInsertUint16(DCM_Columns, 8);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    const std::vector<Uint8> pixels(64, static_cast<Uint8>(n));
    ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// The files below a folder, at every level.
int FilesBelow(const std::string& folder, const std::string& prefix) {
    int n = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        n += it->is_regular_file() && it->path().filename().string().rfind(prefix, 0) == 0;
    return n;
}

// An outside store service ("dicoms_ext") still receives while the program starts: the real
// storescp, as the program starts it, takes images from modalities sending one after another
// while the start-up keeps the images waiting in "tomoin". Every image it acknowledged ends in
// "tomoin-kept" or still waits in "tomoin", and so does every image that waited before.
TEST_F(StartupSequence, ImagesReceivedWhileTheWaitingOnesAreKeptAreNotDeleted) {
    for (const char* tool : {"storescp", "storescu"})
        if (platform::FindProgram("", tool).empty()) GTEST_SKIP() << tool << " is not installed";
    for (const char* f : {"tomoin", "proto"}) platform::CreateFolders(root / f);
    shell::ViewerMode = 0;
    shell::ControlledOperation = 0;
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    shell::RemoteNodes.storeExternal = 0;
    shell::RemoteNodes.ctPrintStack = 1;
    std::strcpy(shell::RemoteNodes.storeTitle, "KVSTORE");
    const int port = transfer_test::FreePort();
    shell::RemoteNodes.storePort = static_cast<std::uint16_t>(port);
    dicom_services::RunServiceStartCommand();
    ASSERT_TRUE(kvtest::PollUntil([port] { return transfer_test::PortListening(port); }, 30000))
        << kvtest::ReadFileBytes(root / "proto/storescp.log");
    shell::RemoteNodes.storeExternal = 1;  // from now on it is a service the program did not start

    std::atomic<bool> stopSending{false};
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> modalities;
    for (int m = 0; m < 3; ++m)
        modalities.emplace_back([&, m] {
            for (int i = 1; !stopSending.load(); ++i) {
                const std::string file = root / ("send" + std::to_string(m) + "-" + std::to_string(i) + ".dcm");
                if (!WriteSentImage(file, m * 100000 + i)) return;
                platform::ProcessOptions o;
                o.argv = {"storescu", "-to", "5", "-ta", "5", "-td", "5", "-aec", "KVSTORE", "127.0.0.1",
                          std::to_string(port), file};
                if (platform::RunProcess(o, 60000) == 0) ++acknowledged;
                std::filesystem::remove(file);
            }
        });
    // Four starts, each finding a few hundred images left waiting.
    constexpr int kStarts = 4, kWaiting = 400;
    for (int start = 0; start < kStarts; ++start) {
        for (int i = 0; i < kWaiting; ++i)
            kvtest::WriteFileBytes(root / ("tomoin/pre" + std::to_string(start) + "-" + std::to_string(i) + ".dcm"), "x");
        kvtest::PollUntil([&, start] { return acknowledged.load() >= 3 * (start + 1); }, 60000);
        app::EmptyWorkFolders();
    }
    stopSending = true;
    for (std::thread& t : modalities) t.join();
    dicom_services::EndService(dicom_services::ServiceSlot::Store);
    shell::RemoteNodes.storeExternal = 0;
    EXPECT_GE(acknowledged.load(), 3 * kStarts);
    const std::string tomoin = root / "tomoin", kept = root / "tomoin-kept";
    EXPECT_EQ(FilesBelow(tomoin, "pre") + FilesBelow(kept, "pre"), kStarts * kWaiting);
    const int received = FilesBelow(tomoin, "") + FilesBelow(kept, "") - kStarts * kWaiting;
    EXPECT_GE(received, acknowledged.load())
        << kvtest::ReadFileBytes(root / "proto/storescp.log");
}

TEST_F(StartupSequence, WorkFoldersAreCreatedInAFreshRoot) {
    platform::CreateFolder(root / "viewcd");
    ASSERT_TRUE(app::CreateWorkFolders().proceed);
    for (const char* f : {"gdtin", "viewcd/video", "viewcd/document", "viewcd/dicom", "patcd", "patcd/info", "proc",
                          "gdtout", "proto", "picin", "picout", "bufout", "buftmp", "export", "import", "wlist",
                          "inbuff", "video", "tomoin", "collect", "temp", "orexctrl"})
        EXPECT_TRUE(platform::FolderExists(root / f)) << f;
    EXPECT_FALSE(platform::FolderExists(root / "unproc"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(StartupSequence, AFolderThatCannotBeMadeEndsEveryModeButZero) {
    struct Case {
        const char* word;
        bool proceed;
    } cases[] = {{"", true}, {"SVIDEO", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        boxes.Clear();
        StartWith(c.word);
        kvtest::WriteFileBytes(root / "gdtin", "a file where the folder belongs");
        const app::StartOutcome o = app::CreateWorkFolders();
        EXPECT_EQ(o.proceed, c.proceed);
        if (!o.proceed) {
            EXPECT_EQ(o.exitCode, 1);
        }
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes()[0].caption, "Configuration error");
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "11147\nPath to '" + root.Path() + "\\gdtin'' cannot be created!\nPlease check the path settings.\n "
                                                     "Abort application!");
    }
}

TEST_F(StartupSequence, FirstCommandByMode) {
    struct Case {
        const char* word;
        bool smpteDue;
        int befund;
        unsigned command;
    } cases[] = {
        {"", false, 0, 0},          {"", true, 1, 32909},        {"", true, 0, 0},
        {"SBEFUN", false, 0, 10000}, {"SBEARB", true, 1, 32909}, {"SROENT", false, 0, 11043},
        {"SVIDEO", true, 1, 10028},  {"SSCANN", false, 0, 11033}, {"SVIEWB", false, 0, 10006},
        {"SCTOMO", false, 0, 10032}, {"SDERMA", false, 0, 11035}, {"SPICSL", false, 0, 32943},
        {"VROENT", false, 0, 33094}, {"RNTKAL", false, 0, 33095}, {"CONTIF", false, 0, 0},
        {"SOSERV", false, 0, 10016},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        StartWith(c.word);
        shell::Screen.befund = c.befund;
        app::StartupRun run;
        run.smpteDue = c.smpteDue;
        EXPECT_EQ(app::FirstCommand(run), c.command);
    }
    StartWith("SOSERV");
    platform::CreateFolder(root / "unproc");
    EXPECT_EQ(app::FirstCommand(app::StartupRun{}), 10006u);
}

// The viewer unpacks a patient's images into "video" and "tomoin" of the user's own temporary
// folder (0700, the user's, in the runtime folder), never into a folder of that name in the shared
// temporary folder, nor into one found with another owner or open to others: then drive c's,
// under the same rule, and when neither will do the box, and a folder of the run's own.
TEST_F(StartupSequence, ViewerFoldersAreTheUsersAlone) {
    namespace fs = std::filesystem;
    kvtest::TempFolder shared, runtime;
    ASSERT_EQ(::chmod(shared.Path().c_str(), 01777), 0);
    kvtest::ScopedEnv tmpdir("TMPDIR", shared.Path().c_str());
    kvtest::ScopedEnv runtimeDir("KOLVANTO_RUNTIME_DIR", runtime.Path().c_str());
    const std::string drives = root / "drives";
    kvtest::ScopedEnv drivesRoot("KOLVANTO_DRIVES", drives.c_str());
    // Another account came first in the shared temporary folder.
    fs::create_directory(shared / "video");
    fs::create_symlink(root.Path(), shared / "tomoin");
    ASSERT_EQ(::chmod((shared / "video").c_str(), 0777), 0);
    const bool asRoot = ::chown((shared / "video").c_str(), 65534, static_cast<gid_t>(-1)) == 0;

    const std::string temp = runtime / "temp", driveVideo = drives + "/c/video";
    enum Plant { kNothing, kForeign, kOpen };
    struct Case {
        const char* what;
        Plant tempFolder, userVideo, driveVideo;
        const char* video;  // "temp", "drive" or "run"
        bool box;
    } cases[] = {
        {"fresh", kNothing, kNothing, kNothing, "temp", false},
        {"video of another account", kNothing, kForeign, kNothing, "drive", false},
        {"open video, drive c another's", kNothing, kOpen, kForeign, "run", true},
        {"temporary folder open to others", kOpen, kNothing, kNothing, "drive", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!asRoot && (c.userVideo == kForeign || c.driveVideo == kForeign)) continue;
        fs::remove_all(temp);
        fs::remove_all(drives);
        const auto plant = [](const std::string& folder, Plant how) {
            if (how == kNothing) return;
            fs::create_directories(folder);
            ASSERT_EQ(::chmod(folder.c_str(), how == kOpen ? 0755 : 0700), 0);
            if (how == kForeign) {
                ASSERT_EQ(::chown(folder.c_str(), 65534, static_cast<gid_t>(-1)), 0);
            }
        };
        plant(temp, c.tempFolder);
        plant(temp + "/video", c.userVideo);
        plant(driveVideo, c.driveVideo);
        boxes.Clear();
        StartWith("SVIEWB");
        ASSERT_EQ(shell::ViewerMode, 1);
        app::PrepareViewerFolders();

        const std::string video = document::ViewerInputFolder("video");
        const std::string expected = std::string(c.video) == "temp"    ? temp + "/video"
                                     : std::string(c.video) == "drive" ? driveVideo
                                                                       : platform::ProcessTempFolder() + "/video";
        EXPECT_EQ(video, expected);
        for (const std::string& folder : {video, document::TomographyInbox()}) {
            struct stat st {};
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
            EXPECT_EQ(st.st_uid, ::geteuid()) << folder;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
            EXPECT_NE(folder.rfind(shared.Path(), 0), 0u) << folder;
        }
        if (c.box) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, "12241\nTemp. path to '" + temp +
                                                 "/video' could not be created! Please check the user permissions.");
        } else {
            EXPECT_TRUE(boxes.Boxes().empty()) << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
        }
    }
    EXPECT_TRUE(fs::is_empty(shared / "video"));
    shell::ViewerMode = 0;
}

// A run killed while the one writer wrote leaves its temporaries ("~kv….part") wherever it wrote:
// the next start removes those of this user that are older than the start, below the root and in
// the folders the settings name; a fresh one (a writer still at work), another account's, and
// what lies behind a link out of the root stay.
TEST_F(StartupSequence, TemporariesOfWritesCutShortAreRemovedAtStart) {
    namespace fs = std::filesystem;
    kvtest::TempFolder save, elsewhere;
    kvtest::WriteFileBytes(root / "kolvanto.ini", "[nuropath]\npicexpath=" + save.Path() + "\n");
    for (const char* f : {"picout", "ini", "tomoin/ser1.zqd"}) fs::create_directories(root / f);
    fs::create_directory_symlink(elsewhere.Path(), root / "linked");
    const std::time_t now = std::time(nullptr);
    const auto make = [&](const std::string& path, std::time_t when) {
        kvtest::WriteFileBytes(path, "cut");
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
        return path;
    };
    const std::string gone[] = {
        make(root / "~kvupdate.ini.0a0a0a0a.part", now - 3600),
        make(root / "picout/~kv4b1d.dcm.11111111.part", now - 3600),
        make(root / "ini/~kvkolvanto.ini.22222222.part", now - 3600),
        make(root / "tomoin/ser1.zqd/~kvm.dcm.33333333.part", now - 3600),
        make(save / "~kvsaved.dcm.44444444.part", now - 3600),
    };
    std::vector<std::string> stay = {
        make(root / "picout/~kvfresh.dcm.55555555.part", now + 3600),
        make(elsewhere / "~kvthere.dcm.66666666.part", now - 3600),
        make(root / "picout/4b1d.dcm", now - 3600),
    };
    const std::string foreign = make(root / "picout/~kvother.dcm.77777777.part", now - 3600);
    if (::chown(foreign.c_str(), 65534, static_cast<gid_t>(-1)) == 0) stay.push_back(foreign);

    const char* argv[] = {"kolvanto"};
    ASSERT_TRUE(app::RunStartupSteps(1, argv, app::StartupHooks{}).proceed);
    ASSERT_EQ(shell::Folders.picExPath, save.Path());
    for (const std::string& path : gone) EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : stay) EXPECT_TRUE(fs::exists(path)) << path;
    fs::remove(root / "linked");
}

TEST_F(StartupSequence, DiskSpaceBelowTheLimitIsReported) {
    shell::StorageLimits.minPOut = 50;
    platform::SetTestFreeSpace(49ull << 20);
    app::CheckDiskSpace();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("11775\n", 0), 0u);
    boxes.Clear();
    platform::SetTestFreeSpace(51ull << 20);
    app::CheckDiskSpace();
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The whole sequence with recorded hooks, nothing else running.
TEST_F(StartupSequence, WholeSequenceInAFreshRoot) {
    struct Case {
        const char* word;
        unsigned command;
    } cases[] = {{"SVIDEO", 10028}, {"SBEFUN", 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        shell::ResetStartState();
        std::vector<std::string> calls;
        app::StartupHooks hooks;
        hooks.createProgressWindow = [&] { calls.push_back("progress"); };
        hooks.destroyProgressWindow = [&] { calls.push_back("destroy"); };
        hooks.createMainFrame = [&] {
            calls.push_back("frame");
            return true;
        };
        hooks.showMainFrame = [&] { calls.push_back("show"); };
        hooks.sendCommand = [&](unsigned id) { calls.push_back("command " + std::to_string(id)); };
        hooks.computerName = [] { return std::string("WS1"); };
        const char* argv[] = {"kolvanto", c.word};
        const app::StartOutcome o = app::RunStartupSteps(2, argv, hooks);
        EXPECT_TRUE(o.proceed);
        EXPECT_EQ(shell::RootFolder(), root.Path());
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls.front(), "progress");
        EXPECT_EQ(calls.back(), "command " + std::to_string(c.command));
        const auto frame = std::find(calls.begin(), calls.end(), "frame");
        const auto show = std::find(calls.begin(), calls.end(), "show");
        EXPECT_LT(frame, show);
        EXPECT_TRUE(platform::FolderExists(root / "gdtin"));
        EXPECT_TRUE(platform::FolderExists(root / "picout"));
    }
}

// The language is chosen before the start-up asks or tells anything: the GUI library's own
// texts (the buttons of every box) speak it from the first box on.
TEST_F(StartupSequence, TheLanguageIsChosenBeforeTheFirstBoxAndCommand) {
    std::vector<std::string> calls;
    std::size_t boxesAtLanguage = 99;
    app::StartupHooks hooks;
    hooks.languageChosen = [&] {
        calls.push_back("language");
        boxesAtLanguage = boxes.Boxes().size();
    };
    hooks.createMainFrame = [&] {
        calls.push_back("frame");
        return true;
    };
    hooks.sendCommand = [&](unsigned id) { calls.push_back("command " + std::to_string(id)); };
    const char* argv[] = {"kolvanto", "SBEFUN"};
    ASSERT_TRUE(app::RunStartupSteps(2, argv, hooks).proceed);
    EXPECT_EQ(calls, (std::vector<std::string>{"language", "frame", "command 10000"}));
    EXPECT_EQ(boxesAtLanguage, 0u);
    EXPECT_FALSE(boxes.Boxes().empty());  // the server checks told
}

// The frame is there (made after the template, its icon set after it) before the server
// checks report, so their boxes have an owner; their protocol lines, written before "proto"
// exists, reach the protocol once the work folders are made.
TEST_F(StartupSequence, FrameComesBeforeTheServerMessagesWhichReachTheProtocol) {
    std::vector<std::string> calls;
    std::size_t boxesAtFrame = 99;
    app::StartupHooks hooks;
    hooks.createDocumentTemplate = [&] { calls.push_back("template"); };
    hooks.createMainFrame = [&] {
        calls.push_back("frame");
        boxesAtFrame = boxes.Boxes().size();
        return true;
    };
    hooks.setWindowIcon = [&] { calls.push_back("icon"); };
    hooks.showMainFrame = [&] { calls.push_back("show"); };
    const char* argv[] = {"kolvanto", "SBEFUN"};
    ASSERT_TRUE(app::RunStartupSteps(2, argv, hooks).proceed);
    EXPECT_EQ(calls, (std::vector<std::string>{"template", "frame", "icon", "show"}));
    bool serverBox = false;
    for (std::size_t i = 0; i < boxes.Boxes().size(); ++i)
        if (boxes.Boxes()[i].text.rfind("11953\n", 0) == 0) serverBox = i >= boxesAtFrame;
    EXPECT_TRUE(serverBox);
    const std::string protocol = kvtest::ReadFileBytes(root / "proto/kolvanto.pro");
    EXPECT_NE(protocol.find("11953 | The server that holds the diagnoses worklist"), std::string::npos) << protocol;
}

// An X-ray start in worklist operation does not check the server folders. An image waiting in
// "picout" goes to the server's image folder when that is there, and otherwise waits for a
// later start without a box.
TEST_F(StartupSequence, PicoutIsResentOnlyWhenTheServerImageFolderIsThere) {
    namespace fs = std::filesystem;
    const std::string drives = root / "drives";
    kvtest::ScopedEnv drivesRoot("KOLVANTO_DRIVES", drives.c_str());
    const fs::path server = platform::MapWindowsPath("\\\\m1\\nuro\\bild\\nurobild");
    for (const bool there : {false, true}) {
        SCOPED_TRACE(there ? "server folder there" : "server share not mapped");
        fs::remove_all(drives);
        if (there) fs::create_directories(server);
        fs::create_directories(root / "picout");
        kvtest::WriteFileBytes(root / "picout/4b1d.dcm", "DICM");
        boxes.Clear();
        shell::ResetStartState();
        shell::ResetStartupSettings();
        const char* argv[] = {"kolvanto", "SROENTX"};
        ASSERT_TRUE(app::RunStartupSteps(2, argv, app::StartupHooks{}).proceed);
        ASSERT_EQ(shell::WorklistOperation, 1);
        for (const auto& b : boxes.Boxes()) {
            for (const char* code : {"12138", "12139", "12146"})
                EXPECT_NE(b.text.rfind(std::string(code) + "\n", 0), 0u) << b.text;
        }
        EXPECT_EQ(fs::exists(root / "picout/4b1d.dcm"), !there);
        EXPECT_EQ(fs::exists(server / "4b1d.dcm"), there);
    }
    fs::remove_all(root / "picout");
}

TEST_F(StartupSequence, MainFrameThatCannotBeLoadedRefusesTheStart) {
    app::StartupHooks hooks;
    hooks.createMainFrame = [] { return false; };
    const char* argv[] = {"kolvanto"};
    const app::StartOutcome o = app::RunStartupSteps(1, argv, hooks);
    EXPECT_FALSE(o.proceed);
    EXPECT_EQ(o.exitCode, 1);
}

// The preview host of the death tests: no window, the picture only counted.
class NoWindowPreviewHost : public capture::VideoPreviewHost {
public:
    void GetClientSize(int* w, int* h) override { *w = 180, *h = 160; }
    void SetPictureSize(int, int) override {}
    void PlaceAt(int, int, int, int) override {}
    void ShowHost() override {}
    void Repaint() override {}
    void SetSource(platform::CaptureDevice*) override {}
};

TEST(CloseForSecondInstanceDeathTest, ClosesTheVideoDriverAndEndsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its start: it finds the parent's folder by name.
    std::unique_ptr<kvtest::TempFolder> own;
    std::string folder;
    if (const char* given = std::getenv("KV_TEST_CLOSE_VIDEO_DIR")) {
        folder = given;
    } else {
        own = std::make_unique<kvtest::TempFolder>();
        folder = own->Path();
    }
    kvtest::ScopedEnv shared("KV_TEST_CLOSE_VIDEO_DIR", folder.c_str());
    kvtest::ScopedEnv capture("KOLVANTO_TEST_CAPTURE", "pattern");
    kvtest::ScopedEnv scale("KOLVANTO_TEST_TIME_SCALE", "100");
    const std::string open = folder + "/open", closed = folder + "/closed";
    std::filesystem::create_directories(open);
    std::filesystem::create_directories(closed);
    // The closing of an open driver writes the device's section of "video.ini".
    EXPECT_EXIT(
        {
            NoWindowPreviewHost host;
            capture::VideoDriverKind = 0;
            capture::SetVideoCaptureContext(open.c_str(), 0, 0, &host, nullptr, 0, 32958);
            if (!capture::LoadVideoDriver() || !capture::OpenVideoDevice(0, "pattern")) std::_Exit(3);
            app::CloseForSecondInstance();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_NE(kvtest::ReadFileBytes(open + "/video.ini").find("[VFW0]"), std::string::npos);
    // Without an open driver nothing is written; the end is the same.
    EXPECT_EXIT(
        {
            capture::VideoDriverKind = 0;
            NoWindowPreviewHost host;
            capture::SetVideoCaptureContext(closed.c_str(), 0, 0, &host, nullptr, 0, 32958);
            app::CloseForSecondInstance();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(closed + "/video.ini"));
}

}  // namespace
