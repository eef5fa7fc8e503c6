/*
** What the files of the ODBC layer share with each other and with nobody else.
**
** Usage (in data/odbc_*.cpp only): #include "odbc_internal.h"
*/
#pragma once

#include <sql.h>

#include <string>

/* Why the last registration, read-back, connect or lock failed; OdbcLastError() returns it. */
extern std::string g_odbcLastError;
/* The last connect or query failed with the driver's process (OdbcDriverEnded);
   a registration that fails has its own reason and sets it false. */
extern bool g_driverEnded;

/* SQL_SUCCESS or SQL_SUCCESS_WITH_INFO. */
inline bool OdbcSucceeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}
