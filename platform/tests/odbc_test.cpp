#include "platform/odbc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testsupport/test_support.h"

namespace {

TEST(OdbcConnectText, ValuesThatWouldEndAFieldGoInBraces) {
    EXPECT_EQ(platform::OdbcConnectText("DDS", "sa", "904861"), "DSN=DDS;UID=sa;PWD=904861");
    EXPECT_EQ(platform::OdbcConnectText("a;b", "", "p}w"), "DSN={a;b};UID=;PWD={p}}w}");
    EXPECT_EQ(platform::OdbcConnectText("x", "u=1", " pad"), "DSN=x;UID={u=1};PWD={ pad}");
}

// A connection that binds one integer parameter, as the reader's procedure objects do.
class BindingDatabase : public platform::CDatabase {
public:
    SQLINTEGER value = 0;
    bool bindValue = false;
    int bound = 0;
    void BindParameters(SQLHSTMT statement) override {
        ++bound;
        if (!bindValue) return;
        static SQLLEN indicator = 0;
        SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 4, 0, &value, 4, &indicator);
    }
};

class OdbcTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!source_.Available()) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        ASSERT_TRUE(db_.OpenEx(platform::OdbcConnectText(source_.Name(), "user", "p;w{x}")));
    }
    kvtest::SqliteDataSource source_{"plain"};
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

TEST_F(OdbcTest, FailuresCarryTheDriversDiagnostic) {
    try {
        db_.ExecuteSQL("SELECT * FROM missing");
        FAIL() << "no exception";
    } catch (const platform::CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, SQL_ERROR);
        EXPECT_NE(e.m_strError.find("missing"), std::string::npos);
        EXPECT_EQ(e.m_strStateNativeOrigin.rfind("State:", 0), 0u);
    }
    platform::CRecordset set(&db_);
    EXPECT_THROW(set.Open("SELECT nothing FROM missing"), platform::CDBException);
    EXPECT_FALSE(set.IsOpen());
    db_.Close();
    EXPECT_THROW(db_.ExecuteSQL("SELECT 1"), platform::CDBException);
    platform::CDatabase other;
    EXPECT_FALSE(other.OpenEx("DSN=nosuchsource;UID=a;PWD=b"));
}

}  // namespace
