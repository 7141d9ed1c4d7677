// The mail section's side of the main window: send/receive runs started from
// its actions, the timer and the tray, their end reported back to the window,
// the refresh of the mail views after new mail, and the windows other
// programs ask for.
#include "mail/ui/mail_run_host.h"

#include "datastore/doc_dm.h"
#include "foundation/key_list.h"
#include "mail/core/doc_mail.h"
#include "mail/core/mail_handover.h"
#include "mail/core/message_opening.h"
#include "mail/ui/account_list_dialog.h"
#include "mail/ui/dispatcher_dialogs.h"
#include "mail/ui/logging.h"
#include "mail/ui/mail_form.h"
#include "mail/ui/mail_section_host.h"
#include "mail/ui/message_windows.h"
#include "mail/ui/new_message.h"
#include "mail/ui/rules_list_dialog.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/sound_player.h"
#include "services/mime/email_address.h"
#include "services/sections/section_host.h"
#include "services/sections/service_names.h"

#include <QAction>

namespace {

// Returned by reference so that Bind and the destructor can write the one pointer that Bound
// reads. It does not own the service.
TMailSectionService *&boundService()
{
    static TMailSectionService *service = nullptr;
    return service;
}

} // namespace

// The run receives this object as its host while it is still under construction. That works
// because the run's constructor only stores the reference and calls nothing on it.
TMailSectionService::TMailSectionService(TZvSectionHost &host)
    : FHost(host), FRun(std::make_unique<TZvMailRun>(*this))
{}

TMailSectionService::~TMailSectionService()
{
    // The run is destroyed explicitly, while this object is still whole, because its destructor
    // frees the dispatcher and the run refers to this object as its host.
    FRun.reset();
    // Another service may have been bound in the meantime; its binding must survive the end of
    // this one.
    if (boundService() == this)
        boundService() = nullptr;
}

TMailSectionService *TMailSectionService::Bound() { return boundService(); }

void TMailSectionService::Bind(TMailSectionService *service) { boundService() = service; }

TZvSectionHost *MailSectionHost()
{
    // Null while no service is bound, so callers have to check the result.
    TMailSectionService *service = TMailSectionService::Bound();
    return service ? &service->Host() : nullptr;
}

void TMailSectionService::StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                            int accountId)
{
    if (!FHost.DataOpen())
        return;
    FRun->StartMailTransfer(mode, headersOnly, allMessages, interactive, accountId);
}

// Works in three steps: read the account names, let the dialog or the test hook choose among them,
// then start a transfer for each choice. The choices are collected in `runs` first, so both ways
// of choosing share the same starting loop.
void TMailSectionService::CheckAccounts()
{
    TDocDM *dm = DocDM();
    if (!dm || !dm->Accounts.Active())
        return;
    QStringList names;
    try {
        // The walk moves the cursor of a table that other code shares. The position is therefore
        // kept and put back afterwards, provided the bookmark is still valid.
        const TZvBookmark at = dm->Accounts.GetBookmark();
        for (dm->Accounts.First(); !dm->Accounts.Eof(); dm->Accounts.Next())
            names << dm->Accounts.FieldByName(QStringLiteral("account_name")).AsString();
        if (dm->Accounts.BookmarkValid(at))
            dm->Accounts.GotoBookmark(at);
    } catch (const zv::Error &e) {
        qCWarning(zvLogMailUi) << "the accounts could not be listed:" << e.text();
        return;
    }
    struct Run
    {
        QString Account;
        int Mode;
        bool HeadersOnly, AllMessages;
    };
    QList<Run> runs;
    if (ChooseAccountsToCheck) {
        // The hook starts with every account chosen and edits the list in place. One mode and one
        // pair of flags then hold for all names it leaves: two names with mode 1 give two entries
        // of mode 1.
        QStringList chosen = names;
        int mode = 0;
        bool headers = false, all = false;
        if (!ChooseAccountsToCheck(chosen, mode, headers, all))
            return;
        for (const QString &name : std::as_const(chosen))
            runs << Run{name, mode, headers, all};
    } else {
        TCheckAccountDlg dialog(names, zv::ui::VisibleOwner(FHost.MainWindow()));
        if (dialog.exec() != QDialog::Accepted)
            return;
        dialog.StartRuns([&runs](const QString &account, int mode, bool headers, bool all) {
            runs << Run{account, mode, headers, all};
        });
    }
    for (const Run &r : std::as_const(runs)) {
        // The try block sits inside the loop so that a failed lookup costs only its own account
        // and the remaining ones are still started.
        try {
            // The dialog works with names while a transfer needs the id, which is looked up only
            // now. An account that no longer exists is passed over.
            if (!dm->Accounts.Locate(QStringLiteral("account_name"), QVariant(r.Account)))
                continue;
            // The first account normally sets the busy flag of the run; the following ones then
            // skip the preparation and only queue their tasks, for as long as that run lasts.
            StartMailTransfer(r.Mode, r.HeadersOnly, r.AllMessages, true,
                              dm->Accounts.FieldByName(QStringLiteral("account_id")).AsInteger());
        } catch (const zv::Error &e) {
            qCWarning(zvLogMailUi) << "the account" << r.Account << "could not be found:" << e.text();
        }
    }
}

QString TMailSectionService::MailIdentityFolder() const
{
    TDocDM *dm = DocDM();
    return dm ? dm->IdentityFolder() : QString();
}

void TMailSectionService::RefreshMailViews()
{
    TDocDM *dm = DocDM();
    if (!dm)
        return;
    try {
        // The counters are rebuilt whichever section is open. The rest is done just for the
        // summary or the mail section, and only when it is the current one.
        DocMail(*dm).RecountUnread(0, 0);
        if (FHost.CurrentSection() == sectSummary) {
            if (auto *view = dynamic_cast<TSectionView *>(FHost.SectionView(sectSummary)))
                view->RefreshView();
        } else if (FHost.CurrentSection() == sectMail) {
            if (TMailForm *form = TMailForm::Instance()) {
                // The list is filtered again from its first row: the row the
                // user is reading and the selection come back after it.
                TZvTable &messages = dm->MailMessages;
                // Zero stands for no current message; the restoring step below is then skipped.
                const qint64 current = messages.Active() && !messages.IsEmpty()
                                           ? messages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt()
                                           : 0;
                // A copy is needed because the live selection is cleared and filled again further
                // down.
                TKeyList selected;
                selected.Assign(DocMail(*dm).MailSelection());
                for (TZvDataSet *ds : {static_cast<TZvDataSet *>(&dm->MailMessages),
                                       static_cast<TZvDataSet *>(&dm->Attachments),
                                       static_cast<TZvDataSet *>(&dm->RelatedParts)})
                    if (ds->Active())
                        ds->Refresh();
                form->RefreshFolderNodes();
                form->Folders().SelectFolder(form->Folders().CurrentFolderId());
                // Row and selection come back together: when the message being read is no longer
                // in the refreshed list, neither is restored.
                if (current && messages.Active() && messages.Locate(QStringLiteral("mail_msg_id"), current)) {
                    TKeyList &keys = DocMail(*dm).MailSelection();
                    keys.Clear();
                    // Only keys still present in the list return to the selection. With 5, 8 and 9
                    // selected and 8 gone after the refresh, 5 and 9 are added back.
                    for (int i = 0; i < selected.Count(); ++i)
                        if (messages
                                .Lookup(QStringLiteral("mail_msg_id"), {selected.GetKey(i)},
                                        QStringLiteral("mail_msg_id"))
                                .isValid())
                            keys.AddKey(selected.GetKey(i));
                    // Called last, once the current row and the selection are both in place, so
                    // the form works from the restored state.
                    form->CurrentMessageChanged();
                }
            }
        }
    } catch (const zv::Error &e) {
        qCWarning(zvLogMailUi) << "the mail views could not be refreshed after a run:" << e.text();
    }
}

void TMailSectionService::IncrementUnread(int folderId, bool refreshViews)
{
    TDocDM *dm = DocDM();
    if (!dm)
        return;
    try {
        // The counter is raised on each call, also when refreshViews is false; the flag governs
        // only the later reading of the lists.
        DocMail(*dm).IncrementUnread(folderId);
        // The lists are read again once the messages stop arriving.
        if (refreshViews)
            dm->RefreshTimer.start();
    } catch (const zv::Error &e) {
        qCWarning(zvLogMailUi) << "the unread count of folder" << folderId << "was not raised:" << e.text();
    }
}

void TMailSectionService::StartSMSThread(int task, int smsId)
{
    // Without an SMS section the row stays queued for the next sending run.
    (void)FHost.StartSMSThread(task, smsId);
}

void TMailSectionService::EnableNotifyTimer() { FHost.StartNotifyTimer(); }

void TMailSectionService::PlayNewMailSound(const QString &fileName) { zv::ui::PlaySoundFile(fileName); }

bool TMailSectionService::LargeFileSupport() const
{
    TDocDM *dm = DocDM();
    return dm && dm->Descriptor().LargeFileSupport;
}

void TMailSectionService::EnableLargeFileSupport()
{
    TDocDM *dm = DocDM();
    if (!dm || !dm->Descriptor().Active())
        return;
    try {
        // The flag is set in memory and then written to the header. A failed write is logged and
        // not passed on, so MailTransferDone still goes on to the repair cycle.
        dm->Descriptor().LargeFileSupport = true;
        dm->Descriptor().WriteHeader();
    } catch (const std::exception &e) {
        qCWarning(zvLogMailUi) << "large-file support could not be recorded:" << e.what();
    }
}

void TMailSectionService::RunRepairCycle() { FHost.RunRepairCycle(); }

const TZvSettings &TMailSectionService::MailSettings() const { return FHost.Settings(); }

TZvAppStorage *TMailSectionService::MailStorage() { return &FHost.AppStorage(); }

TZvTrayNotices *TMailSectionService::MailTrayAgent() { return FHost.Tray(); }

bool TMailSectionService::MailOnline() const { return FHost.Online(); }

bool TMailSectionService::IdentityDataLoaded() const { return FHost.DataOpen(); }

void TMailSectionService::SetStatusText(const QString &text) { FHost.SetStatusText(0, text); }

// ---- windows other programs and the main menus ask for ----

void TMailSectionService::NewMessageTo(const QString &name, const QString &text, const QString &subject,
                                       const QString &body, const QString &attachments)
{
    // The leading :: selects the free function. Without it the name would resolve to this member,
    // which takes no data module.
    if (TDocDM *dm = DocDM(); dm && dm->IdentityOpen())
        ::NewMessageTo(*dm, name, text, subject, body, attachments);
}

void TMailSectionService::NewMessageFromLink(const QString &text)
{
    // The link's text takes the place of the address text, with its percent escapes decoded, so
    // %40 becomes @. The other parts of the message stay empty.
    NewMessageTo(QString(), DecodePercentEscapes(text), QString(), QString(), QString());
}

void TMailSectionService::NewMessageFromMAPI(const QByteArray &data)
{
    TDocDM *dm = DocDM();
    // Tested before the data is parsed: a request that arrives while no identity is open is
    // dropped.
    if (!dm || !dm->IdentityOpen())
        return;
    const TMAPIMessage m = ParseMAPISendMail(data);
    TIdEMailAddressList to, cc, bcc;
    to.SetAddressText(m.To);
    cc.SetAddressText(m.CC);
    bcc.SetAddressText(m.BCC);
    ::NewMessage(*dm, to, &cc, &bcc, m.Subject, m.Body, m.Attachments);
}

void TMailSectionService::NewMessageWithFiles(const QStringList &files)
{
    if (TDocDM *dm = DocDM())
        ::NewMessageWithFiles(*dm, files);
}

void TMailSectionService::ViewMessageFile(const QString &fileName)
{
    // The hook may be unset, in which case the request is ignored.
    if (MessageWindowHooks().ViewMessageFile)
        MessageWindowHooks().ViewMessageFile(fileName);
}

void TMailSectionService::OpenAttachmentFile(const QString &fileName, bool graphicsViewer)
{
    ::OpenAttachmentFile(fileName, graphicsViewer);
}

void TMailSectionService::ShowAccounts(QWidget *owner)
{
    if (TDocDM *dm = DocDM()) {
        TAccountsDlg dlg(*dm, zv::ui::VisibleOwner(owner));
        dlg.exec();
        // Done however the dialog was closed, because accounts may have changed while it was open.
        // The second call reaches the mail list's account filter through the service that the mail
        // section registers under this name.
        FHost.BuildSendReceiveMenu();
        FHost.RequestService(zv::service::FillAccountFilter);
    }
}

void TMailSectionService::ShowMailFilters(QWidget *owner)
{
    if (TDocDM *dm = DocDM()) {
        TMailFiltersDlg dlg(*dm, zv::ui::VisibleOwner(owner));
        dlg.exec();
    }
}

void TMailSectionService::ForgetPasswords()
{
    if (TDocDM *dm = DocDM())
        DocMail(*dm).ForgetPasswords();
}

void TMailSectionService::RunAntiSpamWizard()
{
    if (TDocDM *dm = DocDM())
        DocMail(*dm).RunAntiSpamWizard();
}
