/*
 * Checks what the settings-list grid does differently from the data grid it is built on. It keeps
 * the whole column layout in one stored value, with entries parted by semicolons, where the other
 * grid writes one value for each column. Both can load the layout when first shown and save it
 * when destroyed. The view's row selection is mirrored into the key list, unless a form sets a
 * handler of its own.
 */
#include "grid_fixture.h"
#include "platform/ui/widgets/zv_db_grid.h"

#include <QHeaderView>

using namespace zv::test;

namespace {

using ZvGridTest = GridFixture<TZvDBGrid>;

TEST_F(ZvGridTest, ColumnStatesRoundTripInOneValue)
{
    Storage storage;
    // A leftover entry in the other grid's format; saving must remove it, so that ColumnStates is
    // the only key left.
    storage.values[QStringLiteral("Accounts\\Column0")] = QStringLiteral("stale");
    grid.AppStorage = &storage;
    grid.AppStoragePath = QStringLiteral("Accounts\\");
    grid.horizontalHeader()->moveSection(2, 0);
    grid.setColumnWidth(0, 150);
    grid.setColumnHidden(1, true);
    grid.SaveColumnStates();
    ASSERT_EQ(storage.values.keys(), QStringList{QStringLiteral("Accounts\\ColumnStates")});
    const QString states = storage.values.first();
    // The order is the one on screen after the move. The hidden age ends in 0 and its width is
    // left out of the comparison.
    EXPECT_TRUE(states.startsWith(QStringLiteral("active,-1,100;name,-1,150;age,0,")))
        << states.toStdString();

    TZvDBGrid other;
    other.SetDataSource(source.get());
    other.SetColumns({QStringLiteral("name"), QStringLiteral("age"), QStringLiteral("active")});
    other.AppStorage = &storage;
    other.AppStoragePath = grid.AppStoragePath;
    other.LoadColumnStates();
    EXPECT_EQ(other.ColumnFields(), (QStringList{"active", "name", "age"}));
    EXPECT_EQ(other.columnWidth(1), 150);
    EXPECT_TRUE(other.isColumnHidden(2));

    // A damaged value loads what reads.
    storage.values[QStringLiteral("Accounts\\ColumnStates")] = QStringLiteral("phone,-1,9;;age,-1,x;name");
    // phone has no column and the empty part holds nothing, so both are skipped. age keeps its
    // place despite the bad width, name loads without further parts, and active, which is not
    // listed, goes last.
    other.LoadColumnStates();
    EXPECT_EQ(other.ColumnFields(), (QStringList{"age", "name", "active"}));
}

// The layout follows the grid's life when AutoLayout is on: loaded when it
// first shows, saved when it goes (not while its dataset is closed).
TEST_F(ZvGridTest, AutoLayoutLoadsOnShowAndSavesOnDestruction)
{
    Storage storage;
    storage.values[QStringLiteral("Rules\\ColumnStates")] = QStringLiteral("age,-1,77;name,-1,88");
    storage.values[QStringLiteral("Msgs\\Column0")] = QStringLiteral("active,-1,33");
    storage.values[QStringLiteral("Msgs\\Column1")] = QStringLiteral("age,-1,44");
    storage.values[QStringLiteral("Msgs\\Column2")] = QStringLiteral("name,-1,55");
    // Everything is set before show(), because showing the grid is what loads the layout.
    const auto make = [&](TZarvoDBGrid &g, const char *path) {
        g.SetDataSource(source.get());
        g.SetColumns({QStringLiteral("name"), QStringLiteral("age"), QStringLiteral("active")});
        g.AppStorage = &storage;
        g.AppStoragePath = QLatin1String(path);
        g.AutoLayout = true;
        g.show();
    };
    {
        // The block ends the grid's life, and its destructor saves the changed width of 70.
        TZvDBGrid rules;
        make(rules, "Rules\\");
        EXPECT_EQ(rules.ColumnFields(), (QStringList{"age", "name", "active"}));
        EXPECT_EQ(rules.columnWidth(0), 77);
        rules.setColumnWidth(0, 70);
    }
    EXPECT_TRUE(
        storage.values.value(QStringLiteral("Rules\\ColumnStates")).startsWith("age,-1,70;name,-1,88;"));
    // The save on destruction uses this grid's own format only and leaves no entry for a single
    // column.
    EXPECT_FALSE(storage.values.contains(QStringLiteral("Rules\\Column0")));
    {
        TZarvoDBGrid messages;
        make(messages, "Msgs\\");
        EXPECT_EQ(messages.ColumnFields(), (QStringList{"active", "age", "name"}));
        messages.setColumnWidth(0, 30);
    }
    EXPECT_EQ(storage.values.value(QStringLiteral("Msgs\\Column0")), QStringLiteral("active,-1,30"));
    {
        // The table closes while the grid still lives, so the width of 66 is not saved and the
        // stored 55 stays.
        TZarvoDBGrid closed;
        make(closed, "Msgs\\");
        closed.setColumnWidth(2, 66);
        table->Close();
    }
    EXPECT_EQ(storage.values.value(QStringLiteral("Msgs\\Column2")), QStringLiteral("name,-1,55"));
}

TEST_F(ZvGridTest, ARefreshKeepsTheSelectedRowsAndAPlainArrowSelectsOneRow)
{
    click(1);
    click(3, 0, Qt::ControlModifier);
    click(6, 0, Qt::ControlModifier);
    ASSERT_EQ(keys.keys, rows({1, 3, 6}));
    // A refresh rereads the data; the selection of separate rows must survive it in both the key
    // list and the view.
    table->Refresh();
    EXPECT_EQ(keys.keys, rows({1, 3, 6}));
    EXPECT_TRUE(grid.RowSelected(3));
    EXPECT_TRUE(grid.RowSelected(6));
    EXPECT_FALSE(grid.RowSelected(4));

    // The release of a plain arrow leaves the new current row alone selected.
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(keys.keys, rows({5}));
    EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);

    // A form's own handler takes the place of the mirroring.
    QList<std::pair<int, bool>> seen;
    // Only row 7 changes, so the handler is called once, and the key list stays at row 5 because
    // nothing else updates it.
    grid.OnRowSelect = [&](TZvDBGrid &, int row, bool selected) { seen.append({row, selected}); };
    click(7, 0, Qt::ControlModifier);
    EXPECT_EQ(seen, (QList<std::pair<int, bool>>{{7, true}}));
    EXPECT_EQ(keys.keys, rows({5}));
}

} // namespace
