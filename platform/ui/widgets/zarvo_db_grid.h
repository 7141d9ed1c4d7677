#pragma once

#include "platform/db/dataset_model.h"
#include "platform/ui/widgets/grid_stores.h"

#include <QTableView>
#include <QTimer>

#include <functional>
#include <optional>

class TZvImageList;

namespace zv::ui {
// How a grid draws its Boolean cells: cboFlat a flat box with a thin grey
// frame instead of the style's own box; cboFlat with cboBold a flat box with
// a dark two-pixel frame (cboBold alone changes nothing).
enum TCheckBoxOption { cboBold = 0x1, cboFlat = 0x2 };
Q_DECLARE_FLAGS(TCheckBoxOptions, TCheckBoxOption)
} // namespace zv::ui
Q_DECLARE_OPERATORS_FOR_FLAGS(zv::ui::TCheckBoxOptions)

// The record list of the section views and many dialogs: a table view on a
// dataset with hints for cell texts that do not fit, Boolean columns shown
// and toggled as check boxes, wheel scrolling by records, a multi-selection
// of record ids kept in a key list, a delayed record-selected event and the
// column layout saved in the settings storage as "Column<n>" values.
class TZarvoDBGrid : public QTableView
{
    Q_OBJECT

public:
    explicit TZarvoDBGrid(QWidget *parent = nullptr);
    ~TZarvoDBGrid() override;

    TZvDataSource *DataSource() const { return FSource; }
    void SetDataSource(TZvDataSource *source);
    TZvDataSetModel &Model() { return FModel; }
    // Field names shown as columns, in order (empty: every visible field).
    void SetColumns(const QStringList &fieldNames);
    // Field names of the columns in their current order.
    QStringList ColumnFields() const;

    zv::ui::LayoutStore *AppStorage = nullptr;
    QString AppStoragePath;
    // Load the layout when the grid first shows, save it when it goes.
    bool AutoLayout = false;
    bool CellHints = true;
    // Fixed cells drawn raised by the style; flat (window-coloured with a
    // thin frame) otherwise.
    bool Cells3D() const { return FCells3D; }
    void SetCells3D(bool value);
    // How Boolean cells draw their box; writing repaints.
    zv::ui::TCheckBoxOptions CheckBoxOptions() const { return FCheckBoxOptions; }
    void SetCheckBoxOptions(zv::ui::TCheckBoxOptions value);
    QString KeyField;
    zv::ui::KeySet *KeyList = nullptr;
    bool ReadOnly() const { return FModel.ReadOnly; }
    void SetReadOnly(bool value) { FModel.ReadOnly = value; }

    // The hint of a cell: the row is a model row (read it with ValueAt); the
    // dataset's cursor does not move for a hint.
    std::function<void(TZarvoDBGrid &Sender, TZvField &Field, int Row, QString &Hint)> OnHint;
    std::function<void(TZarvoDBGrid &Sender)> OnSelectRecord;
    // Runs the record-selected event now instead of after the delay.
    void SelectRecordNow();
    // Pictures for titles and picture columns.
    TZvImageList *ImageList = nullptr;
    // May replace a column's title by another text or a picture of ImageList
    // (ImageIndex starts at -1).
    std::function<void(TZarvoDBGrid &Sender, TZvField &Field, QString &Title, int &ImageIndex)> OnDrawTitle;
    // The form's own drawing of a cell, after the grid's.
    std::function<void(TZarvoDBGrid &Sender, QPainter &Painter, const QRect &Rect, TZvField &Field, int Row,
                       bool Selected)>
        OnDrawColumnCell;
    // Columns whose content OnDrawColumnCell paints whole: the grid draws
    // only their background (the selection) under it, no text or picture.
    std::function<bool(const TZvField &Field)> OwnerDrawsContent;
    static constexpr int SelectDelayMs = 250;
    static constexpr int IndicatorWidth = 16;

    void LoadLayout();
    void SaveLayout();
    // The width the stored layout gives the column of `field`, if any: for a
    // form that sets its columns after the layout was loaded.
    std::optional<int> StoredColumnWidth(const QString &field) const;
    // The current record's KeyField as integer; 0 without KeyField.
    qint32 GetCurrentKey() const;
    void ToggleCurrentKey();
    bool MultiSelect() const;
    // Whether a row is drawn selected (key list, or the focused current row).
    virtual bool RowSelected(int row) const;
    // The hint for a cell, empty when its text fits.
    QString CellHint(const QModelIndex &index) const;
    // Whether the keyboard focus is in the grid.
    bool IsFocused() const;
    // A width that shows the column's caption and `usualText` whole.
    int UsualColumnWidth(int column, const QString &usualText) const;
    // Width of the vertical scroll bar, which fitted columns leave free.
    int GetScrollBarWidth() const;
    // For picture columns: clears the cell and draws the picture of `images`
    // whose index is the field's value in `row` (nothing for null).
    void DrawImageCell(QPainter &painter, const QRect &rect, TZvField &field, int row,
                       const TZvImageList *images) const;

    // The edit commands: the current cell's text. Cut and paste act only on
    // an editable grid and field; false when nothing was done.
    bool CopyToClipboard();
    bool CutToClipboard();
    bool PasteFromClipboard();
    bool CanEditCurrentField() const;

signals:
    // The mouse or the keyboard changed KeyList (after the record moved, so a
    // view's counts and actions read the new selection).
    void KeyListChanged();

protected:
    // Whether the grid's own Shift/Ctrl key-list rules run (a grid that
    // mirrors the view's row selection instead says no).
    virtual bool UsesKeyRules() const { return true; }
    // What AutoLayout loads when the grid first shows.
    virtual void LoadAutoLayout() { LoadLayout(); }
    // The stored text of one column: "field,visible,width".
    QString ColumnEntry(int visual) const;
    // Applies stored column entries in their order (an empty entry is a
    // missing one); what does not read keeps its default.
    void ApplyColumnEntries(const QStringList &entries);
    qint32 keyOfRow(int row) const;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The stored column entries, at least `atLeast` of them.
    QStringList storedColumnEntries(int atLeast) const;
    void followDataSet(int row);
    void unwatchSource();
    bool isBooleanColumn(int column) const;
    void toggleBoolean(const QModelIndex &index);
    void walkSelecting(bool forward);
    void recordMoved();

    TZvDataSetModel FModel;
    TZvDataSource *FSource = nullptr;
    int FSourceReplaced = 0;
    int FSourceDestroying = 0;
    QTimer FSelectTimer;
    int FShiftDir = 0; // 0, Qt::Key_Up or Qt::Key_Down
    bool FFollowing = false;
    bool FShown = false;
    bool FCells3D = false;
    zv::ui::TCheckBoxOptions FCheckBoxOptions;
};
