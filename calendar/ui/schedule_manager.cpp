/*
 * Keeps the events of one unbroken range of days and hands out pointers to them. EnsureLoaded
 * widens or replaces the range through the load callback, which fills it with FindOrCreate, and
 * Changed then tells the views. Pointers last until the cache is cleared, by Flush or by a jump to
 * other days.
 */
#include "calendar/ui/schedule_manager.h"

#include "calendar/date_utils.h"

#include <algorithm>

void TScheduleEvent::SetStart(qint64 key)
{
    StartDate = QDate::fromJulianDay(key / kDayMs);
    StartMs = int(key % kDayMs);
}

void TScheduleEvent::SetEnd(qint64 key)
{
    EndDate = QDate::fromJulianDay(key / kDayMs);
    EndMs = int(key % kDayMs);
}

TScheduleManager::TScheduleManager(QObject *parent) : QObject(parent) {}

bool TScheduleManager::IsLoaded(const QDate &first, const QDate &last, int perDay) const
{
    return FLoadedFirst.isValid() && first >= FLoadedFirst && last <= FLoadedLast && holds(perDay);
}

void TScheduleManager::EnsureLoaded(const QDate &first, const QDate &last, int perDay)
{
    if (!first.isValid() || !last.isValid() || last < first || FLoading || IsLoaded(first, last, perDay))
        return;
    // Only a range that touches or overlaps the cached one may extend it, or the days between
    // would count as loaded. With days 10 to 20 cached, 21 to 25 is added, while 22 to 25 starts
    // afresh.
    if (!FLoadedFirst.isValid() || !holds(perDay) || last < FLoadedFirst.addDays(-1) ||
        first > FLoadedLast.addDays(1)) {
        // Far from what is cached, or more of each day wanted: the old range goes.
        if (FLoadedFirst.isValid())
            clearEvents();
        FLoadedPerDay = std::max(perDay, 0);
        loadRange(first, last);
        FLoadedFirst = first;
        FLoadedLast = last;
    } else {
        if (first < FLoadedFirst)
            loadRange(first, FLoadedFirst.addDays(-1));
        if (last > FLoadedLast)
            loadRange(FLoadedLast.addDays(1), last);
        FLoadedFirst = std::min(first, FLoadedFirst);
        FLoadedLast = std::max(last, FLoadedLast);
    }
    emit Changed();
}

void TScheduleManager::loadRange(const QDate &first, const QDate &last)
{
    if (!OnLoadBatch)
        return;
    // While this is set EnsureLoaded returns at once, so a handler that asks for days starts no
    // nested load.
    FLoading = true;
    OnLoadBatch(*this, first, last, FLoadedPerDay);
    FLoading = false;
}

// Leaves what `out` already holds in place and sorts only the part it adds; of two events with one
// start, the longer comes first.
void TScheduleManager::EventsBetween(const QDate &first, const QDate &last,
                                     std::vector<const TScheduleEvent *> &out)
{
    const qint64 from = first.toJulianDay() * kDayMs;
    const qint64 to = (last.toJulianDay() + 1) * kDayMs;
    const size_t begin = out.size();
    for (int i = 0; i < FCount; ++i) {
        const TScheduleEvent &e = eventAt(i);
        // An event of no length still shows on its day.
        if (e.StartKey() < to && (e.EndKey() > from || e.StartKey() >= from))
            out.push_back(&e);
    }
    const auto byStart = [](const TScheduleEvent *a, const TScheduleEvent *b) {
        if (a->StartKey() != b->StartKey())
            return a->StartKey() < b->StartKey();
        return a->EndKey() > b->EndKey();
    };
    // Rows come by start from their query: most ranges need no sorting.
    if (!std::is_sorted(out.begin() + qsizetype(begin), out.end(), byStart))
        std::stable_sort(out.begin() + qsizetype(begin), out.end(), byStart);
}

TScheduleEvent *TScheduleManager::Find(qint64 id) { return FById.value(id, nullptr); }

TScheduleEvent &TScheduleManager::FindOrCreate(qint64 id, bool &created)
{
    if (TScheduleEvent *e = Find(id)) {
        created = false;
        return *e;
    }
    // The caller has to fill the new event: only its id is set here.
    created = true;
    // The last block is full, or there is none yet: events 0, 512 and 1024 each open a new one.
    if (FCount % kChunk == 0)
        FChunks.push_back(std::make_unique<TScheduleEvent[]>(kChunk));
    TScheduleEvent &e = eventAt(FCount++);
    e.Id = id;
    FById.insert(id, &e);
    return e;
}

// Ids run -1, -2 and on, and Flush does not restart them.
TScheduleEvent &TScheduleManager::AddOwnEvent()
{
    bool created = false;
    return FindOrCreate(FNextOwnId--, created);
}

void TScheduleManager::RefreshEvent(TScheduleEvent &event)
{
    if (OnRefreshAppt)
        OnRefreshAppt(*this, event);
    emit Changed();
}

void TScheduleManager::PostEvent(TScheduleEvent &event)
{
    if (OnPostAppt)
        OnPostAppt(*this, event);
    emit Changed();
}

void TScheduleManager::clearEvents()
{
    FChunks.clear();
    FCount = 0;
    FById.clear();
}

void TScheduleManager::Flush()
{
    clearEvents();
    FLoadedFirst = FLoadedLast = QDate();
    FLoadedPerDay = 0;
    emit Changed();
}
