/*
 * Drives the calendar entry editor and its series-scope question through their widgets, then
 * checks what reaches the database by plain SQL. Some tests hold the dialog from prepare() and
 * poke it directly, without a modal loop. Others register a whenModal handler first and then make
 * the blocking call, since the handler has to be in place when the dialog opens. Yes/no questions
 * and messages go through the scripted interface, so an answer must be queued before the click
 * that asks for it. The tests share one data module, and edits and deletions act on the row its
 * dataset cursor stands on.
 */
#include "calendar/tests/calendar_identity.h"
#include "calendar/ui/calendar_entry_dialog.h"
#include "calendar/ui/calendar_entry_dlg.h"
#include "calendar/ui/repeat_action_dlg.h"
#include "services/html/html_edit.h"
#include "testsupport/log_capture.h"
#include "testsupport/modal_dialogs.h"

#include <QApplication>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::test::CalendarIdentityTest;
using zv::test::whenModal;
using zv::ui::Button;
using Kind = zv::ui::ScriptedUserInterface::Kind;

using zv::test::at;

// Adds two known people and open calendar datasets to the inherited identity fixture, plus helpers
// to build a series, move the cursor to one of its rows and read the results back.
class CalendarEntryDialogTest : public CalendarIdentityTest
{
protected:
    void SetUp() override
    {
        // The base setup has to run first, because the lines after it already use dm.
        CalendarIdentityTest::SetUp();
        dm->DocDB.Execute(QStringLiteral("INSERT INTO address_book (address_id, display_name, search_name) "
                                         "VALUES (7, 'Anna Nowak', 'Nowak, Anna'), "
                                         "(8, 'Piotr Zieliński', 'Zieliński, Piotr')"));
        // A dataset that is already open is refreshed rather than opened, as the people above were
        // inserted by direct SQL that an open dataset would not have seen.
        for (TZvDataSet *ds : std::initializer_list<TZvDataSet *>{&dm->AddressList, &dm->CalCategories,
                                                                  &dm->Appointm, &dm->Tasks})
            ds->Active() ? ds->Refresh() : ds->Open();
    }

    // The weekly appointment on Wednesdays 2024-01-03 .. 01-24, 10:00-11:00.
    void makeWeeklySeries()
    {
        // No frequency or weekday is set below, so the weekly Wednesday rule comes from the
        // defaults for a start on 2024-01-03, which is a Wednesday.
        TCalendarEntry e = editor(etAppointm);
        TCalendarEntryState s =
            e.NewState(QStringLiteral("Narada"), at(2024, 1, 3, 10), QTime(1, 0), QString());
        s.Place = QStringLiteral("Sala 2");
        s.RepeatOn = true;
        // Counts the repeats after the first entry, not the rows: 3 gives 01-03 plus 01-10, 01-17
        // and 01-24, four rows in all.
        s.OccurrNum = 3;
        // Must follow the two assignments above, since the end date is derived from them: 01-03
        // plus three weeks is 01-24.
        s.RecomputeRepeatUntil(etAppointm);
        // A failed ASSERT leaves just this helper, not the calling test, and it compiles here
        // because the function returns void.
        ASSERT_TRUE(e.Store(true, s));
    }
    // Leaves the dataset cursor on the first appointment of the given day. Callers depend on that
    // position, because the dialog and the deletion are not told which row to use.
    void gotoAppointment(const QDate &day)
    {
        // Store may have added rows since the dataset was last read, so it is reread before the
        // scan.
        dm->Appointm.Refresh();
        for (dm->Appointm.First(); !dm->Appointm.Eof(); dm->Appointm.Next())
            if (dm->Appointm.FieldByName(QStringLiteral("appointm_date")).AsDateTime().date() == day)
                return;
        // Reached when the scan ran to the end without a match; the cursor is then on no wanted
        // row and the rest of the test means little.
        FAIL() << "no appointment on " << day.toString(Qt::ISODate).toStdString();
    }
    QStringList appointments()
    {
        // Sixteen characters keep the date, hour and minute and drop the seconds, so a row reads
        // "2024-01-03 10:00|Narada". Sorting by date lets the expected lists be written in
        // calendar order.
        return rows(QStringLiteral("SELECT substr(appointm_date, 1, 16), subject FROM appointments "
                                   "ORDER BY appointm_date"));
    }
    // Builds the dialog without running it, so the test keeps control and can inspect widgets
    // between steps. The caller owns the result. With no start given a null date-time is passed
    // on, which suits editing an existing row.
    std::unique_ptr<TCalendarEntryDlg> prepare(TCalEntryType type, bool isNew, const QDateTime &start = {})
    {
        return PrepareCalendarEntryDialog(*dm, type, isNew, QString(), start, QTime(1, 0), QString(),
                                          nullptr);
    }
    // Returns the text of each question asked so far, in order, leaving out plain messages.
    // Comparing the whole list therefore also proves that nothing further was asked.
    QStringList questions() const
    {
        QStringList out;
        for (const auto &r : script->records())
            if (r.kind == Kind::Question)
                out << r.text;
        return out;
    }
};

TEST_F(CalendarEntryDialogTest, OkRefusesAMissingModifierBeforeAskingTheScopeAndCancelAsksOnlyAfterAChange)
{
    makeWeeklySeries();
    gotoAppointment(QDate(2024, 1, 17));
    auto dlg = prepare(etAppointm, false);
    int scopeQuestions = 0;
    // Stands in for the modal scope dialog: it counts the calls and returns nullopt, which is how
    // a cancelled choice is reported.
    dlg->AskScope = [&](bool isAppointment, bool isDelete) -> std::optional<int> {
        EXPECT_TRUE(isAppointment);
        EXPECT_FALSE(isDelete);
        ++scopeQuestions;
        return std::nullopt;
    };
    dlg->show();
    EXPECT_EQ(dlg->PageControl->currentWidget(), dlg->TabSheet3);
    EXPECT_TRUE(dlg->RepeatOn->isChecked());
    EXPECT_FALSE(dlg->RepeatOn->isEnabled()); // a member cannot leave its series
    EXPECT_FALSE(dlg->Frequency->isEnabled());
    EXPECT_TRUE(dlg->OccurrNum->isEnabled());
    EXPECT_FALSE(dlg->Modified);

    // No weekday selected: refused, the repeat page shown, no scope question.
    dlg->FreqModifier->clearSelection();
    EXPECT_TRUE(dlg->RepeatSelect->toPlainText().isEmpty());
    // The modifier check has to come before the scope question; otherwise the user would choose a
    // scope for an entry that is then refused.
    dlg->OKBtn->click();
    EXPECT_EQ(script->messages(), QStringList({QString::fromUtf8("Nie określono modyfikatora powtórzeń.")}));
    EXPECT_EQ(dlg->PageControl->currentWidget(), dlg->TabSheet6);
    EXPECT_EQ(scopeQuestions, 0);
    EXPECT_TRUE(dlg->isVisible());

    // With the weekday back the scope is asked; cancelling it keeps the editor open.
    dlg->FreqModifier->item(2)->setSelected(true);
    EXPECT_EQ(dlg->RepeatSelect->toPlainText(),
              QString::fromUtf8("Powtarzaj zadanie każdego tygodnia\nŚroda 3 razy"));
    dlg->OKBtn->click();
    EXPECT_EQ(scopeQuestions, 1);
    EXPECT_TRUE(dlg->isVisible());
    // Rejected is also the result of a QDialog that has not finished, so together with the visible
    // window this shows that OK did not accept it.
    EXPECT_EQ(dlg->result(), QDialog::Rejected);

    // Cancel without a change closes at once; after a change it asks first.
    QTest::keyClicks(dlg->AppointmSubject, QStringLiteral("!"));
    EXPECT_TRUE(dlg->Modified);
    // Queued before the click because the question is asked while the click is being handled. No
    // means the changes are not dropped, so the editor stays open; the Yes queued later closes it.
    script->pushAnswer(Button::No);
    dlg->CancelBtn->click();
    EXPECT_TRUE(dlg->isVisible());
    script->pushAnswer(Button::Yes);
    dlg->CancelBtn->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(questions(), QStringList({QString::fromUtf8("Czy chcesz anulować zmiany?"),
                                        QString::fromUtf8("Czy chcesz anulować zmiany?")}));
    // The typed "!" was never stored: all four rows still carry the old subject.
    EXPECT_EQ(value("SELECT COUNT(*) FROM appointments WHERE subject='Narada'").toInt(), 4);
}

TEST_F(CalendarEntryDialogTest, CancelWithoutAChangeAsksNothing)
{
    // The new task is filled with defaults on opening. Those must not count as a change, or Cancel
    // would ask about edits the user never made.
    auto dlg = prepare(etTask, true, at(2024, 1, 2));
    dlg->show();
    dlg->CancelBtn->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(questions().isEmpty());
}

// Moving the 01-17 row of the weekly series to 01-18 with a new subject,
// with each scope of the question.
struct ScopeCase
{
    const char *name;
    // Value given to the scope dialog: 0 is this row alone, 1 the whole series, 2 this row and the
    // earlier ones, 3 this row and the later ones.
    int scope;
    // Rows in the format of appointments(), ordered by date.
    QStringList expected;
};

// Reuses the setup and helpers above and runs once per scope, each time as a separate test with
// its own SetUp.
class CalendarEntryScopeTest : public CalendarEntryDialogTest, public testing::WithParamInterface<ScopeCase>
{
};

TEST_P(CalendarEntryScopeTest, EditingASeriesMemberRewritesTheChosenRows)
{
    makeWeeklySeries();
    gotoAppointment(QDate(2024, 1, 17));
    QString caption;
    // The outer handler runs once the editor is open. It registers the inner one before clicking
    // OK, because that click blocks inside the scope question until the inner handler has closed
    // it.
    whenModal<TCalendarEntryDlg>([&](TCalendarEntryDlg &dlg) {
        EXPECT_EQ(dlg.AppointmDate->date(), QDate(2024, 1, 17));
        EXPECT_EQ(dlg.Place->text(), QStringLiteral("Sala 2"));
        dlg.AppointmDate->setDate(QDate(2024, 1, 18));
        dlg.AppointmSubject->setText(QStringLiteral("Zmiana"));
        whenModal<TRepeatActionDlg>([&](TRepeatActionDlg &ask) {
            caption = ask.windowTitle();
            // The narrowest scope is the default, so accepting without a choice touches a single
            // row.
            EXPECT_EQ(ask.Scope(), 0);
            ask.SetScope(GetParam().scope);
            ask.OKBtn->click();
        });
        dlg.OKBtn->click();
    });
    EXPECT_TRUE(
        ExecuteCalendarEntry(*dm, etAppointm, false, QString(), QDateTime(), QTime(), QString(), nullptr));
    EXPECT_EQ(caption, QString::fromUtf8("Zmień powtarzające się spotkanie"));
    EXPECT_EQ(appointments(), GetParam().expected);
    // The rule keeps its end date even for the scopes that move the last row: with 1 and 3 that
    // row lands on 01-25 while repeat_until stays 01-24.
    EXPECT_EQ(rows("SELECT repeat_until FROM repeat_entry"), QStringList({"2024-01-24"}));
}

// The new date is applied as a shift, not copied. Moving 01-17 to 01-18 is one day, so with scope
// 1 the rows become 01-04, 01-11, 01-18 and 01-25. The new subject goes to the same rows as the
// shift.
INSTANTIATE_TEST_SUITE_P(Scopes, CalendarEntryScopeTest,
                         testing::Values(ScopeCase{"OnlyThisOne",
                                                   0,
                                                   {"2024-01-03 10:00|Narada", "2024-01-10 10:00|Narada",
                                                    "2024-01-18 10:00|Zmiana", "2024-01-24 10:00|Narada"}},
                                         ScopeCase{"All",
                                                   1,
                                                   {"2024-01-04 10:00|Zmiana", "2024-01-11 10:00|Zmiana",
                                                    "2024-01-18 10:00|Zmiana", "2024-01-25 10:00|Zmiana"}},
                                         ScopeCase{"Earlier",
                                                   2,
                                                   {"2024-01-04 10:00|Zmiana", "2024-01-11 10:00|Zmiana",
                                                    "2024-01-18 10:00|Zmiana", "2024-01-24 10:00|Narada"}},
                                         ScopeCase{"Later",
                                                   3,
                                                   {"2024-01-03 10:00|Narada", "2024-01-10 10:00|Narada",
                                                    "2024-01-18 10:00|Zmiana", "2024-01-25 10:00|Zmiana"}}),
                         [](const testing::TestParamInfo<ScopeCase> &param) {
                             // Becomes part of the test name, so each case name must be unique and
                             // made of characters GoogleTest accepts there.
                             return std::string(param.param.name);
                         });

TEST_F(CalendarEntryDialogTest, DeletingASeriesMemberAsksTheScope)
{
    // One deletion from the 01-17 row: the scope chosen, the appointments that remain and the
    // number of repeat rules that remain.
    struct Case
    {
        int scope;
        QStringList left;
        int rules;
    };
    // Scope 3 removes 01-17 and 01-24 but keeps the rule, since two rows still belong to it. Scope
    // 1 removes the rows and the rule with them. It also runs last, which leaves empty tables for
    // the check after the loop.
    const Case cases[] = {{3, {"2024-01-03 10:00|Narada", "2024-01-10 10:00|Narada"}, 1}, {1, {}, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scope);
        // SetUp does not run between the cases, so what the previous one left is cleared by hand
        // before the series is built again.
        dm->DocDB.Execute(QStringLiteral("DELETE FROM appointments"));
        dm->DocDB.Execute(QStringLiteral("DELETE FROM repeat_entry"));
        makeWeeklySeries();
        gotoAppointment(QDate(2024, 1, 17));
        QString caption;
        whenModal<TRepeatActionDlg>([&](TRepeatActionDlg &ask) {
            caption = ask.windowTitle();
            ask.SetScope(c.scope);
            ask.OKBtn->click();
        });
        EXPECT_TRUE(DeleteCalendarEntry(*dm, etAppointm, true, nullptr));
        EXPECT_EQ(caption, QString::fromUtf8("Usuń powtarzające się spotkanie"));
        EXPECT_EQ(appointments(), c.left);
        EXPECT_EQ(value("SELECT COUNT(*) FROM repeat_entry").toInt(), c.rules);
    }

    // A cancelled scope deletes nothing.
    makeWeeklySeries();
    gotoAppointment(QDate(2024, 1, 10));
    whenModal<TRepeatActionDlg>([](TRepeatActionDlg &ask) { ask.CancelBtn->click(); });
    EXPECT_FALSE(DeleteCalendarEntry(*dm, etAppointm, true, nullptr));
    // Exactly four, because the last case of the loop had emptied the table before this series was
    // stored.
    EXPECT_EQ(value("SELECT COUNT(*) FROM appointments").toInt(), 4);
}

// An entry outside a series has no scope to choose, so deletion asks a plain yes/no question
// instead of opening the scope dialog.
TEST_F(CalendarEntryDialogTest, DeletingASingleTaskAsksYesOrNo)
{
    TCalendarEntry t = editor(etTask);
    ASSERT_TRUE(t.Store(true, t.NewState(QStringLiteral("Raport"), at(2024, 1, 2), QTime(), QString())));
    dm->Tasks.Refresh();
    dm->Tasks.First();
    // No has to leave the task and the cursor in place, because the second call deletes the same
    // row without moving to it again.
    script->pushAnswer(Button::No);
    EXPECT_FALSE(DeleteCalendarEntry(*dm, etTask, true, nullptr));
    script->pushAnswer(Button::Yes);
    EXPECT_TRUE(DeleteCalendarEntry(*dm, etTask, true, nullptr));
    EXPECT_EQ(questions(), QStringList({QString::fromUtf8("Czy chcesz trwale usunąć zaznaczone zadania?"),
                                        QString::fromUtf8("Czy chcesz trwale usunąć zaznaczone zadania?")}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM tasks").toInt(), 0);
    EXPECT_FALSE(DeleteCalendarEntry(*dm, etTask, false, nullptr)); // nothing left
}

// State and completion level drive each other, so a change to either handler can upset the other.
// The sequence below crosses the 100 boundary in both directions to catch that.
TEST_F(CalendarEntryDialogTest, TaskStateAndCompletionLevelFollowEachOther)
{
    auto dlg = prepare(etTask, true, at(2024, 1, 2));
    dlg->BeginTask->click();
    dlg->AlarmOn->setChecked(true);
    EXPECT_FALSE(dlg->CompletedDate->isEnabled());

    // Finishing a task sets the level to 100, switches its alarm off and opens the completion date
    // for editing.
    dlg->TaskState->setCurrentIndex(2); // "Wykonane"
    EXPECT_FALSE(dlg->AlarmOn->isChecked());
    EXPECT_EQ(dlg->CompleteLevel->value(), 100);
    EXPECT_TRUE(dlg->CompletedDate->isEnabled());

    // A level below 100 contradicts the finished state, so the state drops back to in progress and
    // the completion date is locked again.
    dlg->CompleteLevel->setValue(40);
    EXPECT_EQ(dlg->TaskState->currentText(), QString::fromUtf8("W trakcie wykonywania"));
    EXPECT_FALSE(dlg->CompletedDate->isEnabled());

    dlg->TaskState->setCurrentIndex(3); // "Odłożone" keeps a level below 100
    dlg->CompleteLevel->setValue(75);
    EXPECT_EQ(dlg->TaskState->currentIndex(), 3);
    // Reaching 100 moves even a postponed task to the finished state.
    dlg->CompleteLevel->setValue(100);
    EXPECT_EQ(dlg->TaskState->currentIndex(), 2);
    // Leaving the finished state brings back the last level below 100. That is the 75 set while
    // postponed, not the earlier 40 and not 0.
    dlg->TaskState->setCurrentIndex(1);
    EXPECT_EQ(dlg->CompleteLevel->value(), 75);
    dlg->TaskState->setCurrentIndex(0);
    EXPECT_EQ(dlg->CompleteLevel->value(), 0);
}

// A relative alarm and a repeat both need a task with a beginning, so their controls follow the
// BeginTask box.
TEST_F(CalendarEntryDialogTest, ATaskWithoutBeginningHasOnlyAnAlarmAtADateAndTime)
{
    auto dlg = prepare(etTask, true, at(2024, 1, 2));
    EXPECT_FALSE(dlg->BeginTask->isChecked());
    EXPECT_FALSE(dlg->BeginDate->isEnabled());
    EXPECT_FALSE(dlg->RepeatOn->isEnabled());
    EXPECT_TRUE(dlg->rbAlarmBefore->isChecked()); // as designed, until the alarm is set
    // Setting the alarm is what moves the choice to a fixed date and time, as the relative option
    // cannot be used yet.
    dlg->AlarmOn->setChecked(true);
    EXPECT_TRUE(dlg->rbDateTime->isChecked());
    EXPECT_FALSE(dlg->rbAlarmBefore->isEnabled());
    EXPECT_FALSE(dlg->AlarmBefore->isEnabled());
    EXPECT_TRUE(dlg->AlarmDate->isEnabled());

    // With a beginning the relative alarms come back.
    dlg->BeginTask->click();
    EXPECT_TRUE(dlg->rbAlarmBefore->isEnabled());
    EXPECT_TRUE(dlg->RepeatOn->isEnabled());
    // The limit of the amount depends on the chosen unit; this one allows at most 24.
    dlg->AlarmBeforeUnit->setCurrentIndex(1);
    EXPECT_EQ(dlg->AlarmBefore->maximum(), 24);
    EXPECT_EQ(dlg->rbAlarmBefore->text(), QString::fromUtf8("Przed końcem zadania"));
}

TEST_F(CalendarEntryDialogTest, DroppingTheBeginningOfARepeatingTaskAsksFirst)
{
    auto dlg = prepare(etTask, true, at(2024, 1, 3));
    dlg->BeginTask->click();
    dlg->RepeatOn->click();
    ASSERT_TRUE(dlg->RepeatOn->isChecked());

    // A click toggles the box before the dialog can ask, so on Cancel the dialog has to tick it
    // again and leave the repeat and the begin date as they were.
    script->pushAnswer(Button::Cancel);
    dlg->BeginTask->click();
    EXPECT_TRUE(dlg->BeginTask->isChecked());
    EXPECT_TRUE(dlg->RepeatOn->isChecked());
    EXPECT_TRUE(dlg->BeginDate->isEnabled());

    // On Ok both boxes are cleared and repeating is locked, so no repeating task without a
    // beginning can result.
    script->pushAnswer(Button::Ok);
    dlg->BeginTask->click();
    EXPECT_FALSE(dlg->BeginTask->isChecked());
    EXPECT_FALSE(dlg->RepeatOn->isChecked());
    EXPECT_FALSE(dlg->RepeatOn->isEnabled());
    const QString text = QString::fromUtf8(
        "Tworzenie powtórzeń wymaga określenia początku zadania.\n\rPowtarzanie zostanie wyłączone.");
    EXPECT_EQ(questions(), QStringList({text, text}));
}

// Follows one dialog through a chain of edits. Each expected date builds on the previous step, so
// the order of the blocks matters.
TEST_F(CalendarEntryDialogTest, RepeatPageKeepsItsEndAndListsInStep)
{
    auto dlg = prepare(etAppointm, true, at(2024, 1, 3, 10));
    EXPECT_EQ(dlg->Frequency->currentText(), QString::fromUtf8("Co tydzień"));
    EXPECT_EQ(dlg->Interval->currentText(), QString::fromUtf8("Każdego tygodnia"));
    EXPECT_EQ(dlg->BeginRepeat->date(), QDate(2024, 1, 3));
    // The defaults describe a single repeat, one week after the start: 01-03 plus 7 days.
    EXPECT_EQ(dlg->RepeatUntil->date(), QDate(2024, 1, 10));
    ASSERT_EQ(dlg->FreqModifier->selectedItems().size(), 1);
    EXPECT_EQ(dlg->FreqModifier->selectedItems().at(0)->text(), QString::fromUtf8("Środa"));
    EXPECT_FALSE(dlg->Frequency->isEnabled());

    dlg->RepeatOn->click();
    EXPECT_TRUE(dlg->Frequency->isEnabled());
    dlg->OccurrNum->setValue(3);
    // Three weekly repeats after 01-03 end on 01-24.
    EXPECT_EQ(dlg->RepeatUntil->date(), QDate(2024, 1, 24));
    // Touching the unit also selects the "repeat for" option, so the end now comes from a length
    // of time: one month from 01-03 is 02-03.
    dlg->RepeatForUnit->setCurrentIndex(2);
    EXPECT_TRUE(dlg->rbRepeatFor->isChecked());
    EXPECT_EQ(dlg->RepeatFor->maximum(), 24);
    EXPECT_EQ(dlg->RepeatUntil->date(), QDate(2024, 2, 3));
    EXPECT_EQ(dlg->RepeatSelect->toPlainText(),
              QString::fromUtf8("Powtarzaj zadanie każdego tygodnia\nŚroda przez 1 miesiące"));
    dlg->RepeatUntil->setDate(QDate(2023, 12, 1)); // never before the entry
    EXPECT_EQ(dlg->RepeatUntil->date(), QDate(2024, 1, 3));
    // Moving the entry carries the start of the repeat along and works the end out again from the
    // one-month length, giving 02-08. The end typed just before does not survive.
    dlg->AppointmDate->setDate(QDate(2024, 1, 8));
    EXPECT_EQ(dlg->BeginRepeat->date(), QDate(2024, 1, 8));
    EXPECT_EQ(dlg->RepeatUntil->date(), QDate(2024, 2, 8));

    // "Co rok (Daty)": a day added but not selected is no modifier.
    dlg->Frequency->setCurrentIndex(5);
    EXPECT_EQ(dlg->FreqModifier->count(), 0);
    EXPECT_TRUE(dlg->DayOfYear->isEnabled());
    EXPECT_TRUE(dlg->AddDateBtn->isEnabled());
    EXPECT_FALSE(dlg->RemoveDateBtn->isEnabled());
    dlg->DayOfYear->setValue(45);
    dlg->AddDateBtn->click();
    dlg->AddDateBtn->click(); // listed once
    ASSERT_EQ(dlg->FreqModifier->count(), 1);
    EXPECT_EQ(dlg->FreqModifier->item(0)->text(), QStringLiteral("45"));
    bool saved = false;
    // Replaces the real save with a flag, so the test can tell that OK stopped at the modifier
    // check and never got as far as saving.
    dlg->Save = [&] { return saved = true; };
    dlg->OKBtn->click();
    EXPECT_FALSE(saved);
    EXPECT_EQ(script->messages(), QStringList({QString::fromUtf8("Nie określono modyfikatora powtórzeń.")}));
    dlg->FreqModifier->item(0)->setSelected(true);
    // Removal works on the selection, so the button stays disabled until a day is selected.
    EXPECT_TRUE(dlg->RemoveDateBtn->isEnabled());
    dlg->RemoveDateBtn->click();
    EXPECT_EQ(dlg->FreqModifier->count(), 0);
}

TEST_F(CalendarEntryDialogTest, InviteesAreAddedFromTheAddressBookAndStored)
{
    whenModal<TCalendarEntryDlg>([](TCalendarEntryDlg &dlg) {
        EXPECT_FALSE(dlg.AddAppointmMemberBtn->isEnabled());
        // The lookup goes by the search name, surname first, and completes the field: "Zie"
        // becomes "Zieliński, Piotr". The grid then shows the display name.
        QTest::keyClicks(dlg.FindEdit2, QString::fromUtf8("Zie"));
        EXPECT_EQ(dlg.FindEdit2->text(), QString::fromUtf8("Zieliński, Piotr"));
        EXPECT_TRUE(dlg.Status->isEnabled());
        dlg.Status->setCurrentIndex(1);
        // Adding a person resets the name and the status but not this box, which is why Anna is
        // stored as not required as well.
        dlg.Required->setChecked(false); // stays for the next one
        dlg.AddAppointmMemberBtn->click();
        EXPECT_TRUE(dlg.FindEdit2->text().isEmpty());
        EXPECT_EQ(dlg.Status->currentIndex(), 0);
        QTest::keyClicks(dlg.FindEdit2, QStringLiteral("Now"));
        // Return in the search field has to add the person and must not trigger the dialog's
        // default button, which would close the editor too early.
        QTest::keyClick(dlg.FindEdit2, Qt::Key_Return); // adds, and leaves the dialog open
        EXPECT_TRUE(dlg.isVisible());
        QTest::keyClicks(dlg.FindEdit2, QStringLiteral("Now"));
        dlg.AddAppointmMemberBtn->click(); // the same person twice is kept
        // Piotr, Anna and Anna again. The last row, index 2, is removed below, so two invitations
        // are stored.
        ASSERT_EQ(dlg.AppointmMembersGrid->rowCount(), 3);
        EXPECT_EQ(dlg.AppointmMembersGrid->item(0, 1)->text(), QString::fromUtf8("Piotr Zieliński"));
        EXPECT_EQ(dlg.AppointmMembersGrid->item(0, 0)->text(), QStringLiteral("A"));
        dlg.AppointmMembersGrid->setCurrentCell(2, 1);
        dlg.RemoveAppointmMemberBtn->click();
        dlg.AppointmSubject->setText(QStringLiteral("Spotkanie zespołu"));
        dlg.OKBtn->click();
    });
    EXPECT_TRUE(ExecuteCalendarEntry(*dm, etAppointm, true, QString(), at(2024, 1, 5, 9), QTime(1, 0),
                                     QString(), nullptr));
    // Piotr has the status picked for him, A; Anna has I, the one the box falls back to after each
    // addition.
    EXPECT_EQ(rows("SELECT address_id, required, status FROM invitations ORDER BY invitation_id"),
              QStringList({"8|False|A", "7|False|I"}));
    // The alarm is on without being touched, 15 minutes ahead: 09:00 gives 08:45.
    EXPECT_EQ(
        rows("SELECT subject, appointm_date, alarm_on, alarm_date FROM appointments"),
        QStringList({QString::fromUtf8("Spotkanie zespołu|2024-01-05 09:00:00|True|2024-01-05 08:45:00")}));
}

// The address ids passed by the caller are in the grid before the user does anything, and are
// stored as required with status I. The start is left to the program, so the final check reads
// just the subject.
TEST_F(CalendarEntryDialogTest, AnAppointmentForAGroupInvitesEveryMember)
{
    whenModal<TCalendarEntryDlg>([](TCalendarEntryDlg &dlg) {
        EXPECT_EQ(dlg.AppointmMembersGrid->rowCount(), 2);
        dlg.AppointmSubject->setText(QStringLiteral("Zebranie"));
        dlg.OKBtn->click();
    });
    EXPECT_TRUE(ExecuteCalendarEntryFor(*dm, etAppointm, {7, 8}, nullptr));
    EXPECT_EQ(rows("SELECT address_id, required, status FROM invitations ORDER BY invitation_id"),
              QStringList({"7|True|I", "8|True|I"}));
    EXPECT_EQ(rows("SELECT subject FROM appointments"), QStringList{QStringLiteral("Zebranie")});
}

TEST_F(CalendarEntryDialogTest, TheCategoryWorkgroupAndDescriptionAreStored)
{
    whenModal<TCalendarEntryDlg>([](TCalendarEntryDlg &dlg) {
        // "(Brak)" and the identity's twelve built-in categories.
        ASSERT_EQ(dlg.TaskCategory->count(), 13);
        EXPECT_EQ(dlg.TaskCategory->currentText(), QStringLiteral("(Brak)"));
        dlg.TaskCategory->setCurrentIndex(dlg.TaskCategory->IndexOfText(QStringLiteral("Dom")));
        dlg.TaskSubject->setText(QStringLiteral("Zakupy"));
        // Lower case on purpose: the lookup finds "Nowak, Anna" regardless of case.
        QTest::keyClicks(dlg.FindEdit1, QStringLiteral("now"));
        dlg.AddTaskMemberBtn->click();
        // The name is in column 0 here, whereas the appointment grid keeps the status there and
        // the name in column 1.
        EXPECT_EQ(dlg.TaskMembersGrid->item(0, 0)->text(), QStringLiteral("Anna Nowak"));
        dlg.OKBtn->click();
    });
    ASSERT_TRUE(ExecuteCalendarEntry(*dm, etTask, true, QString(), at(2024, 1, 2), QTime(),
                                     QStringLiteral("<p>Lista: chleb, mleko</p>"), nullptr));
    EXPECT_EQ(rows("SELECT address_id FROM workgroups"), QStringList({"7"}));
    // Compared by substring, so markup the HTML editor may put around the text does not matter.
    EXPECT_THAT(value("SELECT description FROM tasks").toString().toStdString(),
                testing::HasSubstr("Lista: chleb, mleko"));
    EXPECT_EQ(rows("SELECT c.cal_category FROM tasks t JOIN cal_categories c ON "
                   "c.cal_category_id=t.cal_category_id"),
              QStringList({"Dom"}));
    dm->Tasks.Refresh();
    dm->Tasks.First();
    // Reopening the stored task checks the way back as well, from the saved category id to the
    // text shown in the box.
    EXPECT_EQ(prepare(etTask, false)->TaskCategory->currentText(), QStringLiteral("Dom"));
}

// Needs no database, so it uses a plain TEST with the dialog alone.
TEST(RepeatActionDlgTest, CaptionsByEntryKindAndAction)
{
    TRepeatActionDlg dlg;
    EXPECT_EQ(dlg.Scope(), 0);
    const struct
    {
        bool appointment, deleting;
        const char *caption;
    } cases[] = {{true, true, "Usuń powtarzające się spotkanie"},
                 {true, false, "Zmień powtarzające się spotkanie"},
                 {false, true, "Usuń powtarzające się zadanie"},
                 {false, false, "Zmień powtarzające się zadanie"}};
    for (const auto &c : cases) {
        // The flags are set before show, and one dialog serves all four cases, so its caption must
        // follow the flags each time it is shown and not just the first time.
        dlg.IsAppointment = c.appointment;
        dlg.IsDelete = c.deleting;
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(c.caption));
        dlg.hide();
    }
}

// A task without dates shows today's date, and is stored without any.
TEST_F(CalendarEntryDialogTest, ATaskWithoutDatesShowsTodayNeverDayZero)
{
    whenModal<TCalendarEntryDlg>([](TCalendarEntryDlg &dlg) {
        EXPECT_FALSE(dlg.BeginTask->isChecked());
        // Neither the caller nor the task supplies a date, so the fields fall back to the current
        // day, which these tests expect to be 2024-01-02.
        EXPECT_EQ(dlg.BeginDate->date(), QDate(2024, 1, 2));
        EXPECT_EQ(dlg.EndDate->date(), QDate(2024, 1, 2));
        EXPECT_EQ(dlg.CompletedDate->date(), QDate(2024, 1, 2));
        EXPECT_EQ(dlg.BeginRepeat->date(), QDate(2024, 1, 2));
        dlg.TaskSubject->setText(QStringLiteral("Bez dat"));
        // Marks the task finished, which makes the completion date shown above count: it is
        // stored, while begin and end stay NULL because BeginTask is not ticked.
        dlg.TaskState->setCurrentIndex(2);
        dlg.OKBtn->click();
    });
    // No start from the caller.
    EXPECT_TRUE(ExecuteCalendarEntry(*dm, etTask, true, QString(), QDateTime(), QTime(), QString(), nullptr));
    EXPECT_EQ(rows("SELECT subject, begin_date IS NULL, end_date IS NULL, completed_on FROM tasks"),
              QStringList({"Bez dat|1|1|2024-01-02 00:00:00"}));

    // Day zero in a stored task is no date either.
    dm->DocDB.Execute(QStringLiteral("UPDATE tasks SET begin_date='1899-12-30 00:00:00', "
                                     "end_date='1899-12-30 00:00:00', completed_on=NULL, state=1"));
    dm->Tasks.Refresh();
    dm->Tasks.First();
    // 1899-12-30 is the zero of the TDateTime scale, so it has to be read as "no date" and not
    // shown as a day in 1899.
    auto dlg = prepare(etTask, false);
    EXPECT_FALSE(dlg->BeginTask->isChecked());
    EXPECT_EQ(dlg->BeginDate->date(), QDate(2024, 1, 2));
    EXPECT_EQ(dlg->CompletedDate->date(), QDate(2024, 1, 2));
    // Saved before the description finished loading: its load handler runs
    // inside the save's wait and must not hang there until a time-out.
    zv::test::LogCapture log;
    EXPECT_TRUE(dlg->Save());
    EXPECT_FALSE(log.Logged(QStringLiteral("no answer from the document")));
    // Saving also turns the stored day zero into NULL in both columns.
    EXPECT_EQ(rows("SELECT begin_date IS NULL, end_date IS NULL FROM tasks"), QStringList({"1|1"}));
}

TEST_F(CalendarEntryDialogTest, AFailedSaveShowsTheErrorAndKeepsWhatWasTyped)
{
    // Makes each insert into tasks fail inside SQLite until the trigger is dropped. A TEMP trigger
    // belongs to its connection, so it has to be created and dropped through DocDB.
    dm->DocDB.Execute(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON tasks "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    int attempts = 0;
    whenModal<TCalendarEntryDlg>([&](TCalendarEntryDlg &dlg) {
        dlg.TaskSubject->setText(QStringLiteral("Raport"));
        // This click returns with the dialog still open. The failure is reported as a message, and
        // the handler goes on with the same dialog and the typed text.
        dlg.OKBtn->click();
        ++attempts;
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.TaskSubject->text(), QStringLiteral("Raport"));
        // With the cause removed, a second OK on the same dialog has to succeed without anything
        // being typed again.
        dm->DocDB.Execute(QStringLiteral("DROP TRIGGER refuse"));
        dlg.OKBtn->click();
        ++attempts;
    });
    EXPECT_TRUE(
        ExecuteCalendarEntry(*dm, etTask, true, QString(), at(2024, 1, 2), QTime(), QString(), nullptr));
    EXPECT_EQ(attempts, 2);
    ASSERT_EQ(script->messages().size(), 1);
    // SQLite treats RAISE(ABORT) as a constraint error, and it reaches the user under this text.
    EXPECT_THAT(script->messages().at(0).toStdString(), testing::HasSubstr("Key violation"));
    for (const auto &r : script->records()) {
        if (r.kind == Kind::Message) {
            EXPECT_EQ(r.icon, zv::ui::Icon::Error);
        }
    }
    // One row shows that the failed attempt left nothing behind.
    EXPECT_EQ(rows("SELECT subject FROM tasks"), QStringList({"Raport"}));
}

TEST_F(CalendarEntryDialogTest, TheDialogOpensFilledForAnExistingAppointment)
{
    makeWeeklySeries();
    gotoAppointment(QDate(2024, 1, 10));
    auto dlg = prepare(etAppointm, false);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Spotkanie"));
    EXPECT_EQ(dlg->PageControl->count(), 4);
    EXPECT_EQ(dlg->AppointmSubject->text(), QStringLiteral("Narada"));
    EXPECT_EQ(dlg->AppointmTime->time(), QTime(10, 0));
    EXPECT_EQ(dlg->AppointmDuration->time(), QTime(1, 0));
    EXPECT_TRUE(dlg->AlarmOn->isChecked());
    // The series helper sets no alarm, so these are the defaults as they were stored.
    EXPECT_EQ(dlg->AlarmBefore->value(), 15);
    // The dialog was opened from the second row, yet it shows the count and end of the whole
    // series, not what is left after 01-10.
    EXPECT_EQ(dlg->OccurrNum->value(), 3);
    EXPECT_EQ(dlg->RepeatUntil->date(), QDate(2024, 1, 24));
    EXPECT_TRUE(dlg->IsSeriesMember);
    // Just the description editor that belongs to the kind of entry exists, so code for the other
    // kind must expect a null pointer.
    EXPECT_TRUE(dlg->AppointmDescr);
    EXPECT_FALSE(dlg->TaskDescr);
}

} // namespace
