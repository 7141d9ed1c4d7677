/*
 * Shared base for the engine's tests. Each test gets a new temporary folder with a session and a
 * database set on it, and creates the tables it needs from the definitions here. Helpers then open
 * a table, fill rows through the data set calls, or read one column back in cursor order.
 * Everything hangs on raw pointers to the session and the database, so these are built in that
 * order and released in reverse.
 */
#pragma once

#include "platform/db/engine_error.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/table.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zv::test {

// A definition shaped like a small address table: every field kind and the
// index options.
inline TZvTableDef peopleDef()
{
    TZvTableDef d;
    d.Name = QStringLiteral("people");
    d.Fields = {TZvFieldDef::AutoInc("person_id"), TZvFieldDef::DateTime("created_on"),
                TZvFieldDef::String("name", 20),   TZvFieldDef::SmallInt("age"),
                TZvFieldDef::Boolean("active"),    TZvFieldDef::Date("birthday"),
                TZvFieldDef::Time("alarm"),        TZvFieldDef::Currency("balance"),
                TZvFieldDef::Memo("notes"),        TZvFieldDef::Blob("picture"),
                TZvFieldDef::Integer("group_id")};
    d.Indexes = {TZvIndexDef("Person_id", "person_id", ixPrimary),
                 TZvIndexDef("NameIndex", "name", ixCaseInsensitive),
                 TZvIndexDef("NameDescIndex", "name", ixCaseInsensitive | ixDescending),
                 TZvIndexDef("AgeIndex", "age"), TZvIndexDef("Group_id", "group_id")};
    return d;
}

// The tests add people with group 1 while no groups table exists: people.group_id is a plain
// integer, not tied to this table.
inline TZvTableDef groupsDef()
{
    TZvTableDef d;
    d.Name = QStringLiteral("groups");
    d.Fields = {TZvFieldDef::AutoInc("group_id"), TZvFieldDef::String("group_name", 25)};
    d.Indexes = {TZvIndexDef("Group_id", "group_id", ixPrimary),
                 TZvIndexDef("GroupNameIndex", "group_name", ixUnique | ixCaseInsensitive)};
    return d;
}

// A session and a database on a fresh folder.
class DbFixture : public ::testing::Test
{
protected:
    // A derived fixture that overrides this must call it first, since db is null until then.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        session = std::make_unique<TZvSession>();
        db = std::make_unique<TZvDatabase>(session.get(), QStringLiteral("TestDB"));
        db->SetDirectory(dir.path());
    }
    void TearDown() override
    {
        // The database holds a pointer to the session, so it goes first.
        db.reset();
        session.reset();
    }

    // The index is chosen before Open; an empty name leaves the default order. The table points to
    // db, so it must be gone before TearDown, as a local of the test body is.
    std::unique_ptr<TZvTable> openTable(const QString &name, const QString &index = QString())
    {
        auto t = std::make_unique<TZvTable>(db.get(), name);
        if (!index.isEmpty())
            t->SetIndexName(index);
        t->Open();
        return t;
    }

    // Adds people (name, age, group) in one transaction.
    void addPeople(const QList<std::tuple<QString, int, int>> &rows)
    {
        TZvTable t(db.get(), QStringLiteral("people"));
        t.Open();
        for (const auto &[name, age, group] : rows) {
            // Fields not set here, such as notes or balance, are left as Append gives them. The
            // table people must already exist.
            t.Append();
            t.FieldByName(QStringLiteral("name")).SetAsString(name);
            t.FieldByName(QStringLiteral("age")).SetAsInteger(age);
            t.FieldByName(QStringLiteral("group_id")).SetAsInteger(group);
            t.Post();
        }
    }

    // Moves the cursor of ds and leaves it at the end. An empty set gives an empty list, as Eof is
    // checked before the first read.
    QStringList names(TZvDataSet &ds, const QString &field = QStringLiteral("name"))
    {
        QStringList out;
        ds.First();
        while (!ds.Eof()) {
            out << ds.FieldByName(field).AsString();
            ds.Next();
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<TZvSession> session;
    std::unique_ptr<TZvDatabase> db;
};

} // namespace zv::test
