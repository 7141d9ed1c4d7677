#pragma once

#include "testsupport/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv::test {

// Real mail servers on 127.0.0.1, started by scripts/test-servers for this
// test process and stopped with it (the script's watchdog also stops them if
// the process dies).
class MailTestServers
{
public:
    // `kinds`: "pop3", "smtp" or both.
    explicit MailTestServers(const QStringList &kinds)
        : FDir(QDir::tempPath() + QStringLiteral("/zv-mail-servers-XXXXXX"))
    {
        // The test CA is made once a day for the whole build, not per test.
        QStringList args{script(),
                         QStringLiteral("start"),
                         FDir.path(),
                         QStringLiteral("--owner"),
                         QString::number(QCoreApplication::applicationPid()),
                         QStringLiteral("--tls-cache"),
                         zv::test::binaryDir() + QStringLiteral("/test-tls/mail")};
        args << kinds;
        const QString out = FDir.filePath(QStringLiteral("start.out"));
        const QString err = FDir.filePath(QStringLiteral("start.err"));
        const bool ok = runScript(args, out, err) == 0;
        auto read = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        if (!ok) {
            FError = QString::fromUtf8(read(err) + read(out));
            return;
        }
        for (const QByteArray &line : read(out).split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                FValues.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        FStarted = true;
    }

    ~MailTestServers()
    {
        if (FStarted)
            QProcess::execute(QStringLiteral("bash"), {script(), QStringLiteral("stop"), FDir.path()});
    }

    bool Started() const { return FStarted; }
    QString Error() const { return FError; }
    QString Value(const QString &key) const { return FValues.value(key); }
    quint16 Port(const QString &key) const { return quint16(FValues.value(key).toUInt()); }
    QString User() const { return Value(QStringLiteral("USER")); }
    QString Password() const { return Value(QStringLiteral("PASSWORD")); }
    QList<QSslCertificate> Ca() const { return QSslCertificate::fromPath(Value(QStringLiteral("CA"))); }

    // Puts a message into the test mailbox as a file, the way a delivery does.
    void Deliver(const QByteArray &message, int n)
    {
        const QString maildir = Value(QStringLiteral("MAILDIR"));
        const QString name = QStringLiteral("%1.M%2.zvtest:2,").arg(1700000000 + n).arg(n);
        QFile f(maildir + QStringLiteral("/tmp/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(message);
        f.close();
        ASSERT_TRUE(QFile::rename(f.fileName(), maildir + QStringLiteral("/cur/") + name));
    }

    // The messages the SMTP server stored, in arrival order.
    QList<QByteArray> Received() const
    {
        QDir spool(Value(QStringLiteral("SMTP_SPOOL")));
        QList<QByteArray> out;
        for (const QString &name : spool.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
            QFile f(spool.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                out << f.readAll();
        }
        return out;
    }
    // The envelope of the index-th message Received() lists.
    QByteArray Envelope(int index) const
    {
        QDir spool(Value(QStringLiteral("SMTP_SPOOL")));
        const QStringList names = spool.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        if (index < 0 || index >= names.size())
            return QByteArray();
        QFile f(spool.filePath(names.at(index)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Forgets what the SMTP server stored, so that a test sees only its own messages.
    void ClearReceived() const
    {
        QDir spool(Value(QStringLiteral("SMTP_SPOOL")));
        for (const QString &name :
             spool.entryList({QStringLiteral("*.eml"), QStringLiteral("*.json")}, QDir::Files))
            spool.remove(name);
    }

private:
    // Runs bash with `args`, its output into two files; the exit code, or -1.
    // Not through QProcess: Qt starts its child with vfork semantics, and the
    // thread sanitizer's fork handlers, run by that child on this process's
    // memory, leave the starting thread's locks and atomics unrecorded from
    // then on, which the sanitizer reports as races of whatever the thread
    // shares. posix_spawn runs no such handlers.
    static int runScript(const QStringList &args, const QString &out, const QString &err)
    {
        std::vector<QByteArray> words{QByteArrayLiteral("bash")};
        for (const QString &a : args)
            words.push_back(QFile::encodeName(a));
        std::vector<char *> argv;
        for (QByteArray &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const QByteArray outName = QFile::encodeName(out);
        const QByteArray errName = QFile::encodeName(err);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outName.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errName.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        QElapsedTimer waited;
        waited.start();
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (waited.elapsed() > 60000) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            QThread::msleep(20);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static QString script() { return zv::test::sourceDir() + QStringLiteral("/scripts/test-servers"); }

    QTemporaryDir FDir;
    QHash<QString, QString> FValues;
    QString FError;
    bool FStarted = false;
};

} // namespace zv::test
