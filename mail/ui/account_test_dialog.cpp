/*
 * Tries out an account's POP3 and SMTP settings in a worker thread while the dialog stays
 * responsive. The first show queues RunTest, which hands the settings to a runner; outcomes come
 * back as queued calls to stepDone, and the end of the thread leads to testFinished. That method
 * reads the results, asks about refused certificates and starts another round when one was
 * trusted. Widgets are touched only in the dialog's thread, and FRunner must outlive the thread
 * that uses it.
 */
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

// Answers true when in doubt: only a plain Disconnected counts as offline, so a missing backend or
// an unknown state is treated as online.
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
    // All values go into one arg call, which fills the places in a single pass, so a percent sign
    // with a digit inside a certificate name is not taken for another place.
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

// The window flags leave out the close button, but Escape still arrives at reject, which holds it
// back during a test.
TTestAccountDlg::TTestAccountDlg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setupUi(this);
    TestOutput->header()->resizeSection(0, 341);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

TTestAccountDlg::~TTestAccountDlg()
{
    // The worker runs on FRunner, which is destroyed before the child thread object, so the thread
    // must have ended before the members go.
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
    // Deferred to the event loop so that the dialog's own showing is finished before the test
    // starts.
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
    // The check runs here, in the dialog's thread, and the runner only gets the finished answer.
    // An empty function counts as online.
    const bool online = !NetworkCheck() || NetworkCheck()();
    FRunner->NetworkAvailable = [online] { return online; };
    FRunner->OnStep = [this](int step, const TAccountTestRunner::TStepResult &r) {
        const bool ok = r.Ok;
        // Posts the outcome to the dialog's thread. The finished signal is queued to the same
        // object later, so the posted stepDone calls are handled before testFinished.
        QMetaObject::invokeMethod(
            this, [this, step, ok] { stepDone(step, ok); }, Qt::QueuedConnection);
    };
    TAccountTestRunner *runner = FRunner.get();
    FThread = QThread::create([runner] { runner->Run(); });
    // Owned by the dialog: a dialog closed in the middle of a run waits for
    // the thread and then frees it with itself.
    FThread->setParent(this);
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

bool TTestAccountDlg::askTrust(const QList<TAccountTestServer *> &servers, const QSslCertificate &cert)
{
    const QByteArray digest = cert.digest(QCryptographicHash::Sha256);
    const TAccountTestServer &first = *servers.first();
    QStringList services;
    for (const TAccountTestServer *server : servers)
        services << QStringLiteral("%1, port %2")
                        .arg(server == &POP3 ? QStringLiteral("POP3") : QStringLiteral("SMTP"))
                        .arg(server->Port);
    const QString text =
        QStringLiteral("Certyfikat serwera %1 (%2) nie został pozytywnie zweryfikowany.\n\n%3\n\n"
                       "Ufaj temu certyfikatowi tylko wtedy, gdy wiesz, że należy do tego serwera. "
                       "Czy chcesz zaufać temu certyfikatowi dla tego konta i serwera?")
            .arg(first.Host, services.join(QStringLiteral("; ")), CertificateDescription(cert));
    if (zv::ui::question(text, zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No, zv::ui::Button::No,
                         zv::ui::Icon::Warning) != zv::ui::Button::Yes)
        return false;
    // The digest goes to the dialog's own servers, not to the runner, because RunTest takes the
    // settings for the next round from there. The decision is recorded once for the host, even
    // when both services showed the certificate.
    for (TAccountTestServer *server : servers)
        server->TrustedDigests << digest;
    TrustDecisions.append({first.Host, digest});
    return true;
}

void TTestAccountDlg::testFinished()
{
    FThread->deleteLater();
    // Running and the guard in RunTest go by this pointer; left set, it would make the second
    // round below return at once.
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
    // One question for each host and certificate, however many of the
    // account's services showed it.
    struct TRefused
    {
        QSslCertificate Certificate;
        QList<TAccountTestServer *> Servers;
    };
    QList<TRefused> refused;
    // Takes a service's first refused certificate that is not yet trusted and merges it into an
    // entry with the same certificate and host. Two services on one host with one certificate give
    // one entry with two servers; two certificates give two entries. Skipping trusted digests
    // keeps an answered question from coming back.
    const auto collect = [this, &refused](TAccountTestServer &server, std::initializer_list<int> steps) {
        for (int step : steps) {
            const QSslCertificate cert = FRunner->Result(step).RejectedCertificate;
            if (cert.isNull() || server.TrustedDigests.contains(cert.digest(QCryptographicHash::Sha256)))
                continue;
            for (TRefused &r : refused)
                if (r.Certificate == cert &&
                    r.Servers.first()->Host.compare(server.Host, Qt::CaseInsensitive) == 0) {
                    r.Servers << &server;
                    return;
                }
            refused.append({cert, {&server}});
            return;
        }
    };
    collect(POP3, {TAccountTestRunner::tsFindPop3, TAccountTestRunner::tsLoginPop3});
    collect(SMTP, {TAccountTestRunner::tsFindSmtp, TAccountTestRunner::tsLoginSmtp});
    bool again = false;
    for (const TRefused &r : refused)
        again = askTrust(r.Servers, r.Certificate) || again;
    if (again)
        RunTest();
}
