/*
 * Runs the patient intake without a main frame, on a temporary root folder, and checks what it
 * opens, reports and leaves behind. The fixture hands the intake an IntakeFrame whose callbacks
 * only record: opened paths go to one list, window events to another, and message boxes to a
 * recorder. A test sets the mode, fills the folders, calls RunPatientIntake and then compares
 * these records with the shell and patient globals. Since those globals are shared by the whole
 * process, they are reset both before and after each fixture test.
 */
#include "patient/patient_intake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

// One GDT line with its length field counting the CR LF.
std::string IntakeGdtLine(const std::string& field, const std::string& content) {
    char length[8];
    // The 9 is 3 length digits, 4 field digits and CR LF, so "Meier" gives 5 + 9 = 14, written
    // 014. This holds only for four-digit fields, and content over 990 bytes would need a fourth
    // length digit.
    std::snprintf(length, sizeof length, "%03zu", content.size() + 9);
    return std::string(length) + field + content + "\r\n";
}

// Keeps the callbacks and their records together. The lambdas capture this, so they write to the
// records of the running test.
class PatientIntake : public ::testing::Test {
protected:
    void SetUp() override {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::SetRootFolder(root_.Path());
        shell::OpenDocumentTable.Clear();
        context::ResetPatientContext();
        frame_.openDocument = [this](const char* path) {
            opened_.push_back(path);
            ++shell::OpenDocumentTable.count;  // as the document joins the table
            return true;
        };
        // Both window callbacks and the close request share one event list, so a test can check
        // their order as well as their presence.
        frame_.waitWindow = [this](bool show) { events_.push_back(show ? "wait shown" : "wait closed"); };
        frame_.closeProgram = [this] { events_.push_back("close"); };
        frame_.bringToFront = [this] { events_.push_back("front"); };
    }
    void TearDown() override {
        shell::OpenDocumentTable.Clear();
        shell::SuspendArrangement = 0;
        shell::ProgramClosing = 0;
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::SetRootFolder("");
        context::ResetPatientContext();
        context::ClearArchiveRequestList();
    }
    std::string Folder(const std::string& name) {
        const std::string path = root_ / name;
        std::filesystem::create_directories(path);
        return path;
    }
    void Mode(int mode, int subMode) {
        shell::OperatingMode = mode;
        shell::OperatingSubMode = subMode;
    }
    // Joins the bare file names in opening order, each followed by a space, so an expected string
    // needs a trailing space too.
    std::string Names() {
        std::string names;
        for (const std::string& p : opened_) names += std::filesystem::path(p).filename().string() + " ";
        return names;
    }

    kvtest::TempFolder root_;
    platform::MessageBoxRecorder boxes_;
    patient::IntakeFrame frame_;
    std::vector<std::string> opened_, events_;
};

// With nothing to open, the message depends on both the mode and whether the source folder exists.
// The program stays open in all four cases.
TEST_F(PatientIntake, NoImagesMessagesByMode) {
    struct Case {
        int mode;
        bool folderExists;
        const char* code;
        bool closes;
    } cases[] = {
        {shell::kModeDocumentScanner, true, "11328", false},
        {shell::kModeDocumentScanner, false, "12235", false},
        {shell::kModeFileSeries, true, "11287", false},
        {shell::kModeFileAssignment, false, "12219", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The recorder lives through the whole loop, so without clearing, the second case would
        // count two boxes.
        boxes_.Clear();
        events_.clear();
        Mode(c.mode, 0);
        const std::string ext = root_ / ("import" + std::to_string(c.mode));
        if (c.folderExists) std::filesystem::create_directories(ext);
        std::snprintf(shell::Folders.extPicPath, sizeof shell::Folders.extPicPath, "%s", ext.c_str());
        if (c.mode == shell::kModeDocumentScanner && c.folderExists) Folder("tmp");
        // The first case created tmp under the same root, so it has to go before the case that
        // expects a missing folder.
        if (c.mode == shell::kModeDocumentScanner && !c.folderExists) std::filesystem::remove_all(root_ / "tmp");
        patient::RunPatientIntake(frame_);
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        // Six characters cover the five-digit code and its line break; the wording after them is
        // left unchecked.
        EXPECT_EQ(boxes_.Boxes()[0].text.substr(0, 6), std::string(c.code) + "\n");
        EXPECT_EQ(boxes_.Boxes()[0].caption, "Information");
        EXPECT_TRUE(opened_.empty());
        EXPECT_EQ(shell::ProgramClosing, 0);
    }
}

TEST_F(PatientIntake, GdtPatientWithoutImagesClosesTheProgram) {
    Mode(shell::kModeImageEditing, shell::kSubModeGdtPatient);
    Folder("picin");
    std::filesystem::create_directories(Folder("picin") + "/sub");  // folders are no images
    const std::string gdt = Folder("gdtin") + "/patient.gdt";
    kvtest::WriteFileBytes(gdt, IntakeGdtLine("8000", "6311") + IntakeGdtLine("3101", "Meier"));
    patient::RunPatientIntake(frame_);
    EXPECT_FALSE(std::filesystem::exists(gdt));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "11742\nNo patient data files have been found!");
    // The wait window must be gone before the program is asked to close.
    EXPECT_EQ(events_, (std::vector<std::string>{"wait shown", "wait closed", "close"}));
    EXPECT_EQ(shell::ProgramClosing, 1);
    EXPECT_STREQ(context::PatientContext.surname, "Meier");
}

// Differs from the accepted request in the content of field 8000, 6310 instead of 6311. The
// request is still removed, and the waiting image stays unopened without a message.
TEST_F(PatientIntake, RejectedGdtOpensNothing) {
    Mode(shell::kModeImageEditing, shell::kSubModeGdtPatient);
    kvtest::WriteFileBytes(Folder("picin") + "/00000010.98b", "x");
    const std::string gdt = Folder("gdtin") + "/patient.gdt";
    kvtest::WriteFileBytes(gdt, IntakeGdtLine("8000", "6310"));
    patient::RunPatientIntake(frame_);
    EXPECT_FALSE(std::filesystem::exists(gdt));
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A request cut off while it was written is no patient: nothing is opened or fetched, the
// program stays, and the request is kept for a second try.
TEST_F(PatientIntake, CutGdtRequestOpensNothingAndIsKept) {
    Mode(shell::kModeImageEditing, shell::kSubModeGdtPatient);
    kvtest::WriteFileBytes(Folder("picin") + "/00000010.98b", "x");
    // The last line announces 17 bytes but ends after 10, in the middle of the birth date and
    // without CR LF. The two lines before it are complete, so a valid surname alone must not be
    // enough to go on.
    const std::string cut = IntakeGdtLine("8000", "6311") + IntakeGdtLine("3101", "Meier") + "0173103050";
    kvtest::WriteFileBytes(Folder("gdtin") + "/patient.gdt", cut);
    patient::RunPatientIntake(frame_);
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(shell::ProgramClosing, 0);
    EXPECT_FALSE(std::filesystem::exists(root_ / "gdtin/patient.gdt"));
    // The request moves out of gdtin with its bytes unchanged, including the cut line.
    EXPECT_EQ(kvtest::ReadFileBytes(root_ / "gdtin-failed/patient.gdt"), cut);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "ERROR");
}

TEST_F(PatientIntake, PatientFileUnderControlledOperationEndsSilently) {
    Mode(shell::kModeImageEditing, shell::kSubModeGdtPatient);
    shell::ControlledOperation = 1;
    kvtest::WriteFileBytes(Folder("picin") + "/00000010.98b", "x");
    // The folder exists but holds no request, and even the image in picin does not lead to a
    // message.
    Folder("gdtin");
    patient::RunPatientIntake(frame_);
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(PatientIntake, OpensInTimeOrderAndListsTheFiles) {
    Mode(shell::kModeFileSeries, shell::kSubModeNone);
    const std::string ext = Folder("import");
    std::snprintf(shell::Folders.extPicPath, sizeof shell::Folders.extPicPath, "%s", ext.c_str());
    // The names are written out of order, so the expected sequence cannot come from the order of
    // creation.
    for (const char* name : {"12345678.05b", "00000010.98b", "00000020.05b"}) kvtest::WriteFileBytes(ext + "/" + name, "x");
    std::strcpy(context::PatientContext.surname, "Kept");
    context::SavePatientContext();
    // Overwrites the current patient after saving, so finding "Kept" afterwards proves that the
    // intake restored the saved one.
    std::strcpy(context::PatientContext.surname, "Other");
    patient::RunPatientIntake(frame_);
    EXPECT_EQ(Names(), "00000010.98b 00000020.05b 12345678.05b ");
    ASSERT_EQ(patient::IntakeFileCount, 3);
    EXPECT_EQ(std::string(patient::IntakeFileList[0]), ext + "/00000010.98b");
    EXPECT_STREQ(context::PatientContext.surname, "Kept");  // the saved patient restored
    // No wait window appears in this mode; the frame is only brought to the front.
    EXPECT_EQ(events_, (std::vector<std::string>{"front"}));
    EXPECT_EQ(shell::SuspendArrangement, 0);
}

TEST_F(PatientIntake, AtMost1024FilesOpen) {
    Mode(shell::kModeDocumentScanner, shell::kSubModeNone);
    const std::string tmp = Folder("tmp");
    for (int i = 0; i < 1100; ++i) {
        char name[32];
        // Zero padding makes name order equal number order. Of files 0 to 1099, the first 1024 end
        // with 00001023, and the remaining 76 are left out.
        std::snprintf(name, sizeof name, "%08d.05b", i);
        kvtest::WriteFileBytes(tmp + "/" + name, "x");
    }
    patient::RunPatientIntake(frame_);
    ASSERT_EQ(opened_.size(), 1024u);
    EXPECT_EQ(patient::IntakeFileCount, 1024);
    EXPECT_EQ(std::filesystem::path(opened_.front()).filename(), "00000000.05b");
    EXPECT_EQ(std::filesystem::path(opened_.back()).filename(), "00001023.05b");
}

TEST_F(PatientIntake, FilesTheFrameCannotOpenAreSkipped) {
    Mode(shell::kModeImageEditing, shell::kSubModeGdtPatient);
    const std::string picin = Folder("picin");
    kvtest::WriteFileBytes(picin + "/00000010.98b", "x");
    kvtest::WriteFileBytes(picin + "/00000020.98b", "x");
    // This request has no 8000 line and is still accepted.
    kvtest::WriteFileBytes(Folder("gdtin") + "/p.gdt", IntakeGdtLine("3101", "Meier"));
    // Replaces the callback from SetUp. It records the path before refusing, so opened_ counts
    // attempts, while the document table counts successes.
    frame_.openDocument = [this](const char* path) {
        opened_.push_back(path);
        if (std::strstr(path, "00000010")) return false;
        ++shell::OpenDocumentTable.count;
        return true;
    };
    // A leftover value, so that the final check for 0 shows a real reset and not just an untouched
    // start value.
    patient::IntakeFileCount = 7;
    patient::RunPatientIntake(frame_);
    EXPECT_EQ(opened_.size(), 2u);
    // The refused file takes no slot: the second file moves up to index 0, and an empty string
    // follows the last entry.
    EXPECT_EQ(std::string(patient::IntakeFileList[0]), picin + "/00000020.98b");
    EXPECT_EQ(patient::IntakeFileList[1][0], '\0');
    EXPECT_EQ(patient::IntakeFileCount, 0);  // counted in the file-series modes only
}

TEST(ImageAssignmentPrompt, MessageThenAllocation) {
    platform::MessageBoxRecorder boxes;
    std::vector<std::string> events;
    patient::RunImageAssignmentPrompt([&] {
        // Notes how many boxes exist at the moment of the call; "1 box" proves that the message
        // came before the allocation.
        events.push_back("allocation after " + std::to_string(boxes.Boxes().size()) + " box");
    });
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Assign this image to a patient and examination!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Image assignment");
    EXPECT_EQ(boxes.Boxes()[0].type, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    EXPECT_EQ(events, (std::vector<std::string>{"allocation after 1 box"}));
}

}  // namespace
