/* Preloaded into the ODBC driver's process: a driver that talks at length
   while it connects (2.5 MB of lines on standard error) and then runs out of
   memory and aborts, its last words past the first MiB it said. For the
   test that the reason is found among the last words too. */
#include <sql.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

SQLRETURN SQL_API SQLConnect(SQLHDBC connection, SQLCHAR *dsn, SQLSMALLINT dsnLength, SQLCHAR *user,
                             SQLSMALLINT userLength, SQLCHAR *password, SQLSMALLINT passwordLength)
{
    (void)connection, (void)dsn, (void)dsnLength, (void)user, (void)userLength, (void)password, (void)passwordLength;
    char line[100];
    memset(line, 'w', sizeof line - 1);
    line[sizeof line - 1] = '\n';
    for (int i = 0; i < 25000; ++i)
        fwrite(line, 1, sizeof line, stderr);
    fputs("mdb_read_catalog: Cannot allocate memory\n", stderr);
    fflush(stderr);
    abort();
}
