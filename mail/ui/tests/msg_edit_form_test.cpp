/*
 * Exercises the mail composer from its text helpers up to the whole window. The first tests call
 * pure functions with tables of input and expected output; the rest open real forms on a temporary
 * identity whose database is seeded by the fixture. Such a test usually opens a form, loads a
 * body, drives it through widgets, actions or direct calls, and then reads the result back from
 * the form, the database rows or the files written. Dialog answers have to be queued before the
 * call that raises the dialog, because that call blocks until it is answered. The composer's hooks
 * are shared by all forms, so the fixture clears them around each test.
 */
#include "mail/ui/msg_edit_form.h"

#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/app_storage.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "mail/core/pgp_bridge.h"
#include "mail/ui/composer_attachments.h"
#include "mail/ui/composer_decorations.h"
#include "mail/ui/composer_spell.h"
#include "mail/ui/composer_text.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/widgets/info_dialog.h"
#include "services/html/html_edit.h"
#include "services/mime/msg_body.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::ui::Button;

// Waits, serving events, until the condition holds; false after the time.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    return zv::test::waitFor(condition, timeoutMs);
}

// Keys as a keyboard sends them, each with its character as text (QTest's
// own key clicks carry Latin-1 letters only).
void typeText(QWidget *target, const QString &text)
{
    // Qt numbers its letter keys by the upper-case character, so the key code is taken from the
    // upper-case form while the text keeps the character itself: for "ż" the code is that of "Ż"
    // and the text is "ż". Shift is not reported for capitals either, so a receiver has to take
    // the letter from the text.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

// ---------------------------------------------------------------------------
// Text helpers

TEST(ComposerText, WrapsTheCaretLineAt70)
{
    // The blank is the 40th character, and it is the break point that most cases below turn on.
    const QString forty = QString(39, u'a') + u' ';     // blank at position 40
    const QString longTail = forty + QString(35, u'b'); // 75 characters
    struct Case
    {
        const char *label;
        QStringList lines;
        int column;
        QStringList expected;
        int line, col;
    } cases[] = {
        {"OneWordNeverWraps", {QString(75, u'x')}, 75, {QString(75, u'x')}, 0, 75},
        {"TailToNewLine", {longTail}, 75, {forty, QString(35, u'b')}, 1, 35},
        {"TailJoinsShortNextLine",
         {longTail, QStringLiteral("dalej")},
         75,
         {forty, QString(35, u'b') + QStringLiteral(" dalej")},
         1,
         35},
        {"TooLongForNextLine",
         {longTail, QString(40, u'c')},
         75,
         {forty, QString(35, u'b'), QString(40, u'c')},
         1,
         35},
        {"BlankNextLineStays",
         {longTail, QStringLiteral("  ")},
         75,
         {forty, QString(35, u'b'), QStringLiteral("  ")},
         1,
         35},
        {"CaretBeforeTheBreakStays", {longTail}, 71, {forty, QString(35, u'b')}, 1, 31},
        {"ShortLineUntouched", {QStringLiteral("krótka linia")}, 12, {QStringLiteral("krótka linia")}, 0, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QStringList lines = c.lines;
        int line = 0, col = c.column;
        WrapLineAt70(lines, line, col);
        EXPECT_EQ(lines, c.expected);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(col, c.col);
    }
}

TEST(ComposerText, SearchTextQuotationAndAddressFiles)
{
    // Pasted text loses its "mailto:" prefix and everything from the first line break on.
    EXPECT_EQ(CleanSearchText(QStringLiteral("mailto:anna@example.com\r\nreszta")),
              QStringLiteral("anna@example.com"));
    // Both kinds of line break are accepted and come out as a plain newline. The break at the end
    // of the text does not produce an extra quoted empty line.
    EXPECT_EQ(IndentAsQuotation(QStringLiteral("a\r\nb\n")), QStringLiteral("> a\n> b"));
    // Blanks around an address are trimmed, while empty lines and lines without an address are
    // dropped. Order and duplicates are kept: the same address at both ends of the input comes out
    // twice.
    EXPECT_EQ(AddressesFromLines({QStringLiteral("  a@example.com "), QString(), QStringLiteral("zły adres"),
                                  QStringLiteral("b@example.com"), QStringLiteral("a@example.com")}),
              (QStringList{QStringLiteral("a@example.com"), QStringLiteral("b@example.com"),
                           QStringLiteral("a@example.com")}));
}

// Compares the built-in speller word by word with the command line tool, so the expected verdicts
// come from the installed dictionary and are not written into the test.
TEST(ComposerSpelling, VerdictsMatchTheHunspellCommand)
{
    TComposerSpeller speller;
    // Both sides of the comparison are needed: the dictionary the speller opens and the command
    // that gives the reference verdicts. Without either one the test is skipped, not failed.
    if (!speller.IsOpen() || !QFile::exists(QStringLiteral("/usr/bin/hunspell")))
        GTEST_SKIP() << "hunspell-pl is not installed";
    const QStringList words{
        QStringLiteral("dzień"),      QStringLiteral("źdźbło"),     QStringLiteral("gżegżółka"),
        QStringLiteral("Wrocław"),    QStringLiteral("kót"),        QStringLiteral("xyzzyq"),
        QStringLiteral("przyjaciel"), QStringLiteral("pszyjaciel"), QStringLiteral("ząb")};
    QProcess p;
    // With -l the command prints just the words it finds misspelled, one to a line, so a word
    // missing from its output counts as correct.
    p.start(QStringLiteral("/usr/bin/hunspell"),
            {QStringLiteral("-d"), QStringLiteral("pl_PL"), QStringLiteral("-i"), QStringLiteral("utf-8"),
             QStringLiteral("-l")});
    p.write(words.join(u'\n').toUtf8() + '\n');
    // Closing the input tells the command that no more words follow. Without it the command would
    // go on waiting for input and the wait below would run into its time limit.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QStringList wrong = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // An empty list would also come from a command that failed to load its dictionary, and then
    // each word would seem correct. The list holds words that are meant to be wrong, so some
    // output is required before comparing.
    ASSERT_FALSE(wrong.isEmpty());
    for (const QString &w : words)
        EXPECT_EQ(speller.Check(w), !wrong.contains(w)) << w.toStdString();
    EXPECT_TRUE(speller.Suggest(QStringLiteral("pszyjaciel")).contains(QStringLiteral("przyjaciel")));
}

// ---------------------------------------------------------------------------
// The window on a real identity

class MsgEditForm : public testing::Test
{
protected:
    // Builds a fresh identity in a temporary folder and fills it with the accounts, people, group
    // and signature that the tests refer to by number and name. A failed ASSERT here keeps the
    // test body from running, though TearDown still runs.
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        folder = dir.path() + QStringLiteral("/Jan/");
        dm = std::make_unique<TDocDM>();
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        TZvDatabase &db = dm->DocDB;
        // Account 1 is the default and supplies the sender when a test names none; account 2 is
        // there to be picked by its address.
        db.Execute(
            QStringLiteral("INSERT INTO accounts (account_id, account_type, default_account, account_name, "
                           "from_name, from_address) VALUES (1, 'M', 1, 'Praca', 'Jan Kowalski', "
                           "'jan@example.pl'), (2, 'M', 0, 'Dom', 'Jan', 'jan@dom.pl')"));
        // Anna: two e-mails (the second default) and a phone; Piotr and Ewa
        // in the group "Zespół"; Zenon without an e-mail.
        db.Execute(QStringLiteral(
            "INSERT INTO address_book (address_id, search_name, display_name, default_e_mail_id) VALUES "
            "(1, 'Nowak Anna', 'Anna Nowak', 2), (2, 'Kowalczyk Piotr', 'Piotr Kowalczyk', 4), "
            "(3, 'Wiśniewska Ewa', 'Ewa Wiśniewska', 5), (4, 'Zenon Bez', 'Zenon Bez', NULL)"));
        db.Execute(
            QStringLiteral("INSERT INTO contacts (contact_id, address_id, contact_type_id, number) VALUES "
                           "(1, 1, 3, 'anna@stary.pl'), (2, 1, 3, 'anna@example.com'), "
                           "(3, 1, 1, '+48 600 000 000'), (4, 2, 3, 'piotr@example.com'), "
                           "(5, 3, 3, 'ewa@example.com'), (6, 4, 1, '123')"));
        db.Execute(QStringLiteral("INSERT INTO groups (group_id, group_name) VALUES (1, 'Zespół')"));
        // Piotr and Ewa are the members, which gives the group a count of 2 and two recipients
        // when it is added.
        db.Execute(
            QStringLiteral("INSERT INTO group_addresses (group_id, address_id) VALUES (1, 2), (1, 3)"));
        // The signature is stored as HTML, so inserting it into a plain text body has to turn the
        // tags into text and the <br> into a line break.
        db.Execute(QStringLiteral("INSERT INTO signatures (signature_name, text, default_signature) VALUES "
                                  "('Służbowy', '<b>Jan Kowalski</b><br>tel. 123', 1)"));
        // The hooks are reached through a reference that outlives a single test, so each test
        // starts from empty ones.
        ComposerHooks() = TMsgEditHooks();
    }
    void TearDown() override
    {
        // Tests install lambdas that capture their own local variables by reference. Those
        // variables are gone by now, so the hooks must be dropped before anything can call them
        // again, including the forms that the fixture's destructor deletes after this method.
        ComposerHooks() = TMsgEditHooks();
        UnloadPGPModule();
    }

    // A new message, filled and shown as the main window does it.
    TMsgEditForm *Open(TMailMsgType type = mmtNew, int recordId = 0)
    {
        TMsgEditForm *f = TMsgEditForm::CreateMessageEditor(*dm, type, recordId, 2);
        // Kept as a guarded pointer because a form may delete itself after sending or be deleted
        // by the test; the entry then turns null and the destructor passes over it.
        forms.push_back(f);
        // The two prompts are switched off for each form opened here, because the tests queue no
        // answers for them.
        f->SavePromptDlg->SetShowNextTime(false);
        f->SendLaterPromptDlg->SetShowNextTime(false);
        return f;
    }
    void Show(TMsgEditForm *f)
    {
        f->show();
        EXPECT_TRUE(zv::test::waitForWindowExposed(f));
    }
    template <typename T> T *Find(TMsgEditForm *f, const char *name)
    {
        // The child is looked up by object name, so renaming a widget in the form breaks the tests
        // here. A missing child is recorded as a failure with its name, but null is still
        // returned, since ASSERT cannot be used in a function that returns a value.
        T *w = f->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QVariantList Row(const QString &sql, int columns)
    {
        // Returns the first row of the result and ignores the rest. When the query yields no row
        // the list is empty, which is why tests check its size before indexing; a COUNT query
        // gives a row even for an empty table.
        zv::db::Statement st = dm->DocDB.Prepare(sql);
        QVariantList r;
        if (st.Step())
            for (int i = 0; i < columns; ++i)
                r << st.ColumnAuto(i);
        return r;
    }
    int AddressRow(TMsgEditForm *f, const QString &searchName)
    {
        // The position in the address book is also the row in the panel's grid, so callers pass
        // the result on to the grid's model. Returns -1 when the name is absent, which tests use
        // to show that an entry was left out.
        for (int i = 0; i < static_cast<int>(f->AddressBook().size()); ++i)
            if (f->AddressBook()[static_cast<size_t>(i)].SearchName == searchName)
                return i;
        return -1;
    }
    QStringList Addresses(TMsgEditForm *f)
    {
        QStringList r;
        for (const TOutgoingRecipient &x : f->Recipients())
            r << QString::number(x.Kind) + u':' + x.Address;
        return r;
    }

    // Members are destroyed from the last to the first, so the folder outlives the database object
    // whose files lie in it.
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<TDocDM> dm;
    zv::test::ScriptedUi ui;
    std::vector<QPointer<TMsgEditForm>> forms;

public:
    ~MsgEditForm() override
    {
        // Runs after TearDown and before any member is destroyed, so the forms go while the
        // database object they were created with still exists. It is done here so that a test left
        // early by a failed ASSERT is cleaned up as well.
        for (auto &f : forms)
            if (f) {
                f->SetModified(false);
                delete f.data();
            }
    }
};

TEST_F(MsgEditForm, DatabaseNamesTakeTheFirstFreeNumber)
{
    TMsgEditForm *a = Open();
    TMsgEditForm *b = Open();
    EXPECT_EQ(a->DatabaseName(), QStringLiteral("MsgEditDB_1"));
    EXPECT_EQ(b->DatabaseName(), QStringLiteral("MsgEditDB_2"));
    // Deleting the first form frees number 1 while 2 is still in use, so the next form must take 1
    // and not go on to 3.
    delete a;
    EXPECT_EQ(Open()->DatabaseName(), QStringLiteral("MsgEditDB_1"));
}

TEST_F(MsgEditForm, WrittenWithTheWidgetsSavedOnceAndUpdatedInPlace)
{
    TMsgEditForm *f = Open();
    // The arguments are the sender's address, the body lines and the format, 0 for plain text and
    // 1 for HTML. An empty sender leaves the default account chosen, as the check of the From box
    // below shows.
    f->LoadContent(QString(), {}, 0, QString());
    Show(f);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Nowa wiadomość"));
    EXPECT_EQ(Find<QComboBox>(f, "From")->currentText(), QStringLiteral("\"Jan Kowalski\" <jan@example.pl>"));
    auto *search = Find<QLineEdit>(f, "RecipientEdit");
    QTest::keyClicks(search, QStringLiteral("mailto:Obcy@Example.org"));
    // The prefix vanishes as the text is typed, but the letters keep their case; lower case
    // appears when the message is stored, as the recipients column shows below.
    EXPECT_EQ(search->text(), QStringLiteral("Obcy@Example.org"));
    // Return moves the typed address to the recipients and empties the box for the next one.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(search->text().isEmpty());
    QTest::keyClicks(Find<QLineEdit>(f, "Subject"), QStringLiteral("Spotkanie "));
    Find<QLineEdit>(f, "Subject")->insert(QStringLiteral("– środa")); // keyClicks types ASCII only
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Spotkanie – środa"));
    auto *body = Find<QPlainTextEdit>(f, "PlainTextBody");
    body->setFocus();
    QTest::keyClicks(body, QStringLiteral("Dzie"));
    body->insertPlainText(QStringLiteral("ń dobry"));
    EXPECT_TRUE(f->Modified());
    // Sent to the form and not to the body, so the shortcut itself is tested. A successful save
    // clears the modified mark.
    QTest::keyClick(f, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(f->Modified());
    const QVariantList row =
        Row(QStringLiteral("SELECT mail_msg_id, folder_id, state, subject, recipients, body, "
                           "body_format, \"from\" FROM mail_messages"),
            8);
    ASSERT_EQ(row.size(), 8);
    // Folder 4 is where drafts go and 5 is the outbox. Both hold messages in state "E", so the
    // folder tells them apart.
    EXPECT_EQ(row[1].toInt(), 4);
    EXPECT_EQ(row[2].toString(), QStringLiteral("E"));
    EXPECT_EQ(row[3].toString(), QStringLiteral("Spotkanie – środa"));
    EXPECT_EQ(row[4].toString(), QStringLiteral("obcy@example.org"));
    EXPECT_EQ(row[5].toString().trimmed(), QStringLiteral("Dzień dobry"));
    EXPECT_EQ(row[6].toString(), QStringLiteral("P"));
    // The From box shows the name in quotation marks, while the stored sender has none.
    EXPECT_EQ(row[7].toString(), QStringLiteral("Jan Kowalski <jan@example.pl>"));
    // The first save turns a new message into an edited one and remembers its row number. The
    // second save depends on this: it updates that row, so the count below stays 1 with the longer
    // body.
    EXPECT_EQ(f->Message().MsgType, mmtEdit);
    EXPECT_EQ(f->Message().RecordId, row[0].toInt());

    QTest::keyClicks(body, QStringLiteral(", jeszcze raz"));
    ASSERT_TRUE(f->SaveMessage(4, false));
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*), MAX(body) FROM mail_messages"), 2),
              (QVariantList{1, QStringLiteral("Dzień dobry, jeszcze raz")}));
}

TEST_F(MsgEditForm, SendNowStoresInTheOutboxAndStartsASendOnlyRun)
{
    std::vector<int> modes;
    // Stands in for the mail transfer and records the mode it is asked for. Sending from the
    // composer must ask for a manual run, not for all accounts, with account 0.
    ComposerHooks().StartMailTransfer = [&](int mode, bool, bool all, bool manual, int account) {
        EXPECT_FALSE(all);
        EXPECT_TRUE(manual);
        EXPECT_EQ(account, 0);
        modes.push_back(mode);
    };
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {QStringLiteral("treść")}, 0, QString());
    Show(f);
    // Nobody to send to: refused.
    f->SendNow->trigger();
    // value(0) gives an empty string when no message was shown, so a missing message fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(ui->messages().value(0), QStringLiteral("Odbiorca wiadomości nie został określony!"));
    EXPECT_TRUE(modes.empty());
    // No subject: asked, and Cancel stops.
    f->AddRecipient(1, QString(), QStringLiteral("anna@example.com"));
    // The answer is queued before the action is triggered, since the question appears and is
    // answered inside trigger().
    ui->pushAnswer(Button::Cancel);
    f->SendNow->trigger();
    EXPECT_TRUE(modes.empty());
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM mail_messages"), 1), QVariantList{0});
    ui->pushAnswer(Button::Ok);
    // The form deletes itself after a successful send, so it must not be used through f
    // afterwards. The guarded pointer makes it possible to see that it is gone.
    QPointer<TMsgEditForm> alive(f);
    auto *priority = f->findChild<QAction *>(QStringLiteral("ChangePriority"));
    ASSERT_TRUE(priority);
    priority->trigger(); // normal to high
    EXPECT_TRUE(f->HighPriority->isChecked());
    f->SendNow->trigger();
    // The transfer has been asked for by the time trigger() returns, so no wait is needed here.
    // The form's own deletion comes later, from the event loop, and is waited for at the end.
    EXPECT_EQ(modes, std::vector<int>{1});
    EXPECT_EQ(Row(QStringLiteral("SELECT priority FROM mail_messages"), 1),
              QVariantList{QStringLiteral("H")});
    EXPECT_EQ(Row(QStringLiteral("SELECT folder_id, state FROM mail_messages"), 2),
              (QVariantList{5, QStringLiteral("E")}));
    EXPECT_TRUE(waitUntil([&] { return alive.isNull(); }));
}

TEST_F(MsgEditForm, AddressChecksBeforeSaving)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {}, 0, QString());
    f->AddRecipient(1, QString(), QStringLiteral("zły@"));
    // An address without a domain stops the save with a message and offers no choice, unlike the
    // unusual addresses below, where the user is asked.
    EXPECT_FALSE(f->SaveMessage(4, false));
    EXPECT_EQ(ui->messages().value(0), QStringLiteral("Niepoprawny adres e-mail."));
    f->ClearRecipients();
    f->AddRecipient(1, QString(), QStringLiteral("jan+lista@example.com"));
    f->AddRecipient(2, QString(), QStringLiteral("ktoś.łódź@example.com"));
    // Two questions are expected for these addresses. Yes passes the first and No at the second
    // stops the save; if there were just one question, the Yes would let the message through and
    // the count below would be 1.
    ui->pushAnswer(Button::Yes);
    ui->pushAnswer(Button::No);
    EXPECT_FALSE(f->SaveMessage(4, false));
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM mail_messages"), 1), QVariantList{0});
}

TEST_F(MsgEditForm, ClosingModifiedAndAnsweringNoStoresNothing)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {}, 0, QString());
    Show(f);
    QTest::keyClicks(Find<QLineEdit>(f, "Subject"), QStringLiteral("x"));
    // Three outcomes of closing a changed message matter: Cancel makes close() return false and
    // leaves the window open, so the same form can then be closed with No, which drops the text
    // without storing a row.
    ui->pushAnswer(Button::Cancel);
    EXPECT_FALSE(f->close());
    ui->pushAnswer(Button::No);
    EXPECT_TRUE(f->close());
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM mail_messages"), 1), QVariantList{0});
}

TEST_F(MsgEditForm, SessionEndStoresTheDraftAndAFailedSaveVetoesIt)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {QStringLiteral("niedokończone")}, 0, QString());
    EXPECT_FALSE(f->findChild<QAction *>(QStringLiteral("FontBold"))->isEnabled());
    f->AddRecipient(1, QString(), QStringLiteral("niepełny@")); // not checked now
    // At the end of a session the text matters more than a correct address, so the draft is stored
    // in folder 4 although SaveMessage with its address check would refuse such a recipient.
    EXPECT_TRUE(f->QueryEndSession());
    EXPECT_EQ(Row(QStringLiteral("SELECT folder_id, body FROM mail_messages"), 2),
              (QVariantList{4, QStringLiteral("niedokończone")}));
    f->EncryptPGP->setChecked(true); // without the plug-in: cannot be stored
    // When the draft cannot be stored the answer is false, which holds up the end of the session.
    // The row from the first call must stay as it was: still one message, and its encrypt_pgp
    // still 0.
    EXPECT_FALSE(f->QueryEndSession());
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*), MAX(encrypt_pgp) FROM mail_messages"), 2),
              (QVariantList{1, 0}));
}

TEST_F(MsgEditForm, ReplyReferencesAndTheOriginalMarkedAnswered)
{
    // The message being replied to. Its number, 50, is what ties the reply to it and what the
    // later queries use to tell the two rows apart.
    dm->DocDB.Execute(QStringLiteral("INSERT INTO mail_messages (mail_msg_id, state, folder_id, subject) "
                                     "VALUES (50, 'R', 3, 'Pytanie')"));
    TMsgEditForm *f = Open(mmtReply, 50);
    f->SetReplyReferences(QStringLiteral("<a@x>"), QString(), QStringLiteral("<m@x>"));
    // The references of the original are extended with its own message id. The new id follows a
    // line break and a blank, the way a long mail header is continued on the next line.
    EXPECT_EQ(f->References(), QStringLiteral("<a@x>\r\n <m@x>"));
    EXPECT_EQ(f->InReplyTo(), QStringLiteral("<m@x>"));
    TIdEMailAddressList to;
    to.SetAddressText(QStringLiteral("Anna Nowak <anna@example.com>"));
    // If this entry were taken over, the save below would fail, because a recipient with a name
    // and no address does not pass the address check.
    to.Add()->SetName(QStringLiteral("Bez adresu")); // skipped
    f->AddToAddresses(to);
    f->SetSubjectText(QStringLiteral("Re: Pytanie"));
    f->LoadContent(QString(), {QStringLiteral("> cytat")}, 0, QString());
    Show(f);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Re: Pytanie"));
    // Filling in the references, addresses, subject and body from code does not count as a change
    // by the user, so closing an untouched reply asks nothing.
    EXPECT_FALSE(f->Modified());
    ASSERT_TRUE(f->SaveMessage(4, false)) << ui->messages().join(u'|').toStdString();
    // Storing the reply is enough to mark the original as answered and read; the reply need not
    // have been sent.
    EXPECT_EQ(Row(QStringLiteral("SELECT answered, read FROM mail_messages WHERE mail_msg_id = 50"), 2),
              (QVariantList{1, 1}));
    const QVariantList reply =
        Row(QStringLiteral("SELECT \"references\", headers FROM mail_messages WHERE mail_msg_id <> 50"), 2);
    ASSERT_EQ(reply.size(), 2);
    EXPECT_EQ(reply[0].toString(), QStringLiteral("<a@x>\r\n <m@x>"));
    // The header is stored as a name=value line. The pattern allows white space after it, so a
    // closing line break does not matter.
    EXPECT_THAT(reply[1].toString().toStdString(), testing::MatchesRegex("In-Reply-To=<m@x>\\s*"));
}

TEST_F(MsgEditForm, CompletionAndTypedAddresses)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {}, 0, QString());
    Show(f);
    QCompleter *c = f->RecipientCompleter();
    c->setCompletionPrefix(QStringLiteral("now"));
    QStringList seen;
    // setCurrentRow returns false past the last match, which ends the loop. Anna is found once, by
    // her search name, although "now" also occurs in her display name.
    for (int i = 0; c->setCurrentRow(i); ++i)
        seen << c->currentCompletion();
    EXPECT_EQ(seen, QStringList{QStringLiteral("Nowak Anna")});
    c->setCompletionPrefix(QStringLiteral("zen"));
    EXPECT_EQ(c->completionCount(), 0); // no e-mail, no completion

    // A display name gives the default e-mail; an e-mail its own address.
    f->RecipientTextEdited(0, QStringLiteral("anna nowak"));
    // The edited cell is worked out later, from the event loop, hence the wait. Two rows mean one
    // recipient and the empty line below it.
    EXPECT_TRUE(waitUntil([&] { return Find<QTableWidget>(f, "RecipientsGrid")->rowCount() == 2; }));
    EXPECT_EQ(f->Recipients()[0].Address, QStringLiteral("anna@example.com"));
    EXPECT_EQ(f->Recipients()[0].Name, QStringLiteral("Anna Nowak"));
    f->RecipientTextEdited(1, QStringLiteral("anna@stary.pl"));
    EXPECT_TRUE(waitUntil([&] { return Find<QTableWidget>(f, "RecipientsGrid")->rowCount() == 3; }));
    EXPECT_EQ(f->Recipients()[1].Name, QStringLiteral("Anna Nowak"));

    // Two addresses in one cell: the second gets the panel's kind.
    Find<QComboBox>(f, "RecipientKindList")->setCurrentIndex(1);
    // The third row has kind 1 and keeps it for the first address. The second address takes the
    // kind set in the panel, where index 1 stands for kind 2. The grid grows from 3 rows to 5: two
    // more recipients, with the empty line moved down.
    f->RecipientTextEdited(2, QStringLiteral("Obcy Człowiek <obcy@example.org>; drugi@example.org"));
    EXPECT_TRUE(waitUntil([&] { return Find<QTableWidget>(f, "RecipientsGrid")->rowCount() == 5; }));
    EXPECT_EQ(Addresses(f),
              (QStringList{QStringLiteral("1:anna@example.com"), QStringLiteral("1:anna@stary.pl"),
                           QStringLiteral("1:obcy@example.org"), QStringLiteral("2:drugi@example.org"),
                           QStringLiteral("1:")}));
    EXPECT_EQ(Find<QTableWidget>(f, "RecipientsGrid")->item(2, 1)->text(),
              QStringLiteral("Obcy Człowiek <obcy@example.org>"));
    // The set holds address_id values, so Anna is marked through her number 1 and not through the
    // text of either address.
    EXPECT_TRUE(f->ChosenAddresses().contains(1));
}

TEST_F(MsgEditForm, TheAddressBookIsReadBesideTheWindowAndWaitedForWhenNeeded)
{
    // A recipient added at once is marked in the panel as if the book were there.
    TMsgEditForm *f = Open();
    f->AddRecipient(1, QString(), QStringLiteral("anna@example.com"));
    // No events are served between opening the form and this check, so a book still being read has
    // to be waited for inside these calls.
    EXPECT_TRUE(f->ChosenAddresses().contains(1));
    f->SetModified(false);
    delete f;

    // Nothing asks for it: the panel fills by itself.
    f = Open();
    f->LoadContent(QString(), {}, 0, QString());
    Show(f);
    auto *grid = Find<QTableView>(f, "AddressGrid");
    EXPECT_TRUE(waitUntil([&] { return grid->model()->rowCount() > 0; }));
    EXPECT_GE(AddressRow(f, QStringLiteral("Zespół")), 0);

    // An address book that cannot be read leaves the panel empty.
    QTemporaryDir nowhere;
    bool done = false;
    // The folder holds no database, so reading must end in an empty book and not in an exception
    // from get(). The callback is expected to have run by the time get() returns, which is why
    // done is checked without a further wait.
    std::future<TComposerAddressBook> book =
        ReadComposerAddressBookAsync(nowhere.path(), {QStringLiteral("złe")}, [&done] { done = true; });
    const TComposerAddressBook empty = book.get();
    EXPECT_TRUE(done);
    EXPECT_TRUE(empty.Rows.empty());
    EXPECT_TRUE(empty.CompletionKeys.isEmpty());
}

TEST_F(MsgEditForm, GroupsAddTheirMembersAndAChosenGroupRemovesThem)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {}, 0, QString());
    Show(f);
    auto *grid = Find<QTableView>(f, "AddressGrid");
    const int group = AddressRow(f, QStringLiteral("Zespół"));
    ASSERT_GE(group, 0);
    // The grid shows the group with its number of members, while the search name used to look it
    // up is the bare "Zespół".
    EXPECT_EQ(grid->model()->index(group, 1).data().toString(), QStringLiteral("Zespół (2)"));
    EXPECT_EQ(AddressRow(f, QStringLiteral("Zenon Bez")), -1); // no e-mail
    // AddFromAddressBook works on the grid's current row, so that row has to be set first. Its
    // argument is the kind given to the new recipients.
    grid->setCurrentIndex(grid->model()->index(group, 1));
    f->AddFromAddressBook(3);
    EXPECT_EQ(Addresses(f), (QStringList{QStringLiteral("3:piotr@example.com"),
                                         QStringLiteral("3:ewa@example.com"), QStringLiteral("1:")}));
    EXPECT_TRUE(f->IsAddressBookRowChosen(group));
    EXPECT_TRUE(grid->model()->index(group, 1).data(Qt::FontRole).value<QFont>().bold());
    // Members already present are recognised by address whatever their kind: both are there with
    // kind 3, so asking for kind 1 neither adds them again nor changes them.
    f->AddFromAddressBook(1); // all members present: nothing more
    EXPECT_EQ(f->RecipientCount(), 2);
    const QPoint at = grid->visualRect(grid->model()->index(group, 1)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    // On a group whose members are all present a double click takes them out again. The plain
    // click before it only makes the row current, as it would with a real mouse.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(f->RecipientCount(), 0);
    EXPECT_EQ(Addresses(f), QStringList{QStringLiteral("1:")});
    EXPECT_FALSE(f->IsAddressBookRowChosen(group));
}

TEST_F(MsgEditForm, AddressBookChangesShowOnTheNextActivation)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {}, 0, QString());
    Show(f);
    f->activateWindow();
    // The window must really be active before the change. Otherwise the later activation might be
    // its first one, and the test would not show that returning to the window rereads the book.
    ASSERT_TRUE(waitUntil([&] { return f->isActiveWindow(); }));
    dm->DocDB.Execute(QStringLiteral("INSERT INTO address_book (address_id, search_name, display_name, "
                                     "default_e_mail_id) VALUES (9, 'Adamska Ola', 'Ola Adamska', 9)"));
    dm->DocDB.Execute(QStringLiteral("INSERT INTO contacts (contact_id, address_id, contact_type_id, number) "
                                     "VALUES (9, 9, 3, 'ola@example.com')"));
    // Writing to the database does not reach the open window by itself; the old contents stay
    // until the window is activated again.
    EXPECT_EQ(AddressRow(f, QStringLiteral("Adamska Ola")), -1);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
    f->activateWindow();
    // The new entry is expected at row 0, so it must be put in its place by name and not appended
    // at the end.
    EXPECT_TRUE(waitUntil([&] { return AddressRow(f, QStringLiteral("Adamska Ola")) == 0; }));
}

TEST_F(MsgEditForm, JoinSenderAndRecipientsFromAFile)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QStringLiteral("JAN@dom.pl"), {}, 0, QString());
    Show(f);
    EXPECT_EQ(Find<QComboBox>(f, "From")->currentText(), QStringLiteral("\"Jan\" <jan@dom.pl>"));
    auto *join = Find<QCheckBox>(f, "cbJoinSender");
    EXPECT_EQ(join->text(), QStringLiteral("Dołącz mnie jako odbiorcę"));
    zv::test::clickIndicator(join);
    EXPECT_EQ(Addresses(f), (QStringList{QStringLiteral("1:jan@dom.pl"), QStringLiteral("1:")}));
    zv::test::clickIndicator(join);
    EXPECT_EQ(Addresses(f), QStringList{QStringLiteral("1:")});
    // The box also follows the list: adding the sender's own address by another route, and even
    // with kind 2, ticks it.
    f->AddRecipient(2, QString(), QStringLiteral("jan@dom.pl"));
    EXPECT_TRUE(join->isChecked());
    f->ClearRecipients();

    const QString file = dir.filePath(QStringLiteral("adresy.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file mixes line endings, has blanks around an address, an empty line and a line that is
    // no address. The two addresses must survive, with the repeated one kept, which gives a, b, a.
    out.write("  a@example.com \n\nnie adres\nb@example.com\r\na@example.com\n");
    out.close();
    // Index 2 in the panel stands for kind 3, and that kind is given to the whole file.
    Find<QComboBox>(f, "RecipientKindList")->setCurrentIndex(2);
    f->AddRecipientsFromFile(file);
    EXPECT_EQ(Addresses(f), (QStringList{QStringLiteral("3:a@example.com"), QStringLiteral("3:b@example.com"),
                                         QStringLiteral("3:a@example.com"), QStringLiteral("1:")}));
    f->SortRecipients();
    f->ChangeAllKinds(2);
    EXPECT_EQ(Addresses(f).first(), QStringLiteral("2:a@example.com"));
    f->DeleteRecipient(0);
    f->DeleteRecipient(0);
    f->DeleteRecipient(0);
    // Three recipients are gone by now and row 0 is the empty line. Deleting that line as well
    // must still leave one empty line to type in.
    f->DeleteRecipient(0);
    EXPECT_EQ(Addresses(f), QStringList{QStringLiteral("1:")});
}

TEST_F(MsgEditForm, SignaturesInPlainTextAndTheWrapWhileTyping)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {}, 0, QString());
    Show(f);
    // Three entries are the least that make sense here: the one signature, the command to edit
    // signatures at the end and something between them. The check also keeps the index 0 below
    // valid.
    ASSERT_GE(f->Decorations().SignatureMenu->actions().size(), 3);
    EXPECT_EQ(f->Decorations().SignatureMenu->actions()[0]->text(), QStringLiteral("Służbowy"));
    EXPECT_EQ(f->Decorations().SignatureMenu->actions().last()->text(), QStringLiteral("Edytuj podpisy..."));
    auto *body = Find<QPlainTextEdit>(f, "PlainTextBody");
    f->Decorations().SignatureMenu->actions()[0]->trigger();
    EXPECT_EQ(body->toPlainText().trimmed(), QStringLiteral("Jan Kowalski\ntel. 123"));
    // InsertSignature takes its text from this hook, not from the signatures table, so the hook
    // adds a line that cannot be confused with the stored signature.
    ComposerHooks().LoadDefaultSignature = [](TDocDM &, QStringList &lines) {
        lines << QStringLiteral("-- J.");
    };
    f->Decorations().InsertSignature->trigger();
    EXPECT_TRUE(body->toPlainText().endsWith(QLatin1String("-- J.")));

    // The body into a file and back.
    const QString file = dir.filePath(QStringLiteral("treść.txt"));
    ASSERT_TRUE(f->SaveBodyFile(file));
    const QString saved = body->toPlainText();
    body->clear();
    f->LoadBodyFile(file);
    EXPECT_EQ(body->toPlainText(), saved);

    body->clear();
    body->setFocus();
    QTest::keyClicks(body, QString(39, u'a') + u' ' + QString(35, u'b'));
    EXPECT_EQ(body->toPlainText(), QString(39, u'a') + u' ' + u'\n' + QString(35, u'b'));
    EXPECT_EQ(Find<QLabel>(f, "StatusPanel1")->text(), QStringLiteral("2:36"));
}

TEST_F(MsgEditForm, SpellCheckReplacesAndTellsWhenFinished)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {QStringLiteral("Mój kót i pies")}, 0, QString());
    if (!TComposerSpeller().IsOpen())
        GTEST_SKIP() << "hunspell-pl is not installed";
    QStringList asked;
    // Takes the place of the spelling dialog. A returned word replaces the one asked about, and an
    // empty optional cancels the whole check.
    f->SpellAnswer = [&](const QString &word, const QStringList &suggestions) -> std::optional<QString> {
        asked << word;
        EXPECT_TRUE(suggestions.contains(QStringLiteral("kot")));
        return QStringLiteral("kot");
    };
    EXPECT_TRUE(f->RunSpellCheck());
    EXPECT_EQ(asked, QStringList{QStringLiteral("kót")});
    EXPECT_EQ(Find<QPlainTextEdit>(f, "PlainTextBody")->toPlainText(), QStringLiteral("Mój kot i pies"));
    EXPECT_EQ(ui->messages().value(0), QStringLiteral("Sprawdzanie pisowni zostało zakończone."));
    // Before sending: a cancelled check stops the message.
    f->AddRecipient(1, QString(), QStringLiteral("a@example.com"));
    f->SetSubjectText(QStringLiteral("t"));
    f->AutoSpellCheck->setChecked(true);
    // Loads a misspelled body again, since the first check has corrected the earlier one.
    f->LoadContent(QString(), {QStringLiteral("kót")}, 0, QString());
    f->SpellAnswer = [](const QString &, const QStringList &) { return std::optional<QString>(); };
    EXPECT_FALSE(f->CheckBeforeSend());
    // Still just the message from the first check: a cancelled check must not announce that it has
    // finished.
    EXPECT_EQ(ui->messages().size(), 1);
}

TEST_F(MsgEditForm, HtmlSwitchAskedAndHtmlSavedWithItsPicture)
{
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {QStringLiteral("Zwykły tekst")}, 0, QString());
    Show(f);
    f->AddRecipient(1, QString(), QStringLiteral("a@example.com"));
    // Adding the recipient marked the message as changed. Clearing that here lets the check below
    // show that switching to HTML does not count as a change.
    f->SetModified(false);
    f->SwitchContentHtml(true);
    EXPECT_TRUE(f->IsHtml());
    TZvHTMLEdit *html = f->HtmlEditor();
    ASSERT_TRUE(html->WaitForLoad());
    EXPECT_TRUE(waitUntil([&] { return html->GetHtml().contains(QStringLiteral("Zwykły")); }));
    EXPECT_FALSE(f->Modified());

    auto *bold = f->findChild<QAction *>(QStringLiteral("FontBold"));
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->isEnabled());
    // The selection and the bold command act on the focused document, so the body gets the focus
    // first. The wait for CanCopy makes sure the selection has arrived in the engine before the
    // command is given.
    html->RunScript(QStringLiteral("document.body.focus()"));
    html->SelectAll();
    EXPECT_TRUE(waitUntil([&] { return html->CanCopy(); }));
    bold->trigger();
    EXPECT_TRUE(waitUntil([&] { return html->GetHtml().contains(QStringLiteral("<b>")); }));
    EXPECT_TRUE(f->Modified());

    // Ctrl+V with a picture on the clipboard inserts it.
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(red);
    // Quoting from the clipboard needs text, so the action is off while the clipboard holds a
    // picture and comes back once text replaces it.
    EXPECT_FALSE(f->PasteIndent->isEnabled());
    // The web view receives its keys in an inner widget, which it names as its focus proxy. Keys
    // sent to the outer widget would not reach the page.
    QWidget *target = html->focusProxy() ? html->focusProxy() : html;
    target->setFocus();
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(
        waitUntil([&] { return html->GetHtml().contains(QStringLiteral("<img"), Qt::CaseInsensitive); }));
    QGuiApplication::clipboard()->setText(QStringLiteral("cytat"));
    EXPECT_TRUE(f->PasteIndent->isEnabled());

    // Leaving HTML asks, the question beside its picture and the box below
    // it; No keeps HTML.
    QString asked, box;
    // Set up before the switch, because the dialog runs inside SwitchContentHtml and the test gets
    // control back only after it is closed. Rejecting it means No.
    zv::test::whenModal<QDialog>([&](QDialog &d) {
        asked = d.findChild<QLabel *>(QStringLiteral("InfoLabel"))->text();
        box = d.findChild<QCheckBox *>(QStringLiteral("cbShowNextTime"))->text();
        d.reject();
    });
    f->SwitchContentHtml(false);
    EXPECT_TRUE(f->IsHtml());
    EXPECT_EQ(asked.toStdString(), "Podczas zamiany formatu wiadomości z HTML na zwykły tekst, utracone "
                                   "zostaną wszystkie elementy formatujące wiadomości. Czy chcesz zmienić "
                                   "format wiadomości?");
    EXPECT_EQ(box.toStdString(), "&Nie pytaj się następnym razem");

    // The picture is given as a local file address, which would mean nothing to a recipient.
    // Saving has to store the file as a part of the message and point the body to that part.
    html->SetHtml(QStringLiteral("<html><body><p>Obraz <b>tu</b></p><img src=\"%1\"></body></html>")
                      .arg(QUrl::fromLocalFile(picture).toString()));
    ASSERT_TRUE(html->WaitForLoad());
    ASSERT_TRUE(f->SaveMessage(4, false));
    EXPECT_EQ(Row(QStringLiteral("SELECT content_type, body_format FROM mail_messages"), 2),
              (QVariantList{QStringLiteral("multipart/related"), QStringLiteral("B")}));
    const QVariantList part =
        Row(QStringLiteral("SELECT kind, content_type, content_id FROM message_parts"), 3);
    ASSERT_EQ(part.size(), 3);
    EXPECT_EQ(part[0].toString(), QStringLiteral("R"));
    EXPECT_EQ(part[1].toString(), QStringLiteral("image/png"));
    // The content id ends in the domain of the sender's address, and the body must refer to the
    // same id after "cid:"; otherwise the picture would not be shown in its place.
    EXPECT_TRUE(part[2].toString().endsWith(QLatin1String("@example.pl")));
    EXPECT_TRUE(Row(QStringLiteral("SELECT body FROM mail_messages"), 1)[0].toString().contains(
        QStringLiteral("cid:") + part[2].toString()));
    // The editor's own attribute stays in the editor.
    EXPECT_FALSE(Row(QStringLiteral("SELECT body FROM mail_messages"), 1)[0].toString().contains(
        QStringLiteral("contenteditable"), Qt::CaseInsensitive));

    // A picture that is gone is reported, nothing is stored over the draft.
    QFile::remove(picture);
    html->SetHtml(QStringLiteral("<html><body><img src=\"%1\"></body></html>")
                      .arg(QUrl::fromLocalFile(picture).toString()));
    ASSERT_TRUE(html->WaitForLoad());
    // The picture is read again at each save, so a file deleted in the meantime makes the save
    // fail, and the message names it. The part stored by the earlier save is still there
    // afterwards.
    EXPECT_FALSE(f->SaveMessage(4, false));
    EXPECT_THAT(ui->messages().value(0).toStdString(), testing::HasSubstr("logo.png"));
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM message_parts"), 1), QVariantList{1});
}

TEST_F(MsgEditForm, NewHtmlBodyTakesTypingAfterTabFromTheSubjectAndAfterAClick)
{
    TMsgBody newBody;
    newBody.BuildHtml();
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), newBody.ResultLines, 1, QString());
    Show(f);
    QApplication::setActiveWindow(f);
    TZvHTMLEdit *html = f->HtmlEditor();
    ASSERT_TRUE(html->WaitForLoad());
    // The inner widget that takes the keys may appear later than the page, so it is waited for
    // before its pointer is kept.
    ASSERT_TRUE(waitUntil([&] { return html->focusProxy() != nullptr; }));
    QWidget *surface = html->focusProxy();
    // The engine takes the focus on its own time; keys sent before go nowhere.
    const auto documentFocused = [&] {
        return waitUntil([&] { return html->RunScript(QStringLiteral("document.hasFocus()")).toBool(); });
    };
    const auto bodyHas = [&](const QString &text) {
        return waitUntil([&] {
            // The engine may write a typed blank as a non-breaking one, so both forms are made
            // equal before the text is searched.
            return html->GetHtml().replace(QStringLiteral("&nbsp;"), QStringLiteral(" ")).contains(text);
        });
    };
    auto *subject = Find<QLineEdit>(f, "Subject");

    subject->setFocus();
    ASSERT_TRUE(waitUntil([&] { return subject->hasFocus(); }));
    QTest::keyClick(subject, Qt::Key_Tab);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == surface; }));
    ASSERT_TRUE(documentFocused());
    typeText(QApplication::focusWidget(), QStringLiteral("Zażółć gęślą jaźń"));
    EXPECT_TRUE(bodyHas(QStringLiteral("Zażółć gęślą jaźń"))) << html->GetHtml().toStdString();
    // The editor reports the change when the engine says its state changed, after the text is in.
    EXPECT_TRUE(waitUntil([&] { return f->Modified(); }));

    // A click below the text takes the focus from the subject; typing goes on at the caret.
    subject->setFocus();
    // Waiting until the document has lost the focus matters: otherwise the later check could pass
    // on the focus left from the first half, and keys might be sent too early.
    ASSERT_TRUE(waitUntil([&] { return !html->RunScript(QStringLiteral("document.hasFocus()")).toBool(); }));
    // The point is ten pixels above the lower edge, well below a single line of text. An empty
    // area of the body must take the focus just as the text does.
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(surface->width() / 2, surface->height() - 10));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == surface; }));
    ASSERT_TRUE(documentFocused());
    typeText(QApplication::focusWidget(), QStringLiteral("Źdźbło"));
    EXPECT_TRUE(bodyHas(QStringLiteral("Źdźbło"))) << html->GetHtml().toStdString();
    const QString text = html->GetHtml();
    EXPECT_LT(text.indexOf(QStringLiteral("jaźń")), text.indexOf(QStringLiteral("Źdźbło")));
    // An empty subject shows that none of the typed letters went to the field that had the focus
    // before.
    EXPECT_EQ(subject->text(), QString());

    // Tab inside the body indents and keeps the focus there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const auto shownText = [&] {
        // innerText gives the text as displayed. The indent is four blanks, which may be
        // non-breaking, so these are turned into plain ones before comparing.
        return html->RunScript(QStringLiteral("document.body.innerText"))
            .toString()
            .replace(QChar(0xA0), u' ');
    };
    EXPECT_TRUE(waitUntil([&] { return shownText().contains(QStringLiteral("Źdźbło    ")); }))
        << shownText().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), surface);
}

TEST_F(MsgEditForm, PgpActionsFollowThePluginAndAFailureStopsTheMessage)
{
    // This form is opened before the plug-in is loaded and must hide the action. A second form is
    // opened after loading to see it shown.
    EXPECT_FALSE(Open()->EncryptPGP->isVisible());
    // This plug-in refuses its work, which makes the failure certain. TearDown unloads it, so that
    // later tests find none.
    LoadPGPModule(zv::test::binaryDir() + QStringLiteral("/tests/pgp/pgp_refuse.so"));
    TMsgEditForm *f = Open();
    EXPECT_TRUE(f->EncryptPGP->isVisible());
    EXPECT_TRUE(f->SignPGP->isVisible());
    f->LoadContent(QString(), {QStringLiteral("tajne")}, 0, QString());
    f->AddRecipient(1, QString(), QStringLiteral("a@example.com"));
    f->SetSubjectText(QStringLiteral("t"));
    f->EncryptPGP->setChecked(true);
    bool started = false;
    ComposerHooks().StartMailTransfer = [&](int, bool, bool, bool, int) { started = true; };
    f->SendNow->trigger();
    EXPECT_FALSE(started);
    EXPECT_EQ(ui->messages().value(0),
              QStringLiteral("Nie można zaszyfrować lub podpisać wiadomości (PGP)."));
    // Neither a transfer nor a stored row: a message that could not be encrypted must not be left
    // behind unencrypted, not even in the outbox.
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM mail_messages"), 1), QVariantList{0});
}

} // namespace

// ---------------------------------------------------------------------------
// Attachments, the own card and the mail merge

TEST_F(MsgEditForm, DroppedAndInsertedFilesKeepTheirNamesApart)
{
    const QString plan = dir.filePath(QStringLiteral("plan.doc"));
    QFile f0(plan);
    ASSERT_TRUE(f0.open(QIODevice::WriteOnly));
    f0.write("plan");
    f0.close();
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {}, 0, QString());
    Show(f);
    QListWidget *list = f->Attachments().List();
    EXPECT_FALSE(list->isVisible());
    // The file that does not exist and the folder are passed over without stopping the rest, so
    // this call adds one attachment.
    f->Attachments().AddDroppedFiles({plan, dir.filePath(QStringLiteral("brak.doc")), dir.path()});
    f->Attachments().AddDroppedFiles({plan, plan});
    f->Attachments().InsertFiles({plan});
    QStringList names;
    for (const TOutgoingPart &p : f->Attachments().Rows())
        names << p.FileName;
    // A dropped file whose name is taken gets zeros after the base name until the name is free:
    // plan.doc, plan0.doc, plan00.doc. A file added through InsertFiles keeps its own name even
    // when it is already in the list.
    EXPECT_EQ(names, (QStringList{"plan.doc", "plan0.doc", "plan00.doc", "plan.doc"}));
    ASSERT_EQ(list->count(), 4);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(f->Modified());
    EXPECT_TRUE(QFile::exists(f->Message().WorkFolder() + QStringLiteral("plan00.doc")));
    EXPECT_TRUE(f->Attachments().SaveAllAttachments->isEnabled());
    // Saving a single attachment needs a selected one, while saving all needs just a list that is
    // not empty.
    EXPECT_FALSE(f->Attachments().SaveAttachment->isEnabled());

    // Deleting the selection removes rows, items and files; an empty list hides.
    list->item(1)->setSelected(true);
    list->item(2)->setSelected(true);
    f->Attachments().DelAttachment->trigger();
    EXPECT_EQ(list->count(), 2);
    // The copy in the message's work folder goes with the row; the user's original file lies
    // elsewhere.
    EXPECT_FALSE(QFile::exists(f->Message().WorkFolder() + QStringLiteral("plan0.doc")));
    list->selectAll();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(f->Attachments().Rows().empty());
    EXPECT_FALSE(list->isVisible());
}

TEST_F(MsgEditForm, OwnCardOnlyForAPersonWithAnEMail)
{
    const struct Case
    {
        const char *label;
        QString vcardName;
        QString attached;
    } cases[] = {
        {"WithEMail", "nowak anna", "Anna Nowak.vcf"},
        {"WithoutEMail", "Zenon Bez", ""},
        {"Unknown", "Nikt", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The person is found by the search name without regard to case, and the card's file is
        // named after the display name. Without a match or without an e-mail no card is attached,
        // which the table writes as an empty name.
        dm->Settings->VCardName = c.vcardName;
        TMsgEditForm *f = Open();
        f->LoadContent(QString(), {}, 0, QString());
        f->Attachments().InsertVCard();
        EXPECT_EQ(f->Attachments().Rows().empty() ? QString() : f->Attachments().Rows().front().FileName,
                  c.attached);
        if (c.attached.isEmpty())
            continue;
        QFile card(f->Message().WorkFolder() + c.attached);
        ASSERT_TRUE(card.open(QIODevice::ReadOnly));
        const QByteArray text = card.readAll();
        EXPECT_THAT(text.toStdString(), testing::HasSubstr("BEGIN:VCARD"));
        EXPECT_THAT(text.toStdString(), testing::HasSubstr("anna@example.com"));
        EXPECT_THAT(text.toStdString(), testing::HasSubstr("+48 600 000 000"));
    }
}

TEST_F(MsgEditForm, MailMergeStoresOneCopyPerRecipientAndClosesTheWindow)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {QStringLiteral("Zapraszam")}, 0, QString());
    Show(f);
    f->SetSubjectText(QStringLiteral("Zaproszenie"));
    f->AddRecipient(1, QString(), QStringLiteral("anna@example.com"));
    f->AddRecipient(2, QStringLiteral("Piotr"), QStringLiteral("piotr@example.com"));
    f->AddRecipient(3, QString(), QStringLiteral("ewa@example.com"));
    f->AddRecipient(1, QStringLiteral("Bez adresu"), QString());
    // A name without an address stops at the address check.
    EXPECT_FALSE(f->Mailing());
    EXPECT_EQ(ui->messages().value(0), QStringLiteral("Niepoprawny adres e-mail."));
    f->DeleteRecipient(3);
    ASSERT_TRUE(f->SaveMessage(4, false)); // a draft, replaced by the copies
    QPointer<TMsgEditForm> alive(f);
    ASSERT_TRUE(f->Mailing());
    // The inner query fixes the order, so the copies are joined by row number. IFNULL is needed
    // because joining text with NULL gives NULL, and group_concat would then leave that copy out
    // without a trace.
    const QString sql = QStringLiteral(
        "SELECT group_concat(folder_id || '|' || IFNULL(recipients, '') || '|' || IFNULL(cc_list, '') || '|' "
        "|| "
        "IFNULL(bcc_list, ''), ';'), COUNT(DISTINCT message_id) FROM (SELECT * FROM mail_messages ORDER BY "
        "mail_msg_id)");
    const QVariantList copies = Row(sql, 2);
    ASSERT_EQ(copies.size(), 2);
    // Each copy carries one recipient in the column of its kind, and the other two columns are
    // empty, so nobody sees who else was written to.
    EXPECT_EQ(copies[0].toString(),
              QStringLiteral("5|anna@example.com||;5||Piotr <piotr@example.com>|;5|||ewa@example.com"));
    // Three different message ids for three rows: the copies are separate messages, and the draft
    // saved before is no longer among them.
    EXPECT_EQ(copies[1].toInt(), 3);
    EXPECT_TRUE(waitUntil([&] { return alive.isNull(); }));
}

TEST_F(MsgEditForm, FailedMailMergeKeepsTheWindowAndTheDraft)
{
    const QString file = dir.filePath(QStringLiteral("plan.txt"));
    QFile plan(file);
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    plan.write("plan");
    plan.close();
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {QStringLiteral("Zapraszam")}, 0, QString());
    Show(f);
    f->SetSubjectText(QStringLiteral("Zaproszenie"));
    f->Attachments().InsertFiles({file});
    for (const char *a : {"a@example.com", "b@example.com", "c@example.com"})
        f->AddRecipient(1, QString(), QLatin1String(a));
    ASSERT_TRUE(f->SaveMessage(4, false));
    const int draft = f->Message().RecordId;
    // The draft's part is 1; a folder holds the second copy's part file name (3).
    const QString blocker = dm->AttachmentsFolder() + QStringLiteral("3.dat");
    // A folder standing at the path where the part's file should be written makes that write fail.
    // The draft has part 1 and the first copy part 2, so the failure comes at the second copy,
    // when one copy has already been made.
    ASSERT_TRUE(QDir().mkpath(blocker));
    // The save above cleared the mark. It is set again so that the check below can show that the
    // failed merge did not clear it.
    f->SetModified(true);
    EXPECT_FALSE(f->Mailing());
    EXPECT_EQ(ui->messages().size(), 1);
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->Modified());
    // The first copy, already made, has been undone, and the draft is still there with its old
    // number in folder 4.
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*), MAX(mail_msg_id), MAX(folder_id) FROM mail_messages"), 3),
              (QVariantList{1, draft, 4}));
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*) FROM message_parts WHERE mail_msg_id = %1").arg(draft), 1),
              QVariantList{1});
    // The form must still point to the draft; otherwise a later save would store a new message
    // beside it.
    EXPECT_EQ(f->Message().MsgType, mmtEdit);
    EXPECT_EQ(f->Message().RecordId, draft);
    // Once the way is clear the same window stores the copies.
    QDir().rmdir(blocker);
    EXPECT_TRUE(f->Mailing());
    // Three rows, with 5 as the lowest folder, mean that all are in the outbox and that the draft
    // in folder 4 was replaced.
    EXPECT_EQ(Row(QStringLiteral("SELECT COUNT(*), MIN(folder_id) FROM mail_messages"), 2),
              (QVariantList{3, 5}));
}

// ---------------------------------------------------------------------------
// Backgrounds, stationery, emoticons, special characters

TEST_F(MsgEditForm, BackgroundsRewriteTheBodyTags)
{
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {QStringLiteral("<html><body><p>Treść</p></body></html>")}, 1, QString());
    Show(f);
    EXPECT_TRUE(f->Decorations().InsertCharacter->isEnabled());
    EXPECT_TRUE(f->Decorations().StationeryAction->isEnabled());
    TZvHTMLEdit *html = f->HtmlEditor();
    ASSERT_TRUE(html->WaitForLoad());
    // The body is read after waiting for the page to load, because a read in the middle of a load
    // could return the old or an incomplete page.
    const auto body = [&] {
        EXPECT_TRUE(html->WaitForLoad());
        return html->GetHtml();
    };
    f->Decorations().SetBackgroundColor(QColor(255, 0, 0));
    EXPECT_THAT(body().toStdString(), testing::HasSubstr("bgcolor=\"#FF0000\""));
    const QString wav = dir.filePath(QStringLiteral("a.wav"));
    f->Decorations().SetBackgroundSound(wav);
    // A second sound replaces the first, so the body must hold one bgsound tag, naming b.wav.
    f->Decorations().SetBackgroundSound(dir.filePath(QStringLiteral("b.wav")));
    const QString withSound = body();
    EXPECT_EQ(withSound.count(QStringLiteral("<bgsound"), Qt::CaseInsensitive), 1);
    EXPECT_THAT(withSound.toStdString(), testing::HasSubstr("b.wav"));
    // A picture file that does not exist leaves an empty background attribute and no broken
    // address.
    f->Decorations().SetBodyBackground(dir.filePath(QStringLiteral("nie-ma.png")));
    EXPECT_THAT(body().toStdString(), testing::HasSubstr("background=\"\""));
    // The setters called from code leave the modified mark alone. The stationery menu below sets
    // it, since there the choice is the user's.
    EXPECT_FALSE(f->Modified());

    // The stationery menu: "Brak", a separator, the program's pictures.
    const QList<QAction *> items = f->Decorations().pmStationery->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Brak"));
    EXPECT_TRUE(items[1]->isSeparator());
    items[2]->trigger();
    EXPECT_THAT(body().toStdString(), testing::HasSubstr(("Stationery/" + items[2]->text()).toStdString()));
    EXPECT_TRUE(f->Modified());
    items[0]->trigger();
    EXPECT_THAT(body().toStdString(), testing::HasSubstr("background=\"\""));

    html->RunScript(QStringLiteral("document.body.focus()"));
    f->Decorations().InsertCharacterText(QStringLiteral("∞"));
    EXPECT_TRUE(waitUntil([&] { return html->GetHtml().contains(QStringLiteral("∞")); }));
    ui->pushAnswer(Button::Yes);
    // Accepting the dialog confirms the change to plain text, where special characters and
    // backgrounds have no meaning and their actions are switched off.
    zv::test::whenModal<QDialog>([](QDialog &d) { d.accept(); });
    f->SwitchContentHtml(false);
    EXPECT_FALSE(f->Decorations().InsertCharacter->isEnabled());
    EXPECT_FALSE(f->Decorations().BackgroundColor->isEnabled());
}

TEST_F(MsgEditForm, EmoticonBarClicksAndReplacementOnSaving)
{
    dm->Settings->ReplaceEmoticons = true;
    TMsgEditForm *f = Open();
    f->LoadContent(QString(), {QStringLiteral("<html><body><p>Hej :-) i ;)</p></body></html>")}, 1,
                   QString());
    Show(f);
    f->AddRecipient(1, QString(), QStringLiteral("a@example.com"));
    TZvHTMLEdit *html = f->HtmlEditor();
    ASSERT_TRUE(html->WaitForLoad());
    ASSERT_TRUE(f->Decorations().EmoticonSetFolder().endsWith(QLatin1String("Emoticons/Statyczne1/")));
    f->Decorations().EmoticonsAction->trigger();
    EXPECT_TRUE(f->Decorations().EmoticonPanel()->isVisible());
    // Just the direct children are taken, because they are the cells, one for each emoticon of the
    // set.
    const QList<QWidget *> cells =
        f->Decorations().EmoticonPanel()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(cells.size(), f->Decorations().Emoticons().Count());
    ASSERT_GE(cells.size(), 4);
    // 22-pixel pictures: three to a row of 84 pixels.
    EXPECT_EQ(cells[2]->pos(), QPoint(44, 0));
    EXPECT_EQ(cells[3]->pos(), QPoint(0, 22));
    EXPECT_EQ(cells[0]->toolTip(), QStringLiteral(":-)"));

    f->SetModified(false);
    // The picture goes in at the caret, so the body needs one before the cell is clicked.
    html->RunScript(QStringLiteral("document.body.focus()"));
    QTest::mouseClick(cells[0], Qt::LeftButton);
    EXPECT_TRUE(f->Modified());
    EXPECT_TRUE(waitUntil([&] { return html->GetHtml().contains(QStringLiteral("smile.gif")); }));

    // Another set fills the bar at once.
    QList<QAction *> sets = f->Decorations().pmEmoticons->actions();
    ASSERT_EQ(sets.size(), 2);
    sets[1]->trigger();
    EXPECT_TRUE(f->Decorations().EmoticonSetFolder().endsWith(QLatin1String("Statyczne2/")));
    EXPECT_EQ(f->Decorations()
                  .EmoticonPanel()
                  ->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)
                  .first()
                  ->width(),
              16);
    // Back to the first set, so that the message is saved with the set it was begun with.
    sets[0]->trigger();

    ASSERT_TRUE(f->SaveMessage(4, false));
    const QString stored = Row(QStringLiteral("SELECT body FROM mail_messages"), 1).value(0).toString();
    // The two are the typed ":-)" and ";)", replaced on saving. The match is case-sensitive, so
    // the clicked picture, whose tag is spelled differently, is not counted here, though it is
    // counted among the parts below.
    EXPECT_EQ(stored.count(QStringLiteral("<IMG src=\"cid:")), 2);
    EXPECT_THAT(stored.toStdString(), testing::HasSubstr("alt=\";)\""));
    // The clicked picture and the two replaced texts: three inline parts.
    EXPECT_EQ(
        Row(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT content_id) FROM message_parts WHERE kind = 'R'"),
            2),
        (QVariantList{3, 3}));
}

// Every message but a reply opens with the cursor in the address panel's
// search box, its text selected, whatever recipients and subject it was given
// (a group's members, an address, a mailto link with a subject), and keeps it
// there once the HTML body has loaded; a reply opens in the body.
TEST_F(MsgEditForm, TheSearchBoxHasTheCursorForEveryMessageButAReply)
{
    dm->DocDB.Execute(QStringLiteral("INSERT INTO mail_messages (mail_msg_id, state, folder_id, subject) "
                                     "VALUES (50, 'R', 3, 'Pytanie')"));
    // One row for each way a message is begun. The format is 1 for HTML and 0 for plain text, and
    // the last field is the object name of the widget that should hold the cursor.
    struct Case
    {
        const char *label;
        TMailMsgType type;
        const char *to, *subject;
        int format;
        const char *focus;
    };
    for (const Case &c :
         {Case{"nothing", mmtNew, "", "", 1, "RecipientEdit"},
          Case{"group in HTML", mmtNew, "\"Piotr\" <piotr@example.com>, \"Ewa\" <ewa@example.com>", "", 1,
               "RecipientEdit"},
          Case{"group in plain text", mmtNew, "piotr@example.com, ewa@example.com", "", 0, "RecipientEdit"},
          Case{"recipient and subject", mmtNew, "piotr@example.com", "Zebranie", 1, "RecipientEdit"},
          Case{"forward", mmtForward, "", "Fwd: Pytanie", 1, "RecipientEdit"},
          Case{"reply in plain text", mmtReply, "anna@example.com", "Re: Pytanie", 0, "PlainTextBody"},
          Case{"reply in HTML", mmtReply, "anna@example.com", "Re: Pytanie", 1, "HTMLBody"}}) {
        SCOPED_TRACE(c.label);
        TMsgEditForm *f = Open(c.type, c.type == mmtReply ? 50 : 0);
        TIdEMailAddressList to;
        to.SetAddressText(QString::fromUtf8(c.to));
        f->AddToAddresses(to);
        f->SetSubjectText(QString::fromUtf8(c.subject));
        auto *search = Find<QLineEdit>(f, "RecipientEdit");
        // Text is put into the box beforehand, so that the check at the end can see it selected
        // and not merely focused.
        search->setText(QStringLiteral("Kowal"));
        f->LoadContent(QString(), {QStringLiteral("Treść")}, c.format, QString());
        Show(f);
        f->activateWindow();
        EXPECT_TRUE(zv::test::waitForWindowActive(f));
        const QWidget *expected = f->findChild<QWidget *>(QLatin1String(c.focus));
        ASSERT_TRUE(expected);
        const auto focused = [&] {
            const QWidget *w = QApplication::focusWidget();
            // In the HTML editor the focus lies in an inner widget, so a child of the expected
            // widget counts as well.
            return w && (w == expected || expected->isAncestorOf(w));
        };
        const auto focusName = [] {
            return QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                               : std::string("none");
        };
        EXPECT_TRUE(zv::test::waitFor(focused)) << focusName();
        // The focus is checked a second time because the engine can take it when the page finishes
        // loading, after the first check has already passed.
        if (c.format == 1) {
            EXPECT_TRUE(zv::test::waitFor([&] { return !f->HtmlEditor()->Loading(); }));
            EXPECT_TRUE(zv::test::waitFor(focused)) << "after the body loaded: " << focusName();
        }
        if (expected == search) {
            EXPECT_EQ(search->selectedText(), QStringLiteral("Kowal"));
        }
        // The mark is cleared so that closing asks nothing; an unanswered question would hold up
        // the next case.
        f->SetModified(false);
        f->close();
    }
}

// "Wyślij teraz" hides the window before it closes: the next message still
// has its address panel, with the cursor in its search box.
TEST_F(MsgEditForm, TheAddressPanelOutlivesSendNow)
{
    TZvAppStorage storage(dir.filePath(QStringLiteral("settings.xml")));
    dm->Settings->Storage = &storage;
    // Declared after the storage, so it runs first and no pointer to the destroyed storage is left
    // in the settings. That matters because the fixture deletes remaining forms after this
    // function, and it also holds when an ASSERT leaves the test early.
    const auto unset = qScopeGuard([&] { dm->Settings->Storage = nullptr; });
    ComposerHooks().StartMailTransfer = [](int, bool, bool, bool, int) {};
    TMsgEditForm *f = Open();
    f->AddRecipient(1, QString(), QStringLiteral("anna@example.com"));
    f->SetSubjectText(QStringLiteral("Zebranie"));
    f->LoadContent(QString(), {QStringLiteral("treść")}, 0, QString());
    Show(f);
    QPointer<TMsgEditForm> sent(f);
    f->SendNow->trigger();
    ASSERT_TRUE(waitUntil([&] { return sent.isNull(); }));
    // The default is false, so a missing entry fails as well: the closing form must have written
    // true, although its panel was already off the screen together with the window.
    EXPECT_TRUE(
        dm->Settings->Storage->ReadBoolean(QStringLiteral("MsgEditForm\\AddressPanel.Visible"), false));

    TMsgEditForm *next = Open();
    next->LoadContent(QString(), {}, 0, QString());
    Show(next);
    next->activateWindow();
    EXPECT_TRUE(zv::test::waitForWindowActive(next));
    EXPECT_TRUE(Find<QWidget>(next, "AddressPanel")->isVisible());
    EXPECT_TRUE(zv::test::waitFor(
        [&] { return QApplication::focusWidget() == Find<QLineEdit>(next, "RecipientEdit"); }));
}

// With the address panel hidden by the stored layout the search box cannot
// take the focus: the cursor stays in the subject, never in the font box.
TEST_F(MsgEditForm, WithoutTheAddressPanelTheCursorIsInTheSubject)
{
    TZvAppStorage storage(dir.filePath(QStringLiteral("settings.xml")));
    dm->Settings->Storage = &storage;
    const auto unset = qScopeGuard([&] { dm->Settings->Storage = nullptr; });
    for (const char *address : {"", "piotr@example.com"}) {
        SCOPED_TRACE(address);
        // Written before each form is opened, because the form takes its layout from here and a
        // closing form writes its own state to the same entry.
        storage.WriteBoolean(QStringLiteral("MsgEditForm\\AddressPanel.Visible"), false);
        TMsgEditForm *f = Open();
        TIdEMailAddressList to;
        to.SetAddressText(QString::fromUtf8(address));
        f->AddToAddresses(to);
        f->LoadContent(QString(), {}, 1, QString());
        Show(f);
        f->activateWindow();
        EXPECT_TRUE(zv::test::waitForWindowActive(f));
        EXPECT_FALSE(Find<QWidget>(f, "AddressPanel")->isVisible());
        const auto *subject = Find<QLineEdit>(f, "Subject");
        const auto focusName = [] {
            return QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                               : std::string("none");
        };
        EXPECT_TRUE(zv::test::waitFor([&] { return QApplication::focusWidget() == subject; })) << focusName();
        EXPECT_TRUE(zv::test::waitFor([&] { return !f->HtmlEditor()->Loading(); }));
        // Compared at once and without waiting: the subject must still have the focus when the
        // page has loaded, not get it back later.
        EXPECT_EQ(QApplication::focusWidget(), subject) << focusName();
        f->close();
    }
}
