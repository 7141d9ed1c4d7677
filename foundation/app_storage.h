#pragma once

#include "foundation/stored_forms.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>
#include <vector>

// The application's XML settings storage: one XML file with the root element
// "Configuration", values addressed by paths such as "Settings\SkinName" or
// "GUI\InfoDialog1". Each path part is an element; a value is the text of its
// element, in the forms of stored_forms.h. A blank or any character not
// allowed in an XML name becomes '_' in the element name. Paths are relative
// to the current path (SetPath) unless they start with a backslash; '/' is
// taken as a separator too.
//
// The document lives in memory. Flush writes it (temporary file, then
// rename); changing or clearing the file name flushes the document to the old
// file and reads the new one. A file that cannot be parsed loads what was read
// before the fault and is first copied aside to "<file>.damaged", so a later
// flush loses nothing of it. Elements nested deeper than MaxDepth levels (the
// root counts) are damage too, and paths that would nest deeper are not
// written.
class TZvAppStorage
{
public:
    static constexpr int MaxDepth = 32;

    TZvAppStorage();
    explicit TZvAppStorage(const QString &fileName);
    ~TZvAppStorage();
    TZvAppStorage(const TZvAppStorage &) = delete;
    TZvAppStorage &operator=(const TZvAppStorage &) = delete;

    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &fileName);
    // Writes the document when it changed since the last read or write. False
    // (logged) when the file could not be written.
    [[nodiscard]] bool Flush();
    // Drops unsaved changes and reads the file again.
    void Reload();
    bool Modified() const { return FModified; }
    // Flush after every change.
    void SetAutoFlush(bool on) { FAutoFlush = on; }

    const QString &Path() const { return FPath; }
    void SetPath(const QString &path);

    bool ValueStored(const QString &path) const;
    bool PathExists(const QString &path) const;
    void DeleteValue(const QString &path);
    void DeleteSubTree(const QString &path);
    // Names of the child elements of a path, in file order.
    QStringList ChildNames(const QString &path) const;

    bool ReadBoolean(const QString &path, bool fallback) const;
    void WriteBoolean(const QString &path, bool value);
    int ReadInteger(const QString &path, int fallback) const;
    void WriteInteger(const QString &path, int value);
    QString ReadString(const QString &path, const QString &fallback = {}) const;
    void WriteString(const QString &path, const QString &value);
    QTime ReadTime(const QString &path, const QTime &fallback) const;
    void WriteTime(const QString &path, const QTime &value);
    QDateTime ReadDateTime(const QString &path, const QDateTime &fallback) const;
    void WriteDateTime(const QString &path, const QDateTime &value);
    // A missing list reads as the fallback; items missing inside a list are
    // skipped.
    QStringList ReadStringList(const QString &path, const QStringList &fallback = {}) const;
    void WriteStringList(const QString &path, const QStringList &value);

    template <typename E> E ReadEnumeration(const QString &path, E fallback) const
    {
        const auto text = rawValue(path);
        if (!text)
            return fallback;
        return zv::stored::ParseEnum<E>(*text).value_or(fallback);
    }
    template <typename E> void WriteEnumeration(const QString &path, E value)
    {
        WriteString(path, zv::stored::EnumText(value));
    }
    template <typename E> TZvSet<E> ReadSet(const QString &path, TZvSet<E> fallback) const
    {
        const auto text = rawValue(path);
        if (!text)
            return fallback;
        return zv::stored::ParseSet<E>(*text).value_or(fallback);
    }
    template <typename E> void WriteSet(const QString &path, TZvSet<E> value)
    {
        WriteString(path, zv::stored::SetText(value));
    }

    // The document as the file holds it (tests, diagnostics).
    QByteArray ToXml() const;
    void FromXml(const QByteArray &xml);

    // The element name a path part is stored under.
    static QString ElementName(const QString &part);

private:
    struct Node
    {
        QString name;
        QString text;
        std::vector<Node> children;
        Node *child(const QString &n);
        const Node *child(const QString &n) const;
    };

    QStringList resolve(const QString &path) const;
    bool writable(const QStringList &parts, int extraLevels) const;
    const Node *find(const QString &path) const;
    Node *findOrCreate(const QString &path);
    std::optional<QString> rawValue(const QString &path) const;
    void changed();
    void load();
    bool parse(const QByteArray &xml);

    QString FFileName;
    QString FPath;
    Node FRoot;
    bool FModified = false;
    bool FAutoFlush = false;
};
