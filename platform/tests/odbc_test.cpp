#include "platform/odbc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/odbc_functions.h"
#include "platform/testsupport/test_support.h"

namespace {

TEST(OdbcConnectText, ValuesThatWouldEndAFieldGoInBraces) {
    EXPECT_EQ(platform::OdbcConnectText("DDS", "sa", "904861"), "DSN=DDS;UID=sa;PWD=904861");
    EXPECT_EQ(platform::OdbcConnectText("a;b", "", "p}w"), "DSN={a;b};UID=;PWD={p}}w}");
    EXPECT_EQ(platform::OdbcConnectText("x", "u=1", " pad"), "DSN=x;UID={u=1};PWD={ pad}");
}

// A connection that binds its parameters as the reader's procedure objects do: integers
// directly, texts of the program through the framework.
class BindingDatabase : public platform::CDatabase {
public:
    SQLINTEGER value = 0;
    bool bindValue = false;
    int bound = 0;
    // The procedure call's parameters: a name in, a greeting out, a note in and out.
    bool bindTexts = false;
    char name[65] = {};
    char greeting[9] = {};  // room for eight characters
    char note[65] = {};
    SQLLEN indicators[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    void BindParameters(SQLHSTMT statement) override {
        ++bound;
        if (bindValue) {
            static SQLLEN indicator = 0;
            platform::Odbc().SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 4, 0, &value, 4, &indicator);
        }
        if (bindTexts) {
            BindText(statement, 1, SQL_PARAM_INPUT, SQL_CHAR, std::strlen(name), 0, name,
                     static_cast<SQLLEN>(std::strlen(name)), &indicators[0]);
            BindText(statement, 2, SQL_PARAM_OUTPUT, SQL_CHAR, 64, 0, greeting, sizeof greeting, &indicators[1]);
            BindText(statement, 3, SQL_PARAM_INPUT_OUTPUT, SQL_CHAR, 64, 0, note, sizeof note, &indicators[2]);
        }
    }
};

class OdbcTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = kvtest::MariaDbServer::Shared();
        if (!server_) {
            if (!kvtest::MariaDbServer::Installed()) GTEST_SKIP() << kvtest::MariaDbServer::Problem();
            FAIL() << kvtest::MariaDbServer::Problem();
        }
        ASSERT_TRUE(server_->DataSource("plain", "user", "p;w{x}")) << kvtest::MariaDbServer::Problem();
        ASSERT_TRUE(db_.OpenEx(platform::OdbcConnectText("plain", "user", "p;w{x}")));
    }
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        platform::CRecordset set(&db_);
        set.Open(sql);
        for (; !set.IsEOF(); set.MoveNext()) {
            std::string a, b;
            set.GetFieldValue(0, a);
            set.GetFieldValue(1, b);
            rows.push_back(a + ":" + b);
        }
        return rows;
    }
    kvtest::MariaDbServer* server_ = nullptr;
    BindingDatabase db_;
};

TEST_F(OdbcTest, StatementsBindTheirParametersAndRecordSetsReadLongValues) {
    db_.ExecuteSQL("CREATE TABLE t (n INTEGER, s TEXT)");
    db_.value = 7;
    db_.bindValue = true;
    const std::string longText(3000, 'x');
    db_.ExecuteSQL("INSERT INTO t VALUES (?, 'a')");
    db_.bindValue = false;
    db_.ExecuteSQL("INSERT INTO t VALUES (8, ?)", {longText});
    db_.ExecuteSQL("INSERT INTO t VALUES (9, ?)", {"it's"});
    EXPECT_EQ(db_.bound, 2);  // the texts' form binds them instead of the subclass
    platform::CRecordset set(&db_);
    set.Open("SELECT n, s FROM t WHERE n >= ? ORDER BY n", {"7"});
    std::vector<std::string> rows;
    for (; !set.IsEOF(); set.MoveNext()) {
        std::string n, s;
        set.GetFieldValue(0, n);
        set.GetFieldValue(1, s);
        rows.push_back(n + ":" + s);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"7:a", "8:" + longText, "9:it's"}));
}

// The program's texts are 1252; the connection's are UTF-8. Names with umlauts were refused
// ("Incorrect string value") or stored garbled.
TEST_F(OdbcTest, TextsTravelInTheConnectionsEncodingAndComeBackIn1252) {
    db_.ExecuteSQL("CREATE TABLE t (n INTEGER, s VARCHAR(64))");
    const std::string name = "M\xFCller-L\xFC" "denscheidt^J\xF6rg \xDF \x80";  // ü ü ö ß €
    db_.ExecuteSQL("INSERT INTO t VALUES (1, ?)", {name});
    // Stored as the characters they are: one character each, UTF-8 on the server.
    EXPECT_EQ(Rows("SELECT CHAR_LENGTH(s), HEX(s) FROM t"),
              std::vector<std::string>{std::to_string(name.size()) +
                                       ":4DC3BC6C6C65722D4CC3BC64656E736368656964745E4AC3B6726720C39F20E282AC"});
    EXPECT_EQ(Rows("SELECT n, s FROM t"), std::vector<std::string>{"1:" + name});
    // A record set's parameter and a text in the statement itself.
    platform::CRecordset set(&db_);
    set.Open("SELECT n, s FROM t WHERE s = ? AND s LIKE 'M\xFC%'", {name});
    EXPECT_FALSE(set.IsEOF());
    // A character 1252 lacks comes back as '?'.
    db_.ExecuteSQL("INSERT INTO t VALUES (2, CONCAT('a', CHAR(0xE2889A USING utf8mb4), 'b'))");
    EXPECT_EQ(Rows("SELECT n, s FROM t WHERE n = 2"), std::vector<std::string>{"2:a?b"});
}

// A caller that writes what 1252 cannot hold (a DICOM file in UTF-8) reads a column as the
// driver's text, whole, also where the pieces of a long value end inside a character.
TEST_F(OdbcTest, AColumnReadAsTheDriversTextKeepsEveryLetter) {
    db_.ExecuteSQL("CREATE TABLE t (s TEXT)");
    db_.ExecuteSQL("INSERT INTO t VALUES (CONVERT(UNHEX('C581756B617369657769637A5E5A6FC3AB') USING utf8mb4))");
    db_.ExecuteSQL("INSERT INTO t VALUES (REPEAT(CONVERT(UNHEX('CEA9') USING utf8mb4), 1000))");
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(db_.AllocStatement(&statement)));
    ASSERT_TRUE(SQL_SUCCEEDED(platform::ExecOdbcStatement(statement, "SELECT s, s FROM t")));
    std::string longText;
    for (int i = 0; i < 1000; ++i) longText += "\u03A9";
    const std::string expected[] = {"\u0141ukasiewicz^Zo\u00EB", longText};
    for (const std::string& e : expected) {
        ASSERT_TRUE(SQL_SUCCEEDED(platform::Odbc().SQLFetch(statement)));
        std::string driverText, programText;
        EXPECT_TRUE(platform::ReadOdbcDriverText(statement, 1, driverText));
        EXPECT_EQ(driverText, e);
        EXPECT_TRUE(platform::ReadOdbcText(statement, 2, programText));
        EXPECT_EQ(programText, platform::Utf8ToCp1252(e));
    }
    platform::Odbc().SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

TEST_F(OdbcTest, ProcedureOutputsComeBackIntoTheProgramsBuffers) {
    db_.ExecuteSQL("CREATE PROCEDURE Greet(IN who VARCHAR(64), OUT greeting VARCHAR(64), INOUT note VARCHAR(64)) "
                   "BEGIN SET greeting = CONCAT('Gr\xFC\xDF', ' ', who); SET note = IF(note = 'x', NULL, CONCAT(note, '\xE4')); END");
    db_.bindTexts = true;
    std::strcpy(db_.name, "J\xF6rg");
    std::strcpy(db_.note, "\xC4rger");
    db_.ExecuteSQL("{CALL Greet(?,?,?)}");
    // Cut to the buffer, the length of the whole text in the indicator.
    EXPECT_STREQ(db_.greeting, "Gr\xFC\xDF J\xF6r");
    EXPECT_EQ(db_.indicators[1], 9);
    EXPECT_STREQ(db_.note, "\xC4rger\xE4");
    EXPECT_EQ(db_.indicators[2], 6);
    EXPECT_EQ(db_.indicators[0], SQL_NTS);  // an input's indicator is the program's own
    // A NULL output empties the text; the driver writes nothing for it.
    std::strcpy(db_.note, "x");
    db_.indicators[2] = SQL_NTS;
    db_.ExecuteSQL("{CALL Greet(?,?,?)}");
    EXPECT_STREQ(db_.note, "");
    EXPECT_EQ(db_.indicators[2], SQL_NULL_DATA);
}

// A statement of a database that does not answer ends after the connection's bound, with an
// exception that names the database: one that sleeps in the server, a procedure that sleeps,
// and every call of a server that stopped altogether (login included).
TEST_F(OdbcTest, ACallOfADatabaseThatDoesNotAnswerEndsWithinItsBoundNamingTheDatabase) {
    db_.ExecuteSQL("CREATE PROCEDURE dozing() BEGIN DO SLEEP(30); SELECT 1, 2; END");
    db_.ExecuteSQL("CREATE PROCEDURE late(OUT answer VARCHAR(8)) BEGIN SELECT 1, 2; DO SLEEP(30); SET answer = 'x'; END");
    db_.Close();
    db_.timeoutSeconds = 2;
    ASSERT_TRUE(db_.OpenEx(platform::OdbcConnectText("plain", "user", "p;w{x}")));
    struct Case {
        const char* what;
        bool stopped;  // the server's process is stopped during the call
        bool recordSet;
        const char* sql;
    } cases[] = {
        {"sleeping statement", false, false, "SELECT SLEEP(30)"},
        {"sleeping procedure", false, true, "{CALL dozing()}"},
        // Its first result arrives; the time-out comes between the results.
        {"procedure sleeping after a result", false, false, "{CALL late(@a)}"},
        {"stopped server", true, false, "SELECT 1"},
    };
    for (const Case& c : cases) {
        if (!db_.IsOpen()) {
            ASSERT_TRUE(db_.OpenEx(platform::OdbcConnectText("plain", "user", "p;w{x}"))) << c.what;
        }
        if (c.stopped) server_->Pause(true);
        const auto start = std::chrono::steady_clock::now();
        bool timedOut = false;
        std::string database, error = "no exception";
        try {
            if (c.recordSet)
                Rows(c.sql);
            else
                db_.ExecuteSQL(c.sql);
        } catch (const platform::CDBException& e) {
            timedOut = e.timedOut;
            database = e.database;
            error = e.m_strError;
            EXPECT_EQ(e.timeoutSeconds, 2) << c.what;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(timedOut) << c.what << ": " << error;
        EXPECT_EQ(database, "plain") << c.what;
        // Before the server's 30 s of silence were over: the answer did not end the call. (A
        // stopped server never answers; there the bound only keeps the test from hanging.)
        EXPECT_LT(seconds, 30) << c.what;
        if (c.stopped) {
            platform::CDatabase other;
            other.timeoutSeconds = 2;
            const auto login = std::chrono::steady_clock::now();
            EXPECT_FALSE(other.OpenEx(platform::OdbcConnectText("plain", "user", "p;w{x}")));
            EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - login).count(), 30);
            EXPECT_NE(other.LastFailure().find("\"plain\""), std::string::npos) << other.LastFailure();
            server_->Pause(false);
        }
        db_.Close();
    }
}

TEST_F(OdbcTest, FailuresCarryTheDriversDiagnostic) {
    try {
        db_.ExecuteSQL("SELECT * FROM missing_\xE4");
        FAIL() << "no exception";
    } catch (const platform::CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, SQL_ERROR);
        EXPECT_NE(e.m_strError.find("missing_\xE4"), std::string::npos) << e.m_strError;
        EXPECT_EQ(e.m_strStateNativeOrigin.rfind("State:", 0), 0u);
    }
    platform::CRecordset set(&db_);
    EXPECT_THROW(set.Open("SELECT nothing FROM missing"), platform::CDBException);
    EXPECT_FALSE(set.IsOpen());
    db_.Close();
    EXPECT_THROW(db_.ExecuteSQL("SELECT 1"), platform::CDBException);
    platform::CDatabase other;
    EXPECT_FALSE(other.OpenEx("DSN=nosuchsource;UID=a;PWD=b"));
    EXPECT_FALSE(other.OpenEx(platform::OdbcConnectText("plain", "user", "wrong")));
}

}  // namespace
