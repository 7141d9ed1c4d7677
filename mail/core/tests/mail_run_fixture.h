/*
 * Creates an encrypted identity on disk and gives tests direct SQL access to it. MakeMailIdentity
 * has to run first; MailIdentitySql then opens the same folder with the same password, and
 * accounts are added through it. Each of the two uses its own session, so the password is handed
 * over again.
 */
#pragma once

// A real identity for send/receive runs: descriptor, every table encrypted
// with the identity's password, the standard mail folders, and accounts
// added as rows. Used by the transfer tests and the receive benchmark.

#include "datastore/database_classes.h"
#include "datastore/identity_database.h"
#include "datastore/identity_descriptor.h"
#include "datastore/identity_tables.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace zv::test {

inline void MakeMailIdentity(const QString &folder, const QString &password)
{
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("Attachments")));
    {
        // The block closes the exclusively opened descriptor and ends its life before a database
        // is opened on the same folder. WriteHeader follows the owner and password so that both
        // are in what it writes.
        TZvDBDescr3 d;
        d.FileName = QDir(folder).filePath(QStringLiteral("zarvo_db.dat"));
        d.OpenMode = omExclusive;
        d.CreateFile();
        d.Open();
        d.DBOwner = QStringLiteral("Jan");
        d.SetDBPassword(password);
        d.WriteHeader();
        d.Close();
    }
    TZvSession session;
    // The session needs the password before the encrypted tables are created and opened.
    session.AddPassword(password);
    TZvDatabase db(&session, QStringLiteral("MakeMail"));
    db.SetDirectory(folder);
    for (const TZvTableDef &def : IdentityTableDefs())
        db.CreateTable(def, password);
    TZvTable folders(&db, QStringLiteral("mail_folders"));
    folders.Open();
    CreateStandardMailFolders(folders);
}

// Runs SQL on the identity through a session of its own.
class MailIdentitySql
{
public:
    MailIdentitySql(const QString &folder, const QString &password)
    {
        session.AddPassword(password);
        db.SetDirectory(folder);
    }
    void Exec(const QString &sql, const QVariantList &values = {}) { db.Execute(sql, values); }
    // First column of the first row, or an invalid QVariant when the query finds nothing.
    QVariant Value(const QString &sql)
    {
        TZvQuery q(&db, sql);
        q.Open();
        return q.IsEmpty() ? QVariant() : q.Fields(0).Value();
    }
    QList<QVariantList> Rows(const QString &sql)
    {
        TZvQuery q(&db, sql);
        q.Open();
        QList<QVariantList> out;
        for (q.First(); !q.Eof(); q.Next()) {
            QVariantList row;
            for (int i = 0; i < q.FieldCount(); ++i)
                row << q.Fields(i).Value();
            out << row;
        }
        return out;
    }
    // An account row; `values` overrides the defaults (column name -> value).
    int AddAccount(const QVariantMap &values)
    {
        // Columns named neither here nor in `values` are left out of the INSERT. No port is among
        // the defaults, so a test that connects to a server of its own passes one.
        QVariantMap v{{QStringLiteral("account_name"), QStringLiteral("Konto")},
                      {QStringLiteral("from_address"), QStringLiteral("tester@example.org")},
                      {QStringLiteral("host_in"), QStringLiteral("127.0.0.1")},
                      {QStringLiteral("timeout_in"), 10},
                      {QStringLiteral("authentication_in"), 1},
                      {QStringLiteral("prompt_in"), false},
                      {QStringLiteral("host_out"), QStringLiteral("127.0.0.1")},
                      {QStringLiteral("timeout_out"), 10},
                      {QStringLiteral("authentication_out"), 0},
                      {QStringLiteral("leave_on_server"), true},
                      {QStringLiteral("skip"), false}};
        // insert replaces an existing key, so an overridden column still appears once: passing
        // timeout_in = 2 leaves a single timeout_in with 2.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            v.insert(it.key(), it.value());
        QStringList names;
        QStringList marks;
        QVariantList binds;
        // Names, marks and values grow in the same pass, which keeps the n-th mark matched to the
        // n-th column. Two entries a and b give ("a","b") VALUES (?,?). Column names go into the
        // SQL text, values are bound.
        for (auto it = v.cbegin(); it != v.cend(); ++it) {
            names << QLatin1Char('"') + it.key() + QLatin1Char('"');
            marks << QStringLiteral("?");
            binds << it.value();
        }
        db.Execute(
            QStringLiteral("INSERT INTO accounts (%1) VALUES (%2)").arg(names.join(u','), marks.join(u',')),
            binds);
        // Read straight after the INSERT, before another statement on this database can change it.
        return int(db.LastIdentity());
    }

    // Must stay above db: members are built in this order and destroyed in reverse, and db keeps
    // to this session's address.
    TZvSession session;
    TZvDatabase db{&session, QStringLiteral("MailSql")};
};

} // namespace zv::test
