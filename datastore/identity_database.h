#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TZvDatabase;
class TZvTable;

// The identity folder: the table files, the descriptor "zarvo_db.dat", the
// settings file and "Attachments/". The template "Zarvo.new" of the program
// folder is a zip of the empty table files made by the build from the table
// definitions; "Zarvo2.lst" and "Zarvo3.lst" name the files of a version-2
// and a version-3 folder.

inline constexpr const char *kTemplateFileName = "Zarvo.new";
inline constexpr const char *kAttachmentsFolderName = "Attachments";

// The table files of a current identity folder (one file for every table but
// `safe`, one for `safe`).
QStringList IdentityTableFileNames();
// The table file of one table (without folder).
QString TableFileName(const QString &table);

// "<program folder>/Zarvo.new".
QString TemplateFileName();

// Writes the template: every identity table created empty in a scratch
// folder, the table files zipped into `zipFile` (written beside it, then
// renamed into place). False with a reason in `error` on failure.
[[nodiscard]] bool WriteIdentityTemplate(const QString &zipFile, QString *error = nullptr);

// Number of entries of the template; -1 when it cannot be opened.
int TemplateEntryCount(const QString &zipFile);
// Extracts the template's entries whose names match the wildcard `mask`
// ("*.*" for all) into `folder`, replacing files; `onFile` is called after
// each file. Entry names are reduced to base names. False when the template
// cannot be opened or a file cannot be written.
[[nodiscard]] bool ExtractTemplate(const QString &zipFile, const QString &folder, const QString &mask,
                                   const std::function<void()> &onFile = {});

// Brings back a missing table: the table's file is extracted from the
// template when the folder lacks it; when the file exists but lacks the
// table, the table is created in it from its definition through `db` (set
// to the folder, its session holding the password). Failures are swallowed:
// the table then stays missing.
void RestoreTableFromTemplate(const QString &folder, const QString &table, TZvDatabase *db = nullptr);

// Whether every file of "Zarvo<version>.lst" exists in the folder; when so,
// those files (and the lock file) are made writable. False for versions
// other than 2 and 3 or without the list file.
bool IsFolderLayout(const QString &folder, int version);
// The file names of "Zarvo<version>.lst" (empty when it cannot be read).
QStringList ReadTableList(int version);

// Compares the indexes of the identity tables with the ones the program
// requires, visiting the tables in their check order through `table` (set
// to the open database). Check-only: false at the first table that lacks
// one. Repair: each such table is restructured with the missing indexes (and
// a proper primary index), keeping its fields, settings and password; true.
// Engine errors propagate.
bool CheckDatabaseIndexes(TZvTable &table, bool repair);

// Creates the standard mail folders 1 to 7 that are missing and puts folder
// 2 under the root. `folders` is `mail_folders`, open or closed (left as it
// was found).
void CreateStandardMailFolders(TZvTable &folders);
