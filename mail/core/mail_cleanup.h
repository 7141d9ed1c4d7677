#pragma once

#include <QDate>
#include <QString>
#include <QVariantList>

#include <vector>

class TDocMail;
class TZvDatabase;

// What the mailbox clean-up selects: a folder (2, the local folders, means
// every folder), an age and a size limit, and whether flagged messages stay.
struct TMailCleanupCriteria
{
    static constexpr int kAllFolders = 2;
    int FolderId = kAllFolders;
    bool OlderThen = true;
    int Age = 90; // days
    bool GreaterThen = false;
    int Size = 500; // kilobytes
    bool SkipFlagged = false;
};

struct TMailCleanupQuery
{
    QString Sql;
    QVariantList Binds;
};

enum class TMailCleanupTreatment { MoveToTrash, Delete, DeleteAttachments };

// The selection as SQL: the ids, folders, dates and sizes of the matching
// messages, or their total size as SUM_SIZE. Conditions in this order:
// folder, sent before `today` less Age days, size / 1024 above Size, not
// flagged.
TMailCleanupQuery BuildCleanupQuery(const TMailCleanupCriteria &criteria, bool ids, const QDate &today);

// The size of every message, and of the matching ones; an empty sum is 0.
qint64 MailboxSize(TZvDatabase &db);
qint64 CleanupSize(TZvDatabase &db, const TMailCleanupCriteria &criteria, const QDate &today);

// Treats every matching message and returns how many were treated. Moving
// and deleting leave parked messages alone. Deleting attachments removes
// every part row of the message (attachments and inline parts) with its
// file and leaves the message row as it is.
int RunMailCleanup(TDocMail &mail, const TMailCleanupCriteria &criteria, TMailCleanupTreatment treatment,
                   const QDate &today);
