/*
** Reads the file version that a program file carries in its version record
** (an ELF note named "CFConvert"), and the header line that shows it.
**
** Usage:
**     std::string v = ReadFileVersion(RunningProgramPath());  // "2.0.0.0" or "-"
**     QString header = HeaderText(v);
*/
#pragma once

#include <QString>
#include <string>

/* The path of the running program's own file (not the working folder's). */
std::string RunningProgramPath();

/* The four numbers joined by ".", or "-" when the file has no readable record. */
std::string ReadFileVersion(const std::string &path);

/* "v" + the first three characters of the version, or empty for "-". */
std::string VersionText(const std::string &fileVersion);

/* The main window's header line for `fileVersion` (without a version, no gap
   is left where it stood). */
QString HeaderText(const std::string &fileVersion);
