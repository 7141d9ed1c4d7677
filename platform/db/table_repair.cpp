// Verification and repair of table files.

#include "platform/db/database.h"

#include "platform/db/database_files.h"
#include "platform/db/engine_error.h"
#include "platform/db/logging.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"
#include "platform/db/sqlite_api.h"
#include "platform/db/table_locks.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

using namespace zv::db;

bool TZvDatabase::VerifyTable(const QString &table, QStringList *messages)
{
    const QString schema = SchemaOf(table);
    QStringList out;
    DamagedReads reads(FDb, fileFor(table).cutShort);
    if (fileFor(table).cutShort)
        out << QStringLiteral("%1 is shorter than its header says").arg(fileFor(table).fileName);
    try {
        Statement st(FDb, QStringLiteral("PRAGMA %1.integrity_check(100)").arg(quoteIdent(schema)));
        while (st.Step())
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.Handle(), 0)));
        st.Reset();
    } catch (const EZvEngineError &e) {
        // A page too damaged for the check itself is a finding too. The
        // engine reports an encrypted page that fails its check as a logic
        // error, which this fixed statement cannot cause otherwise.
        const bool damaged = e.ErrorCode() == ZV_ERR_CORRUPT || e.ErrorCode() == ZV_ERR_HEADERCORRUPT ||
                             (fileFor(table).encrypted && e.ErrorCode() == ZV_ERR_SQL);
        if (!damaged)
            throw;
        qCWarning(zvLogDb) << "the integrity check of" << table << "stopped at damage:" << e.Message();
        out << e.Message();
    }
    const bool ok = out.size() == 1 && out.first() == QLatin1String("ok");
    if (messages)
        *messages = ok ? QStringList() : out;
    return ok;
}

qint64 TZvDatabase::RepairTable(const QString &table, const TProgress &progress)
{
    if (progress)
        progress(0);
    const QString schema = SchemaOf(table);
    if (FInTransaction)
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("Repair cannot run inside a transaction"));
    checkNotInUse(table, QStringLiteral("repair"));
    // A damaged file is not written to: rebuilding an index from a damaged
    // table would also throw away what the index still knows of lost rows.
    if (FMemory || VerifyTable(table)) {
        execSql(FDb, QStringLiteral("REINDEX %1.%2").arg(quoteIdent(schema), quoteIdent(table)));
        if (progress)
            progress(100);
        return 0;
    }
    if (progress)
        progress(10);
    const qint64 lost = salvageFile(fileFor(table), [&progress](int percent) {
        if (progress)
            progress(10 + percent * 85 / 100);
    });
    InvalidateDataSets();
    if (progress)
        progress(100);
    return lost;
}

namespace {

// Copies what can be read of one table (schema `from`) into the same table
// of schema `to`. The rows are walked by rowid; a read that fails marks a
// damaged stretch: the walk probes further and further ahead for an id it can
// start from again, then narrows back so that only the unreachable stretch is
// skipped. A row the walk could not reach is still copied when a lookup by
// its id reads it.
class RowCopier
{
public:
    RowCopier(sqlite3 *db, const QString &from, const QString &to, const QString &table);
    ~RowCopier() { freeValues(); }
    RowCopier(const RowCopier &) = delete;
    RowCopier &operator=(const RowCopier &) = delete;

    // Walks every row it can reach; returns the damaged stretches skipped.
    qint64 CopyWalk();
    // Copies the row `id` when a lookup reads it.
    bool CopyOne(qint64 id);
    // The ids of the rows copied.
    const QSet<qint64> &Copied() const { return FCopied; }

private:
    enum class Read { Full, Done, Failed };
    void prepare(const QString &from, const QString &to);
    Read readBatch(qint64 from, qint64 &highest, int &accepted);
    void keepCurrentRow();
    void writeRows();
    bool startsAt(qint64 id);
    std::optional<qint64> restartAfter(qint64 bad);
    void freeValues();

    // Rows are read a batch at a time outside any transaction and written
    // afterwards: a failed read then ends only its own read (the engine
    // keeps a file that failed a read unusable until that read is over), and
    // never takes written rows with it.
    static constexpr int kBatch = 256;
    sqlite3 *FDb;
    QString FTable;
    Statement FRead;
    Statement FWrite;
    int FFirstValue = 0;
    int FValueCount = 0;
    std::vector<sqlite3_value *> FValues;
    std::vector<qint64> FIds;
    QSet<qint64> FCopied;
};

RowCopier::RowCopier(sqlite3 *db, const QString &from, const QString &to, const QString &table)
    : FDb(db), FTable(table)
{
    prepare(from, to);
}

void RowCopier::prepare(const QString &from, const QString &to)
{
    QStringList cols;
    int pkCount = 0;
    bool integerPk = false;
    Statement info(FDb, QStringLiteral("PRAGMA %1.table_info(%2)").arg(quoteIdent(from), quoteIdent(FTable)));
    while (info.Step()) {
        cols << quoteIdent(
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.Handle(), 1))));
        if (sqlite3_column_int(info.Handle(), 5) > 0) {
            ++pkCount;
            integerPk =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.Handle(), 2)))
                    .compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        }
    }
    if (cols.isEmpty())
        return;
    const bool rowidAlias = pkCount == 1 && integerPk;
    const QString colList = cols.join(QLatin1Char(','));
    // A walk from an id takes the row of that id too: the first id a walk
    // can start from again after damage is often a row's own.
    FRead = Statement(FDb, QStringLiteral("SELECT rowid, %1 FROM %2.%3 WHERE rowid >= ? ORDER BY rowid")
                               .arg(colList, quoteIdent(from), quoteIdent(FTable)));
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    // With an alias of the rowid among the columns its value is the rowid.
    FWrite = Statement(
        FDb, rowidAlias
                 ? QStringLiteral("INSERT OR IGNORE INTO %1.%2 (%3) VALUES (%4)")
                       .arg(quoteIdent(to), quoteIdent(FTable), colList, marks.join(QLatin1Char(',')))
                 : QStringLiteral("INSERT OR IGNORE INTO %1.%2 (rowid, %3) VALUES (?, %4)")
                       .arg(quoteIdent(to), quoteIdent(FTable), colList, marks.join(QLatin1Char(','))));
    FFirstValue = rowidAlias ? 1 : 0;
    FValueCount = int(cols.size()) + 1 - FFirstValue;
}

qint64 RowCopier::CopyWalk()
{
    if (!FRead.IsValid())
        return 0;
    qint64 skipped = 0;
    qint64 from = std::numeric_limits<qint64>::min();
    qint64 highest = from;
    for (;;) {
        int accepted = 0;
        const Read read = readBatch(from, highest, accepted);
        writeRows();
        if (read == Read::Done)
            break;
        if (accepted > 0) {
            if (highest == std::numeric_limits<qint64>::max())
                break;
            from = highest + 1;
            if (read == Read::Full || startsAt(from))
                continue;
        }
        // No walk goes on from `from`.
        ++skipped;
        const std::optional<qint64> next = restartAfter(from);
        if (!next)
            break; // nothing after the damage can be reached
        from = *next;
    }
    return skipped;
}

RowCopier::Read RowCopier::readBatch(qint64 from, qint64 &highest, int &accepted)
{
    sqlite3_stmt *r = FRead.Handle();
    auto reset = qScopeGuard([r] { sqlite3_reset(r); });
    sqlite3_reset(r);
    sqlite3_bind_int64(r, 1, from);
    for (int n = 0; n < kBatch; ++n) {
        const int rc = sqlite3_step(r);
        if (rc == SQLITE_DONE)
            return Read::Done;
        if (rc != SQLITE_ROW)
            return Read::Failed;
        // A sound table hands its rows back in rowid order; a row out of
        // that order comes from a damaged page (a page of zeros reads as
        // rows with id 0 and no values) and is lost.
        const qint64 id = sqlite3_column_int64(r, 0);
        if (id <= highest)
            continue;
        keepCurrentRow();
        highest = id;
        ++accepted;
    }
    return Read::Full;
}

bool RowCopier::CopyOne(qint64 id)
{
    if (!FRead.IsValid())
        return false;
    {
        sqlite3_stmt *r = FRead.Handle();
        auto reset = qScopeGuard([r] { sqlite3_reset(r); });
        sqlite3_reset(r);
        sqlite3_bind_int64(r, 1, id);
        if (sqlite3_step(r) != SQLITE_ROW || sqlite3_column_int64(r, 0) != id)
            return false;
        keepCurrentRow();
    }
    writeRows();
    return FCopied.contains(id);
}

// Keeps the values of the row the read stands on, to be written later.
void RowCopier::keepCurrentRow()
{
    sqlite3_stmt *r = FRead.Handle();
    for (int i = FFirstValue; i < FFirstValue + FValueCount; ++i) {
        sqlite3_value *v = sqlite3_value_dup(sqlite3_column_value(r, i));
        if (!v)
            throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("Out of memory copying '%1'").arg(FTable));
        FValues.push_back(v);
    }
    FIds.push_back(sqlite3_column_int64(r, 0));
}

void RowCopier::writeRows()
{
    if (FValues.empty())
        return;
    auto clear = qScopeGuard([this] { freeValues(); });
    sqlite3_stmt *w = FWrite.Handle();
    auto resetWrite = qScopeGuard([w] { sqlite3_reset(w); });
    TZvSavepoint batch(FDb, QStringLiteral("zv_copy"));
    for (size_t at = 0; at < FValues.size(); at += size_t(FValueCount)) {
        sqlite3_reset(w);
        for (int i = 0; i < FValueCount; ++i)
            sqlite3_bind_value(w, i + 1, FValues[at + size_t(i)]);
        const int rc = sqlite3_step(w);
        if (rc != SQLITE_DONE)
            throwSqlite(FDb, rc, FTable);
        if (sqlite3_changes(FDb) > 0)
            FCopied.insert(FIds[at / size_t(FValueCount)]);
    }
    sqlite3_reset(w);
    batch.Release();
}

// Whether a walk can start at `id` (a row or the end is reached).
bool RowCopier::startsAt(qint64 id)
{
    sqlite3_stmt *r = FRead.Handle();
    sqlite3_reset(r);
    sqlite3_bind_int64(r, 1, id);
    const int rc = sqlite3_step(r);
    sqlite3_reset(r);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// The first id after `bad` that a walk can start from: probed further and
// further ahead (bad+1, bad+2, bad+4, ...), then narrowed back.
std::optional<qint64> RowCopier::restartAfter(qint64 bad)
{
    const qint64 base = bad;
    qint64 good = 0;
    for (qint64 step = 1;; step *= 2) {
        if (base > std::numeric_limits<qint64>::max() - step)
            return std::nullopt;
        const qint64 probe = base + step;
        if (startsAt(probe)) {
            good = probe;
            break;
        }
        bad = probe;
        if (step > std::numeric_limits<qint64>::max() / 2)
            return std::nullopt;
    }
    while (good - bad > 1) {
        const qint64 mid = bad + (good - bad) / 2;
        if (startsAt(mid))
            good = mid;
        else
            bad = mid;
    }
    return good;
}

void RowCopier::freeValues()
{
    for (sqlite3_value *v : FValues)
        sqlite3_value_free(v);
    FValues.clear();
    FIds.clear();
}

// The ids of the rows a table held, as far as its indexes still list them
// (an index with a damaged page gives the ids before the damage); false
// when no index could be read at all.
bool formerRowIds(sqlite3 *db, const QString &schema, const QString &table, const QStringList &indexes,
                  QSet<qint64> &ids)
{
    bool any = false;
    for (const QString &ix : indexes) {
        try {
            // The engine walks an index chosen by name only in its own order.
            QStringList order;
            {
                Statement info(
                    db, QStringLiteral("PRAGMA %1.index_xinfo(%2)").arg(quoteIdent(schema), quoteIdent(ix)));
                while (info.Step()) {
                    sqlite3_stmt *h = info.Handle();
                    if (sqlite3_column_int(h, 5) == 0)
                        continue;
                    if (sqlite3_column_type(h, 2) == SQLITE_NULL) {
                        order.clear(); // an expression: not walked
                        break;
                    }
                    order << QStringLiteral("%1 COLLATE %2%3")
                                 .arg(quoteIdent(QString::fromUtf8(
                                          reinterpret_cast<const char *>(sqlite3_column_text(h, 2)))),
                                      quoteIdent(QString::fromUtf8(
                                          reinterpret_cast<const char *>(sqlite3_column_text(h, 4)))),
                                      sqlite3_column_int(h, 3) ? QStringLiteral(" DESC") : QString());
                }
            }
            if (order.isEmpty())
                continue;
            Statement st(db, QStringLiteral("SELECT rowid FROM %1.%2 INDEXED BY %3 ORDER BY %4")
                                 .arg(quoteIdent(schema), quoteIdent(table), quoteIdent(ix),
                                      order.join(QLatin1Char(','))));
            try {
                while (st.Step()) {
                    ids.insert(st.ColumnInt64(0));
                    any = true;
                }
                any = true; // read to its end
            } catch (const EZvEngineError &e) {
                qCWarning(zvLogDb) << "index" << ix << "lists rows only up to damage:" << e.Message();
            }
        } catch (const EZvEngineError &e) {
            qCWarning(zvLogDb) << "index" << ix << "cannot be read:" << e.Message();
        }
    }
    return any;
}

// Makes a schema's CREATE text create its object in `schema` instead.
QString inSchema(const QString &sql, const QString &schema)
{
    static const QRegularExpression head(
        QStringLiteral(
            "^\\s*(CREATE\\s+(?:UNIQUE\\s+)?(?:TABLE|INDEX|VIEW|TRIGGER)\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = sql;
    const auto m = head.match(out);
    if (!m.hasMatch())
        throw EZvEngineError(ZV_ERR_GENERAL, QStringLiteral("Unexpected schema entry: %1").arg(sql.left(60)));
    out.insert(m.capturedEnd(1), quoteIdent(schema) + QLatin1Char('.'));
    return out;
}

// A table, index, view or trigger of a file's schema.
struct SchemaEntry
{
    QString type, name, table, sql;
};

std::vector<SchemaEntry> readSchema(sqlite3 *db, const QString &schema)
{
    std::vector<SchemaEntry> entries;
    Statement st(
        db, QStringLiteral("SELECT type, name, tbl_name, sql FROM %1.sqlite_master "
                           "WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid")
                .arg(schema));
    while (st.Step())
        entries.push_back(
            {st.Column(0, TZvFieldKind::String).toString(), st.Column(1, TZvFieldKind::String).toString(),
             st.Column(2, TZvFieldKind::String).toString(), st.Column(3, TZvFieldKind::Memo).toString()});
    return entries;
}

bool hasSequences(sqlite3 *db, const QString &schema)
{
    return queryValue(db, QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE name='sqlite_sequence'")
                              .arg(schema))
               .toLongLong() > 0;
}

// The auto-increment values of a damaged file, as far as they can be read.
QHash<QString, qint64> readSequences(sqlite3 *db, const QString &schema, const QString &fileName)
{
    QHash<QString, qint64> sequences;
    try {
        if (hasSequences(db, schema)) {
            Statement st(db, QStringLiteral("SELECT name, seq FROM %1.sqlite_sequence").arg(schema));
            while (st.Step())
                sequences.insert(st.Column(0, TZvFieldKind::String).toString(), st.ColumnInt64(1));
        }
    } catch (const EZvEngineError &e) {
        // The copied rows give the lower bound.
        qCWarning(zvLogDb) << "the auto-increment values of" << fileName << "cannot be read:" << e.Message();
    }
    return sequences;
}

// The auto-increment values never go back, whatever was lost.
void restoreSequences(sqlite3 *db, const QString &schema, const QHash<QString, qint64> &sequences)
{
    if (sequences.isEmpty() || !hasSequences(db, schema))
        return;
    for (auto it = sequences.cbegin(); it != sequences.cend(); ++it) {
        Statement upd(
            db, QStringLiteral("UPDATE %1.sqlite_sequence SET seq = max(seq, ?) WHERE name = ?").arg(schema));
        upd.BindInt64(1, it.value());
        upd.Bind(2, it.key());
        upd.Execute();
        if (sqlite3_changes(db) == 0) {
            Statement ins(
                db, QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) VALUES (?, ?)").arg(schema));
            ins.Bind(1, it.key());
            ins.BindInt64(2, it.value());
            ins.Execute();
        }
    }
}

} // namespace

qint64 TZvDatabase::salvageFile(FileState &f, const TProgress &progress)
{
    if (TableUse::FileUsers(f.path) > 0)
        throw EZvEngineError(ZV_ERR_INUSE, QStringLiteral("Tables of '%1' are in use").arg(f.fileName));
    const QString s = quoteIdent(f.schema);
    std::optional<DamagedReads> reads;
    reads.emplace(FDb, f.cutShort);
    const QString fresh = QStringLiteral("zv_repair");
    const QString d = quoteIdent(fresh);
    const QString temp = f.path + QStringLiteral(".repair");
    QFile::remove(temp);
    QFile::remove(temp + QStringLiteral("-journal"));

    // The schema itself must be readable: without it there is nothing to
    // copy the rows into.
    const std::vector<SchemaEntry> entries = readSchema(FDb, s);
    const QHash<QString, qint64> sequences = readSequences(FDb, s, f.fileName);
    qint64 version = 0;
    qint64 pageSize = 4096;
    try {
        version = queryValue(FDb, QStringLiteral("PRAGMA %1.user_version").arg(s)).toLongLong();
        pageSize = queryValue(FDb, QStringLiteral("PRAGMA %1.page_size").arg(s)).toLongLong();
    } catch (const EZvEngineError &e) {
        qCWarning(zvLogDb) << "the version and page size of" << f.fileName
                           << "cannot be read, the defaults are used:" << e.Message();
    }

    qint64 lost = 0;
    bool attached = false;
    auto dropTemp = [&] {
        if (!sqlite3_get_autocommit(FDb))
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        if (attached)
            sqlite3_exec(FDb, "DETACH DATABASE zv_repair", nullptr, nullptr, nullptr);
        attached = false;
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
    };
    // Until the fresh file is complete and the damaged one let go, a
    // failure leaves the damaged file as it was.
    auto dropOnFailure = qScopeGuard(dropTemp);
    // The fresh file gets the key of the damaged one, and the page size
    // of files made now.
    WithCipherPageSize(FDb, f.encrypted ? kCipherPageSize : 0, [&] {
        Statement attach(FDb, QStringLiteral("ATTACH DATABASE ? AS %1 KEY ?").arg(d));
        attach.Bind(1, temp);
        attach.Bind(2, f.encrypted ? f.password : QString(), TZvFieldKind::Memo);
        attach.Execute();
    });
    attached = true;
    if (!f.encrypted)
        execSql(FDb, QStringLiteral("PRAGMA %1.page_size=%2").arg(d).arg(pageSize));
    execSql(FDb, QStringLiteral("PRAGMA %1.journal_mode=DELETE").arg(d));
    // Written in many small transactions; the last one, with a full
    // flush, puts the whole file on the disk before it takes the place
    // of the damaged one.
    execSql(FDb, QStringLiteral("PRAGMA %1.synchronous=OFF").arg(d));
    TZvSavepoint created(FDb, QStringLiteral("zv_repair"));
    // Tables and their indexes first: a unique index keeps out the
    // duplicates a damaged page can bring back.
    for (const SchemaEntry &e : entries)
        if (e.type == QLatin1String("table"))
            execSql(FDb, inSchema(e.sql, fresh));
    for (const SchemaEntry &e : entries)
        if (e.type == QLatin1String("index"))
            execSql(FDb, inSchema(e.sql, fresh));
    created.Release();
    int tables = 0;
    for (const SchemaEntry &e : entries)
        tables += e.type == QLatin1String("table");
    int done = 0;
    for (const SchemaEntry &e : entries) {
        if (e.type != QLatin1String("table"))
            continue;
        QStringList indexes;
        for (const SchemaEntry &i : entries)
            if (i.type == QLatin1String("index") && i.table.compare(e.name, Qt::CaseInsensitive) == 0)
                indexes << i.name;
        RowCopier copier(FDb, f.schema, fresh, e.name);
        const qint64 skipped = copier.CopyWalk();
        // The indexes name the rows the walk missed: each is looked up by
        // its id, and what cannot be read is lost. Without a readable index
        // each unreadable stretch counts as one row at least.
        QSet<qint64> former;
        if (formerRowIds(FDb, f.schema, e.name, indexes, former)) {
            for (qint64 id : former.subtract(copier.Copied()))
                lost += copier.CopyOne(id) ? 0 : 1;
        } else {
            lost += skipped;
        }
        if (progress)
            progress(++done * 100 / std::max(tables, 1));
    }
    execSql(FDb, QStringLiteral("PRAGMA %1.synchronous=FULL").arg(d));
    TZvSavepoint finished(FDb, QStringLiteral("zv_repair"));
    for (const SchemaEntry &e : entries)
        if (e.type == QLatin1String("view") || e.type == QLatin1String("trigger"))
            execSql(FDb, inSchema(e.sql, fresh));
    restoreSequences(FDb, d, sequences);
    execSql(FDb, QStringLiteral("PRAGMA %1.user_version=%2").arg(d).arg(version));
    finished.Release();
    execSql(FDb, QStringLiteral("DETACH DATABASE %1").arg(d));
    attached = false;

    // Put the fresh file in place of the damaged one; the damaged one (with
    // its log) stays until the fresh one is there.
    reads.reset();
    execSql(FDb, QStringLiteral("DETACH DATABASE %1").arg(s)); // fails while a statement reads it
    dropOnFailure.dismiss();
    f.open = false;
    f.defs.clear();
    const QString password = f.password;
    const bool encrypted = f.encrypted;
    auto reopen = [&] { tryOpenFile(f, encrypted ? &password : nullptr); };
    const QString backup = f.path + QStringLiteral(".damaged");
    const QStringList sides{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    for (const QString &side : sides)
        QFile::remove(backup + side);
    QStringList moved;
    bool ok = true;
    for (const QString &side : sides) {
        if (!QFile::exists(f.path + side))
            continue;
        if (!QFile::rename(f.path + side, backup + side)) {
            ok = false;
            break;
        }
        moved << side;
    }
    if (ok)
        ok = QFile::rename(temp, f.path);
    if (!ok) {
        for (const QString &side : std::as_const(moved))
            QFile::rename(backup + side, f.path + side);
        QFile::remove(temp);
        reopen();
        throw EZvEngineError(ZV_ERR_WRITEERROR, QStringLiteral("'%1' cannot be replaced").arg(f.fileName));
    }
    for (const QString &side : sides)
        QFile::remove(backup + side);
    reopen();
    return lost;
}
