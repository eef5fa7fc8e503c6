/*
** The driver's own output: mdbtools reports refused statements and damaged
** pages on the process's standard error, never through the ODBC error calls.
** While a DriverOutput lives, descriptor 2 points at an in-memory file of the
** process; Take() restores descriptor 2 and returns the text. Nothing the
** driver writes reaches the user's terminal, and whatever it wrote marks the
** rows then read as read in part. A capture that cannot be set up says so in
** the text Take() returns, so those rows count as read in part too.
**
** Threads: descriptor 2 is the whole process's. The layer's calls run on the
** one thread that converts (in the window, the user-interface thread, which
** runs no event loop meanwhile); Qt's helper threads write to standard error
** only for warnings of their own. Should one do so during a capture, its text
** counts as the driver's, and the file being read fails as read in part: a
** false alarm at the worst, never a loss that goes unnoticed.
**
** Usage:
**     DriverOutput output;
**     ... driver calls ...
**     const std::string said = output.Take();
*/
#pragma once

#include <string>

class DriverOutput {
public:
    DriverOutput();
    ~DriverOutput() { Take(); }
    DriverOutput(const DriverOutput &) = delete;
    DriverOutput &operator=(const DriverOutput &) = delete;

    /* Ends the capture (once) and returns what was written during it. */
    std::string Take();

private:
    int capture_ = -1;    /* the process's in-memory capture file */
    int saved_ = -1;      /* descriptor 2 as it was, while captured */
    std::string problem_; /* why the capture could not be set up; empty when it was */
};
