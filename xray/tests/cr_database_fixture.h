#pragma once
// A CR reader database for the tests: a fresh database of the test program's MariaDB server,
// reached through MariaDB's ODBC driver as the program reaches the reader, with the reader's
// tables and its stored procedures NewPatient, NewImage, PrintPrefEd and dicomData in the
// parameter layout of a database type. Each procedure notes the parameters it got, so that a test
// sees what the program sent. The reader's "d:" drive lies in the test root.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "xray/cr_database.h"
#include "xray/cr_fetch.h"
#include "xray/cr_odbc.h"
#include "xray/tests/raw_file_fixture.h"

namespace crtest {

inline constexpr const char kDataSource[] = "crreader";
inline constexpr const char kUser[] = "reader";
// A password that the connection text must put in braces.
inline constexpr const char kPassword[] = "p;w{1}=";

// The reader's tables. dicomData reads its columns from them; the exposure columns stand for what
// the reader measures.
inline const std::vector<std::string>& CrReaderTables() {
    static const std::vector<std::string> tables = {
        "CREATE TABLE PatientStudy (PatientStudyGUID VARCHAR(64), PatientName VARCHAR(206), PatientBirthDate VARCHAR(64),"
        " PatientID VARCHAR(64), PatientSex VARCHAR(16), InstitutionName VARCHAR(206), StudyAccessionNumber VARCHAR(64),"
        " StudyStartDate VARCHAR(16), StudyStartTime VARCHAR(16), StudyDescription VARCHAR(64))",
        "CREATE TABLE ImageSeries (ImageSeriesGUID VARCHAR(64), PatientStudyGUID VARCHAR(64), ImageFileName VARCHAR(255),"
        " PlateID VARCHAR(16), BodyPartName VARCHAR(64), BodyPartDicomName VARCHAR(64), BodyPartIPLID INTEGER,"
        " CRSViewPositionName VARCHAR(64), CRSViewPositionDicomName VARCHAR(64), CRSViewPositionIPLID INTEGER,"
        " CRICassetteOrientation VARCHAR(16), ImageStatus INTEGER, DestinationStatus INTEGER, Modality VARCHAR(16),"
        " InstitutionAddress VARCHAR(255), CRIKVP VARCHAR(16), CRIRowPixelSpacing VARCHAR(16),"
        " CRIColumnPixelSpacing VARCHAR(16))",
        "CREATE TABLE ProcedureCalls (Seq INTEGER AUTO_INCREMENT PRIMARY KEY, Name VARCHAR(32), Parameters TEXT)",
        "CREATE TABLE PrintPreferences (ImageFileName VARCHAR(255), Tag VARCHAR(16), Preference INTEGER)",
    };
    return tables;
}

// One parameter of a procedure: its direction ("IN", "OUT", "INOUT"), name and type.
struct CrProcedureParameter {
    std::string direction, name, type;
};

// The parameter lists of the reader's procedures for a database type, as the reader defines them.
// Names are appended to their first text: GCC 12 at -O3 warns of a copy beyond any object's size,
// where there is none, when a text is put in front of a temporary.
inline std::vector<CrProcedureParameter> CrNewPatientParameters(int type) {
    auto text = [](const std::string& name, int size) {
        return CrProcedureParameter{"IN", name, std::string("VARCHAR(").append(std::to_string(size)) + ")"};
    };
    std::vector<CrProcedureParameter> p = {text("PatName", 206), text("PatId", 64),  text("Birth", 64),
                                           text("Sex", 64),      text("Practice", 206), text("P6", 64),
                                           text("Accession", 64)};
    if (type == 1 || type == 2) {
        p.push_back(text("Exam", 64));
        for (int i = 9; i <= 13; ++i) p.push_back(text(std::string("P").append(std::to_string(i)), 64));
        p.push_back(text("P14", 256));
        if (type == 2) p.push_back(text("P15", 64));
        p.push_back({"OUT", "StudyGuid", "VARCHAR(64)"});
        return p;
    }
    for (int i = 8; i <= 15; ++i) p.push_back(text(std::string("P").append(std::to_string(i)), 64));
    p.push_back(text("P16", 256));
    for (int i = 17; i <= 19; ++i) p.push_back(text(std::string("P").append(std::to_string(i)), 64));
    p.push_back(text("P20", 16));
    p.push_back({"IN", "P21", "INTEGER"});
    p.push_back(text("P22", 16));
    p.push_back(text("Exam", 64));
    p.push_back(text("P24", 64));
    for (int i = 25; i <= 27; ++i) p.push_back(text(std::string("P").append(std::to_string(i)), 16));
    p.push_back(text("P28", 64));
    p.push_back({"INOUT", "StudyGuid", "VARCHAR(64)"});
    return p;
}

inline std::vector<CrProcedureParameter> CrNewImageParameters(int type) {
    auto text = [](const std::string& name, int size) {
        return CrProcedureParameter{"IN", name, std::string("VARCHAR(").append(std::to_string(size)) + ")"};
    };
    std::vector<CrProcedureParameter> p = {text("Plate", 10),          text("BodyPart", 20),
                                           {"IN", "BodyPartNo", "INTEGER"}, text("BodyPartDicom", 20),
                                           text("ViewPos", 18),        {"IN", "ViewPosNo", "INTEGER"},
                                           text("ViewPosDicom", 20),   text("P8", 16),
                                           text("Orientation", 16),    text("P10", 1),
                                           text("P11", 256)};
    for (int i = 12; i <= 15; ++i) p.push_back(text(std::string("P").append(std::to_string(i)), 16));
    p.push_back(text("StudyGuid", 64));
    if (type != 1) p.push_back(text("P17", 16));
    const std::string out = type == 1 || type == 2 ? "OUT" : "INOUT";
    p.push_back({out, "SeriesGuid", "VARCHAR(64)"});
    p.push_back({out, "Second", "VARCHAR(64)"});
    p.push_back({out, "Third", "VARCHAR(200)"});
    return p;
}

inline std::vector<CrProcedureParameter> CrPrintPrefEdParameters(int type) {
    std::vector<CrProcedureParameter> p = {{"IN", "ImageId", "VARCHAR(64)"}, {"IN", "Tag", "VARCHAR(64)"}};
    if (type == 1 || type == 2) {
        p.push_back({"IN", "Preference", "INTEGER"});
        return p;
    }
    p.push_back({"INOUT", "Result", "VARCHAR(64)"});
    p.push_back({"INOUT", "Preference", "INTEGER"});
    return p;
}

// "CREATE PROCEDURE" with the parameters; the body first notes the inputs as they arrived,
// joined by '|'.
inline std::string CrProcedureText(const std::string& name, const std::vector<CrProcedureParameter>& parameters,
                                   const std::string& body) {
    std::string list, inputs;
    for (const CrProcedureParameter& p : parameters) {
        list += (list.empty() ? "" : ", ") + p.direction + " " + p.name + " " + p.type;
        inputs += (inputs.empty() ? "" : ", ") + ("IFNULL(" + p.name + ", '')");
    }
    return "CREATE PROCEDURE " + name + "(" + list + ") BEGIN INSERT INTO ProcedureCalls (Name, Parameters) VALUES ('" +
           name + "', CONCAT_WS('|', " + inputs + ")); " + body + " END";
}

// The reader's four procedures in the layout of the database type.
inline std::vector<std::string> CrReaderProcedures(int type) {
    return {
        "DROP PROCEDURE IF EXISTS NewPatient",
        CrProcedureText("NewPatient", CrNewPatientParameters(type),
                        "SET StudyGuid = UUID(); INSERT INTO PatientStudy (PatientStudyGUID, PatientName, PatientID,"
                        " PatientBirthDate, PatientSex, InstitutionName, StudyAccessionNumber, StudyStartDate,"
                        " StudyStartTime, StudyDescription) VALUES (StudyGuid, PatName, PatId, Birth, Sex, Practice,"
                        " Accession, LEFT(Accession, 8), SUBSTRING(Accession, 9, 6), Exam);"),
        "DROP PROCEDURE IF EXISTS NewImage",
        CrProcedureText("NewImage", CrNewImageParameters(type),
                        "SET SeriesGuid = UUID(); INSERT INTO ImageSeries (ImageSeriesGUID, PatientStudyGUID, PlateID,"
                        " BodyPartName, BodyPartDicomName, BodyPartIPLID, CRSViewPositionName, CRSViewPositionDicomName,"
                        " CRSViewPositionIPLID, CRICassetteOrientation, ImageStatus) VALUES (SeriesGuid, StudyGuid, Plate,"
                        " BodyPart, BodyPartDicom, BodyPartNo, ViewPos, ViewPosDicom, ViewPosNo, Orientation, 10600);"
                        " SET Second = 'registered'; SET Third = (SELECT CONCAT('plate ', Plate, ' of ', PatientName)"
                        " FROM PatientStudy WHERE PatientStudyGUID = StudyGuid);"),
        "DROP PROCEDURE IF EXISTS PrintPrefEd",
        CrProcedureText("PrintPrefEd", CrPrintPrefEdParameters(type),
                        "INSERT INTO PrintPreferences VALUES (ImageId, Tag, Preference);" +
                            std::string(type == 1 || type == 2
                                            ? ""
                                            : " SET Result = CONCAT('noted ', ImageId); SET Preference = Preference + 1;")),
        "DROP PROCEDURE IF EXISTS dicomData",
        "CREATE PROCEDURE dicomData(IN FileName VARCHAR(255)) SELECT pat.PatientName, pat.PatientID, pat.PatientBirthDate,"
        " pat.PatientSex, pat.InstitutionName, pat.StudyAccessionNumber, pat.StudyStartDate, pat.StudyStartTime,"
        " pat.StudyDescription, img.BodyPartDicomName, img.CRSViewPositionDicomName, img.CRICassetteOrientation,"
        " img.PlateID AS CRIPlateID, img.Modality, img.InstitutionAddress, img.CRIKVP, img.CRIRowPixelSpacing,"
        " img.CRIColumnPixelSpacing FROM ImageSeries img INNER JOIN PatientStudy pat ON pat.PatientStudyGUID ="
        " img.PatientStudyGUID WHERE img.ImageFileName = FileName",
    };
}

// Statements on a connection of their own, as the reader's user.
inline void CrSql(const std::string& sql, const std::vector<std::string>& texts = {}) {
    xray::CODBC db(1);
    ASSERT_TRUE(db.OpenEx(xray::CrConnectText()));
    db.ExecuteSQL(sql, texts);
}

// The first column of every row of a query.
inline std::vector<std::string> CrColumn(const std::string& sql, const std::vector<std::string>& texts = {}) {
    std::vector<std::string> values;
    xray::CODBC db(1);
    EXPECT_TRUE(db.OpenEx(xray::CrConnectText()));
    platform::CRecordset set(&db);
    set.Open(sql, texts);
    for (; !set.IsEOF(); set.MoveNext()) {
        std::string v;
        set.GetFieldValue(0, v);
        values.push_back(v);
    }
    return values;
}

// The calls of a procedure in their order, each with the parameters it got.
inline std::vector<std::vector<std::string>> CrCallsOf(const std::string& procedure) {
    std::vector<std::vector<std::string>> calls;
    for (const std::string& joined : CrColumn("SELECT Parameters FROM ProcedureCalls WHERE Name = ? ORDER BY Seq", {procedure})) {
        std::vector<std::string> parameters;
        std::stringstream in(joined);
        for (std::string p; std::getline(in, p, '|');) parameters.push_back(p);
        if (!joined.empty() && joined.back() == '|') parameters.emplace_back();
        calls.push_back(parameters);
    }
    return calls;
}

// The run's login for the reader's database.
inline void CrLogin(int type, const char* dataSource = kDataSource) {
    shell::CrDatabaseLogin.databaseType = type;
    std::snprintf(shell::CrDatabaseLogin.dataSource, sizeof shell::CrDatabaseLogin.dataSource, "%s", dataSource);
    std::snprintf(shell::CrDatabaseLogin.login, sizeof shell::CrDatabaseLogin.login, "%s", kUser);
    std::snprintf(shell::CrDatabaseLogin.password, sizeof shell::CrDatabaseLogin.password, "%s", kPassword);
}

// A fresh reader database with the procedures of the type; the test fails (or skips without
// MariaDB) when there is none.
inline void CreateCrReaderDatabase(int type) {
    kvtest::MariaDbServer* server = kvtest::MariaDbServer::Shared();
    if (!server) {
        if (!kvtest::MariaDbServer::Installed()) GTEST_SKIP() << kvtest::MariaDbServer::Problem();
        FAIL() << kvtest::MariaDbServer::Problem();
    }
    ASSERT_TRUE(server->DataSource(kDataSource, kUser, kPassword)) << kvtest::MariaDbServer::Problem();
    CrLogin(type);
    for (const std::string& t : CrReaderTables()) CrSql(t);
    for (const std::string& p : CrReaderProcedures(type)) CrSql(p);
}

class CrDatabaseTest : public rawtest::RawFileTest {
protected:
    void SetUp() override {
        RawFileTest::SetUp();
        CreateCrReaderDatabase(1);
        if (IsSkipped() || HasFatalFailure()) return;
        drives_ = std::make_unique<kvtest::ScopedEnv>("KOLVANTO_DRIVES", (tmp_ / "drives").c_str());
        for (const char* f : {"full_processed", "delivery_inbox"})
            std::filesystem::create_directories(std::filesystem::path(xray::CrProcessedImagePath("x")).parent_path().parent_path() / f);
        std::filesystem::create_directories(root_ + "/tomoin");
        platform::SetTimeScale(1000);
        xray::CrImageState.linkState = 0;
        for (auto& g : xray::CrImageState.guids) g[0] = '\0';
        xray::CrImageState.imageFileName[0] = '\0';
        xray::CrImageState.retryCount = 0;
        xray::ClearCrPatientRecord();
    }
    void TearDown() override {
        platform::SetTimeScale(0);
        shell::CrDatabaseLogin = shell::CrDatabaseLoginData{};
        RawFileTest::TearDown();
    }

    static void Login(int type, const char* dataSource) { CrLogin(type, dataSource); }
    // The reader's procedures in the layout of another database type.
    static void UseProcedures(int type) {
        for (const std::string& p : CrReaderProcedures(type)) CrSql(p);
    }
    static void Sql(const std::string& sql, const std::vector<std::string>& texts = {}) { CrSql(sql, texts); }
    static std::vector<std::string> Column(const std::string& sql, const std::vector<std::string>& texts = {}) {
        return CrColumn(sql, texts);
    }
    static void AddStudy(const std::string& guid, const std::string& name, const std::string& date = "20040506",
                         const std::string& time = "123456", const std::string& description = "") {
        Sql("INSERT INTO PatientStudy (PatientStudyGUID, PatientName, PatientBirthDate, PatientID, StudyStartDate,"
            " StudyStartTime, StudyDescription) VALUES (?, ?, '19500102', 'ID1', ?, ?, ?)",
            {guid, name, date, time, description});
    }
    static void AddImage(const std::string& guid, const std::string& study, const std::string& file, int status = 10602) {
        Sql("INSERT INTO ImageSeries (ImageSeriesGUID, PatientStudyGUID, ImageFileName, BodyPartDicomName,"
            " CRSViewPositionDicomName, ImageStatus) VALUES (?, ?, ?, 'CHEST', 'PA', " + std::to_string(status) + ")",
            {guid, study, file});
    }
    // A study text as the reader keeps it, from UTF-8 bytes: the program's own statements carry
    // only what 1252 holds, and the reader's names need not fit it.
    static void SetStudyText(const std::string& column, const std::string& utf8) {
        std::string hex;
        for (unsigned char c : utf8) {
            static const char digits[] = "0123456789ABCDEF";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        Sql("UPDATE PatientStudy SET " + column + " = CONVERT(UNHEX(?) USING utf8mb4)", {hex});
    }
    static void WriteProcessed(const std::string& file, std::size_t bytes) {
        std::ofstream(xray::CrProcessedImagePath(file), std::ios::binary) << std::string(bytes, 'x');
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes_.Boxes()) texts.push_back(b.text);
        return texts;
    }

    std::unique_ptr<kvtest::ScopedEnv> drives_;
};

}  // namespace crtest
