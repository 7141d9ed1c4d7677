/*
 * Tests of how the engine behaves when data, files or other processes get in its way. Each one
 * starts from an empty people table and brings about one condition: text that can't be decoded, a
 * copy of files still in use, an overwritten index page, or a lock probed from outside. It then
 * checks the engine's answer and that the rows can still be used.
 */
#include "db_fixture.h"

#include "platform/db/sql_statement.h"
#include "platform/db/table_locks.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace zv::test;

namespace {

class EngineFaultsTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
    }
};

TEST_F(EngineFaultsTest, UnreadableTextGivesItsCodeAndOtherRowsStayReadable)
{
    addPeople({{QStringLiteral("jeden"), 1, 1}, {QStringLiteral("dwa"), 2, 1}});
    // The bytes ff and fe occur nowhere in valid UTF-8, so this text can't be decoded. CAST stores
    // it as text without checking it.
    db->Execute(QStringLiteral("UPDATE people SET notes = CAST(x'ff41fe' AS TEXT) WHERE name = 'dwa'"));
    auto t = openTable(QStringLiteral("people"));
    // The first row has no notes and reads as an empty string, so an unset value is not taken for
    // an unreadable one.
    EXPECT_EQ(t->FieldByName("notes").AsString(), QString());
    t->Next();
    EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("dwa"));
    try {
        t->FieldByName("notes").AsString();
        FAIL() << "read";
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_UNREADABLEVALUE);
    }
    t->Refresh();
    t->Delete(); // the repair's way out: the row can still be deleted
    EXPECT_EQ(t->RecordCount(), 1);
}

// A killed process leaves its files as they are: the table file, its log
// and nothing of what was only in memory.
TEST_F(EngineFaultsTest, CommitsWithoutFlushSurviveAKillOnceTheLogsAreFlushed)
{
    // Set before the commits, so that all three run without their own flush.
    db->SetDeferredFlush(true);
    for (int batch = 0; batch < 3; ++batch) {
        db->StartTransaction();
        addPeople({{QStringLiteral("osoba %1").arg(batch), batch, 1}});
        db->Commit();
    }
    EXPECT_TRUE(db->FlushLogs());
    // Flushing the logs must not switch the mode off.
    EXPECT_TRUE(db->DeferredFlush());

    // The files are copied while db is still open, which stands for the kill: nothing gets the
    // tidy work of a close. The log is copied too, as committed rows may be just there. The -shm
    // file is left out because SQLite rebuilds it from the log.
    QTemporaryDir after;
    ASSERT_TRUE(after.isValid());
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
        if (!name.endsWith(QLatin1String("-shm"))) {
            ASSERT_TRUE(QFile::copy(dir.filePath(name), after.filePath(name))) << qPrintable(name);
        }
    }
    TZvSession s;
    TZvDatabase d(&s, QStringLiteral("AfterKill"));
    d.SetDirectory(after.path());
    EXPECT_EQ(d.QueryValue(QStringLiteral("SELECT COUNT(*) FROM people")).toInt(), 3);
}

TEST_F(EngineFaultsTest, DamagedIndexIsFoundAndRepaired)
{
    TZvQuery fill(db.get(), QStringLiteral("INSERT INTO people (name, age) VALUES (:N, :A)"));
    db->StartTransaction();
    // With 3000 names the index outgrows one page, so its root leads to all the others and
    // spoiling it cuts off the whole index.
    for (int i = 0; i < 3000; ++i) {
        fill.ParamByName("N").SetAsString(QStringLiteral("osoba %1").arg(i));
        fill.ParamByName("A").SetAsInteger(i % 100);
        fill.ExecSQL();
    }
    db->Commit();
    // Overwrite a page of the name index in the file.
    const int page =
        zv::db::queryValue(db->Handle(),
                           QStringLiteral("SELECT rootpage FROM tbl.sqlite_master WHERE name = ?"),
                           {zv::db::sqlIndexName("people", "NameIndex")})
            .toInt();
    // A missing index would give 0, and page 1 holds the file header, whose loss would be another
    // kind of damage.
    ASSERT_GT(page, 1);
    db->Close();
    QFile f(dir.filePath(TZvDatabase::TablesFileName));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Must equal the page size of the file. Pages count from 1, so page 5 would start at 4 * 4096
    // = 16384.
    const qint64 pageSize = 4096;
    f.seek((page - 1) * pageSize);
    f.write(QByteArray(pageSize, '\xA5'));
    f.close();
    QStringList messages;
    EXPECT_FALSE(db->VerifyTable(QStringLiteral("people"), &messages));
    EXPECT_FALSE(messages.isEmpty());
    db->RepairTable(QStringLiteral("people"));
    EXPECT_TRUE(db->VerifyTable(QStringLiteral("people")));
    // Opened by the repaired index, so that the count and the search for the last name added
    // depend on it.
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    EXPECT_EQ(t->RecordCount(), 3000);
    EXPECT_TRUE(t->Locate("name", QStringLiteral("osoba 2999")));
}

TEST_F(EngineFaultsTest, ExclusiveOpenHoldsTheLockFileAgainstOtherProcesses)
{
    // A second process is needed because fcntl locks belong to a process: a probe from this one
    // would not conflict with its own lock.
    if (QStandardPaths::findExecutable(zv::test::python3()).isEmpty())
        GTEST_SKIP() << "python3 is needed to play the other process";
    TZvTable t(db.get(), QStringLiteral("people"));
    t.Exclusive = true;
    t.Open();
    const qint64 offset = zv::db::TableUse::LockOffset(db->FileNameOfTable("people"), "people");
    // Asks for a shared lock on the one byte at the offset, without waiting, so it fails just when
    // another process holds that byte exclusively. The file is opened outside the try: if it is
    // missing, neither word is printed and both checks fail.
    const QString script =
        QStringLiteral("import fcntl, sys\n"
                       "f = open(sys.argv[1], 'r+')\n"
                       "try:\n"
                       "    fcntl.lockf(f, fcntl.LOCK_SH | fcntl.LOCK_NB, 1, int(sys.argv[2]))\n"
                       "    print('free')\n"
                       "except OSError:\n"
                       "    print('locked')\n");
    auto probe = [&] {
        QProcess p;
        p.start(zv::test::python3(),
                {QStringLiteral("-c"), script, QDir(dir.path()).filePath("zv.lck"), QString::number(offset)});
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(probe(), QStringLiteral("locked"));
    // Closing the table must release the byte, though the database itself stays open.
    t.Close();
    EXPECT_EQ(probe(), QStringLiteral("free"));
}

} // namespace
