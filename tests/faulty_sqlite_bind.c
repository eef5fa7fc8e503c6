/* A stand-in engine library that stores one value other than it was bound:
   the real engine (loaded beside it) in all but sqlite3_bind_text, which
   changes the first byte of the fifth non-empty text bound. A fault of the
   write path, for the test that a written file is read back before it is put
   in place. */
#include <dlfcn.h>
#include <sqlite3.h>
#include <string.h>

int sqlite3_bind_text(sqlite3_stmt *statement, int index, const char *value, int length, void (*destructor)(void *))
{
    static int (*real)(sqlite3_stmt *, int, const char *, int, void (*)(void *));
    static int bound;
    if (!real)
        real = (int (*)(sqlite3_stmt *, int, const char *, int, void (*)(void *)))dlsym(
            dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD), "sqlite3_bind_text");
    if (length > 0 && ++bound == 5) {
        char changed[length];
        memcpy(changed, value, (size_t)length);
        changed[0] ^= 1;
        return real(statement, index, changed, length, SQLITE_TRANSIENT);
    }
    return real(statement, index, value, length, destructor);
}
