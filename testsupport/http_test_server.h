/*
 * Gives network tests a local HTTP or HTTPS server and the certificates for it. TestCertificates
 * runs the openssl tool to make a CA and two server certificates, and its Server configuration can
 * be passed to HttpTestServer, while TrustCa makes clients in the process accept them. The server
 * collects each request until it is complete, records and counts it, then sends the reply routed
 * for its path, or a 404. Replies can be delayed, cut short or sent in pieces to imitate a bad
 * connection. Everything runs on the creating thread's event loop, so a test that blocks without
 * serving events gets no answer.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace zv::test {

// A test CA and certificates made with openssl at test time: one server
// certificate for localhost/127.0.0.1 and one for another host name.
class TestCertificates
{
public:
    // The order matters: the CA key and certificate must exist before they can sign the two server
    // certificates. Check Ok() afterwards, since a missing openssl tool or a failed step shows
    // only there.
    TestCertificates()
    {
        const QString d = FDir.path();
        auto run = [&](const QStringList &args) {
            QProcess p;
            p.setWorkingDirectory(d);
            p.start(QStringLiteral("openssl"), args);
            // A failure sticks: once FOk is false no later step can set it back to true.
            FOk = FOk && p.waitForFinished(30000) && p.exitCode() == 0;
        };
        // -nodes leaves the keys unencrypted, so neither openssl nor Server() needs a passphrase
        // to read them.
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
        run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
            QStringList{"-days", "2", "-subj", "/CN=Zarvo Test CA", "-keyout", "ca.key", "-out", "ca.crt",
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"});
        for (const auto &[name, san] : {std::pair<QString, QString>{"server", "DNS:localhost,IP:127.0.0.1"},
                                        std::pair<QString, QString>{"other", "DNS:other.invalid"}}) {
            run(QStringList{QStringLiteral("req")} + ec +
                QStringList{"-subj", "/CN=" + name, "-keyout", name + ".key", "-out", name + ".csr"});
            QFile ext(d + QStringLiteral("/") + name + QStringLiteral(".cnf"));
            FOk = FOk && ext.open(QIODevice::WriteOnly);
            ext.write(("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
                          .toLatin1());
            // Closing writes the buffered text to disk, which must happen before openssl reads the
            // file in the next step.
            ext.close();
            run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                 "-days", "2", "-extfile", name + ".cnf", "-out", name + ".crt"});
        }
    }
    bool Ok() const { return FOk; }
    QList<QSslCertificate> Ca() const { return QSslCertificate::fromPath(FDir.filePath("ca.crt")); }
    // The server side for `name` ("server" or "other").
    QSslConfiguration Server(const QString &name) const
    {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setLocalCertificateChain(QSslCertificate::fromPath(FDir.filePath(name + ".crt")));
        QFile key(FDir.filePath(name + ".key"));
        key.open(QIODevice::ReadOnly);
        // The algorithm must match the key type made in the constructor; QSslKey gives a null key
        // for a mismatch.
        c.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        // The server asks clients for no certificate; this does not change how clients check the
        // server.
        c.setPeerVerifyMode(QSslSocket::VerifyNone);
        return c;
    }
    // Makes every client of this process trust the test CA.
    void TrustCa() const
    {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.addCaCertificates(Ca());
        // The default is process-wide and applies to connections set up later. It stays in force
        // after this object is gone.
        QSslConfiguration::setDefaultConfiguration(c);
    }

private:
    QTemporaryDir FDir;
    bool FOk = true;
};

// A small HTTP/1.1 server on 127.0.0.1 that runs on the thread that creates
// it (the test's event loop serves it) and counts the requests per path.
// Every reply closes the connection.
class HttpTestServer : public QObject
{
public:
    struct Reply
    {
        Reply(int status = 200, QByteArray contentType = "text/html", QByteArray body = {},
              QList<std::pair<QByteArray, QByteArray>> headers = {}, int delayMs = 0, int truncateAt = -1,
              bool chunked = false)
            : Status(status), ContentType(std::move(contentType)), Body(std::move(body)),
              Headers(std::move(headers)), DelayMs(delayMs), TruncateAt(truncateAt), Chunked(chunked)
        {}
        int Status;
        QByteArray ContentType;
        QByteArray Body;
        QList<std::pair<QByteArray, QByteArray>> Headers;
        int DelayMs;    // before the body
        // The header still announces the full length: a 10-byte body with TruncateAt 4 promises 10
        // bytes, sends 4 and closes, so the client sees a broken download.
        int TruncateAt; // close after this many body bytes (-1: all)
        // This is not HTTP chunked encoding; the reply keeps its Content-Length and only the
        // writes are spread out.
        bool Chunked;   // sent in blocks of ChunkBytes, 20 ms apart
        // Not a constructor argument, so set it on the Reply before passing it to Route, which
        // stores a copy.
        int ChunkBytes = 1024;
    };

    explicit HttpTestServer(const QSslConfiguration *tls = nullptr)
    {
        if (tls) {
            auto *s = new QSslServer(this);
            s->setSslConfiguration(*tls);
            FServer = s;
            // For TLS this signal comes once the handshake is done, whereas newConnection would
            // come too early.
            connect(s, &QSslServer::pendingConnectionAvailable, this, &HttpTestServer::accept);
        } else {
            FServer = new QTcpServer(this);
            connect(FServer, &QTcpServer::pendingConnectionAvailable, this, &HttpTestServer::accept);
        }
        // With no port given the system picks a free one, so servers can run side by side; Port()
        // and Url() tell which.
        FServer->listen(QHostAddress::LocalHost);
        FScheme = tls ? "https" : "http";
    }

    // The path must equal the request target exactly, query included. Routing a path again
    // replaces its reply.
    void Route(const QByteArray &path, const Reply &reply) { FRoutes.insert(path, reply); }
    quint16 Port() const { return FServer->serverPort(); }
    QString Url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        // The path is filled in last, so an escape such as "%20" in it is not taken for a
        // placeholder.
        return QStringLiteral("%1://%2:%3%4").arg(QString::fromLatin1(FScheme), host).arg(Port()).arg(path);
    }
    int Count(const QByteArray &path) const { return FCounts.value(path); }
    // Requests answered with 404 are included, as counting does not depend on a route.
    int Total() const
    {
        int n = 0;
        for (int c : FCounts)
            n += c;
        return n;
    }
    // Every request: the request line, the headers and the body as sent.
    const QList<QByteArray> &Requests() const { return FRequests; }

private:
    void accept()
    {
        while (QTcpSocket *s = FServer->nextPendingConnection()) {
            // A request may arrive in several pieces, so each connection gathers its own buffer,
            // kept alive by the lambda.
            auto buffer = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                buffer->append(s->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                qsizetype length = 0;
                for (const QByteArray &line : buffer->left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // The 4 is the blank line's "\r\n\r\n". With the headers ending at 40 and a length
                // of 5, the request is complete at 49 bytes.
                if (buffer->size() < end + 4 + length)
                    return;
                s->disconnect(this);
                answer(s, *buffer);
            });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket *s, const QByteArray &request)
    {
        FRequests << request;
        QByteArray path = request.split(' ').value(1);
        FCounts[path] += 1;
        // A copy, so a later Route call cannot change a reply that is still being sent.
        const Reply r = FRoutes.value(path, Reply{404, "text/plain", "not found", {}, 0, -1, false});
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(r.Status) + " X\r\nContent-Type: " + r.ContentType +
            "\r\nContent-Length: " + QByteArray::number(r.Body.size()) + "\r\nConnection: close\r\n";
        for (const auto &[k, v] : r.Headers)
            head += k + ": " + v + "\r\n";
        s->write(head + "\r\n");
        // The client may hang up during a delay, which deletes the socket; the pointer is then
        // null and the body is dropped.
        QPointer<QTcpSocket> socket(s);
        auto sendBody = [socket, r] {
            if (!socket)
                return;
            const QByteArray body = r.TruncateAt >= 0 ? r.Body.left(r.TruncateAt) : r.Body;
            if (!r.Chunked) {
                socket->write(body);
                // Qt sends what is still waiting to be written before it closes the connection.
                socket->disconnectFromHost();
                return;
            }
            // As a child of the socket the timer goes with it, so no tick can reach a deleted
            // socket.
            auto *timer = new QTimer(socket);
            auto pos = std::make_shared<qsizetype>(0);
            // At least one byte per tick, or the position would never reach the end.
            const qsizetype block = qMax(1, r.ChunkBytes);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, body, pos, timer, block] {
                socket->write(body.mid(*pos, block));
                *pos += block;
                // A 2500-byte body in blocks of 1024 goes out as 1024, 1024 and 452 bytes, and the
                // third tick closes. An empty body closes on the first tick.
                if (*pos >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(20);
        };
        // The headers have already been written; only the body waits.
        if (r.DelayMs > 0)
            QTimer::singleShot(r.DelayMs, s, sendBody);
        else
            sendBody();
    }

    QTcpServer *FServer = nullptr;
    QByteArray FScheme;
    QMap<QByteArray, Reply> FRoutes;
    QHash<QByteArray, int> FCounts;
    QList<QByteArray> FRequests;
};

} // namespace zv::test
