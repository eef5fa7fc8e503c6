/*
** The status texts that more than one part of the window shows: each stands
** here once.
**
** Usage: window.SetStatus(kChooseModeStatus);
*/
#pragma once

/* At start-up, after Reset, and as the hint of the mode options. */
inline const char *const kChooseModeStatus =
    "Choose the type of conversion to perform & click 'Select' button to continue...";
/* The hint of the Select button, and while the dialog runs. */
inline const char *const kSelectStatus = "Click to select the locations for the old and new (converted) files";
/* Once files are listed, and as the hint of the Start button. */
inline const char *const kStartStatus = "Click the 'Start file conversion' button to continue...";
/* After the close box was pressed during a run: it stays until the run ends. */
inline const char *const kClosesAfterRunStatus = "The window closes when the conversion run has ended...";
