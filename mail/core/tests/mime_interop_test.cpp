// Our MIME coder against Python's email package (Debian's python3): what we
// write, Python reads the same; what Python writes, we read the same.

#include "mail/core/header_coder.h"
#include "mail/core/message.h"
#include "mail/core/mime_params.h"
#include "mail/core/tests/mail_test_helpers.h"

#include "testsupport/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPythonInterop = QStringLiteral("/usr/bin/python3");

// The script takes its mode as first argument: "summary" and "structure" print JSON, "generate"
// writes files into a directory.
QString summaryScript()
{
    return zv::test::sourceDir() + QStringLiteral("/mail/core/tests/data/mime_summary.py");
}

// Looks for the interpreter alone, since the email package is part of Python's standard library.
// The tests skip themselves when this is false.
bool haveEmailPackage() { return QFile::exists(kPythonInterop); }

// A bad exit code is recorded with EXPECT, so the caller still gets an object. Output that does
// not parse gives an empty one, which expectSame then reports as an empty subject and missing
// addresses.
QJsonObject pythonSummary(const QString &path)
{
    QProcess p;
    p.start(kPythonInterop, {summaryScript(), QStringLiteral("summary"), path});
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
    // CR LF goes first, so that the loop below meets bare LFs: "a\r\n\r\n" becomes "a\n\n" and
    // then "a".
    bytes.replace("\r\n", "\n");
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

// One content-bearing part in the form expectSame compares; fileName stays empty for text.
struct Leaf
{
    QString type;
    QString fileName;
    QByteArray bytes;
};

// Flattens the message to its content parts in MessageParts order, the order in which expectSame
// pairs them with Python's "parts". A message without parts counts as one leaf made of its own
// body.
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
        // Containers hold no content of their own. Skipping them means a leaf's index can differ
        // from its index in MessageParts.
        if (type.startsWith(QLatin1String("multipart/")))
            continue;
        // Whatever is not a memory attachment is cast to TIdText unchecked, so a message that was
        // loaded must have had UseMemoryAttachments called on it first, as the tests here do.
        if (auto *a = dynamic_cast<TIdAttachmentMemory *>(part))
            leaves.append({type, a->AttachName(), a->DataBytes()});
        else
            leaves.append({type, QString(), static_cast<TIdText *>(part)->Body().Bytes()});
    }
    return leaves;
}

// Returns void because gtest's ASSERT macros need that. A failed ASSERT leaves this function but
// not the calling test, so a loop over several messages goes on to the next one.
void expectSame(const QJsonObject &python, TIdMessage &ours, const QString &what)
{
    SCOPED_TRACE(what.toStdString());
    EXPECT_EQ(python.value(QStringLiteral("subject")).toString(), ours.Subject());
    const QJsonArray from = python.value(QStringLiteral("from")).toArray();
    // The count must match before the loop indexes both lists; a mere EXPECT would let it run past
    // the shorter one.
    ASSERT_EQ(from.size(), ours.FromList().Count());
    for (int i = 0; i < from.size(); ++i) {
        // Python gives each address as a [name, address] pair, so index 1 is the address and index
        // 0 the display name.
        EXPECT_EQ(from[i].toArray()[1].toString(), ours.FromList()[i]->Address());
        EXPECT_EQ(from[i].toArray()[0].toString(), ours.FromList()[i]->Name());
    }
    // For recipients the address alone is compared, not the display name.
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
        // Python sends payloads as hex so that arbitrary bytes survive JSON. Both sides are
        // normalised by Python's type; if ours differs, the check two lines up has already said
        // so.
        EXPECT_EQ(normalised(QByteArray::fromHex(p.value(QStringLiteral("hex")).toString().toLatin1()), type),
                  normalised(leaves[i].bytes, type))
            << i;
    }
}

// What an SMTP server stores: the DATA text without the "." line and with
// the dot-stuffing undone.
QByteArray asDelivered(const QByteArray &data)
{
    // Splitting at LF leaves the CR on each line, which is why the end marker is looked for as
    // ".\r" as well as ".".
    QList<QByteArray> lines = data.split('\n');
    QByteArray out;
    for (QByteArray line : lines) {
        if (line == ".\r" || line == ".")
            break;
        // One dot goes from a stuffed line: "..\r" becomes ".\r" and "... dwie" becomes ".. dwie".
        // This comes after the test for the end marker, so a body line of a single dot, sent as
        // "..", does not end the text.
        if (line.startsWith(".."))
            line.remove(0, 1);
        out += line + '\n';
    }
    // Without an end marker the split yields a last empty element, and the loop gives that a LF
    // too: "a\r\n" comes out as "a\r\n\n" and loses the extra LF here. After a marker the text
    // ends in CR LF and stays as it is.
    if (out.endsWith("\n\n"))
        out.chop(1);
    return out;
}

// Python's own test messages (Debian's libpython3.11-testsuite).
const QString kPythonTestMessages = QStringLiteral("/usr/lib/python3.11/test/test_email/data");

// Where we read one of those messages differently from Python, and why.
const QMap<QString, const char *> kReadDifferently = {
    {QStringLiteral("msg_02.txt"), "digest entries without a Content-Type are text/plain to us (the type is "
                                   "resolved before the part joins its level); Python: message/rfc822"},
    {QStringLiteral("msg_30.txt"), "as msg_02.txt, in a digest at the top level"},
    {QStringLiteral("msg_34.txt"),
     "no MIME-Version: a part without a Content-Type has no default type for us"},
    {QStringLiteral("msg_42.txt"), "as msg_34.txt"},
    {QStringLiteral("msg_04.txt"), "a text part keeps no file name; it is read as body text"},
    {QStringLiteral("msg_44.txt"), "as msg_04.txt"},
    {QStringLiteral("msg_14.txt"), "a Content-Type of just \"text\" stays \"text\" (still read as text)"},
    {QStringLiteral("msg_15.txt"), "an inner level reuses its parent's boundary (RFC 2046 5.1.1 forbids it): "
                                   "we read every part, Python gives up on the inner level"},
    {QStringLiteral("msg_39.txt"), "as msg_15.txt"},
    {QStringLiteral("msg_19.txt"),
     "no header block: the lines up to the first empty one are the header to us"},
    {QStringLiteral("msg_35.txt"), "as msg_19.txt: no empty line ends the header, so there is no body"},
    {QStringLiteral("msg_38.txt"), "outer boundaries followed by a blank inside a text part end it for both "
                                   "(RFC 2046 transport padding); the two recover differently afterwards"},
    {QStringLiteral("msg_40.txt"),
     "a boundary parameter on text/html still splits the body; we show the part"},
};

// A file name as our decoder hands it out: the last path element, with the
// characters no file name may hold replaced.
QString asPartFileName(QString name)
{
    // Whichever separator comes last wins, and with neither present the result is -1 and the name
    // is kept whole. "C:\\dir/a?.txt" is cut to "a?.txt" and then becomes "a_.txt".
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    for (QChar &c : name)
        if (QStringLiteral("\\/:*?\"<>|").contains(c) || c.unicode() < ' ' || c.unicode() == 127)
            c = u'_';
    return name;
}

// Sizes as mime_summary.py gives them: CR LF counted as LF, no final line ends.
qsizetype comparableSize(QByteArray bytes)
{
    // Unlike normalised, this does not look at the type, so a binary attachment too is counted
    // without its final line ends: "ab\r\n\r\n" gives 2.
    bytes.replace("\r\n", "\n");
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes.size();
}

// Builds one entry of "leaves". The keys must match those the script prints, because whole objects
// are compared. Type and charset are lowered so that case makes no difference.
QJsonObject leafOf(const QString &type, const QString &charset, const QString &contentType,
                   const QString &fileName, const QByteArray &bytes)
{
    // An attached message is compared by its place only.
    const qsizetype size =
        type.startsWith(QLatin1String("message/"), Qt::CaseInsensitive) ? -1 : comparableSize(bytes);
    // The name parameter comes from the raw Content-Type and still needs header decoding; fileName
    // arrives ready from the caller.
    const QString name = MimeParamValue(contentType, QStringLiteral("name"));
    return {{QStringLiteral("type"), type.toLower()},
            {QStringLiteral("charset"), charset.toLower()},
            {QStringLiteral("name"), name.isEmpty() ? QString() : DecodeHeaderText(name)},
            {QStringLiteral("filename"), fileName},
            {QStringLiteral("size"), size}};
}

// Our reading in the form of mime_summary.py's "structure".
QJsonObject ourStructure(TIdMessage &m)
{
    QJsonArray levels, leaves;
    // The whole header value is needed here, because the boundary and the name are parameters of
    // it.
    const QString topType = m.RawHeaders().GetHeaderValue(QStringLiteral("Content-Type"));
    // A multipart type counts as a level only if parts were found. Otherwise the message is listed
    // below as a single leaf, whatever its type says.
    if (m.MessageParts().Count() > 0 &&
        m.ContentType().startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive))
        levels.append(QJsonObject{{QStringLiteral("type"), m.ContentType().toLower()},
                                  {QStringLiteral("boundary"), ExtractBoundaryParam(topType)}});
    if (m.MessageParts().Count() == 0)
        leaves.append(leafOf(m.ContentType(), m.CharSet(), topType, QString(), m.Body().Bytes()));
    for (int i = 0; i < m.MessageParts().Count(); ++i) {
        TIdMessagePart *part = m.MessageParts()[i];
        const QString type = part->ContentType().toLower();
        const QString contentType = part->PartHeaders().GetHeaderValue(QStringLiteral("Content-Type"));
        // Nested containers go to "levels" and the rest to "leaves", each in part order. The
        // result is two flat lists, not a tree, so which leaf belongs to which level is not
        // compared.
        if (type.startsWith(QLatin1String("multipart/"))) {
            levels.append(QJsonObject{{QStringLiteral("type"), type},
                                      {QStringLiteral("boundary"), ExtractBoundaryParam(contentType)}});
            continue;
        }
        if (auto *a = dynamic_cast<TIdAttachmentMemory *>(part))
            leaves.append(leafOf(type, part->CharSet(), contentType, a->AttachName(), a->DataBytes()));
        else
            leaves.append(leafOf(type, part->CharSet(), contentType, QString(),
                                 static_cast<TIdText *>(part)->Body().Bytes()));
    }
    return {{QStringLiteral("levels"), levels}, {QStringLiteral("leaves"), leaves}};
}

// Python's reading, brought to the form ours takes: boundaries in capitals,
// file names as our decoder makes them safe.
QJsonObject comparable(QJsonObject python)
{
    // "file" tells which message the line is about; ourStructure has no such key, and leaving it
    // in would make every comparison unequal.
    python.remove(QStringLiteral("file"));
    QJsonArray levels = python.value(QStringLiteral("levels")).toArray();
    for (qsizetype i = 0; i < levels.size(); ++i) {
        // toObject() returns a copy, so the changed object has to be stored back into the array,
        // and the array into python at the end.
        QJsonObject o = levels[i].toObject();
        o[QStringLiteral("boundary")] = o.value(QStringLiteral("boundary")).toString().toUpper();
        levels[i] = o;
    }
    QJsonArray leaves = python.value(QStringLiteral("leaves")).toArray();
    for (qsizetype i = 0; i < leaves.size(); ++i) {
        QJsonObject o = leaves[i].toObject();
        o[QStringLiteral("filename")] = asPartFileName(o.value(QStringLiteral("filename")).toString());
        leaves[i] = o;
    }
    python[QStringLiteral("levels")] = levels;
    python[QStringLiteral("leaves")] = leaves;
    return python;
}

} // namespace

// The script writes pairs into the directory: a message as .eml and, under the same base name,
// Python's reading of it as .json.
TEST(MimeInterop, WeReadWhatPythonWrites)
{
    if (!haveEmailPackage())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    QProcess p;
    p.start(kPythonInterop, {summaryScript(), QStringLiteral("generate"), dir.path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.eml")});
    // Keeps the test from passing on an empty loop if the generator wrote nothing.
    ASSERT_GE(files.size(), 3);
    for (const QString &name : files) {
        QFile json(dir.filePath(QString(name).replace(QStringLiteral(".eml"), QStringLiteral(".json"))));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        const QJsonObject python = QJsonDocument::fromJson(json.readAll()).object();
        TIdMessage ours;
        // Must come before LoadFromFile, which creates the parts that ourLeaves later casts.
        zv::test::UseMemoryAttachments(ours);
        ours.LoadFromFile(dir.filePath(name));
        expectSame(python, ours, name);
    }
}

// Each message is written, stripped of its SMTP framing and saved; Python and our reader then read
// that same file.
TEST(MimeInterop, PythonReadsWhatWeWrite)
{
    if (!haveEmailPackage())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    std::vector<std::unique_ptr<TIdMessage>> messages;

    auto make = [&](const char *charset) {
        auto m = std::make_unique<TIdMessage>();
        const QString cs = QLatin1String(charset);
        // cs is captured by value because the handler is kept in the message and outlives this
        // lambda's locals.
        m->OnInitializeISO = [cs](QString &, QString &c) { c = cs; };
        m->From().SetText(QStringLiteral("Łucja Żak <lz@example.pl>"));
        // The quoted comma must not split the first name: this is two recipients, not three.
        m->Recipients().SetAddressText(QStringLiteral("\"Nowak, Piotr\" <p@example.com>, a@example.com"));
        return m;
    };

    { // plain text, no parts, with dot lines
        auto m = make("iso-8859-2");
        m->SetSubject(QStringLiteral("Zażółć gęślą jaźń"));
        // The "." line has to leave the writer as ".."; sent bare, it would end the text in
        // asDelivered and ".. dwie" would be lost.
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
        // 120 times ą is 240 bytes in UTF-8, or 720 characters in quoted-printable, so the line
        // needs soft breaks.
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
        // 0 is the index of the multipart/related part, which is why that one is added first; html
        // and the image both hang below it.
        html->SetParentPart(0);
        // The PNG signature holds a CR LF and a bare LF. As image/png is not text, normalised
        // leaves it alone and a converted line end would show.
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        auto *img = m->MessageParts().Add<TIdAttachmentMemory>(png);
        img->SetContentType(QStringLiteral("image/png"));
        img->SetContentID(QStringLiteral("<i1>"));
        img->SetAttachName(QStringLiteral("obraz.png"));
        img->SetParentPart(0);
        QByteArray data;
        // The cast wraps at 256, and as 13 is odd each run of 256 bytes holds every byte value
        // once.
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
        // Closing flushes the file before Python and LoadFromFile open it by path.
        f.close();
        // what we read back from the same delivered text is the reference
        TIdMessage back;
        zv::test::UseMemoryAttachments(back);
        back.LoadFromFile(path);
        EXPECT_EQ(back.Subject(), m->Subject());
        EXPECT_EQ(back.From().Name(), m->From().Name());
        expectSame(pythonSummary(path), back, path);
        // and the text parts hold what we put in
        for (int i = 0; i < m->MessageParts().Count(); ++i) {
            // Attachments give null here, so their bytes are compared between the two readers but
            // not with what was put in. The index is shared with back, which relies on reading
            // keeping the number and order of parts.
            auto *t = dynamic_cast<TIdText *>(m->MessageParts()[i]);
            if (t && !t->ContentType().startsWith(QLatin1String("multipart"))) {
                EXPECT_EQ(static_cast<TIdText *>(back.MessageParts()[i])->Body().Lines(), t->Body().Lines());
            }
        }
    }
}

TEST(MimeInterop, ReadsPythonsOwnTestMessagesAsPythonDoes)
{
    const QStringList files =
        QDir(kPythonTestMessages).entryList({QStringLiteral("msg_*.txt")}, QDir::Files, QDir::Name);
    if (!haveEmailPackage() || files.isEmpty())
        GTEST_SKIP() << "python3 or its email test messages are not installed";
    QStringList paths;
    for (const QString &f : files)
        paths << QDir(kPythonTestMessages).filePath(f);
    QProcess p;
    // One process handles all files and prints one JSON object per line.
    p.start(kPythonInterop, QStringList{summaryScript(), QStringLiteral("structure")} + paths);
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    // Without trimmed() the final line end would add an empty element and the count below would
    // not match.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), files.size());
    for (const QByteArray &line : lines) {
        const QJsonObject python = QJsonDocument::fromJson(line).object();
        // Messages are matched by the name Python reports, not by position, and the same bare name
        // is the key into kReadDifferently.
        const QString file = python.value(QStringLiteral("file")).toString();
        SCOPED_TRACE(file.toStdString());
        TIdMessage ours;
        zv::test::UseMemoryAttachments(ours);
        ours.LoadFromFile(QDir(kPythonTestMessages).filePath(file));
        const QJsonObject expected = comparable(python);
        const QJsonObject actual = ourStructure(ours);
        // A listed file has to differ still, so an outdated entry fails the test instead of hiding
        // that the readings now agree. How they differ is not checked.
        if (kReadDifferently.contains(file)) {
            EXPECT_NE(actual, expected) << "reads as Python does now: drop it from the table";
            continue;
        }
        EXPECT_EQ(actual, expected) << "python: "
                                    << QJsonDocument(expected).toJson(QJsonDocument::Compact).constData()
                                    << "\nours:   "
                                    << QJsonDocument(actual).toJson(QJsonDocument::Compact).constData();
    }
}
