/*
** The program's settings file. See settings.h.
*/
#include "settings.h"

#include <QSettings>

namespace {

/* One setting: its key in the file and the value when it is absent. */
struct Setting {
    const char *key;
    const char *fallback;
};

/* Every setting of the program, with its meaning. */
const Setting kSettings[] = {
    // The folder CineFiler v1 was installed in; absent or blank: none.
    {"V1InstallFolder", ""},
    // The password of the v1 data source, handed to the ODBC connect and never
    // written into the ODBC configuration.
    {"DataSourcePassword", "Zekrimol$"},
    // Check every value the ODBC driver delivers against a second reader of
    // each v1 data file (false, 0, no or off: do not).
    {"VerifyWithSecondReader", "true"},
    // What the window's path dialog accepted last (written by the window; the
    // dialog opens there at the next start): the source folder, the source
    // file of the single-file and CSV modes, and the target folder.
    {"LastSourceFolder", ""},
    {"LastSourceFile", ""},
    {"LastTargetFolder", ""},
};

/* The remembered paths: their keys and the values that hold them. */
struct RememberedPath {
    const char *key;
    std::string SharedValues::*path;
};
const RememberedPath kRememberedPaths[] = {
    {"LastSourceFolder", &SharedValues::lastSourceFolder},
    {"LastSourceFile", &SharedValues::lastSourceFile},
    {"LastTargetFolder", &SharedValues::lastTargetFolder},
};

/* The settings file of the program, read once for each use. */
QSettings settingsFile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "CineFiler", "CFConvert");
}

/* The setting `key` of `file`, or its default from kSettings. */
QVariant value(const QSettings &file, const char *key)
{
    for (const Setting &setting : kSettings) {
        if (qstrcmp(setting.key, key) == 0)
            return file.value(key, setting.fallback);
    }
    return QVariant();
}

} // namespace

std::string V1InstallFolderSetting()
{
    return value(settingsFile(), "V1InstallFolder").toString().toLocal8Bit().toStdString();
}

void LoadRememberedPaths(SharedValues &values)
{
    const QSettings file = settingsFile();
    for (const RememberedPath &remembered : kRememberedPaths)
        values.*remembered.path = value(file, remembered.key).toByteArray().toStdString();
}

void SaveRememberedPaths(const SharedValues &values)
{
    QSettings file = settingsFile();
    for (const RememberedPath &remembered : kRememberedPaths)
        file.setValue(remembered.key, QByteArray::fromStdString(values.*remembered.path));
}

void ApplySettings(SharedValues &values)
{
    const QSettings file = settingsFile();
    values.dataSourcePassword = value(file, "DataSourcePassword").toString().toStdString();
    const QString verify = value(file, "VerifyWithSecondReader").toString().trimmed().toLower();
    values.verifyWithSecondReader = !(verify == "false" || verify == "0" || verify == "no" || verify == "off");
}
