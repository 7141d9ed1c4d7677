#pragma once

#include "foundation/zv_types.h"

#include <QObject>
#include <QString>

#include <vector>

class TZvAppStorage;

// One entry of the section bar.
class TSection : public QObject
{
public:
    explicit TSection(QObject *owner = nullptr) : QObject(owner) {}

    QString Caption;
    int ImageIndex = -1; // in the section images; -1 = none
    TZarvoSection SectionType = sectCalendar;
    bool Visible = true;
};

// The section bar's arrangement: an ordered list of sections with their
// captions, pictures and visibility, kept per identity in its settings
// storage under AppStoragePath. The list shares its TSection objects and owns
// none of them.
class TSectionList : public QObject
{
public:
    explicit TSectionList(QObject *owner = nullptr) : QObject(owner) {}

    TZvAppStorage *AppStorage() const { return FAppStorage; }
    void SetAppStorage(TZvAppStorage *storage) { FAppStorage = storage; }
    const QString &AppStoragePath() const { return FAppStoragePath; }
    void SetAppStoragePath(const QString &path) { FAppStoragePath = path; }

    int Add(TSection *Section);
    int GetCount() const { return int(FItems.size()); }
    TSection *GetSection(int Index) const { return FItems.at(size_t(Index)); }
    void Exchange(int Index1, int Index2);
    void Clear() { FItems.clear(); }
    // Empties the list and takes Source's entries (the same objects).
    void Assign(const TSectionList &Source) { FItems = Source.FItems; }

    // Writes every position: "Section<n>", "Caption<n>", "Visible<n>" and
    // "ImageIndex<n>". The storage's current path is kept.
    void Save();
    // Rewrites the entries already in the list, position by position, from
    // the stored values; positions without a stored "Section<n>" stay as
    // they are. A stored arrangement that names a section that does not
    // exist, or one section twice, is ignored whole, so the bar never loses
    // a section. The storage's current path is kept.
    void Load();

private:
    TZvAppStorage *FAppStorage = nullptr;
    QString FAppStoragePath;
    std::vector<TSection *> FItems;
};

// The caption of a section in the default arrangement.
QString DefaultSectionCaption(TZarvoSection section);
// Makes the default arrangement: the ten sections in their own order, each
// with its caption, its position as picture index, visible. Entries already
// in the list are reused in order; new ones are made with `owner`.
void CreateDefaultSections(TSectionList &list, QObject *owner);
