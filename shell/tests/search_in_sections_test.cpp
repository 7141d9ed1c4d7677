/*
 * Runs searches from the main window with the find dialog replaced by functions, and checks where
 * the hits end up. A search asks FindDialogService().Execute for the choices, takes the searchable
 * fields from Definition and puts the hits into dm->Results; then either the results window or the
 * section's own view shows them. The service outlives a test, so both fixtures reset it in
 * TearDown. The second half inserts one row per section, finds it and follows the go-to action of
 * the results window to the section's view.
 */
#include "calendar/ui/calendar_form.h"
#include "calendar/ui/days_view.h"
#include "shell/search_in_sections.h"

#include "contacts/ui/contacts_section.h"
#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/core/error.h"
#include "platform/db/table.h"
#include "platform/ui/scripted_user_interface.h"
#include "shell/main_actions.h"
#include "shell/main_form.h"
#include "shell/search_results_form.h"
#include "shell/section_switcher.h"
#include "shell/startup.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/log_capture.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/test_env.h"

#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The main window over one identity with three safe entries, and a find
// dialog that answers with the choices a test sets.
class FindInSectionsTest : public MainWindowOverIdentity
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowOverIdentity::SetUp());
        ASSERT_NO_FATAL_FAILURE(openIdentity());
        // The three titles contain a lower-case "a", so a search for "a" finds 3 records however
        // case is treated, and one for "zzz" finds none.
        for (const char *title : {"Poczta", "bank", "Alarm"})
            dm->DocDB.Execute(QStringLiteral("INSERT INTO safe (title) VALUES (?)"),
                              {QString::fromUtf8(title)});

        // Names the key column of the safe table, whose value identifies a hit.
        safeDef.ResultField = QStringLiteral("password_id");
        TFindDefItem title;
        title.Criterion = QStringLiteral("Tytuł");
        title.FieldNames = QStringLiteral("title");
        safeDef.FindDefs().Add(title);
        TFindDialogService &service = FindDialogService();
        service.Choices = {};
        service.Execute = [this](TFindChoices &choices, QWidget *) {
            // Copied before the choices are overwritten, so seen holds what the program proposed
            // to the dialog and not the test's answer.
            seen = choices;
            choices.Section = sectSafe;
            choices.Criteria = criteria;
            return answer;
        };
        // Hands out a pointer into the fixture, which is one more reason to clear the service in
        // TearDown before the fixture is destroyed.
        service.Definition = [this](TZarvoSection) { return &safeDef; };
    }
    void TearDown() override
    {
        FindDialogService() = {};
        // The results window is built on the data module, so it goes before the base class takes
        // its things down. In tests that opened no window this deletes a null pointer, which does
        // nothing.
        delete TFindResultsForm::Instance();
        MainWindowOverIdentity::TearDown();
    }
    TFindCriterion titleContains(const char *text)
    {
        TFindCriterion c;
        // Criteria are numbered from 1 in the order of the definition's items, so 1 is the title,
        // which FindDefs() itself holds at index 0.
        c.Criterion = 1;
        c.SearchText = QString::fromUtf8(text);
        return c;
    }

    zv::test::ScriptedUi ui;
    TFindDef safeDef;
    std::vector<TFindCriterion> criteria;
    bool answer = true;
    TFindChoices seen;
};

TEST_F(FindInSectionsTest, HitsOfTheSafeAreListedInTheResultsWindow)
{
    criteria = {titleContains("a")};
    TMainActions *actions = TMainActions::Of(*form);
    actions->ActionUpdate(); // the idle timer may not have run yet
    QAction *find = actions->Find;
    ASSERT_TRUE(find->isEnabled());
    find->trigger();
    TFindResultsForm *results = TFindResultsForm::Instance();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->Section(), int(sectSafe));
    EXPECT_EQ(form->Sections().Current(), sectSafe);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(dm->Results.RecordCount(), 3);
    // From the summary the dialog proposes the mail.
    EXPECT_EQ(seen.Section, sectMail);
}

TEST_F(FindInSectionsTest, NoHitsShowTheMessageAndNoWindow)
{
    criteria = {titleContains("zzz")};
    // With -1 and an empty text no view suggests a criterion; the search uses just what the dialog
    // function returns.
    form->SectionHost().FindInSections(-1, QString());
    EXPECT_EQ(TFindResultsForm::Instance(), nullptr);
    EXPECT_EQ(ui->messages(), QStringList{QStringLiteral("Nie znaleziono żadnych elementów.")});
}

TEST_F(FindInSectionsTest, ACriterionFromAViewFillsTheFirstRowAndCancelSearchesNothing)
{
    // The dialog function now returns false, as if the user had cancelled. Neither a window nor
    // the "nothing found" message may follow, while seen still shows the first row filled with
    // criterion 3 and the text.
    answer = false;
    form->SectionHost().FindInSections(3, QStringLiteral("Kowalski"));
    ASSERT_FALSE(seen.Criteria.empty());
    EXPECT_EQ(seen.Criteria.front().Criterion, 3);
    EXPECT_EQ(seen.Criteria.front().SearchText, QStringLiteral("Kowalski"));
    EXPECT_EQ(TFindResultsForm::Instance(), nullptr);
    EXPECT_TRUE(ui->messages().isEmpty());
}

TEST_F(FindInSectionsTest, AQueryErrorLeavesTheWindowEnabled)
{
    criteria = {titleContains("a")};
    // SQLite rejects the unknown column, which makes the query fail. The filter belongs to item 1,
    // and CriterionEditorIndex = 1 below selects that item so that its filter becomes part of the
    // query.
    safeDef.FindDefs().GetItem(0).Filter = QStringLiteral("no_such_column=1");
    FindDialogService().Execute = [this](TFindChoices &choices, QWidget *) {
        choices.Section = sectSafe;
        choices.Criteria = criteria;
        choices.CriterionEditorIndex = 1;
        return true;
    };
    // The error has to reach the caller, and the main window must not stay disabled behind it, or
    // the user could not go on working.
    EXPECT_THROW(form->SectionHost().FindInSections(-1, QString()), zv::Error);
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(FindInSectionsTest, HitsInTheAddressBookAreShownByItsViewUntilTheNextSearch)
{
    form->InstallSections({InstallContactsSection});
    // "Kowal" is part of the first and the third name but not of "Nowak, Ewa", which gives the 2
    // records expected below.
    for (const char *name : {"Kowalski, Jan", "Nowak, Ewa", "Kowal, Piotr"})
        dm->DocDB.Execute(
            QStringLiteral("INSERT INTO address_book (search_name, display_name) VALUES (?, ?)"),
            {QString::fromUtf8(name), QString::fromUtf8(name)});
    TFindDef addressDef;
    addressDef.ResultField = QStringLiteral("address_id");
    TFindDefItem name;
    name.Criterion = QStringLiteral("Nazwa");
    name.FieldNames = QStringLiteral("search_name");
    addressDef.FindDefs().Add(name);
    FindDialogService().Definition = [&addressDef](TZarvoSection) { return &addressDef; };
    // Reads criteria through the fixture at each call, so the second search below needs only a new
    // value there and no new function.
    FindDialogService().Execute = [this](TFindChoices &choices, QWidget *) {
        choices.Section = sectAddress;
        choices.Criteria = criteria;
        return true;
    };
    form->ShowSection(sectAddress);
    criteria = {titleContains("Kowal")};
    form->SectionHost().FindInSections(-1, QString());
    EXPECT_EQ(form->Sections().Current(), sectAddress);
    EXPECT_EQ(TFindResultsForm::Instance(), nullptr);
    QWidget *view = form->Sections().SectionView(sectAddress);
    ASSERT_TRUE(view);
    auto *warning = view->findChild<QWidget *>(QStringLiteral("FilterWarnPanel"));
    ASSERT_TRUE(warning);
    // isHidden() looks at the panel's own flag, so the result does not depend on whether the
    // windows around it are on screen.
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(dm->Results.RecordCount(), 2);

    // A search without hits must also take away the filter warning left by the previous one.
    criteria = {titleContains("zzz")};
    form->SectionHost().FindInSections(-1, QString());
    EXPECT_TRUE(warning->isHidden());
}

} // namespace

// The results window's go-to reaches every section's view: one hit, found
// with the section's own search definition, is shown by its view.
struct GotoCase
{
    // Ends up in the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    TZarvoSection section;
    // Needs exactly one placeholder, which receives the text "Zielony punkt"; its place among the
    // columns is free.
    const char *insert;
    // Number of the searched field in the section's own definition, counted from 1; it differs
    // between sections, for example 3 for the text of an SMS.
    int criterion;
};

// Replaces only Execute and leaves Definition alone, so a changed order of fields in a section's
// definition shows up here as a missing hit.
class ResultsGoto : public ShownMainWindow, public testing::WithParamInterface<GotoCase>
{
protected:
    void TearDown() override
    {
        FindDialogService() = {};
        delete TFindResultsForm::Instance();
        ShownMainWindow::TearDown();
    }
    zv::test::ScriptedUi ui;
};

TEST_P(ResultsGoto, TheHitIsShownByItsSectionsView)
{
    const GotoCase &c = GetParam();
    dm->DocDB.Execute(QString::fromUtf8(c.insert), {QStringLiteral("Zielony punkt")});
    // Must directly follow the insert, because SQLite keeps only the rowid of the connection's
    // latest insert. The calendar check below compares it with the selected event.
    const qint64 id = dm->DocDB.QueryValue(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
    // Written behind the data module's back: its open list reads it again.
    if (dm->Notes.Active())
        dm->Notes.Refresh();
    FindDialogService().Execute = [&c](TFindChoices &choices, QWidget *) {
        choices.Section = c.section;
        TFindCriterion criterion;
        criterion.Criterion = c.criterion;
        criterion.SearchText = QStringLiteral("Zielony");
        choices.Criteria = {criterion};
        return true;
    };
    form->SectionHost().FindInSections(-1, QString());
    TFindResultsForm *results = TFindResultsForm::Instance();
    ASSERT_NE(results, nullptr);
    // Go-to works on the current record, so with exactly one hit there is no doubt which one it
    // opens.
    ASSERT_EQ(dm->Results.RecordCount(), 1);
    // Moves away first, because the search may already have switched to the section; otherwise the
    // check after the go-to could pass without it doing anything.
    form->ShowSection(sectSummary);
    zv::test::LogCapture log;
    results->GotoResult()->trigger();
    EXPECT_EQ(form->Sections().Current(), c.section);
    EXPECT_FALSE(log.Logged(QStringLiteral("is not shown any more")));
    if (c.section == sectCalendar) {
        auto *view = dynamic_cast<TCalendarSectionView *>(form->Sections().SectionView(sectCalendar));
        ASSERT_TRUE(view && view->Form());
        EXPECT_EQ(view->Form()->FirstDay(), QDate::currentDate());
        EXPECT_EQ(view->Form()->DaysView->SelectedEventId(), id);
    }
}

// The dates use 'localtime' because the calendar check compares with QDate::currentDate(), which
// is local. Plain 'now' is UTC: at 01:00 in a zone two hours ahead it would still give yesterday,
// and the calendar would open on another day.
INSTANTIATE_TEST_SUITE_P(
    EverySection, ResultsGoto,
    testing::Values(
        GotoCase{"Calendar", sectCalendar,
                 "INSERT INTO appointments (appointm_date, duration, subject) "
                 "VALUES (strftime('%Y-%m-%d 10:00:00.000', 'now', 'localtime'), '00:30:00.000', ?)",
                 1},
        GotoCase{"Tasks", sectTasks, "INSERT INTO tasks (subject) VALUES (?)", 1},
        GotoCase{"Anniversaries", sectAnnivers,
                 "INSERT INTO anniversaries (description, annivers_date) VALUES (?, strftime('%Y-%m-%d', "
                 "'now', 'localtime'))",
                 2},
        GotoCase{"Groups", sectGroups, "INSERT INTO groups (group_name) VALUES (?)", 1},
        GotoCase{"Notes", sectNotes,
                 "INSERT INTO notes (subject, note_date) VALUES (?, strftime('%Y-%m-%dT%H:%M:00', 'now', "
                 "'localtime'))",
                 1},
        GotoCase{"Safe", sectSafe, "INSERT INTO safe (title) VALUES (?)", 1},
        GotoCase{"SMS", sectSMS, "INSERT INTO sms (message, number) VALUES (?, '600100200')", 3}),
    [](const testing::TestParamInfo<GotoCase> &param) { return std::string(param.param.name); });
