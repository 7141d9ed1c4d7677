/*
 * Runs an SQL text as a data set in one of two ways. A plain SELECT from one table can be opened
 * live: the view is a list of that table's row ids, rows are fetched by id, and edits go to the
 * table itself. Any other SELECT is copied into a temporary table, read from there and dropped on
 * close. DoOpen splits the text, picks the way and sets FLive, on which the later methods branch.
 * Parameters take their values from the query or from the master data set.
 */
#include "platform/db/query.h"

#include "platform/db/engine_error.h"
#include "platform/db/logging.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"
#include "platform/db/sqlite_api.h"

#include <QMutex>
#include <QRegularExpression>

#include <atomic>

using namespace zv::db;

// ----------------------------------------------------------------- TZvParams

TZvParam *TZvParams::FindParam(const QString &name)
{
    // Points into FItems, not to a copy, so what the caller sets stays with the parameter. Names
    // match without regard to case, which keeps :Id and :ID one parameter.
    for (auto &p : FItems)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

TZvParam &TZvParams::ParamByName(const QString &name)
{
    if (TZvParam *p = FindParam(name))
        return *p;
    throw EZvEngineError(ZV_ERR_PARAM, QStringLiteral("Parameter '%1' not found").arg(name));
}

TZvParam &TZvParams::CreateParam(const QString &name, std::optional<TZvFieldKind> type)
{
    if (TZvParam *p = FindParam(name))
        return *p;
    TZvParam p;
    p.Name = name;
    p.DataType = type;
    FItems.push_back(p);
    return FItems.back();
}

namespace {

bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Positions of the top-level words of an SQL text (outside brackets, quotes
// and comments), upper-cased, with their offsets.
struct Word
{
    QString text;
    int pos;
};

// For SELECT a, (SELECT b FROM t) FROM u this gives SELECT, A, FROM and U, and puts the comma's
// offset 8 in commas if the caller passed a list. Words of a subquery must stay out, or split
// would cut the text at them.
std::vector<Word> topLevelWords(const QString &sql, std::vector<int> *commas = nullptr)
{
    std::vector<Word> words;
    int depth = 0;
    const int n = sql.size();
    for (int i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') ||
            c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            // A doubled quote inside a string needs no care: 'it''s' reads as two strings side by
            // side, and neither gives a word. An unclosed quote ends the scan.
            int j = i + 1;
            while (j < n && sql.at(j) != close)
                ++j;
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
            ++i;
            continue;
        }
        if (c == QLatin1Char(')')) {
            --depth;
            ++i;
            continue;
        }
        if (c == QLatin1Char(',') && depth == 0 && commas) {
            commas->push_back(i);
            ++i;
            continue;
        }
        if (isIdentChar(c) && (i == 0 || !isIdentChar(sql.at(i - 1)))) {
            int j = i;
            while (j < n && isIdentChar(sql.at(j)))
                ++j;
            // A word after a colon is a parameter name; without this check :from would be taken
            // for the FROM keyword.
            if (depth == 0 && (i == 0 || sql.at(i - 1) != QLatin1Char(':')))
                words.push_back({sql.mid(i, j - i).toUpper(), i});
            i = j;
            continue;
        }
        ++i;
    }
    return words;
}

// For Name already taken it tries Name_1, Name_2 and so on. SQLite column names ignore case, so
// the test does too.
QString uniqueName(const QString &name, const QStringList &taken)
{
    if (!taken.contains(name, Qt::CaseInsensitive))
        return name;
    for (int k = 1;; ++k) {
        const QString n = QStringLiteral("%1_%2").arg(name).arg(k);
        if (!taken.contains(n, Qt::CaseInsensitive))
            return n;
    }
}

// Goes by the storage class of one sampled value. Text and NULL both end as Memo, and an integer
// as LargeInt, since SQLite integers have up to 64 bits.
TZvFieldKind kindOfSample(int sqliteType)
{
    switch (sqliteType) {
    case SQLITE_INTEGER:
        return TZvFieldKind::LargeInt;
    case SQLITE_FLOAT:
        return TZvFieldKind::Float;
    case SQLITE_BLOB:
        return TZvFieldKind::Blob;
    default:
        return TZvFieldKind::Memo;
    }
}

// Shared by all connections and threads of the process, hence atomic; each kept result gets its
// own table name from it.
std::atomic<int> tempCounter{0};

} // namespace

// Each name is listed once, without its colon, in order of first use: a = :Id OR b = :id gives Id
// alone. A colon before a digit or after another colon starts no parameter.
QStringList TZvParams::ParseNames(const QString &sql)
{
    QStringList names;
    const int n = sql.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n && sql.at(j) != c)
                ++j;
            i = j;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < n &&
            (sql.at(i + 1).isLetter() || sql.at(i + 1) == QLatin1Char('_')) &&
            (i == 0 || sql.at(i - 1) != QLatin1Char(':'))) {
            int j = i + 1;
            while (j < n && isIdentChar(sql.at(j)))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            if (!names.contains(name, Qt::CaseInsensitive))
                names << name;
            i = j - 1;
        }
    }
    return names;
}

// ------------------------------------------------------------------ TZvQuery

TZvQuery::TZvQuery() = default;

TZvQuery::TZvQuery(TZvDatabase *database, const QString &sql)
{
    SetDatabase(database);
    SetSQL(sql);
}

// Closing has to happen here: in the base destructor, virtual calls no longer reach this class's
// DoClose, which drops the temporary table.
TZvQuery::~TZvQuery() { Close(); }

// Values set for a parameter carry over when the new text has the same name, and others are
// dropped. ParseNames finds named parameters only, so one created for a ? placeholder has to be
// created again after this.
void TZvQuery::SetSQL(const QString &sql)
{
    Close();
    UnPrepare();
    FSQL = sql;
    TZvParams fresh;
    for (const QString &name : TZvParams::ParseNames(sql)) {
        TZvParam &p = fresh.CreateParam(name);
        if (TZvParam *old = FParams.FindParam(name)) {
            p.DataType = old->DataType;
            p.Value = old->Value;
            p.Bound = old->Bound;
        }
    }
    FParams = fresh;
}

bool TZvQuery::CanModify() const { return Active() && FLive && !ReadOnly; }

void TZvQuery::Prepare()
{
    TZvDatabase &db = RequireDatabase();
    db.PrepareForSql(FSQL);
    Statement check(db.Handle(), FSQL);
    FPrepared = true;
}

void TZvQuery::UnPrepare() { FPrepared = false; }

// SELECT * FROM T WHERE A=1 ORDER BY B is cut into *, T, A=1 and ORDER BY B. Without a top-level
// SELECT and FROM the parts stay empty, which DoOpen reports as an error.
TZvQuery::Parts TZvQuery::split(const QString &sql)
{
    Parts p;
    const std::vector<Word> words = topLevelWords(sql);
    int selectPos = -1, fromPos = -1, wherePos = -1, tailPos = -1;
    bool complex = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const Word &w = words[i];
        if (w.text == QLatin1String("SELECT") && selectPos < 0) {
            // DISTINCT merges rows, so a result row would no longer stand for one table row with a
            // row id.
            selectPos = w.pos;
            if (i + 1 < words.size() &&
                (words[i + 1].text == QLatin1String("DISTINCT") || words[i + 1].text == QLatin1String("ALL")))
                complex = true;
        } else if (w.text == QLatin1String("FROM") && fromPos < 0) {
            fromPos = w.pos;
        } else if (w.text == QLatin1String("WHERE") && wherePos < 0 && fromPos >= 0) {
            wherePos = w.pos;
        } else if ((w.text == QLatin1String("ORDER") || w.text == QLatin1String("LIMIT")) && tailPos < 0 &&
                   fromPos >= 0) {
            tailPos = w.pos;
        } else if (w.text == QLatin1String("GROUP") || w.text == QLatin1String("HAVING") ||
                   w.text == QLatin1String("UNION") || w.text == QLatin1String("EXCEPT") ||
                   w.text == QLatin1String("INTERSECT") || w.text == QLatin1String("JOIN") ||
                   w.text == QLatin1String("WITH")) {
            complex = true;
        }
    }
    if (selectPos < 0 || fromPos < 0)
        return p;
    const int fromEnd = wherePos >= 0 ? wherePos : (tailPos >= 0 ? tailPos : sql.size());
    // 6, 4 and 5 are the lengths of SELECT, FROM and WHERE, stepping past the keyword. The tail
    // keeps its ORDER or LIMIT, as it is pasted back whole.
    p.select = sql.mid(selectPos + 6, fromPos - selectPos - 6).trimmed();
    p.from = sql.mid(fromPos + 4, fromEnd - fromPos - 4).trimmed();
    if (wherePos >= 0)
        p.where = sql.mid(wherePos + 5, (tailPos >= 0 ? tailPos : sql.size()) - wherePos - 5).trimmed();
    if (tailPos >= 0)
        p.tail = sql.mid(tailPos).trimmed();
    // A comma in the FROM part is a join of several tables and a bracket a subquery or function;
    // neither has a single row id to edit by.
    std::vector<int> commas;
    topLevelWords(p.from, &commas);
    p.simple = !complex && commas.empty() && !p.from.contains(QLatin1Char('('));
    return p;
}

// Keyed by the exact text, so equal texts share one compiled statement, along with its earlier
// binds and position. The map holds shared pointers, so the reference stays good when further
// statements are added.
Statement &TZvQuery::cached(const QString &sql)
{
    auto it = FStatements.find(sql);
    if (it == FStatements.end())
        it = FStatements.insert(sql, std::make_shared<Statement>(RequireDatabase().Handle(), sql));
    return *it.value();
}

// Lists values in the order of the statement's parameter numbers. A ? takes the next entry of
// FParams, and named parameters do not advance that count. A parameter that finds no source
// becomes an untyped empty value.
std::vector<TZvQuery::TBoundValue> TZvQuery::paramValues(const Statement &st, int count)
{
    std::vector<TBoundValue> values;
    values.reserve(size_t(std::max(count, 0)));
    int positional = 0;
    TZvDataSet *master = MasterSource() ? MasterSource()->DataSet() : nullptr;
    for (int i = 1; i <= count; ++i) {
        const QString raw = st.ParameterName(i);
        if (raw.isEmpty() || raw == QLatin1String("?")) {
            if (positional < FParams.Count()) {
                const TZvParam &p = FParams[positional++];
                values.emplace_back(p.Value, p.DataType);
            } else {
                values.emplace_back(QVariant(), std::nullopt);
            }
            continue;
        }
        const QString name = raw.mid(1);
        const TZvParam *p = FParams.FindParam(name);
        // An unbound parameter gives way to the master, so a detail query follows the master's row
        // until the program sets the value itself.
        if (p && (p->Bound || !master)) {
            values.emplace_back(p->Value, p->DataType);
        } else if (master && master->Active() && master->FindField(name)) {
            TZvField &f = master->FieldByName(name);
            values.emplace_back(f.Value(), f.DataType());
        } else {
            values.emplace_back(QVariant(), std::nullopt);
        }
    }
    return values;
}

void TZvQuery::bindValues(Statement &st, const std::vector<TBoundValue> &values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].second)
            st.Bind(int(i) + 1, values[i].first, *values[i].second);
        else
            st.Bind(int(i) + 1, values[i].first);
    }
}

// Goes over every parameter of the statement, also the positional ones this class appends, so
// those must be bound afterwards to replace what this puts there.
void TZvQuery::bindParams(Statement &st) { bindValues(st, paramValues(st, st.ParameterCount())); }

void TZvQuery::DoOpen()
{
    TZvDatabase &db = RequireDatabase();
    FStatements.clear();
    FLive = false;
    FParts = split(FSQL);
    if (FParts.select.isEmpty())
        throw EZvEngineError(ZV_ERR_SQL, QStringLiteral("Only a SELECT statement returns rows"));
    // Files of the tables the text names must be attached before preparing.
    db.PrepareForSql(FSQL);
    if (RequestLive && FParts.simple) {
        openLive(db, FParts);
        if (FLive)
            return;
    }
    openStatic(db);
}

// Returning before FLive is set is no error: DoOpen then keeps a copy of the result instead. On
// success FBaseColumns runs parallel to the field definitions, with an empty name for a computed
// column.
void TZvQuery::openLive(TZvDatabase &db, const Parts &parts)
{
    const QStringList fromTokens =
        parts.from.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Fits Books, Books b and Books AS b, where the last token is the alias.
    if (fromTokens.isEmpty() || fromTokens.size() > 3)
        return;
    QString table = fromTokens.first();
    table.remove(QLatin1Char('"'));
    QString alias =
        fromTokens.size() == 3 ? fromTokens.at(2) : (fromTokens.size() == 2 ? fromTokens.at(1) : table);
    if (table.contains(QLatin1Char('.')) || !db.TableExists(table))
        return;
    const TZvTableDef def = db.ReadTableDef(table);
    FTableColumns.clear();
    for (const TZvFieldDef &f : def.Fields)
        FTableColumns << f.Name;
    const QString ref = quoteIdent(alias.remove(QLatin1Char('"')));
    Statement probe(db.Handle(), FSQL);
    bindParams(probe);
    // A column of the table has its kind from the table; only computed ones
    // need a sample row, and stepping a sorted query sorts all of it.
    bool computed = false;
    for (int i = 0; i < probe.ColumnCount() && !computed; ++i) {
        const char *originTable = sqlite3_column_table_name(probe.Handle(), i);
        const char *originColumn = sqlite3_column_origin_name(probe.Handle(), i);
        computed = !originTable || !originColumn ||
                   QString::fromUtf8(originTable).compare(def.Name, Qt::CaseInsensitive) != 0 ||
                   !def.FindField(QString::fromUtf8(originColumn));
    }
    const bool hasRow = computed && probe.Step();
    QList<TZvFieldDef> defs;
    QStringList names;
    FBaseColumns.clear();
    for (int i = 0; i < probe.ColumnCount(); ++i) {
        // SQLite reports the origin of a plain column even if it is renamed: Title AS T gives the
        // field T with base column Title.
        const char *originTable = sqlite3_column_table_name(probe.Handle(), i);
        const char *originColumn = sqlite3_column_origin_name(probe.Handle(), i);
        TZvFieldDef fd;
        fd.Name = uniqueName(probe.ColumnName(i), names);
        names << fd.Name;
        QString base;
        if (originTable && originColumn &&
            QString::fromUtf8(originTable).compare(def.Name, Qt::CaseInsensitive) == 0) {
            if (const TZvFieldDef *src = def.FindField(QString::fromUtf8(originColumn))) {
                fd.Kind = src->Kind;
                fd.Size = src->Size;
                base = src->Name;
            }
        }
        if (base.isEmpty())
            fd.Kind = hasRow ? kindOfSample(sqlite3_column_type(probe.Handle(), i)) : TZvFieldKind::Memo;
        FBaseColumns << base;
        defs << fd;
    }
    probe.Reset();
    FBaseTable = quoteIdent(db.SchemaOf(def.Name)) + QLatin1Char('.') + quoteIdent(def.Name);
    // Uses the alias, since SQL no longer knows the table by its own name once it has one.
    // ColumnSql relies on the six characters of .rowid at the end.
    FRowRef = ref + QStringLiteral(".rowid");
    FLive = true;
    if (Name.isEmpty())
        Name = def.Name;
    SetFieldDefs(defs);
    FWriter.Reset(db.Handle(), FBaseTable, defs, FBaseColumns);
}

// Runs the query twice: up to the first row for the column kinds, then in full to fill the table.
// Rows are inserted in the query's order, so their new row ids hold that order for later reads.
void TZvQuery::openStatic(TZvDatabase &db)
{
    Statement probe(db.Handle(), FSQL);
    bindParams(probe);
    const bool hasRow = probe.Step();
    QList<TZvFieldDef> defs;
    QStringList names;
    QHash<QString, TZvTableDef> tableDefs;
    for (int i = 0; i < probe.ColumnCount(); ++i) {
        TZvFieldDef fd;
        fd.Name = uniqueName(probe.ColumnName(i), names);
        names << fd.Name;
        const char *originTable = sqlite3_column_table_name(probe.Handle(), i);
        const char *originColumn = sqlite3_column_origin_name(probe.Handle(), i);
        bool known = false;
        if (originTable && originColumn) {
            const QString t = QString::fromUtf8(originTable).toLower();
            if (!tableDefs.contains(t)) {
                TZvTableDef d;
                try {
                    // Names with the zv_ prefix, the temporary results among them, are not looked
                    // up. An empty definition is stored for them and for failed reads, so each
                    // table is tried once.
                    if (!t.startsWith(QLatin1String("zv_")) && db.TableExists(t))
                        d = db.ReadTableDef(t);
                } catch (const EZvEngineError &e) {
                    // The column's kind then comes from its values.
                    qCDebug(zvLogDb) << "reading the definition of" << t
                                     << "for a query failed:" << e.Message();
                }
                tableDefs.insert(t, d);
            }
            if (const TZvFieldDef *src = tableDefs.value(t).FindField(QString::fromUtf8(originColumn))) {
                // The copy holds the numbers as plain values, and a join may repeat one, so the
                // column is not made an identity.
                fd.Kind = src->Kind == TZvFieldKind::AutoInc ? TZvFieldKind::Integer : src->Kind;
                fd.Size = src->Size;
                known = true;
            }
        }
        if (!known)
            fd.Kind = hasRow ? kindOfSample(sqlite3_column_type(probe.Handle(), i)) : TZvFieldKind::Memo;
        defs << fd;
    }
    probe.Reset();
    const QString name = QStringLiteral("zv_q%1").arg(++tempCounter);
    TZvTableDef tdef;
    tdef.Name = name;
    tdef.Fields = defs;
    for (auto &f : tdef.Fields)
        if (f.Kind == TZvFieldKind::String)
            f.Size = 0; // values are kept as the query gives them
    // Kept for restoreTempTable, which needs the same table again after a rollback.
    FTempCreateSql = createTableSql(tdef, QStringLiteral("temp"), name).first();
    FTempName = name;
    execSql(db.Handle(), FTempCreateSql);
    FTempTable = QStringLiteral("temp.") + quoteIdent(name);
    QStringList cols;
    for (const auto &f : defs)
        cols << quoteIdent(f.Name);
    try {
        // The text put in front has no parameters, so those of FSQL keep their numbers for
        // bindParams.
        Statement fill(db.Handle(),
                       QStringLiteral("INSERT INTO %1 (%2) ").arg(FTempTable, cols.join(QLatin1Char(','))) +
                           FSQL);
        bindParams(fill);
        fill.Execute();
    } catch (...) {
        // Calls sqlite3_exec directly and ignores its result, so that the error which stopped the
        // fill is the one passed on.
        sqlite3_exec(db.Handle(), ("DROP TABLE IF EXISTS " + FTempTable.toUtf8()).constData(), nullptr,
                     nullptr, nullptr);
        FTempTable.clear();
        throw;
    }
    SetFieldDefs(defs);
}

// Tells whether an edit of these fields may move a row into, out of or within the view. With WHERE
// Year > 1990 ORDER BY Name, the query's own text gives false for Title and true for Year. A name
// that merely occurs in a string also gives true.
bool TZvQuery::ViewDependsOn(const QStringList &fields) const
{
    if (TZvDataSet::ViewDependsOn(fields))
        return true;
    if (!FLive)
        return false; // a kept result does not change
    // The row stays unless the edited column takes part in selecting or ordering.
    const QString text = FParts.where + QLatin1Char(' ') + FParts.tail;
    for (int i = 0; i < FFieldDefs.size(); ++i)
        if (fields.contains(FFieldDefs.at(i).Name, Qt::CaseInsensitive)) {
            const QString base = FBaseColumns.value(i);
            if (base.isEmpty() ||
                text.contains(
                    QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(base)),
                                       QRegularExpression::CaseInsensitiveOption)) ||
                text.contains(QRegularExpression(
                    QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(FFieldDefs.at(i).Name)),
                    QRegularExpression::CaseInsensitiveOption)))
                return true;
        }
    return false;
}

void TZvQuery::restoreTempTable()
{
    // The temporary table belongs to the connection's transaction: a result
    // kept while a transaction was open goes with its rollback, and is made
    // again from the tables.
    TZvDatabase &db = RequireDatabase();
    Statement probe(db.Handle(),
                    QStringLiteral("SELECT 1 FROM sqlite_temp_master WHERE type='table' AND name=?"));
    probe.Bind(1, FTempName);
    if (probe.Step())
        return;
    probe.Reset();
    execSql(db.Handle(), FTempCreateSql);
    DoRefill();
}

// Live results read the table itself and need no refill. Row ids are given out anew, so an id from
// before the refill may stand for another row afterwards.
void TZvQuery::DoRefill()
{
    if (FLive || FTempTable.isEmpty())
        return;
    // A kept result is read again from the tables.
    TZvDatabase &db = RequireDatabase();
    execSql(db.Handle(), QStringLiteral("DELETE FROM %1").arg(FTempTable));
    QStringList cols;
    for (const auto &f : FFieldDefs)
        cols << quoteIdent(f.Name);
    Statement fill(db.Handle(),
                   QStringLiteral("INSERT INTO %1 (%2) ").arg(FTempTable, cols.join(QLatin1Char(','))) +
                       FSQL);
    bindParams(fill);
    fill.Execute();
}

void TZvQuery::DoClose()
{
    // Has to come before the DROP: SQLite refuses to drop a table that a statement is still
    // reading.
    FStatements.clear();
    FWriter.Clear();
    if (!FTempTable.isEmpty()) {
        if (TZvDatabase *db = Database(); db && db->Connected())
            sqlite3_exec(db->Handle(), ("DROP TABLE IF EXISTS " + FTempTable.toUtf8()).constData(), nullptr,
                         nullptr, nullptr);
        FTempTable.clear();
    }
    FLive = false;
    FViewBatched = false;
    FViewParams.reset();
}

int TZvQuery::fieldIndexOf(const QString &name) const
{
    for (int i = 0; i < FFieldDefs.size(); ++i)
        if (FFieldDefs.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Gives a column as a filter must write it. With row reference b.rowid and base column Title a
// live query yields b.Title; a computed field has no table column and is refused. A kept result
// has all fields as columns of its table.
QString TZvQuery::ColumnSql(const QString &fieldName) const
{
    const int i = fieldIndexOf(fieldName);
    if (i < 0)
        throw EZvEngineError(ZV_ERR_FIELDNOTFOUND,
                             QStringLiteral("%1: field '%2' not found").arg(Name, fieldName));
    if (FLive) {
        if (FBaseColumns.value(i).isEmpty())
            throw EZvEngineError(ZV_ERR_FILTER, QStringLiteral("Field '%1' is computed").arg(fieldName));
        return FRowRef.left(FRowRef.size() - 6) + QLatin1Char('.') + quoteIdent(FBaseColumns.at(i));
    }
    return quoteIdent(FFieldDefs.at(i).Name);
}

namespace {

// True when the tail orders by names only (or is empty): the row order then
// needs none of the selected columns.
bool ordersByNamesOnly(const QString &tail)
{
    const QString t = tail.trimmed();
    if (t.isEmpty())
        return true;
    static const QRegularExpression orderBy(QStringLiteral("^ORDER\\s+BY\\s+(.+)$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = orderBy.match(t);
    if (!m.hasMatch())
        return false;
    for (const QString &term : m.captured(1).split(QLatin1Char(','))) {
        const QString name = term.trimmed();
        // ORDER BY 2 counts the selected columns, so it needs the select list that the ids-only
        // statement leaves out.
        if (name.isEmpty() || name.front().isDigit())
            return false;
    }
    return true;
}

} // namespace

// Reads all row ids at once, in view order. The row id is put after the selected columns, whose
// number varies, and is therefore read from the last column.
std::vector<qint64> TZvQuery::DoBuildView(const QString &filterSql, const QVariantList &filterBinds)
{
    QString sql;
    if (FLive) {
        QString where = FParts.where;
        // Brackets keep an OR in either part from reaching across the AND.
        if (!filterSql.isEmpty())
            where = where.isEmpty() ? filterSql : QStringLiteral("(%1) AND (%2)").arg(where, filterSql);
        // The ids alone: sorting whole rows of a large table (memos and all)
        // costs far more than sorting their keys.
        const bool idsOnly = FParts.select.trimmed() == QLatin1String("*") && ordersByNamesOnly(FParts.tail);
        sql = QStringLiteral("SELECT %1%2 FROM %3%4 %5")
                  .arg(idsOnly ? QString() : FParts.select + QStringLiteral(", "), FRowRef, FParts.from,
                       where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where, FParts.tail);
    } else {
        restoreTempTable();
        sql = QStringLiteral("SELECT rowid FROM %1%2 ORDER BY rowid")
                  .arg(FTempTable, filterSql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + filterSql);
    }
    Statement &st = cached(sql);
    // Filter values are positional and come after the query's own.
    const int own = st.ParameterCount() - filterBinds.size();
    if (FLive)
        bindParams(st);
    // With one parameter in the query and two filter values the statement has three: own is 1 and
    // the filter goes to 2 and 3. bindParams has already filled those numbers, so this must follow
    // it.
    for (int k = 0; k < filterBinds.size(); ++k)
        st.Bind(own + k + 1, filterBinds.at(k));
    return st.ColumnInt64List(st.ColumnCount() - 1, ViewSizeHint());
}

// Turns ORDER BY b.Title COLLATE PL DESC into a term for b.Title and one for the row id, both
// descending. An empty list means the order cannot be continued from a key, and the view is then
// read whole; a tail with LIMIT ends that way too, as no term matches it.
std::vector<TViewOrderTerm> TZvQuery::batchOrder() const
{
    static const QRegularExpression orderBy(QStringLiteral("^ORDER\\s+BY\\s+(.+)$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    // [+...] [qualifier.]column [COLLATE name] [ASC|DESC]; "+" keeps an
    // index out of the plan and the column's collation in.
    static const QRegularExpression termRx(
        QStringLiteral("^(\\+*)\\s*((?:\"?\\w+\"?\\s*\\.\\s*)?\"?(\\w+)\"?)(?:\\s+COLLATE\\s+(\\w+))?"
                       "(?:\\s+(ASC|DESC))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = orderBy.match(FParts.tail.trimmed());
    if (!FLive || !m.hasMatch())
        return {};
    std::vector<TViewOrderTerm> terms;
    for (const QString &text : m.captured(1).split(QLatin1Char(','))) {
        const QRegularExpressionMatch t = termRx.match(text.trimmed());
        if (!t.hasMatch())
            return {};
        // A name of the result that is not the table's column of that name
        // (a computed or renamed one) orders by something the key cannot
        // follow.
        const QString column = t.captured(3);
        const int field = fieldIndexOf(column);
        if (field >= 0 ? FBaseColumns.value(field).compare(column, Qt::CaseInsensitive) != 0
                       : !FTableColumns.contains(column, Qt::CaseInsensitive))
            return {};
        TViewOrderTerm term;
        term.column = t.captured(1) + t.captured(2);
        if (!t.captured(4).isEmpty())
            term.collate = QStringLiteral(" COLLATE ") + t.captured(4);
        term.descending = t.captured(5).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
        terms.push_back(term);
    }
    // Ties go by row id, in the first term's direction as an index gives them.
    terms.push_back({FRowRef, QString(), terms.front().descending});
    return terms;
}

// Appends the ids of up to limit rows that meet the condition, and has the last one's id and key
// put in FViewLastId and FViewKey for the next batch. With countRest the statement runs past the
// limit and the surplus rows are counted, not kept.
void TZvQuery::readViewSegment(const QString &condition, const QVariantList &binds, size_t limit,
                               std::vector<qint64> &ids, bool countRest)
{
    QString where = FViewWhere;
    if (!condition.isEmpty())
        where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + condition;
    // A batch that may stop short also reads the order key of its rows, as
    // stored: the last one's is where the next batch starts.
    QString columns = FRowRef;
    const int keys = int(FViewTerms.size()) - 1;
    if (limit > 0)
        for (int i = 0; i < keys; ++i)
            columns += QStringLiteral(", ") + FViewTerms[size_t(i)].column;
    Statement &st = cached(QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT ?")
                               .arg(columns, FParts.from, where, FViewOrder));
    // The query's own parameters come first; the filter's, the key's and
    // the limit follow as positional ones.
    const int own = st.ParameterCount() - int(FViewFilterBinds.size() + binds.size()) - 1;
    // The 1 taken off is the LIMIT. With one query parameter, one filter value and two key values
    // there are five: filter at 2, key at 3 and 4, LIMIT at 5.
    int k = bindViewStart(st, own);
    for (const QVariant &v : binds)
        st.Bind(++k, v);
    // SQLite takes a negative LIMIT as none.
    st.BindInt64(++k, limit > 0 && !countRest ? qint64(limit) : -1);
    if (!countRest) {
        stepViewSegment(st, limit, keys, ids, FViewLastId, FViewKey);
        return;
    }
    qint64 rest = 0;
    const size_t before = ids.size();
    stepViewSegment(st, limit, keys, ids, FViewLastId, FViewKey, &rest);
    FViewCounted = qint64(ids.size() - before) + rest;
    FViewCountStamp = viewCountStamp();
}

bool TZvQuery::viewSortsWhole()
{
    const QString sql = QStringLiteral("EXPLAIN QUERY PLAN SELECT %1 FROM %2%3 ORDER BY %4")
                            .arg(FRowRef, FParts.from, FViewWhere, FViewOrder);
    // Shared by every query: a list made anew at each use (the reminder
    // check) would otherwise plan its statement every time. The answer only
    // decides what the first batch costs, never which rows it gives.
    static QMutex lock;
    static QHash<QString, bool> known;
    {
        const QMutexLocker locked(&lock);
        if (auto it = known.constFind(sql); it != known.constEnd())
            return it.value();
    }
    // Only the outer statement's own sort, not one of the right part of the
    // order after an index gave the rest.
    bool sorts = false;
    // EXPLAIN QUERY PLAN does not run the query, so its parameters need no values. The lock is not
    // held meanwhile; two threads may both plan the same text, and the later answer simply
    // replaces the other.
    Statement st(RequireDatabase().Handle(), sql);
    while (st.Step())
        sorts = sorts || (st.ColumnInt64(0) == 0 &&
                          st.ColumnAuto(3).toString() == QLatin1String("USE TEMP B-TREE FOR ORDER BY"));
    const QMutexLocker locked(&lock);
    if (known.size() >= 512)
        known.clear();
    known.insert(sql, sorts);
    return sorts;
}

// Both halves are needed: data_version does not move for this connection's own commits, and
// sqlite3_total_changes does not see those of others.
std::pair<qint64, qint64> TZvQuery::viewCountStamp()
{
    // Changes through this connection, and commits of others to the table's file.
    Statement &st =
        cached(QStringLiteral("PRAGMA %1.data_version").arg(FBaseTable.section(QLatin1Char('.'), 0, 0)));
    const qint64 version = st.Step() ? st.ColumnInt64(0) : -1;
    st.Reset();
    return {sqlite3_total_changes(RequireDatabase().Handle()), version};
}

// Takes the parameter values once per view and reuses them for later batches and the count, so a
// parameter or master row that changes meanwhile cannot mix two views. Returns the number of the
// last parameter bound.
int TZvQuery::bindViewStart(Statement &st, int own)
{
    if (!FViewParams)
        FViewParams = paramValues(st, own);
    bindValues(st, *FViewParams);
    int k = own;
    for (const QVariant &v : FViewFilterBinds)
        st.Bind(++k, v);
    return k;
}

// A restart builds the WHERE and order that the following batches reuse, or hands over to the base
// class if no limit is given or the order has no key. Later calls go on after FViewKey and
// FViewLastId.
std::vector<qint64> TZvQuery::DoReadView(bool restart, const QString &filterSql,
                                         const QVariantList &filterBinds, size_t limit, bool &complete)
{
    std::vector<qint64> ids;
    if (restart) {
        FViewBatched = false;
        std::vector<TViewOrderTerm> terms = limit > 0 ? batchOrder() : std::vector<TViewOrderTerm>();
        if (terms.empty())
            return TZvDataSet::DoReadView(restart, filterSql, filterBinds, limit, complete);
        QStringList conds;
        if (!FParts.where.isEmpty())
            conds << QLatin1Char('(') + FParts.where + QLatin1Char(')');
        if (!filterSql.isEmpty())
            conds << QLatin1Char('(') + filterSql + QLatin1Char(')');
        FViewWhere =
            conds.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
        FViewFilterBinds = filterBinds;
        FViewParams.reset();
        FViewTerms = std::move(terms);
        FViewOrder = orderByOf(FViewTerms);
        FViewBatched = true;
        // Sorting every row for the first batch, the engine has them all at
        // hand: counting the rest then saves running the view again to count.
        FViewCounted.reset();
        readViewSegment(QString(), {}, limit, ids, viewSortsWhole());
    } else if (FViewBatched) {
        readAfterKey(FViewTerms, FViewKey, FViewLastId, limit, ids,
                     [&](const QString &condition, const QVariantList &binds, size_t segmentLimit) {
                         readViewSegment(condition, binds, segmentLimit, ids);
                     });
    }
    // With a limit of 100 and exactly 100 rows this gives false; the next call finds no rows and
    // gives true.
    complete = limit == 0 || ids.size() < limit;
    return ids;
}

// Counts without reading the ids. No value comes back for a view that is not read in batches. A
// count kept from the first batch serves as long as the stamp shows no change.
std::optional<qint64> TZvQuery::DoCountView()
{
    if (!FViewBatched)
        return std::nullopt;
    if (FViewCounted && viewCountStamp() == FViewCountStamp)
        return FViewCounted;
    Statement &st = cached(QStringLiteral("SELECT COUNT(*) FROM %1%2").arg(FParts.from, FViewWhere));
    const int own = st.ParameterCount() - int(FViewFilterBinds.size());
    bindViewStart(st, own);
    qint64 n = 0;
    try {
        if (st.Step())
            n = st.ColumnInt64(0);
    } catch (...) {
        // The statement stays in the cache, so it must not be left in the middle of a read.
        st.Reset();
        throw;
    }
    st.Reset();
    return n;
}

// Looks the row up by id without the query's WHERE, so a row edited out of the selection can still
// be read. False means that no row has this id.
bool TZvQuery::DoFetch(qint64 id, QVector<QVariant> &values)
{
    QString sql;
    if (FLive)
        sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(FParts.select, FParts.from, FRowRef);
    else {
        QStringList cols;
        for (const auto &f : FFieldDefs)
            cols << quoteIdent(f.Name);
        sql =
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(cols.join(QLatin1Char(',')), FTempTable);
    }
    Statement &st = cached(sql);
    if (FLive)
        bindParams(st);
    // The id is the last placeholder. bindParams has bound every number, this one too, so the id
    // must come after it.
    st.BindInt64(st.ParameterCount(), id);
    bool found = false;
    try {
        if (st.Step()) {
            found = true;
            values.resize(FFieldDefs.size());
            for (int i = 0; i < FFieldDefs.size(); ++i)
                values[i] = readColumn(st, i, FFieldDefs.at(i).Kind);
        }
    } catch (...) {
        st.Reset();
        throw;
    }
    st.Reset();
    return found;
}

// The text always has PageSize placeholders, however many ids are asked for, so one cached
// statement serves each page.
void TZvQuery::DoFetchPage(const std::vector<qint64> &ids,
                           std::unordered_map<qint64, QVector<QVariant>> &rows)
{
    QString sql;
    if (FLive)
        sql = QStringLiteral("SELECT %1, %3 FROM %2 WHERE %3 IN (%4)")
                  .arg(FParts.select, FParts.from, FRowRef, idPageParams(PageSize));
    else {
        QStringList cols;
        for (const auto &f : FFieldDefs)
            cols << quoteIdent(f.Name);
        sql = QStringLiteral("SELECT %1,rowid FROM %2 WHERE rowid IN (%3)")
                  .arg(cols.join(QLatin1Char(',')), FTempTable, idPageParams(PageSize));
    }
    Statement &st = cached(sql);
    const int own = st.ParameterCount() - PageSize;
    if (FLive && own > 0)
        bindValues(st, paramValues(st, own));
    readIdPage(st, own + 1, PageSize, ids, FFieldDefs, true, rows);
}

QByteArray TZvQuery::DoFetchBlob(qint64, int)
{
    return QByteArray(); // query rows are read whole
}

// Searches the table by the condition alone: the query's WHERE is not applied, so a live query may
// give ids outside its view, in no set order.
std::vector<qint64> TZvQuery::DoSelectIds(const QString &condition, const QVariantList &binds)
{
    const QString sql =
        FLive ? QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(FRowRef, FParts.from, condition)
              : QStringLiteral("SELECT rowid FROM %1 WHERE %2").arg(FTempTable, condition);
    Statement &st = cached(sql);
    const int own = st.ParameterCount() - binds.size();
    if (own > 0)
        bindParams(st);
    for (int k = 0; k < binds.size(); ++k)
        st.Bind(own + k + 1, binds.at(k));
    return st.ColumnInt64List(0);
}

// A kept result is refused, since its rows are copies. The database is told of the insert before
// it is asked for the new row's id.
qint64 TZvQuery::DoInsert(const QVector<QVariant> &values, const QBitArray &assigned)
{
    if (!CanModify())
        throw EZvEngineError(ZV_ERR_READONLY, QStringLiteral("Query '%1' is read-only").arg(Name));
    FWriter.Insert(values, assigned);
    TZvDatabase &db = RequireDatabase();
    db.NoteInsert();
    return db.LastIdentity();
}

void TZvQuery::DoUpdate(qint64 id, const QVector<QVariant> &values, const QBitArray &changed)
{
    if (!CanModify())
        throw EZvEngineError(ZV_ERR_READONLY, QStringLiteral("Query '%1' is read-only").arg(Name));
    FWriter.Update(id, values, changed);
}

void TZvQuery::DoDelete(qint64 id)
{
    if (!CanModify())
        throw EZvEngineError(ZV_ERR_READONLY, QStringLiteral("Query '%1' is read-only").arg(Name));
    Statement &st = cached(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(FBaseTable));
    st.BindInt64(1, id);
    st.Execute();
}

void TZvQuery::MasterChanged()
{
    if (!Active())
        return;
    if (FLive) {
        TZvDataSet::MasterChanged();
        return;
    }
    // A kept result is re-run with the master's new values.
    Close();
    Open();
}

void TZvQuery::ExecSQL()
{
    TZvDatabase &db = RequireDatabase();
    db.PrepareForSql(FSQL);
    Statement st(db.Handle(), FSQL);
    bindParams(st);
    st.Execute();
    // Read at once, before another statement on the connection can change the count.
    FRowsAffected = sqlite3_changes(db.Handle());
    if (FRowsAffected > 0 && FSQL.trimmed().startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive))
        db.NoteInsert();
    // The text may have changed any table, so every data set of the database is told, whether or
    // not it uses that table.
    for (TZvDataSet *ds : db.DataSets())
        ds->InvalidateData();
}
