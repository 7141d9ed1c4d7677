/*
 * Brings an identity folder from version 2.0 to version 3 in place. UpgradeFromVersion2 reads the
 * old descriptor, asks the user, makes a backup if one is wanted, verifies the tables and converts
 * them. Only after that does it write the new descriptor and remove the old one, so a conversion
 * that stops early leaves the folder marked as version 2.0. A table's structure is changed before
 * its rows are rewritten, because the rows need the added fields. The questions, the recipient
 * sort key and the HTML layout go through hooks in UpgradeServices, with simple fallbacks here for
 * hooks that are unset.
 */
#include "datastore/identity_upgrade.h"

#include "datastore/backup_restore.h"
#include "datastore/doc_dm.h"
#include "datastore/identity_compact.h"
#include "datastore/identity_descriptor.h"
#include "datastore/identity_tables.h"
#include "datastore/identity_verify.h"
#include "datastore/logging.h"
#include "datastore/maintenance_scope.h"
#include "datastore/maintenance_splash.h"
#include "foundation/program_ini.h"
#include "foundation/stored_password_cipher.h"
#include "platform/core/clock.h"
#include "platform/db/engine_error.h"
#include "platform/db/savepoint.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/user_interface.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

const QString kVerifyFailed = QStringLiteral("W trakcie weryfikacji bazy danych wystąpił błąd.");

// What the conversion adds to a version-2 table: fields appended (taken from
// the current definition), fields whose size or compression changes,
// indexes added, fields dropped.
struct TTableChanges
{
    // Each name must exist in the current definition, because version3Structure dereferences the
    // lookup without a check. A field the old table already has is kept as it is.
    QStringList Added;
    QStringList Changed;
    // As with Added, each name must exist in the current definition.
    QStringList Indexes;
    // Matched without regard to case and removed before the other changes are applied.
    QStringList Dropped;
};

// Keys are lower case and matched exactly, so the caller must pass a lower-cased name. The pointer
// leads into a static table and stays valid. Null means the table gets only what version3Structure
// does to every table, such as lower-cased field names and new version numbers.
const TTableChanges *changesOf(const QString &table)
{
    static const QHash<QString, TTableChanges> changes{
        {QStringLiteral("accounts"),
         {{"organization", "split_messages", "split_msg_size", "signature_id"}, {}, {"Signature_id"}, {}}},
        {QStringLiteral("address_book"),
         {{"nip", "pesel", "bank_account", "profession", "language", "attachments", "gender", "private"},
          {},
          {},
          {}}},
        {QStringLiteral("anniversaries"), {{"description"}, {}, {}, {}}},
        {QStringLiteral("appointments"),
         {{"subject", "attachments", "daylong", "private"}, {"description"}, {"SubjectIndex"}, {}}},
        {QStringLiteral("cal_categories"), {{"color"}, {}, {}, {}}},
        {QStringLiteral("contacts"), {{}, {"description"}, {}, {}}},
        {QStringLiteral("contact_types"), {{"command_line"}, {}, {}, {}}},
        {QStringLiteral("mail_folders"), {{"expression"}, {}, {}, {}}},
        {QStringLiteral("mail_messages"),
         {{"recipient_sort", "sensitivity", "flag_kind", "reminder", "completed_on", "label", "notification"},
          {},
          {"RecipientAscIndex", "RecipientDescIndex"},
          {"worm"}}},
        {QStringLiteral("notes"), {{"subject"}, {"note"}, {}, {}}},
        {QStringLiteral("safe"), {{"notes", "category_id"}, {}, {"Category_id"}, {}}},
        {QStringLiteral("tasks"),
         {{"subject", "attachments", "private"}, {"description"}, {"SubjectIndex"}, {}}},
    };
    auto it = changes.constFind(table);
    return it == changes.cend() ? nullptr : &*it;
}

// Gives the display name of the first recipient, or its address when there is no name. For `"B, A"
// <q>, z` the comma inside the quotes does not end the item, so the item is `"B, A" <q>` and the
// result is `B, A`. For `<q>, z` the name is empty and the result is `q`. An empty list gives an
// empty string.
QString fallbackFirstRecipient(const QString &list)
{
    // The first item up to a comma outside quotes and angle brackets.
    QString item;
    bool quoted = false;
    bool angle = false;
    for (const QChar c : list) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'<')
            angle = true;
        else if (!quoted && c == u'>')
            angle = false;
        else if (!quoted && !angle && c == u',')
            break;
        item += c;
    }
    item = item.trimmed();
    // The last '<' is taken, so one inside a quoted name does not cut the name short.
    const qsizetype lt = item.lastIndexOf(u'<');
    if (lt < 0)
        return item;
    QString name = item.left(lt).trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2);
    if (!name.isEmpty())
        return name;
    QString address = item.mid(lt + 1);
    // When '>' is missing, indexOf gives -1 and left(-1) returns the whole string, so an unclosed
    // address is still used.
    return address.left(address.indexOf(u'>')).trimmed();
}

// Each line is escaped before `<br>` is added, so plain text such as `a<b` stays text and becomes
// `a&lt;b<br>`. An empty list still yields the complete frame, with no text in it.
QString fallbackHtml(const QStringList &lines)
{
    QStringList out{QStringLiteral("<html><head></head><body>"),
                    QStringLiteral("<font face=\"Arial\" size=\"2\">")};
    for (const QString &l : lines)
        out << l.toHtmlEscaped() + QStringLiteral("<br>");
    out << QStringLiteral("</font>") << QStringLiteral("</body></html>");
    return out.join(QStringLiteral("\r\n"));
}

// Three outcomes: no value means the user declined and nothing may be converted, true means
// convert after a backup, false means convert without one.
std::optional<bool> askUpgrade()
{
    if (UpgradeServices().AskUpgrade)
        return UpgradeServices().AskUpgrade();
    const zv::ui::Button b = zv::ui::userInterface().ask(
        UpgradeDialogText(), zv::ui::applicationTitle(), zv::ui::Icon::Warning,
        zv::ui::Buttons(zv::ui::Button::Ok) | zv::ui::Button::Cancel, zv::ui::Button::Ok);
    if (b != zv::ui::Button::Ok)
        return std::nullopt;
    return true; // the backup box is checked by default
}

QString firstRecipient(const QString &list)
{
    return UpgradeServices().FirstRecipientSortKey ? UpgradeServices().FirstRecipientSortKey(list)
                                                   : fallbackFirstRecipient(list);
}

QString linesToHtml(const QStringList &lines)
{
    return UpgradeServices().PlainLinesToHtml ? UpgradeServices().PlainLinesToHtml(lines)
                                              : fallbackHtml(lines);
}

// Lines as a string list reads them: CR LF, CR or LF end a line, and a last
// line end adds no empty line.
QStringList textLines(const QString &text)
{
    // For example, "a\r\n\r\nb\n" gives "a", "" and "b": an empty line in the middle is kept, and
    // the final line end adds nothing. Empty text gives an empty list.
    QStringList lines;
    QString cur;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines << cur;
            cur.clear();
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        lines << cur;
    return lines;
}

// Makes the table anew from the current definition, so rows it held before are lost. Definition
// and password are set before CreateTable, which builds the table from them. Each pair in `rows`
// is a category name and its picture number. The table is closed on return, and with no rows it is
// not opened at all.
void createWithRows(TZvTable &table, const QString &password, const QList<QPair<QString, int>> &rows)
{
    if (table.Exists())
        table.DeleteTable();
    table.TableDef = IdentityTableDef(table.TableName);
    table.Password = password;
    table.CreateTable();
    if (rows.isEmpty())
        return;
    table.Open();
    // Taken once, so all the built-in rows carry the same creation and change time.
    const QDateTime now = zv::now();
    for (const auto &row : rows) {
        table.Append();
        table.FieldByName(QStringLiteral("created_on")).SetAsDateTime(now);
        table.FieldByName(QStringLiteral("last_modify")).SetAsDateTime(now);
        table.FieldByName(QStringLiteral("category")).SetAsString(row.first);
        table.FieldByName(QStringLiteral("picture_id")).SetAsInteger(row.second);
        table.Post();
    }
    table.Close();
}

// Builds the target definition from the old one instead of taking the current one whole, so fields
// and indexes not named in the change list survive. Fields are dropped first, then changed, then
// appended at the end, which keeps the remaining old fields in their order.
TZvTableDef version3Structure(const TZvTableDef &old, const QString &name)
{
    const TZvTableDef &current = IdentityTableDef(name);
    TZvTableDef def = old;
    if (const TTableChanges *ch = changesOf(name)) {
        for (const QString &f : ch->Dropped)
            def.Fields.removeIf(
                [&f](const TZvFieldDef &d) { return d.Name.compare(f, Qt::CaseInsensitive) == 0; });
        for (const QString &f : ch->Changed) {
            const int i = def.FieldIndex(f);
            const TZvFieldDef *now = current.FindField(f);
            // A field missing from either definition is passed over, so an old table without it
            // can still be converted.
            if (i >= 0 && now) {
                def.Fields[i].Kind = now->Kind;
                def.Fields[i].Size = now->Size;
                def.Fields[i].Compression = now->Compression;
            }
        }
        for (const QString &f : ch->Added)
            if (def.FieldIndex(f) < 0)
                def.Fields.append(*current.FindField(f));
        for (const QString &ix : ch->Indexes)
            if (!def.FindIndex(ix)) {
                // A copy, so that setting the compression does not touch the shared current
                // definition.
                TZvIndexDef index = *current.FindIndex(ix);
                index.Compression = 1;
                def.Indexes.append(index);
            }
    }
    // Field names are lowered both in the field list and inside the indexes, so that the two keep
    // naming the same fields.
    for (TZvFieldDef &f : def.Fields)
        f.Name = f.Name.toLower();
    for (TZvIndexDef &ix : def.Indexes)
        for (TZvIndexField &f : ix.Fields)
            f.Name = f.Name.toLower();
    // Only a first index without a name is set to 0 here; indexes with names keep their
    // compression.
    if (!def.Indexes.isEmpty() && def.Indexes.first().Name.isEmpty())
        def.Indexes.first().Compression = 0;
    def.LocaleId = 1045;
    // This stamp is what ConvertTableToVersion3 checks to leave an already converted table alone.
    def.UserMajorVersion = 3;
    def.UserMinorVersion = 0;
    return def;
}

// Changes a secret from the old cipher to the current one in the row being edited; the caller has
// to call Edit before and Post after. A null or empty secret is left untouched, so "no password"
// does not turn into an encrypted empty text.
void reencryptSecret(TZvField &field)
{
    if (field.IsNull() || field.AsString().isEmpty())
        return;
    // Version-2 tables keep a secret's raw cipher bytes, one character per byte.
    field.SetAsString(EncryptStoredText(DecryptLegacyText(field.AsString().toLatin1())));
}

// Expects the row to be in edit state. `subject` is written only when the old text had a first
// line. The text field is written in every case, so a null or empty description becomes an HTML
// document without text.
void splitDescription(TZvTable &table, const QString &textField, int limit)
{
    TZvField &text = table.FieldByName(textField);
    const TSubjectSplit split = SplitOldDescription(text.IsNull() ? QString() : text.AsString(), limit);
    if (split.Subject)
        table.FieldByName(QStringLiteral("subject")).SetAsString(*split.Subject);
    text.SetAsString(linesToHtml(split.BodyLines));
}

// Rewrites the data of the tables whose contents changed meaning, after their structure has been
// changed. The work runs in one savepoint: either all rows are rewritten or an exception undoes
// them together. Tables outside the list return before being opened.
void migrateRows(TZvTable &table, const QString &name)
{
    static const QStringList migrated{"accounts",         "safe",         "mail_folders", "mail_messages",
                                      "mail_synchronize", "appointments", "tasks",        "notes"};
    if (!migrated.contains(name))
        return;
    TZvDatabase &db = *table.Database();
    table.Open();
    // Declared before the guard below, because locals are destroyed in reverse order: the table
    // has to be closed first and the savepoint undone after it.
    zv::db::TZvSavepoint work(db);
    // Runs before the rollback of `work` when a row fails.
    auto closeTable = qScopeGuard([&table] {
        // A row still being edited or appended is dropped, so closing does not meet a half-written
        // record.
        if (table.Active() && table.State() != dsBrowse)
            table.Cancel();
        table.Close();
    });
    if (name == QLatin1String("mail_folders")) {
        // Looked up without regard to case, so a folder the user already named "spam" is kept and
        // no second one appears.
        if (!table.Locate(QStringLiteral("folder_name"), QStringLiteral("Spam"), loCaseInsensitive)) {
            const QDateTime now = zv::now();
            table.Append();
            table.FieldByName(QStringLiteral("created_on")).SetAsDateTime(now);
            table.FieldByName(QStringLiteral("last_modify")).SetAsDateTime(now);
            table.FieldByName(QStringLiteral("folder_type")).SetAsString(QStringLiteral("L"));
            table.FieldByName(QStringLiteral("folder_name")).SetAsString(QStringLiteral("Spam"));
            table.FieldByName(QStringLiteral("parent_folder")).SetAsInteger(2);
            table.FieldByName(QStringLiteral("picture_id")).SetAsInteger(6);
            table.Post();
        }
    } else {
        table.First();
        while (!table.Eof()) {
            if (name == QLatin1String("mail_synchronize")) {
                const QString uid = table.FieldByName(QStringLiteral("uid")).AsString();
                // Only rows that carry the suffix are edited; the others are passed over without a
                // write.
                if (uid.contains(QLatin1String(",S="))) {
                    table.Edit();
                    table.FieldByName(QStringLiteral("uid")).SetAsString(StripUidSizeSuffix(uid));
                    table.Post();
                }
                table.Next();
                continue;
            }
            // From here each row is edited and posted once, with the branches below only setting
            // fields in between.
            table.Edit();
            if (name == QLatin1String("accounts")) {
                reencryptSecret(table.FieldByName(QStringLiteral("password_in")));
                reencryptSecret(table.FieldByName(QStringLiteral("password_out")));
            } else if (name == QLatin1String("safe")) {
                reencryptSecret(table.FieldByName(QStringLiteral("password")));
            } else if (name == QLatin1String("mail_messages")) {
                TZvField &uid = table.FieldByName(QStringLiteral("uid"));
                if (uid.AsString().contains(QLatin1String(",S=")))
                    uid.SetAsString(StripUidSizeSuffix(uid.AsString()));
                const QString sortKey =
                    firstRecipient(table.FieldByName(QStringLiteral("recipients")).AsString());
                // With no usable recipient the field keeps the value it got when it was added.
                if (!sortKey.isEmpty())
                    table.FieldByName(QStringLiteral("recipient_sort")).SetAsString(sortKey);
            } else if (name == QLatin1String("notes")) {
                splitDescription(table, QStringLiteral("note"), 100);
            } else {
                // Only `appointments` and `tasks` get here, since the list at the top admits no
                // other table without a branch of its own.
                splitDescription(table, QStringLiteral("description"), 256);
            }
            table.Post();
            table.Next();
        }
    }
    // Reached only when every row went through; leaving earlier undoes the changes. The guard then
    // closes the table.
    work.Release();
}

} // namespace

// One shared set of hooks for the whole program, returned by reference so that callers can fill it
// in. Hooks must be set before UpgradeFromVersion2 runs to have an effect. Without
// ChooseBackupFile no backup is made, whatever the user answered.
TUpgradeServices &UpgradeServices()
{
    static TUpgradeServices services;
    return services;
}

QString UpgradeDialogText()
{
    return QStringLiteral(
        "Tożsamość wymaga konwersji do nowego formatu. Proces ten może trwać nawet kilkanaście minut "
        "i nie należy go przerywać. Jeżeli tożsamość lub Sejf są zabezpieczone hasłem, w trakcie "
        "konwersji będzie konieczne wprowadzenie hasła dostępu.");
}

QString UpgradeBackupCaption() { return QStringLiteral("Utwórz kopię zapasową"); }

// Cuts at the first ",S=", together with everything after it: "ab12,S=2048" becomes "ab12". A uid
// without the suffix comes back unchanged.
QString StripUidSizeSuffix(const QString &uid)
{
    const qsizetype at = uid.indexOf(QLatin1String(",S="));
    return at < 0 ? uid : uid.left(at);
}

// With a limit of 256, "Call" gives the subject "Call" and no body. "Call\nAsk" gives the subject
// "Call" and a body with both lines. A single line of 300 characters gives its first 256 as the
// subject and stays whole in the body, so no text is lost. Empty text gives neither subject nor
// body.
TSubjectSplit SplitOldDescription(const QString &text, int subjectLimit)
{
    TSubjectSplit split;
    split.BodyLines = textLines(text);
    if (!split.BodyLines.isEmpty()) {
        split.Subject = split.BodyLines.first().left(subjectLimit);
        if (split.BodyLines.size() == 1 && split.BodyLines.first().size() <= subjectLimit)
            split.BodyLines.clear();
    }
    return split;
}

void ConvertTableToVersion3(TZvTable &table, const QString &password)
{
    // Lower-cased because the change list and the comparisons below match names exactly.
    const QString name = table.TableName.toLower();
    if (name == QLatin1String("safe_categories")) {
        QList<QPair<QString, int>> rows;
        for (const TBuiltInCategory &row : BuiltInCategories(name))
            rows.append({QString::fromUtf16(row.Name), row.Picture});
        createWithRows(table, password, rows);
        return;
    }
    // Starts without rows, unlike the categories above, which get their built-in ones.
    if (name == QLatin1String("signatures")) {
        createWithRows(table, password, {});
        return;
    }
    if (!table.Exists()) {
        // Missing even after the verification: start it empty.
        table.TableDef = IdentityTableDef(name);
        table.Password = password;
        table.CreateTable();
        return;
    }
    table.Open();
    table.Close();
    const TZvTableDef old = table.ReadTableDef();
    // Lets a repeated run pass over tables converted earlier. Going on would encrypt secrets a
    // second time and split descriptions that are already HTML.
    if (old.UserMajorVersion == 3)
        return;
    const TZvTableDef def = version3Structure(old, name);
    // No password is passed as an absent value, not as an empty string.
    table.RestructureTable(def, password.isEmpty() ? std::nullopt : std::optional<QString>(password));
    // Has to follow the restructuring: it writes fields such as `subject` and `recipient_sort`
    // that the old structure may lack.
    migrateRows(table, name);
}

namespace {

// Every table of the open folder brought to version 3, the worm tables gone.
void convertTables(TZvDatabase &docDB, TZvTable &table, const QString &password, TMaintenanceSplash &splash)
{
    // The password may cover the whole identity or only `safe`. When the descriptor has none, the
    // one `safe` was opened with is used, and if that is empty too, no table gets a password.
    QString key = password;
    bool safeOnly = false;
    if (key.isEmpty()) {
        table.TableName = QStringLiteral("safe");
        table.Open();
        key = table.TablePassword();
        table.Close();
    }
    if (!key.isEmpty()) {
        table.TableName = QStringLiteral("accounts");
        table.Open();
        // A password exists, but `accounts` opened without one: the protection is limited to
        // `safe`, and the other tables must stay unencrypted.
        safeOnly = table.TablePassword().isEmpty();
        table.Close();
    }
    // Done before any table is restructured. It throws EZarvoError when a damaged row cannot be
    // removed, which stops the conversion with a message naming that row.
    DeleteUnreadableMessageBodies(docDB);
    for (const QString &name : IdentityTableNames()) {
        table.TableName = name;
        // Chosen per table: with protection limited to `safe`, every other table gets an empty
        // key, `safe_categories` included.
        const QString tableKey = safeOnly && name != QLatin1String("safe") ? QString() : key;
        if (name != QLatin1String("spam_log"))
            ConvertTableToVersion3(table, tableKey);
        // The opening that follows a conversion skips the access check,
        // which would bring these up to date: do it here so the first
        // session already has their current fields.
        if (name == QLatin1String("spam_log"))
            UpgradeSpamLogTable(table, tableKey);
        else if (name == QLatin1String("sms"))
            UpgradeSmsTable(table, tableKey);
        else if (name == QLatin1String("mail_synchronize"))
            UpgradeMailSynchronizeTable(table, tableKey);
        else if (name == QLatin1String("accounts"))
            UpgradeAccountsTable(table, tableKey);
        splash.Step();
    }
    // Removed last, after the whole table list is converted; a table that is not there is passed
    // over.
    for (const char *worm : {"worm_attach", "worm_body", "worm_subject"}) {
        table.TableName = QLatin1String(worm);
        if (table.Exists())
            table.DeleteTable();
    }
}

} // namespace

bool UpgradeFromVersion2(TZvDatabase &docDB, const QString &folderIn, const QString &identityName)
{
    const QString folder = QDir(folderIn).absolutePath();
    QString version, owner, password;
    {
        // The block limits the descriptor's lifetime: it is closed before the backup, the
        // verification and the conversion work on the folder.
        TZvDBDescr2 old;
        old.FileName = QDir(folder).filePath(QStringLiteral("zarvo_db"));
        old.OpenMode = omReadWrite;
        old.Open();
        version = old.DBVersion;
        owner = old.DBOwner;
        password = old.DBPassword();
        old.Close();
    }
    if (version != QLatin1String("2.0"))
        return false;
    const std::optional<bool> backup = askUpgrade();
    // No value is a refusal. A value of false still goes on, only without a backup.
    if (!backup)
        return false;
    // Asked only when the descriptor holds a password. A failed confirmation returns before any
    // table is changed.
    if (!password.isEmpty() && !ConfirmPassword(password, identityName))
        return false;
    // Cancelling the file choice skips the backup but not the conversion. The backup runs outside
    // the try blocks below, so an exception from it leaves this function before any table is
    // converted.
    if (*backup && UpgradeServices().ChooseBackupFile) {
        if (std::optional<QString> file = UpgradeServices().ChooseBackupFile()) {
            QFileInfo fi(*file);
            // Replaces the last suffix or adds one: "my.old.zip" becomes "my.old.bak" and "copy"
            // becomes "copy.bak".
            if (fi.suffix() != QLatin1String("bak"))
                *file = QDir(fi.path()).filePath(fi.completeBaseName() + QStringLiteral(".bak"));
            TBackupRequest request;
            request.Zip = false;
            request.IdentityFolder = folder;
            request.ArchiveFile = *file;
            request.ProgramFolder = GetProgramFolder();
            request.TableListNumber = 2;
            TBackupOperation(request).Run();
        }
    }
    try {
        // Runs without the full checks. A failure is logged and shown but does not end the
        // upgrade: the conversion is still tried, and it reports its own errors.
        VerifyDatabase(docDB, folder, password, false);
    } catch (const std::exception &e) {
        qCWarning(zvLogDatastore) << "verification before the conversion of" << folder
                                  << "failed:" << e.what();
        zv::ui::messageBox(kVerifyFailed, zv::ui::Icon::Warning);
    }

    bool converted = false;
    {
        zv::ui::BusyCursor busy;
        TMaintenanceSplash splash(QStringLiteral("Konwersja bazy danych..."), 31);
        try {
            // The scope lives inside the try block, so it has ended before a handler runs and
            // before the new descriptor is written.
            TMaintenanceScope scope(docDB, folder, password, TMaintenanceScope::TPasswordsAtEnd::Remove);
            convertTables(docDB, scope.Table(), password, splash);
            converted = true;
        } catch (const EZarvoError &e) {
            // A damaged row the repair could not remove: say which.
            qCWarning(zvLogDatastore) << "conversion of" << folder << "stopped:" << e.Message();
            zv::ui::messageBox(e.Message(), zv::ui::Icon::Warning);
        } catch (const std::exception &e) {
            // Other errors go only to the log; the user sees no message, and the function returns
            // false.
            qCWarning(zvLogDatastore) << "conversion of" << folder << "failed:" << e.what();
        }
    }
    if (!converted)
        return false;

    // Written only after all tables are converted. Owner and password are carried over from the
    // old descriptor.
    TZvDBDescr3 descriptor;
    descriptor.FileName = QDir(folder).filePath(QStringLiteral("zarvo_db.dat"));
    descriptor.OpenMode = omExclusive;
    descriptor.CreateFile();
    descriptor.Open();
    descriptor.DBOwner = owner;
    descriptor.SetDBPassword(password);
    // The result is kept so that the descriptor is closed before returning on either outcome.
    const bool written = descriptor.WriteHeader();
    descriptor.Close();
    if (!written)
        return false;
    // The last step: until the new header is written, the old descriptor stays in place, so a
    // failed write still leaves a version-2 folder that can be tried again.
    QFile::remove(QDir(folder).filePath(QStringLiteral("zarvo_db")));
    return true;
}
