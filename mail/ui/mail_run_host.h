#pragma once

#include "mail/ui/mail_run.h"
#include "services/sections/mail_service.h"

#include <functional>
#include <memory>

class TZvSectionHost;

// The mail section's service to the main window: its send/receive run, fed
// by the window through the section host, and the composer and viewer for
// what other programs hand over.
class TMailSectionService : public TZvMailService, public TZvMailRunHost
{
public:
    explicit TMailSectionService(TZvSectionHost &host);
    ~TMailSectionService() override;

    // The service of the host last installed, while it exists.
    static TMailSectionService *Bound();
    static void Bind(TMailSectionService *service);

    TZvMailRun &Run() { return *FRun; }
    TZvSectionHost &Host() { return FHost; }

    // The check-account dialog's choice in tests: the accounts' names to run
    // and the mode, header and all-messages flags; unset shows the dialog.
    std::function<bool(QStringList &accounts, int &mode, bool &headersOnly, bool &allMessages)>
        ChooseAccountsToCheck;

    // TZvMailService
    void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                           int accountId) override;
    bool MailTransferBusy() const override { return FRun->MailTransferBusy(); }
    bool ConfirmCloseDispatcher() override { return FRun->ConfirmCloseDispatcher(); }
    void FreeDispatcher() override { FRun->FreeDispatcher(); }
    int NewMailCount() const override { return FRun->NewMailCount(); }
    void ClearNewMailCount() override { FRun->ClearNewMailCount(); }
    void CheckAccounts() override;
    void NewMessageTo(const QString &name, const QString &text, const QString &subject, const QString &body,
                      const QString &attachments) override;
    void NewMessageFromLink(const QString &text) override;
    void NewMessageFromMAPI(const QByteArray &data) override;
    void NewMessageWithFiles(const QStringList &files) override;
    void ViewMessageFile(const QString &fileName) override;
    void OpenAttachmentFile(const QString &fileName, bool graphicsViewer) override;
    void ShowAccounts(QWidget *owner) override;
    void ShowMailFilters(QWidget *owner) override;
    void ForgetPasswords() override;
    void RunAntiSpamWizard() override;

    // TZvMailRunHost
    QString MailIdentityFolder() const override;
    const TZvSettings &MailSettings() const override;
    TZvAppStorage *MailStorage() override;
    TZvTrayNotices *MailTrayAgent() override;
    bool MailOnline() const override;
    bool IdentityDataLoaded() const override;
    void RefreshMailViews() override;
    void IncrementUnread(int folderId, bool refreshViews) override;
    void StartSMSThread(int task, int smsId) override;
    void SetStatusText(const QString &text) override;
    void EnableNotifyTimer() override;
    void PlayNewMailSound(const QString &fileName) override;
    bool LargeFileSupport() const override;
    void EnableLargeFileSupport() override;
    void RunRepairCycle() override;

private:
    TZvSectionHost &FHost;
    std::unique_ptr<TZvMailRun> FRun;
};
