#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "shell/later_services.h"
#include "shell/start_word.h"
#include "xray/cr_manual_transfer.h"
#include "xray/tests/cr_database_fixture.h"

namespace {

namespace fs = std::filesystem;
using crtest::CrDatabaseTest;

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

TEST_F(CrDatabaseTest, StatementCallsAndTheirDiagnostics) {
    xray::CODBC db(1);
    ASSERT_TRUE(db.OpenEx(xray::CrConnectText()));
    AddStudy("S1", "Muster^Max");
    ASSERT_EQ(db.QueryFirstRow("SELECT PatientName FROM PatientStudy"), 1);
    // A second query while the statement is open runs nothing.
    EXPECT_EQ(db.QueryFirstRow("DELETE FROM PatientStudy"), 0);
    char value[64];
    ASSERT_EQ(db.GetData(1, value, sizeof value), 1);
    EXPECT_STREQ(value, "Muster^Max");
    EXPECT_EQ(db.Fetch(), 0);
    db.FreeStatement();
    EXPECT_EQ(Column("SELECT PatientName FROM PatientStudy").size(), 1u);
    EXPECT_EQ(db.Fetch(), 0);
    EXPECT_EQ(boxes_.Boxes().size(), 0u);

    // A refused statement shows the driver's message once.
    EXPECT_EQ(db.ExecDirect("SELECT * FROM NoSuchTable"), 0);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("SQL-Fehlernummer: ", 0), 0u);
    EXPECT_NE(boxes_.Boxes()[0].text.find("NoSuchTable"), std::string::npos);
    EXPECT_EQ(db.ShowSqlError(), 0);  // no statement open: nothing shown
    EXPECT_EQ(boxes_.Boxes().size(), 1u);

    // A procedure the database refuses surfaces as the framework's exception, shown by the caller.
    xray::CNewPatient call(1);
    ASSERT_TRUE(call.OpenEx(xray::CrConnectText()));
    EXPECT_FALSE(xray::CallCrProcedure(call, "{CALL NewPatient(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)}", "Ein Fehler ist aufgetreten (Patient)!\n"));
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes()[1].text.rfind("Ein Fehler ist aufgetreten (Patient)!\nRetCode: <-1>\nText: <", 0), 0u);
    EXPECT_NE(boxes_.Boxes()[1].text.find("ODBC-Error: <State:"), std::string::npos);
}

TEST_F(CrDatabaseTest, ConnectionFailuresShowTheirTexts) {
    Login(1, "nosuchsource");
    EXPECT_EQ(xray::ClearEmptyCrEntries(), 0);
    app::OperatingMode = 3;
    app::OperatingSubMode = 5;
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
    ASSERT_TRUE(app::BoundLaterServices().clearEmptyCrEntries);
    EXPECT_EQ(app::BoundLaterServices().clearEmptyCrEntries(), 1);
    app::BindLaterServices({});
}

TEST_F(CrDatabaseTest, SearchTakesTheFirstImageOfNoPatient) {
    app::OperatingMode = 3;
    app::OperatingSubMode = 5;
    AddStudy("S1", "Muster^Max");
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
        app::CrDatabaseLogin.databaseType = c.type;
        xray::CrImageState.linkState = 0;
        EXPECT_EQ(xray::SearchCrPatients(), 1);
        EXPECT_STREQ(xray::CrImageState.guids[0], c.guid);
        EXPECT_STREQ(xray::CrImageState.imageFileName, c.file);
    }
    // Outside the reader's sub-mode the link is reset.
    app::OperatingSubMode = 4;
    EXPECT_EQ(xray::SearchCrPatients(), 0);
    EXPECT_EQ(xray::CrImageState.linkState.load(), 0);
    // An empty database.
    app::OperatingSubMode = 5;
    Sql("DELETE FROM ImageSeries");
    EXPECT_EQ(xray::SearchCrPatients(), 0);
    EXPECT_EQ(Codes(), "12258");
}

// ---- registration and assignment --------------------------------------------------------------

struct ProcedureRecord {
    std::string call;
    std::vector<std::string> texts;  // the bound texts, "#n" for integers
};

class CrAssignTest : public CrDatabaseTest {
protected:
    void SetUp() override {
        CrDatabaseTest::SetUp();
        if (IsSkipped()) return;
        app::OperatingMode = 3;
        app::OperatingSubMode = 5;
        // The exam list: entry 7 with a valid body part and view position, 8 with a short body part.
        kvtest::WriteFileBytes(root_ + "/examlist.txt", "7;00042Patient's hand;00003PA\n8;00042;00003PA\n");
        xray::SetCrProcedureRunner([this](xray::CODBC& call, const std::string& text) {
            ProcedureRecord r{text, {}};
            for (const auto& p : call.Parameters()) {
                if (p.valueType == SQL_C_LONG)
                    r.texts.push_back("#" + std::to_string(*static_cast<SQLINTEGER*>(p.buffer)));
                else
                    r.texts.emplace_back(static_cast<const char*>(p.buffer));
            }
            if (auto* patient = dynamic_cast<xray::CNewPatient*>(&call))
                std::snprintf(patient->studyGuid, sizeof patient->studyGuid, "STUDY-%zu", calls_.size());
            if (auto* image = dynamic_cast<xray::CNewImage*>(&call))
                std::snprintf(image->seriesGuid, sizeof image->seriesGuid, "SERIES-%zu", calls_.size());
            calls_.push_back(r);
        });
    }
    int Assign(const char* accession = "20040506123456") {
        return xray::AssignCrBodyPart("Max", "Muster", "PK1", "1950", "01", "02", "w", "Thorax", "Praxis", accession, "",
                                      examNumber_);
    }
    std::vector<ProcedureRecord> calls_;
    int examNumber_ = 8;
};

TEST_F(CrAssignTest, RegistrationPerPlateFillsTheRecordAndTheSlots) {
    kv::IniWriteString("Kodak", "PlateID2", "12", app::KolvantoIniPath().c_str());
    kv::IniWriteString("Kodak", "PlateID4", "0", app::KolvantoIniPath().c_str());
    ASSERT_EQ(Assign(), 1);
    // A body-part text of five characters carries no name.
    EXPECT_EQ(Codes(), "11037");
    EXPECT_STREQ(xray::CrPatientRecord.studyDate, "20040506");
    EXPECT_STREQ(xray::CrPatientRecord.studyTime, "123456.0");
    EXPECT_STREQ(xray::CrPatientRecord.patientName, "Muster^Max");
    EXPECT_STREQ(xray::CrPatientRecord.sex, "F");
    EXPECT_STREQ(xray::CrPatientRecord.cassetteOrientation, "PORTRAIT");
    ASSERT_EQ(calls_.size(), 4u);  // two plates: NewPatient and NewImage each
    EXPECT_EQ(calls_[0].texts[6], "200405061234561");
    EXPECT_EQ(calls_[0].texts[7], "Thorax");
    EXPECT_EQ(calls_[1].texts[0], "12");
    EXPECT_EQ(calls_[1].texts[2], "#1");  // the body part number of a failed lookup
    EXPECT_EQ(calls_[1].texts[1], "");
    EXPECT_EQ(calls_[1].texts[4], "PA");
    EXPECT_EQ(calls_[1].texts[5], "#3");
    EXPECT_EQ(calls_[1].texts[15], "STUDY-0");
    EXPECT_EQ(calls_[2].texts[6], "200405061234563");
    EXPECT_EQ(calls_[3].texts[0], "");  // plate number 0 is sent empty
    EXPECT_STREQ(xray::CrImageState.guids[1], "SERIES-1");
    EXPECT_STREQ(xray::CrImageState.guids[3], "SERIES-3");
    EXPECT_EQ(xray::CrImageState.registered, 1);
}

TEST_F(CrAssignTest, FoundImageIsAssignedWithBoundTexts) {
    app::CrDatabaseLogin.databaseType = 3;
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
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].texts[6], "2004");  // the accession number alone
    EXPECT_EQ(calls_[0].texts[22], "");      // no per-plate exam text
    EXPECT_EQ(Column("SELECT BodyPartName FROM ImageSeries WHERE PatientStudyGUID = 'STUDY-0'"),
              std::vector<std::string>{"Patient's hand"});
    EXPECT_EQ(Column("SELECT DestinationStatus || '/' || BodyPartIPLID || '/' || CRSViewPositionDicomName FROM ImageSeries"),
              std::vector<std::string>{"10606/42/PA"});
    EXPECT_STREQ(xray::CrPatientRecord.cassetteOrientation, "LANDSCAPE");
    EXPECT_STREQ(xray::CrPatientRecord.studyTime, ".0");
    // Handed over: type 3 copies the processed image into "tomoin".
    EXPECT_TRUE(fs::exists(root_ + "/tomoin/f1.dcm"));
    EXPECT_EQ(xray::CrImageState.linkState.load(), 3);
}

TEST_F(CrAssignTest, RefusedRegistrationIsShownNotThrown) {
    xray::SetCrProcedureRunner(nullptr);  // the test database has no procedures
    kv::IniWriteString("Kodak", "PlateID1", "5", app::KolvantoIniPath().c_str());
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
        calls_.clear();
        app::CrDatabaseLogin.databaseType = c.type;
        EXPECT_EQ(xray::HandOverCrImage(), 1);
        EXPECT_TRUE(fs::exists(fs::path(xray::CrDeliveryRequestPath("img7", c.type == 2))));
        EXPECT_EQ(fs::path(xray::CrDeliveryRequestPath("img7", c.type == 2)).filename(), c.request);
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0].call, "{CALL PrintPrefEd(?,?,?)}");
        EXPECT_EQ(calls_[0].texts, (std::vector<std::string>{"img7", "KOLV", "#0"}));
    }
    // Type 3 copies; a missing processed file fails with the path shown.
    app::CrDatabaseLogin.databaseType = 3;
    EXPECT_EQ(xray::HandOverCrImage(), 0);
    ASSERT_GE(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes().back().text, xray::CrProcessedImagePath("img7"));
    // A file name of the database that is no plain name reaches no path.
    std::snprintf(xray::CrImageState.imageFileName, sizeof xray::CrImageState.imageFileName, "../../etc");
    EXPECT_TRUE(xray::CrProcessedImagePath("../x").empty());
    app::CrDatabaseLogin.databaseType = 1;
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
    app::CrDatabaseLogin.databaseType = 3;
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
    std::vector<std::string> procedures;
    xray::SetCrProcedureRunner([&](xray::CODBC&, const std::string& text) { procedures.push_back(text); });
    // Type 1: only the delivery request.
    EXPECT_EQ(xray::TransferCrImageManually(row), 0);
    EXPECT_TRUE(fs::exists(xray::CrDeliveryRequestPath("f1", false)));
    EXPECT_FALSE(fs::exists(root_ + "/tomoin/f1.dcm"));
    EXPECT_EQ(procedures.size(), 1u);
    // Type 3: marked delivered and copied.
    app::CrDatabaseLogin.databaseType = 3;
    xray::CrFetchState.manualTransfer = 0;
    EXPECT_EQ(xray::TransferCrImageManually(row), 0);
    EXPECT_EQ(Column("SELECT ImageStatus || '/' || DestinationStatus FROM ImageSeries"), std::vector<std::string>{"10602/10606"});
    EXPECT_TRUE(fs::exists(root_ + "/tomoin/f1.dcm"));
    EXPECT_EQ(xray::CrFetchState.manualTransfer.load(), 1);
    EXPECT_STREQ(xray::CrImageState.guids[0], "I1");
    xray::CrFetchState.manualTransfer = 0;
}

TEST(CrLikeLiteral, EscapesTheWildcardsAndTheEscape) {
    EXPECT_EQ(xray::CrLikeLiteral("O'Neil%_!"), "O'Neil!%!_!!");
}

}  // namespace
