/*
 * Ties a session, a database and the tables opened on it to one temporary folder, so a test works
 * on real storage that goes away with the fixture.
 */
#pragma once

#include "datastore/database_classes.h"
#include "datastore/identity_tables.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <vector>

namespace zv::test {

// An identity's tables, made from their definitions in a temporary folder,
// with an "Attachments" folder for part files.
class IdentityDb
{
public:
    explicit IdentityDb(const QStringList &tables, const QString &sessionName = QString())
        : session(std::make_unique<TZvSession>(sessionName))
    {
        ApplySessionSettings(*session, false, false);
        db = std::make_unique<TZvDatabase>(session.get(), QStringLiteral("DocDB"));
        db->SetDirectory(dir.path());
        for (const QString &name : tables)
            db->CreateTable(IdentityTableDef(name));
        QDir(dir.path()).mkdir(QStringLiteral("Attachments"));
    }

    // Each call adds a new table object. The reference stays valid through later calls, because a
    // growing vector moves only the pointers.
    TZvTable &Open(const QString &name)
    {
        owned.push_back(std::make_unique<TZvTable>(db.get(), name));
        owned.back()->Open();
        return *owned.back();
    }

    QString Folder() const { return dir.path() + u'/'; }
    QString AttachmentFolder() const { return Folder() + QStringLiteral("Attachments/"); }

    // The order of these members matters: they are destroyed from the last one up, so tables go
    // before the database, then the session, and the folder last.
    QTemporaryDir dir;
    std::unique_ptr<TZvSession> session;
    std::unique_ptr<TZvDatabase> db;
    std::vector<std::unique_ptr<TZvTable>> owned;
};

} // namespace zv::test

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
