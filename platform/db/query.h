#pragma once

#include "platform/db/dataset.h"
#include "platform/db/row_writer.h"
#include "platform/db/view_keyset.h"

#include <QHash>

#include <memory>
#include <optional>

namespace zv::db {
class Statement;
}

// A named query parameter. Names compare without regard to case.
class TZvParam
{
public:
    QString Name;
    std::optional<TZvFieldKind> DataType;
    QVariant Value;
    bool Bound = false; // a value was assigned

    bool IsNull() const { return !Value.isValid() || Value.isNull(); }
    void Clear()
    {
        Value = QVariant();
        Bound = true;
    }
    void SetValue(const QVariant &value)
    {
        Value = value;
        Bound = true;
    }
    void SetAsString(const QString &v)
    {
        DataType = TZvFieldKind::Memo;
        SetValue(v);
    }
    void SetAsInteger(int v)
    {
        DataType = TZvFieldKind::Integer;
        SetValue(v);
    }
    void SetAsSmallInt(int v)
    {
        DataType = TZvFieldKind::SmallInt;
        SetValue(v);
    }
    void SetAsBoolean(bool v)
    {
        DataType = TZvFieldKind::Boolean;
        SetValue(v);
    }
    void SetAsFloat(double v)
    {
        DataType = TZvFieldKind::Float;
        SetValue(v);
    }
    void SetAsCurrency(double v)
    {
        DataType = TZvFieldKind::Currency;
        SetValue(v);
    }
    void SetAsDate(const QDate &v)
    {
        DataType = TZvFieldKind::Date;
        SetValue(v);
    }
    void SetAsDateTime(const QDateTime &v)
    {
        DataType = TZvFieldKind::DateTime;
        SetValue(v);
    }
    void SetAsTime(const QTime &v)
    {
        DataType = TZvFieldKind::Time;
        SetValue(v);
    }
    QString AsString() const { return Value.toString(); }
    int AsInteger() const { return Value.toInt(); }
};

class TZvParams
{
public:
    int Count() const { return int(FItems.size()); }
    TZvParam &operator[](int index) { return FItems[size_t(index)]; }
    const TZvParam &operator[](int index) const { return FItems[size_t(index)]; }
    TZvParam *FindParam(const QString &name);
    TZvParam &ParamByName(const QString &name); // ZV_ERR_PARAM when absent
    TZvParam &CreateParam(const QString &name, std::optional<TZvFieldKind> type = std::nullopt);
    void Clear() { FItems.clear(); }
    // Names of the :params of an SQL text in order of first appearance.
    static QStringList ParseNames(const QString &sql);

private:
    std::vector<TZvParam> FItems;
};

// A dataset from an SQL text. A live query (RequestLive) over one table
// without grouping is editable and read on demand like a table; any other
// query's result is kept in a temporary table of the connection.
class TZvQuery : public TZvDataSet
{
public:
    TZvQuery();
    explicit TZvQuery(TZvDatabase *database, const QString &sql = QString());
    ~TZvQuery() override;

    QString SQL() const { return FSQL; }
    void SetSQL(const QString &sql);
    void SetSQL(const QStringList &lines) { SetSQL(lines.join(QLatin1Char('\n'))); }
    TZvParams &Params() { return FParams; }
    TZvParam &ParamByName(const QString &name) { return FParams.ParamByName(name); }

    bool RequestLive = false;
    bool ReadOnly = false;
    bool CanModify() const override;
    // True when the open query is editable.
    bool Live() const { return FLive; }

    // Parameters not assigned take the value of the master's field of the
    // same name; the query re-runs when the master moves.
    TZvDataSource *DataSource() const { return MasterSource(); }
    void SetDataSource(TZvDataSource *source) { SetMasterSource(source); }

    void Prepare();
    void UnPrepare();
    bool Prepared() const { return FPrepared; }

    // Runs a statement that returns no rows.
    void ExecSQL();
    int RowsAffected() const { return FRowsAffected; }

protected:
    void DoOpen() override;
    void DoClose() override;
    std::vector<qint64> DoBuildView(const QString &filterSql, const QVariantList &filterBinds) override;
    std::vector<qint64> DoReadView(bool restart, const QString &filterSql, const QVariantList &filterBinds,
                                   size_t limit, bool &complete) override;
    std::optional<qint64> DoCountView() override;
    bool DoFetch(qint64 id, QVector<QVariant> &values) override;
    void DoFetchPage(const std::vector<qint64> &ids,
                     std::unordered_map<qint64, QVector<QVariant>> &rows) override;
    bool DoFetchReadsBlobs() const override { return true; }
    QByteArray DoFetchBlob(qint64 id, int fieldIndex) override;
    std::vector<qint64> DoSelectIds(const QString &condition, const QVariantList &binds) override;
    qint64 DoInsert(const QVector<QVariant> &values, const QBitArray &assigned) override;
    void DoUpdate(qint64 id, const QVector<QVariant> &values, const QBitArray &changed) override;
    void DoDelete(qint64 id) override;
    QString ColumnSql(const QString &fieldName) const override;
    void MasterChanged() override;
    void DoRefill() override;
    bool ViewDependsOn(const QStringList &fields) const override;

private:
    struct Parts
    {
        QString select, from, where, tail;
        bool simple = false;
    };
    static Parts split(const QString &sql);
    // A parameter's value as bound, with its kind when it has one.
    using TBoundValue = std::pair<QVariant, std::optional<TZvFieldKind>>;
    // Values of the statement's parameters 1..count: the query's own, else
    // the master's field of that name, else null.
    std::vector<TBoundValue> paramValues(const zv::db::Statement &st, int count);
    static void bindValues(zv::db::Statement &st, const std::vector<TBoundValue> &values);
    void bindParams(zv::db::Statement &st);
    // The ORDER BY of a live query as terms over its table's columns with the
    // row id last, when every term is one (else empty: read whole).
    std::vector<zv::db::TViewOrderTerm> batchOrder() const;
    // Appends the ids of the view's rows that meet `condition` (in order, at
    // most `limit`, 0 = all); the row that reaches the limit leaves its key.
    // Binds the parameters taken at the view's start, then the filter's;
    // gives the last position bound.
    int bindViewStart(zv::db::Statement &st, int own);
    // `countRest` steps through the rows after the limit too, counting them
    // into FViewCounted.
    void readViewSegment(const QString &condition, const QVariantList &binds, size_t limit,
                         std::vector<qint64> &ids, bool countRest = false);
    // Whether the plan of the view begun sorts all of its rows in a
    // temporary tree: the first batch then meets every row anyway.
    bool viewSortsWhole();
    std::pair<qint64, qint64> viewCountStamp();
    zv::db::Statement &cached(const QString &sql);
    void openLive(TZvDatabase &db, const Parts &parts);
    void openStatic(TZvDatabase &db);
    void restoreTempTable();
    int fieldIndexOf(const QString &name) const;

    QString FSQL;
    TZvParams FParams;
    bool FPrepared = false;
    int FRowsAffected = 0;
    bool FLive = false;
    Parts FParts;
    QString FBaseTable;       // live: qualified base table
    QString FRowRef;          // live: "alias".rowid
    QStringList FBaseColumns; // live: base column per field, "" for computed
    QString FTempTable;       // static: qualified temporary table
    QString FTempName;        // static: its bare name
    QString FTempCreateSql;   // static: the statement that made it
    QHash<QString, std::shared_ptr<zv::db::Statement>> FStatements;
    zv::db::RowWriter FWriter; // live
    QStringList FTableColumns; // live: the columns of the base table
    // A live view read in batches: its condition, the values its own
    // parameters had when it began (later batches see the same rows), its
    // order, and the order key and id of the last row given.
    bool FViewBatched = false;
    QString FViewWhere;
    QVariantList FViewFilterBinds;
    std::optional<std::vector<TBoundValue>> FViewParams;
    std::vector<zv::db::TViewOrderTerm> FViewTerms;
    QString FViewOrder;
    QVariantList FViewKey;
    qint64 FViewLastId = 0;
    // Rows of the view counted while its first batch was read, and the
    // changes and data version then (a later change asks the engine again).
    std::optional<qint64> FViewCounted;
    std::pair<qint64, qint64> FViewCountStamp{-1, -1};
};
