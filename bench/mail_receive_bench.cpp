// Receives a whole POP3 mailbox into an encrypted identity the way a
// send/receive run does: one receive task through the real dispatcher and
// receive worker, spam filter on, one incoming rule active. Prints
//   messages=N bytes=N stored=N seconds=S
// (messages: on the server; bytes: of the stored messages; stored: messages
// in the identity after the run), then fetchmail's time for the same mailbox
// into a plain file and our ratio to it (below 1 is faster):
//   fetchmail_seconds=S ratio=R
// With --identity DIR the identity lives in DIR (made on the first run), so
// runs can be repeated or killed and started again; messages stay on the
// server.
// With --writer a thread of its own saves a draft row over and over while
// the receive runs, as the user's composer would, and the line
//   writer_writes=N writer_failed=N
// counts them and those that failed for the lock.
// The last line, `baseline_s=S`, is a plain file read, timed in the same run.
#include "bench/bench_baseline.h"
#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"
#include "mail/core/mail_dm.h"
#include "mail/core/tests/mail_run_fixture.h"
#include "platform/db/engine_error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

const QString kIdentityPassword = QStringLiteral("bench-identity");

int usage()
{
    std::fprintf(
        stderr,
        "usage: mail_receive_bench [--tls none|starttls|implicit] [--ca FILE] [--identity DIR] [--writer] "
        "HOST PORT USER PASSWORD\n");
    return 2;
}

class BenchHost : public TMailDMHost
{
public:
    QEventLoop *Loop = nullptr;
    bool Done = false;
    void MailTransferDone(int, bool, bool, bool) override
    {
        Done = true;
        if (Loop)
            Loop->quit();
    }
};

// fetchmail over the same connection kind, the whole mailbox into one file.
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
        options += QStringLiteral(" sslproto ''");
    else if (tls == QLatin1String("implicit"))
        options += QStringLiteral(" ssl");
    else
        options += QStringLiteral(" sslproto 'TLS1.2+'");
    if (tls != QLatin1String("none")) {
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
                  QStringLiteral("--idfile"), dir.filePath(QStringLiteral("ids")),
                  QStringLiteral("--pidfile"), dir.filePath(QStringLiteral("pid")), QStringLiteral("--bsmtp"),
                  dir.filePath(QStringLiteral("mbox")), QStringLiteral("--nodetach"), QStringLiteral("-s")});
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
    QString identity;
    bool writer = false;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString opt = args.takeFirst();
        if (opt == QLatin1String("--tls") && !args.isEmpty())
            tls = args.takeFirst();
        else if (opt == QLatin1String("--ca") && !args.isEmpty())
            ca = args.takeFirst();
        else if (opt == QLatin1String("--identity") && !args.isEmpty())
            identity = args.takeFirst();
        else if (opt == QLatin1String("--writer"))
            writer = true;
        else
            return usage();
    }
    if (args.size() != 4 || (tls != QLatin1String("none") && tls != QLatin1String("starttls") &&
                             tls != QLatin1String("implicit")))
        return usage();

    QTemporaryDir tmp;
    if (identity.isEmpty())
        identity = tmp.filePath(QStringLiteral("Identity"));
    try {
        if (!QFileInfo::exists(QDir(identity).filePath(QStringLiteral("zarvo_db.dat")))) {
            // Made aside and renamed when whole: a run killed while making
            // it leaves no half-made identity for the next run.
            const QString building = identity + QStringLiteral(".new");
            QDir(building).removeRecursively();
            zv::test::MakeMailIdentity(building, kIdentityPassword);
            {
                zv::test::MailIdentitySql sql(building, kIdentityPassword);
                const quint16 port = quint16(args.at(1).toUInt());
                sql.AddAccount({{QStringLiteral("host_in"), args.at(0)},
                                {QStringLiteral("port_in"), port},
                                {QStringLiteral("ssl_in"), tls != QLatin1String("none")},
                                {QStringLiteral("timeout_in"), 30},
                                {QStringLiteral("username_in"), args.at(2)},
                                {QStringLiteral("password_in"), EncryptStoredText(args.at(3))},
                                {QStringLiteral("leave_on_server"), true}});
                sql.Exec(QStringLiteral(
                             "INSERT INTO mail_filters (name, kind, \"order\", active, expression, action) "
                             "VALUES ('flag', 1, 1, 1, ?, ?)"),
                         {QStringLiteral("ALL\nSUBJECT CONTAINS \"pilne\""), QStringLiteral("SET-FLAG")});
            }
            QDir(identity).removeRecursively();
            if (!QDir().rename(building, identity))
                throw std::runtime_error("cannot rename the new identity folder");
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mail_receive_bench: cannot make the identity: %s\n", e.what());
        return 1;
    }

    TZvSettings settings;
    settings.SetDefaults();
    settings.AntiSpamActive = true;
    settings.AntiSpamScore = 90;
    settings.AntiSpamAutoLearn = false;
    BenchHost host;
    TMailDM dm(identity, settings, &host);
    if (tls == QLatin1String("starttls") || tls == QLatin1String("implicit")) {
        if (!ca.isEmpty())
            dm.ExtraCaCertificates = QSslCertificate::fromPath(ca);
    }
    if (tls == QLatin1String("implicit"))
        dm.ImplicitTlsPortsIn << quint16(args.at(1).toUInt());
    dm.Mode = 2;
    dm.Interactive = false;

    // The identity stays open during the run, as the program's window holds
    // it: the run's end is then not the last connection's (which would
    // remove the identity's log file).
    zv::test::MailIdentitySql sql(identity, kIdentityPassword);
    sql.Value(QStringLiteral("SELECT COUNT(*) FROM mail_messages"));

    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    host.Loop = &loop;
    {
        QMutexLocker lock(&MailTaskLock());
        if (!dm.PrepareRun()) {
            std::fprintf(stderr, "mail_receive_bench: the run cannot start\n");
            return 1;
        }
    }
    std::atomic<bool> received{false};
    std::atomic<int> writes{0}, writesFailed{0};
    std::thread drafts;
    if (writer)
        drafts = std::thread([&] {
            zv::test::MailIdentitySql own(identity, kIdentityPassword);
            while (!received) {
                try {
                    own.Exec(QStringLiteral("INSERT INTO mail_messages (folder_id, state, subject) VALUES "
                                            "(4, 'E', 'Szkic')"));
                } catch (const EZvEngineError &e) {
                    if (e.ErrorCode() != ZV_ERR_LOCKED)
                        throw;
                    ++writesFailed;
                }
                ++writes;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    dm.QueueTasks();
    if (!host.Done)
        loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    received = true;
    if (drafts.joinable()) {
        drafts.join();
        std::printf("writer_writes=%d writer_failed=%d\n", writes.load(), writesFailed.load());
        sql.Exec(QStringLiteral("DELETE FROM mail_messages WHERE state='E'"));
    }
    bool failed = false;
    {
        QMutexLocker lock(&MailTaskLock());
        for (const TTaskStatusRow &r : dm.Tables().TaskStatus) {
            failed = failed || r.Error;
            if (r.Error)
                for (const QString &line : dm.Tables().DetailsOf(r.TaskId))
                    std::fprintf(stderr, "%s\n", qPrintable(line));
        }
    }
    const int messages = sql.Value(QStringLiteral("SELECT COUNT(*) FROM mail_synchronize")).toInt();
    const qint64 bytes = sql.Value(QStringLiteral("SELECT SUM(size) FROM mail_messages")).toLongLong();
    const int stored = sql.Value(QStringLiteral("SELECT COUNT(*) FROM mail_messages")).toInt();
    std::printf("messages=%d bytes=%lld stored=%d seconds=%.3f\n", messages, static_cast<long long>(bytes),
                stored, seconds);
    std::fflush(stdout);
    const double theirs = runFetchmail(tls, ca, args.at(0), args.at(1), args.at(2), args.at(3));
    if (theirs > 0)
        std::printf("fetchmail_seconds=%.3f ratio=%.2f\n", theirs, seconds / theirs);
    else
        std::printf("fetchmail_seconds=n/a ratio=n/a\n");
    std::fflush(stdout);
    bench::printBaselineS(bench::baselineFileReadMs());
    return failed ? 1 : 0;
}
