#pragma once

// An identity's notes filled with long texts, and where their pages lie in
// the tables file, for tests that damage those pages the way a disk does.

#include "platform/db/database.h"
#include "platform/db/session.h"
#include "platform/db/sql_statement.h"

#include <QString>

namespace zv::test {

inline QString LongNoteText(qint64 id)
{
    return QStringLiteral("Notatka numer %1, pisana długo. ").arg(id).repeated(25);
}

struct TNotesPages
{
    qint64 firstPage = 0, lastPage = 0, pageSize = 0;
};

// Appends `count` notes ("notatka <n>", LongNoteText, colour n % 5) in one
// transaction; the first page they may use, the last, and the page size.
inline TNotesPages FillNotes(TZvSession &session, const QString &folder, int count)
{
    TZvDatabase d(&session, QStringLiteral("Fill"));
    d.SetDirectory(folder);
    const QString schema = d.SchemaOf(QStringLiteral("notes"));
    const QString pageCount = QStringLiteral("PRAGMA %1.page_count").arg(schema);
    TNotesPages pages;
    pages.firstPage = zv::db::queryValue(d.Handle(), pageCount).toLongLong();
    pages.pageSize =
        zv::db::queryValue(d.Handle(), QStringLiteral("PRAGMA %1.page_size").arg(schema)).toLongLong();
    d.StartTransaction();
    for (int i = 1; i <= count; ++i)
        d.Execute(QStringLiteral("INSERT INTO notes (subject, note, color) VALUES (?, ?, ?)"),
                  {QStringLiteral("notatka %1").arg(i), LongNoteText(i), i % 5});
    d.Commit();
    pages.lastPage = zv::db::queryValue(d.Handle(), pageCount).toLongLong();
    return pages;
}

} // namespace zv::test
