#pragma once

#include "infocentre/ui/summary_page.h"

class TDocDM;

// Fills the identity's part of the page (ReadSummaryFolders, ReadSummaryDay):
// folders with unread mail, and the calendar's entries as of `now`.
void ReadSummaryMail(TDocDM &dm, TSummaryPageInput &in);
void ReadSummaryCalendar(TDocDM &dm, const QDateTime &now, TSummaryPageInput &in);
