#pragma once

#include "platform/ui/widgets/combo_box_img_clr.h"

#include <QColor>
#include <QHash>
#include <QVariant>

class QLabel;
class QPainter;
class QRect;
class QWidget;
class TZvDataSet;
class TZvField;
class TZvImageList;

// What the calendar's windows share in painting their lists.

// The bold title bar over a list ("Zadania", "Szczegóły"...).
QLabel *NewListHeader(const QString &text, const char *objectName, QWidget *parent);

// The picture of the lists' title-icon column.
inline constexpr int kIconTitlePicture = 103;

// A field's value that holds nothing (unset or SQL NULL).
inline bool IsNullValue(const QVariant &v) { return !v.isValid() || v.isNull(); }

// A colour as the tables store it (0x00BBGGRR).
inline QColor StoredColor(int value) { return TZvDBComboBoxImgClr::ColorFromStored(value); }

// What a task row looks like: its category's colour (white when none),
// struck out when done, bold when open and due before today.
struct TTaskLook
{
    QColor background;
    bool struckOut = false;
    bool bold = false;
};
TTaskLook TaskLookOf(TZvDataSet &tasks, int row, const QHash<int, int> &categoryColors);

// The menu picture a task list shows in place of a column's title (the
// category, priority and done columns), or -1.
int TaskTitlePicture(const TZvField &field);

// Whether DrawTaskCell paints the column's whole content (all but the
// check-box columns).
bool TaskCellOwnDrawn(const TZvField &field);

// Paints one cell of a task list: the category's and the priority's
// pictures, the other columns' text in the row's look. The check-box
// columns ("completed", "checked") are the grid's own.
void DrawTaskCell(QPainter &painter, const QRect &rect, TZvDataSet &tasks, TZvField &field, int row,
                  bool selected, const QHash<int, int> &categoryColors, const TZvImageList &calendarImages,
                  const TZvImageList &menuImages, const QWidget &list);
