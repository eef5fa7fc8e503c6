/*
** The two conversion procedures. Each walks the available list of `host` and
** turns every checked source into a v2 data file in values.targetFolder,
** cleaning every record, asking the user where the rules say so, and appending
** a block to the conversion log in values.workingFolder.
**
** Both return true when the run went through the list, whatever happened to
** single files, or stopped at an interrupt (the files it leaves are logged);
** false when it ended early: the log could not be opened, a v2 data file could
** not be created, or a new file's version data not saved.
**
** Usage:
**     values.convertedItems.clear();
**     bool wentThrough = ConvertCsvFiles(values, host);
*/
#pragma once

#include "conversion_host.h"
#include "shared_values.h"

/* v1 CSV exports (*.TXT): one record a line, rows numbered by the engine. */
bool ConvertCsvFiles(SharedValues &values, ConversionHost &host);

/* v1 data files (*.MDB) read through ODBC: rows keep their record numbers.
   Needs OdbcInit() to have succeeded. */
bool ConvertMdbFiles(SharedValues &values, ConversionHost &host);
