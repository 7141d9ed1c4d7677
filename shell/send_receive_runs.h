#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>

class QAction;
class QMenu;
class TZvMailService;
class TZvSettings;

// The actions and menus that start a run.
struct TSendReceiveActions
{
    QAction *SendRecvAll = nullptr;
    QAction *SendAll = nullptr;
    QAction *RecvAll = nullptr;
    QAction *CheckAccount = nullptr;
    // The Send/receive menu and the tool bar's dispatcher menu, rebuilt with
    // the accounts.
    QMenu *Menu = nullptr;
    QMenu *Dispatcher = nullptr;
};

// The send/receive runs of the main window: the mail section's services
// once installed, the actions and menus that start a run (all accounts,
// send only, receive only, one account, the dispatcher), the connection
// watch that tells the mail timer whether the machine is online.
class TZvSendReceiveRuns : public QObject
{
    Q_OBJECT
public:
    explicit TZvSendReceiveRuns(const TZvSettings &settings, QObject *parent = nullptr);
    ~TZvSendReceiveRuns() override;

    TZvMailService *MailService() const { return FMailService.get(); }
    void SetMailService(std::unique_ptr<TZvMailService> service);
    // Ends the mail section's services (and so their workers).
    void ReleaseMailService();

    // The run actions and the account items ask for runs through
    // transferRequested; the window passes every request on to
    // StartMailTransfer.
    void ConnectActions(const TSendReceiveActions &actions);

    void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive, int accountId);
    void CheckAccountExecute();
    bool HasMailAccount() const;
    void BuildSendReceiveMenu();
    void SelectAccountExecute(QAction *Sender);

    bool MailTransferBusy() const;
    bool ConfirmCloseDispatcher() const;
    void FreeWorkerModules();
    void ResetNewMailCount();

    bool Online() const { return FOnline; }
    void StartIPWatch();
    void StopIPWatch();

signals:
    // A run (mode, headers only, all messages, interactive, account id).
    void transferRequested(int mode, bool headersOnly, bool allMessages, bool interactive, int accountId);
    // The send/receive menus were rebuilt with the accounts.
    void menuBuilt();
    // The connection watch saw the machine go on- or offline.
    void onlineChanged(bool online);

private:
    const TZvSettings &FSettings;
    TSendReceiveActions FActions;
    std::unique_ptr<TZvMailService> FMailService;
    bool FOnline = true;
    QMetaObject::Connection FIPWatch;
};
