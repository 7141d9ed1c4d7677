/*
 * Sets up and serves the two-column grids of the list dialogs. SetUpListGrid binds the grid and
 * passes clicks to the dialog's callbacks, and ToggleListFlag is what a click on the check column
 * can lead to. The helpers keep no state of their own; whatever the signal handlers need later is
 * copied into them.
 */
#include "mail/ui/list_dialog_grid.h"

#include "platform/db/dataset.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/zarvo_db_grid.h"

#include <QAction>
#include <QPainter>
#include <QPushButton>

namespace zv::mail::ui {

void SetUpListGrid(TZarvoDBGrid &grid, TZvDataSource &source, const TListGridColumns &columns,
                   const std::function<void(int column)> &onClick, const std::function<void()> &onDoubleClick)
{
    grid.SetReadOnly(true);
    grid.AutoLayout = false;
    grid.SetDataSource(&source);
    grid.SetColumns({columns.NameField, columns.CheckField});
    // The handler holds its own copy of `columns`, since titles are drawn long after the caller's
    // structure may be gone.
    grid.OnDrawTitle = [columns](TZarvoDBGrid &, TZvField &field, QString &title, int &) {
        title = field.FieldName().compare(columns.CheckField, Qt::CaseInsensitive) == 0 ? columns.CheckCaption
                                                                                        : columns.NameCaption;
    };
    // The widths come after SetColumns because they belong to the columns it creates, and
    // AutoLayout is off so that they stay.
    grid.setColumnWidth(ListNameColumn, columns.NameWidth);
    grid.setColumnWidth(ListCheckColumn, columns.CheckWidth);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    // A double click arrives here as a click first, so `onClick` runs before `onDoubleClick`.
    QObject::connect(&grid, &QTableView::clicked, &grid,
                     [onClick](const QModelIndex &i) { onClick(i.column()); });
    QObject::connect(&grid, &QTableView::doubleClicked, &grid, [onDoubleClick] { onDoubleClick(); });
}

void MirrorActions(std::initializer_list<std::pair<QPushButton *, QAction *>> pairs)
{
    for (const auto &[button, action] : pairs) {
        QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
        // The receiver of each connection is also its context, so the link ends when either the
        // button or the action is destroyed.
        QObject::connect(action, &QAction::changed, button,
                         [action = action, button = button] { button->setEnabled(action->isEnabled()); });
    }
}

void ToggleListFlag(TZvTable &table, const QString &field)
{
    if (!table.Active() || table.IsEmpty() || table.State() != dsBrowse)
        return;
    // The refresh comes before Edit, so the flag is turned over from the value now in the table
    // and not from an older one on the screen.
    table.Refresh();
    table.Edit();
    TZvField &flag = table.FieldByName(field);
    flag.SetAsBoolean(!flag.AsBoolean());
    table.Post();
}

void DrawBoldName(TZarvoDBGrid &grid, QPainter &painter, const QRect &rect, TZvTable &table, TZvField &field,
                  int row, bool selected, const QColor &pen)
{
    const QPalette &colours = grid.palette();
    painter.fillRect(rect, colours.color(selected ? QPalette::Highlight : QPalette::Base));
    QFont bold = painter.font();
    bold.setBold(true);
    // The bold font is set before the text is measured, so the shortening fits the bold letters.
    // The painter keeps this font and pen after the call.
    painter.setFont(bold);
    painter.setPen(pen.isValid() ? pen
                                 : colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect area = rect.adjusted(2, 0, -2, 0);
    painter.drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                     painter.fontMetrics().elidedText(table.DisplayTextAt(row, field.Index()), Qt::ElideRight,
                                                      area.width()));
}

} // namespace zv::mail::ui
