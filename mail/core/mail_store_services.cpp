/*
 * Passes the data module's mail calls on to the TDocMail that DocMail returns for the given
 * module. The service class adds no state of its own, so a single instance can serve several
 * modules. InstallMailStoreServices registers that instance, and must run before a module needs
 * its mail services.
 */
#include "mail/core/mail_store_services.h"

#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"

void TZvMailStoreServices::Attach(TDocDM &dm)
{
    TDocMail &mail = DocMail(dm);
    mail.AttachMailDataSetEvents();
    mail.AttachAccountEvents();
}

void TZvMailStoreServices::RecountUnread(TDocDM &dm, int folderId, int parentId)
{
    // The data module asks with -1 for every folder.
    DocMail(dm).RecountUnread(folderId < 0 ? 0 : folderId, parentId < 0 ? 0 : parentId);
}

void TZvMailStoreServices::SetFolderCountAccount(TDocDM &dm, int accountId)
{
    DocMail(dm).SetFolderCountAccount(accountId);
}

void TZvMailStoreServices::EmptyFolder(TDocDM &dm, int accountId, int folderId, bool toTrash)
{
    DocMail(dm).EmptyFolder(accountId, folderId, toTrash);
}

void TZvMailStoreServices::DeleteOldSpam(TDocDM &dm) { DocMail(dm).DeleteOldSpam(); }

void TZvMailStoreServices::PruneSpamLog(TDocDM &dm) { DocMail(dm).PruneSpamLog(); }

void TZvMailStoreServices::DeleteSpamLogEntry(TDocDM &dm, TZvDataSet &log)
{
    DocMail(dm).DeleteSpamLogEntry(log);
}

void TZvMailStoreServices::SetSpamLogSenderSkip(TDocDM &dm, const QString &address, bool blocked)
{
    DocMail(dm).SetSpamLogSenderSkip(address, blocked);
}

void TZvMailStoreServices::PruneSpamWords(TDocDM &dm) { DocMail(dm).PruneSpamWords(); }

void TZvMailStoreServices::MailSectionAfterOpen(TDocDM &dm)
{
    TDocMail &mail = DocMail(dm);
    mail.OpenMailWorkTables();
    mail.OfferAntiSpamWizard();
}

void TZvMailStoreServices::RefreshTimerTimer(TDocDM &dm) { DocMail(dm).RefreshTimerTimer(); }

// Picks the calculation by the data set's exact, case-sensitive name. AddressMail shares the
// message calculation with MailMessages but passes its own data set; an unknown name does nothing.
void TZvMailStoreServices::CalcFields(TDocDM &dm, const QString &dataSetName)
{
    TDocMail &mail = DocMail(dm);
    if (dataSetName == QLatin1String("MailFolders"))
        mail.MailFoldersCalcFields(dm.MailFolders);
    else if (dataSetName == QLatin1String("MailMessages"))
        mail.MailMessagesCalcFields(dm.MailMessages);
    else if (dataSetName == QLatin1String("AddressMail"))
        mail.MailMessagesCalcFields(dm.AddressMail);
    else if (dataSetName == QLatin1String("SpamLog"))
        mail.SpamLogCalcFields(dm.SpamLog);
}

void InstallMailStoreServices()
{
    // Static because only its address is registered: the object must outlive this call. Calling
    // again registers the same object.
    static TZvMailStoreServices services;
    InstalledDocDMServices().Mail = &services;
}
