/*
 * Shows a dataset as a Qt table and writes cell edits back to it. The model registers itself as a
 * link of the dataset, whose callbacks it turns into model signals. FColumns maps model columns to
 * field indexes and FRows caches the row count; views are answered from these two, so they may
 * change only between the matching begin and end calls. An edit makes its row current, then runs
 * Edit, a field setter and Post, and a failure there ends in editFailed instead of an exception.
 */
#include "platform/db/dataset_model.h"

#include "platform/core/error.h"
#include "platform/db/logging.h"

TZvDataSetModel::TZvDataSetModel(TZvDataSet *dataSet, QObject *parent) : QAbstractTableModel(parent)
{
    SetDataSet(dataSet);
}

TZvDataSetModel::~TZvDataSetModel()
{
    // Without this the dataset would go on calling a destroyed model.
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

void TZvDataSetModel::DataSetDestroyed()
{
    // The dataset is going away, so there is no link to remove. The pointer must be cleared before
    // rebuildColumns, which then leaves the model with no rows or columns.
    beginResetModel();
    FDataSet = nullptr;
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

// Recomputes the column map and the row count without signalling, so callers wrap it in a model
// reset. A closed dataset leaves both empty.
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
        // Columns named explicitly keep the given order and appear even when the field is not
        // Visible; names the dataset does not know are skipped.
        for (const QString &n : FColumnNames)
            if (TZvField *f = FDataSet->FindField(n))
                FColumns << f->Index();
    }
    FRows = FDataSet->ViewRowCount();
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
    // RecNo counts from 1 and model rows from 0, so record 1 is row 0 and a RecNo of 0 gives -1.
    return FDataSet->RecNo() - 1;
}

bool TZvDataSetModel::SetCurrentRow(int row)
{
    if (!FDataSet || !FDataSet->Active() || row < 0 || row >= FRows)
        return false;
    // Being on the row is enough only in browse state; during an edit or insert SetRecNo is still
    // called.
    if (row == CurrentRow() && FDataSet->State() == dsBrowse)
        return true;
    try {
        FDataSet->SetRecNo(row + 1);
    } catch (const std::exception &) {
        qCWarning(zvLogDb) << "moving" << FDataSet->Name << "to row" << row
                           << "failed:" << zv::currentExceptionText();
        emit editFailed(zv::currentExceptionText());
        return false;
    }
    // The position is read back, so the result is true only if the dataset really ended up on the
    // requested row.
    return CurrentRow() == row;
}

int TZvDataSetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : FRows; }

int TZvDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QString TZvDataSetModel::UnreadableText() { return QStringLiteral("(nieczytelne)"); }

QVariant TZvDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!FDataSet || !index.isValid() || index.row() >= FRows || index.column() >= FColumns.size())
        return QVariant();
    // Painting must never see an engine error: the cell shows as unreadable.
    try {
        return cellData(index.row(), FColumns.at(index.column()), role);
    } catch (const std::exception &) {
        qCWarning(zvLogDb) << "reading row" << index.row() << "of" << FDataSet->Name
                           << "failed:" << zv::currentExceptionText();
    }
    // After a failed read only the display, the tooltip and the unreadable flag get an answer;
    // other roles, editing included, see an empty value.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return UnreadableText();
    case UnreadableRole:
        return true;
    default:
        return QVariant();
    }
}

// May throw on a read error; data() catches that and supplies the fallback.
QVariant TZvDataSetModel::cellData(int row, int field, int role) const
{
    const TZvFieldKind k = FDataSet->Fields(field).DataType();
    switch (role) {
    case Qt::DisplayRole:
        if (k == TZvFieldKind::Boolean || k == TZvFieldKind::Blob)
            return QVariant(); // drawn as a check box or a picture
        if (FDataSet->UnreadableAt(row, field))
            return UnreadableText();
        return FDataSet->DisplayTextAt(row, field);
    case Qt::EditRole:
        return FDataSet->ValueAt(row, field);
    case Qt::CheckStateRole: {
        if (k != TZvFieldKind::Boolean)
            return QVariant();
        const QVariant v = FDataSet->ValueAt(row, field);
        // A null boolean shows as unchecked, the same as false.
        return (!v.isNull() && v.toBool()) ? Qt::Checked : Qt::Unchecked;
    }
    case BlobRole:
        return k == TZvFieldKind::Blob ? QVariant(FDataSet->BlobAt(row, field)) : QVariant();
    case UnreadableRole:
        return FDataSet->UnreadableAt(row, field);
    case Qt::TextAlignmentRole:
        if (isIntegerKind(k) || k == TZvFieldKind::Float || k == TZvFieldKind::Currency)
            return QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
        if (k == TZvFieldKind::Boolean)
            return QVariant(int(Qt::AlignCenter));
        return QVariant();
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

Qt::ItemFlags TZvDataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    TZvField *field = index.isValid() ? FieldOfColumn(index.column()) : nullptr;
    // The model, the dataset and the field must all allow changes. Booleans become checkable but
    // not editable, so no text editor opens for them, and a blob gets neither flag.
    if (!field || ReadOnly || !FDataSet->CanModify() || !field->CanModify())
        return f;
    if (field->DataType() == TZvFieldKind::Boolean)
        return f | Qt::ItemIsUserCheckable;
    if (field->DataType() == TZvFieldKind::Blob)
        return f;
    return f | Qt::ItemIsEditable;
}

bool TZvDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TZvField *field = index.isValid() ? FieldOfColumn(index.column()) : nullptr;
    // Checks the flags again because setData can be called without a view having asked for them
    // first.
    if (!field || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    if (role != Qt::EditRole && !(role == Qt::CheckStateRole && field->DataType() == TZvFieldKind::Boolean))
        return false;
    // Edit works on the current record, so the row has to be made current before it.
    if (!SetCurrentRow(index.row()))
        return false;
    try {
        FDataSet->Edit();
        if (role == Qt::CheckStateRole)
            field->SetAsBoolean(value.toInt() == Qt::Checked);
        else if (value.userType() == QMetaType::QString && field->DataType() != TZvFieldKind::String &&
                 field->DataType() != TZvFieldKind::Memo)
            field->SetText(value.toString());
        else
            field->SetValue(value);
        FDataSet->Post();
    } catch (const std::exception &) {
        qCWarning(zvLogDb) << "editing" << field->FieldName() << "of" << FDataSet->Name
                           << "failed:" << zv::currentExceptionText();
        // A failing Cancel is only logged, so that the caller still gets editFailed for the edit.
        try {
            FDataSet->Cancel();
        } catch (const std::exception &) {
            qCWarning(zvLogDb) << "cancelling the edit of" << FDataSet->Name
                               << "failed:" << zv::currentExceptionText();
        }
        // The inner handler has ended by now, so the current exception is again the one from the
        // edit, not the one from Cancel.
        emit editFailed(zv::currentExceptionText());
        return false;
    }
    return true;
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
    const int rows = FDataSet && FDataSet->Active() ? FDataSet->ViewRowCount() : 0;
    // With no rows or columns there is no valid last cell to name in dataChanged, so that case
    // takes the reset. With 20 rows the signal covers rows 0 to 19.
    if (rows == FRows && rows > 0 && !FColumns.isEmpty()) {
        emit dataChanged(index(0, 0), index(FRows - 1, int(FColumns.size()) - 1));
    } else {
        beginResetModel();
        rebuildColumns();
        endResetModel();
    }
    emit currentRowChanged(CurrentRow());
}

void TZvDataSetModel::RowsAboutToBeInserted(int first, int count)
{
    // Qt wants the last row inclusive: first 5 and count 3 announce rows 5 to 7. Each such call
    // must be followed by RowsInserted, which closes the bracket.
    beginInsertRows(QModelIndex(), first, first + count - 1);
}

void TZvDataSetModel::RowsAboutToBeRemoved(int first, int count)
{
    beginRemoveRows(QModelIndex(), first, first + count - 1);
}

void TZvDataSetModel::RowsInserted(int, int count)
{
    // The cached count changes before endInsertRows because views ask for rowCount() as soon as
    // that signal arrives. RowsRemoved keeps the same order.
    FRows += count;
    endInsertRows();
    emit currentRowChanged(CurrentRow());
}

void TZvDataSetModel::RowsRemoved(int, int count)
{
    FRows -= count;
    endRemoveRows();
    emit currentRowChanged(CurrentRow());
}

void TZvDataSetModel::RowChanged(int row)
{
    // A row outside the view repaints nothing, but the current row is still announced.
    if (row >= 0 && row < FRows && !FColumns.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(FColumns.size()) - 1));
    emit currentRowChanged(CurrentRow());
}

void TZvDataSetModel::DataSetScrolled() { emit currentRowChanged(CurrentRow()); }

void TZvDataSetModel::RecordChanged(TZvField *)
{
    // Values being edited are not stored yet; the row changes on Post.
}
