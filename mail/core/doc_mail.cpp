#include "mail/core/doc_mail.h"

#include "datastore/identity_tables.h"
#include "foundation/key_list.h"
#include "foundation/settings.h"
#include "mail/core/logging.h"
#include "platform/core/clock.h"
#include "platform/db/savepoint.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/user_interface.h"

#include <QFile>
#include <QScopeGuard>

#include <set>

using namespace zv::mail;

namespace {

// Ids per statement: well below the engine's limit of bound values.
constexpr size_t kChunk = 500;

QString placeholders(size_t n)
{
    QString s;
    s.reserve(int(n) * 2);
    for (size_t i = 0; i < n; ++i)
        s += i ? QStringLiteral(",?") : QStringLiteral("?");
    return s;
}

// Runs `sql` (with "%IDS%" standing for the chunk's placeholders) once per
// chunk of ids; `before` values are bound ahead of the ids.
void execForChunks(TZvDatabase &db, const QString &sql, const std::vector<qint64> &ids,
                   const QVariantList &before = {})
{
    for (size_t from = 0; from < ids.size(); from += kChunk) {
        const size_t n = std::min(kChunk, ids.size() - from);
        QVariantList binds = before;
        for (size_t i = 0; i < n; ++i)
            binds << ids[from + i];
        db.Execute(QString(sql).replace(QLatin1String("%IDS%"), placeholders(n)), binds);
    }
}

} // namespace

TDocMailHooks &DocMailHooks()
{
    static TDocMailHooks hooks;
    return hooks;
}

TDocMail &DocMail(TDocDM &dm)
{
    if (!dm.MailPart)
        dm.MailPart = std::make_unique<TDocMail>(dm);
    return static_cast<TDocMail &>(*dm.MailPart);
}

TDocMail::TDocMail(TDocDM &dm) : DM(dm)
{
    WorkMessages.Name = QStringLiteral("WorkMessages");
    WorkMessages.TableName = QStringLiteral("mail_messages");
    WorkParts.Name = QStringLiteral("WorkParts");
    WorkParts.TableName = QStringLiteral("message_parts");
    for (TZvTable *t : {&WorkMessages, &WorkParts})
        t->SetDatabase(&dm.DocDB);
    AntiSpam.AutoLearn = false;
    AntiSpam.ColorPercent = 5;
    AntiSpam.FontMinSize = QChar(51);
}

TDocMail::~TDocMail()
{
    // The detail lets go of its master's source before that source goes.
    WorkParts.SetMasterSource(nullptr);
    WorkParts.Close();
    WorkMessages.Close();
}

TKeyList &TDocMail::MailSelection() { return DM.KeyLists[0]; }

// ---- helpers ----

std::vector<qint64> TDocMail::SelectIds(const QString &sql, const QVariantList &binds)
{
    zv::db::Statement st = DM.DocDB.Prepare(sql);
    for (int i = 0; i < binds.size(); ++i)
        st.Bind(i + 1, binds.at(i));
    return st.ColumnInt64List(0);
}

std::vector<qint64> TDocMail::SelectionIds()
{
    std::vector<qint64> ids;
    const TKeyList &keys = MailSelection();
    ids.reserve(size_t(keys.Count()));
    for (int i = 0; i < keys.Count(); ++i)
        ids.push_back(keys.GetKey(i));
    return ids;
}

QString TDocMail::PartFilePath(qint64 attachmentId) const
{
    return DM.AttachmentsFolder() + QString::number(attachmentId) + QStringLiteral(".dat");
}

void TDocMail::RefreshMailLists()
{
    DM.DocDB.InvalidateDataSets();
    for (TZvDataSet *ds :
         {static_cast<TZvDataSet *>(&DM.MailFolders), static_cast<TZvDataSet *>(&DM.MailMessages),
          static_cast<TZvDataSet *>(&WorkMessages)})
        if (ds->Active())
            ds->Refresh();
}

void TDocMail::notifyReadChanged()
{
    if (DM.Host) {
        DM.Host->ResetNewMailCount();
        DM.Host->UpdateTrayIcon();
    }
}

// ---- deleting ----

int TDocMail::DeleteMessagesById(const std::vector<qint64> &ids, bool toTrash)
{
    if (ids.empty())
        return 0;
    std::vector<qint64> trash, purge;
    bool unread = false;
    for (size_t from = 0; from < ids.size(); from += kChunk) {
        const size_t n = std::min(kChunk, ids.size() - from);
        const QString sql =
            QStringLiteral("SELECT mail_msg_id, folder_id, COALESCE(parked,0), COALESCE(\"read\",0) "
                           "FROM mail_messages WHERE mail_msg_id IN (%1)")
                .arg(placeholders(n));
        zv::db::Statement st = DM.DocDB.Prepare(sql);
        for (size_t i = 0; i < n; ++i)
            st.BindInt64(int(i) + 1, ids[from + i]);
        while (st.Step()) {
            if (st.ColumnInt64(2))
                continue;
            unread = unread || !st.ColumnInt64(3);
            (toTrash && st.ColumnInt64(1) != kTrash ? trash : purge).push_back(st.ColumnInt64(0));
        }
    }
    QStringList files;
    {
        zv::db::TZvSavepoint work(DM.DocDB);
        execForChunks(
            DM.DocDB,
            QStringLiteral("UPDATE mail_messages SET delete_folder=folder_id, folder_id=?, \"read\"=1 "
                           "WHERE mail_msg_id IN (%IDS%)"),
            trash, {kTrash});
        files = purgeRows(purge, false);
        work.Release();
    }
    for (const QString &f : std::as_const(files))
        QFile::remove(f);
    if (unread)
        notifyReadChanged();
    RecountUnread(0, 0);
    return int(trash.size() + purge.size());
}

// Removes the rows of the messages and their parts and returns the part
// files, to be deleted once the work is committed. Messages of accounts that
// delete on the server get their server rows marked first.
QStringList TDocMail::purgeRows(const std::vector<qint64> &ids, bool sizeSuffixFallback)
{
    QStringList files;
    if (ids.empty())
        return files;
    for (size_t from = 0; from < ids.size(); from += kChunk) {
        const size_t n = std::min(kChunk, ids.size() - from);
        const std::vector<qint64> chunk(ids.begin() + qsizetype(from), ids.begin() + qsizetype(from + n));
        const QString in = placeholders(n);
        QVariantList binds;
        for (qint64 id : chunk)
            binds << id;
        for (qint64 part : SelectIds(QStringLiteral("SELECT attachment_id FROM message_parts "
                                                    "WHERE mail_msg_id IN (%1)")
                                         .arg(in),
                                     binds))
            files << PartFilePath(part);
        // The server's unique id as stored; the bulk folder deletion also
        // tries the part before ",S=" (maildir-style size suffix).
        const QString match = sizeSuffixFallback
                                  ? QStringLiteral("(s.uid=m.uid OR (instr(m.uid, ',S=')>0 AND "
                                                   "s.uid=substr(m.uid, 1, instr(m.uid, ',S=')-1)))")
                                  : QStringLiteral("s.uid=m.uid");
        DM.DocDB.Execute(QStringLiteral("UPDATE mail_synchronize SET deleted=1 WHERE id IN ("
                                        "SELECT s.id FROM mail_synchronize s, mail_messages m, accounts a "
                                        "WHERE m.mail_msg_id IN (%1) AND a.account_id=m.account_id "
                                        "AND a.remove_deleted=1 AND s.account_id=m.account_id AND %2)")
                             .arg(in, match),
                         binds);
        DM.DocDB.Execute(QStringLiteral("DELETE FROM message_parts WHERE mail_msg_id IN (%1)").arg(in),
                         binds);
        DM.DocDB.Execute(QStringLiteral("DELETE FROM mail_messages WHERE mail_msg_id IN (%1)").arg(in),
                         binds);
    }
    return files;
}

bool TDocMail::DeleteMessage(bool toTrash, TZvDataSet &messages, TZvDataSet *parts)
{
    if (messages.FieldByName(QStringLiteral("parked")).AsBoolean())
        return false;
    DeleteMessagesById({messages.FieldByName(QStringLiteral("mail_msg_id")).AsLargeInt()}, toTrash);
    DM.DocDB.InvalidateDataSets();
    messages.Refresh();
    if (parts && parts->Active())
        parts->Refresh();
    return true;
}

void TDocMail::DeleteSelectedMessages(bool toTrash)
{
    zv::ui::BusyCursor busy;
    const auto done = qScopeGuard([this] {
        MailSelection().Clear();
        RefreshMailLists();
    });
    DeleteMessagesById(SelectionIds(), toTrash);
}

void TDocMail::UndeleteSelectedMessages()
{
    const auto done = qScopeGuard([this] {
        MailSelection().Clear();
        RefreshMailLists();
    });
    const std::vector<qint64> ids = SelectionIds();
    zv::db::TZvSavepoint work(DM.DocDB);
    execForChunks(DM.DocDB,
                  QStringLiteral("UPDATE mail_messages SET folder_id=delete_folder, delete_folder=NULL "
                                 "WHERE delete_folder IS NOT NULL AND mail_msg_id IN (%IDS%)"),
                  ids);
    work.Release();
    RecountUnread(0, 0);
}

void TDocMail::RestoreMessage()
{
    TZvTable &m = DM.MailMessages;
    if (!m.Active() || m.IsEmpty())
        return;
    if (m.FieldByName(QStringLiteral("delete_folder")).IsNull())
        return;
    const int from = m.FieldByName(QStringLiteral("folder_id")).AsInteger();
    const int to = m.FieldByName(QStringLiteral("delete_folder")).AsInteger();
    const bool unread = !m.FieldByName(QStringLiteral("read")).AsBoolean();
    m.Edit();
    m.FieldByName(QStringLiteral("folder_id")).SetAsInteger(to);
    m.FieldByName(QStringLiteral("delete_folder")).Clear();
    m.Post();
    if (unread) {
        DecrementUnread(from);
        IncrementUnread(to);
    }
}

// ---- moving and copying ----

void TDocMail::MoveMessage(int folderId, TZvDataSet &messages)
{
    if (messages.FieldByName(QStringLiteral("parked")).AsBoolean())
        return;
    const int from = messages.FieldByName(QStringLiteral("folder_id")).AsInteger();
    if (!messages.FieldByName(QStringLiteral("read")).AsBoolean()) {
        DecrementUnread(from);
        IncrementUnread(folderId);
    }
    messages.Edit();
    if (folderId == kTrash)
        messages.FieldByName(QStringLiteral("delete_folder")).SetAsInteger(from);
    messages.FieldByName(QStringLiteral("folder_id")).SetAsInteger(folderId);
    messages.Post();
}

void TDocMail::MoveSelectedMessages(int folderId)
{
    zv::ui::BusyCursor busy;
    const std::vector<qint64> ids = SelectionIds();
    const auto done = qScopeGuard([this] {
        MailSelection().Clear();
        RecountUnread(0, 0);
        RefreshMailLists();
    });
    {
        zv::db::TZvSavepoint work(DM.DocDB);
        execForChunks(DM.DocDB,
                      QStringLiteral("UPDATE mail_messages SET delete_folder=CASE WHEN ?=7 THEN folder_id "
                                     "ELSE delete_folder END, folder_id=? "
                                     "WHERE COALESCE(parked,0)=0 AND mail_msg_id IN (%IDS%)"),
                      ids, {folderId, folderId});
        work.Release();
    }
    // Moving into the spam folder teaches the filter, parked messages too.
    if (DM.Settings && DM.Settings->AntiSpamActive && SpamFolderId != 0 && SpamFolderId == folderId) {
        DM.DocDB.InvalidateDataSets();
        if (!WorkMessages.Active())
            OpenMailWorkTables();
        for (qint64 id : ids)
            if (WorkMessages.Locate(QStringLiteral("mail_msg_id"), id))
                TrainMessage(true, WorkMessages, true);
    }
}

qint64 TDocMail::CopyMessage(int folderId, qint64 messageId)
{
    static const QString messageColumns = [] {
        QStringList c;
        for (const TZvFieldDef &f : IdentityTableDef(QStringLiteral("mail_messages")).Fields)
            if (f.Name != QLatin1String("mail_msg_id") && f.Name != QLatin1String("folder_id"))
                c << zv::db::quoteIdent(f.Name);
        return c.join(u',');
    }();
    static const QString partColumns = [] {
        QStringList c;
        for (const TZvFieldDef &f : IdentityTableDef(QStringLiteral("message_parts")).Fields)
            if (f.Name != QLatin1String("attachment_id") && f.Name != QLatin1String("mail_msg_id"))
                c << zv::db::quoteIdent(f.Name);
        return c.join(u',');
    }();
    TZvDatabase &db = DM.DocDB;
    db.Execute(QStringLiteral("INSERT INTO mail_messages (folder_id,%1) SELECT ?,%1 FROM mail_messages "
                              "WHERE mail_msg_id=?")
                   .arg(messageColumns),
               {folderId, messageId});
    if (db.RowsAffected() == 0)
        return 0;
    const qint64 newId =
        zv::db::queryValue(db.Handle(), QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
    for (qint64 part :
         SelectIds(QStringLiteral(
                       "SELECT attachment_id FROM message_parts WHERE mail_msg_id=? ORDER BY attachment_id"),
                   {messageId})) {
        db.Execute(QStringLiteral("INSERT INTO message_parts (mail_msg_id,%1) SELECT ?,%1 FROM message_parts "
                                  "WHERE attachment_id=?")
                       .arg(partColumns),
                   {newId, part});
        const qint64 newPart =
            zv::db::queryValue(db.Handle(), QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
        const QString target = PartFilePath(newPart);
        QFile::remove(target);
        if (QFile::exists(PartFilePath(part)) && !QFile::copy(PartFilePath(part), target))
            throw zv::Error(0, QStringLiteral("Nie można skopiować pliku %1").arg(PartFilePath(part)));
    }
    return newId;
}

void TDocMail::CopySelectedMessages(int folderId)
{
    zv::ui::BusyCursor busy;
    const std::vector<qint64> ids = SelectionIds();
    const auto done = qScopeGuard([this] {
        MailSelection().Clear();
        RecountUnread(0, 0);
        RefreshMailLists();
    });
    QStringList written;
    auto undoFiles = qScopeGuard([&written] {
        for (const QString &f : std::as_const(written))
            QFile::remove(f);
    });
    zv::db::TZvSavepoint work(DM.DocDB);
    for (qint64 id : ids) {
        const qint64 copy = CopyMessage(folderId, id);
        for (qint64 part :
             SelectIds(QStringLiteral("SELECT attachment_id FROM message_parts WHERE mail_msg_id=?"), {copy}))
            written << PartFilePath(part);
    }
    work.Release();
    undoFiles.dismiss();
}

// ---- folders ----

void TDocMail::EmptyFolder(int accountId, int folderId, bool toTrash)
{
    std::set<int> visited;
    emptyFolder(accountId, folderId, toTrash, visited);
}

void TDocMail::emptyFolder(int accountId, int folderId, bool toTrash, std::set<int> &visited)
{
    zv::ui::BusyCursor busy;
    if (!visited.insert(folderId).second)
        return;
    if (toTrash) {
        // The ids first: each message is deleted once, whatever folder a
        // message reaches on the way.
        QStringList where;
        QVariantList binds;
        if (folderId != kLocalFolders) {
            where << QStringLiteral("folder_id=?");
            binds << folderId;
        }
        if (accountId != 0) {
            where << QStringLiteral("account_id=?");
            binds << accountId;
        }
        const std::vector<qint64> ids =
            SelectIds(QStringLiteral("SELECT mail_msg_id FROM mail_messages") +
                          (where.isEmpty() ? QString()
                                           : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "))),
                      binds);
        DeleteMessagesById(ids, true);
        RefreshMailLists();
        return;
    }
    for (qint64 sub64 : SelectIds(
             QStringLiteral("SELECT folder_id FROM mail_folders WHERE parent_folder=? AND folder_id<>?"),
             {folderId, folderId})) {
        const int sub = int(sub64);
        if (sub < kFirstUserFolder) {
            if (folderId != kLocalFolders)
                DM.DocDB.Execute(QStringLiteral("UPDATE mail_folders SET parent_folder=? WHERE folder_id=?"),
                                 {kLocalFolders, sub});
        } else if (accountId != 0) {
            emptyFolder(accountId, sub, false, visited);
        } else {
            deleteFolderTreeById(sub, visited);
        }
    }
    DeleteFolderMessages(accountId, folderId);
}

void TDocMail::deleteFolderTreeById(int folderId, std::set<int> &visited)
{
    emptyFolder(0, folderId, false, visited);
    ClearDeleteFolderRefs(folderId);
    DM.DocDB.Execute(QStringLiteral("DELETE FROM mail_folders WHERE folder_id=?"), {folderId});
}

void TDocMail::DeleteFolderTree(TZvDataSet &folders)
{
    std::set<int> visited;
    deleteFolderTreeById(folders.FieldByName(QStringLiteral("folder_id")).AsInteger(), visited);
    DM.DocDB.InvalidateDataSets();
    folders.Refresh();
    RefreshMailLists();
}

void TDocMail::DeleteFolderMessages(int accountId, int folderId)
{
    zv::ui::BusyCursor busy;
    QString sql = QStringLiteral("SELECT mail_msg_id FROM mail_messages WHERE folder_id=?");
    QVariantList binds{folderId};
    if (accountId != 0) {
        sql += QStringLiteral(" AND account_id=?");
        binds << accountId;
    }
    const std::vector<qint64> ids = SelectIds(sql, binds);
    QStringList files;
    {
        zv::db::TZvSavepoint work(DM.DocDB);
        files = purgeRows(ids, true);
        work.Release();
    }
    for (const QString &f : std::as_const(files))
        QFile::remove(f);
    RecountUnread(0, 0);
    notifyReadChanged();
}

void TDocMail::ClearDeleteFolderRefs(int folderId)
{
    DM.DocDB.Execute(QStringLiteral("UPDATE mail_folders SET delete_folder=NULL WHERE delete_folder=?"),
                     {folderId});
    DM.DocDB.Execute(QStringLiteral("UPDATE mail_messages SET delete_folder=NULL WHERE delete_folder=?"),
                     {folderId});
}

bool TDocMail::IsFolderDescendant(int folderId, int ancestorId)
{
    std::set<int> seen;
    int current = folderId;
    while (seen.insert(current).second) {
        const QVariant parent = zv::db::queryValue(
            DM.DocDB.Handle(), QStringLiteral("SELECT parent_folder FROM mail_folders WHERE folder_id=?"),
            {current});
        if (!parent.isValid() || parent.isNull())
            return false;
        const int p = parent.toInt();
        if (p == ancestorId)
            return true;
        if (p == kRootFolder || p == current)
            return false;
        current = p;
    }
    return false;
}

// ---- read state ----

void TDocMail::MarkCurrentRead()
{
    TZvTable &m = DM.MailMessages;
    try {
        if (!m.Active() || m.IsEmpty() || m.FieldByName(QStringLiteral("read")).AsBoolean())
            return;
        m.Edit();
        m.FieldByName(QStringLiteral("read")).SetAsBoolean(true);
        m.Post();
        DecrementUnread(m.FieldByName(QStringLiteral("folder_id")).AsInteger());
        if (DM.MailFolders.Active())
            DM.MailFolders.Refresh();
        notifyReadChanged();
    } catch (const std::exception &e) {
        qCWarning(zvLogMail) << "marking the current message read failed:" << e.what();
        if (m.State() == dsEdit)
            m.Cancel();
    }
}

void TDocMail::MarkMessageRead(qint64 messageId) { setMessageRead(messageId, true); }

void TDocMail::MarkMessageUnread(qint64 messageId) { setMessageRead(messageId, false); }

void TDocMail::setMessageRead(qint64 messageId, bool read)
{
    if (!WorkMessages.Active())
        return;
    zv::ui::BusyCursor busy;
    // Only a message whose mark really changes moves its folder's count.
    const QVariant folder = zv::db::queryValue(
        DM.DocDB.Handle(),
        read ? QStringLiteral(
                   "SELECT folder_id FROM mail_messages WHERE mail_msg_id=? AND COALESCE(\"read\",0)=0")
             : QStringLiteral("SELECT folder_id FROM mail_messages WHERE mail_msg_id=? AND \"read\"=1"),
        {messageId});
    if (!folder.isValid())
        return;
    DM.DocDB.Execute(QStringLiteral("UPDATE mail_messages SET \"read\"=? WHERE mail_msg_id=?"),
                     {read ? 1 : 0, messageId});
    if (read)
        DecrementUnread(folder.toInt());
    else
        IncrementUnread(folder.toInt());
    RefreshMailLists();
    notifyReadChanged();
}

void TDocMail::MarkFolderRead(int accountId, int folderId)
{
    zv::ui::BusyCursor busy;
    QString sql = QStringLiteral("UPDATE mail_messages SET \"read\"=1 WHERE COALESCE(\"read\",0)=0");
    QVariantList binds;
    if (folderId != kLocalFolders) {
        sql += QStringLiteral(" AND folder_id=?");
        binds << folderId;
    }
    if (accountId != 0) {
        sql += QStringLiteral(" AND account_id=?");
        binds << accountId;
    }
    DM.DocDB.Execute(sql, binds);
    DM.DocDB.InvalidateDataSets();
    if (folderId == kLocalFolders) {
        RecountUnread(0, 0);
    } else if (DM.UnreadFolders.Active() && DM.UnreadFolders.Locate(QStringLiteral("folder_id"), folderId)) {
        DM.UnreadFolders.Edit();
        DM.UnreadFolders.FieldByName(QStringLiteral("unread_count")).SetAsInteger(0);
        DM.UnreadFolders.Post();
    }
    notifyReadChanged();
}

void TDocMail::SetFieldOnSelected(const QString &tableName, const QString &keyField, const QString &fieldName,
                                  const QVariant &value, const TKeyList &keys)
{
    zv::ui::BusyCursor busy;
    std::vector<qint64> ids;
    ids.reserve(size_t(keys.Count()));
    for (int i = 0; i < keys.Count(); ++i)
        ids.push_back(keys.GetKey(i));
    // Names come from our own code; quoting keeps them names.
    zv::db::TZvSavepoint work(DM.DocDB);
    execForChunks(
        DM.DocDB,
        QStringLiteral("UPDATE %1 SET %2=? WHERE %3 IN (%IDS%)")
            .arg(zv::db::quoteIdent(tableName), zv::db::quoteIdent(fieldName), zv::db::quoteIdent(keyField)),
        ids, {value});
    work.Release();
    DM.DocDB.InvalidateDataSets();
}

// ---- unread counts ----

void TDocMail::SetFolderCountAccount(int accountId)
{
    FCountAccount = accountId;
    const QString account = accountId != 0 ? QStringLiteral("AND m.account_id=:account_id") : QString();
    TZvQuery &count = DM.MailFolderCount;
    const bool countOpen = count.Active();
    count.Close();
    count.SetSQL(QStringList{QStringLiteral("SELECT m.folder_id, COUNT(m.mail_msg_id) AS unread_count"),
                             QStringLiteral("FROM mail_messages m"), QStringLiteral("WHERE m.\"read\"=0"),
                             account, QStringLiteral("GROUP BY folder_id"),
                             QStringLiteral("ORDER BY folder_id")});
    if (accountId != 0)
        count.ParamByName(QStringLiteral("account_id")).SetAsInteger(accountId);
    TZvQuery &size = DM.MailFolderSize;
    const bool sizeOpen = size.Active();
    size.Close();
    size.SetSQL(QStringList{QStringLiteral("SELECT SUM(m.\"size\") FROM mail_messages m"),
                            QStringLiteral("WHERE m.folder_id=:folder_id"), account});
    size.ParamByName(QStringLiteral("folder_id")).SetAsInteger(0);
    if (accountId != 0)
        size.ParamByName(QStringLiteral("account_id")).SetAsInteger(accountId);
    if (DM.DocDB.Connected()) {
        count.Prepare();
        size.Prepare();
    }
    if (countOpen)
        count.Open();
    if (sizeOpen)
        size.Open();
}

void TDocMail::RecountUnread(int folderId, int parentId)
{
    if (!DM.MailFolders.Active())
        return;
    if (DM.SplashVisible()) {
        DM.ShowSplash(QStringLiteral("Zliczanie nieprzeczytanych wiadomości..."), 100);
    }
    TZvMemTable &unread = DM.UnreadFolders;
    if (!unread.Active())
        unread.Open();
    TZvQuery &count = DM.MailFolderCount;
    count.Close();
    count.Open();
    const auto closeCount = qScopeGuard([this, &count] {
        count.Close();
        if (DM.SplashVisible())
            DM.ShowSplash(QString(), 100);
    });
    if (folderId > 0) {
        int n = 0;
        if (count.Locate(QStringLiteral("folder_id"), folderId))
            n = count.FieldByName(QStringLiteral("unread_count")).AsInteger();
        if (unread.Locate(QStringLiteral("folder_id"), folderId)) {
            unread.Edit();
        } else {
            unread.Append();
            unread.FieldByName(QStringLiteral("folder_id")).SetAsInteger(folderId);
            unread.FieldByName(QStringLiteral("parent_id")).SetAsInteger(parentId);
        }
        unread.FieldByName(QStringLiteral("unread_count")).SetAsInteger(n);
        unread.Post();
        return;
    }
    QHash<int, int> parents;
    {
        zv::db::Statement st(DM.DocDB.Handle(),
                             QStringLiteral("SELECT folder_id, parent_folder FROM mail_folders"));
        while (st.Step())
            parents.insert(int(st.ColumnInt64(0)), int(st.ColumnInt64(1)));
    }
    unread.Close();
    TZvDatabase &memory = DM.Session.MemoryDatabase();
    if (memory.TableExists(unread.TableName))
        memory.EmptyTable(unread.TableName);
    unread.Open();
    unread.DisableControls();
    const auto enable = qScopeGuard([&unread] { unread.EnableControls(); });
    for (count.First(); !count.Eof(); count.Next()) {
        const int folder = count.FieldByName(QStringLiteral("folder_id")).AsInteger();
        unread.Append();
        unread.FieldByName(QStringLiteral("folder_id")).SetAsInteger(folder);
        unread.FieldByName(QStringLiteral("parent_id")).SetAsInteger(parents.value(folder, 0));
        unread.FieldByName(QStringLiteral("unread_count"))
            .SetAsInteger(count.FieldByName(QStringLiteral("unread_count")).AsInteger());
        unread.Post();
    }
}

void TDocMail::IncrementUnread(int folderId)
{
    TZvMemTable &unread = DM.UnreadFolders;
    if (!unread.Active())
        unread.Open();
    if (unread.Locate(QStringLiteral("folder_id"), folderId)) {
        unread.Edit();
        unread.FieldByName(QStringLiteral("unread_count"))
            .SetAsInteger(unread.FieldByName(QStringLiteral("unread_count")).AsInteger() + 1);
        unread.Post();
        return;
    }
    const QVariant parent = zv::db::queryValue(
        DM.DocDB.Handle(), QStringLiteral("SELECT parent_folder FROM mail_folders WHERE folder_id=?"),
        {folderId});
    unread.Append();
    unread.FieldByName(QStringLiteral("folder_id")).SetAsInteger(folderId);
    unread.FieldByName(QStringLiteral("parent_id")).SetAsInteger(parent.isValid() ? parent.toInt() : 0);
    unread.FieldByName(QStringLiteral("unread_count")).SetAsInteger(1);
    unread.Post();
}

void TDocMail::DecrementUnread(int folderId)
{
    TZvMemTable &unread = DM.UnreadFolders;
    if (!unread.Active() || !unread.Locate(QStringLiteral("folder_id"), folderId))
        return;
    const int n = unread.FieldByName(QStringLiteral("unread_count")).AsInteger();
    if (n > 1) {
        unread.Edit();
        unread.FieldByName(QStringLiteral("unread_count")).SetAsInteger(n - 1);
        unread.Post();
    } else {
        unread.Delete();
    }
}

int TDocMail::GetUnreadCount(int folderId)
{
    TZvMemTable &unread = DM.UnreadFolders;
    if (!unread.Active())
        return 0;
    const QVariant v = unread.Lookup(QStringLiteral("folder_id"), {folderId}, QStringLiteral("unread_count"));
    return v.isValid() ? v.toInt() : 0;
}

int TDocMail::TotalUnreadCount()
{
    TZvMemTable &unread = DM.UnreadFolders;
    if (!unread.Active())
        return 0;
    int total = 0;
    const TZvBookmark at = unread.GetBookmark();
    for (unread.First(); !unread.Eof(); unread.Next())
        total += unread.FieldByName(QStringLiteral("unread_count")).AsInteger();
    if (unread.BookmarkValid(at))
        unread.GotoBookmark(at);
    return total;
}

// ---- dataset events ----

void TDocMail::OpenMailWorkTables()
{
    WorkParts.Close();
    WorkMessages.Close();
    WorkMessages.Open();
    WorkMessages.SetIndexFieldNames(QStringLiteral("mail_msg_id"));
    WorkParts.SetIndexName(QStringLiteral("Mail_msg_id"));
    WorkParts.SetMasterSource(&WorkMessagesSource);
    WorkParts.SetMasterFields(QStringLiteral("mail_msg_id"));
    WorkParts.Open();
}

void TDocMail::MailFoldersAfterOpen()
{
    const QVariant id =
        zv::db::queryValue(DM.DocDB.Handle(),
                           QStringLiteral("SELECT folder_id FROM mail_folders WHERE folder_name=? COLLATE "
                                          "BINARY ORDER BY folder_id LIMIT 1"),
                           {kSpamFolderName});
    SpamFolderId = id.isValid() ? id.toInt() : 0;
}

void TDocMail::MailFoldersAfterRefresh()
{
    if (MailView)
        MailView->RefreshFolderNodes();
}

void TDocMail::MailFoldersBeforeDelete(TZvDataSet &folders)
{
    const int folder = folders.FieldByName(QStringLiteral("folder_id")).AsInteger();
    DeleteFolderMessages(0, folder);
    ClearDeleteFolderRefs(folder);
}

void TDocMail::MailFoldersCalcFields(TZvDataSet &folders)
{
    if (!MailView || !folders.Active() || folders.State() == dsEdit || folders.State() == dsInsert)
        return;
    const int folder = folders.FieldByName(QStringLiteral("folder_id")).AsInteger();
    const QString name = folders.FieldByName(QStringLiteral("folder_name")).AsString();
    int own = 0;
    int total = 0;
    QString text = name;
    if (MailView->CountUnread()) {
        total =
            folder == kLocalFolders ? TotalUnreadCount() : std::max(0, MailView->SubtreeUnreadCount(folder));
        if (total > 0) {
            own = GetUnreadCount(folder);
            text = folder == kLocalFolders || own == total
                       ? QStringLiteral("%1 (%2)").arg(name).arg(total)
                       : QStringLiteral("%1 (%2/%3)").arg(name).arg(own).arg(total);
        }
    }
    folders.FieldByName(QStringLiteral("Folder_text")).SetAsString(text);
    folders.FieldByName(QStringLiteral("unread_count")).SetAsInteger(own);
    folders.FieldByName(QStringLiteral("total_count")).SetAsInteger(total);
}

void TDocMail::RefreshTimerTimer()
{
    DM.RefreshTimer.stop();
    for (TZvDataSet *ds :
         {static_cast<TZvDataSet *>(&DM.MailFolders), static_cast<TZvDataSet *>(&DM.MailMessages),
          static_cast<TZvDataSet *>(&WorkMessages)})
        if (ds->Active())
            ds->Refresh();
}
