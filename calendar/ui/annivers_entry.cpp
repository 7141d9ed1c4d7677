#include "calendar/ui/annivers_entry.h"

#include "calendar/logging.h"

// The anniversary editor is not part of this build yet: the day lists keep
// their calls to it and nothing is stored.
bool ExecuteAnniversaryEntry(TDocDM &, bool isNew, QWidget *)
{
    qCWarning(zvLogCalendar) << "anniversary editor not available" << (isNew ? "(new)" : "(edit)");
    return false;
}
