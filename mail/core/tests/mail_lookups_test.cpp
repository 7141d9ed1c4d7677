/*
 * Checks TDocMail's lookups, folder operations and select-all on a fresh identity. Each test
 * inserts its own few rows, calls the methods, and compares the answers with literals, with
 * inserted ids or with columns read back through SQL. The lookups share a convention: something
 * that is not found gives an empty text, 0, an empty list or no value, rather than an error. The
 * last tests turn to the selection, which they read back through the fixture.
 */
#include "mail/core/tests/mail_identity.h"

#include "foundation/key_list.h"
#include "platform/core/clock.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using zv::test::MailIdentity;
using zv::test::MessageRow;
using namespace zv::mail;

class MailLookupsTest : public ::testing::Test
{
protected:
    MailIdentity id;
    TDocMail &mail = *id.mail;

    // Sorted, so a comparison does not depend on the order in which the selection keeps its keys.
    std::vector<qint64> selection()
    {
        std::vector<qint64> out = mail.SelectionIds();
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Two folders are called Praca, and the lookup by name must give the one made first. The second
// lies under child, so ChildFolderIds(work) must leave out grandchildren.
TEST_F(MailLookupsTest, FolderRowsAndTotals)
{
    const int work = id.addFolder("Praca");
    const int child = id.addFolder("Projekty", work);
    id.addFolder("Praca", child); // a second folder with the same name
    MessageRow m;
    m.folder = work;
    m.size = 300;
    id.addMessage(m);
    // Stores the row again as a read message: the sizes 300 and 700 add up to 1000, and one of the
    // two is unread.
    m.read = true;
    m.size = 700;
    id.addMessage(m);

    EXPECT_EQ(mail.FolderName(work), "Praca");
    EXPECT_EQ(mail.FolderName(999), "");
    EXPECT_EQ(mail.FolderIdByName("Praca"), work);
    EXPECT_EQ(mail.FolderIdByName("Brak"), 0);
    EXPECT_THAT(mail.ChildFolderIds(work), ElementsAre(child));
    EXPECT_EQ(mail.FolderMessageCount(work), 2);
    EXPECT_EQ(mail.FolderUnreadMessageCount(work), 1);
    EXPECT_EQ(mail.FolderMessagesSize(work), 1000);
    // An empty folder has a size of 0, not none.
    EXPECT_EQ(mail.FolderMessagesSize(child), 0);
    EXPECT_EQ(mail.FolderMessageCount(child), 0);
}

// Follows one folder through creating, renaming, trashing and restoring. Trashing keeps the old
// parent in delete_folder; restoring puts the folder back there and clears the column to NULL.
TEST_F(MailLookupsTest, FolderChangesReachTheOpenFolderList)
{
    const int parent = id.addFolder("Praca");
    const int made = mail.CreateFolder("Nowy", parent);
    EXPECT_EQ(id.value("SELECT parent_folder FROM mail_folders WHERE folder_id=?", {made}).toInt(), parent);
    EXPECT_EQ(id.value("SELECT folder_type FROM mail_folders WHERE folder_id=?", {made}).toString(), "L");
    EXPECT_EQ(id.value("SELECT picture_id FROM mail_folders WHERE folder_id=?", {made}).toInt(),
              kNewFolderPicture);

    mail.RenameFolder(made, "Inny");
    EXPECT_EQ(mail.FolderName(made), "Inny");

    mail.MoveFolderToTrash(made);
    EXPECT_EQ(id.value("SELECT parent_folder FROM mail_folders WHERE folder_id=?", {made}).toInt(), kTrash);
    EXPECT_EQ(id.value("SELECT delete_folder FROM mail_folders WHERE folder_id=?", {made}).toInt(), parent);
    // The values above came straight from the database. This part checks that the folder table
    // gives the same parent once refreshed.
    id.dm->MailFolders.Refresh();
    ASSERT_TRUE(id.dm->MailFolders.Locate("folder_id", made));
    EXPECT_EQ(id.dm->MailFolders.FieldByName("parent_folder").AsInteger(), kTrash);

    mail.RestoreFolder(made);
    EXPECT_EQ(id.value("SELECT parent_folder FROM mail_folders WHERE folder_id=?", {made}).toInt(), parent);
    EXPECT_TRUE(id.value("SELECT delete_folder FROM mail_folders WHERE folder_id=?", {made}).isNull());
    // A folder that is not in the trash stays where it is.
    mail.RestoreFolder(made);
    EXPECT_EQ(id.value("SELECT parent_folder FROM mail_folders WHERE folder_id=?", {made}).toInt(), parent);
}

// The answer has three states: read, not read, and no value when the account has no row with that
// uid.
TEST_F(MailLookupsTest, ServerCopyReadMarkByAccountAndUidOfAnyCase)
{
    const int a = id.addAccount("A", false);
    const int b = id.addAccount("B", false);
    id.db().Execute(
        "INSERT INTO mail_synchronize (account_id, uid, deleted, \"read\") VALUES (?, 'Uid1', 0, 1)", {a});
    // The read column is left out here. The row must count as not read, and the first toggle makes
    // it read.
    id.db().Execute("INSERT INTO mail_synchronize (account_id, uid, deleted) VALUES (?, 'u2', 0)", {a});
    EXPECT_EQ(mail.ServerCopyRead(a, "uid1"), std::optional<bool>(true));
    EXPECT_EQ(mail.ServerCopyRead(a, "u2"), std::optional<bool>(false)); // never marked
    EXPECT_EQ(mail.ServerCopyRead(b, "uid1"), std::nullopt);
    mail.ToggleServerCopyRead(a, "UID1");
    mail.ToggleServerCopyRead(a, "u2");
    mail.ToggleServerCopyRead(b, "u2"); // no row: nothing changes
    EXPECT_EQ(mail.ServerCopyRead(a, "uid1"), std::optional<bool>(false));
    EXPECT_EQ(mail.ServerCopyRead(a, "u2"), std::optional<bool>(true));
    // Toggling a uid that account b does not have must not create a row.
    EXPECT_EQ(id.count("mail_synchronize"), 2);
}

TEST_F(MailLookupsTest, PartRowsOfOneMessageInOrder)
{
    MessageRow m;
    m.parts = 2;
    const qint64 msg = id.addMessage(m);
    // Has two parts of its own, which must not turn up in the answer for msg.
    id.addMessage(m);
    // Inserted last, so it has the highest id and comes third. The rows from addMessage set no
    // content id, which is read as an empty text.
    id.db().Execute("INSERT INTO message_parts (mail_msg_id, kind, file_name, content_id) "
                    "VALUES (?, 'R', 'logo.png', '<logo@x>')",
                    {msg});
    const std::vector<TMessagePartRow> rows = mail.MessagePartRows(msg);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_LT(rows[0].AttachmentId, rows[1].AttachmentId);
    EXPECT_EQ(rows[0].Kind, "A");
    EXPECT_EQ(rows[0].FileName, "p0.txt");
    EXPECT_EQ(rows[0].ContentId, "");
    EXPECT_EQ(rows[2].Kind, "R");
    EXPECT_EQ(rows[2].ContentId, "<logo@x>");
    EXPECT_THAT(mail.MessagePartRows(msg + 100), IsEmpty());
}

// Names go in the reverse of the expected order: accounts and groups come back sorted by name,
// rules by their order column.
TEST_F(MailLookupsTest, AccountGroupAndRuleNames)
{
    const int b = id.addAccount("Bieżące", false);
    const int a = id.addAccount("Archiwum", false);
    id.db().Execute("INSERT INTO groups (group_id, group_name) VALUES (5, 'Zespół'), (6, 'Agencja')");
    id.db().Execute("INSERT INTO mail_filters (name, \"order\") VALUES ('drugi', 2), ('pierwszy', 1)");
    EXPECT_EQ(mail.AccountIdByName("Archiwum"), a);
    EXPECT_EQ(mail.AccountIdByName("Brak"), 0);
    EXPECT_EQ(mail.AccountNameById(b), "Bieżące");
    EXPECT_EQ(mail.AccountNameById(0), "");
    EXPECT_THAT(mail.AccountNames(), ElementsAre("Archiwum", "Bieżące"));
    EXPECT_EQ(mail.GroupIdByName("Zespół"), 5);
    EXPECT_EQ(mail.GroupIdByName("Brak"), 0);
    EXPECT_EQ(mail.GroupNameById(6), "Agencja");
    EXPECT_EQ(mail.GroupNameById(7), "");
    EXPECT_THAT(mail.GroupNames(), ElementsAre("Agencja", "Zespół"));
    EXPECT_THAT(mail.RuleNames(), ElementsAre("pierwszy", "drugi"));
}

TEST_F(MailLookupsTest, AddressBookRowsAndStamp)
{
    TZvDatabase &db = id.db();
    const QString empty = TDocMail::AddressBookStamp(db);
    // Contact type 3 is the e-mail entry. Bez Maila has just a contact of type 1, so that contact
    // is among the three read, but the person gets no entry.
    db.Execute(
        "INSERT INTO address_book (address_id, search_name, display_name, default_e_mail_id) VALUES "
        "(1, 'nowak', 'Jan Nowak', 11), (2, 'Adamska', 'Ewa Adamska', NULL), (3, 'bez', 'Bez Maila', NULL)");
    db.Execute("INSERT INTO contacts (contact_id, address_id, contact_type_id, number) VALUES "
               "(11, 1, 3, 'jan@example.pl'), (12, 2, 3, 'ewa@example.pl'), (13, 3, 1, '123 456')");
    db.Execute("INSERT INTO groups (group_id, group_name) VALUES (7, 'Klub')");
    db.Execute("INSERT INTO group_addresses (group_id, address_id) VALUES (7, 1)");
    // The stamp must change when rows are added and stay the same while nothing changes.
    EXPECT_NE(TDocMail::AddressBookStamp(db), empty);
    EXPECT_EQ(TDocMail::AddressBookStamp(db), TDocMail::AddressBookStamp(db));

    const TMailAddressBookRows rows = TDocMail::ReadAddressBookRows(db);
    EXPECT_EQ(rows.Contacts.size(), 3u);
    EXPECT_THAT(rows.GroupMembers, ElementsAre(std::pair(7, 1)));
    // Only people with an e-mail entry, and the groups, by search name in any case.
    ASSERT_EQ(rows.Entries.size(), 3u);
    // The order is Adamska, Klub, nowak: the group is sorted in among the people. A missing
    // default address is read as 0.
    EXPECT_EQ(rows.Entries[0].DisplayName, "Ewa Adamska");
    EXPECT_EQ(rows.Entries[0].DefaultEMailId, 0);
    EXPECT_EQ(rows.Entries[1].Kind, u'G');
    EXPECT_EQ(rows.Entries[1].Id, 7);
    EXPECT_EQ(rows.Entries[2].Kind, u'A');
    EXPECT_EQ(rows.Entries[2].DefaultEMailId, 11);
}

TEST_F(MailLookupsTest, ContactNumbersAreLowerCaseAndTrimmed)
{
    // The second contact has a NULL number and must not add an empty text to the result.
    id.db().Execute("INSERT INTO contacts (contact_id, address_id, contact_type_id, number) VALUES "
                    "(1, 1, 3, ' Jan@Example.PL '), (2, 1, 1, NULL)");
    EXPECT_THAT(mail.ContactNumbers(), UnorderedElementsAre("jan@example.pl"));
}

// The selection of "select all" for each list view: by a condition where the
// view has one, else the rows the filtered list holds.
struct ViewCase
{
    // Becomes part of the test name, so it may hold just letters, digits and underscores.
    const char *name;
    int view;
    QString text;
    std::vector<int> expected; // indexes into the messages of the fixture
};

// MailLookupsTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class SelectAllInView : public MailLookupsTest, public ::testing::WithParamInterface<ViewCase>
{
};

// Messages 0, 1 and 2 lie in the Inbox on account acc. Message 3 is in another folder and 4 on
// another account, so neither may be selected in any view.
TEST_P(SelectAllInView, SelectsTheViewsMessagesOfTheFolderAndAccount)
{
    const int acc = id.addAccount("A", false);
    const int other = id.addAccount("B", false);
    const QDateTime today(zv::today(), QTime(9, 0));
    std::vector<MessageRow> rows(5);
    rows[0].sent = today;
    rows[0].fromSort = "KOWALSKI";
    rows[0].subject = "Oferta";
    rows[1].read = true;
    rows[1].flagged = true;
    rows[1].sent = today.addDays(-1);
    rows[1].fromSort = "NOWAK";
    rows[1].subject = "Faktura";
    rows[2].attachments = true;
    rows[2].sent = today.addDays(-5);
    rows[2].fromSort = "O'BRIEN";
    rows[2].subject = "O'Brien";
    rows[3].read = true; // another folder
    rows[3].folder = kSent;
    rows[4].account = other;
    rows[4].sent = today; // another account
    std::vector<qint64> ids;
    // Account 0 would be stored as NULL and fall outside the account limit, so it is replaced by
    // acc.
    for (MessageRow &r : rows) {
        if (!r.account)
            r.account = acc;
        ids.push_back(id.addMessage(r));
    }
    const ViewCase &c = GetParam();
    // The list shows what the view keeps, as the window filters it.
    id.dm->MailMessages.Open();
    // Has to come before SelectAllInView, which for some texts takes the rows that this filter
    // leaves.
    mail.FilterMessages(acc, kInbox, c.view, 2, true, c.text);
    mail.SelectAllInView(acc, kInbox, c.view, c.text);
    std::vector<qint64> expected;
    for (int i : c.expected)
        expected.push_back(ids[size_t(i)]);
    EXPECT_EQ(selection(), expected);
}

// The quote in o'b would end an SQL text if pasted in as it is. The text fer is in Oferta but not
// in Faktura, and ó is in none of the three subjects, so nothing is selected. An empty sender text
// keeps all three.
INSTANTIATE_TEST_SUITE_P(
    Views, SelectAllInView,
    ::testing::Values(ViewCase{"All", 0, {}, {0, 1, 2}}, ViewCase{"Today", 1, {}, {0}},
                      ViewCase{"Yesterday", 2, {}, {1}}, ViewCase{"Unread", 3, {}, {0, 2}},
                      ViewCase{"Read", 4, {}, {1}}, ViewCase{"Flagged", 5, {}, {1}},
                      ViewCase{"Attachments", 6, {}, {2}}, ViewCase{"SenderText", 8, "nowa", {1}},
                      ViewCase{"SenderWithQuote", 8, "o'b", {2}}, ViewCase{"SubjectText", 10, "fer", {0}},
                      // Not plain ASCII: the rows of the filtered list.
                      ViewCase{"SubjectFromTheList", 10, "ó", {}},
                      ViewCase{"EmptySenderFromTheList", 8, {}, {0, 1, 2}}),
    [](const auto &p) { return std::string(p.param.name); });

// The test filters no list beforehand, so the selection has to come from the condition itself.
// Folder kLocalFolders and account 0 set no limit, and both messages are taken.
TEST_F(MailLookupsTest, SelectAllOfTheLocalFoldersTakesEveryFolder)
{
    MessageRow m;
    const qint64 a = id.addMessage(m);
    m.folder = kSent;
    const qint64 b = id.addMessage(m);
    mail.SelectAllInView(0, kLocalFolders, 0, {});
    EXPECT_THAT(selection(), ElementsAre(a, b));
}

} // namespace
