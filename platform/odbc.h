#pragma once
// The framework's database classes over the ODBC API (unixODBC here): a connection whose
// ExecuteSQL lets the subclass bind its parameters, a forward-only record set, and the
// exception that carries the driver's diagnostic.
//
// Texts of the program are 1252 bytes, while character data on this system's ODBC is UTF-8 (a
// MariaDB connection is utf8mb4 unless told otherwise, SQLite keeps UTF-8, and the other drivers
// follow the locale). The layer converts at its boundary, both ways: connection and statement
// texts, bound texts and what outputs bring back, column values and the drivers' messages. A
// caller that writes what 1252 cannot hold reads a column as the driver's text instead.
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A text of the program in the ODBC text encoding, and back (what 1252 lacks becomes '?').
std::string ToOdbcText(std::string_view programText);
std::string FromOdbcText(std::string_view odbcText);

// SQLExecDirect with a statement text of the program.
SQLRETURN ExecOdbcStatement(SQLHSTMT statement, const std::string& sql);

// The first diagnostic record of a handle.
struct OdbcDiagnostic {
    std::string state;    // SQLSTATE, five characters
    long nativeError = 0;
    std::string message;
};
OdbcDiagnostic ReadOdbcDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle);

class CDBException : public std::runtime_error {
public:
    CDBException(int retCode, std::string error, std::string state);
    int m_nRetCode;                       // the ODBC return code of the failed call
    std::string m_strError;               // the driver's message
    std::string m_strStateNativeOrigin;   // "State:<SQLSTATE>,Native:<n>"
    // Set when the database did not answer within its bound: its data source and the bound.
    bool timedOut = false;
    std::string database;
    int timeoutSeconds = 0;
};

// The diagnostic of a call that ended because the database did not answer in time (the
// driver's time-out, or the connection's read time-out that ends a stalled server's call).
bool IsOdbcTimeout(const OdbcDiagnostic& diagnostic);

// The bound of a database call, in seconds, when no setting says otherwise.
inline constexpr int kOdbcDefaultTimeoutSeconds = 30;

// "DSN=…;UID=…;PWD=…" with each value in braces when it holds a character that would end or
// open a field (; { } =) or blanks at its ends; a "}" inside braces is doubled.
std::string OdbcConnectValue(const std::string& value);
std::string OdbcConnectText(const std::string& dataSource, const std::string& user, const std::string& password);

class CDatabase {
public:
    enum : unsigned { noOdbcDialog = 0x0008 };
    CDatabase();
    virtual ~CDatabase();
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    // Connects with the text; false when the driver refuses (LastFailure() says why, never
    // with the text itself, which holds the password). The login, every statement and every
    // read and write of the connection are bounded by timeoutSeconds.
    virtual bool OpenEx(const std::string& connect, unsigned options = 0);
    // The data source of the connection, as failures name it.
    const std::string& Name() const { return name; }
    const std::string& LastFailure() const { return lastFailure; }
    // A statement handle of the connection whose execution is bounded.
    SQLRETURN AllocStatement(SQLHSTMT* statement);
    // The exception of a failed call on one of the connection's handles: a time-out carries the
    // database's name and bound.
    void ThrowIfFailed(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) const;
    int timeoutSeconds = kOdbcDefaultTimeoutSeconds;
    virtual void Close();
    bool IsOpen() const { return connection != SQL_NULL_HDBC; }
    // Executes the statement after BindParameters; results are read and dropped, so output
    // parameters are filled afterwards. Failures throw CDBException.
    virtual void ExecuteSQL(const std::string& sql);
    // The same for a statement whose markers take the texts, in order, as input parameters
    // (instead of BindParameters).
    void ExecuteSQL(const std::string& sql, const std::vector<std::string>& texts);
    // Called by ExecuteSQL on the statement before it runs.
    virtual void BindParameters(SQLHSTMT statement);

    SQLHDBC ConnectionHandle() const { return connection; }

protected:
    // For BindParameters: SQLBindParameter of a character parameter whose buffer holds a text of
    // the program. The driver gets the text converted; for an output or input-output parameter
    // ExecuteSQL writes what came back into the buffer (cut to bufferLength with its end mark)
    // and its length into the indicator, once the results are read.
    SQLRETURN BindText(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT sqlType,
                       SQLULEN columnSize, SQLSMALLINT decimalDigits, char* text, SQLLEN bufferLength,
                       SQLLEN* indicator);

private:
    struct BoundText;
    void Execute(const std::string& sql, const std::vector<std::string>* texts);
    void DrainResults(SQLHSTMT statement) const;
    void ReturnBoundTexts();
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    std::vector<std::unique_ptr<BoundText>> boundTexts;  // of the statement being executed
    std::string name, lastFailure;
};

// Throws CDBException for a failed return code, with the handle's first diagnostic.
void ThrowIfOdbcFailed(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);

// A forward-only, read-only result of one statement.
class CRecordset {
public:
    explicit CRecordset(CDatabase* database);
    virtual ~CRecordset();
    CRecordset(const CRecordset&) = delete;
    CRecordset& operator=(const CRecordset&) = delete;

    // Executes the statement and moves to its first row; failures throw CDBException.
    void Open(const std::string& sql, const std::vector<std::string>& texts = {});
    bool IsOpen() const { return statement != SQL_NULL_HSTMT; }
    bool IsEOF() const { return eof; }
    void MoveNext();
    // The value of the 0-based column of the current row as text (empty for NULL).
    void GetFieldValue(short index, std::string& value);
    void Close();

private:
    CDatabase* database;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    bool eof = true;
};

// The texts of the program, in order, bound as character input parameters 1, 2, … of the
// statement (converted); the object holds what is bound and must outlive the execution.
// Throws CDBException when the driver refuses a binding.
class OdbcTextInputs {
public:
    OdbcTextInputs(SQLHSTMT statement, const std::vector<std::string>& texts);
    OdbcTextInputs(const OdbcTextInputs&) = delete;
    OdbcTextInputs& operator=(const OdbcTextInputs&) = delete;

private:
    std::vector<std::string> texts;
    std::vector<SQLLEN> indicators;
};

// Reads a column of the current row as text of the program, however long it is. False on
// failure.
bool ReadOdbcText(SQLHSTMT statement, SQLUSMALLINT column, std::string& value);
// The same as the driver gives the text (UTF-8 here), with every character it holds.
bool ReadOdbcDriverText(SQLHSTMT statement, SQLUSMALLINT column, std::string& value);

}  // namespace platform
