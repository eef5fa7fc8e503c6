/*
** Where CineFiler v1 kept its data on this machine. A user who ran v1 under
** Wine has its data folder and its installer's registry entry inside the Wine
** prefix ($WINEPREFIX, else ~/.wine): drive C is the prefix's drive_c, the
** registry of the machine is the prefix's system.reg. Windows paths ignore
** letter case, so every folder is looked up without regard to it.
**
** Usage:
**     std::string data = OldDataFolder(home);                 // "" when none
**     std::string installed = WineInstallFolder(WinePrefix(home));
*/
#pragma once

#include <string>

/* The Wine prefix: $WINEPREFIX when set, else `home` + ".wine" (`home` ends
   with "/"). Without a trailing "/". It may not exist. */
std::string WinePrefix(const std::string &home);

/*
** The folder `base` + `relative` ("a/b/c") with each component matched
** without regard to letter case, in its real spelling and ending with "/";
** empty when some component has no folder of that name.
*/
std::string FindFolderIgnoringCase(const std::string &base, const std::string &relative);

/* The fixed old data folder of v1 ("c:\cinefiler\data"): the first that exists
   of the prefix's drive_c/cinefiler/data and `home` + "CineFiler/Data" (letter
   case ignored), ending with "/"; empty when neither exists. */
std::string OldDataFolder(const std::string &home);

/*
** The v1 installation folder that the v1 installer recorded in the Wine
** registry of `prefix` (system.reg, the uninstall entry "CineFilr1_is1", also
** under Wow6432Node, value "Inno Setup: App Path"), mapped into the prefix: C:
** is drive_c, another letter X the link dosdevices/x:. Without a trailing "/";
** empty when the prefix, the file, the entry or the mapped folder is not there.
*/
std::string WineInstallFolder(const std::string &prefix);
