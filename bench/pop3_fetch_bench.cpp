// Downloads a whole POP3 mailbox as the receive path does, every message
// read off the connection into a TIdMessage (headers, body and parts parsed
// as they arrive), and reports the speed:  messages=N bytes=N seconds=S
// (bytes: the message texts without the dot transparency).
// With --fetchmail, the same mailbox is then fetched by fetchmail into a null
// sink and a second line gives its time and our ratio to it:
//   fetchmail_seconds=S ratio=R   (ratio = our seconds / fetchmail's; below 1 is faster)
// Messages are left on the server.
// The last line, `baseline_s=S`, is a plain file read, timed in the same run.
#include "bench/bench_baseline.h"
#include "mail/core/message.h"
#include "mail/core/pop3_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: pop3_fetch_bench [--tls none|starttls|implicit] [--ca FILE] [--fetchmail] "
                         "HOST PORT USER PASSWORD\n");
    return 2;
}

// fetchmail over the same connection kind, every message to /dev/null.
double runFetchmail(const QString &tls, const QString &ca, const QString &host, const QString &port,
                    const QString &user, const QString &password)
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("fetchmail"));
    if (exe.isEmpty())
        return -1;
    QTemporaryDir dir;
    QFile rc(dir.filePath(QStringLiteral("fetchmailrc")));
    if (!rc.open(QIODevice::WriteOnly))
        return -1;
    rc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString options = QStringLiteral("keep fetchall no rewrite");
    if (tls == QLatin1String("none"))
        options += QStringLiteral(" sslproto ''"); // no opportunistic STLS
    else if (tls == QLatin1String("implicit"))
        options += QStringLiteral(" ssl");
    else if (tls == QLatin1String("starttls"))
        options += QStringLiteral(" sslproto 'TLS1.2+'");
    if (tls != QLatin1String("none")) {
        // The test certificate names localhost; fetchmail checks only the name.
        options += QStringLiteral(" sslcertck sslcommonname \"localhost\"");
        if (!ca.isEmpty())
            options += QStringLiteral(" sslcertfile \"%1\"").arg(ca);
    }
    rc.write(
        QStringLiteral("set no bouncemail\npoll %1 with proto POP3 port %2 user \"%3\" there with password "
                       "\"%4\" is \"%5\" here options %6\n")
            .arg(host, port, user, password, qEnvironmentVariable("USER", QStringLiteral("root")), options)
            .toUtf8());
    rc.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(exe, {QStringLiteral("-f"), rc.fileName(), QStringLiteral("--nosyslog"),
                  QStringLiteral("--idfile"), dir.filePath(QStringLiteral("ids")), QStringLiteral("--bsmtp"),
                  QStringLiteral("/dev/null"), QStringLiteral("--nodetach"), QStringLiteral("-s")});
    if (!p.waitForFinished(600000) || p.exitCode() > 1) {
        std::fprintf(stderr, "fetchmail failed (%d): %s\n", p.exitCode(),
                     (p.readAllStandardError() + p.readAllStandardOutput()).constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString tls = QStringLiteral("none");
    QString ca;
    bool fetchmail = false;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString opt = args.takeFirst();
        if (opt == QLatin1String("--tls") && !args.isEmpty())
            tls = args.takeFirst();
        else if (opt == QLatin1String("--ca") && !args.isEmpty())
            ca = args.takeFirst();
        else if (opt == QLatin1String("--fetchmail"))
            fetchmail = true;
        else
            return usage();
    }
    if (args.size() != 4 || (tls != QLatin1String("none") && tls != QLatin1String("starttls") &&
                             tls != QLatin1String("implicit")))
        return usage();

    TIdPOP3 pop;
    pop.Host = args.at(0);
    pop.SetUseTLS(tls == QLatin1String("implicit")   ? utUseImplicitTLS
                  : tls == QLatin1String("starttls") ? utUseExplicitTLS
                                                     : utNoTLSSupport);
    pop.Port = quint16(args.at(1).toUInt());
    pop.Username = args.at(2);
    pop.Password = args.at(3);
    pop.ConnectTimeout = pop.ReadTimeout = 30000;
    if (!ca.isEmpty())
        pop.TlsOptions().ExtraCaCertificates = QSslCertificate::fromPath(ca);

    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    int count = 0;
    try {
        pop.Connect();
        count = pop.MessageCount();
        qint64 current = 0;
        pop.OnWorkBegin = [&current](TWorkMode, qint64) { current = 0; };
        pop.OnWork = [&current](TWorkMode, qint64 sofar) { current = sofar; };
        pop.OnWorkEnd = [&current, &bytes](TWorkMode) { bytes += current; };
        TIdMessage message;
        for (int i = 1; i <= count; ++i) {
            if (!pop.Retrieve(i, message))
                throw EIdException(QStringLiteral("RETR %1 was refused").arg(i));
        }
        pop.Disconnect();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pop3_fetch_bench: %s\n", e.what());
        return 1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("messages=%d bytes=%lld seconds=%.3f\n", count, static_cast<long long>(bytes), seconds);
    if (fetchmail) {
        const double theirs = runFetchmail(tls, ca, args.at(0), args.at(1), args.at(2), args.at(3));
        if (theirs > 0)
            std::printf("fetchmail_seconds=%.3f ratio=%.2f\n", theirs, seconds / theirs);
        else
            std::printf("fetchmail_seconds=n/a ratio=n/a\n");
    }
    std::fflush(stdout);
    bench::printBaselineS(bench::baselineFileReadMs());
    return 0;
}
