/*
 * Keeps registry-like values in one INI file. No state is held between calls: each function opens
 * the file anew, and every key path goes through group(), so that readers and writers agree on one
 * spelling. The typed readers build on readValue, and the two functions that change the file flush
 * it before they report success.
 */
#include "platform/os/user_registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace zv::os::registry {
namespace {

// One canonical group per key path: lower case, '/' separated, no trailing '/'.
QString group(const QString &keyPath)
{
    QString g = keyPath.toLower();
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "Software\Test Subkeys\" becomes "software/test subkeys", the same group as without the
    // final backslash.
    while (g.endsWith(QLatin1Char('/')))
        g.chop(1);
    while (g.startsWith(QLatin1Char('/')))
        g.remove(0, 1);
    return g;
}

QString key(const QString &keyPath, const QString &name)
{
    return group(keyPath) + QLatin1Char('/') + name.toLower();
}

} // namespace

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zarvo-tessarium/registry.ini");
}

QVariant readValue(const QString &keyPath, const QString &name, const QVariant &fallback)
{
    QSettings s(filePath(), QSettings::IniFormat);
    return s.value(key(keyPath, name), fallback);
}

bool readBool(const QString &keyPath, const QString &name, bool fallback)
{
    const QVariant v = readValue(keyPath, name);
    // An invalid value means that the name is not stored.
    if (!v.isValid())
        return fallback;
    // Values read from an INI file come back as text, so a stored bool is the word "true" or
    // "false".
    const QString t = v.toString().trimmed().toLower();
    if (t == QLatin1String("true"))
        return true;
    if (t == QLatin1String("false"))
        return false;
    bool ok = false;
    const int i = t.toInt(&ok);
    // "1" gives true, "0" gives false, and text that is no number gives the fallback.
    return ok ? i != 0 : fallback;
}

QString readString(const QString &keyPath, const QString &name, const QString &fallback)
{
    return readValue(keyPath, name, fallback).toString();
}

bool hasValue(const QString &keyPath, const QString &name)
{
    QSettings s(filePath(), QSettings::IniFormat);
    return s.contains(key(keyPath, name));
}

QStringList subKeyNames(const QString &keyPath)
{
    QSettings s(filePath(), QSettings::IniFormat);
    s.beginGroup(group(keyPath));
    QStringList names = s.childGroups();
    names.sort();
    return names;
}

bool keyExists(const QString &keyPath)
{
    QSettings s(filePath(), QSettings::IniFormat);
    s.beginGroup(group(keyPath));
    // A key exists only through what it holds, so one that merely leads to a subkey counts too.
    return !s.childKeys().isEmpty() || !s.childGroups().isEmpty();
}

bool writeValue(const QString &keyPath, const QString &name, const QVariant &value)
{
    QDir().mkpath(QFileInfo(filePath()).path());
    QSettings s(filePath(), QSettings::IniFormat);
    s.setValue(key(keyPath, name), value);
    // Writes now instead of at some later time, so that status() covers this change.
    s.sync();
    return s.status() == QSettings::NoError;
}

bool deleteValue(const QString &keyPath, const QString &name)
{
    QSettings s(filePath(), QSettings::IniFormat);
    s.remove(key(keyPath, name));
    s.sync();
    return s.status() == QSettings::NoError;
}

} // namespace zv::os::registry
