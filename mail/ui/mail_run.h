#pragma once

#include "mail/core/mail_dm.h"
#include "mail/ui/dispatcher_window.h"
#include "services/sections/section_host.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class TMailDispatcherUi;
class TZvAppStorage;
class TZvSettings;

// What a send/receive run needs of the main window.
class TZvMailRunHost
{
public:
    virtual ~TZvMailRunHost() = default;

    // The open identity's folder and its settings and settings storage.
    virtual QString MailIdentityFolder() const = 0;
    virtual const TZvSettings &MailSettings() const = 0;
    virtual TZvAppStorage *MailStorage() = 0;
    virtual TZvTrayNotices *MailTrayAgent() = 0;
    // The connection watcher reports the machine online.
    virtual bool MailOnline() const = 0;
    virtual bool IdentityDataLoaded() const = 0;
    // Unread counters rebuilt, summary marked, the mail view shown again.
    virtual void RefreshMailViews() = 0;
    // A stored message's unread counter and, for mail that is not spam and
    // not in the trash, the mail views' refresh.
    virtual void IncrementUnread(int folderId, bool refreshViews) = 0;
    virtual void StartSMSThread(int task, int smsId) = 0;
    virtual void SetStatusText(const QString &text) = 0;
    virtual void EnableNotifyTimer() = 0;
    virtual void PlayNewMailSound(const QString &fileName) = 0;
    virtual bool LargeFileSupport() const = 0;
    virtual void EnableLargeFileSupport() = 0;
    // Forced log-out, repair, log-in again and the document opened.
    virtual void RunRepairCycle() = 0;
};

// The mail section's side of send/receive runs: the dispatcher and its
// window created on first use, a run started or joined, its end counted,
// notified and followed by the large-file and repair questions.
class TZvMailRun : public QObject, public TMailDMHost
{
    Q_OBJECT
public:
    explicit TZvMailRun(TZvMailRunHost &host, QObject *parent = nullptr);
    ~TZvMailRun() override;

    void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive, int accountId);
    void MailTransferDone(int newCount, bool notify, bool fileLimitReached, bool structureDamaged) override;
    // Asks before a running transfer is cut off; true when it may be.
    bool ConfirmCloseDispatcher();
    // The identity closes: the run stops and the dispatcher goes.
    void FreeDispatcher();

    bool MailTransferBusy() const { return FMailTransferBusy; }
    int NewMailCount() const { return FNewMailCount; }
    void ClearNewMailCount() { FNewMailCount = 0; }
    // Counts a run as going without starting one (tests without servers).
    void SetTransferBusy(bool busy) { FMailTransferBusy = busy; }
    TMailDM *MailDM() const { return FMailDM.get(); }
    TSendRecvDlg *SendRecvDlg() const { return FWindow; }

    // Shown instead of the dispatcher window and message boxes in tests.
    std::function<bool()> ConfirmCloseOverride;

    bool IsOnline() override;
    void ReportOffline(bool interactive) override;
    void StartRuleSms(int smsId) override;
    void NotifyNewMessage(int folderId, bool spam, bool read) override;

private:
    TZvMailRunHost &FHost;
    QPointer<TSendRecvDlg> FWindow;
    std::unique_ptr<TMailDispatcherUi> FUi;
    std::unique_ptr<TMailDM> FMailDM;
    bool FMailTransferBusy = false;
    int FNewMailCount = 0;
    bool FLargeFileQuestionShown = false;
    bool FRepairQuestionShown = false;
};
