#include "platform/odbc.h"

#include <vector>

namespace platform {

namespace {

bool OdbcSucceeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

std::string OdbcStateText(const OdbcDiagnostic& d) {
    return "State:" + d.state + ",Native:" + std::to_string(d.nativeError);
}

// Reads and drops every result of an executed statement; only then do some drivers fill the
// output parameters of a procedure call.
void DrainOdbcResults(SQLHSTMT statement) {
    for (;;) {
        SQLSMALLINT columns = 0;
        if (OdbcSucceeded(SQLNumResultCols(statement, &columns)) && columns > 0) {
            while (OdbcSucceeded(SQLFetch(statement))) {
            }
        }
        const SQLRETURN more = SQLMoreResults(statement);
        if (!OdbcSucceeded(more)) break;
    }
}

}  // namespace

OdbcDiagnostic ReadOdbcDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle) {
    OdbcDiagnostic d;
    if (handle == SQL_NULL_HANDLE) return d;
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> message(2049, 0);
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(handleType, handle, 1, state, &native, message.data(),
                                       static_cast<SQLSMALLINT>(message.size() - 1), &length);
    if (!OdbcSucceeded(rc)) return d;
    d.state = reinterpret_cast<const char*>(state);
    d.nativeError = native;
    d.message = reinterpret_cast<const char*>(message.data());
    return d;
}

CDBException::CDBException(int retCode, std::string error, std::string state)
    : std::runtime_error(error), m_nRetCode(retCode), m_strError(std::move(error)),
      m_strStateNativeOrigin(std::move(state)) {}

void ThrowIfOdbcFailed(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
    if (OdbcSucceeded(rc) || rc == SQL_NO_DATA) return;
    const OdbcDiagnostic d = ReadOdbcDiagnostic(handleType, handle);
    throw CDBException(rc, d.message, OdbcStateText(d));
}

std::string OdbcConnectValue(const std::string& value) {
    const bool plain = value.find_first_of(";{}=") == std::string::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return value;
    std::string braced = "{";
    for (char c : value) {
        braced += c;
        if (c == '}') braced += '}';
    }
    return braced + "}";
}

std::string OdbcConnectText(const std::string& dataSource, const std::string& user, const std::string& password) {
    return "DSN=" + OdbcConnectValue(dataSource) + ";UID=" + OdbcConnectValue(user) +
           ";PWD=" + OdbcConnectValue(password);
}

CDatabase::CDatabase() = default;

CDatabase::~CDatabase() { Close(); }

bool CDatabase::OpenEx(const std::string& connect, unsigned /*options*/) {
    Close();
    if (!OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) return false;
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
        Close();
        return false;
    }
    std::vector<SQLCHAR> text(connect.begin(), connect.end());
    text.push_back(0);
    SQLCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnect(connection, nullptr, text.data(), SQL_NTS, out, sizeof out, &outLength,
                                          SQL_DRIVER_NOPROMPT);
    if (!OdbcSucceeded(rc)) {
        Close();
        return false;
    }
    return true;
}

void CDatabase::Close() {
    if (connection != SQL_NULL_HDBC) {
        SQLDisconnect(connection);
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        connection = SQL_NULL_HDBC;
    }
    if (environment != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
        environment = SQL_NULL_HENV;
    }
}

void CDatabase::BindParameters(SQLHSTMT /*statement*/) {}

void CDatabase::ExecuteSQL(const std::string& sql) { Execute(sql, nullptr); }

void CDatabase::ExecuteSQL(const std::string& sql, const std::vector<std::string>& texts) { Execute(sql, &texts); }

void CDatabase::Execute(const std::string& sql, const std::vector<std::string>* texts) {
    if (!IsOpen()) throw CDBException(SQL_INVALID_HANDLE, "No connection", "State:08003,Native:0");
    SQLHSTMT statement = SQL_NULL_HSTMT;
    ThrowIfOdbcFailed(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_HANDLE_DBC, connection);
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    try {
        if (texts)
            BindTextInputs(statement, *texts);
        else
            BindParameters(statement);
        ThrowIfOdbcFailed(SQLExecDirect(statement, text.data(), SQL_NTS), SQL_HANDLE_STMT, statement);
        DrainOdbcResults(statement);
    } catch (...) {
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        throw;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

void BindTextInputs(SQLHSTMT statement, const std::vector<std::string>& texts) {
    static SQLLEN nts = SQL_NTS;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        ThrowIfOdbcFailed(SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                           SQL_CHAR, t.empty() ? 1 : t.size(), 0,
                                           const_cast<char*>(t.c_str()), static_cast<SQLLEN>(t.size() + 1), &nts),
                          SQL_HANDLE_STMT, statement);
    }
}

bool ReadOdbcText(SQLHSTMT statement, SQLUSMALLINT column, std::string& value) {
    value.clear();
    char piece[1024];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement, column, SQL_C_CHAR, piece, sizeof piece, &indicator);
        if (rc == SQL_NO_DATA) return true;
        if (!OdbcSucceeded(rc)) return false;
        if (indicator == SQL_NULL_DATA) return true;
        const bool more = rc == SQL_SUCCESS_WITH_INFO &&
                          (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof piece));
        value += more ? std::string(piece, sizeof piece - 1) : std::string(piece);
        if (!more) return true;
    }
}

CRecordset::CRecordset(CDatabase* db) : database(db) {}

CRecordset::~CRecordset() { Close(); }

void CRecordset::Open(const std::string& sql, const std::vector<std::string>& texts) {
    Close();
    if (!database || !database->IsOpen())
        throw CDBException(SQL_INVALID_HANDLE, "No connection", "State:08003,Native:0");
    SQLHDBC connection = database->ConnectionHandle();
    ThrowIfOdbcFailed(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_HANDLE_DBC, connection);
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    try {
        BindTextInputs(statement, texts);
        ThrowIfOdbcFailed(SQLExecDirect(statement, text.data(), SQL_NTS), SQL_HANDLE_STMT, statement);
        eof = false;
        MoveNext();
    } catch (...) {
        Close();
        throw;
    }
}

void CRecordset::MoveNext() {
    if (statement == SQL_NULL_HSTMT || eof) return;
    const SQLRETURN rc = SQLFetch(statement);
    if (rc == SQL_NO_DATA) {
        eof = true;
        return;
    }
    try {
        ThrowIfOdbcFailed(rc, SQL_HANDLE_STMT, statement);
    } catch (...) {
        eof = true;
        throw;
    }
}

void CRecordset::GetFieldValue(short index, std::string& value) {
    value.clear();
    if (statement == SQL_NULL_HSTMT || eof) return;
    if (!ReadOdbcText(statement, static_cast<SQLUSMALLINT>(index + 1), value)) {
        const OdbcDiagnostic d = ReadOdbcDiagnostic(SQL_HANDLE_STMT, statement);
        throw CDBException(SQL_ERROR, d.message, OdbcStateText(d));
    }
}

void CRecordset::Close() {
    if (statement != SQL_NULL_HSTMT) {
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        statement = SQL_NULL_HSTMT;
    }
    eof = true;
}

}  // namespace platform
