/*
** The program's start-up and shutdown: the working folder, the ODBC and SQLite
** checks with their messages, the main window with its shortcuts and hints.
**
** Usage (main):
**     return RunProgram(argc, argv);
** Usage (tests):
**     ConfigureApplication();   // once, after the QApplication is made
**     StartedWindow started = StartUp(values, fonts, StartupServices{});
*/
#pragma once

#include "commands.h"
#include "main_window.h"
#include "shared_values.h"

#include <functional>
#include <memory>
#include <string>

/* What start-up checks, replaceable so that a test can start without ODBC. */
struct StartupServices {
    std::string sqliteLibrary = "libsqlite3.so.0"; /* the SQLite engine library */
    std::function<bool()> odbcInit;                /* empty: the ODBC layer's OdbcInit */
};

/* What the program sets on its application before any window: its settings
   names and the small default GUI font the controls' fixed sizes are made for. */
void ConfigureApplication();

/* The current folder, read whole, without its trailing "/" (the root reads ""). */
std::string WorkingFolder();

/* The main window that start-up showed, and its commands. */
struct StartedWindow {
    std::unique_ptr<MainWindow> window; /* nullptr when start-up ended the program */
    WindowCommands *commands = nullptr; /* the window's child: it goes with the window */
};

/*
** Start-up up to the event loop: fills `values`, shows the ODBC warning when the
** environment is missing, and returns the shown main window with its commands,
** or no window after the "Error" message when the SQLite engine cannot be loaded.
*/
StartedWindow StartUp(SharedValues &values, const UiFonts &fonts, const StartupServices &services);

/* The factor by which the fixed layout is scaled for a desktop whose font is
   `desktopFont` (the platform theme's, as the application has it before the
   program sets its own): its size relative to 11 points, the default of the
   common desktops, rounded to a hundredth; 1 for a font no larger than that
   (the layout is never shrunk) or within 5 % of it. */
double LayoutScaleFor(const QFont &desktopFont);

/* The largest layout scale (to a hundredth, at least 1) at which the window
   with its frame fits `available`, the screen's work area in pixels at a scale
   of 1. The frame is not known before the window shows: a title bar of two
   lines of `desktopFont` (the window manager's own font follows the desktop's)
   and borders of half a line are allowed for. */
double ScaleThatFits(QSize available, const QFont &desktopFont);

/* The whole program: start-up, event loop, shutdown. Always 0. A desktop
   font larger than the default starts the program once more with the layout
   scaled (QT_SCALE_FACTOR), unless the user set a scale factor; either scale is
   capped at ScaleThatFits for the primary screen, so that the whole window
   shows. Programs it starts later get the user's own QT_SCALE_FACTOR, or none. */
int RunProgram(int argc, char **argv);
