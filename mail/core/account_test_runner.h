#pragma once

#include "mail/core/tls_client.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// One server of an account as the test uses it.
struct TAccountTestServer
{
    QString Host;
    quint16 Port = 0;
    TIdUseTLS UseTLS = utNoTLSSupport;
    bool Authenticate = true;
    QString Username;
    QString Password;
    QList<QByteArray> TrustedDigests;
    QList<QSslCertificate> ExtraCaCertificates;
    // The name the certificate must carry; empty: Host.
    QString VerifyName;
    int TimeoutMs = 60000;
};

// The encryption choice of the account dialogs (0 none, 1 STARTTLS, 2 TLS
// from the first byte) as the clients' TLS mode.
TIdUseTLS AccountTestTlsMode(int encryptionIndex);

// The five steps of the account test: network, find and log in to the POP3
// server, find and log in to the SMTP server. Blocking; runs in a worker
// thread. Every step runs even when an earlier one failed, except that
// without a network nothing further is tried.
class TAccountTestRunner
{
public:
    enum TStep { tsNetwork, tsFindPop3, tsLoginPop3, tsFindSmtp, tsLoginSmtp, tsCount };

    struct TStepResult
    {
        bool Ok = false;
        QString Error;
        // The server's certificate when verification refused it.
        QSslCertificate RejectedCertificate;
    };

    TAccountTestServer POP3;
    TAccountTestServer SMTP;
    // Whether a network connection exists; unset: assume one.
    std::function<bool()> NetworkAvailable;
    // Called (on the running thread) after each step.
    std::function<void(int step, const TStepResult &result)> OnStep;

    // True when every step succeeded.
    bool Run();
    void Cancel();

    const TStepResult &Result(int step) const { return FResults[step]; }
    QStringList POP3Capabilities;
    QStringList SMTPCapabilities;

private:
    void report(int step, TStepResult result);
    TStepResult FResults[tsCount];
    std::atomic<bool> FCancelled{false};
    std::atomic<TIdExplicitTLSClient *> FActive{nullptr};
};
