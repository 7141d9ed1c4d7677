// Creating, opening and closing an identity, and the backup entry points of
// the document data module.
#include "datastore/backup_restore.h"
#include "datastore/doc_calendar_services.h"
#include "datastore/doc_dm.h"
#include "datastore/doc_mail_services.h"
#include "datastore/identity_alone.h"
#include "datastore/identity_compact.h"
#include "datastore/identity_database.h"
#include "datastore/identity_tables.h"
#include "datastore/logging.h"
#include "datastore/stale_temporaries.h"
#include "foundation/file_utils.h"
#include "foundation/private_files.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "platform/core/write_points.h"
#include "platform/db/file_keys.h"
#include "platform/ui/user_interface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// Creation, the version check, opening and the backup date all build the descriptor's path from
// this one name, so they reach the same file.
const QString kDescriptorName = QStringLiteral("zarvo_db.dat");

QString inFolder(const QString &folder, const QString &name) { return QDir(folder).filePath(name); }

// Runs a clean-up whose failure must not stop the closing.
template <typename Fn> void ignoringErrors(Fn &&fn)
{
    // Takes one step at a time: CloseDatabase wraps each clean-up in its own call, so a step that
    // throws is logged and the next one still runs.
    try {
        fn();
    } catch (...) {
        qCWarning(zvLogDatastore) << "a clean-up step of the closing failed:" << zv::currentExceptionText();
    }
}

std::optional<QString> keepOwnPassword()
{
    // A table file shares its key with every table in it: restructuring one
    // table keeps the file's key rather than setting one.
    return std::nullopt;
}

} // namespace

// ---- upgrades of tables at opening ----

namespace {

// Adds the fields and indexes an existing table lacks, restructuring it once
// and keeping its own password.
void AddMissingFieldsAndIndexes(TZvTable &table, const QList<TZvFieldDef> &fields,
                                const QList<TZvIndexDef> &indexes)
{
    // The definition is read into a local copy and the table closed again, so the loops below
    // change only the copy until RestructureTable applies it.
    table.Open();
    TZvTableDef def = table.ReadTableDef();
    table.Close();
    bool changed = false;
    for (const TZvFieldDef &f : fields) {
        // FieldIndex is negative for a missing field. The pointer into def.Fields holds for this
        // round only, since appending a field may move the list's storage.
        const int at = def.FieldIndex(f.Name);
        TZvFieldDef *old = at < 0 ? nullptr : &def.Fields[at];
        if (!old) {
            def.Fields << f;
            changed = true;
        } else if (old->Kind == TZvFieldKind::SmallInt && f.Kind == TZvFieldKind::Integer) {
            // Widening keeps every value; no other change of kind is made here.
            old->Kind = TZvFieldKind::Integer;
            // Only the one direction counts: a SmallInt in the file that is listed as Integer is
            // widened, while an Integer in the file that is listed as SmallInt stays as it is and
            // causes no restructure.
            changed = true;
        }
    }
    // Indexes are matched by name alone, so one that exists under the same name with other fields
    // is left as it stands.
    for (const TZvIndexDef &ix : indexes)
        if (!def.FindIndex(ix.Name)) {
            def.Indexes << ix;
            changed = true;
        }
    // A table that already has everything is not rewritten, which keeps this cheap enough to run
    // at every version check. The locale and version numbers are set only along with a real
    // change.
    if (changed) {
        def.LocaleId = 1045;
        def.UserMajorVersion = 3;
        def.UserMinorVersion = 0;
        table.RestructureTable(def, keepOwnPassword());
    }
}

} // namespace

void UpgradeSpamLogTable(TZvTable &table, const QString &password)
{
    // An existing log keeps the key of its file; the password argument matters only for the
    // creation below.
    if (table.Exists()) {
        AddMissingFieldsAndIndexes(table, SpamLogUpgradeFields(), SpamLogUpgradeIndexes());
        return;
    }
    table.TableDef = IdentityTableDef(QStringLiteral("spam_log"));
    table.Password = password;
    table.CreateTable();
}

void UpgradeSmsTable(TZvTable &table, const QString &)
{
    // Unlike spam_log, a missing table is not created here, so the password goes unused.
    if (table.Exists())
        AddMissingFieldsAndIndexes(table, SmsUpgradeFields(), SmsUpgradeIndexes());
}

// The receive worker's expiry counts from the day a message was first seen.
void UpgradeMailSynchronizeTable(TZvTable &table, const QString &)
{
    if (table.Exists())
        AddMissingFieldsAndIndexes(table, MailSynchronizeUpgradeFields(), {});
}

// The chosen encryption is kept beside the ssl flag, so that TLS from the
// first byte works on any port.
void UpgradeAccountsTable(TZvTable &table, const QString &)
{
    if (table.Exists())
        AddMissingFieldsAndIndexes(table, AccountsUpgradeFields(), {});
}

namespace {

// Adds the indexes whose names the table lacks. An engine error ends the loop: the indexes added
// before it stay, the rest are tried again at the next check. Names in the list must differ,
// because the definition is read once and does not show the ones just added.
void AddSpeedIndexes(TZvTable &table, const QList<TZvIndexDef> &indexes)
{
    if (!table.Exists())
        return;
    // Indexes only: the table keeps its rows and file, no restructure. They
    // only speed queries up, so a folder that cannot take them still opens.
    try {
        const TZvTableDef def = table.ReadTableDef();
        for (const TZvIndexDef &ix : indexes)
            if (!def.FindIndex(ix.Name))
                table.AddIndex(ix);
    } catch (const EZvEngineError &e) {
        qCWarning(zvLogDatastore) << "the indexes of" << table.TableName << "cannot be added:" << e.Message();
    }
}

} // namespace

void AddMailListIndexes(TZvTable &table) { AddSpeedIndexes(table, MailListIndexes()); }

// ---- creating ----

bool TDocDM::CreateDatabase(const QString &folder)
{
    using zv::ui::Icon;
    const QString badFolder = QStringLiteral("Niepoprawna nazwa katalogu.");
    // mkpath also succeeds for a folder that already exists, so an identity can be created over an
    // old one; the steps below therefore clear away what such a folder may hold.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        zv::ui::messageBox(badFolder, Icon::Error);
        return false;
    }
    const QString attachments = inFolder(folder, QLatin1String(kAttachmentsFolderName));
    const bool attachmentsOk =
        QFileInfo(attachments).isDir() ? ClearFolder(attachments, false) : QDir().mkpath(attachments);
    if (!attachmentsOk) {
        zv::ui::messageBox(badFolder, Icon::Error);
        return false;
    }

    zv::ui::BusyCursor busy;
    // The descriptor makes the folder an identity: an old one goes first and
    // the new one comes last, whole, so a creation stopped on the way leaves
    // a folder that is no identity and is created again.
    FDescr.Close();
    FDescr.FileName = inFolder(folder, kDescriptorName);
    FDescr.OpenMode = omExclusive;
    try {
        FDescr.RemoveFile();
    } catch (const EZarvoError &e) {
        qCWarning(zvLogDatastore) << "the old descriptor cannot be removed:" << e.Message();
        zv::ui::messageBox(e.Message(), Icon::Error);
        return false;
    }

    const QString templateFile = TemplateFileName();
    // A negative count means the template cannot be used. Otherwise the count is the splash
    // window's range, which the extraction's callback advances.
    const int entries = TemplateEntryCount(templateFile);
    if (entries < 0) {
        zv::ui::messageBox(QStringLiteral("Nie można zlokalizować pliku zarvo.new.\n\rKonieczne jest "
                                          "przeinstalowanie aplikacji."),
                           Icon::Error);
        return false;
    }
    // A journal left beside an old table file would be replayed into the
    // new empty one.
    for (const QString &f : IdentityTableFileNames()) {
        // These are SQLite's write-ahead log and its shared-memory index. The result of remove is
        // ignored because in a new folder neither file exists.
        QFile::remove(inFolder(folder, f + QStringLiteral("-wal")));
        QFile::remove(inFolder(folder, f + QStringLiteral("-shm")));
    }
    ShowSplash(QStringLiteral("Tworzenie nowej bazy danych..."), entries);
    const bool extracted =
        ExtractTemplate(templateFile, folder, QStringLiteral("*.*"), [this] { SplashStep(); });
    // Closed before the result is tested, so a failed extraction does not leave the splash on the
    // screen.
    CloseSplash();
    if (!extracted)
        return false;

    // The empty tables need the standard mail folders before first use.
    try {
        zv::WritePoint("mail folders");
        // A session and database of its own leave the module's Session and DocDB untouched. They
        // end with this block, so the connection is gone before the descriptor is written.
        TZvSession session;
        TZvDatabase db(&session, QStringLiteral("CreateDB"));
        db.SetDirectory(folder);
        TZvTable folders(&db, QStringLiteral("mail_folders"));
        CreateStandardMailFolders(folders);
    } catch (const EZvEngineError &e) {
        // From here on a failure shows no message box: the log has the text, and the caller learns
        // of it only from the false result.
        qCWarning(zvLogDatastore) << "the new identity's mail folders cannot be made:" << e.Message();
        return false;
    }

    try {
        // FDescr is the module's long-lived descriptor and may still carry the values of an
        // identity opened earlier, which must not get into the new file.
        FDescr.Clear();
        FDescr.DBOwner = settings().UserName;
        zv::WritePoint("descriptor");
        FDescr.WriteNewFile();
        // Comes after the last file is written, so that the tables, the attachments folder and the
        // descriptor are all there when the rights are set.
        zv::MakeFolderPrivate(folder);
        return true;
    } catch (const EZarvoError &e) {
        qCWarning(zvLogDatastore) << "the new descriptor cannot be written:" << e.Message();
        return false;
    }
}

// ---- opening ----

bool TDocDM::CheckDescriptorVersion(const QString &folder)
{
    // For a version-2 folder the converter's answer is the result, and FDescr is not read here.
    // With no converter installed the folder counts as unsupported.
    if (::IsFolderLayout(folder, 2))
        return UpgradeFromVersion2 ? UpgradeFromVersion2(*this, folder) : false;
    if (!::IsFolderLayout(folder, 3))
        return false;
    // Before anything reads the tables or the descriptor's password.
    CompleteInterruptedPasswordChange(folder);
    // Opened and closed at once just to load its values. They stay readable after Close: the
    // version test below and the password in CheckDatabaseAccess depend on that.
    FDescr.Close();
    FDescr.FileName = inFolder(folder, kDescriptorName);
    FDescr.Open();
    FDescr.Close();
    // Large-file support is a limit of the Windows engine; SQLite files have none.
    return FDescr.DBVersion == QLatin1String("3.0");
}

bool TDocDM::CheckDatabaseVersion(const QString &folder)
{
    // The layout is tested before the conversion changes it. A folder converted in this call
    // returns the converter's answer and does not go through the access check with its table
    // upgrades.
    if (::IsFolderLayout(folder, 2))
        return CheckDescriptorVersion(folder);
    if (!CheckDescriptorVersion(folder))
        return false;
    // CheckDatabaseAccess takes no argument; it finds the folder in this field and clears it when
    // done.
    FAccessFolder = folder;
    return CheckDatabaseAccess();
}

// Tries the accounts table without a password, then with the descriptor's, and upgrades the tables
// if they are not locked. A locked identity also gives true, since only its password is in
// question; false means an engine error got out of the opening or the upgrades.
bool TDocDM::CheckDatabaseAccess()
{
    zv::ui::BusyCursor busy;
    bool result = false;
    Session.Open();
    // The probe must not ask the user anything, so the event that gives up stands in for the
    // asking one until the end of this method.
    Session.OnPassword = [this](TZvSession &s, bool &retry) { SessionNoPassword(s, retry); };
    DocDB.Close();
    // Called on its own, without CheckDatabaseVersion, the check falls back to the folder of the
    // current identity.
    DocDB.SetDirectory(FAccessFolder.isEmpty() ? FIdentityFolder : FAccessFolder);
    try {
        TZvTable table(&DocDB, QStringLiteral("accounts"));
        QString password;
        bool locked = false;
        try {
            table.Open();
            table.Close();
        } catch (const EZvEngineError &e) {
            qCDebug(zvLogDatastore) << "accounts do not open without a password:" << e.Message();
            // The failed attempt is closed so that the second Open starts from a closed table.
            table.Close();
            Session.AddPassword(FDescr.DBPassword());
            try {
                table.Open();
                table.Close();
                // Set only when the second attempt works, so a spam_log created below gets the
                // password that opened its neighbour.
                password = FDescr.DBPassword();
            } catch (const EZvEngineError &again) {
                qCDebug(zvLogDatastore)
                    << "accounts do not open with the descriptor's password:" << again.Message();
                table.Close();
                // Any other error leaves this false. The upgrades then run, and an engine error
                // they raise ends in the outer catch as a false result.
                locked = again.ErrorCode() == ZV_ERR_PASSWORD;
            }
        }
        // Tables the descriptor's password does not open are not a version
        // problem: the upgrades wait, and the index check reports the
        // password (or the repair) instead.
        if (!locked) {
            TZvTable spamLog(&DocDB, QStringLiteral("spam_log"));
            UpgradeSpamLogTable(spamLog, password);
            TZvTable sms(&DocDB, QStringLiteral("sms"));
            UpgradeSmsTable(sms, password);
            TZvTable sync(&DocDB, QStringLiteral("mail_synchronize"));
            UpgradeMailSynchronizeTable(sync, password);
            UpgradeAccountsTable(table, password);
            TZvTable messages(&DocDB, QStringLiteral("mail_messages"));
            AddMailListIndexes(messages);
            for (const char *name : {"tasks", "appointments"}) {
                TZvTable calendar(&DocDB, QLatin1String(name));
                AddSpeedIndexes(calendar, AlarmIndexes());
            }
            TZvTable tasks(&DocDB, QStringLiteral("tasks"));
            AddSpeedIndexes(tasks, TaskOrderIndexes());
        }
        result = true;
    } catch (const EZvEngineError &e) {
        qCWarning(zvLogDatastore) << "access check of" << DocDB.Directory() << "failed:" << e.Message();
        result = false;
    }
    // Reached on success and on a caught error alike. The probe leaves no password and no open
    // session behind; OpenIdentity opens the session afresh with its own options.
    DocDB.Close();
    if (Session.Active()) {
        Session.RemoveAllPasswords();
        Session.Close();
    }
    // The asking event has to be back before OpenIdentity tests the accounts table, where the user
    // is expected to type the password.
    Session.OnPassword = [this](TZvSession &s, bool &retry) { SessionPassword(s, retry); };
    FAccessFolder.clear();
    return result;
}

void TDocDM::OpenDescriptor(const QString &folder, bool shared)
{
    FDescr.Close();
    FDescr.FileName = inFolder(folder, kDescriptorName);
    // A shared identity's descriptor is opened read-only, which is why RunBackup writes the date
    // through a descriptor object of its own. The descriptor stays open afterwards: CloseDatabase
    // and CloseIdentity take its being active as the sign that there is something to close.
    FDescr.OpenMode = shared ? omReadOnly : omReadWrite;
    FDescr.Open();
}

bool TDocDM::CheckIndexes()
{
    zv::ui::BusyCursor busy;
    if (!FDescr.DBPassword().isEmpty())
        Session.AddPassword(FDescr.DBPassword());
    // Runs on every way out, including an engine error from the index check that OpenIdentity
    // catches.
    struct Finally
    {
        TDocDM &dm;
        ~Finally()
        {
            dm.DocDB.Close();
            // The descriptor's password must not linger in the session, or it could answer the
            // accounts test in OpenIdentity in place of the user.
            dm.Session.RemoveAllPasswords();
        }
    } finally{*this};
    // Declared after the guard, so it is destroyed first, while DocDB is still open.
    TZvTable table(&DocDB);
    const bool ok = CheckDatabaseIndexes(table, false);
    table.Close();
    return ok;
}

bool TDocDM::OpenIdentity(const QString &identityName, const QString &folder, bool startUp)
{
    // A name that is not in the list, or a missing list, gives a plain unshared identity made from
    // the arguments.
    const int index = Identities ? Identities->IndexOfName(identityName) : -1;
    if (index >= 0) {
        FIdentity.CopyFrom(*Identities->GetItem(index));
    } else {
        FIdentity.Name = identityName;
        FIdentity.Folder = folder;
        FIdentity.SharedDatabase = false;
    }
    DocDB.Close();
    // Before anything is read: a copy that has the identity alone is
    // replacing its files.
    holdFolder(folder);
    // Until it is dismissed near the end, each throw or early return gives the folder up again.
    // Releasing twice does no harm, so the path through CloseIdentity needs no special case.
    auto release = qScopeGuard([this] { releaseHeldFolder(); });
    // Set before the version check, because the version-2 conversion reads the name from the
    // module.
    FIdentityName = identityName;
    FIdentityFolder = folder;
    // The closing slash lets a file name be appended directly.
    FAttachmentsFolder = inFolder(folder, QLatin1String(kAttachmentsFolderName)) + u'/';

    if (!CheckDatabaseVersion(folder))
        throw EZarvoError(UnsupportedVersionText(FDescr.DBVersion));
    // An identity made before its files were kept private, or copied in
    // with other rights; a shared one is the other users' too. Before the
    // session: the journals the engine makes take their table file's rights.
    if (!FIdentity.SharedDatabase)
        zv::MakeFolderPrivate(folder);

    // Loaded before the compaction, the session options and the login test, which all depend on
    // the settings.
    if (Host)
        Host->LoadIdentitySettings();
    // The two jobs are independent: a start with AutomaticCompact off only sweeps, and a later
    // opening with it on only compacts. The sole hold ends with this block, before the session
    // opens.
    if (startUp || (settings().AutomaticCompact && CompactDatabase)) {
        // Both only while no other copy has the identity open: its backup
        // may be writing those temporaries, and its tables are in use.
        std::optional<TIdentityAlone> alone;
        try {
            alone.emplace(folder);
        } catch (const EIdentityInUse &) {
            qCInfo(zvLogDatastore) << "another copy has" << folder << "open: no sweep, no compaction";
        }
        if (alone && startUp) // what backups and restores killed before this start left behind
            zv::SweepStaleBackupTemporaries(folder, settings().BackupFolder);
        if (alone && settings().AutomaticCompact && CompactDatabase)
            CompactDatabase(*this, folder);
    }

    const bool shared = FIdentity.SharedDatabase;
    OpenDescriptor(folder, shared);

    Session.StrictChangeDetection = shared;
    Session.ForceBufferFlush = !settings().NoForcedFlush;
    Session.Open();
    DocDB.SetDirectory(folder);

    // The index check is skipped for a shared identity. For the others a thrown engine error
    // counts the same as a failed check.
    if (!shared) {
        bool ok = false;
        try {
            ok = CheckIndexes();
        } catch (const EZvEngineError &e) {
            // A table that cannot be opened: the repair can help.
            qCWarning(zvLogDatastore) << "index check failed:" << e.Message();
            ok = false;
        }
        if (!ok) {
            if (Session.Active())
                Session.Close();
            throw EZarvoError(CannotOpenText());
        }
    }

    // Opening one table makes the session ask for the password now, before the whole document is
    // opened.
    if (!settings().AdvancedLogin) {
        try {
            TZvTable accounts(&DocDB, QStringLiteral("accounts"));
            accounts.Open();
            accounts.Close();
            DocDB.Close();
        } catch (const EZvEngineError &e) {
            qCWarning(zvLogDatastore) << "accounts do not open:" << e.Message();
            DocDB.Close();
            // The opening fails either way; that error is the one to report.
            (void)CloseIdentity(false);
            // A false result stands for a login without the right password; the other failures in
            // this method reach the caller as exceptions.
            if (e.ErrorCode() == ZV_ERR_PASSWORD)
                return false;
            throw EZarvoError(CannotOpenText());
        }
    }

    if (ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("DebugGUI")))
        DebugOpenHook();

    // From here the shared hold lasts until CloseIdentity. The datasets are still closed;
    // OpenDocument opens them and marks the identity open.
    release.dismiss();
    SetIdentityName(identityName);
    if (Host) {
        Host->BuildIdentitiesMenu();
        Host->StartIPWatch();
        Host->StartAgentTasks(startUp);
    }
    return true;
}

void TDocDM::holdFolder(const QString &folder)
{
    // Holding the same folder again is a no-op, so one release is always enough.
    if (FHeldFolder == folder)
        return;
    releaseHeldFolder();
    HoldIdentityShared(folder);
    // Recorded only after the hold has succeeded; if that call throws, there is nothing noted to
    // release.
    FHeldFolder = folder;
}

void TDocDM::releaseHeldFolder()
{
    if (FHeldFolder.isEmpty())
        return;
    ReleaseIdentityShared(FHeldFolder);
    FHeldFolder.clear();
}

void TDocDM::OpenDocument()
{
    // A splash that is already showing is kept along with its range; a new one counts one step for
    // each dataset of Doc.
    if (!FSplash)
        ShowSplash(QStringLiteral("Otwieranie bazy danych..."), Doc.DataSets.Count());
    Doc.Open();
    CloseSplash();
    // The datasets are checked one and all here instead of relying on Doc.Open to throw, and a
    // partial opening is closed again before the error.
    if (!AllDataSetsOpen()) {
        // The opening fails either way; that error is the one to report.
        (void)CloseDatabase(false);
        throw EZarvoError(CannotOpenText());
    }
    FIdentityOpen = true;
    if (MailServices)
        MailServices->SetFolderCountAccount(*this, 0);
    if (!settings().CategoriesColored && CalendarServices) {
        ignoringErrors([this] {
            CalendarServices->SetDefaultCategoryColors(*this);
            // Set in the same guarded step, after the colouring: if that fails, the flag stays off
            // and the next opening tries again.
            settings().CategoriesColored = true;
        });
    }
    if (Host) {
        Host->BuildSendReceiveMenu();
        Host->ShowSection(settings().DefaultSection);
    }
}

// ---- closing ----

void TDocDM::EndReminders()
{
    if (CalendarServices)
        CalendarServices->EndReminders(*this);
}

bool TDocDM::CloseDatabase(bool force)
{
    if (!FDescr.Active())
        return true;
    // The one refusal of this method: past this point it does not return false. The question is
    // put even when force is set.
    if (Host && !Host->CanLeaveSection())
        return false;
    EndReminders();
    if (Host) {
        Host->SetStatusText(0, QStringLiteral("Zamykanie bazy danych..."));
        Host->SetStatusText(1, QString());
        Host->Repaint();
        Host->CloseAllSections();
    }
    // The mail clean-ups work on open datasets, so they come before the sections close. A forced
    // closing leaves them out.
    if (Doc.Active() && DocDB.Connected() && !force && MailServices) {
        TZvSettings &s = settings();
        if (s.EmptyTrashOnExit)
            ignoringErrors([this] { MailServices->EmptyFolder(*this, 0, 7, false); });
        if (s.DeleteSpamAfter)
            ignoringErrors([this] { MailServices->DeleteOldSpam(*this); });
        if (s.DeleteSpam && s.LogDeletedSpam)
            ignoringErrors([this] {
                if (DocDB.TableExists(QStringLiteral("spam_log")))
                    MailServices->PruneSpamLog(*this);
            });
    }
    // The nine section groups, 0 to 8, are closed one by one, so a failure in one does not leave
    // the others open.
    for (int i = 0; i <= 8; ++i)
        ignoringErrors([this, i] { SectionGroup(i)->Close(); });
    if (Doc.Active() && DocDB.Connected())
        ignoringErrors([this] { Doc.Close(); });
    // This table lives in the session's memory database, so closing DocDB would not remove it.
    ignoringErrors([this] {
        UnreadFolders.Close();
        TZvDatabase &memory = Session.MemoryDatabase();
        if (memory.TableExists(UnreadFolders.TableName))
            memory.DeleteTable(UnreadFolders.TableName);
    });
    DocDB.Close();
    // Without AdvancedLogin the passwords stay in the session until CloseIdentity removes them.
    if (settings().AdvancedLogin && Session.Active())
        Session.RemoveAllPasswords();
    if (Host) {
        Host->SetStatusText(0, QString());
        Host->Repaint();
    }
    FIdentityOpen = false;
    return true;
}

bool TDocDM::CloseIdentity(bool force)
{
    // Turns Closing() on for the whole method and off again on each return, including a refusal by
    // the user.
    struct ClosingMark
    {
        bool &flag;
        ClosingMark(bool &f) : flag(f) { flag = true; }
        ~ClosingMark() { flag = false; }
    } mark{FClosing};

    // With no descriptor open there is no identity to close, but a hold on its folder may still be
    // left.
    if (!FDescr.Active()) {
        releaseHeldFolder();
        return true;
    }
    if (!force && Host && Host->MailTransferBusy() && !Host->ConfirmCloseDispatcher())
        return false;
    if (!CloseDatabase(force))
        return false;
    if (Session.Active()) {
        Session.RemoveAllPasswords();
        Session.Close();
    }
    // Keys kept for the identity's files go with it.
    zv::db::file_keys::Forget();
    if (Host) {
        Host->SaveIdentitySettings();
        Host->StopAgentTasks();
        Host->StopIPWatch();
        Host->FreeWorkerModules();
    }
    QDateTime lastBackup;
    if (FDescr.Active()) {
        FDescr.ReadHeader(); // a backup made while open may have moved the date
        lastBackup = FDescr.LastBackup();
        // Closed before the automatic backup, which opens the same file itself to write the new
        // date. The date needed for the decision has been copied out by then.
        FDescr.Close();
    }
    // The backup runs with the database closed but the folder still held shared, so no other copy
    // can take the identity alone meanwhile.
    if (!force && IsBackupDueOnClose(settings().BackupType, lastBackup, zv::today()))
        RunAutoBackup();
    if (ReadProgramIniBool(QStringLiteral("Internal"), QStringLiteral("DebugGUI")))
        DebugCloseHook();
    if (Host) {
        Host->ResetNewMailCount();
        Host->UpdateTrayIcon();
        Host->BuildIdentitiesMenu();
    }
    releaseHeldFolder();
    return true;
}

// ---- backup ----

void TDocDM::RunBackup(bool zip, const QString &fileName, int tableList, bool includeAttachments,
                       bool compress)
{
    // Undoes its changes even when the backup throws. A window that was hidden beforehand, for
    // instance in the tray, stays hidden.
    struct Busy
    {
        TDocDMHost *host;
        bool wasVisible = false;
        explicit Busy(TDocDMHost *h) : host(h)
        {
            if (!host)
                return;
            host->SetBusy(true);
            wasVisible = host->MainWindowVisible();
            if (wasVisible)
                host->SetMainWindowVisible(false);
        }
        ~Busy()
        {
            if (!host)
                return;
            host->SetBusy(false);
            if (wasVisible)
                host->SetMainWindowVisible(true);
        }
    } busy{Host};

    TBackupRequest request;
    request.Restore = false;
    request.Zip = zip;
    request.IncludeAttachments = includeAttachments;
    request.IdentityFolder = FIdentityFolder;
    request.ArchiveFile = fileName;
    request.ProgramFolder = GetProgramFolder();
    request.SettingsFileName = IdentitySettingsFileName(FIdentity, FIdentity.SharedDatabase);
    request.Compress = compress;
    request.TableListNumber = tableList;
    TBackupOperation operation(request);
    operation.Run();
    if (operation.RecordBackupDate()) {
        // The module's own descriptor is closed during the backup at closing and read-only for a
        // shared identity, so a separate one is opened for writing.
        TZvDBDescr3 descr;
        descr.FileName = inFolder(FIdentityFolder, kDescriptorName);
        descr.OpenMode = omReadWrite;
        descr.Open();
        // Only the day is kept: a backup made at 17:30 is recorded as 00:00 of that day.
        descr.SetLastBackup(QDateTime(zv::today(), QTime(0, 0)));
        // The result is kept aside so that the descriptor is closed before the error is thrown.
        const bool written = descr.WriteHeader();
        descr.Close();
        if (!written)
            throw EZarvoError(QStringLiteral("Nie można zapisać daty kopii zapasowej."));
    }
}

void TDocDM::BackupToArchive(const QString &fileName, bool compress, int tableList, bool includeAttachments)
{
    // The flags change places on the way: compress comes second here and last in RunBackup. They
    // are plain bools, so the compiler would not notice a mix-up.
    RunBackup(false, fileName, tableList, includeAttachments, compress);
}

void TDocDM::BackupToZip(const QString &fileName, bool compress, int tableList, bool includeAttachments)
{
    RunBackup(true, fileName, tableList, includeAttachments, compress);
}

void TDocDM::RunAutoBackup() { BackupToZip(GetAutoBackupFileName(), true, 3, true); }

QString TDocDM::GetAutoBackupFileName() const
{
    return ::GetAutoBackupFileName(settings().BackupFolder, FIdentityFolder, zv::today());
}

void TDocDM::RestoreBackup(const QString &fileName)
{
    // Throws EIdentityInUse when another copy has the folder open, before anything is changed.
    // Declared first, it is released last, after the restore has ended and the busy state is off.
    const TIdentityAlone alone(FIdentityFolder);
    EndReminders();
    if (Host)
        Host->SetBusy(true);
    struct Unbusy
    {
        TDocDMHost *host;
        ~Unbusy()
        {
            if (host)
                host->SetBusy(false);
        }
    } unbusy{Host};
    TBackupRequest request;
    request.Restore = true;
    // The format follows from the file name alone: a name that is not of the program's own format
    // is read as a zip.
    request.Zip = !IsOwnFormatBackupName(fileName);
    request.IdentityFolder = FIdentityFolder;
    request.ArchiveFile = fileName;
    request.ProgramFolder = GetProgramFolder();
    request.SettingsFileName = IdentitySettingsFileName(FIdentity, FIdentity.SharedDatabase);
    TBackupOperation operation(request);
    operation.Run();
}
