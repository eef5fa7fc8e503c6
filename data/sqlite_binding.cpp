/*
** The SQLite engine binding: run-time loading of the engine library, the
** database operations used by the conversions, and the result-table
** operations. See sqlite_binding.h for the contracts.
*/
#include "sqlite_binding.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

using sqlite3_callback = int (*)(void *, int, char **, char **);

/* The first fields of the engine's sqlite3_vfs, as its stable interface lays them out. */
struct VfsHead {
    int iVersion;   /* the structure's version */
    int szOsFile;   /* the size of its file object */
    // The only field read, by SqliteLongestPath. The two before it must stay, since they put this
    // one at its right offset.
    int mxPathname; /* the longest path it opens a file by */
};

/* The engine functions the layer calls, looked up by name when loading. */
struct EngineFunctions {
    // This function and the four after it are required: SqliteLoad fails without them. An optional
    // one may be null after a successful load, so its callers test it first.
    int (*get_table)(sqlite3 *, const char *, char ***, int *, int *, char **) = nullptr;
    void (*free_table)(char **) = nullptr;
    int (*open)(const char *, sqlite3 **) = nullptr;
    int (*close)(sqlite3 *) = nullptr;
    int (*exec)(sqlite3 *, const char *, sqlite3_callback, void *, char **) = nullptr;
    const char *(*errmsg)(sqlite3 *) = nullptr;          /* optional */
    void (*free)(void *) = nullptr;                        /* optional: releases error texts */
    int (*open_v2)(const char *, sqlite3 **, int, const char *) = nullptr; /* optional */
    int (*config)(int, ...) = nullptr;                     /* optional: before the first open */
    const char *(*libversion)() = nullptr;                 /* optional */
    const void *(*vfs_find)(const char *) = nullptr;       /* optional: the default VFS, for its longest path */
    int (*get_autocommit)(sqlite3 *) = nullptr;            /* optional */
    /* optional, all or none: prepared statements */
    int (*prepare_v2)(sqlite3 *, const char *, int, sqlite3_stmt **, const char **) = nullptr;
    int (*bind_text)(sqlite3_stmt *, int, const char *, int, void (*)(void *)) = nullptr;
    int (*bind_null)(sqlite3_stmt *, int) = nullptr;
    int (*step)(sqlite3_stmt *) = nullptr;
    int (*reset)(sqlite3_stmt *) = nullptr;
    int (*finalize)(sqlite3_stmt *) = nullptr;
    int (*column_type)(sqlite3_stmt *, int) = nullptr;
    const unsigned char *(*column_text)(sqlite3_stmt *, int) = nullptr;
    int (*column_bytes)(sqlite3_stmt *, int) = nullptr;
    sqlite3_stmt *(*next_stmt)(sqlite3 *, sqlite3_stmt *) = nullptr;
    sqlite3 *(*db_handle)(sqlite3_stmt *) = nullptr;
};

// unique_ptr calls its deleter only for a non-null handle, so dlclose gets no null.
struct LibraryCloser {
    void operator()(void *handle) const { dlclose(handle); }
};

/* The layer's state: one instance for the process. */
struct LayerState {
    // The pointers in `fn` lead into this library, so they must be cleared whenever it is released
    // or replaced.
    std::unique_ptr<void, LibraryCloser> library; /* the loaded engine library */
    EngineFunctions fn;                           /* its functions, or nullptr each */
    std::string status;                           /* outcome of the latest operation */
    // SqliteRun writes this too, and SqliteExecRefusedValues reads it. Operations such as
    // SqliteQuery and SqliteNextRow leave it as it was.
    int execResult = 0;                           /* the engine's result code of the latest SqliteExec */
};

LayerState &layer()
{
    // Built at the first call and destroyed at process exit, which also closes a library that is
    // still loaded.
    static LayerState state;
    return state;
}

constexpr int kSqliteOk = 0;
constexpr int kSqliteRow = 100;
constexpr int kSqliteDone = 101;
constexpr int kOpenReadWrite = 0x00000002;
constexpr int kOpenReadOnly = 0x00000001;
constexpr int kOpenPrivateCache = 0x00040000;
constexpr int kConfigSingleThread = 1; /* SQLITE_CONFIG_SINGLETHREAD */
constexpr int kConfigMemStatus = 9;    /* SQLITE_CONFIG_MEMSTATUS */

// The type comes from the slot, so nothing checks that the name and the signature belong together.
// A name the library lacks leaves the slot null.
template <typename F>
void lookUp(void *library, const char *name, F &slot)
{
    slot = reinterpret_cast<F>(dlsym(library, name));
}

/* Copies and releases an error text the engine allocated. */
std::string takeEngineMessage(char *message)
{
    // The text is copied before the engine's buffer is released. The engine may give no message,
    // which becomes an empty text.
    std::string text = message ? message : "";
    if (message && layer().fn.free)
        layer().fn.free(message);
    return text;
}

// A non-null `cells` is the mark of a held result. A recordset that was freed, or whose query
// failed, has none.
bool validRecordset(SqliteRecordset &rs)
{
    if (!rs.cells) {
        layer().status = "Invalid recordset handle";
        return false;
    }
    return true;
}

bool copyCell(SqliteRecordset &rs, int row, int column)
{
    // Rows count from 1 because row 0 of the engine's table holds the column names.
    if (row < 1 || row > rs.rowCount) {
        layer().status = "Invalid row specified";
        return false;
    }
    if (column < 0 || column >= rs.columnCount) {
        layer().status = "No such column index: '" + std::to_string(column) + "'";
        return false;
    }
    // The table is one flat array of texts. With 3 columns, row 2 and column 1 give cell 7: three
    // names, three cells of row 1, then the second cell of row 2.
    const char *cell = rs.cells[row * rs.columnCount + column];
    // NULL becomes the empty text, so a caller cannot tell the two apart from `value`.
    rs.value = cell ? cell : "";
    layer().status = "OK";
    return true;
}

// Moving needs at least one row, which is stricter than validRecordset: an empty result passes
// there and is refused here.
bool movableRecordset(SqliteRecordset &rs)
{
    if (!rs.cells) {
        layer().status = "Wrong Recordset-Handle";
        return false;
    }
    if (rs.rowCount < 1) {
        layer().status = "Invalid Recordset Handle";
        return false;
    }
    return true;
}

} // namespace

bool SqliteLoad(const std::string &libraryName)
{
    LayerState &st = layer();
    // Cleared first, so that a failed load leaves no pointer into the library about to be
    // released.
    st.fn = EngineFunctions{};
    // The new library is opened before reset closes the old one, so loading the same library again
    // does not unmap it in between. RTLD_NOW makes unresolved symbols fail here and not at a later
    // call.
    st.library.reset(dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!st.library) {
        st.status = "General Error - Couldn't open '" + libraryName + "'";
        return false;
    }
    void *lib = st.library.get();
    // The lookups themselves report nothing. The required names are checked below, and the
    // optional ones where they are used.
    lookUp(lib, "sqlite3_get_table", st.fn.get_table);
    lookUp(lib, "sqlite3_free_table", st.fn.free_table);
    lookUp(lib, "sqlite3_open", st.fn.open);
    lookUp(lib, "sqlite3_close", st.fn.close);
    lookUp(lib, "sqlite3_exec", st.fn.exec);
    lookUp(lib, "sqlite3_errmsg", st.fn.errmsg);
    lookUp(lib, "sqlite3_free", st.fn.free);
    lookUp(lib, "sqlite3_open_v2", st.fn.open_v2);
    lookUp(lib, "sqlite3_libversion", st.fn.libversion);
    lookUp(lib, "sqlite3_vfs_find", st.fn.vfs_find);
    lookUp(lib, "sqlite3_config", st.fn.config);
    lookUp(lib, "sqlite3_get_autocommit", st.fn.get_autocommit);
    lookUp(lib, "sqlite3_prepare_v2", st.fn.prepare_v2);
    lookUp(lib, "sqlite3_bind_text", st.fn.bind_text);
    lookUp(lib, "sqlite3_bind_null", st.fn.bind_null);
    lookUp(lib, "sqlite3_step", st.fn.step);
    lookUp(lib, "sqlite3_reset", st.fn.reset);
    lookUp(lib, "sqlite3_finalize", st.fn.finalize);
    lookUp(lib, "sqlite3_column_type", st.fn.column_type);
    lookUp(lib, "sqlite3_column_text", st.fn.column_text);
    lookUp(lib, "sqlite3_column_bytes", st.fn.column_bytes);
    lookUp(lib, "sqlite3_next_stmt", st.fn.next_stmt);
    lookUp(lib, "sqlite3_db_handle", st.fn.db_handle);

    const struct {
        bool present;
        const char *name;
    } required[] = {
        {st.fn.get_table != nullptr, "sqlite3_get_table"},
        {st.fn.free_table != nullptr, "sqlite3_free_table"},
        {st.fn.open != nullptr, "sqlite3_open"},
        {st.fn.close != nullptr, "sqlite3_close"},
        {st.fn.exec != nullptr, "sqlite3_exec"},
    };
    // The status names the first missing function in the order of the table above.
    for (const auto &entry : required) {
        if (!entry.present) {
            st.status = std::string("Couldn't init '") + entry.name + "'";
            return false;
        }
    }
    // All calls come from one thread, and nobody reads the engine's memory
    // statistics: without their locks every statement is cheaper. The engine
    // refuses this once it is in use, which is harmless.
    if (st.fn.config) {
        st.fn.config(kConfigSingleThread);
        st.fn.config(kConfigMemStatus, 0);
    }
    return true;
}

// Databases, statements and recordsets must be released before this call, since releasing them
// needs the engine functions dropped here.
void SqliteUnload()
{
    layer().fn = EngineFunctions{};
    layer().library.reset();
}

SqliteDb SqliteCreate(const std::string &path, bool replace)
{
    LayerState &st = layer();
    struct stat info;
    // lstat does not follow a link, so a symbolic link at the path counts as existing even when
    // its target is gone, and the unlink below removes the link and not the file it leads to.
    if (lstat(path.c_str(), &info) == 0) {
        if (!replace)
            return nullptr;
        // unlink, not remove: an empty folder at the path must not vanish.
        if (unlink(path.c_str()) != 0) {
            st.status = "Couldn't delete the existing file '" + path + "': " + std::strerror(errno);
            return nullptr;
        }
    }
    if (!st.fn.open) {
        st.status = "General Error - no engine loaded";
        return nullptr;
    }
    sqlite3 *db = nullptr;
    // sqlite3_open makes the file when it is not there, unlike the flags that SqliteOpen passes.
    if (st.fn.open(path.c_str(), &db) == kSqliteOk) {
        st.status = "OK";
        return db;
    }
    // A failed open usually still gives a handle, and that handle carries the message, so the text
    // is taken before the close.
    if (st.fn.errmsg)
        st.status = st.fn.errmsg(db);
    // The handle of a failed open has to be closed as well, or it would leak. It is null when the
    // engine could not allocate one.
    if (db)
        st.fn.close(db);
    return nullptr;
}

namespace {

/* Opens an existing file with the engine's `flags`; see SqliteOpen. */
SqliteDb OpenExisting(const std::string &path, int flags)
{
    LayerState &st = layer();
    // sqlite3_open_v2 is optional at load time, so its absence shows up here as a failed open and
    // not as a failed SqliteLoad.
    if (!st.fn.open_v2) {
        st.status = "Couldn't init 'sqlite3_open_v2'";
        return nullptr;
    }
    sqlite3 *db = nullptr;
    if (st.fn.open_v2(path.c_str(), &db, flags, nullptr) == kSqliteOk) {
        st.status = "OK";
        return db;
    }
    if (st.fn.errmsg)
        st.status = st.fn.errmsg(db);
    if (db)
        st.fn.close(db);
    return nullptr;
}

} // namespace

SqliteDb SqliteOpen(const std::string &path)
{
    // Without the create flag a missing file is an error and not a new, empty database.
    return OpenExisting(path, kOpenReadWrite);
}

SqliteDb SqliteOpenReadOnly(const std::string &path)
{
    // The private cache keeps this connection from sharing pages with others in the process, even
    // where shared cache is switched on.
    return OpenExisting(path, kOpenReadOnly | kOpenPrivateCache);
}

bool SqliteExec(const std::string &sql, SqliteDb db)
{
    LayerState &st = layer();
    if (!db) {
        st.status = "Wrong Database-Handle";
        return false;
    }
    char *message = nullptr;
    // Runs every statement in `sql` up to the first failure. There is no callback, so rows a
    // statement yields are dropped. The code is kept for SqliteExecRefusedValues.
    st.execResult = st.fn.exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (st.execResult == kSqliteOk) {
        st.status = "OK";
        return true;
    }
    st.status = takeEngineMessage(message);
    return false;
}

namespace {

// Tests the whole group at once, including functions SqlitePrepare does not call itself, so that
// the operations on a prepared statement can use them unchecked. errmsg belongs to the group
// because statementMessage needs it.
bool statementsLoaded()
{
    const EngineFunctions &fn = layer().fn;
    return fn.prepare_v2 && fn.bind_text && fn.bind_null && fn.step && fn.reset && fn.finalize && fn.column_type &&
           fn.column_text && fn.column_bytes && fn.next_stmt && fn.db_handle && fn.errmsg;
}

/* The engine's message about the connection of `statement`. */
std::string statementMessage(SqliteStatement statement)
{
    // The engine keeps messages per connection, not per statement, so another call on the same
    // connection may replace the text.
    return layer().fn.errmsg(layer().fn.db_handle(statement));
}

} // namespace

SqliteStatement SqlitePrepare(const std::string &sql, SqliteDb db)
{
    LayerState &st = layer();
    if (!db) {
        st.status = "Wrong Database-Handle";
        return nullptr;
    }
    if (!statementsLoaded()) {
        st.status = "Couldn't init 'sqlite3_prepare_v2'";
        return nullptr;
    }
    sqlite3_stmt *statement = nullptr;
    // Passing null for the tail drops whatever follows the first statement: only that one is
    // compiled.
    if (st.fn.prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != kSqliteOk) {
        st.status = st.fn.errmsg(db);
        // Finalizing a null statement does nothing, so this needs no test.
        st.fn.finalize(statement);
        return nullptr;
    }
    st.status = "OK";
    // Text without any SQL, such as a lone comment, gives a null statement with status OK. The
    // status tells this apart from a failure.
    return statement;
}

// Binds values[0] to parameter 1, values[1] to parameter 2 and so on, runs the statement once and
// resets it for the next run. Bindings survive a reset and point at the caller's bytes, so each
// run should pass a value for every parameter. Otherwise one would still refer to the bytes of an
// earlier run.
bool SqliteRun(SqliteStatement statement, const std::string_view *values, int count)
{
    LayerState &st = layer();
    for (int i = 0; i < count; ++i) {
        // A view with a null data pointer means NULL, while an empty view with a non-null pointer
        // binds the empty text.
        const std::string_view value = values[i];
        // The engine reads the bytes where they are (no copy): they outlive the step below.
        const int bound = value.data() ? st.fn.bind_text(statement, i + 1, value.data(), static_cast<int>(value.size()),
                                                         nullptr)
                                       : st.fn.bind_null(statement, i + 1);
        if (bound != kSqliteOk) {
            st.execResult = bound;
            st.status = statementMessage(statement);
            // Done after the message is taken, and leaves the statement ready for another run.
            st.fn.reset(statement);
            return false;
        }
    }
    // Only one step is made: a statement that yields rows counts as successful at its first row,
    // and the row is dropped.
    st.execResult = st.fn.step(statement);
    if (st.execResult == kSqliteDone || st.execResult == kSqliteRow) {
        // Row and done are turned into plain OK, so `execResult` means the same here as after
        // SqliteExec.
        st.execResult = kSqliteOk;
        st.fn.reset(statement);
        st.status = "OK";
        return true;
    }
    // The message of a failed step is the connection's until the reset.
    st.status = statementMessage(statement);
    // Reset returns the error of the failed step again, and that code is what
    // SqliteExecRefusedValues looks at.
    st.execResult = st.fn.reset(statement);
    return false;
}

// Makes one step and leaves the statement on its row, so the column functions can read it. Only a
// failure changes the status, and `execResult` stays untouched.
SqliteStep SqliteNextRow(SqliteStatement statement)
{
    LayerState &st = layer();
    const int result = st.fn.step(statement);
    if (result == kSqliteRow)
        return SqliteStep::Row;
    if (result == kSqliteDone)
        return SqliteStep::Done;
    st.status = statementMessage(statement);
    return SqliteStep::Failed;
}

// Ask for the type before the text: sqlite3_column_text may convert the value, after which its
// type is no longer defined.
int SqliteColumnType(SqliteStatement statement, int column)
{
    return layer().fn.column_type(statement, column);
}

std::string_view SqliteColumnText(SqliteStatement statement, int column)
{
    const LayerState &st = layer();
    // The text is fetched before its length, since the fetch may convert the value and
    // column_bytes then counts the converted bytes.
    const unsigned char *text = st.fn.column_text(statement, column);
    // The view points into the engine's memory and holds until the next step, reset or finalize of
    // the statement, so copy what must last longer. NULL gives a view with a null data pointer,
    // which SqliteRun would bind as NULL again.
    return text ? std::string_view(reinterpret_cast<const char *>(text),
                                   static_cast<std::size_t>(st.fn.column_bytes(statement, column)))
                : std::string_view();
}

void SqliteFinalize(SqliteStatement statement)
{
    if (statement)
        layer().fn.finalize(statement);
}

bool SqliteExecRefusedValues()
{
    // SQLITE_CONSTRAINT and SQLITE_MISMATCH, in the low byte of an extended code.
    const int primary = layer().execResult & 0xff;
    // An extended code keeps its primary code in the low byte: 2067, a broken UNIQUE constraint,
    // is 8 * 256 + 19 and gives 19.
    return primary == 19 || primary == 20;
}

bool SqliteInTransaction(SqliteDb db)
{
    const LayerState &st = layer();
    // The engine switches autocommit off from BEGIN until COMMIT or ROLLBACK, so 0 means an open
    // transaction. False also comes back for a null handle or an engine without this function,
    // where the state is not known.
    return db && st.fn.get_autocommit && st.fn.get_autocommit(db) == 0;
}

bool SqliteClose(SqliteDb db)
{
    LayerState &st = layer();
    if (!db) {
        st.status = "Wrong Database-Handle";
        return false;
    }
    // A statement left prepared would keep the database open.
    if (st.fn.next_stmt && st.fn.finalize) {
        // Asks for the first statement each time, because the one just finalized has left the
        // list. Handles the caller still holds for this database are dead afterwards and must not
        // be finalized again.
        while (sqlite3_stmt *left = st.fn.next_stmt(db, nullptr))
            st.fn.finalize(left);
    }
    if (st.fn.close(db) == kSqliteOk) {
        st.status = "OK";
        return true;
    }
    // The database stays open in this case, so the handle is still the caller's to close.
    st.status = "Couldn't close Database";
    return false;
}

std::string SqliteStatus()
{
    // One text serves the whole layer and the next operation may overwrite it, so read it right
    // after the call it concerns.
    return layer().status;
}

int SqliteLongestPath()
{
    // A null name asks for the default VFS. The result is 0 when the limit cannot be had, which
    // callers must not take for a length.
    const void *vfs = layer().fn.vfs_find ? layer().fn.vfs_find(nullptr) : nullptr;
    return vfs ? static_cast<const VfsHead *>(vfs)->mxPathname : 0;
}

std::string SqliteVersion()
{
    std::string banner = "CFConvert SQLite binding 2.0";
    if (layer().fn.libversion)
        banner += std::string(" (SQLite ") + layer().fn.libversion() + ")";
    return banner;
}

bool SqliteQuery(const std::string &sql, SqliteDb db, SqliteRecordset &rs)
{
    LayerState &st = layer();
    // Releases the previous result first, so `rs` must be default-initialized or come from an
    // earlier query. A failed query leaves it empty too.
    SqliteFreeRecordset(rs);
    if (!db) {
        st.status = "Invalid Database Handle";
        return false;
    }
    char *message = nullptr;
    // On success the engine allocates `cells`, which SqliteFreeRecordset has to release: (rowCount
    // + 1) * columnCount texts, the names first.
    if (st.fn.get_table(db, sql.c_str(), &rs.cells, &rs.rowCount, &rs.columnCount, &message) != kSqliteOk) {
        st.status = takeEngineMessage(message);
        rs = SqliteRecordset{};
        return false;
    }
    // Stands on row 1 even when there are no rows. The range check in copyCell then refuses every
    // read, as 1 is above a row count of 0.
    rs.currentRow = 1;
    rs.atBegin = true;
    rs.atEnd = rs.rowCount == 0;
    st.status = "OK";
    return true;
}

void SqliteFreeRecordset(SqliteRecordset &rs)
{
    // The table consists of the engine's own allocations, so only its free_table may release it.
    if (rs.cells)
        layer().fn.free_table(rs.cells);
    rs = SqliteRecordset{};
    // Overwrites the status, so the text of an earlier failure must be read before the recordset
    // is freed.
    layer().status = "OK";
}

int SqliteColumnIndex(SqliteRecordset &rs, const std::string &name)
{
    if (rs.cells) {
        for (int c = 0; c < rs.columnCount; ++c) {
            // The first columnCount cells are the names. The comparison minds letter case, and the
            // first of two equal names wins.
            if (rs.cells[c] && name == rs.cells[c]) {
                layer().status = "OK";
                return c;
            }
        }
    }
    layer().status = "No such Columnname: '" + name + "'";
    return -1;
}

bool SqliteField(SqliteRecordset &rs, int row, int column)
{
    return validRecordset(rs) && copyCell(rs, row, column);
}

// Reads from the row the move functions last chose, or from row 1 right after the query.
bool SqliteFieldAt(SqliteRecordset &rs, int column)
{
    return validRecordset(rs) && copyCell(rs, rs.currentRow, column);
}

bool SqliteFieldNamed(SqliteRecordset &rs, const std::string &name)
{
    if (!validRecordset(rs))
        return false;
    for (int c = 0; c < rs.columnCount; ++c) {
        if (rs.cells[c] && name == rs.cells[c])
            return copyCell(rs, rs.currentRow, c);
    }
    // The status differs in wording from that of SqliteColumnIndex, which matters to anything that
    // compares the texts.
    layer().status = "No such Column name: '" + name + "'";
    return false;
}

bool SqliteMoveTo(SqliteRecordset &rs, int row)
{
    if (!movableRecordset(rs))
        return false;
    if (row < 1 || row > rs.rowCount) {
        layer().status = "Invalid row specified";
        return false;
    }
    rs.currentRow = row;
    // Both flags are cleared on any valid row, the first and last included. After a move they are
    // set only by a step that tries to pass an edge.
    rs.atBegin = false;
    rs.atEnd = false;
    layer().status = "OK";
    return true;
}

bool SqliteMoveFirst(SqliteRecordset &rs)
{
    return SqliteMoveTo(rs, 1);
}

bool SqliteMoveLast(SqliteRecordset &rs)
{
    // The check runs first so that an empty result gets the message for an unusable recordset and
    // not the one for a bad row.
    return movableRecordset(rs) && SqliteMoveTo(rs, rs.rowCount);
}

bool SqliteMoveNext(SqliteRecordset &rs)
{
    if (!movableRecordset(rs))
        return false;
    // On the last row the position stays put, and the result is false with status OK, which tells
    // the normal end from an unusable recordset. With 2 rows, the first call moves to row 2 and
    // the second sets `atEnd`.
    if (rs.currentRow >= rs.rowCount) {
        rs.atEnd = true;
        layer().status = "OK";
        return false;
    }
    return SqliteMoveTo(rs, rs.currentRow + 1);
}

bool SqliteMovePrevious(SqliteRecordset &rs)
{
    if (!movableRecordset(rs))
        return false;
    // Mirrors SqliteMoveNext: on row 1 the position stays, `atBegin` is set and false comes back
    // with status OK.
    if (rs.currentRow <= 1) {
        rs.atBegin = true;
        layer().status = "OK";
        return false;
    }
    return SqliteMoveTo(rs, rs.currentRow - 1);
}
