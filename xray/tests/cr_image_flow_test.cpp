// The CR image's way in: the DICOM rewrite from the reader's database, the fetch thread, the
// exposure values, and the registration at a reader through riruzev.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/suffix_block.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/exposure_dicom.h"
#include "dicom/tests/dicom_conformance.h"
#include "platform/find_program.h"
#include "platform/process.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/tests/transfer_peers.h"
#include "xray/reader_registration.h"
#include "xray/tests/cr_database_fixture.h"

namespace {

namespace fs = std::filesystem;
using crtest::CrDatabaseTest;
using rawtest::WriteDicom;

// Loads the file from disk on each call, so a check sees what was saved and not an object in
// memory. Several values come back joined by a backslash, and the bracketed words tell a file that
// cannot be loaded from an element that cannot be found.
std::string Attribute(const std::string& path, const DcmTagKey& tag, bool meta = false) {
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) return "<unreadable>";
    OFString value;
    // Elements of group 0002 live in the meta header, which is an item apart from the dataset, so
    // a search in the dataset would miss them.
    DcmItem* item = meta ? static_cast<DcmItem*>(file.getMetaInfo()) : file.getDataset();
    if (item->findAndGetOFStringArray(tag, value).bad()) return "<none>";
    return value.c_str();
}

// ---- the rewrite from the reader's database ------------------------------------------------

class CrDicomBuildTest : public CrDatabaseTest {
protected:
    // Fills the record with values that differ from those in the file and in the rows. Muster^Max
    // in the result thus points to the record, Alt^Otto to the file left as it was, and another
    // name to the reader's row.
    void SetUp() override {
        CrDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto& r = xray::CrPatientRecord;
        std::snprintf(r.patientName, sizeof r.patientName, "Muster^Max");
        std::snprintf(r.patientCode, sizeof r.patientCode, "PK1");
        std::snprintf(r.bodyPartName, sizeof r.bodyPartName, "CHEST");
        std::snprintf(r.viewPositionName, sizeof r.viewPositionName, "PA");
        std::snprintf(r.studyDate, sizeof r.studyDate, "20040506");
        std::snprintf(r.studyTime, sizeof r.studyTime, "123456.0");
        std::snprintf(r.practiceName, sizeof r.practiceName, "Praxis");
        file_ = root_ + "/tomoin/f1.dcm";
        WriteDicom(file_);
    }
    // The image file as the reader's file arrives: with its study and series.
    void WriteArrivedFile() {
        // Starts from a newly written file, so that a loop over several cases does not find the
        // values of the case before.
        WriteDicom(file_);
        DcmFileFormat arrived;
        // A failed ASSERT leaves only this helper, which is why the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(arrived.loadFile(file_.c_str()).good());
        arrived.getDataset()->putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4.6");
        arrived.getDataset()->putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.4.7");
        ASSERT_TRUE(arrived.saveFile(file_.c_str(), EXS_LittleEndianExplicit).good());
    }
    std::string file_;
};

TEST_F(CrDicomBuildTest, RowValuesWinAndTheRecordFillsTheRest) {
    // The reader's row (its procedure dicomData): a name of its own with umlauts, a date of seven
    // characters, no time, an empty modality and the pixel spacing.
    AddStudy("S1", "M\xDCLLER^J\xD6RG", "2004050", "");
    AddImage("I1", "S1", "f1");
    // The spacing is divided by 1000 on its way into the file: 100 and 150 become 0.100 and 0.150,
    // the row value first. The emptied modality comes out as CR.
    Sql("UPDATE ImageSeries SET Modality = '', CRIRowPixelSpacing = '100', CRIColumnPixelSpacing = '150'");
    // The build finds its row through the image key set here; with neither a key nor a file name
    // it ends with -1, as NoNameOrNoRowEndsTheWork shows.
    std::snprintf(xray::CrImageState.guids[2], sizeof xray::CrImageState.guids[2], "I1");
    ASSERT_EQ(xray::BuildDicomFromCrDatabase(file_.c_str()), 1);
    EXPECT_EQ(Codes(), "");
    EXPECT_EQ(Attribute(file_, DCM_ImagerPixelSpacing), "0.100\\0.150");
    EXPECT_EQ(Attribute(file_, DCM_PatientName), "M\xDCLLER^J\xD6RG");
    EXPECT_EQ(Attribute(file_, DCM_PatientID), "ID1");
    EXPECT_EQ(Attribute(file_, DCM_StudyDate), "20040506");  // seven characters are no date
    EXPECT_EQ(Attribute(file_, DCM_StudyTime), "123456.0");
    EXPECT_EQ(Attribute(file_, DCM_Modality), "CR");
    EXPECT_EQ(Attribute(file_, DCM_Manufacturer), "KODAK");
    EXPECT_EQ(Attribute(file_, DCM_InstitutionName), "Praxis");
    EXPECT_EQ(Attribute(file_, DCM_InstitutionAddress), "<none>");
    EXPECT_EQ(Attribute(file_, DCM_BodyPartExamined), "CHEST");
    EXPECT_EQ(Attribute(file_, DCM_KVP), "55");
    EXPECT_EQ(Attribute(file_, DCM_SOPClassUID), "1.2.840.10008.5.1.4.1.1.1");
    // DICOM wants the class in the meta header to equal the one in the dataset, so both places are
    // read.
    EXPECT_EQ(Attribute(file_, DCM_MediaStorageSOPClassUID, true), "1.2.840.10008.5.1.4.1.1.1");
    EXPECT_FALSE(fs::exists(file_ + ".tmp"));
    // Because the build empties the record, a test that builds more than once has to fill in the
    // record's fields again before each round.
    EXPECT_STREQ(xray::CrPatientRecord.patientName, "");  // emptied after the build
}

// The reader's names and institutions reach the file as the characters they are: Latin-1 where
// that holds every letter of the file's texts, else UTF-8 (Polish, Czech and Greek letters, and
// the \x8A and \x8E of 1252, have no Latin-1 code). The record's texts, 1252, join them.
TEST_F(CrDicomBuildTest, TheFileNamesTheCharacterSetOfItsNames) {
    // The reader's texts and the record's text enter in different encodings, and the last three
    // fields hold the exact outcome, so a text passed on without conversion would fail the
    // comparison.
    struct Case {
        const char* name;               // the reader's, UTF-8
        const char* institution;        // the reader's, UTF-8; empty: the record's practice
        const char* practice;           // the record's, 1252
        const char* charset;            // (0008,0005) written
        const char* writtenName;        // the bytes in the file
        const char* writtenInstitution;
    };
    const char* const polish = "\u0141ukasiewicz^Zo\u00EB";
    const char* const czech = "Dvo\u0159\u00E1k^Ji\u0159\u00ED";
    const char* const greek = "\u03A0\u03B1\u03C0\u03B1\u03B4\u03CC\u03C0\u03BF\u03C5\u03BB\u03BF\u03C2^"
                              "\u0393\u03B9\u03CE\u03C1\u03B3\u03BF\u03C2";
    const char* const silesian = "Szpital \u015Al\u0105ski";
    const char* const athens = "\u039D\u03BF\u03C3\u03BF\u03BA\u03BF\u03BC\u03B5\u03AF\u03BF \u0391\u03B8\u03B7\u03BD\u03CE\u03BD";
    // One character set serves the whole file. In the first case ß and ü have Latin-1 codes, so
    // they are written as DF and FC. In the sixth Müller would fit Latin-1, but the institution's
    // Polish letters turn the name to UTF-8 too. In the last, byte 80 of the practice is the euro
    // sign in 1252, which Latin-1 lacks, and that alone switches the file.
    const Case cases[] = {
        {"Wei\u00DF^J\u00FCrgen", "", "Pr\xE4xis", "ISO_IR 100", "Wei\xDF^J\xFCrgen", "Pr\xE4xis"},
        {"\u0160koda^\u017Daneta", "", "Praxis", "ISO_IR 192", "\u0160koda^\u017Daneta", "Praxis"},
        {polish, silesian, "Praxis", "ISO_IR 192", polish, silesian},
        {czech, "Nemocnice Plze\u0148", "Praxis", "ISO_IR 192", czech, "Nemocnice Plze\u0148"},
        {greek, athens, "Praxis", "ISO_IR 192", greek, athens},
        {"M\u00FCller^J\u00F6rg", silesian, "Praxis", "ISO_IR 192", "M\u00FCller^J\u00F6rg", silesian},
        {"M\u00FCller^J\u00F6rg", "", "Praxis \x80", "ISO_IR 192", "M\u00FCller^J\u00F6rg", "Praxis \u20AC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writtenName);
        // The old rows go first, since each case adds S1 and I1 under the same keys.
        Sql("DELETE FROM ImageSeries");
        Sql("DELETE FROM PatientStudy");
        AddStudy("S1", "A^b");
        // The name is set in a second step as UTF-8, because single-byte text such as other tests
        // hand to AddStudy has no room for Greek or Polish letters.
        SetStudyText("PatientName", c.name);
        // With an empty institution the row's column is left alone, and the practice name of the
        // record is expected in the file instead.
        if (c.institution[0]) SetStudyText("InstitutionName", c.institution);
        AddImage("I1", "S1", "f1");
        std::snprintf(xray::CrImageState.guids[2], sizeof xray::CrImageState.guids[2], "I1");
        // Needed in each round, as the build before has emptied the record.
        std::snprintf(xray::CrPatientRecord.practiceName, sizeof xray::CrPatientRecord.practiceName, "%s", c.practice);
        ASSERT_NO_FATAL_FAILURE(WriteArrivedFile());
        ASSERT_EQ(xray::BuildDicomFromCrDatabase(file_.c_str()), 1);
        EXPECT_EQ(Attribute(file_, DCM_SpecificCharacterSet), c.charset);
        EXPECT_EQ(Attribute(file_, DCM_PatientName), c.writtenName);
        EXPECT_EQ(Attribute(file_, DCM_InstitutionName), c.writtenInstitution);
        // The dump shows the stored bytes between the brackets, so the name and the character set
        // are checked by a second program and not only through Attribute.
        const std::string dump = dicomtest::CheckerOutput("dcmdump", {file_}, root_);
        EXPECT_NE(dump.find(std::string("(0010,0010) PN [") + c.writtenName + "]"), std::string::npos) << dump;
        EXPECT_NE(dump.find(std::string("(0008,0005) CS [") + c.charset + "]"), std::string::npos) << dump;
        dicomtest::ExpectConformantDicom(file_, root_);
    }
}

// Every value goes into the file within its value representation's length, counted in the
// characters of the set written, cut at a character boundary (a UTF-8 letter stays whole; a decimal string keeps its value with fewer digits), and
// the protocol names the cut: the reader's columns as the record's texts. The file stays valid
// for the strictest reader.
TEST_F(CrDicomBuildTest, EveryValueIsCutToItsRepresentationsLength) {
    const std::string seventy(70, 'N');
    std::string greek, greekFitting;  // 70 and 40 letters of two bytes each
    // Each letter takes two bytes in UTF-8, so the 64 letters expected later are the first 128
    // bytes. A cut counted in bytes would keep only 32 letters.
    for (int i = 0; i < 70; ++i) greek += "Ω";
    for (int i = 0; i < 40; ++i) greekFitting += "Ω";
    struct Case {
        const char* what;
        const char* column;  // of PatientStudy; empty: the record's patient name
        std::string value;   // UTF-8
        DcmTagKey tag;
        std::string written;  // as the file's character set has it
        const char* cutLine;  // in the protocol
    };
    // The cut texts keep their beginning: of the 20 characters of the accession number the first
    // 16 remain. The decimal string has 23 characters against a limit of 16 and is shortened to
    // 81, a number of nearly the same value. A null cutLine marks a value that must pass whole.
    const Case cases[] = {
        {"a name of 70 letters", "PatientName", seventy, DCM_PatientName, seventy.substr(0, 64),
         "PatientName cut to 64 characters"},
        {"the record's name of 70 letters", "", seventy, DCM_PatientName, seventy.substr(0, 64),
         "PatientName cut to 64 characters"},
        {"an accession number of 20 characters", "StudyAccessionNumber", "A1234567890123456789", DCM_AccessionNumber,
         "A123456789012345", "AccessionNumber cut to 16 characters"},
        {"a long UTF-8 institution", "InstitutionName", greek, DCM_InstitutionName, greek.substr(0, 128),
         "InstitutionName cut to 64 characters"},
        // The standard counts characters: 40 letters fit, though they are 80 bytes.
        {"a UTF-8 institution within 64 letters", "InstitutionName", greekFitting, DCM_InstitutionName, greekFitting,
         nullptr},
        {"a description that fits", "StudyDescription", "Thorax pa", DCM_StudyDescription, "Thorax pa", nullptr},
        {"a decimal string of 23 characters", "CRIKVP", "81.00000000000000000001", DCM_KVP, "81",
         "KVP cut to 16 characters"},
    };
    // Widens the column so that the string of 23 characters can be stored in full and the
    // shortening happens in the build, not in the database.
    Sql("ALTER TABLE ImageSeries MODIFY CRIKVP VARCHAR(40)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sql("DELETE FROM ImageSeries");
        Sql("DELETE FROM PatientStudy");
        // An empty column name stands for the case of the record's name: the study then gets no
        // name, so the build has to fall back on the record.
        AddStudy("S1", c.column[0] ? "A^b" : "");
        // CRIKVP is a column of ImageSeries, not of PatientStudy. It can only be updated once
        // AddImage has made the row, hence the separate branch further down.
        const bool imageColumn = std::string(c.column) == "CRIKVP";
        if (c.column[0] && !imageColumn) SetStudyText(c.column, c.value);
        if (!c.column[0])
            std::snprintf(xray::CrPatientRecord.patientName, sizeof xray::CrPatientRecord.patientName, "%s", c.value.c_str());
        AddImage("I1", "S1", "f1");
        if (imageColumn) Sql("UPDATE ImageSeries SET CRIKVP = ?", {c.value});
        std::snprintf(xray::CrImageState.guids[2], sizeof xray::CrImageState.guids[2], "I1");
        ASSERT_NO_FATAL_FAILURE(WriteArrivedFile());
        // Empties the protocol so that a line about a cut in an earlier case cannot satisfy or
        // spoil the checks of this one.
        kvtest::WriteFileBytes(root_ + "/proto/kolvanto.pro", "");
        ASSERT_EQ(xray::BuildDicomFromCrDatabase(file_.c_str()), 1);
        EXPECT_EQ(Attribute(file_, c.tag), c.written);
        const std::string protocol = Protocol();
        if (c.cutLine) {
            EXPECT_NE(protocol.find(std::string("CR DICOM: ") + c.cutLine), std::string::npos) << protocol;
        } else {
            // Searches for the general wording and not for one attribute, so a cut of some other
            // value in the same file would fail the case as well.
            EXPECT_EQ(protocol.find(" cut to "), std::string::npos) << protocol;
        }
        dicomtest::ExpectConformantDicom(file_, root_);
    }
}

// A missing connection does not fail the build: it returns 1 and writes what the record holds. The
// pixel spacing has no source in the record, so that element stays out of the file.
TEST_F(CrDicomBuildTest, WithoutConnectionTheRecordIsWritten) {
    Login(1, "nosuchsource");
    ASSERT_EQ(xray::BuildDicomFromCrDatabase(file_.c_str()), 1);
    // The clean-up after the build finds no connection either.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"No Database Connection (File)!", "No Database Connection (Clear)!"}));
    EXPECT_EQ(Attribute(file_, DCM_PatientName), "Muster^Max");
    EXPECT_EQ(Attribute(file_, DCM_ViewPosition), "PA");
    EXPECT_EQ(Attribute(file_, DCM_ImagerPixelSpacing), "<none>");
}

// The row found by file name belongs to Other^One while the record says Muster^Max. Five calls
// answer -10, which asks for another try, and the sixth answers -1. The file still names Alt^Otto
// at the end, so neither the row's nor the record's name was written.
TEST_F(CrDicomBuildTest, MismatchTriesAgainFiveRoundsThenGivesUp) {
    shell::CrDatabaseLogin.databaseType = 3;
    std::snprintf(xray::CrImageState.imageFileName, sizeof xray::CrImageState.imageFileName, "f1");
    AddStudy("S1", "Other^One");
    AddImage("I1", "S1", "f1");
    std::vector<int> results;
    // Six rounds are just enough to see the five retries and the final answer; any result other
    // than -10 ends the loop early and shows up in the list.
    for (int round = 0; round < 6; ++round) {
        const int r = xray::BuildDicomFromCrDatabase(file_.c_str());
        results.push_back(r);
        if (r != -10) break;
        ++xray::CrImageState.retryCount;  // the arrival command counts the round as well
    }
    EXPECT_EQ(results, (std::vector<int>{-10, -10, -10, -10, -10, -1}));
    EXPECT_EQ(Attribute(file_, DCM_PatientName), "Alt^Otto");
}

// The record's 1252 name and the reader's name are the same letters: the image is the patient's.
TEST_F(CrDicomBuildTest, ARowOfTheRecordsPatientIsTakenByName) {
    shell::CrDatabaseLogin.databaseType = 3;
    std::snprintf(xray::CrImageState.imageFileName, sizeof xray::CrImageState.imageFileName, "f1");
    std::snprintf(xray::CrPatientRecord.patientName, sizeof xray::CrPatientRecord.patientName, "M\xFCller^J\xF6rg");
    // ID1 is the patient ID that AddStudy gives its row, so here the code agrees with the row as
    // well as the name.
    std::snprintf(xray::CrPatientRecord.patientCode, sizeof xray::CrPatientRecord.patientCode, "ID1");
    AddStudy("S1", "M\xFCller^J\xF6rg");
    AddImage("I1", "S1", "f1");
    ASSERT_EQ(xray::BuildDicomFromCrDatabase(file_.c_str()), 1);
    EXPECT_EQ(Attribute(file_, DCM_PatientName), "M\xFCller^J\xF6rg");
}

// The first call has neither an image key nor a file name to search by. The second has a key, but
// the image's study was not added, so the lookup yields no record. Both end with -1, each with its
// own message, in the order of the calls.
TEST_F(CrDicomBuildTest, NoNameOrNoRowEndsTheWork) {
    EXPECT_EQ(xray::BuildDicomFromCrDatabase(file_.c_str()), -1);
    std::snprintf(xray::CrImageState.guids[0], sizeof xray::CrImageState.guids[0], "I1");
    AddImage("I1", "S1", "f1");  // its study is gone: the reader has no row for the file
    EXPECT_EQ(xray::BuildDicomFromCrDatabase(file_.c_str()), -1);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Empty Filename / No Data base correlation!",
                                                    "Can not open record for filename!"}));
}

TEST_F(CrDicomBuildTest, AFileThatNeverLoadsEndsWithTheEmergencyHint) {
    kvtest::WriteFileBytes(file_, "no DICOM here");
    Login(1, "nosuchsource");
    EXPECT_EQ(xray::BuildDicomFromCrDatabase(file_.c_str()), -1);
    // Only the message for the file lookup appears, not the one for the clean-up that
    // WithoutConnectionTheRecordIsWritten sees, so the work ends before that step. The code that
    // follows reports the file that could not be loaded.
    EXPECT_EQ(Codes(), "No Database Connection (File)! 11325");
    EXPECT_EQ(kvtest::ReadFileBytes(file_), "no DICOM here");
}

// ---- the fetch thread ----------------------------------------------------------------------

std::atomic<int> SentArrivals{0};
// Stands in for the frame and counts only the arrival command. The counter is atomic because the
// fetch thread may send while the test reads it.
void RecordSend(unsigned id, platform::LPARAM) {
    if (id == shell::kCrImageArrivedCommand) ++SentArrivals;
}

// Runs the real fetch thread against the temporary folders. The tests steer it through the flags
// in CrFetchState and watch it through SentArrivals.
class CrFetchTest : public CrDatabaseTest {
protected:
    void SetUp() override {
        CrDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SentArrivals = 0;
        shell::FrameCommandSink sink;
        sink.send = &RecordSend;
        // The sink has to be bound before a test arms the fetch, otherwise a report would not
        // reach the counter.
        shell::BindFrameCommandSink(sink);
        xray::CrFetchState.dialogActive = 0;
        xray::CrFetchState.assignmentPending = 0;
        xray::CrFetchState.nonAllotted = 0;
    }
    void TearDown() override {
        if (!IsSkipped()) {
            // The thread is stopped first, because it still uses the sink and the folders that the
            // next steps take away. After a skipped set-up there was no sink bound and no thread
            // armed, so the whole block is passed over.
            EXPECT_TRUE(xray::StopCrDatabaseFetch());
            shell::BindFrameCommandSink({});
            xray::CrFetchState.dialogActive = 0;
        }
        CrDatabaseTest::TearDown();
    }
    // Waits on the wall clock, bounded, for the thread.
    static bool Until(const std::function<bool()>& done) {
        // At most 3000 waits of 5 ms, about 15 seconds. The standard sleep is used so that waiting
        // here does not raise platform::SleepCount, by which the tests follow the thread's passes.
        for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Asks once more after the loop, so a condition that came true during the last wait still
        // counts.
        return done();
    }
};

TEST_F(CrFetchTest, DialogActiveHoldsTheReportBack) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeWorklist;
    xray::CrFetchState.dialogActive = 1;
    WriteDicom(root_ + "/tomoin/a.dcm");
    // A file that is no DICOM image lies beside a.dcm; the single report and the path checked
    // below must be those of a.dcm.
    kvtest::WriteFileBytes(root_ + "/tomoin/note.txt", "text");
    ASSERT_TRUE(xray::ArmCrDatabaseFetch());
    EXPECT_FALSE(xray::ArmCrDatabaseFetch());  // one fetch thread at a time
    const auto passes = platform::SleepCount();
    // Twenty more sleeps show that the thread kept turning with the file in place. The zero
    // arrivals checked next therefore mean that the report was held back, not that the thread had
    // yet to look.
    ASSERT_TRUE(Until([&] { return platform::SleepCount() > passes + 20; }));
    EXPECT_EQ(SentArrivals.load(), 0);
    xray::CrFetchState.dialogActive = 0;
    ASSERT_TRUE(Until([] { return SentArrivals.load() == 1; }));
    EXPECT_EQ(xray::CrFetchedPath(), root_ + "/tomoin/a.dcm");
    // The thread ends by itself after its one report; the test has not called for a stop at this
    // point.
    EXPECT_EQ(xray::CrFetchState.running.load(), 0);
}

TEST_F(CrFetchTest, DatabasePassCopiesOnlyACompleteFile) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    shell::CrDatabaseLogin.databaseType = 3;
    // Marks an assignment as waiting for its image; the flag must be back at 0 once the file has
    // been fetched.
    xray::CrFetchState.assignmentPending = 1;
    AddStudy("S1", "A^b");
    AddImage("I1", "S1", "f1");
    std::snprintf(xray::CrImageState.guids[0], sizeof xray::CrImageState.guids[0], "I1");
    // The second argument is the file's length in bytes. 1000 is below the minimum, and the
    // 1024000 written later is enough, so the same file is first passed over and then copied.
    WriteProcessed("f1", 1000);
    ASSERT_TRUE(xray::ArmCrDatabaseFetch());
    const auto passes = platform::SleepCount();
    ASSERT_TRUE(Until([&] { return platform::SleepCount() > passes + 30; }));
    EXPECT_FALSE(fs::exists(root_ + "/tomoin/f1.dcm"));  // still below the minimum length
    EXPECT_EQ(SentArrivals.load(), 0);
    WriteProcessed("f1", 1024000);
    ASSERT_TRUE(Until([] { return SentArrivals.load() == 1; }));
    // The length is compared in full, so a copy taken while only part of the file was there would
    // be noticed.
    EXPECT_EQ(fs::file_size(root_ + "/tomoin/f1.dcm"), 1024000u);
    EXPECT_EQ(xray::CrFetchedPath(), root_ + "/tomoin/f1.dcm");
    // The fetch also leaves its mark in the reader's table: the status of the image's row is
    // changed in the same pass.
    EXPECT_EQ(Column("SELECT DestinationStatus FROM ImageSeries"), std::vector<std::string>{"10606"});
    EXPECT_EQ(xray::CrFetchState.assignmentPending.load(), 0);
}

// ---- exposure values -----------------------------------------------------------------------

// The cases without the reader's database.
class CrFileTest : public rawtest::RawFileTest {
protected:
    void TearDown() override {
        // One test switches the clock to real time. Setting the scale back here keeps that from
        // slowing the tests that follow, even when the test fails halfway.
        platform::SetTimeScale(0);
        RawFileTest::TearDown();
    }
};

TEST_F(CrFileTest, ExposureValuesAreWrittenIntoTheFile) {
    const std::string file = root_ + "/exp.dcm";
    struct Case {
        // DICOM keeps the dose area product in dGy·cm². 12.5 cGy·cm² is therefore 1.250, 12.5
        // Gy·cm² is 125.000, and 12.5 Gy·m² is 1250000.000, as a square metre has 10000 cm².
        // Without a unit the number is written as it stands. Byte B2 is the raised 2 in 1252.
        const char *dap, *unit, *expected;
    } cases[] = {{"12.5", "cGycm\xB2", "1.250"}, {"12.5", "Gycm\xB2", "125.000"}, {"12.5", "Gym\xB2", "1250000.000"},
                 {"12.5", "", "12.500"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // Each unit starts from a new file, so a product written for the unit before cannot pass
        // for this one.
        WriteDicom(file);
        kvtest::Record r;
        r->xray = r->rawXray = 1;
        kv::SuffixSet(r->suffixList, "KV_1", "70");
        kv::SuffixSet(r->suffixList, "MAS1", "2.5");
        kv::SuffixSet(r->suffixList, "DAP1", c.dap);
        kv::SuffixSet(r->suffixList, "DAPUNIT", c.unit);
        kv::SuffixSet(r->suffixList, "PCM1", "20");
        ASSERT_EQ(dicom::WriteExposureToDicom(r.get(), file.c_str()), 1);
        EXPECT_EQ(Attribute(file, DCM_KVP), "70");
        // Exposure is an integer string in DICOM, so 2.5 mAs loses its fraction there.
        // ExposureInuAs carries the full value as 2500 µAs.
        EXPECT_EQ(Attribute(file, DCM_Exposure), "2");
        EXPECT_EQ(Attribute(file, DCM_ExposureInuAs), "2500");
        EXPECT_EQ(Attribute(file, DCM_ImageAndFluoroscopyAreaDoseProduct), c.expected);
        // The thickness comes in centimetres and DICOM wants millimetres, so 20 becomes 200.000.
        EXPECT_EQ(Attribute(file, DCM_BodyPartThickness), "200.000");
        // The patient's name from the original file must survive, as only the exposure attributes
        // are to change.
        EXPECT_EQ(Attribute(file, DCM_PatientName), "Alt^Otto");
    }
    // Without keys the file is saved again unchanged; a record from elsewhere is left alone.
    WriteDicom(file);
    kvtest::Record bare;
    bare->xray = bare->rawXray = 1;
    EXPECT_EQ(dicom::WriteExposureToDicom(bare.get(), file.c_str()), 1);
    EXPECT_EQ(Attribute(file, DCM_KVP), "55");
    // With rawXray at 0 the call answers 0 instead of 1, although xray is still set: one flag
    // alone is not enough.
    bare->rawXray = 0;
    EXPECT_EQ(dicom::WriteExposureToDicom(bare.get(), file.c_str()), 0);
}

// ---- registration at the reader -------------------------------------------------------------

TEST(CrReaderRegistration, RegistrationFileBytes) {
    // The input bytes 81, 94 and 84 are ü, ö and ä in the DOS code pages and are spelled out as
    // ue, oe and ae, which keeps the text plain ASCII. The first name is passed before the
    // surname, but NAME puts the surname first. The three date parts are joined to 19500102, and
    // woman gives F.
    EXPECT_EQ(xray::RegistrationFileText("J\x81rgen", "M\x94ller", "PK1", "1950", "01", "02", "woman", "Hand \x84", "ACC1",
                                         "ACC1", 42),
              "[[KOLVANTO]]\n[PATIENT]\nNAME=Moeller^Juergen\nPATIENTID=PK1\nBIRTHDATE=19500102\nSEX=F\n"
              "COMMENTS=Hand ae\n[STUDY]\nACCESSIONNUMBER=ACC1\nSTUDYID=ACC1\nEXAMINATION=42\n");
    // Upper case is accepted too, as S shows; an empty or unknown word falls to O instead of
    // failing.
    for (const auto& [sex, letter] : std::vector<std::pair<const char*, char>>{{"w", 'F'}, {"S", 'M'}, {"", 'O'}, {"x", 'O'}})
        EXPECT_EQ(xray::CrSexLetter(sex), letter) << sex;
}

TEST_F(CrFileTest, RiruzevReportsWhetherTheReaderAnswered) {
    // storescp, the receiver of DCMTK, plays the reader in this test, so without it there is
    // nothing to register at.
    if (platform::FindProgram("", "storescp").empty()) GTEST_SKIP() << "storescp is not installed";
    const std::string install = kvtest::InstallFolder();
    if (platform::FindProgram(install, "riruzev").empty()) GTEST_SKIP() << "riruzev is not installed";
    // The tool's bound follows the program's clock: real time here, the tool needs a moment.
    platform::SetTimeScale(1);
    // The registration file goes into the program folder: a private copy of the tool.
    fs::create_directories(root_ + "/wlist");
    fs::copy_file(install + "/riruzev", root_ + "/riruzev");
    platform::SetProgramFolder(root_);
    transfer_test::Peer reader;
    // Both runs make the very same call, so the different results can only come from whether
    // somebody listens at the port.
    auto run = [&] {
        return xray::RegisterPatientAtReader("KOLV", "READER", "127.0.0.1", static_cast<unsigned short>(reader.port),
                                             "Max", "Muster", "PK1", "1950", "01", "02", "m", "", "ACC", "ACC", 3);
    };
    EXPECT_EQ(run(), 0);  // nobody listens
    EXPECT_EQ(Codes(), "11256");
    // The registration file is there although the run failed, so its presence says nothing about
    // whether the reader answered.
    EXPECT_TRUE(fs::exists(root_ + "/wlist/patdat.cfg"));
    // storescp expects its output folder to exist when it starts.
    fs::create_directories(root_ + "/received");
    ASSERT_TRUE(reader.Start({"storescp", "-aet", "READER", "-od", root_ + "/received", std::to_string(reader.port)}));
    // Removes the message of the failed run, so that the empty Codes() below speaks for the second
    // run alone.
    boxes_.Clear();
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(Codes(), "");
}

}  // namespace
