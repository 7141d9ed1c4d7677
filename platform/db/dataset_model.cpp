#include "platform/db/dataset_model.h"

TZvDataSetModel::TZvDataSetModel(TZvDataSet *dataSet, QObject *parent) : QAbstractTableModel(parent)
{
    SetDataSet(dataSet);
}

TZvDataSetModel::~TZvDataSetModel()
{
    if (FDataSet)
        FDataSet->RemoveLink(this);
}

void TZvDataSetModel::SetDataSet(TZvDataSet *dataSet)
{
    beginResetModel();
    if (FDataSet)
        FDataSet->RemoveLink(this);
    FDataSet = dataSet;
    if (FDataSet)
        FDataSet->AddLink(this);
    rebuildColumns();
    endResetModel();
}

void TZvDataSetModel::SetColumns(const QStringList &fieldNames)
{
    beginResetModel();
    FColumnNames = fieldNames;
    rebuildColumns();
    endResetModel();
}

void TZvDataSetModel::rebuildColumns()
{
    FColumns.clear();
    FRows = 0;
    if (!FDataSet || !FDataSet->Active())
        return;
    if (FColumnNames.isEmpty()) {
        for (int i = 0; i < FDataSet->FieldCount(); ++i)
            if (FDataSet->Fields(i).Visible)
                FColumns << i;
    } else {
        for (const QString &n : FColumnNames)
            if (TZvField *f = FDataSet->FindField(n))
                FColumns << f->Index();
    }
    FRows = FDataSet->RecordCount();
}

TZvField *TZvDataSetModel::FieldOfColumn(int column) const
{
    if (!FDataSet || column < 0 || column >= FColumns.size())
        return nullptr;
    return &FDataSet->Fields(FColumns.at(column));
}

int TZvDataSetModel::CurrentRow() const
{
    if (!FDataSet || !FDataSet->Active())
        return -1;
    return FDataSet->RecNo() - 1;
}

int TZvDataSetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : FRows; }

int TZvDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TZvDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!FDataSet || !index.isValid() || index.row() >= FRows || index.column() >= FColumns.size())
        return QVariant();
    const int field = FColumns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return FDataSet->DisplayTextAt(index.row(), field);
    case Qt::EditRole:
        return FDataSet->ValueAt(index.row(), field);
    case Qt::TextAlignmentRole: {
        const TZvFieldKind k = FDataSet->Fields(field).DataType();
        if (isIntegerKind(k) || k == TZvFieldKind::Float || k == TZvFieldKind::Currency)
            return QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant TZvDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    TZvField *f = FieldOfColumn(section);
    if (!f)
        return QVariant();
    return f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel;
}

qint64 TZvDataSetModel::RowId(int row) const
{
    return FDataSet && row >= 0 && row < FRows ? FDataSet->RowIdAt(row) : 0;
}

void TZvDataSetModel::ActiveChanged()
{
    beginResetModel();
    rebuildColumns();
    endResetModel();
}

void TZvDataSetModel::DataSetChanged()
{
    // The same number of rows: repaint (a view asks only for what it shows)
    // and keep the view's scroll position; otherwise start over.
    const int rows = FDataSet && FDataSet->Active() ? FDataSet->RecordCount() : 0;
    if (rows == FRows && rows > 0 && !FColumns.isEmpty()) {
        emit dataChanged(index(0, 0), index(FRows - 1, int(FColumns.size()) - 1));
    } else {
        beginResetModel();
        rebuildColumns();
        endResetModel();
    }
    emit currentRowChanged(CurrentRow());
}

void TZvDataSetModel::DataSetScrolled() { emit currentRowChanged(CurrentRow()); }

void TZvDataSetModel::RecordChanged(TZvField *)
{
    // Values being edited are not stored yet; the row changes on Post.
}
