/*
 * Shows the manager's events on a scrolling grid of day columns and time rows, and lets the user
 * select cells, drag or resize events and type new ones. Changes only mark the layout dirty;
 * ensureLayout later loads the period and cuts its events into pieces, which painting and hit
 * testing share. Pieces point at the manager's events, so a change to those must mark the layout
 * dirty again. The selected event is kept by id. A drag alters the event in place and posts it to
 * the manager on release.
 */
#include "calendar/ui/days_view.h"

#include "calendar/date_utils.h"
#include "calendar/ui/schedule_manager.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextOption>

#include <algorithm>

namespace {

constexpr qint64 kMinuteMs = 60000LL;
const QColor kOffHours(244, 244, 240);
const QColor kGridLine(214, 214, 206);
const QColor kHourLine(170, 170, 160);
const QColor kEventBorder(72, 96, 140);
const QColor kEventFill(255, 255, 255);
const QColor kCellSelection(51, 153, 255, 90);

// Day-of-week bit of a date: bit 0 Sunday .. bit 6 Saturday.
quint32 dayBit(const QDate &d) { return 1u << (d.dayOfWeek() % 7); }

} // namespace

TDaysView::TDaysView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("DaysView"));
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without tracking, mouseMoveEvent would come only with a button down and the resize cursor
    // would not show on hovering.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    FStartDate = QDate::currentDate();
    updateMetrics();
}

TDaysView::~TDaysView() = default;

void TDaysView::SetManager(TScheduleManager *manager)
{
    // Drops the old manager's connections to this view, or its changes would go on marking the
    // layout dirty.
    if (FManager)
        disconnect(FManager, nullptr, this, nullptr);
    FManager = manager;
    if (FManager)
        connect(FManager, &TScheduleManager::Changed, this, &TDaysView::changed);
    changed();
}

// Does no layout work itself: several changes in a row cost one rebuild, done by the next paint or
// hit test through ensureLayout.
void TDaysView::changed()
{
    FLayoutDirty = true;
    viewport()->update();
}

void TDaysView::SetStartDate(const QDate &date)
{
    if (date == FStartDate)
        return;
    // Called while the old date still stands, so the handler sees the period that is being left.
    // Setting the same date again does not call it.
    if (OnDateChanging)
        OnDateChanging();
    FStartDate = date;
    changed();
}

void TDaysView::SetNumberOfDays(int days)
{
    // At least one day, because CellRect and cellAt divide by or clamp to FDays.
    days = std::clamp(days, 1, 31);
    if (days == FDays)
        return;
    if (OnDateChanging)
        OnDateChanging();
    FDays = days;
    // Selected columns beyond the new end move to the last one: going from 7 days to 5, columns 5
    // to 6 become 4 to 4.
    FSelCol1 = std::min(FSelCol1, days - 1);
    FSelCol2 = std::min(FSelCol2, days - 1);
    changed();
}

void TDaysView::SetGranularity(int minutes)
{
    // Other values are ignored. These three divide the hour evenly, which the hour lines and
    // labels in PaintOn count on.
    if (minutes != 15 && minutes != 30 && minutes != 60)
        return;
    if (minutes == FGranularity)
        return;
    // The selection keeps its time.
    const int first = SelFirstRow() * FGranularity, last = (SelLastRow() + 1) * FGranularity - 1;
    // The minutes above had to be worked out with the old granularity. Rows 18 to 19 at 30 minutes
    // are minutes 540 to 599, which gives row 9 at 60 minutes and rows 36 to 39 at 15. The last
    // minute is inclusive, so the selection does not spill into the next row.
    FGranularity = minutes;
    FSelRow1 = first / minutes;
    FSelRow2 = last / minutes;
    updateScrollRange();
    changed();
}

void TDaysView::SetWorkingHours(const QTime &begin, const QTime &end)
{
    FWorkBegin = begin;
    FWorkEnd = end;
    viewport()->update();
}

void TDaysView::SetWeekendDays(quint32 bits)
{
    FWeekend = bits;
    viewport()->update();
}

void TDaysView::ScrollToTime(const QTime &time)
{
    // The bar's maximum is read below and must fit the present rows and height.
    updateScrollRange();
    // Whole rows at the top: near the day's end the range stops short of
    // the wanted row, and a row cut in half hides its hour.
    QScrollBar *bar = verticalScrollBar();
    const int wanted =
        std::min((time.msecsSinceStartOfDay() / int(kMinuteMs) / FGranularity) * FRowHeight, bar->maximum());
    // With rows 20 high and a maximum of 510, a wish for 20:00 at 30 minutes (row 40, 800 pixels)
    // is cut to 510 and then to 500, so row 25 stands whole at the top.
    bar->setValue(wanted / FRowHeight * FRowHeight);
}

int TDaysView::TopRow() const { return verticalScrollBar()->value() / FRowHeight; }

// The first cell is the anchor and the second the moving end. They are stored unsorted, because
// Shift and dragging pass the anchor back and move only the other end. Cells out of range are
// pulled to the nearest edge, not refused.
void TDaysView::SelectCells(int col1, int row1, int col2, int row2)
{
    const auto c = [this](int v) { return std::clamp(v, 0, FDays - 1); };
    const auto r = [this](int v) { return std::clamp(v, 0, RowCount() - 1); };
    FSelCol1 = c(col1);
    FSelRow1 = r(row1);
    FSelCol2 = c(col2);
    FSelRow2 = r(row2);
    FSelValid = true;
    viewport()->update();
    emit SelectionChanged();
}

void TDaysView::ClearCellSelection()
{
    if (!FSelValid)
        return;
    FSelValid = false;
    viewport()->update();
    emit SelectionChanged();
}

// Moves the selection to the date's column and keeps its rows; a date outside the period changes
// nothing. Without a valid selection it only sets the place, in row 0, from which the arrow keys
// start.
void TDaysView::FocusDate(const QDate &date)
{
    const int col = int(FStartDate.daysTo(date));
    if (col < 0 || col >= FDays)
        return;
    const int row1 = FSelValid ? SelFirstRow() : 0, row2 = FSelValid ? SelLastRow() : 0;
    FSelCol1 = FSelCol2 = col;
    FSelRow1 = row1;
    FSelRow2 = row2;
    viewport()->update();
    emit SelectionChanged();
}

// Looked up by id at each call, so no pointer is kept across changes in the manager. The result
// can be null, and callers have to test it.
TScheduleEvent *TDaysView::SelectedEvent() const
{
    return FHasEvent && FManager ? FManager->Find(FEventId) : nullptr;
}

// The selected cells stay as they are underneath. FHasEvent is what keeps a typed character from
// opening the editor in them.
void TDaysView::SelectEvent(qint64 id)
{
    FHasEvent = true;
    FEventId = id;
    viewport()->update();
    emit EventSelected();
    emit SelectionChanged();
}

void TDaysView::ClearEventSelection()
{
    // Comes first, because finishing an edit may add an event and select it, and that selection is
    // to be cleared too.
    FinishInlineEdit();
    if (!FHasEvent)
        return;
    FHasEvent = false;
    FEventId = 0;
    viewport()->update();
    emit SelectionChanged();
}

// Walks the events, not the pieces, so an event that crosses several days is listed once for its
// entry in FEvents.
std::vector<qint64> TDaysView::ShownEventIds()
{
    ensureLayout();
    std::vector<qint64> ids;
    ids.reserve(FEvents.size());
    for (const TScheduleEvent *e : FEvents)
        ids.push_back(e->Id);
    return ids;
}

// One lane is kept even without day-long events, so the row does not vanish. Three lanes of 20
// pixels take 3 * 20 + 4 = 64.
int TDaysView::AllDayHeight() const { return std::max(1, FAllDayLanes) * FLineHeight + 4; }

void TDaysView::updateMetrics()
{
    const QFontMetrics fm(font());
    FLineHeight = fm.height() + 4;
    // The floor of 20 also keeps the many divisions by the row height valid.
    FRowHeight = std::max(20, fm.height() + 6);
    FTitleHeight = fm.height() + 8;
    FTimeWidth = fm.horizontalAdvance(QStringLiteral("00:00")) + 18;
}

void TDaysView::updateScrollRange()
{
    // The part of the viewport left for the rows. With 48 rows of 20 and a body of 500 the range
    // is 0 to 460; when the rows fit, it is 0 to 0.
    const int body = std::max(0, viewport()->height() - bodyTop());
    const int total = RowCount() * FRowHeight;
    verticalScrollBar()->setRange(0, std::max(0, total - body));
    verticalScrollBar()->setPageStep(std::max(FRowHeight, body));
    verticalScrollBar()->setSingleStep(FRowHeight);
}

void TDaysView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The cached texts were laid out with the old font, and their keys do not name the font,
        // so they would be found again and drawn wrongly.
        FBoxTexts.clear();
        updateMetrics();
        updateScrollRange();
        changed();
    }
}

void TDaysView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

// The contents are not shifted, because the titles and the all-day row stay in place while the
// rows move; the viewport is painted anew.
void TDaysView::scrollContentsBy(int, int)
{
    // The editor is a widget at a fixed spot and would no longer cover its cells after the scroll.
    if (FEditor)
        FinishInlineEdit();
    viewport()->update();
}

// Rebuilds the pieces at once instead of at the next paint, and asks for no repaint itself.
void TDaysView::Relayout()
{
    FLayoutDirty = true;
    ensureLayout();
}

void TDaysView::ensureLayout()
{
    if (!FLayoutDirty)
        return;
    FLayoutDirty = false;
    FEvents.clear();
    FPieces.clear();
    const int oldLanes = FAllDayLanes;
    FAllDayLanes = 0;
    if (FManager && FStartDate.isValid()) {
        const QDate last = FStartDate.addDays(FDays - 1);
        // Loading can come back through changed() and mark the layout dirty again. Hence the
        // second clearing below, without which the next call would rebuild the same pieces.
        FManager->EnsureLoaded(FStartDate, last);
        FLayoutDirty = false; // the load's own notice
        FManager->EventsBetween(FStartDate, last, FEvents);
    }
    const qint64 first = FStartDate.toJulianDay();
    // Day-long events: one piece over their days, in lanes of the all-day row.
    std::vector<int> laneEnds; // last column taken per lane
    for (const TScheduleEvent *e : FEvents) {
        if (!e->DayLong)
            continue;
        qint64 endDay = e->EndDate.toJulianDay();
        // An end at midnight does not take up that day: Monday 0:00 to Wednesday 0:00 covers
        // Monday and Tuesday. An event that starts and ends on the same date keeps its one day.
        if (e->EndMs == 0 && endDay > e->StartDate.toJulianDay())
            --endDay;
        // Cut to the shown columns. In a week from Monday, an event from the Saturday before whose
        // last day is Tuesday gets max(0, -2) = 0 and min(6, 1) = 1.
        const int c1 = int(std::max<qint64>(0, e->StartDate.toJulianDay() - first));
        const int c2 = int(std::min<qint64>(FDays - 1, endDay - first));
        int lane = 0;
        // Takes the first lane whose last column lies before this event. The ends are inclusive,
        // hence >=. Events on columns 0 to 2, 1 to 1 and 3 to 4, in this order, get lanes 0, 1 and
        // 0.
        while (lane < int(laneEnds.size()) && laneEnds[size_t(lane)] >= c1)
            ++lane;
        if (lane == int(laneEnds.size()))
            laneEnds.push_back(c2);
        else
            laneEnds[size_t(lane)] = c2;
        // The lane count stays 0 here: pieceRect returns for day-long pieces before it divides by
        // it.
        FPieces.push_back({e, c1, std::max(c1, c2), 0, 0, lane, 0, true});
    }
    FAllDayLanes = int(laneEnds.size());
    // Timed events: a piece per day they cross.
    for (int col = 0; col < FDays; ++col) {
        // Lanes are shared out within one day, so placeTimed must see only the pieces added from
        // here on.
        const size_t begin = FPieces.size();
        const qint64 day = first + col;
        for (const TScheduleEvent *e : FEvents) {
            if (e->DayLong)
                continue;
            const qint64 sd = e->StartDate.toJulianDay(), ed = e->EndDate.toJulianDay();
            if (day < sd || day > ed)
                continue;
            if (day == ed && e->EndMs == 0 && ed > sd)
                continue; // ends at this day's midnight
            // On days after the first a piece starts at minute 0, and on days before the last it
            // runs to 1440: 22:00 to 02:00 gives 1320 to 1440 and then 0 to 120.
            const int from = day == sd ? int(e->StartMs / kMinuteMs) : 0;
            // The end is rounded up to a full minute, so 10:00:30 gives 601 while 10:00:00 stays
            // 600.
            int to = day == ed ? int((e->EndMs + kMinuteMs - 1) / kMinuteMs) : 1440;
            // Short events still take one row.
            to = std::min(1440, std::max(to, from + FGranularity));
            FPieces.push_back({e, col, col, from, to, 0, 1, false});
        }
        placeTimed(FPieces, begin);
    }
    // Another number of lanes changes the height of the all-day row, and with it the room left for
    // the rows.
    if (oldLanes != FAllDayLanes)
        updateScrollRange();
}

// Example: 9:00-10:00, 9:30-11:00, 10:00-10:30 and 11:00-12:00 get lanes 0, 1, 0 and 0. The first
// three form one group of two lanes; the fourth starts when the group has ended and has the full
// width. The order by start is a precondition, since a group is closed for good once a piece
// starts at or after its end.
void TDaysView::placeTimed(std::vector<Piece> &pieces, size_t begin)
{
    // Pieces come by start. Lanes are given greedily; a group of pieces that
    // overlap one another shares the widest lane count of the group.
    std::vector<int> laneEnds;
    size_t groupStart = begin;
    int groupEnd = -1;
    const auto closeGroup = [&](size_t end) {
        for (size_t i = groupStart; i < end; ++i)
            pieces[i].Lanes = int(laneEnds.size());
        laneEnds.clear();
    };
    for (size_t i = begin; i < pieces.size(); ++i) {
        Piece &p = pieces[i];
        // The second test keeps the first piece from closing a group that is still empty.
        if (p.FromMin >= groupEnd && i > groupStart) {
            closeGroup(i);
            groupStart = i;
        }
        int lane = 0;
        // Ends are exclusive here, so a piece may follow in the same lane at the very minute the
        // last one ends.
        while (lane < int(laneEnds.size()) && laneEnds[size_t(lane)] > p.FromMin)
            ++lane;
        if (lane == int(laneEnds.size()))
            laneEnds.push_back(p.ToMin);
        else
            laneEnds[size_t(lane)] = p.ToMin;
        p.Lane = lane;
        groupEnd = std::max(groupEnd, p.ToMin);
    }
    // The last group has no later piece to close it.
    closeGroup(pieces.size());
}

QRect TDaysView::CellRect(int col, int row) const
{
    const int w = viewport()->width() - FTimeWidth;
    // Both edges come from the same formula, so neighbouring columns meet without gaps. A width of
    // 100 over 7 days gives edges 0, 14, 28, 42, 57, 71, 85 and 100.
    const int x1 = FTimeWidth + col * w / FDays, x2 = FTimeWidth + (col + 1) * w / FDays;
    const int y = bodyTop() + row * FRowHeight - verticalScrollBar()->value();
    return QRect(x1, y, x2 - x1, FRowHeight);
}

// Uses the column edges of CellRect. The result is in viewport coordinates with the scrolling
// taken off, so a timed piece can lie under the titles or outside the view.
QRect TDaysView::pieceRect(const Piece &p) const
{
    const int w = viewport()->width() - FTimeWidth;
    const int x1 = FTimeWidth + p.Col * w / FDays, x2 = FTimeWidth + (p.LastCol + 1) * w / FDays;
    if (p.DayLong)
        return QRect(x1 + 2, FTitleHeight + 2 + p.Lane * FLineHeight, x2 - x1 - 4, FLineHeight - 2);
    // A margin on the right keeps the cells clickable.
    const int inner = std::max(4, x2 - x1 - 8);
    // The lanes split the inner width: with 100 pixels and two lanes, lane 0 runs from 2 to 52 and
    // lane 1 from 52 to 102, counted from the column's edge.
    const int left = x1 + 2 + p.Lane * inner / p.Lanes, right = x1 + 2 + (p.Lane + 1) * inner / p.Lanes;
    // Worked out from minutes, not rows, so events may start inside a row: 9:15 at 30 minutes and
    // 20 pixels a row is 555 * 20 / 30 = 370, the middle of row 18.
    const int top = bodyTop() + p.FromMin * FRowHeight / FGranularity - verticalScrollBar()->value();
    const int bottom = bodyTop() + p.ToMin * FRowHeight / FGranularity - verticalScrollBar()->value();
    return QRect(left, top, right - left - 1, bottom - top - 1);
}

// For an event with several pieces this is the one on the earliest shown day; an event that is not
// shown gives an empty rectangle.
QRect TDaysView::EventRect(qint64 id)
{
    const QList<QRect> rects = EventRects(id);
    return rects.isEmpty() ? QRect() : rects.first();
}

QList<QRect> TDaysView::EventRects(qint64 id)
{
    ensureLayout();
    QList<QRect> out;
    for (const Piece &p : FPieces)
        if (p.Event->Id == id)
            out << pieceRect(p);
    return out;
}

// The pointer leads into FPieces and holds only until the next layout.
const TDaysView::Piece *TDaysView::pieceAt(const QPoint &pos)
{
    ensureLayout();
    // Day-long pieces count only above the body and timed ones only inside it, because a timed
    // piece scrolled up under the titles still has its rectangle there.
    const bool inBody = pos.y() >= bodyTop();
    // Later pieces are painted on top: look from the end.
    for (auto it = FPieces.rbegin(); it != FPieces.rend(); ++it)
        if (it->DayLong != inBody && pieceRect(*it).contains(pos))
            return &*it;
    return nullptr;
}

// With `clamp` a point outside gives the nearest cell, as a drag needs it. Without it, points on
// the titles, the all-day row or the time column are refused. On false, `col` and `row` are left
// untouched.
bool TDaysView::cellAt(const QPoint &pos, int &col, int &row, bool clamp) const
{
    const int w = viewport()->width() - FTimeWidth;
    if (w <= 0)
        return false;
    if (!clamp && (pos.x() < FTimeWidth || pos.y() < bodyTop()))
        return false;
    col = std::clamp((pos.x() - FTimeWidth) * FDays / w, 0, FDays - 1);
    const int y = pos.y() - bodyTop() + verticalScrollBar()->value();
    row = std::clamp(y / FRowHeight, 0, RowCount() - 1);
    return true;
}

void TDaysView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    PaintOn(p);
}

// Draws what the viewport shows at the present scroll position, with whatever painter it is given,
// so the printout can pass one scaled to the page. The rows come first under a clip, then the
// titles and the all-day row over them.
void TDaysView::PaintOn(QPainter &p)
{
    ensureLayout();
    p.setFont(font());
    const QRect all = viewport()->rect();
    const int w = all.width() - FTimeWidth;
    const int top = bodyTop();
    const int scroll = verticalScrollBar()->value();
    const QFontMetrics fm(font());
    const QColor face = palette().color(QPalette::Button);
    const int workFrom = FWorkBegin.msecsSinceStartOfDay() / int(kMinuteMs);
    // A working day up to 23:59:59 gives 1439 + 1 = 1440, so the day's last row counts as working
    // time; QTime has no 24:00.
    const int workTo = FWorkEnd.msecsSinceStartOfDay() / int(kMinuteMs) + (FWorkEnd.second() ? 1 : 0);
    // Paper takes black lines and no selection.
    const QColor gridLine = PrintLook ? QColor(Qt::black) : kGridLine;
    const QColor hourLine = PrintLook ? QColor(Qt::black) : kHourLine;
    const bool cellsSelected = FSelValid && !PrintLook;
    const bool eventSelected = FHasEvent && !PrintLook;

    // The body: cells, lines, selection.
    p.save();
    p.setClipRect(QRect(0, top, all.width(), all.height() - top));
    const int firstRow = std::max(0, scroll / FRowHeight);
    // Takes in the row that is only partly visible at the bottom.
    const int lastRow = std::min(RowCount() - 1, (scroll + all.height() - top) / FRowHeight);
    for (int col = 0; col < FDays; ++col) {
        const QDate day = ColumnDate(col);
        const bool off = (FWeekend & dayBit(day)) != 0;
        for (int row = firstRow; row <= lastRow; ++row) {
            const int minute = row * FGranularity;
            // The start of the row decides: with work from 8:15 and 30-minute rows, the row of
            // 8:00 is off and that of 8:30 is on.
            const bool work = !off && minute >= workFrom && minute < workTo;
            const QRect r = CellRect(col, row);
            p.fillRect(r, work ? WorkColor : kOffHours);
            const bool selected = cellsSelected && col >= SelFirstCol() && col <= SelLastCol() &&
                                  row >= SelFirstRow() && row <= SelLastRow();
            if (selected)
                p.fillRect(r, kCellSelection);
            // The line closes the row, so it is an hour line when the next row starts an hour, as
            // below 8:30 at 30 minutes.
            p.setPen((minute + FGranularity) % 60 == 0 ? hourLine : gridLine);
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        }
        p.setPen(hourLine);
        const int x = FTimeWidth + col * w / FDays;
        p.drawLine(x, top, x, all.bottom());
    }
    // Time column.
    p.fillRect(QRect(0, top, FTimeWidth, all.height() - top), face);
    for (int row = firstRow; row <= lastRow; ++row) {
        const int minute = row * FGranularity;
        const QRect r(0, top + row * FRowHeight - scroll, FTimeWidth - 4, FRowHeight);
        p.setPen(minute % 60 == 0 ? palette().color(QPalette::ButtonText) : QColor(120, 120, 120));
        p.drawText(r.adjusted(0, 2, 0, 0), Qt::AlignRight | Qt::AlignTop,
                   minute % 60 == 0 ? QStringLiteral("%1:00").arg(minute / 60, 2, 10, QLatin1Char('0'))
                                    : QStringLiteral(":%1").arg(minute % 60, 2, 10, QLatin1Char('0')));
        p.setPen(hourLine);
        if ((minute + FGranularity) % 60 == 0)
            p.drawLine(r.left() + 4, r.bottom(), FTimeWidth, r.bottom());
    }
    // Timed events.
    for (const Piece &piece : FPieces) {
        if (piece.DayLong)
            continue;
        const QRect r = pieceRect(piece);
        if (!r.intersects(all))
            continue;
        const bool selected = eventSelected && piece.Event->Id == FEventId;
        p.fillRect(r, piece.Event->Color.isValid() ? piece.Event->Color : kEventFill);
        p.fillRect(QRect(r.left(), r.top(), 4, r.height()), kEventBorder);
        p.setPen(QPen(kEventBorder, selected ? 2 : 1));
        // A frame two pixels wide reaches one pixel further up and left, so its rectangle starts
        // one pixel further in.
        p.drawRect(selected ? r.adjusted(1, 1, 0, 0) : r);
        p.setPen(Qt::black);
        QRect text = r.adjusted(7, 1, -2, -1);
        // The category's picture heads the box and the text goes beside it.
        if (const QPixmap image = FManager ? FManager->EventImage(*piece.Event) : QPixmap();
            !image.isNull() && text.width() > 2 * image.width()) {
            // A text area of 30 pixels goes without a picture 16 wide, since 30 is not more than
            // 32.
            p.drawPixmap(text.topLeft(), image);
            text.setLeft(text.left() + image.width() + 2);
        }
        drawBoxText(p, text, piece.Event->Description);
    }
    // Takes the body's clip away, or nothing could be painted above the rows.
    p.restore();

    // Titles and the all-day row stay on top.
    p.fillRect(QRect(0, 0, all.width(), FTitleHeight), face);
    p.fillRect(QRect(0, FTitleHeight, all.width(), AllDayHeight()), palette().color(QPalette::Base));
    p.fillRect(QRect(0, FTitleHeight, FTimeWidth, AllDayHeight()), face);
    const QDate today = QDate::currentDate();
    // Narrow columns take shorter titles, all of them the same form.
    QFont bold = font();
    // Today's title is drawn in bold, so the room is measured with the wider font.
    bold.setBold(true);
    const QFontMetrics bm(bold);
    const int room = w / FDays - 4;
    // The form only rises from column to column, so the widest title decides for the whole row.
    // The last form is taken without measuring, and eliding below covers it if even that is too
    // wide.
    int titleForm = 0;
    for (int col = 0; col < FDays && titleForm < 2; ++col)
        while (titleForm < 2 && bm.horizontalAdvance(titleOf(ColumnDate(col), titleForm)) > room)
            ++titleForm;
    for (int col = 0; col < FDays; ++col) {
        const QDate day = ColumnDate(col);
        const int x1 = FTimeWidth + col * w / FDays, x2 = FTimeWidth + (col + 1) * w / FDays;
        const QRect r(x1, 0, x2 - x1, FTitleHeight);
        QFont f = font();
        f.setBold(day == today);
        p.setFont(f);
        p.setPen(palette().color(QPalette::ButtonText));
        const QString title = titleOf(day, titleForm);
        p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignCenter,
                   QFontMetrics(f).elidedText(title, Qt::ElideRight, r.width() - 4));
        p.setFont(font());
        p.setPen(hourLine);
        p.drawLine(x1, 0, x1, top);
    }
    p.setPen(hourLine);
    p.drawLine(0, FTitleHeight, all.width(), FTitleHeight);
    p.drawLine(0, top - 1, all.width(), top - 1);
    // Drawn after the all-day row has been filled, which would cover them, and without the scroll
    // offset.
    for (const Piece &piece : FPieces) {
        if (!piece.DayLong)
            continue;
        const QRect r = pieceRect(piece);
        const bool selected = eventSelected && piece.Event->Id == FEventId;
        p.fillRect(r, piece.Event->Color.isValid() ? piece.Event->Color : QColor(226, 234, 248));
        p.setPen(QPen(kEventBorder, selected ? 2 : 1));
        p.drawRect(r);
        p.setPen(Qt::black);
        QRect text = r.adjusted(4, 0, -2, 0);
        if (const QPixmap image = FManager ? FManager->EventImage(*piece.Event) : QPixmap();
            !image.isNull() && text.width() > 2 * image.width()) {
            p.drawPixmap(text.left(), text.top() + (text.height() - image.height()) / 2, image);
            text.setLeft(text.left() + image.width() + 2);
        }
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(piece.Event->Description, Qt::ElideRight, text.width()));
    }
}

// Draws as many whole lines as fit: with a line spacing of 16, a box 50 high is cut to 48, three
// lines, while a lower one still gets a line. On screen the text comes from the boxText cache; on
// paper the painter lays it out itself.
void TDaysView::drawBoxText(QPainter &p, QRect text, const QString &description)
{
    const QFontMetrics fm(font());
    // Whole lines only: a line cut in half reads as noise.
    text.setHeight(std::max(fm.height(), text.height() / fm.lineSpacing() * fm.lineSpacing()));
    // Lines break between words; only a word wider than the box breaks
    // inside.
    const bool wrapped = text.height() >= fm.height() * 2;
    if (!PrintLook) {
        if (wrapped) {
            p.save();
            // Intersecting keeps the body's clip in force, so the text of a box scrolled halfway
            // out does not run over the titles.
            p.setClipRect(text, Qt::IntersectClip);
        }
        p.drawStaticText(text.topLeft(), boxText(description, text.width(), wrapped));
        if (wrapped)
            p.restore();
    } else if (wrapped) {
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        p.save();
        p.setClipRect(text, Qt::IntersectClip);
        p.drawText(QRectF(text), description, option);
        p.restore();
    } else
        p.drawText(text, Qt::AlignLeft | Qt::AlignTop,
                   fm.elidedText(description, Qt::ElideRight, text.width()));
}

// The reference leads into the cache, which a later call may clear or rearrange, so it is to be
// used at once.
const QStaticText &TDaysView::boxText(const QString &text, int width, bool wrapped)
{
    // The lowest bit holds the wrapping: width 100 gives 201 wrapped and 200 on one line, so the
    // two layouts of a text never share an entry.
    const std::pair<QString, int> key(text, width * 2 + (wrapped ? 1 : 0));
    auto known = FBoxTexts.constFind(key);
    if (known != FBoxTexts.cend())
        return *known;
    // Texts of periods left behind go now and then, not one by one.
    if (FBoxTexts.size() > 4000)
        FBoxTexts.clear();
    // The same lines as drawText gives them: broken between words (inside
    // only a word wider than the box), or one line elided.
    QStaticText t(wrapped ? text : fontMetrics().elidedText(text, Qt::ElideRight, width));
    t.setTextFormat(Qt::PlainText);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(wrapped ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    t.setTextOption(option);
    if (wrapped)
        t.setTextWidth(width);
    // Does the layout now with the view's font, so later paints only draw it.
    t.prepare(QTransform(), font());
    return *FBoxTexts.insert(key, t);
}

// The forms go from long to short, and PaintOn raises the number until the titles fit.
QString TDaysView::titleOf(const QDate &day, int form) const
{
    if (form == 0)
        return ColumnTitle ? ColumnTitle(day) : day.toString(Qt::ISODate);
    if (form == 1)
        return QLocale(QLocale::Polish).toString(day, QStringLiteral("ddd d"));
    return QString::number(day.day());
}

void TDaysView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // Has to come before the hit test, because it may add an event and so change the pieces under
    // the pointer.
    FinishInlineEdit();
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const QPoint pos = event->position().toPoint();
    FDrag = Drag::None;
    FDragMoved = false;
    if (const Piece *piece = pieceAt(pos)) {
        const qint64 id = piece->Event->Id;
        const QRect r = pieceRect(*piece);
        SelectEvent(id);
        if (event->button() == Qt::LeftButton && !piece->DayLong) {
            // The lowest five pixels of a timed event resize it, the rest moves it; mouseMoveEvent
            // shows the resize cursor over the same strip.
            FDrag = pos.y() >= r.bottom() - 4 ? Drag::Resize : Drag::Move;
            cellAt(pos, FPressCol, FPressRow, true);
            const TScheduleEvent *e = FManager->Find(id);
            // The drag is reckoned from these two values, and Escape puts them back.
            FOrigStart = e->StartKey();
            FOrigEnd = e->EndKey();
        }
        return;
    }
    int col = 0, row = 0;
    if (!cellAt(pos, col, row, false))
        return;
    // No signal here, as both ways on from this point emit SelectionChanged.
    if (FHasEvent) {
        FHasEvent = false;
        FEventId = 0;
    }
    const bool inside = FSelValid && col >= SelFirstCol() && col <= SelLastCol() && row >= SelFirstRow() &&
                        row <= SelLastRow();
    // A right press inside the selected cells keeps the range; elsewhere it selects the cell like
    // a left press.
    if (event->button() == Qt::RightButton && inside) {
        viewport()->update();
        emit SelectionChanged();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier && FSelValid)
        SelectCells(FSelCol1, FSelRow1, col, row);
    else
        SelectCells(col, row, col, row);
    if (event->button() == Qt::LeftButton)
        FDrag = Drag::Cells;
}

void TDaysView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (FDrag == Drag::None) {
        const Piece *piece = pieceAt(pos);
        viewport()->setCursor(piece && !piece->DayLong && pos.y() >= pieceRect(*piece).bottom() - 4
                                  ? Qt::SizeVerCursor
                                  : Qt::ArrowCursor);
        return;
    }
    int col = 0, row = 0;
    cellAt(pos, col, row, true);
    if (FDrag == Drag::Cells) {
        // Signals only when the pointer reaches another cell, not for each movement inside one.
        if (col != FSelCol2 || row != FSelRow2)
            SelectCells(FSelCol1, FSelRow1, col, row);
        return;
    }
    TScheduleEvent *e = SelectedEvent();
    if (!e)
        return;
    if (FDrag == Drag::Move) {
        // Moves by whole cells from the press point, so the event keeps its odd minutes. From
        // column 1, row 18 to column 2, row 20 at 30 minutes is one day and one hour: 9:10 becomes
        // 10:10 the next day.
        const qint64 shift =
            qint64(col - FPressCol) * kDayMs + qint64(row - FPressRow) * FGranularity * kMinuteMs;
        if (e->StartKey() == FOrigStart + shift)
            return;
        e->SetStart(FOrigStart + shift);
        e->SetEnd(FOrigEnd + shift);
    } else {
        // The end goes to the lower edge of the cell under the pointer, hence row + 1.
        const qint64 end =
            (ColumnDate(col).toJulianDay() * kDayMs) + qint64(row + 1) * FGranularity * kMinuteMs;
        // Never less than one row after the start: for a start at 9:10, the row of 9:00 would give
        // 9:30, so 9:40 is taken.
        const qint64 newEnd = std::max(end, FOrigStart + FGranularity * kMinuteMs);
        if (e->EndKey() == newEnd)
            return;
        e->SetEnd(newEnd);
    }
    FDragMoved = true;
    // The event was changed in place without a post to the manager, so the view marks its own
    // layout dirty.
    FLayoutDirty = true;
    viewport()->update();
}

void TDaysView::mouseReleaseEvent(QMouseEvent *)
{
    // The drag is over before the post and the signal, so whatever they set off finds none in
    // progress.
    const Drag drag = FDrag;
    FDrag = Drag::None;
    // A plain click on an event posts nothing.
    if ((drag == Drag::Move || drag == Drag::Resize) && FDragMoved) {
        FDragMoved = false;
        if (TScheduleEvent *e = SelectedEvent())
            FManager->PostEvent(*e);
        emit SelectionChanged();
    }
}

void TDaysView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked();
}

void TDaysView::keyPressEvent(QKeyEvent *event)
{
    // Gives a moved or resized event its old times back. The release that follows finds no drag
    // and posts nothing. In a drag over cells no event is selected, so it just ends.
    if (FDrag != Drag::None && event->key() == Qt::Key_Escape) {
        if (TScheduleEvent *e = SelectedEvent()) {
            e->SetStart(FOrigStart);
            e->SetEnd(FOrigEnd);
        }
        FDrag = Drag::None;
        changed();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    int dc = 0, dr = 0;
    switch (event->key()) {
    case Qt::Key_Up:
        dr = -1;
        break;
    case Qt::Key_Down:
        dr = 1;
        break;
    case Qt::Key_Left:
        dc = -1;
        break;
    case Qt::Key_Right:
        dc = 1;
        break;
    case Qt::Key_PageUp:
        dr = -std::max(1, (viewport()->height() - bodyTop()) / FRowHeight);
        break;
    case Qt::Key_PageDown:
        dr = std::max(1, (viewport()->height() - bodyTop()) / FRowHeight);
        break;
    default: {
        // A printable character typed on selected cells opens the editor with that character in
        // it. Combinations with Ctrl or Alt go to the base class instead.
        const QString text = event->text();
        if (!text.isEmpty() && text.at(0).isPrint() &&
            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && FSelValid && !FHasEvent &&
            FManager) {
            startInlineEdit(text);
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    }
    if (FHasEvent) {
        FHasEvent = false;
        FEventId = 0;
    }
    // Steps start from the moving end of the selection; with Shift the anchor stays where it is.
    const int col = std::clamp(FSelCol2 + dc, 0, FDays - 1);
    const int row = std::clamp(FSelRow2 + dr, 0, RowCount() - 1);
    if (extend && FSelValid)
        SelectCells(FSelCol1, FSelRow1, col, row);
    else
        SelectCells(col, row, col, row);
    // Keep the focused row in sight.
    const int y = row * FRowHeight, body = viewport()->height() - bodyTop();
    QScrollBar *bar = verticalScrollBar();
    // Scrolls no further than needed. With rows of 20 and a body of 400, row 30 below the view
    // needs 620 - 400 = 220.
    if (y < bar->value())
        bar->setValue(y);
    else if (y + FRowHeight > bar->value() + body)
        bar->setValue(y + FRowHeight - body);
}

void TDaysView::keyReleaseEvent(QKeyEvent *event)
{
    // Holding the key down sends repeated releases, which are skipped, so one hold asks for one
    // deletion. The view deletes nothing itself.
    if (event->key() == Qt::Key_Delete && FHasEvent && !event->isAutoRepeat())
        emit DeleteReleased();
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TDaysView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    emit Entered();
}

void TDaysView::startInlineEdit(const QString &text)
{
    auto *editor = new QLineEdit(viewport());
    editor->setObjectName(QStringLiteral("DaysViewEditor"));
    QRect r = CellRect(SelFirstCol(), SelFirstRow());
    // Covers the selected rows in the first selected column, the same span that FinishInlineEdit
    // gives the new event.
    r.setBottom(CellRect(SelFirstCol(), SelLastRow()).bottom());
    editor->setGeometry(r.adjusted(2, 0, -6, 0));
    editor->setText(text);
    editor->installEventFilter(this);
    FEditor = editor;
    editor->show();
    editor->setFocus();
}

bool TDaysView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FEditor) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FinishInlineEdit();
                setFocus();
                return true;
            }
            if (key == Qt::Key_Escape) {
                // Must come before setFocus: the editor's loss of focus would otherwise reach the
                // branch below and save the text.
                CancelInlineEdit();
                setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            FinishInlineEdit();
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Turns the typed text into an event over the selected rows of the first selected column, then
// selects it. Blank text just closes the editor.
void TDaysView::FinishInlineEdit()
{
    if (!FEditor)
        return;
    QLineEdit *editor = FEditor;
    // Cleared, and the filter removed, before the editor is hidden: hiding it takes its focus
    // away, and that event would lead back in here.
    FEditor = nullptr;
    editor->removeEventFilter(this);
    const QString text = editor->text().trimmed();
    editor->hide();
    // Deleted later, because this may run inside the editor's own event.
    editor->deleteLater();
    if (text.isEmpty() || !FManager || !FSelValid)
        return;
    TScheduleEvent &e = FManager->AddOwnEvent();
    const qint64 day0 = ColumnDate(SelFirstCol()).toJulianDay() * kDayMs;
    e.SetStart(day0 + qint64(SelFirstRow()) * FGranularity * kMinuteMs);
    // Rows 18 to 19 at 30 minutes give 9:00 to 10:00. A selection down to the last row ends at the
    // next day's midnight, which ensureLayout does not count as another day.
    e.SetEnd(day0 + qint64(SelLastRow() + 1) * FGranularity * kMinuteMs);
    e.Description = text;
    // Read before the post, after which the reference is not used again.
    const qint64 id = e.Id;
    FManager->PostEvent(e);
    SelectEvent(id);
}

void TDaysView::CancelInlineEdit()
{
    if (!FEditor)
        return;
    QLineEdit *editor = FEditor;
    // The same order as in FinishInlineEdit, so that hiding the editor cannot save the text being
    // dropped.
    FEditor = nullptr;
    editor->removeEventFilter(this);
    editor->hide();
    editor->deleteLater();
}
