/*
** The program's settings, kept in an INI file under the user's config folder
** (organisation "CineFiler", application "CFConvert"):
**   V1InstallFolder     the folder CineFiler v1 was installed in; absent or blank: none
**   DataSourcePassword  the password of the v1 data source; default "Zekrimol$"
**   VerifyWithSecondReader  check the driver's values with a second reader of
**                       each v1 data file; default true
**
** Usage:
**     values.dataSourcePassword = DataSourcePasswordSetting();
*/
#pragma once

#include <string>

std::string V1InstallFolderSetting();
std::string DataSourcePasswordSetting();
bool VerifyWithSecondReaderSetting();
