#pragma once

#include <QList>
#include <QMutexLocker>
#include <QString>
#include <QTime>

#include <mutex>
#include <optional>

// The process-wide lock of a send/receive run: every change of the progress
// tables (by the dispatcher or a worker thread) and every read by the
// dispatcher window happens under it. Never held across a network call or a
// modal dialog. A standard mutex rather than Qt's recursive one, whose
// locking happens inside Qt where the thread sanitizer cannot see it.
std::recursive_mutex &MailTaskLock();

// One task of a run as the dispatcher window lists it.
struct TTaskStatusRow
{
    int TaskId = 0;
    int AccountId = 0;
    QChar Kind;        // 'S' send, 'R' receive
    int IconIndex = 0; // send 0..3, receive 4..7: queued, working, done, stopped
    QString Task;      // the account's name
    QString Action;
    std::optional<int> Progress;
    QString Message;
    std::optional<QTime> EstimatedTime;
    std::optional<QTime> ElapsedTime;
    QString Transfer;
    std::optional<int> CPS;
    bool Error = false;
};

struct TTaskDetailRow
{
    int TaskId = 0;
    std::optional<int> IconIndex;
    QString Status;
};

// The dispatcher's two progress tables. Touch them only under MailTaskLock().
class TMailTaskTables
{
public:
    QList<TTaskStatusRow> TaskStatus;
    QList<TTaskDetailRow> TaskDetails;

    TTaskStatusRow *Find(int taskId);
    TTaskStatusRow *FindAccount(int accountId, QChar kind);
    void Clear();
    // Lines of one task in arrival order.
    QStringList DetailsOf(int taskId) const;
};
