/*
 * Runs the mail store's operations on selected messages, whole folders and the listed row, then
 * compares the resulting rows, part files and unread counts with what is expected. A test adds
 * folders and messages through the fixture's identity, puts message keys into the selection or
 * moves a table to a row, calls a TDocMail operation and reads columns back with field, count or
 * value. Tests that depend on stored unread counts call RecountUnread(0, 0) after adding rows and
 * before looking at them. Most steps end with the shared consistency check, so damage outside the
 * columns under test can show up as well.
 */
#include "mail/core/tests/mail_identity.h"

#include "foundation/key_list.h"

#include <gmock/gmock.h>

namespace {

using zv::test::MailIdentity;
using zv::test::MessageRow;
using namespace zv::mail;

// gtest builds a new fixture object for each test, so folders, messages and counts do not carry
// over. mail refers into id, so id has to stay declared first: members are initialised in
// declaration order.
class MailStoreTest : public ::testing::Test
{
protected:
    MailIdentity id;
    TDocMail &mail = *id.mail;
};

// Sets only the fields most tests vary; account, uid, parked and the rest keep their defaults
// until the caller changes them. The tests expect one file for each part, so in(kInbox, false, 2)
// adds two files.
MessageRow in(int folder, bool read, int parts = 0)
{
    MessageRow m;
    m.folder = folder;
    m.read = read;
    m.parts = parts;
    return m;
}

TEST_F(MailStoreTest, DeleteToTrashThenForGoodKeepsCountsAndFiles)
{
    const qint64 a = id.addMessage(in(kInbox, false, 2));
    const qint64 b = id.addMessage(in(kInbox, true, 1));
    // The parked message is selected together with the others to show that selection alone does
    // not make it deletable.
    MessageRow parkedRow = in(kInbox, false, 1);
    parkedRow.parked = true;
    const qint64 parked = id.addMessage(parkedRow);
    mail.RecountUnread(0, 0);
    EXPECT_MAIL_STORE_CONSISTENT(id);

    id.select({a, b, parked});
    // With true the messages go to the trash. The selection is empty afterwards, so a following
    // operation cannot act on the same keys again.
    mail.DeleteSelectedMessages(true);
    EXPECT_EQ(mail.MailSelection().Count(), 0);
    // Both messages keep their origin in delete_folder and end up read, although a started unread
    // and b did not.
    for (qint64 m : {a, b}) {
        EXPECT_EQ(id.field(m, "folder_id").toInt(), kTrash);
        EXPECT_EQ(id.field(m, "delete_folder").toInt(), kInbox);
        EXPECT_EQ(id.field(m, "read").toInt(), 1);
    }
    EXPECT_EQ(id.field(parked, "folder_id").toInt(), kInbox);
    EXPECT_GT(id.host.newMailResets, 0);
    EXPECT_MAIL_STORE_CONSISTENT(id);
    // 2 + 1 + 1 files: a move to the trash keeps the parts, because the message can still be
    // restored.
    EXPECT_EQ(id.partFiles().size(), 4u);

    // A trash deletion of a message already in the trash is final.
    id.select({a, b});
    mail.DeleteSelectedMessages(true);
    // What remains is the parked message with its single part file; the three files of a and b
    // went with their rows.
    EXPECT_EQ(id.count("mail_messages"), 1);
    EXPECT_EQ(id.partFiles().size(), 1u);
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

// A final deletion sets deleted=1 on the message's synchronisation row, and a later receive takes
// the message off the server because of it. The last argument of addAccount decides whether an
// account wants that.
TEST_F(MailStoreTest, DeletingForGoodMarksTheServerRowOnlyForAccountsThatAskForIt)
{
    const int removing = id.addAccount("A", true);
    const int keeping = id.addAccount("B", false);
    for (auto [account, uid] : {std::pair{removing, "u1"}, std::pair{keeping, "u2"}})
        id.db().Execute("INSERT INTO mail_synchronize (account_id, uid, deleted) VALUES (?, ?, 0)",
                        {account, uid});
    // Another account's row with the same uid is not this message's.
    id.db().Execute("INSERT INTO mail_synchronize (account_id, uid, deleted) VALUES (?, 'u1', 0)", {keeping});
    MessageRow m1 = in(kInbox, true);
    m1.account = removing;
    m1.uid = "u1";
    // Copied from m1, so the two messages differ only in account and uid, and the different
    // outcome can come only from those.
    MessageRow m2 = m1;
    m2.account = keeping;
    m2.uid = "u2";
    id.select({id.addMessage(m1), id.addMessage(m2)});
    mail.DeleteSelectedMessages(false);
    EXPECT_EQ(id.count("mail_messages"), 0);
    // The table holds (A, u1), (B, u2) and (B, u1). Only the first may be marked: B does not ask
    // for server deletion, and the third row would be hit if the lookup went by uid without the
    // account.
    EXPECT_EQ(id.count("mail_synchronize WHERE deleted=1"), 1);
    EXPECT_EQ(id.value("SELECT account_id FROM mail_synchronize WHERE deleted=1").toInt(), removing);
}

// The way back is read from delete_folder, which is cleared once the message has left the trash. A
// trashed message with no origin has nowhere to go and stays where it is.
TEST_F(MailStoreTest, UndeleteMovesBackToTheOriginAndLeavesOthers)
{
    const int user = id.addFolder("Praca");
    const qint64 a = id.addMessage(in(user, false));
    const qint64 stray = id.addMessage(in(kTrash, false)); // no origin
    id.select({a});
    mail.DeleteSelectedMessages(true);
    // Both are selected at once, so the message without an origin must not keep the other from
    // being restored.
    id.select({a, stray});
    mail.UndeleteSelectedMessages();
    EXPECT_EQ(id.field(a, "folder_id").toInt(), user);
    EXPECT_TRUE(id.field(a, "delete_folder").isNull());
    EXPECT_EQ(id.field(stray, "folder_id").toInt(), kTrash);
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

// Moving between ordinary folders leaves delete_folder null; entering the trash is what writes it.
TEST_F(MailStoreTest, MoveLeavesParkedMessagesAndRemembersTheOriginInTheTrash)
{
    const int user = id.addFolder("Archiwum");
    const qint64 a = id.addMessage(in(kInbox, false));
    MessageRow p = in(kInbox, false);
    p.parked = true;
    const qint64 parked = id.addMessage(p);
    id.select({a, parked});
    mail.MoveSelectedMessages(user);
    EXPECT_EQ(id.field(a, "folder_id").toInt(), user);
    EXPECT_TRUE(id.field(a, "delete_folder").isNull());
    EXPECT_EQ(id.field(parked, "folder_id").toInt(), kInbox);
    EXPECT_MAIL_STORE_CONSISTENT(id);

    id.select({a});
    mail.MoveSelectedMessages(kTrash);
    // The origin is the folder the message was in just before, not the inbox it started from.
    EXPECT_EQ(id.field(a, "delete_folder").toInt(), user);
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

TEST_F(MailStoreTest, MovingIntoTheSpamFolderTrainsEvenParkedMessages)
{
    id.dm->Settings->AntiSpamActive = true;
    const int spam = id.addFolder("Spam");
    // SpamFolderId is set here, so the folder has to exist before this call. If the id were wrong,
    // the move below would be an ordinary one and prove nothing, hence the ASSERT.
    mail.MailFoldersAfterOpen();
    ASSERT_EQ(mail.SpamFolderId, spam);
    MessageRow p = in(kInbox, false);
    p.parked = true;
    p.subject = "Darmowy kredyt teraz";
    const qint64 parked = id.addMessage(p);
    id.select({parked});
    mail.MoveSelectedMessages(spam);
    // The row itself does not move, as with any parked message, yet it is marked as spam and read,
    // and its subject feeds the spam statistics.
    EXPECT_EQ(id.field(parked, "folder_id").toInt(), kInbox);
    EXPECT_EQ(id.field(parked, "spam").toInt(), 1);
    EXPECT_EQ(id.field(parked, "read").toInt(), 1);
    EXPECT_GT(id.count("spam_subject"), 0);
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

TEST_F(MailStoreTest, CopyKeepsStateAndGetsNewPartsAndFiles)
{
    const int user = id.addFolder("Kopie");
    MessageRow m = in(kInbox, false, 2);
    m.uid = "uid-7";
    m.flagged = true;
    const qint64 source = id.addMessage(m);
    id.select({source});
    mail.CopySelectedMessages(user);
    // The target folder was made for this test and held nothing, so the one message in it is the
    // copy.
    const qint64 copy =
        id.value("SELECT mail_msg_id FROM mail_messages WHERE folder_id=?", {user}).toLongLong();
    ASSERT_NE(copy, 0);
    EXPECT_NE(copy, source);
    for (const char *c : {"read", "uid", "flagged", "subject", "attachments"})
        EXPECT_EQ(id.field(copy, c), id.field(source, c)) << c;
    // Parts of the copy get ids of their own. The lowest id on each side is taken as the first
    // part, which pairs the files to compare.
    const qint64 firstSourcePart =
        id.value("SELECT MIN(attachment_id) FROM message_parts WHERE mail_msg_id=?", {source}).toLongLong();
    const qint64 firstCopyPart =
        id.value("SELECT MIN(attachment_id) FROM message_parts WHERE mail_msg_id=?", {copy}).toLongLong();
    EXPECT_EQ(id.count("message_parts WHERE mail_msg_id=?", {copy}), 2);
    EXPECT_EQ(zv::test::readAll(id.partPath(firstCopyPart)), zv::test::readAll(id.partPath(firstSourcePart)));
    // Two files for the source and two for the copy. With shared files, deleting one message would
    // take the other's parts away.
    EXPECT_EQ(id.partFiles().size(), 4u);
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

// Each message is deleted once: what goes to the trash stays there.
TEST_F(MailStoreTest, EmptyingAllFoldersToTheTrashDeletesNothingForGood)
{
    const int user = id.addFolder("Praca");
    const qint64 a = id.addMessage(in(kInbox, false, 1));
    const qint64 b = id.addMessage(in(user, true, 1));
    const qint64 old = id.addMessage(in(kTrash, true, 1));
    // Account 0 means all accounts, and the local folders include the trash itself. Emptying the
    // trash after the other folders had been moved into it would destroy a and b in the same call.
    mail.EmptyFolder(0, kLocalFolders, true);
    EXPECT_EQ(id.field(a, "folder_id").toInt(), kTrash);
    EXPECT_EQ(id.field(a, "delete_folder").toInt(), kInbox);
    EXPECT_EQ(id.field(b, "delete_folder").toInt(), user);
    EXPECT_FALSE(id.field(old, "folder_id").isValid()); // was in the trash already: final
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

// With false as the last argument the user's folders disappear along with what is nested in them,
// while the standard folders stay and the inbox keeps its message.
TEST_F(MailStoreTest, EmptyingTheLocalFoldersForGoodKeepsStandardFoldersAndRemovesUserTrees)
{
    const int user = id.addFolder("Praca");
    const int nested = id.addFolder("Projekty", user);
    id.addMessage(in(nested, false, 2));
    const qint64 inbox = id.addMessage(in(kInbox, false, 1));
    MessageRow fromNested = in(kTrash, true);
    const qint64 trashed = id.addMessage(fromNested);
    // Gives the trashed message an origin that is about to be removed. Left in place, the id would
    // later send a restored message to a folder that no longer exists.
    id.db().Execute("UPDATE mail_messages SET delete_folder=? WHERE mail_msg_id=?", {nested, trashed});
    mail.RecountUnread(0, 0);
    mail.EmptyFolder(0, kLocalFolders, false);
    // The two folders added above had made it nine; the seven standard ones are left.
    EXPECT_EQ(id.count("mail_folders"), 7);
    EXPECT_EQ(id.field(inbox, "folder_id").toInt(), kInbox);
    EXPECT_TRUE(id.field(trashed, "delete_folder").isNull()); // origin forgotten
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

TEST_F(MailStoreTest, EmptyingForOneAccountKeepsFoldersAndOtherAccountsMessages)
{
    const int acc = id.addAccount("A", false);
    const int user = id.addFolder("Praca");
    const int nested = id.addFolder("Projekty", user);
    MessageRow mine = in(nested, false, 1);
    mine.account = acc;
    id.addMessage(mine);
    const qint64 other = id.addMessage(in(nested, false, 1));
    // Folders are shared between accounts, so emptying for one account may remove only that
    // account's messages. Both folders must survive, nested ones included: 7 + 2 = 9.
    mail.EmptyFolder(acc, user, false);
    EXPECT_EQ(id.count("mail_folders"), 9);
    EXPECT_EQ(id.count("mail_messages"), 1);
    EXPECT_EQ(id.field(other, "folder_id").toInt(), nested);
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

TEST_F(MailStoreTest, FolderTreeDeletionAndAncestry)
{
    const int a = id.addFolder("A");
    const int b = id.addFolder("B", a);
    const int self = id.addFolder("Sam");
    // A folder that is its own parent, and below a pair that are each other's parents. A walk up
    // the parents that does not notice a repeat would not end on these.
    id.db().Execute("UPDATE mail_folders SET parent_folder=? WHERE folder_id=?", {self, self});
    const int x = id.addFolder("X");
    const int y = id.addFolder("Y", x);
    id.db().Execute("UPDATE mail_folders SET parent_folder=? WHERE folder_id=?", {y, x}); // a cycle

    // b lies under a directly and under folder 2 by way of a; the relation does not hold upwards.
    // The looping chains and the unknown id 999 must give false and return.
    EXPECT_TRUE(mail.IsFolderDescendant(b, a));
    EXPECT_TRUE(mail.IsFolderDescendant(b, 2));
    EXPECT_FALSE(mail.IsFolderDescendant(a, b));
    EXPECT_FALSE(mail.IsFolderDescendant(self, 7));
    EXPECT_FALSE(mail.IsFolderDescendant(x, 7));
    EXPECT_FALSE(mail.IsFolderDescendant(999, 2));

    id.addMessage(in(b, false, 1));
    id.dm->MailFolders.Refresh();
    // DeleteFolderTree works on the table's current row. The refresh makes the new folders
    // visible, and Locate puts the cursor on a; b and its message then go with it.
    ASSERT_TRUE(id.dm->MailFolders.Locate("folder_id", a));
    mail.DeleteFolderTree(id.dm->MailFolders);
    EXPECT_EQ(id.count("mail_folders WHERE folder_id IN (?, ?)", {a, b}), 0);
    EXPECT_EQ(id.count("mail_messages"), 0);
    EXPECT_MAIL_STORE_CONSISTENT(id);

    mail.EmptyFolder(0, x, false); // the cycle ends
    EXPECT_EQ(id.count("mail_folders WHERE folder_id=?", {y}), 0);
}

TEST_F(MailStoreTest, ReadStateAndUnreadCounts)
{
    const int user = id.addFolder("Praca");
    const qint64 a = id.addMessage(in(user, false));
    const qint64 b = id.addMessage(in(kInbox, false));
    const qint64 c = id.addMessage(in(kInbox, false));
    mail.RecountUnread(0, 0);
    EXPECT_EQ(mail.TotalUnreadCount(), 3);

    mail.MarkMessageRead(a); // the folder's last unread: its row goes
    EXPECT_EQ(mail.GetUnreadCount(user), 0);
    EXPECT_MAIL_STORE_CONSISTENT(id);
    mail.MarkMessageUnread(a);
    mail.MarkMessageUnread(a); // already unread: no second count
    EXPECT_EQ(mail.GetUnreadCount(user), 1);
    EXPECT_MAIL_STORE_CONSISTENT(id);

    TKeyList keys;
    keys.AddKey(qint32(b));
    mail.SetFieldOnSelected("mail_messages", "mail_msg_id", "read", true, keys);
    // SetFieldOnSelected is followed by a recount to bring the stored count in line: of b and c
    // only c is still unread, so the inbox has 1.
    mail.RecountUnread(kInbox, 2);
    EXPECT_EQ(mail.GetUnreadCount(kInbox), 1);
    EXPECT_MAIL_STORE_CONSISTENT(id);

    mail.MarkFolderRead(0, kInbox); // the row stays, at 0
    EXPECT_EQ(mail.GetUnreadCount(kInbox), 0);
    EXPECT_EQ(id.field(c, "read").toInt(), 1);
    // The root covers the folders below it, so a in the user's folder becomes read too and the
    // total falls to 0.
    mail.MarkFolderRead(0, kLocalFolders);
    EXPECT_EQ(mail.TotalUnreadCount(), 0);
    EXPECT_MAIL_STORE_CONSISTENT(id);
    EXPECT_GT(id.host.trayUpdates, 0);
}

TEST_F(MailStoreTest, UnreadCountsFollowTheAccountFilter)
{
    const int acc = id.addAccount("A", false);
    MessageRow mine = in(kInbox, false);
    mine.account = acc;
    id.addMessage(mine);
    id.addMessage(in(kInbox, false));
    // With acc as the filter only its own message counts, giving 1; with 0 both accounts do,
    // giving 2. Each change of the filter is followed by a recount.
    mail.SetFolderCountAccount(acc);
    mail.RecountUnread(0, 0);
    EXPECT_EQ(mail.GetUnreadCount(kInbox), 1);
    mail.SetFolderCountAccount(0);
    mail.RecountUnread(0, 0);
    EXPECT_EQ(mail.GetUnreadCount(kInbox), 2);
}

TEST_F(MailStoreTest, BulkFolderDeletionFindsServerRowsWithoutTheSizeSuffix)
{
    const int acc = id.addAccount("A", true);
    id.db().Execute("INSERT INTO mail_synchronize (account_id, uid, deleted) VALUES (?, '1700.M1', 0)",
                    {acc});
    MessageRow m = in(kTrash, true, 1);
    m.account = acc;
    // The server row holds the uid without ",S=2048". A plain comparison would find no row,
    // nothing would be marked, and the message would stay on the server.
    m.uid = "1700.M1,S=2048";
    id.addMessage(m);
    mail.DeleteFolderMessages(0, kTrash);
    EXPECT_EQ(id.count("mail_synchronize WHERE deleted=1"), 1);
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

TEST_F(MailStoreTest, OperationsOnOneListedMessage)
{
    MessageRow p = in(kInbox, false, 1);
    p.parked = true;
    const qint64 parked = id.addMessage(p);
    const qint64 a = id.addMessage(in(kInbox, false, 1));
    mail.RecountUnread(0, 0);
    TZvTable &list = id.dm->MailMessages;
    list.Open();
    list.Refresh();

    ASSERT_TRUE(list.Locate("mail_msg_id", parked));
    // DeleteMessage reports the refusal as false. MoveMessage gives no result here, so its refusal
    // shows only in the unchanged folder.
    EXPECT_FALSE(mail.DeleteMessage(true, list));
    mail.MoveMessage(kSent, list);
    EXPECT_EQ(id.field(parked, "folder_id").toInt(), kInbox);

    ASSERT_TRUE(list.Locate("mail_msg_id", a));
    EXPECT_TRUE(mail.DeleteMessage(true, list));
    // RestoreMessage takes no argument and acts on the list's current row, so the cursor is put
    // back on the message after the deletion.
    ASSERT_TRUE(list.Locate("mail_msg_id", a));
    mail.RestoreMessage();
    EXPECT_EQ(id.field(a, "folder_id").toInt(), kInbox);
    EXPECT_TRUE(id.field(a, "delete_folder").isNull());
    EXPECT_EQ(id.field(a, "read").toInt(), 1); // the trash made it read
    EXPECT_MAIL_STORE_CONSISTENT(id);

    ASSERT_TRUE(list.Locate("mail_msg_id", parked));
    // Parked messages can still be marked read. This was the inbox's last unread one, since a came
    // back from the trash read, so the count becomes 0.
    mail.MarkCurrentRead();
    EXPECT_EQ(id.field(parked, "read").toInt(), 1);
    EXPECT_EQ(mail.GetUnreadCount(kInbox), 0);
    EXPECT_MAIL_STORE_CONSISTENT(id);

    // Deleting a folder row through the list takes its messages along.
    const int user = id.addFolder("Stary");
    id.addMessage(in(user, false, 1));
    id.dm->MailFolders.Refresh();
    ASSERT_TRUE(id.dm->MailFolders.Locate("folder_id", user));
    id.dm->MailFolders.Delete();
    EXPECT_EQ(id.count("mail_messages WHERE folder_id=?", {user}), 0);
    EXPECT_MAIL_STORE_CONSISTENT(id);
}

TEST_F(MailStoreTest, FolderTextsShowOwnAndSubtreeCounts)
{
    struct View : TMailViewLink
    {
        bool CountUnread() const override { return true; }
        // 5 differs from the inbox's own 2, 1 equals the own count of the sent folder, and -1
        // stands for a folder without a node. That covers the forms of the text checked below.
        int SubtreeUnreadCount(int folder) override
        {
            return folder == kInbox ? 5 : folder == kSent ? 1 : -1;
        }
    } view;
    mail.MailView = &view;
    id.addMessage(in(kInbox, false));
    id.addMessage(in(kInbox, false));
    id.addMessage(in(kSent, false));
    mail.RecountUnread(0, 0);
    id.dm->MailFolders.Refresh();
    // The text belongs to the current row, so each call moves the cursor first. The last call
    // leaves it on the outbox, which the comparison with folder_name relies on.
    auto textOf = [&](int folder) {
        EXPECT_TRUE(id.dm->MailFolders.Locate("folder_id", folder));
        return id.dm->MailFolders.FieldByName("Folder_text").AsString();
    };
    EXPECT_EQ(textOf(kInbox), "Skrzynka odbiorcza (2/5)");
    EXPECT_THAT(textOf(kSent).toStdString(), ::testing::EndsWith(" (1)"));
    // The view answers -1 for this folder, yet the text shows the total of unread messages, 2 + 1.
    EXPECT_THAT(textOf(kLocalFolders).toStdString(), ::testing::EndsWith(" (3)"));
    const QString outbox = textOf(kOutbox); // no node: the name alone
    EXPECT_EQ(outbox, id.dm->MailFolders.FieldByName("folder_name").AsString());
    // view is a local object and is gone before the fixture is destroyed, so the store must not
    // keep a pointer to it.
    mail.MailView = nullptr;
}

} // namespace
