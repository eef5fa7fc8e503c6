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

/* The engine functions the layer calls, looked up by name when loading. */
struct EngineFunctions {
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
    int (*get_autocommit)(sqlite3 *) = nullptr;            /* optional */
};

struct LibraryCloser {
    void operator()(void *handle) const { dlclose(handle); }
};

/* The layer's state: one instance for the process. */
struct LayerState {
    std::unique_ptr<void, LibraryCloser> library; /* the loaded engine library */
    EngineFunctions fn;                           /* its functions, or nullptr each */
    std::string status;                           /* outcome of the latest operation */
    int execResult = 0;                           /* the engine's result code of the latest SqliteExec */
};

LayerState &layer()
{
    static LayerState state;
    return state;
}

constexpr int kSqliteOk = 0;
constexpr int kOpenReadWrite = 0x00000002;
constexpr int kConfigSingleThread = 1; /* SQLITE_CONFIG_SINGLETHREAD */
constexpr int kConfigMemStatus = 9;    /* SQLITE_CONFIG_MEMSTATUS */

template <typename F>
void lookUp(void *library, const char *name, F &slot)
{
    slot = reinterpret_cast<F>(dlsym(library, name));
}

/* Copies and releases an error text the engine allocated. */
std::string takeEngineMessage(char *message)
{
    std::string text = message ? message : "";
    if (message && layer().fn.free)
        layer().fn.free(message);
    return text;
}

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
    if (row < 1 || row > rs.rowCount) {
        layer().status = "Invalid row specified";
        return false;
    }
    if (column < 0 || column >= rs.columnCount) {
        layer().status = "No such column index: '" + std::to_string(column) + "'";
        return false;
    }
    const char *cell = rs.cells[row * rs.columnCount + column];
    rs.value = cell ? cell : "";
    layer().status = "OK";
    return true;
}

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
    st.fn = EngineFunctions{};
    st.library.reset(dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!st.library) {
        st.status = "General Error - Couldn't open '" + libraryName + "'";
        return false;
    }
    void *lib = st.library.get();
    lookUp(lib, "sqlite3_get_table", st.fn.get_table);
    lookUp(lib, "sqlite3_free_table", st.fn.free_table);
    lookUp(lib, "sqlite3_open", st.fn.open);
    lookUp(lib, "sqlite3_close", st.fn.close);
    lookUp(lib, "sqlite3_exec", st.fn.exec);
    lookUp(lib, "sqlite3_errmsg", st.fn.errmsg);
    lookUp(lib, "sqlite3_free", st.fn.free);
    lookUp(lib, "sqlite3_open_v2", st.fn.open_v2);
    lookUp(lib, "sqlite3_libversion", st.fn.libversion);
    lookUp(lib, "sqlite3_config", st.fn.config);
    lookUp(lib, "sqlite3_get_autocommit", st.fn.get_autocommit);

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

void SqliteUnload()
{
    layer().fn = EngineFunctions{};
    layer().library.reset();
}

SqliteDb SqliteCreate(const std::string &path, bool replace)
{
    LayerState &st = layer();
    struct stat info;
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
    if (st.fn.open(path.c_str(), &db) == kSqliteOk) {
        st.status = "OK";
        return db;
    }
    if (st.fn.errmsg)
        st.status = st.fn.errmsg(db);
    if (db)
        st.fn.close(db);
    return nullptr;
}

SqliteDb SqliteOpen(const std::string &path)
{
    LayerState &st = layer();
    if (!st.fn.open_v2) {
        st.status = "Couldn't init 'sqlite3_open_v2'";
        return nullptr;
    }
    sqlite3 *db = nullptr;
    if (st.fn.open_v2(path.c_str(), &db, kOpenReadWrite, nullptr) == kSqliteOk) {
        st.status = "OK";
        return db;
    }
    if (st.fn.errmsg)
        st.status = st.fn.errmsg(db);
    if (db)
        st.fn.close(db);
    return nullptr;
}

bool SqliteExec(const std::string &sql, SqliteDb db)
{
    LayerState &st = layer();
    if (!db) {
        st.status = "Wrong Database-Handle";
        return false;
    }
    char *message = nullptr;
    st.execResult = st.fn.exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (st.execResult == kSqliteOk) {
        st.status = "OK";
        return true;
    }
    st.status = takeEngineMessage(message);
    return false;
}

bool SqliteExecRefusedValues()
{
    // SQLITE_CONSTRAINT and SQLITE_MISMATCH, in the low byte of an extended code.
    const int primary = layer().execResult & 0xff;
    return primary == 19 || primary == 20;
}

bool SqliteInTransaction(SqliteDb db)
{
    const LayerState &st = layer();
    return db && st.fn.get_autocommit && st.fn.get_autocommit(db) == 0;
}

bool SqliteClose(SqliteDb db)
{
    LayerState &st = layer();
    if (!db) {
        st.status = "Wrong Database-Handle";
        return false;
    }
    if (st.fn.close(db) == kSqliteOk) {
        st.status = "OK";
        return true;
    }
    st.status = "Couldn't close Database";
    return false;
}

std::string SqliteStatus()
{
    return layer().status;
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
    SqliteFreeRecordset(rs);
    if (!db) {
        st.status = "Invalid Database Handle";
        return false;
    }
    char *message = nullptr;
    if (st.fn.get_table(db, sql.c_str(), &rs.cells, &rs.rowCount, &rs.columnCount, &message) != kSqliteOk) {
        st.status = takeEngineMessage(message);
        rs = SqliteRecordset{};
        return false;
    }
    rs.currentRow = 1;
    rs.atBegin = true;
    rs.atEnd = rs.rowCount == 0;
    st.status = "OK";
    return true;
}

void SqliteFreeRecordset(SqliteRecordset &rs)
{
    if (rs.cells)
        layer().fn.free_table(rs.cells);
    rs = SqliteRecordset{};
    layer().status = "OK";
}

int SqliteColumnIndex(SqliteRecordset &rs, const std::string &name)
{
    if (rs.cells) {
        for (int c = 0; c < rs.columnCount; ++c) {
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
    return movableRecordset(rs) && SqliteMoveTo(rs, rs.rowCount);
}

bool SqliteMoveNext(SqliteRecordset &rs)
{
    if (!movableRecordset(rs))
        return false;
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
    if (rs.currentRow <= 1) {
        rs.atBegin = true;
        layer().status = "OK";
        return false;
    }
    return SqliteMoveTo(rs, rs.currentRow - 1);
}
