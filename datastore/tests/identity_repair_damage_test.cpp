/*
 * Damages the tables file of an identity holding 1500 notes, has VerifyDatabase repair it and
 * checks what is left. The damage is either one page of noise in the middle of the notes or a cut
 * through their last part, each with and without a password. The notes table must fail
 * verification before the repair and pass after it, with intact rows, fresh ids and the same key.
 * Expected contents are computed from the note id, so surviving rows can be checked whichever ones
 * were lost.
 */
#include "datastore/identity_verify.h"
#include "datastore/tests/identity_fixture.h"

#include "platform/db/sql_statement.h"
#include "testsupport/notes_pages.h"

#include <QFile>
#include <QRandomGenerator>

using namespace zv::test;

namespace {

constexpr int kNotes = 1500;

QString noteText(qint64 id) { return LongNoteText(id); }

// The name becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores. An empty password means an unencrypted identity.
struct RepairCase
{
    const char *name;
    const char *password;
    bool truncate;
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const RepairCase &c, std::ostream *os) { *os << c.name; }

// An identity whose tables file lost a page in the middle of its notes, or
// its end, on the disk: verification with repair brings it back usable.
class IdentityRepairDamageTest : public IdentityTest, public ::testing::WithParamInterface<RepairCase>
{
protected:
    QString password() const { return QString::fromUtf8(GetParam().password); }

    // The caller must keep the session alive longer than the database built on it, which takes a
    // plain pointer.
    std::unique_ptr<TZvSession> probeSession()
    {
        auto s = std::make_unique<TZvSession>();
        if (!password().isEmpty())
            s->AddPassword(password());
        return s;
    }
};

TEST_P(IdentityRepairDamageTest, VerificationRepairsTheDamagedFileAndKeepsTheReadableNotes)
{
    makeIdentity(folder, password());
    TNotesPages pages;
    {
        auto s = probeSession();
        pages = FillNotes(*s, folder, kNotes);
    }
    const qint64 firstPage = pages.firstPage, lastPage = pages.lastPage, pageSize = pages.pageSize;
    const QString path = QDir(folder).filePath(TZvDatabase::TablesFileName);
    // The damage below goes straight into the main file, so the notes must be there already and
    // not in a write-ahead log that could bring good pages back.
    ASSERT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_GT(lastPage - firstPage, 100);
        // With firstPage 10 and lastPage 210, truncation keeps 10 + 200 * 8 / 10 = 170 whole
        // pages.
        if (GetParam().truncate) {
            // The end of the notes (and of their index) cut off.
            f.resize((firstPage + (lastPage - firstPage) * 8 / 10) * pageSize);
        } else {
            // The fixed seed makes the noise the same on every run.
            QRandomGenerator noise(7);
            QByteArray page(pageSize, '\0');
            for (char &c : page)
                c = char(noise.bounded(256));
            // Pages count from 1, so page n starts at (n - 1) * pageSize: for 10 and 210, page 110
            // starts at 109 * pageSize.
            f.seek(((firstPage + lastPage) / 2 - 1) * pageSize);
            f.write(page);
        }
    }

    {
        // Shows that the damage is noticed at all; otherwise the checks after the repair could
        // pass with nothing repaired.
        auto s = probeSession();
        TZvDatabase d(s.get(), QStringLiteral("Damaged"));
        d.SetDirectory(folder);
        ASSERT_FALSE(d.VerifyTable(QStringLiteral("notes")));
    }

    ASSERT_NO_THROW(VerifyDatabase(db, folder, password(), true));

    auto s = probeSession();
    TZvDatabase d(s.get(), QStringLiteral("Check"));
    d.SetDirectory(folder);
    QStringList messages;
    EXPECT_TRUE(d.VerifyTable(QStringLiteral("notes"), &messages)) << messages.join('\n').toStdString();
    qint64 survivors = 0;
    {
        zv::db::Statement st(d.Handle(), QStringLiteral("SELECT note_id, subject, note, color FROM %1.notes")
                                             .arg(d.SchemaOf(QStringLiteral("notes"))));
        while (st.Step()) {
            // A row that comes back must be whole: note 1234 needs the subject "notatka 1234", its
            // own long text and colour 1234 % 5 = 4.
            const qint64 id = st.ColumnInt64(0);
            ASSERT_EQ(st.ColumnAuto(1).toString(), QStringLiteral("notatka %1").arg(id));
            ASSERT_EQ(st.ColumnAuto(2).toString(), noteText(id));
            ASSERT_EQ(st.ColumnInt64(3), id % 5);
            ++survivors;
        }
    }
    // A truncated file must keep more than 750 notes, and an overwritten page may cost at most 10.
    // The upper bound below catches rows salvaged twice.
    if (GetParam().truncate)
        EXPECT_GT(survivors, kNotes / 2);
    else
        EXPECT_GE(survivors, kNotes - 10);
    EXPECT_LE(survivors, kNotes);

    // New notes get ids above every id the file ever gave.
    {
        TZvTable notes(&d, QStringLiteral("notes"));
        notes.SetIndexName(QStringLiteral("NoteDateIndex"));
        notes.Open();
        EXPECT_EQ(notes.RecordCount(), survivors);
        notes.Append();
        notes.FieldByName(QStringLiteral("subject")).SetAsString(QStringLiteral("po naprawie"));
        notes.Post();
        EXPECT_EQ(notes.FieldByName(QStringLiteral("note_id")).AsInteger(), kNotes + 1);
    }
    // The database is closed before keyedWith probes the folder through new sessions. Both the
    // damaged table and an undamaged one must keep their key, or stay plain when the password is
    // empty.
    d.Close();
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("notes"), password()));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("mail_folders"), password()));
}

INSTANTIATE_TEST_SUITE_P(Identities, IdentityRepairDamageTest,
                         ::testing::Values(RepairCase{"PlainPageOverwritten", "", false},
                                           RepairCase{"EncryptedPageOverwritten", "tajne", false},
                                           RepairCase{"PlainTruncated", "", true},
                                           RepairCase{"EncryptedTruncated", "tajne", true}),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
