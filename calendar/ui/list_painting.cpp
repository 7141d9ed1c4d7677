/*
 * Gives task lists their looks: a bold title bar above a list, the colour and font style of a task
 * row, and the painting of single cells. DrawTaskCell draws picture columns from the image lists,
 * leaves check-box columns unpainted, and for the rest takes the row's look from TaskLookOf before
 * drawing text. Column kinds are told apart by field name, ignoring case. No state is kept between
 * calls, so each text cell reads its row's look from the dataset again.
 */
#include "calendar/ui/list_painting.h"

#include "platform/core/clock.h"
#include "platform/db/dataset.h"
#include "platform/ui/widgets/skin_manager.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>

namespace {

// Pictures of the menu images the task lists draw.
constexpr int kHighPriorityPicture = 88;
constexpr int kLowPriorityPicture = 87;
constexpr int kPriorityTitlePicture = 104;
constexpr int kCompletedTitlePicture = 105;

} // namespace

// The height is fixed at creation from the bold font's metrics plus 6 pixels, so a later font
// change does not resize the bar. The label belongs to `parent` when one is given.
QLabel *NewListHeader(const QString &text, const char *objectName, QWidget *parent)
{
    auto *header = new QLabel(text, parent);
    header->setObjectName(QLatin1String(objectName));
    QFont f = header->font();
    f.setBold(true);
    header->setFont(f);
    header->setFrameStyle(QFrame::Panel | QFrame::Raised);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Mid);
    header->setForegroundRole(QPalette::BrightText);
    header->setContentsMargins(4, 0, 4, 0);
    header->setFixedHeight(QFontMetrics(f).height() + 6);
    return header;
}

TTaskLook TaskLookOf(TZvDataSet &tasks, int row, const QHash<int, int> &categoryColors)
{
    TTaskLook look;
    look.background = Qt::white;
    if (!tasks.Active() || tasks.IsEmpty())
        return look;
    const auto value = [&tasks, row](const char *name) {
        return tasks.ValueAt(row, tasks.FieldByName(QLatin1String(name)).Index());
    };
    const QVariant category = value("cal_category_id");
    if (!IsNullValue(category)) {
        // A category missing from the map leaves the background white, the same as a task without
        // one.
        const auto it = categoryColors.constFind(category.toInt());
        if (it != categoryColors.constEnd())
            look.background = StoredColor(*it);
    }
    const bool completed = !IsNullValue(value("completed_on"));
    look.struckOut = completed;
    const QVariant end = value("end_date");
    // The limit is today at midnight: an end of yesterday 23:59 is bold, an end of today 00:00 is
    // not. A completed task stays unbold however late it was.
    look.bold = !completed && !IsNullValue(end) && end.toDateTime() < QDateTime(zv::today(), QTime(0, 0));
    return look;
}

int TaskTitlePicture(const TZvField &field)
{
    const QString name = field.FieldName().toLower();
    return name == QLatin1String("icon_index")  ? kIconTitlePicture
           : name == QLatin1String("priority")  ? kPriorityTitlePicture
           : name == QLatin1String("completed") ? kCompletedTitlePicture
                                                : -1;
}

bool TaskCellOwnDrawn(const TZvField &field)
{
    const QString &name = field.FieldName();
    return name.compare(QLatin1String("completed"), Qt::CaseInsensitive) != 0 &&
           name.compare(QLatin1String("checked"), Qt::CaseInsensitive) != 0;
}

void DrawTaskCell(QPainter &painter, const QRect &rect, TZvDataSet &tasks, TZvField &field, int row,
                  bool selected, const QHash<int, int> &categoryColors, const TZvImageList &calendarImages,
                  const TZvImageList &menuImages, const QWidget &list)
{
    if (!tasks.Active() || tasks.IsEmpty())
        return;
    const QString name = field.FieldName().toLower();
    // Selection shows in the picture columns through this colour; the text columns below fill with
    // the task's own look and do not consult `selected`.
    const QColor clear = list.palette().color(selected ? QPalette::Highlight : QPalette::Base);
    if (name == QLatin1String("icon_index")) {
        painter.fillRect(rect, clear);
        const QVariant v = tasks.ValueAt(row, field.Index());
        if (!IsNullValue(v))
            calendarImages.Draw(painter, rect.left() + 1, rect.top() + 1, v.toInt());
        return;
    }
    if (name == QLatin1String("priority")) {
        painter.fillRect(rect, clear);
        // A null priority converts to 0, so like 2 it gets the cleared background and no picture.
        const int priority = tasks.ValueAt(row, field.Index()).toInt();
        if (priority == 1)
            menuImages.Draw(painter, rect.left() + 1, rect.top() + 1, kHighPriorityPicture);
        else if (priority == 3)
            menuImages.Draw(painter, rect.left() + 1, rect.top() + 1, kLowPriorityPicture);
        return;
    }
    if (!TaskCellOwnDrawn(field))
        return;
    const TTaskLook look = TaskLookOf(tasks, row, categoryColors);
    // The outer two pixels are left as the caller had them, so its own background stays visible as
    // a frame round the look's colour.
    painter.fillRect(rect.adjusted(2, 2, -2, -2), look.background);
    QFont f = list.font();
    f.setStrikeOut(look.struckOut);
    f.setBold(look.bold);
    painter.setFont(f);
    painter.setPen(Qt::black);
    const QString text = tasks.DisplayTextAt(row, field.Index());
    const QRect inner = rect.adjusted(2, 0, -2, 0);
    const bool number = field.DataType() == TZvFieldKind::Integer ||
                        field.DataType() == TZvFieldKind::SmallInt || field.DataType() == TZvFieldKind::Float;
    // Eliding measures with the painter's metrics after setFont, so bold text is cut at its real
    // width.
    painter.drawText(inner, Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
}
