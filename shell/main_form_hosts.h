/*
 * Declares the adapter through which the services reach the main window without knowing its class.
 * Where several of the base interfaces declare the same method, one override answers for them
 * together. The adapter owns nothing of the window: it keeps a reference to it, and besides that
 * the two strings that carry an identity across a backup.
 */
#pragma once

#include "shell/command_dispatcher.h"
#include "shell/instance_requests.h"
#include "shell/main_timers.h"
#include "shell/tray_agent.h"

#include <functional>

// A forward declaration is enough, because the class holds a reference and calls nothing on the
// window in this header.
class TZvMainForm;

// The main window as its services see it: the command dispatcher, other processes' requests, the timers and
// the tray agent. One adapter,
// so that the window's own members (with the names and result types other code knows) stay as they are.
class TMainFormHosts : public TCommandHost,
                       public TInstanceRequestHost,
                       public TMainTimersHost,
                       public TTrayAgentHost
{
public:
    // The form must outlive the adapter. The constructor just stores the reference, so it may run
    // while the form is still being built.
    explicit TMainFormHosts(TZvMainForm &form) : F(form) {}

    // Shared by several services.
    bool IdentityOpen() const override;
    bool DataOpen() const override;
    bool OpenIdentity(const QString &name, const QString &folder, bool closeOnCancel) override;
    TZarvoSection CurrentSection() const override;
    void ShowSectionByRequest(TZarvoSection section) override;
    void RestoreMainWindow() override;
    void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                           int accountId) override;
    void StartAlarms() override;

    // Commands.
    bool Busy() const override;
    void OpenDialer(const QString &name, const QString &number) override;
    void NewSMS(const QString &name, const QString &number, const QString &text) override;
    void NewMessageTo(const QString &name, const QString &text, const QString &subject, const QString &body,
                      const QStringList &attachments) override;
    void NewMessageFromLink(const QString &text) override;
    void NewMessageWithFiles(const QStringList &files) override;
    // True as soon as the document module exists, whether or not an identity is open in it.
    bool DocumentModuleReady() const override;
    bool Terminating() const override;
    void ViewMessageFile(const QString &fileName) override;
    void OpenAttachmentFile(const QString &fileName) override;

    // Other processes' requests.
    void RepairAndOpenIdentity() override;
    void CloseAppByRequest() override;
    void NewMessageFromMAPI(const QByteArray &data) override;

    // Timers.
    const TZvSettings &TimerSettings() const override;
    void SetStatusPanel(int panel, const QString &text, int imageIndex) override;
    bool AutoBackupFileExists() const override;
    QDate LastBackupDate() const override;
    // Must come before ReopenIdentityAfterBackup, which relies on what this call notes. On false
    // the identity was not closed.
    bool CloseIdentityForBackup() override;
    void RunAutoBackup() override;
    void ReopenIdentityAfterBackup() override;
    void PlayClockSound(const QString &fileName) override;
    void StopClockSound() override;
    void RefreshSummary() override;
    void SyncCalendarDay(const QDate &today) override;
    void ShowUnreadMail() override;
    void StopTrayAnimation() override;
    void ShowTrayBalloon(const QString &title, const QString &text, int timeoutMs) override;
    void StartUpdateCheck() override;

    // Tray agent.
    bool MailTransferBusy() override;
    int NewMailCount() const override;
    QString SkinFolder() const override;
    void FillIdentitiesMenu(QMenu *menu) override;
    QAction *MainAction(const QString &name) override;
    void ActivateHotKeys() override;
    void DeactivateHotKeys() override;
    const TZvSettings &AgentSettings() const override;
    bool Online() const override;
    void ShowOptions(int page) override;
    // True means that no identity stands in the way any more, including the case where none could
    // be open.
    bool CloseIdentityByAgent() override;
    void CloseMainWindow() override;

private:
    // A reference member cannot be bound again, so one adapter serves one window for its whole
    // life.
    TZvMainForm &F;
    QString FBackupName, FBackupFolder; // the identity a daily backup logged out
};
