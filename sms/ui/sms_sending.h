#pragma once

#include "sms/sms_runner.h"
#include "sms/ui/sms_stat_dialog.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class TZvAppStorage;

// The main window's side of the SMS engine (StartSMSThread): the runner,
// the progress window of a run, and the port through which the engine's
// worker asks the user.
class TSmsSending : public QObject, private TSmsUserPort
{
    Q_OBJECT

public:
    struct Context
    {
        QString IdentityFolder;
        QString DatabasePassword;
        TZvAppStorage *Storage = nullptr;
        TZvProxySettings Proxy;
        // The tray notice (title "Zarvo Tessarium", picture "sms.gif",
        // link "zarvo:sms").
        std::function<void(const QString &)> Notify;
        // Rows changed: the data module's SMS dataset re-reads them.
        std::function<void()> Refresh;
        std::function<void(TZvGSMService &)> PrepareGate; // tests
    };

    explicit TSmsSending(Context context, QObject *parent = nullptr);
    ~TSmsSending() override;

    // False when a run is active and the request is dropped.
    bool StartSMSThread(TSmsRunMode mode, qint64 smsId = 0);
    TSmsRunner &Runner() { return *FRunner; }
    TSMSStatDlg *ProgressWindow() const { return FProgress; }

private:
    bool EditCredentials(TZvGSMService &gate) override;
    void ShowWarning(const QString &text) override;
    bool AskRetry(const QString &text) override;
    void ShowNotification(const QString &text) override;
    void ShowProgress(int sent, int total) override;
    void SmsChanged() override;
    void runFinished();

    Context FContext;
    std::unique_ptr<TSmsRunner> FRunner;
    QPointer<TSMSStatDlg> FProgress;
};
