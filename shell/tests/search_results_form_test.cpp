/*
 * Tests the results window alone, without running a search. SetUp opens a real data module over a
 * temporary identity and writes three hits into dm->Results by hand, sorted by description. show()
 * then builds the form on that table, and a recording host stands in for the main window, noting
 * which records the form asks it to open. The data module must outlive the form, so TearDown
 * deletes the form first.
 */
#include "shell/search_results_form.h"

#include "datastore/doc_dm.h"
#include "foundation/program_ini.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "testsupport/qt_wait.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/test_env.h"

#include <QAction>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

class NoHost : public TDocDMHost
{
};

class RecordingFindHost : public TFindResultsHost
{
public:
    // The answer to the form's question whether the current section may be left; with false no
    // visit may be recorded.
    bool leave = true;
    QList<std::pair<int, int>> visited;
    bool CanLeaveSection() override { return leave; }
    void GotoRecord(TZarvoSection section, int id) override { visited.append({int(section), id}); }
};

class FindResultsFormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        dm = std::make_unique<TDocDM>();
        dm->Host = &docHost;
        const QString folder = dir.path() + QStringLiteral("/Jan/");
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
        dm->Results.Open();
        // Starts from an empty table, because the expected counts allow for no hits but the three
        // below.
        dm->Results.EmptyTable();
        // Neither the ids nor the texts come in sorted order, so a list in the right order proves
        // that the index on Description is used.
        for (const auto &[id, text] :
             {std::pair{31, "konto bankowe"}, std::pair{17, "Poczta"}, std::pair{5, "alarm w domu"}}) {
            dm->Results.Append();
            dm->Results.FieldByName(QStringLiteral("Result_id")).SetAsInteger(id);
            dm->Results.FieldByName(QStringLiteral("Description")).SetAsString(QString::fromUtf8(text));
            dm->Results.Post();
        }
        dm->Results.SetIndexFieldNames(QStringLiteral("Description"));
        dm->Results.First();
    }
    void TearDown() override
    {
        // Covers whichever form is still open at the end of a test; if it has already gone, the
        // pointer is null and nothing happens.
        delete TFindResultsForm::Instance();
        EXPECT_TRUE(dm->CloseIdentity(true));
        dm.reset();
    }
    // The caller does not own the returned form: it goes when a new one replaces it, when it is
    // closed, or in TearDown.
    TFindResultsForm *show(int section)
    {
        auto *form = new TFindResultsForm(*dm, host);
        form->SetSection(section);
        form->ShowResults(dm->Results.RecordCount());
        form->show();
        EXPECT_TRUE(zv::test::waitForWindowExposed(form));
        return form;
    }
    // Reads column 0 through the grid's model, so it returns what the user sees and not what the
    // table holds.
    QStringList shownTexts(TFindResultsForm *form) const
    {
        QStringList texts;
        auto *model = form->ResultsGrid()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            texts << model->index(r, 0).data().toString();
        return texts;
    }

    QTemporaryDir dir;
    NoHost docHost;
    RecordingFindHost host;
    zv::test::ScriptedUi ui;
    std::unique_ptr<TDocDM> dm;
};

TEST_F(FindResultsFormTest, ListsTheHitsSortedWithTheirCount)
{
    TFindResultsForm *form = show(sectSafe);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Wyniki wyszukiwania"));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->statusBar()->currentMessage(), QStringLiteral("Liczba znalezionych rekordów: 3"));
    // The order ignores case: a plain byte comparison would put "Poczta" first, because capital
    // letters sort before small ones.
    EXPECT_EQ(shownTexts(form), QStringList({"alarm w domu", "konto bankowe", "Poczta"}));
    EXPECT_EQ(form->ResultsGrid()->columnWidth(0), 211);
    EXPECT_EQ(form->GotoResult()->text(), QStringLiteral("Zlokalizuj"));
    EXPECT_EQ(form->SelectAll()->text(), QStringLiteral("Zaznacz wszystko"));
}

TEST_F(FindResultsFormTest, SelectAllFollowsTheSection)
{
    TFindResultsForm *form = show(sectSafe);
    // Switches one open form through the sections, so the action has to follow every change in
    // both directions and not just its state at creation.
    for (const auto &[section, enabled] :
         {std::pair{sectCalendar, false}, std::pair{sectTasks, false}, std::pair{sectNotes, false},
          std::pair{sectSafe, true}, std::pair{sectAnnivers, true}, std::pair{sectSMS, true}}) {
        form->SetSection(section);
        EXPECT_EQ(form->SelectAll()->isEnabled(), enabled) << section;
    }
}

TEST_F(FindResultsFormTest, SelectAllLeavesExactlyTheHitsInTheSafesKeyList)
{
    TKeyList &keys = dm->SelectionKeys(TDocDM::selSafe);
    // 99 is not among the hits and must vanish, while 17 is one and must not be counted twice.
    // Replacing the list gives 31, 17 and 5, so 3 keys; merging would have left 4.
    keys.AddKey(99);
    keys.AddKey(17);
    TFindResultsForm *form = show(sectSafe);
    form->SelectAll()->trigger();
    ASSERT_EQ(keys.Count(), 3);
    EXPECT_TRUE(keys.ContainsKey(31) && keys.ContainsKey(17) && keys.ContainsKey(5));
    EXPECT_FALSE(keys.ContainsKey(99));
    EXPECT_EQ(form->ResultsGrid()->model()->rowCount(), 3); // the grid is bound again
}

TEST_F(FindResultsFormTest, GotoOpensTheCurrentHitUnlessTheSectionStays)
{
    TFindResultsForm *form = show(sectAnnivers);
    dm->Results.First();
    dm->Results.Next(); // "konto bankowe"
    form->GotoResult()->trigger();
    ASSERT_EQ(host.visited.size(), 1);
    EXPECT_EQ(host.visited.front(), std::make_pair(int(sectAnnivers), 31));

    // Return in the grid has to do the same as the action, so the second visit comes from the
    // keyboard.
    form->ResultsGrid()->setFocus();
    QTest::keyClick(form->ResultsGrid(), Qt::Key_Return);
    EXPECT_EQ(host.visited.size(), 2);

    host.leave = false; // an unsaved edit keeps the user in the section
    form->GotoResult()->trigger();
    EXPECT_EQ(host.visited.size(), 2);
}

TEST_F(FindResultsFormTest, OneWindowAtATime)
{
    TFindResultsForm *first = show(sectSafe);
    // A QPointer turns null when its object is deleted, so the first form can be checked after the
    // second has replaced it; a plain pointer would dangle.
    QPointer<TFindResultsForm> watch(first);
    TFindResultsForm *second = show(sectNotes);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(TFindResultsForm::Instance(), second);
    second->close();
    // Waits with the event loop running, since the closed form may be deleted only after close()
    // has returned.
    ZV_TRY_VERIFY(TFindResultsForm::Instance() == nullptr);
}

} // namespace
