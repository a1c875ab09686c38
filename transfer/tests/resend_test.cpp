// The start-up resend of "picout" and "bufout": folder copies, a practice's FTP target on a
// loopback FTP server, the free-space rule and the DICOM store resend against storescp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "dicom/dicom_write.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/resend.h"
#include "transfer/send_image.h"
#include "transfer/send_store_client.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;

// A test puts pending images into "picout" or "bufout", calls one of the three resend functions
// and checks the targets, what is left in the folder, the boxes and the notice. The notice is
// replaced by a sink that writes its calls into events, so their order relative to the boxes can
// be checked. Practice rows, peers, free space and the sink are global and are reset in TearDown.
class ResendTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(root.Path());
        shell::SetRootFolder(root.Path());
        for (const char* f : {"picout", "bufout", "server", "worklist", "ftp/up", "received"})
            fs::create_directories(root / f);
        shell::ResetStartupSettings();
        shell::ServerLocation.imageFolder = root / "server";
        std::strcpy(shell::Folders.diagnosisFolder, (root / "worklist").c_str());
        // The free-space test sets 10 MB against this limit of 50; the other tests must stay above
        // it.
        shell::StorageLimits.minUEnd = 50;
        shell::ControlledOperation = 0;
        // A fixed free space of one terabyte makes the results independent of the disk that the
        // tests run on.
        platform::SetTestFreeSpace(std::uint64_t{1} << 40);
        platform::SetTimeScale(1000);
        transfer::ResendNoticeSink sink;
        sink.show = [this](unsigned id) { events.push_back("show " + std::to_string(id)); };
        // The number of boxes shown so far is stored with the call. "destroy after 0 boxes"
        // therefore proves that the notice was gone before the first box appeared.
        sink.destroy = [this] { events.push_back("destroy after " + std::to_string(boxes.Boxes().size()) + " boxes"); };
        transfer::BindResendNoticeSink(sink);
    }
    void TearDown() override {
        // The sink holds lambdas that capture this fixture, so it must be unbound before the
        // fixture is destroyed.
        transfer::BindResendNoticeSink({});
        platform::SetTimeScale(0);
        platform::SetTestFreeSpace(UINT64_MAX);
        transfer::SetSendFtpPortForTest(0);
        transfer::SetStoreClientProgramForTest("");
        shell::ResetStartupSettings();
        shell::ControlledOperation = 0;
        platform::SetProgramFolder(savedProgram);
        shell::SetRootFolder("");
    }
    // A pending image with its suffix block, which names the practice (none when empty).
    void Pending(const char* folder, const char* name, const char* practice = "") {
        const std::string path = At(folder, name);
        kvtest::WriteFileBytes(path, std::string("image ") + name);
        kv::SuffixList list{};
        // Without a practice the list stays empty, but the block is still written. Its end mark is
        // what shows the resend that the image is whole.
        if (*practice) kv::SuffixSet(&list, "PRAXISKENNUNG", practice);
        ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
        kv::SuffixFree(&list);
    }
    // The bytes of a pending image as Pending writes it.
    static std::string PendingBytes(const char* name) { return std::string("image ") + name + "V001BILD_ENDE000000\n"; }
    // A DICOM file of a still image, as the outboxes hold them.
    void PendingDicom(const std::string& path) {
        kvtest::Record still;
        transfer_test::MakeStill(still.get(), "1541340511");
        ASSERT_EQ(dicom::WriteDicomFile(path.c_str(), still.get(), 8, 0, 0), dicom::kDicomWriteOk);
    }
    // The DICOM store peer of [nuroremote] on this machine; the port is the test's.
    static void StorePeerOnLoopback() {
        std::strcpy(shell::RemoteNodes.storeQueryTitle, "KVSCU");
        std::strcpy(shell::RemoteNodes.storeCalledTitle, "KVSCP");
        std::strcpy(shell::RemoteNodes.storeHost, "127.0.0.1");
    }
    // A raw exposure of the program's own kind with its block.
    void PendingRaw(const std::string& path) {
        // The length 6 is given because the text contains a zero byte; without it the string would
        // end after the first character.
        kvtest::WriteFileBytes(path, std::string("\x40\0RRAW", 6) + std::string(4096, '\x11'));
        kv::SuffixList list{};
        kv::SuffixSet(&list, "PATNAME", "Raw^Exposure");
        ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
        kv::SuffixFree(&list);
    }
    // The first half of a file: what a copy killed part way left behind.
    static void CutInHalf(const std::string& path) {
        // The suffix block lies at the end of the file, so a cut in the middle always takes it
        // away. A DICOM file loses the rest of its data in the same way.
        const std::string bytes = kvtest::ReadFileBytes(path);
        kvtest::WriteFileBytes(path, bytes.substr(0, bytes.size() / 2));
    }
    // (code, caption) of every box.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> all;
        for (const auto& b : boxes.Boxes()) all.push_back(b.text.substr(0, b.text.find('\n')) + " " + b.caption);
        return all;
    }
    std::string BoxTexts() const {
        std::string all;
        for (const auto& b : boxes.Boxes()) all += b.text + "|" + b.caption + "\n";
        return all;
    }
    // Every call fills row 0, so a second call replaces the practice row of the first.
    static void Row(const char* id, int ftp, int archive, const std::string& folder, const char* password) {
        transfer_test::PutPracticeRow(0, id, ftp, archive, folder, password);
    }

    std::string At(const std::string& folder, const std::string& name) const { return root / (folder + "/" + name); }
    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
    std::vector<std::string> events;
    std::string savedProgram;
};

TEST_F(ResendTest, EmptyFoldersShowNothingAndSucceed) {
    EXPECT_EQ(transfer::ResendPicoutToServer(), 1);
    EXPECT_EQ(transfer::ResendBufoutToDiagServer(), 1);
    EXPECT_EQ(transfer::ResendPicoutByDicomStore(), 1);
    // With only a subfolder present nothing is pending, so neither a notice nor a box may appear.
    fs::create_directories(root / "picout/sub");  // folders are not pending files
    EXPECT_EQ(transfer::ResendPicoutToServer(), 1);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(events.empty());
}

// The files are sent in the order of their names, and the first failure ends the run. The first
// file has then been delivered and deleted, the second and third stay for the next start.
TEST_F(ResendTest, TheSecondOfThreeBlockedAtTheTargetStopsTheResendWithTheLaterCode) {
    struct Case {
        const char* folder;
        const char* target;
        // The function pointer lets the same steps run for both outboxes; only the folder, target,
        // notice number and box code differ.
        int (*resend)();
        const char* notice;
        const char* code;
    } cases[] = {
        {"picout", "server", &transfer::ResendPicoutToServer, "show 144", "12152 TRANSMISSION ERROR"},
        {"bufout", "worklist", &transfer::ResendBufoutToDiagServer, "show 253", "11964 TRANSMISSION ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        boxes.Clear();
        events.clear();
        for (const char* n : {"00000001.20a", "00000002.20a", "00000003.20a"}) Pending(c.folder, n);
        // A folder with the name of the image stands in the way, which makes the copy fail even
        // for a user with all rights.
        fs::create_directories(At(c.target, "00000002.20a"));  // the copy cannot be written
        EXPECT_EQ(c.resend(), 0);
        EXPECT_EQ(kvtest::ReadFileBytes(At(c.target, "00000001.20a")), PendingBytes("00000001.20a"));
        EXPECT_FALSE(fs::exists(At(c.folder, "00000001.20a")));
        // A pending image may be deleted only after its copy has succeeded, so the blocked one
        // must still be there.
        EXPECT_TRUE(fs::exists(At(c.folder, "00000002.20a")));
        EXPECT_TRUE(fs::exists(At(c.folder, "00000003.20a")));
        EXPECT_FALSE(fs::exists(At(c.target, "00000003.20a")));
        ASSERT_FALSE(Boxes().empty());
        // Only the last box is compared, because the failing copy shows boxes of its own before
        // the one from the resend.
        EXPECT_EQ(Boxes().back(), c.code) << BoxTexts();
        // The notice went before the first box (the copy's own error boxes come first).
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], c.notice);
        // With the obstacle gone, the second run sends the two remaining files. This shows that a
        // stopped resend can simply be repeated.
        fs::remove_all(At(c.target, "00000002.20a"));
        EXPECT_EQ(c.resend(), 1) << BoxTexts();
        EXPECT_TRUE(fs::is_empty(root / c.folder));
    }
}

// An archive flag of 0 asks for the FTP upload and the copy to the usual folder. The pending file
// may go only when both are done.
TEST_F(ResendTest, PracticeFtpTargetWithArchiveFlagZeroIsUploadedAndCopiedBeforeTheDelete) {
    transfer_test::Peer ftp;
    transfer::SetSendFtpPortForTest(ftp.port);
    ASSERT_TRUE(transfer_test::StartFtpServer(ftp, root.Path(), root / "ftp", "kvuser", "kvpass"));
    Row("PRX1", 1, 0, "up", "kvpass");
    Pending("picout", "00000001.20a", "PRX1");
    // The bytes are read before the resend, as the pending file no longer exists afterwards.
    const std::string bytes = kvtest::ReadFileBytes(root / "picout/00000001.20a");
    EXPECT_EQ(transfer::ResendPicoutToServer(), 1) << BoxTexts();
    EXPECT_EQ(kvtest::ReadFileBytes(root / "ftp/up/00000001.20a"), bytes);
    EXPECT_EQ(kvtest::ReadFileBytes(root / "server/00000001.20a"), bytes);
    EXPECT_FALSE(fs::exists(root / "picout/00000001.20a"));

    // A refused login keeps the file: the FTP message, then the server notice.
    Row("PRX1", 1, 0, "up", "secret-wrong");
    Pending("bufout", "00000002.20a", "PRX1");
    EXPECT_EQ(transfer::ResendBufoutToDiagServer(), 0);
    // The two boxes come in this order: the reason from the FTP login first, then the general
    // notice that the transfer failed.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"12080 ATTENTION!", "11956 TRANSMISSION ERROR"}));
    EXPECT_TRUE(fs::exists(root / "bufout/00000002.20a"));
    // After a failed upload the folder copy is not made either, so the image stays pending as a
    // whole and both targets are served by the next run.
    EXPECT_FALSE(fs::exists(root / "worklist/00000002.20a"));
    EXPECT_EQ(BoxTexts().find("secret-wrong"), std::string::npos);
}

// With a partner program in control the resend of "picout" goes on in spite of the low space,
// while that of "bufout" still stops. The two outboxes also have separate codes, 11786 and 11859.
TEST_F(ResendTest, FreeSpaceBelowMinuendStopsExceptPicoutUnderAPartnerProgram) {
    platform::SetTestFreeSpace(10u << 20);  // 10 MB, "minuend" 50
    struct Case {
        int controlled;
        const char* folder;
        int (*resend)();
        int result;
        std::vector<std::string> boxes;
    } cases[] = {
        {0, "picout", &transfer::ResendPicoutToServer, 0, {"11786 ERROR"}},
        {1, "picout", &transfer::ResendPicoutToServer, 1, {}},
        {1, "bufout", &transfer::ResendBufoutToDiagServer, 0, {"11859 ERROR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.controlled ? " partner" : ""));
        boxes.Clear();
        shell::ControlledOperation = c.controlled;
        Pending(c.folder, "00000001.20a");
        EXPECT_EQ(c.resend(), c.result);
        EXPECT_EQ(Boxes(), c.boxes);
        // Result and file belong together: 0 means that the image is still pending, 1 that it was
        // delivered and removed.
        EXPECT_EQ(fs::exists(At(c.folder, "00000001.20a")), c.result == 0);
    }
}

// The steps share the folder "picout": two images are delivered first, then a third one must
// outlast a missing listener, a refusing peer and a client that cannot be started.
TEST_F(ResendTest, DicomStoreResendDeliversToStorescpAndStopsWithoutAListener) {
    PendingDicom(root / "picout/00000001.dcm");
    PendingDicom(root / "picout/00000002.dcm");
    StorePeerOnLoopback();
    {
        transfer_test::Peer scp;
        ASSERT_TRUE(transfer_test::StartStoreServer(scp, root / "received"));
        // The peer listens on a port of its own choice, so the setting can be filled in only after
        // the server has started.
        shell::RemoteNodes.storePeerPort = static_cast<std::uint16_t>(scp.port);
        EXPECT_EQ(transfer::ResendPicoutByDicomStore(), 1) << BoxTexts();
        // The arguments of the last client call are kept, which shows that the external client
        // really was used for the transfer.
        EXPECT_EQ(transfer::LastStoreClientArguments().front(), "-aet");
    }
    int received = 0;
    for (const auto& e : fs::directory_iterator(root / "received")) received += e.is_regular_file();
    EXPECT_EQ(received, 2);
    EXPECT_TRUE(fs::is_empty(root / "picout"));
    // A single notice covers both images. It is shown once before the first and destroyed once
    // after the last, with no box in between.
    EXPECT_EQ(events, (std::vector<std::string>{"show 144", "destroy after 0 boxes"}));

    PendingDicom(root / "picout/00000003.dcm");
    // The free port was found but not opened, so the connection is refused at once and the test
    // need not wait for a timeout.
    shell::RemoteNodes.storePeerPort = static_cast<std::uint16_t>(transfer_test::FreePort());  // nobody listens
    EXPECT_EQ(transfer::ResendPicoutByDicomStore(), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"12048 Network/server error"}));
    EXPECT_TRUE(fs::exists(root / "picout/00000003.dcm"));

    // A peer that refuses the image: its refusal is told, and the image stays.
    boxes.Clear();
    {
        transfer_test::Peer scp;
        // This server accepts only JPEG lossless for the image, so the connection succeeds but no
        // presentation context is agreed. The case must be told apart from an unreachable server:
        // 12052 instead of 12048.
        ASSERT_TRUE(transfer_test::StartRestrictedStoreServer(scp, root / "received", root.Path(), {"JPEGLSLossless"}));
        shell::RemoteNodes.storePeerPort = static_cast<std::uint16_t>(scp.port);
        EXPECT_EQ(transfer::ResendPicoutByDicomStore(), 0);
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The search starts at position 6, behind the code and its line break, so the cut comes after
    // the second line. What follows in the box is not compared.
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, boxes.Boxes()[0].text.find('\n', 6)),
              "12052\nThe DICOM store accepts no presentation context for the image!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Network/server error");
    EXPECT_TRUE(fs::exists(root / "picout/00000003.dcm"));
    int receivedSince = 0;
    for (const auto& e : fs::directory_iterator(root / "received")) receivedSince += e.is_regular_file();
    // The count is still the 2 from the first step: nothing of the refused image arrived.
    EXPECT_EQ(receivedSince, 2);

    // A client that cannot be started.
    boxes.Clear();
    // The path names a program that does not exist. This failure lies on the own machine and has
    // its own code and caption, not those of a network error.
    transfer::SetStoreClientProgramForTest((root / "no-such-client").c_str());
    EXPECT_EQ(transfer::ResendPicoutByDicomStore(), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"12041 ERROR"}));
}

// Pending files that cannot be read whole (cut by a crash, or not readable at all) are never
// sent: each goes to "<folder>-failed" with a protocol line and a box, and the files behind it
// are delivered. Against the folder targets and against storescp.
class ResendCutFilesTest : public ResendTest {
protected:
    void SetUp() override {
        ResendTest::SetUp();
        saved = platform::CurrentFolder();
        // The current folder is moved into the temporary folder, so that anything written by a
        // relative path stays inside it. "proto" has to exist for the protocol lines that are
        // checked later.
        platform::SetCurrentFolder(root.Path());
        fs::create_directories(root / "proto");
    }
    void TearDown() override {
        // The old folder is restored first, because the base class and the fixture's end give up
        // the temporary folder, which must not be the current one by then.
        platform::SetCurrentFolder(saved);
        ResendTest::TearDown();
    }
    // The text is built as BoxTexts joins it, with the caption after a bar and a line break at the
    // end, so that several expected boxes can simply be added together.
    std::string Box(const std::string& folder, const std::string& name) const {
        return "An image waiting to be sent is incomplete and was not sent:\n" + name + "\nIt is kept as " +
               At(folder + "-failed", name) + "|ERROR\n";
    }
    // Setting aside means moving and not deleting: the file is gone from the outbox, its bytes are
    // unchanged in the "-failed" folder, and the protocol names both paths.
    void ExpectSetAside(const std::string& folder, const std::string& name, const std::string& bytes) {
        EXPECT_FALSE(fs::exists(At(folder, name), ec));
        EXPECT_EQ(kvtest::ReadFileBytes(At(folder + "-failed", name)), bytes) << name;
        EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro")
                      .find("resend: " + At(folder, name) + " cannot be read whole and was not sent; kept as " +
                            At(folder + "-failed", name)),
                  std::string::npos)
            << name;
    }
    std::error_code ec;
    std::string saved;
};

// A file that is cut must not stop the run as a failed target does. It is moved away, the rest is
// delivered and the result is still 1.
TEST_F(ResendCutFilesTest, FolderResendSetsCutFilesAsideAndDeliversTheRest) {
    struct Case {
        const char* folder;
        const char* target;
        int (*resend)();
        const char* notice;
    } cases[] = {
        {"picout", "server", &transfer::ResendPicoutToServer, "show 144"},
        {"bufout", "worklist", &transfer::ResendBufoutToDiagServer, "show 253"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        boxes.Clear();
        events.clear();
        PendingRaw(At(c.folder, "00000001.20a"));
        CutInHalf(At(c.folder, "00000001.20a"));  // its block is gone with the cut
        // The two cut files are judged by different signs: the raw image by its missing block, the
        // DICOM file by its own structure, since it carries no suffix block.
        PendingDicom(At(c.folder, "00000002.dcm"));
        CutInHalf(At(c.folder, "00000002.dcm"));
        Pending(c.folder, "00000003.20a");
        PendingDicom(At(c.folder, "00000004.dcm"));
        // A file taken over as it came has nothing to be judged by: it goes as it is.
        const std::string foreign = "\xFF\xD8\xFF\xE0" + std::string(200, 'j');
        kvtest::WriteFileBytes(At(c.folder, "00000005.jpg"), foreign);
        // The contents are read now, because the resend moves or deletes all five files.
        const std::string cutImage = kvtest::ReadFileBytes(At(c.folder, "00000001.20a"));
        const std::string cutDicom = kvtest::ReadFileBytes(At(c.folder, "00000002.dcm"));
        const std::string dicomBytes = kvtest::ReadFileBytes(At(c.folder, "00000004.dcm"));

        // The notice is shown, destroyed before the box for file 1, shown again, destroyed before
        // the box for file 2, and shown a third time for files 3 to 5. That makes three pairs of
        // events, with 0, 1 and 2 boxes.
        EXPECT_EQ(c.resend(), 1) << BoxTexts();
        EXPECT_EQ(BoxTexts(), Box(c.folder, "00000001.20a") + Box(c.folder, "00000002.dcm"));
        ExpectSetAside(c.folder, "00000001.20a", cutImage);
        ExpectSetAside(c.folder, "00000002.dcm", cutDicom);
        EXPECT_FALSE(fs::exists(At(c.target, "00000001.20a")));
        EXPECT_FALSE(fs::exists(At(c.target, "00000002.dcm")));
        EXPECT_EQ(kvtest::ReadFileBytes(At(c.target, "00000003.20a")), PendingBytes("00000003.20a"));
        EXPECT_EQ(kvtest::ReadFileBytes(At(c.target, "00000004.dcm")), dicomBytes);
        EXPECT_EQ(kvtest::ReadFileBytes(At(c.target, "00000005.jpg")), foreign);
        EXPECT_TRUE(fs::is_empty(root / c.folder));
        // The notice goes before each box and comes back for the files after it.
        EXPECT_EQ(events, (std::vector<std::string>{c.notice, "destroy after 0 boxes", c.notice, "destroy after 1 boxes",
                                                    c.notice, "destroy after 2 boxes"}));
    }
}

// Three of the four files cannot be sent, each for another reason: one is cut, one cannot be read
// and one is whole but not DICOM. Only 00000003.dcm may reach the server.
TEST_F(ResendCutFilesTest, DicomStoreResendSetsCutFilesAsideAndSendsTheRestToStorescp) {
    PendingDicom(At("picout", "00000001.dcm"));
    CutInHalf(At("picout", "00000001.dcm"));
    // The link points to a file that does not exist. The name is found in the folder, but opening
    // it fails for every user, which removed read rights would not ensure.
    fs::create_symlink(root / "nowhere.dcm", root / "picout/00000002.dcm");  // cannot be read at all
    PendingDicom(At("picout", "00000003.dcm"));
    Pending("picout", "00000004.20a");  // not DICOM: storescu could not send it
    const std::string cut = kvtest::ReadFileBytes(At("picout", "00000001.dcm"));
    StorePeerOnLoopback();
    {
        transfer_test::Peer scp;
        ASSERT_TRUE(transfer_test::StartStoreServer(scp, root / "received"));
        shell::RemoteNodes.storePeerPort = static_cast<std::uint16_t>(scp.port);
        EXPECT_EQ(transfer::ResendPicoutByDicomStore(), 1) << BoxTexts();
    }
    EXPECT_EQ(BoxTexts(), Box("picout", "00000001.dcm") + Box("picout", "00000002.dcm") + Box("picout", "00000004.20a"));
    ExpectSetAside("picout", "00000001.dcm", cut);
    // The link itself was moved and still has no target, so fs::exists would report false;
    // is_symlink looks at the link and not at what it points to.
    EXPECT_TRUE(fs::is_symlink(At("picout-failed", "00000002.dcm")));
    // The image with a suffix block is whole, yet for the DICOM store it is set aside unchanged.
    // The folder resend in the test above delivers the same kind of file.
    ExpectSetAside("picout", "00000004.20a", PendingBytes("00000004.20a"));
    // Only the whole file arrived, and the folder is empty.
    std::vector<std::string> received;
    for (const auto& e : fs::directory_iterator(root / "received")) received.push_back(e.path().filename().string());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(fs::is_empty(root / "picout"));

    // A name set aside before gets a number.
    PendingDicom(At("picout", "00000001.dcm"));
    CutInHalf(At("picout", "00000001.dcm"));
    boxes.Clear();
    // The server has already ended, but nothing is left to send once the cut file has been moved,
    // so the result is 1 without any connection.
    EXPECT_EQ(transfer::ResendPicoutByDicomStore(), 1);
    // The name 00000001.dcm is already taken in "picout-failed", so the second file becomes
    // 00000001.dcm.1 and does not overwrite the first.
    EXPECT_TRUE(fs::exists(At("picout-failed", "00000001.dcm.1")));
    EXPECT_TRUE(fs::is_empty(root / "picout"));
}

}  // namespace
