/*
** The process-wide values of one program run, kept together so that the window,
** the batch program and each test own exactly one set and hand it to the
** engine. Zero, false or empty at the start, but for verifyWithSecondReader,
** which is on until a setting or option turns it off.
**
** Usage:
**     SharedValues values;
**     values.workingFolder = "/home/ann";  values.targetFolder = "/home/ann/data/";
**     ConvertCsvFiles(values, host);
*/
#pragma once

#include <string>
#include <vector>

struct SharedValues {
    /* The current folder at start-up without a trailing "/" (the root reads as
       the empty text); the conversion log lives here. */
    std::string workingFolder;
    /* The folder for the new v2 data files, ending with "/"; empty when none. */
    std::string targetFolder;
    /* The chosen source folder (ending with "/") or file; empty after Cancel. */
    std::string sourcePath;
    /* The path dialog showed hidden entries (Ctrl+H) when the source folder was
       chosen: its hidden files are listed too; else they are not. */
    bool hiddenSourcesShown = false;
    /* The folder of the last accepted source: the path dialog's first start
       folder; remembered between program starts (settings), as are the two below. */
    std::string lastSourceFolder;
    /* The last accepted source when it was a file (single-file or CSV mode), else
       empty: the single-file dialog opens at it. */
    std::string lastSourceFile;
    /* The last accepted target folder, ending with "/"; empty when none. */
    std::string lastTargetFolder;
    /* 0: folder mode waiting for paths; 1: single-file or CSV mode waiting for
       paths; 2: files listed, the next Start runs the conversion. */
    int selectionStep = 0;
    /* 0-based indices of the available-list items converted in the current run,
       ascending; the engine appends, the window empties. */
    std::vector<int> convertedItems;
    /* The ODBC environment could not be set up: only the CSV mode is offered. */
    bool odbcUnavailable = false;
    /* A conversion run went through; never cleared. */
    bool conversionDone = false;
    /* The password of the v1 data source, a setting (ApplySettings); passed to
       the connect and never written into the ODBC configuration. */
    std::string dataSourcePassword;
    /* Every value the ODBC driver delivers from a v1 data file is checked
       against a second reader of the file (a setting; the batch program's
       --no-verify turns it off). */
    bool verifyWithSecondReader = true;
};
