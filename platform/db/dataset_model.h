#pragma once

#include "platform/db/dataset.h"

#include <QAbstractTableModel>

// Shows a dataset in a Qt view: one row per row of the dataset's view, one
// column per visible field. Only the rows the view asks for are read (a page
// at a time), so a large table opens as fast as its ids.
class TZvDataSetModel : public QAbstractTableModel, private TZvDataLink
{
    Q_OBJECT

public:
    explicit TZvDataSetModel(TZvDataSet *dataSet = nullptr, QObject *parent = nullptr);
    ~TZvDataSetModel() override;

    TZvDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TZvDataSet *dataSet);
    // Field names shown as columns, in order; empty = every visible field.
    void SetColumns(const QStringList &fieldNames);
    TZvField *FieldOfColumn(int column) const;
    // Row of the dataset's current record, -1 when none.
    int CurrentRow() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The row id of a model row (for selections kept across refreshes).
    qint64 RowId(int row) const;

signals:
    void currentRowChanged(int row);

private:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(TZvField *field) override;
    void rebuildColumns();

    TZvDataSet *FDataSet = nullptr;
    QStringList FColumnNames;
    QList<int> FColumns; // field indexes
    int FRows = 0;
};
