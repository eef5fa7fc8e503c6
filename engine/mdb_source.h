/*
** Opening a v1 data file through the ODBC data source that every conversion
** of the user shares: the checks that the path is an Access file the
** registration can hold, the lock, the registration and the connect. The
** conversion and the check of v1 data files both use it.
**
** Usage:
**     MdbSourceLock lock;
**     OdbcConnection odbc;
**     std::string why;
**     if (!OpenMdbSource(path, password, lock, odbc, host, why)) ... why ...
**     odbc.Query(...); lock.Release();
*/
#pragma once

#include "conversion_host.h"
#include "odbc_registration.h"
#include "odbc_source.h"

#include <string>

/* Why the file at `path` cannot be an Access file, or cannot be read (the
   system's reason); empty when it may be one: Jet 3 and 4 and ACE files name
   their engine at byte 4. */
std::string NotAnAccessFile(const std::string &path);

/* True when the Access file at `path` names the engine of Access 2007 and
   later (ACE) in its header: outside the v1 formats. */
bool InAceFormat(const std::string &path);

/*
** Points the data source at `path` and connects to it, holding `lock` from
** before the registration on. False with the reason in `why` when the path no
** longer exists, is not a regular file or not an Access file, cannot stand in
** the registration, the lock or the registration fails, the configuration
** does not name exactly `path` afterwards (so the connect would reach another
** file), or the connect fails. `odbc` is connected on success; on failure
** its DriverEnded says whether the driver's process ended.
*/
bool OpenMdbSource(const std::string &path, const std::string &password, MdbSourceLock &lock, OdbcConnection &odbc,
                   ConversionHost &host, std::string &why);
