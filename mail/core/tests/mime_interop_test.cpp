// Our MIME coder against Python's email package (Debian's python3): what we
// write, Python reads the same; what Python writes, we read the same.

#include "mail/core/message.h"

#include "testsupport/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString script() { return zv::test::sourceDir() + QStringLiteral("/mail/core/tests/data/mime_summary.py"); }

bool haveEmailPackage() { return QFile::exists(kPython); }

QJsonObject pythonSummary(const QString &path)
{
    QProcess p;
    p.start(kPython, {script(), QStringLiteral("summary"), path});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Text payloads compare without regard to the line-end convention and the
// final line end; everything else byte for byte.
QByteArray normalised(QByteArray bytes, const QString &type)
{
    if (!type.startsWith(QLatin1String("text/")))
        return bytes;
    bytes.replace("\r\n", "\n");
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

struct Leaf
{
    QString type;
    QString fileName;
    QByteArray bytes;
};

QList<Leaf> ourLeaves(TIdMessage &m)
{
    QList<Leaf> leaves;
    if (m.MessageParts().Count() == 0) {
        leaves.append({m.ContentType().toLower(), QString(), m.Body().Bytes()});
        return leaves;
    }
    for (int i = 0; i < m.MessageParts().Count(); ++i) {
        TIdMessagePart *part = m.MessageParts()[i];
        const QString type = part->ContentType().toLower();
        if (type.startsWith(QLatin1String("multipart/")))
            continue;
        if (auto *a = dynamic_cast<TIdAttachmentMemory *>(part))
            leaves.append({type, a->AttachName(), a->DataBytes()});
        else
            leaves.append({type, QString(), static_cast<TIdText *>(part)->Body().Bytes()});
    }
    return leaves;
}

void expectSame(const QJsonObject &python, TIdMessage &ours, const QString &what)
{
    SCOPED_TRACE(what.toStdString());
    EXPECT_EQ(python.value(QStringLiteral("subject")).toString(), ours.Subject());
    const QJsonArray from = python.value(QStringLiteral("from")).toArray();
    ASSERT_EQ(from.size(), ours.FromList().Count());
    for (int i = 0; i < from.size(); ++i) {
        EXPECT_EQ(from[i].toArray()[1].toString(), ours.FromList()[i]->Address());
        EXPECT_EQ(from[i].toArray()[0].toString(), ours.FromList()[i]->Name());
    }
    const QJsonArray to = python.value(QStringLiteral("to")).toArray();
    ASSERT_EQ(to.size(), ours.Recipients().Count());
    for (int i = 0; i < to.size(); ++i)
        EXPECT_EQ(to[i].toArray()[1].toString(), ours.Recipients()[i]->Address());
    const QJsonArray parts = python.value(QStringLiteral("parts")).toArray();
    const QList<Leaf> leaves = ourLeaves(ours);
    ASSERT_EQ(parts.size(), leaves.size());
    for (int i = 0; i < parts.size(); ++i) {
        const QJsonObject p = parts[i].toObject();
        const QString type = p.value(QStringLiteral("type")).toString();
        EXPECT_EQ(type, leaves[i].type) << i;
        EXPECT_EQ(p.value(QStringLiteral("filename")).toString(), leaves[i].fileName) << i;
        EXPECT_EQ(normalised(QByteArray::fromHex(p.value(QStringLiteral("hex")).toString().toLatin1()), type),
                  normalised(leaves[i].bytes, type))
            << i;
    }
}

void useMemory(TIdMessage &m)
{
    m.OnCreateAttachment = [](TIdMessage &msg, const QStringList &, TIdAttachment *&a) {
        a = msg.MessageParts().Add<TIdAttachmentMemory>();
    };
}

// What an SMTP server stores: the DATA text without the "." line and with
// the dot-stuffing undone.
QByteArray asDelivered(const QByteArray &data)
{
    QList<QByteArray> lines = data.split('\n');
    QByteArray out;
    for (QByteArray line : lines) {
        if (line == ".\r" || line == ".")
            break;
        if (line.startsWith(".."))
            line.remove(0, 1);
        out += line + '\n';
    }
    if (out.endsWith("\n\n"))
        out.chop(1);
    return out;
}

} // namespace

TEST(MimeInterop, WeReadWhatPythonWrites)
{
    if (!haveEmailPackage())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    QProcess p;
    p.start(kPython, {script(), QStringLiteral("generate"), dir.path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.eml")});
    ASSERT_GE(files.size(), 3);
    for (const QString &name : files) {
        QFile json(dir.filePath(QString(name).replace(QStringLiteral(".eml"), QStringLiteral(".json"))));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        const QJsonObject python = QJsonDocument::fromJson(json.readAll()).object();
        TIdMessage ours;
        useMemory(ours);
        ours.LoadFromFile(dir.filePath(name));
        expectSame(python, ours, name);
    }
}

TEST(MimeInterop, PythonReadsWhatWeWrite)
{
    if (!haveEmailPackage())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    std::vector<std::unique_ptr<TIdMessage>> messages;

    auto make = [&](const char *charset) {
        auto m = std::make_unique<TIdMessage>();
        const QString cs = QLatin1String(charset);
        m->OnInitializeISO = [cs](QString &, QString &c) { c = cs; };
        m->From().SetText(QStringLiteral("Łucja Żak <lz@example.pl>"));
        m->Recipients().SetAddressText(QStringLiteral("\"Nowak, Piotr\" <p@example.com>, a@example.com"));
        return m;
    };

    { // plain text, no parts, with dot lines
        auto m = make("iso-8859-2");
        m->SetSubject(QStringLiteral("Zażółć gęślą jaźń"));
        m->Body().SetLines({QStringLiteral("Cześć"), QStringLiteral("."), QStringLiteral(".. dwie")});
        m->SetCharSet(QStringLiteral("iso-8859-2"));
        m->SetContentType(QStringLiteral("text/plain; charset=\"iso-8859-2\""));
        m->SetContentTransferEncoding(QStringLiteral("8bit"));
        messages.push_back(std::move(m));
    }
    { // alternative text and html, QP and base64
        auto m = make("utf-8");
        m->SetSubject(
            QStringLiteral("Emoji 🙂 and a long subject line that has to be folded over several lines ok"));
        auto *t = m->MessageParts().Add<TIdText>();
        t->Body().SetLines({QStringLiteral("Linia z kropką:"), QStringLiteral("."), QString(120, u'ą'),
                            QStringLiteral("trailing blank ")});
        t->SetCharSet(QStringLiteral("utf-8"));
        auto *h = m->MessageParts().Add<TIdText>();
        h->SetContentType(QStringLiteral("text/html"));
        h->SetCharSet(QStringLiteral("utf-8"));
        h->SetContentTransfer(QStringLiteral("base64"));
        h->Body().SetLines({QStringLiteral("<p>Żółw</p>")});
        messages.push_back(std::move(m));
    }
    { // mixed with attachments, Polish names, nested related
        auto m = make("iso-8859-2");
        m->SetSubject(QStringLiteral("Pliki"));
        auto *rel = m->MessageParts().Add<TIdText>();
        rel->SetContentType(QStringLiteral("multipart/related"));
        auto *html = m->MessageParts().Add<TIdText>();
        html->SetContentType(QStringLiteral("text/html"));
        html->Body().SetLines({QStringLiteral("<img src=\"cid:i1\">")});
        html->SetParentPart(0);
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        auto *img = m->MessageParts().Add<TIdAttachmentMemory>(png);
        img->SetContentType(QStringLiteral("image/png"));
        img->SetContentID(QStringLiteral("<i1>"));
        img->SetAttachName(QStringLiteral("obraz.png"));
        img->SetParentPart(0);
        QByteArray data;
        for (int i = 0; i < 3000; ++i)
            data.append(static_cast<char>(i * 13));
        auto *a = m->MessageParts().Add<TIdAttachmentMemory>(data);
        a->SetAttachName(QStringLiteral("źdźbło trawy.bin"));
        auto *q = m->MessageParts().Add<TIdAttachmentMemory>(QByteArray("no final newline\n.dot line"));
        q->SetAttachName(QStringLiteral("notatka.txt"));
        q->SetContentType(QStringLiteral("text/plain"));
        q->SetContentTransfer(QStringLiteral("quoted-printable"));
        messages.push_back(std::move(m));
    }

    int n = 0;
    for (auto &m : messages) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        m->WriteToStream(buffer);
        const QString path = dir.filePath(QStringLiteral("ours%1.eml").arg(n++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(asDelivered(out));
        f.close();
        // what we read back from the same delivered text is the reference
        TIdMessage back;
        useMemory(back);
        back.LoadFromFile(path);
        EXPECT_EQ(back.Subject(), m->Subject());
        EXPECT_EQ(back.From().Name(), m->From().Name());
        expectSame(pythonSummary(path), back, path);
        // and the text parts hold what we put in
        for (int i = 0; i < m->MessageParts().Count(); ++i) {
            auto *t = dynamic_cast<TIdText *>(m->MessageParts()[i]);
            if (t && !t->ContentType().startsWith(QLatin1String("multipart"))) {
                EXPECT_EQ(static_cast<TIdText *>(back.MessageParts()[i])->Body().Lines(), t->Body().Lines());
            }
        }
    }
}
