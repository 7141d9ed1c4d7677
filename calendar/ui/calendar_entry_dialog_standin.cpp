// Temporary: stands in for the entry dialog until it is merged.
#include "calendar/doc_calendar_operations.h"
#include "calendar/logging.h"
#include "calendar/ui/calendar_entry_dialog.h"

bool ExecuteCalendarEntry(TDocDM &, TCalEntryType, bool, const QString &, const QDateTime &, const QTime &,
                          const QString &, QWidget *)
{
    qCWarning(zvLogCalendar) << "the entry dialog is not available";
    return false;
}

bool DeleteCalendarEntry(TDocDM &dm, TCalEntryType type, bool confirm, QWidget *)
{
    return CalendarEntryEditor(dm, type).Delete(confirm);
}
