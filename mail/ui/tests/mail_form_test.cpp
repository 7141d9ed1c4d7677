/*
 * Runs the whole mail view against a real store: folder tree, message list, filters and sorts,
 * layouts, preview, attachments, links and menus. A test adds rows by SQL, calls refresh() so that
 * the counts and tables see them, then show() to build the form on the Inbox, and showMessage() to
 * bring a message into the preview. Settings read while the form is built have to be changed
 * before show(). Modal dialogs and popup menus are answered by timers queued before they open, and
 * questions by answers queued in the script. The internal viewer is the default, and the tests of
 * the browser control turn it off first.
 */
#include "mail/core/db_message.h"
#include "mail/core/tests/mail_identity.h"
#include "mail/ui/attachment_commands.h"
#include "mail/ui/body_menu.h"
#include "mail/ui/mail_folder_dialog.h"
#include "mail/ui/mail_form.h"
#include "mail/ui/mail_list_filter.h"
#include "mail/ui/mail_preview_ops.h"
#include "mail/ui/mail_preview_pane.h"
#include "mail/ui/message_source_dialog.h"
#include "mail/ui/message_windows.h"
#include "mail/ui/tests/browser_clicks.h"
#include "mail/ui/tests/recording_editor.h"
#include "platform/os/process_launcher.h"
#include "services/html/html_viewer.h"
#include "testsupport/qt_wait.h"

#include "foundation/app_storage.h"
#include "foundation/key_list.h"
#include "platform/ui/widgets/zarvo_db_grid.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using zv::test::MailIdentity;
using zv::test::MessageRow;
using namespace zv::mail;

// Pictures of the windows when the environment asks for them.
void formSnapshot(QWidget &w, const char *name)
{
    if (!qEnvironmentVariableIsSet("ZV_SNAPSHOTS"))
        return;
    // Gives the window time to lay itself out and paint before the picture is taken.
    QTest::qWait(100);
    w.grab().save(QStringLiteral("/tmp/%1.png").arg(QLatin1String(name)));
}

// A menu's item captions, "-" for a separator.
QStringList menuCaptions(const QMenu &menu)
{
    QStringList captions;
    for (QAction *a : menu.actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return captions;
}

// Owns the store, the settings file and the form, declared in that order so that the form is
// destroyed first. The form isn't built by the constructor: each test fills the store and changes
// settings first, then calls show().
class MailFormTest : public ::testing::Test
{
protected:
    MailFormTest()
    {
        storage = std::make_unique<TZvAppStorage>(id.folder + QStringLiteral("settings.xml"));
        id.dm->Settings->Storage = storage.get();
        // The internal viewer draws in the same thread, so a test can read the page straight after
        // showing it. Tests of the browser control set this to false before show().
        id.dm->Settings->UseInternalViewer = true;
        id.dm->MailSection.Open();
    }
    ~MailFormTest() override
    {
        // Tests that restart the form may already have closed it, in which case the pointer is
        // empty and there is nothing to close here.
        if (form)
            form->FormClose();
        form.reset();
    }
    // Builds a new form of the given size and opens the Inbox. The ASSERT leaves only this method
    // when it fails, not the test that called it. A second call needs the old form closed and
    // reset first, as the restart tests do.
    void show(QSize size = QSize(1000, 700))
    {
        form = std::make_unique<TMailForm>(*id.dm);
        form->resize(size);
        form->show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
        form->ListFilter().FillAccountFilter();
        form->Folders().SelectFolder(kInbox);
    }
    qint64 add(MessageRow m)
    {
        const qint64 msg = id.addMessage(m);
        return msg;
    }
    // The unread numbers are recounted before the folder table is read again, so the tree built
    // from it isn't one step behind. To be called after rows are added behind the tables' back.
    void refresh()
    {
        id.mail->RecountUnread(-1, -1);
        id.dm->MailFolders.Refresh();
        id.dm->MailMessages.Refresh();
    }
    // Lists the ids in the order of the message table, with the view's filter and sort applied. It
    // walks the table that the list itself uses, so the current message is the first one
    // afterwards, not the one from before.
    std::vector<qint64> shownIds()
    {
        std::vector<qint64> out;
        TZvTable &m = id.dm->MailMessages;
        for (m.First(); !m.Eof(); m.Next())
            out.push_back(m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt());
        m.First();
        return out;
    }
    QString nodeText(int folder) { return form->Folders().FolderNode(folder)->text(0); }
    // Replaces a stored message's headers and the address asking for a receipt; without the last
    // argument that address becomes NULL. The row is also given the state 'R'. The open tables are
    // told that their rows are out of date, since SQL bypasses them.
    void setHeaders(qint64 msg, const QString &headers, const QVariant &receipt = {})
    {
        id.db().Execute(QStringLiteral("UPDATE mail_messages SET headers=?, receipt_recipient=?, state='R' "
                                       "WHERE mail_msg_id=?"),
                        {headers, receipt, msg});
        id.db().InvalidateDataSets();
    }
    // Replaces a message's body. The format 'H' marks it as HTML in the tests below.
    void setBody(qint64 msg, const QString &body, const QString &format)
    {
        id.db().Execute(QStringLiteral("UPDATE mail_messages SET body=?, body_format=? WHERE mail_msg_id=?"),
                        {body, format, msg});
        id.db().InvalidateDataSets();
    }
    // Moves to the message and shows it at once, without waiting for a selection to settle. Locate
    // searches the view that is open, so a message of another folder fails here until that folder
    // is selected.
    void showMessage(qint64 msg)
    {
        ASSERT_TRUE(id.dm->MailMessages.Locate(QStringLiteral("mail_msg_id"), msg));
        form->Preview().PreviewCurrentMessage();
    }

    MailIdentity id;
    std::unique_ptr<TZvAppStorage> storage;
    std::unique_ptr<TMailForm> form;
};

TEST(MailFolderOrder, StandardFoldersThenSpamThenNamesByCharacterCode)
{
    // Two folders by id and name, and the sign expected. A standard folder such as 6 comes before
    // "Spam", and "Spam" comes before the user's own folders, even with a count behind it, as in
    // "Spam (3)". The name has to match by case: "spam" is an ordinary name and sorts after
    // "Alpha", since "s" is 115 and "A" is 65. Equal names give 0 although the ids differ.
    struct Case
    {
        int a;
        const char *ta;
        int b;
        const char *tb;
        int want;
    } cases[] = {
        {3, "Odebrane", 7, "Kosz", -1}, {7, "Kosz", 3, "Odebrane", 1}, {12, "Spam", 9, "Aaa", -1},
        {12, "Spam", 6, "Wysłane", 1},  {9, "Aaa", 12, "Spam (3)", 1}, {9, "spam", 10, "Alpha", 1},
        {10, "Alpha", 11, "alpha", -1}, {11, "alpha", 10, "Alpha", 1}, {10, "Same", 11, "Same", 0},
        {4, "Szkice", 20, "A", -1},     {20, "A", 4, "Szkice", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ta) + " vs " + c.tb);
        EXPECT_EQ(
            TMailFolderTree::FoldersTreeCompare(c.a, QString::fromUtf8(c.ta), c.b, QString::fromUtf8(c.tb)),
            c.want);
    }
}

// A change of section clears the marks: shown again, the view marks the
// message it shows, so that the commands and the count take it.
TEST_F(MailFormTest, TheMessageShownIsMarkedAgainWhenTheViewComesBack)
{
    MessageRow m;
    add(m);
    add(m);
    refresh();
    show();
    TKeyList &marks = id.dm->SelectionKeys(TDocDM::selMailMessages);
    // Nothing has been selected by hand: showing the form marks the current message by itself.
    // There are two messages, so a count of 1 also tells that not all of them were marked.
    ASSERT_EQ(marks.Count(), 1);
    form->hide();
    // Emptied while the form is hidden, as a change of section would do it; showing the form has
    // to put the mark back.
    marks.Clear();
    form->show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    EXPECT_EQ(marks.Count(), 1);
    EXPECT_TRUE(
        marks.ContainsKey(id.dm->MailMessages.FieldByName(QStringLiteral("mail_msg_id")).AsInteger()));
}

TEST_F(MailFormTest, FolderTreeCountsFollowTheRecountAndSortSpamAfterStandardFolders)
{
    // The spam folder is added last but has to come before "Praca" in the tree, so the order can't
    // be that of the ids.
    const int work = id.addFolder(QStringLiteral("Praca"));
    const int sub = id.addFolder(QStringLiteral("Projekt"), work);
    const int spam = id.addFolder(QStringLiteral("Spam"));
    // One row description is changed and added again. The Inbox ends with two unread messages and
    // a read one, and the nested folder with one unread message, which gives the counts 2 and 1
    // below.
    MessageRow m;
    add(m);
    add(m);
    m.read = true;
    add(m);
    m.read = false;
    m.folder = sub;
    add(m);
    refresh();
    show();
    const auto counts = id.recount();
    EXPECT_EQ(counts.at(kInbox), 2);
    EXPECT_TRUE(nodeText(kInbox).endsWith(QStringLiteral(" (2)"))) << nodeText(kInbox).toStdString();
    // The parent shows its own count and its subtree's.
    EXPECT_EQ(nodeText(work), QStringLiteral("Praca (0/1)"));
    EXPECT_EQ(nodeText(sub), QStringLiteral("Projekt (1)"));
    // A folder is bold as soon as its subtree holds unread mail, even when its own count is 0.
    EXPECT_TRUE(form->Folders().FolderNode(work)->font(0).bold());
    EXPECT_FALSE(form->Folders().FolderNode(kTrash)->font(0).bold());
    // Children of the local folders: standard ones, then Spam, then the rest.
    QTreeWidgetItem *root = form->Folders().FolderNode(kLocalFolders);
    QStringList order;
    for (int i = 0; i < root->childCount(); ++i)
        order << QString::number(root->child(i)->data(0, Qt::UserRole).toInt());
    EXPECT_EQ(order, (QStringList{"3", "4", "5", "6", "7", QString::number(spam), QString::number(work)}));

    // User folders are renamed in place; standard ones are not editable.
    EXPECT_FALSE(form->Folders().FolderNode(kInbox)->flags() & Qt::ItemIsEditable);
    // Setting the item's text is how an edit in place ends. The text still carries the count,
    // which must not reach the store: "Biuro (0/1)" is saved as "Biuro", and the tree then adds
    // the count again.
    form->Folders().FolderNode(work)->setText(0, QStringLiteral("Biuro (0/1)"));
    ZV_TRY_COMPARE(nodeText(work), QStringLiteral("Biuro (0/1)"));
    EXPECT_EQ(
        id.value(QStringLiteral("SELECT folder_name FROM mail_folders WHERE folder_id=?"), {work}).toString(),
        QStringLiteral("Biuro"));
    // Delete on the tree does nothing.
    form->Folders().Tree()->setCurrentItem(form->Folders().FolderNode(work));
    QTest::keyClick(form->Folders().Tree(), Qt::Key_Delete);
    // The folder row must still be there after the key.
    EXPECT_EQ(id.count("mail_folders WHERE folder_id=?", {work}), 1);

    // Marking a message read changes the counts on the next rebuild.
    form->Folders().SelectFolder(sub);
    // This was the only unread message below the renamed folder, so after the rebuild its name
    // stands without any count.
    id.mail->MarkCurrentRead();
    form->Folders().RebuildFolderTree();
    EXPECT_EQ(nodeText(work), QStringLiteral("Biuro"));
    // The unread numbers kept in the store must equal a fresh count of the messages.
    EXPECT_EQ(id.unreadRows(), id.recount());
}

TEST_F(MailFormTest, EveryViewAndSortShowsWhatTheStoreGives)
{
    const int account = id.addAccount(QStringLiteral("Dom"), false);
    // The properties repeat with different periods, so each view picks a different set: read every
    // 3rd, flagged every 4th, with an attachment every 5th. Received dates fall while sent dates
    // rise. The sizes use (i * 7) % 12, which runs through 0, 7, 2, 9 and so on, hitting each of 0
    // to 11 once, so no two sorts by date or size look alike by chance.
    for (int i = 0; i < 12; ++i) {
        MessageRow m;
        m.read = i % 3 == 0;
        m.flagged = i % 4 == 0;
        m.parts = i % 5 == 0 ? 1 : 0;
        m.account = i % 2 ? account : 0;
        m.subject = QStringLiteral("Temat %1").arg(QChar(u'a' + i));
        m.from = QStringLiteral("Osoba%1 <o%1@example.pl>").arg(i % 4);
        m.fromSort = QStringLiteral("OSOBA%1").arg(i % 4);
        m.sent = QDateTime(QDate(2026, 1, 1 + i), QTime(9, 0));
        m.received = QDateTime(QDate(2026, 2, 12 - i), QTime(9, 0));
        m.size = 100 * ((i * 7) % 12);
        add(m);
    }
    refresh();
    show();
    // The place in this array is the view's code, so the order matters: the loop compares
    // GetViewCode() with the index and passes it on to the store.
    QAction *views[] = {form->FormAction(QStringLiteral("DisplayAll")),
                        form->FormAction(QStringLiteral("DisplayToday")),
                        form->FormAction(QStringLiteral("DisplayYesterday")),
                        form->FormAction(QStringLiteral("DisplayUnread")),
                        form->FormAction(QStringLiteral("DisplayRead")),
                        form->FormAction(QStringLiteral("DisplayFlagged")),
                        form->FormAction(QStringLiteral("DisplayAttachments")),
                        form->FormAction(QStringLiteral("DisplayFriends"))};
    for (int v = 0; v < 8; ++v) {
        SCOPED_TRACE(v);
        views[v]->trigger();
        EXPECT_EQ(form->ListFilter().GetViewCode(), v);
        const auto shown = shownIds();
        // Asks the store directly for the same view and sort. The list read before must match the
        // one read after, so the action led to exactly this query.
        id.mail->FilterMessages(0, kInbox, quint8(v), form->ListFilter().GetSortCode(),
                                form->FormAction(QStringLiteral("SortDesc"))->isChecked(), {});
        EXPECT_EQ(shown, shownIds());
        // The warning sits inside another widget, and that one is shown or hidden. It is seen in
        // every view except 0, which shows all messages.
        EXPECT_EQ(form->Controls().FilterWarnPanel->parentWidget()->isVisibleTo(form.get()), v != 0);
    }
    form->FormAction(QStringLiteral("DisplayAll"))->trigger();
    // Here the place in the array is the sort code, 0 to 6.
    QAction *sorts[] = {form->FormAction(QStringLiteral("SortByPriority")),
                        form->FormAction(QStringLiteral("SortBySentDate")),
                        form->FormAction(QStringLiteral("SortByReceivedDate")),
                        form->FormAction(QStringLiteral("SortByFrom")),
                        form->FormAction(QStringLiteral("SortByRecipient")),
                        form->FormAction(QStringLiteral("SortBySubject")),
                        form->FormAction(QStringLiteral("SortBySize"))};
    for (int s = 0; s < 7; ++s) {
        SCOPED_TRACE(s);
        sorts[s]->trigger();
        EXPECT_EQ(form->ListFilter().GetSortCode(), s);
        const auto shown = shownIds();
        id.mail->FilterMessages(0, kInbox, 0, quint8(s),
                                form->FormAction(QStringLiteral("SortDesc"))->isChecked(), {});
        EXPECT_EQ(shown, shownIds());
    }
    // A title clicked twice sorts by it, then the other way round.
    const bool desc = form->FormAction(QStringLiteral("SortDesc"))->isChecked();
    // The loop ended on the size sort, so this click changes the field and leaves the direction
    // alone. The second click on the same title finds its field in use and turns the direction
    // round.
    form->ListFilter().MessagesGridTitleClick(QStringLiteral("from"));
    EXPECT_EQ(form->ListFilter().GetSortCode(), 3);
    EXPECT_EQ(form->FormAction(QStringLiteral("SortDesc"))->isChecked(), desc);
    EXPECT_EQ(form->ListFilter().SortTitleField(), QStringLiteral("from"));
    form->ListFilter().MessagesGridTitleClick(QStringLiteral("from"));
    EXPECT_EQ(form->FormAction(QStringLiteral("SortDesc"))->isChecked(), !desc);

    // The account filter shows the warning; its close button shows every account again.
    form->Controls().AccountFilter->setCurrentIndex(1);
    // The handler is called by hand after the index is changed from code.
    form->ListFilter().AccountFilterChange();
    EXPECT_EQ(form->ListFilter().GetAccountFilterId(), account);
    // Messages with an odd number belong to this account: 6 of the 12.
    EXPECT_EQ(shownIds().size(), 6u);
    EXPECT_TRUE(form->Controls().FilterWarnPanel->parentWidget()->isVisibleTo(form.get()));
    form->ListFilter().CloseFilterWarning();
    EXPECT_EQ(form->Controls().AccountFilter->currentIndex(), 0);
    EXPECT_EQ(shownIds().size(), 12u);
    EXPECT_FALSE(form->Controls().FilterWarnPanel->parentWidget()->isVisibleTo(form.get()));

    // Space toggles the current row in the selection.
    form->FormAction(QStringLiteral("UnselectAll"))->trigger();
    form->MessageList()->setFocus();
    QTest::keyClick(form->MessageList(), Qt::Key_Space);
    EXPECT_EQ(id.mail->MailSelection().Count(), 1);
    QTest::keyClick(form->MessageList(), Qt::Key_Space);
    EXPECT_EQ(id.mail->MailSelection().Count(), 0);

    // Select all in the unread view takes exactly the unread messages.
    form->FormAction(QStringLiteral("DisplayUnread"))->trigger();
    form->FormAction(QStringLiteral("SelectAll"))->trigger();
    // The numbers 0, 3, 6 and 9 are read, which leaves 12 - 4 = 8 unread.
    EXPECT_EQ(id.mail->MailSelection().Count(), 8);
    form->FormAction(QStringLiteral("UnselectAll"))->trigger();
    EXPECT_EQ(id.mail->MailSelection().Count(), 0);
}

TEST_F(MailFormTest, SearchAsYouTypeFiltersASecondAfterTheLastKeyOrAtEnter)
{
    for (const char *s : {"abc one", "xyz two", "ABC three"}) {
        MessageRow m;
        m.subject = QString::fromUtf8(s);
        add(m);
    }
    refresh();
    show();
    // The search field can be used only in a view that searches by text, so the test switches to
    // the subject view before it types.
    EXPECT_FALSE(form->Controls().FindEdit->isEnabled());
    form->FormAction(QStringLiteral("DisplayBySubject"))->trigger();
    ASSERT_TRUE(form->Controls().FindEdit->isEnabled());
    QTest::keyClicks(form->Controls().FindEdit, QStringLiteral("abc"));
    // Typing only starts the timer. The list has to hold all three until it fires, and then the
    // two subjects with "abc", whatever their case.
    EXPECT_EQ(shownIds().size(), 3u); // not yet
    EXPECT_TRUE(form->Controls().FilterTimer->isActive());
    ZV_TRY_COMPARE_WITH_TIMEOUT(shownIds().size(), size_t(2), 3000);
    form->Controls().FindEdit->setText(QStringLiteral("xyz"));
    // Enter filters at once and has to stop the timer too, or the same filter would run a second
    // time later.
    QTest::keyClick(form->Controls().FindEdit, Qt::Key_Return);
    EXPECT_EQ(shownIds().size(), 1u);
    EXPECT_FALSE(form->Controls().FilterTimer->isActive());
    // Another folder while search results are shown returns to all messages.
    form->ListFilter().DisplayCustomExecute();
    EXPECT_EQ(form->ListFilter().GetViewCode(), 11);
    EXPECT_EQ(form->Controls().FilterWarnPanel->text(), QStringLiteral("Wyniki wyszukiwania"));
    // Search results aren't tied to a folder, so choosing one has to leave that view. In the sent
    // folder the search by sender turns into a search by recipient, and its caption changes with
    // it.
    form->Folders().SelectFolder(kSent);
    EXPECT_TRUE(form->FormAction(QStringLiteral("DisplayAll"))->isChecked());
    EXPECT_EQ(form->FormAction(QStringLiteral("DisplayBySender"))->text(), QStringLiteral("Odbiorca"));
}

TEST_F(MailFormTest, DropRulesForFoldersAndMessages)
{
    // Builds a chain in which A holds B and B holds C, so that a drop onto a grandchild can be
    // tried as well as one onto a child.
    const int a = id.addFolder(QStringLiteral("A"));
    const int b = id.addFolder(QStringLiteral("B"), a);
    const int c = id.addFolder(QStringLiteral("C"), b);
    // A broken chain of parents ends the walk.
    const int loop1 = id.addFolder(QStringLiteral("L1"), 999);
    // The folder is made its own parent afterwards because its id isn't known until the row
    // exists.
    id.db().Execute(QStringLiteral("UPDATE mail_folders SET parent_folder=? WHERE folder_id=?"),
                    {loop1, loop1});
    MessageRow m;
    const qint64 msg = add(m);
    refresh();
    show();
    // A folder can't go onto itself or anywhere below itself, which would cut the branch off the
    // tree. Moving B onto A is allowed although it is there already. The Inbox may go only to the
    // local folders, not into the user's folder.
    struct Case
    {
        int folder, target;
        bool ok;
    } folders[] = {{a, a, false},
                   {a, c, false},
                   {a, b, false},
                   {b, a, true},
                   {c, kInbox, true},
                   {kInbox, a, false},
                   {kInbox, kLocalFolders, true},
                   {a, loop1, true}};
    for (const Case &k : folders)
        EXPECT_EQ(form->Folders().CanDropFolder(k.folder, k.target), k.ok) << k.folder << " on " << k.target;
    // Climbing from this folder comes back to the same folder every time, so the answer arrives
    // only if the walk notices the loop.
    EXPECT_FALSE(form->Folders().IsFolderAncestor(a, loop1));
    EXPECT_FALSE(form->Folders().CanDropMessages(kLocalFolders));
    EXPECT_FALSE(form->Folders().CanDropMessages(kOutbox));
    EXPECT_FALSE(form->Folders().CanDropMessages(kInbox)); // the folder shown
    EXPECT_TRUE(form->Folders().CanDropMessages(a));

    // Dropped on the tree as a drag would: refused over the Outbox, moved onto a folder.
    auto drop = [&](const char *type, const QByteArray &data, int target) {
        // Sends the events in the order a real drag does: enter, move, then the drop, and the drop
        // only if the move was accepted. Returns whether the tree accepted the move, so a refused
        // target leaves the store as it was.
        QMimeData mime;
        mime.setData(QLatin1String(type), data);
        const QPoint at = form->Folders().Tree()->visualItemRect(form->Folders().FolderNode(target)).center();
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form->Folders().Tree()->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form->Folders().Tree()->viewport(), &move);
        if (move.isAccepted()) {
            QDropEvent dropped(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(form->Folders().Tree()->viewport(), &dropped);
        }
        return move.isAccepted();
    };
    id.select({msg});
    EXPECT_FALSE(drop(TMailFolderTree::MessagesMimeType, "1", kOutbox));
    EXPECT_TRUE(drop(TMailFolderTree::MessagesMimeType, "1", a));
    EXPECT_EQ(id.field(msg, "folder_id").toInt(), a);
    EXPECT_EQ(id.unreadRows(), id.recount());

    // Each queued answer serves the next question. After No the folder must still lie under B;
    // after Yes it moves to the Inbox.
    id.script->pushAnswer(zv::ui::Button::No);
    form->Folders().DropFolder(c, kInbox);
    EXPECT_EQ(
        id.value(QStringLiteral("SELECT parent_folder FROM mail_folders WHERE folder_id=?"), {c}).toInt(), b);
    id.script->pushAnswer(zv::ui::Button::Yes);
    EXPECT_TRUE(drop(TMailFolderTree::FolderMimeType, QByteArray::number(c), kInbox));
    EXPECT_EQ(
        id.value(QStringLiteral("SELECT parent_folder FROM mail_folders WHERE folder_id=?"), {c}).toInt(),
        kInbox);
    // The move also records the folder it came from, which is B here.
    EXPECT_EQ(
        id.value(QStringLiteral("SELECT delete_folder FROM mail_folders WHERE folder_id=?"), {c}).toInt(), b);
    EXPECT_EQ(form->Folders().FolderNode(c)->parent(), form->Folders().FolderNode(kInbox));
    EXPECT_EQ(id.script->records().last().text, QStringLiteral("Czy chcesz przenieść folder C?"));
}

TEST_F(MailFormTest, LayoutSizesAreKeptPerLayoutAcrossRestarts)
{
    show();
    form->Controls().OuterSplitter->setSizes({250, 743});
    form->Controls().InnerSplitter->setSizes({300, 393});
    // The sizes are read back rather than taken from the numbers asked for, because a splitter
    // adjusts them to its room and its children's minimum sizes.
    const QList<int> normalOuter = form->Controls().OuterSplitter->sizes();
    const QList<int> normalInner = form->Controls().InnerSplitter->sizes();
    form->FormAction(QStringLiteral("MsgPreview"))->trigger(); // off
    EXPECT_FALSE(form->FormAction(QStringLiteral("MsgHeader"))->isEnabled());
    form->FormAction(QStringLiteral("VerticalLayout"))->trigger();
    EXPECT_TRUE(
        form->FormAction(QStringLiteral("MsgPreview"))->isChecked()); // a layout turns the preview back on
    EXPECT_TRUE(form->FormAction(QStringLiteral("VerticalLayout"))->isChecked());
    // In this layout the three panes stand side by side in one splitter, so the sizes of the two
    // splitters of the normal layout can't simply be carried over.
    EXPECT_EQ(form->Controls().OuterSplitter->count(), 3);
    form->FormAction(QStringLiteral("NormalLayout"))->trigger();
    // The normal sizes have to return after another layout has arranged the panes its own way.
    EXPECT_EQ(form->Controls().OuterSplitter->sizes().value(0), normalOuter.value(0));
    EXPECT_EQ(form->Controls().InnerSplitter->sizes().value(0), normalInner.value(0));
    // The form is closed in the wide layout and with another sort, so the restart must bring back
    // these two and still know the sizes of the normal layout.
    form->FormAction(QStringLiteral("WideLayout"))->trigger();
    form->FormAction(QStringLiteral("SortBySubject"))->trigger();
    form->FormClose();
    form.reset();
    // Writes the settings out before the second form is built.
    ASSERT_TRUE(storage->Flush());

    // The layout's code is set by hand here; 2 is the one under which WideLayout is found checked
    // below.
    id.dm->Settings->MailLayout = 2;
    show();
    EXPECT_TRUE(form->FormAction(QStringLiteral("WideLayout"))->isChecked());
    EXPECT_EQ(form->ListFilter().GetSortCode(), 5);
    EXPECT_EQ(form->Controls().OuterSplitter->orientation(), Qt::Vertical);
    form->FormAction(QStringLiteral("NormalLayout"))->trigger();
    // The sizes come from the first form, which was in the wide layout when it closed, so they
    // must have been stored for each layout separately.
    EXPECT_EQ(form->Controls().OuterSplitter->sizes().value(0), normalOuter.value(0));
    EXPECT_EQ(form->Controls().InnerSplitter->sizes().value(0), normalInner.value(0));
}

// In a low window (the view of an 800x600 main window) the folder tree
// shows the standard folders' names whole, and the preview's attachment
// list the names beside the message and every name's row below it.
TEST_F(MailFormTest, ALowWindowShowsFolderAndAttachmentNamesWhole)
{
    MessageRow m;
    m.parts = 0;
    m.attachments = true;
    const qint64 msg = add(m);
    for (const char *name : {"Faktura 12-2026.pdf", "Umowa najmu lokalu.pdf", "notatka.txt"}) {
        // The parts are inserted by hand, each with a file at the path for its id; the path can be
        // asked for only after the insert, because it depends on that id.
        id.db().Execute(QStringLiteral("INSERT INTO message_parts (mail_msg_id, kind, file_name, file_size) "
                                       "VALUES (?, 'A', ?, 3)"),
                        {msg, QString::fromUtf8(name)});
        zv::test::writeFile(id.partPath(id.lastId()), "abc");
    }
    id.db().InvalidateDataSets();
    refresh();
    for (const quint8 layout : {TMailForm::NormalLayoutNo, TMailForm::VerticalLayoutNo}) {
        SCOPED_TRACE(int(layout));
        id.dm->Settings->MailLayout = layout;
        show(QSize(680, 480));
        showMessage(msg);
        QListWidget *list = form->Controls().AttachmentsList;
        // The list is filled and laid out through the event loop, so it is waited for before
        // anything is measured.
        ZV_TRY_VERIFY(list->isVisible() && list->count() == 3);
        // The folder tree beside keeps its standard folders' names whole.
        auto *folders = form->findChild<QTreeWidget *>(QStringLiteral("FoldersTree"));
        ASSERT_NE(folders, nullptr);
        for (QTreeWidgetItemIterator it(folders); *it; ++it) {
            // Top-level items are left out; only the folders below them are measured. The left
            // edge includes the indentation, so a deeper folder has less room for its name.
            if ((*it)->parent()) {
                EXPECT_LE(folders->visualItemRect(*it).left() +
                              folders->fontMetrics().horizontalAdvance((*it)->text(0)),
                          folders->viewport()->width())
                    << (*it)->text(0).toStdString();
            }
        }
        QCoreApplication::processEvents();
        auto *splitter = qobject_cast<QSplitter *>(list->parentWidget());
        ASSERT_NE(splitter, nullptr);
        // The splitter's direction tells where the list stands. Beside the message its width has
        // to hold the longest name, and below the message its height has to hold three rows.
        if (splitter->orientation() == Qt::Horizontal)
            EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
        else
            EXPECT_GE(list->viewport()->height(), 3 * list->sizeHintForRow(0));
        // The next layout needs a new form, and the old one has to be closed before show()
        // replaces it.
        form->FormClose();
        form.reset();
    }
}

TEST_F(MailFormTest, ColumnDialogReordersTheGridKeepingWidthsByPosition)
{
    show();
    QHeaderView *h = form->MessageList()->horizontalHeader();
    // The width belongs to the place, not to the field: whichever column comes first later must
    // have this width.
    const int firstWidth = h->sectionSize(h->logicalIndex(0));
    // Queued before the action because the dialog is modal and trigger() returns only once it has
    // closed. The timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, qApp, [] {
        auto *dlg = qobject_cast<TMsgColumnsDlg *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        const int subject = int(dlg->FieldNames().indexOf(QStringLiteral("subject")));
        dlg->ColumnList->setCurrentRow(subject);
        // The button goes off when the row reaches the top, and that ends the loop with "subject"
        // in first place.
        while (dlg->UpBtn->isEnabled())
            dlg->UpBtn->click();
        dlg->OKBtn->click();
    });
    form->FormAction(QStringLiteral("MsgColumns"))->trigger();
    // Moving a column changes only its place on the screen, so the first place has to be turned
    // into the model's column before the field is asked for.
    const int logical = h->logicalIndex(0);
    EXPECT_EQ(form->MessageList()->Model().FieldOfColumn(logical)->FieldName(), QStringLiteral("subject"));
    EXPECT_EQ(h->sectionSize(logical), firstWidth);
    EXPECT_FALSE(h->isSectionHidden(logical));
}

TEST_F(MailFormTest, ColumnDialogNamesEveryColumnInPolish)
{
    show();
    QStringList captions, fields;
    // The lists are filled by reference while trigger() below is still waiting, so they are
    // complete when it returns. The dialog is left by its cancel button and changes nothing.
    QTimer::singleShot(0, qApp, [&] {
        auto *dlg = qobject_cast<TMsgColumnsDlg *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        fields = dlg->FieldNames();
        for (int i = 0; i < dlg->ColumnList->count(); ++i)
            captions << dlg->ColumnList->item(i)->text();
        dlg->AnulujBtn->click();
    });
    form->FormAction(QStringLiteral("MsgColumns"))->trigger();
    ASSERT_EQ(captions.size(), fields.size());
    ASSERT_FALSE(fields.isEmpty());
    // A column without a caption of its own would appear under its field name, so the two must
    // differ for each.
    for (int i = 0; i < fields.size(); ++i)
        EXPECT_NE(captions[i], fields[i]);
    EXPECT_EQ(captions.value(int(fields.indexOf(QStringLiteral("account_name")))), QStringLiteral("Konto"));
}

TEST_F(MailFormTest, AddressColumnFollowsTheFolder)
{
    MessageRow m;
    m.folder = kSent;
    add(m);
    refresh();
    show();
    // Lists the fields of the columns that aren't hidden, in the model's order, so the test sees
    // which address column the folder has chosen.
    auto shownFields = [&] {
        QStringList out;
        auto &model = form->MessageList()->Model();
        for (int c = 0; c < model.columnCount(); ++c)
            if (!form->MessageList()->isColumnHidden(c))
                out << model.FieldOfColumn(c)->FieldName();
        return out;
    };
    EXPECT_TRUE(shownFields().contains(QStringLiteral("from")));
    // In the sent folder the sender is the user, so the recipients take that column's place, and
    // the sender returns with the Inbox.
    form->Folders().SelectFolder(kSent);
    EXPECT_TRUE(shownFields().contains(QStringLiteral("recipients")));
    EXPECT_FALSE(shownFields().contains(QStringLiteral("from")));
    form->Folders().SelectFolder(kInbox);
    EXPECT_TRUE(shownFields().contains(QStringLiteral("from")));
}

TEST_F(MailFormTest, PreviewShowsPlainHtmlAndBrokenMessagesWithoutFetching)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    // Any connection counts as a fetch. It is dropped at once, since the test needs no answer,
    // only the number of attempts.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        ++connections;
        delete server.nextPendingConnection();
    });
    // The picture's address points at the server above, whose port the system chose, so an attempt
    // to load it would be counted.
    const QString remote = QStringLiteral("http://127.0.0.1:%1/pixel.png").arg(server.serverPort());
    id.dm->Settings->BlockExtImages = 1;
    MessageRow m;
    m.subject = QStringLiteral("Zwykły");
    const qint64 plain = add(m);
    m.subject = QStringLiteral("HTML");
    const qint64 html = add(m);
    setBody(html, QStringLiteral("<html><body><p>Witaj</p><img src=\"%1\"></body></html>").arg(remote),
            QStringLiteral("H"));
    m.subject = QStringLiteral("Zepsuty");
    const qint64 broken = add(m);
    // The tags are left open on purpose, and the row is marked as not recognized; the page must
    // then carry the warning text instead of failing.
    setBody(broken, QStringLiteral("<html><body><table><tr><td>bez końca <b><i"), QStringLiteral("H"));
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET recognized=0 WHERE mail_msg_id=?"), {broken});
    refresh();
    show();

    showMessage(plain);
    EXPECT_EQ(form->Preview().MessageId(), plain);
    EXPECT_TRUE(form->Preview().LastHtml().contains(QStringLiteral("Treść wiadomości")));
    // The bar about blocked pictures belongs to messages that have remote pictures, and this plain
    // one has none.
    EXPECT_FALSE(form->Controls().BlockImagesFrame->isVisibleTo(form.get()));

    showMessage(html);
    EXPECT_TRUE(form->Preview().LastHtml().contains(QStringLiteral("Witaj")));
    EXPECT_TRUE(form->Controls().BlockImagesFrame->isVisibleTo(form.get()));
    EXPECT_TRUE(form->Controls().BlockImagesFrame->toHtml().contains(
        QStringLiteral("Zawsze pokazuj od tego nadawcy")));
    formSnapshot(*form, "mail_form");

    showMessage(broken);
    EXPECT_TRUE(form->Preview().LastHtml().contains(QStringLiteral("nie potrafi poprawnie zinterpretować")));

    // Images allowed for the sender through the bar's link: the message is shown again.
    showMessage(html);
    // The notice that follows the click takes this answer. The click adds one row to the white
    // list and shows the same message again.
    id.script->pushAnswer(zv::ui::Button::Ok);
    form->Preview().BarLinkClicked(QStringLiteral("http://127.0.0.1/AlwaysShowImg"));
    EXPECT_EQ(id.count("white_list"), 1);
    EXPECT_EQ(form->Preview().MessageId(), html);
    // A connection attempt would need the event loop to be noticed, so the test waits before it
    // counts. Even with the sender allowed, the internal viewer has asked for nothing.
    QTest::qWait(300);
    EXPECT_EQ(connections, 0);

    // Another character set renders the same message again; the next message has its own.
    form->Preview().EncodingItemClick(QStringLiteral("Środkowoeuropejski (ISO-8859-2)"));
    EXPECT_EQ(form->Preview().DisplayCharset(), QStringLiteral("ISO-8859-2"));
    showMessage(plain);
    EXPECT_NE(form->Preview().DisplayCharset(), QStringLiteral("ISO-8859-2"));

    // An empty list shows an empty page and no bars.
    form->FormAction(QStringLiteral("DisplayFlagged"))->trigger();
    EXPECT_EQ(form->Preview().MessageId(), 0);
    EXPECT_FALSE(form->Controls().BlockImagesFrame->isVisibleTo(form.get()));
}

TEST_F(MailFormTest, BrowserPreviewFetchesRemotePicturesOnlyWhenAllowed)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        ++connections;
        delete server.nextPendingConnection();
    });
    // The viewer is chosen before show(), along with the blocking of remote pictures.
    id.dm->Settings->UseInternalViewer = false;
    id.dm->Settings->BlockExtImages = 1;
    MessageRow m;
    const qint64 html = add(m);
    // Both ways of loading are covered, a background in the style and an ordinary picture, so
    // blocking just one of them would still be counted.
    setBody(html,
            QStringLiteral("<html><body style=\"background:url(http://127.0.0.1:%1/bg.png)\"><p>Witaj</p>"
                           "<img src=\"http://127.0.0.1:%1/pixel.png\"></body></html>")
                .arg(server.serverPort()),
            QStringLiteral("H"));
    refresh();
    show();
    ASSERT_TRUE(form->Preview().IEViewer());
    showMessage(html);
    // The page loads in the background. The test waits for the load and then a little longer,
    // because a fetch could start after it.
    ASSERT_TRUE(form->Preview().IEViewer()->WaitForLoad());
    QTest::qWait(300);
    EXPECT_EQ(connections, 0);
    EXPECT_TRUE(form->Controls().BlockImagesFrame->isVisibleTo(form.get()));
    // Asked for: the same message again, now with its pictures.
    form->Preview().BarLinkClicked(QStringLiteral("http://127.0.0.1/ShowImages"));
    ASSERT_TRUE(form->Preview().IEViewer()->WaitForLoad());
    // At least one connection is enough. The exact number isn't fixed: there are two pictures, and
    // the server drops each connection without an answer.
    ZV_TRY_VERIFY_WITH_TIMEOUT(connections > 0, 5000);
}

TEST_F(MailFormTest, BrowserPreviewIsMadeWhenAPageIsFirstShown)
{
    // With the preview off, opening the section starts no browser control.
    id.dm->Settings->UseInternalViewer = false;
    // The switch is written to the storage before the form is built, as if the preview had been
    // off when the program last closed.
    storage->WriteBoolean(TMailForm::StoragePath() + QStringLiteral("MsgPreview"), false);
    const qint64 msg = add(MessageRow());
    refresh();
    show();
    EXPECT_FALSE(form->findChild<TZvIEViewer *>());
    form->FormAction(QStringLiteral("MsgPreview"))->trigger(); // on
    auto *viewer = form->findChild<TZvIEViewer *>();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(form->Preview().MessageId(), msg);
    ASSERT_TRUE(viewer->WaitForLoad());
    EXPECT_TRUE(viewer->BodyText().contains(QStringLiteral("Treść")));
    // A new layout drops it and shows the message in a new one.
    form->FormAction(QStringLiteral("CompactLayout"))->trigger();
    // The viewer found before may be gone once the layout changes, so it has to be looked up again
    // and the old pointer not used.
    viewer = form->findChild<TZvIEViewer *>();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->WaitForLoad());
    EXPECT_TRUE(viewer->BodyText().contains(QStringLiteral("Treść")));
    // Just one viewer may remain, or the one from the former layout would keep running unseen.
    EXPECT_EQ(form->findChildren<TZvIEViewer *>().size(), 1);
}

TEST_F(MailFormTest, AttachmentNamesStayInsideOnePrivateFolderAndAreWrittenOnDemand)
{
    MessageRow m;
    m.parts = 0;
    m.attachments = true;
    const qint64 msg = add(m);
    // Names that repeat, climb out of the folder, carry a drive, or give no name at all. Both
    // kinds of slash count as separators, so only "evil.txt" and "x.ini" remain of the third and
    // fourth. The second "a.txt" becomes "a (1).txt", and ".." and the empty name become
    // "Załącznik" with their place, 5 and 6.
    const QStringList names = {QStringLiteral("a.txt"),
                               QStringLiteral("a.txt"),
                               QStringLiteral("../../evil.txt"),
                               QStringLiteral("C:\\Windows\\x.ini"),
                               QStringLiteral(".."),
                               QString()};
    for (const QString &n : names) {
        id.db().Execute(
            QStringLiteral("INSERT INTO message_parts (mail_msg_id, kind, file_name, file_size) VALUES "
                           "(?, 'A', ?, 3)"),
            {msg, n});
        // Each part's file holds the part's stored name as its content, so the text read back
        // tells whether the right part was written.
        zv::test::writeFile(id.partPath(id.lastId()), n.toUtf8());
    }
    const qint64 other = add(MessageRow());
    id.db().InvalidateDataSets();
    refresh();
    show();
    showMessage(msg);
    const QString folder = form->Preview().PreviewFolder();
    ASSERT_FALSE(folder.isEmpty());
    QStringList captions;
    for (int i = 0; i < form->Controls().AttachmentsList->count(); ++i)
        captions << form->Controls().AttachmentsList->item(i)->text();
    EXPECT_EQ(captions, (QStringList{"a.txt", "a (1).txt", "evil.txt", "x.ini", "Załącznik5", "Załącznik6"}));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()); // nothing written yet
    // Asking for the file is what writes it. Index 1 is the second part, shown as "a (1).txt".
    const QString second = form->Preview().AttachmentFile(1);
    EXPECT_EQ(QFileInfo(second).absolutePath() + u'/', folder);
    QFile f(second);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a.txt")); // the second part's own content
    // Canonical paths have links and ".." resolved, so a file that ended up elsewhere can't pass
    // by its spelling. They are empty for a file that doesn't exist, so AttachmentFile has to have
    // written it first.
    for (int i = 0; i < form->Controls().AttachmentsList->count(); ++i)
        EXPECT_TRUE(QFileInfo(form->Preview().AttachmentFile(i))
                        .canonicalFilePath()
                        .startsWith(QFileInfo(folder).canonicalFilePath()));
    // The next message gets a fresh folder and the old one goes.
    showMessage(other);
    EXPECT_FALSE(QDir(folder).exists());
}

TEST_F(MailFormTest, DoubleClickOpensTheRowUnderTheMouse)
{
    MessageRow m;
    const qint64 first = add(m);
    const qint64 second = add(m);
    refresh();
    show();
    showMessage(first);
    ASSERT_EQ(form->Preview().MessageId(), first);
    std::vector<qint64> opened;
    // Replaces the form's commands with a record of the message shown at the moment the open
    // command arrives. That moment matters: the preview has to be on the new row already.
    form->RunCommand = [&](const QString &command) {
        if (command == QLatin1String("OpenMsg"))
            opened.push_back(form->Preview().MessageId());
    };
    // The row depends on the sort, so it is looked up by the message's id instead of being
    // assumed.
    int row = -1;
    for (int r = 0; r < form->MessageList()->model()->rowCount(); ++r)
        if (id.dm->MailMessages
                .ValueAt(r, id.dm->MailMessages.FieldByName(QStringLiteral("mail_msg_id")).Index())
                .toLongLong() == second)
            row = r;
    ASSERT_GE(row, 0);
    const QModelIndex cell = form->MessageList()->model()->index(row, 5);
    // As the system sends a double click: the first click, then the double one.
    const QPoint at = form->MessageList()->visualRect(cell).center();
    QTest::mouseClick(form->MessageList()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form->MessageList()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(opened, std::vector<qint64>{second});
    EXPECT_EQ(form->Preview().MessageId(), second);

    // Enter at once after moving with the keyboard opens the row moved to.
    opened.clear();
    // There are two rows, so the way to the other one depends on where this one is. Enter follows
    // with no pause, so opening may not rely on a preview that is shown with a delay.
    QTest::keyClick(form->MessageList(), row == 0 ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(form->MessageList(), Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<qint64>{first});
}

TEST_F(MailFormTest, DefaultSizesShowWholeFolderNamesAndListColumns)
{
    id.dm->Settings->MailLayout = TMailForm::VerticalLayoutNo;
    // Long names, one nested below the other, make the tree need its width; the unread messages
    // add a count to them and make them bold.
    const int work = id.addFolder(QStringLiteral("Korespondencja służbowa"));
    MessageRow m;
    m.folder = id.addFolder(QStringLiteral("Zamówienia i faktury"), work);
    for (int i = 0; i < 12; ++i)
        add(m);
    refresh();
    // The section's room in the main window on a 1280 x 900 screen.
    show(QSize(1160, 780));
    form->Folders().SelectFolder(m.folder);

    QTreeWidget *tree = form->Folders().Tree();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QTreeWidgetItem *item = *it;
        // Measured with the item's own font, because a folder with unread mail is bold and so
        // wider than the tree's normal font would give.
        const int right =
            tree->visualItemRect(item).left() + QFontMetrics(item->font(0)).horizontalAdvance(item->text(0));
        EXPECT_LE(right, tree->viewport()->width()) << item->text(0).toStdString();
    }
    TZarvoDBGrid *grid = form->MessageList();
    // The date is measured in bold, the wider case.
    QFont bold = grid->font();
    bold.setBold(true);
    const QStringList fields = grid->ColumnFields();
    for (int c = 0; c < fields.size(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        // The right edge of each visible column has to lie inside the view, so nothing has to be
        // scrolled sideways.
        EXPECT_LE(grid->columnViewportPosition(c) + grid->columnWidth(c), grid->viewport()->width())
            << fields.at(c).toStdString();
        if (fields.at(c) == QLatin1String("sent_date")) {
            EXPECT_GT(grid->columnWidth(c),
                      QFontMetrics(bold).horizontalAdvance(QStringLiteral("2026-12-01")));
        }
    }
}

TEST_F(MailFormTest, MarkReadAfterTheDelayUnlessTheMessageIsLeft)
{
    MessageRow m;
    const qint64 first = add(m);
    const qint64 second = add(m);
    refresh();
    show();
    id.dm->Settings->MarkPreviewAsRead = true;
    // With a delay of 0 the message is marked within the call that shows it, so it can be read
    // from the store straight away.
    id.dm->Settings->MarkPreviewAsReadAfter = 0;
    showMessage(first);
    EXPECT_TRUE(id.field(first, "read").toBool());

    id.dm->Settings->MarkPreviewAsReadAfter = 1;
    showMessage(second);
    EXPECT_TRUE(form->Controls().ReadTimer->isActive());
    EXPECT_FALSE(id.field(second, "read").toBool());
    // Leaving for another message before the delay stops the timer.
    form->FormAction(QStringLiteral("MsgPreview"))->trigger();
    EXPECT_FALSE(form->Controls().ReadTimer->isActive());
    form->FormAction(QStringLiteral("MsgPreview"))->trigger();
    ZV_TRY_VERIFY_WITH_TIMEOUT(id.field(second, "read").toBool(), 3000);
    EXPECT_EQ(id.unreadRows(), id.recount());

    // The unread view never marks by showing.
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET \"read\"=0"));
    refresh();
    form->FormAction(QStringLiteral("DisplayUnread"))->trigger();
    EXPECT_FALSE(form->Controls().ReadTimer->isActive());
}

TEST(UnsubscribeTarget, WebAddressBeforeMailto)
{
    // The web address wins although the mailto address comes first in the header. A mailto address
    // alone is tidied: spaces go and "subject:" becomes "subject=", so "?subject: unsub scribe"
    // turns into "?subject=unsubscribe". An empty header gives an empty target.
    struct Case
    {
        const char *value, *want;
    } cases[] = {
        {"<mailto:list@example.pl?subject=unsubscribe>, <https://example.pl/u?id=1>",
         "https://example.pl/u?id=1"},
        {"<mailto:list@example.pl?subject: unsub scribe>", "mailto:list@example.pl?subject=unsubscribe"},
        {"<https://a.pl/x>", "https://a.pl/x"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UnsubscribeTargetOf(QString::fromUtf8(c.value)), QString::fromUtf8(c.want)) << c.value;
    EXPECT_EQ(UnsubscribePrompt(QStringLiteral("mailto:x@y")),
              QStringLiteral("Czy chcesz wypisać się z listy mailingowej?"));
    // For a web address the question names the page, and either form of the word before it is
    // accepted.
    EXPECT_TRUE(
        UnsubscribePrompt(QStringLiteral("https://a.pl")).endsWith(QStringLiteral("stron: https://a.pl")) ||
        UnsubscribePrompt(QStringLiteral("https://a.pl")).endsWith(QStringLiteral("strony: https://a.pl")));
}

TEST_F(MailFormTest, InformationBarLinksWorkInsideTheProgram)
{
    // With 1 the receipt is offered in a bar; with 2, set further down, it is answered without
    // asking.
    id.dm->Settings->SendReadReceipt = 1;
    MessageRow m;
    const qint64 msg = add(m);
    // The header offers both a mail and a web address for leaving the list, and the row asks for a
    // receipt, so both bars have a reason to appear.
    setHeaders(msg,
               QStringLiteral("From: a@b.pl\r\nList-Unsubscribe: <mailto:l@b.pl>, <https://b.pl/off>\r\n"),
               QStringLiteral("a@b.pl"));
    const int spam = id.addFolder(QStringLiteral("Spam"));
    MessageRow s;
    s.folder = spam;
    const qint64 inSpam = add(s);
    setHeaders(inSpam, QStringLiteral("From: a@b.pl\r\n"), QStringLiteral("a@b.pl"));
    refresh();
    QStringList opened;
    show();
    // Links arrive as a signal, so the test records them and no program is started.
    QObject::connect(&form->Preview(), &TMailPreviewPane::linkOpened, form.get(),
                     [&](const QString &url) { opened << url; });
    showMessage(msg);
    EXPECT_TRUE(form->Controls().ReadReceiptFrame->isVisibleTo(form.get()));
    EXPECT_TRUE(form->Controls().UnsubscribeFrame->isVisibleTo(form.get()));

    id.script->pushAnswer(zv::ui::Button::Yes);
    // The bar's links use a local address whose last part is the command. After the answer Yes the
    // web address is opened and the bar disappears.
    form->Preview().BarLinkClicked(QStringLiteral("http://127.0.0.1/Unsubscribe"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://b.pl/off")});
    EXPECT_FALSE(form->Controls().UnsubscribeFrame->isVisibleTo(form.get()));

    // Ignoring a receipt clears the stored request, so it won't be offered the next time the
    // message is shown.
    form->Preview().BarLinkClicked(QStringLiteral("http://127.0.0.1/IgnoreReadReceipt"));
    EXPECT_TRUE(id.field(msg, "receipt_recipient").isNull());
    EXPECT_FALSE(form->Controls().ReadReceiptFrame->isVisibleTo(form.get()));

    // Answered on its own 100 ms after showing when so set, without a bar.
    id.dm->Settings->SendReadReceipt = 2;
    std::vector<qint64> sent;
    QObject::connect(&form->Preview(), &TMailPreviewPane::readReceiptRequested, form.get(),
                     [&](qint64 message) { sent.push_back(message); });
    // The request was cleared above, so it is put back before the automatic answer is tried.
    setHeaders(msg, QStringLiteral("From: a@b.pl\r\n"), QStringLiteral("a@b.pl"));
    const qint64 other = add(MessageRow());
    refresh();
    // Another message is shown first, so that the one asking for a receipt is really shown anew.
    showMessage(other);
    showMessage(msg);
    EXPECT_FALSE(form->Controls().ReadReceiptFrame->isVisibleTo(form.get()));
    ZV_TRY_COMPARE(sent, std::vector<qint64>{msg});
    // Back to asking by bar; otherwise the missing bar in the spam folder would come from the
    // setting and prove nothing about the folder.
    id.dm->Settings->SendReadReceipt = 1;

    // No receipt offered in the spam folder.
    form->Folders().SelectFolder(spam);
    showMessage(inSpam);
    EXPECT_FALSE(form->Controls().ReadReceiptFrame->isVisibleTo(form.get()));
}

// Messages stored as the receive worker stores them: only one that asks for a
// receipt offers it, and an empty stored text from older rows asks for none.
TEST_F(MailFormTest, OnlyAMessageAskingForAReceiptOffersOne)
{
    id.dm->Settings->SendReadReceipt = 1;
    // Stores a message given as raw text and returns its id. The headers passed in must end with a
    // line break: the "\r\n" put after them then forms the empty line that starts the body.
    // Reading, analysing and saving have to follow in this order, each working on the result of
    // the one before.
    const auto receive = [this](const QByteArray &headers) {
        QByteArray text = "From: Anna <anna@example.org>\r\nTo: jan@example.pl\r\nSubject: Test\r\n"
                          "Date: Mon, 5 Jan 2026 10:00:00 +0100\r\n" +
                          headers + "\r\nTre\xc5\x9b\xc4\x87.\r\n";
        TZvTable inbox(&id.db(), QStringLiteral("mail_messages"));
        inbox.Open();
        TZvTable parts(&id.db(), QStringLiteral("message_parts"));
        parts.Open();
        TIdDBMessage m;
        m.Messages = &inbox;
        m.Attachments = &parts;
        m.RelatedParts = &parts;
        m.AttachmentFolder = id.folder + QStringLiteral("Attachments/");
        m.FolderId = kInbox;
        m.MsgType = mmtNew;
        // Gives the new row the state "R" just before it is written; changes to rows that already
        // exist pass through untouched.
        inbox.BeforePost = [](TZvDataSet &ds) {
            if (ds.State() == dsInsert)
                ds.FieldByName(QStringLiteral("state")).SetAsString(QStringLiteral("R"));
        };
        QBuffer in(&text);
        in.open(QIODevice::ReadOnly);
        m.ReadFromStream(in);
        m.AnalyzeContent();
        m.SaveToDatabase();
        // The table still stands on the row just saved, so its id can be read from there.
        return inbox.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
    };
    const qint64 plain = receive("Content-Type: text/plain; charset=utf-8\r\n");
    const qint64 asking = receive("Disposition-Notification-To: Anna <anna@example.org>\r\n");
    // A message without the header has to store NULL, not an empty text. The update further down
    // then makes the empty text by hand to check that it is treated the same way.
    EXPECT_TRUE(id.field(plain, "receipt_recipient").isNull());
    EXPECT_EQ(id.field(asking, "receipt_recipient").toString(), QStringLiteral("Anna <anna@example.org>"));
    refresh();
    show();
    showMessage(plain);
    EXPECT_FALSE(form->Controls().ReadReceiptFrame->isVisibleTo(form.get()));
    showMessage(asking);
    EXPECT_TRUE(form->Controls().ReadReceiptFrame->isVisibleTo(form.get()));
    id.db().Execute(QStringLiteral("UPDATE mail_messages SET receipt_recipient='' WHERE mail_msg_id=?"),
                    {plain});
    id.db().InvalidateDataSets();
    showMessage(plain);
    EXPECT_FALSE(form->Controls().ReadReceiptFrame->isVisibleTo(form.get()));
}

TEST_F(MailFormTest, PrintsThePreviewToPdf)
{
    MessageRow m;
    m.body = QStringLiteral("Zażółć gęślą jaźń drukowanie");
    const qint64 msg = add(m);
    refresh();
    show();
    showMessage(msg);
    const QString pdf = id.folder + QStringLiteral("out.pdf");
    // Given a file name, the message is printed to that file instead of a printer.
    form->Preview().PrintMessage(pdf);
    QProcess p;
    // The text is taken out of the file by the pdftotext program, which has to be installed, and
    // "-" sends it to the standard output. Without the program the wait fails and the test with
    // it.
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("drukowanie")));
}

TEST_F(MailFormTest, ColumnFolderAndSourceDialogs)
{
    TMsgColumnsDlg cols;
    cols.AddColumn(QStringLiteral("Od"), QStringLiteral("from"), true);
    cols.AddColumn(QStringLiteral("Temat"), QStringLiteral("subject"), false);
    cols.AddColumn(QStringLiteral("Data"), QStringLiteral("sent_date"), true);
    // With no row chosen there is nothing to move, so both buttons are off; the first row can only
    // go down and the last only up.
    EXPECT_FALSE(cols.UpBtn->isEnabled());
    EXPECT_FALSE(cols.DownBtn->isEnabled());
    cols.ColumnList->setCurrentRow(0);
    EXPECT_FALSE(cols.UpBtn->isEnabled());
    EXPECT_TRUE(cols.DownBtn->isEnabled());
    // "from" goes down one place and takes its check mark along, so place 1 is now checked and
    // place 0, the unchecked "subject", isn't.
    cols.ColumnDownExecute();
    EXPECT_EQ(cols.FieldNames(), (QStringList{"subject", "from", "sent_date"}));
    EXPECT_TRUE(cols.Checked(1));
    EXPECT_FALSE(cols.Checked(0));
    cols.ColumnList->setCurrentRow(2);
    EXPECT_FALSE(cols.DownBtn->isEnabled());

    // The folder's name may not be empty; OK follows the text as it changes.
    TFolderInfoDlg info;
    info.FolderName->setText(QStringLiteral("x"));
    EXPECT_TRUE(info.OkBtn->isEnabled());
    info.FolderName->clear();
    EXPECT_FALSE(info.OkBtn->isEnabled());

    const int a = id.addFolder(QStringLiteral("Alpha"));
    id.addFolder(QStringLiteral("alpha"));
    TMailFolderDlg move(*id.dm, TMailFolderDlg::MoveMessages, kInbox);
    EXPECT_EQ(move.TreeLabel->text(), QStringLiteral("Przenieś zaznaczone wiadomości do folderu :"));
    EXPECT_FALSE(move.FolderName->isVisibleTo(&move));
    // An id that isn't in the tree falls back to the local folders. Messages can't be moved there,
    // so OK stays off.
    move.SelectFolder(12345); // unknown: the local folders
    EXPECT_EQ(move.FolderId(), kLocalFolders);
    EXPECT_FALSE(move.OKBtn->isEnabled());
    move.SelectFolder(kInbox);
    EXPECT_FALSE(move.OKBtn->isEnabled());
    move.SelectFolder(a);
    EXPECT_TRUE(move.OKBtn->isEnabled());
    // No folder is chosen by the test here, so the missing name is what keeps OK off, and typing
    // one turns it on.
    TMailFolderDlg create(*id.dm, TMailFolderDlg::NewFolder);
    EXPECT_FALSE(create.OKBtn->isEnabled());
    create.FolderName->setText(QStringLiteral("Nowy"));
    EXPECT_TRUE(create.OKBtn->isEnabled());

    formSnapshot(cols, "msg_columns");
    formSnapshot(info, "folder_info");
    formSnapshot(move, "mail_folder_move");
    formSnapshot(create, "mail_folder_new");
    // The source window starts with nothing in it, read only and with OK off.
    TMsgSourceDlg source;
    EXPECT_TRUE(source.Body->isReadOnly());
    EXPECT_FALSE(source.OKBtn->isEnabled());
    source.Body->setPlainText(
        QStringLiteral("Subject: Test 12\n\n<html><!-- uwaga -->\n<p class=\"a\">Treść 42</p>\n"));
    formSnapshot(source, "msg_source");
}

} // namespace

TEST_F(MailFormTest, PreviewAttachmentListOpensSavesDragsAndDeletesThroughItsMenu)
{
    MessageRow m;
    m.parts = 0;
    m.attachments = true;
    const qint64 msg = add(m);
    QList<qint64> parts;
    // Two parts with different contents, so each later step can tell which of them it worked on.
    // The ids are kept because the stored files are found by them.
    for (const char *name : {"a.txt", "b.txt"}) {
        id.db().Execute(
            QStringLiteral("INSERT INTO message_parts (mail_msg_id, kind, file_name, file_size) VALUES "
                           "(?, 'A', ?, 3)"),
            {msg, QLatin1String(name)});
        parts << id.lastId();
        zv::test::writeFile(id.partPath(id.lastId()), QByteArray("treść ") + name);
    }
    id.db().InvalidateDataSets();
    refresh();
    show();
    showMessage(msg);
    ASSERT_EQ(form->Controls().AttachmentsList->count(), 2);

    auto *menu = form->findChild<QMenu *>(QStringLiteral("pmAttachments"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuCaptions(*menu),
              (QStringList{"Otwórz", "Otwórz za pomocą...", "Zapisz jako...", "Zapisz wszystkie...",
                           "Wyślij...", "-", "Usuń", "-", "Właściwości"}));
    // Looks the action up by name each time and returns nullptr for a name that isn't there.
    auto action = [&](const char *name) { return form->findChild<QAction *>(QLatin1String(name)); };
    EXPECT_FALSE(action("OpenAttachment")->isEnabled()); // nothing selected yet
    EXPECT_TRUE(action("SaveAllAttachments")->isEnabled());

    // Open: the file written on demand in the private folder goes to the opener.
    QStringList opened;
    // The openers are program-wide functions. Each is replaced for one click and put back straight
    // after, so a failed ASSERT later can't leave it behind for other tests.
    const auto savedOpen = AttachmentDialogs().OpenFile;
    AttachmentDialogs().OpenFile = [&](const QString &p) { opened << p; };
    form->Controls().AttachmentsList->item(1)->setSelected(true);
    EXPECT_TRUE(action("OpenAttachment")->isEnabled());
    action("OpenAttachment")->trigger();
    AttachmentDialogs().OpenFile = savedOpen;
    ASSERT_EQ(opened.size(), 1);
    // The path lies in the preview's private folder, so the program opening it gets a copy and not
    // the stored part.
    EXPECT_TRUE(opened.first().startsWith(form->Preview().PreviewFolder()));
    QFile openedFile(opened.first());
    ASSERT_TRUE(openedFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(openedFile.readAll(), QByteArray("treść b.txt"));

    // Save as: a name without extension gets the part's own.
    QTemporaryDir out;
    const auto savedSave = AttachmentDialogs().ChooseSaveFile;
    // Answers the question for a file name with one that has no extension; "kopia" then becomes
    // "kopia.txt" after the part's "b.txt".
    AttachmentDialogs().ChooseSaveFile = [&](QWidget *, const QString &) { return out.path() + "/kopia"; };
    action("SaveAttachment")->trigger();
    AttachmentDialogs().ChooseSaveFile = savedSave;
    QFile saved(out.path() + "/kopia.txt");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("treść b.txt"));

    // Delete asks, removes only the selected part and shows the message again.
    id.script->pushAnswer(zv::ui::Button::Yes);
    action("DeleteAttachment")->trigger();
    EXPECT_EQ(id.count(QStringLiteral("message_parts WHERE mail_msg_id=?"), {msg}), 1);
    // The row and the file both have to go, and only for the selected part: the first one keeps
    // its file.
    EXPECT_TRUE(QFile::exists(id.partPath(parts.at(0))));
    EXPECT_FALSE(QFile::exists(id.partPath(parts.at(1))));
    ASSERT_EQ(form->Controls().AttachmentsList->count(), 1);
    EXPECT_EQ(form->Controls().AttachmentsList->item(0)->text(), QStringLiteral("a.txt"));
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

TEST_F(MailFormTest, TextSizeOfTheBrowserPreviewStepsAndStaysForNewViewers)
{
    id.dm->Settings->UseInternalViewer = false;
    const qint64 msg = add(MessageRow());
    refresh();
    show();
    showMessage(msg);
    auto *menu = form->DisplayMenu()->findChild<QMenu *>(QStringLiteral("miTextSize"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("Rozmiar tekstu"));
    EXPECT_EQ(menuCaptions(*menu), (QStringList{"Większy", "Mniejszy", "-", "Normalny"}));
    auto action = [&](const char *name) { return form->findChild<QAction *>(QLatin1String(name)); };
    ASSERT_TRUE(form->Preview().IEViewer());
    // The starting zoom is remembered and compared with later, so the test doesn't depend on a
    // fixed number.
    const qreal normal = form->Preview().IEViewer()->zoomFactor();
    EXPECT_TRUE(action("NormalTextSize")->isChecked());
    action("IncTextSize")->trigger();
    EXPECT_GT(form->Preview().IEViewer()->zoomFactor(), normal);
    EXPECT_FALSE(action("NormalTextSize")->isChecked());
    // The size is one step above normal by now. Six steps down are more than are needed to reach
    // 0, and the extra ones must not go below it.
    for (int i = 0; i < 6; ++i)
        action("DecTextSize")->trigger(); // stops at the smallest
    EXPECT_EQ(form->Preview().IEViewer()->TextSize(), 0);
    const qreal smallest = form->Preview().IEViewer()->zoomFactor();
    EXPECT_LT(smallest, normal);
    // A viewer made again (another layout) shows its pages at the size chosen.
    form->FormAction(QStringLiteral("CompactLayout"))->trigger();
    // The layout made a new viewer, so it is asked for again; its zoom has to match the old one's
    // exactly.
    ASSERT_TRUE(form->Preview().IEViewer());
    EXPECT_EQ(form->Preview().IEViewer()->zoomFactor(), smallest);
    action("NormalTextSize")->trigger();
    EXPECT_EQ(form->Preview().IEViewer()->zoomFactor(), normal);
    EXPECT_TRUE(action("NormalTextSize")->isChecked());
}

namespace {

// The viewport point over the `offset`-th character of the first `text` of the internal viewer.
QPoint pointOf(TZvHTMLViewer &viewer, const QString &text, int offset = 1)
{
    // Finds the text in the document without regard to case. When it is missing the expectation
    // fails and the point returned means nothing.
    const QTextCursor found = viewer.document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at(viewer.document());
    // The caret is put before that character, and a point slightly to the right of it falls on the
    // character itself. An offset above 0 keeps the point clear of the text's edge.
    at.setPosition(found.selectionStart() + offset);
    const QRect caret = viewer.cursorRect(at);
    return QPoint(caret.x() + 2, caret.center().y());
}

// A small picture file.
QByteArray pngBytes()
{
    // The same picture is made on every call, so a saved copy can be compared byte for byte with a
    // second call.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The menu a right click opens, named and with its items; `pick` is
// triggered, else it closes.
QStringList popupOf(const std::function<void()> &open, const QString &pick = {})
{
    QStringList items;
    // Queued before the menu opens, because a popup run with exec() blocks until it is closed. If
    // no menu appears the list stays empty, and the caller's comparison fails instead of the test
    // hanging.
    QTimer::singleShot(50, qApp, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        items << menu->objectName();
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions()) {
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
            // A disabled item is listed but never picked, so a caller that expects its effect
            // notices.
            if (a->text() == pick && a->isEnabled())
                chosen = a;
        }
        // The menu is closed before the item is triggered, so that a dialog opened by the item
        // doesn't start under an open menu.
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    open();
    return items;
}

} // namespace

TEST_F(MailFormTest, BrowserPreviewBodyMenusFollowWhatWasClicked)
{
    id.dm->Settings->UseInternalViewer = false;
    const qint64 msg = add(MessageRow());
    refresh();
    show();
    showMessage(msg);
    TZvIEViewer *viewer = form->Preview().IEViewer();
    ASSERT_TRUE(viewer && viewer->OnContextMenu);
    ASSERT_TRUE(viewer->WaitForLoad());
    // The menu that opens, its name and items; `pick` is triggered, else it closes.
    auto menuFor = [&](const QUrl &link, const QString &text, const QString &pick = {}) {
        // The control's menu hook is called directly with the link and its text, so no real right
        // click or page position is needed.
        return popupOf([&] { viewer->OnContextMenu(*viewer, form->mapToGlobal(QPoint(20, 20)), link, text); },
                       pick);
    };
    // These items end each of the menus; what was clicked only decides the menu's name and the
    // items ahead of them.
    const QStringList tail = {"Kopiuj", "Zaznacz wszystko", "-", "Szukaj...", "Źródło wiadomości...",
                              "-",      "Kodowanie"};
    EXPECT_EQ(menuFor(QUrl(), QString()), QStringList{"pmBody"} + tail);
    EXPECT_EQ(menuFor(QUrl(QStringLiteral("https://example.com/a")), QStringLiteral("strona")),
              (QStringList{"pmURL", "Otwórz URL", "Kopiuj URL", "-"} + tail));
    EXPECT_EQ(menuFor(QUrl(QStringLiteral("mailto:jan@example.com")), QStringLiteral("Jan")),
              (QStringList{"pmEMail", "Nowa wiadomość na ten adres", "Dopisz do książki adresowej",
                           "Kopiuj URL", "-"} +
               tail));
    // A web link copies its address, which is read back from the clipboard on the next line.
    menuFor(QUrl(QStringLiteral("https://example.com/a")), QString(), QStringLiteral("Kopiuj URL"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://example.com/a"));
    // "Szukaj..." opens the find dialog over the body.
    menuFor(QUrl(), QString(), QStringLiteral("Szukaj..."));
    auto *find = viewer->findChild<QDialog *>(QStringLiteral("FindDialog"));
    ASSERT_TRUE(find);
    EXPECT_TRUE(find->isVisible());
    find->close();
}

// Adds a recording editor in place of the real composer, and a message with several kinds of
// links. What the composer is asked for lands in `rec`, and links and status texts are collected
// in the two lists once a test has connected them.
class PreviewLinksTest : public MailFormTest
{
protected:
    PreviewLinksTest()
    {
        // The function keeps a pointer to this object, so the destructor has to clear the hooks
        // before the object goes.
        MessageOpeningHooks().CreateMessageEditor = [this](TDocDM &, TMailMsgType, int, int) {
            return std::make_unique<RecordingEditor>(rec, work.path() + u'/');
        };
    }
    ~PreviewLinksTest() override { MessageOpeningHooks() = {}; }

    // A message whose body links to an address, a web page, an anchor of
    // its own and a file of this machine, with a picture of its own.
    qint64 linkedMessage()
    {
        MessageRow m;
        m.attachments = true;
        const qint64 msg = add(m);
        // The part's content id "<logo>" is what "cid:logo" in the body refers to, without the
        // angle brackets. The kind 'R' marks a part belonging to the body, unlike the 'A' of the
        // attachments above.
        id.db().Execute(QStringLiteral("INSERT INTO message_parts (mail_msg_id, kind, file_name, content_id, "
                                       "file_size) VALUES (?, 'R', 'logo.png', '<logo>', 100)"),
                        {msg});
        zv::test::writeFile(id.partPath(id.lastId()), pngBytes());
        setBody(msg,
                QStringLiteral(
                    "<html><body><p><a href=\"mailto:jan@x.pl?subject=Na%20jutro\">Jan Kowalski</a> "
                    "<a href=\"https://example.pl/a\">strona</a> <a href=\"about:blank\">pusta</a> "
                    "<a href=\"file:///etc/hostname\">plik</a> <a href=\"#dol\">skok</a></p>"
                    "<p><img src=\"cid:logo\"> obrazek</p><p><a name=\"dol\">dół</a></p></body></html>"),
                QStringLiteral("H"));
        refresh();
        return msg;
    }

    QTemporaryDir work;
    RecordedEditor rec;
    QStringList opened, status;
};

TEST_F(PreviewLinksTest, InternalViewerLinksOpenTheComposerOrTheBrowserAndShowTheirAddress)
{
    const qint64 msg = linkedMessage();
    const qint64 other = add(MessageRow());
    refresh();
    show();
    // The other message is shown before the signals are connected, so the status texts recorded
    // below belong to the second message alone: one when loading starts and an empty one when it
    // is done.
    showMessage(other);
    QObject::connect(&form->Preview(), &TMailPreviewPane::linkOpened, form.get(),
                     [&](const QString &url) { opened << url; });
    QObject::connect(&form->Preview(), &TMailPreviewPane::statusTextChanged, form.get(),
                     [&](const QString &text) { status << text; });
    showMessage(msg);
    EXPECT_EQ(status, (QStringList{QStringLiteral("Wczytywanie wiadomości..."), QString()}));
    TZvHTMLViewer *viewer = form->Preview().HTMLViewer();
    ASSERT_TRUE(viewer);
    const auto click = [&](const QString &text) {
        QTest::mouseClick(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(*viewer, text));
    };

    click(QStringLiteral("Jan Kowalski"));
    ASSERT_TRUE(rec.shown) << "the program's own composer";
    // The recipient's name comes from the link's text, the address from the link, and "%20" in the
    // subject is turned back into a space.
    EXPECT_EQ(rec.to, QStringLiteral("Jan Kowalski <jan@x.pl>"));
    EXPECT_EQ(rec.subject, QStringLiteral("Na jutro"));
    EXPECT_TRUE(opened.isEmpty());

    // Of these three links only the web page may be passed on. An empty page and a file of this
    // machine are ignored, so the list holds one address.
    click(QStringLiteral("strona"));
    click(QStringLiteral("pusta"));
    click(QStringLiteral("plik"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.pl/a")});
    EXPECT_TRUE(viewer->toPlainText().contains(QStringLiteral("Jan Kowalski"))) << "the message stays";

    // Drops the loading texts, so that what follows can come only from the mouse.
    status.clear();
    QTest::mouseMove(viewer->viewport(), pointOf(*viewer, QStringLiteral("strona")));
    ZV_TRY_VERIFY(status.contains(QStringLiteral("URL: https://example.pl/a")));
    // Moving off the link has to clear its address from the status line; the last text recorded is
    // then empty.
    QTest::mouseMove(viewer->viewport(), pointOf(*viewer, QStringLiteral("obrazek"), 3));
    ZV_TRY_COMPARE(status.last(), QString());
}

TEST_F(PreviewLinksTest, InternalViewerMenusFollowWhatIsUnderTheMouse)
{
    const qint64 msg = linkedMessage();
    show();
    QAction createFilter(QStringLiteral("Utwórz regułę..."));
    int rules = 0;
    QObject::connect(&createFilter, &QAction::triggered, &createFilter, [&] { ++rules; });
    // The action belongs to the caller, and the pane puts it into its menus between the search and
    // the source items.
    form->Preview().SetCreateFilterAction(&createFilter);
    showMessage(msg);
    TZvHTMLViewer *viewer = form->Preview().HTMLViewer();
    ASSERT_TRUE(viewer);
    ASSERT_EQ(viewer->contextMenuPolicy(), Qt::CustomContextMenu) << "not the generic text menu";
    // Sends the signal that a right click leads to, with the point given, so the viewer itself has
    // to find out what lies there.
    const auto menuAt = [&](const QPoint &p, const QString &pick = {}) {
        return popupOf([&] { emit viewer->customContextMenuRequested(p); }, pick);
    };
    const QStringList tail = {"Kopiuj",           "Zaznacz wszystko",     "-", "Szukaj...",
                              "Utwórz regułę...", "Źródło wiadomości...", "-", "Kodowanie"};
    EXPECT_EQ(menuAt(pointOf(*viewer, QStringLiteral("obrazek"), 3)), QStringList{"pmBody"} + tail);
    EXPECT_EQ(menuAt(pointOf(*viewer, QStringLiteral("strona"))),
              (QStringList{"pmURL", "Otwórz URL", "Kopiuj URL", "-"} + tail));
    EXPECT_EQ(menuAt(pointOf(*viewer, QStringLiteral("Jan Kowalski"), 6)),
              (QStringList{"pmEMail", "Nowa wiadomość na ten adres", "Dopisz do książki adresowej",
                           "Kopiuj URL", "-"} +
               tail));
    // In a text document a picture takes the place of one special character, so it is found by
    // searching for that.
    const QTextCursor picture = viewer->document()->find(QString(QChar::ObjectReplacementCharacter));
    ASSERT_FALSE(picture.isNull());
    QTextCursor before(viewer->document());
    before.setPosition(picture.selectionStart());
    // A few pixels in from the top left corner, which lies well inside the 16 x 16 picture.
    const QPoint onPicture = viewer->cursorRect(before).topLeft() + QPoint(4, 4);
    EXPECT_EQ(menuAt(onPicture),
              (QStringList{"pmImage", "Otwórz URL", "Kopiuj URL", "Zapisz obraz jako...", "-"} + tail));

    // The link's whole text names the addressee.
    menuAt(pointOf(*viewer, QStringLiteral("Jan Kowalski"), 6),
           QStringLiteral("Nowa wiadomość na ten adres"));
    // The click was on the seventh character, in the middle of the name, yet the recipient has the
    // full name and not a part of it.
    ASSERT_TRUE(rec.shown);
    EXPECT_EQ(rec.to, QStringLiteral("Jan Kowalski <jan@x.pl>"));
    menuAt(pointOf(*viewer, QStringLiteral("obrazek"), 3), QStringLiteral("Utwórz regułę..."));
    EXPECT_EQ(rules, 1);
    // The picture is saved from the message's own file.
    QTemporaryDir out;
    const auto savedChoose = ChooseImageFile();
    QString proposed;
    // Records the name offered and answers with a file in a temporary folder. The old function
    // goes back right after the menu has been used.
    ChooseImageFile() = [&](QWidget *, const QString &name) {
        proposed = name;
        return out.filePath(QStringLiteral("kopia.png"));
    };
    menuAt(onPicture, QStringLiteral("Zapisz obraz jako..."));
    ChooseImageFile() = savedChoose;
    EXPECT_EQ(proposed, QStringLiteral("logo.png"));
    QFile saved(out.filePath(QStringLiteral("kopia.png")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Byte for byte the same file, so the picture was copied and not drawn and packed again.
    EXPECT_EQ(saved.readAll(), pngBytes());
    // "Szukaj..." reaches the internal viewer's find dialog.
    menuAt(pointOf(*viewer, QStringLiteral("obrazek"), 3), QStringLiteral("Szukaj..."));
    auto *find = viewer->findChild<QDialog *>(QStringLiteral("FindDialog"));
    ASSERT_TRUE(find);
    EXPECT_TRUE(find->isVisible());
    find->close();
}

TEST_F(PreviewLinksTest, BrowserPreviewMailLinkOpensTheComposerNamedByTheLinkText)
{
    id.dm->Settings->UseInternalViewer = false;
    const qint64 msg = linkedMessage();
    show();
    QObject::connect(&form->Preview(), &TMailPreviewPane::linkOpened, form.get(),
                     [&](const QString &url) { opened << url; });
    QObject::connect(&form->Preview(), &TMailPreviewPane::statusTextChanged, form.get(),
                     [&](const QString &text) { status << text; });
    showMessage(msg);
    TZvIEViewer *viewer = form->Preview().IEViewer();
    ASSERT_TRUE(viewer && viewer->WaitForLoad());
    // The link is found by its attribute exactly as written in the page, so the subject keeps its
    // "%20" here.
    const auto clickLink = [&](const char *href) { clickBrowserLink(*viewer, QLatin1String(href)); };
    clickLink("mailto:jan@x.pl?subject=Na%20jutro");
    // The click is handled by the browser outside this call, so the result is waited for and not
    // checked straight away.
    ZV_TRY_VERIFY(rec.shown);
    EXPECT_EQ(rec.to, QStringLiteral("Jan Kowalski <jan@x.pl>"));
    EXPECT_EQ(rec.subject, QStringLiteral("Na jutro"));
    clickLink("https://example.pl/a");
    ZV_TRY_COMPARE(opened, QStringList{QStringLiteral("https://example.pl/a")});
    EXPECT_TRUE(viewer->BodyText().contains(QStringLiteral("Jan Kowalski"))) << "the message stays";
    // "Nowa wiadomość na ten adres" gets the link's text from the control.
    rec = RecordedEditor();
    popupOf(
        [&] {
            viewer->OnContextMenu(*viewer, form->mapToGlobal(QPoint(20, 20)),
                                  QUrl(QStringLiteral("mailto:ewa@x.pl")), QStringLiteral("Ewa Nowak"));
        },
        QStringLiteral("Nowa wiadomość na ten adres"));
    EXPECT_EQ(rec.to, QStringLiteral("Ewa Nowak <ewa@x.pl>"));
}

TEST_F(MailFormTest, SearchResultsMarkTheSearchedTextsInEitherPreview)
{
    MessageRow m;
    m.body = QStringLiteral("Spotkanie w środę, potem spotkanie w piątek.");
    const qint64 found = add(m);
    const qint64 other = add(MessageRow());
    refresh();
    id.dm->Results.Open();
    // Puts one message into the result table by hand, as a search would; the custom view shows the
    // messages listed there.
    id.dm->Results.Append();
    id.dm->Results.FieldByName(QStringLiteral("Result_id")).SetAsLargeInt(found);
    id.dm->Results.Post();
    show();
    const auto marked = [&] {
        // The internal viewer marks texts by extra selections laid over the document, so the text
        // itself stays unchanged and they can simply be read back.
        QStringList texts;
        for (const QTextEdit::ExtraSelection &s : form->Preview().HTMLViewer()->extraSelections())
            texts << s.cursor.selectedText();
        return texts;
    };
    showMessage(found);
    EXPECT_TRUE(marked().isEmpty()) << "no marks outside the results";
    // The texts are given before the view is opened, because opening it shows the message and sets
    // the marks. They are found whatever their case, so both spellings in the body are marked.
    form->Preview().SetSearchTexts({QStringLiteral("spotkanie")});
    form->FormAction(QStringLiteral("DisplayCustom"))->trigger();
    ASSERT_EQ(form->Preview().MessageId(), found);
    EXPECT_EQ(marked(), (QStringList{"Spotkanie", "spotkanie"}));
    form->FormAction(QStringLiteral("DisplayAll"))->trigger();
    showMessage(other);
    EXPECT_TRUE(marked().isEmpty());

    // The browser preview marks them black on yellow.
    form->FormClose();
    // The kind of viewer is settled while the form is built, so a new form is needed for the
    // browser control. The search texts belonged to the old form and have to be given again.
    form.reset();
    id.dm->Settings->UseInternalViewer = false;
    show();
    form->Preview().SetSearchTexts({QStringLiteral("spotkanie")});
    form->FormAction(QStringLiteral("DisplayCustom"))->trigger();
    ASSERT_EQ(form->Preview().MessageId(), found);
    ASSERT_TRUE(form->Preview().IEViewer() && form->Preview().IEViewer()->WaitForLoad());
    // In the browser the marks are elements with a style of their own, so they are counted by a
    // script in the page. The body holds the word twice.
    const QString count =
        QStringLiteral("document.querySelectorAll('span[style*=\"background-color: yellow\"]').length");
    ZV_TRY_COMPARE(form->Preview().IEViewer()->RunScript(count).toInt(), 2);
}

TEST_F(MailFormTest, AttachmentWithoutProgramOffersTheChoiceAndPropertiesDescribeTheFile)
{
    MessageRow m;
    m.attachments = true;
    const qint64 msg = add(m);
    id.db().Execute(
        QStringLiteral("INSERT INTO message_parts (mail_msg_id, kind, file_name, file_size) VALUES "
                       "(?, 'A', 'dane.zvx', 5)"),
        {msg});
    zv::test::writeFile(id.partPath(id.lastId()), QByteArray("dane!"));
    id.db().InvalidateDataSets();
    refresh();
    show();
    showMessage(msg);
    ASSERT_EQ(form->Controls().AttachmentsList->count(), 1);
    form->Controls().AttachmentsList->item(0)->setSelected(true);
    auto action = [&](const char *name) { return form->findChild<QAction *>(QLatin1String(name)); };

    // The desktop has no program for it: the chooser says so and offers the programs.
    InstallMessageWindows();
    const TMessageWindowHooks saved = MessageWindowHooks();
    QStringList asked;
    // Stands for the warning before an attachment is opened. It agrees and leaves a trace, so the
    // test can tell that it was asked exactly once.
    MessageWindowHooks().ConfirmAttachment = [&] {
        asked << QStringLiteral("virus");
        return true;
    };
    // Answers as a desktop that has no program for the file, which is what leads to the chooser.
    MessageWindowHooks().OpenWithDesktop = [](const QString &, const std::function<void(int)> &) {
        return zv::os::kShellNoAssociation;
    };
    QString prompt;
    // The chooser is modal and blocks the click below, so the timer reads its text from inside and
    // then rejects it. Without a dialog the prompt stays empty and the comparison fails.
    QTimer::singleShot(100, qApp, [&] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        if (auto *label = dlg->findChild<QLabel *>(QStringLiteral("PromptLabel")))
            prompt = dlg->objectName() + u'|' + label->text();
        dlg->reject();
    });
    action("OpenAttachment")->trigger();
    MessageWindowHooks() = saved;
    EXPECT_EQ(asked, QStringList{QStringLiteral("virus")});
    EXPECT_EQ(prompt, QStringLiteral("OpenWithDlg|Żaden program nie jest skojarzony z plikiem \"dane.zvx\".\n"
                                     "Wybierz program, którym chcesz otworzyć plik \"dane.zvx\":"));

    action("AttachmentProperties")->trigger();
    ASSERT_EQ(id.script->messages().size(), 1);
    // The properties arrive as one message with a line for each fact, in a fixed order. The size
    // counts the bytes of "dane!", which are 5.
    const QStringList lines = id.script->messages().first().split(u'\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.at(0), QStringLiteral("Nazwa: dane.zvx"));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Typ pliku: "))) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(3).startsWith(QStringLiteral("Lokalizacja: ") +
                                       QDir(form->Preview().PreviewFolder()).absolutePath()))
        << lines.at(3).toStdString();
    EXPECT_TRUE(lines.at(4).startsWith(QStringLiteral("Rozmiar: ")) &&
                lines.at(4).endsWith(QStringLiteral("(5 bajtów)")))
        << lines.at(4).toStdString();
}

namespace {

// The subject's block in the internal viewer's page and its lines.
QStringList subjectLines(TZvHTMLViewer &viewer, const QString &start)
{
    // Returns the lines as the page really breaks them, for the block where the text is first
    // found, or an empty list when it isn't there.
    const QTextBlock block = viewer.document()->find(start).block();
    if (!block.isValid())
        return {};
    // Asking for the block's rectangle makes the document lay the block out; before that its
    // layout may have no lines to count.
    viewer.document()->documentLayout()->blockBoundingRect(block);
    QStringList lines;
    const QTextLayout *layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i)
        lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength()).trimmed();
    return lines;
}

} // namespace

// In a narrow preview the header's subject breaks between its words; a word
// wider than the page is cut with "…" on a line of its own, and shown whole
// again when the pane is wide enough. So is a sender's long address, whose
// link keeps the whole address.
TEST_F(MailFormTest, TheInternalViewersHeaderBreaksTheSubjectBetweenWordsAndCutsAWordTooLong)
{
    MessageRow words;
    words.subject = QStringLiteral("Test podglądu wiadomości z długim tematem do przeczytania");
    MessageRow word;
    // 6 + 40 = 46 characters without a place to break, far wider than the narrow page, with
    // ordinary words before and after.
    const QString longWord = QStringLiteral("Zażółć") + QString(40, u'W');
    word.subject = QStringLiteral("Re: ") + longWord + QStringLiteral(" koniec");
    const QString address =
        QStringLiteral("biuro.obslugi.klientow.przedsiebiorstwa@bardzo-dluga-domena.com.pl");
    word.from = address;
    const qint64 withWords = add(words), withWord = add(word);
    refresh();
    show();
    showMessage(withWords);
    TZvHTMLViewer *viewer = form->Preview().HTMLViewer();
    ASSERT_TRUE(viewer);
    // The width is fixed because the pane's layout would otherwise set it again; the change
    // arrives through the event loop and is waited for.
    viewer->setFixedWidth(340);
    ASSERT_TRUE(zv::test::waitFor([&] { return viewer->width() == 340; }));
    QStringList lines;
    ASSERT_TRUE(zv::test::waitFor([&] {
        // The lines are stored on every attempt, so a timeout reports the last state seen.
        return (lines = subjectLines(*viewer, QStringLiteral("Test"))).size() > 1;
    })) << lines.join(u'|').toStdString();
    const QStringList subjectWords = words.subject.split(u' ');
    // A line that broke inside a word would begin or end with a piece that isn't among the
    // subject's words.
    for (const QString &line : std::as_const(lines))
        EXPECT_TRUE(subjectWords.contains(line.section(u' ', 0, 0)) &&
                    subjectWords.contains(line.section(u' ', -1)))
            << lines.join(u'|').toStdString();

    showMessage(withWord);
    ASSERT_TRUE(zv::test::waitFor([&] {
        lines = subjectLines(*viewer, QStringLiteral("Zażółć"));
        // The message before this one may still be on the page, so the test waits until the second
        // line ends with the cut mark.
        return lines.size() > 1 && lines.at(1).endsWith(u'…');
    })) << lines.join(u'|').toStdString();
    // The long word has a line to itself, so "Re:" stays alone above it and "koniec" comes below
    // it.
    EXPECT_EQ(lines.first(), QStringLiteral("Re:"));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("ZażółćWW"))) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.value(2), QStringLiteral("koniec"));
    lines = subjectLines(*viewer, QStringLiteral("biuro."));
    ASSERT_EQ(lines.size(), 1) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("biuro.obslugi")) && lines.first().endsWith(u'…'))
        << lines.first().toStdString();
    // Only the visible text is shortened; the link behind it must still reach the whole address.
    EXPECT_TRUE(viewer->toHtml().contains(QStringLiteral("mailto:") + address));

    viewer->setFixedWidth(1000);
    ASSERT_TRUE(zv::test::waitFor([&] {
        // At this width there is room for both, so the full texts have to be found again in the
        // document, which also shows that the cut was never final.
        return viewer->document()->find(longWord + QStringLiteral(" koniec")).hasSelection() &&
               viewer->document()->find(address).hasSelection();
    })) << subjectLines(*viewer, QStringLiteral("Zażółć")).join(u'|').toStdString();
}
