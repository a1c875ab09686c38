/*
 * Runs SQL through the ODBC functions that Odbc() supplies, converting text between the program's
 * code page 1252 and UTF-8 on the way in and out. CDatabase owns the environment and the
 * connection, and OpenEx must have succeeded before anything is executed. Execute binds, runs,
 * drains all results and only then copies output texts back, on a statement of its own that it
 * frees. CRecordset keeps its statement open on the database's connection and fetches row by row,
 * so the database must stay open as long as the recordset is in use. OpenEx reports failure
 * through lastFailure; failures after that become CDBException.
 */
#include "platform/odbc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/codepage.h"
#include "platform/odbc_functions.h"

namespace platform {

namespace {

// SQL_NO_DATA is not a success here; callers for whom it is a normal end test for it themselves.
bool OdbcSucceeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

std::string OdbcStateText(const OdbcDiagnostic& d) {
    return "State:" + d.state + ",Native:" + std::to_string(d.nativeError);
}

// The closing zero is needed because the callers pass SQL_NTS instead of a length. The copy is
// writable, as ODBC takes the text through a non-const pointer.
std::vector<SQLCHAR> OdbcStatementBytes(const std::string& sql) {
    const std::string text = ToOdbcText(sql);
    std::vector<SQLCHAR> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// The data source a connection text names (else its database or driver), for messages.
std::string ConnectionName(const std::string& connect) {
    std::string dsn, database, driver;
    // Walks the key=value pairs. "DSN={a}}b;c};UID=u" yields the value "a}b;c" for DSN: within
    // braces a semicolon is plain text and a doubled closing brace stands for one, the reverse of
    // OdbcConnectValue.
    for (std::size_t i = 0; i < connect.size();) {
        const std::size_t equals = connect.find('=', i);
        if (equals == std::string::npos) break;
        const std::string key = connect.substr(i, equals - i);
        std::string value;
        std::size_t next = equals + 1;
        if (next < connect.size() && connect[next] == '{') {
            for (++next; next < connect.size(); ++next) {
                if (connect[next] == '}') {
                    if (next + 1 < connect.size() && connect[next + 1] == '}') {
                        value += '}';
                        ++next;
                        continue;
                    }
                    ++next;
                    break;
                }
                value += connect[next];
            }
            // Skips whatever stands between the closing brace and the next semicolon; npos means
            // that this was the last pair.
            next = connect.find(';', next);
        } else {
            const std::size_t end = connect.find(';', next);
            value = connect.substr(next, end == std::string::npos ? std::string::npos : end - next);
            next = end;
        }
        if (strcasecmp(key.c_str(), "DSN") == 0) dsn = value;
        if (strcasecmp(key.c_str(), "DATABASE") == 0) database = value;
        if (strcasecmp(key.c_str(), "DRIVER") == 0) driver = value;
        if (next == std::string::npos) break;
        i = next + 1;
    }
    return !dsn.empty() ? dsn : !database.empty() ? database : driver;
}

}  // namespace

bool IsOdbcTimeout(const OdbcDiagnostic& d) {
    // HYT00/HYT01: the driver's own bounds; 2013 (lost during the query) and 2006 (gone): what
    // MariaDB's client reports when the connection's read or write bound ends a call.
    return d.state == "HYT00" || d.state == "HYT01" || d.nativeError == 2013 || d.nativeError == 2006;
}

// The length can change: ASCII keeps its size, but a 1252 umlaut becomes two bytes and the euro
// sign three. Buffer sizes must therefore be taken from the converted text.
std::string ToOdbcText(std::string_view programText) { return Cp1252ToUtf8(programText); }

std::string FromOdbcText(std::string_view odbcText) { return Utf8ToCp1252(odbcText); }

// Returns the raw code for the caller to check. It can be SQL_NO_DATA for an UPDATE or DELETE that
// met no row, which ThrowIfFailed lets pass.
SQLRETURN ExecOdbcStatement(SQLHSTMT statement, const std::string& sql) {
    std::vector<SQLCHAR> text = OdbcStatementBytes(sql);
    return Odbc().SQLExecDirect(statement, text.data(), SQL_NTS);
}

// Reads the first record only; a null handle or a missing record gives an empty diagnostic. Call
// it straight after the failure: the next ODBC call on the same handle discards the records, and
// freeing the handle ends them.
OdbcDiagnostic ReadOdbcDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle) {
    OdbcDiagnostic d;
    if (handle == SQL_NULL_HANDLE) return d;
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    // The driver is told one byte less than there is, so the last zero survives and the text is
    // terminated in any case.
    std::vector<SQLCHAR> message(2049, 0);
    SQLSMALLINT length = 0;
    const SQLRETURN rc = Odbc().SQLGetDiagRec(handleType, handle, 1, state, &native, message.data(),
                                       static_cast<SQLSMALLINT>(message.size() - 1), &length);
    if (!OdbcSucceeded(rc)) return d;
    d.state = reinterpret_cast<const char*>(state);
    d.nativeError = native;
    d.message = FromOdbcText(reinterpret_cast<const char*>(message.data()));
    return d;
}

// The base class is initialised first and copies error; only afterwards is error moved into
// m_strError. Both therefore hold the full message.
CDBException::CDBException(int retCode, std::string error, std::string state)
    : std::runtime_error(error), m_nRetCode(retCode), m_strError(std::move(error)),
      m_strStateNativeOrigin(std::move(state)) {}

// For callers without a CDatabase, such as OdbcTextInputs. Unlike CDatabase::ThrowIfFailed it does
// not mark time-outs on the exception.
void ThrowIfOdbcFailed(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
    if (OdbcSucceeded(rc) || rc == SQL_NO_DATA) return;
    const OdbcDiagnostic d = ReadOdbcDiagnostic(handleType, handle);
    throw CDBException(rc, d.message, OdbcStateText(d));
}

// Braces are needed where a character would end or split the value, or where blanks at its ends
// could be lost. "a;b}" becomes "{a;b}}}": the inner closing brace is doubled and the last one
// closes the value.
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
    // Reopening starts from nothing, otherwise the handles of the earlier connection would be
    // overwritten and lost.
    Close();
    name = ConnectionName(connect);
    lastFailure.clear();
    if (!Odbc().ok) {
        lastFailure = Odbc().error;
        return false;
    }
    if (!OdbcSucceeded(Odbc().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
        lastFailure = "no ODBC environment";
        return false;
    }
    // Must come before the connection handle is allocated: ODBC refuses one in an environment
    // whose version is not declared.
    Odbc().SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!OdbcSucceeded(Odbc().SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
        lastFailure = "no ODBC connection handle";
        Close();
        return false;
    }
    // ODBC takes integer attributes in the pointer argument itself, so the number is cast and not
    // passed by address.
    const auto seconds = reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(timeoutSeconds));
    Odbc().SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0);
    Odbc().SQLSetConnectAttr(connection, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
    // MariaDB's driver leaves the connection time-out at none: its own options bound the
    // connection's reads and writes, so that a server that stopped ends a call as well. Other
    // drivers ignore options they do not know.
    std::string bounded = connect;
    // Without the separator the first added option would run into the last value. With 30 seconds
    // "DSN=x" becomes "DSN=x;CONN_TIMEOUT=30;READ_TIMEOUT=30;WRITE_TIMEOUT=30".
    if (!bounded.empty() && bounded.back() != ';') bounded += ';';
    const std::string t = std::to_string(timeoutSeconds);
    bounded += "CONN_TIMEOUT=" + t + ";READ_TIMEOUT=" + t + ";WRITE_TIMEOUT=" + t;
    std::vector<SQLCHAR> text = OdbcStatementBytes(bounded);
    SQLCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    // SQL_DRIVER_NOPROMPT makes the driver fail when details are missing instead of opening a
    // dialog of its own.
    const SQLRETURN rc = Odbc().SQLDriverConnect(connection, nullptr, text.data(), SQL_NTS, out, sizeof out, &outLength,
                                          SQL_DRIVER_NOPROMPT);
    if (!OdbcSucceeded(rc)) {
        // Read before Close(), which frees the handle that holds the diagnostic.
        const OdbcDiagnostic d = ReadOdbcDiagnostic(SQL_HANDLE_DBC, connection);
        lastFailure = IsOdbcTimeout(d) ? "The database \"" + name + "\" did not answer within " + t + " seconds"
                                       : "The database \"" + name + "\" refused the connection: " + d.message;
        Close();
        return false;
    }
    return true;
}

// Reads and drops every result of an executed statement; only then do some drivers fill the
// output parameters of a procedure call. A result that fails (a later statement of a procedure,
// a time-out between results) fails the call: its outputs were never filled.
void CDatabase::DrainResults(SQLHSTMT statement) const {
    for (;;) {
        SQLSMALLINT columns = 0;
        // A statement such as an UPDATE has a result without columns, and fetching from it would
        // be an error.
        if (OdbcSucceeded(Odbc().SQLNumResultCols(statement, &columns)) && columns > 0) {
            SQLRETURN fetched;
            while (OdbcSucceeded(fetched = Odbc().SQLFetch(statement))) {
            }
            // The fetch loop ends on SQL_NO_DATA or on a failure; the first passes here, the
            // second throws.
            ThrowIfFailed(fetched, SQL_HANDLE_STMT, statement);
        }
        const SQLRETURN more = Odbc().SQLMoreResults(statement);
        if (more == SQL_NO_DATA) break;
        ThrowIfFailed(more, SQL_HANDLE_STMT, statement);
    }
}

// The returned code is that of the allocation alone; a driver that refuses the query time-out does
// not fail the call. When the allocation fails, its diagnostic is on the connection, so callers
// check the code against that handle.
SQLRETURN CDatabase::AllocStatement(SQLHSTMT* statement) {
    const SQLRETURN rc = Odbc().SQLAllocHandle(SQL_HANDLE_STMT, connection, statement);
    if (OdbcSucceeded(rc))
        Odbc().SQLSetStmtAttr(*statement, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(timeoutSeconds)), 0);
    return rc;
}

// A time-out also carries the database name and the bound in seconds, so that whoever catches it
// can name both.
void CDatabase::ThrowIfFailed(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) const {
    if (OdbcSucceeded(rc) || rc == SQL_NO_DATA) return;
    const OdbcDiagnostic d = ReadOdbcDiagnostic(handleType, handle);
    CDBException e(rc, d.message, OdbcStateText(d));
    if (IsOdbcTimeout(d)) {
        e.timedOut = true;
        e.database = name;
        e.timeoutSeconds = timeoutSeconds;
    }
    throw e;
}

// The order is fixed by ODBC: disconnect, free the connection, then its environment. Nulling the
// handles makes repeated calls harmless. Recordsets of this database must be closed before, since
// disconnecting drops their statement handles.
void CDatabase::Close() {
    if (connection != SQL_NULL_HDBC) {
        Odbc().SQLDisconnect(connection);
        Odbc().SQLFreeHandle(SQL_HANDLE_DBC, connection);
        connection = SQL_NULL_HDBC;
    }
    if (environment != SQL_NULL_HENV) {
        Odbc().SQLFreeHandle(SQL_HANDLE_ENV, environment);
        environment = SQL_NULL_HENV;
    }
}

// Binds nothing by itself. Execute calls it on a new statement, with boundTexts empty, when it was
// given no list of texts.
void CDatabase::BindParameters(SQLHSTMT /*statement*/) {}

void CDatabase::ExecuteSQL(const std::string& sql) { Execute(sql, nullptr); }

void CDatabase::ExecuteSQL(const std::string& sql, const std::vector<std::string>& texts) { Execute(sql, &texts); }

void CDatabase::Execute(const std::string& sql, const std::vector<std::string>* texts) {
    if (!IsOpen()) throw CDBException(SQL_INVALID_HANDLE, "No connection", "State:08003,Native:0");
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // Outside the try block, as a failed allocation leaves no statement to free.
    ThrowIfFailed(AllocStatement(&statement), SQL_HANDLE_DBC, connection);
    boundTexts.clear();
    try {
        // Declared outside the if so that it lives through the execution: ODBC stores only
        // addresses when binding and reads the texts when the statement runs.
        std::unique_ptr<OdbcTextInputs> inputs;
        if (texts)
            inputs = std::make_unique<OdbcTextInputs>(statement, *texts);
        else
            BindParameters(statement);
        ThrowIfFailed(ExecOdbcStatement(statement, sql), SQL_HANDLE_STMT, statement);
        // Must precede ReturnBoundTexts, which would otherwise read outputs the driver may not
        // have filled yet.
        DrainResults(statement);
        ReturnBoundTexts();
    } catch (...) {
        // The exception already holds its diagnostic as text, so the statement can be freed before
        // it travels on.
        boundTexts.clear();
        Odbc().SQLFreeHandle(SQL_HANDLE_STMT, statement);
        throw;
    }
    boundTexts.clear();
    Odbc().SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

// One parameter bound by BindText, pairing the program's buffer with the driver's. Each is
// allocated separately, so the addresses given to the driver stay valid while boundTexts grows.
struct CDatabase::BoundText {
    char* text;            // the program's buffer
    SQLLEN bufferLength;
    SQLLEN* indicator;
    SQLSMALLINT direction;
    std::vector<char> odbcText;  // what the driver reads and writes
    SQLLEN odbcLength = SQL_NTS;
};

// Binds a UTF-8 copy in place of the program's buffer; ReturnBoundTexts later converts outputs
// back. The program's buffer and indicator must therefore stay valid until the statement has run.
// The caller has to check the returned code.
SQLRETURN CDatabase::BindText(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT sqlType,
                              SQLULEN columnSize, SQLSMALLINT decimalDigits, char* text, SQLLEN bufferLength,
                              SQLLEN* indicator) {
    auto bound = std::make_unique<BoundText>();
    bound->text = text;
    bound->bufferLength = bufferLength;
    bound->indicator = indicator;
    bound->direction = direction;
    std::string value;
    // Without an indicator the text is taken as zero-terminated; an indicator of 0 or more is its
    // length in bytes.
    const SQLLEN given = indicator ? *indicator : SQL_NTS;
    if (direction != SQL_PARAM_OUTPUT && text && given != SQL_NULL_DATA) {
        const std::size_t length = given >= 0 ? static_cast<std::size_t>(given) : std::strlen(text);
        value = ToOdbcText(std::string_view(text, length));
    }
    if (given == SQL_NULL_DATA) bound->odbcLength = SQL_NULL_DATA;
    // An output needs room for what the driver writes: up to four bytes a character.
    std::size_t room = value.size() + 1;
    // A column size of 10 gives 41 bytes, the last for the closing zero. The larger value wins, so
    // an in/out text longer than that still fits.
    if (direction != SQL_PARAM_INPUT) room = std::max(room, 4 * static_cast<std::size_t>(columnSize) + 1);
    bound->odbcText.assign(room, '\0');
    std::copy(value.begin(), value.end(), bound->odbcText.begin());
    // A converted input may have grown beyond the size given in characters of the program.
    if (direction == SQL_PARAM_INPUT) columnSize = std::max<SQLULEN>(columnSize, value.size());
    const SQLLEN odbcBufferLength =
        direction == SQL_PARAM_INPUT ? static_cast<SQLLEN>(value.size()) : static_cast<SQLLEN>(room);
    const SQLRETURN rc = Odbc().SQLBindParameter(statement, number, direction, SQL_C_CHAR, sqlType, columnSize, decimalDigits,
                                          bound->odbcText.data(), odbcBufferLength, &bound->odbcLength);
    boundTexts.push_back(std::move(bound));
    return rc;
}

void CDatabase::ReturnBoundTexts() {
    for (const auto& b : boundTexts) {
        // Pure inputs are never written back, and a buffer without room for the closing zero is
        // left alone.
        if (b->direction == SQL_PARAM_INPUT || !b->text || b->bufferLength <= 0) continue;
        // A driver gives the length of every value it returns: one left at SQL_NTS returned none
        // (MariaDB's driver writes nothing for a NULL), and the text sent must not come back.
        if (b->odbcLength == SQL_NULL_DATA || b->odbcLength == SQL_NTS) {
            b->text[0] = '\0';
            if (b->indicator) *b->indicator = SQL_NULL_DATA;
            continue;
        }
        const std::size_t room = b->odbcText.size() - 1;
        // A driver reports the full length even when it had to cut the value, so the length is
        // capped at what the buffer holds.
        const std::size_t length = b->odbcLength >= 0 ? std::min(static_cast<std::size_t>(b->odbcLength), room)
                                                      : strnlen(b->odbcText.data(), room);  // SQL_NO_TOTAL
        const std::string value = FromOdbcText(std::string_view(b->odbcText.data(), length));
        // Cuts to the program's buffer: with bufferLength 5 a value of 7 bytes keeps 4 and a
        // closing zero. The indicator still gets 7, which shows the caller that text was cut.
        const std::size_t kept = std::min(value.size(), static_cast<std::size_t>(b->bufferLength - 1));
        std::memcpy(b->text, value.data(), kept);
        b->text[kept] = '\0';
        if (b->indicator) *b->indicator = static_cast<SQLLEN>(value.size());
    }
}

// Keeps the converted texts and their indicators for the driver, which reads them only at
// execution, so the object must outlive that call. All indicators are SQL_NTS: each text is read
// up to its zero and none is sent as NULL.
OdbcTextInputs::OdbcTextInputs(SQLHSTMT statement, const std::vector<std::string>& programTexts)
    : indicators(programTexts.size(), SQL_NTS) {
    texts.reserve(programTexts.size());
    for (const std::string& t : programTexts) texts.push_back(ToOdbcText(t));
    // Binding starts only when all texts are in place, because a string moved by a growing vector
    // would leave the driver with a stale pointer.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string& t = texts[i];
        // ODBC counts parameters from 1. An empty text is declared with size 1, since drivers may
        // reject a column size of 0.
        ThrowIfOdbcFailed(Odbc().SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                           SQL_CHAR, t.empty() ? 1 : t.size(), 0, t.data(),
                                           static_cast<SQLLEN>(t.size() + 1), &indicators[i]),
                          SQL_HANDLE_STMT, statement);
    }
}

// Returns true with an empty value for NULL as well, so a caller cannot tell NULL from an empty
// text; false means that the read failed.
bool ReadOdbcText(SQLHSTMT statement, SQLUSMALLINT column, std::string& value) {
    std::string odbcText;
    const bool read = ReadOdbcDriverText(statement, column, odbcText);
    value = read ? FromOdbcText(odbcText) : std::string();
    return read;
}

bool ReadOdbcDriverText(SQLHSTMT statement, SQLUSMALLINT column, std::string& odbcText) {
    odbcText.clear();
    // The pieces are joined whole: a piece may end inside a character.
    char piece[1024];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = Odbc().SQLGetData(statement, column, SQL_C_CHAR, piece, sizeof piece, &indicator);
        if (rc == SQL_NO_DATA) break;
        if (!OdbcSucceeded(rc)) {
            odbcText.clear();
            return false;
        }
        if (indicator == SQL_NULL_DATA) break;
        // SQL_SUCCESS_WITH_INFO may be any warning, so the indicator, which gives the bytes left
        // before this call, must confirm the cut. A value of 2000 bytes comes as 1023 (indicator
        // 2000) and then 977, where the loop ends.
        const bool more = rc == SQL_SUCCESS_WITH_INFO &&
                          (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof piece));
        odbcText += more ? std::string(piece, sizeof piece - 1) : std::string(piece);
        if (!more) break;
    }
    return true;
}

CRecordset::CRecordset(CDatabase* db) : database(db) {}

CRecordset::~CRecordset() { Close(); }

// Leaves the recordset on the first row, or at eof when there is none. A failure closes it again
// before the exception goes on.
void CRecordset::Open(const std::string& sql, const std::vector<std::string>& texts) {
    Close();
    if (!database || !database->IsOpen())
        throw CDBException(SQL_INVALID_HANDLE, "No connection", "State:08003,Native:0");
    SQLHDBC connection = database->ConnectionHandle();
    database->ThrowIfFailed(database->AllocStatement(&statement), SQL_HANDLE_DBC, connection);
    try {
        const OdbcTextInputs inputs(statement, texts);
        database->ThrowIfFailed(ExecOdbcStatement(statement, sql), SQL_HANDLE_STMT, statement);
        // Has to be cleared first, because MoveNext returns at once while eof is set.
        eof = false;
        MoveNext();
    } catch (...) {
        Close();
        throw;
    }
}

void CRecordset::MoveNext() {
    if (statement == SQL_NULL_HSTMT || eof) return;
    const SQLRETURN rc = Odbc().SQLFetch(statement);
    if (rc == SQL_NO_DATA) {
        eof = true;
        return;
    }
    try {
        database->ThrowIfFailed(rc, SQL_HANDLE_STMT, statement);
    } catch (...) {
        // A failed fetch also ends the set, so that a loop running until eof stops even if the
        // exception is caught inside it.
        eof = true;
        throw;
    }
}

// The index starts at 0, ODBC columns at 1. Read each column once per row and in ascending order:
// SQLGetData hands out its data only once, a second read gives an empty value, and some drivers
// cannot go back to an earlier column.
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
        Odbc().SQLFreeHandle(SQL_HANDLE_STMT, statement);
        statement = SQL_NULL_HSTMT;
    }
    // Set even when no statement was open, so that MoveNext and GetFieldValue do nothing on a
    // closed recordset.
    eof = true;
}

}  // namespace platform
