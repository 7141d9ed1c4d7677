#include "db_fixture.h"

#include "platform/db/dataset_model.h"

#include <QAbstractItemModelTester>

using namespace zv::test;

namespace {

class ModelTest : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->CreateTable(peopleDef());
        auto t = openTable(QStringLiteral("people"));
        db->StartTransaction();
        for (int i = 0; i < 1000; ++i) {
            t->Append();
            t->FieldByName("name").SetAsString(QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0')));
            t->FieldByName("age").SetAsInteger(i % 90);
            t->Post();
        }
        db->Commit();
    }
};

TEST_F(ModelTest, ShowsTheViewAndReadsOnlyVisibleRows)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    t->AddLink(nullptr); // ignored entries must not crash notifications
    t->RemoveLink(nullptr);
    TZvDataSetModel model(t.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetColumns({QStringLiteral("name"), QStringLiteral("age")});
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("name"));
    const qint64 before = t->RowsFetched();
    EXPECT_EQ(model.data(model.index(999, 0)).toString(), QStringLiteral("n0999"));
    EXPECT_LE(t->RowsFetched() - before, TZvDataSet::PageSize);
    EXPECT_EQ(model.data(model.index(5, 1), Qt::EditRole).toInt(), 5);

    t->SetIndexName(QStringLiteral("AgeIndex"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("0"));
    t->SetFilter(QStringLiteral("age = 3"));
    t->SetFiltered(true);
    EXPECT_EQ(model.rowCount(), 12);
    t->First();
    t->Edit();
    t->FieldByName("name").SetAsString(QStringLiteral("zmieniony"));
    t->Post();
    t->Delete();
    EXPECT_EQ(model.rowCount(), 11);
    t->Close();
    EXPECT_EQ(model.rowCount(), 0);
    t->Open();
    EXPECT_EQ(model.rowCount(), 11);
}

} // namespace
