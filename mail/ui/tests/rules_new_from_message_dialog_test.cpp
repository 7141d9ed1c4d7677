/*
 * Makes rules from a stored message through the dialog and checks the rows they leave in
 * mail_filters. SetUp puts one message in the database and makes it the current record, from which
 * Prepare fills the dialog. OKBtnClick then either creates a rule, with its target folder, or adds
 * conditions to a rule whose name matches, after asking. The last test goes on to receive real
 * messages over POP3 and checks which folder each one lands in.
 */
#include "mail/ui/rules_new_from_message_dialog.h"

#include "mail/ui/rule_editor_common.h"
#include "mail/ui/tests/mail_ui_identity.h"

#include "foundation/settings.h"
#include "foundation/stored_password_cipher.h"
#include "mail/core/mail_dm.h"
#include "mail/core/tests/test_servers.h"
#include "testsupport/qt_wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace zv::mail::ui;
using zv::test::MailTestServers;

namespace {

// Starts the server on first use and keeps it for the rest of the process. Since the mailbox is
// shared, a test has to clear it before delivering.
MailTestServers &servers()
{
    static std::unique_ptr<MailTestServers> s;
    if (!s)
        s = std::make_unique<MailTestServers>(QStringList{QStringLiteral("pop3")});
    return *s;
}

// Turns the end of a transfer into a flag that the test can poll.
class RunEndHost : public TMailDMHost
{
public:
    bool Done = false;
    void MailTransferDone(int, bool, bool, bool) override { Done = true; }
};

QStringList comboItems(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

class NewRuleFromMessage : public zv::test::MailUiIdentityTest
{
protected:
    void SetUp() override
    {
        MailUiIdentityTest::SetUp();
        dm->DocDB.Execute(QStringLiteral("INSERT INTO accounts(account_name) VALUES('Dom')"));
        dm->DocDB.Execute(QStringLiteral("INSERT INTO groups(group_name) VALUES('Rodzina')"));
        // The placeholders take the account, sender, recipient, subject, body and headers in that
        // order. The account lookup expects a single row in accounts, the one inserted above.
        dm->DocDB.Execute(
            QStringLiteral(
                "INSERT INTO mail_messages(state, account_id, folder_id, \"from\", recipients, subject, "
                "body_format, body, headers, char_set) VALUES('R', ?, 3, ?, ?, ?, 'H', ?, ?, 'utf-8')"),
            {value(QStringLiteral("SELECT account_id FROM accounts")),
             QStringLiteral("Łucja Żółć <lucja@przyklad.pl>"), QStringLiteral("jan@firma.pl"),
             QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral("<p>Pierwsza linia</p><p>Druga</p>"),
             QStringLiteral("Received: from x\r\nX-Priorytet: wysoki\r\n")});
        TZvTable &m = dm->MailMessages;
        if (!m.Active())
            m.Open();
        // The message came in by SQL, so the table is refreshed with its filter off; otherwise
        // First might not land on it.
        m.SetFiltered(false);
        m.Refresh();
        m.First();
    }
    // Reads the rule through the descriptor and turns line ends into "\n", so expected texts can
    // be written simply. The name goes straight into the SQL text and must not contain an
    // apostrophe.
    QString expressionOf(const QString &name)
    {
        TMailFilterDescr d;
        d.Expression().SetExpressionText(
            value(QStringLiteral("SELECT expression FROM mail_filters WHERE name='%1'").arg(name))
                .toString());
        return d.Expression().ExpressionText().trimmed().replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
};

} // namespace

TEST_F(NewRuleFromMessage, ProposesTheMessageFieldsAndMovesToAFolderNamedAfterTheSender)
{
    // An existing rule with order 4, so the new one is expected to get 5.
    dm->DocDB.Execute(QStringLiteral("INSERT INTO mail_filters(name, \"order\") VALUES('Stara', 4)"));
    TNewMailFilterDlg dlg(*dm);
    dlg.Prepare();
    // The sender is split: the display name becomes the rule and folder name, the bare address
    // becomes the condition.
    EXPECT_EQ(dlg.FilterName->currentText(), QStringLiteral("Łucja Żółć"));
    EXPECT_EQ(dlg.MsgSender->text(), QStringLiteral("lucja@przyklad.pl"));
    EXPECT_EQ(dlg.MsgSubject->text(), QStringLiteral("Zażółć gęślą jaźń"));
    // The HTML body is offered as plain lines without tags, and the headers one line each.
    EXPECT_TRUE(comboItems(dlg.MsgText).contains(QStringLiteral("Pierwsza linia")));
    EXPECT_EQ(comboItems(dlg.MsgHeader), (QStringList{"Received: from x", "X-Priorytet: wysoki"}));
    EXPECT_EQ(dlg.AccountList->currentText(), QStringLiteral("Dom"));
    EXPECT_EQ(dlg.ActionParam->text(), QStringLiteral("Łucja Żółć"));
    // Only the sender condition is on at first, which is why the saved expression has a single
    // clause.
    EXPECT_TRUE(dlg.MsgSender->isEnabled());
    EXPECT_FALSE(dlg.MsgSubject->isEnabled());
    dlg.OKBtnClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Accepting the dialog also creates the folder, and the action stores its id, not its name.
    const int target = FolderIdByName(*dm, QStringLiteral("Łucja Żółć"));
    ASSERT_GT(target, 0);
    EXPECT_EQ(rows(QStringLiteral(
                  "SELECT kind, active, \"order\", action FROM mail_filters WHERE name='Łucja Żółć'")),
              QStringList{QStringLiteral("1|True|5|MOVE-TO %1").arg(target)});
    EXPECT_EQ(expressionOf(QStringLiteral("Łucja Żółć")),
              QStringLiteral("ALL\nSENDER CONTAINS \"lucja@przyklad.pl\""));
}

TEST_F(NewRuleFromMessage, AddsConditionsToAnExistingRuleAfterConfirmation)
{
    dm->DocDB.Execute(
        QStringLiteral("INSERT INTO mail_filters(name, kind, \"order\", active, expression, action) "
                       "VALUES('Łucja ŻÓŁĆ', 2, 1, 1, ?, 'DELETE')"),
        {QStringLiteral("ANY\nSUBJECT CONTAINS \"x\"")});
    dm->MailFilters.Refresh();
    TNewMailFilterDlg dlg(*dm);
    dlg.Prepare();
    // Prepare has already proposed the sender's name, which matches too. Clearing it first makes
    // the lookup depend on the name typed next.
    dlg.FilterName->setEditText(QString());
    dlg.FilterName->setEditText(QStringLiteral("łucja żółć"));
    // The name matches in other letter case: its kind and action are shown.
    EXPECT_EQ(dlg.FilterKind->currentIndex(), 1);
    EXPECT_EQ(dlg.FilterAction->currentText(), QStringLiteral("Usuń wiadomość"));
    dlg.SenderCondition->setCurrentIndex(6); // należy do grupy
    // The dialog is never shown, so isVisible would be false for both widgets; isVisibleTo tells
    // whether they would appear with it.
    EXPECT_TRUE(dlg.SenderGroup->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.MsgSender->isVisibleTo(&dlg));
    dlg.SenderGroup->setCurrentIndex(dlg.SenderGroup->findText(QStringLiteral("Rodzina")));
    dlg.AccountCheck->setChecked(true);
    // Index 1 is the negated comparison, saved below as NOT-EQUAL.
    dlg.AccountCondition->setCurrentIndex(1);

    // Cancel must leave both the dialog open and the stored expression untouched.
    script->pushAnswer(zv::ui::Button::Cancel);
    dlg.OKBtnClick();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(expressionOf(QStringLiteral("Łucja ŻÓŁĆ")), QStringLiteral("ANY\nSUBJECT CONTAINS \"x\""));

    script->pushAnswer(zv::ui::Button::Ok);
    dlg.OKBtnClick();
    EXPECT_EQ(questions().last(), QStringLiteral("Reguła wiadomości \"Łucja ŻÓŁĆ\" już istnieje. Czy chcesz "
                                                 "dodać nowy warunek do tej reguły?"));
    const QString group = value(QStringLiteral("SELECT group_id FROM groups")).toString();
    const QString account = value(QStringLiteral("SELECT account_id FROM accounts")).toString();
    // New clauses go after the old one, and the rule keeps its own "ANY" rather than the "ALL" a
    // new rule gets.
    EXPECT_EQ(expressionOf(QStringLiteral("Łucja ŻÓŁĆ")),
              QStringLiteral("ANY\nSUBJECT CONTAINS \"x\"\nSENDER IN-GROUP \"%1\"\nACCOUNT NOT-EQUAL \"%2\"")
                  .arg(group, account));
    // The single row shows that no second rule was made, and that name, kind and action stayed as
    // they were.
    EXPECT_EQ(rows(QStringLiteral("SELECT name, kind, action FROM mail_filters")),
              QStringList{"Łucja ŻÓŁĆ|2|DELETE"});
}

TEST_F(NewRuleFromMessage, AnOnDemandRuleKeepsItsKind)
{
    // Kind 4 is offered only while the name belongs to a rule that already has it.
    dm->DocDB.Execute(
        QStringLiteral("INSERT INTO mail_filters(name, kind, \"order\", active, expression, action) "
                       "VALUES('Ręczna', 4, 1, 1, 'ALL', 'SET-FLAG')"));
    dm->MailFilters.Refresh();
    TNewMailFilterDlg dlg(*dm);
    dlg.Prepare();
    dlg.FilterName->setEditText(QStringLiteral("ręczna"));
    EXPECT_EQ(dlg.FilterKind->currentText(), QStringLiteral("Wyłącznie poprzez jawne \"Zastosuj filtry\""));
    dlg.SenderCondition->setCurrentIndex(6); // no group chosen: "0"
    dlg.SenderGroup->setCurrentIndex(-1);
    script->pushAnswer(zv::ui::Button::Ok);
    dlg.OKBtnClick();
    // Adding a condition must not turn the rule into one of the three ordinary kinds.
    EXPECT_EQ(rows(QStringLiteral("SELECT kind FROM mail_filters")), QStringList{"4"});
    EXPECT_EQ(expressionOf(QStringLiteral("Ręczna")), QStringLiteral("ALL\nSENDER IN-GROUP \"0\""));

    // Another name: the fourth kind is not offered.
    dlg.FilterName->setEditText(QStringLiteral("Nowa"));
    EXPECT_EQ(dlg.FilterKind->count(), 3);
}

TEST_F(NewRuleFromMessage, ARuleMadeFromAMessageSortsTheSendersNextMessageOnReceive)
{
    ASSERT_TRUE(servers().Started()) << servers().Error().toStdString();
    const QString maildir = servers().Value(QStringLiteral("MAILDIR"));
    // Messages left in either Maildir folder would be fetched along with the three delivered
    // below.
    for (const char *sub : {"cur", "new"}) {
        QDir d(maildir + u'/' + QLatin1String(sub));
        for (const QString &f : d.entryList(QDir::Files))
            d.remove(f);
    }
    // The stored message's account becomes a real POP3 account.
    dm->DocDB.Execute(
        QStringLiteral("UPDATE accounts SET from_address='tester@example.org', host_in='127.0.0.1', "
                       "port_in=?, ssl_in=?, username_in=?, password_in=?, authentication_in=1, "
                       "prompt_in=?, timeout_in=10, leave_on_server=?, skip=?"),
        {servers().Port(QStringLiteral("POP3_PORT")), false, servers().User(),
         EncryptStoredText(servers().Password()), false, true, false});

    TNewMailFilterDlg dlg(*dm);
    dlg.Prepare();
    dlg.OKBtnClick();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const int target = FolderIdByName(*dm, QStringLiteral("Łucja Żółć"));
    ASSERT_GT(target, 7);

    // The cases cover an encoded display name, the address in other letter case, and another
    // sender, whose message must stay in folder 3. Subjects must differ, because the result is
    // looked up by them.
    const struct
    {
        QByteArray from;
        QByteArray subject;
        int folder;
    } cases[] = {
        {"=?utf-8?Q?=C5=81ucja?= <lucja@przyklad.pl>", "od Lucji", target},
        {"Lucja <LUCJA@Przyklad.PL>", "od Lucji wielkimi", target},
        {"Jan <jan@przyklad.pl>", "od Jana", 3},
    };
    int n = 0;
    for (const auto &c : cases) {
        ++n;
        // The counter gives each message its own Message-ID, so none can pass for a repeat of
        // another.
        servers().Deliver("From: " + c.from + "\r\nTo: tester@example.org\r\nSubject: " + c.subject +
                              "\r\nMessage-ID: <" + QByteArray::number(n) +
                              ".rule@example.org>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0100\r\n\r\nTekst.\r\n",
                          n);
    }

    TZvSettings settings;
    settings.SetDefaults();
    // Spam filtering is off so that the rule alone decides the folder.
    settings.AntiSpamActive = false;
    // Declared before `mail`, so it is destroyed after it and the pointer stays valid throughout.
    RunEndHost host;
    TMailDM mail(folder, settings, &host);
    mail.Mode = 2;
    {
        // The lock covers only the preparation. The block releases it before the tasks are queued
        // and the long wait begins.
        QMutexLocker lock(&MailTaskLock());
        ASSERT_TRUE(mail.PrepareRun());
    }
    mail.QueueTasks();
    // Waits up to 30 seconds for the transfer; the folders are read only after it has ended.
    ASSERT_TRUE(zv::test::waitFor([&] { return host.Done; }, 30000));

    for (const auto &c : cases)
        EXPECT_EQ(rows(QStringLiteral("SELECT folder_id FROM mail_messages WHERE subject='%1'")
                           .arg(QString::fromLatin1(c.subject))),
                  QStringList{QString::number(c.folder)})
            << c.subject.constData();
}
