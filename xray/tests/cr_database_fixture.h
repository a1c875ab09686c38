#pragma once
// A CR reader database for the tests: an SQLite file reached through the SQLite ODBC driver of
// a private driver and data-source list, with the reader's two tables and a table standing in
// for the dicomData procedure's row. The reader's "d:" drive lies in the test root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

class CrDatabaseTest : public rawtest::RawFileTest {
protected:
    void SetUp() override {
        RawFileTest::SetUp();
        source_ = std::make_unique<kvtest::SqliteDataSource>("crreader");
        if (!source_->Available()) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        drives_ = std::make_unique<kvtest::ScopedEnv>("KOLVANTO_DRIVES", (tmp_ / "drives").c_str());
        for (const char* f : {"full_processed", "delivery_inbox"})
            std::filesystem::create_directories(std::filesystem::path(xray::CrProcessedImagePath("x")).parent_path().parent_path() / f);
        std::filesystem::create_directories(root_ + "/tomoin");
        Login(1, "crreader");
        // A password that the connection text must put in braces.
        std::snprintf(app::CrDatabaseLogin.password, sizeof app::CrDatabaseLogin.password, "%s", "p;w{1}=");
        platform::SetTimeScale(1000);
        xray::CrImageState.linkState = 0;
        for (auto& g : xray::CrImageState.guids) g[0] = '\0';
        xray::CrImageState.imageFileName[0] = '\0';
        xray::CrImageState.retryCount = 0;
        xray::ClearCrPatientRecord();
        Sql("CREATE TABLE PatientStudy (PatientStudyGUID TEXT, PatientName TEXT, PatientBirthDate TEXT, PatientID TEXT,"
            " StudyStartDate TEXT, StudyStartTime TEXT, StudyDescription TEXT)");
        Sql("CREATE TABLE ImageSeries (ImageSeriesGUID TEXT, PatientStudyGUID TEXT, ImageFileName TEXT, BodyPartName TEXT,"
            " BodyPartDicomName TEXT, BodyPartIPLID INTEGER, CRSViewPositionName TEXT, CRSViewPositionDicomName TEXT,"
            " CRSViewPositionIPLID INTEGER, ImageStatus INTEGER, DestinationStatus INTEGER)");
    }
    void TearDown() override {
        xray::SetCrProcedureRunner(nullptr);
        xray::SetCrDicomDataQuery("");
        platform::SetTimeScale(0);
        app::CrDatabaseLogin = app::CrDatabaseLoginData{};
        RawFileTest::TearDown();
    }

    static void Login(int type, const char* dataSource) {
        app::CrDatabaseLogin.databaseType = type;
        std::snprintf(app::CrDatabaseLogin.dataSource, sizeof app::CrDatabaseLogin.dataSource, "%s", dataSource);
        std::snprintf(app::CrDatabaseLogin.login, sizeof app::CrDatabaseLogin.login, "%s", "reader");
    }
    // Runs a statement with bound texts on a connection of its own.
    static void Sql(const std::string& sql, const std::vector<std::string>& texts = {}) {
        xray::CODBC db(1);
        ASSERT_TRUE(db.OpenEx(xray::CrConnectText()));
        db.ExecuteSQL(sql, texts);
    }
    // The first column of every row of a query.
    static std::vector<std::string> Column(const std::string& sql, const std::vector<std::string>& texts = {}) {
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
    static void AddStudy(const std::string& guid, const std::string& name, const std::string& date = "20040506",
                         const std::string& time = "123456", const std::string& description = "") {
        Sql("INSERT INTO PatientStudy VALUES (?, ?, '19500102', 'ID1', ?, ?, ?)", {guid, name, date, time, description});
    }
    static void AddImage(const std::string& guid, const std::string& study, const std::string& file, int status = 10602) {
        Sql("INSERT INTO ImageSeries (ImageSeriesGUID, PatientStudyGUID, ImageFileName, BodyPartDicomName,"
            " CRSViewPositionDicomName, ImageStatus) VALUES (?, ?, ?, 'CHEST', 'PA', " + std::to_string(status) + ")",
            {guid, study, file});
    }
    static void WriteProcessed(const std::string& file, std::size_t bytes) {
        std::ofstream(xray::CrProcessedImagePath(file), std::ios::binary) << std::string(bytes, 'x');
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes_.Boxes()) texts.push_back(b.text);
        return texts;
    }

    std::unique_ptr<kvtest::SqliteDataSource> source_;
    std::unique_ptr<kvtest::ScopedEnv> drives_;
};

}  // namespace crtest
