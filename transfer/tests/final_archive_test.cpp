// Final archiving (10007, 10008, 10009) over a fake main window and the real server transfer,
// whose copies the platform refuses where a test wants it to fail: what lands where, what is
// deleted, which boxes come and whether the program ends.
#include "transfer/final_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/file_utils.h"
#include "base/suffix_block.h"
#include "capture/file_series.h"
#include "capture/live_video.h"
#include "context/patient_context.h"
#include "dicom/dicom_write.h"
#include "document/collection_file.h"
#include "document/kolvan32_doc.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "orders/xray_journal.h"
#include "patient/image_assignment.h"
#include "patient/patient_entry.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/whole_file.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/resend.h"
#include "transfer/server_transfer.h"
#include "transfer/tests/transfer_peers.h"
#include "transfer/tests/viewer_cd_fixture.h"
#include "xray/store_image.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

namespace {

namespace fs = std::filesystem;

// Every folder the server transfer may write an image into: refused, the transfer fails.
std::vector<std::string> TransferFolders(const kvtest::TempFolder& root) {
    // The outbox "inbuff" is left out on purpose: a test that refuses these folders still lets a
    // copy into the outbox and sees the failure on the way to the target. The same list serves
    // afterwards for checking that nothing was written.
    return {root / "server/nurobild", root / "picout", root / "bufout", root / "diag"};
}

// GoogleTest builds a new fixture object for each test, so the vectors, the box recorder and the
// temporary folder start empty. The shell globals and the static journalAnswer outlive a test,
// which is why SetUp and TearDown put them back by hand.
class FinalArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        transfer::BindServerImageSender();
        cdtest::EnterWorkRoot(root);
        transfer::ResetArchivingState();
        shell::SeriesImageCount = 0;
        shell::ProgramClosing = 0;
        shell::SuspendArrangement = 0;
        // "gone" is missing from this list on purpose: tests point the server or the worklist at
        // it to make them unreachable. The others must exist, since fs::is_empty throws on a path
        // that does not.
        for (const char* f : {"inbuff", "picout", "bufout", "video", "tmp", "proto", "images", "server/nurobild",
                              "diag", "roent"})
            fs::create_directories(root / f);
        shell::ServerLocation.imageFolder = root / "server/nurobild";
        // The path goes into the record's fixed field, so snprintf cuts it at the field's size and
        // keeps it terminated. The temporary string from the division lives until the end of this
        // statement, long enough for c_str().
        std::snprintf(shell::Folders.diagnosisFolder, sizeof shell::Folders.diagnosisFolder, "%s", (root / "diag").c_str());
        // The server transfer retries its copies for half a minute: quickly here.
        platform::SetTimeScale(1000);
        // The dialog reads journalAnswer at the moment it is called, so a test may change the
        // answer after the binding. 0 stands for a saved journal, 3 for a cancelled one.
        orders::BindXrayJournalDialogs([](ImageRecord*, bool) { return journalAnswer; });
        journalAnswer = 0;

        // The host stands in for the main window. Its callbacks record what the archiving asks for
        // instead of doing it, so a test can check the requests and their order without a program
        // that really closes.
        transfer::ArchiveHost host;
        host.activeDocument = [this] { return active; };
        // Closing notes the document and drops it as the active one, but does not delete it. Tests
        // read doc->record after the command, so the object has to live until TearDown. An
        // unchanged active pointer therefore shows that no closing was asked for.
        host.closeDocument = [this](CKolvan32Doc* doc) {
            closed.push_back(doc);
            if (active == doc) active = nullptr;
        };
        host.sendCommand = [this](unsigned id) { commands.push_back(id); };
        host.passOn = [this](unsigned id) { passedOn.push_back(id); };
        host.closeProgram = [this] { ++programCloses; };
        host.childWindows = [this] { return windows; };
        host.videoJournal = [](ImageRecord*) { return journalAnswer; };
        transfer::BindArchiveHost(host);
    }
    // The bound lambdas capture this fixture, so they are replaced before it is destroyed; a later
    // call would otherwise reach a dead object. Refused folders and the time scale are global too
    // and would change the tests that follow.
    void TearDown() override {
        transfer::BindArchiveHost({});
        platform::SetTestRefusedFolders({});
        platform::SetTimeScale(0);
        orders::BindXrayJournalDialogs(nullptr);
        patient::BindPatientEntryDialog(nullptr);
        transfer::ResetArchivingState();
        // The list owns the documents made by the tests, closed or not, and this is where they are
        // freed. A test that lets a document really close must keep it from deleting itself, or it
        // would be freed twice.
        for (CKolvan32Doc* d : docs) delete d;
        shell::ProgramClosing = 0;
        shell::SuspendArrangement = 0;
        cdtest::LeaveWorkRoot();
    }

    // A TIFF image with its document (a kind the program archives); becomes the active one.
    CKolvan32Doc* OpenImage(const std::string& name, const char* folder = "images") {
        const std::string path = root / (std::string(folder) + "/" + name);
        imaging::ImageHandle image = 0;
        // EXPECT instead of ASSERT, because GoogleTest's fatal assertions return without a value
        // and so cannot stand in a function that returns a pointer.
        EXPECT_EQ(imaging::CreateImage(32, 32, 8, &image), 0);
        EXPECT_EQ(imaging::SaveImage(image, path, imaging::kSaveByExtension), 0);
        imaging::DeleteImage(image);
        auto* doc = new CKolvan32Doc;
        docs.push_back(doc);
        // The record gets just its path and name here; pixels, keys and flags keep the values of a
        // new document. A test that needs more, such as a still or an X-ray image, sets it after
        // this call.
        std::snprintf(doc->record.filePath, sizeof doc->record.filePath, "%s", path.c_str());
        std::snprintf(doc->record.fileName, sizeof doc->record.fileName, "%s", name.c_str());
        active = doc;
        return doc;
    }
    // Joins the first line of each box in the order shown, so one comparison checks which boxes
    // came and in which sequence. Two boxes "11104\n..." and "11837\n..." give "11104 11837"; no
    // box gives an empty string.
    std::string BoxCodes() const {
        std::string codes;
        for (const auto& b : boxes.Boxes()) {
            if (!codes.empty()) codes += ' ';
            // For a text without a line break find returns npos, and substr then takes the whole
            // text. This is how a plain question such as "All x-ray marks set?" appears in full
            // among the codes.
            codes += b.text.substr(0, b.text.find('\n'));
        }
        return codes;
    }
    static std::string FileKey(const std::string& path, const char* key) { return kvtest::FileSuffixKey(path, key); }

    // Must stay ahead of the members below: they are initialized in the order of declaration, and
    // drives already builds its path from root.
    kvtest::TempFolder root;
    kvtest::ScopedEnv drives{"KOLVANTO_DRIVES", (root / "drives").c_str()};
    // 100 GiB (100 x 1024 x 1024 x 1024 bytes) of pretended free space, so that the storage checks
    // do not depend on the disk of the test machine. The shortage test sets its own smaller
    // values.
    kvtest::ScopedEnv space{"KOLVANTO_TEST_FREE_SPACE", "107374182400"};
    platform::MessageBoxRecorder boxes;
    // docs owns its documents, closed merely points to some of them. A document may stand in both,
    // and TearDown deletes through docs alone.
    std::vector<CKolvan32Doc*> docs, closed;
    CKolvan32Doc* active = nullptr;
    std::vector<transfer::ArchiveWindow> windows;
    std::vector<unsigned> commands, passedOn;
    int programCloses = 0;
    static inline int journalAnswer = 0;
};

// Two ways to the same end. With "picout" already in the server's place the command reports 12213;
// with a server folder that does not exist it finds this out itself and reports 11282. In both,
// the image must lie in "picout" and the source be gone.
TEST_F(FinalArchiveTest, UnreachableServerArchivesIntoPicoutAndDeletesTheSource) {
    struct Case {
        const char* name;
        bool fallbackAtStart;  // the start-up already put "picout" in the server's place
        const char* code;
    } cases[] = {{"start-up fallback", true, "12213"}, {"found by the command", false, "11282"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        transfer::ResetArchivingState();
        shell::OperatingMode = shell::kModeDiagnosis;
        shell::ServerLocation.imageFolder = c.fallbackAtStart ? shell::RootPath("picout") : root / "gone/nurobild";
        programCloses = 0;
        CKolvan32Doc* doc = OpenImage(std::string(c.code) + ".tif");
        // Copied before the command runs, so the later check looks for the original file whatever
        // the command does to the record.
        const std::string source = doc->record.filePath;

        EXPECT_EQ(transfer::RunArchivingCommand(shell::kFinalArchivingCommand), transfer::ArchiveEnd::kCloseProgram);
        EXPECT_EQ(BoxCodes(), c.code);
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes()[0].caption, "Network error!");
        // The box says where the image waits and that the program closes afterwards.
        EXPECT_NE(boxes.Boxes()[0].text.find("The image waits in \"" + shell::RootPath("picout") +
                                             "\" and goes to the server at the next start.\n"
                                             "The program closes after the archiving, with every open image."),
                  std::string::npos)
            << boxes.Boxes()[0].text;
        EXPECT_TRUE(fs::exists(root / ("picout/" + std::string(c.code) + ".tif")));
        EXPECT_FALSE(fs::exists(source));
        EXPECT_TRUE(transfer::ServerFoundUnreachable());
        // closed is not emptied between the cases, so the last entry is the one that belongs to
        // this case.
        EXPECT_EQ(closed.back(), doc);
        // Mode 1 ends the program after final archiving.
        EXPECT_EQ(programCloses, 1);
        EXPECT_EQ(shell::ProgramClosing, 1);
        // The command set the closing flag; the next case has to start as a running program again.
        shell::ProgramClosing = 0;
    }
}

// The same through the server transfer itself (outbox copy, then the copy to the target).
TEST_F(FinalArchiveTest, TheServerTransferCarriesTheImageIntoPicout) {
    shell::OperatingMode = shell::kModeDiagnosis;
    shell::ServerLocation.imageFolder = shell::RootPath("picout");
    shell::StorageLimits.maxIBuf = 200;
    CKolvan32Doc* doc = OpenImage("real.tif");
    const std::string source = doc->record.filePath;
    EXPECT_EQ(transfer::RunArchivingCommand(shell::kFinalArchivingCommand), transfer::ArchiveEnd::kCloseProgram);
    EXPECT_EQ(BoxCodes(), "12213");
    // The outbox keeps its copy after the transfer, and the file in "picout" must match it byte
    // for byte. Any marks are therefore in the file before it leaves the outbox, not added at the
    // target.
    EXPECT_EQ(kvtest::ReadFileBytes(root / "picout/real.tif"), kvtest::ReadFileBytes(root / "inbuff/real.tif"));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(programCloses, 1);
}

// Each row lets one check fail while the others pass. 52428800 bytes are 50 MiB: enough for a
// limit of 1, too little for 100. With minUEnd at 100 the server counts as full and the image goes
// to "picout"; with minUBef at 100 the worklist is full and nothing is archived.
TEST_F(FinalArchiveTest, StorageShortageAndUnreachableWorklist) {
    struct Case {
        const char* name;
        unsigned command;
        const char* freeBytes;
        std::int64_t minPOut, minUEnd, minUBef;
        bool worklistThere;
        const char* codes;
        const char* landsIn;  // "" nothing archived
    } cases[] = {
        {"program folder full, 10007", shell::kFinalArchivingCommand, "1048576", 50, 50, 50, true, "11769", ""},
        {"program folder full, 10008", shell::kDiagnosisArchivingCommand, "1048576", 50, 50, 50, true, "11773", ""},
        {"server full: picout", shell::kFinalArchivingCommand, "52428800", 1, 100, 1, true, "11780", "picout"},
        {"worklist full", shell::kDiagnosisArchivingCommand, "52428800", 1, 1, 100, true, "11858", ""},
        {"worklist unreachable: bufout", shell::kDiagnosisArchivingCommand, "52428800", 1, 1, 1, false, "11952",
         "bufout"},
    };
    shell::OperatingMode = shell::kModeDiagnosis;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        programCloses = 0;
        transfer::ResetArchivingState();
        // Replaces the fixture's 100 GiB for this case. It has to be in place before the command
        // runs, since the storage checks happen inside it.
        kvtest::ScopedEnv free("KOLVANTO_TEST_FREE_SPACE", c.freeBytes);
        shell::StorageLimits.minPOut = c.minPOut;
        shell::StorageLimits.minUEnd = c.minUEnd;
        shell::StorageLimits.minUBef = c.minUBef;
        // "gone" does not exist under the root, which makes the worklist unreachable while its
        // free space is still ample. The test can thus tell the code for a missing folder, 11952,
        // from the one for a full folder, 11858.
        std::snprintf(shell::Folders.diagnosisFolder, sizeof shell::Folders.diagnosisFolder, "%s",
                      (root / (c.worklistThere ? "diag" : "gone")).c_str());
        CKolvan32Doc* doc = OpenImage(std::string(c.codes) + ".tif");

        // The program ends even in the rows where nothing was archived: in this mode the shortage
        // stops the archiving, not the closing.
        EXPECT_EQ(transfer::RunArchivingCommand(c.command), transfer::ArchiveEnd::kCloseProgram);
        EXPECT_EQ(BoxCodes(), c.codes);
        EXPECT_EQ(programCloses, 1);
        const std::string name = std::string(c.codes) + ".tif";
        // An empty landsIn has the terminator as its first character and takes the other branch.
        // There the source must still exist and the outbox must hold nothing, so the refusal has
        // to come before the first copy.
        if (c.landsIn[0]) {
            EXPECT_TRUE(fs::exists(root / (std::string(c.landsIn) + "/" + name)));
            EXPECT_FALSE(fs::exists(doc->record.filePath));
        } else {
            EXPECT_TRUE(fs::exists(doc->record.filePath));
            EXPECT_FALSE(fs::exists(root / ("inbuff/" + name)));
        }
        shell::ProgramClosing = 0;
    }
}

// Mode 2 deletes the image's copy in the configured worklist, but never the copy the
// archiving has just put there.
TEST_F(FinalArchiveTest, ModeTwoClearsTheWorklistCopyButKeepsTheArchivedOne) {
    // The first half archives into the server's folder, so the worklist copy is out of date and
    // must go. The second half archives into the worklist itself, where the file to be cleared and
    // the file just archived have the same path.
    shell::OperatingMode = shell::kModeImageEditing;
    // The configured worklist is set to the same folder that SetUp gave as the diagnosis folder.
    // Without this coincidence the second half would not test that the fresh copy survives.
    std::snprintf(shell::Folders.unchangedDiagnosisFolder, sizeof shell::Folders.unchangedDiagnosisFolder, "%s",
                  (root / "diag").c_str());
    CKolvan32Doc* doc = OpenImage("final.tif");
    // Planted under the image's own name, the way an earlier diagnosis archiving would have left
    // it.
    ASSERT_EQ(kv::CopyFileRobust(doc->record.filePath, (root / "diag/final.tif").c_str(), 0), 1);
    EXPECT_EQ(transfer::RunArchivingCommand(shell::kFinalArchivingCommand), transfer::ArchiveEnd::kCloseProgram);
    EXPECT_TRUE(fs::exists(root / "server/nurobild/final.tif"));
    EXPECT_FALSE(fs::exists(root / "diag/final.tif"));
    shell::ProgramClosing = 0;

    doc = OpenImage("waiting.tif");
    EXPECT_EQ(transfer::RunArchivingCommand(shell::kDiagnosisArchivingCommand), transfer::ArchiveEnd::kCloseProgram);
    EXPECT_EQ(BoxCodes(), "");
    EXPECT_TRUE(fs::exists(root / "diag/waiting.tif"));
    EXPECT_FALSE(fs::exists(doc->record.filePath));
}

// Every folder the image could go to refuses writes: the archiving finds the server (or the
// worklist) unreachable, the transfer reports its failed copy and the failed fallback, and the
// archiving's own code comes last. A still passes its copy into the outbox and fails only on
// the way to the server.
TEST_F(FinalArchiveTest, AFailedTransferDeletesNothingAndEndsTheProgram) {
    // The trailing space matches the separator that BoxCodes puts between two boxes, so the pieces
    // can be strung together. The pair stands for one refused copy and comes twice in the full
    // sequence: for the target and again for the fallback folder.
    const std::string refusedCopy = "12138 12139 ";
    const std::string aborted =
        refusedCopy + "Sending of file aborted. The file is saved locally from KOLVANTO until computer is restarted " +
        refusedCopy;
    // The rows share the archiving state and the server folder, which the loop does not reset. The
    // first row finds the server unreachable and reports 11282; the third reports 12213, the code
    // for a fallback already in place. The expected codes belong to this order of the rows.
    struct Case {
        const char* name;
        bool still;  // a video still with its program copy
        unsigned command;
        std::string codes;
    } cases[] = {
        {"image through the outbox", false, shell::kFinalArchivingCommand, "11282 " + aborted + "11104 11837"},
        {"image to the diagnosis worklist", false, shell::kDiagnosisArchivingCommand,
         "11952 " + aborted + "11104 11083"},
        {"video still", true, shell::kFinalArchivingCommand, "12213 " + aborted + "11838"},
    };
    shell::OperatingMode = shell::kModeDiagnosis;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        programCloses = 0;
        platform::SetTestRefusedFolders(TransferFolders(root));
        // Command and kind make the name unique, as in "10007i.tif" and "10007s.tif", so a file of
        // one row cannot satisfy or spoil the checks of another.
        const std::string name = std::to_string(c.command) + (c.still ? "s" : "i") + ".tif";
        CKolvan32Doc* doc = OpenImage(name);
        doc->record.stillVideo = c.still;
        // A still has a second file of the same name in "video", which the program made when it
        // was taken. The plain images do without it.
        if (c.still) kv::CopyFileRobust(doc->record.filePath, (root / ("video/" + name)).c_str(), 0);

        EXPECT_EQ(transfer::RunArchivingCommand(c.command), transfer::ArchiveEnd::kCloseProgram);
        EXPECT_EQ(BoxCodes(), c.codes);
        EXPECT_TRUE(fs::exists(doc->record.filePath));
        // Neither a partial file nor a fallback copy may remain. Together with the source that
        // still exists, this shows that the failed transfer left the image exactly once, where it
        // was.
        for (const std::string& folder : TransferFolders(root)) EXPECT_TRUE(fs::is_empty(folder)) << folder;
        EXPECT_EQ(programCloses, 1);
        EXPECT_EQ(active, doc);  // not closed
        shell::ProgramClosing = 0;
    }
}

// The operating modes without a preparation step mark the image as the others do: when the
// server refuses the copy, the transfer keeps a finally archived image in "picout" and the
// start-up resend delivers it to the archive, never to the diagnosis worklist. The file's own
// suffix block carries the mark; a file without one stays as it was and falls back by the
// record's mark.
TEST_F(FinalArchiveTest, AFailedTransferWaitsForTheResendToItsOwnTarget) {
    // Each row runs the full circle: the archiving fails at the target, the image waits in its
    // fallback folder, and the resend brings it to the target the command meant. The mark "BEFU"
    // decides the way: "ja" belongs to the archive, "nein" to the worklist.
    shell::StorageLimits.maxIBuf = 200;
    struct Case {
        int mode;
        unsigned command;
        bool ownBlock;     // the file has a suffix block, marked "nein" as worklist images are
        const char* kept;  // the fallback folder
        const char* mark;  // "BEFU" of the kept copy
    } cases[] = {
        {shell::kModeNormal, shell::kFinalArchivingCommand, true, "picout", "ja"},
        {shell::kModeDiagnosis, shell::kFinalArchivingCommand, true, "picout", "ja"},
        {shell::kModeDiagnosis, shell::kFinalArchivingCommand, false, "picout", "<none>"},
        {shell::kModeImageEditing, shell::kFinalArchivingCommand, true, "picout", "ja"},
        {shell::kModeViewer, shell::kFinalArchivingCommand, false, "picout", "<none>"},
        {shell::kModeImageAssignment, shell::kFinalArchivingCommand, true, "picout", "ja"},
        {shell::kModeXrayService, shell::kFinalArchivingCommand, true, "picout", "ja"},
        {shell::kModeDiagnosis, shell::kDiagnosisArchivingCommand, true, "bufout", "nein"},
    };
    for (const Case& c : cases) {
        // Appended piece by piece: GCC 12 at -O3 takes a text put in front of a temporary for a copy
        // beyond any object's size (-Wstringop-overflow) where there is none.
        std::string name(1, 'm');
        // Mode, block and command together name the row: mode 1 with a block and final archiving
        // gives "m1bf.tif", without a block "m1pf.tif". No row can meet a file left by another.
        name.append(std::to_string(c.mode)).append(c.ownBlock ? "b" : "p");
        name.append(c.command == shell::kFinalArchivingCommand ? "f" : "d").append(".tif");
        SCOPED_TRACE(name);
        boxes.Clear();
        shell::OperatingMode = c.mode;
        CKolvan32Doc* doc = OpenImage(name);
        doc->record.xray = c.mode == shell::kModeXrayService;
        const std::string source = doc->record.filePath;
        // Both the file and the record start with "nein", as if the image had been opened from the
        // worklist. Final archiving must turn the mark in the file into "ja"; a mark changed in
        // the record alone would let the resend take it for a worklist image. "AUFN" shows that
        // other keys survive.
        if (c.ownBlock) {
            kv::SuffixList list{};
            kv::SuffixSet(&list, "BEFU", "nein");
            kv::SuffixSet(&list, "AUFN", "Thorax");
            ASSERT_EQ(kv::WriteSuffixBlock(source.c_str(), &list), 1);
            // WriteSuffixBlock leaves the list with its caller, so it is released here. The
            // record's own list is a separate one and is marked separately.
            kv::SuffixFree(&list);
            kv::SuffixSet(doc->record.suffixList, "BEFU", "nein");
        }
        // Read after the block was written, so it is the state the archiving finds.
        const std::string before = kvtest::ReadFileBytes(source);
        const std::string target = c.command == shell::kFinalArchivingCommand ? "server/nurobild" : "diag";
        // A folder under the file's own name blocks the copy, because no file can be created in
        // its place. The target folder itself stays reachable, so the failure comes in the
        // transfer and not in the check made before it.
        fs::create_directories(root / (target + "/" + name));  // the server refuses the copy

        transfer::RunArchivingCommand(c.command);
        const std::string kept = root / (std::string(c.kept) + "/" + name);
        ASSERT_TRUE(fs::exists(kept)) << BoxCodes();
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address. The image must wait in one fallback folder, not in both.
        EXPECT_FALSE(fs::exists(root / (std::string(c.kept == std::string("picout") ? "bufout/" : "picout/") + name)));
        EXPECT_EQ(FileKey(kept, "BEFU"), c.mark);
        if (c.ownBlock) EXPECT_EQ(FileKey(kept, "AUFN"), "Thorax");
        else EXPECT_EQ(kvtest::ReadFileBytes(kept), before);  // a foreign file stays byte for byte

        // The next start delivers it where the archiving meant it to go.
        fs::remove_all(root / (target + "/" + name));
        // Both resends run, as they would at a start, although just one of the folders holds the
        // file. Each must return 1, so the result tells success and not a number of files.
        EXPECT_EQ(transfer::ResendBufoutToDiagServer(), 1);
        EXPECT_EQ(transfer::ResendPicoutToServer(), 1);
        EXPECT_TRUE(fs::exists(root / (target + "/" + name)));
        EXPECT_FALSE(fs::exists(kept));
        // The target of the other command must have received nothing; a wrong mark would show
        // here.
        const std::string other = c.command == shell::kFinalArchivingCommand ? "diag" : "server/nurobild";
        EXPECT_FALSE(fs::exists(root / (other + "/" + name)));
        shell::ProgramClosing = 0;
    }
    platform::SetTimeScale(0);
}

// The manual mode saves the record's keys into the image file before the transfer: a file of
// the program's kinds carries them in its block, a DICOM file stays as it was, readable by DCMTK.
TEST_F(FinalArchiveTest, ManualModeKeepsADicomFileReadable) {
    // The two files tell apart what may be written into them: the TIFF must arrive with the
    // record's key, the DICOM file with the very bytes it had.
    shell::OperatingMode = shell::kModeSetAside;
    // Confirms the patient dialog without touching the record, so any change in the archived file
    // comes from saving the keys.
    patient::BindPatientEntryDialog([](ImageRecord*, bool) { return platform::IDOK; });
    kvtest::Record pixels;
    transfer_test::MakeStill(pixels.get(), "1541340511");
    for (const char* name : {"manual.dcm", "manual.tif"}) {
        SCOPED_TRACE(name);
        const bool dicom = std::strstr(name, ".dcm") != nullptr;
        // OpenImage can write the TIFF only. For the DICOM case its file is removed, the record is
        // turned to the new name, and a real DICOM file is written from the prepared pixel record.
        CKolvan32Doc* doc = OpenImage(dicom ? "manual.tif" : name);
        if (dicom) {
            fs::remove(doc->record.filePath);
            std::snprintf(doc->record.filePath, sizeof doc->record.filePath, "%s", (root / ("images/" + std::string(name))).c_str());
            std::snprintf(doc->record.fileName, sizeof doc->record.fileName, "%s", name);
            ASSERT_EQ(dicom::WriteDicomFile(doc->record.filePath, pixels.get(), 8, 0, 0), dicom::kDicomWriteOk);
            doc->record.has8BitPlane = 1;
        }
        const std::string source = doc->record.filePath;
        // The key is put into the record and not into the file. Finding it in the archived TIFF
        // therefore proves that the keys were saved before the transfer.
        kv::SuffixSet(doc->record.suffixList, "AUFN", "Thorax");
        const std::string before = kvtest::ReadFileBytes(source);

        EXPECT_EQ(transfer::RunArchivingCommand(shell::kFinalArchivingCommand), transfer::ArchiveEnd::kCloseProgram);
        EXPECT_EQ(BoxCodes(), "");
        const std::string archived = root / ("server/nurobild/" + std::string(name));
        ASSERT_TRUE(fs::exists(archived));
        if (dicom) {
            // Compared inside EXPECT_TRUE, so a mismatch does not print two whole binary files
            // into the log.
            EXPECT_TRUE(kvtest::ReadFileBytes(archived) == before);  // no block behind the elements
            DcmFileFormat file;
            EXPECT_TRUE(file.loadFile(archived.c_str()).good());
        } else {
            EXPECT_EQ(FileKey(archived, "AUFN"), "Thorax");
        }
        shell::ProgramClosing = 0;
    }
}

// The manual mode's patient dialog on a single DICOM image, as it takes what the user typed: a
// corrected patient goes into the file before it leaves, as "Edit patient data" writes it, the
// file's other elements as they were; a file that cannot take it is named, not archived under the
// old patient, and stays as it was; the patient confirmed unchanged leaves the file byte for byte.
TEST_F(FinalArchiveTest, ManualModeWritesACorrectedPatientIntoADicomFile) {
    shell::OperatingMode = shell::kModeSetAside;
    // A null surname means that nothing is typed and the dialog is confirmed as filled. writeFails
    // lets the correction be typed but the file refuse it.
    struct Case {
        const char* name;
        const char* surname;  // typed, UTF-8; null: the patient confirmed as shown
        const char* id;
        bool writeFails;
    };
    // The names are cut into adjacent literals because a hex escape takes every hex digit that
    // follows. In "\x98" "ezn" the e would otherwise become part of the escape.
    const Case cases[] = {
        {"corrected", "\xC5\x98" "ezn\xC3\xAD\xC4\x8D" "ek", "RJ1968", false},
        {"corrected, the file cannot take it", "\xC5\x98" "ezn\xC3\xAD\xC4\x8D" "ek", "RJ1968", true},
        {"unchanged", nullptr, nullptr, false},
    };
    // 10007, and the walk of 10009 past its first window.
    for (const bool walk : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (walk ? ", all shown images" : ""));
        boxes.Clear();
        const std::string source = root / "images/cr1.dcm";
        {
            // The file is built with DCMTK directly, not with the program's own writer, so that it
            // holds elements such as institution and comments whose survival is checked below. The
            // braces end the DCMTK objects before the document opens the file.
            DcmFileFormat file;
            DcmDataset* ds = file.getDataset();
            const std::pair<DcmTagKey, const char*> texts[] = {
                {DCM_SpecificCharacterSet, "ISO_IR 192"}, {DCM_SOPClassUID, UID_SecondaryCaptureImageStorage},
                {DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.77.1"}, {DCM_Modality, "CR"},
                {DCM_PatientName, "Dvo\xC5\x99\xC3\xA1k^\xC5\xA0imon"}, {DCM_PatientID, "DVS4711"},
                {DCM_PatientBirthDate, "19680212"}, {DCM_PatientSex, "M"}, {DCM_InstitutionName, "Radiologie Nord"},
                {DCM_PatientComments, "Kontrolle"}, {DCM_PhotometricInterpretation, "MONOCHROME2"}};
            for (const auto& [tag, value] : texts) ASSERT_TRUE(ds->putAndInsertString(tag, value).good());
            // The pixel values must agree with each other for the image to be readable: 16 x 16
            // pixels with one 8-bit sample make the 256 bytes below, and the high bit is the
            // stored bits less one, 7.
            for (const auto& [tag, value] : {std::pair{DCM_SamplesPerPixel, Uint16{1}}, std::pair{DCM_Rows, Uint16{16}},
                                             std::pair{DCM_Columns, Uint16{16}}, std::pair{DCM_BitsAllocated, Uint16{8}},
                                             std::pair{DCM_BitsStored, Uint16{8}}, std::pair{DCM_HighBit, Uint16{7}},
                                             std::pair{DCM_PixelRepresentation, Uint16{0}}})
                ASSERT_TRUE(ds->putAndInsertUint16(tag, value).good());
            std::vector<Uint8> pixels(256, 100);
            ASSERT_TRUE(ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), 256).good());
            ASSERT_TRUE(file.saveFile(source.c_str(), EXS_LittleEndianExplicit).good());
        }
        auto* doc = new CKolvan32Doc;
        docs.push_back(doc);
        // Opened through the document and not set up by hand, so the record holds the patient as
        // read from the file, which is what the dialog shows and compares with.
        ASSERT_TRUE(doc->OnOpenDocument(source.c_str()));
        active = doc;
        // Runs the dialog's real filling and OK steps over fields kept in memory; just the typing
        // is replaced. Capturing c by reference works because the array outlives the loop and
        // TearDown removes the binding.
        patient::BindPatientEntryDialog([&c](ImageRecord* r, bool veterinary) {
            orders::MemoryJournalFields f;
            patient::PatientEntryState state;
            state.veterinary = veterinary;
            patient::FillPatientEntry(f, r, &state);
            if (c.surname) {
                f.SetTextUtf8(patient::kEntrySurname, c.surname);
                f.SetText(patient::kEntryPatientId, c.id);
            }
            // If the OK step rejects the entries, the dialog counts as cancelled, as it would if
            // the user gave up.
            return patient::PatientEntryOk(f, r, &state) ? platform::IDOK : platform::IDCANCEL;
        });
        const std::string before = kvtest::ReadFileBytes(source);
        // Set after the file has been written and opened, so the refusal meets the correction and
        // not the preparation of the test. It is limited to this file name and lifted before the
        // checks.
        if (c.writeFails) platform::SetTestWriteFailure(1, "cr1.dcm");
        transfer::ArchiveEnd end = transfer::ArchiveEnd::kNothing;
        if (walk) {
            // The walk hands its first window to 10007 and archives the later ones itself. After
            // the reset the first call counts as that first window, so the same window is passed
            // twice, and the second call is the one that archives.
            transfer::ResetArchivingState();
            const transfer::ArchiveWindow window{doc, false, false, nullptr};
            EXPECT_EQ(transfer::ArchiveShownWindow(window), 1);  // handed to 10007
            EXPECT_EQ(transfer::ArchiveShownWindow(window), 1);
        } else {
            end = transfer::RunArchivingCommand(shell::kFinalArchivingCommand);
        }
        platform::SetTestWriteFailure(0);
        const std::string archived = root / "server/nurobild/cr1.dcm";
        if (c.writeFails) {
            // In the walk end keeps its starting value kNothing, because ArchiveShownWindow
            // reports through its own result. The file checks below apply to both ways.
            EXPECT_EQ(end, transfer::ArchiveEnd::kNothing);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            // The box must contain the full path, so the user knows which file still carries the
            // old patient.
            EXPECT_NE(boxes.Boxes()[0].text.find(source), std::string::npos) << boxes.Boxes()[0].text;
            EXPECT_FALSE(fs::exists(archived));
            EXPECT_TRUE(kvtest::ReadFileBytes(source) == before);
        } else {
            if (!walk) {
                EXPECT_EQ(end, transfer::ArchiveEnd::kCloseProgram);
            }
            EXPECT_EQ(BoxCodes(), "");
            ASSERT_TRUE(fs::exists(archived));
            if (!c.surname) {
                EXPECT_TRUE(kvtest::ReadFileBytes(archived) == before);
            }
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(archived.c_str()).good());
            DcmDataset* ds = file.getDataset();
            // Converts the loaded copy in memory, so the comparison holds whichever character set
            // the program chose for writing. The file on disk is not changed.
            ASSERT_TRUE(ds->convertToUTF8().good());
            OFString name, id, institution, comments, birth, sex;
            ds->findAndGetOFStringArray(DCM_PatientName, name);
            ds->findAndGetOFString(DCM_PatientID, id);
            ds->findAndGetOFString(DCM_InstitutionName, institution);
            ds->findAndGetOFString(DCM_PatientComments, comments);
            ds->findAndGetOFString(DCM_PatientBirthDate, birth);
            ds->findAndGetOFString(DCM_PatientSex, sex);
            // Only surname and ID were typed, so the given name behind the "^" must be kept. The
            // expected ID is RJ1968 after the correction and DVS4711 for the patient confirmed
            // unchanged.
            const std::string surname = c.surname ? c.surname : "Dvo\xC5\x99\xC3\xA1k";
            EXPECT_EQ(std::string(name.c_str()) + " [" + id.c_str() + "]",
                      surname + "^\xC5\xA0imon [" + (c.id ? c.id : "DVS4711") + "]");
            EXPECT_EQ(std::string(institution.c_str()) + "|" + comments.c_str() + "|" + birth.c_str() + "|" + sex.c_str(),
                      "Radiologie Nord|Kontrolle|19680212|M");
            // All cases archive under the same name. A file left here would make the next case,
            // where the write fails, look as if it had been archived.
            fs::remove(archived);
        }
        fs::remove(source);
        shell::ProgramClosing = 0;
    }
}

// The copy in "video" carries the diagnosis mark, the opened image does not. The command has to
// read the copy's block to notice it; then it refuses with 11861, deletes the copy and keeps the
// image itself.
TEST_F(FinalArchiveTest, DiagnosedVideoCopyIsRefusedByTheDiagnosisArchiving) {
    shell::OperatingMode = shell::kModeDiagnosis;
    CKolvan32Doc* doc = OpenImage("still.tif");
    doc->record.stillVideo = 1;
    const std::string copy = root / "video/still.tif";
    ASSERT_EQ(kv::CopyFileRobust(doc->record.filePath, copy.c_str(), 0), 1);
    kv::SuffixList list{};
    // The value is more than a bare "ja": it has a capital letter and a date behind it, and must
    // still count as diagnosed.
    kv::SuffixSet(&list, "BEFU", "Ja, 12.3.");
    ASSERT_EQ(kv::WriteSuffixBlock(copy.c_str(), &list), 1);
    kv::SuffixFree(&list);

    EXPECT_EQ(transfer::RunArchivingCommand(shell::kDiagnosisArchivingCommand), transfer::ArchiveEnd::kNothing);
    EXPECT_EQ(BoxCodes(), "11861");
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(doc->record.filePath));
    // The refusal comes before the transfer, so not even the outbox has a copy.
    EXPECT_TRUE(fs::is_empty(root / "inbuff"));
    EXPECT_TRUE(fs::is_empty(root / "diag"));
    EXPECT_EQ(programCloses, 0);
}

// The copy in "video" has no diagnosis mark here, so the final archiving goes ahead. Unlike a
// plain image in the same mode, a still does not end the program: the result is kStaysOpen and the
// command is passed on.
TEST_F(FinalArchiveTest, UndiagnosedVideoStillGoesThroughItsWorkCopyAndTheProgramStays) {
    shell::OperatingMode = shell::kModeImageEditing;
    CKolvan32Doc* doc = OpenImage("still.tif");
    doc->record.stillVideo = 1;
    ASSERT_EQ(kv::CopyFileRobust(doc->record.filePath, (root / "video/still.tif").c_str(), 0), 1);

    EXPECT_EQ(transfer::RunArchivingCommand(shell::kFinalArchivingCommand), transfer::ArchiveEnd::kStaysOpen);
    EXPECT_EQ(BoxCodes(), "");
    // The still went through its work copy, which is gone again.
    EXPECT_FALSE(fs::exists(root / "tmp/still.tif"));
    const std::string archived = root / "server/nurobild/still.tif";
    ASSERT_TRUE(fs::exists(archived));
    EXPECT_EQ(FileKey(archived, "BEFU"), "ja");
    // The page count of the archived file, 1 for a single still; the series tests below expect 2
    // and 3 by the same key.
    EXPECT_EQ(FileKey(archived, "TEIL"), "1");
    EXPECT_FALSE(fs::exists(root / "images/still.tif"));
    EXPECT_EQ(programCloses, 0);
    EXPECT_EQ(passedOn, std::vector<unsigned>{shell::kFinalArchivingCommand});
}

// A video series (mode 7): the capture stopped, the journal, the series record marked and sent
// through the outbox, then the program ends; a cancelled journal restarts the capture.
TEST_F(FinalArchiveTest, VideoSeriesIsArchivedAfterItsJournal) {
    struct Case {
        const char* name;
        int journal;
        bool archived;
    } cases[] = {{"journal saved", 0, true}, {"journal cancelled", 3, false}};
    shell::OperatingMode = shell::kModeVideo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        programCloses = 0;
        int stops = 0, restarts = 0;
        // A new host replaces the fixture's entirely, so callbacks not set here are not available
        // to the archiving. Without an active document the command works on the series record in
        // shell::pVData.
        transfer::ArchiveHost host;
        host.activeDocument = [] { return nullptr; };
        host.stopCapture = [&stops] { ++stops; };
        host.restartCapture = [&restarts] { ++restarts; };
        host.videoJournal = [](ImageRecord*) { return journalAnswer; };
        host.closeProgram = [this] { ++programCloses; };
        transfer::BindArchiveHost(host);
        journalAnswer = c.journal;
        kvtest::Record series;
        const std::string path = root / "tmp/series.tif";
        imaging::ImageHandle image = 0;
        ASSERT_EQ(imaging::CreateImage(16, 16, 24, &image), 0);
        // The first save creates the file and the second appends the same image as another page.
        // The two pages match SeriesImageCount and the "TEIL" value of 2 expected later.
        ASSERT_EQ(imaging::SaveImage(image, path, imaging::kSaveByExtension), 0);
        ASSERT_EQ(imaging::SaveImage(image, path, imaging::kSaveTiffAppend), 0);
        imaging::DeleteImage(image);
        std::snprintf(series->filePath, sizeof series->filePath, "%s", path.c_str());
        std::snprintf(series->fileName, sizeof series->fileName, "series.tif");
        shell::pVData = series.get();
        shell::SeriesImageCount = 2;
        shell::ThreadStopFlag = 0;

        const auto end = transfer::RunArchivingCommand(shell::kFinalArchivingCommand);
        EXPECT_EQ(stops, 1);
        // The stop flag is raised in both cases, since the capture is stopped before the journal
        // is shown. When the journal is cancelled the restart callback must follow, or the capture
        // would stay stopped.
        EXPECT_EQ(shell::ThreadStopFlag, 1);
        if (c.archived) {
            EXPECT_EQ(end, transfer::ArchiveEnd::kCloseProgram);
            const std::string archived = root / "server/nurobild/series.tif";
            ASSERT_TRUE(fs::exists(archived)) << BoxCodes();
            EXPECT_EQ(FileKey(archived, "BEFU"), "ja");
            EXPECT_EQ(FileKey(archived, "TEIL"), "2");
            EXPECT_FALSE(fs::exists(path));
            EXPECT_EQ(shell::SeriesImageCount, 0);
            EXPECT_EQ(programCloses, 1);
        } else {
            EXPECT_EQ(end, transfer::ArchiveEnd::kNothing);
            EXPECT_EQ(restarts, 1);
            EXPECT_TRUE(fs::exists(path));
            EXPECT_FALSE(fs::exists(root / "inbuff/series.tif"));
            EXPECT_EQ(programCloses, 0);
        }
        // pVData merely borrows the record, which dies at the end of this pass, so the pointer is
        // cleared first.
        shell::pVData = nullptr;
        shell::ThreadStopFlag = 0;
        shell::ProgramClosing = 0;
        // Needed after the cancelled journal, where the series file stays. fs::remove simply
        // returns false if the archiving has already deleted it.
        fs::remove(path);
    }
}

// A tomography series in either form its receiver leaves it: the image receiving server's pages
// taken one by one into a multi-page file, and the store service's DICOM collection compiled at
// the series' end. Both are archived finally and into the diagnosis worklist, each with its page
// count, after the video journal (CT) or the X-ray journal (fluoroscopy).
TEST_F(FinalArchiveTest, ATomographySeriesIsArchivedWhicheverReceiverMadeIt) {
    // A collection and a page file have different layouts, yet the same commands must archive
    // both, mark them by the command and report the same page count.
    struct Case {
        const char* name;
        bool collection;
        int subMode;
        unsigned command;
    } cases[] = {
        {"pages, CT, final", false, shell::kSubModeNone, shell::kFinalArchivingCommand},
        {"collection, CT, final", true, shell::kSubModeNone, shell::kFinalArchivingCommand},
        {"collection, CT, diagnosis worklist", true, shell::kSubModeNone, shell::kDiagnosisArchivingCommand},
        {"collection, fluoroscopy, final", true, shell::kSubModeFluoroscopy, shell::kFinalArchivingCommand},
        {"pages, fluoroscopy, diagnosis worklist", false, shell::kSubModeFluoroscopy, shell::kDiagnosisArchivingCommand},
    };
    constexpr int kPages = 3;
    shell::OperatingMode = shell::kModeTomography;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::OperatingSubMode = c.subMode;
        boxes.Clear();
        kvtest::Record series;
        const std::string name = c.collection ? "12345678.01t" : "12345678.02t";
        const std::string path = root / ("video/" + name);
        imaging::ImageHandle image = 0;
        ASSERT_EQ(imaging::CreateImage(16, 16, 8, &image), 0);
        if (c.collection) {
            // The steps have a fixed order: the header opens the collection, the members are
            // appended one after another, and the end closes it. Header and end are both given the
            // number of members.
            ASSERT_EQ(document::WriteCollectionHeader(path.c_str(), document::kDicomCollectionMagic, kPages), 1);
            for (int i = 0; i < kPages; ++i) {
                const std::string member = root / ("tmp/slice" + std::to_string(i) + ".dcm");
                // Each member has the 128-byte preamble and "DICM" that open a DICOM file, then 64
                // equal bytes, 'a', 'b' or 'c' by its index. That makes 196 bytes each, enough to
                // collect and count without real pixels.
                kvtest::WriteFileBytes(member, std::string(128, '\0') + "DICM" + std::string(64, char('a' + i)));
                ASSERT_EQ(document::AppendToCollectionFile(member.c_str(), path.c_str()), 1);
            }
            ASSERT_EQ(document::WriteCollectionEnd(path.c_str(), kPages), 1);
        } else {
            // The first append creates the file, the later ones add to it, so three calls give
            // three pages.
            for (int i = 0; i < kPages; ++i) ASSERT_EQ(imaging::SaveImage(image, path, imaging::kSaveTiffAppend), 0);
        }
        imaging::DeleteImage(image);
        // Written after the last page, once the file is complete. The archiving later puts "BEFU"
        // and "TEIL" into the archived file's block.
        ASSERT_TRUE(kv::WriteSuffixBlock(path.c_str(), series->suffixList));
        std::snprintf(series->filePath, sizeof series->filePath, "%s", path.c_str());
        std::snprintf(series->fileName, sizeof series->fileName, "%s", name.c_str());
        shell::pVData = series.get();
        shell::SeriesImageCount = kPages;
        // Both the video journal and the X-ray journal read this value, so one setting serves the
        // CT rows and the fluoroscopy rows.
        journalAnswer = 0;

        transfer::RunArchivingCommand(c.command);
        const bool diagnosis = c.command == shell::kDiagnosisArchivingCommand;
        const std::string archived = root / ((diagnosis ? "diag/" : "server/nurobild/") + name);
        ASSERT_TRUE(fs::exists(archived)) << BoxCodes();
        EXPECT_TRUE(boxes.Boxes().empty()) << BoxCodes();
        EXPECT_EQ(FileKey(archived, "BEFU"), diagnosis ? "nein" : "ja");
        EXPECT_EQ(FileKey(archived, "TEIL"), std::to_string(kPages));
        // Counted from the file itself and not from its key: the pages must still be readable
        // after the marks were written.
        EXPECT_EQ(document::CountFilePages(archived.c_str()), kPages);
        EXPECT_FALSE(fs::exists(path));
        shell::pVData = nullptr;
        shell::ProgramClosing = 0;
        shell::SuspendArrangement = 0;
    }
}

// Answering No stops the archiving before anything is copied or closed. In its place the command
// 33035 is sent, so the user can set the markers and start the archiving again.
TEST_F(FinalArchiveTest, XrayMarksNotSetOpensTheMarkersAndArchivesNothing) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrStations;
    CKolvan32Doc* doc = OpenImage("marks.tif");
    boxes.Answer({platform::IDNO});
    EXPECT_EQ(transfer::RunArchivingCommand(shell::kFinalArchivingCommand), transfer::ArchiveEnd::kNothing);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "All x-ray marks set?");
    EXPECT_EQ(boxes.Boxes()[0].caption, "X-ray marker");
    EXPECT_EQ(commands, std::vector<unsigned>{33035});
    EXPECT_TRUE(fs::exists(doc->record.filePath));
    EXPECT_TRUE(fs::is_empty(root / "inbuff"));
    EXPECT_TRUE(closed.empty());
}

// An acquired raw X-ray image in mode 3: stored raw into the server's folder, its input and
// "savedat.ini" removed, and the program stays open (also when it went to "picout").
TEST_F(FinalArchiveTest, RawXrayImageIsStoredAndTheProgramStaysOpen) {
    struct Case {
        const char* name;
        bool serverThere;
        const char* folder;
        int subMode;  // 10: the raw mode, which keeps no series record
    } cases[] = {{"server", true, "server/nurobild", 0},
                 {"picout", false, "picout", 0},
                 {"raw mode", true, "server/nurobild", 10}};
    shell::OperatingMode = shell::kModeXray;
    std::snprintf(shell::Folders.roentPath, sizeof shell::Folders.roentPath, "%s", (root / "roent").c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::OperatingSubMode = c.subMode;
        boxes.Clear();
        transfer::ResetArchivingState();
        shell::ServerLocation.imageFolder = c.serverThere ? root / "server/nurobild" : shell::RootPath("picout");
        kvtest::WriteFileBytes(root / "roent/savedat.ini", "[x]\n");
        kvtest::WriteFileBytes(root / "roent/zevo.raw", "raw input");
        auto* doc = new CKolvan32Doc;
        docs.push_back(doc);
        active = doc;
        // The record is filled by hand as an acquisition would leave it: raw pixels in memory, the
        // input file in "roent", and the name to store under in acquiredName. The stored file
        // takes that name, not "zevo.raw".
        ImageRecord* r = &doc->record;
        r->width = 3;
        r->height = 2;
        // 3 x 2 pixels of two bytes are 12 bytes, and two spare bytes make 14. The loop fills the
        // six pixels with 0, 100 and so on up to 500. The test does not free the buffer itself.
        r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(3 * 2 * 2 + 2));
        for (int i = 0; i < 6; ++i) r->rawBuffer[i] = static_cast<std::uint16_t>(100 * i);
        r->keysRead = 1;
        r->xray = 1;
        std::snprintf(r->acquiredName, sizeof r->acquiredName, "01234567.11r");
        std::snprintf(r->imageTimeStamp, sizeof r->imageTimeStamp, "0123456711");
        std::snprintf(r->filePath, sizeof r->filePath, "%s", (root / "roent/zevo.raw").c_str());
        std::snprintf(r->fileName, sizeof r->fileName, "zevo.raw");

        const auto end = transfer::RunArchivingCommand(shell::kFinalArchivingCommand);
        EXPECT_EQ(end, transfer::ArchiveEnd::kStaysOpen) << BoxCodes();
        const std::string stored = root / (std::string(c.folder) + "/01234567.11r");
        ASSERT_TRUE(fs::exists(stored)) << BoxCodes();
        EXPECT_EQ(FileKey(stored, "BEFU"), "ja");
        EXPECT_EQ(FileKey(stored, "ZUORD"), "automatisch");
        EXPECT_FALSE(fs::exists(root / "roent/zevo.raw"));
        EXPECT_FALSE(fs::exists(root / "roent/savedat.ini"));
        EXPECT_EQ(programCloses, 0);
        // The image is closed although the program stays open, which leaves the station free for
        // the next exposure.
        EXPECT_EQ(closed.back(), doc);
        // The first and third rows store to the same path. Without the removal the third could
        // pass on the file of the first.
        fs::remove(stored);
    }
}

// An image the raw archiving refuses is not claimed stored: its closing asks whether to abort
// the exposure, so that the station's raw image is either kept open or given up, never left in
// the inbox of a station that would then stay blocked.
TEST_F(FinalArchiveTest, ARefusedExposureIsClosedAsNotStored) {
    const struct {
        unsigned command;
        int mode;
        const char* code;
    } cases[] = {{shell::kDiagnosisArchivingCommand, 3, "11829"},
                 {shell::kFinalArchivingCommand, 3, "11827"},
                 {shell::kDiagnosisArchivingCommand, 5, "11829"},
                 {shell::kDiagnosisArchivingCommand, 6, "11829"}};
    patient::BindPatientEntryDialog([](ImageRecord*, bool) { return platform::IDOK; });
    // A record flagged as X-ray but without raw pixels makes the storing fail. The code names the
    // command, 11829 for 10008 and 11827 for 10007, and is the same in modes 3, 5 and 6.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " in mode " + std::to_string(c.mode));
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = shell::kSubModeCrStations;
        boxes.Clear();
        closed.clear();
        transfer::ResetArchivingState();
        // Cleared first, so a value left by an earlier exposure cannot count for this one. If it
        // is still 0 after the closing, the image was not claimed as stored.
        document::ImageStoredFlag = 0;
        const std::string raw = root / "roent/zevo.raw";
        kvtest::WriteFileBytes(raw, "raw input");
        auto* doc = new CKolvan32Doc;
        docs.push_back(doc);
        active = doc;
        doc->record.xray = 1;  // no raw pixels: nothing to store
        std::snprintf(doc->record.filePath, sizeof doc->record.filePath, "%s", raw.c_str());
        std::snprintf(doc->record.fileName, sizeof doc->record.fileName, "zevo.raw");
        EXPECT_EQ(transfer::RunArchivingCommand(c.command), transfer::ArchiveEnd::kNothing);
        // The question has no line break, so BoxCodes returns it whole, followed by the code of
        // the refusal.
        EXPECT_EQ(BoxCodes(), std::string("All x-ray marks set? ") + c.code);
        ASSERT_EQ(closed, std::vector<CKolvan32Doc*>{doc});
        EXPECT_EQ(document::ImageStoredFlag, 0);
        EXPECT_TRUE(fs::exists(raw));
        EXPECT_EQ(programCloses, 0);
    }
}

// The walk over the windows archives the second and third image itself and hands the first to
// 10007, so with these recording callbacks the first file stays where it is.
TEST_F(FinalArchiveTest, ArchiveAllSendsTheFirstWindowOnAndArchivesTheOthers) {
    shell::OperatingMode = shell::kModeDiagnosis;
    CKolvan32Doc* second = OpenImage("second.tif");
    CKolvan32Doc* third = OpenImage("third.tif");
    // Opened last, so it is the active document, and it also stands first in the window list.
    CKolvan32Doc* first = OpenImage("first.tif");
    transfer::ArchiveWindow owned;
    owned.owned = true;
    owned.document = second;
    // Five entries, of which three count. The owned window and the one without a document must be
    // passed over, hence three restored windows. The owned one names the second image again, so
    // archiving it as well would show up as a second closing.
    windows = {{first, false, true, nullptr}, owned, {second, false, true, nullptr}, {nullptr, false, false, nullptr},
               {third, false, true, nullptr}};
    int restored = 0;
    transfer::ArchiveHost host;
    // The first window is handed to 10007; the rest are archived by the walk itself.
    host.activeDocument = [this] { return active; };
    // Unlike the fixture's callback, this one leaves the active document as it is, so the first
    // image stays active during the whole walk.
    host.closeDocument = [this](CKolvan32Doc* doc) { closed.push_back(doc); };
    host.sendCommand = [this](unsigned id) { commands.push_back(id); };
    host.childWindows = [this] { return windows; };
    host.restoreWindow = [&restored](const transfer::ArchiveWindow&) { ++restored; };
    host.closeProgram = [this] { ++programCloses; };
    transfer::BindArchiveHost(host);

    transfer::RunArchiveAllCommand();
    EXPECT_EQ(BoxCodes(), "");
    // 10007 is sent for the first window and 10000 after it. The other images cause no command, as
    // the walk archives them directly.
    EXPECT_EQ(commands, (std::vector<unsigned>{shell::kFinalArchivingCommand, 10000}));
    EXPECT_EQ(restored, 3);
    EXPECT_TRUE(fs::exists(first->record.filePath));  // left to 10007
    for (const char* name : {"second.tif", "third.tif"}) {
        EXPECT_TRUE(fs::exists(root / (std::string("server/nurobild/") + name))) << name;
        EXPECT_FALSE(fs::exists(root / (std::string("images/") + name))) << name;
    }
    EXPECT_EQ(closed, (std::vector<CKolvan32Doc*>{second, third}));
    EXPECT_EQ(programCloses, 0);
    // The flag must be down again at the end, or a later single archiving would be taken for part
    // of a walk.
    EXPECT_EQ(transfer::ArchivingAllActive, 0);
}

// A blocked archiving is refused silently, a missing image with 11761 and a compressed one with
// 11830. In each case no command is sent and the server folder stays empty.
TEST_F(FinalArchiveTest, ArchiveAllRefusesWhatItCannotArchive) {
    struct Case {
        const char* name;
        bool blocked;
        bool image;
        bool gzip;
        const char* codes;
    } cases[] = {
        {"blocked", true, true, false, ""},
        {"no image", false, false, false, "11761"},
        {"compressed", false, true, true, "11830"},
    };
    shell::OperatingMode = shell::kModeDiagnosis;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        commands.clear();
        // OpenImage makes its image the active one, so the previous row's has to be dropped for
        // the row without an image.
        active = nullptr;
        transfer::ArchivingBlocked = c.blocked;
        // A dataLength of -1 is what marks the image as compressed; 0 lets the blocked row fail
        // for its block alone.
        if (c.image) OpenImage(std::string(c.name) + ".tif")->record.dataLength = c.gzip ? -1 : 0;
        transfer::RunArchiveAllCommand();
        EXPECT_EQ(BoxCodes(), c.codes);
        EXPECT_TRUE(commands.empty());
        EXPECT_TRUE(fs::is_empty(root / "server/nurobild"));
    }
}

TEST_F(FinalArchiveTest, TheCommandBusCarriesTheThreeCommands) {
    // Emptied first, so the arms found below can only come from the registration under test, and
    // again at the end, because the table is shared with other tests.
    shell::ClearCommandArms();
    transfer::RegisterArchivingCommandArms();
    for (unsigned id : {10007u, 10008u, 10009u}) {
        EXPECT_NE(shell::FindCommandArm(id), nullptr) << id;
    }
    shell::ClearCommandArms();
}

// In mode 15 the archiving waits for an assignment in the practice database; every archiving
// command, whatever its end, uses the assignment up.
TEST_F(FinalArchiveTest, ModeFifteenOffersArchivingOnlyAfterAnAssignment) {
    // An assignment matters in mode 15 alone: the rows for modes 14 and 1 are enabled without one.
    struct Case {
        int mode;
        bool assigned;
        bool enabled;
    } cases[] = {{15, false, false}, {15, true, true}, {14, false, true}, {1, false, true}};
    for (const Case& c : cases) {
        shell::OperatingMode = c.mode;
        patient::AssignmentDone = c.assigned;
        EXPECT_EQ(transfer::ArchivingEnabled(), c.enabled) << c.mode << " " << c.assigned;
    }
    shell::OperatingMode = shell::kModeDiagnosis;
    // With no active image the commands have nothing to archive, which makes this the early end.
    // The assignment must be used up even then, or it would enable the archiving of another
    // patient's image.
    active = nullptr;
    for (int command : {10007, 10008, 10009}) {
        patient::AssignmentDone = true;
        if (command == 10009) transfer::RunArchiveAllCommand();
        else transfer::RunArchivingCommand(static_cast<unsigned>(command));
        EXPECT_FALSE(patient::AssignmentDone) << command;
    }
}

}  // namespace

// An outside program's image (start word "SBFILE") goes to the archive through the series record
// its start prepared, also when the user did not press the grab button first. After the series
// is archived the shown images close as they are: no box calls the archived image unsaved, and
// the original stays in the import folder, which the user empties by hand.
TEST_F(FinalArchiveTest, AnOutsideImageIsArchivedWithOrWithoutAGrabAndItsOriginalStays) {
    shell::OperatingMode = shell::kModeFileSeries;
    // The local variable does not hide the namespace of the same name: before "::" the language
    // looks up namespaces and types only, so shell::pVData and the others still work below.
    capture::LiveVideoShell shell;
    shell.activeDocument = [this] { return active; };
    capture::BindLiveVideoShell(shell);
    transfer::ArchiveHost host;
    host.activeDocument = [this] { return active; };
    host.videoJournal = [](ImageRecord*) { return 0; };
    host.closeProgram = [this] { ++programCloses; };
    host.closeAllImages = [this] {
        // Takes the first document until the table is empty. Remove must follow OnCloseDocument in
        // every pass, since the loop ends through the shrinking count.
        while (shell::OpenDocumentTable.count > 0 && shell::OpenDocumentTable.docs[0]) {
            CKolvan32Doc* doc = shell::OpenDocumentTable.docs[0];
            doc->OnCloseDocument();
            shell::OpenDocumentTable.Remove(doc, false);
            if (active == doc) active = nullptr;
        }
    };
    transfer::BindArchiveHost(host);
    fs::create_directories(root / "import");
    for (const bool grabbed : {false, true}) {
        SCOPED_TRACE(grabbed ? "grabbed first" : "no grab");
        boxes.Clear();
        boxes.Answer({platform::IDYES, platform::IDYES});  // a question of deleting would be answered Yes
        programCloses = 0;
        shell::SeriesImageCount = 0;
        shell::ProgramClosing = 0;
        capture::ResetFileSeriesState();
        CKolvan32Doc* doc = OpenImage("photo.tif", "import");
        // MFC's OnCloseDocument deletes a document whose m_bAutoDelete is set. Here it must
        // survive, because the loop above still uses it after closing and TearDown deletes it.
        doc->m_bAutoDelete = false;
        doc->SetPathName(doc->record.filePath, false);
        ImageRecord& r = doc->record;
        // The grab takes the shown pixels and not the file, so the record needs a display image
        // with matching width, height and depth.
        ASSERT_EQ(imaging::CreateImage(32, 32, 8, &r.displayImage), 0);
        r.width = r.height = 32;
        r.bitsPerPixel = 8;
        shell::OpenDocumentTable.Append(doc, 0);

        kvtest::Record series;
        // Only the path is set; no series file exists yet. The grab creates it in one pass, and in
        // the other the archiving command has to add the shown image itself.
        const std::string seriesPath = root / "video/00000001.26b";
        std::snprintf(series->filePath, sizeof series->filePath, "%s", seriesPath.c_str());
        std::snprintf(series->fileName, sizeof series->fileName, "00000001.26b");
        kv::SuffixSet(series->suffixList, "T-FName", "Muster");
        shell::pVData = series.get();
        if (grabbed) {
            ASSERT_EQ(capture::AddActiveImageToSeries(seriesPath.c_str()), 0);
        }

        const auto end = transfer::RunArchivingCommand(shell::kFinalArchivingCommand);
        EXPECT_EQ(BoxCodes(), "");
        EXPECT_EQ(end, transfer::ArchiveEnd::kCloseProgram);
        const std::string archived = root / "server/nurobild/00000001.26b";
        ASSERT_TRUE(fs::exists(archived));
        EXPECT_EQ(FileKey(archived, "BEFU"), "ja");
        // One page either way: the command adds the image when no grab was made and must not add
        // it again after one.
        EXPECT_EQ(FileKey(archived, "TEIL"), "1");
        EXPECT_TRUE(fs::exists(root / "import/photo.tif"));
        // The table is emptied by the closeAllImages callback alone, so a count of 0 shows that
        // the archiving asked for the closing.
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
        shell::pVData = nullptr;
        // Both passes use the same series name, so the second must not find the first one's file.
        fs::remove(archived);
    }
    // This shell's lambda captures the fixture, and TearDown does not unbind it, so it is done
    // here.
    capture::BindLiveVideoShell({});
    capture::ResetFileSeriesState();
    shell::ProgramClosing = 0;
}
