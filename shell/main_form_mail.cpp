// The main window's side of mail: send/receive runs started from its
// actions, the timer and the tray, their end reported back to the window,
// and the refresh of the mail views after new mail.
#include "datastore/doc_dm.h"
#include "mail/core/doc_mail.h"
#include "mail/ui/dispatcher_dialogs.h"
#include "mail/ui/mail_form.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/sound_player.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/main_timers.h"
#include "shell/section_view.h"

#include <QAction>

void TZvMainForm::StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                    int accountId)
{
    // A request made while no data is open is dropped without a message; otherwise the arguments
    // go unchanged to FMailRun.
    if (!DataOpen())
        return;
    FMailRun->StartMailTransfer(mode, headersOnly, allMessages, interactive, accountId);
}

void TZvMainForm::FreeWorkerModules()
{
    // FMailRun may be null here, and then there is no dispatcher to free.
    if (FMailRun)
        FMailRun->FreeDispatcher();
}

// False stands for three cases: no document, an accounts table that is not open, and a count that
// failed. The last one shows only in the log.
bool TZvMainForm::HasMailAccount() const
{
    TDocDM *dm = Doc();
    if (!dm || !dm->Accounts.Active())
        return false;
    try {
        return dm->Accounts.RecordCount() > 0;
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the accounts could not be counted:" << e.text();
        return false;
    }
}

// Works in three steps: read the account names, let the user choose, then start the runs. Nothing
// is started while the names are read or the question is open.
void TZvMainForm::CheckAccountExecute()
{
    TDocDM *dm = Doc();
    if (!dm || !dm->Accounts.Active())
        return;
    QStringList names;
    try {
        // The loop below moves the cursor of the shared accounts table, so the row is remembered
        // first and restored if its bookmark is still valid.
        const TZvBookmark at = dm->Accounts.GetBookmark();
        for (dm->Accounts.First(); !dm->Accounts.Eof(); dm->Accounts.Next())
            names << dm->Accounts.FieldByName(QStringLiteral("account_name")).AsString();
        if (dm->Accounts.BookmarkValid(at))
            dm->Accounts.GotoBookmark(at);
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the accounts could not be listed:" << e.text();
        return;
    }
    // One transfer to start. It keeps the account's name by value because the dialog that supplies
    // it is gone before the runs begin.
    struct Run
    {
        QString Account;
        int Mode;
        bool HeadersOnly, AllMessages;
    };
    QList<Run> runs;
    // When this callback is set it replaces the dialog. It gets all names, may change the list,
    // and cancels by returning false; every name it leaves shares one mode and one pair of flags.
    if (ChooseAccountsToCheck) {
        QStringList chosen = names;
        int mode = 0;
        bool headers = false, all = false;
        if (!ChooseAccountsToCheck(chosen, mode, headers, all))
            return;
        for (const QString &name : std::as_const(chosen))
            runs << Run{name, mode, headers, all};
    } else {
        TCheckAccountDlg dialog(names, zv::ui::VisibleOwner(this));
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Here StartRuns only fills the list, so each account can bring its own mode and flags.
        dialog.StartRuns([&runs](const QString &account, int mode, bool headers, bool all) {
            runs << Run{account, mode, headers, all};
        });
    }
    // Each run has its own try block. With three accounts of which the second is no longer found,
    // the first and third are still started.
    for (const Run &r : std::as_const(runs)) {
        try {
            if (!dm->Accounts.Locate(QStringLiteral("account_name"), QVariant(r.Account)))
                continue;
            // The id is read from the row Locate has just moved to, so the search has to come
            // first.
            StartMailTransfer(r.Mode, r.HeadersOnly, r.AllMessages, true,
                              dm->Accounts.FieldByName(QStringLiteral("account_id")).AsInteger());
        } catch (const zv::Error &e) {
            qCWarning(zvLogShell) << "the account" << r.Account << "could not be found:" << e.text();
        }
    }
}

QString TZvMainForm::MailIdentityFolder() const
{
    TDocDM *dm = Doc();
    return dm ? dm->IdentityFolder() : QString();
}

// Counts the unread messages again before any view is read, then refreshes only the section in
// front, and of those only the summary and the mail.
void TZvMainForm::RefreshMailViews()
{
    TDocDM *dm = Doc();
    if (!dm)
        return;
    try {
        DocMail(*dm).RecountUnread(0, 0);
        if (FCurrentSection == sectSummary) {
            if (auto *view = dynamic_cast<TSectionView *>(SectionView(sectSummary)))
                view->RefreshView();
        } else if (FCurrentSection == sectMail) {
            if (TMailForm *form = TMailForm::Instance()) {
                // The casts give the list one element type, which the braces need. Closed tables
                // are skipped, and the tables are read before the folder nodes and the selection
                // that show them.
                for (TZvDataSet *ds : {static_cast<TZvDataSet *>(&dm->MailMessages),
                                       static_cast<TZvDataSet *>(&dm->Attachments),
                                       static_cast<TZvDataSet *>(&dm->RelatedParts)})
                    if (ds->Active())
                        ds->Refresh();
                form->RefreshFolderNodes();
                form->SelectFolder(form->CurrentFolderId());
            }
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the mail views could not be refreshed after a run:" << e.text();
    }
}

void TZvMainForm::IncrementUnread(int folderId, bool refreshViews)
{
    TDocDM *dm = Doc();
    if (!dm)
        return;
    try {
        // If raising the count throws, the timer below is not started and the error goes to the
        // log.
        DocMail(*dm).IncrementUnread(folderId);
        // The lists are read again once the messages stop arriving.
        if (refreshViews)
            dm->RefreshTimer.start();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the unread count of folder" << folderId << "was not raised:" << e.text();
    }
}

void TZvMainForm::StartSMSThread(int task, int smsId)
{
    // The service takes text arguments, so task 2 with message 15 is sent as "2" and "15".
    RequestService(QStringLiteral("StartSMSThread"), {QString::number(task), QString::number(smsId)});
}

void TZvMainForm::EnableNotifyTimer() { FTimers->StartNotifyTimer(); }

void TZvMainForm::PlayNewMailSound(const QString &fileName) { zv::ui::PlaySoundFile(fileName); }

bool TZvMainForm::LargeFileSupport() const
{
    TDocDM *dm = Doc();
    return dm && dm->Descriptor().LargeFileSupport;
}

void TZvMainForm::EnableLargeFileSupport()
{
    TDocDM *dm = Doc();
    if (!dm || !dm->Descriptor().Active())
        return;
    try {
        // The flag has to be set before WriteHeader, which stores the header. The catch takes
        // std::exception, so errors of the standard library end in the log too.
        dm->Descriptor().LargeFileSupport = true;
        dm->Descriptor().WriteHeader();
    } catch (const std::exception &e) {
        qCWarning(zvLogShell) << "large-file support could not be recorded:" << e.what();
    }
}

void TZvMainForm::RunRepairCycle()
{
    TDocDM *dm = Doc();
    if (!dm)
        return;
    // Name and folder are read while the identity is still open, because the repair and the
    // reopening need them after CloseIdentity.
    const QString name = dm->IdentityName();
    const QString folder = dm->IdentityFolder();
    // When the identity cannot be closed, nothing is repaired and it stays as it was.
    if (!dm->CloseIdentity(true))
        return;
    try {
        // The repair runs between closing and reopening. If it throws, the reopening is skipped
        // and the user sees the error; the document is opened only after OpenIdentity has
        // succeeded.
        dm->RepairIdentity(folder);
        if (OpenIdentity(name, folder, false))
            dm->OpenDocument();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "the repair after a mail run failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}
