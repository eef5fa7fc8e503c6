/*
** The sources a folder holds: what the window's folder mode and the batch
** program's folder arguments both list, so that they agree.
**
** Usage:
**     std::vector<std::string> names;  std::string why;
**     if (!ListSources(folder, "MDB", names, why)) report(why);
*/
#pragma once

#include <string>
#include <vector>

/*
** The names of the regular files (links to them included) in `folder` whose
** extension, in upper case, is `extension`, sorted by name. False with the
** system's reason in `why` when the folder cannot be listed.
*/
bool ListSources(const std::string &folder, const std::string &extension, std::vector<std::string> &names,
                 std::string &why);
