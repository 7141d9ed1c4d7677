/*
 * Converts version 2 identity folders to version 3 and checks the files, definitions and data that
 * result. Two small tests cover the text helpers; the others build an old folder with
 * makeVersion2Folder, mostly add known rows with fill, and run the conversion directly or through
 * TDocDM. Dialog answers are queued, or hooks set in UpgradeServices(), before the call that uses
 * them. The file zarvo_db marks a folder still to be converted and zarvo_db.dat a finished one, so
 * their presence tells how a run ended.
 */
#include "datastore/doc_dm.h"
#include "datastore/identity_tables.h"
#include "datastore/identity_upgrade.h"
#include "datastore/identity_verify.h"
#include "datastore/tests/identity_fixture.h"
#include "datastore/tests/version2_folder.h"

#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"

#include <QFile>

using namespace zv::test;
using zv::ui::Button;

namespace {

// The limit is the greatest length of a subject. A subject of nullopt means there is none, and an
// empty body means that the subject already holds the whole text.
struct SplitCase
{
    const char *name;
    QString text;
    int limit;
    std::optional<QString> subject;
    QStringList body;
};

class SplitTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitTest, SubjectAndBodyLines)
{
    const SplitCase c = GetParam();
    const TSubjectSplit s = SplitOldDescription(c.text, c.limit);
    EXPECT_EQ(s.Subject, c.subject);
    EXPECT_EQ(s.BodyLines, c.body);
}

const QString k40 = QStringLiteral("Zadzwonić do hurtowni w sprawie faktury");
const QString k120(120, u'n');

// A single line that fits moves to the subject and leaves the body empty. Otherwise the body keeps
// the full text and the subject only copies its start, so nothing is lost: 120 letters with limit
// 100 give a subject of 100 and a body line of 120. A line end after the last line doesn't count
// as another line.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, SplitTest,
    ::testing::Values(SplitCase{"OneShortLineBecomesTheSubject", k40, 256, k40, {}},
                      SplitCase{"ThreeLinesStayInTheBody",
                                QStringLiteral("a\r\nb\nc"),
                                100,
                                QStringLiteral("a"),
                                {"a", "b", "c"}},
                      SplitCase{"ALongLineIsKept", k120, 100, k120.left(100), {k120}},
                      SplitCase{
                          "ALastLineEndAddsNoLine", QStringLiteral("x\r\n"), 100, QStringLiteral("x"), {}},
                      SplitCase{"NothingGivesNoSubject", QString(), 256, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<SplitCase> &p) { return std::string(p.param.name); });

TEST(UidSuffix, CutBeforeTheSizeMark)
{
    // The cut falls at the comma before "S=", so the "W=" part after it goes too. A uid without
    // the mark stays as it is.
    EXPECT_EQ(StripUidSizeSuffix(QStringLiteral("1234.abc,S=2048,W=2100")), QStringLiteral("1234.abc"));
    EXPECT_EQ(StripUidSizeSuffix(QStringLiteral("1234.abc")), QStringLiteral("1234.abc"));
}

class UpgradeTest : public IdentityTest
{
protected:
    // UpgradeServices() is shared between tests, and a hook may refer to a test's local variables.
    // Resetting it keeps such a hook from being called in a later test.
    void TearDown() override
    {
        UpgradeServices() = TUpgradeServices();
        IdentityTest::TearDown();
    }
    // Adds rows that each give the conversion something to do. The safe table has its own password
    // parameter because it may be the only encrypted table.
    void fill(const QString &tablesPw, const QString &safePw)
    {
        // Each statement gets a new session with just one password, so a table keyed otherwise
        // than the caller says makes the statement fail.
        auto run = [&](const QString &pw, const QString &sql, const QVariantList &values = {}) {
            TZvSession s;
            if (!pw.isEmpty())
                s.AddPassword(pw);
            TZvDatabase d(&s, QStringLiteral("Fill"));
            d.SetDirectory(folder);
            d.Execute(sql, values);
        };
        run(tablesPw,
            QStringLiteral("INSERT INTO accounts (account_name, password_in, password_out) VALUES (?, ?, ?)"),
            {QStringLiteral("Dom"), legacySecret(QStringLiteral("pop3-hasło")), QString()});
        run(safePw, QStringLiteral("INSERT INTO safe (title, password) VALUES (?, ?)"),
            {QStringLiteral("Bank"), legacySecret(QStringLiteral("PIN 1234"))});
        // The first message has a size mark in its uid, a recipient with a display name and the
        // worm flag; the second has none of these. The results are compared side by side after the
        // conversion.
        run(tablesPw,
            QStringLiteral("INSERT INTO mail_messages (folder_id, uid, recipients, worm) VALUES "
                           "(3, 'UIDL1,S=2048', '\"Anna Nowak\" <anna@example.pl>, bob@example.pl', 1), "
                           "(3, 'UIDL2', 'bob@example.pl', 0)"));
        run(tablesPw,
            QStringLiteral("INSERT INTO mail_synchronize (account_id, uid) VALUES (1, 'U1,S=5'), (1, 'U2')"));
        // No Spam folder is added here; a later check expects the conversion to have provided it.
        run(tablesPw,
            QStringLiteral("INSERT INTO mail_folders (folder_id, folder_name, parent_folder) VALUES "
                           "(2, 'Foldery lokalne', 1), (3, 'Skrzynka odbiorcza', 2)"));
        run(tablesPw, QStringLiteral("INSERT INTO tasks (description) VALUES (?)"), {k40});
        // The \n escapes are real line feeds inside the SQL text, so this note has three lines.
        run(tablesPw, QStringLiteral("INSERT INTO notes (note) VALUES ('Pierwsza\nDruga\nTrzecia')"));
        // A row in a table that version 3 lacks: the table must be dropped even though it isn't
        // empty.
        run(tablesPw, QStringLiteral("INSERT INTO worm_body (word, count) VALUES ('x', 1)"));
    }
    // Reads the definition as it is on disk now. Its UserMajorVersion, 2 or 3, tells whether that
    // table has been converted.
    TZvTableDef defOf(const QString &table, const QString &pw)
    {
        TZvSession s;
        if (!pw.isEmpty())
            s.AddPassword(pw);
        TZvDatabase d(&s, QStringLiteral("Def"));
        d.SetDirectory(folder);
        return d.ReadTableDef(table);
    }
    // Adds the password without testing for an empty one, unlike defOf, so it is meant for
    // protected folders.
    bool exists(const QString &table, const QString &pw)
    {
        TZvSession s;
        s.AddPassword(pw);
        TZvDatabase d(&s, QStringLiteral("Exists"));
        d.SetDirectory(folder);
        return d.TableExists(table);
    }
    QString file(const QString &name) const { return QDir(folder).filePath(name); }
};

TEST_F(UpgradeTest, AProtectedFolderIsConvertedWithItsData)
{
    const QString pw = QStringLiteral("haslo");
    makeVersion2Folder(folder, pw, pw, pw);
    fill(pw, pw);
    const QString chosen = tmp.filePath(QStringLiteral("kopia.zip"));
    // No AskUpgrade hook is set here, so the Ok queued below answers the question through the user
    // interface.
    UpgradeServices().ChooseBackupFile = [&chosen] { return std::optional<QString>(chosen); };
    ui->pushAnswer(Button::Ok);
    ui->pushText(QStringLiteral("HASLO")); // asked again until exact
    ui->pushText(pw);

    ASSERT_TRUE(UpgradeFromVersion2(db, folder, QStringLiteral("Jan")));

    EXPECT_FALSE(QFile::exists(file(QStringLiteral("zarvo_db"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("lock_db"))));
    EXPECT_EQ(descriptorPassword(folder), pw);
    // The backup gets the extension .bak whatever was chosen: kopia.zip becomes kopia.bak, and no
    // file appears under the chosen name.
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("kopia.bak"))));
    EXPECT_FALSE(QFile::exists(chosen));

    // Converting must not change the encryption: each table has to open with the old password and
    // fail without it.
    for (const QString &t : IdentityTableNames()) {
        EXPECT_EQ(defOf(t, pw).UserMajorVersion, 3) << qPrintable(t);
        EXPECT_TRUE(keyedWith(folder, t, pw)) << qPrintable(t);
    }
    for (const char *worm : {"worm_attach", "worm_body", "worm_subject"})
        EXPECT_FALSE(exists(QLatin1String(worm), pw)) << worm;
    const TZvTableDef mail = defOf(QStringLiteral("mail_messages"), pw);
    // -1 means the field is gone, although one message had it set.
    EXPECT_EQ(mail.FieldIndex(QStringLiteral("worm")), -1);
    EXPECT_NE(mail.FindIndex(QStringLiteral("RecipientDescIndex")), nullptr);
    EXPECT_EQ(defOf(QStringLiteral("contacts"), pw).FindField(QStringLiteral("description"))->Size, 100);
    EXPECT_EQ(defOf(QStringLiteral("notes"), pw).FindField(QStringLiteral("note"))->Compression, 6);
    EXPECT_NE(defOf(QStringLiteral("spam_log"), pw).FindField(QStringLiteral("from_address")), nullptr);
    EXPECT_NE(defOf(QStringLiteral("sms"), pw).FindIndex(QStringLiteral("StatusIndex")), nullptr);

    // The secret went in through legacySecret and must now be readable with DecryptStoredText, the
    // cipher of the current tables.
    EXPECT_EQ(DecryptStoredText(value(QStringLiteral("SELECT password_in FROM accounts"), pw).toString()),
              QStringLiteral("pop3-hasło"));
    EXPECT_EQ(value(QStringLiteral("SELECT password_out FROM accounts"), pw).toString(), QString());
    EXPECT_EQ(DecryptStoredText(value(QStringLiteral("SELECT password FROM safe"), pw).toString()),
              QStringLiteral("PIN 1234"));
    // The sorted subquery fixes the order in which group_concat sees the rows. The first uid has
    // lost its size mark, and recipient_sort holds the first recipient's display name, or the bare
    // address where there is no name.
    EXPECT_EQ(value(QStringLiteral("SELECT group_concat(uid || '=' || recipient_sort, ';') FROM "
                                   "(SELECT * FROM mail_messages ORDER BY mail_msg_id)"),
                    pw)
                  .toString(),
              QStringLiteral("UIDL1=Anna Nowak;UIDL2=bob@example.pl"));
    EXPECT_EQ(value(QStringLiteral("SELECT group_concat(uid, ';') FROM mail_synchronize"), pw).toString(),
              QStringLiteral("U1;U2"));
    // The task's one line fits the subject, so it moves there, and a word from it must no longer
    // be found in the description.
    EXPECT_EQ(value(QStringLiteral("SELECT subject FROM tasks"), pw).toString(), k40);
    EXPECT_FALSE(value(QStringLiteral("SELECT description FROM tasks"), pw)
                     .toString()
                     .contains(QStringLiteral("hurtowni")));
    EXPECT_EQ(value(QStringLiteral("SELECT subject FROM notes"), pw).toString(), QStringLiteral("Pierwsza"));
    // A note of several lines keeps all of them. They are looked for one by one, which leaves open
    // how the body is stored around them.
    const QString note = value(QStringLiteral("SELECT note FROM notes"), pw).toString();
    for (const char *l : {"Pierwsza", "Druga", "Trzecia"})
        EXPECT_TRUE(note.contains(QLatin1String(l))) << qPrintable(note);
    // The three columns are joined to be checked at once: parent folder 2, picture 6 and type L.
    EXPECT_EQ(value(QStringLiteral(
                        "SELECT parent_folder || '/' || picture_id || '/' || folder_type FROM mail_folders "
                        "WHERE folder_name = 'Spam'"),
                    pw)
                  .toString(),
              QStringLiteral("2/6/L"));
    // The expected text is built from BuiltInCategories in the same id:name:picture form as the
    // query below, so the names aren't repeated here.
    QStringList safeCategories;
    for (const TBuiltInCategory &c : BuiltInCategories(QStringLiteral("safe_categories")))
        safeCategories << QStringLiteral("%1:%2:%3").arg(c.Id).arg(QString::fromUtf16(c.Name)).arg(c.Picture);
    // Without this check, an empty built-in list and an empty table would compare as equal.
    ASSERT_EQ(safeCategories.size(), 4);
    EXPECT_EQ(value(QStringLiteral("SELECT group_concat(category_id || ':' || category || ':' || picture_id, "
                                   "',') FROM (SELECT * FROM safe_categories ORDER BY category_id)"),
                    pw)
                  .toString(),
              safeCategories.join(QLatin1Char(',')));
    EXPECT_TRUE(exists(QStringLiteral("signatures"), pw));
    // The conversion must hand the database back closed and end every busy state it began.
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(ui->busyDepth(), 0);
}

TEST_F(UpgradeTest, ASafeOnlyFolderKeepsTheOtherTablesOpenEvenWithoutABackup)
{
    // The empty second argument leaves the ordinary tables unencrypted, matching the passwords
    // given to fill.
    makeVersion2Folder(folder, QStringLiteral("sejf"), QString(), QStringLiteral("sejf"));
    fill(QString(), QStringLiteral("sejf"));
    UpgradeServices().AskUpgrade = [] { return std::optional<bool>(true); };
    // No backup file is chosen, yet the conversion must go on. AskUpgrade is answered by its hook,
    // so only the password needs to be queued.
    UpgradeServices().ChooseBackupFile = [] { return std::optional<QString>(); };
    ui->pushText(QStringLiteral("sejf"));
    ASSERT_TRUE(UpgradeFromVersion2(db, folder, QStringLiteral("Jan")));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("safe"), QStringLiteral("sejf")));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("accounts"), QString()));
    // Only safe itself is encrypted in such a folder; safe_categories stays open like the other
    // tables, while the descriptor keeps the password.
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("safe_categories"), QString()));
    EXPECT_EQ(descriptorPassword(folder), QStringLiteral("sejf"));
    EXPECT_EQ(defOf(QStringLiteral("safe"), QStringLiteral("sejf")).UserMajorVersion, 3);
}

TEST_F(UpgradeTest, DecliningLeavesTheFolderAsItWas)
{
    makeVersion2Folder(folder, QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"));
    EXPECT_FALSE(UpgradeFromVersion2(db, folder, QStringLiteral("Jan"))); // dialog cancelled
    // The second attempt gets past the question and stops at the password, so both ways of
    // declining are tried on the same folder.
    ui->pushAnswer(Button::Ok);
    ui->pushCancelText();
    EXPECT_FALSE(UpgradeFromVersion2(db, folder, QStringLiteral("Jan"))); // password cancelled
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("zarvo_db"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("zarvo_db.dat"))));
    // A declined run must not leave its lock file behind.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("lock_db"))));
    EXPECT_EQ(defOf(QStringLiteral("accounts"), QStringLiteral("x")).UserMajorVersion, 2);
}

TEST_F(UpgradeTest, AnotherVersionIsNotConverted)
{
    // The folder holds nothing but a descriptor, since the version alone must decide.
    QDir().mkpath(folder);
    QFile f(file(QStringLiteral("zarvo_db")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(version2Descriptor(QString(), QStringLiteral("Jan"), "1.5"));
    // Closing writes out the buffered bytes before the conversion reads the file.
    f.close();
    EXPECT_FALSE(UpgradeFromVersion2(db, folder, QStringLiteral("Jan")));
    // The user must not be asked or told anything about a folder of another version.
    EXPECT_TRUE(ui->records().isEmpty());
    // A folder that doesn't exist is an error, not a refusal: it throws instead of returning
    // false.
    EXPECT_THROW((void)UpgradeFromVersion2(db, tmp.filePath(QStringLiteral("brak")), QStringLiteral("Jan")),
                 EZarvoError);
}

TEST_F(UpgradeTest, AFailedTableLeavesVersion2AndTheNextRunFinishes)
{
    makeVersion2Folder(folder, QString(), QString(), QString());
    fill(QString(), QString());
    // A second session keeps notes open, so the conversion fails at that table after others are
    // already done.
    TZvSession other;
    TZvDatabase otherDb(&other, QStringLiteral("Other"));
    otherDb.SetDirectory(folder);
    TZvTable held(&otherDb, QStringLiteral("notes"));
    held.Open();
    // An answer of false still lets the conversion run, as accounts at version 3 shows below; an
    // empty optional would be no answer.
    UpgradeServices().AskUpgrade = [] { return std::optional<bool>(false); };
    EXPECT_FALSE(UpgradeFromVersion2(db, folder, QStringLiteral("Jan")));
    held.Close();
    otherDb.Close();
    // The old descriptor stays and the new one isn't written until all tables are done, so the
    // next run still sees a version 2 folder, here with accounts converted and notes not.
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("zarvo_db"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("zarvo_db.dat"))));
    EXPECT_EQ(defOf(QStringLiteral("accounts"), QString()).UserMajorVersion, 3);
    EXPECT_EQ(defOf(QStringLiteral("notes"), QString()).UserMajorVersion, 2);

    // Tables already converted keep their data as it is now.
    exec(QStringLiteral("UPDATE mail_messages SET recipient_sort = 'ręcznie'"));
    // Converting mail_messages again would compute recipient_sort anew, so finding the hand-set
    // value in both rows shows that the second run skipped the table.
    ASSERT_TRUE(UpgradeFromVersion2(db, folder, QStringLiteral("Jan")));
    EXPECT_EQ(
        value(QStringLiteral("SELECT count(*) FROM mail_messages WHERE recipient_sort = 'ręcznie'")).toInt(),
        2);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM signatures")).toInt(), 0);
    // Four, not eight: the built-in categories must not be added again by the second run.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM safe_categories")).toInt(), 4);
    EXPECT_EQ(value(QStringLiteral("SELECT subject FROM notes")).toString(), QStringLiteral("Pierwsza"));
}

TEST_F(UpgradeTest, TheDataModuleConvertsAndOpensAVersion2Folder)
{
    makeVersion2Folder(folder, QString(), QString(), QString());
    fill(QString(), QString());
    ui->pushAnswer(Button::Ok);
    // Held by a pointer so that the module can be destroyed before the last checks open the folder
    // through their own sessions.
    auto owned = std::make_unique<TDocDM>();
    TDocDM &dm = *owned;
    dm.Settings->UserName = QStringLiteral("Jan Kowalski");
    ASSERT_TRUE(dm.OpenIdentity(QStringLiteral("Jan"), folder + u'/', false));
    dm.OpenDocument();
    EXPECT_TRUE(dm.IdentityOpen());
    EXPECT_EQ(dm.Accounts.RecordCount(), 1);
    dm.MailSection.Open();
    EXPECT_EQ(dm.MailMessages.RecordCount(), 2);
    // The owner comes from the user name in the settings, not from the identity name "Jan" given
    // to OpenIdentity.
    EXPECT_EQ(dm.Descriptor().DBOwner, QStringLiteral("Jan Kowalski"));
    EXPECT_TRUE(dm.CloseIdentity(false));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("zarvo_db.dat"))));

    // The repair of the converted folder finds nothing to lose.
    dm.RepairIdentity(folder + u'/');
    // The reference dm must not be used after this point.
    owned.reset();
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM mail_messages")).toInt(), 2);
    // fill added only folders 2 and 3, yet all ids from 1 to 7 must be there in the end.
    EXPECT_EQ(
        value(QStringLiteral("SELECT count(*) FROM mail_folders WHERE folder_id BETWEEN 1 AND 7")).toInt(),
        7);
}

TEST_F(UpgradeTest, AProtectedVersion2FolderOpensAfterTheConversionWithItsPassword)
{
    const QString pw = QStringLiteral("haslo");
    makeVersion2Folder(folder, pw, pw, pw);
    fill(pw, pw);
    ui->pushAnswer(Button::Ok);
    ui->pushText(pw); // confirms the conversion
    ui->pushText(pw); // the login
    // The queued texts are used in order, so the conversion takes the first password and the login
    // the second. With only one queued, the login would have none.
    auto dm = std::make_unique<TDocDM>();
    ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder + u'/', false));
    dm->OpenDocument();
    EXPECT_EQ(dm->Accounts.RecordCount(), 1);
    // Reads the secret through the module's open table, which shows that the login password
    // unlocks the converted data.
    EXPECT_EQ(DecryptStoredText(dm->Accounts.FieldByName(QStringLiteral("password_in")).AsString()),
              QStringLiteral("pop3-hasło"));
    EXPECT_TRUE(dm->CloseIdentity(false));
    EXPECT_EQ(descriptorPassword(folder), pw);
}

TEST_F(UpgradeTest, AMessageThatCannotBeRepairedIsNamedAndNothingIsConverted)
{
    makeVersion2Folder(folder, QString(), QString(), QString());
    // The byte FF can't occur in valid UTF-8, so this message has a body that isn't readable text.
    exec(QStringLiteral("INSERT INTO mail_messages (mail_msg_id, body) VALUES (41, CAST(X'FF' AS TEXT))"));
    // The trigger aborts every delete on mail_messages, so a repair that has to remove the damaged
    // row fails.
    exec(QStringLiteral(
        "CREATE TRIGGER tbl.keep_row BEFORE DELETE ON mail_messages BEGIN SELECT RAISE(ABORT, 'x'); END"));
    UpgradeServices().AskUpgrade = [] { return std::optional<bool>(false); };
    EXPECT_FALSE(UpgradeFromVersion2(db, folder, QStringLiteral("Jan")));
    // The message must name the table and the row, here mail_messages and 41, so that the user can
    // find it.
    EXPECT_TRUE(ui->messages().contains(DamagedRowText(QStringLiteral("mail_messages"), 41)));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("zarvo_db"))));
    // Unlike the run stopped by an open table, this one must end before the first table is
    // converted, so accounts is still at version 2.
    EXPECT_EQ(defOf(QStringLiteral("accounts"), QString()).UserMajorVersion, 2);
}

} // namespace
