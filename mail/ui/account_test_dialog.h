#pragma once

#include "mail/core/account_test_runner.h"
#include "ui_account_test_dialog.h"

#include <QDialog>

#include <functional>
#include <memory>

class QThread;

// "Testowanie ustawień konta": runs the five steps of the account test once,
// when first shown, in a worker thread, and shows each step's outcome. A
// server certificate that fails verification is shown to the user, who may
// trust exactly that certificate for the account and host; the test then
// runs again with it.
class TTestAccountDlg : public QDialog, public Ui::TTestAccountDlg
{
    Q_OBJECT

public:
    explicit TTestAccountDlg(QWidget *parent = nullptr);
    ~TTestAccountDlg() override;

    // Set by the caller before showing.
    TAccountTestServer POP3;
    TAccountTestServer SMTP;

    // Certificates the user chose to trust during the test (host and
    // SHA-256 digest), for the caller to keep with the account.
    struct TTrustDecision
    {
        QString Host;
        QByteArray Digest;
    };
    QList<TTrustDecision> TrustDecisions;

    bool Running() const { return FThread != nullptr; }
    void RunTest();

    // Whether a network connection exists; the default asks the system and
    // assumes one when it cannot tell. Tests replace it.
    static std::function<bool()> &NetworkCheck();
    // Builds a test server from an account dialog's controls.
    static TAccountTestServer Server(const QString &host, int port, int encryptionIndex, bool authenticate,
                                     const QString &user, const QString &password);

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void stepDone(int step, bool ok);
    void testFinished();
    // Asks whether to trust `cert`, shown by `servers` (one host); true when
    // trusted.
    bool askTrust(const QList<TAccountTestServer *> &servers, const QSslCertificate &cert);

    std::unique_ptr<TAccountTestRunner> FRunner;
    QThread *FThread = nullptr;
    bool FFirstActivation = true;
};

// A readable description of a certificate for the trust question.
QString CertificateDescription(const QSslCertificate &cert);
