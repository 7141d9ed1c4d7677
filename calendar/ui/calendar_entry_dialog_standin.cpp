// Temporary: stands in for the task and appointment editor until it is
// merged; the editor's own definitions replace these weak ones.
#include "calendar/logging.h"
#include "calendar/ui/calendar_entry_dialog.h"

__attribute__((weak)) bool ExecuteCalendarEntry(TDocDM &, TCalEntryType, bool, const QString &,
                                                const QDateTime &, const QTime &, const QString &, QWidget *)
{
    qCWarning(zvLogCalendar) << "entry editor not available";
    return false;
}

__attribute__((weak)) bool DeleteCalendarEntry(TDocDM &, TCalEntryType, bool, QWidget *)
{
    qCWarning(zvLogCalendar) << "entry editor not available";
    return false;
}
