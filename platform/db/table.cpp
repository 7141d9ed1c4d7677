/*
 * Presents one database table as a dataset by turning the index, master link, range and filter
 * settings into SQL over row ids. Opening reads the definition, takes the table lock and sets up
 * the writer; closing drops the statements and gives the lock back. A view is an ordered list of
 * row ids: a restart stores its condition, bound values and order in the FView members, and later
 * batches, counts and membership tests reuse them, so the restart has to come first. Field values
 * are fetched separately by id, one row or a page at a time, and BLOBs one by one. Statements are
 * mostly cached by their SQL text and shared between calls, so they are reset after use.
 * Maintenance calls go to the database under TableName.
 */
#include "platform/db/table.h"

#include "platform/db/engine_error.h"
#include "platform/db/field_values.h"
#include "platform/db/polish_collation.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"
#include "platform/db/sqlite_api.h"
#include "platform/db/table_locks.h"

#include <QDir>

using namespace zv::db;

TZvTable::TZvTable() = default;

TZvTable::TZvTable(TZvDatabase *database, const QString &tableName) : TableName(tableName)
{
    SetDatabase(database);
}

// Closed here and not left to the base class: once this destructor has ended, a virtual call no
// longer reaches DoClose of this class, which releases the lock.
TZvTable::~TZvTable() { Close(); }

bool TZvTable::CanModify() const { return Active() && !ReadOnly; }

// A hook DoOpen calls before it reads the definition; a derived class can create the table at this
// point.
void TZvTable::PrepareTable(TZvDatabase &) {}

// The definition is read before the lock is taken because the lock needs the table's name and
// file. The index name is checked only here when it was set on a closed table.
void TZvTable::DoOpen()
{
    TZvDatabase &db = RequireDatabase();
    if (TableName.isEmpty())
        throw EZvEngineError(ZV_ERR_NOTFOUND, QStringLiteral("No table name given"));
    PrepareTable(db);
    const TZvTableDef def = db.ReadTableDef(TableName);
    FFileName = db.FileNameOfTable(def.Name);
    FLockFolder = db.IsMemory() ? QString() : QDir(db.Directory()).absolutePath();
    // A shared open can be ended for maintenance: closing its database ends
    // the connection that read the file too. An exclusive open is the
    // maintenance itself.
    FReader.Name = db.DatabaseName() + QLatin1Char('.') + def.Name;
    // The owner is looked up when the callback runs, not when it is stored, so a table that has
    // since lost its database closes just itself.
    FReader.Close = [this] {
        if (TZvDatabase *owner = Database())
            owner->Close();
        else
            Close();
    };
    // An exclusive open passes no reader, so it offers no way to be closed from outside.
    TableUse::Acquire(FLockFolder, FFileName, def.Name, Exclusive, Exclusive ? nullptr : &FReader);
    // Set only after Acquire has returned: if it throws, DoClose has no lock to release.
    FLocked = true;
    // Exclusive may be changed while the table is open; Release has to get the mode the lock was
    // taken with.
    FLockedExclusive = Exclusive;
    TableDef = def;
    // Schema and table, each quoted and joined by a dot. DataVersion cuts the schema off again at
    // the first dot.
    FQualified = quoteIdent(db.SchemaOf(def.Name)) + QLatin1Char('.') + quoteIdent(def.Name);
    if (!FIndexName.isEmpty() && !def.FindIndex(FIndexName))
        throw EZvEngineError(ZV_ERR_INDEXNOTFOUND, QStringLiteral("Index '%1' not found").arg(FIndexName));
    if (Name.isEmpty())
        Name = def.Name;
    SetFieldDefs(def.Fields);
    QStringList columns;
    for (const auto &f : def.Fields)
        columns << f.Name;
    FWriter.Reset(db.Handle(), FQualified, def.Fields, columns);
}

void TZvTable::DoClose()
{
    // Statements and writer go before the lock, so that no prepared statement of this table is
    // left once others may take the file.
    FStatements.clear();
    FPlanSorts.clear();
    FWriter.Clear();
    // The flag makes a second close, or a close after a failed Acquire, release nothing.
    if (FLocked) {
        TableUse::Release(FLockFolder, FFileName, TableDef.Name, FLockedExclusive, &FReader);
        FLocked = false;
    }
}

// The same SQL text gives the same statement, still carrying its last bindings and position, so
// callers bind every parameter and reset after stepping. The reference holds until DoClose empties
// the cache; the shared pointer keeps the statement in place when the container grows.
Statement &TZvTable::cached(const QString &sql)
{
    auto it = FStatements.find(sql);
    if (it == FStatements.end())
        it = FStatements.insert(sql, std::make_shared<Statement>(RequireDatabase().Handle(), sql));
    return *it.value();
}

// A name set by SetIndexName wins; otherwise an index is looked for with exactly the wanted fields
// in the same order, ignoring case. Wanted fields A, B match an index on a, b, but not one on B, A
// or on A alone. Null means no index fits. The pointer leads into TableDef and must not be kept
// across a new assignment to it, as in AddIndex.
const TZvIndexDef *TZvTable::currentIndex() const
{
    if (!FIndexName.isEmpty())
        return TableDef.FindIndex(FIndexName);
    if (!FIndexFieldNames.isEmpty()) {
        const QStringList want = splitFieldNames(FIndexFieldNames);
        for (const auto &ix : TableDef.Indexes) {
            QStringList have = ix.FieldNames();
            if (have.size() == want.size()) {
                bool same = true;
                for (int i = 0; i < have.size(); ++i)
                    same = same && have.at(i).compare(want.at(i), Qt::CaseInsensitive) == 0;
                if (same)
                    return &ix;
            }
        }
    }
    return nullptr;
}

QStringList TZvTable::IndexFields() const
{
    if (const TZvIndexDef *ix = currentIndex())
        return ix->FieldNames();
    if (!FIndexFieldNames.isEmpty())
        return splitFieldNames(FIndexFieldNames);
    return {};
}

// Gives the COLLATE suffix, with its leading blank, for a comparison or sort on a text field;
// other kinds get an empty string. SQLite can use an index only when the collation of the term
// equals the index's, and conditions and order must agree on which texts are equal.
QString TZvTable::indexCollate(const QString &field) const
{
    const TZvFieldDef *fd = TableDef.FindField(field);
    if (!fd || !isTextKind(fd->Kind))
        return QString();
    const TZvIndexDef *ix = currentIndex();
    return QStringLiteral(" COLLATE ") +
           QLatin1String(ix && ix->IsCaseInsensitive() ? kCollationNoCase : kCollationCase);
}

// The row id ends the order so that rows with equal keys have a fixed sequence. For fields A and B
// reversed this gives A DESC, B DESC, rowid DESC, with the collation after each text field.
QString TZvTable::orderClause(bool reverse) const
{
    if (const TZvIndexDef *ix = currentIndex())
        return orderByForIndex(TableDef, *ix, reverse);
    QStringList terms;
    for (const QString &f : splitFieldNames(FIndexFieldNames))
        terms << ColumnSql(f) + indexCollate(f) + (reverse ? QStringLiteral(" DESC") : QString());
    terms << (reverse ? QStringLiteral("rowid DESC") : QStringLiteral("rowid"));
    return terms.join(QStringLiteral(", "));
}

// The current index's fields are matched by position to the master's values; without an index, the
// detail fields are taken to have the same names as the master fields.
QStringList TZvTable::DetailKeyFields() const
{
    const QStringList idx = IndexFields();
    if (!idx.isEmpty())
        return idx;
    return splitFieldNames(MasterFields());
}

// A change to an index field can move a row within the view, and a change to a linking field can
// take it out, so both count besides what the base class knows.
bool TZvTable::ViewDependsOn(const QStringList &fields) const
{
    if (TZvDataSet::ViewDependsOn(fields))
        return true;
    QStringList keys = IndexFields();
    if (MasterSource())
        keys << DetailKeyFields();
    for (const QString &f : fields)
        if (keys.contains(f, Qt::CaseInsensitive))
            return true;
    return false;
}

// SQLite changes this number when another connection commits to the file; changes made through
// this connection do not show in it and are counted by ChangeCount. Gives -1 when no row comes
// back.
qint64 TZvTable::DataVersion()
{
    // Asked before every move under strict change detection: prepared once.
    Statement &st =
        cached(QStringLiteral("PRAGMA %1.data_version").arg(FQualified.section(QLatin1Char('.'), 0, 0)));
    const qint64 version = st.Step() ? st.ColumnInt64(0) : -1;
    st.Reset();
    return version;
}

// Placeholders are matched by position, so each condition adds its value to binds in the same
// step, in the order master link, range, filter. The result is empty or starts with a blank and
// WHERE, ready to be appended to a table name.
QString TZvTable::whereClause(QVariantList &binds, const QString &filterSql,
                              const QVariantList &filterBinds) const
{
    QStringList conds;
    if (MasterSource()) {
        const QVariantList mv = MasterValues();
        const QStringList df = DetailKeyFields();
        // Stops at the shorter list, so surplus master values or detail fields add no condition.
        for (int i = 0; i < mv.size() && i < df.size(); ++i) {
            const TZvFieldDef *fd = TableDef.FindField(df.at(i));
            if (!fd)
                throw EZvEngineError(ZV_ERR_FIELDNOTFOUND,
                                     QStringLiteral("Field '%1' not found").arg(df.at(i)));
            const QVariant v = mv.at(i);
            // In SQL nothing equals NULL, so a null master value needs IS NULL, which has no
            // placeholder and adds no bind.
            if (!v.isValid() || v.isNull()) {
                conds << ColumnSql(df.at(i)) + QStringLiteral(" IS NULL");
            } else {
                conds << ColumnSql(df.at(i)) + QStringLiteral(" = ?") + indexCollate(df.at(i));
                binds << storageValueOf(fd->Kind, v);
            }
        }
    }
    if (FRangeSet) {
        const QStringList fields = IndexFields();
        const TZvIndexDef *ix = currentIndex();
        // Each field is bounded on its own. With start 1, 5 and end 3, 9, a row with 2, 1 is left
        // out because its second field is below 5.
        for (int i = 0; i < fields.size(); ++i) {
            const TZvFieldDef *fd = TableDef.FindField(fields.at(i));
            // On a descending field the range starts at the larger value, so the operators swap:
            // start 9 and end 3 become <= 9 and >= 3.
            const bool desc = ix && i < ix->Fields.size() && ix->Fields.at(i).Descending;
            const QString col = ColumnSql(fields.at(i));
            const QString coll = indexCollate(fields.at(i));
            // A missing or null bound leaves that side of the field open.
            if (i < FRangeStart.size() && FRangeStart.at(i).isValid() && !FRangeStart.at(i).isNull()) {
                conds << col + (desc ? QStringLiteral(" <= ?") : QStringLiteral(" >= ?")) + coll;
                binds << storageValueOf(fd->Kind, FRangeStart.at(i));
            }
            if (i < FRangeEnd.size() && FRangeEnd.at(i).isValid() && !FRangeEnd.at(i).isNull()) {
                conds << col + (desc ? QStringLiteral(" >= ?") : QStringLiteral(" <= ?")) + coll;
                binds << storageValueOf(fd->Kind, FRangeEnd.at(i));
            }
        }
    }
    if (!filterSql.isEmpty()) {
        // The brackets keep an OR inside the filter from binding more loosely than the ANDs around
        // it.
        conds << QLatin1Char('(') + filterSql + QLatin1Char(')');
        binds << filterBinds;
    }
    return conds.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
}

// A limit of 0 asks for the whole view, so the complete flag is true on return and can be dropped.
std::vector<qint64> TZvTable::DoBuildView(const QString &filterSql, const QVariantList &filterBinds)
{
    bool complete = true;
    return DoReadView(true, filterSql, filterBinds, 0, complete);
}

std::vector<TViewOrderTerm> TZvTable::viewTerms() const
{
    // The same terms as orderByForIndex / orderClause: the index's fields
    // with its case rule, then the row id in the first field's direction.
    std::vector<TViewOrderTerm> terms;
    if (const TZvIndexDef *ix = currentIndex()) {
        for (const auto &f : ix->Fields)
            terms.push_back({quoteIdent(f.Name), indexCollate(f.Name), f.Descending});
        // The row id has to stay the last term: the readers take all terms but the last as key
        // columns.
        terms.push_back(
            {QStringLiteral("rowid"), QString(), !ix->Fields.isEmpty() && ix->Fields.first().Descending});
    } else {
        for (const QString &f : splitFieldNames(FIndexFieldNames))
            terms.push_back({ColumnSql(f), indexCollate(f), false});
        terms.push_back({QStringLiteral("rowid"), QString(), false});
    }
    return terms;
}

// Appends one ordered run of ids to those already there. The extra condition narrows the stored
// view to the rows after a known key and is empty for the first batch.
void TZvTable::readViewSegment(const QString &condition, const QVariantList &binds, size_t limit,
                               std::vector<qint64> &ids)
{
    QString where = FViewWhere;
    if (!condition.isEmpty())
        where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + condition;
    // A batch that may stop short also reads the order key, as stored, of
    // its rows: the last one's is where the next batch starts.
    QString columns = QStringLiteral("rowid");
    // The row id term is not counted, since the row id is already column 0.
    const int keys = int(FViewTerms.size()) - 1;
    if (limit > 0)
        for (int i = 0; i < keys; ++i)
            columns += QLatin1Char(',') + FViewTerms[size_t(i)].column;
    Statement &st = cached(QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT ?")
                               .arg(columns, FQualified, where, FViewOrder));
    // The binds follow the order of the text: the view's own values, the extra condition's, then
    // the limit.
    int k = 0;
    for (const QVariant &v : FViewBinds)
        st.Bind(++k, v);
    for (const QVariant &v : binds)
        st.Bind(++k, v);
    // SQLite takes a negative LIMIT as no limit, so an unlimited read needs no separate clause.
    st.BindInt64(++k, limit > 0 ? qint64(limit) : -1);
    const size_t hint = ViewSizeHint();
    // Room is made for no more than this batch can give: limit 200 with a hint of 50000 reserves
    // 200 more.
    ids.reserve(ids.size() + (limit > 0 ? std::min(limit, hint) : hint));
    stepViewSegment(st, limit, keys, ids, FViewLastId, FViewKey);
}

// Tells whether the engine would sort all matches before giving the first row. EXPLAIN QUERY PLAN
// does not run the query, so the filter's placeholders can stay unbound. The answer is kept per
// SQL text until the table is closed.
bool TZvTable::planSortsView(const QString &filterSql)
{
    // An index that serves both the filter and the order (a folder's list in
    // its sort order) gives the first screen at once: nothing to walk.
    const QString sql = QStringLiteral("EXPLAIN QUERY PLAN SELECT rowid FROM %1 WHERE %2 ORDER BY %3")
                            .arg(FQualified, filterSql, FViewOrder);
    auto known = FPlanSorts.constFind(sql);
    if (known != FPlanSorts.constEnd())
        return known.value();
    bool sorts = false;
    Statement st(RequireDatabase().Handle(), sql);
    // Column 3 of the plan is its readable detail; SQLite names a temporary B-tree there when no
    // index gives the order.
    while (st.Step())
        sorts = sorts || st.ColumnAuto(3).toString().contains(QLatin1String("TEMP B-TREE"));
    FPlanSorts.insert(sql, sorts);
    return sorts;
}

// True means ids and complete are final; false leaves ids empty for the ordinary read. Not tried
// without a limit, as every row is needed then, nor with a master link or range, as the walk tests
// only the filter. Index fields without a matching index are excluded too: their order would
// itself need a sort. With neither, the order is the row id, which the table is stored in.
bool TZvTable::probeViewStart(const QString &filterSql, const QVariantList &filterBinds, size_t limit,
                              std::vector<qint64> &ids, bool &complete)
{
    // A filter the engine would serve from another index (a flag, a folder)
    // makes it collect and sort every matching row before the first screen.
    // When matches are common, walking the order's own index and testing the
    // filter on each row finds the first screen after a few rows instead.
    // The walk is bounded; a sparse filter falls back to the engine's plan.
    if (limit == 0 || filterSql.isEmpty() || MasterSource() || FRangeSet ||
        (!currentIndex() && !FIndexFieldNames.isEmpty()))
        return false;
    if (!planSortsView(filterSql))
        return false;
    const size_t walk = limit * kProbeRowsPerViewRow;
    const int keys = int(FViewTerms.size()) - 1;
    QString columns = QStringLiteral("rowid");
    for (int i = 0; i < keys; ++i)
        columns += QLatin1Char(',') + FViewTerms[size_t(i)].column;
    // The filter stands among the result columns and not in a WHERE, so the engine has no reason
    // to pick the filter's index over the order's. Its placeholders therefore come before the
    // LIMIT's.
    Statement &st = cached(QStringLiteral("SELECT %1, (%2) FROM %3 ORDER BY %4 LIMIT ?")
                               .arg(columns, filterSql, FQualified, FViewOrder));
    int k = 0;
    for (const QVariant &v : filterBinds)
        st.Bind(++k, v);
    st.BindInt64(++k, qint64(walk));
    size_t walked = 0;
    try {
        while (ids.size() < limit && st.Step()) {
            ++walked;
            // Column 0 is the row id and 1 to keys are the order key, so the filter's result is at
            // keys + 1. A NULL result reads as 0 and drops the row, as a WHERE would.
            if (st.ColumnInt64(keys + 1) == 0)
                continue;
            ids.push_back(st.ColumnInt64(0));
            // Only a full batch can have a successor, so the place to go on from is noted just for
            // its last row.
            if (ids.size() == limit) {
                FViewLastId = ids.back();
                FViewKey.clear();
                for (int i = 0; i < keys; ++i)
                    FViewKey << st.ColumnAuto(i + 1);
            }
        }
    } catch (...) {
        st.Reset();
        throw;
    }
    st.Reset();
    // Take limit 100 and a walk of 2000. 100 ids after 340 rows: done, more may follow. 30 ids
    // after 900 rows: the table ended, so the view is complete. 30 ids after all 2000: too sparse,
    // so the ordinary read takes over.
    if (ids.size() == limit || walked < walk) {
        complete = ids.size() < limit;
        return true;
    }
    // The ordinary read appends to this same list, so the partial finds must go or they would
    // appear twice.
    ids.clear();
    return false;
}

// A restart fixes condition, terms and order; a later call ignores the filter arguments and goes
// on after the last key and id noted by the previous batch.
std::vector<qint64> TZvTable::DoReadView(bool restart, const QString &filterSql,
                                         const QVariantList &filterBinds, size_t limit, bool &complete)
{
    std::vector<qint64> ids;
    if (restart) {
        FViewBinds.clear();
        FViewWhere = whereClause(FViewBinds, filterSql, filterBinds);
        FViewTerms = viewTerms();
        // Terms and order must be set before the probe, which builds its SQL from them.
        FViewOrder = orderByOf(FViewTerms);
        if (!probeViewStart(filterSql, filterBinds, limit, ids, complete))
            readViewSegment(QString(), {}, limit, ids);
        else
            return ids;
    } else {
        // The callback may be given several conditions in turn; each run is appended to the same
        // ids, in view order.
        readAfterKey(FViewTerms, FViewKey, FViewLastId, limit, ids,
                     [&](const QString &condition, const QVariantList &binds, size_t segmentLimit) {
                         readViewSegment(condition, binds, segmentLimit, ids);
                     });
    }
    // A batch that is exactly full counts as incomplete even if nothing follows; the next one then
    // comes back short and ends the view.
    complete = limit == 0 || ids.size() < limit;
    return ids;
}

// Counts the whole view as fixed by the last restart, not just the batches read so far.
std::optional<qint64> TZvTable::DoCountView()
{
    // The view's own condition, served by the same index as its batches.
    Statement &st = cached(QStringLiteral("SELECT COUNT(*) FROM %1%2").arg(FQualified, FViewWhere));
    int k = 0;
    for (const QVariant &v : FViewBinds)
        st.Bind(++k, v);
    qint64 n = 0;
    try {
        if (st.Step())
            n = st.ColumnInt64(0);
    } catch (...) {
        st.Reset();
        throw;
    }
    st.Reset();
    return n;
}

// Tests one id against the stored condition without reading the view. The id is bound last because
// its placeholder ends the text.
std::optional<bool> TZvTable::DoRowInView(qint64 id)
{
    Statement &st = cached(QStringLiteral("SELECT 1 FROM %1%2 rowid = ?")
                               .arg(FQualified, FViewWhere.isEmpty() ? QStringLiteral(" WHERE")
                                                                     : FViewWhere + QStringLiteral(" AND")));
    int k = 0;
    for (const QVariant &v : FViewBinds)
        st.Bind(++k, v);
    st.BindInt64(++k, id);
    bool found = false;
    try {
        found = st.Step();
    } catch (...) {
        st.Reset();
        throw;
    }
    st.Reset();
    return found;
}

// Counts the rows changed through this connection since it was opened, in whatever table, so a
// rise does not prove that this table changed.
qint64 TZvTable::ChangeCount() { return sqlite3_total_changes(RequireDatabase().Handle()); }

bool TZvTable::DoFetch(qint64 id, QVector<QVariant> &values)
{
    QStringList cols;
    // NULL takes a BLOB's place so that column numbers still equal field positions while the large
    // value is not read.
    for (const auto &f : FFieldDefs)
        cols << (f.Kind == TZvFieldKind::Blob ? QStringLiteral("NULL") : quoteIdent(f.Name));
    Statement &st = cached(
        QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(cols.join(QLatin1Char(',')), FQualified));
    st.BindInt64(1, id);
    // Stays false when the row no longer exists; values is then left as it was.
    bool found = false;
    try {
        if (st.Step()) {
            found = true;
            values.resize(FFieldDefs.size());
            for (int i = 0; i < FFieldDefs.size(); ++i)
                values[i] = FFieldDefs.at(i).Kind == TZvFieldKind::Blob
                                ? QVariant()
                                : readColumn(st, i, FFieldDefs.at(i).Kind);
        }
    } catch (...) {
        st.Reset();
        throw;
    }
    st.Reset();
    return found;
}

void TZvTable::DoFetchPage(const std::vector<qint64> &ids,
                           std::unordered_map<qint64, QVector<QVariant>> &rows)
{
    QStringList cols;
    for (const auto &f : FFieldDefs)
        cols << (f.Kind == TZvFieldKind::Blob ? QStringLiteral("NULL") : quoteIdent(f.Name));
    // The list has PageSize placeholders however many ids are asked for, so one cached statement
    // serves short pages too. The row id comes after the fields, where readIdPage expects it.
    Statement &st = cached(QStringLiteral("SELECT %1,rowid FROM %2 WHERE rowid IN (%3)")
                               .arg(cols.join(QLatin1Char(',')), FQualified, idPageParams(PageSize)));
    readIdPage(st, 1, PageSize, ids, FFieldDefs, false, rows);
}

QByteArray TZvTable::DoFetchBlob(qint64 id, int fieldIndex)
{
    const TZvFieldDef &f = FFieldDefs.at(fieldIndex);
    Statement &st =
        cached(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(quoteIdent(f.Name), FQualified));
    st.BindInt64(1, id);
    QByteArray out;
    if (st.Step() && !st.ColumnIsNull(0)) {
        out = st.Column(0, TZvFieldKind::Blob).toByteArray();
        // Keeps a stored empty BLOB apart from NULL: a null array is returned only for a NULL
        // column or a missing row.
        if (out.isNull())
            out = QByteArray("", 0);
    }
    st.Reset();
    return out;
}

// The condition is SQL text with one placeholder per bind. The view's range, master link and order
// are not applied.
std::vector<qint64> TZvTable::DoSelectIds(const QString &condition, const QVariantList &binds)
{
    Statement &st = cached(QStringLiteral("SELECT rowid FROM %1 WHERE %2").arg(FQualified, condition));
    for (int i = 0; i < binds.size(); ++i)
        st.Bind(i + 1, binds.at(i));
    return st.ColumnInt64List(0);
}

namespace {

// Keeps the error code, so callers can still tell the cases apart, and puts the table's name into
// the message. A key violation gets a fixed text in place of the engine's.
[[noreturn]] void rethrowWrite(const EZvEngineError &e, const QString &table)
{
    if (e.ErrorCode() == ZV_ERR_KEYVIOL)
        throw EZvEngineError(ZV_ERR_KEYVIOL, QStringLiteral("Key violation in table '%1'").arg(table));
    throw EZvEngineError(e.ErrorCode(), QStringLiteral("%1: %2").arg(table, e.Message()));
}

} // namespace

qint64 TZvTable::DoInsert(const QVector<QVariant> &values, const QBitArray &assigned)
{
    if (ReadOnly)
        throw EZvEngineError(ZV_ERR_READONLY, QStringLiteral("Table '%1' is read-only").arg(TableDef.Name));
    try {
        FWriter.Insert(values, assigned);
    } catch (const EZvEngineError &e) {
        rethrowWrite(e, TableDef.Name);
    }
    // Reached only after a successful write; the identity returned is taken at once, before
    // another insert can follow.
    TZvDatabase &db = RequireDatabase();
    db.NoteInsert();
    return db.LastIdentity();
}

void TZvTable::DoUpdate(qint64 id, const QVector<QVariant> &values, const QBitArray &changed)
{
    if (ReadOnly)
        throw EZvEngineError(ZV_ERR_READONLY, QStringLiteral("Table '%1' is read-only").arg(TableDef.Name));
    try {
        FWriter.Update(id, values, changed);
    } catch (const EZvEngineError &e) {
        rethrowWrite(e, TableDef.Name);
    }
}

// An id that no longer exists deletes nothing and raises no error.
void TZvTable::DoDelete(qint64 id)
{
    if (ReadOnly)
        throw EZvEngineError(ZV_ERR_READONLY, QStringLiteral("Table '%1' is read-only").arg(TableDef.Name));
    Statement &st = cached(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(FQualified));
    st.BindInt64(1, id);
    try {
        st.Execute();
    } catch (const EZvEngineError &e) {
        rethrowWrite(e, TableDef.Name);
    }
}

// On an open table the name is checked before anything is changed, so an unknown one leaves the
// old order in force; on a closed table DoOpen checks it. An empty name returns to row id order.
void TZvTable::SetIndexName(const QString &name, bool keepCurrentRow)
{
    if (Active()) {
        CheckBrowseMode();
        if (!name.isEmpty() && !TableDef.FindIndex(name))
            throw EZvEngineError(ZV_ERR_INDEXNOTFOUND, QStringLiteral("Index '%1' not found").arg(name));
    }
    FIndexName = name;
    // Index name and field list exclude each other, and a range is dropped because its values
    // belong to the former index's fields.
    FIndexFieldNames.clear();
    FRangeSet = false;
    if (Active() && !keepCurrentRow) {
        ResetView();
    } else if (Active()) {
        RebuildView();
        NotifyDataSetChanged();
    }
}

// Orders by fields that need no index of their own: currentIndex uses one that matches exactly,
// otherwise the engine sorts.
void TZvTable::SetIndexFieldNames(const QString &names)
{
    if (Active())
        CheckBrowseMode();
    FIndexFieldNames = names;
    FIndexName.clear();
    FRangeSet = false;
    if (Active()) {
        for (const QString &f : splitFieldNames(names))
            ColumnSql(f);
        RebuildView();
        NotifyDataSetChanged();
    }
}

// The values are matched by position to the current index's fields. Lists may be shorter than the
// index; the remaining fields stay unbounded.
void TZvTable::SetRange(const QVariantList &startValues, const QVariantList &endValues)
{
    CheckBrowseMode();
    FRangeSet = true;
    FRangeStart = startValues;
    FRangeEnd = endValues;
    ResetView();
}

void TZvTable::CancelRange()
{
    // Without a range the view is not read again and the current row stays.
    if (!FRangeSet)
        return;
    CheckBrowseMode();
    FRangeSet = false;
    FRangeStart.clear();
    FRangeEnd.clear();
    ResetView();
}

// Accepts a partial key: two values on a three-field index search by the first two fields, and
// values beyond the index's fields are ignored. Case is ignored only if the index ignores it.
bool TZvTable::FindKey(const QVariantList &values)
{
    const QStringList fields = IndexFields();
    if (fields.isEmpty())
        throw EZvEngineError(ZV_ERR_INDEXNOTFOUND, QStringLiteral("No current index"));
    const QStringList used = fields.mid(0, values.size());
    const TZvIndexDef *ix = currentIndex();
    return Locate(used.join(QLatin1Char(';')), values.mid(0, used.size()),
                  ix && ix->IsCaseInsensitive() ? loCaseInsensitive : 0);
}

// Only the first field and the first value take part. With keys 10, 20, 30, searching 25 goes to
// 30 and searching 35 goes to the last row; in a descending index 25 goes to 20.
void TZvTable::FindNearest(const QVariantList &values)
{
    CheckBrowseMode();
    const QStringList fields = IndexFields();
    if (fields.isEmpty() || values.isEmpty())
        throw EZvEngineError(ZV_ERR_INDEXNOTFOUND, QStringLiteral("No current index"));
    const TZvIndexDef *ix = currentIndex();
    const bool desc = ix && !ix->Fields.isEmpty() && ix->Fields.first().Descending;
    const TZvFieldDef *fd = TableDef.FindField(fields.first());
    QVariantList binds;
    // Master link and range are included but the filter is not, so the row found may lie outside
    // the view; the bookmark check below then leads to the last row.
    QString where = whereClause(binds, QString(), {});
    where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
             ColumnSql(fields.first()) + (desc ? QStringLiteral(" <= ?") : QStringLiteral(" >= ?")) +
             indexCollate(fields.first());
    binds << storageValueOf(fd->Kind, values.first());
    Statement &st = cached(
        QStringLiteral("SELECT rowid FROM %1%2 ORDER BY %3 LIMIT 1").arg(FQualified, where, orderClause()));
    for (int i = 0; i < binds.size(); ++i)
        st.Bind(i + 1, binds.at(i));
    TZvBookmark target;
    if (st.Step())
        target = st.ColumnInt64(0);
    st.Reset();
    if (target && BookmarkValid(target))
        GotoBookmark(target);
    else
        Last();
}

// ---- the table itself ----

TZvDatabase::TProgress TZvTable::progressOf(const std::function<void(TZvTable &, int)> &handler)
{
    // An empty handler gives an empty callback; wrapped, it would throw when called.
    if (!handler)
        return {};
    // The handler is captured as a copy, so assigning the property anew during the work does not
    // disturb the running callback. The table itself must outlive the work.
    return [this, handler](int percent) { handler(*this, percent); };
}

bool TZvTable::Exists() { return RequireDatabase().TableExists(TableName); }

void TZvTable::CreateTable()
{
    // Works on a copy, so filling in the missing name does not change TableDef.
    TZvTableDef def = TableDef;
    if (def.Name.isEmpty())
        def.Name = TableName;
    if (TableName.isEmpty())
        TableName = def.Name;
    RequireDatabase().CreateTable(def, Password);
}

void TZvTable::DeleteTable()
{
    if (Active())
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Table '%1' is open").arg(TableName));
    RequireDatabase().DeleteTable(TableName);
}

// Allowed while open; the view is then read anew because its row ids are gone.
void TZvTable::EmptyTable()
{
    RequireDatabase().EmptyTable(TableName);
    if (Active())
        ResetView();
}

TZvTableDef TZvTable::ReadTableDef() { return RequireDatabase().ReadTableDef(TableName); }

// The table must be closed, since an open one holds a definition, statements and a writer made for
// the old columns.
void TZvTable::RestructureTable(const TZvTableDef &def, const std::optional<QString> &password)
{
    if (Active())
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Table '%1' is open").arg(TableName));
    RequireDatabase().RestructureTable(TableName, def, password, progressOf(OnRestructureProgress));
}

void TZvTable::AddIndex(const TZvIndexDef &index)
{
    RequireDatabase().AddIndex(TableName, index);
    // Columns stay as they are, so the open table only needs the new definition for the index to
    // be found by name or fields.
    if (Active())
        TableDef = RequireDatabase().ReadTableDef(TableName);
}

void TZvTable::DeleteIndex(const QString &indexName)
{
    if (Active())
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Table '%1' is open").arg(TableName));
    RequireDatabase().DeleteIndex(TableName, indexName);
}

void TZvTable::OptimizeTable()
{
    if (Active())
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Table '%1' is open").arg(TableName));
    RequireDatabase().OptimizeTable(TableName, progressOf(OnOptimizeProgress));
}

bool TZvTable::VerifyTable(QStringList *messages)
{
    return RequireDatabase().VerifyTable(TableName, messages);
}

qint64 TZvTable::RepairTable()
{
    if (Active())
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Table '%1' is open").arg(TableName));
    return RequireDatabase().RepairTable(TableName, progressOf(OnRepairProgress));
}

bool TZvTable::Encrypted() { return RequireDatabase().TableEncrypted(TableName); }

QString TZvTable::TablePassword() { return RequireDatabase().TablePassword(TableName); }

qint64 TZvTable::LastAutoIncValue() { return RequireDatabase().LastAutoIncValue(TableName); }

QStringList TZvTable::IndexNames()
{
    QStringList out;
    // An open table answers from the definition it holds; a closed one reads it from the database.
    const TZvTableDef def = Active() ? TableDef : ReadTableDef();
    for (const auto &ix : def.Indexes)
        out << ix.Name;
    return out;
}

void TZvTable::FlushBuffers() {}

// Creates the table from TableDef when it is missing, under TableName whatever name the definition
// carries. It has to exist before DoOpen reads its definition back; a table already there keeps
// its structure and rows.
void TZvMemTable::PrepareTable(TZvDatabase &db)
{
    if (!db.TableExists(TableName)) {
        TZvTableDef def = TableDef;
        def.Name = TableName;
        db.CreateTable(def);
    }
}
