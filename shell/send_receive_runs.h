#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>

class QAction;
class TZvMailService;
class TZvMainForm;

// The send/receive runs of the main window: the mail section's services
// once installed, the actions and menus that start a run (all accounts,
// send only, receive only, one account, the dispatcher), the connection
// watch that tells the mail timer whether the machine is online, and the
// repair cycle a run may ask for.
class TZvSendReceiveRuns : public QObject
{
    Q_OBJECT
public:
    explicit TZvSendReceiveRuns(TZvMainForm &form);
    ~TZvSendReceiveRuns() override;

    TZvMailService *MailService() const { return FMailService.get(); }
    void SetMailService(std::unique_ptr<TZvMailService> service);
    // Ends the mail section's services (and so their workers).
    void ReleaseMailService();

    // The run actions start runs through the window's mailTransferRequested,
    // and every such request arrives at StartMailTransfer.
    void ConnectActions();
    void ConnectRequests();

    void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive, int accountId);
    void CheckAccountExecute();
    bool HasMailAccount() const;
    void BuildSendReceiveMenu();
    void SelectAccountExecute(QAction *Sender);
    void RunRepairCycle();

    bool MailTransferBusy() const;
    bool ConfirmCloseDispatcher() const;
    void FreeWorkerModules();
    void ResetNewMailCount();

    bool Online() const { return FOnline; }
    void StartIPWatch();
    void StopIPWatch();
    void StopMailTimer();
    void StartMailTimer();
    void StartNotifyTimer();

private:
    TZvMainForm &F;
    std::unique_ptr<TZvMailService> FMailService;
    bool FOnline = true;
    QMetaObject::Connection FIPWatch;
};
