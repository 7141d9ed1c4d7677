#pragma once

#include "platform/db/dataset.h"
#include "platform/db/row_writer.h"
#include "platform/db/session.h"
#include "platform/db/table_locks.h"
#include "platform/db/view_keyset.h"

#include <QHash>

#include <memory>

// A dataset over one table, and the operations on the table itself
// (create, restructure, optimise, verify, repair, encryption).
class TZvTable : public TZvDataSet
{
public:
    TZvTable();
    explicit TZvTable(TZvDatabase *database, const QString &tableName = QString());
    ~TZvTable() override;

    QString TableName;
    bool Exclusive = false;
    bool ReadOnly = false;
    bool CanModify() const override;

    // The order of the view: an index by name ("" = record id order), or
    // field names "a;b" (an index on them lends its case rule).
    const QString &IndexName() const { return FIndexName; }
    // Keeps the current row unless told not to: a caller that goes to the
    // first row next spares reading the new order as far as that row.
    void SetIndexName(const QString &name, bool keepCurrentRow = true);
    const QString &IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(const QString &names);
    // Fields of the current order.
    QStringList IndexFields() const;

    // Restricts the view to rows whose current-index fields lie between the
    // values (inclusive; fewer values than fields compare the leading ones).
    void SetRange(const QVariantList &startValues, const QVariantList &endValues);
    void CancelRange();
    bool HasRange() const { return FRangeSet; }
    // Goes to the first row whose current-index fields equal the values.
    bool FindKey(const QVariantList &values);
    // Goes to the first row at or after the values in the current order.
    void FindNearest(const QVariantList &values);

    // ---- the table itself ----
    // Definition used by CreateTable; after opening, the stored one.
    TZvTableDef TableDef;
    // Password for CreateTable (a new table file is encrypted with it).
    QString Password;
    bool Exists();
    void CreateTable();
    void DeleteTable();
    void EmptyTable();
    TZvTableDef ReadTableDef();
    void RestructureTable(const TZvTableDef &def, const std::optional<QString> &password = std::nullopt);
    void AddIndex(const TZvIndexDef &index);
    void DeleteIndex(const QString &indexName);
    void OptimizeTable();
    bool VerifyTable(QStringList *messages = nullptr);
    // The engine's repair; returns the rows found lost.
    qint64 RepairTable();
    bool Encrypted();
    QString TablePassword();
    qint64 LastAutoIncValue();
    QStringList IndexNames();
    // Progress of the long operations on the table, in percent.
    std::function<void(TZvTable &Sender, int PercentDone)> OnRestructureProgress;
    std::function<void(TZvTable &Sender, int PercentDone)> OnOptimizeProgress;
    std::function<void(TZvTable &Sender, int PercentDone)> OnRepairProgress;
    // Writes reach the file at commit; kept for the callers that flush.
    void FlushBuffers();

protected:
    void DoOpen() override;
    void DoClose() override;
    std::vector<qint64> DoBuildView(const QString &filterSql, const QVariantList &filterBinds) override;
    std::vector<qint64> DoReadView(bool restart, const QString &filterSql, const QVariantList &filterBinds,
                                   size_t limit, bool &complete) override;
    std::optional<qint64> DoCountView() override;
    std::optional<bool> DoRowInView(qint64 id) override;
    qint64 ChangeCount() override;
    bool DoFetch(qint64 id, QVector<QVariant> &values) override;
    void DoFetchPage(const std::vector<qint64> &ids,
                     std::unordered_map<qint64, QVector<QVariant>> &rows) override;
    QByteArray DoFetchBlob(qint64 id, int fieldIndex) override;
    std::vector<qint64> DoSelectIds(const QString &condition, const QVariantList &binds) override;
    qint64 DoInsert(const QVector<QVariant> &values, const QBitArray &assigned) override;
    void DoUpdate(qint64 id, const QVector<QVariant> &values, const QBitArray &changed) override;
    void DoDelete(qint64 id) override;
    QStringList DetailKeyFields() const override;
    bool ViewDependsOn(const QStringList &fields) const override;
    qint64 DataVersion() override;

    // Statements are prepared once per shape and kept while open.
    zv::db::Statement &cached(const QString &sql);
    QString Qualified() const { return FQualified; }
    virtual void PrepareTable(TZvDatabase &db);

private:
    // The terms of the view's order; the last one is the row id.
    std::vector<zv::db::TViewOrderTerm> viewTerms() const;
    // Appends the ids of the view's rows that meet `condition` (in order, at
    // most `limit`, 0 = all); the row that reaches the limit leaves its key.
    void readViewSegment(const QString &condition, const QVariantList &binds, size_t limit,
                         std::vector<qint64> &ids);
    // The first batch of a filtered view read by walking the order's index;
    // false when the filter is too sparse for that (nothing is given then).
    bool probeViewStart(const QString &filterSql, const QVariantList &filterBinds, size_t limit,
                        std::vector<qint64> &ids, bool &complete);
    static constexpr size_t kProbeRowsPerViewRow = 32;
    // True when the engine's plan for the filtered view sorts its rows.
    bool planSortsView(const QString &filterSql);
    const TZvIndexDef *currentIndex() const;
    QString whereClause(QVariantList &binds, const QString &filterSql, const QVariantList &filterBinds) const;
    QString orderClause(bool reverse = false) const;
    QString indexCollate(const QString &field) const;
    TZvDatabase::TProgress progressOf(const std::function<void(TZvTable &, int)> &handler);

    QString FIndexName;
    QString FIndexFieldNames;
    bool FRangeSet = false;
    QVariantList FRangeStart, FRangeEnd;
    QString FQualified;
    QString FFileName;
    QString FLockFolder;
    bool FLocked = false;
    bool FLockedExclusive = false;
    zv::db::TableReader FReader;
    QHash<QString, std::shared_ptr<zv::db::Statement>> FStatements;
    QHash<QString, bool> FPlanSorts;
    // The view being read in batches: its condition, its order, and the order
    // key and id of the last row given, where the next batch starts.
    QString FViewWhere;
    QVariantList FViewBinds;
    std::vector<zv::db::TViewOrderTerm> FViewTerms;
    QString FViewOrder;
    QVariantList FViewKey;
    qint64 FViewLastId = 0;
    zv::db::RowWriter FWriter;
};

// A table in the session's in-memory database "Memory", created from
// TableDef when it is opened and missing.
class TZvMemTable : public TZvTable
{
public:
    TZvMemTable() { DatabaseName = TZvDatabase_MemoryName(); }
    static QString TZvDatabase_MemoryName() { return QStringLiteral("Memory"); }

protected:
    void PrepareTable(TZvDatabase &db) override;
};
