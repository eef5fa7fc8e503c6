/*
** Reads the file version that a program file carries in its version record
** (an ELF note named "CFConvert"), and the header line that shows it.
**
** Usage:
**     std::string v = ReadFileVersion(workingFolder + "/CFConvert");  // "2.0.0.0" or "-"
*/
#pragma once

#include <string>

/* The four numbers joined by ".", or "-" when the file has no readable record. */
std::string ReadFileVersion(const std::string &path);

/* "v" + the first three characters of the version, or empty for "-". */
std::string VersionText(const std::string &fileVersion);
