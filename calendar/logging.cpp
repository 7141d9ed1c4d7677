/*
 * Defines the Qt logging category zvLogCalendar, which filter rules address as zv.calendar.
 */
#include "calendar/logging.h"

Q_LOGGING_CATEGORY(zvLogCalendar, "zv.calendar")
