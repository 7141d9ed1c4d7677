#pragma once

#include "datastore/doc_upgrade_services.h"

#include <QString>
#include <QStringList>

#include <optional>

class TZvDatabase;
class TZvTable;

// Conversion of a version-2 identity folder ("zarvo_db", the tables at user
// version 2) to version 3 in place, the first time it is opened. What it asks of
// the windows and the mail library: doc_upgrade_services.h.

// The texts of the upgrade dialog.
QString UpgradeDialogText();
QString UpgradeBackupCaption();

// Converts the version-2 folder (path with or without a trailing '/'). True
// when it is now a version-3 identity; false when it is not at version
// "2.0", the user declined or cancelled a question, or a table conversion
// failed (the folder then stays version 2, converted tables are skipped by
// the next attempt). EZarvoError when the old descriptor cannot be read.
[[nodiscard]] bool UpgradeFromVersion2(TZvDatabase &docDB, const QString &folder,
                                       const QString &identityName);

// One table of the folder brought to version 3 (fields, indexes, data);
// `password` (empty = none) encrypts it. Tables already at version 3 are left
// alone; `safe_categories` and `signatures` are made anew.
void ConvertTableToVersion3(TZvTable &table, const QString &password);

// "uid" of a version-2 message without the ",S=" size suffix.
QString StripUidSizeSuffix(const QString &uid);

// An old plain description split for the new layout: the subject taken from
// the first line (when there is one) and the remaining lines for the body
// (all of them unless a single line of at most `subjectLimit` characters
// became the subject).
struct TSubjectSplit
{
    std::optional<QString> Subject;
    QStringList BodyLines;
};
TSubjectSplit SplitOldDescription(const QString &text, int subjectLimit);
