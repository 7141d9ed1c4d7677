#include "datastore/identity_compact.h"

#include "datastore/identity_alone.h"
#include "datastore/identity_database.h"
#include "datastore/identity_descriptor.h"
#include "datastore/identity_tables.h"
#include "datastore/logging.h"
#include "datastore/maintenance_scope.h"
#include "datastore/maintenance_splash.h"
#include "platform/core/write_points.h"
#include "platform/db/engine_error.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/db/table_locks.h"
#include "platform/ui/user_interface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <optional>
#include <vector>

namespace {

// The splash of the running password change: RestructureWithPassword moves it.
TMaintenanceSplash *g_passwordSplash = nullptr;

QString descriptorFileOf(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("zarvo_db.dat"));
}

// A table file whose password was changed, and what it had before.
struct TFileUndo
{
    QString Table; // a table of that file
    QString OldPassword;
};

// A reader still open on a table of the folder (a window's list, a lookup
// of another module) would keep its table from an exclusive pass: each of
// this thread's is ended first. Another thread's readers cannot be, and
// refuse the work when it comes to their tables.
void closeOwnReaders(const QString &folder, const char *work)
{
    const QStringList left = zv::db::TableUse::CloseReaders(folder);
    if (!left.isEmpty())
        qCWarning(zvLogDatastore) << work << ": readers of other threads still open:" << left;
}

// False when a file keeps its new password.
bool undoPasswords(TZvDatabase &db, const std::vector<TFileUndo> &undo)
{
    bool all = true;
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        try {
            db.ChangeTablePassword(it->Table, it->OldPassword);
        } catch (const std::exception &e) {
            // Nothing more can be done here; the caller reports the failure.
            qCWarning(zvLogDatastore)
                << "the old password of" << it->Table << "cannot be put back:" << e.what();
            all = false;
        }
    }
    return all;
}

// A change in progress is marked by the descriptor as the change leaves
// it, written whole before the first table changes and removed after the
// descriptor is written; one byte after it says whether only the safe
// gets the password. The next opening finds it and finishes the change.
const char kWholeIdentity = 'A';
const char kSafeOnly = 'S';

QString pendingChangeFileOf(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("zarvo_db.dat.new"));
}

bool writePendingChange(const QString &folder, const TZvDBDescr3 &next, bool safeOnly)
{
    QByteArray bytes = next.HeaderImage();
    bytes += safeOnly ? kSafeOnly : kWholeIdentity;
    QSaveFile f(pendingChangeFileOf(folder));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    zv::WritePoint("password change marker");
    return f.commit();
}

void removePendingChange(const QString &folder)
{
    zv::WritePoint("password change marker removal");
    if (!QFile::remove(pendingChangeFileOf(folder)))
        qCWarning(zvLogDatastore) << "the mark of the password change in" << folder << "stays";
}

// The work of ChangePassword; `undo` lists the files changed, so a caller
// can put them back when a later step of its own fails.
bool changeTablePasswords(TZvDatabase &db, const QString &newPassword, bool safeOnly,
                          std::vector<TFileUndo> &undo)
{
    zv::ui::BusyCursor busy;
    TMaintenanceSplash splash(QStringLiteral("Zmiana hasła..."), 31);
    g_passwordSplash = &splash;
    // Its connection could not read a file under the new key either.
    closeOwnReaders(db.Directory(), "password change");
    TZvTable table(&db);
    table.Exclusive = true;
    bool ok = true;
    try {
        // First every table once exclusively: a table someone else holds
        // stops the change before any file has a new password.
        QStringList present;
        for (const QString &name : IdentityTableNames()) {
            table.TableName = name;
            if (!table.Exists())
                continue;
            table.Open();
            table.Close();
            present << name;
        }
        QStringList filesDone;
        for (const QString &name : std::as_const(present)) {
            table.TableName = name;
            const QString target = safeOnly && name != QLatin1String("safe") ? QString() : newPassword;
            const QString file = db.FileNameOfTable(name);
            if (!filesDone.contains(file)) {
                filesDone << file;
                const QString old = db.TablePassword(name);
                if (old != target)
                    undo.push_back({name, old});
            }
            RestructureWithPassword(table, target);
        }
        if (!safeOnly && !newPassword.isEmpty() && db.Session())
            db.Session()->AddPassword(newPassword);
    } catch (const std::exception &e) {
        qCWarning(zvLogDatastore) << "password change stopped at" << table.TableName << ":" << e.what();
        table.Close();
        // What could not be put back stays listed.
        if (undoPasswords(db, undo))
            undo.clear();
        ok = false;
    }
    g_passwordSplash = nullptr;
    return ok;
}

} // namespace

void CompactDatabase(TZvDatabase &docDB, const QString &folder)
{
    const TIdentityAlone alone(folder);
    zv::ui::BusyCursor busy;
    TMaintenanceSplash splash(QStringLiteral("Kompaktowanie bazy danych"), 3200);
    closeOwnReaders(folder, "compaction");
    TMaintenanceScope scope(docDB, folder, ReadFolderPassword(folder),
                            TMaintenanceScope::TPasswordsAtEnd::Keep);
    TZvTable &table = scope.Table();
    qint64 base = 0;
    table.OnOptimizeProgress = [&splash, &base](TZvTable &, int percent) {
        splash.SetPosition(base + percent);
    };
    // Tables share files and the engine compacts a whole file: each table's
    // indexes are rebuilt, and the file is compacted once, with the last of
    // its tables.
    QHash<QString, QString> lastOfFile;
    for (const QString &name : IdentityTableNames()) {
        table.TableName = name;
        if (table.Exists())
            lastOfFile.insert(docDB.FileNameOfTable(name), name);
    }
    for (const QString &name : IdentityTableNames()) {
        table.TableName = name;
        if (table.Exists()) {
            // The exclusive open fails while anyone else holds the table.
            table.Open();
            table.Close();
            if (lastOfFile.value(docDB.FileNameOfTable(name)) == name)
                table.OptimizeTable();
            else
                docDB.Execute(QStringLiteral("REINDEX %1.%2")
                                  .arg(zv::db::quoteIdent(docDB.SchemaOf(name)), zv::db::quoteIdent(name)));
        }
        base += 100;
        splash.SetPosition(base);
    }
}

bool ChangePassword(TZvDatabase &docDB, const QString &newPassword, bool safeOnly)
{
    std::vector<TFileUndo> undo;
    const bool ok = changeTablePasswords(docDB, newPassword, safeOnly, undo);
    if (docDB.Connected())
        docDB.Close();
    return ok;
}

bool ChangeIdentityPassword(TZvDatabase &docDB, const QString &folder, const QString &newPassword,
                            bool safeOnly)
{
    {
        // The descriptor keeps 25 characters without surrounding blanks: a
        // password it would change could never open the tables again.
        TZvDBDescr3 probe;
        probe.SetDBPassword(newPassword);
        if (probe.DBPassword() != newPassword)
            return false;
    }
    const TIdentityAlone alone(folder);
    TZvDBDescr3 descriptor;
    descriptor.FileName = descriptorFileOf(folder);
    descriptor.OpenMode = omReadWrite;
    try {
        descriptor.Open();
    } catch (const EZarvoError &e) {
        qCWarning(zvLogDatastore) << "password change: the descriptor cannot be opened:" << e.Message();
        return false;
    }
    if (descriptor.OpenMode != omReadWrite) {
        descriptor.Close();
        return false;
    }
    TZvSession *session = docDB.Session();
    session->SetActive(true);
    const QString oldPassword = descriptor.DBPassword();
    if (!oldPassword.isEmpty())
        session->AddPassword(oldPassword);
    docDB.SetDirectory(folder);

    descriptor.SetDBPassword(newPassword);
    if (!writePendingChange(folder, descriptor, safeOnly)) {
        qCWarning(zvLogDatastore) << "password change: its mark cannot be written in" << folder;
        descriptor.Close();
        return false;
    }
    std::vector<TFileUndo> undo;
    bool ok = changeTablePasswords(docDB, newPassword, safeOnly, undo);
    if (ok) {
        zv::WritePoint("descriptor");
        ok = descriptor.WriteHeader();
        if (!ok && undoPasswords(docDB, undo)) // the files still know their new keys
            undo.clear();
    }
    descriptor.Close();
    if (docDB.Connected())
        docDB.Close();
    // A file that kept its new password leaves the mark: the next opening
    // brings the rest to it.
    if (ok || undo.empty())
        removePendingChange(folder);
    return ok;
}

void CompleteInterruptedPasswordChange(const QString &folder)
{
    const QString pending = pendingChangeFileOf(folder);
    if (!QFileInfo::exists(pending))
        return;
    std::optional<TIdentityAlone> alone;
    try {
        alone.emplace(folder);
    } catch (const EIdentityInUse &) {
        qCInfo(zvLogDatastore) << "another copy holds" << folder << "while its password changes";
        return;
    }
    QFile marker(pending);
    const QByteArray bytes = marker.open(QIODevice::ReadOnly) ? marker.readAll() : QByteArray();
    marker.close();
    TZvDBDescr3 next;
    next.FileName = pending;
    next.OpenMode = omReadOnly;
    TZvDBDescr3 descriptor;
    descriptor.FileName = descriptorFileOf(folder);
    descriptor.OpenMode = omReadWrite;
    try {
        if (bytes.size() != TZvDBDescr3::kHeaderSize + 1)
            throw EZarvoError(QStringLiteral("the mark is cut short"));
        next.Open();
        next.Close();
        descriptor.Open();
    } catch (const EZarvoError &e) {
        qCWarning(zvLogDatastore) << "the password change in" << folder
                                  << "cannot be finished:" << e.Message();
        return;
    }
    if (descriptor.OpenMode != omReadWrite)
        return;
    const QString newPassword = next.DBPassword();
    const bool safeOnly = bytes.back() == kSafeOnly;
    qCInfo(zvLogDatastore) << "finishing the password change killed in" << folder;
    // Each file holds the old password or the new one; a session of its
    // own, so neither stays with the opening.
    TZvSession session;
    session.SetActive(true);
    for (const QString &password : {descriptor.DBPassword(), newPassword})
        if (!password.isEmpty())
            session.AddPassword(password);
    TZvDatabase db(&session, QStringLiteral("PasswordChangeDB"));
    db.SetDirectory(folder);
    for (const QString &file : IdentityTableFileNames())
        QFile::remove(QDir(folder).filePath(file + QStringLiteral(".rekey")));
    std::vector<TFileUndo> undo;
    bool ok = changeTablePasswords(db, newPassword, safeOnly, undo);
    if (ok) {
        descriptor.SetDBPassword(newPassword);
        zv::WritePoint("descriptor");
        ok = descriptor.WriteHeader();
    }
    descriptor.Close();
    db.Close();
    if (ok)
        removePendingChange(folder);
}

void RestructureWithPassword(TZvTable &table, const QString &password)
{
    table.Open();
    table.Close();
    // The structure stays as it is; encryption belongs to the table's file,
    // so re-keying the file is the whole change.
    TZvDatabase *db = table.Database();
    if (!db)
        throw EZvEngineError(ZV_ERR_NOTOPEN,
                             QStringLiteral("Table '%1' has no database").arg(table.TableName));
    db->ChangeTablePassword(table.TableName, password);
    if (g_passwordSplash)
        g_passwordSplash->Step();
    if (MaintenanceHooks().MainTimerTick)
        MaintenanceHooks().MainTimerTick();
}

QString PasswordDialogCaption() { return QStringLiteral("Zarvo Tessarium - Hasło"); }

QString PasswordPromptText(const QString &identityName)
{
    return QStringLiteral("Tożsamość: %1\nWprowadź hasło dostępu do tożsamosci lub sejfu").arg(identityName);
}

bool ConfirmPassword(const QString &password, const QString &identityName)
{
    for (;;) {
        const std::optional<QString> typed =
            zv::ui::askPassword(PasswordPromptText(identityName), PasswordDialogCaption());
        if (!typed)
            return false;
        if (*typed == password)
            return true;
    }
}

QString ReadFolderPassword(const QString &folder)
{
    const TIdentityAlone alone(folder);
    TZvDBDescr3 descriptor;
    descriptor.FileName = descriptorFileOf(folder);
    descriptor.OpenMode = omReadWrite;
    descriptor.Open();
    const QString password = descriptor.DBPassword();
    descriptor.Close();
    return password;
}
