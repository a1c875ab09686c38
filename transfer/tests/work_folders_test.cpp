// The folder lists, the collect folder and the emptying of the work folders.
#include "transfer/work_folders.h"

#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "transfer/tests/viewer_cd_fixture.h"

namespace {

using cdtest::Names;
using cdtest::ReadBytes;
using cdtest::WriteBytes;
namespace fs = std::filesystem;

// Runs the transfer work-folder functions against real files and checks the resulting folder
// contents, message codes and message boxes. Each test sets up documents, files or shell globals,
// calls one of the functions, then reads the folders or the recorded calls. The fixture stands in
// for the dialogs: Hooks() returns callbacks that answer from enteredPath, chosen and listOk and
// record into presetPath, listed, opened and the two counters. A test must therefore set the
// answers before it runs the command. The shell and patient globals are shared with the code under
// test, so several tests write them directly.
class WorkFoldersTest : public cdtest::WorkRootTest {
protected:
    void SetUp() override {
        WorkRootTest::SetUp();
        fs::create_directories(Path("collect"));  // as the start-up leaves it
    }
    // Hooks that record what the folder list asks and answer as told.
    transfer::FolderListHooks Hooks() {
        // All callbacks capture the fixture, so a fresh Hooks() for each run keeps adding to the
        // same counters; tests that run several commands compare the totals.
        transfer::FolderListHooks h;
        h.askSearchPath = [this](const std::string& current) {
            presetPath = current;
            return enteredPath;
        };
        h.askPatient = [this] {
            // The prompt is imitated by its effect: the code lands in the global patient context,
            // from where the folder list is expected to take its file filter.
            ++patientAsked;
            std::snprintf(context::PatientContext.shortCode, sizeof context::PatientContext.shortCode, "%s", "MUEMA");
        };
        h.chooseImages = [this](const std::string& filter, const std::string& title, const std::string& folder,
                                std::vector<std::string>* names) {
            // Keeps the arguments of the latest call in the fixed order filter, title, folder,
            // which is why later checks use listed[1] for the title and listed[2] for the folder.
            listed = {filter, title, folder};
            *names = chosen;
            return listOk;
        };
        h.open = [this](const char* path) {
            // Checked inside the callback because the value matters while an image is being
            // opened: arranging must be suspended at that moment, and looking after the run would
            // miss it.
            EXPECT_EQ(shell::SuspendArrangement, 1);
            opened.push_back(path);
        };
        h.arrange = [this] { ++arranged; };
        return h;
    }
    std::string enteredPath, presetPath;
    int patientAsked = 0, arranged = 0;
    std::vector<std::string> listed, chosen, opened;
    bool listOk = true;
};

TEST_F(WorkFoldersTest, ThreeWindowsWithAFourMemberSeriesGiveSixFilesAndARerunOverwrites) {
    Open(Path("pics/a.dcm"), "first");
    // One window with four members beside two windows with one image each: 2 + 4 = 6 files are
    // expected in the collect folder.
    OpenSeries({Path("ser/m1.dcm"), Path("ser/m2.dcm"), Path("ser/m3.dcm"), Path("ser/m4.dcm")});
    Open(Path("pics/b.dcm"), "second");
    transfer::CopyShownImagesToCollect();
    EXPECT_EQ(Names(Path("collect")),
              (std::vector<std::string>{"a.dcm", "b.dcm", "m1.dcm", "m2.dcm", "m3.dcm", "m4.dcm"}));
    // The source changes between the runs. The count staying at 6 shows that no second copy under
    // another name was made, and the new content shows that the old copy was replaced.
    WriteBytes(Path("pics/a.dcm"), "changed");
    transfer::CopyShownImagesToCollect();
    EXPECT_EQ(Names(Path("collect")).size(), 6u);
    EXPECT_EQ(ReadBytes(Path("collect/a.dcm")), "changed");
    // The images are copied, not moved, so the source has to be there after both runs.
    EXPECT_TRUE(fs::exists(Path("pics/a.dcm")));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(WorkFoldersTest, MemberWithoutPathIsReportedAndAFailedCopyLeavesNoTarget) {
    OpenSeries({Path("ser/m1.dcm"), ""});
    Open(Path("pics/missing.dcm"), "x");
    // The file is removed after its window was opened, so the document still carries a path but
    // the copy has nothing to read.
    fs::remove(Path("pics/missing.dcm"));
    transfer::CopyShownImagesToCollect();
    EXPECT_EQ(Names(Path("collect")), std::vector<std::string>{"m1.dcm"});
    const std::vector<std::string> codes = Codes();
    // front() and back() on an empty vector are undefined, so the test stops here if no code was
    // reported. Just the first and the last code are compared; further codes between them would
    // not fail the test.
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), "11221");
    EXPECT_EQ(codes.back(), "11910");
}

TEST_F(WorkFoldersTest, TomographySeriesFilesComeFromTheVideoFolder) {
    shell::OperatingMode = shell::kModeTomography;
    shell::RemoteNodes.ctPrintStack = 1;
    WriteBytes(Path("video/ct1.zqs"), "series");
    // The document has no path of its own. The series is found by the record's file name, which
    // must match the file written to the video folder above.
    CKolvan32Doc* doc = Open("");
    std::snprintf(doc->record.fileName, sizeof doc->record.fileName, "%s", "ct1.zqs");
    Open("")->record.fileName[0] = 0;  // no series file: refused with the step's code
    transfer::CopyShownImagesToCollect();
    EXPECT_EQ(ReadBytes(Path("collect/ct1.zqs")), "series");
    // Exactly one code for two windows: the refused one reports, and the one with a series file is
    // copied without a message.
    EXPECT_EQ(Codes(), std::vector<std::string>{"11128"});
}

TEST_F(WorkFoldersTest, CollectCommandsNeedAFileOutsideViewerOperation) {
    EXPECT_FALSE(transfer::CollectCommandsEnabled());
    fs::create_directories(Path("collect/sub"));
    // A subfolder alone does not count as content; the commands become available with the first
    // regular file.
    EXPECT_FALSE(transfer::CollectCommandsEnabled());
    WriteBytes(Path("collect/x.dcm"), "x");
    EXPECT_TRUE(transfer::CollectCommandsEnabled());
    // The file is still in the folder, so the change back to disabled comes from the viewer mode
    // alone.
    shell::ViewerMode = 1;
    EXPECT_FALSE(transfer::CollectCommandsEnabled());
}

TEST_F(WorkFoldersTest, OpeningTheCollectFolderTakesTheFirst1024Files) {
    // Starting at 10000 keeps all numbers at five digits, up to 11099, so text order and number
    // order agree. 1100 files are 76 more than the limit tested here.
    for (int i = 0; i < 1100; ++i) WriteBytes(Path("collect/" + std::to_string(10000 + i) + ".dcm"), "");
    std::vector<std::string> opened;
    int arranged = 0;
    transfer::OpenCollectFolder([&](const char* p) { opened.push_back(p); }, [&] { ++arranged; });
    // An assertion that ends the test, because opened[1023] below would read past the end of a
    // shorter list.
    ASSERT_EQ(opened.size(), 1024u);
    EXPECT_EQ(arranged, 1);
    // Index 1023 is the 1024th entry, so the shell's own list must be filled up to the limit and
    // in the same order as the calls.
    EXPECT_EQ(std::string(shell::OpenFileList[1023]), opened[1023]);
    // The suspension has to be taken back after the last image, otherwise later windows would stay
    // unarranged.
    EXPECT_EQ(shell::SuspendArrangement, 0);
}

TEST_F(WorkFoldersTest, CollectListAsksNoPatientAndLeavesTheShortCodeEmpty) {
    // A leftover code is planted first, so the empty string checked below proves that the command
    // cleared it rather than that it was empty from the start.
    std::snprintf(context::PatientContext.shortCode, sizeof context::PatientContext.shortCode, "%s", "OLD");
    chosen = {"a.dcm", "b.dcm"};
    transfer::RunFolderList(shell::kListCollectCommand, Hooks());
    EXPECT_EQ(patientAsked, 0);
    EXPECT_STREQ(context::PatientContext.shortCode, "");
    // The empty first element is the filter: the collect folder is listed for all patients.
    EXPECT_EQ(listed, (std::vector<std::string>{"", "Images in the collective file", Path("collect")}));
    EXPECT_EQ(opened, (std::vector<std::string>{Path("collect/a.dcm"), Path("collect/b.dcm")}));
    EXPECT_EQ(arranged, 1);
}

TEST_F(WorkFoldersTest, ListsAskThePatientAndFilterByTheTypedCode) {
    std::snprintf(shell::Folders.unchangedDiagnosisFolder, sizeof shell::Folders.unchangedDiagnosisFolder, "%s",
                  Path("wait").c_str());
    shell::ServerLocation.imageFolder = Path("server/nurobild");
    const struct {
        unsigned id;
        const char* title;
        std::string folder;
    } rows[] = {
        {10012, "Images in diagnosis file list", Path("inbuff")}, {10013, "Images in PICIN", Path("picin")},
        {10014, "Images in PICOUT", Path("picout")},
        {10015, "Images waiting to archive", Path("server/nurobild")},  // "altendab" empty
        {32912, "Images in BUFOUT", Path("bufout")},  {32945, "Images in WAITDIAG", Path("wait")},
    };
    for (const auto& row : rows) {
        // The chooser answers as if it had been cancelled. The arguments are still recorded, while
        // nothing may be opened or arranged, as checked after the loop.
        listOk = false;
        transfer::RunFolderList(row.id, Hooks());
        // The row's command id is added to the failure text, since the same line checks all six
        // rows.
        EXPECT_EQ(listed, (std::vector<std::string>{"MUEMA", row.title, row.folder})) << row.id;
    }
    // Six rows with one prompt each; the counter runs on over the whole loop.
    EXPECT_EQ(patientAsked, 6);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(arranged, 0);
}

TEST_F(WorkFoldersTest, SearchPathIsWrittenWhenItChangesAndCancelListsTheEmptyPath) {
    // Set just in memory, so that presetPath shows the dialog being offered the running value.
    std::snprintf(shell::Folders.picSrcPath, sizeof shell::Folders.picSrcPath, "%s", "/old");
    enteredPath = Path("search");
    transfer::RunFolderList(shell::kListSearchPathCommand, Hooks());
    EXPECT_EQ(presetPath, "/old");
    EXPECT_EQ(listed[1], "Images in search path: " + Path("search"));
    EXPECT_EQ(listed[2], Path("search"));
    char written[260] = {};
    // The default "?" differs from any path used here, so a key that was not written cannot pass
    // for a correct one.
    kv::IniReadString("nuropath", "picsrcpath", "?", written, sizeof written, shell::KolvantoIniPath().c_str());
    EXPECT_EQ(std::string(written), Path("search"));

    enteredPath.clear();  // Cancel in the search path dialog
    transfer::RunFolderList(shell::kListSearchPathCommand, Hooks());
    EXPECT_EQ(listed[2], "");
    EXPECT_STREQ(shell::Folders.picSrcPath, "");
    // The patient is asked in both runs, including the one whose search path was cancelled.
    EXPECT_EQ(patientAsked, 2);
}

TEST_F(WorkFoldersTest, EmptyingAsksAndDeletesOnlyFilesOnYes) {
    // Gives the import command a second folder to empty; its row below therefore lists both
    // "import" and "outside".
    std::snprintf(shell::Folders.extPicPath, sizeof shell::Folders.extPicPath, "%s", Path("outside").c_str());
    const struct {
        unsigned id;
        std::vector<std::string> folders;
        const char* question;
    } cases[] = {
        {32852, {"collect"}, "Do you really want to delete all images in the collective file?"},
        {32866, {"import", "outside"}, "Do you really want to delete all images in the import file?"},
        {32865, {"export"}, "Do you really want to delete all images in the export file?"},
    };
    for (const auto& c : cases) {
        for (const std::string& f : c.folders) {
            WriteBytes(Path(f + "/x.dcm"), "x");
            // The subfolder is the control: it must still be there after the answer Yes, when the
            // file beside it is gone.
            fs::create_directories(Path(f + "/sub"));
        }
        // Boxes of the previous row are dropped, so the count of 1 below covers this row's
        // question alone.
        boxes.Clear();
        // No comes first, while the files still exist. The same files then serve for the Yes run,
        // which needs no new set-up.
        boxes.Answer({platform::IDNO});
        transfer::EmptyWorkFolder(c.id);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.question);
        EXPECT_EQ(boxes.Boxes()[0].caption, "Delete images");
        for (const std::string& f : c.folders) EXPECT_TRUE(fs::exists(Path(f + "/x.dcm"))) << c.id;
        boxes.Answer({platform::IDYES});
        transfer::EmptyWorkFolder(c.id);
        for (const std::string& f : c.folders) EXPECT_EQ(Names(Path(f)), std::vector<std::string>{"sub"}) << c.id;
    }
}

TEST_F(WorkFoldersTest, EmptyingWarnsOfImagesStillOpen) {
    WriteBytes(Path("collect/a.dcm"), "a");
    WriteBytes(Path("collect/b.dcm"), "b");
    // One document lies in the collect folder and one in another folder. Of the two open documents
    // and the two collected files, just a.dcm is both, which gives the "1" in the expected text.
    CKolvan32Doc open, elsewhere;
    std::snprintf(open.record.filePath, sizeof open.record.filePath, "%s", Path("collect/a.dcm").c_str());
    std::snprintf(elsewhere.record.filePath, sizeof elsewhere.record.filePath, "%s", Path("export/c.dcm").c_str());
    shell::OpenDocumentTable.Append(&open, 0);
    shell::OpenDocumentTable.Append(&elsewhere, 0);
    boxes.Answer({platform::IDNO});
    transfer::EmptyWorkFolder(32852);
    // The table was given the addresses of two local documents. It is cleared before the
    // assertion, because a failing ASSERT leaves the function at once and the entries would
    // outlast the objects.
    shell::OpenDocumentTable.Clear();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Do you really want to delete all images in the collective file?\n\n"
                                     "1 of these images are open in a window; their files are deleted too.");
    EXPECT_TRUE(fs::exists(Path("collect/a.dcm")));
}

}  // namespace
