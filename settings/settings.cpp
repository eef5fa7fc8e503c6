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
};

/* The settings file of the program, read once for each use. */
QSettings settingsFile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "CineFiler", "CFConvert");
}

/* The setting `key` of `file`, or its default from kSettings. */
QString value(const QSettings &file, const char *key)
{
    for (const Setting &setting : kSettings) {
        if (qstrcmp(setting.key, key) == 0)
            return file.value(key, setting.fallback).toString();
    }
    return QString();
}

} // namespace

std::string V1InstallFolderSetting()
{
    return value(settingsFile(), "V1InstallFolder").toLocal8Bit().toStdString();
}

void ApplySettings(SharedValues &values)
{
    const QSettings file = settingsFile();
    values.dataSourcePassword = value(file, "DataSourcePassword").toStdString();
    const QString verify = value(file, "VerifyWithSecondReader").trimmed().toLower();
    values.verifyWithSecondReader = !(verify == "false" || verify == "0" || verify == "no" || verify == "off");
}
