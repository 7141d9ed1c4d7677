#pragma once

// The calendar's implementation of the data module's calendar services: the
// calendar datasets' new-row defaults, time stamps, computed fields and
// display texts, and the default category colours.

#include "datastore/doc_calendar_services.h"

#include <QDate>
#include <QDateTime>

#include <functional>
#include <optional>

class TZvDataSet;

// What the new-row defaults take from the views: the section shown and, in
// the calendar section, the first date of its month calendar and the day
// view's selection (start and length) when cells are selected.
struct TCalendarViewContext
{
    int Section = -1;
    QDate FirstShownDate;
    std::optional<QDateTime> SelectionStart;
    qint64 SelectionMSecs = 0;
    int GranularityMinutes = 60; // one step of the day view
};

class TZvCalendarServices : public TDocCalendarServices
{
public:
    // Set by the calendar views; without it new rows take today.
    std::function<TCalendarViewContext()> ViewContext;
    // The task and anniversary views' update for the current row of
    // `SelTasks` / `SelAnnivers` (after scroll and refresh), while they exist.
    std::function<void()> TasksViewUpdate, AnniversViewUpdate;
    // The calendar view reopens its task list (after a completion toggle).
    std::function<void()> ReopenCalendarTasks;
    // The anniversary editor of the calendar's windows, set by their install
    // entry (see TDocCalendarServices::EditAnniversary).
    std::function<bool(TDocDM &, TZvDataSet &, bool isNew, bool personFixed, QWidget *owner)>
        AnniversaryEditor;

    // Ends the reminder run, set by the calendar's install entry.
    std::function<void()> ReminderEnder;

    void AttachDataSets(TDocDM &dm) override;
    void EndReminders(TDocDM &) override
    {
        if (ReminderEnder)
            ReminderEnder();
    }
    void SetDefaultCategoryColors(TDocDM &dm) override;
    void CalcFields(TDocDM &dm, const QString &dataSetName) override;
    bool EditAnniversary(TDocDM &dm, TZvDataSet &annivers, bool isNew, bool personFixed,
                         QWidget *owner) override
    {
        return AnniversaryEditor && AnniversaryEditor(dm, annivers, isNew, personFixed, owner);
    }

    // The new-row defaults (public for tests).
    void TasksNewRecord(TZvDataSet &ds) const;
    void AppointmNewRecord(TZvDataSet &ds) const;
    void AnniversNewRecord(TDocDM &dm, TZvDataSet &ds) const;

private:
    TCalendarViewContext context() const;
};

// The one instance, and its installation into the data module's services.
TZvCalendarServices &CalendarServices();
void InstallCalendarServices();
