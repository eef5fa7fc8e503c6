/*
** The sources a folder holds. See source_listing.h.
*/
#include "source_listing.h"

#include "v2_file.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool ListSources(const std::string &folder, const std::string &extension, std::vector<std::string> &names,
                 std::string &why)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        why = std::strerror(errno);
        return false;
    }
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (UpperExtension(name) == extension && IsRegularFile(prefix + name))
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}
