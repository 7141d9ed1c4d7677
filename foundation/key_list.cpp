/*
 * Keeps the keys in order in FKeys and the number of occurrences of each in FCounts. Every change
 * must update both, or ContainsKey and GetKey disagree.
 */
#include "foundation/key_list.h"

#include "foundation/zv_types.h"

#include <algorithm>

int TKeyList::AddKey(qint32 key)
{
    FKeys.push_back(key);
    ++FCounts[key];
    return int(FKeys.size()) - 1;
}

void TKeyList::RemoveKey(qint32 key)
{
    const auto count = FCounts.find(key);
    if (count == FCounts.end())
        return;
    FKeys.erase(std::find(FKeys.begin(), FKeys.end(), key));
    // ContainsKey tests presence, so a zero count must go. From 7, 9, 7, RemoveKey(7) leaves 9, 7
    // and a count of 1.
    if (--count->second == 0)
        FCounts.erase(count);
}

void TKeyList::Clear()
{
    FKeys.clear();
    FCounts.clear();
}

qint32 TKeyList::GetKey(int index) const
{
    if (index < 0 || index >= Count())
        throw EZarvoError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FKeys[std::size_t(index)];
}

void TKeyList::Assign(const TKeyList &source)
{
    if (&source == this)
        return;
    FKeys = source.FKeys;
    FCounts = source.FCounts;
}
