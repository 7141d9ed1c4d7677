#pragma once

#include <QString>
#include <QStringList>

// Internet message header lines, one list line per physical line, so a folded
// header keeps its continuation lines (beginning with a blank or a tab) right
// after its first line. Lookup by name ignores case and finds the first header
// of that name; reading unfolds, writing folds at FoldWidth columns.
class TIdHeaderList
{
public:
    QString Separator = QStringLiteral(": ");
    bool NamesCaseSensitive = false;
    bool UnfoldOnRead = true;
    bool FoldOnWrite = true;
    int FoldWidth = 78;

    // Line access.
    int Count() const { return static_cast<int>(FLines.size()); }
    bool IsEmpty() const { return FLines.isEmpty(); }
    const QString &operator[](int index) const { return FLines.at(index); }
    const QStringList &Lines() const { return FLines; }
    void SetLines(const QStringList &lines) { FLines = lines; }
    void Add(const QString &line) { FLines.append(line); }
    void Insert(int index, const QString &line) { FLines.insert(index, line); }
    void Delete(int index) { FLines.removeAt(index); }
    void Clear() { FLines.clear(); }
    void Assign(const TIdHeaderList &other) { FLines = other.FLines; }
    QString Text() const; // the lines joined with CR LF, each ended by one

    QString NameAt(int index) const;
    int IndexOfHeader(const QString &name) const;
    QString ValueAt(int index) const;
    QString GetHeaderValue(const QString &name) const;
    QString Values(const QString &name) const { return GetHeaderValue(name); }
    // Replaces the first header of that name in place (folded), appends a
    // missing one, removes it for an empty value. Line breaks that would not
    // continue the header, and NUL, never get into the list.
    void SetHeaderValue(const QString &name, const QString &value);
    void CollectValues(const QString &name, QStringList *target) const;
    void DeleteContinuationLines(int index);
    QStringList FoldText(const QString &text) const;
    void InsertFolded(const QString &text, int index);
    void AddNameValues(const QStringList &source);
    void CopyAsNameValues(QStringList &target) const;

private:
    QStringList FLines;
};

// Value of "name=value" lines by name, ignoring case (decoder part headers).
QString NameValueOf(const QStringList &lines, const QString &name);
