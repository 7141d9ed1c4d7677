/*
 * Drives the data grid with clicks, keys and wheel events and checks what becomes of the current
 * record, the selected keys, the stored column layout, the clipboard and the painted pixels. The
 * fixture supplies the grid, its table, the data source between them and the key list. Moves go
 * both ways: a click moves the table's record, and a move of the table brings the grid's current
 * cell along. Grid rows count from 0 and RecNo from 1, so row 2 is record 3. Painting is checked
 * by grabbing a widget into an image and reading single pixels.
 */
#include "grid_fixture.h"
#include "platform/ui/widgets/zv_db_grid.h"
#include "testsupport/qt_wait.h"

#include <QBuffer>
#include <QClipboard>
#include <QHeaderView>
#include <QMap>
#include <QSignalSpy>
#include <QTest>

#include <set>

using namespace zv::test;

namespace {

using GridTest = GridFixture<TZarvoDBGrid>;

// Both grids select by the same Shift and Ctrl rules: the data grid by its
// own, the settings-list grid by the view's row selection mirrored into the
// key list.
template <typename G> using SelectionTest = GridFixture<G>;
using GridKinds = ::testing::Types<TZarvoDBGrid, TZvDBGrid>;
TYPED_TEST_SUITE(SelectionTest, GridKinds);

// The fixture's base depends on the type parameter, so its members are found only through this->.
TYPED_TEST(SelectionTest, ShiftAndCtrlSelectionRules)
{
    this->click(2);
    EXPECT_EQ(this->keys.keys, this->rows({2}));
    EXPECT_EQ(this->table->RecNo(), 3);
    // The click on row 2 set the anchor; three steps down stretch the range to rows 2 to 5 and
    // leave the table on record 6.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&this->grid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(this->keys.keys, this->rows({2, 3, 4, 5}));
    EXPECT_EQ(this->table->RecNo(), 6);
    // The moving end goes back from row 5 to row 4 while the anchor stays at 2, so row 5 drops out
    // of the selection.
    QTest::keyClick(&this->grid, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(this->keys.keys, this->rows({2, 3, 4}));
    EXPECT_TRUE(this->grid.RowSelected(4));
    EXPECT_FALSE(this->grid.RowSelected(5));

    this->click(8, 0, Qt::ControlModifier);
    EXPECT_EQ(this->keys.keys, this->rows({2, 3, 4, 8}));
    // Ctrl+click on a selected row takes it out but still makes it current: the table is now on
    // record 4, which is why the next Ctrl+Down reaches record 5.
    this->click(3, 1, Qt::ControlModifier);
    EXPECT_EQ(this->keys.keys, this->rows({2, 4, 8}));

    // Ctrl+arrows move the record and keep the selection.
    QTest::keyClick(&this->grid, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(this->table->RecNo(), 5);
    EXPECT_EQ(this->keys.keys, this->rows({2, 4, 8}));
    // A plain move selects the new record alone.
    QTest::keyClick(&this->grid, Qt::Key_Down);
    EXPECT_EQ(this->keys.keys, this->rows({5}));
    // From row 5 to the last row, 11, makes 7 keys, and row 11 is record 12.
    QTest::keyClick(&this->grid, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(this->keys.Count(), 7);
    EXPECT_EQ(this->table->RecNo(), 12);
}

TEST_F(GridTest, TheGridFollowsItsSourceToAnotherDataSet)
{
    // A second table of its own, with its own position. The filter leaves the two people aged over
    // 29, the first being "osoba 10".
    auto older = openTable(QStringLiteral("people"), QStringLiteral("NameIndex"));
    older->SetFilter(QStringLiteral("age > 29"));
    older->SetFiltered(true);
    source->SetDataSet(older.get());
    EXPECT_EQ(grid.Model().rowCount(), 2);
    EXPECT_EQ(grid.Model().index(0, 0).data().toString(), QStringLiteral("osoba 10"));
    EXPECT_EQ(grid.ColumnFields(), (QStringList{"name", "age", "active"}));
    click(1);
    // The click moves only the dataset now attached; the first table stays on its record.
    EXPECT_EQ(older->RecNo(), 2);
    EXPECT_EQ(table->RecNo(), 1);
    // Destroying the source must detach the grid, leaving no rows and no dangling pointer.
    source.reset();
    EXPECT_EQ(grid.Model().rowCount(), 0);
    EXPECT_EQ(grid.DataSource(), nullptr);
}

TEST_F(GridTest, EmptyDataSetClearsTheSelectionAndIgnoresTheWheel)
{
    // A key that belongs to no shown row, planted to see that it does not outlive the rows.
    keys.AddKey(99);
    table->SetFilter(QStringLiteral("age > 100"));
    table->SetFiltered(true);
    EXPECT_EQ(grid.Model().rowCount(), 0);
    // With no current record there is nothing to toggle, and the list ends up empty.
    grid.ToggleCurrentKey();
    EXPECT_EQ(keys.Count(), 0);
    // One wheel notch is 120 units. Over an empty grid the event stays unaccepted.
    QWheelEvent wheel(QPointF(20, 20), grid.viewport()->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, -120),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &wheel);
    EXPECT_FALSE(wheel.isAccepted());

    // With the rows back, -240 units are two notches and move two records, from 1 to 3.
    table->SetFiltered(false);
    QWheelEvent down(QPointF(20, 20), grid.viewport()->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, -240),
                     Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &down);
    EXPECT_TRUE(down.isAccepted());
    EXPECT_EQ(table->RecNo(), 3);
}

TEST_F(GridTest, BooleanCellsToggleAndTheCursorFollows)
{
    // Counts how often the form is told of a newly selected record.
    int selected = 0;
    grid.OnSelectRecord = [&](TZarvoDBGrid &) { ++selected; };
    click(4, 2); // moves there and toggles: null becomes true
    EXPECT_EQ(table->RecNo(), 5);
    EXPECT_TRUE(table->FieldByName("active").AsBoolean());
    // Space toggles the current cell back to false. The dataset is in the browse state afterwards,
    // so the change has been posted and no edit is left open.
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_FALSE(table->FieldByName("active").AsBoolean());
    EXPECT_EQ(table->State(), dsBrowse);
    // The notice may come later than the click, so it is waited for. The move counts once and the
    // two toggles add nothing.
    ZV_TRY_COMPARE(selected, 1);

    table->SetRecNo(10); // the dataset moves: the grid follows
    EXPECT_EQ(grid.currentIndex().row(), 9);
    EXPECT_EQ(grid.currentIndex().column(), 2);
    EXPECT_EQ(grid.GetCurrentKey(), qint32(grid.Model().RowId(9)));
}

TEST_F(GridTest, HintsOnlyForTextsThatDoNotFit)
{
    // At 40 pixels the name is cut off and the hint gives it whole; at 300 it fits and the hint is
    // empty.
    grid.setColumnWidth(0, 40);
    EXPECT_EQ(grid.CellHint(grid.Model().index(0, 0)), QStringLiteral("osoba 00"));
    grid.setColumnWidth(0, 300);
    EXPECT_EQ(grid.CellHint(grid.Model().index(0, 0)), QString());
    EXPECT_EQ(grid.CellHint(grid.Model().index(0, 2)), QString()); // check box
    // A form's handler can put in its own hint. It reads the text by row number, so asking about
    // row 1 leaves the table on record 1.
    grid.OnHint = [](TZarvoDBGrid &g, TZvField &f, int row, QString &hint) {
        hint = f.FieldName() + QLatin1Char(':') + g.Model().DataSet()->DisplayTextAt(row, f.Index());
    };
    EXPECT_EQ(grid.CellHint(grid.Model().index(1, 1)), QStringLiteral("age:21"));
    EXPECT_EQ(table->RecNo(), 1);
}

TEST_F(GridTest, LayoutRoundTrip)
{
    Storage storage;
    grid.AppStorage = &storage;
    grid.AppStoragePath = QStringLiteral("AddressForm\\PrivContacts\\");
    // Moves the third column to the front on screen only. The column numbers stay, so column 0
    // below is still name and column 1 is still age.
    grid.horizontalHeader()->moveSection(2, 0);
    grid.setColumnWidth(0, 240);
    grid.setColumnHidden(1, true);
    grid.SaveLayout();
    // Entries are numbered by the order on screen, and each holds the field, its visibility (-1
    // shown, 0 hidden) and its width.
    EXPECT_EQ(storage.values.value(QStringLiteral("AddressForm\\PrivContacts\\Column0")),
              QStringLiteral("active,-1,100"));
    EXPECT_EQ(storage.values.value(QStringLiteral("AddressForm\\PrivContacts\\Column1")),
              QStringLiteral("name,-1,240"));
    // Only the field and the visibility of the hidden column are compared here; its width is
    // covered by the second save below.
    EXPECT_EQ(storage.values.value(QStringLiteral("AddressForm\\PrivContacts\\Column2")).section(',', 0, 1),
              QStringLiteral("age,0"));

    TZarvoDBGrid other;
    other.SetDataSource(source.get());
    other.SetColumns({QStringLiteral("name"), QStringLiteral("age"), QStringLiteral("active")});
    other.AppStorage = &storage;
    other.AppStoragePath = grid.AppStoragePath;
    other.LoadLayout();
    EXPECT_EQ(other.ColumnFields(), (QStringList{"active", "name", "age"}));
    // Loading reorders the columns themselves, so name is now column 1 and age column 2.
    EXPECT_EQ(other.columnWidth(1), 240);
    EXPECT_TRUE(other.isColumnHidden(2));
    Storage again;
    other.AppStorage = &again;
    other.SaveLayout();
    // Saving what was loaded gives the same values, so the hidden column's width survives the
    // round trip too.
    EXPECT_EQ(again.values, storage.values);
}

// Stored entries that are missing or do not read: the rest still loads and
// the unreadable parts keep the column's defaults.
TEST_F(GridTest, DamagedLayoutsLoadWhatReads)
{
    struct Case
    {
        const char *what;
        QStringList entries; // Column0, Column1, ... (empty: missing)
        QStringList order;
        QList<int> widths; // -1: hidden
    };
    // Columns without a usable entry follow the stored ones in their own order. In "bad width"
    // name keeps its place but gets the default 100, age is hidden by its 0, and active comes
    // last. In "twice" the first entry wins, giving 60 and not 70. A gap at Column0 does not stop
    // the reading, and entries for fields the grid has no column for are skipped.
    const QList<Case> cases = {
        {"no comma", {"age", "name,-1,150"}, {"age", "name", "active"}, {100, 150, 100}},
        {"bad width", {"name,-1,szeroka", "age,0,50"}, {"name", "age", "active"}, {100, -1, 100}},
        {"bad visibility", {"age,tak,70"}, {"age", "name", "active"}, {70, 100, 100}},
        {"missing entry", {"", "age,-1,80", "name,-1,90"}, {"age", "name", "active"}, {80, 90, 100}},
        {"gone field", {"phone,-1,80", "active,-1,30"}, {"active", "name", "age"}, {30, 100, 100}},
        {"twice", {"age,-1,60", "age,-1,70"}, {"age", "name", "active"}, {60, 100, 100}},
        {"more entries than columns",
         {"active,-1,40", "age,-1,41", "name,-1,42", "notes,-1,43"},
         {"active", "age", "name"},
         {40, 41, 42}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Storage storage;
        for (int i = 0; i < c.entries.size(); ++i)
            if (!c.entries.at(i).isEmpty())
                storage.values[QStringLiteral("G\\Column%1").arg(i)] = c.entries.at(i);
        TZarvoDBGrid g;
        // Fixes the default width at 100, the value the cases expect wherever no width could be
        // read. It is set before the columns are made.
        g.horizontalHeader()->setDefaultSectionSize(100);
        g.SetDataSource(source.get());
        g.SetColumns({QStringLiteral("name"), QStringLiteral("age"), QStringLiteral("active")});
        g.AppStorage = &storage;
        g.AppStoragePath = QStringLiteral("G\\");
        g.LoadLayout();
        EXPECT_EQ(g.ColumnFields(), c.order);
        for (int i = 0; i < c.widths.size(); ++i) {
            // A hidden column reports a width of 0, so it is checked by its hidden state.
            if (c.widths.at(i) < 0)
                EXPECT_TRUE(g.isColumnHidden(i)) << i;
            else
                EXPECT_EQ(g.columnWidth(i), c.widths.at(i)) << i;
        }
    }
}

TEST_F(GridTest, ClipboardCommandsOnTheCurrentCell)
{
    QClipboard *clipboard = QApplication::clipboard();
    click(3, 0);
    ASSERT_TRUE(grid.CopyToClipboard());
    EXPECT_EQ(clipboard->text(), QStringLiteral("osoba 03"));
    click(3, 1);
    // Cutting copies the text and sets the field to null, not to an empty text or zero.
    ASSERT_TRUE(grid.CutToClipboard());
    EXPECT_EQ(clipboard->text(), QStringLiteral("23"));
    EXPECT_TRUE(table->FieldByName("age").IsNull());
    EXPECT_FALSE(grid.CopyToClipboard()); // nothing to copy now
    // The failed copy above left the clipboard alone, so 23 is still there to be pasted.
    ASSERT_TRUE(grid.PasteFromClipboard());
    EXPECT_EQ(table->FieldByName("age").AsInteger(), 23);

    click(0, 0);
    clipboard->setText(QStringLiteral("mailto:jan@ex.pl"));
    ASSERT_TRUE(grid.PasteFromClipboard());
    EXPECT_EQ(table->FieldByName("name").AsString(), QStringLiteral("mailto:jan@ex.pl"));
    // The object name switches the behaviour: the same paste keeps "mailto:" in other grids and
    // drops it in this one. The clipboard itself is not changed.
    grid.setObjectName(QStringLiteral("RecipientsGrid"));
    click(1, 0);
    ASSERT_TRUE(grid.PasteFromClipboard());
    EXPECT_EQ(table->FieldByName("name").AsString(), QStringLiteral("jan@ex.pl"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("mailto:jan@ex.pl"));

    // Read-only refuses the commands that would change the field, while copying still works.
    grid.SetReadOnly(true);
    EXPECT_FALSE(grid.PasteFromClipboard());
    EXPECT_FALSE(grid.CutToClipboard());
    EXPECT_TRUE(grid.CopyToClipboard());
}

TEST_F(GridTest, FormsDrawTitlesAndCellsOfTheirOwn)
{
    QStringList titles;
    QSet<int> rowsDrawn;
    // The handler gets the title by reference and can replace it before it is drawn.
    grid.OnDrawTitle = [&](TZarvoDBGrid &, TZvField &f, QString &title, int &) {
        titles << f.FieldName();
        title = f.FieldName().toUpper();
    };
    grid.OnDrawColumnCell = [&](TZarvoDBGrid &, QPainter &, const QRect &, TZvField &f, int row, bool) {
        if (f.FieldName() == QLatin1String("active"))
            rowsDrawn << row;
    };
    // Grabbing paints the grid at once, so both handlers have run when it returns. Rows 0 and 11
    // are the first and the last.
    grid.grab();
    EXPECT_TRUE(titles.contains(QStringLiteral("age")));
    EXPECT_TRUE(rowsDrawn.contains(0));
    EXPECT_TRUE(rowsDrawn.contains(11));
    EXPECT_GT(grid.GetScrollBarWidth(), 0);
    EXPECT_TRUE(grid.IsFocused());
}

TEST_F(GridTest, PictureCellsShowTheStoredPicture)
{
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // The record has to be in the edit state before the bytes are set, and Post stores them. Only
    // the first record gets a picture.
    table->First();
    table->Edit();
    table->FieldByName("picture").SetAsBytes(png);
    table->Post();
    grid.SetColumns({QStringLiteral("name"), QStringLiteral("picture")});
    grid.setRowHeight(0, 30);
    const QImage shot = grid.viewport()->grab().toImage();
    const QPoint middle = grid.visualRect(grid.Model().index(0, 1)).center();
    EXPECT_EQ(QColor(shot.pixel(middle)), QColor(Qt::red));
    // The second record has no picture, so the same spot one row down must not be red.
    const QPoint empty = grid.visualRect(grid.Model().index(1, 1)).center();
    EXPECT_NE(QColor(shot.pixel(empty)), QColor(Qt::red));
}

} // namespace

namespace {

// Fixed cells are flat (window-coloured) unless Cells3D; Boolean boxes get a
// thin grey frame with cboFlat and a dark two-pixel one with cboBold too.
TEST_F(GridTest, FlatFixedCellsAndCheckBoxOptions)
{
    const QColor window = grid.palette().color(QPalette::Base);
    // Samples column 1 of the header 8 pixels in from its right edge and 3 pixels down.
    const auto titlePixel = [&] {
        const QImage shot = grid.horizontalHeader()->grab().toImage();
        return QColor(shot.pixel(grid.columnViewportPosition(1) + grid.columnWidth(1) - 8, 3));
    };
    EXPECT_EQ(titlePixel(), window);
    grid.SetCells3D(true);
    EXPECT_NE(titlePixel(), window);

    // Works out where the check box is drawn: the style's indicator size, centred in the cell. The
    // pixel halfway down its left edge belongs to the frame.
    const QRect cell = grid.visualRect(grid.Model().index(0, 2));
    QRect box(QPoint(0, 0), QSize(grid.style()->pixelMetric(QStyle::PM_IndicatorWidth),
                                  grid.style()->pixelMetric(QStyle::PM_IndicatorHeight)));
    box.moveCenter(cell.center());
    const auto framePixel = [&] {
        return QColor(grid.viewport()->grab().toImage().pixel(box.left(), box.center().y()));
    };
    // The frame as the style draws it, taken before any option is set, as the measure for the last
    // two cases.
    const QColor styled = framePixel();
    struct Case
    {
        zv::ui::TCheckBoxOptions options;
        QColor frame;
    };
    // cboBold changes the frame only together with cboFlat; alone it looks the same as no option.
    const Case cases[] = {{zv::ui::cboFlat, QColor(128, 128, 128)},
                          {zv::ui::cboFlat | zv::ui::cboBold, grid.palette().color(QPalette::Text)},
                          {zv::ui::cboBold, styled},
                          {{}, styled}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.options));
        grid.SetCheckBoxOptions(c.options);
        EXPECT_EQ(framePixel(), c.frame);
    }
}

// The indicator column marks the current row only, raised or flat.
TEST_F(GridTest, TheIndicatorMarksTheCurrentRow)
{
    click(3);
    // A row counts as marked when the pixel in the middle of its indicator cell is dark, with a
    // grey value below 64.
    const auto marked = [&](int row) {
        const QImage shot = grid.verticalHeader()->grab().toImage();
        const int y = grid.rowViewportPosition(row) + grid.rowHeight(row) / 2;
        const QPoint middle(TZarvoDBGrid::IndicatorWidth / 2, y);
        return qGray(shot.pixel(middle)) < 64;
    };
    for (const bool raised : {false, true}) {
        SCOPED_TRACE(raised);
        grid.SetCells3D(raised);
        EXPECT_TRUE(marked(3));
        EXPECT_FALSE(marked(2));
    }
}

} // namespace
