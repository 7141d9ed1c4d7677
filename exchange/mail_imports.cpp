// Message files and the other program's stores into the open identity's
// mail, and one folder out as numbered message files.
#include "datastore/doc_dm.h"
#include "datastore/doc_mail_services.h"
#include "exchange/dbx_store.h"
#include "exchange/express_registry.h"
#include "exchange/imp_exp_dm.h"
#include "exchange/imp_exp_rows.h"
#include "exchange/logging.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/savepoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace zv::impexp;

namespace {

// Row ids of the built-in mail folders. The store import relies on kSent being the highest of
// them.
constexpr int kLocalFolders = 2, kInbox = 3, kDrafts = 4, kOutbox = 5, kSent = 6;

// Pads the number to eight digits: 42 with ".eml" gives 00000042.eml.
QString numberedName(const QString &directory, qint64 number, const QString &extension)
{
    return QDir(directory).filePath(QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0')) + extension);
}

// The highest number of the directory's files named by eight digits and the
// extension.
qint64 highestNumber(const QString &directory, const QString &extension)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{8}$"));
    qint64 highest = 0;
    const QStringList names = QDir(directory).entryList({QLatin1Char('*') + extension}, QDir::Files);
    for (const QString &name : names) {
        // The filter also lets through names such as notes.eml, so the part before the extension
        // must be eight digits. With 00000007.eml, 00000012.eml and notes.eml the result is 12;
        // without a match it is 0.
        const QString stem = name.left(name.size() - extension.size());
        if (digits.match(stem).hasMatch())
            highest = std::max(highest, stem.toLongLong());
    }
    return highest;
}

} // namespace

// Shared by the one-file and many-file imports: it builds one entry per file, stores them in a
// single call and leaves the outcome in Report. Success means that the stored count equals the
// number of files.
bool TImpExpDM::storeMessageFiles(const QStringList &files, int folderId,
                                  const std::function<void()> &stepped)
{
    Report = {};
    if (!FDoc || !FDoc->MailServices) {
        Report.FailedStep = QStringLiteral("brak poczty");
        return false;
    }
    // Under the default account, else the first; 0 without accounts.
    const int account =
        FDoc->DocDB
            .QueryValue(QStringLiteral(
                "SELECT account_id FROM accounts ORDER BY default_account DESC, account_id LIMIT 1"))
            .toInt();
    QList<TDocMailServices::TMessageFile> entries;
    for (const QString &file : files) {
        TDocMailServices::TMessageFile e;
        e.FileName = file;
        e.FolderId = folderId;
        e.AccountId = account;
        entries << e;
    }
    QString error;
    Report.Added = FDoc->MailServices->StoreMessageFiles(*FDoc, entries, true, stepped, &error);
    Report.FailedStep = error;
    // Files are stored in order, so the stored count is also the index of the first one that
    // failed: with 3 of 5 stored, files[3] is named. An error text, when there is one, is kept
    // instead.
    if (Report.Added < files.size() && error.isEmpty())
        Report.FailedStep = QFileInfo(files.value(Report.Added)).fileName();
    return Report.Added == files.size();
}

bool TImpExpDM::ImportEmlFile(const QString &fileName, int folderId)
{
    // The empty callback means that a single file shows no progress.
    return storeMessageFiles({fileName}, folderId, {});
}

bool TImpExpDM::ImportEmlFiles(const QStringList &files, int folderId)
{
    StepProgress progress(QStringLiteral("Import wiadomości pocztowych..."), files.size());
    return storeMessageFiles(files, folderId, [&progress] { progress.step(); });
}

int TImpExpDM::ExportFolderToEml(int folderId, const QString &directory, const QString &extension)
{
    // -1 tells a missing mail service apart from a folder with nothing to write.
    if (!FDoc || !FDoc->MailServices)
        return -1;
    // The count only sets the range of the progress display.
    const QVariant count = FDoc->DocDB.QueryValue(
        QStringLiteral("SELECT count(*) FROM mail_messages WHERE folder_id=?"), {folderId});
    StepProgress progress(QStringLiteral("Eksport wiadomości pocztowych..."), count.toLongLong());
    qint64 n = highestNumber(directory, extension);
    return FDoc->MailServices->WriteFolderMessageFiles(
        *FDoc, folderId,
        [&] {
            // Called for a fresh name per message. The number goes up before use, so a highest
            // number of 12 starts the export at 00000013. The existence test also steps over a
            // directory of that name, which highestNumber does not count.
            QString name;
            do
                name = numberedName(directory, ++n, extension);
            while (QFileInfo::exists(name));
            return name;
        },
        [&progress] { progress.step(); });
}

// Works in three passes over the folder index: find or create a destination for each folder,
// rebuild the tree, then store the messages. Only a missing mail service or an unreadable index
// gives false; a folder that fails later is logged and passed over.
bool TImpExpDM::ImportOutlookExpressMail(const QString &storeFolder)
{
    Report = {};
    if (!FDoc || !FDoc->MailServices)
        return false;
    TDbxIndex folders;
    try {
        ReadDbxIndex(storeFolder, QStringLiteral("folders.dbx"), &folders);
    } catch (const zv::Error &e) {
        Report.FailedStep = QStringLiteral("folders.dbx: ") + e.text();
        return false;
    }
    TZvDatabase &db = FDoc->DocDB;
    // Destination folder of every record with a store file.
    QHash<int, int> destination;
    const QDateTime now = zv::now();
    for (const Toe5_FolderInfo &f : std::as_const(folders.Folders)) {
        // A record without a store file has no messages to bring in. All three passes skip it, so
        // the later ones find a destination for each folder they handle.
        if (f.FileName.isEmpty())
            continue;
        // Store folder ids of the standard folders against the built-in ones here; for example 4
        // goes to kInbox and 8 to kDrafts. Any other id gives 0 and is matched by name.
        static const QHash<int, int> standard{{4, kInbox}, {5, kOutbox}, {6, kSent}, {8, kDrafts}};
        int id = standard.value(f.FolderId, 0);
        if (!id) {
            // Matching by name without regard to case lets a repeated import reuse the folder
            // instead of making a second one. Among equal names the lowest id wins.
            id = db.QueryValue(
                       QStringLiteral("SELECT folder_id FROM mail_folders WHERE lower(folder_name)=lower(?) "
                                      "ORDER BY folder_id LIMIT 1"),
                       {f.Name})
                     .toInt();
            if (!id) {
                // New folders start under the local folders, because the parent may come later in
                // the index and have no destination yet.
                db.Execute(
                    QStringLiteral("INSERT INTO mail_folders (created_on, last_modify, folder_type, "
                                   "folder_name, parent_folder, picture_id) VALUES (?, ?, 'L', ?, ?, 6)"),
                    {now, now, f.Name, kLocalFolders});
                // Must directly follow the insert on the same database, or it would return the id
                // of another row.
                id = db.QueryValue(QStringLiteral("SELECT last_insert_rowid()")).toInt();
            }
        }
        destination.insert(f.FolderId, id);
    }
    // The tree: a folder below another store folder moves below its destination.
    for (const Toe5_FolderInfo &f : std::as_const(folders.Folders)) {
        // Built-in folders keep their place, and a folder whose parent has no destination stays
        // where it is.
        if (f.FileName.isEmpty() || !destination.contains(f.ParentId) ||
            destination.value(f.FolderId) <= kSent)
            continue;
        // The last condition keeps rows that already have the right parent from being written
        // again.
        db.Execute(
            QStringLiteral("UPDATE mail_folders SET parent_folder=? WHERE folder_id=? AND parent_folder<>?"),
            {destination.value(f.ParentId), destination.value(f.FolderId), destination.value(f.ParentId)});
    }
    // Holds the extracted messages and removes itself with its content when the import ends,
    // including files left by a folder that failed halfway.
    QTemporaryDir temp;
    for (const Toe5_FolderInfo &f : std::as_const(folders.Folders)) {
        if (f.FileName.isEmpty())
            continue;
        const int target = destination.value(f.FolderId);
        QList<TDocMailServices::TMessageFile> entries;
        try {
            TDbxIndex index;
            ReadDbxIndex(storeFolder, f.FileName, &index);
            for (const Toe5_MessageInfo &m : std::as_const(index.Messages)) {
                // Messages passed over here never reach entries, so they count neither as added
                // nor as skipped.
                if (m.Flags & 0x800)
                    continue;
                TDocMailServices::TMessageFile e;
                // The list grows with each accepted message, which keeps the names distinct within
                // a folder: 0.eml, 1.eml and so on. The next folder starts again at 0.eml.
                e.FileName = temp.filePath(QString::number(entries.size()) + QStringLiteral(".eml"));
                QFile out(e.FileName);
                if (!out.open(QIODevice::WriteOnly))
                    continue;
                CopyDbxMessage(storeFolder, f.FileName, m.BodyOffset, out);
                // Closing flushes the data to disk before the mail service reads the file by name.
                out.close();
                e.FolderId = target;
                // The state follows the destination folder, not the message: E for drafts and
                // outbox, S for sent, R for all others.
                e.State = target == kDrafts || target == kOutbox ? QStringLiteral("E")
                          : target == kSent                      ? QStringLiteral("S")
                                                                 : QStringLiteral("R");
                e.Read = (m.Flags & 0x80) != 0;
                if (m.Flags & 0x80000)
                    e.Answered = true;
                if (m.Flags & 0x100000)
                    e.Forwarded = true;
                if (m.Flags & 0x20)
                    e.Flagged = true;
                // The store keeps UTC; the program shows local time by the rules of that date.
                e.SentDate = FileTimeToDateTime(m.SentTime).toLocalTime();
                e.ReceivedDate = FileTimeToDateTime(m.ReceivedTime).toLocalTime();
                entries << e;
            }
        } catch (const zv::Error &e) {
            // Nothing of this folder has been stored yet at this point, so one unreadable message
            // leaves out the whole folder while the others go on.
            qCWarning(zvLogExchange) << "store folder" << f.Name << "skipped:" << e.text();
            continue;
        }
        StepProgress progress(QStringLiteral("Import wiadomości pocztowych (%1)...").arg(f.Name),
                              entries.size());
        QString error;
        Report.Added += FDoc->MailServices->StoreMessageFiles(
            *FDoc, entries, false, [&progress] { progress.step(); }, &error);
        // Skipped first gathers every prepared message and is reduced by the stored ones after the
        // loop. With 10 and 5 prepared and 12 stored, it ends at 3.
        Report.Skipped += int(entries.size());
        // Frees the disk space before the next folder is extracted, so that only one folder's
        // messages lie there at a time.
        for (const auto &e : std::as_const(entries))
            QFile::remove(e.FileName);
    }
    Report.Skipped -= Report.Added;
    // The folders were written by direct SQL, which datasets already open would not notice by
    // themselves.
    db.InvalidateDataSets();
    return true;
}

int TImpExpDM::ImportOutlookExpressAccounts(const QStringList &names, const QString &copiedFolder)
{
    TOutlookAccounts accounts;
    // An empty folder name selects the accounts of this system.
    if (copiedFolder.isEmpty())
        accounts.Load();
    else
        accounts.LoadFromFolder(copiedFolder);
    DstDB.Open();
    auto table = openTable(DstDB, QStringLiteral("accounts"));
    // Taken before the loop adds rows. When the source names no default account, the first one
    // added becomes the default, but only if the identity had none before.
    const bool hadNone = table->RecordCount() == 0;
    int added = 0;
    for (int i = 0; i < accounts.Count(); ++i) {
        const TOutlookAccount &a = accounts.GetItem(i);
        // The chosen names must match exactly, while the check for an existing account ignores
        // case. It also sees rows added in this loop, so of Home and HOME only the first is taken.
        if (!names.contains(a.AccountName) ||
            table->Locate(QStringLiteral("account_name"), a.AccountName, loCaseInsensitive))
            continue;
        TZvTable &t = *table;
        t.Append();
        // Writes into the row opened by Append, so it may be used only until Post.
        const auto set = [&t](const char *field, const QVariant &value) {
            t.FieldByName(QLatin1String(field)).SetValue(value);
        };
        set("created_on", zv::now());
        set("last_modify", zv::now());
        set("account_type", QStringLiteral("M"));
        set("account_name", a.AccountName);
        set("from_name", a.SMTPDisplayName);
        set("from_address", a.SMTPEmailAddress);
        set("host_in", a.POP3Server);
        set("port_in", a.POP3Port);
        set("timeout_in", a.POP3Timeout);
        set("authentication_in", a.POP3UserName.isEmpty() ? 0 : 1);
        // A user name switches on authentication together with the prompt flag. No password is set
        // from the source.
        if (!a.POP3UserName.isEmpty()) {
            set("prompt_in", true);
            set("username_in", a.POP3UserName);
        }
        set("ssl_in", a.POP3SecureConnection);
        set("host_out", a.SMTPServer);
        set("port_out", a.SMTPPort);
        set("timeout_out", a.SMTPTimeout);
        set("authentication_out", a.SMTPUserName.isEmpty() ? 0 : 1);
        if (!a.SMTPUserName.isEmpty()) {
            set("prompt_out", true);
            set("username_out", a.SMTPUserName);
        }
        set("ssl_out", a.SMTPSecureConnection);
        set("leave_on_server", a.LeaveMailOnServer);
        set("remove_expired", a.RemoveWhenExpired);
        set("expire_days", a.ExpireDays);
        set("remove_deleted", a.RemoveWhenDeleted);
        set("skip", a.POP3SkipAccount);
        set("organization", a.SMTPOrganization);
        set("default_account",
            accounts.DefaultIndex == -1 ? hadNone && added == 0 : accounts.DefaultIndex == i);
        t.Post();
        // Raised only after Post, so the default test above still sees 0 for the first account.
        ++added;
    }
    return added;
}
