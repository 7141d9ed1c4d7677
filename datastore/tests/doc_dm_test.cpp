/*
 * Drives TDocDM through creating, opening, checking, upgrading, backing up and closing an identity
 * made of real files in a temporary folder. The fixture takes the database template from the
 * build, gives the module a host that records calls and answers its questions from a script. Most
 * tests call create(), change the closed files through a separate session or the descriptor, and
 * then open the identity to see what the module repairs, refuses or asks. Opening has two steps,
 * OpenIdentity() and then OpenDocument(), and the side sessions work only while the module has the
 * identity closed.
 */
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "datastore/identity_tables.h"
#include "datastore/tests/test_helpers.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/scripted_user_interface.h"
#include "testsupport/log_capture.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using zv::ui::ScriptedUserInterface;

// Stands in for the main window: calls end up as short strings in the log, which tests search for
// an entry. A closing test sets busyTransfer to act as a running mail transfer.
class RecordingHost : public TDocDMHost
{
public:
    QStringList log;
    bool busyTransfer = false;
    void SetCaption(const QString &c) override { log << "caption:" + c; }
    void LoadIdentitySettings() override { log << "load"; }
    void SaveIdentitySettings() override { log << "save"; }
    // A bool is formatted as a number here, so a normal opening with startUp false leaves
    // "agents:0" in the log.
    void StartAgentTasks(bool startUp) override { log << QStringLiteral("agents:%1").arg(startUp); }
    bool ShowSection(int s) override
    {
        log << QStringLiteral("section:%1").arg(s);
        return true;
    }
    bool MailTransferBusy() override { return busyTransfer; }
    bool ConfirmCloseDispatcher() override { return false; }
};

// The umask of the test, the usual one of a desktop, while it lives.
struct ScopedUmask
{
    mode_t old;
    // umask() sets the new mask and returns the previous one in the same call. The mask belongs to
    // the whole process, so the destructor has to put the old one back even when an assertion ends
    // the test early.
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
};

// What under `root` (itself included) the group or others may use.
QStringList openToOthers(const QString &root)
{
    QStringList open;
    // The iterator lists only what lies below the root, so the root is put in by hand. This also
    // lets the function check a single file, for which the iterator finds nothing.
    QStringList paths{root};
    // Hidden and system entries are asked for as well, otherwise names that start with a dot would
    // be skipped without notice.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString &p : paths) {
        struct stat st
        {
        };
        // lstat looks at a link itself, not at its target. The mask 077 keeps the rights of the
        // group and others: 0644 gives 044 and is listed as "path 644", while 0600 gives 0 and is
        // left out. An entry that cannot be read with lstat is passed over.
        if (::lstat(QFile::encodeName(p).constData(), &st) == 0 && (st.st_mode & 077) != 0)
            open << QStringLiteral("%1 %2").arg(p).arg(st.st_mode & 0777, 0, 8);
    }
    return open;
}

// Keeps one module for each test, with its host, script and folder. The module holds a pointer to
// the host, so it is destroyed first, in TearDown().
class DocDMTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program folder is a setting shared by the whole process, and the template is looked
        // up there. It is set for each test, and a test that points it elsewhere puts it back.
        SetProgramFolder(zv::test::programDir());
        ASSERT_TRUE(QFile::exists(TemplateFileName())) << "the build makes Zarvo.new";
        // The slash at the end is needed, because file names are simply appended to this string.
        folder = dir.path() + QStringLiteral("/Jan/");
        dm = std::make_unique<TDocDM>();
        dm->Host = &host;
        dm->Settings->UserName = QStringLiteral("Jan Kowalski");
    }
    void TearDown() override { dm.reset(); }

    // A failed ASSERT in a helper returns from the helper only. The test that called it goes on,
    // so a broken create() or openAll() shows up as several failures, of which the first one
    // counts.
    void create() { ASSERT_TRUE(dm->CreateDatabase(folder)); }
    // Encrypts every table file of the folder and stores the password in the
    // descriptor, as a password change leaves them.
    void protect(const QString &password)
    {
        {
            // The inner block ends the session and its database before the descriptor is opened,
            // so none of the table files is still held by this helper.
            TZvSession s;
            TZvDatabase db(&s, QStringLiteral("ProtectDB"));
            db.SetDirectory(folder);
            // One table of each file is named: "safe" has a file of its own, and "accounts" stands
            // for all the tables kept together in tables.db.
            db.ChangeTablePassword(QStringLiteral("accounts"), password);
            db.ChangeTablePassword(QStringLiteral("safe"), password);
        }
        TZvDBDescr3 d;
        d.FileName = folder + "zarvo_db.dat";
        d.OpenMode = omExclusive;
        d.Open();
        d.SetDBPassword(password);
        // The new password reaches the file with WriteHeader(). Without it the tables would be
        // encrypted while the descriptor still described an open database.
        ASSERT_TRUE(d.WriteHeader());
        d.Close();
    }
    // Gives the callback a database on the identity's folder through a session of its own,
    // independent of the module. Both are closed on return, so a dataset made in the callback must
    // not outlive it.
    void withDatabase(const std::function<void(TZvDatabase &)> &fn, const QString &password = QString())
    {
        TZvSession s;
        // The session must know the password before the callback touches an encrypted table. An
        // empty password means that the tables are not encrypted.
        if (!password.isEmpty())
            s.AddPassword(password);
        TZvDatabase db(&s, QStringLiteral("SideDB"));
        db.SetDirectory(folder);
        fn(db);
    }
    void openAll()
    {
        // OpenIdentity() checks the folder, the password and the descriptor, and OpenDocument()
        // then opens the datasets. OpenDocument() makes sense only after the first step has
        // succeeded.
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
    }

    QTemporaryDir dir;
    QString folder;
    zv::test::ScopedUserInterface<ScriptedUserInterface> script;
    RecordingHost host;
    std::unique_ptr<TDocDM> dm;
};

TEST_F(DocDMTest, CreateOpenCloseAndReopen)
{
    create();
    for (const char *f : {"zarvo_db.dat", "tables.db", "safe.db"})
        EXPECT_TRUE(QFile::exists(folder + f)) << f;
    EXPECT_TRUE(QFileInfo(folder + "Attachments").isDir());

    openAll();
    EXPECT_TRUE(dm->IdentityOpen());
    EXPECT_TRUE(dm->AllDataSetsOpen());
    EXPECT_TRUE(dm->Descriptor().Active());
    EXPECT_EQ(dm->Descriptor().DBOwner, "Jan Kowalski");
    EXPECT_TRUE(host.log.contains("caption:Zarvo Tessarium - Jan"));
    EXPECT_TRUE(host.log.contains("agents:0"));
    // The standard folders, and the Inbox as the current folder.
    EXPECT_EQ(dm->MailFolders.RecordCount(), 7);
    EXPECT_EQ(dm->MailFolders.FieldByName("folder_id").AsInteger(), 3);
    EXPECT_EQ(dm->MailFolders.FieldByName("folder_name").AsString(), "Skrzynka odbiorcza");
    // Locate() moves the cursor, so the two checks that follow read folder 6, which lies under
    // folder 2, and no longer the Inbox.
    EXPECT_TRUE(dm->MailFolders.Locate("folder_id", 6));
    EXPECT_EQ(dm->MailFolders.FieldByName("folder_name").AsString(), QString::fromUtf8("Wysłane wiadomości"));
    EXPECT_EQ(dm->MailFolders.FieldByName("parent_folder").AsInteger(), 2);

    dm->Notes.Insert();
    dm->Notes.FieldByName("subject").SetAsString("Zakupy");
    dm->Notes.Post();
    // After closing, the identity, the descriptor and the connection must all be gone, or the
    // second opening below would work on leftovers of the first.
    EXPECT_TRUE(dm->CloseIdentity(false));
    EXPECT_FALSE(dm->IdentityOpen());
    EXPECT_FALSE(dm->Descriptor().Active());
    EXPECT_FALSE(dm->DocDB.Connected());
    EXPECT_TRUE(host.log.contains("save"));

    openAll();
    EXPECT_EQ(dm->Notes.RecordCount(), 1);
    EXPECT_TRUE(script->records().isEmpty() || script->messages().isEmpty());
    EXPECT_TRUE(dm->CloseIdentity(false));
}

// With the usual umask 022 an identity and its backups are still the user's
// alone: made private, an older identity's files narrowed when it is opened.
TEST_F(DocDMTest, AnIdentityAndItsBackupsAreForTheUserAlone)
{
    // Set before create(), so that the files are made under this mask. With 022 a plain new file
    // would get 0644 and a folder 0755, which openToOthers() would report.
    const ScopedUmask mask(022);
    create();
    EXPECT_EQ(openToOthers(folder), QStringList());

    // as an identity made before, or copied in by hand, has them
    const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                    QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto x =
        QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // The folders get 0755 and the files below 0644, the rights that an ordinary copy would have.
    for (const QString &f : {folder, folder + "Attachments"})
        ASSERT_TRUE(QFile::setPermissions(f, rw | x));
    for (const char *f : {"tables.db", "zarvo_db.dat"})
        ASSERT_TRUE(QFile::setPermissions(folder + f, rw));
    QFile attachment(folder + "Attachments/12.dat");
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    attachment.close();
    // Makes sure that the rights really were widened. Otherwise the check after the opening would
    // pass without proving anything.
    ASSERT_FALSE(openToOthers(folder).isEmpty());

    openAll();
    dm->Notes.Insert();
    dm->Notes.FieldByName("subject").SetAsString("Zakupy");
    dm->Notes.Post(); // the table's journals are made now
    // The write-ahead file exists while the database is in use, so the next check also covers
    // files that are made after the opening has narrowed the old ones.
    EXPECT_TRUE(QFile::exists(folder + "tables.db-wal"));
    EXPECT_EQ(openToOthers(folder), QStringList());

    // Nothing has made this folder yet, so the backup has to create it. Both kinds of backup are
    // run, the zip and the single file, and only the rights of the files themselves are checked.
    const QString backups = dir.path() + QStringLiteral("/kopie");
    dm->RunBackup(true, backups + "/kopia.zip", 3, true, true);
    dm->RunBackup(false, backups + "/kopia.bak", 3, true, true);
    ASSERT_TRUE(QFile::exists(backups + "/kopia.zip"));
    ASSERT_TRUE(QFile::exists(backups + "/kopia.bak"));
    for (const char *f : {"/kopia.zip", "/kopia.bak"})
        EXPECT_EQ(openToOthers(backups + f), QStringList());
    EXPECT_TRUE(dm->CloseIdentity(false));
}

// The two temporary folders beside the identity differ only in the last argument given when they
// are made. The one made with true must be gone after the opening and the other must stay, because
// it may belong to a restore that is still running.
TEST_F(DocDMTest, OpeningAtStartRemovesTheStagesOfKilledRestoresBesideTheIdentity)
{
    create();
    const QString stale =
        zv::test::makeTemporary(dir.path() + QStringLiteral("/.Jan.restore-XXXXXX"), true, true);
    const QString fresh =
        zv::test::makeTemporary(dir.path() + QStringLiteral("/.Jan.restore-XXXXXX"), true, false);
    // The third argument is true here, unlike in openAll(), since the removal is tested for the
    // opening at program start.
    ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, true));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(stale)));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(fresh)));
    EXPECT_TRUE(QFile::exists(folder + "zarvo_db.dat"));
}

// Compares each dictionary table of a new identity with the list built into the program, row by
// row. A change to either the template or BuiltInCategories() alone makes this test fail.
TEST_F(DocDMTest, ANewIdentityStartsWithTheBuiltInCategories)
{
    create();
    const struct
    {
        const char *table, *id, *name;
    } dictionaries[] = {{"cal_categories", "cal_category_id", "cal_category"},
                        {"contact_types", "contact_type_id", "contact_type"},
                        {"annivers_types", "annivers_type_id", "annivers_type"},
                        {"connect_types", "connect_type_id", "connect_type"},
                        {"safe_categories", "category_id", "category"}};
    withDatabase([&](TZvDatabase &db) {
        for (const auto &d : dictionaries) {
            SCOPED_TRACE(d.table);
            // Only contact_types has the column "stationary", so the fourth column is selected and
            // read for that table alone.
            const bool contacts = qstrcmp(d.table, "contact_types") == 0;
            const QList<TBuiltInCategory> expected = BuiltInCategories(QLatin1String(d.table));
            ASSERT_FALSE(expected.isEmpty());
            TZvQuery q(&db, QStringLiteral("SELECT %1, %2, picture_id%3 FROM %4 ORDER BY %1")
                                .arg(QLatin1String(d.id), QLatin1String(d.name),
                                     contacts ? QStringLiteral(", stationary") : QString(),
                                     QLatin1String(d.table)));
            q.Open();
            // The list and the query are walked in step, which works because both are in the order
            // of the ids. A missing row shows as an early Eof(), and a surplus one leaves Eof()
            // false after the loop.
            for (const TBuiltInCategory &c : expected) {
                ASSERT_FALSE(q.Eof()) << c.Id;
                EXPECT_EQ(q.Fields(0).AsInteger(), c.Id);
                EXPECT_EQ(q.Fields(1).AsString(), QString::fromUtf16(c.Name));
                // A negative picture in the list means that the row has no picture, which is
                // stored as NULL and not as a number.
                if (c.Picture < 0) {
                    EXPECT_TRUE(q.Fields(2).IsNull()) << c.Id;
                } else {
                    EXPECT_EQ(q.Fields(2).AsInteger(), c.Picture) << c.Id;
                }
                if (contacts) {
                    EXPECT_EQ(q.Fields(3).AsBoolean(), c.Stationary) << c.Id;
                }
                q.Next();
            }
            EXPECT_TRUE(q.Eof());
        }
    });
}

TEST_F(DocDMTest, NotesPostStampsCreatedOnceAndModifiedEveryTime)
{
    create();
    openAll();
    dm->Notes.Insert();
    dm->Notes.FieldByName("subject").SetAsString("a");
    dm->Notes.Post();
    const QDateTime created = dm->Notes.FieldByName("created_on").AsDateTime();
    EXPECT_TRUE(created.isValid());
    // The two stamps must be equal to the millisecond, so on insert they have to come from one
    // reading of the clock.
    EXPECT_EQ(created, dm->Notes.FieldByName("last_modify").AsDateTime());
    // The pause makes sure that the second Post() falls on a later millisecond. Without it the
    // last check could see two equal times.
    QThread::msleep(15);
    dm->Notes.Edit();
    dm->Notes.FieldByName("subject").SetAsString("b");
    dm->Notes.Post();
    EXPECT_EQ(dm->Notes.FieldByName("created_on").AsDateTime(), created);
    EXPECT_GT(dm->Notes.FieldByName("last_modify").AsDateTime(), created);
}

// Every query of the module runs on a real identity, with its parameters.
TEST_F(DocDMTest, EveryQueryAndDemandDataSetOpens)
{
    create();
    // The rows refer to each other by id 1. This holds because the identity is new and the first
    // row of each of these tables gets that number.
    withDatabase([](TZvDatabase &db) {
        db.Execute(
            "INSERT INTO address_book (search_name, display_name) VALUES ('Nowak, Anna', 'Anna Nowak')");
        db.Execute(
            "INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (1, 'P', 3, 'a@b.pl')");
        db.Execute(
            "INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (1, 'W', 1, '600')");
        db.Execute(
            "INSERT INTO tasks (subject, begin_date, end_date) VALUES ('t', '2024-05-01 10:00:00.000', "
            "'2024-05-20 10:00:00.000')");
        db.Execute("INSERT INTO workgroups (task_id, address_id) VALUES (1, 1)");
        db.Execute(
            "INSERT INTO appointments (subject, appointm_date) VALUES ('a', '2024-05-17 09:00:00.000')");
        db.Execute("INSERT INTO invitations (appointm_id, address_id) VALUES (1, 1)");
        db.Execute("INSERT INTO anniversaries (address_id, annivers_date) VALUES (1, '1980-05-17')");
        db.Execute("INSERT INTO groups (group_name) VALUES ('Rodzina')");
        db.Execute("INSERT INTO group_addresses (group_id, address_id) VALUES (1, 1)");
        db.Execute(
            "INSERT INTO mail_messages (folder_id, \"read\", size) VALUES (3, 0, 10), (3, 0, 5), (4, 1, 7)");
    });
    openAll();
    const QDate d(2024, 5, 17);
    // The parameters are set before the sections are opened, since the queries read them at
    // opening. The dates are chosen to meet the rows above: 17 May lies between the task's dates,
    // and is the day of the appointment and of the anniversary.
    dm->DayTasks.ParamByName("BEGIN_DATE").SetAsDate(d);
    dm->DayTasks.ParamByName("END_DATE").SetAsDate(d);
    dm->DayAppointm.ParamByName("CURR_DATE").SetAsDate(d);
    dm->DayAnnivers.ParamByName("MONTH").SetAsSmallInt(5);
    dm->DayAnnivers.ParamByName("DAY").SetAsSmallInt(17);
    // With month 0 the anniversary of May is still found, as the check on ANNIVERS_MONTH below
    // shows, so 0 does not limit the query to a month.
    dm->SelAnnivers.ParamByName("MONTH").SetAsSmallInt(0);
    dm->SelAddress.ParamByName("SEARCH_NAME").SetAsString("%");
    dm->MailFolderSize.ParamByName("FOLDER_ID").SetAsInteger(3);
    dm->MonthTasks.ParamByName("BEGIN_DATE").SetAsDate(QDate(2024, 5, 1));
    dm->MonthTasks.ParamByName("END_DATE").SetAsDate(QDate(2024, 5, 31));
    dm->MonthAppointm.ParamByName("MONTH").SetAsSmallInt(5);
    dm->MonthAnnivers.ParamByName("MONTH").SetAsSmallInt(5);
    for (TZvQuery *q : {&dm->Phones, &dm->CellPhones, &dm->EMails})
        q->ParamByName("ADDRESS_ID").SetAsInteger(1);
    // The sections come first, so that the loop after them opens only the datasets which neither
    // the document nor a section has opened. The name in the message tells which query is at
    // fault.
    for (int s = 0; s <= 8; ++s)
        ASSERT_NO_THROW(dm->SectionGroup(s)->Open()) << s;
    for (TZvDataSet *ds : dm->AllDataSets()) {
        if (!ds->Active()) {
            ASSERT_NO_THROW(ds->Open()) << qPrintable(ds->Name);
        }
        EXPECT_TRUE(ds->Active()) << qPrintable(ds->Name);
    }
    EXPECT_EQ(dm->DayTasks.RecordCount(), 1);
    EXPECT_EQ(dm->DayAppointm.RecordCount(), 1);
    EXPECT_EQ(dm->DayAnnivers.RecordCount(), 1);
    EXPECT_EQ(dm->SelAnnivers.FieldByName("ANNIVERS_MONTH").AsInteger(), 5);
    EXPECT_EQ(dm->MailFolderCount.RecordCount(), 1);
    // Folder 3 has two unread messages. The only message in folder 4 has been read, so that folder
    // gives no row and the record count is 1.
    EXPECT_EQ(dm->MailFolderCount.FieldByName("unread_count").AsInteger(), 2);
    // The sizes in folder 3 add up to 10 + 5 = 15. The 7 from folder 4 must not be counted.
    EXPECT_EQ(dm->MailFolderSize.Fields(0).AsInteger(), 15);
    EXPECT_EQ(dm->MonthTasks.RecordCount(), 1);
    EXPECT_EQ(dm->EMails.RecordCount(), 1);
    EXPECT_EQ(dm->CellPhones.FieldByName("NUMBER").AsString(), "600");
    EXPECT_EQ(dm->Phones.FieldByName("PRIORITY").AsInteger(), 3);
    // Parameters and details follow their masters.
    EXPECT_EQ(dm->EMails.FieldByName("NUMBER").AsString(), "a@b.pl");
    // Kind 'P' shows among the private contacts and 'W' among those at work. No other kind was
    // entered, so the home contacts stay empty.
    EXPECT_EQ(dm->PrivContacts.RecordCount(), 1);
    EXPECT_EQ(dm->WorkContacts.RecordCount(), 1);
    EXPECT_EQ(dm->HomeContacts.RecordCount(), 0);
    EXPECT_EQ(dm->AddressTasks.RecordCount(), 1);
    EXPECT_EQ(dm->AddressAppointm.RecordCount(), 1);
    EXPECT_EQ(dm->GroupAddresses.FieldByName("DISPLAY_NAME").AsString(), "Anna Nowak");
    EXPECT_EQ(dm->GroupAddresses.FieldByName("DEFAULT_EMAIL").AsString(), "");
    EXPECT_EQ(dm->Workgroups.RecordCount(), 1);
    EXPECT_EQ(dm->Workgroups.FieldByName("Display_name").AsString(), "Anna Nowak");
    EXPECT_EQ(dm->Invitations.FieldByName("Search_name").AsString(), "Nowak, Anna");
}

TEST_F(DocDMTest, MemoShownAsOneLineAndSectionNumbersIgnoreBitSeven)
{
    create();
    withDatabase([](TZvDatabase &db) {
        db.Execute("INSERT INTO safe (title, notes) VALUES ('Bank', ?)", {QStringLiteral("a\r\nb\nc")});
    });
    openAll();
    dm->Safe.Open();
    // Each line break becomes one space, and the pair "\r\n" counts as a single break: "a\r\nb\nc"
    // is shown as "a b c".
    EXPECT_EQ(dm->Safe.FieldByName("notes").DisplayText(), "a b c");
    // 130 is 128 + 2, so without bit seven it is section 2, the calendar. Numbers run from 0 to 8,
    // and 9 gives a null pointer that callers have to expect.
    EXPECT_EQ(dm->SectionGroup(130), &dm->CalendarSection);
    EXPECT_EQ(dm->SectionGroup(9), nullptr);
    dm->SaveSectionPosition(9); // nothing happens
}

TEST_F(DocDMTest, SelectAllKeysGivesTodayToTheConditionsParameter)
{
    create();
    withDatabase([](TZvDatabase &db) {
        // The three tasks get the ids 1, 2 and 3, and only the second one ends on the day set by
        // the clock below.
        db.Execute("INSERT INTO tasks (subject, end_date) VALUES ('old', '2024-05-16 10:00:00.000'), "
                   "('today', '2024-05-17 12:00:00.000'), ('later', '2024-05-18 10:00:00.000')");
    });
    openAll();
    // The clock is fixed before the keys are selected, because the :DAY parameter takes its value
    // from it. The scoped clock is declared after the clock it uses and so is removed first.
    const zv::FixedClock fixedClock(QDateTime(QDate(2024, 5, 17), QTime(9, 0)));
    const zv::ScopedClock useClock(fixedClock);
    TKeyList keys;
    dm->SelectAllKeys("tasks", "task_id", nullptr, {}, "date(end_date)=:DAY", keys);
    ASSERT_EQ(keys.Count(), 1);
    EXPECT_EQ(keys.GetKey(0), 2);
    // Toggling adds the key of the current row if it is not in the list and removes it otherwise.
    // The table does not stand on task 2 here, so the count grows from 1 to 2.
    dm->ToggleSelectedKey(dm->Tasks, "task_id", keys);
    EXPECT_EQ(keys.Count(), 2);
}

// Covers both ends of the password question. A cancel must leave the descriptor and the session
// closed, so that the next attempt on the same module starts anew.
TEST_F(DocDMTest, PasswordAskedAtOpeningCancelLeavesNoIdentity)
{
    create();
    protect("tajne");
    script->pushCancelText();
    EXPECT_FALSE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
    EXPECT_FALSE(dm->Descriptor().Active());
    EXPECT_FALSE(dm->Session.Active());
    ASSERT_FALSE(script->records().isEmpty());
    bool asked = false;
    for (const auto &r : script->records())
        if (r.kind == ScriptedUserInterface::Kind::Prompt) {
            asked = true;
            EXPECT_TRUE(r.text.contains("Jan"));
            EXPECT_EQ(r.caption, QString::fromUtf8("Zarvo Tessarium - Hasło"));
        }
    EXPECT_TRUE(asked);

    // A wrong password, then the right one; the second question says why.
    script->clear();
    // Passwords differ by case, so "TAJNE" is refused and the question comes again. Only one
    // message is expected, since the right answer that follows raises none.
    script->pushText("TAJNE");
    script->pushText("tajne");
    openAll();
    EXPECT_TRUE(dm->AllDataSetsOpen());
    EXPECT_EQ(script->messages(), QStringList{QStringLiteral("Niepoprawne hasło dostępu.")});
    // The safe lies in a file of its own, so opening it shows that the password given once serves
    // both files.
    dm->Safe.Open();
    EXPECT_TRUE(dm->CloseIdentity(false));
}

TEST_F(DocDMTest, DatabaseWithoutPasswordOpensWithoutAQuestion)
{
    create();
    openAll();
    for (const auto &r : script->records())
        EXPECT_NE(r.kind, ScriptedUserInterface::Kind::Prompt);
}

// With AdvancedLogin the opening of the identity asks for nothing. The question comes with the
// first dataset, which is why the answer is put in the script between the two steps.
TEST_F(DocDMTest, AdvancedLoginAsksWithTheFirstDataSet)
{
    create();
    protect("tajne");
    dm->Settings->AdvancedLogin = true;
    ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
    script->pushText("tajne");
    dm->OpenDocument();
    EXPECT_TRUE(dm->IdentityOpen());
    ASSERT_TRUE(dm->CloseDatabase(false));
    // Closing the database must also drop the passwords from the session, or the next opening
    // would go through without asking.
    EXPECT_TRUE(dm->Session.Passwords().isEmpty());
    EXPECT_TRUE(dm->CloseIdentity(false));
}

TEST_F(DocDMTest, NotAnIdentityOrAPartialOneGivesTheVersionError)
{
    // An empty folder has neither the descriptor nor the tables, so no layout matches it.
    QDir().mkpath(folder);
    try {
        dm->OpenIdentity(QStringLiteral("Jan"), folder, false);
        // Reached only when no exception came. FAIL() returns from the test and throws nothing, so
        // the handler below does not catch it.
        FAIL();
    } catch (const EZarvoError &e) {
        EXPECT_TRUE(e.Message().startsWith(
            QString::fromUtf8("Ta wersja programu nie obsługuje bazy danych w wersji")));
    }
    create();
    // Without safe.db the folder is no longer a complete identity and is refused with the same
    // kind of error. The descriptor must not stay open after that.
    QFile::remove(folder + "safe.db");
    EXPECT_THROW(dm->OpenIdentity(QStringLiteral("Jan"), folder, false), EZarvoError);
    EXPECT_FALSE(dm->Descriptor().Active());
}

// The tables are encrypted, the descriptor names another password: the
// password message (the repair may help), not the version one.
TEST_F(DocDMTest, DescriptorPasswordThatDoesNotOpenTheTables)
{
    create();
    protect("tajne");
    TZvDBDescr3 d;
    d.FileName = folder + "zarvo_db.dat";
    d.Open();
    // From here the descriptor says "inne" while the table files still need "tajne".
    d.SetDBPassword("inne");
    d.WriteHeader();
    d.Close();
    try {
        dm->OpenIdentity(QStringLiteral("Jan"), folder, false);
        FAIL();
    } catch (const EZarvoError &e) {
        EXPECT_EQ(e.Message(), TDocDM::CannotOpenText());
    }
    EXPECT_TRUE(dm->CloseIdentity(true));
    // The failed opening must leave the data as it was: the tables can still be read with their
    // own password.
    withDatabase([](TZvDatabase &db) { EXPECT_TRUE(db.TableExists("notes")); }, "tajne");
}

TEST_F(DocDMTest, DamagedDescriptorGivesItsMessage)
{
    create();
    QFile f(folder + "zarvo_db.dat");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // One byte near the start is overwritten in place. The length of the file stays the same, so
    // the damage has to be found from the contents.
    f.seek(3);
    f.write("X");
    f.close();
    try {
        dm->OpenIdentity(QStringLiteral("Jan"), folder, false);
        FAIL();
    } catch (const EZarvoError &e) {
        EXPECT_EQ(e.Message(), "Plik zarvo.db jest uszkodzony.");
    }
}

// The ordinary opening only checks the indexes and refuses when this one is missing. The test then
// runs the repair by hand and opens the identity again.
TEST_F(DocDMTest, MissingIndexFailsTheCheckAndTheRepairAddsIt)
{
    create();
    withDatabase([](TZvDatabase &db) { db.DeleteIndex("mail_messages", "RecipientDescIndex"); });
    try {
        dm->OpenIdentity(QStringLiteral("Jan"), folder, false);
        FAIL();
    } catch (const EZarvoError &e) {
        EXPECT_EQ(e.Message(), TDocDM::CannotOpenText());
    }
    EXPECT_FALSE(dm->Session.Active());
    EXPECT_TRUE(dm->CloseIdentity(true));

    withDatabase([](TZvDatabase &db) {
        TZvTable t(&db);
        // With false the function only reports, with true it also repairs. The three calls give
        // false, true and true: the fault is seen, mended, and then no longer there.
        EXPECT_FALSE(CheckDatabaseIndexes(t, false));
        EXPECT_TRUE(CheckDatabaseIndexes(t, true));
        EXPECT_TRUE(CheckDatabaseIndexes(t, false));
        EXPECT_NE(db.ReadTableDef("mail_messages").FindIndex("RecipientDescIndex"), nullptr);
    });
    openAll();
    EXPECT_TRUE(dm->IdentityOpen());
}

// Puts an ordinary index in the place of the primary one and expects the repair to bring back the
// primary index under its own name, and first in the list.
TEST_F(DocDMTest, WrongPrimaryIndexIsRebuiltUnderItsName)
{
    create();
    withDatabase([](TZvDatabase &db) {
        TZvTableDef def = db.ReadTableDef("accounts");
        def.Indexes.removeFirst();
        def.Indexes.prepend(TZvIndexDef("AccountNameIndex", "account_name", ixCaseInsensitive));
        // After the prepend, position 1 holds what was the second index of the table. So two
        // indexes are lost, and the repair has to restore both.
        def.Indexes.removeAt(1);
        db.RestructureTable("accounts", def);
        TZvTable t(&db);
        EXPECT_TRUE(CheckDatabaseIndexes(t, true));
        const TZvTableDef back = db.ReadTableDef("accounts");
        EXPECT_EQ(back.Indexes.first().Name, "Account_id");
        EXPECT_TRUE(back.Indexes.first().IsPrimary());
        EXPECT_NE(back.FindIndex("Signature_id"), nullptr);
    });
}

// The index deleted here would make an ordinary identity fail to open. A shared one opens, because
// the check is skipped for a database that is used read-only.
TEST_F(DocDMTest, SharedIdentitySkipsTheIndexCheckAndOpensReadOnly)
{
    create();
    withDatabase([](TZvDatabase &db) { db.DeleteIndex("mail_messages", "RecipientDescIndex"); });
    TZvIdentityList list;
    TZvIdentity *id = list.Add();
    id->Name = "Jan";
    id->Folder = folder;
    id->SharedDatabase = true;
    dm->Identities = &list;
    openAll();
    EXPECT_EQ(dm->Descriptor().OpenMode, omReadOnly);
    EXPECT_TRUE(dm->Session.StrictChangeDetection);
    EXPECT_TRUE(dm->CloseIdentity(false));
    // The list is a local variable and is destroyed before TearDown() destroys the module, so the
    // pointer is cleared first.
    dm->Identities = nullptr;
}

// Rebuilds four tables in older shapes, opens and closes the identity once, and then looks at what
// the opening has made of them. Each altered table gets a row first, to show that the upgrade
// keeps the data.
TEST_F(DocDMTest, MissingSpamLogIsCreatedAndOldSmsSyncAndAccountRowsUpgradedAtOpening)
{
    create();
    withDatabase([](TZvDatabase &db) {
        db.DeleteTable("spam_log");
        // Synchronisation rows of an identity made before the expiry date.
        TZvTableDef sync = IdentityTableDef("mail_synchronize");
        // The definition in use today is taken and the newer field removed, so the rest of the old
        // table follows later changes to the definition by itself.
        sync.Fields.removeIf([](const TZvFieldDef &f) { return f.Name == "received_date"; });
        db.DeleteTable("mail_synchronize");
        db.CreateTable(sync);
        db.Execute("INSERT INTO mail_synchronize (account_id, uid) VALUES (1, 'u1')");
        TZvTableDef sms = IdentityTableDef("sms");
        // Drops the last five fields and all indexes but the first. A field added to the end of
        // the sms definition would shift what is cut off here.
        sms.Fields.resize(sms.Fields.size() - 5);
        sms.Indexes = {sms.Indexes.first()};
        db.DeleteTable("sms");
        db.CreateTable(sms);
        db.Execute("INSERT INTO sms (message) VALUES ('stary')");
        // An account from before the stored encryption choice, its ports in 16 bits.
        TZvTableDef accounts = IdentityTableDef("accounts");
        accounts.Fields.removeIf([](const TZvFieldDef &f) { return f.Name.startsWith("encryption_"); });
        // Only the port fields get the narrower type. The upgrade must widen them as well as add
        // the missing encryption fields.
        for (TZvFieldDef &f : accounts.Fields)
            if (f.Name.startsWith("port_"))
                f.Kind = TZvFieldKind::SmallInt;
        db.DeleteTable("accounts");
        db.CreateTable(accounts);
        db.Execute("INSERT INTO accounts (account_name, port_in, ssl_in, port_out, ssl_out) "
                   "VALUES ('stare', 995, 1, 587, 1)");
    });
    openAll();
    EXPECT_TRUE(dm->CloseIdentity(false));
    withDatabase([](TZvDatabase &db) {
        ASSERT_TRUE(db.TableExists("spam_log"));
        const TZvTableDef sms = db.ReadTableDef("sms");
        EXPECT_NE(sms.FindField("currency"), nullptr);
        EXPECT_NE(sms.FindIndex("StatusIndex"), nullptr);
        EXPECT_NE(sms.FindIndex("MsgIdIndex"), nullptr);
        auto q = std::make_unique<TZvQuery>(&db, "SELECT message FROM sms");
        q->Open();
        EXPECT_EQ(q->Fields(0).AsString(), "stary");
        ASSERT_NE(db.ReadTableDef("mail_synchronize").FindField("received_date"), nullptr);
        auto s = std::make_unique<TZvQuery>(&db, "SELECT uid, received_date IS NULL FROM mail_synchronize");
        s->Open();
        EXPECT_EQ(s->Fields(0).AsString(), "u1");
        // Old rows get no invented value: the new column is NULL, as are the two encryption
        // columns of the account below.
        EXPECT_TRUE(s->Fields(1).AsBoolean());
        auto a = std::make_unique<TZvQuery>(
            &db, "SELECT account_name, port_in, ssl_in, port_out, ssl_out, encryption_in IS NULL, "
                 "encryption_out IS NULL FROM accounts");
        a->Open();
        QStringList row;
        for (int i = 0; i < a->FieldCount(); ++i)
            row << a->Fields(i).AsString();
        // The ssl columns are declared as booleans and read as "True", while the IS NULL
        // expressions are plain numbers and read as "1".
        EXPECT_EQ(row.join('|'), "stare|995|True|587|True|1|1");
        // A port above 32767 is saved as typed.
        TZvTable t(&db, "accounts");
        t.Open();
        t.Edit();
        // 32767 is the most a signed 16-bit field can hold, and 65535 is the highest port number.
        // Both values below come back whole only if the fields were widened.
        t.FieldByName("port_in").SetValue(49087);
        t.FieldByName("port_out").SetValue(65535);
        t.Post();
        EXPECT_EQ(t.FieldByName("port_in").AsInteger(), 49087);
        EXPECT_EQ(t.FieldByName("port_out").AsInteger(), 65535);
    });
}

// Unlike the index deleted in MissingIndexFailsTheCheckAndTheRepairAddsIt, those from
// MailListIndexes() do not stop the opening when they are missing. They are added on the way, and
// the message already in the table stays.
TEST_F(DocDMTest, MailListIndexesAreAddedToAnOlderIdentityAtOpening)
{
    create();
    withDatabase([](TZvDatabase &db) {
        for (const TZvIndexDef &ix : MailListIndexes())
            db.DeleteIndex("mail_messages", ix.Name);
        db.Execute("INSERT INTO mail_messages (folder_id, \"from\") VALUES (3, 'a@b.pl')");
    });
    openAll();
    EXPECT_TRUE(dm->CloseIdentity(false));
    withDatabase([](TZvDatabase &db) {
        const TZvTableDef def = db.ReadTableDef("mail_messages");
        for (const TZvIndexDef &ix : MailListIndexes())
            EXPECT_NE(def.FindIndex(ix.Name), nullptr) << ix.Name.toStdString();
        EXPECT_EQ(
            zv::db::queryValue(db.Handle(), "SELECT COUNT(*) FROM mail_messages WHERE \"from\"='a@b.pl'")
                .toInt(),
            1);
    });
}

TEST_F(DocDMTest, ReminderAndTaskOrderIndexesAreAddedToAnOlderIdentityAtOpening)
{
    // The tasks need both groups of indexes, the appointments only those for reminders. The same
    // list drives the deleting and the checking, so the two cannot drift apart.
    const QList<std::pair<QString, QList<TZvIndexDef>>> wanted = {
        {"tasks", AlarmIndexes() + TaskOrderIndexes()}, {"appointments", AlarmIndexes()}};
    create();
    withDatabase([&wanted](TZvDatabase &db) {
        for (const auto &[table, indexes] : wanted)
            for (const TZvIndexDef &ix : indexes)
                db.DeleteIndex(table, ix.Name);
    });
    openAll();
    EXPECT_TRUE(dm->CloseIdentity(false));
    withDatabase([&wanted](TZvDatabase &db) {
        for (const auto &[table, indexes] : wanted)
            for (const TZvIndexDef &ix : indexes)
                EXPECT_NE(db.ReadTableDef(table).FindIndex(ix.Name), nullptr)
                    << table.toStdString() << " " << ix.Name.toStdString();
    });
}

TEST_F(DocDMTest, SpamLogCreatedInAnEncryptedDatabaseStaysEncrypted)
{
    create();
    protect("tajne");
    // The side session needs the password too, as the table being dropped lies in an encrypted
    // file. The module then makes it anew and must not leave it readable without the password.
    withDatabase([](TZvDatabase &db) { db.DeleteTable("spam_log"); }, "tajne");
    script->pushText("tajne");
    openAll();
    EXPECT_TRUE(dm->CloseIdentity(false));
    withDatabase([](TZvDatabase &db) { EXPECT_TRUE(db.TableEncrypted("spam_log")); }, "tajne");
}

// Walks through three closings on a fixed day: too early, due but forced, and due. Only the last
// one may leave a backup file.
TEST_F(DocDMTest, BackupAtCloseOnlyWhenTwoWholeDaysPassed)
{
    create();
    dm->Settings->BackupType = btOnExit;
    dm->Settings->BackupFolder = dir.path() + "/Kopie/";
    // The fixed time gives both the date in the file name and the day from which the age of the
    // last backup is counted.
    const zv::FixedClock fixedClock(QDateTime(QDate(2024, 5, 17), QTime(9, 0)));
    const zv::ScopedClock useClock(fixedClock);
    // Writes the time of the last backup straight into the descriptor. It is called only while the
    // identity is closed, so the module reads the new value at its next opening.
    auto setLast = [this](const QDate &d) {
        TZvDBDescr3 descr;
        descr.FileName = folder + "zarvo_db.dat";
        descr.Open();
        descr.SetLastBackup(QDateTime(d, QTime(0, 0)));
        descr.WriteHeader();
        descr.Close();
    };
    const QString zip = dir.path() + "/Kopie/Jan(2024-05-17).zip";

    // From midnight on 16 May to 9:00 on 17 May one whole day has passed, so no backup is due yet.
    setLast(QDate(2024, 5, 16));
    openAll();
    EXPECT_EQ(dm->GetAutoBackupFileName(), zip);
    EXPECT_TRUE(dm->CloseIdentity(false));
    EXPECT_FALSE(QFile::exists(zip));

    // From midnight on 15 May two whole days have passed, so a backup is due. The forced closing
    // skips it, and the ordinary one after it makes the file.
    setLast(QDate(2024, 5, 15));
    openAll();
    EXPECT_TRUE(dm->CloseIdentity(true)); // forced: never
    EXPECT_FALSE(QFile::exists(zip));
    openAll();
    EXPECT_TRUE(dm->CloseIdentity(false));
    EXPECT_TRUE(QFile::exists(zip));
    TZvDBDescr3 descr;
    descr.FileName = folder + "zarvo_db.dat";
    descr.Open();
    // The clock stood at 9:00, yet the time read back is midnight: the last backup is kept as a
    // day without the hour.
    EXPECT_EQ(descr.LastBackup(), QDateTime(QDate(2024, 5, 17), QTime(0, 0)));
}

// A refused closing must leave everything open, so that the transfer can go on. Only a forced
// closing goes over the busy host.
TEST_F(DocDMTest, RunningTransferKeepsTheIdentityOpenUnlessForced)
{
    create();
    openAll();
    host.busyTransfer = true;
    EXPECT_FALSE(dm->CloseIdentity(false));
    EXPECT_TRUE(dm->IdentityOpen());
    EXPECT_TRUE(dm->CloseIdentity(true));
}

// Creating over an existing identity starts from empty tables and deletes the files in
// Attachments, but leaves a folder found there in place.
TEST_F(DocDMTest, CreateOverAnIdentityEmptiesAttachmentsAndTables)
{
    create();
    withDatabase([](TZvDatabase &db) { db.Execute("INSERT INTO notes (subject) VALUES ('x')"); });
    QFile a(folder + "Attachments/17.dat");
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.close();
    QDir().mkpath(folder + "Attachments/sub");
    create();
    EXPECT_FALSE(QFile::exists(folder + "Attachments/17.dat"));
    EXPECT_TRUE(QFileInfo(folder + "Attachments/sub").isDir());
    withDatabase([](TZvDatabase &db) {
        auto q = std::make_unique<TZvQuery>(&db, "SELECT COUNT(*) FROM notes");
        q->Open();
        EXPECT_EQ(q->Fields(0).AsInteger(), 0);
    });
}

TEST_F(DocDMTest, CreateReportsABadFolderAndAMissingTemplate)
{
    // A plain file stands where a folder is needed, so the path below it cannot be made and
    // creation has to fail with a message.
    QFile blocker(dir.path() + "/plik");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(dm->CreateDatabase(dir.path() + "/plik/Jan/"));
    EXPECT_EQ(script->messages(), QStringList{"Niepoprawna nazwa katalogu."});
    script->clear();
    QTemporaryDir emptyProgram;
    // A program folder without the template gives the second error. The folder is put back at the
    // end, because the setting outlasts the test.
    SetProgramFolder(emptyProgram.path());
    EXPECT_FALSE(dm->CreateDatabase(folder));
    EXPECT_EQ(script->messages(),
              QStringList{QString::fromUtf8("Nie można zlokalizować pliku zarvo.new.\n\rKonieczne jest "
                                            "przeinstalowanie aplikacji.")});
    SetProgramFolder(zv::test::programDir());
}

// IsFolderLayout() does more than look: for version 3 it also makes a read-only table file
// writable again, which the check after chmod relies on.
TEST_F(DocDMTest, FolderLayoutsAndReadOnlyFiles)
{
    create();
    EXPECT_TRUE(IsFolderLayout(folder, 3));
    EXPECT_FALSE(IsFolderLayout(folder, 2));
    EXPECT_FALSE(IsFolderLayout(folder, 4));
    ::chmod(QFile::encodeName(folder + "tables.db").constData(), 0444);
    EXPECT_TRUE(IsFolderLayout(folder, 3));
    EXPECT_TRUE(QFileInfo(folder + "tables.db").isWritable());
    // With the old descriptor too, the folder counts as version 2 first.
    QFile old(folder + "zarvo_db");
    // An empty file with the old name is enough to be taken for version 2, so the descriptor's
    // contents play no part in telling the layouts apart.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    EXPECT_TRUE(IsFolderLayout(folder, 2));
    EXPECT_THROW(dm->OpenIdentity(QStringLiteral("Jan"), folder, false), EZarvoError); // no upgrade installed
}

// Covers two kinds of loss that go through the same function: a whole file that is gone, and a
// single table missing from the file it shares with others.
TEST_F(DocDMTest, MissingTableComesBackFromTheTemplate)
{
    create();
    QFile::remove(folder + "safe.db");
    RestoreTableFromTemplate(folder, "safe");
    EXPECT_TRUE(QFile::exists(folder + "safe.db"));
    withDatabase([](TZvDatabase &db) { db.DeleteTable("sms"); });
    RestoreTableFromTemplate(folder, "sms");
    withDatabase([](TZvDatabase &db) { EXPECT_TRUE(db.TableExists("sms")); });

    // Without a template the table stays missing, and the log says why.
    zv::test::LogCapture log;
    QTemporaryDir emptyProgram;
    SetProgramFolder(emptyProgram.path());
    QFile::remove(folder + "safe.db");
    RestoreTableFromTemplate(folder, "safe");
    // Put back before the checks, so that a failing one cannot leave the wrong folder behind for
    // the code that follows.
    SetProgramFolder(zv::test::programDir());
    EXPECT_FALSE(QFile::exists(folder + "safe.db"));
    EXPECT_TRUE(log.Logged(QStringLiteral("cannot be extracted from the template")))
        << log.Messages().join('\n').toStdString();
}

TEST_F(DocDMTest, StandardFoldersAreRestoredAndFolderTwoMovesUnderTheRoot)
{
    create();
    withDatabase([](TZvDatabase &db) {
        // Folders 1 and 7 are removed and folder 2 is moved under folder 5. The function has to
        // bring back the first two and move the third one home, with seven folders at the end.
        db.Execute("DELETE FROM mail_folders WHERE folder_id IN (1, 7)");
        db.Execute("UPDATE mail_folders SET parent_folder=5 WHERE folder_id=2");
        TZvTable folders(&db, "mail_folders");
        CreateStandardMailFolders(folders);
        auto q = std::make_unique<TZvQuery>(&db, "SELECT folder_id, folder_name, parent_folder, picture_id "
                                                 "FROM mail_folders ORDER BY folder_id");
        q->Open();
        EXPECT_EQ(q->RecordCount(), 7);
        // The rows are read by id, so the first one is folder 1, the root, which has no name. The
        // next is folder 2, again under 1, and the last is folder 7.
        EXPECT_TRUE(q->FieldByName("folder_name").IsNull());
        q->Next();
        EXPECT_EQ(q->FieldByName("parent_folder").AsInteger(), 1);
        q->Last();
        EXPECT_EQ(q->FieldByName("folder_name").AsString(), "Kosz");
        EXPECT_EQ(q->FieldByName("picture_id").AsInteger(), 5);
    });
}

} // namespace
