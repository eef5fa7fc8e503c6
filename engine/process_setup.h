/*
** What every program that runs conversions does first thing in main, before it
** opens any file: standard input, output and error that the caller closed are
** reopened on /dev/null, so that no later open (the log, a v2 data file, the
** driver's own files) takes descriptor 0, 1 or 2 and receives what is written
** there; SIGXFSZ is caught (and counted), so that a write past the file-size
** limit fails with EFBIG and is reported as such instead of ending the
** process (the engine of the v2 files keeps no errno: the count tells);
** and SIGPIPE is ignored, so that a reader of the output that goes away (as
** "| head" does) costs the output, never the run.
**
** Usage:
**     int main(int argc, char **argv) { PrepareProcess(); ... }
*/
#pragma once

/* Reopens closed descriptors 0, 1 and 2 on /dev/null, counts SIGXFSZ and ignores SIGPIPE. */
void PrepareProcess();

/* Writes that passed the file-size limit in this process so far (SIGXFSZ
   received since PrepareProcess). */
unsigned long FileSizeLimitPassings();
