// The practice database through the converter stand-in: the assignment of an image (33015) and
// the archived images of a patient (32997).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/suffix_block.h"
#include "context/patient_context.h"
#include "document/kolvan32_doc.h"
#include "patient/image_assignment.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace practice_database_test {

namespace fs = std::filesystem;

// The buffer starts zeroed, so a key for which nothing is written comes back as an empty string.
// The tests use this to state that a key is absent or empty.
std::string Key(const ImageRecord& r, const char* key) {
    char value[256] = {};
    kv::SuffixGet(r.suffixList, key, value, sizeof value);
    return value;
}

class PracticeDatabaseTest : public ::testing::Test {
protected:
    // The start state and startup settings are reset before the mode and program name are set, so
    // no reset can undo them. Program folder and root folder both point at the test's own
    // temporary folder: the converter copied there, its replies, its log and the ini files of one
    // test stay out of the next.
    void SetUp() override {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        platform::SetProgramFolder(root.Path());
        shell::SetRootFolder(root.Path());
        fs::copy_file(kvtest::InstallFolder() + "/gdtzq2", root / "gdtzq2");
        shell::OperatingMode = shell::kModeDocumentScanner;
        std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
        context::ResetPatientContext();
        patient::AssignmentDone = false;
        // A handle value of 1 makes the record look as if it held an image, though none was
        // created. TearDown sets it back to 0 while the document still exists.
        image.record.displayImage = 1;
        std::snprintf(image.record.surname, sizeof image.record.surname, "%s", "Unbekannt");
        kv::SuffixSet(image.record.suffixList, "AUFN", "Thorax");
        document::InitImageRecord(&series);
        // The global points at a member of the fixture, so it must not outlive the test. TearDown
        // clears it before the series is released.
        shell::pVData = &series;
        kv::SuffixSet(series.suffixList, "AUFN", "Thorax");
    }
    // The fixture's members are destroyed after this returns, so the globals that refer to them
    // are cleared here first.
    void TearDown() override {
        image.record.displayImage = 0;
        shell::pVData = nullptr;
        document::ReleaseImageRecord(&series);
        context::ResetPatientContext();
        patient::AssignmentDone = false;
        shell::OpenDocumentTable.Clear();
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::SetRootFolder("");
        platform::SetProgramFolder("");
        // Undoes the scale that the hung converter test raises, so that no later test runs with
        // it.
        platform::SetTimeScale(0);
    }
    // The practice record the user would choose in the converter.
    void Choose(const std::string& lines) { kvtest::WriteFileBytes(root / "gdtzq2_patient.ini", "[PATDAT]\n" + lines); }
    std::string Log() { return kvtest::ReadFileBytes(root / "proto/gdtzq2.log"); }

    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
    CKolvan32Doc image;
    ImageRecord series;
};

TEST_F(PracticeDatabaseTest, AssignmentTakesTheChosenPatientIntoContextAndSeries) {
    // The byte 0x81 in the surname is expected back unchanged in the context and the series, so
    // the reply's text must pass through without a code-page conversion.
    Choose("KURZ=MUEMAX9002\nNACHNAME=M\x81ller\nVORNAME=Max\nGEBURTSDATUM=01.02.1990\nKIS-ID=K77\n");
    ASSERT_TRUE(patient::AssignImageInDatabase(&image.record));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Log(), "[0] [0] [650] [550] [-z] [-D] [" + root.Path() + "]\n");
    // The request named the image's patient; the reply is gone once taken.
    EXPECT_NE(kvtest::ReadFileBytes(root / "ini/patdat.ini").find("NACHNAME=Unbekannt"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "ini/auftrag.ini"));
    EXPECT_TRUE(patient::AssignmentDone);
    EXPECT_STREQ(context::PatientContext.shortCode, "MUEMAX9002");
    EXPECT_STREQ(context::SavedPatientContext.surname, "M\x81ller");
    EXPECT_STREQ(series.surname, "M\x81ller");
    // The year is cut out of the reply's full date: 01.02.1990 gives 1990.
    EXPECT_STREQ(series.birthYear, "1990");
    EXPECT_EQ(Key(series, "PKZL"), "MUEMAX9002");
    EXPECT_EQ(Key(series, "KIS-ID"), "K77");
    EXPECT_EQ(Key(series, "ZUORD"), "automatisch");
    // SetUp stored "Thorax" here. The exposure belonged to the former assignment and must be gone
    // after the new one.
    EXPECT_EQ(Key(series, "AUFN"), "");
    EXPECT_EQ(series.xray, 0);
}

TEST_F(PracticeDatabaseTest, CommandStampsEveryImageTheIntakeReopens) {
    Choose("KURZ=MUEMAX9002\nNACHNAME=Mueller\nVORNAME=Max\n");
    CKolvan32Doc first, second;
    kv::SuffixSet(first.record.suffixList, "AUFN", "Hand");
    int reopened = 0;
    // The callback plays the intake: it fills the table of open documents while the command runs.
    // The stamps checked below can reach the two documents through that table alone, so the
    // command has to stamp after the callback has returned.
    patient::OnAssignImageInDatabase(&image, [&] {
        ++reopened;
        shell::OpenDocumentTable.Append(&first, 0);
        shell::OpenDocumentTable.Append(&second, 0);
    });
    EXPECT_EQ(reopened, 1);
    // The first document starts with an exposure and the second without one; both must end with
    // the same stamps and an empty exposure.
    for (CKolvan32Doc* doc : {&first, &second}) {
        EXPECT_STREQ(doc->record.surname, "Mueller");
        EXPECT_EQ(Key(doc->record, "PKZL"), "MUEMAX9002");
        EXPECT_EQ(Key(doc->record, "ZUORD"), "automatisch");
        EXPECT_EQ(Key(doc->record, "BEFU"), "nein");
        EXPECT_EQ(Key(doc->record, "AUFN"), "");
    }
    // The table was given the addresses of two local documents. They are destroyed at the end of
    // this body, before TearDown runs, so the table has to be emptied here.
    shell::OpenDocumentTable.Clear();
}

// A converter that leaves no reply, or a reply that names no patient, changes nothing: the
// reader's test patient must never land on real images.
TEST_F(PracticeDatabaseTest, NoUsableReplyChangesNothing) {
    // The three cases are no reply file at all, a reply without the short code, and a reply
    // without the surname. A reply needs both values to be taken.
    for (const char* reply : {"", "NACHNAME=Mueller\nVORNAME=Max\n", "KURZ=MUEMAX9002\nVORNAME=Max\n"}) {
        SCOPED_TRACE(reply);
        // Removes what the previous pass left, so that the empty case really runs without a reply.
        fs::remove(root / "gdtzq2_patient.ini");
        if (*reply) Choose(reply);
        boxes.Clear();
        // A known earlier patient is put in place so that the check below can tell an untouched
        // context from a cleared one.
        std::snprintf(context::PatientContext.shortCode, sizeof context::PatientContext.shortCode, "%s", "ALT");
        EXPECT_FALSE(patient::AssignImageInDatabase(&image.record));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "11005\nNo other image assignment was made!");
        EXPECT_FALSE(patient::AssignmentDone);
        EXPECT_STREQ(context::PatientContext.shortCode, "ALT");
        EXPECT_EQ(Key(series, "AUFN"), "Thorax");
        EXPECT_EQ(Key(series, "ZUORD"), "");
    }
}

TEST_F(PracticeDatabaseTest, NothingOutsideTheFileSeriesModesOrWithoutTheConverter) {
    // A wrong mode or a missing converter is refused silently, unlike a missing reply, which shows
    // message 11005. The mode is changed first with the converter present, then the converter is
    // removed in an allowed mode, so each condition is tested by itself.
    shell::OperatingMode = shell::kModeImageEditing;
    EXPECT_FALSE(patient::AssignImageInDatabase(&image.record));
    EXPECT_FALSE(patient::AssignImageInDatabaseEnabled(&image));
    shell::OperatingMode = shell::kModeFileAssignment;
    EXPECT_TRUE(patient::AssignImageInDatabaseEnabled(&image));
    fs::remove(root / "gdtzq2");
    EXPECT_FALSE(patient::AssignImageInDatabaseEnabled(&image));
    EXPECT_FALSE(patient::AssignImageInDatabase(&image.record));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(fs::exists(root / "proto/gdtzq2.log"));
}

// A converter that never ends is ended at its bound and the assignment fails.
TEST_F(PracticeDatabaseTest, HungConverterIsEndedAtItsBound) {
    fs::remove(root / "gdtzq2");
    // With exec the sleep takes the place of the shell, so ending the started process ends the
    // sleep too and leaves no child behind.
    kvtest::WriteFileBytes(root / "gdtzq2", "#!/bin/sh\nexec sleep 600\n");
    // A file written as plain bytes is not executable, and the converter could not be started
    // without this.
    fs::permissions(root / "gdtzq2", fs::perms::owner_all);
    platform::SetTimeScale(1000000);
    platform::ResetSleepCount();
    EXPECT_FALSE(patient::AssignImageInDatabase(&image.record));
    // One pause per poll up to the bound (the ending of the process pauses a few times more).
    const auto polls = static_cast<std::uint64_t>(patient::kConverterBoundMs / patient::kConverterPollMs);
    // The pauses are counted instead of the time being measured. The lower limit shows that the
    // whole bound was waited out, the upper one that polling stopped there.
    EXPECT_GE(platform::SleepCount(), polls);
    EXPECT_LT(platform::SleepCount(), polls + 50);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "11005\nNo other image assignment was made!");
}

TEST_F(PracticeDatabaseTest, ArchivedImagesPassThePatientCodeAsOneArgument) {
    shell::OperatingMode = shell::kModeImageEditing;
    // The code holds an apostrophe, double quotes and blanks. Were it pasted into a command line,
    // it would be split or lose its quotes; the log must show it whole in one pair of brackets.
    const std::string code = "O'NEIL \"X\" 1";
    kv::SuffixSet(image.record.suffixList, "PKZL", code.c_str());
    image.record.keysRead = 1;
    EXPECT_TRUE(patient::ArchivedImagesInDatabaseEnabled(&image));
    // The root folder is passed with -D when the client switch is 1 and left out when it is 0, so
    // the two starts log different lines.
    for (int client : {0, 1}) {
        shell::ClientSwitch = client;
        patient::OnArchivedImagesInDatabase(&image, nullptr, nullptr);
    }
    EXPECT_EQ(Log(), "[0] [0] [650] [550] [" + code + "]\n[0] [0] [650] [550] [" + code + "] [-D] [" + root.Path() + "]\n");
    // The stand-in had no archive request to give.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "11741\nNo image data file has been found!");
    shell::ClientSwitch = 0;
}

TEST_F(PracticeDatabaseTest, ArchivedImagesWithoutPatientCodeWarnAndGoOn) {
    shell::OperatingMode = shell::kModeDiagnosis;
    // The archive request names a patient, while the image itself has no code. This tells apart
    // what comes from the image and what comes from the request.
    kvtest::WriteFileBytes(root / "gdtzq2_archive.ini", "[PATDAT]\nKURZ=MUEMAX9002\nNACHNAME=Mueller\n");
    patient::OnArchivedImagesInDatabase(&image, nullptr, nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "12178\nPatient ID is missing !\n\n CHECK !!!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "KOLVANTO");
    // The request was read; "picin" holds nothing then.
    EXPECT_EQ(boxes.Boxes()[1].text.substr(0, 4), "1174");
    EXPECT_STREQ(context::PatientContext.shortCode, "MUEMAX9002");
    // The missing code still takes its place as an empty argument, and the converter is started
    // after the warning.
    EXPECT_EQ(Log(), "[0] [0] [650] [550] []\n");
}

// A code the converter would read as one of its options is refused like a missing one, and the
// converter is not started with it.
TEST_F(PracticeDatabaseTest, ArchivedImagesRefuseACodeThatReadsAsAnOption) {
    shell::OperatingMode = shell::kModeDiagnosis;
    // One short option, one long option and one with its value attached.
    for (const char* code : {"-z", "--help", "-D/tmp"}) {
        SCOPED_TRACE(code);
        boxes.Clear();
        kv::SuffixSet(image.record.suffixList, "PKZL", code);
        // A request lies ready in each pass, so the empty short code below shows that it was not
        // read, not that there was none.
        kvtest::WriteFileBytes(root / "gdtzq2_archive.ini", "[PATDAT]\nKURZ=MUEMAX9002\n");
        patient::OnArchivedImagesInDatabase(&image, nullptr, nullptr);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "12178\nPatient ID is missing !\n\n CHECK !!!");
        EXPECT_FALSE(fs::exists(root / "proto/gdtzq2.log"));
        EXPECT_STREQ(context::PatientContext.shortCode, "");
    }
}

}  // namespace practice_database_test
