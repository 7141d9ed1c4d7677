/*
 * Reads a sorted view in batches that resume from the last row's order key. readAfterKey turns a
 * saved key into a run of conditions for the caller's callback, and stepViewSegment steps a bound
 * statement, collects ids and saves the key to resume from. Sort terms and key values must keep
 * the same order throughout.
 */
#include "platform/db/view_keyset.h"

#include "platform/db/sql_statement.h"

#include <QStringList>

namespace zv::db {

QString orderByOf(const std::vector<TViewOrderTerm> &terms)
{
    QStringList order;
    for (const TViewOrderTerm &t : terms)
        order << t.column + t.collate + (t.descending ? QStringLiteral(" DESC") : QString());
    return order.join(QStringLiteral(", "));
}

void readAfterKey(const std::vector<TViewOrderTerm> &terms, const QVariantList &key, qint64 lastId,
                  size_t limit, const std::vector<qint64> &ids, const TReadSegment &readSegment)
{
    const size_t start = ids.size();
    auto got = [&] { return ids.size() - start; };
    const int fields = int(terms.size()) - 1;
    // Goes from the longest shared prefix to none. For terms a, b DESC, rowid with key (5, 7) and
    // lastId 42: a = 5 AND b = 7 AND rowid > 42, then a = 5 AND b < 7, then a = 5 AND b IS NULL,
    // then a > 5.
    for (int i = fields; i >= 0 && (limit == 0 || got() < limit); --i) {
        QStringList same;
        QVariantList sameBinds;
        for (int j = 0; j < i; ++j) {
            const TViewOrderTerm &t = terms[size_t(j)];
            // In SQL an equals test against NULL is never true. IS NULL takes no bind, so
            // placeholders and binds stay in step.
            if (key.at(j).isNull()) {
                same << t.column + QStringLiteral(" IS NULL");
            } else {
                same << t.column + QStringLiteral(" = ?") + t.collate;
                sameBinds << key.at(j);
            }
        }
        const TViewOrderTerm &t = terms[size_t(i)];
        const QString after = t.descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?");
        // Later in the order: NULL comes first going up, last going down.
        QList<std::pair<QString, QVariantList>> later;
        if (i == fields) {
            later.append({t.column + after, {lastId}});
        } else if (key.at(i).isNull()) {
            if (!t.descending)
                later.append({t.column + QStringLiteral(" IS NOT NULL"), {}});
        } else {
            later.append({t.column + after + t.collate, {key.at(i)}});
            if (t.descending)
                later.append({t.column + QStringLiteral(" IS NULL"), {}});
        }
        for (const auto &[cond, condBinds] : later) {
            // A remainder of 0 would tell readSegment to read everything, so a full batch has to
            // stop here.
            if (limit > 0 && got() >= limit)
                break;
            readSegment((QStringList(same) << cond).join(QStringLiteral(" AND ")), sameBinds + condBinds,
                        limit > 0 ? limit - got() : 0);
        }
    }
}

void stepViewSegment(Statement &st, size_t limit, int keys, std::vector<qint64> &ids, qint64 &lastId,
                     QVariantList &key, qint64 *rest)
{
    try {
        size_t got = 0;
        bool more = false;
        while (st.Step()) {
            ids.push_back(st.ColumnInt64(0));
            // Fewer rows than the limit, or a limit of 0, leave `lastId` and `key` untouched.
            if (limit > 0 && ++got == limit) {
                lastId = ids.back();
                key.clear();
                for (int i = 0; i < keys; ++i)
                    key << st.ColumnAuto(i + 1);
                more = true;
                break;
            }
        }
        // Not past the end: a step there would run the statement again.
        if (rest)
            for (*rest = 0; more && st.Step();)
                ++*rest;
    } catch (...) {
        st.Reset();
        throw;
    }
    st.Reset();
}

} // namespace zv::db
