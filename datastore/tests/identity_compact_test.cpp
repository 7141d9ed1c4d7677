/*
 * Runs password changes, password confirmation and compaction against a real identity folder and
 * checks what is left on disk. Each password test starts from an identity keyed with one known
 * password, changes it or makes the change fail, then reads back the descriptor, the key of
 * several tables and the stored rows. The descriptor and the tables must end up agreeing, whether
 * the change succeeded or was undone. A helper that holds a table open from a second thread
 * supplies the conflict that cannot be resolved from the calling thread.
 */
#include "datastore/identity_compact.h"
#include "datastore/tests/identity_fixture.h"

#include "datastore/maintenance_splash.h"
#include "foundation/zv_types.h"

#include <QFile>

#include <future>
#include <thread>

using namespace zv::test;

namespace {

// Gives every test an identity whose descriptor and tables use the password "stare", with one row
// in `accounts` and one in `safe`. Those rows live in different files, so reading both back shows
// that neither file lost its contents.
class PasswordTest : public IdentityTest
{
protected:
    void SetUp() override
    {
        IdentityTest::SetUp();
        makeIdentity(folder, QStringLiteral("stare"));
        exec(QStringLiteral("INSERT INTO accounts (account_name) VALUES ('Poczta')"),
             QStringLiteral("stare"));
        exec(QStringLiteral("INSERT INTO safe (title) VALUES ('Bank')"), QStringLiteral("stare"));
    }
    // Checks the descriptor as well as the tables, because a change that stopped halfway could
    // leave the two with different passwords. `safe` is checked apart from the others since it has
    // a file of its own.
    void expectUnchanged()
    {
        EXPECT_EQ(descriptorPassword(folder), QStringLiteral("stare"));
        EXPECT_TRUE(keyedWith(folder, QStringLiteral("safe"), QStringLiteral("stare")));
        EXPECT_TRUE(keyedWith(folder, QStringLiteral("accounts"), QStringLiteral("stare")));
        EXPECT_TRUE(keyedWith(folder, QStringLiteral("workgroups"), QStringLiteral("stare")));
    }
};

// A table held open by a reader of another thread while the object lives.
class HeldInAnotherThread
{
public:
    // Returns only after the thread has reported the table open, so the caller can start the
    // competing operation at once. Session, database and table are all created inside the thread,
    // which makes that thread their owner. An empty password adds none to the session.
    HeldInAnotherThread(const QString &folder, const QString &table, const QString &password)
        : FThread([this, folder, table, password] {
              TZvSession other;
              if (!password.isEmpty())
                  other.AddPassword(password);
              TZvDatabase otherDb(&other, QStringLiteral("Other"));
              otherDb.SetDirectory(folder);
              TZvTable held(&otherDb, table);
              held.Open();
              FOpened.set_value();
              // Blocks here so that `held` stays open, and its locals alive, until the destructor
              // fulfils FRelease.
              FRelease.get_future().wait();
              held.Close();
              otherDb.Close();
          })
    {
        FOpened.get_future().wait();
    }
    // The release has to come before the join, since the thread waits for it and joining first
    // would never return. Once this is done, the table is closed.
    ~HeldInAnotherThread()
    {
        FRelease.set_value();
        FThread.join();
    }
    // The running thread captured `this`, so the object must stay at one address.
    HeldInAnotherThread(const HeldInAnotherThread &) = delete;
    HeldInAnotherThread &operator=(const HeldInAnotherThread &) = delete;

private:
    // Both promises must be declared before FThread. Members are constructed in this order, and
    // the thread uses FOpened and FRelease as soon as it starts.
    std::promise<void> FOpened, FRelease;
    std::thread FThread;
};

// One way of calling ChangeIdentityPassword and the keys expected afterwards. In the SafeOnly case
// "sejf" is the password passed in and the key expected on `safe`, while the other tables are
// expected under the empty key.
struct Choice
{
    const char *name;
    const char *password;
    bool safeOnly;
    const char *safeKey;
    const char *otherKey;
};

class PasswordChoiceTest : public PasswordTest, public ::testing::WithParamInterface<Choice>
{
};

TEST_P(PasswordChoiceTest, ChangesEveryTableAndTheDescriptorTogether)
{
    const Choice c = GetParam();
    ASSERT_TRUE(ChangeIdentityPassword(db, folder, QString::fromUtf8(c.password), c.safeOnly));
    EXPECT_EQ(descriptorPassword(folder), QString::fromUtf8(c.password));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("safe"), QString::fromUtf8(c.safeKey)));
    for (const char *t : {"accounts", "mail_messages", "workgroups", "spam_log"})
        EXPECT_TRUE(keyedWith(folder, QLatin1String(t), QString::fromUtf8(c.otherKey)));
    // Both reads supply the new password even where the table is expected to have no key. In the
    // SafeOnly case `accounts` must still give its row although "sejf" is offered.
    EXPECT_EQ(
        value(QStringLiteral("SELECT account_name FROM accounts"), QString::fromUtf8(c.password)).toString(),
        QStringLiteral("Poczta"));
    EXPECT_EQ(value(QStringLiteral("SELECT title FROM safe"), QString::fromUtf8(c.password)).toString(),
              QStringLiteral("Bank"));
    // Only the whole-identity choice leaves its password in the session.
    EXPECT_EQ(session.Passwords().contains(QString::fromUtf8(c.password)),
              !c.safeOnly && *c.password != '\0');
    EXPECT_FALSE(db.Connected());
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Choices, PasswordChoiceTest,
    ::testing::Values(Choice{"WholeIdentity", "nowe hasło", false, "nowe hasło", "nowe hasło"},
                      Choice{"SafeOnly", "sejf", true, "sejf", ""}, Choice{"Remove", "", false, "", ""}),
    [](const ::testing::TestParamInfo<Choice> &p) { return std::string(p.param.name); });

// The first change leaves `safe` under its own key and the rest without one. The second has to
// start from that mixed state and bring everything under a single password again.
TEST_F(PasswordTest, SafeOnlyThenWholeIdentityRoundTrip)
{
    ASSERT_TRUE(ChangeIdentityPassword(db, folder, QStringLiteral("sejf"), true));
    ASSERT_TRUE(ChangeIdentityPassword(db, folder, QStringLiteral("całość"), false));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("safe"), QStringLiteral("całość")));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("accounts"), QStringLiteral("całość")));
    EXPECT_EQ(descriptorPassword(folder), QStringLiteral("całość"));
}

// A directory occupies the name tables.db.rekey, so no file can be created there. Reading the row
// from `safe` at the end shows that its file came back with its contents, not merely with the old
// key.
TEST_F(PasswordTest, AFileThatCannotBeReplacedPutsTheOthersBack)
{
    // `safe` comes first and is re-keyed; the other tables' file then fails.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("tables.db.rekey")));
    EXPECT_FALSE(ChangeIdentityPassword(db, folder, QStringLiteral("nowe"), false));
    expectUnchanged();
    EXPECT_EQ(value(QStringLiteral("SELECT title FROM safe"), QStringLiteral("stare")).toString(),
              QStringLiteral("Bank"));
}

// A reader another module left open in this thread (a lookup on the address
// book, a list of its own database) is closed first: the change goes through
// and the reader's database, keyed with the old password, is ended with it.
TEST_F(PasswordTest, AReaderLeftOpenInThisThreadIsClosedFirst)
{
    exec(QStringLiteral("INSERT INTO address_book (display_name) VALUES ('Firma')"), QStringLiteral("stare"));
    // This session is separate from the fixture's, so the reader is not reachable through `db` and
    // has to be found by other means than the database passed in.
    TZvSession other;
    other.AddPassword(QStringLiteral("stare"));
    TZvDatabase otherDb(&other, QStringLiteral("Other"));
    otherDb.SetDirectory(folder);
    TZvTable held(&otherDb, QStringLiteral("address_book"));
    held.Open();
    ASSERT_TRUE(ChangeIdentityPassword(db, folder, QStringLiteral("nowe"), false));
    // The objects still exist here; only their state was changed from outside. Code that keeps
    // such a table must expect it to be inactive after a password change.
    EXPECT_FALSE(held.Active());
    EXPECT_FALSE(otherDb.Connected());
    EXPECT_EQ(descriptorPassword(folder), QStringLiteral("nowe"));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("address_book"), QStringLiteral("nowe")));
    EXPECT_EQ(
        value(QStringLiteral("SELECT display_name FROM address_book"), QStringLiteral("nowe")).toString(),
        QStringLiteral("Firma"));
    EXPECT_EQ(value(QStringLiteral("SELECT account_name FROM accounts"), QStringLiteral("nowe")).toString(),
              QStringLiteral("Poczta"));
}

// A reader of another thread cannot be closed from here: the table stays
// its, and the change stops before any file has a new password.
TEST_F(PasswordTest, ATableHeldByAnotherThreadStopsTheChangeBeforeAnyFile)
{
    // Starts as true so that only the result of the call can satisfy the check below.
    bool changed = true;
    {
        // The inner scope ends the hold before expectUnchanged runs, so the tables are examined
        // with no other reader on them.
        const HeldInAnotherThread held(folder, QStringLiteral("notes"), QStringLiteral("stare"));
        // ChangePassword works on a database that is already pointed at its folder and whose
        // session knows the current password, so both are prepared by hand here.
        session.AddPassword(QStringLiteral("stare"));
        db.SetDirectory(folder);
        changed = ChangePassword(db, QStringLiteral("nowe"), false);
    }
    EXPECT_FALSE(changed);
    expectUnchanged();
}

TEST_F(PasswordTest, ADescriptorThatCannotBeWrittenChangesNothing)
{
    TZvDBDescr3 holder; // an exclusive holder leaves no way to write it
    holder.FileName = QDir(folder).filePath(QStringLiteral("zarvo_db.dat"));
    holder.OpenMode = omExclusive;
    holder.Open();
    EXPECT_FALSE(ChangeIdentityPassword(db, folder, QStringLiteral("nowe"), false));
    // An exclusive hold refuses other opens of the descriptor, so it has to end before the stored
    // password is read back.
    holder.Close();
    expectUnchanged();
}

// The descriptor is rewritten with "inne" while the tables keep "stare". The failed change must
// leave this mismatch as it found it, so expectUnchanged, which wants "stare" in the descriptor,
// does not fit here.
TEST_F(PasswordTest, ADescriptorWhosePasswordDoesNotOpenTheTablesChangesNothing)
{
    writeDescriptor(folder, QStringLiteral("inne"));
    EXPECT_FALSE(ChangeIdentityPassword(db, folder, QStringLiteral("nowe"), false));
    EXPECT_EQ(descriptorPassword(folder), QStringLiteral("inne"));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("safe"), QStringLiteral("stare")));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("accounts"), QStringLiteral("stare")));
}

// The descriptor holds 25 characters and trims surrounding spaces. A password of 26, or one
// starting with a space, would be read back different from the key on the tables, so it is refused
// before anything changes. Exactly 25 is accepted.
TEST_F(PasswordTest, APasswordTheDescriptorCannotHoldIsRefused)
{
    EXPECT_FALSE(ChangeIdentityPassword(db, folder, QString(26, u'x'), false));
    EXPECT_FALSE(ChangeIdentityPassword(db, folder, QStringLiteral(" spacja"), false));
    expectUnchanged();
    EXPECT_TRUE(ChangeIdentityPassword(db, folder, QString(25, u'x'), false));
    EXPECT_TRUE(keyedWith(folder, QStringLiteral("accounts"), QString(25, u'x')));
}

// The scripted answers are used in order. "STARE" differs only in case and leads to a second
// prompt, which "stare" satisfies, hence two prompts. In the second call a wrong answer followed
// by a cancel gives false.
TEST_F(PasswordTest, ConfirmPasswordAsksUntilTheExactText)
{
    ui->pushText(QStringLiteral("STARE"));
    ui->pushText(QStringLiteral("stare"));
    EXPECT_TRUE(ConfirmPassword(QStringLiteral("stare"), QStringLiteral("Praca")));
    int prompts = 0;
    for (const auto &r : ui->records())
        if (r.kind == zv::ui::ScriptedUserInterface::Kind::Prompt) {
            ++prompts;
            EXPECT_TRUE(r.text.contains(QStringLiteral("Praca")));
            EXPECT_EQ(r.caption, QStringLiteral("Zarvo Tessarium - Hasło"));
        }
    EXPECT_EQ(prompts, 2);
    ui->pushText(QStringLiteral("zle"));
    ui->pushCancelText();
    EXPECT_FALSE(ConfirmPassword(QStringLiteral("stare"), QStringLiteral("Praca")));
}

TEST_F(PasswordTest, TheMainTimerTicksOncePerTable)
{
    int ticks = 0;
    // The hooks outlive this test while the lambda refers to a local counter, so the hook must be
    // cleared before `ticks` goes out of scope. The check on ChangePassword is an EXPECT so that a
    // failure still reaches that line.
    MaintenanceHooks().MainTimerTick = [&ticks] { ++ticks; };
    session.AddPassword(QStringLiteral("stare"));
    db.SetDirectory(folder);
    EXPECT_TRUE(ChangePassword(db, QStringLiteral("nowe"), false));
    MaintenanceHooks().MainTimerTick = nullptr;
    EXPECT_EQ(ticks, 32);
    EXPECT_EQ(ui->windows->last().text, QStringLiteral("Zmiana hasła..."));
    EXPECT_EQ(ui->windows->last().positions.size(), 32);
    EXPECT_FALSE(db.Connected());
}

class CompactTest : public IdentityTest
{
};

// Covers two ways a table can be absent: `sms` is dropped from a file that stays, and `safe` loses
// its whole file. Both must still use up their share of the progress, or the bar would stop short
// of the end.
TEST_F(CompactTest, MissingTablesStillAdvanceTheProgress)
{
    makeIdentity(folder, QStringLiteral("klucz"));
    exec(QStringLiteral("DROP TABLE sms"), QStringLiteral("klucz"));
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("safe.db"))));
    exec(QStringLiteral("INSERT INTO notes (note) VALUES ('a')"), QStringLiteral("klucz"));
    CompactDatabase(db, folder);
    ASSERT_FALSE(ui->windows->isEmpty());
    const auto &w = ui->windows->last();
    EXPECT_EQ(w.text, QStringLiteral("Kompaktowanie bazy danych"));
    // Keeps the positions that are positive multiples of 100 and drops adjacent repeats: 0, 50,
    // 100, 100, 200 would give 100, 200. Each of the 32 tables accounts for 100, so the list must
    // run from 100 to 3200 without a gap.
    QList<qint64> bases;
    for (qint64 p : w.positions)
        if (p % 100 == 0 && p > 0 && (bases.isEmpty() || bases.last() != p))
            bases << p;
    QList<qint64> expected;
    for (int i = 1; i <= 32; ++i)
        expected << i * 100;
    EXPECT_EQ(bases, expected);
    EXPECT_EQ(value(QStringLiteral("SELECT note FROM notes"), QStringLiteral("klucz")).toString(),
              QStringLiteral("a"));
    EXPECT_FALSE(db.Connected());
    // The call was given no password, yet the identity's password is in the session afterwards.
    EXPECT_TRUE(session.Passwords().contains(QStringLiteral("klucz")));
}

// A reader another module left open in this thread is closed first and the
// compaction goes through; one of another thread keeps its table, and the
// compaction stops with the engine's error.
TEST_F(CompactTest, AReaderOfThisThreadIsClosedFirstAndOneOfAnotherStopsIt)
{
    makeIdentity(folder, QString());
    exec(QStringLiteral("INSERT INTO notes (note) VALUES ('a')"), QString());
    {
        TZvSession other;
        TZvDatabase otherDb(&other, QStringLiteral("Other"));
        otherDb.SetDirectory(folder);
        TZvTable held(&otherDb, QStringLiteral("mail_messages"));
        held.Open();
        CompactDatabase(db, folder);
        EXPECT_FALSE(held.Active());
        EXPECT_FALSE(db.Connected());
        EXPECT_EQ(value(QStringLiteral("SELECT note FROM notes"), QString()).toString(), QStringLiteral("a"));
    }

    {
        const HeldInAnotherThread held(folder, QStringLiteral("mail_messages"), QString());
        // A plain try block is used because the error code matters as well as the type.
        // ADD_FAILURE covers the case where nothing is thrown.
        try {
            CompactDatabase(db, folder);
            ADD_FAILURE() << "no error";
        } catch (const EZvEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), ZV_ERR_INUSE);
        }
    }
    // The database must be disconnected after the error too, not just after a completed run.
    EXPECT_FALSE(db.Connected());
}

// The folder is created first, so it is the absent descriptor and not an absent folder that causes
// the error.
TEST_F(CompactTest, AFolderWithoutDescriptorIsAnIdentityError)
{
    QDir().mkpath(folder);
    EXPECT_THROW(CompactDatabase(db, folder), EZarvoError);
}

} // namespace
