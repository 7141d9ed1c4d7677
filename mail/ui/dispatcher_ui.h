#pragma once

#include "mail/core/mail_dm.h"

#include <QPointer>

class TSendRecvDlg;

// The dispatcher's dialogs and window: the login prompt, the header preview,
// the rule alarm and the dispatcher window. Everything that belongs to the
// main window (connection, end of run, tray, SMS) goes to `outer`.
class TMailDispatcherUi : public TMailDMHost
{
public:
    TMailDispatcherUi(TMailDMHost *outer, TSendRecvDlg *window);

    void SetWindow(TSendRecvDlg *window);
    // Shows the dispatcher window at the start of interactive runs.
    bool ShowWindowOnRun = true;

    bool IsOnline() override { return FOuter->IsOnline(); }
    void ReportOffline(bool interactive) override { FOuter->ReportOffline(interactive); }
    void ReportDatabaseOpenFailed() override;
    void MailTransferDone(int newCount, bool notify, bool fileLimitReached, bool structureDamaged) override;
    bool AskLogin(TMailLoginRequest &request) override;
    bool ShowNewMessages(const QString &accountName, QList<TNewMessageRow> &rows) override;
    bool PromptOpen() const override;
    void CancelPrompts() override;
    void ShowRuleAlarm(const QString &text) override;
    void StartRuleSms(int smsId) override { FOuter->StartRuleSms(smsId); }
    void NotifyNewMessage(int folderId, bool spam, bool read) override
    {
        FOuter->NotifyNewMessage(folderId, spam, read);
    }
    void ShowDispatcherWindow() override;
    void TasksChanged() override;
    void RunEnded(bool errors) override;
    void StoppingChanged(bool stopping) override;

private:
    TMailDMHost *FOuter;
    QPointer<TSendRecvDlg> FWindow;
};
