/*
** The check of a v1 data file that users can run: every user table read by
** the ODBC driver and by the second reader, every value compared, nothing
** converted and nothing logged.
**
** Usage:
**     MdbCheck check = CheckMdbFile(path, values.dataSourcePassword, host);
**     std::cout << path << ": " << check.words << '\n';
*/
#pragma once

#include "conversion_host.h"

#include <string>

struct MdbCheck {
    enum Outcome {
        Sound,     /* both readers read every table alike, and the file agrees with itself */
        Damaged,   /* the file does not agree with itself, or the readers disagree */
        Unreadable /* the file cannot be read: it is missing, no Access file, or the driver cannot open it */
    };
    Outcome outcome = Sound;
    std::string words; /* "sound", "damaged: <where>", "the readers disagree: <first difference>",
                          "cannot be read: <why>" */
};

/*
** Checks the v1 data file at `path`, connecting with `password`. The data
** source's lock is waited for through `host`, as a conversion waits. Needs
** OdbcInit() to have succeeded. Memory run out is said as the file's outcome
** (Unreadable), and what the check held is given up.
*/
MdbCheck CheckMdbFile(const std::string &path, const std::string &password, ConversionHost &host);
