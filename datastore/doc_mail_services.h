#pragma once

// Mail-store operations of the document data module that the mail core
// provides (its second half). The data module calls them through this
// interface; until the mail core installs an implementation
// (InstalledDocDMServices), the calls do nothing.

#include "platform/db/dataset.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class TDocDM;

class TDocMailServices
{
public:
    virtual ~TDocMailServices() = default;

    // Called once by every new data module, after its datasets are defined
    // and before any is opened: the field and dataset events go on here.
    virtual void Attach(TDocDM & /*dm*/) {}

    // (Re)creates the memory table `unread_folders` and fills it from the
    // unread-count query; -1 for both ids: all folders.
    virtual void RecountUnread(TDocDM & /*dm*/, int /*folderId*/, int /*parentId*/) {}
    // Rewrites the folder counters' SQL for one account (0 = all).
    virtual void SetFolderCountAccount(TDocDM & /*dm*/, int /*accountId*/) {}
    // Empties a folder of one account (0 = all) with its parts and files.
    virtual void EmptyFolder(TDocDM & /*dm*/, int /*accountId*/, int /*folderId*/, bool /*flag*/) {}
    // Deletes spam older than the configured number of days.
    virtual void DeleteOldSpam(TDocDM & /*dm*/) {}
    // Deletes `spam_log` rows older than the configured number of days.
    virtual void PruneSpamLog(TDocDM & /*dm*/) {}
    // Deletes the log's current row, marking its message for deletion on the
    // server when its account removes deleted messages there.
    virtual void DeleteSpamLogEntry(TDocDM & /*dm*/, TZvDataSet &log) { log.Delete(); }
    // Marks the logged messages of a sender to stay skipped on the server
    // (true) or to be fetched again at the next mail check (false).
    virtual void SetSpamLogSenderSkip(TDocDM & /*dm*/, const QString & /*address*/, bool /*blocked*/) {}
    // Deletes the weak words of the training data when there are many.
    virtual void PruneSpamWords(TDocDM & /*dm*/) {}
    // AfterOpen of the mail dataset group: the private table pair, then the
    // anti-spam wizard offer.
    virtual void MailSectionAfterOpen(TDocDM & /*dm*/) {}
    // Tick of the data module's RefreshTimer (already disabled).
    virtual void RefreshTimerTimer(TDocDM & /*dm*/) {}
    // OnCalcFields of the mail datasets (`MailFolders`, `MailMessages`,
    // `SpamLog`, `AddressMail`), by dataset name.
    virtual void CalcFields(TDocDM & /*dm*/, const QString & /*dataSetName*/) {}

    // ---- message files (imports and exports) ----
    // One plain internet message file to store, with what the stored row gets.
    struct TMessageFile
    {
        QString FileName;
        int FolderId = 3;
        int AccountId = 0;
        QString State = QStringLiteral("R"); // "R" received, "S" sent, "E" edited
        // Taken over from another program's store; unset leaves what the text gives.
        std::optional<bool> Read, Answered, Forwarded, Flagged;
        QDateTime SentDate, ReceivedDate;
    };
    // Stores the files in order in one transaction, calling `stepped` after
    // each. With `stopOnError` the first file that fails ends the run, else it
    // is skipped. The number stored; the first failure's file and reason go
    // to `error`. 0 without a mail core.
    virtual int StoreMessageFiles(TDocDM & /*dm*/, const QList<TMessageFile> & /*files*/,
                                  bool /*stopOnError*/, const std::function<void()> & /*stepped*/,
                                  QString * /*error*/)
    {
        return 0;
    }
    // Writes every message of the folder, oldest first, as a plain internet
    // message file (no dot-stuffing, no closing "." line) named by
    // `nextFileName`; a message that cannot be written is skipped. The
    // number written; -1 without a mail core.
    virtual int WriteFolderMessageFiles(TDocDM & /*dm*/, int /*folderId*/,
                                        const std::function<QString()> & /*nextFileName*/,
                                        const std::function<void()> & /*stepped*/)
    {
        return -1;
    }
};
