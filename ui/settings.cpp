/*
** The program's settings file. See settings.h.
*/
#include "settings.h"

#include <QSettings>

namespace {

QString value(const char *key, const char *fallback)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "CineFiler", "CFConvert");
    // The fallback serves only an absent key; a key present but blank gives an empty string.
    return settings.value(key, fallback).toString();
}

} // namespace

std::string V1InstallFolderSetting()
{
    // Encoded in the local 8-bit encoding, whereas the password is returned as UTF-8.
    return value("V1InstallFolder", "").toLocal8Bit().toStdString();
}

std::string DataSourcePasswordSetting()
{
    return value("DataSourcePassword", "Zekrimol$").toStdString();
}

bool VerifyWithSecondReaderSetting()
{
    const QString setting = value("VerifyWithSecondReader", "true").trimmed().toLower();
    // Only these four words switch the check off, so " Off " does, while a blank or misspelt value
    // leaves it on.
    return !(setting == "false" || setting == "0" || setting == "no" || setting == "off");
}
