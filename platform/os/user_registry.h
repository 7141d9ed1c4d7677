#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Registry values of the current user: an INI file in the user's config folder
// ("zarvo-tessarium/registry.ini"), with the registry's key paths as sections
// ("Software\Zarvo Software\Zarvo Tessarium 3\"). Key paths and value names
// are compared without regard to case, as in the registry.
namespace zv::os::registry {

QString filePath();

QVariant readValue(const QString &keyPath, const QString &name, const QVariant &fallback = {});
bool readBool(const QString &keyPath, const QString &name, bool fallback);
QString readString(const QString &keyPath, const QString &name, const QString &fallback = {});
bool hasValue(const QString &keyPath, const QString &name);

// The names of a key's subkeys (in lower case, as the file keeps key paths),
// in name order; empty when the key does not exist.
QStringList subKeyNames(const QString &keyPath);
// Whether the key holds any value or subkey.
bool keyExists(const QString &keyPath);

// False when the file could not be written.
bool writeValue(const QString &keyPath, const QString &name, const QVariant &value);
bool deleteValue(const QString &keyPath, const QString &name);

// The program's own key.
inline QString programKey() { return QStringLiteral("Software\\Zarvo Software\\Zarvo Tessarium 3\\"); }

} // namespace zv::os::registry
