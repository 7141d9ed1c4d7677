/*
 * Moves spam word counts between the database and a four-file archive, and fetches such an archive
 * over HTTPS. For each word table the archive holds tab-separated rows plus an index file with
 * their count. Installing checks the archive's SHA-256, unpacks it to a temporary folder, parses
 * both tables in full and only then replaces the database rows; writing runs the other way, from
 * word lists to an archive. The downloader streams to a file and reports through callbacks, but
 * does not check the checksum, so that is left to the install step.
 */
#include "mail/core/anti_spam_data.h"

#include "datastore/doc_dm.h"
#include "datastore/zlb_archive.h"
#include "mail/core/logging.h"
#include "platform/core/error.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrl>

namespace zv::mail {

// The order matters: InstallAntiSpamData picks the files by position, 0 and 1 for the body table,
// 2 and 3 for the subject table.
const QStringList kAntiSpamDataFiles = {QStringLiteral("spam_body.dat"), QStringLiteral("spam_body.idx"),
                                        QStringLiteral("spam_subject.dat"),
                                        QStringLiteral("spam_subject.idx")};

namespace {

// Words longer than the column are cut by the engine anyway; a larger file
// than this is not starter data.
constexpr qint64 kMaxEntrySize = 64 * 1024 * 1024;

[[noreturn]] void fail(const QString &reason) { throw zv::Error(0, reason); }

// Reads one table, a row being word, spam count, ham count. The first malformed row raises an
// error, so the caller gets a complete list or none.
QList<AntiSpamWordCounts> readWords(const QString &datFile, const QString &idxFile)
{
    QFile dat(datFile);
    QFile idx(idxFile);
    if (!dat.open(QIODevice::ReadOnly) || !idx.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(QFileInfo(datFile).fileName()));
    bool ok = false;
    const qint64 expected = idx.readAll().trimmed().toLongLong(&ok);
    // An empty index file fails here too, as it does not convert to a number.
    if (!ok || expected < 0)
        fail(QStringLiteral("bad line count in %1").arg(QFileInfo(idxFile).fileName()));
    QList<AntiSpamWordCounts> out;
    while (!dat.atEnd()) {
        QByteArray line = dat.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        // Tested after the newline is gone, because a CRLF line still ends in CR at that point,
        // which would stick to the ham column.
        if (line.endsWith('\r'))
            line.chop(1);
        const QList<QByteArray> cols = line.split('\t');
        bool spamOk = false, hamOk = false;
        // A blank line is one column and is refused. Each accepted line adds one entry, so size +
        // 1 is the current line number.
        if (cols.size() != 3)
            fail(QStringLiteral("bad line %1 in %2").arg(out.size() + 1).arg(QFileInfo(datFile).fileName()));
        AntiSpamWordCounts w{QString::fromUtf8(cols[0]), cols[1].toInt(&spamOk), cols[2].toInt(&hamOk)};
        if (!spamOk || !hamOk || w.spam < 0 || w.ham < 0)
            fail(QStringLiteral("bad counts on line %1 in %2")
                     .arg(out.size() + 1)
                     .arg(QFileInfo(datFile).fileName()));
        out << w;
    }
    // Catches a data file cut off at a line end, where each remaining row still parses.
    if (out.size() != expected)
        fail(QStringLiteral("%1 holds %2 lines, its index says %3")
                 .arg(QFileInfo(datFile).fileName())
                 .arg(out.size())
                 .arg(expected));
    return out;
}

// Replaces the table's whole contents. The DELETE and the inserts belong together, so the caller
// holds a savepoint around them.
void insertWords(TZvDatabase &db, const QString &table, const QList<AntiSpamWordCounts> &words,
                 const std::function<void(int)> &progress)
{
    db.Execute(QStringLiteral("DELETE FROM %1").arg(table));
    const QString sql =
        QStringLiteral("INSERT OR REPLACE INTO %1 (word, spam, ham) VALUES (?, ?, ?)").arg(table);
    zv::db::Statement st = db.Prepare(sql);
    int lastPercent = -1;
    for (qsizetype i = 0; i < words.size(); ++i) {
        st.Bind(1, words[i].word.left(25));
        st.BindInt64(2, words[i].spam);
        st.BindInt64(3, words[i].ham);
        st.Execute();
        // Reports only when the whole percentage changes. With 1000 words the first row reports 0,
        // the tenth 1 and the last 100, so 101 calls in all. An empty list never reaches the
        // division.
        const int percent = int((i + 1) * 100 / words.size());
        if (progress && percent != lastPercent) {
            lastPercent = percent;
            progress(percent);
        }
    }
}

} // namespace

// Lower-case hex digest, or a null string if the file cannot be opened or read.
QString FileSha256(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

void InstallAntiSpamData(TDocDM &dm, const QString &archive, const QString &expectedSha256,
                         const std::function<void(int)> &progress)
{
    // Must come before the comparison: FileSha256 returns a null string for an unreadable archive,
    // which would compare equal to an empty checksum.
    if (expectedSha256.trimmed().isEmpty())
        fail(QStringLiteral("no published checksum for the training data"));
    if (FileSha256(archive).compare(expectedSha256.trimmed(), Qt::CaseInsensitive) != 0)
        fail(QStringLiteral("the training data does not match its published checksum"));
    QTemporaryDir work;
    if (!work.isValid())
        fail(QStringLiteral("no temporary folder"));
    TZLBArc2 arc;
    arc.OpenArchive(archive);
    for (const QString &name : kAntiSpamDataFiles) {
        const int index = arc.IndexOfFile(name);
        if (index < 0)
            fail(QStringLiteral("%1 is missing from the training data").arg(name));
        if (arc.GetEntry(index).Size > kMaxEntrySize)
            fail(QStringLiteral("%1 is too large").arg(name));
        // Declared inside the loop so that each file is flushed and closed before readWords opens
        // it.
        QFile out(work.filePath(name));
        if (!out.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write %1").arg(out.fileName()));
        arc.ExtractToStream(index, out);
    }
    arc.CloseArchive();
    // Both tables are parsed before the database is touched, so a bad file leaves the existing
    // words as they were.
    const QList<AntiSpamWordCounts> body =
        readWords(work.filePath(kAntiSpamDataFiles[0]), work.filePath(kAntiSpamDataFiles[1]));
    const QList<AntiSpamWordCounts> subject =
        readWords(work.filePath(kAntiSpamDataFiles[2]), work.filePath(kAntiSpamDataFiles[3]));
    {
        zv::db::TZvSavepoint install(dm.DocDB);
        insertWords(dm.DocDB, QStringLiteral("spam_body"), body, progress);
        // No progress is passed here, so the caller sees 100 percent once the body table is done,
        // before the subject words are written.
        insertWords(dm.DocDB, QStringLiteral("spam_subject"), subject, {});
        install.Release();
    }
    dm.DocDB.InvalidateDataSets();
}

void WriteAntiSpamData(const QString &archive, const QList<AntiSpamWordCounts> &body,
                       const QList<AntiSpamWordCounts> &subject)
{
    QTemporaryDir work;
    // The files close when the lambda returns, which puts their contents on disk before AddFiles
    // reads them.
    auto write = [&work](const QString &name, const QList<AntiSpamWordCounts> &words) {
        QFile dat(work.filePath(name + QStringLiteral(".dat")));
        QFile idx(work.filePath(name + QStringLiteral(".idx")));
        if (!dat.open(QIODevice::WriteOnly) || !idx.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write %1").arg(dat.fileName()));
        for (const AntiSpamWordCounts &w : words)
            dat.write(QStringLiteral("%1\t%2\t%3\n").arg(w.word).arg(w.spam).arg(w.ham).toUtf8());
        idx.write(QByteArray::number(words.size()));
    };
    write(QStringLiteral("spam_body"), body);
    write(QStringLiteral("spam_subject"), subject);
    // Removed only after both tables are written out, so a failure up to then keeps the old
    // archive.
    QFile::remove(archive);
    TZLBArc2 arc;
    arc.CreateArchive(archive);
    QStringList files;
    for (const QString &name : kAntiSpamDataFiles)
        files << work.filePath(name);
    arc.AddFiles(files);
    arc.CloseArchive();
}

TAntiSpamDownload::TAntiSpamDownload() : FManager(std::make_unique<QNetworkAccessManager>()) {}

// The callbacks are cleared first because Abort runs finish() before it returns, and that would
// call OnError on an owner that may be going away.
TAntiSpamDownload::~TAntiSpamDownload()
{
    // Nobody to tell any more.
    OnProgress = nullptr;
    OnDownload = nullptr;
    OnError = nullptr;
    Abort();
}

void TAntiSpamDownload::Start(const QString &url, const QString &fileName)
{
    // Ends a running download, which reports "stopped" through OnError. The flag is reset
    // afterwards, since Abort sets it and the new download would otherwise count as stopped.
    Abort();
    FAborted = false;
    const QUrl address(url);
    if (!address.isValid() || address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        if (OnError)
            OnError(QStringLiteral("the training data address is not an https address"));
        return;
    }
    FFile = std::make_unique<QFile>(fileName);
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    if (!FFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        FFile.reset();
        if (OnError)
            OnError(QStringLiteral("cannot write %1").arg(fileName));
        return;
    }
    QNetworkRequest request(address);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!ExtraCaCertificates.isEmpty())
        tls.addCaCertificates(ExtraCaCertificates);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    // Redirects are followed, but not from https to http, so the scheme check above holds for the
    // whole chain.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    FReply = FManager->get(request);
    // Writes each chunk as it arrives, so the archive does not pile up in memory.
    QObject::connect(FReply, &QNetworkReply::readyRead, FReply, [this] {
        if (FReply && FFile)
            FFile->write(FReply->readAll());
    });
    QObject::connect(FReply, &QNetworkReply::downloadProgress, FReply, [this](qint64 pos, qint64 size) {
        // Qt passes -1 as the size when the server does not announce one.
        if (OnProgress)
            OnProgress(pos, size);
    });
    QObject::connect(FReply, &QNetworkReply::finished, FReply, [this] { finish(); });
}

void TAntiSpamDownload::finish()
{
    QNetworkReply *reply = FReply;
    // Cleared before any callback runs, so a callback can call Start or Abort without touching the
    // finished reply.
    FReply = nullptr;
    if (!reply)
        return;
    // Deferred because this runs inside the reply's own signal; the reply is still read below.
    reply->deleteLater();
    if (FFile) {
        FFile->write(reply->readAll());
        FFile->close();
    }
    // The name is kept because the file object goes away here, while a failed download still has
    // to be removed from disk.
    const QString fileName = FFile ? FFile->fileName() : QString();
    FFile.reset();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only status 200 counts as success; a reply without a status converts to 0 and fails. An
    // aborted reply also carries a network error, so FAborted is tested first when choosing the
    // reason.
    if (FAborted || reply->error() != QNetworkReply::NoError || status != 200) {
        QFile::remove(fileName);
        const QString reason = FAborted ? QStringLiteral("stopped")
                               : reply->error() != QNetworkReply::NoError
                                   ? reply->errorString()
                                   : QStringLiteral("HTTP status %1").arg(status);
        qCWarning(zvLogMail) << "downloading the anti-spam data failed:" << reason;
        if (OnError)
            OnError(reason);
        return;
    }
    // The file is closed by now, so the handler can open it at once.
    if (OnDownload)
        OnDownload();
}

void TAntiSpamDownload::Abort()
{
    if (!FReply)
        return;
    // Set before abort(), because finish() reads it during that call.
    FAborted = true;
    FReply->abort(); // finishes synchronously
}

} // namespace zv::mail
