#pragma once

// What the summary page shows of the identity's own data, read straight
// from the tables of mail, calendar and address book: folders with unread
// mail, today's appointments, overdue and today's tasks and today's
// anniversaries.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <vector>

class TDocDM;

struct TSummaryFolder
{
    qint64 Id = 0;
    QString Name;
    int Unread = 0;
};

struct TSummaryAppointment
{
    qint64 Id = 0;
    QDateTime Start;
    QString Subject;
    int IconIndex = -1; // the category's picture; -1 for none
};

struct TSummaryTask
{
    qint64 Id = 0;
    QString Subject;
    int Priority = 2;
    int CompleteLevel = 0;
    bool Completed = false;
    QDateTime BeginDate, EndDate;
    int PictureId = -1; // the category's picture; -1 for none
};

struct TSummaryAnniversary
{
    qint64 Id = 0;
    bool CountAnnivers = false;
    int Annivers = 0; // which one it is this year
    QString Type;
    QString DisplayName;
    int IconIndex = -1;
};

struct TSummaryDay
{
    std::vector<TSummaryAppointment> Appointments;
    std::vector<TSummaryTask> OverdueTasks, Tasks;
    std::vector<TSummaryAnniversary> Anniversaries;
};

// The folders with unread mail, by name. The mail section's live unread
// counts are used while it keeps them.
std::vector<TSummaryFolder> ReadSummaryFolders(TDocDM &dm);
// The calendar's entries for `today`.
TSummaryDay ReadSummaryDay(TDocDM &dm, const QDate &today);
