/*
** The edit of the user's ODBC configuration (odbc.ini) that the driver-setup
** library makes: one data source's section replaced, and its entry in an
** existing [ODBC Data Sources] section; every other byte stays. Lines are
** read as unixODBC reads them. Any text, empty or odd, is taken.
**
** Usage:
**     std::string next = WithDataSource(text, "LegacyMdb_DSN", "[LegacyMdb_DSN]\nDriver=...\n", driverName);
*/
#pragma once

#include <string>

/* `text` without the spaces and tabs at its ends. */
std::string Trimmed(const std::string &text);

/* True when two keys or section names are one for unixODBC (any letter case). */
bool SameKey(const std::string &a, const char *b);

/*
** The name of a section header line, read as unixODBC reads it: a line that
** starts with "[" after spaces and tabs, the name up to the first "]" (or the
** line's end), spaces and tabs around it dropped; empty for any other line.
*/
std::string SectionName(const std::string &line);

/* The key of a "key = value" line; empty for blank lines, comments and headers. */
std::string KeyOf(const std::string &line);

/*
** `text` (the user's configuration) with the section of `dsn` replaced by
** `section` (header and key lines, each ending in "\n"; empty: removed) and
** the entry of `dsn` in an existing [ODBC Data Sources] section set to
** `driver` (empty: removed). unixODBC reads the first section whose name is
** `dsn` in any letter case: that one is replaced, its comments and blank lines
** kept; later ones, which it never reads, stay as they are, like every other
** line. Lines written end as the file's first line does ("\r\n" or "\n").
*/
std::string WithDataSource(const std::string &text, const std::string &dsn, std::string section,
                           const std::string &driver);
