/*
 * Runs the main window with its mail section on a temporary identity and checks that commands
 * given there reach the message list, the composer, the viewer and the transfers. A test that
 * needs an account writes it into the identity first, then calls open(), adds messages by SQL and
 * brings the section forward with showMail(). Results are read back from the widgets, from the
 * data module's open table or from the database. The transfer tests talk to test mail servers and
 * wait for MailTransferBusy() to turn false before they look at anything.
 */
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "foundation/stored_password_cipher.h"
#include "mail/core/doc_mail.h"
#include "mail/core/message_opening.h"
#include "mail/core/tests/mail_run_fixture.h"
#include "mail/core/tests/test_servers.h"
#include "mail/ui/mail_form.h"
#include "mail/ui/mail_preview_pane.h"
#include "mail/ui/mail_section_view.h"
#include "mail/ui/msg_edit_form.h"
#include "mail/ui/msg_view_form.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/widgets/form_list.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/html/html_edit.h"
#include "shell/main_form.h"
#include "shell/section_switcher.h"
#include "shell/send_receive_runs.h"
#include "shell/service_installation.h"
#include "shell/startup.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Folder ids as mail_messages keeps them in folder_id; the folder tree is asked for its nodes by
// the same numbers.
constexpr int kInbox = 3, kOutbox = 5, kSent = 6;

// Hidden windows are left out because a closed one can exist until its deletion is carried out,
// and would be counted as open. W needs Q_OBJECT for the qobject_cast.
template <typename W> QList<W *> visibleWindows()
{
    QList<W *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<W *>(w); window && window->isVisible())
            out << window;
    return out;
}

// The running program's main window with its data module and the mail
// libraries bound as start-up binds them, on an identity in a temporary
// folder that has one mail account.
class MailBindingTest : public MainWindowOverIdentity
{
protected:
    // The order counts: the program folder and the services are set before the base fixture sets
    // itself up, and the sections come last because they are installed into its form.
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        zv::shell::InstallServices();
        MainWindowOverIdentity::SetUp();
        InstallProgramSections(*form);
    }
    void TearDown() override
    {
        // Composers are windows of their own and are closed while the base fixture's form and data
        // still exist. The modified mark is cleared first, so that text left in one is no reason
        // to keep it open.
        for (TMsgEditForm *composer : visibleWindows<TMsgEditForm>()) {
            composer->SetModified(false);
            composer->close();
        }
        MainWindowOverIdentity::TearDown();
    }
    void open()
    {
        // A fatal assertion inside openIdentity() returns from that function alone; the macro
        // makes open() stop as well, before it touches the settings.
        ASSERT_NO_FATAL_FAILURE(openIdentity());
        // Plain text keeps the composer's body readable in the test.
        form->Settings().MsgSendFormat = 0;
        form->Settings().UseInternalViewer = true;
    }
    // With `servers`, the account also sends through their plain SMTP
    // server with a login.
    int addAccount(const QVariantMap &values, const zv::test::MailTestServers *servers = nullptr)
    {
        // Works on the identity's folder and not through dm, so an account can be added before
        // open(), as the tests here do.
        zv::test::MailIdentitySql sql(folder, QString());
        // A mail account, as the account wizard makes one.
        QVariantMap row{{QStringLiteral("account_type"), QStringLiteral("M")},
                        {QStringLiteral("default_account"), true}};
        // Inserting a map replaces the values of keys that are already there. The caller's values
        // win over the two defaults, and the server values below win over the caller's.
        row.insert(values);
        if (servers)
            row.insert({{QStringLiteral("port_out"), servers->Port(QStringLiteral("SMTP_NOTLS_PORT"))},
                        {QStringLiteral("authentication_out"), 1},
                        {QStringLiteral("username_out"), servers->User()},
                        {QStringLiteral("password_out"), EncryptStoredText(servers->Password())}});
        const int id = sql.AddAccount(row);
        // Before open() there is no open table to refresh; once the identity is open, the table
        // would go on without the new row.
        if (dm->Accounts.Active())
            dm->Accounts.Refresh();
        return id;
    }
    // A message "Do Ewy" waiting in the outbox.
    void addOutgoing(int account)
    {
        // The two bound values are the account and the outbox. The subject is fixed, as the send
        // and receive test looks for it in what the server received.
        dm->DocDB.Execute(
            QStringLiteral("INSERT INTO mail_messages (account_id, folder_id, state, subject, \"from\", "
                           "recipients, body, body_format, char_set, size) VALUES (?, ?, 'N', "
                           "'Do Ewy', 'Jan <jan@example.org>', 'ewa@example.org', 'Tekst', 'P', "
                           "'utf-8', 100)"),
            {account, kOutbox});
    }
    // Adds an unread message and returns its id. The dates are the same for each message, so tests
    // should find a row by its id and not by an assumed position.
    qint64 addMessage(int folderId, const QString &subject, const QString &body)
    {
        dm->DocDB.Execute(
            QStringLiteral("INSERT INTO mail_messages (folder_id, \"read\", \"from\", from_sort, "
                           "recipients, subject, subject_sort, priority, sent_date, received_date, "
                           "\"size\", body, body_format, char_set, answered, forwarded, state) "
                           "VALUES (?, 0, 'Ewa <ewa@example.pl>', 'EWA', 'Jan <jan@example.pl>', ?, "
                           "?, 'N', '2026-12-01T10:00:00', '2026-12-01T10:01:00', 100, ?, 'P', "
                           "'utf-8', 0, 0, 'N')"),
            {folderId, subject, subject.toUpper(), body});
        // Read directly after the insert, since a further insert would replace it.
        const qint64 id = dm->DocDB.LastIdentity();
        // The statement goes past the open data sets, which have to be told that their rows are
        // out of date.
        dm->DocDB.InvalidateDataSets();
        return id;
    }
    QVariant value(const QString &sql, const QVariantList &binds = {})
    {
        // Asks the database itself, so rows that an open table read earlier cannot hide what a
        // transfer has stored.
        return dm->DocDB.QueryValue(sql, binds);
    }
    // Shows the window and brings the mail section to the front. The check here is not fatal,
    // because ASSERT needs a function that returns nothing; callers that use the result test it
    // for null themselves.
    TMailSectionView *showMail()
    {
        form->show();
        form->Sections().SwitchSection(sectMail, true);
        auto *view = dynamic_cast<TMailSectionView *>(form->Sections().SectionView(sectMail));
        EXPECT_NE(view, nullptr);
        return view;
    }
    // Titles keep their & marks, so expected ones must be written with them. Their order is that
    // of the menu bar, which lets a test compare positions.
    QStringList menuTitles() const
    {
        QStringList titles;
        for (QAction *a : form->menuBar()->actions())
            titles << a->text();
        return titles;
    }

    // Answers the program's questions in place of a user. An answer has to be pushed before the
    // command that asks, because the question comes up while trigger() is still running.
    zv::test::ScriptedUi script;
};

TEST_F(MailBindingTest, ListShowsTheHighlightedFolderAfterReopeningTheIdentity)
{
    open();
    // One message in each folder, so the ids in the list tell which folder it shows.
    const qint64 inbox = addMessage(kInbox, QStringLiteral("Do mnie"), QStringLiteral("a"));
    const qint64 sent = addMessage(kSent, QStringLiteral("Ode mnie"), QStringLiteral("b"));
    // Reads the ids from the data module's table, so that the list's content can be held against
    // the folder highlighted in the tree.
    const auto listed = [this] {
        std::vector<qint64> ids;
        TZvTable &m = dm->MailMessages;
        const int field = m.FieldByName(QStringLiteral("mail_msg_id")).Index();
        for (int row = 0; row < m.RecordCount(); ++row)
            ids.push_back(m.ValueAt(row, field).toLongLong());
        return ids;
    };
    const auto highlighted = [](TMailSectionView *view) {
        return view->Form()->Folders().Tree()->currentItem() == view->Form()->Folders().FolderNode(kInbox);
    };
    TMailSectionView *view = showMail();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(highlighted(view));
    EXPECT_EQ(listed(), std::vector<qint64>{inbox});
    // Leaves the list on the sent folder before the identity is closed. If the list kept that
    // folder while the tree went back to the inbox, the two checks at the end would disagree.
    view->Form()->Folders().SelectFolder(kSent);
    EXPECT_EQ(listed(), std::vector<qint64>{sent});

    // Closed and opened again, as a backup or a password change does.
    TMainTimersHost &hosts = form->TimersHost();
    ASSERT_TRUE(hosts.CloseIdentityForBackup());
    hosts.ReopenIdentityAfterBackup();
    ASSERT_TRUE(form->DataOpen());
    // The view is asked for again, so that nothing rests on the pointer taken before the identity
    // was closed.
    view = showMail();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(highlighted(view));
    EXPECT_EQ(listed(), std::vector<qint64>{inbox});
}

TEST_F(MailBindingTest, MailSectionCommandsReachTheComposerAndTheViewer)
{
    // Without an account a new message would lead to the offer of the account wizard instead of a
    // composer, as the last test shows.
    addAccount({{QStringLiteral("from_address"), QStringLiteral("jan@example.pl")}});
    open();
    const qint64 id =
        addMessage(kInbox, QStringLiteral("Spotkanie"), QStringLiteral("Widzimy się o dziesiątej."));
    TMailSectionView *view = showMail();
    ASSERT_NE(view, nullptr);

    // The section's menus stand in the menu bar while it is in front.
    const QStringList withMail = menuTitles();
    for (const QString &title :
         {QStringLiteral("&Edycja"), QStringLiteral("Wia&domość"), QStringLiteral("&Folder")})
        EXPECT_TRUE(withMail.contains(title)) << title.toStdString();
    // The mail menus are fitted in between the window's own: Edycja before Widok, Folder before
    // Sekcja.
    EXPECT_LT(withMail.indexOf(QStringLiteral("&Edycja")), withMail.indexOf(QStringLiteral("&Widok")));
    EXPECT_LT(withMail.indexOf(QStringLiteral("&Folder")), withMail.indexOf(QStringLiteral("Se&kcja")));
    EXPECT_TRUE(form->ToolButtonShown(SectionButton(*form, 2)));
    EXPECT_EQ(SectionButton(*form, 2)->defaultAction(), view->Action(QStringLiteral("ReplyMsg")));

    TMailForm *mail = view->Form();
    mail->Folders().SelectFolder(kInbox);
    mail->LocateMessage(id);
    mail->Preview().PreviewCurrentMessage();
    ASSERT_EQ(mail->Preview().MessageId(), id);
    // Called directly so that the state of ReplyMsg is worked out for the message just located
    // before it is checked.
    view->UpdateActions();
    ASSERT_TRUE(view->Action(QStringLiteral("ReplyMsg"))->isEnabled());

    // Reply from the message menu: a composer with the quoted text.
    QAction *reply = nullptr;
    // The action is looked up through the menu bar and not taken from the view, so the test also
    // covers the way the section's menu is joined to the window.
    for (QAction *a : form->menuBar()->actions())
        if (a->text() == QStringLiteral("Wia&domość"))
            for (QAction *item : a->menu()->actions())
                if (item->objectName() == QStringLiteral("ReplyMsg"))
                    reply = item;
    ASSERT_NE(reply, nullptr);
    script->pushAnswer(zv::ui::Button::Yes); // the original quoted
    reply->trigger();
    QList<TMsgEditForm *> composers = visibleWindows<TMsgEditForm>();
    ASSERT_EQ(composers.size(), 1);
    TMsgEditForm *answer = composers.first();
    EXPECT_EQ(answer->findChild<QLineEdit *>(QStringLiteral("Subject"))->text(),
              QStringLiteral("Re: Spotkanie"));
    // Sent from the account the reply belongs to.
    EXPECT_TRUE(answer->findChild<QComboBox *>(QStringLiteral("From"))
                    ->currentText()
                    .contains(QStringLiteral("<jan@example.pl>")));
    // The sender of the original, as addMessage() wrote it, becomes the one recipient of the
    // reply.
    ASSERT_EQ(answer->Recipients().size(), 1u);
    EXPECT_EQ(answer->Recipients()[0].Address, QStringLiteral("ewa@example.pl"));
    // The composer has a separate editor for each format, so the text is taken from the one in
    // use.
    const QString body =
        answer->IsHtml()
            ? answer->HtmlEditor()->GetHtml()
            : answer->findChild<QPlainTextEdit *>(QStringLiteral("PlainTextBody"))->toPlainText();
    EXPECT_TRUE(body.contains(QStringLiteral("Widzimy się o dziesiątej."))) << body.toStdString();
    // The reply is the first window in the program's list of open forms.
    EXPECT_EQ(form->OpenForms().IndexOf(answer), 0);

    // Ctrl+N in the section opens a new message.
    form->activateWindow();
    // Qt passes a shortcut on only in the active window, and the composer opened above may have
    // become that.
    QApplication::setActiveWindow(form.get());
    mail->MessageList()->setFocus();
    QTest::keyClick(mail->MessageList(), Qt::Key_N, Qt::ControlModifier);
    composers = visibleWindows<TMsgEditForm>();
    ASSERT_EQ(composers.size(), 2);
    // The reply is still open, so it is taken out to leave the window that Ctrl+N made. Its empty
    // subject tells it from a second reply.
    composers.removeOne(answer);
    EXPECT_TRUE(composers.first()->findChild<QLineEdit *>(QStringLiteral("Subject"))->text().isEmpty());

    // Open: the message in a viewer window of its own.
    view->Action(QStringLiteral("OpenMsg"))->trigger();
    const QList<TMsgViewForm *> viewers = visibleWindows<TMsgViewForm>();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_EQ(viewers.first()->windowTitle(), QStringLiteral("Spotkanie"));
    viewers.first()->close();

    // Another section takes the mail menus away.
    form->Sections().SwitchSection(sectNotes, true);
    EXPECT_FALSE(menuTitles().contains(QStringLiteral("Wia&domość")));
    // The reply button goes together with the menus, so no mail command is left over the notes.
    EXPECT_FALSE(form->ToolButtonShown(SectionButton(*form, 2)));
}

TEST_F(MailBindingTest, TheEditMenuHoldsEachCommandOnceAndGetsItsOwnBackAfterTheMail)
{
    open();
    QMenu *edit = form->menuBar()->findChild<QMenu *>(QStringLiteral("miEdit"));
    ASSERT_NE(edit, nullptr);
    // Captions are compared without the & marks and a closing "...", so "&Znajdź..." and "Znajdź"
    // count as the same command given twice.
    const auto captions = [edit] {
        QStringList out;
        for (QAction *a : edit->actions())
            if (!a->isSeparator()) {
                QString text = a->text().remove(u'&');
                if (text.endsWith(QStringLiteral("...")))
                    text.chop(3);
                out << text;
            }
        return out;
    };
    // Taken before the mail is shown; this is the state the menu has to return to.
    const QStringList own = captions();
    showMail();
    const QStringList withMail = captions();
    EXPECT_EQ(withMail.count(QStringLiteral("Zaznacz wszystko")), 1) << withMail.join(u'|').toStdString();
    EXPECT_EQ(withMail.count(QStringLiteral("Znajdź")), 1) << withMail.join(u'|').toStdString();
    EXPECT_EQ(withMail.count(QStringLiteral("Odznacz wszystko")), 1);
    // A set drops repeated entries, so equal sizes mean that no caption in the menu occurs twice,
    // beyond the three named above.
    EXPECT_EQ(QSet<QString>(withMail.cbegin(), withMail.cend()).size(), withMail.size());
    // The window's own find keeps its key.
    EXPECT_TRUE(form->actions().contains(form->findChild<QAction *>(QStringLiteral("Find"))));

    ASSERT_TRUE(form->ShowSection(sectNotes));
    // Lists are equal only in the same order too, so the menu's own commands must come back in
    // their old places.
    EXPECT_EQ(captions(), own);
    // The window gives up its own find action while the notes are in front; with the mail it held
    // it.
    EXPECT_FALSE(form->actions().contains(form->findChild<QAction *>(QStringLiteral("Find"))));
}

// The skin gives every button of the main tool bar its picture.
TEST_F(MailBindingTest, EveryToolButtonOfTheMailSectionHasItsPicture)
{
    open();
    showMail();
    // Counts the buttons looked at. Without the total at the end the loop would also pass on an
    // empty tool bar. The sum is 1 + 6 + 3 + 4 = 14.
    int shown = 0;
    QToolBar *bar = FormPart<QToolBar>(*form, QStringLiteral("ToolBar"));
    for (QAction *slot : bar->actions()) {
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(slot));
        // Separators, hidden entries and widgets that are no tool buttons have no picture to
        // check.
        if (slot->isSeparator() || !slot->isVisible() || !button)
            continue;
        ++shown;
        EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
    }
    // Send/receive, the six buttons of the mail, spam, telephone, SMS and
    // the four of the navigator.
    EXPECT_EQ(shown, 14);
}

TEST_F(MailBindingTest, SendReceiveFromTheMainWindowStoresNewMailAndSendsTheOutbox)
{
    zv::test::MailTestServers servers({QStringLiteral("pop3"), QStringLiteral("smtp")});
    ASSERT_TRUE(servers.Started()) << servers.Error().toStdString();
    // The number goes into both the subject and the Message-ID, so the two messages are distinct
    // and the query for 'Poczta %' finds both.
    for (int n = 1; n <= 2; ++n)
        servers.Deliver("From: Ewa <ewa@example.org>\r\nTo: jan@example.org\r\nSubject: Poczta " +
                            QByteArray::number(n) + "\r\nMessage-ID: <" + QByteArray::number(n) +
                            ".binding@example.org>\r\n\r\nTresc.\r\n",
                        n);
    // Passwords are stored encrypted, so the plain one of the test server has to be encrypted
    // before it goes into the row.
    const int account = addAccount({{QStringLiteral("from_address"), QStringLiteral("jan@example.org")},
                                    {QStringLiteral("port_in"), servers.Port(QStringLiteral("POP3_PORT"))},
                                    {QStringLiteral("username_in"), servers.User()},
                                    {QStringLiteral("password_in"), EncryptStoredText(servers.Password())}},
                                   &servers);
    open();
    // With the spam filter off, nothing but the transfer itself decides where the two messages
    // land, and both are expected in the inbox.
    form->Settings().AntiSpamActive = false;
    form->Settings().SaveInSentItems = true;
    // Comes after open(), as it writes through the data module of the open identity.
    addOutgoing(account);
    TMailSectionView *view = showMail();
    ASSERT_NE(view, nullptr);

    FormPart(*form, QStringLiteral("SendRecvAllMsg"))->trigger();
    // The command only starts the transfer. It must be busy at once, or the wait below would end
    // before anything had run.
    EXPECT_TRUE(form->MailTransferBusy());
    ZV_TRY_VERIFY_WITH_TIMEOUT(!form->MailTransferBusy(), 30000);

    EXPECT_EQ(servers.Received().size(), 1);
    // value(0) gives an empty entry if nothing arrived, where an index would be out of range; the
    // size check above does not stop the test.
    EXPECT_TRUE(servers.Received().value(0).contains("Subject: Do Ewy"));
    EXPECT_EQ(
        value(QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE folder_id=?"), {kOutbox}).toInt(), 0);
    // The sent message has moved: none left in the outbox and one in the sent folder, where
    // SaveInSentItems keeps it.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE folder_id=?"), {kSent}).toInt(),
              1);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE folder_id=? AND subject LIKE "
                                   "'Poczta %'"),
                    {kInbox})
                  .toInt(),
              2);
    // The run's end reached the window: counted, and the unread counts rebuilt.
    EXPECT_EQ(form->SendReceiveRuns().MailService()->NewMailCount(), 2);
    EXPECT_EQ(DocMail(*dm).GetUnreadCount(kInbox), 2);
}

// A send refreshes the list at its end: the row the user is reading stays
// the current one, highlighted and previewed, with the selection kept.
TEST_F(MailBindingTest, ASendKeepsTheRowTheUserIsReading)
{
    zv::test::MailTestServers servers({QStringLiteral("smtp")});
    ASSERT_TRUE(servers.Started()) << servers.Error().toStdString();
    const int account =
        addAccount({{QStringLiteral("from_address"), QStringLiteral("jan@example.org")}}, &servers);
    open();
    form->Settings().SaveInSentItems = true;
    QList<qint64> ids;
    for (const char *subject : {"Pierwsza", "Druga", "Trzecia"})
        ids << addMessage(kInbox, QString::fromLatin1(subject), QStringLiteral("tekst"));
    TMailSectionView *view = showMail();
    ASSERT_NE(view, nullptr);
    TMailForm &mail = *view->Form();
    mail.FormAction(QStringLiteral("MsgPreview"))->setChecked(true);
    TZvTable &messages = dm->MailMessages;
    // Gives the id of the table's current record, or 0 for an empty list, where there is no field
    // value to read.
    const auto currentId = [&messages] {
        return messages.IsEmpty() ? 0 : messages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    };
    // The user clicks the second row of the list.
    QAbstractItemModel *model = mail.MessageList()->model();
    int row = -1;
    // Setting the grid's current index moves the table's record along, so walking the rows and
    // reading the id finds where the second message is listed. The loop stops on that row.
    for (int r = 0; r < model->rowCount(); ++r) {
        mail.MessageList()->setCurrentIndex(model->index(r, 1));
        if (currentId() == ids.at(1))
            row = r;
        if (row >= 0)
            break;
    }
    // The first row would prove little, since a refresh that falls back to the top would end there
    // too. A message not found leaves -1 and fails here as well.
    ASSERT_GT(row, 0) << "the second message is not below the first row";
    // visualRect() is given in the viewport's coordinates, so the click has to go to the viewport
    // and not to the grid.
    QTest::mouseClick(mail.MessageList()->viewport(), Qt::LeftButton, {},
                      mail.MessageList()->visualRect(model->index(row, 1)).center());
    // The preview may follow the click with a delay, so the test waits until it shows the message
    // before it starts the send.
    ZV_TRY_VERIFY_WITH_TIMEOUT(mail.Preview().MessageId() == ids.at(1), 5000);

    addOutgoing(account);
    FormPart(*form, QStringLiteral("SendAllMsg"))->trigger();
    ZV_TRY_VERIFY_WITH_TIMEOUT(!form->MailTransferBusy(), 30000);
    ASSERT_EQ(servers.Received().size(), 1);

    // The current record, the grid's row, the preview and the selection are kept in different
    // places, so a refresh could lose one and keep the others; each is checked.
    EXPECT_EQ(currentId(), ids.at(1));
    EXPECT_EQ(mail.MessageList()->currentIndex().row(), row);
    EXPECT_EQ(mail.Preview().MessageId(), ids.at(1));
    EXPECT_TRUE(DocMail(*dm).MailSelection().ContainsKey(qint32(ids.at(1))));
    EXPECT_EQ(DocMail(*dm).MailSelection().Count(), 1);
}

TEST_F(MailBindingTest, WithoutAnAccountANewMessageOffersTheWizardAndOpensNothingWhenDeclined)
{
    // No account is added, which is what makes the new message command ask its question.
    open();
    script->pushAnswer(zv::ui::Button::Cancel);
    FormPart(*form, QStringLiteral("Mail"))->trigger();
    EXPECT_TRUE(visibleWindows<TMsgEditForm>().isEmpty());
    EXPECT_TRUE(script->records().size() >= 1);
    // Only the beginning is compared, so the rest of the question may change without breaking the
    // test.
    EXPECT_TRUE(script->records().last().text.startsWith(
        QStringLiteral("Aby wysyłać wiadomości pocztowe musisz skonfigurować konto pocztowe.")));
}

} // namespace
