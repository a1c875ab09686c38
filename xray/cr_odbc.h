#pragma once
// The connection to the CR reader's database and the three stored-procedure calls of the
// workstation (NewPatient, NewImage, PrintPrefEd). Each object is one full connection, used by
// one thread at a time.
#include <map>
#include <string>
#include <vector>

#include "platform/odbc.h"

namespace xray {

// One parameter as it is bound: direction, types, sizes, the buffer and its indicator.
struct CrBoundParameter {
    SQLSMALLINT direction;  // SQL_PARAM_INPUT, _OUTPUT or _INPUT_OUTPUT
    SQLSMALLINT valueType;  // SQL_C_CHAR or SQL_C_LONG
    SQLSMALLINT sqlType;    // SQL_CHAR or SQL_INTEGER
    SQLULEN columnSize;
    SQLSMALLINT decimalDigits;
    void* buffer;
    SQLLEN bufferLength;
    SQLLEN* indicator;
};

// Types 1 and 2 have their own parameter layouts; every other type takes the layout of type 3.
inline bool CrUsesLayout3(int databaseType) { return databaseType != 1 && databaseType != 2; }

// A plain box (OK) with the application title, as the reader database's texts are shown.
void ShowCrPlainBox(const std::string& text);

// The connection text of the reader database from the run's login settings.
std::string CrConnectText();

class CODBC : public platform::CDatabase {
public:
    explicit CODBC(int databaseType);
    ~CODBC() override;
    int GetDbType() const { return databaseType; }

    int AllocStatement();
    void FreeStatement();
    // The texts, when given, are bound in order to the statement's markers.
    int ExecDirect(const std::string& sql, const std::vector<std::string>& texts = {});
    int QueryFirstRow(const std::string& sql, const std::vector<std::string>& texts = {});
    int Fetch();
    // The value in the program's 1252; a letter 1252 lacks becomes '?', and the protocol names
    // the column and the value as it was.
    int GetData(int column, char* buffer, int size);
    // The value as the driver's text (UTF-8), whole, for what must keep every letter.
    int GetDriverText(int column, std::string& value);
    int NumResultCols(int* count);
    int DescribeCol(int column, char* nameBuffer, int size);
    int ShowSqlError();
    bool HasStatement() const { return statement != SQL_NULL_HSTMT; }

    // Binds the subclass's parameters to the statement (ExecuteSQL calls it).
    void BindParameters(SQLHSTMT statement) override;
    // The parameters in call order, as BindParameters binds them.
    virtual std::vector<CrBoundParameter> Parameters() { return {}; }

protected:
    static CrBoundParameter Text(char* text, SQLLEN* indicator);
    static CrBoundParameter Output(char* text, SQLULEN size, SQLLEN* indicator, SQLSMALLINT direction);
    static CrBoundParameter Integer(SQLINTEGER* value, SQLLEN* indicator, SQLSMALLINT direction = SQL_PARAM_INPUT);

private:
    SQLHSTMT statement = SQL_NULL_HSTMT;
    int databaseType;
};

class CNewPatient : public CODBC {
public:
    explicit CNewPatient(int databaseType);
    int GetCallText(char* out, int size);
    std::vector<CrBoundParameter> Parameters() override;

    char patientName[207] = {};
    char patientCode[65] = {};
    char birthDate[65] = {};
    char sex[65] = {};
    char practiceName[207] = {};
    char accessionNumber[65] = {};
    char examText[65] = {};       // type 1 and 2: parameter 8
    char plateExamText[65] = {};  // types 3 on: parameter 23
    char studyGuid[65] = {};      // the output

private:
    char empty64[65] = {};
    char empty256[257] = {};
    char empty16[17] = {};
    SQLINTEGER zero = 0;
    SQLLEN indicators[30];
};

class CNewImage : public CODBC {
public:
    CNewImage(const char* patientStudyGuid, int databaseType);
    int GetCallText(char* out, int size);
    std::vector<CrBoundParameter> Parameters() override;

    char plateId[11] = {};
    char bodyPartName[21] = {};
    SQLINTEGER bodyPartNumber = 0;
    char viewPositionName[19] = {};
    SQLINTEGER viewPositionNumber = 0;
    char cassetteOrientation[17] = {};
    char patientStudyGuid[65] = {};
    char seriesGuid[65] = {};   // first output
    char secondOutput[65] = {};
    char thirdOutput[201] = {};

private:
    char empty256[257] = {};
    char empty16[17] = {};
    char empty1[2] = {};
    SQLLEN indicators[21];
};

class CPrintPrefEd : public CODBC {
public:
    explicit CPrintPrefEd(int databaseType);
    int GetCallText(char* out, int size);
    std::vector<CrBoundParameter> Parameters() override;

    char imageId[65] = {};
    char programTag[65] = {};
    char resultText[65] = {};
    SQLINTEGER preference = 0;

private:
    SQLLEN indicators[5];
};

// The current row of an open statement: every column's value (right-trimmed of control
// characters and blanks) by its name in lower case; in the program's 1252 up to 2047 characters,
// or whole as the driver's text.
enum class CrText { Program, Driver };
std::map<std::string, std::string> ReadCrRow(CODBC& db, CrText form = CrText::Program);

// "RetCode: <%d>\nText: <%s>\nODBC-Error: <%s>" with the prefix, in a plain box.
void ShowCrDatabaseException(const platform::CDBException& e, const char* prefix = "");

// Runs a filled procedure call: ExecuteSQL with its call text, which binds its parameters.
// Throws CDBException.
void RunCrProcedure(CODBC& call, const std::string& callText);

// Runs a filled procedure object: its call text through ExecuteSQL. False (box shown with the
// prefix) on a database exception.
bool CallCrProcedure(CODBC& call, const char* callText, const char* exceptionPrefix = "");

}  // namespace xray
