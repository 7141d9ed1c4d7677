/*
 * Shows one month as a grid of six weeks with week numbers, and lets the user pick a day or a run
 * of days. Mouse, keys and SetSelection all change the selection through setRange, which orders
 * and limits it, while ShowMonth alone turns the page after construction. Painting and hit testing
 * share gridRect and FirstCellDate, so a cell is drawn where a click finds it. User picks end in
 * SelChange; SetSelection does not emit it, though it may emit MonthShown.
 */
#include "calendar/ui/month_calendar.h"

#include "platform/core/clock.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

const char *const kMonths[12] = {"Styczeń", "Luty",     "Marzec",   "Kwiecień",    "Maj",      "Czerwiec",
                                 "Lipiec",  "Sierpień", "Wrzesień", "Październik", "Listopad", "Grudzień"};
// Monday comes first to match Qt::DayOfWeek, whose values run from 1 for Monday to 7 for Sunday.
const char *const kDays[7] = {"Pn", "Wt", "Śr", "Cz", "Pt", "So", "Nd"};

// A month can start up to 6 days into its first week, and 6 + 31 = 37 days need a sixth row.
// Keeping six for every month also keeps the height constant.
constexpr int kWeeks = 6;

} // namespace

TZvMonthCalendar::TZvMonthCalendar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MonthCalendar"));
    setFocusPolicy(Qt::StrongFocus);
    // This attribute tells Qt not to clear the background, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QDate today = zv::today();
    // FShown is kept on the first of its month; ShowMonth's comparison and FirstCellDate rely on
    // that.
    FShown = QDate(today.year(), today.month(), 1);
    FFirst = FLast = FAnchor = today;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString TZvMonthCalendar::MonthName(int month)
{
    return month >= 1 && month <= 12 ? QString::fromUtf8(kMonths[month - 1]) : QString();
}

QString TZvMonthCalendar::DayName(Qt::DayOfWeek day) { return QString::fromUtf8(kDays[int(day) - 1]); }

void TZvMonthCalendar::SetMultiSelect(bool on, int maxDays)
{
    FMulti = on;
    FMaxDays = std::max(1, maxDays);
    // Applies the new limits to the current selection: a run that is now too long is cut from its
    // end, and turning multi-selection off keeps just its first day.
    setRange(FFirst, FMulti ? FLast : FFirst);
}

void TZvMonthCalendar::SetSelection(const QDate &first, const QDate &last)
{
    if (!first.isValid())
        return;
    FAnchor = first;
    // In single mode `last` is ignored, as is an invalid one in multi mode. The anchor is `first`,
    // so a later Shift+click extends from there.
    setRange(first, last.isValid() && FMulti ? last : first);
    ShowMonth(FFirst);
}

void TZvMonthCalendar::SetBoldDays(const QList<QDate> &days)
{
    FBold = QSet<QDate>(days.cbegin(), days.cend());
    update();
}

void TZvMonthCalendar::ShowMonth(const QDate &anyDay)
{
    if (!anyDay.isValid())
        return;
    const QDate shown(anyDay.year(), anyDay.month(), 1);
    // Stopping here for the month already shown means MonthShown reports real changes, and a
    // handler that passes the same month back does not loop.
    if (shown == FShown)
        return;
    FShown = shown;
    update();
    emit MonthShown(FShown);
}

void TZvMonthCalendar::SetFirstDayOfWeek(Qt::DayOfWeek day)
{
    FWeekStart = day;
    update();
}

// Takes the ends in either order. With FMaxDays 7 and the anchor on the 10th, an end on the 20th
// gives 10 to 16, and an end on the 1st gives 4 to 10. The anchor thus stays in the range in multi
// mode.
void TZvMonthCalendar::setRange(const QDate &anchor, const QDate &end)
{
    QDate first = std::min(anchor, end), last = std::max(anchor, end);
    if (!FMulti) {
        first = last = end;
    } else if (first.daysTo(last) >= FMaxDays) {
        // The range stops at the longest run, counted from where it began.
        if (end >= anchor)
            last = anchor.addDays(FMaxDays - 1);
        else
            first = anchor.addDays(-(FMaxDays - 1));
    }
    FFirst = first;
    FLast = last;
    update();
}

// The selection and the month are both updated before SelChange goes out, so its receivers see the
// final state.
void TZvMonthCalendar::pickSingle(const QDate &day)
{
    FAnchor = day;
    setRange(day, day);
    ShowMonth(day);
    emit SelChange(FFirst);
}

// ---- geometry ----

int TZvMonthCalendar::cellWidth() const { return fontMetrics().horizontalAdvance(QStringLiteral("00")) + 12; }

int TZvMonthCalendar::cellHeight() const { return fontMetrics().height() + 6; }

int TZvMonthCalendar::titleHeight() const { return fontMetrics().height() + 10; }

QSize TZvMonthCalendar::sizeHint() const
{
    // The extra row holds the day names, and the extra column the week numbers.
    return {8 * cellWidth() + 4, titleHeight() + (kWeeks + 1) * cellHeight() + 4};
}

QRect TZvMonthCalendar::gridRect() const
{
    // Eight columns (week number and the days) centred in the width.
    const int w = 8 * cellWidth();
    // When the widget is narrower than the grid, the left edge is held at 0 and the right side is
    // cut off.
    const int left = std::max(0, (width() - w) / 2);
    return {left, titleHeight() + cellHeight(), w, kWeeks * cellHeight()};
}

QRect TZvMonthCalendar::PrevRect() const { return {2, 2, titleHeight() - 4, titleHeight() - 4}; }

QRect TZvMonthCalendar::NextRect() const
{
    return {width() - titleHeight() + 2, 2, titleHeight() - 4, titleHeight() - 4};
}

QDate TZvMonthCalendar::FirstCellDate() const
{
    // Adding 7 keeps the remainder from going negative. For a month starting on Wednesday (3), a
    // Monday start gives (3 - 1 + 7) % 7 = 2 days back, and a Sunday start (3 - 7 + 7) % 7 = 3.
    const int back = (FShown.dayOfWeek() - int(FWeekStart) + 7) % 7;
    return FShown.addDays(-back);
}

QRect TZvMonthCalendar::DayRect(const QDate &day) const
{
    const qint64 n = FirstCellDate().daysTo(day);
    if (n < 0 || n >= 7 * kWeeks)
        return {};
    const QRect g = gridRect();
    // The + 1 skips the week-number column: n = 9 lands in column 3 of the second row.
    return {g.left() + int(n % 7 + 1) * cellWidth(), g.top() + int(n / 7) * cellHeight(), cellWidth(),
            cellHeight()};
}

QDate TZvMonthCalendar::DateAt(const QPoint &point) const
{
    const QRect g = gridRect();
    if (!g.contains(point))
        return {};
    // The week-number column comes out as -1 here and is rejected below, so clicking it picks
    // nothing.
    const int col = (point.x() - g.left()) / cellWidth() - 1;
    const int row = (point.y() - g.top()) / cellHeight();
    if (col < 0 || col > 6 || row < 0 || row >= kWeeks)
        return {};
    return FirstCellDate().addDays(row * 7 + col);
}

// ---- painting ----

void TZvMonthCalendar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Base));

    // Title: month and year between the arrows.
    const QRect title(0, 0, width(), titleHeight());
    p.fillRect(title, pal.color(QPalette::Button));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(pal.color(QPalette::ButtonText));
    p.drawText(title, Qt::AlignCenter,
               MonthName(FShown.month()) + QLatin1Char(' ') + QString::number(FShown.year()));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(pal.color(QPalette::ButtonText));
    p.setPen(Qt::NoPen);
    for (const QRect &r : {PrevRect(), NextRect()}) {
        const QPointF c = QRectF(r).center();
        const qreal s = r.height() / 4.0;
        const qreal dir = r == PrevRect() ? -1 : 1;
        const QPointF arrow[] = {
            {c.x() + dir * s, c.y()}, {c.x() - dir * s, c.y() - s}, {c.x() - dir * s, c.y() + s}};
        p.drawPolygon(arrow, 3);
    }
    p.setRenderHint(QPainter::Antialiasing, false);

    const QRect g = gridRect();
    const int cw = cellWidth(), ch = cellHeight();
    // Day names.
    p.setFont(font());
    p.setPen(pal.color(QPalette::Text));
    for (int c = 0; c < 7; ++c) {
        // Wraps within 1 to 7: with a Sunday start, c = 0 gives 6 % 7 + 1 = 7, and c = 1 gives 7 %
        // 7 + 1 = 1, Monday.
        const auto day = Qt::DayOfWeek((int(FWeekStart) - 1 + c) % 7 + 1);
        p.drawText(QRect(g.left() + (c + 1) * cw, g.top() - ch, cw, ch), Qt::AlignCenter, DayName(day));
    }
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(g.left() + cw, g.top() - 1, g.right(), g.top() - 1);
    p.drawLine(g.left() + cw - 1, g.top(), g.left() + cw - 1, g.bottom());

    const QDate today = zv::today();
    const QDate start = FirstCellDate();
    QFont small = font();
    // A font sized in pixels reports a point size of -1, which the lower bound turns into 6.
    small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.85));
    for (int row = 0; row < kWeeks; ++row) {
        // The ISO week of the row is the week of its Thursday.
        QDate thursday;
        // Seven consecutive days hold exactly one Thursday, so the date is found whatever
        // FWeekStart is.
        for (int c = 0; c < 7; ++c)
            if (start.addDays(row * 7 + c).dayOfWeek() == Qt::Thursday)
                thursday = start.addDays(row * 7 + c);
        p.setFont(small);
        p.setPen(pal.color(QPalette::PlaceholderText));
        p.drawText(QRect(g.left(), g.top() + row * ch, cw - 3, ch), Qt::AlignCenter,
                   QString::number(thursday.weekNumber()));
        for (int c = 0; c < 7; ++c) {
            const QDate day = start.addDays(row * 7 + c);
            const QRect cell = DayRect(day);
            const bool selected = day >= FFirst && day <= FLast;
            if (selected)
                p.fillRect(cell, pal.color(QPalette::Highlight));
            QFont f = font();
            f.setBold(FBold.contains(day));
            p.setFont(f);
            QColor text = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
            if (!selected && day.month() != FShown.month())
                text = pal.color(QPalette::PlaceholderText);
            p.setPen(text);
            p.drawText(cell, Qt::AlignCenter, QString::number(day.day()));
            if (day == today) {
                p.setPen(QPen(QColor(0xC0, 0, 0), 1));
                p.setBrush(Qt::NoBrush);
                // A one-pixel outline reaches a pixel past the rectangle's width and height, so -2
                // on the right and bottom matches the inset of 1 on the left and top.
                p.drawRect(cell.adjusted(1, 1, -2, -2));
            }
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// ---- mouse and keys ----

void TZvMonthCalendar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // The arrows turn the page without touching the selection. FPressed stays unset, so releasing
    // the button there emits no SelChange.
    if (PrevRect().contains(pos)) {
        ShowMonth(FShown.addMonths(-1));
        return;
    }
    if (NextRect().contains(pos)) {
        ShowMonth(FShown.addMonths(1));
        return;
    }
    const QDate day = DateAt(pos);
    if (!day.isValid())
        return;
    FPressed = true;
    if (FMulti && (event->modifiers() & Qt::ShiftModifier)) {
        setRange(FAnchor, day);
    } else {
        FAnchor = day;
        setRange(day, day);
    }
}

void TZvMonthCalendar::mouseMoveEvent(QMouseEvent *event)
{
    if (!FPressed || !FMulti)
        return;
    // Outside the day cells the date is invalid and the range keeps its last value, so a drag may
    // leave the grid and come back.
    const QDate day = DateAt(event->position().toPoint());
    if (day.isValid())
        setRange(FAnchor, day);
}

// The month turns here and not on the press, because moving the cells under a held button would
// make the next mouse move pick other dates. A run of several days leaves the shown month as it
// is.
void TZvMonthCalendar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !FPressed)
        return;
    FPressed = false;
    // A day of the month before or after brings its month.
    if (FFirst == FLast)
        ShowMonth(FFirst);
    emit SelChange(FFirst);
}

// Steps count from FFirst, so a key press on a run of days collapses it to one day next to its
// beginning. Page keys go through addMonths, which falls back to the month's last day: 31 March
// becomes 30 April.
void TZvMonthCalendar::keyPressEvent(QKeyEvent *event)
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
    case Qt::Key_PageUp:
        pickSingle(FFirst.addMonths(-1));
        return;
    case Qt::Key_PageDown:
        pickSingle(FFirst.addMonths(1));
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    pickSingle(FFirst.addDays(step));
}

void TZvMonthCalendar::wheelEvent(QWheelEvent *event)
{
    // Turning the wheel up goes to earlier months: a delta of 240 gives 2 notches and moves two
    // months back. The selection stays put.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0)
        ShowMonth(FShown.addMonths(-notches));
    event->accept();
}
