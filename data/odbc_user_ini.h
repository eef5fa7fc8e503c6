/*
** Where unixODBC keeps the user's data sources: $ODBCINI, else ".odbc.ini" in
** the account's home folder (from the password database, not $HOME). Shared
** by the ODBC layer and the driver-setup library, which must name the same
** file as unixODBC does.
**
** Usage: std::string ini = UserOdbcIniPath();
*/
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string UserOdbcIniPath()
{
    if (const char *ini = std::getenv("ODBCINI"); ini && *ini)
        return ini;
    const passwd *account = getpwuid(getuid());
    return std::string(account && account->pw_dir ? account->pw_dir : "") + "/.odbc.ini";
}
