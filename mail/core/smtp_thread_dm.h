#pragma once

#include "mail/core/mail_worker.h"
#include "mail/core/smtp_client.h"

#include <functional>

class TZvTable;
class TZvQuery;
class TIdDBMessage;

// The send worker: sends one account's Outbox, marks each message sent the
// moment the server has accepted it, applies the outgoing rules and moves it
// to Sent items or deletes it.
class TSMTPThreadDM : public TMailWorker
{
    Q_OBJECT
public:
    TSMTPThreadDM(const TMailWorkerSetup &setup, const TZvSettings &settings);
    ~TSMTPThreadDM() override;

    bool IsReceive() const override { return false; }
    TIdExplicitTLSClient &Client() override { return SMTP; }

    TIdSMTP SMTP;
    int FSent = 0;
    int FMessageCount = 0;

    std::function<void(const QString &text)> OnRuleAlarm;
    std::function<void(int smsId)> OnRuleSms;

    static constexpr int MaxRuleLaunches = 5;

protected:
    void run() override;

    void ConnectAndLogin() override;
    void DoWork() override;
    void ReleaseWork() override;
    bool SaysClosedAfterFailure() const override { return false; }

private:
    void SendMessages();
    [[nodiscard]] bool SendCurrentMessage(int messageId);
    bool ApplyOutgoingRules(int messageId, TIdDBMessage &message);
    bool ApplyRule(int messageId, TIdDBMessage &message, const QString &expression, const QString &action);
    bool FolderExists(int folderId);
    void DeleteStoredMessage(int messageId);
    QList<int> OutboxIds();
    qint64 OutboxBytes();

    QString FAttachmentFolder;
    int FRuleLaunches = 0;
    std::unique_ptr<TZvQuery> FFilterQuery;
};
