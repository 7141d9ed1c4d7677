/*
 * Shows one month as whole weeks and turns mouse and key input into a selected day and a selected
 * event. Cell positions are computed on demand from the display date, the first weekday and the
 * widget's size. The event lines are built by ensureLayout, which loads the shown days through the
 * manager and keeps the result until the date, first weekday, manager, font, size or events
 * change. The lines point into the manager's cache, so their readers call ensureLayout first,
 * while the selection keeps only an id and looks the event up when asked.
 */
#include "calendar/ui/month_view.h"

#include "calendar/ui/schedule_manager.h"

#include <QHash>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Monday comes first, so the index is the Qt::DayOfWeek value less one.
const char *const kDayNames[7] = {"poniedziałek", "wtorek", "środa",    "czwartek",
                                  "piątek",       "sobota", "niedziela"};
const QColor kGrid(170, 170, 160);
const QColor kOffDay(244, 244, 240);
// The low alpha lets the title strip and the off-day shade show through a selected cell.
const QColor kSelectedDay(51, 153, 255, 60);

} // namespace

TMonthView::TMonthView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MonthsView"));
    setFocusPolicy(Qt::StrongFocus);
    FDisplay = QDate::currentDate();
    ExtraDayTitleColor = palette().color(QPalette::Button);
}

// The view does not own the manager. A null one is allowed: the next layout drops the lines and
// stops, which leaves an empty grid.
void TMonthView::SetManager(TScheduleManager *manager)
{
    // Without this the former manager would keep marking the layout stale, and setting the same
    // manager twice would connect it twice.
    if (FManager)
        disconnect(FManager, nullptr, this, nullptr);
    FManager = manager;
    if (FManager)
        connect(FManager, &TScheduleManager::Changed, this, [this] {
            FLayoutDirty = true;
            update();
        });
    FLayoutDirty = true;
    update();
}

void TMonthView::SetDisplayDate(const QDate &date)
{
    if (date == FDisplay)
        return;
    FDisplay = date;
    FLayoutDirty = true;
    update();
}

// Takes 1 (Monday) to 7 (Sunday) and ignores other values, since FirstShown and the column names
// calculate with it.
void TMonthView::SetFirstWeekday(int day)
{
    if (day < 1 || day > 7 || day == FFirstWeekday)
        return;
    FFirstWeekday = day;
    FLayoutDirty = true;
    update();
}

void TMonthView::SetOffDays(quint32 bits)
{
    // Off days only tint cells, so a repaint is enough and the lines stay. The default 0x41 has
    // bits 0 and 6 set: Sunday and Saturday.
    FOffDays = bits;
    update();
}

// Steps back from the 1st to the nearest first weekday. If the 1st is a Wednesday (3) and weeks
// start on Monday (1), (3 - 1 + 7) % 7 gives 2 days back; the added 7 keeps the remainder from
// going negative when weeks start on Sunday (7).
QDate TMonthView::FirstShown() const
{
    const QDate first(FDisplay.year(), FDisplay.month(), 1);
    return first.addDays(-((first.dayOfWeek() - FFirstWeekday + 7) % 7));
}

// Rounds the leading days plus the month's days up to whole weeks: 2 + 31 = 33 days make 39 / 7 =
// 5 rows, 6 + 31 = 37 make 6, and a February of 28 days with no leading days makes 4.
int TMonthView::WeekCount() const
{
    const QDate first(FDisplay.year(), FDisplay.month(), 1);
    const qint64 days = FirstShown().daysTo(first) + FDisplay.daysInMonth();
    return int((days + 6) / 7);
}

// An invalid date means no selected day. The signal goes out even when the date is the same, and
// the selected event is left as it was.
void TMonthView::SetSelectedDate(const QDate &date)
{
    FSelected = date;
    update();
    emit SelectionChanged();
}

// Looked up anew on each call, because a flush of the manager frees its events. Null when nothing
// is selected or the id is no longer cached.
TScheduleEvent *TMonthView::SelectedEvent() const
{
    return FHasEvent && FManager ? FManager->Find(FEventId) : nullptr;
}

void TMonthView::SelectEvent(qint64 id)
{
    FHasEvent = true;
    FEventId = id;
    update();
    emit SelectionChanged();
}

void TMonthView::ClearEventSelection()
{
    if (!FHasEvent)
        return;
    FHasEvent = false;
    update();
    emit SelectionChanged();
}

// Splits the milliseconds since midnight: 34200000 gives 34200000 / 3600000 = 9 and 34200000 /
// 60000 % 60 = 30, shown as "09:30". An event that lasts all day shows no time.
QString TMonthView::LineText(const TScheduleEvent &e)
{
    if (e.DayLong)
        return e.Description;
    return QStringLiteral("%1:%2 %3")
        .arg(e.StartMs / 3600000, 2, 10, QLatin1Char('0'))
        .arg(e.StartMs / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(e.Description);
}

int TMonthView::headerHeight() const { return fontMetrics().height() + 8; }

// Each edge is calculated from the whole width or height, so neighbours share it and rounding
// leaves no gap: at width 100 the columns start at 0, 14, 28 and the last ends at 100. A day
// outside the grid gives a null rectangle.
QRect TMonthView::DayRect(const QDate &date) const
{
    const qint64 i = FirstShown().daysTo(date);
    const int weeks = WeekCount();
    if (i < 0 || i >= weeks * 7)
        return {};
    const int top = headerHeight();
    const int col = int(i % 7), row = int(i / 7);
    const int x1 = col * width() / 7, x2 = (col + 1) * width() / 7;
    const int y1 = top + row * (height() - top) / weeks, y2 = top + (row + 1) * (height() - top) / weeks;
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

QDate TMonthView::dateAt(const QPoint &pos) const
{
    const int top = headerHeight();
    if (pos.y() < top || width() <= 0)
        return {};
    const int weeks = WeekCount();
    // The clamps keep a point beyond the side or bottom edge, as during a drag, in the outermost
    // cell; the divisor of at least 1 covers a widget no taller than its header.
    const int col = std::clamp(pos.x() * 7 / width(), 0, 6);
    const int row = std::clamp((pos.y() - top) * weeks / std::max(1, height() - top), 0, weeks - 1);
    return FirstShown().addDays(row * 7 + col);
}

// Rebuilds the lines when they are stale or the widget has another size. One pass counts the
// events per day, the next places lines, and the last notes the days that have more events than
// lines.
void TMonthView::ensureLayout()
{
    if (!FLayoutDirty && FLayoutSize == size())
        return;
    FLayoutDirty = false;
    FLayoutSize = size();
    FEvents.clear();
    FLines.clear();
    FOverflow.clear();
    if (!FManager)
        return;
    const QDate first = FirstShown(), last = LastShown();
    const QFontMetrics fm(font());
    const int lineHeight = fm.height() + 2;
    // The room below the title strip in whole lines. With a line height of 16, a cell 100 pixels
    // high gives (99 - 16 - 2) / 16 = 5 lines.
    const auto linesIn = [lineHeight](const QRect &cell) {
        return std::max(0, cell.bottom() - cell.top() - lineHeight - 2) / lineHeight;
    };
    // A crowded day shows the lines its cell holds: one event more than the
    // tallest cell holds is enough to mark the rest as left out.
    int fit = 0;
    // Row heights can differ by a pixel through rounding, but cells in one row are equally high,
    // so one cell per week is measured.
    for (int week = 0; week < WeekCount(); ++week)
        fit = std::max(fit, linesIn(DayRect(first.addDays(week * 7))));
    // The sum is at least 1, so it is never the 0 that asks the manager for every event.
    FManager->EnsureLoaded(first, last, fit + 1);
    // Loading emits Changed, whose handler marks the layout stale again. Unless that is undone
    // here, the next call would build everything a second time.
    FLayoutDirty = false;
    FManager->EventsBetween(first, last, FEvents);
    // Lines per day, in start order; a day lists the events that start on it.
    std::vector<int> used(size_t(WeekCount() * 7), 0);
    // Counts also the events that get no line; the overflow marks and the shortened last line
    // depend on it.
    std::vector<int> count(used.size(), 0);
    for (const TScheduleEvent *e : FEvents)
        if (const qint64 i = first.daysTo(e->StartDate); i >= 0 && i < qint64(count.size()))
            ++count[size_t(i)];
    // A series repeats its line on every day: each text is elided and
    // shaped once per width.
    QHash<std::pair<QString, int>, QStaticText> shaped;
    const auto shape = [&](const TScheduleEvent &e, int width) {
        const std::pair<QString, int> key(LineText(e), width);
        auto known = shaped.constFind(key);
        if (known == shaped.cend()) {
            QStaticText t(fm.elidedText(key.first, Qt::ElideRight, key.second));
            // Otherwise QStaticText guesses the format, and a subject that looks like markup would
            // be drawn as rich text.
            t.setTextFormat(Qt::PlainText);
            t.prepare(QTransform(), font());
            known = shaped.insert(key, t);
        }
        return *known;
    };
    for (const TScheduleEvent *e : FEvents) {
        const qint64 i = first.daysTo(e->StartDate);
        if (i < 0 || i >= qint64(used.size()))
            continue;
        const QRect cell = DayRect(e->StartDate);
        const int fits = linesIn(cell);
        // A full day takes no more lines: the rest of its events are only counted.
        if (used[size_t(i)] >= fits)
            continue;
        const int y = cell.top() + lineHeight + 2 + used[size_t(i)]++ * lineHeight;
        Line &l = FLines.emplace_back();
        l.Event = e;
        l.Rect = QRect(cell.left() + 2, y, cell.width() - 4, lineHeight);
        QRect text = l.Rect.adjusted(2, 0, -2, 0);
        // The picture is left out where it would take half of the line or more.
        if (const QPixmap image = FManager->EventImage(*e);
            !image.isNull() && text.width() > 2 * image.width()) {
            // A picture larger than the text height is drawn into a square of that height, a
            // smaller one at its own size.
            const QSize size = image.size().boundedTo(QSize(text.height(), text.height()));
            l.Image = image;
            l.ImageRect = QRect(QPoint(text.left(), text.top() + (text.height() - size.height()) / 2), size);
            text.setLeft(text.left() + size.width() + 2);
        }
        int width = text.width();
        // A full day's mark sits in the cell's corner: a line it would cover
        // stops short of it, or the mark reads as that line's own dots.
        if (count[size_t(i)] > fits && y + lineHeight > cell.bottom() - fm.height())
            if (const QRect mark = markRect(cell); l.Rect.intersects(mark))
                width = std::max(0, mark.left() - 4 - text.left());
        l.Text = shape(*e, width);
        l.TextPos = QPoint(text.left(), text.top() + (text.height() - fm.height()) / 2);
    }
    for (size_t i = 0; i < count.size(); ++i)
        if (count[i] > linesIn(DayRect(first.addDays(qint64(i)))))
            FOverflow.push_back(int(i));
}

QRect TMonthView::markRect(const QRect &cell) const
{
    const QFontMetrics fm(font());
    const int width = fm.horizontalAdvance(QStringLiteral("…"));
    return QRect(cell.right() - 3 - width, cell.bottom() - fm.height(), width, fm.height());
}

// Gives a null rectangle when the event has no line, for instance on a crowded day.
QRect TMonthView::LineRect(qint64 id)
{
    ensureLayout();
    for (const Line &l : FLines)
        if (l.Event->Id == id)
            return l.Rect;
    return {};
}

QString TMonthView::ShownText(qint64 id)
{
    ensureLayout();
    for (const Line &l : FLines)
        if (l.Event->Id == id)
            return l.Text.text();
    return {};
}

// The pointer is good only until the next layout, which refills FLines.
const TMonthView::Line *TMonthView::lineAt(const QPoint &pos)
{
    ensureLayout();
    for (const Line &l : FLines)
        if (l.Rect.contains(pos))
            return &l;
    return nullptr;
}

void TMonthView::paintEvent(QPaintEvent *)
{
    ensureLayout();
    QPainter p(this);
    const QColor face = palette().color(QPalette::Button);
    const int top = headerHeight();
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.fillRect(QRect(0, 0, width(), top), face);
    p.setPen(palette().color(QPalette::ButtonText));
    for (int col = 0; col < 7; ++col) {
        const int x1 = col * width() / 7, x2 = (col + 1) * width() / 7;
        // With weeks from Sunday (7), column 0 gives 6, the last name, and column 1 wraps round to
        // 0, Monday.
        const int day = (FFirstWeekday - 1 + col) % 7; // 0 Monday
        QString name = QString::fromUtf8(kDayNames[day]);
        // A narrow grid names the days short ("pon.").
        if (fontMetrics().horizontalAdvance(name) > x2 - x1 - 4)
            name = QLocale(QLocale::Polish).dayName(day + 1, QLocale::ShortFormat);
        p.drawText(QRect(x1, 0, x2 - x1, top), Qt::AlignCenter, name);
    }
    const QDate first = FirstShown();
    const int days = WeekCount() * 7;
    const QDate today = QDate::currentDate();
    const int lineHeight = fontMetrics().height() + 2;
    for (int i = 0; i < days; ++i) {
        const QDate d = first.addDays(i);
        const QRect cell = DayRect(d);
        const bool extra = d.month() != FDisplay.month();
        // Qt numbers Sunday 7, and the remainder moves it to bit 0, while Monday to Saturday keep
        // bits 1 to 6.
        if (FOffDays & (1u << (d.dayOfWeek() % 7)))
            p.fillRect(cell, kOffDay);
        const QRect title(cell.left(), cell.top(), cell.width(), lineHeight + 2);
        p.fillRect(title, extra ? ExtraDayTitleColor : QColor(232, 236, 244));
        if (d == FSelected)
            p.fillRect(cell, kSelectedDay);
        QFont f = font();
        f.setBold(d == today);
        p.setFont(f);
        p.setPen(extra ? QColor(110, 110, 110) : palette().color(QPalette::Text));
        // The month's name marks where a month begins, and in the first cell which month the grid
        // starts in.
        const QString number = d.day() == 1 || i == 0
                                   ? QLocale(QLocale::Polish).toString(d, QStringLiteral("d MMM"))
                                   : QString::number(d.day());
        p.drawText(title.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, number);
        p.setFont(font());
        // The cell's one-pixel frame as four strips: a stroked rectangle
        // costs the raster engine several times more for the same pixels.
        p.fillRect(QRect(cell.left(), cell.top(), cell.width(), 1), kGrid);
        p.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), kGrid);
        p.fillRect(QRect(cell.left(), cell.top(), 1, cell.height()), kGrid);
        p.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), kGrid);
    }
    for (const Line &l : FLines) {
        const bool selected = FHasEvent && l.Event->Id == FEventId;
        if (l.Event->Color.isValid())
            p.fillRect(l.Rect, l.Event->Color);
        // Painted after the event's own colour, so the highlight covers it.
        if (selected) {
            p.fillRect(l.Rect, palette().color(QPalette::Highlight));
            p.setPen(palette().color(QPalette::HighlightedText));
        } else {
            p.setPen(palette().color(QPalette::Text));
        }
        if (!l.Image.isNull())
            p.drawPixmap(l.ImageRect, l.Image);
        p.drawStaticText(l.TextPos, l.Text);
    }
    // Days with more lines than room: a mark in the corner.
    p.setPen(palette().color(QPalette::Text));
    for (int i : FOverflow) {
        p.drawText(markRect(DayRect(first.addDays(i))), Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("…"));
    }
}

// A press on a line selects the line and its day, one elsewhere in a cell drops the event. Both
// fields are set before the single signal, so listeners never see a new day with the old event. A
// press on the header only takes the focus.
void TMonthView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    const QDate date = dateAt(pos);
    if (!date.isValid())
        return;
    FSelected = date;
    if (const Line *line = lineAt(pos)) {
        FHasEvent = true;
        FEventId = line->Event->Id;
    } else {
        FHasEvent = false;
    }
    update();
    emit SelectionChanged();
}

// Qt delivers an ordinary press before the double click, so the day and the event are already
// selected when these signals go out.
void TMonthView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (lineAt(event->position().toPoint()))
        emit LineDoubleClicked();
    else
        emit DoubleClicked();
}

void TMonthView::keyPressEvent(QKeyEvent *event)
{
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        step = -1;
        break;
    case Qt::Key_Right:
        step = 1;
        break;
    case Qt::Key_Up:
        step = -7;
        break;
    case Qt::Key_Down:
        step = 7;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // With no day selected the arrows start from the display date. A step that would leave the
    // shown weeks is dropped; the keys do not turn the month.
    const QDate d = (FSelected.isValid() ? FSelected : FDisplay).addDays(step);
    if (d < FirstShown() || d > LastShown())
        return;
    // Cleared first, because SetSelectedDate emits the signal and listeners then read the event as
    // well.
    FHasEvent = false;
    SetSelectedDate(d);
}

void TMonthView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The lines' texts were shaped and elided in the old font.
    if (event->type() == QEvent::FontChange) {
        FLayoutDirty = true;
        update();
    }
}

void TMonthView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    emit Entered();
}
