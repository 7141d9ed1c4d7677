/*
 * Drives the SMS composer on a test identity, from the character counter and the recipient list to
 * stored rows and a real run against a local test gateway. Most tests call open(), trigger the
 * form's actions as a user would, then read the result back from the `sms` table with rows() or
 * from the shown messages with texts(). The last two tests go further and use TSmsSection and the
 * host service that opens composers.
 */
#include "platform/ui/widgets/tool_bar_pictures.h"
#include "sms/sms_gate.h"
#include "sms/tests/sms_gateway.h"
#include "sms/ui/sms_edit_form.h"
#include "sms/ui/sms_section.h"
#include "sms/ui/sms_sending.h"
#include "sms/ui/tests/sms_identity.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolBar>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::test::SmsIdentityTest;

// Holds one composer per test through a QPointer, so the pointer turns null if the window is
// deleted on its own and the delete in TearDown stays harmless.
class SmsEditFormTest : public SmsIdentityTest
{
protected:
    // The composer is deleted before the base class takes down the identity it was opened on.
    void TearDown() override
    {
        delete form.data();
        SmsIdentityTest::TearDown();
    }
    // An ASSERT here only leaves this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    void open(const QString &name = {}, const QString &number = {}, const QString &text = {})
    {
        form = OpenSmsComposer(host, name, number, text);
        ASSERT_TRUE(form);
        // Without this a successful send would delete the form, and the checks made after closing,
        // such as isVisible(), would have nothing to look at.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // Entries with an empty Address are left out, so a blank line in the recipient grid does not
    // count as a recipient.
    QStringList recipients() const
    {
        QStringList out;
        for (const auto &r : form->Recipients())
            if (!r.Address.isEmpty())
                out << r.Text();
        return out;
    }
    // The row must exist: ListRow gives -1 for an entry that is not listed, and item() would then
    // return null.
    bool bold(int row) const { return form->NumbersGrid->item(row, 1)->font().bold(); }

    QPointer<TSMSEditForm> form;
};

// The number of messages is the length divided by 80 and rounded up: 80 gives 1, 81 gives 2, 161
// gives 3. A line break counts as two characters, so "a\nb" has 1 + 2 + 1 = 4. Both functions are
// static, so no form or identity is needed.
TEST(SmsComposerCounter, CountsLineBreaksTwiceAndEightyCharactersAPart)
{
    const struct
    {
        QString text;
        const char *shown;
    } cases[] = {
        {QString(), "0 znaków. (0 SMS)"},
        {QString(80, QLatin1Char('a')), "80 znaków. (1 SMS)"},
        {QString(81, QLatin1Char('a')), "81 znaków. (2 SMS)"},
        {QString(160, QLatin1Char('a')), "160 znaków. (2 SMS)"},
        {QString(161, QLatin1Char('a')), "161 znaków. (3 SMS)"},
        {QStringLiteral("a\nb"), "4 znaków. (1 SMS)"},
    };
    // The text's size is added to a failure message to tell which case broke.
    for (const auto &c : cases)
        EXPECT_EQ(TSMSEditForm::LengthText(c.text), QString::fromUtf8(c.shown)) << c.text.size();
    EXPECT_EQ(TSMSEditForm::DigitsOnly(QStringLiteral("+48 600 100-200")), QStringLiteral("48600100200"));
}

// Celina has no number, so the group of three is shown as "Klub (2)" and can be complete, and
// therefore bold, with only two recipients.
TEST_F(SmsEditFormTest, AGroupAddsEachMemberWithAPhoneOnceAndIsBoldWhenAllAreRecipients)
{
    const int anna = person(QStringLiteral("Anna"), QStringLiteral("600100200"));
    const int bolek = person(QStringLiteral("Bolek"), QStringLiteral("600100201"));
    const int celina = person(QStringLiteral("Celina"));
    group(QStringLiteral("Klub"), {anna, bolek, celina});
    ASSERT_NO_FATAL_FAILURE(open());

    // The letter picks the kind of entry, 'G' for groups and 'A' for persons, and the number picks
    // the entry within that kind.
    const int row = form->ListRow(QLatin1Char('G'), 1);
    ASSERT_GE(row, 0);
    EXPECT_EQ(form->NumbersGrid->item(row, 1)->text(), QStringLiteral("Klub (2)"));
    EXPECT_EQ(form->ListRow(QLatin1Char('A'), celina), -1) << "a person without a mobile is not listed";
    EXPECT_FALSE(bold(row));
    // Adding and removing both act on the current list row, so the group has to be made current
    // first.
    form->SetCurrentListRow(row);
    form->AddToRecipients->trigger();
    EXPECT_EQ(recipients(),
              (QStringList{QStringLiteral("Anna <600100200>"), QStringLiteral("Bolek <600100201>")}));
    EXPECT_TRUE(bold(row));
    EXPECT_TRUE(bold(form->ListRow(QLatin1Char('A'), anna)));
    form->AddToRecipients->trigger();
    EXPECT_EQ(recipients().size(), 2) << "the same group again adds nobody";
    EXPECT_EQ(form->RecipientCount->text(), QStringLiteral("Odbiorców: 2"));

    // The group's row is still current, so this takes out both members at once, and the row loses
    // its bold type.
    form->DelFromRecipients->trigger();
    EXPECT_TRUE(recipients().isEmpty());
    EXPECT_FALSE(bold(row));
}

// Of the six lines only two survive: the empty line, the blanks, "abc" and the too short "12" are
// dropped. The list keeps a number as written apart from the outer spaces, and only the stored row
// is reduced to digits, so "+48 600 100 200" becomes 48600100200.
TEST_F(SmsEditFormTest, NumbersFromAFileSkipJunkLinesAndAreStoredAsDigitsWithOnePlannedTime)
{
    const QString file = dir.filePath(QStringLiteral("numbers.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\n   \nabc\n  +48 600 100 200  \n12\n600100201\n");
    f.close();
    ASSERT_NO_FATAL_FAILURE(open());
    // Stands in for the file dialog, which would otherwise wait for a user.
    form->AskOpenFile = [file] { return file; };
    form->RecipientsFromFile->trigger();
    EXPECT_EQ(recipients(), (QStringList{QStringLiteral("+48 600 100 200"), QStringLiteral("600100201")}));

    form->Msg->setPlainText(QStringLiteral("Zebranie o 18"));
    form->SMSEcoItem->setChecked(true);
    // The date field must become usable through this box before a planned time is set.
    form->cbSendDateTime->setChecked(true);
    EXPECT_TRUE(form->SendDate->isEnabled());
    form->SendDate->setDate(QDate(2027, 1, 5));
    form->SendTime->setTime(QTime(9, 30));
    ASSERT_TRUE(form->SendLater->isEnabled());
    form->SendLater->trigger();
    // Each recipient gets a row of its own with the same text and time. The first field is empty
    // because numbers from a file carry no name.
    EXPECT_EQ(rows().join(QLatin1Char('\n')).toStdString(),
              "|48600100200|3|Q|1|Zebranie o 18|2027-01-05 09:30:00\n"
              "|600100201|3|Q|1|Zebranie o 18|2027-01-05 09:30:00");
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(host.requests.isEmpty()) << "later leaves the rows queued";
}

// First a message without recipients is refused and stores nothing, then a bad number typed by
// hand is refused but stays in the field for correction. A number with spaces is accepted and
// listed as typed.
TEST_F(SmsEditFormTest, NoRecipientIsRefusedAndATypedNumberMustBeValid)
{
    ASSERT_NO_FATAL_FAILURE(open(QString(), QString(), QStringLiteral("Hej")));
    form->SendNow->trigger();
    EXPECT_THAT(texts(), testing::Contains(QStringLiteral("Odbiorca wiadomości nie został określony!")));
    EXPECT_TRUE(rows().isEmpty());

    form->RecipientEdit->setText(QStringLiteral("12ab"));
    QTest::keyClick(form->RecipientEdit, Qt::Key_Return);
    EXPECT_THAT(texts(),
                testing::Contains(QStringLiteral(
                    "Nieprawidłowy numer. Upewnij się czy wpisałeś prawidłowy numer kierunkowy (np. +48)")));
    EXPECT_EQ(form->RecipientEdit->text(), QStringLiteral("12ab"));
    form->RecipientEdit->setText(QStringLiteral("600 100 200"));
    QTest::keyClick(form->RecipientEdit, Qt::Key_Return);
    EXPECT_EQ(recipients(), QStringList{QStringLiteral("600 100 200")});
}

// The tool bar's cut, copy and paste are the window's own, with pictures,
// and act on the message text.
TEST_F(SmsEditFormTest, CutCopyAndPasteOnTheToolBarActOnTheMessage)
{
    // The icon theme is set before the composer is made, so that its actions can find their
    // pictures.
    zv::ui::UseProgramIconTheme(zv::test::programDir());
    ASSERT_NO_FATAL_FAILURE(open(QString(), QString(), QStringLiteral("Hej")));
    auto *bar = form->findChild<QToolBar *>(QStringLiteral("ToolBar"));
    ASSERT_NE(bar, nullptr);
    // Gives null when the tool bar has no such action. The cast there is needed because both
    // returns of the lambda must have the same type.
    const auto command = [bar](const char *name) {
        for (QAction *a : bar->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return static_cast<QAction *>(nullptr);
    };
    for (const char *name : {"EditCut", "EditCopy", "EditPaste"}) {
        ASSERT_NE(command(name), nullptr) << name;
        EXPECT_FALSE(command(name)->icon().isNull()) << name;
    }
    form->Msg->selectAll();
    command("EditCut")->trigger();
    EXPECT_EQ(form->Msg->toPlainText(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Hej"));
    command("EditPaste")->trigger();
    command("EditPaste")->trigger();
    EXPECT_EQ(form->Msg->toPlainText(), QStringLiteral("HejHej"));
    form->Msg->selectAll();
    // The clipboard is emptied first, so the text found afterwards can only come from the copy.
    QApplication::clipboard()->clear();
    command("EditCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("HejHej"));
}

TEST_F(SmsEditFormTest, ReplacingAnEditedQueuedMessageIsOneTransaction)
{
    // The last argument is the message type: 2 makes the composer check SMSFlashItem, and the same
    // 2 must come back in sms_type after the edit.
    const qint64 queued = message("Q", 1, QStringLiteral("600100200"), 2);
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(form->LoadQueued(queued));
    EXPECT_TRUE(form->SMSFlashItem->isChecked());
    EXPECT_EQ(form->Msg->toPlainText(), QStringLiteral("Cześć"));
    EXPECT_EQ(recipients(), QStringList{QStringLiteral("Anna <600100200>")});
    form->Msg->setPlainText(QStringLiteral("Cześć, zmiana"));

    // A failing insert leaves the queued message as it was.
    dm->DocDB.Execute(QStringLiteral("CREATE TEMP TRIGGER refuse_sms BEFORE INSERT ON sms BEGIN "
                                     "SELECT RAISE(ABORT, 'odmowa zapisu'); END"));
    // The insert is refused by the trigger, so the old row must still be there with its id and
    // text, and no transaction may be left open.
    form->SendLater->trigger();
    EXPECT_EQ(rows(QStringLiteral("sms_id, message")), QStringList{QStringLiteral("%1|Cześć").arg(queued)});
    EXPECT_FALSE(dm->DocDB.InTransaction());
    EXPECT_TRUE(form->isVisible()) << "the text is not lost with the window";

    dm->DocDB.Execute(QStringLiteral("DROP TRIGGER refuse_sms"));
    form->SendLater->trigger();
    const QStringList after = rows(QStringLiteral("sms_id, message, sms_type"));
    // The edited message is a new row with a new id, so an sms_id remembered from before the edit
    // no longer finds it.
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after.first().section(QLatin1Char('|'), 0, 0).toLongLong(), queued);
    EXPECT_EQ(after.first().section(QLatin1Char('|'), 1), QStringLiteral("Cześć, zmiana|2"));
}

// Follows one message the whole way: the composer queues the row, the host's sender passes it to
// the section, and a run delivers it to the gateway.
TEST_F(SmsEditFormTest, SendNowQueuesAndSendsThroughTheGateway)
{
    zv::test::SmsGateway gateway;
    ASSERT_TRUE(gateway.Started()) << gateway.Error().toStdString();
    {
        // The account is saved in the host's storage, the same one the section hands to its
        // sender, so it must be there before the run starts.
        TZvGSMService gate;
        gate.Storage = &host.storage;
        gate.Login = QStringLiteral("konto");
        gate.Password = QStringLiteral("hasło");
        gate.SaveCredentials();
    }
    // Declared after the gateway and so destroyed before it, because PrepareGate refers to the
    // gateway.
    TSmsSection section(host);
    section.PrepareGate = [&gateway](TZvGSMService &g) { gateway.Prepare(g); };
    host.smsSender = [&section](int mode, qint64 id) { return section.StartSMSThread(mode, id); };
    person(QStringLiteral("Anna"), QStringLiteral("600100200"));

    ASSERT_NO_FATAL_FAILURE(
        open(QStringLiteral("Anna"), QStringLiteral("600100200"), QStringLiteral("Dzień dobry")));
    form->SendNow->trigger();
    // The waits follow the order of a run: the gateway is asked to send, the row turns to state S,
    // and the runner becomes idle. Without the last one the section could be destroyed in the
    // middle of a run.
    ZV_TRY_VERIFY_WITH_TIMEOUT(gateway.Paths().contains(QStringLiteral("send")), 30000);
    ZV_TRY_VERIFY_WITH_TIMEOUT(rows(QStringLiteral("state")) == QStringList{QStringLiteral("S")}, 30000);
    ZV_TRY_VERIFY_WITH_TIMEOUT(!section.Sending()->Runner().Active(), 30000);
    EXPECT_EQ(rows(QStringLiteral("recipient, number, message")),
              QStringList{QStringLiteral("Anna|600100200|Dzień dobry")});
}

} // namespace

namespace {

// The arguments are name, number and text in that order. Three empty ones still open a window,
// with no recipients.
TEST_F(SmsEditFormTest, TheNewSMSServiceOpensAComposerForEachRequest)
{
    InstallSmsSection(host);
    ASSERT_TRUE(host.services.contains(QStringLiteral("NewSMS")));
    host.RequestService(QStringLiteral("NewSMS"),
                        {QStringLiteral("Anna"), QStringLiteral("600100200"), QStringLiteral("Hej")});
    host.RequestService(QStringLiteral("NewSMS"), {QString(), QString(), QString()});
    const QList<TSMSEditForm *> open = host.window.findChildren<TSMSEditForm *>();
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0]->Recipients().first().Text(), QStringLiteral("Anna <600100200>"));
    EXPECT_EQ(open[0]->Msg->toPlainText(), QStringLiteral("Hej"));
    EXPECT_EQ(open[1]->CountRecipients(), 0);
    // These composers were opened by the service and not through open(), so TearDown does not know
    // them.
    qDeleteAll(open);
}

} // namespace
