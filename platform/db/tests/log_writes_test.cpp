#include "db_fixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <cstdio>

using namespace zv::test;

namespace {

constexpr int kRowsPerCommit = 12;

TZvTableDef lettersDef()
{
    TZvTableDef d;
    d.Name = QStringLiteral("letters");
    d.Fields = {TZvFieldDef::AutoInc("letter_id"), TZvFieldDef::Integer("batch"), TZvFieldDef::Memo("body")};
    d.Indexes = {TZvIndexDef("Letter_id", "letter_id", ixPrimary), TZvIndexDef("BatchIndex", "batch")};
    return d;
}

// A commit of several rows of a few pages each: its log frames outgrow one
// gathered write.
void commitBatch(TZvDatabase &db, int batch)
{
    db.StartTransaction();
    for (int i = 0; i < kRowsPerCommit; ++i)
        db.Execute(QStringLiteral("INSERT INTO letters (batch, body) VALUES (?, ?)"),
                   {batch, QString(9000 + i * 97, QChar(u'a' + (batch + i) % 26))});
    db.Commit(false);
}

const QString kLettersPassword = QStringLiteral("dziennik");

} // namespace

// Run by KilledWriterKeepsEveryCommitItReported: commits batches and reports
// each one once its commit has returned, until it is killed.
TEST(LogWritesChild, Write)
{
    const QString folder = qEnvironmentVariable("ZV_LOG_WRITES_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by KilledWriterKeepsEveryCommitItReported";
    TZvSession session;
    session.AddPassword(kLettersPassword);
    TZvDatabase db(&session, QStringLiteral("Child"));
    db.SetDirectory(folder);
    db.SetDeferredFlush(true);
    for (int batch = 1; batch < 100000; ++batch) {
        commitBatch(db, batch);
        std::printf("%d\n", batch);
        std::fflush(stdout);
    }
}

class LogWritesTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        session->AddPassword(kLettersPassword);
        db->CreateTable(lettersDef(), kLettersPassword);
    }

    // Rows of each batch whose texts are read back whole (-1 when not): an
    // incomplete batch would be a torn commit.
    QMap<int, int> batches(TZvDatabase &d)
    {
        int textLength = 0;
        for (int i = 0; i < kRowsPerCommit; ++i)
            textLength += 9000 + i * 97;
        QMap<int, int> out;
        TZvQuery q(&d);
        q.SetSQL(QStringLiteral("SELECT batch, COUNT(*), SUM(LENGTH(body)) FROM letters GROUP BY batch"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            out.insert(q.Fields(0).AsInteger(),
                       q.Fields(2).AsInteger() == textLength ? q.Fields(1).AsInteger() : -1);
        return out;
    }
};

TEST_F(LogWritesTest, AnotherConnectionSeesEachCommitAtOnce)
{
    TZvSession otherSession;
    otherSession.AddPassword(kLettersPassword);
    TZvDatabase other(&otherSession, QStringLiteral("Other"));
    other.SetDirectory(dir.path());
    for (int batch = 1; batch <= 6; ++batch) {
        commitBatch(*db, batch);
        const QMap<int, int> seen = batches(other);
        ASSERT_EQ(seen.size(), batch);
        EXPECT_EQ(seen.value(batch), kRowsPerCommit);
    }
    // And the writer reads back what it wrote, through its own log.
    EXPECT_EQ(batches(*db).size(), 6);
}

TEST_F(LogWritesTest, KilledWriterKeepsEveryCommitItReported)
{
    db.reset();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZV_LOG_WRITES_CHILD"), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LogWritesChild.Write")});
    ASSERT_TRUE(child.waitForStarted());
    int reported = 0;
    QByteArray out;
    while (reported < 40 && child.state() == QProcess::Running) {
        child.waitForReadyRead(5000);
        out += child.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        for (const QByteArray &line : lines)
            reported = std::max(reported, line.trimmed().toInt());
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    // Whatever arrived before the kill counts too.
    out += child.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n'))
        reported = std::max(reported, line.trimmed().toInt());
    ASSERT_GE(reported, 40);

    db = std::make_unique<TZvDatabase>(session.get(), QStringLiteral("After"));
    db->SetDirectory(dir.path());
    const QMap<int, int> kept = batches(*db);
    for (int batch = 1; batch <= reported; ++batch)
        EXPECT_EQ(kept.value(batch), kRowsPerCommit) << "batch " << batch;
    // A batch after the last one reported may be in or out, but whole.
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        EXPECT_EQ(it.value(), kRowsPerCommit) << "batch " << it.key();
    const QString schema = db->SchemaOf(QStringLiteral("letters"));
    EXPECT_EQ(db->QueryValue(QStringLiteral("PRAGMA \"%1\".integrity_check").arg(schema)).toString(),
              QStringLiteral("ok"));
}
