#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <utility>

class QAction;
class QColor;
class QPainter;
class QPushButton;
class QRect;
class TZarvoDBGrid;
class TZvDataSource;
class TZvField;
class TZvTable;

// What the settings list dialogs (mail accounts, mail rules) share: a
// read-only grid of a name and a check column, buttons that mirror their
// actions, the check column toggled by a click, and a name cell drawn in
// bold to single a row out.
namespace zv::mail::ui {

enum { ListNameColumn, ListCheckColumn };

struct TListGridColumns
{
    QString NameField, NameCaption;
    int NameWidth;
    QString CheckField, CheckCaption;
    int CheckWidth;
};

// Shows `source` in `grid` with the two columns; `onClick` gets the column
// of a clicked cell, `onDoubleClick` a double click.
void SetUpListGrid(TZarvoDBGrid &grid, TZvDataSource &source, const TListGridColumns &columns,
                   const std::function<void(int column)> &onClick,
                   const std::function<void()> &onDoubleClick);
// Each button triggers its action and is enabled as the action is.
void MirrorActions(std::initializer_list<std::pair<QPushButton *, QAction *>> pairs);
// Turns the boolean `field` of the current row over, when the table shows a
// row and is not being edited.
void ToggleListFlag(TZvTable &table, const QString &field);
// Draws the name cell of `row` in bold with `pen` (the palette's text colour
// when invalid).
void DrawBoldName(TZarvoDBGrid &grid, QPainter &painter, const QRect &rect, TZvTable &table, TZvField &field,
                  int row, bool selected, const QColor &pen);

} // namespace zv::mail::ui
