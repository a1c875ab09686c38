/*
 * Expands one list of names twice, into the typed members of OdbcFunctions and into their symbol
 * look-ups, so a function can be called through Odbc() only once it is listed here.
 */
#pragma once
// unixODBC's driver manager, opened on the first connection (platform/on_demand_library.h).
#include <sql.h>
#include <sqlext.h>

#include "platform/on_demand_library.h"

namespace platform {

// Each name must be declared by the headers above, since its member's type comes from
// decltype(&::name).
#define KV_ODBC_FUNCTIONS(X)                                                                                         \
    X(SQLAllocHandle) X(SQLFreeHandle) X(SQLSetEnvAttr) X(SQLSetConnectAttr) X(SQLSetStmtAttr) X(SQLDriverConnect)     \
    X(SQLDisconnect) X(SQLExecDirect) X(SQLGetDiagRec) X(SQLNumResultCols) X(SQLDescribeCol) X(SQLFetch)             \
    X(SQLMoreResults) X(SQLGetData) X(SQLBindParameter) X(SQLFreeStmt)
KV_ON_DEMAND_FUNCTIONS(OdbcFunctions, Odbc, "libodbc.so.2", KV_ODBC_FUNCTIONS)

}  // namespace platform
