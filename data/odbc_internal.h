/*
** What the files of the ODBC layer share with each other and with nobody else.
**
** Usage (in data/odbc_*.cpp only): #include "odbc_internal.h"
*/
#pragma once

#include <sql.h>

#include <string>

/* SQL_SUCCESS or SQL_SUCCESS_WITH_INFO. */
inline bool OdbcSucceeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}
