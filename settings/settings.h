/*
** The program's settings, kept in an INI file under the user's config folder
** (organisation "CineFiler", application "CFConvert", so
** ~/.config/CineFiler/CFConvert.ini), read by both front ends. Every setting
** stands once in settings.cpp's table with its key, default and meaning; a new
** setting is a row there and, when the engine uses it, a line in ApplySettings.
**
** Usage:
**     SharedValues values;
**     ApplySettings(values);                     // password, verification
**     std::string folder = V1InstallFolderSetting();
**     LoadRememberedPaths(values);  ...  SaveRememberedPaths(values);   // the window
*/
#pragma once

#include "shared_values.h"

#include <string>

/* The folder CineFiler v1 was installed in (the path dialog starts in its
   Data folder); empty when absent or blank. In the local 8-bit encoding. */
std::string V1InstallFolderSetting();

/* Fills the values the engine takes from the settings: the data source's
   password and whether a second reader checks the driver's values. */
void ApplySettings(SharedValues &values);

/* The last source folder, source file and target folder the window accepted,
   read from the settings file, or written there (the file's other lines stay).
   Paths are kept as their exact bytes. */
void LoadRememberedPaths(SharedValues &values);
void SaveRememberedPaths(const SharedValues &values);
