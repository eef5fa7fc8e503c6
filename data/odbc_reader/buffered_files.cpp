/*
** The driver's reads of a v1 data file, served from memory in large pieces.
** The Access driver reads the file a page at a time through stdio, asking the
** file's size and seeking before every page: three calls of the system a
** page, each page read again and again. Here a stream opened for reading a
** regular file larger than one piece is read in pieces of 256 KiB with pread,
** and its seeks and reads are served from the piece at hand; its size is the
** size it had when opened (a v1 data file that changes while it is read fails
** its conversion anyway, see the source's state in the engine).
**
** This program's own fopen, fseeko, ftello, fread and fclose stand before the C
** library's for the libraries the driver manager loads (the executable
** exports them, see CMakeLists.txt); every other stream is the C library's.
** Nothing else changes: the bytes read are the file's.
*/
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kPiece = 256 << 10; /* bytes read from the file at a time */

/* A stream served from pieces of its file. */
struct PieceStream {
    FILE *stream = nullptr;          /* the C library's stream, for its descriptor */
    off_t size = 0;                  /* the file's size when it was opened */
    off_t position = 0;              /* where the next read starts */
    off_t pieceStart = -1;           /* the file offset of `piece`; -1: none read yet */
    std::size_t pieceSize = 0;       /* bytes of the file in `piece` */
    std::unique_ptr<char[]> piece;   /* kPiece bytes */
};

/* The driver opens one data file at a time; a few more are room enough. */
constexpr int kStreams = 4;

/* The streams served from pieces: one set for the helper's process, whose
   driver reads from one thread. */
PieceStream *pieceStreams()
{
    static PieceStream streams[kStreams];
    return streams;
}

/* The piece stream of `stream`; nullptr for a stream of the C library's own. */
PieceStream *served(FILE *stream)
{
    for (int i = 0; stream && i < kStreams; ++i)
        if (pieceStreams()[i].stream == stream)
            return &pieceStreams()[i];
    return nullptr;
}

/* The C library's function `name`, which this program's own stands before. */
template <typename Fn> Fn next(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" FILE *fopen(const char *path, const char *mode)
{
    static const auto libraryFopen = next<FILE *(*)(const char *, const char *)>("fopen");
    FILE *file = libraryFopen ? libraryFopen(path, mode) : nullptr;
    struct stat info;
    if (!file || !mode || mode[0] != 'r' || std::strchr(mode, '+') || fstat(fileno(file), &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_size <= static_cast<off_t>(kPiece))
        return file;
    for (int i = 0; i < kStreams; ++i) {
        PieceStream &s = pieceStreams()[i];
        if (!s.stream) {
            s.piece.reset(new (std::nothrow) char[kPiece]);
            if (s.piece) {
                s.stream = file;
                s.size = info.st_size;
                s.position = 0;
                s.pieceStart = -1;
                s.pieceSize = 0;
            }
            break;
        }
    }
    return file;
}

extern "C" int fseeko(FILE *stream, off_t offset, int whence)
{
    static const auto libraryFseeko = next<int (*)(FILE *, off_t, int)>("fseeko");
    PieceStream *s = served(stream);
    if (!s)
        return libraryFseeko ? libraryFseeko(stream, offset, whence) : -1;
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->size : -1;
    if (base < 0 || offset < -base) {
        errno = EINVAL;
        return -1;
    }
    s->position = base + offset;
    return 0;
}

extern "C" off_t ftello(FILE *stream)
{
    static const auto libraryFtello = next<off_t (*)(FILE *)>("ftello");
    if (const PieceStream *s = served(stream))
        return s->position;
    return libraryFtello ? libraryFtello(stream) : -1;
}

extern "C" size_t fread(void *into, size_t size, size_t count, FILE *stream)
{
    static const auto libraryFread = next<size_t (*)(void *, size_t, size_t, FILE *)>("fread");
    PieceStream *s = served(stream);
    if (!s)
        return libraryFread ? libraryFread(into, size, count, stream) : 0;
    if (size == 0 || count == 0)
        return 0;
    const std::size_t wanted = size * count;
    std::size_t done = 0;
    while (done < wanted && s->position < s->size) {
        if (s->pieceStart < 0 || s->position < s->pieceStart ||
            s->position >= s->pieceStart + static_cast<off_t>(s->pieceSize)) {
            const off_t start = s->position - s->position % static_cast<off_t>(kPiece);
            const ssize_t got = pread(fileno(stream), s->piece.get(), kPiece, start);
            if (got <= 0 || start + got <= s->position)
                break;
            s->pieceStart = start;
            s->pieceSize = static_cast<std::size_t>(got);
        }
        const std::size_t at = static_cast<std::size_t>(s->position - s->pieceStart);
        const std::size_t take = std::min(wanted - done, s->pieceSize - at);
        std::memcpy(static_cast<char *>(into) + done, s->piece.get() + at, take);
        done += take;
        s->position += static_cast<off_t>(take);
    }
    return done / size;
}

extern "C" int fclose(FILE *stream)
{
    static const auto libraryFclose = next<int (*)(FILE *)>("fclose");
    if (PieceStream *s = served(stream)) {
        s->piece.reset();
        s->stream = nullptr;
    }
    return libraryFclose ? libraryFclose(stream) : EOF;
}
