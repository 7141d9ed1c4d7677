/*
 * Drives the anniversary list through its actions, keys and mouse, and compares the list query,
 * the status panels, the selected keys and the stored rows with expected values. The list tests
 * write rows with addAnniversary and then call show(), which builds the view on the fixture's data
 * module and stub host; form() may be used only after that. The list query and the key set belong
 * to the data module, so tests read and change them beside the form. A modal dialog blocks the
 * call that opens it, so its handler or scripted answer is set up before the action is triggered.
 */
#include "calendar/tests/calendar_identity.h"
#include "calendar/ui/annivers_entry_dlg.h"
#include "calendar/ui/annivers_form.h"
#include "calendar/ui/calendar_section.h"
#include "foundation/dataset_helpers.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qstring_printer.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>
#include <QToolBar>
#include <QtTest/QTest>

namespace {

using zv::test::whenModal;
using zv::ui::Button;

// Holds one view at a time over the data module of the base fixture. Today is 10 February 2024
// unless a test moves the clock.
class AnniversFormTest : public zv::test::CalendarIdentityTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the clock and the data module used below come from
        // it.
        CalendarIdentityTest::SetUp();
        // The view opens on the month of this day, so tests that don't switch the month work with
        // February rows.
        clock.set(QDateTime(QDate(2024, 2, 10), QTime(9, 0)));
        // Appending needs an open table, and one that the base setup has already opened is left
        // alone.
        for (TZvDataSet *ds :
             {static_cast<TZvDataSet *>(&dm->Annivers), static_cast<TZvDataSet *>(&dm->AddressList),
              static_cast<TZvDataSet *>(&dm->AnniversTypes)})
            if (!ds->Active())
                ds->Open();
    }
    void TearDown() override
    {
        // The view was built on *dm and host, so it goes before the base teardown gets to run.
        view.reset();
        CalendarIdentityTest::TearDown();
    }

    // Writes a row straight through the table, past the form, and returns its key. An addressId of
    // 0 means no person and is stored as null, not as 0.
    int addAnniversary(const QDate &date, bool counted = false, int addressId = 0)
    {
        TZvTable &a = dm->Annivers;
        a.Append();
        a.FieldByName("annivers_date").SetAsDate(date);
        a.FieldByName("count_annivers").SetAsBoolean(counted);
        if (addressId)
            a.FieldByName("address_id").SetAsInteger(addressId);
        else
            a.FieldByName("address_id").Clear();
        a.Post();
        // After Post the table still stands on the new row, so this reads the key that row was
        // given.
        return a.FieldByName("annivers_id").AsInteger();
    }
    // The view as the main window makes it, shown.
    TAnniversForm &show()
    {
        // A test that shows a second view resets the first one itself, because make_unique would
        // build the new view before the assignment destroys the old one.
        view = std::make_unique<TAnniversSectionView>(*dm, host, nullptr);
        view->resize(700, 400);
        view->show();
        return *view->Form();
    }
    // Dereferences the current view, so it must not be called before show() or after view.reset().
    TAnniversForm &form() { return *view->Form(); }
    // Walks the whole list query in its own order. The default field gives stored dates as
    // yyyy-MM-dd, whatever the grid displays; another field gives its display text, so an
    // uncounted anniversary comes out as an empty string.
    QStringList listed(const char *field = "ANNIVERS_DATE")
    {
        QStringList out;
        TZvQuery &q = dm->SelAnnivers;
        // The walk ends behind the last row, so the current row is remembered first; 0 stands for
        // an empty list, where there is nothing to return to.
        const int id = q.IsEmpty() ? 0 : q.FieldByName("annivers_id").AsInteger();
        for (q.First(); !q.Eof(); q.Next())
            out << (QLatin1String(field) == QLatin1String("ANNIVERS_DATE")
                        ? q.FieldByName(field).AsDate().toString("yyyy-MM-dd")
                        : q.FieldByName(field).DisplayText());
        // Puts the query back on its row, so a test can check the current row after listing, as
        // the editor test does.
        if (id)
            q.Locate("annivers_id", id);
        return out;
    }
    // Returns a list, not one text, so that two buttons checked at once would fail the comparison.
    QStringList checkedMonths()
    {
        QStringList out;
        for (QAction *a : form().MonthActions)
            if (a->isChecked())
                out << a->text();
        return out;
    }
    QList<qint32> keys()
    {
        QList<qint32> out;
        for (int i = 0; i < dm->SelAnniversKeys().Count(); ++i)
            out << dm->SelAnniversKeys().GetKey(i);
        // Sorted, so the comparisons don't depend on the order in which the key set holds its
        // keys.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared before the view, which uses it, so that it is also destroyed after the view.
    zv::test::SectionHostStub host;
    std::unique_ptr<TAnniversSectionView> view;
};

// 31 January and 1 March lie just outside the month and must stay out. The other three come by
// day, 3, 10 and 20; by full date the row of 1990 would lead.
TEST_F(AnniversFormTest, OpensOnTodaysMonthWithEveryYearsAnniversariesByDay)
{
    addAnniversary(QDate(1990, 2, 20));
    addAnniversary(QDate(2001, 2, 3));
    addAnniversary(QDate(1985, 1, 31));
    addAnniversary(QDate(1975, 3, 1));
    addAnniversary(QDate(2024, 2, 10));
    show();
    EXPECT_EQ(form().windowTitle(), QStringLiteral("Rocznice"));
    EXPECT_EQ(checkedMonths(), QStringList{"II"});
    EXPECT_EQ(form().ShownMonth(), 2);
    EXPECT_EQ(listed(), QStringList({"2001-02-03", "2024-02-10", "1990-02-20"}));
    // Panel 2 holds the number of listed rows and panel 3 the number of selected ones.
    EXPECT_EQ(host.panels.value(2), "3");
    EXPECT_EQ(host.panels.value(3), "Zaznaczonych: 0");
    // The tool bar: twelve months and the year, one group.
    QStringList buttons;
    for (QAction *a : form().MonthBar->actions())
        buttons << a->text();
    EXPECT_EQ(buttons,
              QStringList({"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "Rok"}));
    QStringList titles;
    // Column 0 holds the picture and is skipped; the four titled columns follow it.
    for (int c = 1; c < 5; ++c)
        titles << form().AnniversGrid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"Data", "Rocznica", QString::fromUtf8("Która"), "Osoba"}));
}

TEST_F(AnniversFormTest, ColumnWidthsSurviveMonthSwitchesAndAreStoredOnLeaving)
{
    addAnniversary(QDate(1990, 2, 20));
    show();
    TZarvoDBGrid *grid = form().AnniversGrid;
    // Stops here if the columns change, since the widths below are addressed by column number.
    ASSERT_EQ(grid->model()->columnCount(), 5);
    EXPECT_LT(grid->columnWidth(0), 40); // the picture column stays narrow
    grid->setColumnWidth(2, 201);
    // May has no rows and the year has one, so the width must survive both an empty list and a
    // filled one.
    form().MonthActions[4]->trigger();
    form().DisplayYear->trigger();
    EXPECT_LT(grid->columnWidth(0), 40); // the picture column stays narrow
    EXPECT_EQ(grid->columnWidth(2), 201);
    // Leaving the section keeps the layout for the next view.
    EXPECT_TRUE(view->CommitPendingEdits());
    view.reset();
    // The query belongs to the data module and outlives the view; closing it makes the second view
    // open it afresh.
    dm->SelAnnivers.Close();
    show();
    EXPECT_EQ(form().AnniversGrid->columnWidth(2), 201);
}

// The month to switch to and the dates expected there, in list order.
struct MonthCase
{
    const char *name;
    int month; // 0: "Rok"
    QStringList dates;
};

// Adds only the parameter, so each case gets the fixture's setup and its clock.
class AnniversMonthLists : public AnniversFormTest, public ::testing::WithParamInterface<MonthCase>
{
};

// Both ends of the year, leap days and anniversaries of years after today
// are listed by month and day only.
TEST_P(AnniversMonthLists, ListTheMonthOrTheYearInMonthAndDayOrder)
{
    // Added out of calendar order. The two rows of 31 December share month and day and are
    // expected with 2023 before 1960, which is the order they were added in and not that of their
    // years.
    for (const QDate &d : {QDate(2023, 12, 31), QDate(1999, 1, 15), QDate(2000, 1, 1), QDate(1980, 12, 1),
                           QDate(2030, 6, 30), QDate(1960, 12, 31), QDate(1972, 2, 29), QDate(2025, 1, 14)})
        addAnniversary(d);
    show();
    const MonthCase &c = GetParam();
    // Months count from 1 and the actions from 0, so February (2) is action 1; "Rok" (0) is action
    // 12, behind the twelve months.
    form().MonthActions[c.month == 0 ? 12 : size_t(c.month - 1)]->trigger();
    EXPECT_EQ(listed(), c.dates);
    EXPECT_EQ(form().CheckedMonth(), c.month);
    EXPECT_EQ(host.panels.value(2), QString::number(c.dates.size()));
    // "Zaznacz wszystko" selects what the month or the year lists.
    form().SelectAll->trigger();
    EXPECT_EQ(dm->SelAnniversKeys().Count(), c.dates.size());
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: %1").arg(c.dates.size()));
    form().UnselectAll->trigger();
    EXPECT_EQ(dm->SelAnniversKeys().Count(), 0);
}

// November covers a month without rows, where selecting everything selects nothing. The names
// become parts of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnniversMonthLists,
    ::testing::Values(MonthCase{"January", 1, {"2000-01-01", "2025-01-14", "1999-01-15"}},
                      MonthCase{"February", 2, {"1972-02-29"}}, MonthCase{"November", 11, {}},
                      MonthCase{"December", 12, {"1980-12-01", "2023-12-31", "1960-12-31"}},
                      MonthCase{"Year",
                                0,
                                {"2000-01-01", "2025-01-14", "1999-01-15", "1972-02-29", "2030-06-30",
                                 "1980-12-01", "2023-12-31", "1960-12-31"}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

// The count is the shown year less the year of the date: 2024 - 1980 = 44, and 45 once the year
// has turned. The row that isn't counted stays blank in both years.
TEST_F(AnniversFormTest, WhichAnniversaryCountsUpAtTheNewYear)
{
    addAnniversary(QDate(1980, 1, 5), true);
    addAnniversary(QDate(1990, 12, 31), false);
    clock.set(QDateTime(QDate(2024, 12, 31), QTime(23, 0)));
    show();
    // With the clock in December the view opens on that month, which would leave out the row of 5
    // January.
    form().DisplayYear->trigger();
    EXPECT_EQ(listed("ANNIVERS"), QStringList({"44", ""}));
    EXPECT_EQ(listed("ANNIVERS_DATE"), QStringList({"1980-01-05", "1990-12-31"}));
    EXPECT_EQ(dm->SelAnnivers.FieldByName("ANNIVERS_DATE").DisplayText(), "1980-01-05");
    // The main window's day change at midnight reads the list again.
    clock.set(QDateTime(QDate(2025, 1, 1), QTime(0, 1)));
    // The view is told the new day itself; moving the clock alone isn't relied on to refresh the
    // list.
    view->SetToday(QDate(2025, 1, 1));
    EXPECT_EQ(listed("ANNIVERS"), QStringList({"45", ""}));
    // Column 3 is "Która"; the grid's model must show the new count too, not just the query.
    EXPECT_EQ(form().AnniversGrid->model()->index(0, 3).data().toString(), "45");
}

// With a month shown, the view switches to the month of the target; with the year shown, it stays
// there and moves to the row. Both ways the target becomes the only selected key.
TEST_F(AnniversFormTest, GoingToAnAnniversaryShowsItsMonthOrFindsItInTheYear)
{
    const int december = addAnniversary(QDate(1980, 12, 24));
    const int january = addAnniversary(QDate(1985, 1, 2));
    show();
    form().MonthActions[11]->trigger();
    // Across the new year: the list, its button and the selection follow.
    EXPECT_TRUE(view->GotoRecord(january, rkMain));
    EXPECT_EQ(checkedMonths(), QStringList{"I"});
    EXPECT_EQ(listed(), QStringList{"1985-01-02"});
    EXPECT_EQ(keys(), QList<qint32>{january});
    EXPECT_EQ(host.panels.value(3), "Zaznaczonych: 1");

    form().DisplayYear->trigger();
    EXPECT_TRUE(view->GotoRecord(december, rkMain));
    EXPECT_EQ(checkedMonths(), QStringList{"Rok"});
    EXPECT_EQ(dm->SelAnnivers.FieldByName("annivers_id").AsInteger(), december);
    EXPECT_EQ(keys(), QList<qint32>{december});

    // Only two rows exist, so this key is unknown: the call reports failure and the earlier
    // selection is dropped.
    EXPECT_FALSE(view->GotoRecord(december + 100, rkMain));
    EXPECT_TRUE(keys().isEmpty());
}

// Of four rows, a, b and c are selected and b refuses to go. The refusal must not stop c from
// being deleted after it, and d was never selected.
TEST_F(AnniversFormTest, DeletingTheSelectionReportsRowsThatStayOnce)
{
    const int a = addAnniversary(QDate(1980, 2, 1));
    const int b = addAnniversary(QDate(1981, 2, 2));
    const int c = addAnniversary(QDate(1982, 2, 3));
    const int d = addAnniversary(QDate(1983, 2, 4));
    // Throwing before the delete makes the table refuse this one row; the others pass.
    const auto refuse = dm->Annivers.BeforeDelete.Add([&](TZvDataSet &ds) {
        if (ds.FieldByName("annivers_id").AsInteger() == b)
            throw EZarvoError(QStringLiteral("zablokowany"));
    });
    // The handler refers to local variables, so it must be off the table before they end, also
    // when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { dm->Annivers.BeforeDelete.Remove(refuse); });
    show();
    EXPECT_FALSE(form().DelAnnivers->isEnabled());
    for (int id : {a, b, c})
        dm->SelAnniversKeys().AddKey(id);
    // The keys went into the set behind the form's back, so the form has to be asked to update its
    // actions before the delete action is enabled.
    form().UpdateActions();
    ASSERT_TRUE(form().DelAnnivers->isEnabled());

    // No keeps everything.
    form().DelAnnivers->trigger();
    EXPECT_EQ(listed().size(), 4);
    // The first question had no scripted answer and nothing was deleted; this answer is for the
    // second one.
    script->pushAnswer(Button::Yes);
    form().DelAnnivers->trigger();
    EXPECT_EQ(rows("SELECT annivers_id FROM anniversaries ORDER BY annivers_id"),
              QStringList({QString::number(b), QString::number(d)}));
    EXPECT_EQ(listed(), QStringList({"1981-02-02", "1983-02-04"}));
    EXPECT_EQ(script->messages(), QStringList{QString::fromUtf8("Rocznicy nie można usunąć.")});
    QStringList questions, captions;
    // The script records questions and messages in one list, so they are sorted by kind here.
    for (const auto &r : script->records()) {
        if (r.kind == zv::ui::ScriptedUserInterface::Kind::Question)
            questions << r.text;
        else if (r.kind == zv::ui::ScriptedUserInterface::Kind::Message)
            captions << r.caption;
    }
    // The same question twice, once for each trigger.
    EXPECT_EQ(questions, QStringList(2, QString::fromUtf8("Czy chcesz trwale usunąć zaznaczone rocznice?")));
    EXPECT_EQ(captions, QStringList{"Zarvo Tessarium"});
    // The deleted rows leave the selection, while the refused one stays selected.
    EXPECT_EQ(keys(), QList<qint32>{b});
}

TEST_F(AnniversFormTest, FindAddressNeedsAPersonAndGoesToTheAddressBook)
{
    AddContactFromName(QStringLiteral("Kowalski, Jan"), dm->AddressList);
    // The address list stands on the contact just added, so this is Jan's key.
    const int jan = dm->AddressList.FieldByName("address_id").AsInteger();
    addAnniversary(QDate(1980, 2, 1));
    addAnniversary(QDate(1980, 2, 2), false, jan);
    show();
    // By day the row without a person comes first and Jan's second, so First and Next step from a
    // disabled action to an enabled one.
    dm->SelAnnivers.First();
    EXPECT_FALSE(form().FindAddress->isEnabled());
    dm->SelAnnivers.Next();
    EXPECT_TRUE(form().FindAddress->isEnabled());
    EXPECT_EQ(dm->SelAnnivers.FieldByName("DISPLAY_NAME").AsString(), QStringLiteral("Jan Kowalski"));
    form().FindAddress->trigger();
    // The form doesn't open the address book itself; it asks the host to go to the section and the
    // person's key.
    EXPECT_EQ(host.gotos, (QList<QPair<int, qint64>>{{int(sectAddress), jan}}));
}

// Each handler is set before the trigger, because the trigger returns only when the dialog has
// closed.
TEST_F(AnniversFormTest, NewAndEditedAnniversariesThroughTheEditor)
{
    const int old = addAnniversary(QDate(1970, 2, 14));
    show();
    // One of another month is written but neither listed nor selected.
    whenModal<TAnniversEntryDlg>([](TAnniversEntryDlg &d) {
        d.AnniversDate->setDate(QDate(1990, 7, 7));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    form().NewAnnivers->trigger();
    EXPECT_EQ(value("SELECT COUNT(*) FROM anniversaries").toInt(), 2);
    EXPECT_EQ(listed(), QStringList{"1970-02-14"});
    EXPECT_TRUE(keys().isEmpty());
    // One of the shown month becomes the only selected row.
    whenModal<TAnniversEntryDlg>([](TAnniversEntryDlg &d) {
        d.AnniversDate->setDate(QDate(1991, 2, 1));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    form().NewAnnivers->trigger();
    // The highest key belongs to the row written last, which needn't be the first in the list.
    const int added = value("SELECT MAX(annivers_id) FROM anniversaries").toInt();
    EXPECT_EQ(listed(), QStringList({"1991-02-01", "1970-02-14"}));
    EXPECT_EQ(keys(), QList<qint32>{added});
    EXPECT_EQ(dm->SelAnnivers.FieldByName("annivers_id").AsInteger(), added);

    // A double click edits the current row; the list stays on it.
    ASSERT_TRUE(dm->SelAnnivers.Locate("annivers_id", old));
    dm->SelAnniversKeys().AddKey(old);
    // Filled inside the dialog and compared afterwards, which proves that the editor opened on the
    // double-clicked row.
    QDate shown;
    whenModal<TAnniversEntryDlg>([&](TAnniversEntryDlg &d) {
        shown = d.AnniversDate->date();
        d.AnniversDate->setDate(QDate(1970, 2, 28));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    QWidget *cells = form().AnniversGrid->viewport();
    // Row 1 is 14 February, as 1 February comes first. The cell's rectangle is in viewport
    // coordinates, so the click goes to the viewport and not to the grid.
    QTest::mouseDClick(cells, Qt::LeftButton, {},
                       form().AnniversGrid->visualRect(form().AnniversGrid->model()->index(1, 2)).center());
    EXPECT_EQ(shown, QDate(1970, 2, 14));
    EXPECT_EQ(listed(), QStringList({"1991-02-01", "1970-02-28"}));
    EXPECT_EQ(dm->SelAnnivers.FieldByName("annivers_id").AsInteger(), old);
}

// Space toggles the current row, so three releases select, clear and select it again. Delete then
// removes the selected row only, after the question is answered.
TEST_F(AnniversFormTest, KeysOfTheGridSelectAndDelete)
{
    const int a = addAnniversary(QDate(1980, 2, 1));
    addAnniversary(QDate(1980, 2, 2));
    show();
    dm->SelAnnivers.First();
    QTest::keyRelease(form().AnniversGrid, Qt::Key_Space);
    EXPECT_EQ(keys(), QList<qint32>{a});
    QTest::keyRelease(form().AnniversGrid, Qt::Key_Space);
    EXPECT_TRUE(keys().isEmpty());
    QTest::keyRelease(form().AnniversGrid, Qt::Key_Space);
    script->pushAnswer(Button::Yes);
    QTest::keyRelease(form().AnniversGrid, Qt::Key_Delete);
    EXPECT_EQ(listed(), QStringList{"1980-02-02"});
    EXPECT_EQ(host.panels.value(2), "1");
}

// Covers what the section hands to the main window and to the address book: the view factory, tool
// bar actions, menus and the anniversary editor called from outside the section.
TEST_F(AnniversFormTest, TheSectionRegistersItsViewAndTheAddressBooksEditor)
{
    InstallCalendarSection(host);
    ASSERT_TRUE(host.views[size_t(sectAnnivers)]);
    // Made without a parent, so the unique_ptr is its only owner.
    std::unique_ptr<QWidget> made(host.views[size_t(sectAnnivers)](nullptr));
    auto *v = dynamic_cast<TAnniversSectionView *>(made.get());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ToolbarAction("Action1"), v->Form()->NewAnnivers);
    EXPECT_EQ(v->ToolbarAction("Del"), v->Form()->DelAnnivers);
    // A tool bar name for which the section has no action gives null.
    EXPECT_EQ(v->ToolbarAction("Action2"), nullptr);
    EXPECT_EQ(v->MainDataSource(), dm->DataSource("dsSelAnnivers"));
    QStringList menus;
    for (QMenu *m : v->SectionMenus())
        menus << m->title();
    EXPECT_EQ(menus, QStringList({"&Widok", "&Rocznice"}));
    QStringList items;
    // An item without a shortcut ends in a space, as "&Znajdź adres " does below.
    for (QAction *a : v->Form()->AnniversMenu->actions())
        items << (a->isSeparator() ? QStringLiteral("-")
                                   : a->text() + QLatin1Char(' ') + a->shortcut().toString());
    EXPECT_EQ(items, QStringList({"&Nowa rocznica Ctrl+N", QString::fromUtf8("&Usuń rocznicę Ctrl+D"),
                                  QString::fromUtf8("&Edytuj rocznicę Ctrl+E"), "-",
                                  QString::fromUtf8("&Znajdź adres ")}));
    v->Form()->AnniversCategories->trigger();
    EXPECT_EQ(host.categoryDictionaries, QList<int>{2});
    // The rest runs without any view of the section, as a call from the address book may.
    made.reset();

    // The address book's anniversaries of the person shown: the person is
    // fixed and the new row is that person's.
    AddContactFromName(QStringLiteral("Nowak, Anna"), dm->AddressList);
    const int anna = dm->AddressList.FieldByName("address_id").AsInteger();
    dm->SelAddress.ParamByName("SEARCH_NAME").SetAsString("%");
    dm->SelAddress.Open();
    // The anniversaries opened next are those of the current person, so the address query must
    // stand on Anna first.
    ASSERT_TRUE(dm->SelAddress.Locate("address_id", anna));
    dm->AddressAnnivers.Open();
    whenModal<TAnniversEntryDlg>([&](TAnniversEntryDlg &d) {
        EXPECT_FALSE(d.Person->isEnabled());
        // No transaction may be open while the dialog waits for the user.
        EXPECT_FALSE(dm->DocDB.InTransaction());
        d.AnniversDate->setDate(QDate(1985, 1, 5));
        d.AlarmBefore->setValue(10);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    ASSERT_TRUE(InstalledDocDMServices().Calendar);
    EXPECT_TRUE(
        InstalledDocDMServices().Calendar->EditAnniversary(*dm, dm->AddressAnnivers, true, true, nullptr));
    // Ten days before 5 January is 26 December: five days back reach 31 December and five more the
    // 26th.
    EXPECT_EQ(rows("SELECT address_id, annivers_date, alarm_month, alarm_day FROM anniversaries"),
              QStringList(QStringLiteral("%1|1985-01-05|12|26").arg(anna)));
    // Reopened there, the reminder in the December before still counts its days.
    whenModal<TAnniversEntryDlg>([&](TAnniversEntryDlg &d) {
        EXPECT_EQ(d.Person->text(), QStringLiteral("Nowak, Anna"));
        EXPECT_EQ(d.AlarmBefore->value(), 10);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(
        InstalledDocDMServices().Calendar->EditAnniversary(*dm, dm->AddressAnnivers, false, true, nullptr));
    // 26 December 2023 is ten days before 5 January 2024, the anniversary in the clock's year. The
    // single row shows that the second call edited and added nothing.
    EXPECT_EQ(rows("SELECT alarm_year, alarm_month, alarm_day FROM anniversaries"),
              QStringList(QStringLiteral("2023|12|26")));
}

} // namespace
