#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace zv::db {

class Statement;

// One term of a view's order as SQL: a column (or an expression over one),
// its collation clause (" COLLATE X" or empty) and direction. The last term
// of an order read in batches is the row id, so that every row has its own
// place.
struct TViewOrderTerm
{
    QString column;
    QString collate;
    bool descending = false;
};

// "a COLLATE X, b DESC, rowid" for the terms.
QString orderByOf(const std::vector<TViewOrderTerm> &terms);

// Reads the rows after the one whose order key (the values of every term but
// the last, as stored) is `key` and whose id is `lastId`, in order and
// without OFFSET: first those with its whole key and a later id, then those
// with its leading terms and a later value of the next one, and so on out
// to the first term. Each piece is one range of an index over the order.
// `readSegment(condition, binds, limit)` appends the ids of the view's rows
// meeting the condition, in order, at most `limit` (0 = all); reading stops
// once `ids` holds `limit` more (0 = read to the end).
using TReadSegment = std::function<void(const QString &condition, const QVariantList &binds, size_t limit)>;
void readAfterKey(const std::vector<TViewOrderTerm> &terms, const QVariantList &key, qint64 lastId,
                  size_t limit, const std::vector<qint64> &ids, const TReadSegment &readSegment);

// Steps a bound segment statement whose columns are the row id and then the
// `keys` order values, appending ids. When `limit` (> 0) rows were read, the
// last one's id and key are kept in `lastId` and `key` for the next batch.
// With `rest`, the rows after the limit (the statement has none of its own)
// are stepped through and counted there. The statement is reset either way.
void stepViewSegment(Statement &st, size_t limit, int keys, std::vector<qint64> &ids, qint64 &lastId,
                     QVariantList &key, qint64 *rest = nullptr);

} // namespace zv::db
