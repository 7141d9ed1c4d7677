/*
 * Supplies the lock of the progress tables and plain linear searches over their rows.
 */
#include "mail/core/mail_task_tables.h"

std::recursive_mutex &MailTaskLock()
{
    static std::recursive_mutex lock;
    return lock;
}

TTaskStatusRow *TMailTaskTables::Find(int taskId)
{
    // The result points into the list itself, so use it only while the lock is held and before
    // rows are added or cleared.
    for (TTaskStatusRow &row : TaskStatus)
        if (row.TaskId == taskId)
            return &row;
    return nullptr;
}

TTaskStatusRow *TMailTaskTables::FindAccount(int accountId, QChar kind)
{
    for (TTaskStatusRow &row : TaskStatus)
        if (row.AccountId == accountId && row.Kind.toUpper() == kind.toUpper())
            return &row;
    return nullptr;
}

void TMailTaskTables::Clear()
{
    TaskStatus.clear();
    TaskDetails.clear();
}

QStringList TMailTaskTables::DetailsOf(int taskId) const
{
    QStringList out;
    for (const TTaskDetailRow &row : TaskDetails)
        if (row.TaskId == taskId)
            out << row.Status;
    return out;
}
