// The document's DICOM store send (32867) with a stand-in store client that notes its
// arguments, keeps a copy of each file it was given and answers with an exit code by file.
#include "dicom_services/dicom_store_send.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "imaging/image.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/send_store_client.h"
#include "transfer/tests/no_uid_data_set.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;

// Fixture for the send command. SetUp points the program at a temporary root, a fake client script
// and fixed peer settings, and the tests then judge a send by its traces: the script's args.txt,
// its copies in "got", the status texts and the boxes. Tests that need real DICOM traffic switch
// to a loopback peer first.
class DicomStoreSendTest : public dicomtest::DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        shell::SetRootFolder(root.Path());
        fs::create_directories(root / "export");
        // The script copies its seventh argument here, so the folder must exist before a send.
        // Seven is the file's place: -aet, title, -aec, title, host and port come before it, and
        // switches such as -d follow it.
        fs::create_directories(root / "got");
        // Exit 1 for a file whose name holds "S1", else 0.
        kvtest::WriteFileBytes(root / "fakescu",
                               "#!/bin/sh\necho \"$@\" >> '" + (root / "args.txt") + "'\ncp \"$7\" '" + (root / "got") +
                                   "/'\necho client output\ncase \"$7\" in *S1*) exit 1;; esac\nexit 0\n");
        // The script is started as a program of its own, so it needs the execute right.
        fs::permissions(root / "fakescu", fs::perms::owner_all);
        transfer::SetStoreClientProgramForTest(root / "fakescu");
        std::strcpy(shell::RemoteNodes.storeQueryTitle, "OWNSCU");
        std::strcpy(shell::RemoteNodes.storeCalledTitle, "PEERSCP");
        std::strcpy(shell::RemoteNodes.storeHost, "10.0.0.5");
        shell::RemoteNodes.storePeerPort = 11112;
        platform::SetTestNow(0x5be2f0bf);
        shell::ProgressStatusSink sink;
        sink.statusBarExists = [] { return true; };
        // Keeps only texts beginning with "Send", so other status messages cannot disturb a
        // comparison with the exact list of a series.
        sink.setStatusText = [this](const char* text) {
            if (std::strncmp(text, "Send", 4) == 0) statusTexts.push_back(text);
            return 1;
        };
        shell::BindProgressStatusSink(sink);
    }
    void TearDown() override {
        // The bound lambda holds this fixture's address, so the sink is unbound before the fixture
        // is destroyed.
        shell::BindProgressStatusSink({});
        transfer::SetStoreClientProgramForTest("");
        platform::SetTestNow(0);
        // The verbose test sets this global; left at 1 it would add -v to the command lines later
        // tests compare.
        shell::DebugOutput = 0;
        shell::SetRootFolder("");
        DicomTest::TearDown();
    }
    // A real store peer on loopback receiving into "received", and DCMTK's own client sending to it.
    bool SendToARealPeer(transfer_test::Peer& peer) {
        fs::create_directories(root / "received");
        // On false the client and node settings are still those of SetUp, so callers assert the
        // result before sending. The caller owns the peer and keeps it in scope for the whole
        // test.
        if (!transfer_test::StartStoreServer(peer, root / "received")) return false;
        transfer::SetStoreClientProgramForTest("");
        std::strcpy(shell::RemoteNodes.storeCalledTitle, "KVSCP");
        std::strcpy(shell::RemoteNodes.storeHost, "127.0.0.1");
        // The port is read from the started peer, which is why the settings are changed only after
        // the server start.
        shell::RemoteNodes.storePeerPort = static_cast<std::uint16_t>(peer.port);
        return true;
    }
    // Fills a record with an 8 x 6 image. A largestRaw of 0 makes an 8-bit video still; a positive
    // value makes an X-ray image with a 16-bit raw plane whose brightest pixel has that value.
    static void MakeImage(ImageRecord* r, int largestRaw) {
        r->width = 8;
        r->height = 6;
        r->bitsPerPixel = 8;
        std::strcpy(r->device, "ENDO");
        std::strcpy(r->imageTimeStamp, "1541340511");
        std::strcpy(r->fileName, "V1.TIF");
        imaging::CreateImage(8, 6, 8, &r->displayImage);
        if (largestRaw > 0) {
            r->xray = 1;
            // 8 x 6 = 48 samples of two bytes, zeroed, so the one pixel set next is certain to be
            // the largest. The buffer stays with the record; nothing here frees it.
            r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(48, 2));
            r->rawBuffer[3] = static_cast<std::uint16_t>(largestRaw);
            // Must agree with the buffer's real maximum, as the tests expect the stored bit depth
            // to follow the image's largest value.
            r->largestPixelValue = largestRaw;
        } else {
            r->stillVideo = 1;
        }
    }
    // Returns 0 when the file cannot be loaded or has no such element, which matches none of the
    // expected depths 8, 12 and 16, so a broken file fails the comparison.
    static int BitsStored(const std::string& file) {
        DcmFileFormat f;
        Uint16 bits = 0;
        if (f.loadFile(file.c_str()).good()) f.getDataset()->findAndGetUint16(DCM_BitsStored, bits);
        return bits;
    }
    std::vector<std::string> statusTexts;
};

TEST_F(DicomStoreSendTest, WrittenImageGoesOnceWithTheCommandLineAndIsDeleted) {
    struct Case {
        const char* name;
        int largestRaw;
        int bits;
    };
    // The depth follows the largest raw value: 3000 fits in 12 bits (up to 4095), 40000 does not
    // and is written with 16, and the still has 8.
    for (const Case& c : {Case{"endoscopy still", 0, 8}, Case{"X-ray up to 4095", 3000, 12}, Case{"X-ray above", 40000, 16}}) {
        SCOPED_TRACE(c.name);
        // The script appends to args.txt, so the line of the case before has to go, or the exact
        // comparison below would see two lines. Removing a file that is not there is no error.
        fs::remove(root / "args.txt");
        auto doc = std::make_unique<CKolvan32Doc>();
        MakeImage(&doc->record, c.largestRaw);
        // The name is the clock's second at writing; the test clock runs, so take the one used.
        const std::time_t before = platform::Now();
        EXPECT_EQ(dicom_services::RunSendDicomStore(doc.get()), 1) << BoxTexts();
        const std::time_t after = platform::Now();
        std::string name;
        // Tries every second from before to after the send as a hexadecimal name. If the clock
        // read 0x5be2f0bf and then one second more, these are 5be2f0bf.dcm and 5be2f0c0.dcm. The
        // search is in "got" because the exported file is expected to be deleted by now.
        for (std::time_t t = before; t <= after && name.empty(); ++t) {
            char candidate[32];
            std::snprintf(candidate, sizeof candidate, "%lx.dcm", static_cast<long>(t));
            if (fs::exists(root / ("got/" + std::string(candidate)))) name = candidate;
        }
        ASSERT_FALSE(name.empty());
        // Comparing the whole file also proves a single start: a second one would have added
        // another line.
        EXPECT_EQ(kvtest::ReadFileBytes(root / "args.txt"),
                  "-aet OWNSCU -aec PEERSCP 10.0.0.5 11112 " + (root / ("export/" + name)) + " -d\n");
        EXPECT_EQ(BitsStored(root / ("got/" + name)), c.bits);
        EXPECT_FALSE(fs::exists(root / ("export/" + name)));
        EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();
    }
}

// With the debug switch on, -v goes between the file and -d, so the file remains the script's
// seventh argument.
TEST_F(DicomStoreSendTest, VerboseSwitchAddsVDAndLogsTheClientUnderProto) {
    shell::DebugOutput = 1;
    auto doc = std::make_unique<CKolvan32Doc>();
    MakeImage(&doc->record, 0);
    EXPECT_EQ(dicom_services::RunSendDicomStore(doc.get()), 1) << BoxTexts();
    const std::string args = kvtest::ReadFileBytes(root / "args.txt");
    // The last seven characters are a space, -v, a space, -d and the newline.
    EXPECT_EQ(args.substr(args.size() - 7), " -v -d\n");
    // The script prints "client output" on its standard output, so finding it here shows that the
    // output is captured into the log.
    EXPECT_NE(kvtest::ReadFileBytes(root / "proto/storescu.log").find("client output"), std::string::npos);
}

TEST_F(DicomStoreSendTest, SeriesStopsAtTheFileWithoutConnection) {
    auto doc = std::make_unique<CKolvan32Doc>();
    ImageRecord* r = &doc->record;
    // Together with a page count above 1 this makes the send go through imageNames, one file per
    // page, instead of writing the display image.
    r->has16BitPlane = 1;
    r->pageCount = 3;
    for (int i = 0; i < 3; ++i) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely of a copy beyond any object's size
        // when a text is put in front of a temporary.
        std::string name = "S";
        name += std::to_string(i);
        name += ".dcm";
        std::string bytes = "dicom ";
        bytes += std::to_string(i);
        const std::string file = root / name;
        kvtest::WriteFileBytes(file, bytes);
        std::strcpy(r->imageNames[i], file.c_str());
    }
    // S0 is answered with 0 and S1 with 1, which ends the run: S2 is never announced or handed
    // over, and the command returns 0 although one image went through.
    EXPECT_EQ(dicom_services::RunSendDicomStore(doc.get()), 0);
    // The announced numbers count from 1, so S1.dcm is image 2. Its text appears because it is
    // shown before the outcome is known.
    const std::vector<std::string> expected = {"Send image No.: 1...", "Send image No.: 2..."};
    EXPECT_EQ(statusTexts, expected);
    // The script copies before it picks its exit code, so the failed S1 is here too; this proves
    // the attempt, not a success.
    EXPECT_TRUE(fs::exists(root / "got/S1.dcm"));
    EXPECT_FALSE(fs::exists(root / "got/S2.dcm"));
    // Asserted rather than expected, because the lines below index the first box.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "11193\nDICOM store has no connection!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Network/server error");
    // Files from DICOM sources are neither copied nor deleted.
    EXPECT_TRUE(fs::exists(root / "S0.dcm"));
}

TEST_F(DicomStoreSendTest, ClientThatCannotStartShowsItsCodeAndDeletesTheFile) {
    transfer::SetStoreClientProgramForTest(root / "missing-client");
    auto doc = std::make_unique<CKolvan32Doc>();
    MakeImage(&doc->record, 0);
    EXPECT_EQ(dicom_services::RunSendDicomStore(doc.get()), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "12037\nDICOM-Store cannot be started!");
    // The image was already written to "export" when the start failed, so the clean-up has to
    // happen on this path too. The name depends on the clock, so the whole folder is checked.
    EXPECT_TRUE(fs::is_empty(root / "export"));
}

TEST_F(DicomStoreSendTest, UnreadableMemberIsReportedAsSuchAndNothingIsStarted) {
    auto doc = std::make_unique<CKolvan32Doc>();
    ImageRecord* r = &doc->record;
    r->has16BitPlane = 1;
    r->pageCount = 1;
    // With a page count of 1 the path comes from filePath and not from imageNames; this one names
    // a file that was never created.
    std::strcpy(r->filePath, (root / "gone.dcm").c_str());
    EXPECT_EQ(dicom_services::RunSendDicomStore(doc.get()), 0);
    // The script writes args.txt on every start, so its absence shows that the client was not run.
    EXPECT_FALSE(fs::exists(root / "args.txt"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "11655\nError when loading image!\nFile cannot be opened!");
}

// A DICOM file opened as a document (which keeps its path in the backslash form) reaches a real
// store peer on loopback unchanged: the same SOP instance UID and the same pixel data.
TEST_F(DicomStoreSendTest, OpenedDicomFileArrivesAtARealPeerUnchanged) {
    transfer_test::Peer peer;
    ASSERT_TRUE(SendToARealPeer(peer));
    fs::create_directories(root / "in");
    const std::string source = root / "in/grey.dcm";
    ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned16, 24, 16}, dicomtest::Syntax::kExplicit, source));

    auto doc = std::make_unique<CKolvan32Doc>();
    ASSERT_TRUE(doc->OnOpenDocument(source.c_str())) << BoxTexts();
    // Guards the point of the test: only if the record really holds backslashes does the send have
    // to turn the path into one the client can open.
    ASSERT_NE(std::strchr(doc->record.filePath, '\\'), nullptr) << doc->record.filePath;
    EXPECT_EQ(dicom_services::RunSendDicomStore(doc.get()), 1) << BoxTexts();
    EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();
    doc.reset();
    shell::OpenDocumentTable.Clear();

    // Returns copies of the instance UID and the pixel bytes, as the pointers DCMTK hands out
    // belong to the file object that ends with the lambda. A missing element gives an empty
    // string.
    auto pixelsAndUid = [](const std::string& file) {
        DcmFileFormat f;
        EXPECT_TRUE(f.loadFile(file.c_str()).good()) << file;
        const char* uid = nullptr;
        f.getDataset()->findAndGetString(DCM_SOPInstanceUID, uid);
        const Uint8* data = nullptr;
        unsigned long count = 0;
        f.getDataset()->findAndGetUint8Array(DCM_PixelData, data, &count);
        return std::make_pair(std::string(uid ? uid : ""), std::string(reinterpret_cast<const char*>(data), data ? count : 0));
    };
    std::vector<std::string> arrived;
    for (const auto& e : fs::directory_iterator(root / "received")) arrived.push_back(e.path().string());
    ASSERT_EQ(arrived.size(), 1u);
    const auto sent = pixelsAndUid(source), got = pixelsAndUid(arrived[0]);
    // Without this check, two files that both lack the UID would compare as equal.
    EXPECT_FALSE(sent.first.empty());
    EXPECT_EQ(got.first, sent.first);
    // 24 x 16 pixels of two bytes make 768 bytes, so a result that is empty or cut on both sides
    // cannot pass.
    EXPECT_EQ(got.second.size(), 24u * 16 * 2);
    EXPECT_TRUE(got.second == sent.second);
}

// A data set without meta header and without SOP class and instance UIDs, opened as the user
// opens it, reaches a real peer written with the UIDs the writer gives any image.
TEST_F(DicomStoreSendTest, AnOpenedDataSetWithoutUidsArrivesWithTheUidsOfAWrittenImage) {
    transfer_test::Peer peer;
    ASSERT_TRUE(SendToARealPeer(peer));
    fs::create_directories(root / "in");
    const std::string source = root / "in/nouid.img";
    ASSERT_TRUE(transfer_test::WriteDataSetWithoutUids(source, "Ohne^Uid"));
    auto doc = std::make_unique<CKolvan32Doc>();
    ASSERT_TRUE(doc->OnOpenDocument(source.c_str())) << BoxTexts();
    EXPECT_EQ(dicom_services::RunSendDicomStore(doc.get()), 1) << BoxTexts();
    EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();
    doc.reset();
    shell::OpenDocumentTable.Clear();
    std::vector<std::string> arrived;
    for (const auto& e : fs::directory_iterator(root / "received")) arrived.push_back(e.path().string());
    ASSERT_EQ(arrived.size(), 1u);
    DcmFileFormat got;
    ASSERT_TRUE(got.loadFile(arrived[0].c_str()).good());
    OFString sopClass, instance, name;
    got.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
    got.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, instance);
    got.getDataset()->findAndGetOFString(DCM_PatientName, name);
    // The source has neither UID, so there is nothing to compare with; only their presence is
    // checked, while the patient name must come through as it was.
    EXPECT_FALSE(sopClass.empty());
    EXPECT_FALSE(instance.empty());
    EXPECT_EQ(name, "Ohne^Uid");
}

// DICOM files that a reachable peer refuses say what the peer did; a compressed file whose peer
// takes only uncompressed images arrives decoded, and nothing is said.
TEST_F(DicomStoreSendTest, AFileTheRealPeerRefusesIsToldAsRefusedNotAsNoConnection) {
    transfer::SetStoreClientProgramForTest("");  // DCMTK's own client
    std::strcpy(shell::RemoteNodes.storeHost, "127.0.0.1");
    const struct Case {
        const char* name;
        bool archive;  // else storescp taking uncompressed images only
        const char* calledTitle;
        dicomtest::Syntax syntax;
        // Used twice: as the command's return value and as the number of images that must lie in
        // the peer's folder.
        int result;
        const char* box;
    } cases[] = {
        {"a title the archive does not know", true, "OTHER", dicomtest::Syntax::kExplicit, 0,
         "11195\nThe DICOM store refused the association!\nReason: Called AE Title Not Recognized"},
        {"JPEG-LS to a peer of uncompressed images", false, "KVSCP", dicomtest::Syntax::kJpegLs, 1, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes gather over the loop, and the refusal of the first case would otherwise be counted
        // in the second.
        boxes.Clear();
        // Each case has its own folder and source name, so the count of arrived files cannot
        // include those of another case.
        const std::string out = root / ("received" + std::to_string(++n));
        fs::create_directories(out);
        transfer_test::Peer peer;
        if (c.archive)
            ASSERT_TRUE(transfer_test::StartArchiveServer(peer, out, root.Path()));
        else
            ASSERT_TRUE(transfer_test::StartRestrictedStoreServer(peer, out, root.Path(),
                                                                  {"LocalEndianExplicit", "LittleEndianImplicit"}));
        std::strcpy(shell::RemoteNodes.storeCalledTitle, c.calledTitle);
        shell::RemoteNodes.storePeerPort = static_cast<std::uint16_t>(peer.port);
        const std::string source = root / ("source" + std::to_string(n) + ".dcm");
        ASSERT_TRUE(dicomtest::WriteImage({dicomtest::Kind::kUnsigned16, 24, 16}, c.syntax, source));
        auto doc = std::make_unique<CKolvan32Doc>();
        ASSERT_TRUE(doc->OnOpenDocument(source.c_str())) << BoxTexts();
        EXPECT_EQ(dicom_services::RunSendDicomStore(doc.get()), c.result) << BoxTexts();
        doc.reset();
        shell::OpenDocumentTable.Clear();
        if (*c.box) {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << BoxTexts();
            EXPECT_EQ(boxes.Boxes()[0].text, c.box);
            EXPECT_EQ(boxes.Boxes()[0].caption, "Network/server error");
        } else {
            EXPECT_TRUE(boxes.Boxes().empty()) << BoxTexts();
        }
        int arrived = 0;
        // Files ending in .dat are left out of the count, so that only images are compared with
        // the result: 0 after the refusal, 1 after the decoded transfer.
        for (const auto& e : fs::directory_iterator(out)) arrived += e.path().extension() != ".dat";
        EXPECT_EQ(arrived, c.result);
        // The opened file belongs to the user and must survive both outcomes, unlike the temporary
        // file written to "export".
        EXPECT_TRUE(fs::exists(source));
    }
}

}  // namespace
