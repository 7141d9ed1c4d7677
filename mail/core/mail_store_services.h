#pragma once

#include "datastore/doc_mail_services.h"

// The mail core's implementation of the data module's mail services: each
// call goes to the data module's mail part (DocMail).
class TZvMailStoreServices : public TDocMailServices
{
public:
    void Attach(TDocDM &dm) override;
    void RecountUnread(TDocDM &dm, int folderId, int parentId) override;
    void SetFolderCountAccount(TDocDM &dm, int accountId) override;
    void EmptyFolder(TDocDM &dm, int accountId, int folderId, bool toTrash) override;
    void DeleteOldSpam(TDocDM &dm) override;
    void PruneSpamLog(TDocDM &dm) override;
    void DeleteSpamLogEntry(TDocDM &dm, TZvDataSet &log) override;
    void SetSpamLogSenderSkip(TDocDM &dm, const QString &address, bool blocked) override;
    void PruneSpamWords(TDocDM &dm) override;
    void MailSectionAfterOpen(TDocDM &dm) override;
    void RefreshTimerTimer(TDocDM &dm) override;
    void CalcFields(TDocDM &dm, const QString &dataSetName) override;
    int StoreMessageFiles(TDocDM &dm, const QList<TMessageFile> &files, bool stopOnError,
                          const std::function<void()> &stepped, QString *error) override;
    int WriteFolderMessageFiles(TDocDM &dm, int folderId, const std::function<QString()> &nextFileName,
                                const std::function<void()> &stepped) override;
};

// Installs them for every data module made from now on (start-up).
void InstallMailStoreServices();
