#pragma once

#include <QObject>

#include <unordered_map>
#include <vector>

// The record ids a user selected in a list view, in the order they were added.
// Duplicates are allowed (callers test ContainsKey first); membership is a
// hash lookup, since grids ask once per painted row and selections reach
// thousands of ids.
class TKeyList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Count READ Count)
public:
    explicit TKeyList(QObject *owner = nullptr) : QObject(owner) {}
    ~TKeyList() override { Clear(); }

    // Appends without a duplicate test; the index of the new key.
    int AddKey(qint32 key);
    // Removes the first occurrence; nothing when absent.
    void RemoveKey(qint32 key);
    void Clear();
    bool ContainsKey(qint32 key) const { return FCounts.find(key) != FCounts.end(); }
    // Raises EZarvoError for an index outside 0..Count-1.
    qint32 GetKey(int index) const;
    int Count() const { return int(FKeys.size()); }

    // Copies the keys of another list (value semantics).
    void Assign(const TKeyList &source);

private:
    std::vector<qint32> FKeys;
    std::unordered_map<qint32, int> FCounts;
};
