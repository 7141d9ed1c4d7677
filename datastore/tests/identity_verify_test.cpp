/*
 * Spoils an identity folder on purpose, runs the repair on it and checks what is left in the
 * tables, the indexes and the Attachments directory. Each test starts from a new identity under
 * the password "tajne", damaged by damage() or by its own SQL or file changes. Six tests go
 * through VerifyDatabase; the other two call a single repair step and must first give the session
 * its password and db its directory. The results are read through helpers that are handed the
 * password, so they do not depend on what the repair leaves in the session.
 */
#include "datastore/identity_verify.h"
#include "datastore/tests/identity_fixture.h"

#include "foundation/zv_types.h"

#include <QFile>

using namespace zv::test;

namespace {

class VerifyTest : public IdentityTest
{
protected:
    void SetUp() override
    {
        IdentityTest::SetUp();
        makeIdentity(folder, QStringLiteral("tajne"));
    }
    QString attachment(const QString &name) const
    {
        return QDir(folder).filePath(QStringLiteral("Attachments/") + name);
    }
    // A failed ASSERT in here returns from this helper only, not from the calling test, which runs
    // on with the failure recorded.
    void writeAttachment(const QString &name, const QByteArray &bytes = "x")
    {
        QFile f(attachment(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Opens the folder with a session and database of its own, so it works after the repair has
    // closed db and emptied the fixture's session.
    bool hasIndex(const QString &table, const QString &index)
    {
        TZvSession s;
        s.AddPassword(QStringLiteral("tajne"));
        TZvDatabase d(&s, QStringLiteral("Indexes"));
        d.SetDirectory(folder);
        return d.ReadTableDef(table).FindIndex(index) != nullptr;
    }
    // Reads whatever single number the query yields, so the tests use it for folder ids as well as
    // for row counts.
    qint64 count(const QString &sql) { return value(sql, QStringLiteral("tajne")).toLongLong(); }

    // A folder damaged the ways users' folders are.
    void damage()
    {
        const QString pw = QStringLiteral("tajne");
        // Address 1 is the only one added, so rows below that point to 96, 97, 98, 99 or NULL are
        // orphans, and each of those tables also gets one good row that must survive.
        exec(QStringLiteral("INSERT INTO address_book (address_id, display_name) VALUES (1, 'Anna')"), pw);
        exec(QStringLiteral("INSERT INTO contacts (address_id, number) VALUES (1, 'ok'), (99, 'orphan'), "
                            "(NULL, 'none')"),
             pw);
        exec(QStringLiteral(
                 "INSERT INTO connections (address1_id, address2_id) VALUES (1, 1), (1, 98), (97, 1)"),
             pw);
        exec(QStringLiteral(
                 "INSERT INTO additions (address_id, addition_name) VALUES (1, 'ok'), (96, 'orphan')"),
             pw);
        // Folder 2 hangs under 5, a folder not inserted here; the full repair is expected to put
        // it under 1 and to have folders 1 to 7 present.
        exec(QStringLiteral(
                 "INSERT INTO mail_folders (folder_id, folder_name, parent_folder) VALUES (2, 'Foldery "
                 "lokalne', 5), (3, 'Skrzynka odbiorcza', 2)"),
             pw);
        // Message 2 sits in folder 42, which is not inserted. Message 3 has a body that is not
        // valid UTF-8: C3 starts a two-byte character, but 28 cannot continue one. The CAST stores
        // the bytes as text without checking them.
        exec(QStringLiteral("INSERT INTO mail_messages (mail_msg_id, folder_id, body) VALUES (1, 3, 'a'), "
                            "(2, 42, 'b'), (3, 3, CAST(X'C328' AS TEXT))"),
             pw);
        // Part 10 of message 1 with its file; 11 of a deleted message; 12
        // still holding its contents; 17.dat and a text file nobody names.
        exec(QStringLiteral(
                 "INSERT INTO message_parts (attachment_id, mail_msg_id, kind) VALUES (10, 1, 'A'), "
                 "(11, 55, 'A')"),
             pw);
        // The contents start with a zero byte, so a repair that handled them as a C string would
        // write an empty file.
        exec(QStringLiteral("INSERT INTO message_parts (attachment_id, mail_msg_id, kind, attachment) VALUES "
                            "(12, 1, 'R', X'00FF41')"),
             pw);
        writeAttachment(QStringLiteral("10.dat"));
        writeAttachment(QStringLiteral("11.dat"));
        // The upper-case extension checks that a stray attachment file is recognised whatever its
        // case.
        writeAttachment(QStringLiteral("17.DAT"));
        writeAttachment(QStringLiteral("17.txt"));
        exec(QStringLiteral("INSERT INTO tasks (task_id, subject) VALUES (-5, 'negative'), (6, 'kept')"), pw);
        // Expected to go are 'minus', for its negative count, and 'nulls', with neither count set.
        // A zero is a valid count, and 'half' stays because one of its two counts is there.
        exec(
            QStringLiteral("INSERT INTO spam_body (word, spam, ham) VALUES ('minus', -1, 3), ('zero', 0, 0), "
                           "('nulls', NULL, NULL), ('half', NULL, 2)"),
            pw);
        exec(QStringLiteral("DROP TABLE sms"), pw);
        TZvSession s;
        s.AddPassword(pw);
        TZvDatabase d(&s, QStringLiteral("Damage"));
        d.SetDirectory(folder);
        d.DeleteIndex(QStringLiteral("mail_messages"), QStringLiteral("RecipientDescIndex"));
    }
};

TEST_F(VerifyTest, FullRepairMendsADamagedFolder)
{
    damage();
    VerifyDatabase(db, folder, QStringLiteral("tajne"), true);

    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contacts")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM connections")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM additions")), 1);
    // The message from folder 42 is kept and moved to folder 3, not deleted.
    EXPECT_EQ(count(QStringLiteral("SELECT folder_id FROM mail_messages WHERE mail_msg_id = 2")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mail_messages")), 2) << "the unreadable body goes";
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mail_folders WHERE folder_id BETWEEN 1 AND 7")), 7);
    EXPECT_EQ(count(QStringLiteral("SELECT parent_folder FROM mail_folders WHERE folder_id = 2")), 1);

    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM message_parts WHERE attachment_id = 11")), 0);
    EXPECT_FALSE(QFile::exists(attachment(QStringLiteral("11.dat"))));
    EXPECT_TRUE(QFile::exists(attachment(QStringLiteral("10.dat"))));
    EXPECT_FALSE(QFile::exists(attachment(QStringLiteral("17.DAT"))));
    EXPECT_TRUE(QFile::exists(attachment(QStringLiteral("17.txt"))));
    QFile moved(attachment(QStringLiteral("12.dat")));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    // The length is given because QByteArray would otherwise stop at the leading zero and compare
    // against nothing.
    EXPECT_EQ(moved.readAll(), QByteArray("\x00\xff\x41", 3));
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT count(*) FROM message_parts WHERE attachment_id = 12 AND attachment IS NULL")),
              1);

    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tasks")), 1);
    // The inner ORDER BY gives group_concat a fixed order to join in, so the text can be compared
    // whole.
    EXPECT_EQ(
        value(QStringLiteral("SELECT group_concat(word) FROM (SELECT word FROM spam_body ORDER BY word)"),
              QStringLiteral("tajne"))
            .toString(),
        QStringLiteral("half,zero"));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("sms"), QStringLiteral("tajne")));
    EXPECT_TRUE(hasIndex(QStringLiteral("mail_messages"), QStringLiteral("RecipientDescIndex")));

    EXPECT_FALSE(db.Connected());
    EXPECT_TRUE(session.Passwords().isEmpty());
    EXPECT_EQ(ui->windows->first().text, QStringLiteral("Weryfikacja bazy danych"));
    EXPECT_EQ(ui->busyDepth(), 0);
}

// Without the flag the orphans, the unreadable body, the stray files and the missing index stay as
// they are, yet the negative task still goes and the dropped sms table still returns.
TEST_F(VerifyTest, WithoutTheFullFlagOnlyTablesAreRepaired)
{
    damage();
    VerifyDatabase(db, folder, QStringLiteral("tajne"), false);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contacts")), 3) << "orphans stay";
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mail_messages")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT folder_id FROM mail_messages WHERE mail_msg_id = 2")), 42);
    EXPECT_TRUE(QFile::exists(attachment(QStringLiteral("17.DAT"))));
    EXPECT_FALSE(hasIndex(QStringLiteral("mail_messages"), QStringLiteral("RecipientDescIndex")));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tasks")), 1);
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("sms"), QStringLiteral("tajne")));
}

TEST_F(VerifyTest, AMissingTableFileComesBackFromTheTemplate)
{
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("safe.db"))));
    VerifyDatabase(db, folder, QStringLiteral("tajne"), true);
    EXPECT_TRUE(opensWith(folder, QStringLiteral("safe"), QString()));
}

// The trigger aborts each delete of row 7, so a loop that ran until no unreadable row was left
// would never end. The function must give up and name the table and the row.
TEST_F(VerifyTest, AnUndeletableUnreadableRowIsReportedAfterBoundedPasses)
{
    const QString pw = QStringLiteral("tajne");
    exec(QStringLiteral(
             "INSERT INTO mail_messages (mail_msg_id, folder_id, body) VALUES (7, 3, CAST(X'FF' AS TEXT))"),
         pw);
    // A row the engine cannot delete ("tbl" is the tables file's schema).
    exec(QStringLiteral("CREATE TRIGGER tbl.keep_row BEFORE DELETE ON mail_messages BEGIN SELECT "
                        "RAISE(ABORT, 'kept'); END"),
         pw);
    session.AddPassword(pw);
    db.SetDirectory(folder);
    try {
        DeleteUnreadableMessageBodies(db);
        // ADD_FAILURE does not leave the test, so db is still closed below.
        ADD_FAILURE() << "no error";
    } catch (const EZarvoError &e) {
        EXPECT_EQ(e.Message(), DamagedRowText(QStringLiteral("mail_messages"), 7));
    }
    db.Close();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mail_messages")), 1);
}

// The trigger guards only the contact of address 99. For the NULL contact its condition is not
// true, so that row is still deleted, leaving 'ok' and 'orphan'.
TEST_F(VerifyTest, TheAddressBookRepairSkipsARowItCannotDelete)
{
    damage();
    const QString pw = QStringLiteral("tajne");
    exec(QStringLiteral("CREATE TRIGGER tbl.keep_orphan BEFORE DELETE ON contacts WHEN OLD.address_id = 99 "
                        "BEGIN SELECT RAISE(ABORT, 'kept'); END"),
         pw);
    VerifyDatabase(db, folder, pw, true);

    EXPECT_EQ(value(QStringLiteral("SELECT group_concat(number) FROM (SELECT number FROM contacts ORDER BY "
                                   "number)"),
                    pw)
                  .toString(),
              QStringLiteral("ok,orphan"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM connections")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM additions")), 1);
    EXPECT_FALSE(QFile::exists(attachment(QStringLiteral("11.dat")))) << "the mail store repair still runs";
}

// Message 5 cannot leave folder 50, but message 6, handled in the same run, must still move from
// 51 to 3.
TEST_F(VerifyTest, TheMailStoreRepairSkipsAMessageItCannotMove)
{
    const QString pw = QStringLiteral("tajne");
    exec(QStringLiteral("INSERT INTO mail_messages (mail_msg_id, folder_id, body) VALUES (5, 50, 'a'), "
                        "(6, 51, 'b')"),
         pw);
    exec(QStringLiteral("CREATE TRIGGER tbl.keep_folder BEFORE UPDATE OF folder_id ON mail_messages WHEN "
                        "OLD.mail_msg_id = 5 BEGIN SELECT RAISE(ABORT, 'kept'); END"),
         pw);
    session.AddPassword(pw);
    db.SetDirectory(folder);
    // With an empty name, attachment() gives the Attachments directory itself, ending in a slash.
    RepairMailStore(db, attachment(QString()));
    db.Close();
    EXPECT_EQ(count(QStringLiteral("SELECT folder_id FROM mail_messages WHERE mail_msg_id = 5")), 50);
    EXPECT_EQ(count(QStringLiteral("SELECT folder_id FROM mail_messages WHERE mail_msg_id = 6")), 3);
}

// The exception must still leave db closed and the busy state unwound, as after a successful run.
TEST_F(VerifyTest, AWrongPasswordFailsAndLeavesTheDataAlone)
{
    exec(QStringLiteral("INSERT INTO notes (note) VALUES ('zostaje')"), QStringLiteral("tajne"));
    EXPECT_THROW(VerifyDatabase(db, folder, QStringLiteral("inne"), true), EZvEngineError);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(value(QStringLiteral("SELECT note FROM notes"), QStringLiteral("tajne")).toString(),
              QStringLiteral("zostaje"));
    EXPECT_EQ(ui->busyDepth(), 0);
}

TEST_F(VerifyTest, AFileThatIsNotATableFileIsAnEngineError)
{
    QFile f(QDir(folder).filePath(QStringLiteral("tables.db")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(1500, 'z'));
    // Closing writes out the buffered bytes, so the repair meets the full 1500 bytes of junk.
    f.close();
    try {
        VerifyDatabase(db, folder, QStringLiteral("tajne"), true);
        ADD_FAILURE() << "no error";
    } catch (const EZvEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ZV_ERR_HEADERCORRUPT);
    }
    // The failure on one file must leave the safe opening with its old password.
    EXPECT_TRUE(opensWith(folder, QStringLiteral("safe"), QStringLiteral("tajne")));
}

} // namespace
