/*
** The version record of the program file: an ELF note (name "CFConvert",
** type 1) holding the four numbers of the file version (the project's version
** in CMakeLists.txt, 2.0.0.0) as 16-bit values. ReadFileVersion finds it in the
** file again; linking this object makes a program carry it.
*/
#include <stdint.h>

struct VersionNote {
    uint32_t nameSize;     /* bytes of the name, with its NUL */
    uint32_t descSize;     /* bytes of the description */
    uint32_t type;         /* 1: file version */
    char name[12];         /* "CFConvert", padded to a multiple of 4 */
    uint16_t version[4];   /* major, minor, patch, build */
};

__attribute__((section(".note.cfconvert.version"), aligned(4), used))
static const struct VersionNote kVersionNote = {
    10, 8, 1, "CFConvert", {CFC_VERSION_MAJOR, CFC_VERSION_MINOR, CFC_VERSION_PATCH, CFC_VERSION_TWEAK}};
