/*
 * Shows a table of new messages in a grid where the user marks which to read, receive or delete,
 * with running totals of the marked ones. SetNewMessages binds the table and must come before
 * clicks or menu actions can have an effect. A click flips one flag through GridCellClick and the
 * context menu sets a whole column through SetAllFlags; both write to the table and then call
 * UpdateTotals, so the labels are always recounted from the data. The open dialog is kept in a
 * global pointer, through which CancelMailPrompts can close it.
 */
#include "mail/ui/new_messages_dialog.h"

#include "foundation/dataset_helpers.h"
#include "foundation/text_utils.h"
#include "mail/ui/logging.h"
#include "mail/ui/login_host_dialog.h"
#include "platform/core/error.h"
#include "platform/db/dataset.h"
#include "platform/ui/widgets/help.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/window_placement.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>

// Set by the constructor and cleared by the destructor, so it is null while no dialog exists.
TNewMessagesDlg *NewMessagesDlg = nullptr;
// Read once, as the parent of the next dialog; QPointer turns null by itself if that window is
// destroyed first.
QPointer<QWidget> NewMessagesOwner;

namespace {

// Grid columns in order, with the widths that are fixed.
struct GridColumn
{
    const char *field;
    int width; // 0: as wide as the header and contents need
};
// The order is the grid's column order, and the enum below holds positions in this array: moving
// or inserting an entry means changing both.
constexpr GridColumn kColumns[] = {{"Msg_number", 0}, {"Read", 40},       {"Receive", 40}, {"Delete", 40},
                                   {"Priority", 18},  {"Size", 0},        {"From", 132},   {"Subject", 152},
                                   {"Sent_date", 0},  {"Message_id", 128}};
enum { ReadColumn = 1, ReceiveColumn = 2, DeleteColumn = 3, PriorityColumn = 4, SentDateColumn = 8 };

// Compares by field name, not by column position, so it stays right after the user drags columns
// around.
bool isFlagField(const TZvField &field)
{
    for (const int column : {ReadColumn, ReceiveColumn, DeleteColumn})
        if (field.FieldName() == QLatin1String(kColumns[column].field))
            return true;
    return false;
}

// Gives marked/rows (marked size/size of all): 2 marked of 5 rows starts with "2/5". The two sizes
// go into one arg() call, which fills both places at once, so text put in for the first is not
// searched for the second's marker.
QString totalText(int marked, int rows, qint64 markedSize, qint64 allSizes)
{
    return QStringLiteral("%1/%2 (%3/%4)")
        .arg(marked)
        .arg(rows)
        .arg(FormatByteSize(markedSize).trimmed(), FormatByteSize(allSizes).trimmed());
}

} // namespace

TNewMessagesDlg::TNewMessagesDlg() : QDialog(NewMessagesOwner.data())
{
    NewMessagesDlg = this;
    setupUi(this);
    // Without an owner window there is nothing to reach the dialog through, so it gets a taskbar
    // entry of its own.
    if (!parentWidget())
        zv::ui::makeOwnTaskbarWindow(this);
    // Flags are the grid's check boxes; the dialog toggles them on a click.
    NewMessagesGrid->SetReadOnly(true);
    NewMessagesGrid->CellHints = true;
    NewMessagesGrid->AutoLayout = false;
    // Interactive lets the user resize the columns, and keeps the widths that SetNewMessages sets.
    NewMessagesGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    NewMessagesGrid->OnDrawColumnCell = [this](TZarvoDBGrid &, QPainter &painter, const QRect &rect,
                                               TZvField &field, int row, bool selected) {
        GridDrawColumnCell(painter, rect, field, row, selected);
    };
    createActions();
    connect(NewMessagesGrid, &QTableView::clicked, this, [this](const QModelIndex &i) { GridCellClick(i); });
    // A scroll area reports this position in the coordinates of its viewport, so it is mapped
    // through the viewport; mapping through the grid would shift the menu by the height of the
    // header.
    connect(NewMessagesGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu->popup(NewMessagesGrid->viewport()->mapToGlobal(at)); });
    connect(HelpBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
}

TNewMessagesDlg::~TNewMessagesDlg()
{
    // Members, FOwnSource among them, are destroyed before the base class deletes the child
    // widgets, so the grid has to let go of the source while it still exists.
    NewMessagesGrid->SetDataSource(nullptr);
    // A dialog created later has put itself into the pointer, and that one must not be cleared
    // from here.
    if (NewMessagesDlg == this)
        NewMessagesDlg = nullptr;
}

void TNewMessagesDlg::createActions()
{
    // The field name and value are captured by copy, since the lambda runs long after this
    // function has returned.
    const auto make = [this](const char *name, const QString &text, const QString &field, bool value) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, field, value] { SetAllFlags(field, value); });
        return action;
    };
    // The captions repeat between setting and clearing; the sub-menus "Ustaw flagi" and "Wyczyść
    // flagi" tell the two groups apart.
    SetAllRead = make("SetAllRead", QStringLiteral("Przeczytane"), QStringLiteral("Read"), true);
    ClearAllRead = make("ClearAllRead", QStringLiteral("Przeczytane"), QStringLiteral("Read"), false);
    SetAllReceive = make("SetAllReceive", QStringLiteral("Pobierz"), QStringLiteral("Receive"), true);
    ClearAllReceive = make("ClearAllReceive", QStringLiteral("Pobierz"), QStringLiteral("Receive"), false);
    SetAllDelete = make("SetAllDelete", QStringLiteral("Usuń"), QStringLiteral("Delete"), true);
    ClearAllDelete = make("ClearAllDelete", QStringLiteral("Usuń"), QStringLiteral("Delete"), false);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    QMenu *set = PopupMenu->addMenu(QStringLiteral("Ustaw flagi"));
    set->addActions({SetAllRead, SetAllReceive, SetAllDelete});
    QMenu *clear = PopupMenu->addMenu(QStringLiteral("Wyczyść flagi"));
    clear->addActions({ClearAllRead, ClearAllReceive, ClearAllDelete});
}

void TNewMessagesDlg::SetNewMessages(TZvDataSet *table, TZvDataSource *source)
{
    FTable = table;
    FSource = source;
    // Detached before the reset below, or the grid would be left pointing at a source that has
    // just been freed. This makes a second call with another table possible.
    NewMessagesGrid->SetDataSource(nullptr);
    FOwnSource.reset();
    // With a table but no source the dialog makes and owns one; a source passed in stays the
    // caller's and must outlive its use by the grid.
    if (!source && table) {
        FOwnSource = std::make_unique<TZvDataSource>(table);
        source = FOwnSource.get();
    }
    NewMessagesGrid->SetDataSource(source);
    QStringList fields;
    for (const GridColumn &c : kColumns)
        fields << QString::fromLatin1(c.field);
    NewMessagesGrid->SetColumns(fields);
    // Column i of the model is kColumns[i] because the fields were just set in that order; the
    // array must have at least as many entries as the model has columns.
    for (int i = 0; i < NewMessagesGrid->Model().columnCount(); ++i) {
        if (kColumns[i].width > 0)
            NewMessagesGrid->setColumnWidth(i, kColumns[i].width);
        else
            NewMessagesGrid->resizeColumnToContents(i);
    }
}

// The priority as a picture (88 high, 87 low) and the sending date aligned
// right; the grid draws the other cells. Drawing never lets an error out.
void TNewMessagesDlg::GridDrawColumnCell(QPainter &painter, const QRect &rect, TZvField &field, int row,
                                         bool selected)
{
    const bool priority = field.FieldName() == QLatin1String(kColumns[PriorityColumn].field);
    const bool date = field.FieldName() == QLatin1String(kColumns[SentDateColumn].field);
    // Returning without painting leaves the cell to the grid, also when there is no open table to
    // read values from.
    if (!(priority || date) || !FTable || !FTable->Active() || FTable->IsEmpty())
        return;
    try {
        const QPalette &colours = NewMessagesGrid->palette();
        // The background is filled first, in the selection colour where needed, so nothing of the
        // cell's earlier content shows beside the picture or text.
        painter.fillRect(rect, colours.color(selected ? QPalette::Highlight : QPalette::Base));
        if (priority) {
            // Read by row number, so painting does not ask the table to move its current record.
            const QString value = FTable->ValueAt(row, field.Index()).toString();
            // "H" gives 88 and "L" gives 87; another value, or an empty one, gives -1 and with it
            // a null pixmap, so the cell shows just its background.
            const int picture = value == QLatin1String("H") ? 88 : value == QLatin1String("L") ? 87 : -1;
            const QPixmap pixmap =
                picture < 0 ? QPixmap() : zv::ui::skinImage(QStringLiteral("Menu"), picture);
            if (!pixmap.isNull())
                painter.drawPixmap(rect.topLeft() + QPoint(1, 1), pixmap);
            return;
        }
        // Leaves 2 pixels free at the left, top and right: a cell 100 wide has 96 for the text,
        // and a longer date is cut to that width with an ellipsis.
        const QRect area = rect.adjusted(2, 2, -2, 0);
        painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(area, int(Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine),
                         painter.fontMetrics().elidedText(FTable->DisplayTextAt(row, field.Index()),
                                                          Qt::ElideRight, area.width()));
    } catch (...) {
        // Qt does not support exceptions passing through its event handling, so the error ends
        // here; the level is debug because a failing cell would report itself at each repaint.
        qCDebug(zvLogMailUi) << "drawing a cell of the new messages failed:" << zv::currentExceptionText();
    }
}

void TNewMessagesDlg::UpdateTotals()
{
    // Zeros are what the labels show when there is no open table.
    int rows = 0, receive = 0, remove = 0;
    qint64 all = 0, receiveSize = 0, removeSize = 0;
    if (FTable && FTable->Active()) {
        try {
            // If one of these calls throws, the figures already read are kept and the later ones
            // stay 0, and the labels are still written.
            rows = FTable->RecordCount();
            all = SumFieldValues(*FTable, QStringLiteral("Size"));
            receive = CountCheckedRows(*FTable, QStringLiteral("Receive"));
            receiveSize = SumCheckedValues(*FTable, QStringLiteral("Size"), QStringLiteral("Receive"));
            remove = CountCheckedRows(*FTable, QStringLiteral("Delete"));
            removeSize = SumCheckedValues(*FTable, QStringLiteral("Size"), QStringLiteral("Delete"));
        } catch (...) {
            qCWarning(zvLogMailUi) << "the totals of the new messages cannot be counted:"
                                   << zv::currentExceptionText();
        }
    }
    TotalReceiveLabel->setText(totalText(receive, rows, receiveSize, all));
    TotalDeleteLabel->setText(totalText(remove, rows, removeSize, all));
}

void TNewMessagesDlg::showEvent(QShowEvent *event)
{
    // Counted before the dialog appears, so it does not open with old or empty labels.
    UpdateTotals();
    QDialog::showEvent(event);
    zv::ui::centreOnOwner(this);
}

void TNewMessagesDlg::GridCellClick(const QModelIndex &index)
{
    // By the column's field: the user may have moved the columns.
    TZvField *clicked = NewMessagesGrid->Model().FieldOfColumn(index.column());
    // Clicks on columns other than the three flags change nothing, as do clicks while no table is
    // open or it has no rows.
    if (!FTable || !FTable->Active() || FTable->RecordCount() == 0 || !clicked || !isFlagField(*clicked))
        return;
    try {
        // Rows of the grid count from 0 and records from 1, so the top row is record 1. The move
        // has to come before Edit, because the field reads and writes the current record.
        FTable->SetRecNo(index.row() + 1);
        TZvField &flag = *clicked;
        FTable->Edit();
        flag.SetAsBoolean(!flag.AsBoolean());
        FTable->Post();
    } catch (...) {
        qCWarning(zvLogMailUi) << "a flag of the new messages cannot be changed:"
                               << zv::currentExceptionText();
        // An error after Edit can leave the table in edit mode; cancelling drops the half-made
        // change so that the next click starts from a clean state.
        if (FTable->State() == dsEdit)
            FTable->Cancel();
    }
    UpdateTotals();
}

void TNewMessagesDlg::SetAllFlags(const QString &field, bool value)
{
    if (!FTable || !FTable->Active())
        return;
    try {
        SetFieldInAllRows(*FTable, field, value);
    } catch (...) {
        qCWarning(zvLogMailUi) << "the flag" << field
                               << "of every new message cannot be set:" << zv::currentExceptionText();
    }
    // Recounted after a failure as well, since some rows may have been changed before the error.
    UpdateTotals();
}

// Dismisses whichever of the login and new message dialogs is open, as if the user had cancelled
// it; with neither open it does nothing.
void CancelMailPrompts()
{
    if (LoginHostDlg)
        LoginHostDlg->reject();
    if (NewMessagesDlg)
        NewMessagesDlg->reject();
}
