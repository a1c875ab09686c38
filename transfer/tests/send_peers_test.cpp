// The send over real peers on loopback: an FTP server (pyftpdlib) and DCMTK's storescp, each
// started by the test on a free port and stopped by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dicom/dicom_load.h"
#include "dicom/dicom_write.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom_services/dicom_store_send.h"
#include "document/kolvan32_doc.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "opening/document_lifecycle.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/send_image.h"
#include "transfer/send_store_client.h"
#include "transfer/send_target.h"
#include "transfer/tests/no_uid_data_set.h"
#include "transfer/tests/transfer_peers.h"
#include "xray/tests/raw_file_fixture.h"

namespace {

namespace fs = std::filesystem;

using transfer_test::FreePort;
using transfer_test::MakeStill;
using SendPeer = transfer_test::Peer;

// Keeps everything a send reads or writes below one temporary root: the settings, the exported
// files, the protocol and the folders of the peers. The send code works on process-wide shell and
// platform state, so SetUp points that state at the root and TearDown resets it. Message boxes and
// status texts are recorded rather than shown, and the tests compare them word for word.
class SendPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(root.Path());
        shell::SetRootFolder(root.Path());
        // The peers store into received and ftp/up, the temporary DICOM file is written in export,
        // and picout, temp and roent serve the store command's tests.
        for (const char* f : {"export", "picout", "temp", "proto", "roent", "ftp/up", "received"})
            fs::create_directories(root / f);
        platform::SetTimeScale(1000);
        // The FTP test counts the waits between login attempts, so the count has to start at zero.
        platform::ResetSleepCount();
        shell::ProgressStatusSink sink;
        sink.statusBarExists = [] { return true; };
        // The lambda holds this fixture's address, so the sink must not stay bound beyond the
        // test.
        sink.setStatusText = [this](const char* text) {
            statusTexts.push_back(text);
            return 1;
        };
        shell::BindProgressStatusSink(sink);
        shell::OperatingMode = shell::kModeNormal;
    }
    void TearDown() override {
        // An empty sink replaces the one that points into this fixture before the fixture is
        // destroyed.
        shell::BindProgressStatusSink({});
        platform::SetTimeScale(0);
        platform::SetProgramFolder(savedProgram);
        shell::SetRootFolder("");
        shell::RemoteNodes = {};
        shell::Modes = {};
        shell::Folders = {};
        shell::OperatingMode = shell::kModeNormal;
        // StartFtp sets this port for the whole process; 0 takes it back.
        transfer::SetSendFtpPortForTest(0);
    }
    // A series record of count DICOM files "S0.dcm", ...; the member "missing" is named but not written.
    void WriteSeries(ImageRecord* series, int count, int missing = -1) const {
        series->has8BitPlane = 1;
        // The record promises count members even when one of the files is not written, which is
        // how a test gets an unreadable member.
        series->pageCount = count;
        for (int i = 0; i < count; ++i) {
            // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is
            // none, when a text is put in front of a temporary.
            const std::string file = root / (std::string("S").append(std::to_string(i)) + ".dcm");
            std::strcpy(series->imageNames[i], file.c_str());
            if (i == missing) continue;
            kvtest::Record still;
            // Each member gets its own stamp: "1541340510" for the first, "1541340511" for the
            // second.
            const std::string stamp = "15413405" + std::to_string(10 + i);
            MakeStill(still.get(), stamp.c_str());
            ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), still.get(), 8, 0, 0), 0);
        }
        // As with an opened series, the record's own path is that of the first member, here
        // S0.dcm.
        std::strcpy(series->filePath, series->imageNames[0]);
    }
    // The titles match the receiver the tests start: KVSCU calls KVSCP on loopback. The port is
    // held as text, as it is in the settings, and dicom keeps its default.
    transfer::SendToTarget StoreTarget(int port) const {
        transfer::SendToTarget t;
        t.transport = transfer::kSendDicomStore;
        std::strcpy(t.host, "127.0.0.1");
        std::strcpy(t.port, std::to_string(port).c_str());
        std::strcpy(t.callingTitle, "KVSCU");
        std::strcpy(t.calledTitle, "KVSCP");
        return t;
    }
    bool StartFtp(SendPeer& peer) {
        // An FTP target is filled without a port, so the free port of the test reaches the send
        // through this setting. The peer knows its port before it is started.
        transfer::SetSendFtpPortForTest(peer.port);
        return transfer_test::StartFtpServer(peer, root.Path(), root / "ftp", "kvuser", "kvpass");
    }
    bool StartStore(SendPeer& peer, const std::string& out) { return transfer_test::StartStoreServer(peer, out); }
    // Counts the regular files directly in the folder, without its subfolders. A folder that
    // cannot be opened counts as 0, because the error code makes the iterator start at its end.
    static int FileCount(const std::string& folder) {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(platform::NativePath(folder), ec)) n += e.is_regular_file();
        return n;
    }
    // Joins text and caption of each box in order, so comparing the whole string also fixes how
    // many boxes there were.
    std::string BoxTexts() const {
        std::string all;
        for (const auto& b : boxes.Boxes()) all += b.text + "|" + b.caption + "\n";
        return all;
    }
    // No file below the root but the settings and the server's own holds the text.
    bool TextAppearsOutsideSettings(const std::string& text) const {
        for (const auto& e : fs::recursive_directory_iterator(root.Path())) {
            if (!e.is_regular_file() || e.path().filename() == "ftpd.py") continue;
            if (kvtest::ReadFileBytes(e.path().string()).find(text) != std::string::npos) return true;
        }
        return false;
    }

    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
    std::vector<std::string> statusTexts;
    std::string savedProgram;
};

TEST_F(SendPeersTest, FtpUploadArrivesByteIdenticalAndRefusedLoginsGiveTheirCodes) {
    SendPeer ftp;
    ASSERT_TRUE(StartFtp(ftp));
    std::string bytes(70000, '\0');
    // The pattern runs 7, 38, 69 and so on. As 31 is odd, 256 consecutive bytes take on all 256
    // values, including 0 and both line end characters, so a transfer in text mode or one that
    // stops at a zero would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    kvtest::WriteFileBytes(root / "IMG 0001.TIF", bytes);
    kvtest::Record rec;
    std::strcpy(rec->filePath, (root / "IMG 0001.TIF").c_str());

    transfer::SendToTarget t;
    t.transport = transfer::kSendFtp;
    // The path is relative to the server's folder: "up" is root/ftp/up on disk.
    std::strcpy(t.path, "up");
    std::strcpy(t.user, "kvuser");
    std::strcpy(t.password, "kvpass");
    std::strcpy(t.host, "127.0.0.1");
    EXPECT_EQ(transfer::SendImage(rec.get(), t, root / "export/x.dcm"), 1) << BoxTexts();
    EXPECT_EQ(kvtest::ReadFileBytes(root / "ftp/up/IMG 0001.TIF"), bytes);
    EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();
    // Even a single image is announced with its number, in the same words as the members of a
    // series.
    EXPECT_NE(std::find(statusTexts.begin(), statusTexts.end(), "Send image No.: 1..."), statusTexts.end());

    struct Case {
        const char* password;
        const char* code;
    };
    for (const Case& c : {Case{"wrongpw", "12326"}, Case{"", "11213"}}) {
        SCOPED_TRACE(c.code);
        boxes.Clear();
        // Without the reset the second case would count the waits of the first as well and find 6
        // instead of 3.
        platform::ResetSleepCount();
        std::strcpy(t.password, c.password);
        EXPECT_EQ(transfer::SendImage(rec.get(), t, root / "export/x.dcm"), 0);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  std::string(c.code) + "\nNo FTP registration on the server !\nThis procedure has to be repeated!");
        EXPECT_EQ(boxes.Boxes()[0].caption, "ATTENTION!");
        EXPECT_EQ(platform::SleepCount(), 3u);  // four attempts, 1 s apart
    }
    // The search covers what the send left below the root, such as the protocol, so a password
    // written there in plain text would be found.
    EXPECT_FALSE(TextAppearsOutsideSettings("wrongpw"));
    EXPECT_FALSE(TextAppearsOutsideSettings("kvpass"));
}

TEST_F(SendPeersTest, DicomSeriesOfThreeFilesRunsTheClientThreeTimes) {
    SendPeer scp;
    ASSERT_TRUE(StartStore(scp, root / "received"));
    kvtest::Record series;
    WriteSeries(series.get(), 3);
    EXPECT_EQ(transfer::SendImage(series.get(), StoreTarget(scp.port), root / "export/x.dcm"), 1) << BoxTexts();
    const std::vector<std::string> expected = {"Send image No.: 1...", "Send image No.: 2...", "Send image No.: 3..."};
    std::vector<std::string> sendTexts;
    // The sink also takes status texts of other steps, so only those that announce an image are
    // compared.
    for (const std::string& t : statusTexts)
        if (t.rfind("Send image", 0) == 0) sendTexts.push_back(t);
    EXPECT_EQ(sendTexts, expected);
    // storescp names its files after the SOP instance, so three files also mean three different
    // instances: equal ones would overwrite each other.
    EXPECT_EQ(FileCount(root / "received"), 3);
    EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();
}

// A member that cannot be read is the file's fault, not the network's: its own box, and the
// members after it are not sent.
TEST_F(SendPeersTest, UnreadableSeriesMemberIsReportedAsSuchAndEndsTheSend) {
    SendPeer scp;
    ASSERT_TRUE(StartStore(scp, root / "received"));
    kvtest::Record series;
    // Member 1 is named but has no file: S0.dcm goes out, S1.dcm fails and S2.dcm is not tried,
    // which leaves one file at the peer.
    WriteSeries(series.get(), 3, 1);
    EXPECT_EQ(transfer::SendImage(series.get(), StoreTarget(scp.port), root / "export/x.dcm"), 0);
    EXPECT_EQ(BoxTexts(), "11655\nError when loading image!\nFile cannot be opened!|" + std::string(shell::ProgramDisplayName) + "\n");
    EXPECT_EQ(FileCount(root / "received"), 1);
}

TEST_F(SendPeersTest, VideoStillIsWrittenReceivedAndItsTemporaryFileGone) {
    SendPeer scp;
    ASSERT_TRUE(StartStore(scp, root / "received"));
    kvtest::Record still;
    MakeStill(still.get(), "1541340511");
    // The name is chosen in the empty export folder. The send writes the still there as DICOM,
    // hands that file to the client and has to remove it afterwards.
    const std::string temp = transfer::UniqueTimedDicomPath(root / "export", 0x5be2f0bf);
    EXPECT_EQ(transfer::SendImage(still.get(), StoreTarget(scp.port), temp), 1) << BoxTexts();
    EXPECT_EQ(FileCount(root / "received"), 1);
    EXPECT_FALSE(fs::exists(temp));
    // Counting the folder also catches a leftover under another name than the one passed in.
    EXPECT_EQ(FileCount(root / "export"), 0);

    // Not from DICOM and without the program's keys (a plain picture): nothing is sent, and the
    // user is told why.
    still->keysRead = 0;
    EXPECT_EQ(transfer::SendImage(still.get(), StoreTarget(scp.port), temp), 0);
    EXPECT_EQ(BoxTexts(), "This image has no stored patient data and cannot be sent as DICOM!|ATTENTION!\n");
    EXPECT_EQ(FileCount(root / "received"), 1);
}

TEST_F(SendPeersTest, PeerThatCannotStoreIsToldByItsStatus) {
    SendPeer scp;
    const std::string out = root / "vanishing";
    fs::create_directories(out);
    ASSERT_TRUE(StartStore(scp, out));
    // The folder must exist while storescp starts. Taken away afterwards, it lets the association
    // succeed and only the storing fail, so a status comes back instead of a lost connection.
    fs::remove_all(out);
    kvtest::Record still;
    MakeStill(still.get(), "1541340511");
    EXPECT_EQ(transfer::SendImage(still.get(), StoreTarget(scp.port), root / "export/a.dcm"), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u) << BoxTexts();
    EXPECT_EQ(boxes.Boxes()[0].text,
              "12312\nThe DICOM store refused the image!\nStatus: 0xA700 (Refused: Out of resources)");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Network/server error");
    // The temporary file has to go after a failed send too.
    EXPECT_FALSE(fs::exists(root / "export/a.dcm"));
}

// A data set without meta header and without SOP class and instance UIDs, as opened, goes to a
// real peer written with the UIDs the writer gives any image: a new instance each time, the
// study and series kept for the image. The client itself would not send the file as it is, and
// says why.
// A signed CT without UIDs, sent as a written image, arrives with the source's modality value
// in every pixel: signed, with its rescale.
TEST_F(SendPeersTest, ASignedCtWithoutUidsArrivesWithItsModalityValues) {
    SendPeer scp;
    ASSERT_TRUE(StartStore(scp, root / "received"));
    const std::string source = root / "ct.img";
    // The callback adds the CT attributes to the data set before it is written, so the source file
    // itself carries the rescale that the received image is measured against.
    ASSERT_TRUE(transfer_test::WriteDataSetWithoutUids(source, "Ohne^Uid", {dicomtest::Kind::kSigned16}, [](DcmDataset* ds) {
        ds->putAndInsertString(DCM_Modality, "CT");
        ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
        ds->putAndInsertString(DCM_RescaleSlope, "1");
        ds->putAndInsertString(DCM_RescaleType, "HU");
    }));
    kvtest::Record opened;
    ASSERT_EQ(dicom::LoadDicomImage(source.c_str(), opened.get()), 0) << BoxTexts();
    EXPECT_EQ(transfer::SendImage(opened.get(), StoreTarget(scp.port), root / "export/a.dcm"), 1) << BoxTexts();
    std::vector<std::string> arrived;
    for (const auto& e : fs::directory_iterator(root / "received")) arrived.push_back(e.path().string());
    ASSERT_EQ(arrived.size(), 1u);
    // The comparison is made in modality values, stored value times slope plus intercept: with 1
    // and -1024 a stored 0 means -1024 and a stored 1064 means 40. It would thus notice samples
    // changed without their rescale.
    const std::vector<double> expected = dicomtest::ModalityValues(source);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(dicomtest::ModalityValues(arrived[0]) == expected);
    // A PixelRepresentation of 1 marks signed samples. Checking the tags as well shows that
    // signedness and rescale were kept, and not merely replaced by an equivalent pair.
    EXPECT_EQ(dicomtest::PydicomTexts(arrived[0], {"PixelRepresentation", "RescaleIntercept", "RescaleSlope"}, root.Path()),
              (std::vector<std::string>{"1", "-1024", "1"}));
    dicomtest::ExpectConformantDicom(arrived[0], root.Path());
}

TEST_F(SendPeersTest, ADataSetWithoutUidsIsSentWithTheUidsOfAWrittenImage) {
    SendPeer scp;
    ASSERT_TRUE(StartStore(scp, root / "received"));
    const std::string source = root / "nouid.img";
    ASSERT_TRUE(transfer_test::WriteDataSetWithoutUids(source, "Ohne^Uid"));
    // Handing the file straight to the client shows the refusal that SendImage has to avoid by
    // writing the image anew.
    const transfer::StoreClientResult asItIs =
        transfer::RunStoreClient({"KVSCU", "KVSCP", "127.0.0.1", std::to_string(scp.port), source, false});
    EXPECT_EQ(asItIs.outcome, transfer::StoreOutcome::kFileRefused) << asItIs.exitCode;
    const std::string refused = "No SOP Class or Instance UID in file: " + source;
    EXPECT_EQ(asItIs.detail, refused);
    // The return value says that a box was shown for this result. The code passed in becomes the
    // first line of that box.
    EXPECT_TRUE(transfer::ShowStoreRefusal(asItIs, "12312"));
    EXPECT_EQ(BoxTexts(), "12312\nThe DICOM store client did not send the image!\nReason: " + refused + "|ERROR\n");
    // The box just checked is dropped, so that the check after the two sends sees only what they
    // caused.
    boxes.Clear();

    kvtest::Record opened;
    ASSERT_EQ(dicom::LoadDicomImage(source.c_str(), opened.get()), 0) << BoxTexts();
    // The same opened record is sent twice, since what must change between sends and what must
    // stay shows only in a pair.
    for (int send = 0; send < 2; ++send)
        EXPECT_EQ(transfer::SendImage(opened.get(), StoreTarget(scp.port), root / "export/a.dcm"), 1) << BoxTexts();
    EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();
    std::vector<std::string> arrived;
    for (const auto& e : fs::directory_iterator(root / "received")) arrived.push_back(e.path().string());
    // Two files are the first sign of two instances, as the receiver would write an equal instance
    // over the first.
    ASSERT_EQ(arrived.size(), 2u);
    std::vector<std::string> instances, studies, series;
    for (const std::string& file : arrived) {
        DcmFileFormat got;
        ASSERT_TRUE(got.loadFile(file.c_str()).good());
        OFString sopClass, instance, study, seriesUid, name;
        DcmDataset* ds = got.getDataset();
        ds->findAndGetOFString(DCM_SOPClassUID, sopClass);
        ds->findAndGetOFString(DCM_SOPInstanceUID, instance);
        ds->findAndGetOFString(DCM_StudyInstanceUID, study);
        ds->findAndGetOFString(DCM_SeriesInstanceUID, seriesUid);
        ds->findAndGetOFString(DCM_PatientName, name);
        EXPECT_FALSE(sopClass.empty());
        EXPECT_EQ(name, "Ohne^Uid");
        instances.push_back(instance.c_str());
        studies.push_back(study.c_str());
        series.push_back(seriesUid.c_str());
        dicomtest::ExpectConformantDicom(file, root.Path());
    }
    // The folder is listed in no fixed order, so the two files are compared only with each other
    // and never matched to a first or second send.
    EXPECT_NE(instances[0], instances[1]);
    EXPECT_FALSE(studies[0].empty());
    EXPECT_EQ(studies[0], studies[1]);
    EXPECT_EQ(series[0], series[1]);
}

// A peer that ends during the transfer (storescp killed while it takes the image) is told as the
// peer ending the association, a network error, in the protocol too: never as a software error
// with the client's exit code.
TEST_F(SendPeersTest, PeerEndedDuringTheTransferIsToldAsSuch) {
    const std::string savedFolder = platform::CurrentFolder();
    platform::SetCurrentFolder(root.Path());  // the protocol's folder
    SendPeer scp;
    // With this option storescp pauses for 600 seconds while it takes an image, which holds the
    // transfer open long enough to be interrupted.
    ASSERT_TRUE(scp.Start(
        {"storescp", "-aet", "KVSCP", "--sleep-during", "600", "-od", root / "received", std::to_string(scp.port)}));
    kvtest::Record still;
    MakeStill(still.get(), "1541340511");
    int sent = -1;
    // SendImage blocks until the client ends, so it runs in a thread of its own while the test
    // watches the peer. The lambda works on locals of the test by reference, so the thread must be
    // joined before they are read or go away.
    std::thread sender([&] { sent = transfer::SendImage(still.get(), StoreTarget(scp.port), root / "export/a.dcm"); });
    // The peer sleeps inside the store of the image: the transfer has begun.
    bool storing = false;
    // The wait has a limit: 1200 turns of 50 ms make 60 seconds.
    for (int i = 0; i < 1200 && !storing; ++i) {
        // On Linux wchan names the kernel function a process is waiting in. A nanosleep there
        // means that storescp has reached its pause.
        storing = kvtest::ReadFileBytes("/proc/" + std::to_string(scp.process.Pid()) + "/wchan").find("nanosleep") !=
                  std::string::npos;
        if (!storing) ::usleep(50 * 1000);
    }
    // SIGKILL cannot be caught, so the peer ends without releasing the association or answering
    // the store.
    if (storing) ::kill(static_cast<pid_t>(scp.process.Pid()), SIGKILL);
    // No ASSERT stands between the start of the thread and this join: leaving the test with a
    // thread still joinable would end the whole program.
    sender.join();
    const std::string protocol = kvtest::ReadFileBytes(root / "proto/kolvanto.pro");
    // The folder is put back before the ASSERTs below, since a failing one leaves the test at
    // once.
    platform::SetCurrentFolder(savedFolder);
    ASSERT_TRUE(storing) << "the peer never took the image";
    EXPECT_EQ(sent, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u) << BoxTexts();
    EXPECT_EQ(boxes.Boxes()[0].text,
              "12312\nThe DICOM store ended the association during the transfer!\nReason: Peer aborted Association");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Network/server error");
    // The protocol has to give the same cause as the box, on one line with its code.
    EXPECT_NE(protocol.find("12312 | The DICOM store ended the association during the transfer!"), std::string::npos)
        << protocol;
}

// The client ends with 1 for nearly every failure: what became of the file is told by what it
// wrote. A compressed file whose peer takes only uncompressed images goes out decoded, its samples
// those of DCMTK's decoder; nothing arrives where the peer refused.
TEST_F(SendPeersTest, StoreClientTellsWhatThePeerDidWithTheFile) {
    // The codecs are needed on both sides of the comparison: to write the compressed test files
    // and to decode them again for the expected samples.
    dicomtest::RegisterCodecs();
    using transfer::StoreOutcome;
    // The client's output and the decoded copies go through the temporary folder: the test's own.
    const std::string temporary = root / "tmp";
    fs::create_directories(temporary);
    // Points TMPDIR at the test's folder for the lifetime of the object. The destructor puts the
    // old state back even when an ASSERT leaves the test early, and it tells a variable that was
    // not set from one that was empty.
    struct TemporaryFolderScope {
        const char* saved = std::getenv("TMPDIR");
        // The text is copied before the constructor's body runs, because setenv may invalidate the
        // pointer that getenv gave. After that the pointer only tells whether the variable was
        // set.
        std::string value = saved ? saved : "";
        explicit TemporaryFolderScope(const std::string& folder) { ::setenv("TMPDIR", folder.c_str(), 1); }
        ~TemporaryFolderScope() { saved ? ::setenv("TMPDIR", value.c_str(), 1) : ::unsetenv("TMPDIR"); }
    } temporaryScope(temporary);
    const std::string tcpsrv = platform::FindProgram(kvtest::InstallFolder(), "tcpsrv");
    ASSERT_FALSE(tcpsrv.empty());
    fs::copy_file(kvtest::InstallFolder() + "/srv.cfg", root / "srv.cfg");
    // The peers differ in how far a transfer gets: no connection, a refused title, no common
    // syntax, a failed store or a stored file.
    enum class PeerKind { kNobody, kArchive, kJpegLsOnly, kUncompressedOnly, kOwnReceiver, kImageServer, kVanishing };
    // The detail is the reason as the user would read it. It stays empty for a stored file, and
    // also where no connection came about.
    const struct Case {
        const char* name;
        PeerKind peer;
        const char* calledTitle;
        dicomtest::Syntax syntax;
        StoreOutcome outcome;
        const char* detail;
    } cases[] = {
        {"nobody listens", PeerKind::kNobody, "KVSCP", dicomtest::Syntax::kExplicit, StoreOutcome::kNoConnection, ""},
        {"the archive knows not the title", PeerKind::kArchive, "OTHER", dicomtest::Syntax::kExplicit,
         StoreOutcome::kAssociationRejected, "Called AE Title Not Recognized"},
        {"uncompressed to a JPEG-LS peer", PeerKind::kJpegLsOnly, "KVSCP", dicomtest::Syntax::kExplicit,
         StoreOutcome::kNoPresentationContext, "SecondaryCaptureImageStorage\nLittle Endian Explicit"},
        {"JPEG lossless to a JPEG-LS peer", PeerKind::kJpegLsOnly, "KVSCP", dicomtest::Syntax::kJpegLossless,
         StoreOutcome::kNoPresentationContext,
         "SecondaryCaptureImageStorage\nJPEG Lossless, Non-hierarchical, 1st Order Prediction"},
        {"a peer that cannot store", PeerKind::kVanishing, "KVSCP", dicomtest::Syntax::kExplicit,
         StoreOutcome::kFailureStatus, "0xA700 (Refused: Out of resources)"},
        {"JPEG-LS to an uncompressed peer", PeerKind::kUncompressedOnly, "KVSCP", dicomtest::Syntax::kJpegLs,
         StoreOutcome::kStored, ""},
        {"JPEG lossless to the own receiver", PeerKind::kOwnReceiver, "KVSCP", dicomtest::Syntax::kJpegLossless,
         StoreOutcome::kStored, ""},
        {"RLE to the own receiver", PeerKind::kOwnReceiver, "KVSCP", dicomtest::Syntax::kRle, StoreOutcome::kStored, ""},
        {"JPEG-LS to the image server", PeerKind::kImageServer, "ARCHIV", dicomtest::Syntax::kJpegLs,
         StoreOutcome::kStored, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own folder, in1 for the first, so a file received in one row cannot
        // count in another.
        const std::string out = root / ("in" + std::to_string(++n));
        fs::create_directories(out);
        SendPeer peer;
        switch (c.peer) {
            // The peer still has a free port number, but nothing is started on it, so the
            // connection itself fails.
            case PeerKind::kNobody: break;
            case PeerKind::kArchive: ASSERT_TRUE(transfer_test::StartArchiveServer(peer, out, root.Path())); break;
            case PeerKind::kJpegLsOnly:
                ASSERT_TRUE(transfer_test::StartRestrictedStoreServer(peer, out, root.Path(), {"JPEGLSLossless"}));
                break;
            case PeerKind::kUncompressedOnly:
                ASSERT_TRUE(transfer_test::StartRestrictedStoreServer(peer, out, root.Path(),
                                                                      {"LocalEndianExplicit", "LittleEndianImplicit"}));
                break;
            case PeerKind::kOwnReceiver: ASSERT_TRUE(StartStore(peer, out)); break;
            case PeerKind::kImageServer:
                ASSERT_TRUE(peer.Start({tcpsrv, "-c", root / "srv.cfg", "-p", std::to_string(peer.port), "-aet",
                                        "ARCHIV", "-dp", out}));
                break;
            case PeerKind::kVanishing:
                ASSERT_TRUE(StartStore(peer, out));
                // As the receiver is already running, it accepts the association and then fails to
                // write, which gives the 0xA700 status.
                fs::remove_all(out);
                break;
        }
        const std::string file = root / ("image" + std::to_string(n) + ".dcm");
        ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned12}, c.syntax, file));
        const transfer::StoreClientCall call{"KVSCU", c.calledTitle, "127.0.0.1", std::to_string(peer.port), file, false};
        const transfer::StoreClientResult r = transfer::RunStoreClient(call);
        EXPECT_EQ(r.outcome, c.outcome) << r.exitCode << " " << r.detail;
        EXPECT_EQ(r.detail, c.detail);
        std::vector<std::string> arrived;
        std::error_code ec;
        // The search goes into subfolders, as a server may sort its images into some. An index.dat
        // is no received image and is left out.
        for (const auto& e : fs::recursive_directory_iterator(out, ec))
            if (e.is_regular_file() && e.path().filename() != "index.dat") arrived.push_back(e.path().string());
        // Whatever the reason, a file that is reported as not stored may not have reached the peer
        // either.
        if (c.outcome != StoreOutcome::kStored) {
            EXPECT_TRUE(arrived.empty());
            continue;
        }
        ASSERT_EQ(arrived.size(), 1u);
        DcmFileFormat sent, got;
        ASSERT_TRUE(sent.loadFile(file.c_str()).good());
        ASSERT_TRUE(got.loadFile(arrived[0].c_str()).good());
        // The files sent in the stored rows are JPEG-LS, JPEG lossless or RLE, so an uncompressed
        // arrival shows that the file was decoded on its way.
        EXPECT_FALSE(DcmXfer(got.getDataset()->getOriginalXfer()).isEncapsulated());
        // DCMTK's own decoder turns the sent file into the reference, so the samples are compared
        // after decoding and not as compressed bytes.
        ASSERT_TRUE(sent.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
        const Uint16 *expected = nullptr, *samples = nullptr;
        unsigned long expectedCount = 0, count = 0;
        ASSERT_TRUE(sent.getDataset()->findAndGetUint16Array(DCM_PixelData, expected, &expectedCount).good());
        ASSERT_TRUE(got.getDataset()->findAndGetUint16Array(DCM_PixelData, samples, &count).good());
        ASSERT_EQ(count, expectedCount);
        EXPECT_TRUE(std::equal(samples, samples + count, expected));
        OFString sentUid, gotUid;
        sent.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, sentUid);
        got.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, gotUid);
        // The decoded copy is still the same image: these syntaxes lose nothing, so the instance
        // UID must not change.
        EXPECT_EQ(gotUid, sentUid);
    }
    // The client's output and the decoded copies went with their runs.
    EXPECT_TRUE(fs::is_empty(temporary));
}


// A host or port that the client could take for an option, or that is no host or port at all,
// fails as a missing connection without starting the client; the plain forms still reach the peer.
TEST_F(SendPeersTest, HostAndPortOutsideTheirCharactersFailWithoutStartingTheClient) {
    SendPeer scp;
    ASSERT_TRUE(StartStore(scp, root / "received"));
    const std::string port = std::to_string(scp.port);
    struct Case {
        const char* host;
        std::string port;
        bool sent;
    };
    // The rows spoil either the host or the port, never both. A port must be a plain number from 1
    // to 65535, so 0, 65536, "+104" and "1o4" are refused. The last two rows show that the check
    // lets an address and a name through.
    const Case cases[] = {
        {"+xs", port, false},        {"-v", port, false},         {"127.0.0.1 -d", port, false},
        {"", port, false},           {"host;x", port, false},     {".local", port, false},
        {"127.0.0.1", "+104", false}, {"127.0.0.1", "-1", false},  {"127.0.0.1", "0", false},
        {"127.0.0.1", "65536", false}, {"127.0.0.1", "1o4", false}, {"127.0.0.1", "", false},
        {"127.0.0.1", port, true},   {"localhost", port, true},
    };
    // The client's output goes to its log: a refused send leaves the log as it was.
    shell::DebugOutput = 1;
    const std::string log = root / "proto/storescu.log";
    int received = 0;
    for (const Case& c : cases) {
        boxes.Clear();
        // The size is taken anew in each row, as a baseline for whether the client ran in this
        // one.
        const std::int64_t logged = platform::FileSize(log);
        transfer::SendToTarget t = StoreTarget(scp.port);
        std::strcpy(t.host, c.host);
        std::strcpy(t.port, c.port.c_str());
        kvtest::Record still;
        MakeStill(still.get(), "1541340511");
        EXPECT_EQ(transfer::SendImage(still.get(), t, root / "export/h.dcm"), c.sent ? 1 : 0) << c.host << " " << c.port;
        // A true counts as 1, so the expected number stays 0 through the refused rows and grows to
        // 2 over the last two.
        received += c.sent;
        EXPECT_EQ(FileCount(root / "received"), received) << c.host << " " << c.port;
        // A send that ran may add to the log and shows no box, so the checks below are for refused
        // rows only.
        if (c.sent) continue;
        EXPECT_EQ(platform::FileSize(log), logged) << c.host << " " << c.port;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << BoxTexts();
        EXPECT_NE(boxes.Boxes()[0].text.find("DICOM store has no connection!"), std::string::npos) << BoxTexts();
    }
    // TearDown does not touch this switch, so the test turns it off itself.
    shell::DebugOutput = 0;
}
// Prepares the store command, which takes its peer from the shell's remote node settings and not
// from a send target. By default nobody listens on the chosen port; a test that needs a peer
// starts one and overwrites the port.
class SendStoreCommandTest : public SendPeersTest {
protected:
    void SetUp() override {
        // The base comes first, because it creates the roent folder that receives a file below.
        SendPeersTest::SetUp();
        std::strcpy(shell::RemoteNodes.storeQueryTitle, "KVSCU");
        std::strcpy(shell::RemoteNodes.storeCalledTitle, "KVSCP");
        std::strcpy(shell::RemoteNodes.storeHost, "127.0.0.1");
        shell::RemoteNodes.storePeerPort = static_cast<std::uint16_t>(FreePort());  // nobody listens
        shell::Modes.dicomOnly = 1;
        shell::Modes.singlePlace = 1;
        shell::OperatingMode = shell::kModeXray;
        std::strcpy(shell::Folders.roentPath, (root / "roent").c_str());
        // This file marks the state of the input folder: the tests see from it whether the command
        // emptied the folder or left it alone.
        kvtest::WriteFileBytes(root / "roent/zevo.raw", "raw");
    }
};

TEST_F(SendStoreCommandTest, NoListenerKeepsTheFileInPicoutAndTempAndEmptiesTheInputFolder) {
    // The command takes the document over and deletes it when it closes it, so the pointer must
    // not be used or deleted after the call.
    auto* doc = new CKolvan32Doc;
    MakeStill(&doc->record, "1541340511");
    EXPECT_EQ(dicom_services::RunSendDicomStore(doc), 0);  // the document is closed and gone
    ASSERT_GE(boxes.Boxes().size(), 1u);
    // Other boxes may come first, so the last one is checked for the reason.
    EXPECT_EQ(boxes.Boxes().back().text, "12044\nDICOM store has no connection!") << BoxTexts();
    EXPECT_EQ(boxes.Boxes().back().caption, "Network/server error");
    // The image must survive the failed send in both folders before the input folder may be
    // emptied, while the file in export is only temporary.
    EXPECT_EQ(FileCount(root / "picout"), 1);
    EXPECT_EQ(FileCount(root / "temp"), 1);
    EXPECT_EQ(FileCount(root / "roent"), 0);
    EXPECT_EQ(FileCount(root / "export"), 0);
}

// A peer that refuses the image is told as such, and the image is kept for the resend as when
// nobody answers.
TEST_F(SendStoreCommandTest, APeerThatRefusesKeepsTheFileInPicoutAndSaysWhy) {
    SendPeer scp;
    // A peer that takes nothing but JPEG-LS lossless has no common syntax with an uncompressed
    // still, so the association stands but the image cannot be offered.
    ASSERT_TRUE(transfer_test::StartRestrictedStoreServer(scp, root / "received", root.Path(), {"JPEGLSLossless"}));
    shell::RemoteNodes.storePeerPort = static_cast<std::uint16_t>(scp.port);
    auto* doc = new CKolvan32Doc;
    MakeStill(&doc->record, "1541340511");
    EXPECT_EQ(dicom_services::RunSendDicomStore(doc), 0);  // the document is closed and gone
    ASSERT_GE(boxes.Boxes().size(), 1u);
    // The code differs from the 12044 of a missing connection, and the box names the image type
    // and the syntax that found no acceptance.
    EXPECT_EQ(boxes.Boxes().back().text,
              "12046\nThe DICOM store accepts no presentation context for the image!\nImage type: "
              "SecondaryCaptureImageStorage\nTransfer syntax: Little Endian Explicit")
        << BoxTexts();
    EXPECT_EQ(boxes.Boxes().back().caption, "Network/server error");
    EXPECT_EQ(FileCount(root / "picout"), 1);
    EXPECT_EQ(FileCount(root / "received"), 0);
    EXPECT_EQ(FileCount(root / "roent"), 0);
}

TEST_F(SendStoreCommandTest, WithoutAVerifiedOutboxCopyNothingIsEmptiedOrClosed) {
    fs::remove_all(root / "picout");
    // A plain file in place of the folder makes the outbox copy fail, whatever the rights of the
    // user who runs the test.
    kvtest::WriteFileBytes(root / "picout", "not a folder");
    auto* doc = new CKolvan32Doc;
    MakeStill(&doc->record, "1541340511");
    EXPECT_EQ(dicom_services::RunSendDicomStore(doc), 0);
    EXPECT_NE(BoxTexts().find("12044\nDICOM store has no connection!"), std::string::npos) << BoxTexts();
    EXPECT_NE(BoxTexts().find("12044\nThe image could not be kept in the outbox"), std::string::npos) << BoxTexts();
    // Without a copy in the outbox the exposure in the input folder may be the last one, so it has
    // to stay.
    EXPECT_EQ(FileCount(root / "roent"), 1);
    EXPECT_EQ(FileCount(root / "export"), 0);
    EXPECT_TRUE(imaging::IsValidImage(doc->record.displayImage));  // still open
    // Since the command did not close the document, it still belongs to the test and is deleted
    // here.
    delete doc;
}

}  // namespace

namespace {

TEST_F(SendPeersTest, FolderCopySendsTheStoredFileOrTheMembersAndReportsFailures) {
    kvtest::WriteFileBytes(root / "A.TIF", "stored image");
    kvtest::Record rec;
    // Without the dicom flag the stored file itself is copied, byte for byte and under its own
    // name.
    std::strcpy(rec->filePath, (root / "A.TIF").c_str());
    transfer::SendToTarget t;
    t.transport = 7;  // any other value copies
    std::strcpy(t.path, (root / "received").c_str());
    EXPECT_EQ(transfer::SendImage(rec.get(), t, root / "export/x.dcm"), 1) << BoxTexts();
    EXPECT_EQ(kvtest::ReadFileBytes(root / "received/A.TIF"), "stored image");

    // Members: a failed one does not stop the next.
    kvtest::Record series;
    // Member 1 has no file. Other than with the store, where the first failure ends the send,
    // S2.dcm still arrives after it, but the result is 0.
    WriteSeries(series.get(), 3, 1);
    t.dicom = 1;
    boxes.Clear();
    EXPECT_EQ(transfer::SendImage(series.get(), t, root / "export/x.dcm"), 0);
    EXPECT_TRUE(fs::exists(root / "received/S0.dcm"));
    EXPECT_TRUE(fs::exists(root / "received/S2.dcm"));
    EXPECT_NE(BoxTexts().find("12282\nError when copying file!|TRANSMISSION ERROR"), std::string::npos) << BoxTexts();

    // A converted image of several pages whose stored file cannot be read.
    kvtest::Record multi;
    MakeStill(multi.get(), "1541340511");
    // Two pages under a single file path make the send go back to the stored file, and gone.tif
    // does not exist.
    multi->pageCount = 2;
    std::strcpy(multi->filePath, (root / "gone.tif").c_str());
    // The same failure is run with a dataLength of 100 and of 0. The text stays the same and only
    // the code changes, 12263 for the first and 12264 for the second.
    for (int suffix : {100, 0}) {
        boxes.Clear();
        multi->dataLength = suffix;
        EXPECT_EQ(transfer::SendImage(multi.get(), t, root / "export/y.dcm"), 0);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << BoxTexts();
        EXPECT_EQ(boxes.Boxes()[0].text, std::string(suffix ? "12263" : "12264") + "\nError when loading image!\nFile cannot be opened!");
        EXPECT_EQ(boxes.Boxes()[0].caption, "ERROR");
    }
    EXPECT_FALSE(fs::exists(root / "export/y.dcm"));

    // An empty target folder sends nothing, and says so.
    boxes.Clear();
    // This comes last, because the target is of no use for a copy afterwards.
    t.path[0] = 0;
    EXPECT_EQ(transfer::SendImage(rec.get(), t, root / "export/x.dcm"), 0);
    EXPECT_EQ(BoxTexts(), "No target folder is set for this connection!|ATTENTION!\n");
}

// An image that is no DICOM file is never handed on as one, whatever its flags: a raw exposure
// (RRAW through the program's own writer) and a 16-bit TIFF, as their readers leave them, reach a
// DICOM folder target as DICOM objects the outside checkers accept.
TEST_F(SendPeersTest, RawExposureAndSixteenBitTiffArriveAsDicom) {
    transfer::SendToTarget t;
    t.transport = 7;
    // With this flag the folder expects DICOM, so the raw exposure and the TIFF have to be
    // converted and not copied.
    t.dicom = 1;
    std::strcpy(t.path, (root / "received").c_str());
    // The largest values fit the names: 4000 lies below the 4095 of 12 bits, and 60000 needs 16
    // bits, whose limit is 65535.
    const struct {
        const char* name;
        bool tiff;
        unsigned largest;
    } cases[] = {{"exposure, 12 bits", false, 4000}, {"exposure, 16 bits", false, 60000}, {"16-bit TIFF", true, 60000}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record r;
        // The source folder uses n before it is raised in the next statement, so raw0 belongs to
        // sent0.dcm.
        const std::string source = rawtest::LoadRawKind(root / ("raw" + std::to_string(n)), c.tiff, c.largest, r.get());
        const std::string name = "sent" + std::to_string(n++) + ".dcm";
        boxes.Clear();
        ASSERT_EQ(transfer::SendImage(r.get(), t, root / ("export/" + name)), 1) << BoxTexts();
        // The target file takes its name from the temporary path: export/sent0.dcm arrives as
        // received/sent0.dcm.
        const std::string arrived = root / ("received/" + name);
        ASSERT_TRUE(fs::exists(arrived));
        // Equal bytes would mean that the source had only been copied under a .dcm name.
        EXPECT_NE(kvtest::ReadFileBytes(arrived), kvtest::ReadFileBytes(source));
        dicomtest::ExpectConformantDicom(arrived, root.Path());
        EXPECT_FALSE(fs::exists(root / ("export/" + name)));
        // Shown with its own window, it keeps the greys the program showed: the TIFF's 0 black.
        const std::vector<std::uint8_t> rendered = dicomtest::RenderedGreys(arrived, root.Path(), {"+Wi", "1"});
        // An empty text means that no break was found between the greys the program shows and
        // those rendered from the file.
        EXPECT_EQ(dicomtest::GreyOrderBreak(dicomtest::ShownGreyLevels(*r.get()), rendered), "");
    }
}

// storescu proposes uncompressed syntaxes only and cannot decompress for them: a compressed file
// is handed over with the option that proposes its own syntax, and a PACS that takes that syntax
// receives it so. An uncompressed file keeps the plain command line.
TEST_F(SendPeersTest, CompressedDicomFilesGoOutInTheirOwnSyntax) {
    SendPeer scp;
    // With +xa storescp accepts all transfer syntaxes it supports, so the syntax of the arrived
    // file depends on what the client proposed.
    ASSERT_TRUE(scp.Start({"storescp", "+xa", "-aet", "KVSCP", "-od", root / "received", std::to_string(scp.port)}));
    const struct {
        dicomtest::Syntax syntax;
        dicomtest::Kind kind;
        const char* option;  // null: none
        const char* uid;
    } cases[] = {
        {dicomtest::Syntax::kJpegLs, dicomtest::Kind::kMono1_16, "-xt", UID_JPEGLSLosslessTransferSyntax},
        {dicomtest::Syntax::kJpegLossless, dicomtest::Kind::kUnsigned12, "-xs", UID_JPEGProcess14SV1TransferSyntax},
        {dicomtest::Syntax::kJpegBaseline, dicomtest::Kind::kMono8, "-xy", UID_JPEGProcess1TransferSyntax},
        {dicomtest::Syntax::kRle, dicomtest::Kind::kUnsigned16, "-xr", UID_RLELosslessTransferSyntax},
        {dicomtest::Syntax::kExplicit, dicomtest::Kind::kUnsigned12, nullptr, UID_LittleEndianExplicitTransferSyntax},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(dicomtest::SyntaxName(c.syntax));
        const std::string file = root / ("image" + std::to_string(n++) + ".dcm");
        ASSERT_TRUE(dicomtest::WriteImage({c.kind}, c.syntax, file));
        // One peer serves all rows and its folder fills up, so each row counts from what was there
        // before.
        const int before = FileCount(root / "received");
        const transfer::StoreClientCall call{"KVSCU", "KVSCP", "127.0.0.1", std::to_string(scp.port), file, false};
        std::vector<std::string> expected = {"-aet", "KVSCU", "-aec", "KVSCP", "127.0.0.1", std::to_string(scp.port),
                                             file, "-d"};
        // The proposing option goes to the end, after -d. The explicit little endian row has none
        // and must match the plain list exactly.
        if (c.option) expected.push_back(c.option);
        EXPECT_EQ(transfer::StoreClientArguments(call), expected);
        ASSERT_TRUE(transfer::RunStoreClient(call).Stored());
        ASSERT_EQ(FileCount(root / "received"), before + 1);
        // The folder also holds the files of earlier rows, and storescp chooses the names, so the
        // right file is found by its SOP instance UID.
        for (const auto& e : fs::directory_iterator(root / "received")) {
            DcmFileFormat arrived;
            if (arrived.loadFile(e.path().c_str()).bad()) continue;
            OFString instance, syntax;
            arrived.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, instance);
            DcmFileFormat sent;
            ASSERT_TRUE(sent.loadFile(file.c_str()).good());
            OFString sentInstance;
            sent.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, sentInstance);
            if (instance != sentInstance) continue;
            // The meta header names the syntax the file is stored in, so it shows whether the
            // image arrived in the syntax it was written in.
            arrived.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, syntax);
            EXPECT_EQ(syntax, c.uid);
        }
    }
}

}  // namespace
