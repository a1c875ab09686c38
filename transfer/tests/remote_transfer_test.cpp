// The transfer to the server through the outbox: practice targets over a real FTP server on
// loopback, the fallback folders, the outbox quota on sparse files and the X-ray input poll.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "document/tests/record_fixture.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/remote_transfer.h"
#include "transfer/send_image.h"
#include "transfer/server_transfer.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;

// An image file: some data and a suffix block with the given keys (empty values left out).
void WriteImageWithKeys(const std::string& path, const char* befu, const char* practice) {
    // The 300 bytes only stand for image data; the suffix block written below is appended to the
    // file and carries the keys that the transfer reads.
    kvtest::WriteFileBytes(path, std::string(300, 'x'));
    kv::SuffixList list{};
    kv::SuffixSet(&list, "T-BTime", "1541340511");
    // An empty value is left out altogether, so the cases with "" test an image without the key
    // and not one with an empty key.
    if (befu && *befu) kv::SuffixSet(&list, "BEFU", befu);
    if (practice && *practice) kv::SuffixSet(&list, "PRAXISKENNUNG", practice);
    kv::WriteSuffixBlock(path.c_str(), &list);
    // The list keeps its entries until SuffixFree, so it is released only after the block has been
    // written.
    kv::SuffixFree(&list);
}

// Sets or clears the immutable flag (which even the superuser cannot delete past); false when
// the file system or the user's rights do not allow it.
bool SetImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // The flags are read first and only the immutable bit is changed, so the other attributes
        // of the file stay as they were.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// The fixture builds a complete program folder: "inbuff" is the outbox, "picout" and "bufout" are
// the fallback folders, and "server", "worklist", "practice" and "ftp/up" serve as targets. A test
// writes an image, calls the transfer and checks which folders hold the file and which boxes were
// shown. Practice rows, limits and operating mode are global settings, so TearDown resets them and
// the FTP port.
class RemoteTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(root.Path());
        shell::SetRootFolder(root.Path());
        for (const char* f : {"inbuff", "picout", "bufout", "tmp", "server", "worklist", "ftp/up", "practice", "roent"})
            fs::create_directories(root / f);
        shell::ResetStartupSettings();
        std::strcpy(shell::ProgramDisplayName, "KOLVANTO");
        std::strcpy(shell::Folders.diagnosisFolder, (root / "worklist").c_str());
        // The quota tests count on this limit of 200 MB; their file sizes and the number of files
        // left follow from it.
        shell::StorageLimits.maxIBuf = 200;
        // The transfer tests run in diagnosis mode; only the test of the waiting images switches
        // to the X-ray mode.
        shell::OperatingMode = shell::kModeDiagnosis;
        shell::OperatingSubMode = shell::kSubModeNone;
        platform::SetTimeScale(1000);
    }
    void TearDown() override {
        platform::SetTimeScale(0);
        transfer::SetSendFtpPortForTest(0);
        shell::ResetStartupSettings();
        shell::ProgramDisplayName[0] = 0;
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        platform::SetProgramFolder(savedProgram);
        shell::SetRootFolder("");
    }
    static void Row(int n, const char* id, int ftp, int archive, const std::string& folder, const char* password) {
        transfer_test::PutPracticeRow(n, id, ftp, archive, folder, password);
    }
    // A box text starts with its code on a line of its own, so the part before the first line
    // break is enough to compare. A text without a code, such as the abort notice, gives its first
    // line instead.
    std::vector<std::string> Codes() const {
        std::vector<std::string> codes;
        for (const auto& b : boxes.Boxes()) codes.push_back(b.text.substr(0, b.text.find('\n')));
        return codes;
    }
    std::string BoxTexts() const {
        std::string all;
        for (const auto& b : boxes.Boxes()) all += b.text + "|" + b.caption + "\n";
        return all;
    }

    std::string At(const std::string& folder, const std::string& name) const { return root / (folder + "/" + name); }
    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
    std::string savedProgram;
};

// The practice key of the image selects the row, and the row decides between FTP and folder copy
// and whether the default path gets a copy too. When the target fails, the BEFU key chooses the
// fallback folder.
TEST_F(RemoteTransferTest, SendImageToServerFollowsThePracticeRowAndFallsBackByDiagnosis) {
    transfer_test::Peer ftp;
    transfer::SetSendFtpPortForTest(ftp.port);
    ASSERT_TRUE(transfer_test::StartFtpServer(ftp, root.Path(), root / "ftp", "kvuser", "kvpass"));
    Row(0, "PRX1", 1, 0, "up", "kvpass");      // FTP, also to the default path
    Row(1, "PRX2", 1, 1, "up", "kvpass");      // FTP only
    Row(2, "PRX3", 1, 0, "up", "wrong");       // login refused
    Row(3, "PRX4", 0, 0, root / "worklist", "");  // a copy row that names the worklist folder
    Row(4, "PRX5", 0, 1, root / "practice", "");

    const std::string abort = "Sending of file aborted. The file is saved locally from KOLVANTO until computer is restarted\n.";
    // In the rows below, "prx1" finds no row since the identifier is compared with its case, and
    // only the default path is served. For PRX3 the upload fails: a BEFU that begins with "ja"
    // leads to "picout", "nein" to "bufout", and the copy to the server is still made. PRX4 names
    // the worklist folder, which is passed over when BEFU is "JA" and served when it is absent.
    struct Case {
        const char* name;
        const char* befu;
        const char* practice;
        // With this set the image already lies where it should go, so no other folder may receive
        // a copy.
        bool outboxAsPath;                 // the default path is the outbox file itself
        std::vector<std::string> present;  // folders below the root that must hold the file
        std::vector<std::string> absent;
        std::vector<std::string> codes;    // box code (or the abort notice's first line)
    } cases[] = {
        {"00000001.20a", "", "PRX1", false, {"ftp/up", "server"}, {"bufout", "picout"}, {}},
        {"00000002.20a", "", "PRX2", false, {"ftp/up"}, {"server"}, {}},
        {"00000003.20a", "", "prx1", false, {"server"}, {"ftp/up"}, {}},
        {"00000004.20a", "ja, am 3.4.", "PRX3", false, {"picout", "server"}, {"bufout", "ftp/up"}, {"12084", abort.substr(0, abort.find('\n'))}},
        {"00000005.20a", "nein", "PRX3", false, {"bufout", "server"}, {"picout", "ftp/up"}, {"12084", abort.substr(0, abort.find('\n'))}},
        {"00000006.20a", "", "", true, {"inbuff"}, {"server", "bufout", "picout"}, {}},
        {"00000007.20a", "JA", "PRX4", false, {"server"}, {"worklist"}, {}},
        {"00000008.20a", "", "PRX4", false, {"worklist", "server"}, {}, {}},
        {"00000009.20a", "", "PRX5", false, {"practice"}, {"server"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The boxes of the case before are dropped, since each case compares the complete list of
        // codes.
        boxes.Clear();
        WriteImageWithKeys(At("inbuff", c.name), c.befu, c.practice);
        const std::string path = c.outboxAsPath ? At("inbuff", c.name) : At("server", c.name);
        // The result is 1 even for a refused login, because the image is then kept in a fallback
        // folder and is not lost.
        EXPECT_EQ(transfer::SendImageToServer(path.c_str()), 1) << BoxTexts();
        for (const std::string& f : c.present) {
            EXPECT_TRUE(fs::exists(At(f, c.name))) << f;
            if (f != "inbuff") {
                // Each copy must equal the outbox file byte for byte, suffix block included. The
                // outbox itself is left out, as it would be compared with itself.
                EXPECT_EQ(kvtest::ReadFileBytes(At(f, c.name)), kvtest::ReadFileBytes(At("inbuff", c.name))) << f;
            }
        }
        for (const std::string& f : c.absent) EXPECT_FALSE(fs::exists(At(f, c.name))) << f;
        EXPECT_EQ(Codes(), c.codes) << BoxTexts();
        // The outbox copy stays for the quota.
        EXPECT_TRUE(fs::exists(At("inbuff", c.name)));
    }
    // The practice password reached no box.
    EXPECT_EQ(BoxTexts().find("wrong"), std::string::npos);
}

TEST_F(RemoteTransferTest, NamesThatLeaveTheirFolderAreRefused) {
    // None of these paths ends in a usable file name: the last part is empty or "..". Joined to
    // the outbox folder, such a name would mean the folder itself or its parent.
    for (const char* path : {"", "/srv/..", "/srv/sub/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(transfer::SendImageToServer(path), 0);
        EXPECT_EQ(transfer::CopyToInbuffWithQuota(path), 0);
    }
    // A refusal must come before any copying, so the outbox is still empty.
    EXPECT_TRUE(fs::is_empty(root / "inbuff"));
}

// A copy that cannot be made is no silent 0: the protocol names the file.
TEST_F(RemoteTransferTest, AnInbuffCopyThatFailsIsWrittenToTheProtocol) {
    fs::create_directories(root / "proto");
    // The file is never created, so the copy has to fail at its source.
    const std::string gone = root / "00000077.20a";
    EXPECT_EQ(transfer::CopyToInbuffWithQuota(gone.c_str()), 0);
    EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro").find("inbuff: no copy of " + gone), std::string::npos);
}

TEST_F(RemoteTransferTest, SendImageViaInbuffAndSendVideoImageGoThroughTheOutbox) {
    kvtest::Record viaInbuff;
    WriteImageWithKeys(root / "00000010.20a", "", "");
    std::strcpy(viaInbuff->filePath, (root / "00000010.20a").c_str());
    std::strcpy(viaInbuff->fileName, "00000010.20a");
    // The first argument is a folder here; the file name comes from the record. The image is
    // copied into the outbox first and sent on from there.
    EXPECT_EQ(transfer::SendImageViaInbuff((root / "server").c_str(), viaInbuff.get()), 1) << BoxTexts();
    EXPECT_TRUE(fs::exists(root / "inbuff/00000010.20a"));
    EXPECT_TRUE(fs::exists(root / "server/00000010.20a"));
    // After the call the record's acquiredName points to the outbox copy and not to the copy on
    // the server.
    EXPECT_TRUE(platform::SamePathText(viaInbuff->acquiredName, root / "inbuff/00000010.20a"));

    // A source that already lies in the outbox is sent as it is, not copied onto itself.
    WriteImageWithKeys(At("inbuff", "00000011.20a"), "", "");
    // The bytes are kept before sending, because a copy of a file onto itself could empty it; both
    // the send and the direct quota copy below must leave them unchanged.
    const std::string bytes = kvtest::ReadFileBytes(At("inbuff", "00000011.20a"));
    std::strcpy(viaInbuff->filePath, At("inbuff", "00000011.20a").c_str());
    std::strcpy(viaInbuff->fileName, "00000011.20a");
    EXPECT_EQ(transfer::SendImageViaInbuff((root / "server").c_str(), viaInbuff.get()), 1) << BoxTexts();
    EXPECT_EQ(kvtest::ReadFileBytes(At("inbuff", "00000011.20a")), bytes);
    EXPECT_EQ(kvtest::ReadFileBytes(At("server", "00000011.20a")), bytes);
    EXPECT_EQ(transfer::CopyToInbuffWithQuota(At("inbuff", "00000011.20a").c_str()), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(At("inbuff", "00000011.20a")), bytes);

    // A still without its block: the block is written on the way, the work copy goes.
    kvtest::Record still;
    kvtest::WriteFileBytes(root / "V0001.TIF", std::string(200, 'v'));
    std::strcpy(still->filePath, (root / "V0001.TIF").c_str());
    std::strcpy(still->fileName, "V0001.TIF");
    // The BEFU value exists only in the record. It can reach the target file only if the suffix
    // block is written from the record during the transfer.
    kv::SuffixSet(still->suffixList, "BEFU", "ja");
    const std::string target = root / "server/V0001.TIF";
    // Unlike SendImageViaInbuff, this call takes the full target path with the file name.
    EXPECT_EQ(transfer::SendVideoImage(target.c_str(), still.get()), 1) << BoxTexts();
    EXPECT_FALSE(fs::exists(root / "tmp/V0001.TIF"));
    kv::SuffixList back{};
    // The block is read back from the server file itself, which shows that it was written before
    // the copy was sent.
    EXPECT_EQ(kv::ReadSuffixBlock((root / "server/V0001.TIF").c_str(), &back, nullptr), 1);
    char befu[64] = {};
    kv::SuffixGet(&back, "BEFU", befu, sizeof befu);
    EXPECT_STREQ(befu, "ja");
    kv::SuffixFree(&back);
    // For a still, acquiredName holds the target path and not the path in the outbox.
    EXPECT_STREQ(still->acquiredName, target.c_str());
    EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();

    // A source that cannot be read: 11899 and nothing left behind.
    std::strcpy(still->filePath, (root / "missing.TIF").c_str());
    std::strcpy(still->fileName, "missing.TIF");
    boxes.Clear();
    EXPECT_EQ(transfer::SendVideoImage(target.c_str(), still.get()), 0);
    EXPECT_EQ(Codes().back(), "11899");
}

// The last three characters of a name hold a two-digit year and a letter, and the year decides the
// age. Sorted as plain text, "00" would come before "96", and the wrong files would be deleted.
TEST_F(RemoteTransferTest, QuotaDeletesTheOldestByEncodedDateAndSkipsAnUndeletableOne) {
    // Years 96 to 99 lie before 00, which lies before 05; 95 is the oldest of all.
    for (bool withUndeletable : {false, true}) {
        SCOPED_TRACE(withUndeletable ? "undeletable oldest" : "all deletable");
        // The second pass must not start with the files that the first one left.
        fs::remove_all(root / "inbuff");
        fs::create_directories(root / "inbuff");
        std::vector<std::string> names = {"00000100.99a", "00000100.05a", "00000100.97a", "00000100.00a",
                                          "00000100.96a", "00000100.98a"};
        // The list is filled up to 24 files with names from 00000206.05a to 00000223.05a. All of
        // them are younger than the five files that must go.
        for (int i = static_cast<int>(names.size()); i < 24; ++i) names.push_back(kv::FormatText("%08d.05a", 200 + i));
        // The oldest file replaces the last filler, so both passes start with 24 files and 240 MB.
        if (withUndeletable) names.back() = "00000100.95a";
        for (const std::string& n : names) {
            kvtest::WriteFileBytes(At("inbuff", n), "");
            // Resizing an empty file gives it a length of 10 MB without writing the data, so the
            // test needs hardly any disk space.
            fs::resize_file(At("inbuff", n), 10u << 20);
        }
        // Setting the flag needs special rights and a file system that supports it. Without them
        // the second pass cannot be tested, and the test is skipped.
        if (withUndeletable && !SetImmutable(root / "inbuff/00000100.95a", true)) {
            GTEST_SKIP() << "no immutable files here";
        }
        kvtest::WriteFileBytes(root / "00000999.10a", "");
        fs::resize_file(root / "00000999.10a", 10u << 20);

        // With the new file the outbox would hold 25 files and 250 MB. Five files of 10 MB must go
        // to reach the limit of 200 MB, which leaves 20.
        EXPECT_EQ(transfer::CopyToInbuffWithQuota((root / "00000999.10a").c_str()), 1);
        // The flag has to be cleared before the checks and the clean-up, or the temporary folder
        // could not be removed.
        if (withUndeletable) SetImmutable(root / "inbuff/00000100.95a", false);

        for (const char* gone : {"00000100.96a", "00000100.97a", "00000100.98a", "00000100.99a", "00000100.00a"})
            EXPECT_FALSE(fs::exists(At("inbuff", gone))) << gone;
        // This is the oldest file after the five deleted ones. Its survival shows that deleting
        // stops as soon as the limit is reached.
        EXPECT_TRUE(fs::exists(root / "inbuff/00000100.05a"));
        EXPECT_TRUE(fs::exists(root / "inbuff/00000999.10a"));
        if (withUndeletable) {
            EXPECT_TRUE(fs::exists(root / "inbuff/00000100.95a"));
        }
        int left = 0;
        for (const auto& e : fs::directory_iterator(root / "inbuff")) left += e.is_regular_file();
        // The count is the same in both passes: the file from 95 cannot be deleted, so it is
        // passed over and the next five go in its place.
        EXPECT_EQ(left, 20);
    }
}

// The total can never fall below the limit here. A loop that only waited for the size to shrink
// would try the same files without end.
TEST_F(RemoteTransferTest, QuotaEndsWhenNoFileCanBeDeleted) {
    for (int i = 0; i < 3; ++i) {
        const std::string n = At("inbuff", kv::FormatText("%08d.05a", 300 + i));
        kvtest::WriteFileBytes(n, "");
        fs::resize_file(n, 100u << 20);
        if (!SetImmutable(n, true)) GTEST_SKIP() << "no immutable files here";
    }
    transfer::ApplyInbuffQuota();  // 300 MB over 200, nothing deletable: returns
    // The flags are cleared before the count, so that the files can be removed with the temporary
    // folder.
    for (int i = 0; i < 3; ++i) SetImmutable(At("inbuff", kv::FormatText("%08d.05a", 300 + i)), false);
    int left = 0;
    for (const auto& e : fs::directory_iterator(root / "inbuff")) left += e.is_regular_file();
    EXPECT_EQ(left, 3);
}

TEST_F(RemoteTransferTest, HasWaitingImagesCountsTheReaderKindOfEachSubMode) {
    std::strcpy(shell::Folders.roentPath, (root / "roent").c_str());
    // The mark "STOE" lies at offset 2 behind two zero bytes; it is the content and not the file
    // name that makes this a reader file.
    std::string stoe(100, '\0');
    stoe.replace(2, 4, "STOE");
    std::string dicom(200, '\0');
    // A DICOM file has a preamble of 128 bytes followed by "DICM", so these four bytes are enough
    // to be recognised as one.
    dicom.replace(128, 4, "DICM");
    // Submode 1 counts any file, submode 2 only the DICOM file, and submodes 0 and 7 the STOE
    // file. A file of the wrong kind gives 0, as with the DICOM file in submode 0.
    struct Case {
        int subMode;
        bool stoeFile, dicomFile, otherFile;
        int expected;
    } cases[] = {
        {1, false, false, true, 1}, {1, false, false, false, 0}, {2, true, false, true, 0}, {2, true, true, false, 1},
        {0, false, true, true, 0},  {0, true, false, false, 1},  {7, true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subMode);
        fs::remove_all(root / "roent");
        // The subfolder is there in every case. The second case has no file at all and expects 0,
        // so a folder must not count as a waiting image.
        fs::create_directories(root / "roent/sub");
        if (c.stoeFile) kvtest::WriteFileBytes(root / "roent/00000001.20r", stoe);
        if (c.dicomFile) kvtest::WriteFileBytes(root / "roent/image.dcm", dicom);
        if (c.otherFile) kvtest::WriteFileBytes(root / "roent/notes.txt", "text");
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = c.subMode;
        EXPECT_EQ(transfer::HasWaitingImages(), c.expected);
    }
}

}  // namespace
