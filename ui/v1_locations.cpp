/*
** Where CineFiler v1 kept its data. See v1_locations.h.
*/
#include "v1_locations.h"

#include "file_system.h"
#include "windows1252.h"

#include <dirent.h>
#include <strings.h>

#include <cstdlib>
#include <fstream>

namespace {

// Both keys are lower case with two backslashes per separator, since they are compared with the
// lowered but still escaped header text of system.reg.
const char *const kUninstallKey = "software\\\\microsoft\\\\windows\\\\currentversion\\\\uninstall\\\\cinefilr1_is1";
const char *const kUninstallKey64 =
    "software\\\\wow6432node\\\\microsoft\\\\windows\\\\currentversion\\\\uninstall\\\\cinefilr1_is1";
// The quotes belong to the value, because the name is cut from the line with its quotes on.
const char *const kAppPathValue = "\"inno setup: app path\"";

std::string lowerAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

/* A registry string as system.reg writes it ("C:\\Program Files\\x"), unescaped. */
std::string unescapeRegistryString(const std::string &quoted)
{
    std::string value;
    // Starting at 1 and stopping before the last character drops the enclosing quotes, so the
    // caller must pass a string that has both.
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        // A backslash is skipped and the character after it kept, so C:\\x becomes C:\x; the bound
        // keeps the closing quote from being taken as the escaped character.
        if (quoted[i] == '\\' && i + 2 < quoted.size())
            ++i;
        value += quoted[i];
    }
    return value;
}

/* The "Inno Setup: App Path" value of the uninstall entry in system.reg text. */
std::string appPathValue(std::istream &registry)
{
    std::string line;
    bool inEntry = false;
    while (std::getline(registry, line)) {
        // A carriage return left on the line would hide the closing quote from the check on the
        // data below.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            const std::size_t close = line.find(']');
            // Only the text between the brackets counts, whatever follows them; a header without
            // "]" gives an empty key, which matches neither entry.
            const std::string key = lowerAscii(line.substr(1, close == std::string::npos ? 0 : close - 1));
            inEntry = key == kUninstallKey || key == kUninstallKey64;
            continue;
        }
        if (!inEntry)
            continue;
        // The match sits on the name's closing quote: equals + 1 characters keep that quote, and
        // the data starts at equals + 2.
        const std::size_t equals = line.find("\"=");
        if (equals == std::string::npos || lowerAscii(line.substr(0, equals + 1)) != kAppPathValue)
            continue;
        std::string data = line.substr(equals + 2);
        if (data.compare(0, 7, "str(2):") == 0) // an expandable string
            data = data.substr(7);
        if (data.size() >= 2 && data.front() == '"' && data.back() == '"')
            return unescapeRegistryString(data);
    }
    return std::string();
}

} // namespace

std::string WinePrefix(const std::string &home)
{
    const char *prefix = std::getenv("WINEPREFIX");
    // A WINEPREFIX that is set but empty counts as unset.
    std::string path = prefix && *prefix ? prefix : home + ".wine";
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string FindFolderIgnoringCase(const std::string &base, const std::string &relative)
{
    // From here on `found` ends with "/", so a component can be appended directly.
    std::string found = base.empty() || base.back() != '/' ? base + "/" : base;
    if (!IsFolder(found))
        return std::string();
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string wanted = relative.substr(start, end - start);
        start = end + 1;
        // Leading, doubled and trailing slashes give empty components, so "/Program Files/x" works
        // as a relative path.
        if (wanted.empty())
            continue;
        std::string match;
        if (IsFolder(found + wanted)) {
            // This also settles which folder wins when several differ only in case; without an
            // exact one, the first that readdir returns is taken.
            match = wanted; // the exact spelling first
        } else if (DIR *dir = opendir(found.c_str())) {
            while (dirent *entry = readdir(dir)) {
                // The folder check passes over a plain file of the same name, so the search can
                // still reach a folder.
                if (strcasecmp(entry->d_name, wanted.c_str()) == 0 && IsFolder(found + entry->d_name)) {
                    match = entry->d_name;
                    break;
                }
            }
            closedir(dir);
        }
        if (match.empty())
            return std::string();
        found += match + "/";
    }
    return found;
}

std::string OldDataFolder(const std::string &home)
{
    std::string folder = FindFolderIgnoringCase(WinePrefix(home), "drive_c/cinefiler/data");
    if (folder.empty())
        folder = FindFolderIgnoringCase(home, "CineFiler/Data");
    return folder;
}

std::string WineInstallFolder(const std::string &prefix)
{
    std::ifstream registry(prefix + "/system.reg");
    if (!registry)
        return std::string();
    const std::string windowsPath = appPathValue(registry);
    // "X:\folder\..." only: a drive letter, a colon and an absolute path.
    const char drive = windowsPath.empty() ? '\0' : static_cast<char>(FoldCase1252(static_cast<unsigned char>(windowsPath[0])));
    if (windowsPath.size() < 2 || windowsPath[1] != ':' || drive < 'a' || drive > 'z')
        return std::string();
    // "D:\Films\x" leaves "\Films\x", which becomes "/Films/x" and is looked up under
    // dosdevices/d: in the prefix.
    std::string relative = windowsPath.substr(2);
    for (char &c : relative) {
        if (c == '\\')
            c = '/';
    }
    const std::string driveRoot = drive == 'c' ? prefix + "/drive_c" : prefix + "/dosdevices/" + drive + ":";
    std::string folder = FindFolderIgnoringCase(driveRoot, relative);
    // The lookup's trailing "/" is removed; an empty result, meaning no such folder, stays as it
    // is.
    if (folder.size() > 1)
        folder.pop_back();
    return folder;
}
