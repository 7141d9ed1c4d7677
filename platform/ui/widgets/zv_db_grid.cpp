/*
 * Keeps a key list in step with the view's row selection, and stores the column layout as one
 * string. Selection changes arrive in selectionChanged, which passes each row to OnRowSelect or,
 * if that is unset, to RowDisjunctSelect. After a model reset the flow turns round: reselectKeys
 * rebuilds the selection from the key list, with FReselecting holding back the notifications.
 */
#include "platform/ui/widgets/zv_db_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScopeGuard>

namespace {
const QString kColumnStates = QStringLiteral("ColumnStates");
}

TZvDBGrid::TZvDBGrid(QWidget *parent) : TZarvoDBGrid(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // A refresh resets the view, which forgets its selection silently: the
    // key list still names the selected records, so they are selected again.
    connect(&Model(), &QAbstractItemModel::modelReset, this, &TZvDBGrid::reselectKeys);
}

TZvDBGrid::~TZvDBGrid()
{
    if (AutoLayout) {
        SaveColumnStates();
        AutoLayout = false; // the base would save the other layout
    }
}

// ---- column states: "field,visible,width" per column, ";" between them ----

void TZvDBGrid::SaveColumnStates()
{
    // With no columns the entries would join to an empty string and replace the stored layout, so
    // nothing is written.
    if (!AppStorage || Model().columnCount() == 0)
        return;
    QStringList entries;
    for (int v = 0; v < Model().columnCount(); ++v)
        entries << ColumnEntry(v);
    AppStorage->DeleteSubTree(AppStoragePath);
    AppStorage->WriteString(AppStoragePath + kColumnStates, entries.join(QLatin1Char(';')));
}

void TZvDBGrid::LoadColumnStates()
{
    if (!AppStorage || !AppStorage->ValueStored(AppStoragePath + kColumnStates))
        return;
    ApplyColumnEntries(
        AppStorage->ReadString(AppStoragePath + kColumnStates, QString()).split(QLatin1Char(';')));
}

// ---- the row selection and the key list ----

bool TZvDBGrid::RowSelected(int row) const
{
    return selectionModel() && selectionModel()->isRowSelected(row);
}

void TZvDBGrid::RowDisjunctSelect(int Row, bool Selected)
{
    if (!KeyList || KeyField.isEmpty())
        return;
    // The selection model is already updated here. An empty selection empties the whole list,
    // including keys that no longer have a row in the view.
    if (!selectionModel()->hasSelection())
        KeyList->Clear();
    const qint32 key = keyOfRow(Row);
    if (!Selected)
        KeyList->RemoveKey(key);
    else if (!KeyList->ContainsKey(key))
        KeyList->AddKey(key);
}

void TZvDBGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    TZarvoDBGrid::selectionChanged(selected, deselected);
    if (FReselecting || !Model().DataSet() || !Model().DataSet()->Active())
        return;
    // Several ranges can cover the same row: ranges over rows 2-4 and 4-5 yield 2, 3, 4, 5, so
    // each row is reported once.
    const auto rowsOf = [](const QItemSelection &selection) {
        QList<int> rows;
        for (const QItemSelectionRange &r : selection)
            for (int row = r.top(); row <= r.bottom(); ++row)
                if (!rows.contains(row))
                    rows << row;
        return rows;
    };
    // Deselected rows go first, so a key found in both passes ends up in the list.
    for (const int row : rowsOf(deselected))
        OnRowSelect ? OnRowSelect(*this, row, false) : RowDisjunctSelect(row, false);
    for (const int row : rowsOf(selected))
        OnRowSelect ? OnRowSelect(*this, row, true) : RowDisjunctSelect(row, true);
}

void TZvDBGrid::SelectCurrentRow()
{
    const int row = Model().CurrentRow();
    if (KeyList)
        KeyList->Clear();
    // Clearing first matters when the current row is already the only one selected: selecting it
    // again would change nothing, selectionChanged would not run, and the emptied key list would
    // stay empty.
    selectionModel()->clearSelection();
    if (row < 0)
        return;
    const QModelIndex current = Model().index(row, std::max(currentIndex().column(), 0));
    selectionModel()->setCurrentIndex(current,
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TZvDBGrid::reselectKeys()
{
    if (!KeyList || KeyField.isEmpty() || KeyList->Count() == 0)
        return;
    // Without the flag, OnRowSelect would be told of restored rows as if they were newly selected.
    FReselecting = true;
    auto done = qScopeGuard([this] { FReselecting = false; });
    QItemSelection rows;
    for (int row = 0; row < Model().rowCount(); ++row)
        if (KeyList->ContainsKey(keyOfRow(row)))
            rows.select(Model().index(row, 0), Model().index(row, std::max(Model().columnCount() - 1, 0)));
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

void TZvDBGrid::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+arrows move the current row and leave the selection as it is,
    // as the view does.
    if ((event->modifiers() & Qt::ControlModifier) &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        QTableView::keyPressEvent(event);
        return;
    }
    TZarvoDBGrid::keyPressEvent(event);
}

void TZvDBGrid::keyReleaseEvent(QKeyEvent *event)
{
    TZarvoDBGrid::keyReleaseEvent(event);
    // A held arrow key also sends auto-repeat releases, so only the final one selects. With Shift
    // or Ctrl down, SelectCurrentRow would shrink a multi-row selection to one row.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && !event->isAutoRepeat() &&
        !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        SelectCurrentRow();
}

void TZvDBGrid::wheelEvent(QWheelEvent *event)
{
    // The wheel scrolls the list; it does not move the record.
    QTableView::wheelEvent(event);
}

QModelIndex TZvDBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Whole rows are selected, so Home and End go to the first and last row.
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return TZarvoDBGrid::moveCursor(cursorAction, modifiers);
}
