#pragma once

// Mail-store operations of the document data module that the mail core
// provides (its second half). The data module calls them through this
// interface once the mail core has installed an implementation; until then
// the calls do nothing.

#include <QString>

class TDocDM;

class TDocMailServices
{
public:
    virtual ~TDocMailServices() = default;

    // (Re)creates the memory table `unread_folders` and fills it from the
    // unread-count query; -1 for both ids: all folders.
    virtual void RecountUnread(TDocDM &dm, int folderId, int parentId) = 0;
    // Rewrites the folder counters' SQL for one account (0 = all).
    virtual void SetFolderCountAccount(TDocDM &dm, int accountId) = 0;
    // Empties a folder of one account (0 = all) with its parts and files.
    virtual void EmptyFolder(TDocDM &dm, int accountId, int folderId, bool flag) = 0;
    // Deletes spam older than the configured number of days.
    virtual void DeleteOldSpam(TDocDM &dm) = 0;
    // Deletes `spam_log` rows older than the configured number of days.
    virtual void PruneSpamLog(TDocDM &dm) = 0;
    // AfterOpen of the mail dataset group: the private table pair, then the
    // anti-spam wizard offer.
    virtual void MailSectionAfterOpen(TDocDM &dm) = 0;
    // Tick of the data module's RefreshTimer (already disabled).
    virtual void RefreshTimerTimer(TDocDM &dm) = 0;
    // OnCalcFields of the mail datasets (`MailFolders`, `MailMessages`,
    // `SpamLog`, `AddressMail`), by dataset name.
    virtual void CalcFields(TDocDM &dm, const QString &dataSetName) = 0;
};
