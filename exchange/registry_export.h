#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

// A registry export file (".reg", "Windows Registry Editor Version 5.00" in
// UTF-16 or "REGEDIT4" in 8-bit text) copied from another system, read into
// keys and values. Key paths lose their hive ("HKEY_CURRENT_USER\") and,
// like value names, are compared without regard to case. String values
// become texts, "dword:" values numbers; other kinds are left out.
class TRegistryExport
{
public:
    // Adds the keys and values of one file's text; a line that is not
    // understood is skipped.
    void Read(const QByteArray &bytes);

    bool HasValue(const QString &keyPath, const QString &name) const;
    QVariant Value(const QString &keyPath, const QString &name) const;
    // The names of the key's direct subkeys, in name order.
    QStringList SubKeyNames(const QString &keyPath) const;
    bool KeyExists(const QString &keyPath) const;

private:
    static QString normalKey(const QString &keyPath);
    QHash<QString, QHash<QString, QVariant>> FKeys; // lower-case key path -> lower-case name -> value
    QHash<QString, QString> FNames;                 // lower-case key path -> as written
};
