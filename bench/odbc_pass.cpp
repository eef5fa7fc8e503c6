/*
** odbc-pass: one plain ODBC pass over the Recordings table of an Access file,
** every value of every row read once with SQLGetData, nothing stored. The floor
** of any conversion that reads through the driver; the benchmark compares the
** Access road with it.
**
** Usage: odbc-pass FILE.mdb      (ODBCINI and ODBCSYSINI as for the program)
*/
#include "odbc_registration.h"
#include "odbc_source.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: odbc-pass FILE.mdb\n");
        return 64;
    }
    setenv("MDBICONV", "WINDOWS-1252", 1);
    std::string why;
    if (!RegisterMdbSource(kAccessDriverName, MdbSourceAttributes(argv[1]), why)) {
        std::fprintf(stderr, "odbc-pass: %s\n", why.c_str());
        return 1;
    }
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)kMdbSourceName, SQL_NTS, (SQLCHAR *)"", SQL_NTS, (SQLCHAR *)"",
                                  SQL_NTS))) {
        std::fprintf(stderr, "odbc-pass: cannot connect\n");
        return 1;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)"SELECT * from Recordings", SQL_NTS)))
        return 1;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    std::vector<char> buffer(kDriverValueLimit + 1);
    long long rows = 0, bytes = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        ++rows;
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLLEN indicator = 0;
            if (SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_CHAR, buffer.data(), buffer.size(), &indicator)) &&
                indicator > 0)
                bytes += indicator;
        }
    }
    std::printf("%lld rows, %lld bytes\n", rows, bytes);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
