/*
 * Runs SQL statements and stored-procedure calls on the CR reader's database through ODBC. A CODBC
 * holds at most one statement: QueryFirstRow opens it and fetches the first row, Fetch moves on,
 * and ReadCrRow collects the columns of the current row. A procedure object is filled through its
 * public buffers instead; ExecuteSQL then calls BindParameters, which binds the list its
 * Parameters method builds. That list points into the object's own members, so the object must
 * stay alive and in place until the call has ended. Statement errors are shown in a box and
 * reported as 0, while procedure calls report theirs by CDBException.
 */
#include "xray/cr_odbc.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/odbc_functions.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace xray {

namespace {

// A success with a warning, such as a cut text, counts as success. SQL_NO_DATA does not, so the
// fetching methods test for it first.
bool CrOdbcOk(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

void CopyCrText(char* out, int size, const char* text) {
    if (!out || size <= 0) return;
    // snprintf cuts at size - 1 and terminates the text, so a 65-byte member takes 64 characters.
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
}


// The driver's text in 1252 with each character 1252 lacks as "<U+XXXX>"; empty when 1252
// holds every character.
std::string CrLettersBeyond1252(const std::string& text) {
    std::string shown;
    bool lost = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of the UTF-8 sequence: 0xC5 gives 2, 0xE2 gives 3, 0xF0
        // gives 4. A stray continuation byte counts as 1.
        std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string sequence = text.substr(i, n);
        // Bytes that form no valid sequence are taken singly, so the walk finds its place again at
        // the next byte.
        if (n == 1 || !platform::IsUtf8(sequence)) {
            n = 1;
            // A real "?" in the text is a single byte and takes the branch above, so here "?" can
            // only mean that 1252 lacks the letter.
            shown += platform::FromOdbcText(text.substr(i, 1));
        } else if (platform::FromOdbcText(sequence) != "?") {
            shown += platform::FromOdbcText(sequence);
        } else {
            // The mask keeps the lead byte's payload bits, and each further byte adds six. For C5
            // 82, 0xC5 & 0x1F is 5, and 5 << 6 | 2 is 0x142, shown as "<U+0142>".
            char32_t u = lead & (0x7F >> n);
            for (std::size_t k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3F);
            char code[16];
            std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(u));
            shown += code;
            lost = true;
        }
        i += n;
    }
    return lost ? shown : std::string();
}

// The line that names a database that did not answer, ahead of the driver's report.
std::string CrTimeoutText(const std::string& database, int seconds) {
    return kv::FormatText(kv::Translate("The database \"%s\" did not answer within %d seconds."), database.c_str(),
                          seconds) +
           "\n\n";
}

}  // namespace

void ShowCrPlainBox(const std::string& text) { platform::MessageBox(text, shell::ProgramDisplayName, platform::MB_OK); }

std::string CrConnectText() {
    return platform::OdbcConnectText(shell::CrDatabaseLogin.dataSource, shell::CrDatabaseLogin.login,
                                     shell::CrDatabaseLogin.password);
}

// The timeout is set at construction, ahead of any OpenEx; ShowSqlError names the same value when
// the database does not answer.
CODBC::CODBC(int type) : databaseType(type) { timeoutSeconds = shell::CrDatabaseLogin.timeoutSeconds; }

// Runs before the base destructor, so the statement is released while the base object with the
// connection still exists.
CODBC::~CODBC() { FreeStatement(); }

// Returns 0 without a box when a statement is already open or the connection is not; only a
// refusal by the driver is shown.
int CODBC::AllocStatement() {
    if (statement != SQL_NULL_HSTMT || !IsOpen()) return 0;
    if (!CrOdbcOk(CDatabase::AllocStatement(&statement))) {
        // There is no statement handle yet, so the diagnostic is read from the connection.
        const platform::OdbcDiagnostic d = platform::ReadOdbcDiagnostic(SQL_HANDLE_DBC, ConnectionHandle());
        char text[2200];
        std::snprintf(text, sizeof text, "SQL-Fehlernummer: %ld\nSQL-Fehlermeldung:\n%s", d.nativeError, d.message.c_str());
        ShowCrPlainBox(text);
        statement = SQL_NULL_HSTMT;
        return 0;
    }
    return 1;
}

void CODBC::FreeStatement() {
    if (statement == SQL_NULL_HSTMT) return;
    platform::Odbc().SQLFreeHandle(SQL_HANDLE_STMT, statement);
    // The null handle makes a second call do nothing, as when the destructor follows an explicit
    // FreeStatement.
    statement = SQL_NULL_HSTMT;
}

int CODBC::ExecDirect(const std::string& sql, const std::vector<std::string>& texts) {
    // A statement the caller already holds is used and left open; one allocated here is freed
    // before the return.
    const bool oneShot = statement == SQL_NULL_HSTMT;
    if (oneShot && !AllocStatement()) return 0;
    int result = 1;
    try {
        // ODBC reads bound buffers only at execution, so inputs must outlive the execute call. The
        // reset below drops the bindings before inputs goes out of scope at the end of the block.
        const platform::OdbcTextInputs inputs(statement, texts);
        // The error is shown before the reset, which would clear the diagnostic. ShowSqlError
        // returns 0, which becomes the result.
        if (!CrOdbcOk(platform::ExecOdbcStatement(statement, sql))) result = ShowSqlError();
        platform::Odbc().SQLFreeStmt(statement, SQL_RESET_PARAMS);
    } catch (const platform::CDBException&) {
        result = ShowSqlError();
    }
    if (oneShot) FreeStatement();
    return result;
}

// Unlike ExecDirect it refuses to run while a statement is open, since a new query would disturb
// the rows still being read. On success the statement stays open for Fetch and ReadCrRow, and the
// caller frees it.
int CODBC::QueryFirstRow(const std::string& sql, const std::vector<std::string>& texts) {
    if (statement != SQL_NULL_HSTMT) return 0;
    if (!AllocStatement()) return 0;
    // Starts as an error so that an exception before the execution has returned is handled as a
    // failure below.
    SQLRETURN executed = SQL_ERROR;
    bool shown = false;
    try {
        const platform::OdbcTextInputs inputs(statement, texts);
        executed = platform::ExecOdbcStatement(statement, sql);
        // The next call on the statement clears the driver's diagnostic: it is read first.
        if (!CrOdbcOk(executed)) {
            ShowSqlError();
            shown = true;
        }
        platform::Odbc().SQLFreeStmt(statement, SQL_RESET_PARAMS);
    } catch (const platform::CDBException&) {
    }
    if (!CrOdbcOk(executed)) {
        // Reached with shown still false only after an exception, so each failure gives a single
        // box.
        if (!shown) ShowSqlError();
        FreeStatement();
        return 0;
    }
    const SQLRETURN rc = platform::Odbc().SQLFetch(statement);
    // An empty result returns 0 without a box and keeps the statement, so this object takes no
    // further query until FreeStatement.
    if (rc == SQL_NO_DATA) return 0;
    if (!CrOdbcOk(rc)) return ShowSqlError();
    return 1;
}

// The end of the rows and an error both return 0; only the error shows a box.
int CODBC::Fetch() {
    if (statement == SQL_NULL_HSTMT) return 0;
    const SQLRETURN rc = platform::Odbc().SQLFetch(statement);
    if (rc == SQL_NO_DATA) return 0;
    if (!CrOdbcOk(rc)) return ShowSqlError();
    return 1;
}

int CODBC::GetData(int column, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Emptied first, so that a failed read leaves an empty text and not the previous value.
    buffer[0] = '\0';
    std::string text;
    if (!GetDriverText(column, text)) return 0;
    const std::string value = platform::FromOdbcText(text);
    // Checked on the driver's text, because value has already lost the letters in question.
    const std::string lost = CrLettersBeyond1252(text);
    if (!lost.empty()) {
        char name[1025];
        // If the driver gives no name, the protocol line uses the number, for example "column 3".
        if (!DescribeCol(column, name, sizeof name)) std::snprintf(name, sizeof name, "column %d", column);
        kv::WriteProtocol(("CR database: " + std::string(name) + " \"" + lost +
                           "\" holds letters code page 1252 lacks; taken as \"" + value + "\"")
                              .c_str());
    }
    CopyCrText(buffer, size, value.c_str());
    return 1;
}

int CODBC::GetDriverText(int column, std::string& value) {
    value.clear();
    if (statement == SQL_NULL_HSTMT) return 0;
    return platform::ReadOdbcDriverText(statement, static_cast<SQLUSMALLINT>(column), value) ? 1 : 0;
}

int CODBC::NumResultCols(int* count) {
    if (statement == SQL_NULL_HSTMT || !count) return 0;
    // ODBC writes the count as a 16-bit value, so it goes through n and not straight into the
    // caller's int.
    SQLSMALLINT n = 0;
    if (!CrOdbcOk(platform::Odbc().SQLNumResultCols(statement, &n))) return 0;
    *count = n;
    return 1;
}

int CODBC::DescribeCol(int column, char* nameBuffer, int size) {
    if (!nameBuffer || size <= 0) return 0;
    nameBuffer[0] = '\0';
    if (statement == SQL_NULL_HSTMT) return 0;
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN columnSize = 0;
    // Columns count from 1. The call fills type, size and the rest as well, but only the name is
    // used; a name cut to the buffer still counts as success.
    const SQLRETURN rc = platform::Odbc().SQLDescribeCol(statement, static_cast<SQLUSMALLINT>(column), reinterpret_cast<SQLCHAR*>(nameBuffer),
                                        static_cast<SQLSMALLINT>(size), &nameLength, &type, &columnSize, &digits, &nullable);
    return CrOdbcOk(rc) ? 1 : 0;
}

// Returns 0 in every case, so callers can pass it on as their own failure result. It must run
// before another call on the statement, which would clear the diagnostic.
int CODBC::ShowSqlError() {
    if (statement == SQL_NULL_HSTMT) return 0;
    const platform::OdbcDiagnostic d = platform::ReadOdbcDiagnostic(SQL_HANDLE_STMT, statement);
    char text[2200];
    std::snprintf(text, sizeof text, "SQL-Fehlernummer: %ld\nSQL-Fehlermeldung:\n%s", d.nativeError, d.message.c_str());
    ShowCrPlainBox(platform::IsOdbcTimeout(d) ? CrTimeoutText(Name(), timeoutSeconds) + text : std::string(text));
    return 0;
}

// Markers are numbered from 1 in list order. The list itself may vanish after the loop, because
// the driver keeps the addresses of the buffers and indicators, not of the list entries.
void CODBC::BindParameters(SQLHSTMT stmt) {
    SQLUSMALLINT number = 1;
    for (const CrBoundParameter& p : Parameters()) {
        if (p.valueType == SQL_C_CHAR)
            BindText(stmt, number++, p.direction, p.sqlType, p.columnSize, p.decimalDigits, static_cast<char*>(p.buffer),
                     p.bufferLength, p.indicator);
        else
            platform::Odbc().SQLBindParameter(stmt, number++, p.direction, p.valueType, p.sqlType, p.columnSize, p.decimalDigits,
                             p.buffer, p.bufferLength, p.indicator);
    }
}

// The size is measured here, when Parameters runs, so the member must be filled before the call:
// "ABC" gives 3. SQL_NTS lets the driver read up to the terminator.
CrBoundParameter CODBC::Text(char* text, SQLLEN* indicator) {
    const auto length = static_cast<SQLLEN>(std::strlen(text));
    *indicator = SQL_NTS;
    return {SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, static_cast<SQLULEN>(length), 0, text, length, indicator};
}

// The output is bound with its whole buffer: a buffer length of the (empty) current text would
// leave the driver no room for the value it returns.
CrBoundParameter CODBC::Output(char* text, SQLULEN size, SQLLEN* indicator, SQLSMALLINT direction) {
    *indicator = SQL_NTS;
    // size leaves out the terminator: 64 stands for a 65-byte member and gives a buffer length of
    // 65. A larger size than the member holds would let the driver write past it.
    return {direction, SQL_C_CHAR, SQL_CHAR, size, 0, text, static_cast<SQLLEN>(size + 1), indicator};
}

CrBoundParameter CODBC::Integer(SQLINTEGER* value, SQLLEN* indicator, SQLSMALLINT direction) {
    *indicator = 0;
    // 4 is the length of an SQLINTEGER in bytes, 10 the number of decimal digits an INTEGER can
    // have.
    return {direction, SQL_C_LONG, SQL_INTEGER, 4, 10, value, 4, indicator};
}

// ---- NewPatient -----------------------------------------------------------------------------

CNewPatient::CNewPatient(int type) : CODBC(type) {
    for (SQLLEN& i : indicators) i = SQL_NTS;
}

int CNewPatient::GetCallText(char* out, int size) {
    const int type = GetDbType();
    // These counts must equal the length of the list from Parameters for the same type; a
    // parameter added there needs a marker here and room in indicators.
    const int markers = type == 1 ? 15 : type == 2 ? 16 : 29;
    std::string text = "{CALL NewPatient(";
    for (int i = 0; i < markers; ++i) text += i ? ",?" : "?";
    CopyCrText(out, size, (text + ")}").c_str());
    return type;
}

std::vector<CrBoundParameter> CNewPatient::Parameters() {
    std::vector<CrBoundParameter> p;
    int n = 0;
    // Each parameter takes the next indicator, so several markers can share one empty buffer and
    // still have an indicator of their own.
    auto text = [&](char* t) { p.push_back(Text(t, &indicators[n++])); };
    text(patientName);
    text(patientCode);
    text(birthDate);
    text(sex);
    text(practiceName);
    text(empty64);
    text(accessionNumber);
    const bool layout3 = CrUsesLayout3(GetDbType());
    // With the input-output direction the text already in studyGuid is also sent to the procedure,
    // so it must be terminated.
    const SQLSMALLINT outputDirection = layout3 ? SQL_PARAM_INPUT_OUTPUT : SQL_PARAM_OUTPUT;
    if (!layout3) {
        text(examText);
        // The empty texts keep the later parameters in their places: 9 to 13 here, 14 for the long
        // one, and 15 for type 2 alone. The output is therefore marker 15 for type 1 and 16 for
        // type 2.
        for (int i = 9; i <= 13; ++i) text(empty64);
        text(empty256);
        if (GetDbType() == 2) text(empty64);
        p.push_back(Output(studyGuid, 64, &indicators[n++], outputDirection));
        return p;
    }
    for (int i = 8; i <= 15; ++i) text(empty64);
    text(empty256);                                  // 16
    for (int i = 17; i <= 19; ++i) text(empty64);
    text(empty16);                                   // 20
    p.push_back(Integer(&zero, &indicators[n++]));   // 21
    text(empty16);                                   // 22
    text(plateExamText);                             // 23
    text(empty64);                                   // 24
    for (int i = 25; i <= 27; ++i) text(empty16);
    text(empty64);                                   // 28
    // Marker 29, the last one of this layout.
    p.push_back(Output(studyGuid, 64, &indicators[n++], outputDirection));
    return p;
}

// ---- NewImage -------------------------------------------------------------------------------

CNewImage::CNewImage(const char* guid, int type) : CODBC(type) {
    for (SQLLEN& i : indicators) i = SQL_NTS;
    // A null guid is taken as an empty text. The copy lets the caller's string go before the call
    // runs.
    CopyCrText(patientStudyGuid, sizeof patientStudyGuid, guid ? guid : "");
}

int CNewImage::GetCallText(char* out, int size) {
    const int type = GetDbType();
    std::string text = "{CALL NewImage(";
    // Type 1 has one marker fewer because Parameters leaves out the empty text after
    // patientStudyGuid.
    for (int i = 0; i < (type == 1 ? 19 : 20); ++i) text += i ? ",?" : "?";
    CopyCrText(out, size, (text + ")}").c_str());
    return type;
}

std::vector<CrBoundParameter> CNewImage::Parameters() {
    std::vector<CrBoundParameter> p;
    int n = 0;
    auto text = [&](char* t) { p.push_back(Text(t, &indicators[n++])); };
    text(plateId);
    text(bodyPartName);
    p.push_back(Integer(&bodyPartNumber, &indicators[n++]));
    // The name is sent twice, as markers 2 and 4 around its number; the view position follows the
    // same pattern as markers 5 to 7.
    text(bodyPartName);
    text(viewPositionName);
    p.push_back(Integer(&viewPositionNumber, &indicators[n++]));
    text(viewPositionName);
    text(empty16);
    text(cassetteOrientation);
    text(empty1);
    text(empty256);
    for (int i = 12; i <= 15; ++i) text(empty16);
    text(patientStudyGuid);
    if (GetDbType() != 1) text(empty16);
    const SQLSMALLINT direction = CrUsesLayout3(GetDbType()) ? SQL_PARAM_INPUT_OUTPUT : SQL_PARAM_OUTPUT;
    // The three outputs come last: markers 17 to 19 for type 1, 18 to 20 for the others.
    p.push_back(Output(seriesGuid, 64, &indicators[n++], direction));
    p.push_back(Output(secondOutput, 64, &indicators[n++], direction));
    p.push_back(Output(thirdOutput, 200, &indicators[n++], direction));
    return p;
}

// ---- PrintPrefEd ----------------------------------------------------------------------------

CPrintPrefEd::CPrintPrefEd(int type) : CODBC(type) {
    for (SQLLEN& i : indicators) i = SQL_NTS;
}

int CPrintPrefEd::GetCallText(char* out, int size) {
    const int type = GetDbType();
    CopyCrText(out, size, type == 1 || type == 2 ? "{CALL PrintPrefEd(?,?,?)}" : "{CALL PrintPrefEd(?,?,?,?)}");
    return type;
}

std::vector<CrBoundParameter> CPrintPrefEd::Parameters() {
    std::vector<CrBoundParameter> p;
    // The indicators are used from index 1, so that each index equals its marker number; the fifth
    // element serves marker 4.
    p.push_back(Text(imageId, &indicators[1]));
    p.push_back(Text(programTag, &indicators[2]));
    if (!CrUsesLayout3(GetDbType())) {
        // In types 1 and 2 preference is marker 3 and input only. In the other layout resultText
        // takes that place, and preference moves to marker 4 and can be changed by the procedure.
        p.push_back(Integer(&preference, &indicators[3]));
        return p;
    }
    p.push_back(Output(resultText, 64, &indicators[3], SQL_PARAM_INPUT_OUTPUT));
    p.push_back(Integer(&preference, &indicators[4], SQL_PARAM_INPUT_OUTPUT));
    return p;
}

std::map<std::string, std::string> ReadCrRow(CODBC& db, CrText form) {
    std::map<std::string, std::string> row;
    int columns = 0;
    if (!db.NumResultCols(&columns)) return row;
    for (int c = 1; c <= columns; ++c) {
        char name[1025];
        // A column without a readable name cannot be stored under a key, so it is left out and the
        // remaining ones are still read.
        if (!db.DescribeCol(c, name, sizeof name)) continue;
        std::string text;
        if (form == CrText::Driver) {
            db.GetDriverText(c, text);
        } else {
            // One byte is kept for the terminator, so GetData cuts longer values at 2048
            // characters.
            std::vector<char> value(2049, 0);
            db.GetData(c, value.data(), static_cast<int>(value.size()));
            text = value.data();
        }
        std::string key = name;
        // Lower case makes lookups independent of the case in which the driver reports names. The
        // cast is needed because tolower is undefined for negative char values.
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
        // Of two columns with the same name the later one wins, so a join should select each name
        // once.
        row[key] = text;
    }
    return row;
}

// ---- calls ----------------------------------------------------------------------------------

void ShowCrDatabaseException(const platform::CDBException& e, const char* prefix) {
    char text[4400];
    std::snprintf(text, sizeof text, "%sRetCode: <%d>\nText: <%s>\nODBC-Error: <%s>", prefix ? prefix : "", e.m_nRetCode,
                  e.m_strError.c_str(), e.m_strStateNativeOrigin.c_str());
    // The database name and the timeout come from the exception itself, as no connection object is
    // passed in.
    ShowCrPlainBox(e.timedOut ? CrTimeoutText(e.database, e.timeoutSeconds) + text : std::string(text));
}

void RunCrProcedure(CODBC& call, const std::string& callText) { call.ExecuteSQL(callText); }

// callText has to come from GetCallText of the same object, or the markers and the bound
// parameters differ in number. Other exception types pass through to the caller.
bool CallCrProcedure(CODBC& call, const char* callText, const char* exceptionPrefix) {
    try {
        RunCrProcedure(call, callText);
        return true;
    } catch (const platform::CDBException& e) {
        ShowCrDatabaseException(e, exceptionPrefix);
        return false;
    }
}

}  // namespace xray
