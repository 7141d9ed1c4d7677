/*
 * Shows the records of a dataset in a table view and keeps the view's current row and the
 * dataset's current record together, each following the other. Cells come from FModel; a delegate
 * paints them and a header class paints the titles and the indicator column, both asking the grid
 * for its callbacks and options. Qt's own selection is off: a row looks selected when its key is
 * in KeyList, or without a list when it is the focused current row. User moves restart a timer
 * that ends in OnSelectRecord. Column order, visibility and widths are stored as text entries and
 * applied once the dataset is open.
 */
#include "platform/ui/widgets/zarvo_db_grid.h"

#include "platform/core/error.h"
#include "platform/ui/widgets/logging.h"
#include "platform/ui/widgets/skin_manager.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <optional>

namespace {

// Draws rows as the grid's selection rule says and Boolean cells as a
// centred check box.
class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(TZarvoDBGrid *grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    // Paints one cell in one of four ways: background only, a Blob's picture, the style's plain
    // text cell, or a check box. Each way ends in drawOwn with the untouched `option`, so the
    // form's painting comes last and lies over the rest.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        // The selected look comes from RowSelected because the view has no Qt selection to show.
        // The focus flag is cleared so that no single cell gets a focus frame.
        const auto setState = [this, &opt, &index] {
            opt.state.setFlag(QStyle::State_Selected, FGrid->RowSelected(index.row()));
            opt.state.setFlag(QStyle::State_HasFocus, false);
        };
        TZvField *field = FGrid->Model().FieldOfColumn(index.column());
        // Leaving the text out is right only when something paints in its place, so
        // OwnerDrawsContent counts only together with OnDrawColumnCell.
        if (field && FGrid->OnDrawColumnCell && FGrid->OwnerDrawsContent &&
            FGrid->OwnerDrawsContent(*field)) {
            setState();
            // Only the background (the selection): the cell's text would be
            // read, formatted and shaped for nothing, the form paints over it.
            opt.index = index;
            QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
            drawOwn(painter, option, index);
            return;
        }
        initStyleOption(&opt, index);
        setState();
        // An invalid value means the model offers no check state here; that is what sends a cell
        // down the plain text way below.
        const QVariant check = index.data(Qt::CheckStateRole);
        if (field && field->DataType() == TZvFieldKind::Blob) {
            paintPicture(painter, opt, index);
            drawOwn(painter, option, index);
            return;
        }
        if (!check.isValid()) {
            QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
            drawOwn(painter, option, index);
            return;
        }
        // The cell's background, then the box in its middle.
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        // With the text and the indicator flag both gone the style draws just the background and
        // selection; otherwise it would add a box of its own beside the centred one.
        opt.text.clear();
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const bool on = check.toInt() == Qt::Checked;
        const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth),
                         style->pixelMetric(QStyle::PM_IndicatorHeight));
        QRect rect(QPoint(0, 0), size);
        rect.moveCenter(option.rect.center());
        const zv::ui::TCheckBoxOptions how = FGrid->CheckBoxOptions();
        if (how & zv::ui::cboFlat) {
            drawFlatBox(painter, rect, on, how & zv::ui::cboBold, opt.palette);
        } else {
            // The box is drawn enabled whether or not the cell can be changed.
            QStyleOptionButton box;
            box.state = QStyle::State_Enabled | (on ? QStyle::State_On : QStyle::State_Off);
            box.rect = rect;
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, opt.widget);
        }
        drawOwn(painter, option, index);
    }

    // A box without relief: a dark two-pixel frame when bold, else a thin
    // grey one; the tick in the text colour.
    static void drawFlatBox(QPainter *painter, const QRect &rect, bool on, bool bold, const QPalette &palette)
    {
        painter->save();
        painter->fillRect(rect, palette.color(QPalette::Base));
        const int frame = bold ? 2 : 1;
        painter->setPen(QPen(bold ? palette.color(QPalette::Text) : QColor(128, 128, 128), frame,
                             Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter->setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the path moves in by half the pen's width to keep the
        // frame inside `rect`: by 1 for the bold frame of 2, by 0.5 for the thin one of 1.
        painter->drawRect(QRectF(rect).adjusted(frame / 2.0, frame / 2.0, -frame / 2.0, -frame / 2.0));
        if (on) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(palette.color(QPalette::Text), bold ? 2.5 : 1.8));
            // The tick stays 3 pixels off the frame. In a box 13 pixels wide that leaves 13 - 2 *
            // 4 = 5 pixels with the thin frame and 13 - 2 * 5 = 3 with the bold one.
            const QRectF in = QRectF(rect).adjusted(3 + frame, 3 + frame, -3 - frame, -3 - frame);
            const QPointF tick[] = {{in.left(), in.top() + in.height() * 0.55},
                                    {in.left() + in.width() * 0.4, in.bottom()},
                                    {in.right(), in.top()}};
            painter->drawPolyline(tick, 3);
        }
        painter->restore();
    }

    // A picture kept in the cell, scaled into it; what does not read shows
    // as an empty cell.
    void paintPicture(QPainter *painter, QStyleOptionViewItem &opt, const QModelIndex &index) const
    {
        opt.text.clear();
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QImage picture;
        // The bytes are read and decoded at each paint; loadFromData tells the image format from
        // the bytes themselves.
        const QByteArray bytes = index.data(TZvDataSetModel::BlobRole).toByteArray();
        if (bytes.isEmpty() || !picture.loadFromData(bytes))
            return;
        const QRect room = opt.rect.adjusted(1, 1, -1, -1);
        // Small pictures are enlarged too: in a cell of 100x20 the room is 98x18, and a 10x10
        // picture becomes 18x18 in its middle.
        QRect target(QPoint(0, 0), picture.size().scaled(room.size(), Qt::KeepAspectRatio));
        target.moveCenter(room.center());
        painter->drawImage(target, picture);
    }

    // Hands the cell to the form's callback, if there is one and the column has a field. The save
    // and restore keep a pen, font or clipping set there from reaching the cells painted next.
    void drawOwn(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        TZvField *f = FGrid->Model().FieldOfColumn(index.column());
        if (FGrid->OnDrawColumnCell && f) {
            painter->save();
            FGrid->OnDrawColumnCell(*FGrid, *painter, option.rect, *f, index.row(),
                                    FGrid->RowSelected(index.row()));
            painter->restore();
        }
    }

    // The base class would flip the check state on a click. mousePressEvent and keyPressEvent
    // already call toggleBoolean, so a second flip here would undo theirs.
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &,
                     const QModelIndex &) override
    {
        return false; // the grid toggles Boolean cells itself
    }

private:
    // The grid is the delegate's parent and deletes it, so the pointer needs no null check.
    TZarvoDBGrid *FGrid;
};

// Titles through OnDrawTitle (another text or a picture of the image
// list); unless the grid draws its fixed cells raised, titles and the
// indicator column are flat: window-coloured with a thin frame.
class GridHeader : public QHeaderView
{
public:
    GridHeader(Qt::Orientation orientation, TZarvoDBGrid *grid) : QHeaderView(orientation, grid), FGrid(grid)
    {}

    // The indicator column's width is fixed: Qt would measure the number
    // of up to 200 rows for it after every reset of the list.
    QSize sizeHint() const override
    {
        // Equal minimum and maximum widths are what setFixedWidth leaves behind, as the grid's
        // constructor calls it for the vertical header.
        if (orientation() == Qt::Vertical && minimumWidth() == maximumWidth())
            return QSize(maximumWidth(), defaultSectionSize());
        return QHeaderView::sizeHint();
    }

protected:
    // Raised titles without a title callback are left to Qt. For the rest the text and picture are
    // settled first, then the section is drawn raised by the style or flat by hand, and the
    // current row's arrow and the picture go on top.
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        // The field stays null for the indicator column, so OnDrawTitle is not called for it.
        TZvField *f = orientation() == Qt::Horizontal ? FGrid->Model().FieldOfColumn(logicalIndex) : nullptr;
        const bool ownTitle = f && FGrid->OnDrawTitle;
        if (FGrid->Cells3D() && !ownTitle && orientation() == Qt::Horizontal) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
            return;
        }
        // The indicator column shows which row is current, not row numbers.
        QString title = orientation() == Qt::Horizontal
                            ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                            : QString();
        // The callback may change both the text and this number. A number of 0 or more, with an
        // ImageList set, puts a picture in place of the text; -1 keeps the text.
        int image = -1;
        if (ownTitle)
            FGrid->OnDrawTitle(*FGrid, *f, title, image);
        const bool picture = image >= 0 && FGrid->ImageList;
        painter->save();
        if (FGrid->Cells3D()) {
            QStyleOptionHeader opt;
            initStyleOption(&opt);
            opt.rect = rect;
            opt.section = logicalIndex;
            opt.text = picture ? QString() : title;
            opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            // The style may leave its clipping behind.
            painter->save();
            style()->drawControl(QStyle::CE_Header, &opt, painter, this);
            painter->restore();
        } else {
            painter->fillRect(rect, palette().color(QPalette::Base));
            const QVariant align = model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
            // Only the horizontal part of the model's alignment is used, since the text is centred
            // vertically in any case. Without one, titles go to the left.
            const Qt::Alignment horizontal =
                align.isValid()
                    ? Qt::Alignment(align.toInt()) & Qt::AlignHorizontal_Mask
                    : Qt::Alignment(orientation() == Qt::Horizontal ? Qt::AlignLeft : Qt::AlignHCenter);
            if (!picture && !title.isEmpty()) {
                const QRect area = rect.adjusted(3, 2, -3, -1);
                painter->setPen(palette().color(QPalette::ButtonText));
                painter->drawText(area, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                                  fontMetrics().elidedText(title, Qt::ElideRight, area.width()));
            }
            // The inner line in the fixed colour, the outer in the shadow colour.
            painter->setPen(palette().color(QPalette::Button));
            painter->drawPolyline(QPolygon({QPoint(rect.left() + 1, rect.bottom() - 1),
                                            QPoint(rect.right() - 1, rect.bottom() - 1),
                                            QPoint(rect.right() - 1, rect.top())}));
            painter->setPen(palette().color(QPalette::Dark));
            // The outer line starts one pixel before the section at the left and at the top, so
            // that it meets the lines of its neighbours.
            painter->drawPolyline(
                QPolygon({QPoint(rect.left() - 1, rect.bottom()), QPoint(rect.right(), rect.bottom()),
                          QPoint(rect.right(), rect.top() - 1)}));
        }
        // A triangle 4 pixels wide and 8 high, pointing right. It depends on the current index,
        // which is why currentChanged repaints the vertical header on a change of row.
        if (orientation() == Qt::Vertical && logicalIndex == FGrid->currentIndex().row()) {
            const QPointF mid = QRectF(rect).center();
            const QPointF arrow[] = {
                {mid.x() - 2, mid.y() - 4}, {mid.x() + 2, mid.y()}, {mid.x() - 2, mid.y() + 4}};
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette().color(QPalette::ButtonText));
            painter->drawPolygon(arrow, 3);
        }
        painter->restore();
        // Drawn after the restore, so the pen, brush and antialiasing set above do not affect the
        // picture.
        if (picture)
            FGrid->ImageList->Draw(*painter, rect.left() + 1, rect.top() + 1, image);
    }

private:
    TZarvoDBGrid *FGrid;
};

} // namespace

TZarvoDBGrid::TZarvoDBGrid(QWidget *parent) : QTableView(parent)
{
    setHorizontalHeader(new GridHeader(Qt::Horizontal, this));
    setVerticalHeader(new GridHeader(Qt::Vertical, this));
    setModel(&FModel);
    setItemDelegate(new GridDelegate(this));
    // RowSelected decides what looks selected. The current index still moves with keys and mouse
    // under this mode, and the rest of the grid builds on that.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFixedWidth(IndicatorWidth);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    // Each recordMoved starts the timer afresh, so a quick run through many rows calls
    // OnSelectRecord once, SelectDelayMs after the last move.
    FSelectTimer.setSingleShot(true);
    FSelectTimer.setInterval(SelectDelayMs);
    connect(&FSelectTimer, &QTimer::timeout, this, [this] {
        if (OnSelectRecord)
            OnSelectRecord(*this);
    });
    // This is the way from the dataset to the view; currentChanged is the way back, and FFollowing
    // keeps the two from answering each other.
    connect(&FModel, &TZvDataSetModel::currentRowChanged, this, &TZarvoDBGrid::followDataSet);
}

TZarvoDBGrid::~TZarvoDBGrid()
{
    // SaveLayout reads the model and header and writes to AppStorage, so with AutoLayout on the
    // storage must outlive the grid.
    if (AutoLayout)
        SaveLayout();
    // The handlers added to the source capture this grid and must not be called after it is gone.
    unwatchSource();
}

void TZarvoDBGrid::SetCells3D(bool value)
{
    FCells3D = value;
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
}

void TZarvoDBGrid::SetCheckBoxOptions(zv::ui::TCheckBoxOptions value)
{
    FCheckBoxOptions = value;
    viewport()->update();
}

void TZarvoDBGrid::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    // The layout is loaded at the first show only, so hiding and showing the grid again keeps what
    // the user has since done to the columns.
    if (FShown)
        return;
    FShown = true;
    // The form has set the columns and the storage by now.
    if (AutoLayout)
        LoadAutoLayout();
}

// Null is allowed and detaches the grid. The handlers on the old source are removed before FSource
// and their handles are overwritten, since afterwards there would be no way to reach them.
void TZarvoDBGrid::SetDataSource(TZvDataSource *source)
{
    unwatchSource();
    FSource = source;
    FModel.SetDataSet(source ? source->DataSet() : nullptr);
    followDataSet(FModel.CurrentRow());
    if (!source)
        return;
    // The grid shows whatever dataset its source is pointed at.
    FSourceReplaced = source->DataSetReplaced.Add([this](TZvDataSource &s) {
        FModel.SetDataSet(s.DataSet());
        followDataSet(FModel.CurrentRow());
    });
    // Detaches the grid as the source goes away. FSource is null from then on, so the destructor
    // does not touch a source that no longer exists.
    FSourceDestroying = source->Destroying.Add([this](TZvDataSource &) { SetDataSource(nullptr); });
}

// Leaves FSource set: SetDataSource replaces it right after the call, and the destructor has no
// further use for it.
void TZarvoDBGrid::unwatchSource()
{
    if (!FSource)
        return;
    FSource->DataSetReplaced.Remove(FSourceReplaced);
    FSource->Destroying.Remove(FSourceDestroying);
}

void TZarvoDBGrid::SetColumns(const QStringList &fieldNames)
{
    FModel.SetColumns(fieldNames);
    // Brings the current cell back to the dataset's record in case the change of columns cost the
    // view its current index.
    followDataSet(FModel.CurrentRow());
}

// Lists the fields from left to right as the user sees them, after any dragging of titles. Hidden
// columns are included.
QStringList TZarvoDBGrid::ColumnFields() const
{
    QStringList out;
    for (int v = 0; v < FModel.columnCount(); ++v)
        if (TZvField *f = FModel.FieldOfColumn(horizontalHeader()->logicalIndex(v)))
            out << f->FieldName();
    return out;
}

// ---- the current row ----

void TZarvoDBGrid::followDataSet(int row)
{
    // While currentChanged moves the dataset, FFollowing is set and the dataset's own report of
    // that move stops here. When the row already matches, the current column is left alone too.
    if (FFollowing || row == currentIndex().row())
        return;
    FFollowing = true;
    // The guard clears the flag on each way out, even when setting the index throws; a flag left
    // on would stop the view and the dataset from following each other.
    auto done = qScopeGuard([this] { FFollowing = false; });
    // A negative row means there is no current record. Otherwise the column is kept; with no
    // current cell before, its column is -1 and becomes 0.
    if (row < 0)
        setCurrentIndex(QModelIndex());
    else
        setCurrentIndex(FModel.index(row, std::max(currentIndex().column(), 0)));
    viewport()->update();
}

void TZarvoDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Only a change of row that did not come from followDataSet is passed on to the dataset. A
    // move between columns of one row does not reach it.
    if (!FFollowing && current.isValid() && current.row() != previous.row()) {
        FFollowing = true;
        const bool moved = FModel.SetCurrentRow(current.row());
        FFollowing = false;
        // Put off to the event loop because the view is still in the middle of changing its index.
        // With `this` as the context, the call is dropped if the grid is destroyed first.
        if (!moved) // a refused post keeps the view on the dataset's row
            QTimer::singleShot(0, this, [this] { followDataSet(FModel.CurrentRow()); });
    }
    // The look of whole rows and the indicator's arrow depend on the current row, so more has to
    // be repainted than the two cells that changed.
    if (current.row() != previous.row()) {
        viewport()->update();
        verticalHeader()->viewport()->update();
    }
}

void TZarvoDBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // Without a KeyList, RowSelected depends on the focus, so the whole current row changes its
    // look here and in focusOutEvent.
    viewport()->update();
}

void TZarvoDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

// ---- keys and selection ----

bool TZarvoDBGrid::MultiSelect() const
{
    // Once this is true, the key and mouse handlers use KeyList and the dataset without checking
    // them again.
    return KeyList && !KeyField.isEmpty() && FModel.DataSet() && FModel.DataSet()->Active();
}

// Reads the key of the dataset's current record, not of the view's row. Callers therefore get the
// new key only after the move has reached the dataset. Without a key field or dataset it is 0.
qint32 TZarvoDBGrid::GetCurrentKey() const
{
    if (KeyField.isEmpty() || !FModel.DataSet())
        return 0;
    return FModel.DataSet()->FieldByName(KeyField).AsInteger();
}

// Reads the key of a given row without moving the dataset, as painting needs it for rows other
// than the current one. It is 0 when the key field is not found.
qint32 TZarvoDBGrid::keyOfRow(int row) const
{
    TZvDataSet *ds = FModel.DataSet();
    TZvField *f = ds && !KeyField.isEmpty() ? ds->FindField(KeyField) : nullptr;
    return f ? ds->ValueAt(row, f->Index()).toInt() : 0;
}

void TZarvoDBGrid::ToggleCurrentKey()
{
    if (!KeyList)
        return;
    // An empty dataset has no record whose key could be listed, so the list is emptied instead of
    // toggled.
    if (!FModel.DataSet() || FModel.DataSet()->IsEmpty()) {
        KeyList->Clear();
        return;
    }
    const qint32 key = GetCurrentKey();
    if (KeyList->ContainsKey(key))
        KeyList->RemoveKey(key);
    else
        KeyList->AddKey(key);
}

bool TZarvoDBGrid::RowSelected(int row) const
{
    // With a list the current row gets no mark of its own: it looks selected only if its key is
    // listed, and focus plays no part.
    if (KeyList)
        return KeyList->ContainsKey(keyOfRow(row));
    return row == currentIndex().row() && hasFocus();
}

// Adds the key of the current record and of each one after it up to the last, or back to the
// first, and leaves the dataset there. Keys already listed stay. It needs MultiSelect to be true.
void TZarvoDBGrid::walkSelecting(bool forward)
{
    TZvDataSet &ds = *FModel.DataSet();
    ds.DisableControls();
    // Controls come back on even if a move throws partway.
    auto enable = qScopeGuard([&ds] { ds.EnableControls(); });
    while (true) {
        const qint32 key = GetCurrentKey();
        if (!KeyList->ContainsKey(key))
            KeyList->AddKey(key);
        // A move of 0 records means the end in that direction is reached, which ends the loop.
        if (ds.MoveBy(forward ? 1 : -1) == 0)
            break;
    }
}

void TZarvoDBGrid::recordMoved() { FSelectTimer.start(); }

void TZarvoDBGrid::SelectRecordNow()
{
    // Drops a pending timer, so the callback does not run a second time for the same move.
    FSelectTimer.stop();
    if (OnSelectRecord)
        OnSelectRecord(*this);
}

// Special keys are dealt with first and return early. For the rest the key and row are noted, Qt
// handles the key, which moves the dataset through currentChanged, and KeyList is then adjusted by
// comparing before and after.
void TZarvoDBGrid::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // A modifier pressed alone moves nothing. It must not get to the rules below, which could end
    // a Shift run by resetting FShiftDir.
    if (key == Qt::Key_Shift || key == Qt::Key_Control) {
        QTableView::keyPressEvent(event);
        return;
    }
    TZvDataSet *ds = FModel.DataSet();
    // Control with an arrow moves the record, but this branch neither changes KeyList nor starts
    // the select timer.
    if ((mods & Qt::ControlModifier) && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (ds && ds->Active())
            ds->MoveBy(key == Qt::Key_Up ? -1 : 1);
        return;
    }
    const QModelIndex cur = currentIndex();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && cur.isValid() &&
        isBooleanColumn(cur.column())) {
        toggleBoolean(cur);
        return;
    }
    const bool multi = UsesKeyRules() && MultiSelect();
    const bool shift = mods & Qt::ShiftModifier;
    if (multi && shift && (key == Qt::Key_Home || key == Qt::Key_End))
        walkSelecting(key == Qt::Key_End);
    const qint32 k0 = multi ? GetCurrentKey() : 0;
    // `cur` was taken before walkSelecting, so this is the row where the key was pressed, even if
    // the walk has moved the dataset.
    const int row0 = cur.row();
    QTableView::keyPressEvent(event);
    const bool changed = currentIndex().row() != row0;
    if (multi) {
        const qint32 k1 = GetCurrentKey();
        const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
        // FShiftDir holds the arrow a Shift run grows with, 0 for no run. With keys 10, 11, 12 in
        // row order, Shift+Down from 10 gives {10, 11} and once more {10, 11, 12}. Shift+Up then
        // lands on 11, which is listed, so 12 is removed.
        if (shift && vertical) {
            if (FShiftDir == 0) {
                KeyList->Clear();
                KeyList->AddKey(k0);
                // At the first or last row the arrow moves nothing, and the run starts with one
                // key.
                if (k1 != k0)
                    KeyList->AddKey(k1);
                FShiftDir = key;
            } else if (key != FShiftDir && changed) {
                if (KeyList->ContainsKey(k1))
                    KeyList->RemoveKey(k0); // the run shrinks
                else {
                    // The run has shrunk to its start and now passes it: with only 10 left,
                    // Shift+Up onto 9 adds 9, and Up becomes the direction in which the run grows.
                    KeyList->AddKey(k1);
                    FShiftDir = key;
                }
            } else if (changed) {
                ToggleCurrentKey();
            }
        } else if (!shift) {
            // A key without Shift ends the run. A plain move leaves the new record as the only
            // key, while Control keeps the list. A list that already holds just this key is not
            // rebuilt.
            FShiftDir = 0;
            if (!(mods & Qt::ControlModifier) && changed &&
                !(KeyList->Count() == 1 && KeyList->ContainsKey(k1))) {
                KeyList->Clear();
                KeyList->AddKey(k1);
            }
        }
        viewport()->update();
        // Sent for each key that gets this far under the key rules, whether or not the list has
        // changed, so receivers should compare for themselves if that matters.
        emit KeyListChanged();
    }
    if (changed)
        recordMoved();
}

void TZarvoDBGrid::mousePressEvent(QMouseEvent *event)
{
    QToolTip::hideText();
    const int row0 = currentIndex().row();
    // Taken before Qt handles the press, which can scroll the view and put another cell under the
    // same point.
    const QModelIndex hit = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
    // Other buttons do not change the key list, so a right click keeps several selected records,
    // and they do not start the select timer.
    if (event->button() != Qt::LeftButton)
        return;
    const bool changed = currentIndex().row() != row0;
    // One click is enough to move to a Boolean cell and flip it, unlike other cells, which open
    // for editing on a double click.
    if (hit.isValid() && isBooleanColumn(hit.column()) && hit == currentIndex())
        toggleBoolean(hit);
    if (UsesKeyRules() && MultiSelect()) {
        FShiftDir = 0;
        const qint32 k1 = GetCurrentKey();
        // Shift works like Control here: it toggles the clicked record and does not select a
        // range. The select timer starts only when the key was added, not when it was taken out.
        if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
            ToggleCurrentKey();
            if (KeyList->ContainsKey(k1))
                recordMoved();
        } else if (!(KeyList->ContainsKey(k1) && !changed)) {
            // A plain click makes the record the only key. A click on the current row whose key is
            // already listed does not come here, so a selection of several records survives it.
            KeyList->Clear();
            KeyList->AddKey(k1);
            recordMoved();
        }
        viewport()->update();
        emit KeyListChanged();
    } else if (changed) {
        recordMoved();
    }
}

// The wheel moves the dataset's record instead of scrolling the view. Without records, or with the
// pointer outside the cells, the event is ignored so that a parent widget can use it.
void TZarvoDBGrid::wheelEvent(QWheelEvent *event)
{
    TZvDataSet *ds = FModel.DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty() || !viewport()->rect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // Qt reports 120 for one notch, positive when turned away from the user. So 120 becomes
    // MoveBy(-1), one record back, and -240 becomes MoveBy(2).
    const int notches = qRound(event->angleDelta().y() / 120.0);
    if (notches != 0) {
        ds->MoveBy(-notches);
        recordMoved();
    }
    event->accept();
}

// ---- Boolean cells ----

bool TZarvoDBGrid::isBooleanColumn(int column) const
{
    TZvField *f = FModel.FieldOfColumn(column);
    return f && f->DataType() == TZvFieldKind::Boolean;
}

void TZarvoDBGrid::toggleBoolean(const QModelIndex &index)
{
    // The model's flags decide whether the cell may be flipped, so callers need not check that
    // first.
    if (!(FModel.flags(index) & Qt::ItemIsUserCheckable))
        return;
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    FModel.setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// ---- hints ----

QString TZarvoDBGrid::CellHint(const QModelIndex &index) const
{
    TZvField *f = index.isValid() ? FModel.FieldOfColumn(index.column()) : nullptr;
    if (!f)
        return QString();
    // The callback's answer is final: an empty hint from it means no hint, and the cell's own text
    // is not tried.
    if (OnHint) {
        QString hint;
        OnHint(const_cast<TZarvoDBGrid &>(*this), *f, index.row(), hint);
        return hint;
    }
    if (f->DataType() == TZvFieldKind::Boolean || f->DataType() == TZvFieldKind::Blob)
        return QString();
    QString text = index.data(Qt::DisplayRole).toString();
    // Only the first bar becomes a space; a second one ends the hint in the last line.
    // "Name|note|more" is shown as "Name note".
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar >= 0)
        text[bar] = QLatin1Char(' ');
    // A text that fits its cell needs no hint. In a column 100 pixels wide that is a text of up to
    // 94, as 94 + 2 is not above 100 - 4.
    if (fontMetrics().horizontalAdvance(text) + 2 <= columnWidth(index.column()) - 4)
        return QString();
    return text.section(QLatin1Char('|'), 0, 0);
}

bool TZarvoDBGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && CellHints) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        QString hint;
        // The hint may run the form's code. An exception must not pass through Qt's event
        // handling, so it is logged and the cell just has no hint.
        try {
            hint = state() == QAbstractItemView::EditingState ? QString() : CellHint(index);
        } catch (const std::exception &) {
            qCWarning(zvLogWidgets) << "the hint of a grid cell failed:" << zv::currentExceptionText();
        }
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos() + QPoint(10, 10), hint, viewport(), visualRect(index));
        // True even without a hint, so Qt does not go on to show a tool tip of its own.
        return true;
    }
    return QTableView::viewportEvent(event);
}

// ---- layout ----

QString TZarvoDBGrid::ColumnEntry(int visual) const
{
    QHeaderView *h = horizontalHeader();
    const int logical = h->logicalIndex(visual);
    TZvField *f = FModel.FieldOfColumn(logical);
    if (!f)
        return QString();
    // A shown column NAME 120 pixels wide gives "NAME,-1,120"; a hidden one has "0" in the second
    // place. parseColumn reads this form back.
    return QStringLiteral("%1,%2,%3")
        .arg(f->FieldName(), h->isSectionHidden(logical) ? QStringLiteral("0") : QStringLiteral("-1"))
        .arg(h->sectionSize(logical));
}

void TZarvoDBGrid::SaveLayout()
{
    // Without columns (no open dataset) there is nothing to save, and the
    // stored layout must not be wiped.
    if (!AppStorage || FModel.columnCount() == 0)
        return;
    // Cleared first so that entries of an earlier layout with more columns do not stay behind.
    // "Column0" and so on are appended directly to AppStoragePath, so the path has to bring its
    // own separator.
    AppStorage->DeleteSubTree(AppStoragePath);
    for (int v = 0; v < FModel.columnCount(); ++v) {
        const QString entry = ColumnEntry(v);
        if (!entry.isEmpty())
            AppStorage->WriteString(AppStoragePath + QStringLiteral("Column%1").arg(v), entry);
    }
}

namespace {

struct StoredColumn
{
    QString field;
    std::optional<bool> visible; // empty: keep the default
    std::optional<int> width;
};

// Takes "-1", "1" and "True" as shown, "0" and "False" as hidden, in any letter case and with
// blanks around them. Other text gives no value, and the column stays as it was.
std::optional<bool> parseVisible(const QString &text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("-1") || t == QLatin1String("1") ||
        t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t == QLatin1String("0") || t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

std::optional<int> parseWidth(const QString &text)
{
    bool ok = false;
    const int w = text.trimmed().toInt(&ok);
    // Widths from 0 to 10000 are taken. "12px", "-5" or "10001" give no value, so a damaged entry
    // cannot make a column absurdly wide.
    if (!ok || w < 0 || w > 10000)
        return std::nullopt;
    return w;
}

// "field,visible,width"; a part that does not read keeps the default.
StoredColumn parseColumn(const QString &value)
{
    // Each part is read by itself: "NAME,,80" gives a width but no visibility, and "NAME" alone
    // gives just a place in the order. Parts after the third are ignored.
    StoredColumn c;
    const QStringList parts = value.split(QLatin1Char(','));
    c.field = parts.value(0).trimmed();
    if (parts.size() >= 2)
        c.visible = parseVisible(parts.at(1));
    if (parts.size() >= 3)
        c.width = parseWidth(parts.at(2));
    return c;
}

} // namespace

void TZarvoDBGrid::LoadLayout()
{
    // The entries are matched against the dataset's fields, so nothing can be applied before it is
    // open.
    if (!AppStorage || !FModel.DataSet() || !FModel.DataSet()->Active())
        return;
    ApplyColumnEntries(storedColumnEntries(FModel.columnCount()));
}

QStringList TZarvoDBGrid::storedColumnEntries(int atLeast) const
{
    // "Column0", "Column1", ... as stored; an empty entry where one is missing.
    const int stored = int(AppStorage->ChildNames(AppStoragePath).size());
    QStringList entries;
    // The number of stored names can be less than the highest number plus one. With Column0 and
    // Column2 stored there are 2 names, but `atLeast` of 3 still gets Column2 read, with an empty
    // entry for Column1.
    for (int n = 0; n < std::max(stored, atLeast); ++n) {
        const QString path = AppStoragePath + QStringLiteral("Column%1").arg(n);
        entries << (AppStorage->ValueStored(path) ? AppStorage->ReadString(path, QString()) : QString());
    }
    return entries;
}

// Reads the storage directly, so it works without an open dataset. The first entry that names the
// field decides, and there is no value if its width does not read.
std::optional<int> TZarvoDBGrid::StoredColumnWidth(const QString &field) const
{
    if (!AppStorage)
        return std::nullopt;
    for (const QString &entry : storedColumnEntries(0)) {
        if (entry.isEmpty())
            continue;
        const StoredColumn c = parseColumn(entry);
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            return c.width;
    }
    return std::nullopt;
}

// First turns the entries into a list of fields, then notes the present widths and visibility, and
// last sets the columns anew and gives each its place, visibility and width. Without one usable
// entry the grid is left untouched.
void TZarvoDBGrid::ApplyColumnEntries(const QStringList &entries)
{
    if (!FModel.DataSet() || !FModel.DataSet()->Active())
        return;
    // Entries in their stored order; a missing or malformed one does not
    // cost the others, and columns no entry names keep their defaults after
    // the stored ones.
    const QStringList current = ColumnFields();
    QStringList order;
    std::vector<StoredColumn> found;
    // The grid keeps its number of columns: entries past it are ignored.
    for (int n = 0; n < entries.size() && order.size() < current.size(); ++n) {
        if (entries.at(n).isEmpty())
            continue;
        StoredColumn c = parseColumn(entries.at(n));
        TZvField *f = c.field.isEmpty() ? nullptr : FModel.DataSet()->FindField(c.field);
        // Fields the dataset does not have and repeated names are dropped without counting towards
        // the limit, so a later entry can still take the place.
        if (!f || order.contains(f->FieldName(), Qt::CaseInsensitive))
            continue;
        // The dataset's own spelling replaces the stored one, because the lookup further down
        // compares names exactly.
        c.field = f->FieldName();
        order << c.field;
        found.push_back(c);
    }
    if (order.isEmpty())
        return;
    // Kept by name and read before SetColumns, since a column's logical number means another field
    // afterwards.
    QMap<QString, int> widths;
    QSet<QString> hidden;
    QHeaderView *h = horizontalHeader();
    for (int logical = 0; logical < FModel.columnCount(); ++logical) {
        const QString name = FModel.FieldOfColumn(logical)->FieldName();
        widths[name] = h->sectionSize(logical);
        if (h->isSectionHidden(logical))
            hidden << name;
    }
    for (const QString &name : current)
        if (!order.contains(name, Qt::CaseInsensitive))
            order << name;
    FModel.SetColumns(order);
    for (int logical = 0; logical < order.size(); ++logical) {
        const QString &name = order.at(logical);
        // The model's order is now the wanted one, so each section goes to the place of its own
        // number, which undoes earlier dragging. Working from the left, a move does not shift the
        // places already settled.
        h->moveSection(h->visualIndex(logical), logical);
        const auto c =
            std::find_if(found.begin(), found.end(), [&](const StoredColumn &s) { return s.field == name; });
        // The stored value comes first, then what the column had before. A field new to the grid
        // is shown, with the header's default width.
        const bool visible = c != found.end() && c->visible ? *c->visible : !hidden.contains(name);
        const int width =
            c != found.end() && c->width ? *c->width : widths.value(name, h->defaultSectionSize());
        h->setSectionHidden(logical, !visible);
        if (visible)
            h->resizeSection(logical, width);
    }
    followDataSet(FModel.CurrentRow());
}

// ---- focus, pictures, clipboard ----

bool TZarvoDBGrid::IsFocused() const
{
    // Asks the window for its focus widget, which it remembers while another window is active, so
    // the grid can count as focused in the background. An open cell editor counts as well, being a
    // child of the grid.
    if (window() != this)
        return window()->focusWidget() == this || isAncestorOf(window()->focusWidget());
    const QWidget *focus = QApplication::focusWidget();
    return focus == this || isAncestorOf(focus);
}

int TZarvoDBGrid::UsualColumnWidth(int column, const QString &usualText) const
{
    const QHeaderView *header = horizontalHeader();
    const QString caption = FModel.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // The wider of caption and sample text decides, plus the header's margin on both sides and 8
    // pixels to spare: a caption of 40, a text of 70 and a margin of 4 give 70 + 8 + 8 = 86.
    return std::max(header->fontMetrics().horizontalAdvance(caption),
                    fontMetrics().horizontalAdvance(usualText)) +
           2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 8;
}

int TZarvoDBGrid::GetScrollBarWidth() const
{
    return std::max(0, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void TZarvoDBGrid::DrawImageCell(QPainter &painter, const QRect &rect, TZvField &field, int row,
                                 const TZvImageList *images) const
{
    TZvDataSet &ds = field.DataSet();
    if (!ds.Active() || ds.IsEmpty())
        return;
    // The background is painted with the painter's current brush, so the caller has to set that
    // first. A null value then leaves the cell with the background alone.
    painter.fillRect(rect, painter.brush());
    const QVariant v = ds.ValueAt(row, field.Index());
    if (images && !v.isNull())
        images->Draw(painter, rect.left() + 1, rect.top() + 1, v.toInt());
}

// Cut and paste write to the model without opening an editor, so they ask here whether editing is
// allowed by the grid, its edit triggers, the dataset and the field.
bool TZarvoDBGrid::CanEditCurrentField() const
{
    TZvField *f = FModel.FieldOfColumn(currentIndex().column());
    return f && currentIndex().isValid() && !ReadOnly() &&
           editTriggers() != QAbstractItemView::NoEditTriggers && f->DataSet().CanModify() && f->CanModify();
}

bool TZarvoDBGrid::CopyToClipboard()
{
    // Copies the text as shown in the cell. An empty cell returns false and leaves the clipboard
    // as it was.
    const QString text = currentIndex().data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return false;
    QApplication::clipboard()->setText(text);
    return true;
}

bool TZarvoDBGrid::CutToClipboard()
{
    // The copy comes before the clearing, and a failed copy stops the cut, so a value is not
    // cleared unless its text is on the clipboard.
    if (!CanEditCurrentField() || !CopyToClipboard())
        return false;
    return FModel.setData(currentIndex(), QVariant());
}

bool TZarvoDBGrid::PasteFromClipboard()
{
    QClipboard *clipboard = QApplication::clipboard();
    const QString held = clipboard->text();
    if (!CanEditCurrentField() || held.isEmpty())
        return false;
    QString text = held;
    // A "mailto:" link pasted among recipients is its address.
    if (objectName() == QLatin1String("RecipientsGrid") && text.startsWith(QLatin1String("mailto:"))) {
        // The prefix is 7 characters long.
        text = text.mid(7);
        // The clipboard holds the shortened text while the cell is set, so code that reads it
        // during setData sees what the cell gets. The former text is put back whatever setData
        // returns.
        clipboard->setText(text);
        const bool done = FModel.setData(currentIndex(), text);
        clipboard->setText(held);
        return done;
    }
    return FModel.setData(currentIndex(), text);
}
