#pragma once

#include "sms/gsm_service.h"
#include "sms/sms_message.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class TZvAppStorage;
class TZvTable;

// What the sending engine asks of the user. Called on the main thread
// while the engine's worker waits.
class TSmsUserPort
{
public:
    virtual ~TSmsUserPort() = default;
    // The account dialog: the login and password (with the text of the
    // gateway's ErrorCode in place of the hint when it is not 0); true when
    // confirmed, the credentials then stored through the gateway.
    virtual bool EditCredentials(TZvGSMService &gate) = 0;
    // A warning with an OK button.
    virtual void ShowWarning(const QString &text) = 0;
    // Retry or Cancel; true for Retry.
    virtual bool AskRetry(const QString &text) = 0;
    // The tray notice with the balance ("zarvo:sms").
    virtual void ShowNotification(const QString &text) = 0;
    // Mode 3 before each queued message: "Wysłano %d/%d SMS'ów".
    virtual void ShowProgress(int sent, int total) = 0;
    // Rows of the table changed: the document data module's SMS dataset
    // re-reads them.
    virtual void SmsChanged() {}
};

enum class TSmsRunMode { CheckBalance = 0, RefreshStatuses = 1, SendOne = 2, SendQueue = 3 };

// One gateway task on the calling (worker) thread, with a session of its
// own on the identity folder. Everything the user sees goes through the
// port on the main thread.
class TSMSDM
{
public:
    struct Setup
    {
        QString IdentityFolder;
        QString DatabasePassword; // empty when the identity has none
        TZvAppStorage *Storage = nullptr;
        TSmsUserPort *Port = nullptr;
        TZvProxySettings Proxy;
        // For tests: the gateway's address and CA.
        std::function<void(TZvGSMService &)> PrepareGate;
    };

    explicit TSMSDM(Setup setup);

    TSmsRunMode RunMode = TSmsRunMode::CheckBalance;
    qint64 SmsId = 0;
    bool Succeeded = false;
    bool Stop = false;
    QString ErrorText;
    int Total = 0;
    int Sent = 0;
    TZvSMS Message;
    TZvGSMService Gate;

    // Runs RunMode to its end; an exception (a database error) ends the run
    // and is logged, never raised.
    void Run();
    // The progress window's Cancel: the queue stops before its next message.
    void Terminate() { FTerminate = true; }
    bool TerminateRequested() const { return FTerminate; }

    // The text for an amount of money in the notices ("12.5").
    static QString BalanceText(double balance);

private:
    void runMode(TZvTable &sms);
    void checkBalance();
    void refreshStatuses(TZvTable &sms);
    void sendQueue(TZvTable &sms);
    bool sendOne(TZvTable &sms);
    // One message through the gateway with the user's answers; `interactive`
    // false (the background status refresh) makes one attempt and asks nothing.
    void sendWithRetry(bool interactive);
    void ensureCredentials(bool interactive);
    void showResult();
    void onMain(const std::function<void()> &fn);

    Setup FSetup;
    std::atomic<bool> FTerminate = false;
};
