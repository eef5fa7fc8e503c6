/*
** The program's own thin layer over the SQLite 3 engine, which it loads at run
** time by file name instead of linking it at build time.
**
** Every operation reports success by its result and leaves the outcome of its
** work in one process-wide status text ("OK" or an error message), which a
** caller reads with SqliteStatus() right after a failure and quotes to the user.
** The layer never shows a message of its own.
**
** Usage:
**     if (!SqliteLoad("libsqlite3.so.0")) fail(SqliteStatus());
**     SqliteDb db = SqliteCreate("/path/new.cdb", true);
**     if (!db || !SqliteExec("COMMIT", db)) fail(SqliteStatus());
**     SqliteClose(db);
**
** Single-threaded: all calls come from one thread.
*/
#pragma once

#include <string>
#include <string_view>

/* The engine's connection handle, opaque; nullptr means "no database". */
struct sqlite3;
using SqliteDb = sqlite3 *;

/*
** Loads the engine library `libraryName` with the dynamic loader and looks up the
** engine functions the layer uses. True when the library loaded and the five
** required functions (sqlite3_get_table, sqlite3_free_table, sqlite3_open,
** sqlite3_close, sqlite3_exec) exist; the status text is then left as it was.
** False with "General Error - Couldn't open '<name>'" when the library cannot be
** loaded, or "Couldn't init '<function>'" naming the first missing required
** function. A library loaded by an earlier call is released first.
*/
bool SqliteLoad(const std::string &libraryName);

/* Releases the engine library, if one is loaded, and forgets its functions. */
void SqliteUnload();

/*
** Creates a new database file at `path` and opens it. When something exists at
** the path, replace = false returns nullptr with the status text unchanged;
** replace = true deletes the file first, and returns nullptr with a status text
** that names the path when it cannot be deleted (a folder, a read-only folder),
** so that an old file is never opened in place of a new one. On success the
** status text is "OK"; when the engine refuses the open, its message.
*/
SqliteDb SqliteCreate(const std::string &path, bool replace);

/*
** Opens an existing database file without creating it. nullptr with the engine's
** message in the status text when it cannot be opened.
*/
SqliteDb SqliteOpen(const std::string &path);

/*
** Opens an existing database file for reading only, on a connection of its own
** (no cache shared with another connection of the process), so that what it
** reads comes from the file. nullptr with the engine's message in the status
** text when it cannot be opened.
*/
SqliteDb SqliteOpenReadOnly(const std::string &path);

/*
** Runs one SQL statement on `db` without a row callback. True with status "OK";
** false with the engine's message, or "Wrong Database-Handle" for nullptr.
*/
bool SqliteExec(const std::string &sql, SqliteDb db);

/* A prepared statement of the engine, opaque; nullptr means "none". */
struct sqlite3_stmt;
using SqliteStatement = sqlite3_stmt *;

/*
** Prepares one statement on `db`, to be run many times with other values.
** nullptr with the engine's message in the status text, or with "Couldn't init
** 'sqlite3_prepare_v2'" when the engine library lacks the statement functions
** (the five required ones do without them). Release it with SqliteFinalize; a
** statement left is released by SqliteClose of its database.
*/
SqliteStatement SqlitePrepare(const std::string &sql, SqliteDb db);

/*
** Binds `count` values to the statement's parameters 1, 2, ... as text (a
** view without data: NULL), runs it and resets it for the next values. The
** engine reads the values where they are, without a copy. True with status
** "OK"; false with the engine's message, and SqliteExecRefusedValues tells
** whether it refused the values.
*/
bool SqliteRun(SqliteStatement statement, const std::string_view *values, int count);

/* One step of a query statement: a row, the end, or a failure (the engine's
   message in the status text). */
enum class SqliteStep { Row, Done, Failed };
SqliteStep SqliteNextRow(SqliteStatement statement);

/* The engine's type of a column of the current row (1 integer, 2 real, 3
   text, 4 blob, 5 NULL) and its value as text, valid until the next step. */
int SqliteColumnType(SqliteStatement statement, int column);
std::string_view SqliteColumnText(SqliteStatement statement, int column);

/* Releases a prepared statement; nothing for nullptr. */
void SqliteFinalize(SqliteStatement statement);

/* True when the latest SqliteExec or SqliteRun failed because the engine refused the
   statement's values (a constraint, a type mismatch), not for want of
   memory, room or a working disk. */
bool SqliteExecRefusedValues();

/*
** True when a transaction is open on `db`. A statement that fails for want of
** room, memory or a working disk ends the transaction the engine had open; one
** refused for its own values does not. Never changes the status text; false
** when the engine library has no sqlite3_get_autocommit.
*/
bool SqliteInTransaction(SqliteDb db);

/*
** Closes `db`. True with status "OK"; false with "Wrong Database-Handle" for
** nullptr or "Couldn't close Database" when the engine refuses.
*/
bool SqliteClose(SqliteDb db);

/* A copy of the status text; never changes it. */
std::string SqliteStatus();

/* A banner with the layer's name and version, and the engine's when loaded. */
std::string SqliteVersion();

/* The longest path (in bytes, made absolute) the loaded engine opens a file
   by; 0 when it cannot tell. */
int SqliteLongestPath();

/*
** A whole query result held in memory (the result-table operations). Row 0 of
** `cells` holds the column names; rows 1..rowCount hold the values, a NULL
** value as nullptr. `currentRow` is 1-based. Free it with SqliteFreeRecordset.
*/
struct SqliteRecordset {
    char **cells = nullptr;      /* the engine's table, (rowCount+1) x columnCount */
    int rowCount = 0;            /* number of value rows */
    int columnCount = 0;         /* number of columns */
    int currentRow = 1;          /* 1-based row that the "current row" calls read */
    bool atBegin = true;         /* the last move tried to go before the first row */
    bool atEnd = false;          /* the last move tried to go past the last row */
    std::string value;           /* the cell copied by the last field call */
};

/*
** Runs `sql` through sqlite3_get_table into `rs` (freeing what it held). False
** with "Invalid Database Handle" for nullptr or the engine's message.
*/
bool SqliteQuery(const std::string &sql, SqliteDb db, SqliteRecordset &rs);

/* Releases the recordset's table; status "OK". */
void SqliteFreeRecordset(SqliteRecordset &rs);

/* 0-based index of the column `name`, or -1 with "No such Columnname: '<name>'". */
int SqliteColumnIndex(SqliteRecordset &rs, const std::string &name);

/*
** Copy one cell into rs.value: by 1-based row and 0-based column, by column at
** the current row, or by column name at the current row. False with "Invalid
** recordset handle", "No such column index: '<i>'", "No such Column name:
** '<name>'" or "Invalid row specified".
*/
bool SqliteField(SqliteRecordset &rs, int row, int column);
bool SqliteFieldAt(SqliteRecordset &rs, int column);
bool SqliteFieldNamed(SqliteRecordset &rs, const std::string &name);

/*
** Move the current row. False with "Wrong Recordset-Handle" for a recordset
** without a table, "Invalid Recordset Handle" for one without rows, or "Invalid
** row specified" for a row outside 1..rowCount; next/previous past either end
** keep the row and set atEnd/atBegin instead.
*/
bool SqliteMoveFirst(SqliteRecordset &rs);
bool SqliteMoveLast(SqliteRecordset &rs);
bool SqliteMoveNext(SqliteRecordset &rs);
bool SqliteMovePrevious(SqliteRecordset &rs);
bool SqliteMoveTo(SqliteRecordset &rs, int row);
