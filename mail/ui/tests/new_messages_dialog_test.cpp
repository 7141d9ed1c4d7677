/*
 * Runs the new-messages dialog against an in-memory table of four messages and checks that grid,
 * totals and table agree. The fixture fills the table, then hands it to the dialog, which works on
 * that same table: clicks and menu actions change its flag fields, and the tests read them back
 * through the table as well as through the total labels. Expected totals follow from the sizes and
 * flags set in SetUp, so those numbers must change together. Tests that click or paint first wait
 * until the window is exposed.
 */
#include "mail/ui/new_messages_dialog.h"

#include "foundation/text_utils.h"
#include "mail/core/new_messages_table.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/skin_images.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMenu>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

using zv::test::whenModal;

namespace {

// The receive worker's new-messages table, as the header preview fills it.
class NewMessagesDialog : public ::testing::Test
{
protected:
    // The field definitions must be in place before the table opens, and the rows before the
    // dialog receives it.
    void SetUp() override
    {
        table.SessionName = session.SessionName();
        table.TableName = QStringLiteral("NewMessages");
        table.TableDef.Fields = NewMessagesFieldDefs();
        table.Open();
        PrepareNewMessagesFields(table);
        const char *priorities[] = {"H", "N", "L", ""};
        for (int i = 0; i < 4; ++i) {
            table.Append();
            table.FieldByName("Msg_number").SetAsInteger(i + 1);
            table.FieldByName("UID").SetAsString(QStringLiteral("uid-%1").arg(i + 1));
            table.FieldByName("Read").SetAsBoolean(false);
            // Rows 0 and 1 start marked for receiving, 1000 + 2000 bytes, which is the total(2,
            // 3000) that the tests expect at the start.
            table.FieldByName("Receive").SetAsBoolean(i < 2);
            table.FieldByName("Delete").SetAsBoolean(false);
            table.FieldByName("Priority").SetAsString(QString::fromLatin1(priorities[i]));
            table.FieldByName("From").SetAsString(QStringLiteral("Łukasz <lukasz%1@example.pl>").arg(i));
            table.FieldByName("Subject").SetAsString(QStringLiteral("Zażółć gęślą jaźń %1").arg(i));
            table.FieldByName("Size").SetAsInteger((i + 1) * 1000);
            table.Post();
        }
        table.First();
        dlg = std::make_unique<TNewMessagesDlg>();
        dlg->SetNewMessages(&table, nullptr);
    }
    void TearDown() override
    {
        // The dialog goes first, because it was given a pointer to the table that is closed next.
        dlg.reset();
        table.Close();
    }

    // Builds the expected label, for example "2/4 (" followed by the formatted 3000, a slash and
    // the formatted 10000. The 4 and the 10000 (1000 + 2000 + 3000 + 4000) are fixed to the rows
    // of SetUp.
    QString total(int marked, qint64 size) const
    {
        return QStringLiteral("%1/4 (%2/%3)")
            .arg(marked)
            .arg(FormatByteSize(size).trimmed(), FormatByteSize(10000).trimmed());
    }

    // Row and column count from zero. The cell's rectangle is in viewport coordinates, so the
    // click goes to the viewport and not to the grid. A failed assertion leaves only this helper;
    // the calling test carries on.
    void clickCell(int row, int column)
    {
        QTableView *grid = dlg->NewMessagesGrid;
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Record numbers start at one, so row 2 is record 3. The call moves the current record of the
    // table that the dialog is showing.
    bool flag(int row, const char *field)
    {
        table.SetRecNo(row + 1);
        return table.FieldByName(field).AsBoolean();
    }

    // Declared before the table, which uses its name, and therefore destroyed after it.
    TZvSession session;
    TZvMemTable table;
    std::unique_ptr<TNewMessagesDlg> dlg;
};

TEST_F(NewMessagesDialog, ShowsTheMessagesWithTheTotalsOfTheChoice)
{
    // In this mode a broken model rule is logged as a warning and does not fail the test by
    // itself.
    QAbstractItemModelTester tester(dlg->NewMessagesGrid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(NewMessagesDlg, dlg.get());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Konto"));
    QAbstractItemModel *model = dlg->NewMessagesGrid->model();
    ASSERT_EQ(model->columnCount(), 10);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Przeczytana"));
    EXPECT_EQ(model->headerData(7, Qt::Horizontal).toString(), QStringLiteral("Temat"));
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(dlg->NewMessagesGrid->columnWidth(1), 40);
    EXPECT_EQ(dlg->NewMessagesGrid->columnWidth(7), 152);
    // The program's data grid: read-only, with hints for texts that do not fit.
    TZarvoDBGrid *grid = dlg->NewMessagesGrid;
    EXPECT_TRUE(grid->ReadOnly());
    EXPECT_FALSE(grid->AutoLayout);
    // Narrowed until the subject no longer fits, since the hint is meant for cut-off texts; the
    // width is put back afterwards.
    grid->setColumnWidth(7, 30);
    EXPECT_EQ(grid->CellHint(grid->Model().index(0, 7)), QStringLiteral("Zażółć gęślą jaźń 0"));
    grid->setColumnWidth(7, 152);

    dlg->show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(dlg.get()));
    EXPECT_EQ(dlg->TotalReceiveLabel->text(), total(2, 3000));
    EXPECT_EQ(dlg->TotalDeleteLabel->text(), total(0, 0));
    // High and low priorities draw pictures 88 and 87 of the menu images.
    QList<std::pair<QString, int>> asked;
    zv::ui::setSkinImageSource([&asked](const QString &list, int index) {
        asked.append({list, index});
        QPixmap p(16, 16);
        p.fill(Qt::red);
        return p;
    });
    // Grabbing paints the widget, which is what makes the grid ask for its priority pictures.
    const QPixmap shot = dlg->grab();
    EXPECT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("ZV_SHOTS"))
        shot.save(QStringLiteral("/tmp/new_messages.png"));
    // The source holds a reference to the local list, so it is removed before the test ends.
    zv::ui::setSkinImageSource({});
    EXPECT_TRUE(asked.contains(std::pair{QStringLiteral("Menu"), 88}));
    EXPECT_TRUE(asked.contains(std::pair{QStringLiteral("Menu"), 87}));
    // The rows with priority "N" and with none must ask for no picture, so no other index may
    // appear.
    for (const auto &[list, index] : asked)
        EXPECT_TRUE(index == 87 || index == 88) << list.toStdString() << index;
}

TEST_F(NewMessagesDialog, ClickingAFlagTogglesItAndOtherCellsChangeNothing)
{
    dlg->show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(dlg.get()));

    clickCell(2, 7); // Subject
    EXPECT_EQ(dlg->TotalReceiveLabel->text(), total(2, 3000));
    EXPECT_FALSE(flag(2, "Receive"));

    // Row 2 holds 3000 bytes, so the total goes from 2 messages and 3000 to 3 and 6000, and the
    // second click takes it back.
    clickCell(2, 2); // Receive
    EXPECT_TRUE(flag(2, "Receive"));
    EXPECT_EQ(dlg->TotalReceiveLabel->text(), total(3, 6000));
    clickCell(2, 2);
    EXPECT_FALSE(flag(2, "Receive"));
    EXPECT_EQ(dlg->TotalReceiveLabel->text(), total(2, 3000));

    // Row 3 alone is marked for deletion, hence one message of 4000 bytes; this total is kept
    // apart from the one for receiving.
    clickCell(3, 3); // Delete
    EXPECT_TRUE(flag(3, "Delete"));
    EXPECT_EQ(dlg->TotalDeleteLabel->text(), total(1, 4000));
    clickCell(0, 1); // Read
    EXPECT_TRUE(flag(0, "Read"));
}

TEST_F(NewMessagesDialog, TheMenuSetsAndClearsAFlagOnEveryRow)
{
    dlg->show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(dlg.get()));
    const QList<QAction *> menus = dlg->PopupMenu->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Ustaw flagi"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Wyczyść flagi"));
    EXPECT_EQ(menus[0]->menu()->actions(),
              (QList<QAction *>{dlg->SetAllRead, dlg->SetAllReceive, dlg->SetAllDelete}));

    // The actions are triggered directly, without opening the popup menu. All four rows become
    // marked, giving the full 10000 bytes.
    dlg->SetAllDelete->trigger();
    EXPECT_EQ(dlg->TotalDeleteLabel->text(), total(4, 10000));
    dlg->ClearAllReceive->trigger();
    EXPECT_EQ(dlg->TotalReceiveLabel->text(), total(0, 0));
    // Reads every record as well, since correct labels alone would not prove that the flags
    // reached the table.
    for (int row = 0; row < 4; ++row) {
        EXPECT_TRUE(flag(row, "Delete"));
        EXPECT_FALSE(flag(row, "Receive"));
    }
}

TEST_F(NewMessagesDialog, WykonajAcceptsAndTheStopCancels)
{
    // Must be arranged before exec, which blocks until the dialog is closed.
    whenModal<TNewMessagesDlg>(
        [](TNewMessagesDlg &shown) { QTest::mouseClick(shown.GoBtn, Qt::LeftButton); });
    EXPECT_EQ(dlg->exec(), QDialog::Accepted);
    // The dialog is not touched here: CancelMailPrompts has to end it with a rejection on its own.
    whenModal<TNewMessagesDlg>([](TNewMessagesDlg &) { CancelMailPrompts(); });
    EXPECT_EQ(dlg->exec(), QDialog::Rejected);
    // Destroying the dialog must also clear the global pointer. The later reset in TearDown then
    // finds nothing to delete.
    dlg.reset();
    EXPECT_EQ(NewMessagesDlg, nullptr);
}

TEST_F(NewMessagesDialog, AnEmptyTableShowsZeroTotalsAndIgnoresClicks)
{
    table.EmptyTable();
    table.Refresh();
    // Hands the emptied table over again so that the dialog starts from zero rows.
    dlg->SetNewMessages(&table, nullptr);
    dlg->show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(dlg.get()));
    // The total helper cannot serve here, as it assumes four messages.
    EXPECT_EQ(dlg->TotalReceiveLabel->text(), QStringLiteral("0/0 (%1/%1)").arg(FormatByteSize(0).trimmed()));
    // With no rows there is no cell for clickCell to find, so a bare point in the viewport is
    // used; the click must not add a record.
    QTest::mouseClick(dlg->NewMessagesGrid->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(table.RecordCount(), 0);
}

} // namespace
