/*
 * Checks how rows held in memory are applied to a database table by a key field: target rows whose
 * key is not in memory are deleted, matching ones are updated and new ones are inserted. The
 * fixture creates the table in a temporary database and prepares a memory table with the same
 * fields. A test fills both, calls ApplyToDataSet and then posts the target itself, because the
 * last row is left unposted. The outcome is read back from the table and compared.
 */
#include "foundation/memory_data.h"

#include "platform/db/session.h"
#include "platform/db/table.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Detail rows of an entry: an id of their own, a key the editor keeps, a value.
TZvTableDef alarmsDef(const QString &name)
{
    TZvTableDef d;
    d.Name = name;
    d.Fields = {TZvFieldDef::AutoInc("alarm_id"), TZvFieldDef::String("code", 10),
                TZvFieldDef::Integer("minutes")};
    // The tables select CodeIndex by name, which is why rows come back in code order whatever the
    // order of insertion.
    d.Indexes = {TZvIndexDef("Alarm_id", "alarm_id", ixPrimary), TZvIndexDef("CodeIndex", "code")};
    return d;
}

using Rows = QList<std::pair<QString, int>>;

struct ApplyCase
{
    const char *name;
    Rows target;
    Rows memory;
    Rows expected; // in code order
};

class MemoryData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db.SetDirectory(dir.path());
        db.CreateTable(alarmsDef(QStringLiteral("alarms")));
        target = std::make_unique<TZvTable>(&db, QStringLiteral("alarms"));
        target->SetIndexName(QStringLiteral("CodeIndex"));
        // The memory table finds its session by name, and its name and definition are set here
        // before a test opens it. TableName comes first because the next line passes it to
        // alarmsDef.
        memory.SessionName = session.SessionName();
        memory.TableName = QStringLiteral("alarms_copy");
        memory.TableDef = alarmsDef(memory.TableName);
    }

    // Leaves out alarm_id, which numbers itself. The two tables may thus give the same code
    // different ids, so rows are matched by code.
    static void fill(TZvDataSet &ds, const Rows &rows)
    {
        for (const auto &[code, minutes] : rows) {
            ds.Append();
            ds.FieldByName(QStringLiteral("code")).SetAsString(code);
            ds.FieldByName(QStringLiteral("minutes")).SetAsInteger(minutes);
            ds.Post();
        }
    }

    // Moves the cursor of the data set it is given and leaves it at the end.
    static Rows rowsOf(TZvDataSet &ds)
    {
        Rows out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << std::pair(ds.FieldByName(QStringLiteral("code")).AsString(),
                             ds.FieldByName(QStringLiteral("minutes")).AsInteger());
        return out;
    }

    // The order of these members matters. They are destroyed from the bottom up, so the tables go
    // before the database, the database before its session, and the folder with the files last.
    QTemporaryDir dir;
    TZvSession session;
    TZvDatabase db{&session, QStringLiteral("MemoryDataDB")};
    std::unique_ptr<TZvTable> target;
    TZvMemoryData memory;
};

// Adds the parameter to the shared fixture instead of building it into MemoryData, which the plain
// TEST_F below also uses.
class MemoryDataApply : public MemoryData, public ::testing::WithParamInterface<ApplyCase>
{
};

} // namespace

TEST_P(MemoryDataApply, TargetEndsWithTheMemoryRowsByKey)
{
    const ApplyCase &c = GetParam();
    target->Open();
    fill(*target, c.target);
    memory.Open();
    fill(memory, c.memory);

    memory.ApplyToDataSet(*target, QStringLiteral("code"));
    // With no memory rows there are only deletions and no row is left open, so there is nothing to
    // post.
    if (!c.memory.isEmpty()) {
        EXPECT_NE(target->State(), dsBrowse) << "the last row waits for the caller's post";
        target->Post();
    }

    // A second table object reads the stored rows, independent of the cursor and edit state of
    // target.
    TZvTable check(&db, QStringLiteral("alarms"));
    check.SetIndexName(QStringLiteral("CodeIndex"));
    check.Open();
    EXPECT_EQ(rowsOf(check), c.expected);
}

// In the mixed case a and c are deleted, b changes from 2 to 20, d stays at 4 and e is added. The
// last case deletes z, the final row in index order, while a changes from 1 to 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryDataApply,
    ::testing::Values(ApplyCase{"EmptyMemoryDeletesEveryTargetRow", {{"a", 1}, {"b", 2}, {"c", 3}}, {}, {}},
                      ApplyCase{
                          "EmptyTargetGetsEveryMemoryRow", {}, {{"b", 2}, {"a", 1}}, {{"a", 1}, {"b", 2}}},
                      ApplyCase{"MixedDeletesEditsAndInserts",
                                {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}},
                                {{"b", 20}, {"e", 5}, {"d", 4}},
                                {{"b", 20}, {"d", 4}, {"e", 5}}},
                      ApplyCase{"LastTargetRowDeleted", {{"a", 1}, {"z", 9}}, {{"a", 7}}, {{"a", 7}}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(MemoryData, CalculatedFieldsOfTheTargetAreNotWritten)
{
    // The memory copy carries a stored column where the target computes one.
    memory.TableDef.Fields << TZvFieldDef::String("label", 20);
    // The calculated field and its handler are set up before Open. The handler derives label from
    // code, so "x" must read as "X".
    target->AddCalculatedField(QStringLiteral("label"), TZvFieldKind::String, 20);
    target->OnCalcFields = [](TZvDataSet &ds) {
        ds.FieldByName(QStringLiteral("label"))
            .SetAsString(ds.FieldByName(QStringLiteral("code")).AsString().toUpper());
    };
    target->Open();
    memory.Open();
    memory.Append();
    memory.FieldByName(QStringLiteral("code")).SetAsString(QStringLiteral("x"));
    memory.FieldByName(QStringLiteral("minutes")).SetAsInteger(15);
    memory.FieldByName(QStringLiteral("label")).SetAsString(QStringLiteral("from memory"));
    memory.Post();

    memory.ApplyToDataSet(*target, QStringLiteral("code"));
    target->Post();

    target->First();
    EXPECT_EQ(target->FieldByName(QStringLiteral("minutes")).AsInteger(), 15);
    // Gives "X" and not "from memory": the stored label was passed over, while minutes, an
    // ordinary field of the same row, arrived as 15.
    EXPECT_EQ(target->FieldByName(QStringLiteral("label")).AsString(), QStringLiteral("X"));
}
