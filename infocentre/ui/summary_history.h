#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

// The news items the user opened or hid ("history.ini" of the identity):
// one section per item address with the key "Date". Kept in memory; the
// file is read once and written whenever the list changes.
class TSummaryHistory
{
public:
    // Reads `fileName` (a missing or unreadable file is an empty history).
    void Open(const QString &fileName);
    const QString &FileName() const { return FFileName; }

    bool Contains(const QString &url) const { return FItems.contains(url); }
    int Count() const { return int(FItems.size()); }
    QDateTime Date(const QString &url) const { return FItems.value(url); }

    // Remembers `url` as opened at `when`.
    void Add(const QString &url, const QDateTime &when);
    // Erases the items dated more than 30 days before `now`, and those
    // whose date cannot be read.
    void Prune(const QDateTime &now);
    void Clear();

private:
    void Save() const;

    QString FFileName;
    QMap<QString, QDateTime> FItems;
};
