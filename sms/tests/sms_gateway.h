/*
 * Starts a Python child process that plays the SMS gateway and lets a test script its answers and
 * read back what clients sent. The constructor blocks until the child has printed its ports and CA
 * path, so a test should check Started() before using the object. After that the two sides talk
 * through files in FDir: SetReplies writes replies.json and Requests parses requests.jsonl.
 * Prepare points a client at the main port and hands it the CA, without which the client would
 * have no reason to accept the certificate.
 */
#pragma once

#include "foundation/charset.h"
#include "sms/gsm_service.h"
#include "testsupport/test_env.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace zv::test {

// The loopback HTTPS gateway of sms_gateway.py, for one test: replies
// scripted per path, requests recorded.
class SmsGateway
{
public:
    struct Request
    {
        QString path;
        QByteArray body;
        QString agent;
        QString type;
        // A field's value, decoded from the form and windows-1250.
        QString field(const QString &name) const;
        // Tells a field that is absent from one sent empty; field() returns an empty string for
        // both.
        bool has(const QString &name) const
        {
            return QUrlQuery(QString::fromLatin1(body)).hasQueryItem(name);
        }
    };

    SmsGateway()
    {
        // The test CA is made once a day for the whole build, not per test.
        FProcess.start(zv::test::python3(), {sourceDir() + QStringLiteral("/sms/tests/sms_gateway.py"),
                                             FDir.path(), binaryDir() + QStringLiteral("/test-tls/sms")});
        QByteArray out;
        // Output arrives in arbitrary chunks, so reading goes on until the CA line has been seen
        // and the text ends with a newline; stopping earlier could cut a path short. Thirty
        // seconds without output ends the wait, and Started() then reports the failure.
        while (!out.contains("CA=") || !out.endsWith('\n')) {
            if (!FProcess.waitForReadyRead(30000))
                break;
            out += FProcess.readAllStandardOutput();
        }
        for (const QByteArray &line : out.split('\n')) {
            if (line.startsWith("PORT="))
                FPort = line.mid(5).toInt();
            else if (line.startsWith("OTHER_PORT="))
                FOtherPort = line.mid(11).toInt();
            else if (line.startsWith("CA="))
                FCa = QSslCertificate::fromPath(QString::fromUtf8(line.mid(3)));
        }
    }
    ~SmsGateway()
    {
        // The child gets five seconds to end once its input is closed, then it is killed. The
        // second wait lets it finish before FDir removes the directory it works in.
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }

    bool Started() const { return FPort > 0 && !FCa.isEmpty(); }
    QString Error() { return QString::fromUtf8(FProcess.readAllStandardError()); }

    // Points a client at this gateway.
    void Prepare(TZvGSMService &gate) const
    {
        gate.ApiBase = QUrl(QStringLiteral("https://localhost:%1").arg(FPort));
        gate.ExtraCaCertificates = FCa;
    }

    // Points a client at the server whose certificate (of the same CA) is
    // made out to another name.
    void PrepareOtherName(TZvGSMService &gate) const
    {
        Prepare(gate);
        gate.ApiBase.setPort(FOtherPort);
    }

    // The next replies of each path ("send", "status", "balance").
    void SetReplies(const QMap<QString, QStringList> &replies)
    {
        // Truncating the file means a new call replaces the earlier script instead of adding to
        // it. The key "send" becomes "/v5/send.php".
        QJsonObject o;
        for (auto it = replies.begin(); it != replies.end(); ++it)
            o.insert(QStringLiteral("/v5/%1.php").arg(it.key()), QJsonArray::fromStringList(it.value()));
        QFile f(FDir.filePath(QStringLiteral("replies.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(o).toJson());
    }

    QList<Request> Requests() const
    {
        QList<Request> out;
        QFile f(FDir.filePath(QStringLiteral("requests.jsonl")));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            // The newline after the last record leaves an empty piece in the split.
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            QString path = o.value(QStringLiteral("path")).toString();
            path = path.mid(4, path.size() - 8); // "/v5/send.php" -> "send"
            out << Request{path, o.value(QStringLiteral("body")).toString().toLatin1(),
                           o.value(QStringLiteral("agent")).toString(),
                           o.value(QStringLiteral("type")).toString()};
        }
        return out;
    }
    QStringList Paths() const
    {
        QStringList out;
        for (const Request &r : Requests())
            out << r.path;
        return out;
    }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
    int FOtherPort = 0;
    QList<QSslCertificate> FCa;
};

inline QString SmsGateway::Request::field(const QString &name) const
{
    // Plus signs turn into spaces before percent decoding, so an encoded plus survives: "a%2Bb+c"
    // gives "a+b c".
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0 && pair.left(eq) == name.toLatin1()) {
            QByteArray value = pair.mid(eq + 1);
            value.replace('+', ' ');
            return zv::fromWin1250(QByteArray::fromPercentEncoding(value));
        }
    }
    return QString();
}

} // namespace zv::test
