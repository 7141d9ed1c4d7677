#pragma once

#include "platform/ui/widgets/zarvo_db_grid.h"

#include <QItemSelection>

#include <functional>

// The thinner grid of the settings lists (mail accounts, mail rules,
// signatures): whole rows are selected by the view's own Shift and Ctrl
// rules, and the selected rows' ids are mirrored into the key list. The
// column layout is kept as one "ColumnStates" value.
class TZvDBGrid : public TZarvoDBGrid
{
    Q_OBJECT

public:
    explicit TZvDBGrid(QWidget *parent = nullptr);
    ~TZvDBGrid() override;

    // The form's own handler of a row's selection change; unset, the grid
    // mirrors the change into the key list (RowDisjunctSelect).
    std::function<void(TZvDBGrid &Sender, int Row, bool Selected)> OnRowSelect;

    void LoadColumnStates();
    void SaveColumnStates();
    // The dataset's current row becomes the only selected row and the only key.
    void SelectCurrentRow();
    // Row (0-based) was selected or deselected: its key joins or leaves the list.
    void RowDisjunctSelect(int Row, bool Selected);

    bool RowSelected(int row) const override;

protected:
    bool UsesKeyRules() const override { return false; }
    void LoadAutoLayout() override { LoadColumnStates(); }
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    void reselectKeys();

    bool FReselecting = false;
};
