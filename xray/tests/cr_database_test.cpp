#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "context/tests/patient_fixture.h"
#include "platform/codepage.h"
#include "platform/whole_file.h"
#include "shell/start_word.h"
#include "shell/startup_services.h"
#include "xray/cr_database.h"
#include "xray/cr_manual_transfer.h"
#include "xray/tests/cr_database_fixture.h"

namespace {

namespace fs = std::filesystem;
using crtest::CrDatabaseTest;
using crtest::CrCallsOf;

// ---- connection text and parameter layouts ---------------------------------------------------

struct Layout {
    int count;
    std::vector<int> outputs;  // 1-based positions of the output parameters
    SQLSMALLINT direction;
};

std::vector<int> Outputs(const std::vector<xray::CrBoundParameter>& p) {
    std::vector<int> out;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i].direction != SQL_PARAM_INPUT) out.push_back(static_cast<int>(i + 1));
    return out;
}

int Markers(const char* text) {
    int n = 0;
    for (const char* c = text; *c; ++c) n += *c == '?';
    return n;
}

TEST(CrProcedureCalls, NewPatientAndNewImageBindTheLayoutOfTheirType) {
    const std::map<int, Layout> patient = {{1, {15, {15}, SQL_PARAM_OUTPUT}},
                                           {2, {16, {16}, SQL_PARAM_OUTPUT}},
                                           {3, {29, {29}, SQL_PARAM_INPUT_OUTPUT}},
                                           {4, {29, {29}, SQL_PARAM_INPUT_OUTPUT}}};
    for (const auto& [type, layout] : patient) {
        SCOPED_TRACE(type);
        xray::CNewPatient call(type);
        char text[256];
        EXPECT_EQ(call.GetCallText(text, sizeof text), type);
        EXPECT_EQ(std::string(text).rfind("{CALL NewPatient(", 0), 0u);
        EXPECT_EQ(Markers(text), layout.count);
        const auto p = call.Parameters();
        ASSERT_EQ(static_cast<int>(p.size()), layout.count);
        EXPECT_EQ(Outputs(p), layout.outputs);
        const auto& out = p.back();
        EXPECT_EQ(out.direction, layout.direction);
        EXPECT_EQ(out.bufferLength, 65);  // room for the returned GUID
        EXPECT_EQ(out.buffer, call.studyGuid);
        // An empty patient code goes with column size 0 and a null-terminated length.
        EXPECT_EQ(p[1].columnSize, 0u);
        EXPECT_EQ(*p[1].indicator, SQL_NTS);
        if (type >= 3) {
            EXPECT_EQ(p[20].valueType, SQL_C_LONG);
        }
    }
    const std::map<int, Layout> image = {{1, {19, {17, 18, 19}, SQL_PARAM_OUTPUT}},
                                         {2, {20, {18, 19, 20}, SQL_PARAM_OUTPUT}},
                                         {3, {20, {18, 19, 20}, SQL_PARAM_INPUT_OUTPUT}}};
    for (const auto& [type, layout] : image) {
        SCOPED_TRACE(type);
        xray::CNewImage call("STUDY-1", type);
        char text[256];
        call.GetCallText(text, sizeof text);
        EXPECT_EQ(Markers(text), layout.count);
        const auto p = call.Parameters();
        ASSERT_EQ(static_cast<int>(p.size()), layout.count);
        EXPECT_EQ(Outputs(p), layout.outputs);
        EXPECT_EQ(p.back().bufferLength, 201);
        EXPECT_EQ(p.back().direction, layout.direction);
        EXPECT_STREQ(static_cast<const char*>(p[15].buffer), "STUDY-1");
        EXPECT_EQ(p[2].valueType, SQL_C_LONG);
        EXPECT_EQ(p[2].columnSize, 4u);
        EXPECT_EQ(p[2].decimalDigits, 10);
    }
}

TEST(CrProcedureCalls, PrintPreferenceBindsAnIntegerOrTwoInputOutputs) {
    xray::CPrintPrefEd one(1);
    char text[64];
    one.GetCallText(text, sizeof text);
    EXPECT_STREQ(text, "{CALL PrintPrefEd(?,?,?)}");
    auto p = one.Parameters();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].bufferLength, 0);  // a fresh object binds two empty texts and 0
    EXPECT_EQ(p[1].bufferLength, 0);
    EXPECT_EQ(p[2].valueType, SQL_C_LONG);
    EXPECT_EQ(*static_cast<SQLINTEGER*>(p[2].buffer), 0);

    xray::CPrintPrefEd three(3);
    three.GetCallText(text, sizeof text);
    EXPECT_STREQ(text, "{CALL PrintPrefEd(?,?,?,?)}");
    p = three.Parameters();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[2].direction, SQL_PARAM_INPUT_OUTPUT);
    EXPECT_EQ(p[2].columnSize, 64u);
    // The text that comes back needs its whole buffer, not the length of the empty text sent.
    EXPECT_EQ(p[2].bufferLength, 65);
    EXPECT_EQ(p[3].direction, SQL_PARAM_INPUT_OUTPUT);
    EXPECT_EQ(p[3].valueType, SQL_C_LONG);
}

// ---- statements against the database --------------------------------------------------------

// The copy of a reader's image is whole under its name: a disk that fills at its first or a later
// write leaves the older copy as it was, with no temporary beside it, and the caller is told.
TEST(CrFiles, AFailedCopyKeepsTheOlderCopyAndIsReported) {
    kvtest::TempFolder tmp;
    const std::string image(200000, 's');
    kvtest::WriteFileBytes(tmp / "source.raw", image);
    for (const int failAt : {1, 3}) {
        SCOPED_TRACE(failAt);
        kvtest::WriteFileBytes(tmp / "copy.raw", "older");
        platform::SetTestWriteFailure(failAt, "copy.raw");
        EXPECT_FALSE(xray::CrCopyOver(tmp / "source.raw", tmp / "copy.raw"));
        platform::SetTestWriteFailure(0);
        EXPECT_EQ(kvtest::ReadFileBytes(tmp / "copy.raw"), "older");
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), {}), 2);
    }
    EXPECT_TRUE(xray::CrCopyOver(tmp / "source.raw", tmp / "copy.raw"));
    EXPECT_EQ(kvtest::ReadFileBytes(tmp / "copy.raw"), image);
}

// The program's texts are 1252: a letter of the reader's that 1252 lacks becomes '?' there, and
// the protocol names the value as it was.
TEST_F(CrDatabaseTest, ALetterThatCodePage1252LacksIsNamedInTheProtocol) {
    AddStudy("S1", "x");
    SetStudyText("PatientName", "\u0141ukasiewicz^Zo\u00EB \U0001F600");
    xray::CODBC db(1);
    ASSERT_TRUE(db.OpenEx(xray::CrConnectText()));
    ASSERT_EQ(db.QueryFirstRow("SELECT PatientName, PatientID FROM PatientStudy"), 1);
    char value[64];
    ASSERT_EQ(db.GetData(1, value, sizeof value), 1);
    EXPECT_STREQ(value, "?ukasiewicz^Zo\xEB ?");
    ASSERT_EQ(db.GetData(2, value, sizeof value), 1);
    EXPECT_STREQ(value, "ID1");
    db.FreeStatement();
    const std::string protocol = Protocol();
    EXPECT_NE(protocol.find("PatientName \"<U+0141>ukasiewicz^Zo\xEB <U+1F600>\""), std::string::npos) << protocol;
    EXPECT_NE(protocol.find("\"?ukasiewicz^Zo\xEB ?\""), std::string::npos) << protocol;
    EXPECT_EQ(protocol.find("ID1"), std::string::npos) << protocol;
}

TEST_F(CrDatabaseTest, StatementCallsAndTheirDiagnostics) {
    xray::CODBC db(1);
    ASSERT_TRUE(db.OpenEx(xray::CrConnectText()));
    AddStudy("S1", "M\xFCller^J\xF6rg");
    ASSERT_EQ(db.QueryFirstRow("SELECT PatientName FROM PatientStudy"), 1);
    // A second query while the statement is open runs nothing.
    EXPECT_EQ(db.QueryFirstRow("DELETE FROM PatientStudy"), 0);
    char value[64];
    ASSERT_EQ(db.GetData(1, value, sizeof value), 1);
    EXPECT_STREQ(value, "M\xFCller^J\xF6rg");
    EXPECT_EQ(db.Fetch(), 0);
    db.FreeStatement();
    EXPECT_EQ(Column("SELECT PatientName FROM PatientStudy").size(), 1u);
    EXPECT_EQ(db.Fetch(), 0);
    EXPECT_EQ(boxes_.Boxes().size(), 0u);
    // A value longer than the buffer is cut.
    ASSERT_EQ(db.QueryFirstRow("SELECT PatientName FROM PatientStudy"), 1);
    char shortValue[5];
    ASSERT_EQ(db.GetData(1, shortValue, sizeof shortValue), 1);
    EXPECT_STREQ(shortValue, "M\xFCll");
    db.FreeStatement();

    // A refused statement shows the driver's diagnostic once: its number and its message.
    const std::function<int()> refused[] = {[&] { return db.ExecDirect("SELECT * FROM no_such_table"); },
                                            [&] { return db.QueryFirstRow("SELECT * FROM no_such_table"); }};
    for (const auto& call : refused) {
        boxes_.Clear();
        EXPECT_EQ(call(), 0);
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        const std::string& text = boxes_.Boxes()[0].text;
        EXPECT_EQ(text.rfind("SQL-Fehlernummer: 1146\nSQL-Fehlermeldung:\n", 0), 0u) << text;
        EXPECT_NE(text.find("no_such_table' doesn't exist"), std::string::npos) << text;
        EXPECT_EQ(db.ShowSqlError(), 0);  // no statement open: nothing shown
        EXPECT_EQ(boxes_.Boxes().size(), 1u);
    }
    boxes_.Clear();

    // A procedure the database refuses (its layout is another type's) surfaces as the
    // framework's exception, shown by the caller.
    UseProcedures(3);
    xray::CNewPatient call(1);
    ASSERT_TRUE(call.OpenEx(xray::CrConnectText()));
    char text[256];
    call.GetCallText(text, sizeof text);
    EXPECT_FALSE(xray::CallCrProcedure(call, text, "Ein Fehler ist aufgetreten (Patient)!\n"));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("Ein Fehler ist aufgetreten (Patient)!\nRetCode: <-1>\nText: <", 0), 0u);
    EXPECT_NE(boxes_.Boxes()[0].text.find("ODBC-Error: <State:"), std::string::npos);
}

// The three procedures in each layout, run by the database: the texts arrive as the characters
// they are, and every output comes back into its text in 1252. Names with umlauts were refused
// ("Incorrect string value").
TEST_F(CrDatabaseTest, ProcedureOutputsAreReadBackInEveryLayout) {
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        UseProcedures(type);
        xray::CNewPatient patient(type);
        ASSERT_TRUE(patient.OpenEx(xray::CrConnectText()));
        std::snprintf(patient.patientName, sizeof patient.patientName, "M\xFCller-L\xFC" "denscheidt^J\xF6rg");
        std::snprintf(patient.practiceName, sizeof patient.practiceName, "Praxis Stra\xDF" "e");
        std::snprintf(patient.accessionNumber, sizeof patient.accessionNumber, "ACC%d", type);
        char call[256];
        patient.GetCallText(call, sizeof call);
        ASSERT_TRUE(xray::CallCrProcedure(patient, call));
        EXPECT_EQ(std::string(patient.studyGuid).size(), 36u);  // the reader's new GUID
        EXPECT_EQ(Column("SELECT PatientName FROM PatientStudy WHERE PatientStudyGUID = ?", {patient.studyGuid}),
                  std::vector<std::string>{"M\xFCller-L\xFC" "denscheidt^J\xF6rg"});
        EXPECT_EQ(Column("SELECT HEX(InstitutionName) FROM PatientStudy WHERE PatientStudyGUID = ?", {patient.studyGuid}),
                  std::vector<std::string>{"5072617869732053747261C39F65"});

        xray::CNewImage image(patient.studyGuid, type);
        ASSERT_TRUE(image.OpenEx(xray::CrConnectText()));
        std::snprintf(image.plateId, sizeof image.plateId, "12");
        std::snprintf(image.bodyPartName, sizeof image.bodyPartName, "Sch\xE4" "del");
        image.GetCallText(call, sizeof call);
        ASSERT_TRUE(xray::CallCrProcedure(image, call));
        EXPECT_EQ(Column("SELECT BodyPartName FROM ImageSeries WHERE ImageSeriesGUID = ?", {image.seriesGuid}),
                  std::vector<std::string>{"Sch\xE4" "del"});
        EXPECT_STREQ(image.secondOutput, "registered");
        EXPECT_STREQ(image.thirdOutput, "plate 12 of M\xFCller-L\xFC" "denscheidt^J\xF6rg");

        xray::CPrintPrefEd preference(type);
        ASSERT_TRUE(preference.OpenEx(xray::CrConnectText()));
        std::snprintf(preference.imageId, sizeof preference.imageId, "img%d", type);
        std::snprintf(preference.programTag, sizeof preference.programTag, "KOLV");
        preference.GetCallText(call, sizeof call);
        ASSERT_TRUE(xray::CallCrProcedure(preference, call));
        const std::string id = "img" + std::to_string(type);
        EXPECT_EQ(CrCallsOf("PrintPrefEd").back(), type == 3 ? (std::vector<std::string>{id, "KOLV", "", "0"})
                                                             : (std::vector<std::string>{id, "KOLV", "0"}));
        // Type 3 takes the result text and the preference in and out.
        EXPECT_EQ(std::string(preference.resultText), type == 3 ? "noted " + id : "");
        EXPECT_EQ(preference.preference, type == 3 ? 1 : 0);
    }
    EXPECT_EQ(boxes_.Boxes().size(), 0u);
}

TEST_F(CrDatabaseTest, ConnectionFailuresShowTheirTexts) {
    Login(1, "nosuchsource");
    EXPECT_EQ(xray::ClearEmptyCrEntries(), 0);
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    EXPECT_EQ(xray::SearchCrPatients(), 0);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"No Database Connection (Clear)!", "No DataBase connection!"}));
    for (const auto& b : boxes_.Boxes()) EXPECT_EQ(b.text.find("p;w"), std::string::npos);
    EXPECT_EQ(Protocol().find("p;w"), std::string::npos);
}

TEST_F(CrDatabaseTest, ClearEmptyEntriesRemovesImagesWithoutFileAndTheirStudies) {
    AddStudy("S1", "A^a");
    AddStudy("S2", "B^b");
    AddStudy("S3", "C^c");
    AddImage("I1", "S1", "");
    Sql("INSERT INTO ImageSeries (ImageSeriesGUID, PatientStudyGUID) VALUES ('I2', 'S2')");  // NULL file
    AddImage("I3", "S3", "file3");
    AddImage("I4", "S1", "");
    EXPECT_EQ(xray::ClearEmptyCrEntries(), 1);
    EXPECT_EQ(Column("SELECT ImageSeriesGUID FROM ImageSeries"), std::vector<std::string>{"I3"});
    EXPECT_EQ(Column("SELECT PatientStudyGUID FROM PatientStudy"), std::vector<std::string>{"S3"});
    EXPECT_TRUE(boxes_.Boxes().empty());
    // Bound at start-up and closing.
    xray::BindCrDatabaseServices();
    ASSERT_TRUE(shell::BoundStartupServices().clearEmptyCrEntries);
    EXPECT_EQ(shell::BoundStartupServices().clearEmptyCrEntries(), 1);
    shell::BindStartupServices({});
}

TEST_F(CrDatabaseTest, SearchTakesTheFirstImageOfNoPatient) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    AddStudy("S1", "M\xFCller^Max");
    AddStudy("S2", "^");
    AddStudy("S3", "^Anna");
    AddImage("I1", "S1", "f1");
    AddImage("I2", "S2", "f2");
    AddImage("I3", "S3", "f3");
    WriteProcessed("f3", 10);
    struct Case {
        int type;
        const char *guid, *file;
    } cases[] = {{1, "I2", "f2"}, {3, "I3", "f3"}};  // type 3 skips the row without processed file
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        shell::CrDatabaseLogin.databaseType = c.type;
        xray::CrImageState.linkState = 0;
        EXPECT_EQ(xray::SearchCrPatients(), 1);
        EXPECT_STREQ(xray::CrImageState.guids[0], c.guid);
        EXPECT_STREQ(xray::CrImageState.imageFileName, c.file);
    }
    // Outside the reader's sub-mode the link is reset.
    shell::OperatingSubMode = shell::kSubModeWorklist;
    EXPECT_EQ(xray::SearchCrPatients(), 0);
    EXPECT_EQ(xray::CrImageState.linkState.load(), 0);
    // An empty database.
    shell::OperatingSubMode = shell::kSubModeCrDatabase;
    Sql("DELETE FROM ImageSeries");
    EXPECT_EQ(xray::SearchCrPatients(), 0);
    EXPECT_EQ(Codes(), "12258");
}

// ---- registration and assignment --------------------------------------------------------------

class CrAssignTest : public CrDatabaseTest {
protected:
    void SetUp() override {
        CrDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = shell::kSubModeCrDatabase;
        // The exam list: entry 7 with a valid body part and view position, 8 with a short body part.
        kvtest::WriteFileBytes(root_ + "/examlist.txt", "7;00042Patient's hand;00003PA\n8;00042;00003PA\n");
    }
    // The names come in the order's OEM code page (ü 0x81, ö 0x94).
    int Assign(const char* accession = "20040506123456") {
        return xray::AssignCrBodyPart("J\x94rg", "M\x81ller", "PK1", "1950", "01", "02", "w", "Thorax", "Praxis", accession,
                                      "", examNumber_);
    }
    static std::string StudyOf(const std::string& accession) {
        const auto guids = Column("SELECT PatientStudyGUID FROM PatientStudy WHERE StudyAccessionNumber = ?", {accession});
        return guids.size() == 1 ? guids[0] : std::string("<" + std::to_string(guids.size()) + " studies>");
    }
    int examNumber_ = 8;
};

TEST_F(CrAssignTest, RegistrationPerPlateFillsTheRecordAndTheSlots) {
    kv::IniWriteString("Kodak", "PlateID2", "12", shell::KolvantoIniPath().c_str());
    kv::IniWriteString("Kodak", "PlateID4", "0", shell::KolvantoIniPath().c_str());
    ASSERT_EQ(Assign(), 1);
    // A body-part text of five characters carries no name.
    EXPECT_EQ(Codes(), "11037");
    EXPECT_STREQ(xray::CrPatientRecord.studyDate, "20040506");
    EXPECT_STREQ(xray::CrPatientRecord.studyTime, "123456.0");
    EXPECT_STREQ(xray::CrPatientRecord.patientName, "M\xFCller^J\xF6rg");
    EXPECT_STREQ(xray::CrPatientRecord.sex, "F");
    EXPECT_STREQ(xray::CrPatientRecord.cassetteOrientation, "PORTRAIT");
    // Two plates: NewPatient and NewImage each, the image of the study the patient call returned.
    const auto patients = CrCallsOf("NewPatient"), images = CrCallsOf("NewImage");
    ASSERT_EQ(patients.size(), 2u);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(patients[0][0], "M\xFCller^J\xF6rg");
    EXPECT_EQ(patients[0][3], "F");
    EXPECT_EQ(patients[0][6], "200405061234561");
    EXPECT_EQ(patients[0][7], "Thorax");
    EXPECT_EQ(patients[1][6], "200405061234563");
    EXPECT_EQ(images[0][0], "12");
    EXPECT_EQ(images[0][1], "");
    EXPECT_EQ(images[0][2], "1");  // the body part number of a failed lookup
    EXPECT_EQ(images[0][4], "PA");
    EXPECT_EQ(images[0][5], "3");
    EXPECT_EQ(images[0][15], StudyOf("200405061234561"));
    EXPECT_EQ(images[1][0], "");  // plate number 0 is sent empty
    EXPECT_EQ(images[1][15], StudyOf("200405061234563"));
    // The series GUIDs the reader returned, in the plates' slots.
    EXPECT_EQ(Column("SELECT ImageSeriesGUID FROM ImageSeries WHERE PlateID = '12'"),
              std::vector<std::string>{xray::CrImageState.guids[1]});
    EXPECT_EQ(Column("SELECT ImageSeriesGUID FROM ImageSeries WHERE PatientStudyGUID = ?", {StudyOf("200405061234563")}),
              std::vector<std::string>{xray::CrImageState.guids[3]});
    EXPECT_EQ(Column("SELECT COUNT(*) FROM PatientStudy WHERE PatientName = ?", {"M\xFCller^J\xF6rg"}),
              std::vector<std::string>{"2"});
    EXPECT_EQ(xray::CrImageState.registered, 1);
}

// The registration writes the patient's name as the RIS sent it where 1252 holds it (the emergency
// transfer searches it so), and the order file's names where nothing was sent beside them.
TEST_F(CrAssignTest, RegistrationWritesTheNameAsSentWhere1252HoldsIt) {
    const struct {
        const char* sentSurname;
        const char* sentFirstName;
        std::string written;
    } cases[] = {{"Dvo\u0159\u00e1k", "\u0160imon", "Dvo?\xE1k^\x8Aimon"}, {nullptr, nullptr, "M\xFCller^J\xF6rg"}};
    kv::IniWriteString("Kodak", "PlateID1", "5", shell::KolvantoIniPath().c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        context::ResetPatientContext();
        if (c.sentSurname) kvtest::SetSentPatient({"Czech", c.sentSurname, c.sentFirstName, ""});
        const context::PatientContextRecord& p = context::PatientContext;
        const int result = c.sentSurname ? xray::AssignCrBodyPart(p.firstName, p.surname, "PK1", "1950", "01", "02", "w",
                                                                   "Thorax", "Praxis", "20040506123456", "", 8)
                                         : Assign();
        ASSERT_EQ(result, 1);
        EXPECT_STREQ(xray::CrPatientRecord.patientName, c.written.c_str());
        EXPECT_EQ(CrCallsOf("NewPatient").back()[0], c.written);
    }
    context::ResetPatientContext();
}

TEST_F(CrAssignTest, FoundImageIsAssignedWithBoundTexts) {
    shell::CrDatabaseLogin.databaseType = 3;
    UseProcedures(3);
    AddStudy("OLD", "^");
    AddImage("I1", "OLD", "f1");
    WriteProcessed("f1", 10);
    xray::CrImageState.linkState = 1;
    std::snprintf(xray::CrImageState.guids[0], sizeof xray::CrImageState.guids[0], "I1");
    std::snprintf(xray::CrImageState.imageFileName, sizeof xray::CrImageState.imageFileName, "f1");
    // The body part text from the exam list carries a quote: it goes in as a bound text.
    xray::BindCassetteOrientationChooser([] { return std::string("LANDSCAPE"); });
    examNumber_ = 7;
    const int result = Assign("2004");
    xray::BindCassetteOrientationChooser(nullptr);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(Codes(), "");
    const auto patients = CrCallsOf("NewPatient");
    ASSERT_EQ(patients.size(), 1u);
    EXPECT_EQ(patients[0][6], "2004");  // the accession number alone
    EXPECT_EQ(patients[0][22], "");     // no per-plate exam text
    // The found image now belongs to the study the reader returned.
    EXPECT_EQ(Column("SELECT BodyPartName FROM ImageSeries WHERE PatientStudyGUID = ?", {StudyOf("2004")}),
              std::vector<std::string>{"Patient's hand"});
    EXPECT_EQ(Column("SELECT CONCAT_WS('/', DestinationStatus, BodyPartIPLID, CRSViewPositionDicomName) FROM ImageSeries"),
              std::vector<std::string>{"10606/42/PA"});
    EXPECT_STREQ(xray::CrPatientRecord.cassetteOrientation, "LANDSCAPE");
    EXPECT_STREQ(xray::CrPatientRecord.studyTime, ".0");
    // Handed over: type 3 copies the processed image into "tomoin".
    EXPECT_TRUE(fs::exists(root_ + "/tomoin/f1.dcm"));
    EXPECT_EQ(xray::CrImageState.linkState.load(), 3);
}

TEST_F(CrAssignTest, RefusedRegistrationIsShownNotThrown) {
    UseProcedures(3);  // the reader's layout is another type's
    kv::IniWriteString("Kodak", "PlateID1", "5", shell::KolvantoIniPath().c_str());
    EXPECT_EQ(Assign(), -1);
    ASSERT_FALSE(boxes_.Boxes().empty());
    EXPECT_EQ(boxes_.Boxes().back().text.rfind("Ein Fehler ist aufgetreten (Patient)!\nRetCode: <", 0), 0u);
}

TEST_F(CrAssignTest, HandOverAsksForDeliveryByType) {
    std::snprintf(xray::CrImageState.imageFileName, sizeof xray::CrImageState.imageFileName, "img7");
    struct Case {
        int type;
        const char* request;
    } cases[] = {{1, "img7.full.raw"}, {2, "img7.full.processed.raw"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        shell::CrDatabaseLogin.databaseType = c.type;
        EXPECT_EQ(xray::HandOverCrImage(), 1);
        EXPECT_TRUE(fs::exists(fs::path(xray::CrDeliveryRequestPath("img7", c.type == 2))));
        EXPECT_EQ(fs::path(xray::CrDeliveryRequestPath("img7", c.type == 2)).filename(), c.request);
    }
    // Each type asked the reader once for the print preference.
    EXPECT_EQ(CrCallsOf("PrintPrefEd"), (std::vector<std::vector<std::string>>(2, {"img7", "KOLV", "0"})));
    EXPECT_EQ(Column("SELECT CONCAT_WS('/', ImageFileName, Tag, Preference) FROM PrintPreferences"),
              (std::vector<std::string>(2, "img7/KOLV/0")));
    // Type 3 copies; a missing processed file fails with the path shown.
    shell::CrDatabaseLogin.databaseType = 3;
    EXPECT_EQ(xray::HandOverCrImage(), 0);
    ASSERT_GE(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes().back().text, xray::CrProcessedImagePath("img7"));
    // A file name of the database that is no plain name reaches no path.
    std::snprintf(xray::CrImageState.imageFileName, sizeof xray::CrImageState.imageFileName, "../../etc");
    EXPECT_TRUE(xray::CrProcessedImagePath("../x").empty());
    shell::CrDatabaseLogin.databaseType = 1;
    EXPECT_EQ(xray::HandOverCrImage(), 0);
}

// ---- the emergency transmission --------------------------------------------------------------

TEST_F(CrDatabaseTest, ManualListFindsTheNameLiterallyAndSortsOldestFirst) {
    AddStudy("S1", "O'Neil%^Anna", "20050101", "101010");
    AddStudy("S2", "O'Neil%^Anna", "20040101", "090909", "");
    AddStudy("S3", "O'Neilly^Anna", "20040101", "090909");
    AddStudy("S4", "O'Neil%x^Anna", "20040101", "090909");
    AddImage("I1", "S1", "f1");
    AddImage("I2", "S2", "f2");
    AddImage("I3", "S3", "f3");
    AddImage("I4", "S4", "f4");
    WriteProcessed("f1", 10);
    std::vector<xray::CrManualRow> rows;
    ASSERT_EQ(xray::ListCrPatientImages("O'Neil%", "Anna", &rows), 1);
    // The surname is a prefix, its % taken literally: "O'Neilly" is no match.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].guid, "I2");
    EXPECT_EQ(rows[0].imageDate, "01.01.2004");
    EXPECT_EQ(rows[0].imageTime, "09:09.09");
    EXPECT_EQ(rows[0].description, "CHEST PA");
    EXPECT_EQ(rows[0].birth, "02.01.1950");
    EXPECT_EQ(rows[1].guid, "I1");
    EXPECT_EQ(rows[2].guid, "I4");
    // Type 3 lists only rows whose processed file exists.
    shell::CrDatabaseLogin.databaseType = 3;
    ASSERT_EQ(xray::ListCrPatientImages("O'Neil%", "Anna", &rows), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].guid, "I1");
    // No row.
    EXPECT_EQ(xray::ListCrPatientImages("Nobody", "", &rows), -1);
    EXPECT_EQ(Codes(), "11034");
}

TEST_F(CrDatabaseTest, ManualTransferByType) {
    AddStudy("S1", "A^b");
    AddImage("I1", "S1", "f1", 10600);
    WriteProcessed("f1", 10);
    xray::CrManualRow row;
    row.guid = "I1";
    row.fileName = "f1";
    // Type 1: the print preference and the delivery request.
    EXPECT_EQ(xray::TransferCrImageManually(row), 0);
    EXPECT_TRUE(fs::exists(xray::CrDeliveryRequestPath("f1", false)));
    EXPECT_FALSE(fs::exists(root_ + "/tomoin/f1.dcm"));
    EXPECT_EQ(CrCallsOf("PrintPrefEd"), (std::vector<std::vector<std::string>>{{"f1", "KOLV", "0"}}));
    // Type 3: marked delivered and copied.
    shell::CrDatabaseLogin.databaseType = 3;
    xray::CrFetchState.manualTransfer = 0;
    EXPECT_EQ(xray::TransferCrImageManually(row), 0);
    EXPECT_EQ(Column("SELECT CONCAT_WS('/', ImageStatus, DestinationStatus) FROM ImageSeries"),
              std::vector<std::string>{"10602/10606"});
    EXPECT_EQ(CrCallsOf("PrintPrefEd").size(), 1u);
    EXPECT_TRUE(fs::exists(root_ + "/tomoin/f1.dcm"));
    EXPECT_EQ(xray::CrFetchState.manualTransfer.load(), 1);
    EXPECT_STREQ(xray::CrImageState.guids[0], "I1");
    xray::CrFetchState.manualTransfer = 0;
}

TEST(CrLikeLiteral, EscapesTheWildcardsAndTheEscape) {
    EXPECT_EQ(xray::CrLikeLiteral("O'Neil%_!"), "O'Neil!%!_!!");
}

}  // namespace
