/*
 * Builds an identity folder on disk, probes how its tables are encrypted, and gives tests a common
 * base class. makeIdentity writes the descriptor and then the tables; opensWith and keyedWith
 * later judge a table's key by trying to open it. IdentityTest points its own database at a
 * temporary folder, while exec and value go through sessions of their own, so passwords given to
 * them don't enter the fixture's session.
 */
#pragma once

// Identity folders for the maintenance tests: a descriptor and every table,
// encrypted as asked, and a user interface that records progress positions.

#include "datastore/identity_descriptor.h"
#include "datastore/identity_tables.h"
#include "datastore/tests/test_helpers.h"
#include "foundation/program_ini.h"
#include "platform/db/engine_error.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/scripted_user_interface.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zv::test {

// Records each progress window's positions besides what the scripted
// interface records.
class RecordingUserInterface : public zv::ui::ScriptedUserInterface
{
public:
    struct Window
    {
        QString text;
        QList<qint64> positions;
    };
    std::shared_ptr<QList<Window>> windows = std::make_shared<QList<Window>>();

    // The window is appended before its index is taken, so the second window gets index 1. The
    // recorder holds that index and a shared pointer to the list, not a reference to the entry,
    // because a later append may move the entries.
    std::unique_ptr<zv::ui::Progress> beginProgress(const QString &text, const QString &caption,
                                                    qint64 minimum, qint64 maximum, bool cancellable) override
    {
        windows->append({text, {}});
        return std::make_unique<Recorder>(
            ScriptedUserInterface::beginProgress(text, caption, minimum, maximum, cancellable), windows,
            windows->size() - 1);
    }

private:
    // Passes each call on to the scripted interface's progress object, so scripted cancelling
    // still works. Only positions are recorded: Window::text stays the text the window began with,
    // even after setText.
    class Recorder : public zv::ui::Progress
    {
    public:
        Recorder(std::unique_ptr<zv::ui::Progress> inner, std::shared_ptr<QList<Window>> w, qsizetype i)
            : FInner(std::move(inner)), FWindows(std::move(w)), FIndex(i)
        {}
        void setText(const QString &t) override { FInner->setText(t); }
        void setRange(qint64 a, qint64 b) override { FInner->setRange(a, b); }
        void setPosition(qint64 p) override
        {
            (*FWindows)[FIndex].positions << p;
            FInner->setPosition(p);
        }
        bool cancelled() const override { return FInner->cancelled(); }

    private:
        std::unique_ptr<zv::ui::Progress> FInner;
        std::shared_ptr<QList<Window>> FWindows;
        qsizetype FIndex;
    };
};

inline void writeDescriptor(const QString &folder, const QString &password,
                            const QString &owner = QStringLiteral("Jan"))
{
    TZvDBDescr3 d;
    d.FileName = QDir(folder).filePath(QStringLiteral("zarvo_db.dat"));
    d.OpenMode = omExclusive;
    d.CreateFile();
    d.Open();
    d.DBOwner = owner;
    d.SetDBPassword(password);
    d.WriteHeader();
    d.Close();
}

inline QString descriptorPassword(const QString &folder)
{
    TZvDBDescr3 d;
    d.FileName = QDir(folder).filePath(QStringLiteral("zarvo_db.dat"));
    d.OpenMode = omReadOnly;
    d.Open();
    return d.DBPassword();
}

// A version-3 identity; with `safeOnly` only `safe` gets the password.
inline void makeIdentity(const QString &folder, const QString &password, bool safeOnly = false)
{
    // mkpath also creates missing parents, so this call makes the identity folder itself before
    // writeDescriptor puts a file in it.
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("Attachments")));
    writeDescriptor(folder, password);
    TZvSession session;
    TZvDatabase db(&session, QStringLiteral("Make"));
    db.SetDirectory(folder);
    // With safeOnly, tables other than safe get an empty password, while the descriptor above
    // still gets the real one.
    for (const TZvTableDef &d : IdentityTableDefs())
        db.CreateTable(d, safeOnly && d.Name != QLatin1String("safe") ? QString() : password);
}

// Whether the table opens with exactly these passwords in a fresh session
// that never asks.
inline bool opensWith(const QString &folder, const QString &table, const QString &password)
{
    TZvSession session;
    if (!password.isEmpty())
        session.AddPassword(password);
    TZvDatabase db(&session, QStringLiteral("Probe"));
    db.SetDirectory(folder);
    // An EZvEngineError counts as "does not open", whatever its cause. Exceptions of other types
    // pass through to the test.
    try {
        TZvTable t(&db, table);
        t.Open();
        return true;
    } catch (const EZvEngineError &) {
        return false;
    }
}

// The table's key is `password` (empty: none).
inline ::testing::AssertionResult keyedWith(const QString &folder, const QString &table,
                                            const QString &password)
{
    // Two probes are needed: a table counts as keyed when it fails without a password and opens
    // with the given one. For an empty password the first probe alone decides.
    const bool plain = opensWith(folder, table, QString());
    if (password.isEmpty())
        return plain ? ::testing::AssertionSuccess()
                     : ::testing::AssertionFailure() << table.toStdString() << " is encrypted";
    if (plain)
        return ::testing::AssertionFailure() << table.toStdString() << " is not encrypted";
    return opensWith(folder, table, password)
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure() << table.toStdString() << " does not open with its password";
}

// The program folder of the build (template and lists) and a recording UI.
class IdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        SetProgramFolder(programDir());
        folder = tmp.filePath(QStringLiteral("Identity"));
        db.SetDirectory(folder);
    }
    // Closes the database while its folder still exists; the temporary directory is removed when
    // tmp is destroyed.
    void TearDown() override { db.Close(); }

    // Runs SQL on the folder through its own session.
    void exec(const QString &sql, const QString &password = QString())
    {
        TZvSession s;
        if (!password.isEmpty())
            s.AddPassword(password);
        TZvDatabase d(&s, QStringLiteral("Exec"));
        d.SetDirectory(folder);
        d.Execute(sql);
    }
    QVariant value(const QString &sql, const QString &password = QString())
    {
        TZvSession s;
        if (!password.isEmpty())
            s.AddPassword(password);
        TZvDatabase d(&s, QStringLiteral("Value"));
        d.SetDirectory(folder);
        TZvQuery q(&d, sql);
        q.Open();
        // Gives the first column of the first row. Without rows the result is an invalid QVariant,
        // which toString() turns into an empty string and toInt() into 0.
        return q.IsEmpty() ? QVariant() : q.Fields(0).Value();
    }

    // Members are destroyed in reverse order, so the order here matters: db goes before the
    // session it points to, and tmp goes after both.
    QTemporaryDir tmp;
    QString folder;
    ScopedUserInterface<RecordingUserInterface> ui;
    TZvSession session{QStringLiteral("MaintenanceSession")};
    TZvDatabase db{&session, QStringLiteral("MaintenanceDB")};
};

} // namespace zv::test
