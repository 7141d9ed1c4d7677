#pragma once

#include "platform/db/dataset.h"

#include <QAbstractTableModel>

// Shows a dataset in a Qt view: one row per row of the dataset's view, one
// column per visible field. Only the rows the view asks for are read (a page
// at a time), so a large table opens as fast as its ids. A post or delete
// of one row reaches the view as that row inserted, removed or changed, so
// the view keeps its selection and current row.
class TZvDataSetModel : public QAbstractTableModel, private TZvDataLink
{
    Q_OBJECT

public:
    // The stored bytes of a BLOB column (pictures are decoded by the view).
    static constexpr int BlobRole = Qt::UserRole + 1;
    // True when the cell's stored value cannot be read.
    static constexpr int UnreadableRole = Qt::UserRole + 2;

    explicit TZvDataSetModel(TZvDataSet *dataSet = nullptr, QObject *parent = nullptr);
    ~TZvDataSetModel() override;

    TZvDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TZvDataSet *dataSet);
    // Field names shown as columns, in order; empty = every visible field.
    void SetColumns(const QStringList &fieldNames);
    TZvField *FieldOfColumn(int column) const;
    // Row of the dataset's current record, -1 when none.
    int CurrentRow() const;
    // Moves the dataset's cursor to a row (posting a pending edit first);
    // false when it could not move (the edit was refused).
    bool SetCurrentRow(int row);
    // Grids that never write.
    bool ReadOnly = false;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The row id of a model row (for selections kept across refreshes).
    qint64 RowId(int row) const;

    // Shown in a cell whose value cannot be read.
    static QString UnreadableText();

signals:
    void currentRowChanged(int row);
    // An edit through setData failed; the dataset's edit was cancelled.
    void editFailed(const QString &message);

private:
    void ActiveChanged() override;
    void DataSetDestroyed() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(TZvField *field) override;
    bool FollowsRows() const override { return true; }
    void RowsAboutToBeInserted(int first, int count) override;
    void RowsAboutToBeRemoved(int first, int count) override;
    void RowsInserted(int first, int count) override;
    void RowsRemoved(int first, int count) override;
    void RowChanged(int row) override;
    void rebuildColumns();
    QVariant cellData(int row, int field, int role) const;

    TZvDataSet *FDataSet = nullptr;
    QStringList FColumnNames;
    QList<int> FColumns; // field indexes
    int FRows = 0;
};
