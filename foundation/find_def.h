#pragma once

#include <QObject>
#include <QString>

#include <vector>

class TFindDef;

enum TFindConditionType { fctDate, fctSize, fctText, fctStatus };

// One search criterion a section offers: the caption shown to the user, the
// table and field(s) searched and how the value is entered.
struct TFindDefItem
{
    TFindConditionType ConditionType = fctText;
    QString Criterion;  // the caption, e.g. "Temat"
    QString FieldNames; // e.g. "subject"
    QString Filter;
    QString Mask;      // edit mask of the value, e.g. "9999/99/99;1;_"
    int MaxLength = 0; // 0 = no limit
    QString TableName; // may carry an alias, e.g. "mail_messages m"
    bool IsNumber = false;

    bool operator==(const TFindDefItem &) const = default;
};

// The criteria of one TFindDef, in order.
class TFindDefCollect
{
public:
    explicit TFindDefCollect(TFindDef *owner = nullptr) : FOwner(owner) {}

    TFindDef *Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    TFindDefItem &GetItem(int Index) { return FItems.at(size_t(Index)); }
    const TFindDefItem &GetItem(int Index) const { return FItems.at(size_t(Index)); }
    TFindDefItem &Add(const TFindDefItem &item = {})
    {
        FItems.push_back(item);
        return FItems.back();
    }
    void Clear() { FItems.clear(); }
    // Copies the items, not the owner.
    void Assign(const TFindDefCollect &source) { FItems = source.FItems; }

private:
    TFindDef *FOwner;
    std::vector<TFindDefItem> FItems;
};

// The criteria of one searchable section (tasks, appointments, addresses,
// groups, notes, mail, safe, SMS), as the search dialog offers them and the
// search across sections uses them.
class TFindDef : public QObject
{
public:
    explicit TFindDef(QObject *owner = nullptr) : QObject(owner), FFindDefs(this) {}

    QString Filter;
    QString ResultField;

    TFindDefCollect &FindDefs() { return FFindDefs; }
    const TFindDefCollect &FindDefs() const { return FFindDefs; }
    // Writing the criteria copies the items.
    void SetFindDefs(const TFindDefCollect &source) { FFindDefs.Assign(source); }

private:
    TFindDefCollect FFindDefs;
};
