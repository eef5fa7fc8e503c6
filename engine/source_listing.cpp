/*
** The sources a folder holds. See source_listing.h.
*/
#include "source_listing.h"

#include "file_system.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Appends to `names` without emptying it, so the final sort also covers entries the caller left
// there; on failure `names` stays untouched.
bool ListSources(const std::string &folder, const std::string &extension, std::vector<std::string> &names,
                 std::string &why)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        why = std::strerror(errno);
        return false;
    }
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (UpperExtension(name) == extension && IsRegularFile(JoinPath(folder, name)))
            names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; this one is by byte value, so "B.mdb" comes before "a.mdb".
    std::sort(names.begin(), names.end());
    return true;
}
