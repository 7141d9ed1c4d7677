/*
 * Checks and repairs the tables of an identity folder. VerifyDatabase walks the table list,
 * restores missing tables from a template, rebuilds the indexes of sound files and gives damaged
 * files the engine's full repair, then removes rows with unusable ids or counters. A full run goes
 * on to unreadable message bodies, address book rows without an address and the attachment store.
 * Work on single rows is tolerant: a row the engine refuses is logged and left, so that one bad
 * record does not stop the rest. The repairs hold their tables exclusively.
 */
#include "datastore/identity_verify.h"

#include "datastore/identity_database.h"
#include "datastore/identity_tables.h"
#include "datastore/logging.h"
#include "datastore/maintenance_scope.h"
#include "datastore/maintenance_splash.h"
#include "foundation/zv_types.h"
#include "platform/db/engine_error.h"
#include "platform/db/query.h"
#include "platform/db/savepoint.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

using zv::db::quoteIdent;

namespace {

const QString kVerifyText = QStringLiteral("Weryfikacja bazy danych");
const QString kCheckingTable = QStringLiteral("Sprawdzanie tabeli");

// Tells damage in the file from other engine errors. VerifyDatabase puts off a table only for
// these codes and passes any other error on.
bool isDamage(int code)
{
    return code == ZV_ERR_CORRUPT || code == ZV_ERR_HEADERCORRUPT || code == ZV_ERR_FILECORRUPT ||
           code == ZV_ERR_INDEXCORRUPT;
}

// These tables are cleaned by their two counters instead of by a numeric first field.
bool isSpamWordTable(const QString &name)
{
    return name.compare(QLatin1String("spam_body"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("spam_subject"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString DamagedRowText(const QString &table, qint64 recordId)
{
    return QStringLiteral("Nie można usunąć uszkodzonego rekordu %1 z tabeli %2.").arg(recordId).arg(table);
}

namespace {

// RepairAndCleanTable with what is known of the table's file: an engine
// check of a sound file finds nothing, so only the indexes are rebuilt.
void repairAndClean(TZvTable &table, TMaintenanceSplash *splash, bool fileSound)
{
    if (fileSound) {
        // Opening fails here if the table cannot be had, before any index is touched.
        table.Open(); // exclusively, as the engine's repair would
        table.Close();
        TZvDatabase &db = *table.Database();
        // The table name is qualified with its schema, so that the statement reaches the right
        // attached file.
        db.Execute(QStringLiteral("REINDEX %1.%2")
                       .arg(quoteIdent(db.SchemaOf(table.TableName)), quoteIdent(table.TableName)));
        // RepairTable is not called on this path, so the end of the progress is reported by hand.
        if (table.OnRepairProgress)
            table.OnRepairProgress(table, 100);
    } else {
        table.RepairTable();
    }
    if (splash) {
        splash->SetText(kCheckingTable);
        splash->Step();
    }
    // Opened again to have the table's definition at hand for choosing the cleaning rule.
    table.Open();
    try {
        const TZvTableDef def = table.TableDef;
        TZvDatabase &db = *table.Database();
        const QString t = quoteIdent(def.Name);
        if (isSpamWordTable(def.Name)) {
            // One missing counter is allowed: spam 3 with ham NULL stays, because a comparison
            // with NULL does not select the row. Spam -1 goes, and so does a row with both NULL.
            db.Execute(
                QStringLiteral("DELETE FROM %1 WHERE spam < 0 OR ham < 0 OR (spam IS NULL AND ham IS NULL)")
                    .arg(t));
        } else if (!def.Fields.isEmpty() && (def.Fields.first().Kind == TZvFieldKind::AutoInc ||
                                             def.Fields.first().Kind == TZvFieldKind::Integer)) {
            // A value that is not a number cannot be read as a record id
            // either; such a row stays, as an unreadable row would.
            const QString f = quoteIdent(def.Fields.first().Name);
            // NULL and -1 are deleted, while 0 stays. The typeof test limits the comparison to
            // numbers.
            db.Execute(
                QStringLiteral(
                    "DELETE FROM %1 WHERE %2 IS NULL OR (typeof(%2) IN ('integer', 'real') AND %2 < 0)")
                    .arg(t, f));
        }
    } catch (...) {
        // Closed on failure as well, so the caller can point the same table object at another
        // name.
        table.Close();
        throw;
    }
    table.Close();
    if (splash)
        splash->Step();
}

} // namespace

// For callers that know nothing about the state of the file: the engine's full repair is always
// run. `splash` may be null; otherwise it advances two steps.
void RepairAndCleanTable(TZvTable &table, TMaintenanceSplash *splash)
{
    repairAndClean(table, splash, false);
}

// Reads `fieldName` in every row and deletes the rows where the value cannot be read. True means
// the end was reached, and the table is still open. False means a row could not be deleted: the
// table has been rebuilt and closed, and the caller must open it and start over. `damagedRow` may
// be null and is set only in the false case.
bool DeleteUnreadableRows(TZvTable &table, const QString &fieldName, qint64 *damagedRow)
{
    table.First();
    while (!table.Eof()) {
        try {
            (void)table.FieldByName(fieldName).AsString();
        } catch (const EZvEngineError &e) {
            // Only an unreadable value justifies deleting the row; after any other error the row
            // is kept and passed over.
            if (e.ErrorCode() != ZV_ERR_UNREADABLEVALUE) {
                qCDebug(zvLogDatastore) << "row of" << table.TableName << "skipped:" << e.Message();
                table.Next();
                continue;
            }
            // Noted before Refresh and Delete, since it names the row if either of them fails.
            const TZvBookmark row = table.CurrentRowId();
            try {
                table.Refresh();
                table.Delete();
            } catch (const EZvEngineError &deleteError) {
                qCWarning(zvLogDatastore)
                    << "unreadable row of" << table.TableName
                    << "cannot be deleted; the table is rebuilt:" << deleteError.Message();
                if (damagedRow)
                    *damagedRow = row.value_or(0);
                // The table is closed before it is rebuilt, and the scan cannot go on from its old
                // position.
                table.Close();
                table.OptimizeTable();
                return false;
            }
            continue; // the next row moved into place
        }
        table.Next();
    }
    return true;
}

// Leaves `mail_messages` without rows whose body cannot be read, or throws EZarvoError. Each pass
// that meets a row it cannot delete rebuilds the table, and the next pass then starts again from
// the first row. The number of passes is limited, so a row that survives every rebuild cannot keep
// the loop running.
void DeleteUnreadableMessageBodies(TZvDatabase &docDB)
{
    TZvTable table(&docDB, QStringLiteral("mail_messages"));
    table.Exclusive = true;
    qint64 damaged = 0;
    for (int pass = 0; pass < kMaxUnreadableRowPasses; ++pass) {
        table.Open();
        if (DeleteUnreadableRows(table, QStringLiteral("body"), &damaged)) {
            table.Close();
            return;
        }
    }
    // Names the row that stopped the last pass.
    throw EZarvoError(DamagedRowText(QStringLiteral("mail_messages"), damaged));
}

namespace {

// Runs `statement` (with the row id as its one value) on each row of `table`
// that `condition` selects, one row at a time: a row the engine refuses to
// change stays as it is and the others are still done.
void forEachRow(TZvDatabase &docDB, const QString &table, const QString &condition, const QString &statement)
{
    // The row ids are collected first and the query ends with the block, so no cursor is open on
    // the table while its rows change.
    std::vector<qint64> rows;
    {
        // `condition` goes into the statement as SQL text, so callers have to quote the
        // identifiers in it themselves.
        TZvQuery q(&docDB, QStringLiteral("SELECT rowid FROM %1 WHERE %2").arg(quoteIdent(table), condition));
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            rows.push_back(q.Fields(0).AsLargeInt());
    }
    const QString sql = statement.arg(quoteIdent(table));
    // The condition is not tested again here: the set of rows is fixed before the first change.
    for (const qint64 row : rows) {
        try {
            docDB.Execute(sql, {row});
        } catch (const EZvEngineError &e) {
            qCWarning(zvLogDatastore) << "repair: row" << row << "of" << table << "skipped:" << e.Message();
        }
    }
}

void deleteRowsOneByOne(TZvDatabase &docDB, const QString &table, const QString &condition)
{
    forEachRow(docDB, table, condition, QStringLiteral("DELETE FROM %1 WHERE rowid = ?"));
}

} // namespace

// Deletes rows in `contacts`, `connections` and `additions` that refer to no existing address. A
// connection has two ends and goes when either one is missing. `address_book` itself is only read.
void RepairAddressBook(TZvDatabase &docDB, TMaintenanceSplash *splash)
{
    if (splash)
        splash->SetText(kCheckingTable);
    // The four tables open exclusively for the duration, as any other user
    // of them would see half a repair.
    std::vector<std::unique_ptr<TZvTable>> held;
    for (const char *name : {"address_book", "contacts", "connections", "additions"}) {
        held.push_back(std::make_unique<TZvTable>(&docDB, QLatin1String(name)));
        held.back()->Exclusive = true;
        held.back()->Open();
    }
    // NULLs are left out on purpose: in SQL, `x NOT IN (...)` is never true when the list contains
    // a NULL, so a single one would hide every orphan.
    const QString known =
        QStringLiteral("(SELECT address_id FROM address_book WHERE address_id IS NOT NULL)");
    auto orphan = [&known](const char *field) {
        // The explicit IS NULL is needed because NULL NOT IN a list that is not empty yields NULL,
        // which does not select the row.
        return QStringLiteral("(%1 IS NULL OR %1 NOT IN %2)").arg(quoteIdent(QLatin1String(field)), known);
    };
    // Declared after the held tables, so on an exception the deletions are undone first, before
    // those table objects are destroyed.
    zv::db::TZvSavepoint work(docDB);
    deleteRowsOneByOne(docDB, QStringLiteral("contacts"), orphan("address_id"));
    deleteRowsOneByOne(docDB, QStringLiteral("connections"),
                       QStringLiteral("%1 OR %2").arg(orphan("address1_id"), orphan("address2_id")));
    deleteRowsOneByOne(docDB, QStringLiteral("additions"), orphan("address_id"));
    work.Release();
    for (auto &t : held)
        t->Close();
}

void VerifyDatabase(TZvDatabase &docDB, const QString &folder, const QString &password, bool full)
{
    zv::ui::BusyCursor busy;
    TMaintenanceSplash splash(kVerifyText, 66);
    TMaintenanceScope scope(docDB, folder, password, TMaintenanceScope::TPasswordsAtEnd::Remove);
    TZvTable &table = scope.Table();
    // The callback refers to `splash`, which is declared before the scope and so outlives the
    // scope's table. For `notes` at 40 percent the text ends in "(notes - 40%)".
    table.OnRepairProgress = [&splash](TZvTable &t, int percent) {
        splash.SetText(QStringLiteral("%1 (%2 - %3%)").arg(kVerifyText, t.TableName).arg(percent));
    };
    // The engine checks a whole file at a time: once per file, and a
    // damaged file gets the full repair of each of its tables.
    QHash<QString, bool> fileSound;
    // Tables whose repair failed because of damage, tried once more after all the others.
    QStringList retry;
    for (const QString &name : IdentityTableNames()) {
        table.TableName = name;
        if (table.Exists()) {
            const QString file = docDB.FileNameOfTable(name);
            // Checked before the first table of the file is repaired, and the answer is kept for
            // the file's other tables even after repairs.
            if (!fileSound.contains(file))
                fileSound.insert(file, table.VerifyTable());
            try {
                repairAndClean(table, &splash, fileSound.value(file));
            } catch (const EZvEngineError &e) {
                // The engine compacts the whole file after a table's
                // repair, which fails while a later table of the file
                // is still damaged: that table gets one more turn.
                if (fileSound.value(file) || !isDamage(e.ErrorCode()))
                    throw;
                qCDebug(zvLogDatastore) << "repair of" << name << "deferred:" << e.Message();
                // The table object is shared by all the rounds, so it has to be closed before it
                // takes the next name.
                table.Close();
                retry << name;
            }
        } else {
            RestoreTableFromTemplate(folder, name, &docDB);
        }
    }
    // By now the other tables of the damaged files have had their repair. An error here is no
    // longer put off and ends the verification.
    for (const QString &name : std::as_const(retry)) {
        table.TableName = name;
        repairAndClean(table, &splash, false);
    }
    // The costlier checks of contents. The upgrade from version 2 asks for a run without them.
    if (full) {
        table.TableName.clear();
        CheckDatabaseIndexes(table, true);
        DeleteUnreadableMessageBodies(docDB);
        RepairAddressBook(docDB, &splash);
        RepairMailStore(docDB, QDir(folder).filePath(QLatin1String(kAttachmentsFolderName)), &splash);
    }
}

// Brings messages, message parts and attachment files into agreement. Messages without a folder
// are moved, parts without a message are deleted, attachments still stored in a row are moved out
// to files, and files no part refers to are removed. A file is named after its part's
// `attachment_id`: id 17 belongs to "17.dat".
void RepairMailStore(TZvDatabase &docDB, const QString &attachmentsFolder, TMaintenanceSplash *splash)
{
    if (splash)
        splash->SetText(kCheckingTable);
    TZvTable folders(&docDB, QStringLiteral("mail_folders"));
    TZvTable messages(&docDB, QStringLiteral("mail_messages"));
    TZvTable parts(&docDB, QStringLiteral("message_parts"));
    for (TZvTable *t : {&folders, &messages, &parts}) {
        t->Exclusive = true;
        t->Open();
    }
    auto closeAll = [&] {
        for (TZvTable *t : {&folders, &messages, &parts})
            t->Close();
    };
    try {
        // Comes before the messages are checked, so that folders it adds already count as
        // existing.
        CreateStandardMailFolders(folders);
        // Messages in a folder that is gone land in the Inbox.
        zv::db::TZvSavepoint moveMessages(docDB);
        forEachRow(docDB, QStringLiteral("mail_messages"),
                   QStringLiteral("folder_id IS NULL OR folder_id NOT IN (SELECT folder_id FROM mail_folders "
                                  "WHERE folder_id IS NOT NULL)"),
                   QStringLiteral("UPDATE %1 SET folder_id = 3 WHERE rowid = ?"));
        // Only the moved messages are covered by the savepoint; the changes to the parts below
        // stand each on its own.
        moveMessages.Release();
        if (splash)
            splash->Step();

        QDir dir(attachmentsFolder);
        // Starts as everything in the folder and shrinks as parts claim their files; what is left
        // belongs to no part. Lower case makes the match independent of how a file system reports
        // names.
        QSet<QString> unseen; // lower-case names
        if (dir.exists()) {
            for (const QString &n :
                 dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                unseen.insert(n.toLower());
        } else {
            QDir().mkpath(attachmentsFolder);
        }
        parts.First();
        while (!parts.Eof()) {
            try {
                const QString fileName =
                    QString::number(parts.FieldByName(QStringLiteral("attachment_id")).AsLargeInt()) +
                    QStringLiteral(".dat");
                const QString path = dir.filePath(fileName);
                // Struck off before the part is examined, so the final sweep leaves the file alone
                // even if moving the attachment fails.
                unseen.remove(fileName.toLower());
                const TZvField &msg = parts.FieldByName(QStringLiteral("mail_msg_id"));
                const bool owned = !msg.IsNull() && messages
                                                        .Lookup(QStringLiteral("mail_msg_id"), {msg.Value()},
                                                                QStringLiteral("mail_msg_id"))
                                                        .isValid();
                // Covers a part with no message id as well as one whose message no longer exists.
                // Its file goes along with the row.
                if (!owned) {
                    QFile::remove(path);
                    parts.Delete();
                    // No Next here: after the deletion the cursor already stands on the following
                    // row.
                    continue;
                }
                TZvField &blob = parts.FieldByName(QStringLiteral("attachment"));
                // The order protects the data: the field is cleared only after the bytes are
                // written and flushed, so when writing fails the row still holds the attachment.
                if (!blob.IsNull()) {
                    QFile out(path);
                    if (!out.open(QIODevice::WriteOnly) || out.write(blob.AsBytes()) < 0 || !out.flush())
                        throw EZvEngineError(ZV_ERR_WRITEERROR,
                                             QStringLiteral("'%1' cannot be written").arg(fileName));
                    out.close();
                    parts.Edit();
                    parts.FieldByName(QStringLiteral("attachment")).Clear();
                    parts.Post();
                }
            } catch (const std::exception &e) {
                // One part that cannot be read or moved is left as it is.
                qCWarning(zvLogDatastore)
                    << "mail store repair: a message part is left as it is:" << e.what();
                // Ends an edit that was broken off, so that the loop can move on to the next part.
                if (parts.State() != dsBrowse)
                    parts.Cancel();
            }
            parts.Next();
        }
        // Attachment files that no part names any more.
        for (const QString &n : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (unseen.contains(n.toLower()) &&
                QFileInfo(n).suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) == 0)
                QFile::remove(dir.filePath(n));
    } catch (...) {
        // The tables are closed before the error goes on to the caller, which releases their
        // exclusive hold.
        closeAll();
        throw;
    }
    closeAll();
}
