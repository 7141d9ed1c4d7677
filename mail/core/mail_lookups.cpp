// Look-ups and small row operations that the mail windows and dialogs ask the
// data module for, so that no window holds SQL of its own.

#include "mail/core/doc_mail.h"

#include "datastore/address_book_reads.h"
#include "foundation/key_list.h"
#include "platform/core/clock.h"
#include "platform/db/database.h"
#include "platform/db/sql_statement.h"

#include <algorithm>

using namespace zv::mail;

// ---- folders ----

QString TDocMail::FolderName(int folderId)
{
    // The id goes in as a bound value, here and in the other look-ups below, so names with quotes
    // need no escaping.
    return DM.DocDB
        .QueryValue(QStringLiteral("SELECT folder_name FROM mail_folders WHERE folder_id=?"), {folderId})
        .toString();
}

int TDocMail::FolderIdByName(const QString &name)
{
    // Several folders may share a name. The ORDER BY puts the lowest id first, so the answer does
    // not depend on the order in which SQLite happens to visit the rows.
    return DM.DocDB
        .QueryValue(
            QStringLiteral("SELECT folder_id FROM mail_folders WHERE folder_name=? ORDER BY folder_id"),
            {name})
        .toInt();
}

std::vector<int> TDocMail::ChildFolderIds(int folderId)
{
    std::vector<int> out;
    // Only direct children are listed. The second condition leaves out a folder stored as its own
    // parent, which would otherwise send a caller that descends level by level into an endless
    // loop.
    for (qint64 id : SelectIds(
             QStringLiteral("SELECT folder_id FROM mail_folders WHERE parent_folder=? AND folder_id<>?"),
             {folderId, folderId}))
        out.push_back(int(id));
    return out;
}

int TDocMail::CreateFolder(const QString &name, int parentId)
{
    const QString now = zv::now().toString(Qt::ISODate);
    DM.DocDB.Execute(
        QStringLiteral("INSERT INTO mail_folders (created_on, last_modify, folder_type, folder_name, "
                       "parent_folder, picture_id) VALUES (?, ?, 'L', ?, ?, ?)"),
        {now, now, name, parentId, kNewFolderPicture});
    // last_insert_rowid() answers for the latest insert on this connection, so nothing may insert
    // between the statement above and this query.
    const int id = DM.DocDB.QueryValue(QStringLiteral("SELECT last_insert_rowid()")).toInt();
    DM.DocDB.InvalidateDataSets();
    return id;
}

void TDocMail::RenameFolder(int folderId, const QString &name)
{
    DM.DocDB.Execute(QStringLiteral("UPDATE mail_folders SET folder_name=? WHERE folder_id=?"),
                     {name, folderId});
    DM.DocDB.InvalidateDataSets();
}

void TDocMail::MoveFolderToTrash(int folderId)
{
    // The right-hand sides of an SQL UPDATE read the row as it was, so delete_folder receives the
    // old parent although parent_folder changes in the same statement: a folder under 5 ends with
    // delete_folder=5 and parent_folder=kTrash. Subfolders and messages keep pointing at the
    // folder and so move along with it. Meant for a folder outside the trash, since each call
    // overwrites delete_folder.
    DM.DocDB.Execute(
        QStringLiteral(
            "UPDATE mail_folders SET delete_folder=parent_folder, parent_folder=? WHERE folder_id=?"),
        {kTrash, folderId});
    DM.DocDB.InvalidateDataSets();
}

void TDocMail::RestoreFolder(int folderId)
{
    // Undoes MoveFolderToTrash from the parent kept in delete_folder. The IS NOT NULL test
    // protects a folder that was never moved, whose parent would otherwise become NULL. Clearing
    // delete_folder turns a second restore into a no-op.
    DM.DocDB.Execute(QStringLiteral("UPDATE mail_folders SET parent_folder=delete_folder, delete_folder=NULL "
                                    "WHERE folder_id=? AND delete_folder IS NOT NULL"),
                     {folderId});
    DM.DocDB.InvalidateDataSets();
}

qint64 TDocMail::FolderMessageCount(int folderId)
{
    return DM.DocDB
        .QueryValue(QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE folder_id=?"), {folderId})
        .toLongLong();
}

int TDocMail::FolderUnreadMessageCount(int folderId)
{
    // A message whose "read" was never set holds NULL, which COALESCE counts as unread.
    return DM.DocDB
        .QueryValue(
            QStringLiteral("SELECT COUNT(*) FROM mail_messages WHERE folder_id=? AND COALESCE(\"read\",0)=0"),
            {folderId})
        .toInt();
}

qint64 TDocMail::FolderMessagesSize(int folderId)
{
    // SUM over no rows is NULL in SQL; COALESCE turns that into 0 for an empty folder.
    return DM.DocDB
        .QueryValue(QStringLiteral("SELECT COALESCE(SUM(\"size\"),0) FROM mail_messages WHERE folder_id=?"),
                    {folderId})
        .toLongLong();
}

// ---- messages ----

std::optional<bool> TDocMail::ServerCopyRead(int accountId, const QString &uid)
{
    zv::db::Statement st = DM.DocDB.Prepare(QStringLiteral(
        "SELECT \"read\" FROM mail_synchronize WHERE account_id=? AND uid=? COLLATE NOCASE LIMIT 1"));
    st.Bind(1, accountId);
    st.Bind(2, uid);
    // No row means that nothing is recorded for this uid, which callers must keep apart from a
    // recorded but unread copy (false).
    if (!st.Step())
        return std::nullopt;
    return st.ColumnInt64(0) != 0;
}

void TDocMail::ToggleServerCopyRead(int accountId, const QString &uid)
{
    // NOT NULL is still NULL in SQL, so without COALESCE an unset flag could never be toggled.
    // With it NULL and 0 become 1, and 1 becomes 0.
    DM.DocDB.Execute(QStringLiteral("UPDATE mail_synchronize SET \"read\"=NOT COALESCE(\"read\",0) "
                                    "WHERE account_id=? AND uid=? COLLATE NOCASE"),
                     {accountId, uid});
    DM.DocDB.InvalidateDataSets();
}

std::vector<TMessagePartRow> TDocMail::MessagePartRows(qint64 messageId)
{
    zv::db::Statement st =
        DM.DocDB.Prepare(QStringLiteral("SELECT attachment_id, kind, file_name, content_id "
                                        "FROM message_parts WHERE mail_msg_id=? "
                                        "ORDER BY attachment_id"));
    st.Bind(1, messageId);
    std::vector<TMessagePartRow> out;
    while (st.Step())
        out.push_back({st.ColumnInt64(0), st.Column(1, TZvFieldKind::String).toString(),
                       st.Column(2, TZvFieldKind::String).toString(),
                       st.Column(3, TZvFieldKind::String).toString()});
    return out;
}

// Selects the messages the current view shows, in one of two ways: most views become an SQL
// condition for SelectAllKeys, while those that SQL cannot express here take their keys from the
// rows of the open, already filtered list.
void TDocMail::SelectAllInView(int accountId, int folderId, int view, const QString &text)
{
    QStringList where;
    // kLocalFolders and account 0 mean no restriction. If the view adds none either, the joined
    // condition at the end is an empty string.
    if (folderId != kLocalFolders)
        where << QStringLiteral("FOLDER_ID=%1").arg(folderId);
    if (accountId)
        where << QStringLiteral("ACCOUNT_ID=%1").arg(accountId);
    TKeyList &keys = MailSelection();
    // SQLite's built-in UPPER and LIKE fold only ASCII letters, so other text cannot be matched
    // without regard to case in SQL. An empty text passes all_of as well, hence the separate
    // isEmpty tests below.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    // The text becomes part of the SQL itself, so its single quotes are doubled: O'Neil gives LIKE
    // UPPER('%O''Neil%'). Both values go into one arg() call, so a "%1" inside the text is not
    // taken for a placeholder.
    auto quotedLike = [&](const char *field) {
        QString t = text;
        t.replace(u'\'', QLatin1String("''"));
        return QStringLiteral("UPPER(%1) LIKE UPPER('%%2%')").arg(QLatin1String(field), t);
    };
    const QDate today = zv::today();
    auto day = [](const QDate &d) {
        return QStringLiteral("'%1'").arg(d.toString(QStringLiteral("yyyy-MM-dd")));
    };
    bool fromList = false;
    switch (view) {
    // Day ranges include their start and exclude their end, so no last moment of a day has to be
    // named. On the 5th this view runs from the 5th up to but not including the 6th, and view 2
    // from the 4th up to but not including the 5th.
    case 1:
        where << QStringLiteral("SENT_DATE>=%1 AND SENT_DATE<%2").arg(day(today), day(today.addDays(1)));
        break;
    case 2:
        where << QStringLiteral("SENT_DATE>=%1 AND SENT_DATE<%2").arg(day(today.addDays(-1)), day(today));
        break;
    case 3:
        where << QStringLiteral("\"READ\"=0");
        break;
    case 4:
        where << QStringLiteral("\"READ\"=1");
        break;
    case 5:
        where << QStringLiteral("FLAGGED=1");
        break;
    case 6:
        where << QStringLiteral("ATTACHMENTS=1");
        break;
    case 8:
        if (ascii && !text.isEmpty())
            where << quotedLike("FROM_SORT");
        else
            fromList = true;
        break;
    case 10:
        if (ascii && !text.isEmpty())
            where << quotedLike("SUBJECT_SORT");
        else
            fromList = true;
        break;
    case 7:
    case 9:
    case 11:
        fromList = true;
        break;
    default:
        break;
    }
    if (fromList) {
        // The filtered list is exactly the rows these views keep.
        keys.Clear();
        TZvTable &m = DM.MailMessages;
        // Walking the list moves its cursor, so the current message is remembered; 0 stands for an
        // empty list.
        const qint64 current = m.IsEmpty() ? 0 : m.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt();
        // Attached controls stay detached during the walk, and the cursor is put back before they
        // are enabled again, so they do not follow every step.
        m.DisableControls();
        for (m.First(); !m.Eof(); m.Next())
            keys.AddKey(m.FieldByName(QStringLiteral("mail_msg_id")).AsInteger());
        if (current)
            m.Locate(QStringLiteral("mail_msg_id"), current);
        m.EnableControls();
    } else {
        DM.SelectAllKeys(QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"), nullptr, {},
                         where.join(QStringLiteral(" AND ")), keys);
    }
}

// ---- accounts, groups and rules ----

QSet<QString> TDocMail::ContactNumbers() { return ContactNumbersLowered(DM.DocDB); }

int TDocMail::AccountIdByName(const QString &name)
{
    return DM.DocDB.QueryValue(QStringLiteral("SELECT account_id FROM accounts WHERE account_name=?"), {name})
        .toInt();
}

QString TDocMail::AccountNameById(int accountId)
{
    return DM.DocDB
        .QueryValue(QStringLiteral("SELECT account_name FROM accounts WHERE account_id=?"), {accountId})
        .toString();
}

QStringList TDocMail::AccountNames()
{
    return zv::db::firstColumnTexts(
        DM.DocDB.Prepare(QStringLiteral("SELECT account_name FROM accounts ORDER BY account_name")));
}

// The "::" is needed here and in the group functions below: inside the class the bare name finds
// the member itself, which takes no database.
int TDocMail::GroupIdByName(const QString &name) { return ::GroupIdByName(DM.DocDB, name); }

QString TDocMail::GroupNameById(int groupId) { return ::GroupNameById(DM.DocDB, groupId); }

QStringList TDocMail::GroupNames() { return ::GroupNames(DM.DocDB); }

QStringList TDocMail::RuleNames()
{
    // "order" is an SQL keyword and names a column only when quoted.
    return zv::db::firstColumnTexts(
        DM.DocDB.Prepare(QStringLiteral("SELECT name FROM mail_filters ORDER BY \"order\"")));
}

// ---- the composer's address book ----

QString TDocMail::AddressBookStamp(TZvDatabase &db) { return ::AddressBookStamp(db); }

// Reads through the database passed in rather than DM.DocDB, so the caller decides which
// connection is used.
TMailAddressBookRows TDocMail::ReadAddressBookRows(TZvDatabase &db) { return EmailAddressBookRows(db); }
