/*
 * Tries out an account's POP3 and SMTP servers and records one result per step. Run checks the
 * network, then takes each server through the same routine: connect, log in, disconnect. Errors
 * become step results and do not leave that routine, so a POP3 failure does not stop the SMTP
 * test. Run blocks its thread, and Cancel reaches it through two atomics, the flag and the pointer
 * to the client in use.
 */
#include "mail/core/account_test_runner.h"

#include "mail/core/logging.h"
#include "mail/core/pop3_client.h"
#include "mail/core/smtp_client.h"

#include <QScopeGuard>

#include <exception>

namespace {

QString exceptionText(const std::exception &e) { return QString::fromUtf8(e.what()); }

void configure(TIdExplicitTLSClient &client, const TAccountTestServer &s)
{
    client.Host = s.Host;
    client.Port = s.Port;
    // Both TLS modes need the SSL handler, also the explicit one, which starts on a plain
    // connection.
    client.SetIOHandler(s.UseTLS == utNoTLSSupport ? TIdIOHandlerKind::Socket : TIdIOHandlerKind::SSL);
    client.SetUseTLS(s.UseTLS);
    // Connecting and reading each get the full time, so one step may last longer than TimeoutMs.
    client.ConnectTimeout = client.ReadTimeout = s.TimeoutMs;
    client.TlsOptions().TrustedCertificateDigests = s.TrustedDigests;
    client.TlsOptions().ExtraCaCertificates = s.ExtraCaCertificates;
    client.TlsOptions().PeerVerifyName = s.VerifyName;
}

} // namespace

TIdUseTLS AccountTestTlsMode(int encryptionIndex)
{
    switch (encryptionIndex) {
    case 1:
        return utUseExplicitTLS;
    case 2:
        return utUseImplicitTLS;
    default:
        return utNoTLSSupport;
    }
}

void TAccountTestRunner::Cancel()
{
    // The flag is set before the client is read, while Run publishes the client before it tests
    // the flag. Whichever thread comes first, either the flag is seen or the client is found. Run
    // does not clear the flag, so the runner stays cancelled.
    FCancelled = true;
    if (TIdExplicitTLSClient *c = FActive.load())
        c->Cancel();
}

void TAccountTestRunner::report(int step, TStepResult result)
{
    // Stored before the callback, so Result(step) is already valid inside OnStep.
    FResults[step] = std::move(result);
    if (OnStep)
        OnStep(step, FResults[step]);
}

bool TAccountTestRunner::Run()
{
    // Clears results of an earlier run. When the network is missing, the later steps keep Ok false
    // and an empty error.
    for (TStepResult &r : FResults)
        r = TStepResult();
    if (NetworkAvailable && !NetworkAvailable()) {
        TStepResult offline;
        offline.Error = QStringLiteral("No network connection.");
        report(tsNetwork, offline);
        return false;
    }
    TStepResult online;
    online.Ok = true;
    report(tsNetwork, online);

    // Connect, then log in; a failed connect fails the login too.
    auto step = [this](TIdExplicitTLSClient &client, int findStep, const std::function<void()> &connect,
                       const std::function<bool()> &login) {
        FActive = &client;
        // Clears the pointer on every way out of the step, so that a later Cancel does not reach a
        // client that is finished with.
        auto forget = qScopeGuard([this] { FActive = nullptr; });
        TStepResult found;
        try {
            if (FCancelled)
                throw EIdException(QStringLiteral("Cancelled."));
            connect();
            found.Ok = true;
        } catch (const std::exception &e) {
            found.Error = exceptionText(e);
            // Kept with the error so that the caller can get at the certificate that verification
            // refused.
            found.RejectedCertificate = client.Connection().RejectedCertificate();
            qCDebug(zvLogMail) << "account test: connecting to" << client.Host << "failed:" << e.what();
        }
        report(findStep, found);
        TStepResult logged;
        if (found.Ok) {
            try {
                logged.Ok = login();
                if (!logged.Ok)
                    logged.Error = QStringLiteral("The server refused the login.");
            } catch (const std::exception &e) {
                logged.Error = exceptionText(e);
                logged.RejectedCertificate = client.Connection().RejectedCertificate();
                qCDebug(zvLogMail) << "account test: login at" << client.Host << "failed:" << e.what();
            }
        } else
            logged.Error = found.Error;
        // Has its own try block: a failed goodbye is only logged and does not change the login's
        // result.
        try {
            if (client.Connected())
                client.Disconnect(true);
        } catch (const std::exception &e) {
            qCDebug(zvLogMail) << "account test: disconnecting from" << client.Host << ":" << e.what();
        }
        // Relies on the enum listing each login step directly after its find step.
        report(findStep + 1, logged);
    };

    TIdPOP3 pop;
    configure(pop, POP3);
    // Connect must not log in by itself, or a wrong password would be reported as a server that
    // was not found.
    pop.AutoLogin = false;
    pop.Username = POP3.Username;
    pop.Password = POP3.Password;
    step(
        pop, tsFindPop3,
        [&] {
            pop.Connect();
            POP3Capabilities = pop.Capabilities;
            if (pop.HasAPOP())
                POP3Capabilities << QStringLiteral("APOP");
        },
        [&] {
            // An account without authentication passes this step without a login.
            if (POP3.Authenticate)
                pop.Login();
            return true;
        });

    TIdSMTP smtp;
    configure(smtp, SMTP);
    // Without authentication the user name and password stay empty, whatever the settings hold.
    smtp.Username = SMTP.Authenticate ? SMTP.Username : QString();
    smtp.Password = SMTP.Authenticate ? SMTP.Password : QString();
    smtp.AuthType = SMTP.Authenticate ? satDefault : satNone;
    step(
        smtp, tsFindSmtp,
        [&] {
            smtp.Connect();
            SMTPCapabilities = smtp.Capabilities;
        },
        [&] { return smtp.EnsureAuthenticated(); });

    // All five steps must have succeeded, the network step included.
    for (const TStepResult &r : FResults)
        if (!r.Ok)
            return false;
    return true;
}
