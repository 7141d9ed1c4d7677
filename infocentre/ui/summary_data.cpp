#include "infocentre/ui/summary_data.h"

void ReadSummaryMail(TDocDM &dm, TSummaryPageInput &in) { in.Folders = ReadSummaryFolders(dm); }

void ReadSummaryCalendar(TDocDM &dm, const QDateTime &now, TSummaryPageInput &in)
{
    TSummaryDay day = ReadSummaryDay(dm, now.date());
    in.Appointments = std::move(day.Appointments);
    in.OverdueTasks = std::move(day.OverdueTasks);
    in.Tasks = std::move(day.Tasks);
    in.Anniversaries = std::move(day.Anniversaries);
}
