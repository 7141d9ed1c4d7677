#include "mail/ui/account_test_dialog.h"

#include "mail/ui/logging.h"
#include "platform/ui/user_interface.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QNetworkInformation>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

namespace {

bool systemReportsNetwork()
{
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    const auto *info = QNetworkInformation::instance();
    return !info || info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

QString CertificateDescription(const QSslCertificate &cert)
{
    QStringList names;
    const auto alt = cert.subjectAlternativeNames();
    for (auto it = alt.cbegin(); it != alt.cend(); ++it)
        names << it.value();
    return QStringLiteral("Wystawiony dla: %1\nNazwy: %2\nWystawca: %3\nWażny od %4 do %5\nSHA-256: %6")
        .arg(cert.subjectInfo(QSslCertificate::CommonName).join(QStringLiteral(", ")),
             names.isEmpty() ? QStringLiteral("-") : names.join(QStringLiteral(", ")),
             cert.issuerInfo(QSslCertificate::CommonName).join(QStringLiteral(", ")),
             cert.effectiveDate().toString(QStringLiteral("yyyy-MM-dd")),
             cert.expiryDate().toString(QStringLiteral("yyyy-MM-dd")),
             QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex(':')).toUpper());
}

std::function<bool()> &TTestAccountDlg::NetworkCheck()
{
    static std::function<bool()> check = systemReportsNetwork;
    return check;
}

TAccountTestServer TTestAccountDlg::Server(const QString &host, int port, int encryptionIndex,
                                           bool authenticate, const QString &user, const QString &password)
{
    TAccountTestServer s;
    s.Host = host.trimmed();
    s.Port = quint16(port);
    s.UseTLS = AccountTestTlsMode(encryptionIndex);
    s.Authenticate = authenticate;
    s.Username = user;
    s.Password = password;
    return s;
}

TTestAccountDlg::TTestAccountDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setupUi(this);
    TestOutput->header()->resizeSection(0, 341);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

TTestAccountDlg::~TTestAccountDlg()
{
    if (FThread) {
        FRunner->Cancel();
        FThread->wait();
    }
}

void TTestAccountDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!FFirstActivation)
        return;
    FFirstActivation = false;
    QTimer::singleShot(0, this, &TTestAccountDlg::RunTest);
}

void TTestAccountDlg::reject()
{
    // Closing waits for the end of the test, as the button does.
    if (CloseBtn->isEnabled())
        QDialog::reject();
}

void TTestAccountDlg::RunTest()
{
    if (FThread)
        return;
    TestStatus->setText(QStringLiteral("Wykonywanie zadań..."));
    CloseBtn->setEnabled(false);
    for (int i = 0; i < TestOutput->topLevelItemCount(); ++i) {
        TestOutput->topLevelItem(i)->setIcon(0, QIcon());
        TestOutput->topLevelItem(i)->setData(0, Qt::UserRole, QVariant());
    }
    FRunner = std::make_unique<TAccountTestRunner>();
    FRunner->POP3 = POP3;
    FRunner->SMTP = SMTP;
    const bool online = !NetworkCheck() || NetworkCheck()();
    FRunner->NetworkAvailable = [online] { return online; };
    FRunner->OnStep = [this](int step, const TAccountTestRunner::TStepResult &r) {
        const bool ok = r.Ok;
        QMetaObject::invokeMethod(
            this, [this, step, ok] { stepDone(step, ok); }, Qt::QueuedConnection);
    };
    TAccountTestRunner *runner = FRunner.get();
    FThread = QThread::create([runner] { runner->Run(); });
    connect(FThread, &QThread::finished, this, &TTestAccountDlg::testFinished, Qt::QueuedConnection);
    FThread->start();
}

void TTestAccountDlg::stepDone(int step, bool ok)
{
    QTreeWidgetItem *item = TestOutput->topLevelItem(step);
    if (!item)
        return;
    item->setIcon(0,
                  style()->standardIcon(ok ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton));
    item->setData(0, Qt::UserRole, ok);
}

bool TTestAccountDlg::askTrust(TAccountTestServer &server, const QSslCertificate &cert)
{
    const QByteArray digest = cert.digest(QCryptographicHash::Sha256);
    if (cert.isNull() || server.TrustedDigests.contains(digest))
        return false;
    const QString text =
        QStringLiteral("Certyfikat serwera %1 nie został pozytywnie zweryfikowany.\n\n%2\n\n"
                       "Ufaj temu certyfikatowi tylko wtedy, gdy wiesz, że należy do tego serwera. "
                       "Czy chcesz zaufać temu certyfikatowi dla tego konta i serwera?")
            .arg(server.Host, CertificateDescription(cert));
    if (zv::ui::question(text, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return false;
    server.TrustedDigests << digest;
    TrustDecisions.append({server.Host, digest});
    return true;
}

void TTestAccountDlg::testFinished()
{
    FThread->deleteLater();
    FThread = nullptr;
    bool failed = false;
    for (int i = 0; i < TAccountTestRunner::tsCount; ++i)
        failed = failed || !FRunner->Result(i).Ok;
    TestStatus->setText(failed ? QStringLiteral("W trakcie wykonywania zadań wystąpiły błędy.")
                               : QStringLiteral("Test ustawień konta przebiegł pomyślnie."));
    QStringList errors;
    for (int i = 1; i < TAccountTestRunner::tsCount; ++i)
        if (!FRunner->Result(i).Ok && !FRunner->Result(i).Error.isEmpty())
            errors << FRunner->Result(i).Error;
    TestOutput->setToolTip(errors.join(QLatin1Char('\n')));
    CloseBtn->setEnabled(true);
    CloseBtn->setFocus();

    // A refused certificate: the user's decision, then the test once more.
    bool again = false;
    for (int step : {TAccountTestRunner::tsFindPop3, TAccountTestRunner::tsLoginPop3})
        if (askTrust(POP3, FRunner->Result(step).RejectedCertificate)) {
            again = true;
            break;
        }
    for (int step : {TAccountTestRunner::tsFindSmtp, TAccountTestRunner::tsLoginSmtp})
        if (askTrust(SMTP, FRunner->Result(step).RejectedCertificate)) {
            again = true;
            break;
        }
    if (again)
        RunTest();
}
