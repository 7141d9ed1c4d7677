/*
 * Builds, unpacks and repairs the table files that make up an identity folder. The template comes
 * from creating every table in a scratch folder and zipping the resulting files; extraction copies
 * entries of that zip into a folder, and the restore of a single table either extracts its file or
 * creates the table inside the file already there. The index check and the standard mail folders
 * work through an open database and bring its structure and rows to what the program needs.
 * Template and extracted files are finished under a temporary name first, so a failed step leaves
 * no half-written file under the final one.
 */
#include "datastore/identity_database.h"

#include "datastore/database_classes.h"
#include "datastore/identity_tables.h"
#include "datastore/logging.h"
#include "foundation/program_ini.h"
#include "platform/core/clock.h"
#include "platform/core/write_points.h"
#include "platform/db/field_values.h"
#include "platform/db/table_locks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>

QStringList IdentityTableFileNames()
{
    QStringList files{TZvDatabase::TablesFileName};
    // Iterating the map yields its values, the file names. A file shared by several tables must be
    // listed once, as each name becomes one entry of the template.
    for (const QString &f : TZvDatabase::SeparateTableFiles())
        if (!files.contains(f))
            files << f;
    return files;
}

QString TableFileName(const QString &table)
{
    // The lookup is in lower case, so the keys of the map have to be lower case too; a table
    // without an entry lives in the common file.
    return TZvDatabase::SeparateTableFiles().value(table.toLower(), TZvDatabase::TablesFileName);
}

QString TemplateFileName() { return GetProgramFolder() + QLatin1String(kTemplateFileName); }

namespace {

// The id and name fields of each category dictionary.
struct DictionaryFields
{
    const char *table, *id, *name;
};
// These names are pasted into the SQL text, not bound, so they must stay plain identifiers that
// match the table definitions.
const DictionaryFields kDictionaries[] = {{"cal_categories", "cal_category_id", "cal_category"},
                                          {"contact_types", "contact_type_id", "contact_type"},
                                          {"annivers_types", "annivers_type_id", "annivers_type"},
                                          {"connect_types", "connect_type_id", "connect_type"},
                                          {"safe_categories", "category_id", "category"}};

void WriteBuiltInCategories(TZvDatabase &db)
{
    db.StartTransaction();
    for (const DictionaryFields &d : kDictionaries) {
        const QString table = QLatin1String(d.table);
        const bool contacts = table == QLatin1String("contact_types");
        // Both optional pieces depend on the same flag, so the columns and the placeholders stay
        // equal in number: contact_types gets four of each, the other dictionaries three.
        const QString sql = QStringLiteral("INSERT INTO %1 (%2, %3, picture_id%4) VALUES (?, ?, ?%5)")
                                .arg(table, QLatin1String(d.id), QLatin1String(d.name),
                                     contacts ? QStringLiteral(", stationary") : QString(),
                                     contacts ? QStringLiteral(", ?") : QString());
        for (const TBuiltInCategory &row : BuiltInCategories(table)) {
            // A negative picture number stands for no picture and is bound as a null value. The
            // order of the values must follow the column list above.
            QVariantList values{row.Id, QString::fromUtf16(row.Name),
                                row.Picture >= 0 ? QVariant(row.Picture) : QVariant()};
            if (contacts)
                values << row.Stationary;
            db.Execute(sql, values);
        }
    }
    db.Commit();
}

} // namespace

bool WriteIdentityTemplate(const QString &zipFile, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Must outlive zip_close below: libzip reads the added files only then, and this object
    // deletes the folder when it goes out of scope.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return fail(QStringLiteral("no scratch folder"));
    try {
        TZvSession session;
        TZvDatabase db(&session, QStringLiteral("TemplateDB"));
        db.SetDirectory(scratch.path());
        for (const auto &def : IdentityTableDefs())
            db.CreateTable(def);
        WriteBuiltInCategories(db);
        // The engine has to be finished with the files before they are read into the zip.
        db.Close();
        session.Close();
    } catch (const EZvEngineError &e) {
        qCWarning(zvLogDatastore) << "template tables cannot be made:" << e.Message();
        return fail(e.Message());
    }

    const QString target = QFileInfo(zipFile).absoluteFilePath();
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString temp = target + QStringLiteral(".part");
    // A leftover of an earlier run that was cut short is dropped first.
    QFile::remove(temp);
    int zerr = 0;
    zip_t *za = zip_open(QFile::encodeName(temp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za)
        return fail(QStringLiteral("zip_open %1").arg(zerr));
    for (const QString &name : IdentityTableFileNames()) {
        const QString path = QDir(scratch.path()).filePath(name);
        if (!QFileInfo::exists(path)) {
            zip_discard(za);
            return fail(QStringLiteral("missing %1").arg(name));
        }
        // Start 0 and length 0 take the whole file. Nothing is read yet, only the path is
        // remembered.
        zip_source_t *src = zip_source_file(za, QFile::encodeName(path).constData(), 0, 0);
        // After a successful zip_file_add the archive owns the source; after a failed one it is
        // still ours and has to be freed here.
        if (!src ||
            zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (src)
                zip_source_free(src);
            // The message belongs to the archive, so it is copied before zip_discard frees it.
            const QString why = QString::fromUtf8(zip_strerror(za));
            zip_discard(za);
            return fail(why);
        }
    }
    // The real reading, compressing and writing happens here. A failed zip_close leaves the
    // archive open, hence the discard.
    if (zip_close(za) != 0) {
        const QString why = QString::fromUtf8(zip_strerror(za));
        zip_discard(za);
        QFile::remove(temp);
        return fail(why);
    }
    // QFile::rename does not overwrite, so an existing template has to go first.
    QFile::remove(target);
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return fail(QStringLiteral("cannot write %1").arg(target));
    }
    return true;
}

int TemplateEntryCount(const QString &zipFile)
{
    int zerr = 0;
    zip_t *za = zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &zerr);
    if (!za)
        return -1;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    // Closes the archive without writing anything back.
    zip_discard(za);
    return int(n);
}

bool ExtractTemplate(const QString &zipFile, const QString &folder, const QString &mask,
                     const std::function<void()> &onFile)
{
    int zerr = 0;
    zip_t *za = zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &zerr);
    if (!za)
        return false;
    // "*.*" of the archive tools means every file, with or without a dot.
    const QString pattern = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    // The converted expression is anchored, so the mask must match the whole name and not just a
    // part of it.
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    bool ok = true;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    QByteArray buf(64 * 1024, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < n && ok; ++i) {
        const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            continue;
        // Only a plain base name lands in the folder.
        const QString name = QFileInfo(QString::fromUtf8(raw)).fileName();
        // An entry ending in a slash, a folder, has an empty base name and is skipped. An entry
        // such as sub/x.dat has become x.dat by now, and the mask is tested against that.
        if (name.isEmpty() || name == QLatin1String("..") || !re.match(name).hasMatch())
            continue;
        zip_file_t *zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!zf) {
            ok = false;
            break;
        }
        // Writes to a temporary file; the existing file is replaced only by commit, and leaving
        // the loop without it keeps the old one.
        QSaveFile out(QDir(folder).filePath(name));
        if (!out.open(QIODevice::WriteOnly)) {
            zip_fclose(zf);
            ok = false;
            break;
        }
        zip_int64_t got;
        // zip_fread gives 0 at the end of the entry and a negative number on a read or checksum
        // error, which is told apart after the loop.
        while ((got = zip_fread(zf, buf.data(), zip_uint64_t(buf.size()))) > 0)
            if (out.write(buf.constData(), got) != got) {
                ok = false;
                break;
            }
        if (got < 0)
            ok = false;
        zip_fclose(zf);
        if (ok)
            zv::WritePoint("template file");
        // The first failure ends the extraction; files committed before it stay in the folder.
        if (!ok || !out.commit()) {
            ok = false;
            break;
        }
        if (onFile)
            onFile();
    }
    zip_discard(za);
    return ok;
}

void RestoreTableFromTemplate(const QString &folder, const QString &table, TZvDatabase *db)
{
    const TZvTableDef *def = FindIdentityTableDef(table);
    // A name without a definition is ignored: there is nothing to build the table from.
    if (!def)
        return;
    const QString file = TableFileName(table);
    // An extracted file brings back all the tables stored in it, not only the requested one.
    if (!QFileInfo::exists(QDir(folder).filePath(file))) {
        // The table stays missing; the repair goes on.
        if (!ExtractTemplate(TemplateFileName(), folder, file))
            qCWarning(zvLogDatastore) << "table" << table << "cannot be extracted from the template";
        return;
    }
    // The file holds other tables: create this one in it as the template has it.
    try {
        // The caller's database is used only when it points to the same folder, because its
        // session can hold the password that the file needs. Otherwise a private session is opened
        // on the folder.
        if (db && QDir(db->Directory()) == QDir(folder)) {
            if (!db->TableExists(table))
                db->CreateTable(*def);
            return;
        }
        TZvSession session;
        TZvDatabase scratch(&session, QStringLiteral("RestoreDB"));
        scratch.SetDirectory(folder);
        if (!scratch.TableExists(table))
            scratch.CreateTable(*def);
    } catch (const EZvEngineError &e) {
        // The table stays missing; the repair goes on.
        qCWarning(zvLogDatastore) << "table" << table
                                  << "cannot be restored from the template:" << e.Message();
    }
}

QStringList ReadTableList(int version)
{
    if (version != 2 && version != 3)
        return {};
    QFile f(GetProgramFolder() + QStringLiteral("Zarvo%1.lst").arg(version));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Trimming also removes the carriage return of lists with Windows line ends; blank lines
        // are left out.
        const QString name = QString::fromUtf8(line).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

bool IsFolderLayout(const QString &folder, int version)
{
    QStringList names = ReadTableList(version);
    // Without this an unreadable list would match every folder, since no file could be found
    // missing.
    if (names.isEmpty())
        return false;
    const QDir dir(folder);
    for (const QString &n : names)
        if (!QFileInfo::exists(dir.filePath(n)))
            return false;
    // Added after the existence test on purpose: a missing lock file does not spoil the layout,
    // stat just fails for it below.
    names << QLatin1String(zv::db::kLockFileName);
    for (const QString &n : names) {
        const QByteArray path = QFile::encodeName(dir.filePath(n));
        struct stat st;
        // Only the owner's write bit is added, and only to regular files lacking it; the other
        // permission bits stay as they are.
        if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
            ::chmod(path.constData(), st.st_mode | S_IWUSR);
    }
    return true;
}

bool CheckDatabaseIndexes(TZvTable &table, bool repair)
{
    // One table object walks through all the names, so on return it carries the name of the last
    // table visited and not the caller's.
    for (const QString &name : IndexCheckOrder()) {
        table.Close();
        table.TableName = name;
        table.Open();
        TZvTableDef def = table.ReadTableDef();
        table.Close();
        bool changed = false;

        const TRequiredIndexes *required = RequiredIndexesOf(name);
        if (required) {
            // The first index is taken for the primary one. When it is on another field the whole
            // list is dropped, and the loop below then adds every required secondary index again;
            // indexes outside the required list are not kept.
            if (!required->PrimaryField.isEmpty() && !def.Indexes.isEmpty() &&
                def.Indexes.first().FieldNames() != QStringList{required->PrimaryField}) {
                def.Indexes.clear();
                def.Indexes << TZvIndexDef(required->PrimaryName, required->PrimaryField, ixPrimary, 0);
                changed = true;
            }
            for (const TZvIndexDef &ix : required->Indexes)
                if (!def.FindIndex(ix.Name)) {
                    def.Indexes << ix;
                    changed = true;
                }
        }
        if (!changed)
            continue;
        if (!repair)
            return false;
        // These settings are stamped only on a table that is being restructured; one whose indexes
        // are in order is left untouched.
        def.LocaleId = 1045;
        def.UserMajorVersion = 3;
        def.UserMinorVersion = 0;
        table.RestructureTable(def); // keeps the table's own password
    }
    return true;
}

namespace {

// Null pointers, parent 0 and picture -1 mark columns that are stored as null.
struct StandardFolder
{
    int id;
    const char *type;
    const char16_t *name;
    int parent;
    int picture;
};

// Parents come before their children, so each inserted row finds its parent present: 1 is the
// root, 2 hangs under 1, and 3 to 7 hang under 2.
const StandardFolder kStandardFolders[] = {
    {1, nullptr, nullptr, 0, -1},
    {2, nullptr, u"Foldery lokalne", 1, 0},
    {3, "L", u"Skrzynka odbiorcza", 2, 1},
    {4, "L", u"Wersje robocze", 2, 2},
    {5, "L", u"Skrzynka nadawcza", 2, 3},
    {6, "L", u"Wysłane wiadomości", 2, 4},
    {7, "L", u"Kosz", 2, 5},
};

} // namespace

void CreateStandardMailFolders(TZvTable &folders)
{
    TZvDatabase &db = *folders.Database();
    // Taken once, so all folders created in this run carry the same time in both date columns.
    const QString now = zv::db::storageValueOf(TZvFieldKind::DateTime, zv::now()).toString();
    bool wrote = false;
    for (const StandardFolder &f : kStandardFolders) {
        auto q = OpenQuery(
            QStringLiteral("SELECT folder_id, parent_folder FROM mail_folders WHERE folder_id=%1").arg(f.id),
            db.DatabaseName(), db.SessionName());
        if (!q->IsEmpty()) {
            // An existing folder keeps its name, type and picture; only the parent of folder 2 is
            // put right.
            if (f.id == 2 && q->FieldByName(QStringLiteral("parent_folder")).AsInteger() != 1) {
                // The query is closed before the table it reads is changed.
                q->Close();
                db.Execute(QStringLiteral("UPDATE mail_folders SET parent_folder=1 WHERE folder_id=2"));
                wrote = true;
            }
            continue;
        }
        q->Close();
        db.Execute(
            QStringLiteral("INSERT INTO mail_folders (folder_id, created_on, last_modify, folder_type, "
                           "folder_name, parent_folder, picture_id) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {f.id, now, now, f.type ? QVariant(QString::fromLatin1(f.type)) : QVariant(),
             f.name ? QVariant(QString::fromUtf16(f.name)) : QVariant(),
             f.parent ? QVariant(f.parent) : QVariant(), f.picture >= 0 ? QVariant(f.picture) : QVariant()});
        wrote = true;
    }
    // An open table is refreshed to show the new rows; a closed one stays closed.
    if (wrote && folders.Active())
        folders.Refresh();
}
