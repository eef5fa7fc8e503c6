/* A stand-in engine library whose disk fails in the ways a disk, a file
   system or another program can: the real engine (loaded beside it) with a
   file layer of its own under the temporary files of the conversion
   (".cfconvert-..."). $CFC_DISK_FAULT says what goes wrong:
     change:TEXT        a write that holds TEXT stores it with its last byte changed
     drop:TEXT          a write that holds TEXT is said to be done and is not made
     write-after-check  when a reading connection closes the file, another
                        program appends a byte to it
   For the tests that a written file is read back from the disk, and that the
   file put in place is the file checked. */
#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct {
    sqlite3_file base;
    sqlite3_file *real;   /* the real layer's file, right after this one */
    int faulty;           /* a temporary file of the conversion's, opened as its main database */
    int readOnly;         /* opened for reading only */
    char path[4096];
} FaultyFile;

static sqlite3_vfs *realVfs(void)
{
    return sqlite3_vfs_find("unix");
}

static const char *fault(const char *kind)
{
    const char *wanted = getenv("CFC_DISK_FAULT");
    const size_t length = strlen(kind);
    return wanted && strncmp(wanted, kind, length) == 0 ? wanted + length : NULL;
}

/* Where `text` starts in `data`, or NULL. */
static const char *find(const char *data, int size, const char *text)
{
    const size_t length = strlen(text);
    for (int i = 0; length > 0 && i + (int)length <= size; ++i)
        if (memcmp(data + i, text, length) == 0)
            return data + i;
    return NULL;
}

static int faultyClose(sqlite3_file *file)
{
    FaultyFile *f = (FaultyFile *)file;
    const int result = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    if (f->faulty && f->readOnly && fault("write-after-check")) {
        const int fd = open(f->path, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            (void)!write(fd, "x", 1);
            close(fd);
        }
    }
    return result;
}

static int faultyWrite(sqlite3_file *file, const void *data, int size, sqlite3_int64 offset)
{
    FaultyFile *f = (FaultyFile *)file;
    const char *text;
    if (f->faulty && (text = fault("drop:")) && find(data, size, text))
        return SQLITE_OK;
    if (f->faulty && (text = fault("change:"))) {
        const char *at = find(data, size, text);
        if (at) {
            char changed[size];
            memcpy(changed, data, (size_t)size);
            changed[at - (const char *)data + strlen(text) - 1] ^= 1;
            return f->real->pMethods->xWrite(f->real, changed, size, offset);
        }
    }
    return f->real->pMethods->xWrite(f->real, data, size, offset);
}

#define FORWARD(name, params, args)                                                                                    \
    static int faulty##name params                                                                                    \
    {                                                                                                                  \
        FaultyFile *f = (FaultyFile *)file;                                                                            \
        return f->real->pMethods->x##name args;                                                                        \
    }
FORWARD(Read, (sqlite3_file * file, void *data, int size, sqlite3_int64 offset), (f->real, data, size, offset))
FORWARD(Truncate, (sqlite3_file * file, sqlite3_int64 size), (f->real, size))
FORWARD(Sync, (sqlite3_file * file, int flags), (f->real, flags))
FORWARD(FileSize, (sqlite3_file * file, sqlite3_int64 *size), (f->real, size))
FORWARD(Lock, (sqlite3_file * file, int level), (f->real, level))
FORWARD(Unlock, (sqlite3_file * file, int level), (f->real, level))
FORWARD(CheckReservedLock, (sqlite3_file * file, int *out), (f->real, out))
FORWARD(FileControl, (sqlite3_file * file, int op, void *arg), (f->real, op, arg))
FORWARD(SectorSize, (sqlite3_file * file), (f->real))
FORWARD(DeviceCharacteristics, (sqlite3_file * file), (f->real))

static const sqlite3_io_methods faultyMethods = {
    1,           faultyClose,    faultyRead,   faultyWrite,  faultyTruncate,          faultySync,
    faultyFileSize, faultyLock, faultyUnlock, faultyCheckReservedLock, faultyFileControl, faultySectorSize,
    faultyDeviceCharacteristics, NULL, NULL, NULL, NULL, NULL, NULL};

static int faultyOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    FaultyFile *f = (FaultyFile *)file;
    sqlite3_vfs *real = realVfs();
    (void)vfs;
    memset(f, 0, sizeof *f);
    f->real = (sqlite3_file *)(f + 1);
    const int result = real->xOpen(real, name, f->real, flags, outFlags);
    if (result != SQLITE_OK) {
        f->real->pMethods = NULL;
        return result;
    }
    f->faulty = name && (flags & SQLITE_OPEN_MAIN_DB) && strstr(name, "/.cfconvert-") != NULL;
    f->readOnly = (flags & SQLITE_OPEN_READONLY) != 0;
    if (name)
        strncpy(f->path, name, sizeof f->path - 1);
    f->base.pMethods = &faultyMethods;
    return SQLITE_OK;
}

#define FORWARD_VFS(name, params, args)                                                                                \
    static int faulty##name params                                                                                    \
    {                                                                                                                  \
        sqlite3_vfs *real = realVfs();                                                                                 \
        (void)vfs;                                                                                                     \
        return real->x##name args;                                                                                     \
    }
FORWARD_VFS(Delete, (sqlite3_vfs * vfs, const char *name, int sync), (real, name, sync))
FORWARD_VFS(Access, (sqlite3_vfs * vfs, const char *name, int flags, int *out), (real, name, flags, out))
FORWARD_VFS(FullPathname, (sqlite3_vfs * vfs, const char *name, int size, char *out), (real, name, size, out))
FORWARD_VFS(Randomness, (sqlite3_vfs * vfs, int size, char *out), (real, size, out))
FORWARD_VFS(Sleep, (sqlite3_vfs * vfs, int microseconds), (real, microseconds))
FORWARD_VFS(CurrentTime, (sqlite3_vfs * vfs, double *now), (real, now))

static sqlite3_vfs faultyVfs = {1,    0,    0,    NULL, "cfc-faulty-disk", NULL, faultyOpen, faultyDelete,
                                faultyAccess, faultyFullPathname, NULL, NULL, NULL, NULL, faultyRandomness,
                                faultySleep, faultyCurrentTime, NULL, NULL, NULL, NULL, NULL};

static void registerOnce(void)
{
    if (!sqlite3_vfs_find("cfc-faulty-disk")) {
        faultyVfs.szOsFile = (int)sizeof(FaultyFile) + realVfs()->szOsFile;
        faultyVfs.mxPathname = realVfs()->mxPathname;
        sqlite3_vfs_register(&faultyVfs, 0);
    }
}

/* Gone with the library: the real engine keeps no pointer into it. */
__attribute__((destructor)) static void unregister(void)
{
    sqlite3_vfs_unregister(&faultyVfs);
}

int sqlite3_open(const char *name, sqlite3 **db)
{
    registerOnce();
    return sqlite3_open_v2(name, db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "cfc-faulty-disk");
}

int sqlite3_open_v2(const char *name, sqlite3 **db, int flags, const char *vfs)
{
    static int (*real)(const char *, sqlite3 **, int, const char *);
    if (!real)
        real = (int (*)(const char *, sqlite3 **, int, const char *))dlsym(
            dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD), "sqlite3_open_v2");
    registerOnce();
    return real(name, db, flags, vfs ? vfs : "cfc-faulty-disk");
}
