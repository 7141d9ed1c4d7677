#include "db_fixture.h"

#include "platform/db/sql_statement.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

using namespace zv::test;

namespace {

constexpr int kDamageRows = 3000;

TZvTableDef notesDef()
{
    TZvTableDef d;
    d.Name = QStringLiteral("notes");
    d.Fields = {TZvFieldDef::AutoInc("note_id"), TZvFieldDef::String("title", 40), TZvFieldDef::Memo("body"),
                TZvFieldDef::Integer("folder")};
    d.Indexes = {TZvIndexDef("Note_id", "note_id", ixPrimary)};
    return d;
}

QString bodyOf(qint64 id) { return QStringLiteral("treść notatki %1 ").arg(id).repeated(12); }

enum class Damage { MiddlePage, PageCopied, Truncated };

struct RepairCase
{
    const char *name;
    bool encrypted;
    Damage damage;
};

void PrintTo(const RepairCase &c, std::ostream *os) { *os << c.name; }

// A file damaged the way a disk damages one: a page in the middle of the
// rows overwritten with noise, or the end of the file cut off.
class RepairDamageTest : public DbFixture, public ::testing::WithParamInterface<RepairCase>
{
protected:
    const QString password = QStringLiteral("hasło-notatek");

    void SetUp() override
    {
        DbFixture::SetUp();
        if (GetParam().encrypted)
            session->AddPassword(password);
        const QString pw = GetParam().encrypted ? password : QString();
        db->CreateTable(groupsDef(), pw);
        db->Execute(QStringLiteral("INSERT INTO groups (group_name) VALUES ('praca'), ('dom')"));
        db->CreateTable(notesDef());
        db->StartTransaction();
        for (int i = 1; i <= kDamageRows; ++i)
            db->Execute(QStringLiteral("INSERT INTO notes (title, body, folder) VALUES (?, ?, ?)"),
                        {QStringLiteral("notatka %1").arg(i), bodyOf(i), i % 7});
        db->Commit();
        // The index goes in after the rows, so that the rows' pages lie
        // together in the first part of the file and the index after them.
        db->AddIndex(QStringLiteral("notes"), TZvIndexDef("TitleIndex", "title", ixCaseInsensitive));
        // Compacted the way the program leaves its files: each table's rows
        // in one run of pages, the indexes after all of them.
        db->OptimizeTable(QStringLiteral("notes"));
        ASSERT_EQ(db->TableEncrypted(QStringLiteral("notes")), GetParam().encrypted);
        pageSize = zv::db::queryValue(
                       db->Handle(),
                       QStringLiteral("PRAGMA %1.page_size").arg(db->SchemaOf(QStringLiteral("notes"))))
                       .toLongLong();
        db->Close();
        path = dir.filePath(TZvDatabase::TablesFileName);
        ASSERT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    }

    void damage()
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 pages = f.size() / pageSize;
        ASSERT_GT(pages, 100);
        if (GetParam().damage == Damage::PageCopied) {
            // A write that landed on the wrong page: another page of rows
            // twice, the rows of this one gone.
            f.seek((pages / 4) * pageSize);
            const QByteArray other = f.read(pageSize);
            f.seek((pages / 3) * pageSize);
            f.write(other);
        } else if (GetParam().damage == Damage::MiddlePage) {
            QRandomGenerator noise(42);
            QByteArray page(pageSize, '\0');
            for (char &c : page)
                c = char(noise.bounded(256));
            f.seek((pages / 3) * pageSize);
            f.write(page);
        } else {
            // Cut where a disk cuts: at the end of a block.
            f.resize(pages * 6 / 10 * pageSize);
        }
        f.close();
    }

    QString path;
    qint64 pageSize = 0;
};

TEST_P(RepairDamageTest, ReadableRowsSurviveWithTheirIdsAndTheTableStaysUsable)
{
    damage();
    QStringList messages;
    ASSERT_FALSE(db->VerifyTable(QStringLiteral("notes"), &messages));

    QList<int> progress;
    const qint64 lost = db->RepairTable(QStringLiteral("notes"), [&](int p) { progress << p; });
    EXPECT_GT(lost, 0);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(db->VerifyTable(QStringLiteral("notes"), &messages)) << messages.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".repair")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".damaged")));

    // Every row that came through is whole and keeps its id.
    qint64 survivors = 0;
    qint64 maxId = 0;
    {
        zv::db::Statement st(db->Handle(),
                             QStringLiteral("SELECT note_id, title, body, folder FROM tbl.notes"));
        while (st.Step()) {
            const qint64 id = st.ColumnInt64(0);
            ASSERT_EQ(st.ColumnAuto(1).toString(), QStringLiteral("notatka %1").arg(id));
            ASSERT_EQ(st.ColumnAuto(2).toString(), bodyOf(id));
            ASSERT_EQ(st.ColumnInt64(3), id % 7);
            ++survivors;
            maxId = std::max(maxId, id);
        }
    }
    if (GetParam().damage != Damage::Truncated) {
        // One page of rows is gone, and the count says so exactly.
        EXPECT_EQ(survivors + lost, kDamageRows);
        EXPECT_LT(lost, 40);
        EXPECT_EQ(maxId, kDamageRows);
    } else {
        EXPECT_GT(survivors, kDamageRows / 3);
        EXPECT_LT(survivors, kDamageRows);
    }
    // The other table of the file is whole too.
    auto groups = openTable(QStringLiteral("groups"));
    EXPECT_EQ(names(*groups, QStringLiteral("group_name")), QStringList({"praca", "dom"}));
    groups->Close();

    // Definition, indexes and auto-increment come back with the rows.
    const TZvTableDef def = db->ReadTableDef(QStringLiteral("notes"));
    EXPECT_NE(def.FindIndex(QStringLiteral("TitleIndex")), nullptr);
    EXPECT_EQ(db->LastAutoIncValue(QStringLiteral("notes")), kDamageRows);
    {
        auto t = openTable(QStringLiteral("notes"), QStringLiteral("TitleIndex"));
        EXPECT_EQ(t->RecordCount(), survivors);
        t->Append();
        t->FieldByName(QStringLiteral("title")).SetAsString(QStringLiteral("nowa"));
        t->Post();
        EXPECT_EQ(t->FieldByName(QStringLiteral("note_id")).AsInteger(), kDamageRows + 1);
        EXPECT_TRUE(t->Locate(QStringLiteral("title"), QStringLiteral("NOWA"), loCaseInsensitive));
    }
    EXPECT_EQ(db->TableEncrypted(QStringLiteral("notes")), GetParam().encrypted);
    db->Close();

    // The repaired file opens again, with the same password when it had one.
    TZvSession other;
    TZvDatabase reopened(&other);
    reopened.SetDirectory(dir.path());
    if (GetParam().encrypted) {
        try {
            reopened.TableExists(QStringLiteral("notes"));
            FAIL() << "an encrypted file opened without its password";
        } catch (const EZvEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), ZV_ERR_PASSWORD);
        }
        other.AddPassword(password);
    }
    TZvTable t(&reopened, QStringLiteral("notes"));
    t.Open();
    EXPECT_EQ(t.RecordCount(), survivors + 1);
    EXPECT_TRUE(reopened.VerifyTable(QStringLiteral("notes")));
}

INSTANTIATE_TEST_SUITE_P(Files, RepairDamageTest,
                         ::testing::Values(RepairCase{"PlainPageOverwritten", false, Damage::MiddlePage},
                                           RepairCase{"EncryptedPageOverwritten", true, Damage::MiddlePage},
                                           RepairCase{"PlainPageCopied", false, Damage::PageCopied},
                                           RepairCase{"EncryptedPageCopied", true, Damage::PageCopied},
                                           RepairCase{"PlainTruncated", false, Damage::Truncated},
                                           RepairCase{"EncryptedTruncated", true, Damage::Truncated}),
                         [](const auto &p) { return std::string(p.param.name); });

// A few rows to a page, one page in the middle overwritten with noise: the
// walk over the rows breaks there and starts again after it. The first row
// of the next page stands where a walk can start again, and must come along.
TEST_F(DbFixture, RepairKeepsEveryRowALookupByIdStillReads)
{
    constexpr int kRows = 40;
    auto body = [](qint64 id) { return QStringLiteral("wiersz %1 ").arg(id).repeated(80); };
    db->CreateTable(notesDef());
    db->StartTransaction();
    for (int i = 1; i <= kRows; ++i)
        db->Execute(QStringLiteral("INSERT INTO notes (title, body, folder) VALUES (?, ?, ?)"),
                    {QStringLiteral("<%1>").arg(i), body(i), i});
    db->Commit();
    const QString schema = db->SchemaOf(QStringLiteral("notes"));
    const qint64 pageSize =
        zv::db::queryValue(db->Handle(), QStringLiteral("PRAGMA %1.page_size").arg(schema)).toLongLong();
    db->Close();

    QFile f(dir.filePath(TZvDatabase::TablesFileName));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 at = f.readAll().indexOf("<20>");
    ASSERT_GT(at, 0);
    QRandomGenerator noise(3);
    QByteArray page(pageSize, '\0');
    for (char &c : page)
        c = char(noise.bounded(256));
    f.seek(at / pageSize * pageSize);
    f.write(page);
    f.close();

    auto lookUp = [this, &body](qint64 id) {
        try {
            zv::db::Statement st(db->Handle(),
                                 QStringLiteral("SELECT title, body FROM %1.notes WHERE note_id=?")
                                     .arg(db->SchemaOf(QStringLiteral("notes"))));
            st.BindInt64(1, id);
            return st.Step() && st.ColumnAuto(0).toString() == QStringLiteral("<%1>").arg(id) &&
                   st.ColumnAuto(1).toString() == body(id);
        } catch (const zv::Error &) {
            return false;
        }
    };
    QList<qint64> readable;
    for (qint64 id = 1; id <= kRows; ++id)
        if (lookUp(id))
            readable << id;
    ASSERT_FALSE(readable.contains(20));
    ASSERT_GT(readable.size(), kRows / 2);

    const qint64 lost = db->RepairTable(QStringLiteral("notes"));
    QList<qint64> kept;
    zv::db::Statement st(db->Handle(), QStringLiteral("SELECT note_id FROM %1.notes ORDER BY note_id")
                                           .arg(db->SchemaOf(QStringLiteral("notes"))));
    while (st.Step())
        kept << st.ColumnInt64(0);
    EXPECT_EQ(kept, readable);
    EXPECT_GE(lost, 1);
    for (qint64 id : std::as_const(kept))
        EXPECT_TRUE(lookUp(id)) << id;
}

TEST_F(DbFixture, RepairThatCannotReadTheFileLeavesItAsItWas)
{
    db->CreateTable(peopleDef());
    addPeople({{QStringLiteral("jeden"), 1, 1}});
    db->Close();
    const QString path = dir.filePath(TZvDatabase::TablesFileName);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(100); // the schema's page, just after the header
    f.write(QByteArray(2000, '\x5A'));
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    EXPECT_THROW(db->RepairTable(QStringLiteral("people")), EZvEngineError);
    db->Close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".repair")));
}

} // namespace
