// Message files in and out of the store, as the imports and the folder
// export use them: plain RFC 5322 files that Python's email package reads
// the same before and after.
#include "mail/core/tests/mail_identity.h"
#include "platform/db/database.h"
#include "platform/db/engine_error.h"
#include "platform/db/session.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString script() { return zv::test::sourceDir() + QStringLiteral("/mail/core/tests/data/mime_summary.py"); }

QList<QJsonObject> pythonSummaries(const QStringList &paths)
{
    QProcess p;
    p.start(kPython, QStringList{script(), QStringLiteral("summary")} + paths);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    QList<QJsonObject> out;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The contents of a summary's attached files (the leaves that are not
// text), sorted: the store keeps one body text, so text leaves are rebuilt from it.
QStringList attachedFiles(const QJsonObject &summary)
{
    QStringList out;
    for (const QJsonValue &v : summary.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = v.toObject();
        if (!part.value(QStringLiteral("type")).toString().startsWith(QLatin1String("text/")))
            out << part.value(QStringLiteral("hex")).toString();
    }
    out.sort();
    return out;
}

std::string json(const QJsonValue &v)
{
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

TEST(MessageFiles, FilesOfAnotherProgramGoInAndComeOutAsPlainFilesWithTheSameContent)
{
    if (!QFile::exists(kPython))
        GTEST_SKIP() << "python3 is not installed";
    zv::test::MailIdentity id;
    QTemporaryDir in, out;
    QProcess p;
    p.start(kPython, {script(), QStringLiteral("generate"), in.path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    QStringList files;
    for (const QString &name : QDir(in.path()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
        files << in.filePath(name);
    ASSERT_GE(files.size(), 3);
    const int folder = id.addFolder(QStringLiteral("Import"));
    QList<TDocMailServices::TMessageFile> entries;
    for (const QString &f : files) {
        TDocMailServices::TMessageFile e;
        e.FileName = f;
        e.FolderId = folder;
        e.State = QStringLiteral("S");
        e.Read = true;
        entries << e;
    }
    int steps = 0;
    QString error;
    ASSERT_EQ(id.dm->MailServices->StoreMessageFiles(
                  *id.dm, entries, true, [&] { ++steps; }, &error),
              files.size())
        << error.toStdString();
    EXPECT_EQ(steps, files.size());
    EXPECT_EQ(id.count(QStringLiteral("mail_messages WHERE folder_id=? AND state='S' AND read=1"), {folder}),
              files.size());

    int n = 0;
    const int written = id.dm->MailServices->WriteFolderMessageFiles(
        *id.dm, folder, [&] { return out.filePath(QStringLiteral("%1.eml").arg(++n)); }, {});
    ASSERT_EQ(written, files.size());
    QStringList exported;
    for (int i = 1; i <= written; ++i) {
        exported << out.filePath(QStringLiteral("%1.eml").arg(i));
        const QByteArray bytes = readAll(exported.last());
        EXPECT_FALSE(bytes.endsWith("\r\n.\r\n")) << i;
        EXPECT_FALSE(bytes.contains("\r\n..")) << "dot-stuffed: " << i;
    }
    const QList<QJsonObject> before = pythonSummaries(files);
    const QList<QJsonObject> after = pythonSummaries(exported);
    ASSERT_EQ(before.size(), after.size());
    for (int i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(files.at(i).toStdString());
        const QJsonObject &b = before.at(i), &a = after.at(i);
        for (const char *key : {"subject", "to", "cc"})
            EXPECT_EQ(json(a.value(QLatin1String(key))), json(b.value(QLatin1String(key)))) << key;
        EXPECT_EQ(attachedFiles(a), attachedFiles(b));
    }
}

TEST(MessageFiles, TheFirstFileThatFailsEndsARunThatStopsOnErrors)
{
    zv::test::MailIdentity id;
    QTemporaryDir in;
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(in.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QList<TDocMailServices::TMessageFile> entries(4);
    entries[0].FileName = write("1.eml", "Subject: one\r\n\r\n.leading dot\r\n");
    entries[1].FileName = write("2.eml", "Subject: two\r\n\r\nbody\r\n");
    entries[2].FileName = in.filePath(QStringLiteral("missing.eml"));
    entries[3].FileName = write("4.eml", "Subject: four\r\n\r\nbody\r\n");
    int steps = 0;
    QString error;
    EXPECT_EQ(id.dm->MailServices->StoreMessageFiles(
                  *id.dm, entries, true, [&] { ++steps; }, &error),
              2);
    EXPECT_EQ(steps, 3);
    EXPECT_THAT(error.toStdString(), ::testing::StartsWith("missing.eml"));
    EXPECT_EQ(id.count(QStringLiteral("mail_messages WHERE folder_id=3")), 2);
    // Without stopping, the failed file is skipped and the rest comes in.
    error.clear();
    EXPECT_EQ(id.dm->MailServices->StoreMessageFiles(*id.dm, entries, false, {}, &error), 3);
    EXPECT_EQ(id.value(QStringLiteral("SELECT body FROM mail_messages ORDER BY mail_msg_id LIMIT 1"))
                  .toString()
                  .trimmed(),
              QStringLiteral(".leading dot"));
    // It goes out as it came: a plain file keeps a leading dot single.
    QTemporaryDir out;
    int n = 0;
    id.dm->MailServices->WriteFolderMessageFiles(*id.dm, 3,
                                                 [&] { return out.filePath(QString::number(++n)); }, {});
    const QByteArray first = readAll(out.filePath(QStringLiteral("1")));
    EXPECT_TRUE(first.contains("\r\n.leading dot\r\n")) << first.constData();
    EXPECT_FALSE(first.endsWith(".\r\n"));
}

// A user's write on another connection gets in while many files come in:
// the store stops between two messages for it, and no save fails for the lock.
TEST(MessageFiles, AWriteBesideAManyFileImportWaitsForTheMessageNotTheWholeImport)
{
    zv::test::MailIdentity id;
    QTemporaryDir in;
    QList<TDocMailServices::TMessageFile> entries;
    for (int i = 0; i < 8000; ++i) {
        TDocMailServices::TMessageFile e;
        e.FileName = in.filePath(QStringLiteral("%1.eml").arg(i));
        QFile f(e.FileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Subject: many\r\n\r\nbody\r\n");
        e.FolderId = 3;
        entries << e;
    }
    std::atomic<bool> done{false};
    std::atomic<int> writes{0}, failed{0}, steps{0};
    QString error;
    std::unique_ptr<QThread> writer(QThread::create([&] {
        TZvSession session;
        // A wait of 0.3 s, well below the import's length and well above one message's.
        session.LockWaitTime = 20;
        TZvDatabase db(&session, QStringLiteral("Writer"));
        db.SetDirectory(id.folder);
        // One save per message stored at most, as a user's saves come spaced.
        int seen = -1;
        while (!done) {
            if (steps == seen) {
                QThread::msleep(1);
                continue;
            }
            seen = steps;
            try {
                db.Execute(QStringLiteral(
                    "INSERT INTO address_book (first_name, last_name) VALUES ('Anna', 'Nowa')"));
            } catch (const EZvEngineError &e) {
                if (e.ErrorCode() != ZV_ERR_LOCKED)
                    error = e.Message();
                ++failed;
            }
            ++writes;
        }
    }));
    writer->start();
    // Long by its size: a save that waited for the whole import would fail.
    // The first message waits until the writer waits, so the two meet for sure.
    EXPECT_EQ(id.dm->MailServices->StoreMessageFiles(
                  *id.dm, entries, false,
                  [&] {
                      if (++steps > 1)
                          return;
                      QElapsedTimer t;
                      t.start();
                      while (!id.dm->DocDB.WritersWaiting() && t.elapsed() < 60000)
                          QThread::msleep(1);
                  },
                  nullptr),
              8000);
    done = true;
    ASSERT_TRUE(writer->wait(60000));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_GE(writes, 2);
    std::printf("writes beside the import: %d, failed: %d\n", int(writes), int(failed));
    EXPECT_EQ(failed, 0) << "of " << writes;
}

} // namespace
