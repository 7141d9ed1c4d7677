#pragma once

#include "infocentre/ui/summary_page.h"

class TDocDM;

// Reads the identity's part of the page straight from its tables: folders
// with unread mail (by name), today's appointments, overdue and today's
// tasks and today's anniversaries, as of `now`. The mail section's live
// unread counts are used while it keeps them.
void ReadSummaryMail(TDocDM &dm, TSummaryPageInput &in);
void ReadSummaryCalendar(TDocDM &dm, const QDateTime &now, TSummaryPageInput &in);
