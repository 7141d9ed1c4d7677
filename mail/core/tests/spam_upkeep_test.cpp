/*
 * Checks what spam training, marking and clean-up do to the rows of a mail database. Each test
 * fills a MailIdentity with messages, words, list entries or log rows, calls TDocMail through the
 * fixture's reference, and reads the results back, mostly with SQL. Settings, the clock, the
 * host's answers and the dialog hooks are set in the test beforehand where a call depends on them.
 */
#include "mail/core/tests/mail_identity.h"

#include "platform/core/clock.h"

namespace {

using zv::test::MailIdentity;
using zv::test::MessageRow;
using namespace zv::mail;

class SpamUpkeepTest : public ::testing::Test
{
protected:
    // Puts WorkMessages on the row to learn first, because TrainMessage() is handed the table and
    // not an id. A failed ASSERT_TRUE leaves this helper and not the calling test, which then goes
    // on untrained.
    void train(qint64 message, bool asSpam, bool relearn = false)
    {
        id.mail->OpenMailWorkTables();
        ASSERT_TRUE(id.mail->WorkMessages.Locate("mail_msg_id", message));
        mail.TrainMessage(asSpam, id.mail->WorkMessages, relearn);
    }
    qint64 wordSum() { return id.value("SELECT COALESCE(SUM(spam)+SUM(ham),0) FROM spam_body").toLongLong(); }
    // Words get counts of 5 and 2 when strong, 1 and 0 when weak, with different first letters to
    // keep them distinct. Both arguments must be at least 1, as the recursive query yields its
    // first row even for 0.
    void fillWords(int strong, int weak)
    {
        id.db().Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                        "INSERT INTO spam_body (word, spam, ham) SELECT 's'||i, 5, 2 FROM n",
                        {strong});
        id.db().Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                        "INSERT INTO spam_body (word, spam, ham) SELECT 'w'||i, 1, 0 FROM n",
                        {weak});
    }
    void logRow(const QString &from, int account, const QString &uid, const QDateTime &when)
    {
        id.db().Execute(
            "INSERT INTO spam_log (log_date, msg_from, account_id, uid, from_address) VALUES (?,?,?,?,?)",
            {zv::db::dateTimeToText(when), from, account, uid, ExtractAddress(from)});
    }
    static QString ExtractAddress(const QString &from)
    {
        TIdEMailAddressItem item;
        item.SetText(from);
        return item.Address();
    }

    // Has to stay above the reference, which is initialised from it: members are built in the
    // order of their declaration.
    MailIdentity id;
    TDocMail &mail = *id.mail;
};

TEST_F(SpamUpkeepTest, SpamBecomesReadButHamKeepsItsReadState)
{
    const qint64 ham = id.addMessage(MessageRow{});
    const qint64 spam = id.addMessage(MessageRow{});
    mail.RecountUnread(0, 0);
    train(ham, false);
    EXPECT_EQ(id.field(ham, "read").toInt(), 0);
    EXPECT_EQ(id.field(ham, "spam").toInt(), 0);
    EXPECT_EQ(mail.GetUnreadCount(kInbox), 2);
    train(spam, true);
    EXPECT_EQ(id.field(spam, "read").toInt(), 1);
    EXPECT_EQ(id.field(spam, "spam").toInt(), 1);
    EXPECT_EQ(mail.GetUnreadCount(kInbox), 1);
    EXPECT_EQ(id.unreadRows(), id.recount());
    EXPECT_GT(wordSum(), 0);

    // Already spam: no first learning step.
    const qint64 before = wordSum();
    train(spam, true);
    EXPECT_EQ(wordSum(), before);
    // Relearning as ham moves the counts, it does not add a message.
    train(spam, false);
    EXPECT_EQ(id.field(spam, "spam").toInt(), 0);
}

TEST_F(SpamUpkeepTest, RelearningRoundsPushTheScoreOverTheThreshold)
{
    id.dm->Settings->AntiSpamScore = 50;
    MessageRow m;
    m.subject = "Kredyt bez zaświadczeń";
    m.body = "darmowy kredyt teraz kliknij";
    const qint64 msg = id.addMessage(m);
    for (int i = 0; i < 3; ++i) { // wanted mail with the same words
        MessageRow h = m;
        id.mail->OpenMailWorkTables();
        train(id.addMessage(h), false);
    }
    // The row with the empty word holds the message totals, so its spam count grows with each
    // learning of this message. The ham learnt above has the same words and keeps a single
    // learning from being enough.
    const qint64 before = id.value("SELECT spam FROM spam_body WHERE word IS NULL OR word=''").toLongLong();
    train(msg, true, true);
    const qint64 after = id.value("SELECT spam FROM spam_body WHERE word IS NULL OR word=''").toLongLong();
    EXPECT_GT(after - before, 1); // learnt once and then again in rounds
    EXPECT_LE(after - before, 4);
}

TEST_F(SpamUpkeepTest, MarkingMovesToASpamFolderMadeOnFirstUseAndBack)
{
    id.dm->Settings->MoveSpamIfMarked = true;
    id.dm->Settings->AutoUpdateBlackList = true;
    id.dm->Settings->AutoUpdateWhiteList = true;
    MessageRow m;
    m.from = "Spamer <spam@x.pl>";
    // Written in capitals to show that the entry is found and removed regardless of case.
    id.db().Execute("INSERT INTO white_list (email) VALUES ('SPAM@x.pl')");
    const qint64 msg = id.addMessage(m);
    train(msg, true);
    const QVariant spamFolder = id.value("SELECT folder_id FROM mail_folders WHERE folder_name='Spam'");
    ASSERT_TRUE(spamFolder.isValid());
    EXPECT_EQ(id.value("SELECT parent_folder FROM mail_folders WHERE folder_id=?", {spamFolder}).toInt(), 2);
    EXPECT_EQ(id.value("SELECT picture_id FROM mail_folders WHERE folder_id=?", {spamFolder}).toInt(), 6);
    EXPECT_EQ(id.field(msg, "folder_id"), spamFolder);
    // Remembers the folder the message came from; after the way back it is NULL again.
    EXPECT_EQ(id.field(msg, "delete_folder").toInt(), kInbox);
    EXPECT_EQ(id.count("white_list"), 0);
    EXPECT_EQ(id.count("black_list WHERE email='spam@x.pl'"), 1);

    // As ham from the spam folder shown in the view: back where it came from.
    id.dm->MailFolders.Refresh();
    ASSERT_TRUE(id.dm->MailFolders.Locate("folder_id", spamFolder));
    train(msg, false);
    EXPECT_EQ(id.field(msg, "folder_id").toInt(), kInbox);
    EXPECT_TRUE(id.field(msg, "delete_folder").isNull());
    EXPECT_EQ(id.count("black_list"), 0);
    EXPECT_EQ(id.count("white_list WHERE email='spam@x.pl'"), 1);
}

TEST_F(SpamUpkeepTest, WeakWordsArePrunedOnlyWhenThereAreManyOfThem)
{
    // Both rounds hold 60000 words. With 40000 weak ones nothing goes, with 55000 all of the weak
    // ones do and the 5000 strong stay, so the size of the table alone does not decide.
    fillWords(20000, 40000);
    mail.PruneSpamWords();
    EXPECT_EQ(id.count("spam_body"), 60000);
    id.db().Execute("DELETE FROM spam_body");
    fillWords(5000, 55000);
    mail.PruneSpamWords();
    EXPECT_EQ(id.count("spam_body"), 5000);
}

TEST_F(SpamUpkeepTest, SpamLogIconsAndDeletion)
{
    id.db().Execute("INSERT INTO white_list (email) VALUES ('both@x.pl')");
    id.db().Execute("INSERT INTO black_list (email) VALUES ('BOTH@x.pl'), ('black@x.pl')");
    const int keeps = id.addAccount("K", false);
    const int removes = id.addAccount("R", true);
    for (const char *uid : {"u1", "u2"})
        id.db().Execute("INSERT INTO mail_synchronize (account_id, uid, deleted) VALUES (0, ?, 0)", {uid});
    const QDateTime now = zv::now();
    logRow("B <both@x.pl>", keeps, "u1", now);
    logRow("black@x.pl", removes, "u2", now);
    logRow("nobody@x.pl", removes, "", now);
    id.dm->SpamLog.Open();
    std::map<QString, int> icons;
    for (id.dm->SpamLog.First(); !id.dm->SpamLog.Eof(); id.dm->SpamLog.Next())
        icons[id.dm->SpamLog.FieldByName("from_address").AsString()] =
            id.dm->SpamLog.FieldByName("icon_index").AsInteger();
    EXPECT_EQ(icons, (std::map<QString, int>{{"both@x.pl", 16}, {"black@x.pl", 17}, {"nobody@x.pl", 255}}));

    for (const char *address : {"both@x.pl", "black@x.pl", "nobody@x.pl"}) {
        ASSERT_TRUE(id.dm->SpamLog.Locate("from_address", address));
        mail.DeleteSpamLogEntry(id.dm->SpamLog);
    }
    EXPECT_EQ(id.count("spam_log"), 0);
    // Of the two entries with a uid just u2 is marked, as its account was added with true and that
    // of u1 with false.
    EXPECT_EQ(id.value("SELECT uid FROM mail_synchronize WHERE deleted=1").toString(), "u2");
}

TEST_F(SpamUpkeepTest, OldLogRowsAndOldSpamGo)
{
    // A fixed clock gives the test and the tested code the same moment, so the distances in days
    // are exact. The guard is declared after the clock and so is destroyed before it.
    zv::FixedClock clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
    zv::ScopedClock scoped(clock);
    id.dm->Settings->LogExpireDays = 10;
    id.dm->Settings->DeleteSpamPeriod = 30;
    logRow("a@x.pl", 0, "", zv::now().addDays(-11));
    logRow("b@x.pl", 0, "", zv::now().addDays(-9));
    mail.PruneSpamLog();
    EXPECT_EQ(id.value("SELECT from_address FROM spam_log").toString(), "b@x.pl");

    MessageRow oldSpam;
    oldSpam.spam = true;
    oldSpam.parts = 1;
    oldSpam.received = zv::now().addDays(-31);
    // Each copy differs from the old spam in one property: parked, 29 days old instead of 31, or
    // not spam. With a period of 30 days just the original may go, which leaves 3 of 4.
    MessageRow parked = oldSpam;
    parked.parked = true;
    MessageRow newSpam = oldSpam;
    newSpam.received = zv::now().addDays(-29);
    MessageRow oldHam = oldSpam;
    oldHam.spam = false;
    const qint64 gone = id.addMessage(oldSpam);
    id.addMessage(parked);
    id.addMessage(newSpam);
    id.addMessage(oldHam);
    mail.DeleteOldSpam();
    EXPECT_EQ(id.count("mail_messages"), 3);
    EXPECT_FALSE(id.field(gone, "mail_msg_id").isValid());
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

TEST_F(SpamUpkeepTest, BlockingASenderMarksItsDroppedMessages)
{
    for (const char *uid : {"u1", "u2", "u3"})
        id.db().Execute("INSERT INTO mail_synchronize (account_id, uid, \"read\") VALUES (1, ?, 0)", {uid});
    logRow("s@x.pl", 1, "u1", zv::now());
    logRow("s@x.pl", 1, "u2", zv::now());
    logRow("t@x.pl", 1, "u3", zv::now());
    // Reaches the rows of mail_synchronize through the sender's log rows: u1 and u2 change, while
    // u3 belongs to another sender. Passing false undoes it.
    mail.SetSpamLogSenderSkip("s@x.pl", true);
    EXPECT_EQ(id.count("mail_synchronize WHERE \"read\"=1"), 2);
    mail.SetSpamLogSenderSkip("s@x.pl", false);
    EXPECT_EQ(id.count("mail_synchronize WHERE \"read\"=1"), 0);
}

TEST_F(SpamUpkeepTest, TheWizardOfferAndItsCancellation)
{
    int shown = 0, timerStarts = 0, stops = 0;
    bool finish = false;
    DocMailHooks().RunAntiSpamWizardDialog = [&](TDocDM &) {
        ++shown;
        return finish;
    };
    DocMailHooks().StartMailTimer = [&] { ++timerStarts; };
    DocMailHooks().StopAllTransfers = [&] { ++stops; };
    // The hooks hold references to locals of this test, so they must be reset on every way out, a
    // failed assertion included.
    const auto reset = qScopeGuard([] { DocMailHooks() = TDocMailHooks(); });
    id.dm->Settings->CheckNewMail = true;

    mail.OfferAntiSpamWizard(); // filter off
    id.dm->Settings->AntiSpamActive = true;
    id.dm->MailMessages.Open();
    mail.OfferAntiSpamWizard(); // no mail
    EXPECT_EQ(shown, 0);

    id.addMessage(MessageRow{});
    id.dm->MailMessages.Refresh();
    id.host.transferBusy = true;
    id.host.confirmClose = false; // the user keeps the run going
    mail.OfferAntiSpamWizard();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(timerStarts, 1);

    id.host.confirmClose = true;
    mail.OfferAntiSpamWizard();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(stops, 1);
    // Cancelled on an untrained identity: the totals row alone, no new offer.
    EXPECT_EQ(id.count("spam_body"), 1);
    // This row makes the identity count as trained, so the next offer shows no dialog.
    EXPECT_EQ(id.count("spam_body WHERE word='' AND spam=1 AND ham=1"), 1);
    mail.OfferAntiSpamWizard();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(timerStarts, 2);
}

TEST_F(SpamUpkeepTest, ImagesByTheBlockingSetting)
{
    id.db().Execute("INSERT INTO white_list (email) VALUES ('friend@x.pl')");
    id.dm->WhiteList.Open();
    struct Case
    {
        int block;
        const char *sender;
        bool shown;
    };
    // 0 shows images from anyone, 2 from no one, not even a white-listed friend, and 1 asks the
    // white list by the bare address.
    for (const Case &c : {Case{0, "obcy@x.pl", true}, Case{2, "friend@x.pl", false},
                          Case{1, "Kolega <friend@x.pl>", true}, Case{1, "obcy@x.pl", false}}) {
        id.dm->Settings->BlockExtImages = c.block;
        EXPECT_EQ(mail.CanShowImages(c.sender), c.shown) << c.block << c.sender;
    }
    // The name is cut off and the case ignored, so the second call adds nothing and the list holds
    // 2 entries.
    mail.AddToWhiteList("Nowy <nowy@x.pl>");
    mail.AddToWhiteList("NOWY@x.pl");
    EXPECT_EQ(id.count("white_list WHERE email='nowy@x.pl'"), 1);
    EXPECT_EQ(id.count("white_list"), 2);
}

} // namespace
