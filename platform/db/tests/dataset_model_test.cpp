/*
 * Checks the Qt item model that shows a dataset in a view: row counts, cell reads, edits and the
 * signals sent when rows change. The tests act on the dataset and then look at the model, or write
 * through the model and then look at the dataset, since both share one cursor and one set of
 * fields. Model rows count from 0 and dataset record numbers from 1, so row 4 is record 5. In
 * several tests a QAbstractItemModelTester stays attached and aborts the run as soon as the model
 * breaks Qt's rules for item models.
 */
#include "db_fixture.h"

#include "platform/db/dataset_model.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>

using namespace zv::test;

namespace {

// Fills the table with 1000 people, n0000 to n0999, with ages running from 0 to 89 over and over.
// As 1000 is 11 times 90 plus 10, ages 0 to 9 occur 12 times and the others 11 times; the counts
// in the tests follow from this.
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
            // Padding to four digits makes text order equal number order, so row i by NameIndex is
            // the person numbered i.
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
    // Jumping to the last of 1000 rows may read one page at most, not all the rows before it.
    EXPECT_LE(t->RowsFetched() - before, TZvDataSet::PageSize);
    EXPECT_EQ(model.data(model.index(5, 1), Qt::EditRole).toInt(), 5);

    t->SetIndexName(QStringLiteral("AgeIndex"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("0"));
    t->SetFilter(QStringLiteral("age = 3"));
    t->SetFiltered(true);
    // Age 3 belongs to persons 3, 93 and so on up to 993, which makes 12.
    EXPECT_EQ(model.rowCount(), 12);
    t->First();
    t->Edit();
    // The filter tests age alone, so the renamed row stays in the view and is the one deleted
    // next.
    t->FieldByName("name").SetAsString(QStringLiteral("zmieniony"));
    t->Post();
    t->Delete();
    EXPECT_EQ(model.rowCount(), 11);
    t->Close();
    EXPECT_EQ(model.rowCount(), 0);
    t->Open();
    // The filter outlasts Close and Open, and the deleted row stays gone: 11 again.
    EXPECT_EQ(model.rowCount(), 11);
}

// A grid learns its row count from the engine; the rows themselves are read
// only as far as it shows them. A record filter can only be counted by reading.
TEST_F(ModelTest, CountsALargeViewWithoutReadingIt)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    t->SetFilter(QStringLiteral("age < 45"));
    t->SetFiltered(true);
    TZvDataSetModel model(t.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetColumns({QStringLiteral("name")});
    // Eleven full rounds of ages give 45 matches each, 495 together, and the last ten persons,
    // aged 0 to 9, add 10.
    EXPECT_EQ(model.rowCount(), 505);
    EXPECT_FALSE(t->ViewComplete());
    EXPECT_EQ(model.data(model.index(504, 0)).toString(), QStringLiteral("n0999"));

    t->SetFiltered(false);
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_FALSE(t->ViewComplete());
    t->Last();
    // Removes n0999, the last by name. Its age is 9, so the count for age 7 below is not affected.
    t->Delete();
    EXPECT_EQ(model.rowCount(), 999);

    t->OnFilterRecord = [](TZvDataSet &d, bool &accept) { accept = d.FieldByName("age").AsInteger() == 7; };
    t->SetFiltered(true);
    // The text filter "age < 45" is still set, but age 7 passes it too, so the 12 rows are the
    // callback's choice. The callback needs each row loaded, hence the complete view.
    EXPECT_EQ(model.rowCount(), 12);
    EXPECT_TRUE(t->ViewComplete());
}

// One post or delete reaches the view as one row, so the view's selection
// and current row survive it.
TEST_F(ModelTest, OneRowChangesKeepTheSelection)
{
    auto t = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    TZvDataSetModel model(t.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetColumns({QStringLiteral("name"), QStringLiteral("age")});
    QItemSelectionModel selection(&model);
    selection.setCurrentIndex(model.index(10, 0),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The spies start after the setup, so they count the signals of the changes below and nothing
    // earlier.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A new row sorting first shifts the selected one down.
    t->Append();
    t->FieldByName("name").SetAsString(QStringLiteral("a"));
    t->Post();
    ASSERT_EQ(inserted.count(), 1);
    // The signal carries the parent, the first row and the last row; argument 1 is the first row.
    // "a" sorts before "n0000", so it goes in at 0 and the selected row moves from 10 to 11.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(model.rowCount(), 1001);
    EXPECT_EQ(selection.currentIndex().row(), 11);
    EXPECT_EQ(model.data(selection.currentIndex()).toString(), QStringLiteral("n0010"));

    // An edit that keeps the order repaints that row only.
    t->SetRecNo(3);
    t->Edit();
    // Age is not part of NameIndex, so the row keeps its place. Record 3 is model row 2, expected
    // as both corners of the changed area.
    t->FieldByName("age").SetAsInteger(77);
    t->Post();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 2);

    // A deleted row goes away alone.
    t->First();
    // Removes the "a" row added above, which puts n0010 back at row 10.
    t->Delete();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(model.data(selection.currentIndex()).toString(), QStringLiteral("n0010"));
    // A model reset would drop the selection and the current row, so none may occur.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model.rowCount(), t->RecordCount());
}

TEST_F(ModelTest, UnreadableCellsShowAsSuchAndErrorsNeverReachTheView)
{
    // These three bytes are not valid UTF-8, yet the cast stores them as text. The 12 rows of age
    // 1 get them, among them the second row.
    db->Execute(QStringLiteral("UPDATE people SET name = CAST(x'ff41fe' AS TEXT) WHERE age = 1"));
    auto t = openTable(QStringLiteral("people"));
    TZvDataSetModel model(t.get());
    model.SetColumns({QStringLiteral("name"), QStringLiteral("age")});
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), TZvDataSetModel::UnreadableText());
    EXPECT_TRUE(model.data(model.index(1, 0), TZvDataSetModel::UnreadableRole).toBool());
    // One bad cell does not spoil its row: the age beside it still reads.
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("1"));
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), QStringLiteral("n0002"));

    t->FieldByName("age").OnGetText = [](TZvField &f, QString &, bool) {
        throw EZvEngineError(ZV_ERR_UNREADABLEVALUE, QStringLiteral("broken ") + f.FieldName());
    };
    QVariant shown;
    // Qt views call data() while painting and do not handle exceptions, so the model has to catch
    // a throwing handler and show the placeholder instead.
    EXPECT_NO_THROW(shown = model.data(model.index(3, 1)));
    EXPECT_EQ(shown.toString(), TZvDataSetModel::UnreadableText());
}

TEST_F(ModelTest, EditsThroughTheModelPostAndTheCursorFollowsTheView)
{
    auto t = openTable(QStringLiteral("people"));
    TZvDataSource source(t.get());
    int followed = 0;
    source.OnDataChange = [&](TZvDataSource &, TZvField *) { ++followed; };
    TZvDataSetModel model(t.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetColumns({QStringLiteral("name"), QStringLiteral("active"), QStringLiteral("picture")});

    const QModelIndex active = model.index(4, 1);
    // A boolean cell is switched by its check box and opens no text editor. Null shows as
    // unchecked with no text beside it.
    EXPECT_TRUE(model.flags(active) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(active) & Qt::ItemIsEditable);
    EXPECT_EQ(model.data(active, Qt::CheckStateRole).toInt(), Qt::Unchecked); // null
    EXPECT_FALSE(model.data(active).isValid());
    // One setData call moves the cursor to the row, edits, writes and posts, so the dataset is
    // back in browse state on record 5.
    ASSERT_TRUE(model.setData(active, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(t->RecNo(), 5);
    EXPECT_TRUE(t->FieldByName("active").AsBoolean());
    EXPECT_EQ(model.data(active, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_GT(followed, 0);

    ASSERT_TRUE(model.setData(model.index(6, 0), QStringLiteral("Żaneta")));
    // The table is open without an index, so the new name does not move the row.
    EXPECT_EQ(t->RecNo(), 7);
    EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("Żaneta"));

    // Edits record 7, where the setData call above left the cursor.
    t->Edit();
    t->FieldByName("picture").SetAsBytes(QByteArray("\x89PNG-bytes"));
    t->Post();
    EXPECT_EQ(model.data(model.index(6, 2), TZvDataSetModel::BlobRole).toByteArray(),
              QByteArray("\x89PNG-bytes"));
    EXPECT_FALSE(model.flags(model.index(6, 2)) & Qt::ItemIsEditable);

    followed = 0;
    EXPECT_TRUE(model.SetCurrentRow(100));
    EXPECT_EQ(t->RecNo(), 101);
    EXPECT_EQ(t->FieldByName("name").AsString(), QStringLiteral("n0100"));
    // A move made from the view must reach listeners once, not once per step taken.
    EXPECT_EQ(followed, 1);

    // A refused post leaves the row unchanged and says why.
    t->BeforePost = [](TZvDataSet &) { throw EZvEngineError(ZV_ERR_READONLY, QStringLiteral("nie wolno")); };
    QSignalSpy failed(&model, &TZvDataSetModel::editFailed);
    // The refusal comes out as a false result and one editFailed signal, and the model cancels the
    // edit; otherwise the dataset would stay stuck in edit state.
    EXPECT_FALSE(model.setData(model.index(8, 0), QStringLiteral("x")));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(model.data(model.index(8, 0)).toString(), QStringLiteral("n0008"));

    model.ReadOnly = true;
    EXPECT_FALSE(model.flags(model.index(8, 0)) & Qt::ItemIsEditable);
}

// The data module and a form both listen to one dataset event.
TEST_F(ModelTest, DataSetEventsHoldSeveralHandlers)
{
    auto t = openTable(QStringLiteral("people"));
    QStringList log;
    // Assignment fills one slot of its own, while Add appends further handlers and returns the
    // number that Remove takes. Handlers run with the assigned one first, then the added ones in
    // order.
    t->AfterScroll = [&](TZvDataSet &) { log << "module"; };
    const int form = t->AfterScroll.Add([&](TZvDataSet &) { log << "form"; });
    t->AfterScroll.Add([&](TZvDataSet &) { log << "form2"; });
    t->Next();
    EXPECT_EQ(log, (QStringList{"module", "form", "form2"}));
    log.clear();
    t->AfterScroll.Remove(form);
    t->AfterScroll = [&](TZvDataSet &) { log << "module again"; }; // replaces only its own
    t->Next();
    EXPECT_EQ(log, (QStringList{"module again", "form2"}));
    log.clear();
    // Assigning null empties the assigned slot and leaves added handlers in place.
    t->AfterScroll = nullptr;
    t->Next();
    EXPECT_EQ(log, QStringList{"form2"});
}

} // namespace

// A view may outlive its dataset (a form closing in any order): the model
// forgets the dataset instead of calling it after it is gone.
TEST_F(ModelTest, ADataSetGoneBeforeItsModelLeavesAnEmptyModel)
{
    auto t = openTable(QStringLiteral("people"));
    auto model = std::make_unique<TZvDataSetModel>();
    model->SetDataSet(t.get());
    ASSERT_EQ(model->rowCount(), 1000);
    // The dataset is destroyed first on purpose. Its model must drop the pointer then, because the
    // model's own destructor runs below with no dataset left to call.
    t.reset();
    EXPECT_EQ(model->DataSet(), nullptr);
    EXPECT_EQ(model->rowCount(), 0);
    model.reset();
}
