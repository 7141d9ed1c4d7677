#pragma once

#include <QColor>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// One event of the calendar's views. Moments are wall-clock day and time
// (as the rows store them), never local QDateTimes, so an event keeps its
// hour on both sides of a clock change.
struct TScheduleEvent
{
    // The row's `appointm_id`; an entry typed into the days view gets a
    // negative id of the manager's own and has no row.
    qint64 Id = 0;
    QDate StartDate;
    int StartMs = 0; // milliseconds since the day's midnight
    QDate EndDate;
    int EndMs = 0;
    QString Description;
    bool Alarm = false;
    bool DayLong = false;
    int Image = -1;
    QColor Color; // invalid: the view's own colour
    QString Schedule;

    bool HasRow() const { return Id > 0; }
    // Milliseconds since 1970-01-01 as wall-clock time; for ordering and spans.
    qint64 StartKey() const { return StartDate.toJulianDay() * 86400000LL + StartMs; }
    qint64 EndKey() const { return EndDate.toJulianDay() * 86400000LL + EndMs; }
    void SetStart(qint64 key);
    void SetEnd(qint64 key);
};

// The events the calendar's views show, cached by date range. A view asks
// for the days it shows; days not in the cache are loaded by one call of
// OnLoadBatch for the missing range. The cache owns the events: a view keeps
// ids, never pointers, across a Flush.
class TScheduleManager : public QObject
{
    Q_OBJECT
public:
    explicit TScheduleManager(QObject *parent = nullptr);

    // Fills the events of [first, last] (FindOrCreate for each row); with
    // `perDay` above 0, only the first `perDay` of each day by start.
    std::function<void(TScheduleManager &, const QDate &first, const QDate &last, int perDay)> OnLoadBatch;
    // Fills one event again from its row.
    std::function<void(TScheduleManager &, TScheduleEvent &)> OnRefreshAppt;
    // Writes an event the user moved, resized or typed.
    std::function<void(TScheduleManager &, TScheduleEvent &)> OnPostAppt;
    // The picture of an event's `Image` (its category's), or a null one.
    std::function<QPixmap(int image)> CustomImage;
    QPixmap EventImage(const TScheduleEvent &e) const
    {
        return e.Image >= 0 && CustomImage ? CustomImage(e.Image) : QPixmap();
    }

    // Loads the days of [first, last] that are not cached yet. A view that
    // shows no more than `perDay` events of a day asks for those alone.
    void EnsureLoaded(const QDate &first, const QDate &last, int perDay = 0);
    bool IsLoaded(const QDate &first, const QDate &last, int perDay = 0) const;
    // Appends the events that touch [first, last] to `out`, by start.
    void EventsBetween(const QDate &first, const QDate &last, std::vector<const TScheduleEvent *> &out);

    TScheduleEvent *Find(qint64 id);
    // The cached event with the id, or a new empty one (`created` true).
    TScheduleEvent &FindOrCreate(qint64 id, bool &created);
    // A new event with an id of the manager's own (negative).
    TScheduleEvent &AddOwnEvent();
    int Count() const { return FCount; }

    void RefreshEvent(TScheduleEvent &event);
    void PostEvent(TScheduleEvent &event);
    // Drops every cached event and range.
    void Flush();
    // Tells the views that events changed (after a load, post or refresh).
    void NotifyChanged() { emit Changed(); }

signals:
    void Changed();

private:
    void loadRange(const QDate &first, const QDate &last);
    // Whether the cached days hold the first `perDay` events of each (0: all).
    bool holds(int perDay) const { return FLoadedPerDay == 0 || (perDay > 0 && perDay <= FLoadedPerDay); }
    void clearEvents();
    TScheduleEvent &eventAt(int i) { return FChunks[size_t(i / kChunk)][i % kChunk]; }

    // Events live in fixed blocks: their addresses stay put as more come,
    // and a month of thousands costs a few allocations, not one per handful.
    static constexpr int kChunk = 512;
    std::vector<std::unique_ptr<TScheduleEvent[]>> FChunks;
    int FCount = 0;
    QHash<qint64, TScheduleEvent *> FById;
    QDate FLoadedFirst, FLoadedLast;
    int FLoadedPerDay = 0;
    qint64 FNextOwnId = -1;
    bool FLoading = false;
};
