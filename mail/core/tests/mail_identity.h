/*
 * Builds a throwaway identity on disk and fills it through plain SQL, so that mail code can be
 * checked against rows whose contents are known. The MailIdentity constructor creates and opens
 * the database; the add functions then insert rows and return their ids. The readers come in pairs
 * that reach one fact by two routes, unread counts from the message table and the work table, part
 * names from the folder and the rows, and the macro compares each pair. Inserts and reads share
 * one connection, so a new id must be read before the next insert.
 */
#pragma once

// A real identity opened by a data module with the mail services installed,
// and a small generated mailbox: folders, accounts, messages with part rows
// and part files. Shared by the mail core and mail UI tests.

#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "datastore/tests/test_helpers.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "mail/core/doc_mail.h"
#include "mail/core/mail_store_services.h"
#include "platform/db/sql_statement.h"
#include "platform/ui/scripted_user_interface.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace zv::test {

// Callbacks for the data module: two are counted, and two answer from public fields that a test
// can set beforehand. By default no transfer is busy and closing is agreed to.
class MailHost : public TDocDMHost
{
public:
    int newMailResets = 0;
    int trayUpdates = 0;
    bool transferBusy = false;
    bool confirmClose = true;
    void ResetNewMailCount() override { ++newMailResets; }
    void UpdateTrayIcon() override { ++trayUpdates; }
    bool MailTransferBusy() override { return transferBusy; }
    bool ConfirmCloseDispatcher() override { return confirmClose; }
};

// The defaults give an unread message with no account and no parts, so a test sets just the fields
// it is about. fromSort is not derived from from: a test on sender order or sender search has to
// set both.
struct MessageRow
{
    // Has to equal kInbox, because the select-all tests filter on that constant and expect
    // messages left in this default folder.
    int folder = 3;
    bool read = false;
    int account = 0; // 0: NULL
    QString uid;
    bool parked = false;
    bool flagged = false;
    bool attachments = false;
    int parts = 0;
    QString from = QStringLiteral("Nadawca <nadawca@example.pl>");
    QString fromSort = QStringLiteral("NADAWCA");
    QString recipients = QStringLiteral("Odbiorca <odbiorca@example.pl>");
    QString subject = QStringLiteral("Temat");
    QString priority = QStringLiteral("N");
    QDateTime sent = QDateTime(QDate(2026, 1, 5), QTime(10, 0));
    QDateTime received = QDateTime(QDate(2026, 1, 5), QTime(10, 1));
    qint64 size = 1000;
    QVariant spam; // NULL: never trained
    QString body = QStringLiteral("Treść wiadomości");
    QString ccList;
};

class MailIdentity
{
public:
    MailIdentity()
    {
        SetProgramFolder(programDir());
        InstallMailStoreServices();
        folder = dir.path() + QStringLiteral("/Jan/");
        dm = std::make_unique<TDocDM>();
        dm->Host = &host;
        dm->Settings->UserName = QStringLiteral("Jan Kowalski");
        // gtest's ASSERT macros cannot be used in a constructor, so a failed step throws and the
        // test body does not run on a half-open identity.
        if (!dm->CreateDatabase(folder))
            throw std::runtime_error("identity not created");
        if (!dm->OpenIdentity(QStringLiteral("Jan"), folder, false))
            throw std::runtime_error("identity not opened");
        dm->OpenDocument();
        mail = &DocMail(*dm);
        mail->OpenMailWorkTables();
    }
    // Closes the data module while the host, the scripted interface and the temporary folder still
    // exist. QTemporaryDir deletes its folder when destroyed, and the identity lies inside it.
    ~MailIdentity() { dm.reset(); }

    TZvDatabase &db() { return dm->DocDB; }

    // The query goes to the raw handle, past the TZvDatabase object, so PrepareForSql gets the
    // same text first. The other raw reads here do the same.
    QVariant value(const QString &sql, const QVariantList &binds = {})
    {
        db().PrepareForSql(sql);
        return zv::db::queryValue(db().Handle(), sql, binds);
    }
    qint64 count(const QString &sqlTail, const QVariantList &binds = {})
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM ") + sqlTail, binds).toLongLong();
    }
    // The connection keeps just the id of its latest insert, so call this straight after the
    // insert it is meant for.
    qint64 lastId() { return value(QStringLiteral("SELECT last_insert_rowid()")).toLongLong(); }

    int addFolder(const QString &name, int parent = 2)
    {
        db().Execute(
            QStringLiteral("INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id) "
                           "VALUES ('L', ?, ?, 6)"),
            {name, parent});
        return int(lastId());
    }
    int addAccount(const QString &name, bool removeDeleted, const QString &fromAddress = QString())
    {
        db().Execute(
            QStringLiteral(
                "INSERT INTO accounts (account_name, remove_deleted, from_address) VALUES (?, ?, ?)"),
            {name, removeDeleted, fromAddress});
        return int(lastId());
    }
    // Inserts the message, then its part rows with one file each. An account of 0 is stored as
    // NULL, and the subject and recipient sort texts are the upper-cased originals. With parts = 2
    // the message gets p0.txt and p1.txt, and the attachments flag even when attachments is false.
    qint64 addMessage(const MessageRow &m)
    {
        db().Execute(QStringLiteral(
                         "INSERT INTO mail_messages (folder_id, \"read\", account_id, uid, parked, flagged, "
                         "attachments, \"from\", from_sort, recipients, subject, subject_sort, priority, "
                         "sent_date, received_date, \"size\", spam, body, body_format, answered, forwarded, "
                         "cc_list, recipient_sort) "
                         "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,'P',0,0,?,?)"),
                     {m.folder,
                      m.read,
                      m.account ? QVariant(m.account) : QVariant(),
                      m.uid,
                      m.parked,
                      m.flagged,
                      m.attachments || m.parts > 0,
                      m.from,
                      m.fromSort,
                      m.recipients,
                      m.subject,
                      m.subject.toUpper(),
                      m.priority,
                      zv::db::dateTimeToText(m.sent),
                      zv::db::dateTimeToText(m.received),
                      m.size,
                      m.spam,
                      m.body,
                      m.ccList,
                      m.recipients.toUpper()});
        // Kept before the loop, since the first part insert changes what lastId returns.
        const qint64 id = lastId();
        for (int p = 0; p < m.parts; ++p) {
            db().Execute(QStringLiteral("INSERT INTO message_parts (mail_msg_id, kind, file_name, file_size) "
                                        "VALUES (?, 'A', ?, 5)"),
                         {id, QStringLiteral("p%1.txt").arg(p)});
            // Here lastId is the part's own id, which names the file.
            writeFile(partPath(lastId()), QStringLiteral("part %1 of %2").arg(p).arg(id).toUtf8());
        }
        db().InvalidateDataSets();
        return id;
    }
    // The folder and the name are joined without a separator, so AttachmentsFolder has to end in
    // one. partRowFiles builds the same name, the id plus .dat.
    QString partPath(qint64 attachmentId) const
    {
        return dm->AttachmentsFolder() + QString::number(attachmentId) + QStringLiteral(".dat");
    }

    // Unread messages per folder, counted straight from the table.
    std::map<int, int> recount()
    {
        // A folder without unread messages gets no entry, as GROUP BY yields no group for it.
        // unreadRows drops counts of 0, so the two maps can be compared directly.
        std::map<int, int> out;
        const QString sql = QStringLiteral(
            "SELECT folder_id, COUNT(*) FROM mail_messages WHERE \"read\"=0 GROUP BY folder_id");
        db().PrepareForSql(sql);
        zv::db::Statement st(db().Handle(), sql);
        while (st.Step())
            out[int(st.ColumnInt64(0))] = int(st.ColumnInt64(1));
        return out;
    }
    // What unread_folders holds (rows with a count above 0).
    std::map<int, int> unreadRows()
    {
        std::map<int, int> out;
        TZvMemTable &t = dm->UnreadFolders;
        // Moves the cursor of the shared table and leaves it at the end.
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName(QStringLiteral("unread_count")).AsInteger() > 0)
                out[t.FieldByName(QStringLiteral("folder_id")).AsInteger()] =
                    t.FieldByName(QStringLiteral("unread_count")).AsInteger();
        return out;
    }
    // Part files on disk and the part rows they must match.
    std::set<QString> partFiles()
    {
        const QStringList names = QDir(dm->AttachmentsFolder()).entryList(QDir::Files);
        return {names.begin(), names.end()};
    }
    std::set<QString> partRowFiles()
    {
        std::set<QString> out;
        const QString sql = QStringLiteral("SELECT attachment_id FROM message_parts");
        db().PrepareForSql(sql);
        zv::db::Statement st(db().Handle(), sql);
        while (st.Step())
            out.insert(QString::number(st.ColumnInt64(0)) + QStringLiteral(".dat"));
        return out;
    }
    // Replaces the current selection. Keys are 32-bit, so the ids are narrowed.
    void select(const std::vector<qint64> &ids)
    {
        mail->MailSelection().Clear();
        for (qint64 id : ids)
            mail->MailSelection().AddKey(qint32(id));
    }
    // A column name cannot be a bound parameter, so it goes into the text, in double quotes
    // because a name such as from is an SQL keyword.
    QVariant field(qint64 id, const char *column)
    {
        return value(
            QStringLiteral("SELECT \"%1\" FROM mail_messages WHERE mail_msg_id=?").arg(QLatin1String(column)),
            {id});
    }

    QTemporaryDir dir;
    QString folder;
    ScopedUserInterface<zv::ui::ScriptedUserInterface> script;
    MailHost host;
    std::unique_ptr<TDocDM> dm;
    TDocMail *mail = nullptr;
};

// Checks the two invariants every store operation keeps.
#define EXPECT_MAIL_STORE_CONSISTENT(id)                                                                     \
    do {                                                                                                     \
        EXPECT_EQ((id).unreadRows(), (id).recount());                                                        \
        EXPECT_EQ((id).partFiles(), (id).partRowFiles());                                                    \
    } while (0)

} // namespace zv::test
