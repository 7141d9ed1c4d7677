/*
 * Drives the notes form against a database created in a temporary folder, with a fixed clock, a
 * scripted question box and a policy that writes links down instead of opening them. Notes are
 * added directly to the data module; the form is then shown and worked through its tree, grid,
 * actions and public steps. Results are read from the widgets, from SelNotes for the filtered list
 * and from Notes for what was stored. The editor loads its page asynchronously, which is why
 * WaitForLoad stands between switching notes and reading the editor.
 */
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "foundation/program_ini.h"
#include "notes/ui/notes_form.h"
#include "platform/core/clock.h"
#include "platform/db/table.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/html/html_edit.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::ui::ScriptedUserInterface;

// Keeps the last text sent to each status panel, so a test can ask for a panel by number after the
// form has reported to it.
class NotesStatusHost : public TDocDMHost
{
public:
    QMap<int, QString> panels;
    void SetStatusText(int panel, const QString &text) override { panels[panel] = text; }
};

// Stands in for the desktop when a link is followed: web addresses and mail addresses go into
// separate lists, in order, and nothing is opened.
class NotesRecordingPolicy : public zv::ui::UrlPolicy
{
public:
    QStringList opened, written;
    void OpenURL(const QString &url) override { opened << url; }
    void NewMessageTo(const QString &address) override { written << address; }
};

// The tree's nodes depth first, one line each, indented by level.
QStringList treeLines(QTreeWidget *tree)
{
    QStringList lines;
    // A lambda cannot call itself by its own auto variable, so the recursion goes through
    // std::function. Each level adds two spaces: a month at level 1 reads "  Marzec" and a day at
    // level 2 reads "    5".
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int level) {
        lines << QString(level * 2, u' ') + item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), level + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return lines;
}

// Gives each test its own database and puts the process-wide interface and link policy back
// afterwards. SetUp stops short of making the form, so that a test can store its notes first and
// then call show().
class NotesForm : public testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        // Checked ahead of CreateDatabase, so a missing template is reported as such and not as a
        // failed creation.
        ASSERT_TRUE(QFile::exists(TemplateFileName()));
        auto ui = std::make_unique<ScriptedUserInterface>();
        // The raw pointer is taken before the move, because ownership passes to setUserInterface.
        // It stays valid until TearDown puts the previous interface back.
        script = ui.get();
        previousUi = zv::ui::setUserInterface(std::move(ui));
        previousPolicy = zv::ui::setUrlPolicy(&policy);
        folder = dir.path() + QStringLiteral("/Jan/");
        dm = std::make_unique<TDocDM>();
        dm->Host = &host;
        ASSERT_TRUE(dm->CreateDatabase(folder));
        ASSERT_TRUE(dm->OpenIdentity(QStringLiteral("Jan"), folder, false));
        dm->OpenDocument();
        dm->NotesSection.Open();
        ASSERT_TRUE(dm->Notes.Active());
    }
    void TearDown() override
    {
        // The form holds a reference to the data module, so it has to go first. The policy and the
        // interface are restored last, when neither the form nor the module is left to use them.
        form.reset();
        dm.reset();
        zv::ui::setUrlPolicy(previousPolicy);
        zv::ui::setUserInterface(std::move(previousUi));
    }

    // Stores a note past the form and returns the id read from the current record after Post, for
    // later use with GotoNote and stored(). The default body is a complete HTML page, so an exact
    // comparison can tell whether the form has rewritten it.
    qint32 addNote(const QString &subject, const QDateTime &at, int color = kDefaultNoteColor,
                   const QString &body = QStringLiteral("<html><body><p>treść</p></body></html>"))
    {
        dm->Notes.Insert();
        dm->Notes.FieldByName(QStringLiteral("subject")).SetAsString(subject);
        dm->Notes.FieldByName(QStringLiteral("note_date")).SetAsDateTime(at);
        dm->Notes.FieldByName(QStringLiteral("color")).SetAsInteger(color);
        dm->Notes.FieldByName(QStringLiteral("note")).SetAsString(body);
        dm->Notes.Post();
        return dm->Notes.FieldByName(QStringLiteral("note_id")).AsInteger();
    }
    void show()
    {
        // The form is built only here, so its first tree and list already reflect the stored
        // notes. An ASSERT that fails in this helper returns from the helper alone; the calling
        // test still runs on.
        form = std::make_unique<TNotesForm>(*dm);
        form->resize(900, 600);
        form->show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
        ASSERT_TRUE(form->Note->WaitForLoad());
    }
    QVariant stored(qint32 id, const char *field)
    {
        // Asks Notes by key and not the filtered list, so the note's day need not be selected. An
        // invalid QVariant means there is no such note, which the deletion test relies on.
        return dm->Notes.Lookup(QStringLiteral("note_id"), {id}, QString::fromUtf8(field));
    }
    void clickNode(QTreeWidgetItem *item)
    {
        // Changing the current item sets off the form's own tree handling, which filters the list
        // and loads a note; hence the wait before anything is checked.
        form->TreeView->setCurrentItem(item);
        ASSERT_TRUE(form->Note->WaitForLoad());
    }
    // Finds an action by its object name, so the names the form gives are part of what is tested:
    // after a renaming this returns null.
    QAction *action(const char *name) { return form->findChild<QAction *>(QLatin1String(name)); }

    QTemporaryDir dir;
    QString folder;
    NotesStatusHost host;
    NotesRecordingPolicy policy;
    zv::ui::UrlPolicy *previousPolicy = nullptr;
    ScriptedUserInterface *script = nullptr;
    std::unique_ptr<zv::ui::UserInterface> previousUi;
    // Today is 5 March 2026 in these tests, which is where the expected nodes 2026, Marzec and 5
    // come from. The clock must be declared before scopedClock, which is built from it and has to
    // be destroyed first.
    zv::FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(10, 30, 15))};
    zv::ScopedClock scopedClock{clock};
    std::unique_ptr<TDocDM> dm;
    std::unique_ptr<TNotesForm> form;
};

// Today's node is there even with nothing stored. Having no note is a state of its own: the
// editing id is 0, the subject is read-only and deleting is off, while NewNote stays enabled so
// the user can get out of it.
TEST_F(NotesForm, WithoutNotesShowsTodayAndTheEmptyNote)
{
    show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Notatki"));
    EXPECT_EQ(treeLines(form->TreeView), (QStringList{"2026", "  Marzec", "    5"}));
    EXPECT_EQ(form->TreeView->currentItem()->text(0), QStringLiteral("5"));
    EXPECT_TRUE(dm->SelNotes.IsEmpty());
    EXPECT_EQ(form->EditingNoteId(), 0);
    EXPECT_THAT(form->Note->GetHtml().toStdString(), testing::HasSubstr("face=\"Arial\""));
    EXPECT_TRUE(form->NoteSubject->isReadOnly());
    EXPECT_FALSE(form->FontSizeList->isEnabled());
    EXPECT_EQ(host.panels.value(2), QStringLiteral("0"));
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 0"));
    EXPECT_FALSE(action("DelNote")->isEnabled());
    EXPECT_TRUE(action("NewNote")->isEnabled());
}

TEST_F(NotesForm, TreeStandsNewestFirstAndNodesFilterTheList)
{
    // Added out of date order, so the expected tree can only come from the form's own placing of
    // the nodes.
    addNote(QStringLiteral("stara"), QDateTime(QDate(2025, 12, 24), QTime(8, 0)));
    addNote(QStringLiteral("marcowa"), QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
    addNote(QStringLiteral("lutowa"), QDateTime(QDate(2026, 2, 14), QTime(9, 0)));
    addNote(QStringLiteral("druga marcowa"), QDateTime(QDate(2026, 3, 3), QTime(12, 0)));
    dm->Notes.Refresh();
    show();
    // Years and months run from the newest down, but within March day 3 stands above day 5. Tests
    // that pick nodes by index depend on this: under March, child(0) is the 3rd and child(1) is
    // today.
    EXPECT_EQ(treeLines(form->TreeView), (QStringList{"2026", "  Marzec", "    3", "    5", "  Luty",
                                                      "    14", "2025", "  Grudzień", "    24"}));
    // Today's node: nothing listed.
    EXPECT_TRUE(dm->SelNotes.IsEmpty());
    // A node lists what falls within its span: 2026 has two notes from March and one from
    // February, so 3; March has 2, and so does its day 3. The note of 2025 is left out each time.
    clickNode(form->TreeView->topLevelItem(0));
    EXPECT_EQ(dm->SelNotes.RecordCount(), 3);
    clickNode(form->TreeView->topLevelItem(0)->child(0));
    EXPECT_EQ(dm->SelNotes.RecordCount(), 2);
    clickNode(form->TreeView->topLevelItem(0)->child(0)->child(0));
    EXPECT_EQ(dm->SelNotes.RecordCount(), 2);
    // Of the two notes on 3 March the 9:00 one is opened, ahead of the one at 12:00.
    EXPECT_EQ(form->NoteSubject->text(), QStringLiteral("marcowa"));
    EXPECT_EQ(form->NoteDate->date(), QDate(2026, 3, 3));
    EXPECT_EQ(form->NoteTime->time(), QTime(9, 0));
    EXPECT_EQ(form->Note->BodyText().trimmed(), QStringLiteral("treść"));
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 1"));
    EXPECT_FALSE(form->GotoNote(9999));
}

TEST_F(NotesForm, NewNoteOnAnEarlierDayStartsAtMidnightOnTodayNow)
{
    addNote(QStringLiteral("marcowa"), QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
    dm->Notes.Refresh();
    show();
    clickNode(form->TreeView->topLevelItem(0)->child(0)->child(0)); // 3 March
    form->NewNoteExecute();
    ASSERT_TRUE(form->Note->WaitForLoad());
    const qint32 earlier = form->EditingNoteId();
    ASSERT_NE(earlier, 0);
    EXPECT_TRUE(form->Editing());
    EXPECT_FALSE(form->NoteSubject->isReadOnly());
    EXPECT_TRUE(form->NoteSubject->hasFocus());
    // The chosen day decides the time. 3 March is not the clock's day, so the note starts at
    // 00:00; with today's node chosen further down it takes the clock's full 10:30:15.
    EXPECT_EQ(stored(earlier, "note_date").toDateTime(), QDateTime(QDate(2026, 3, 3), QTime(0, 0)));
    EXPECT_EQ(stored(earlier, "color").toInt(), kDefaultNoteColor);
    EXPECT_EQ(form->TreeView->currentItem()->text(0), QStringLiteral("3"));

    clickNode(form->TreeView->topLevelItem(0)->child(0)->child(1)); // today
    form->NewNoteExecute();
    ASSERT_TRUE(form->Note->WaitForLoad());
    EXPECT_EQ(stored(form->EditingNoteId(), "note_date").toDateTime(), clock.now());
}

TEST_F(NotesForm, EditedNoteIsSavedWhenLeftAndOnlyThen)
{
    const qint32 a = addNote(QStringLiteral("A"), QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    const qint32 b = addNote(QStringLiteral("B"), QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    dm->Notes.Refresh();
    show();
    // Both notes are on today's node, and the earlier one, at 8:00, is opened first.
    ASSERT_EQ(form->EditingNoteId(), a);
    const QVariant untouched = stored(a, "last_modify");

    // Looked at and left: nothing is written.
    ASSERT_TRUE(form->GotoNote(b));
    ASSERT_TRUE(form->Note->WaitForLoad());
    EXPECT_EQ(form->EditingNoteId(), b);
    EXPECT_EQ(stored(a, "last_modify"), untouched);
    EXPECT_EQ(stored(a, "note").toString(), QStringLiteral("<html><body><p>treść</p></body></html>"));

    form->EditNoteExecute();
    ASSERT_TRUE(form->Note->WaitForLoad());
    // Asked of the page itself, since the subject field being writable would not prove that the
    // body is.
    EXPECT_TRUE(form->Note->RunScript(QStringLiteral("document.body.isContentEditable")).toBool());
    QTest::keyClicks(form->NoteSubject, QStringLiteral(" zmieniona"));
    // The body is changed by script and without a keystroke, so the form can notice it only by
    // comparing the HTML with what was loaded.
    form->Note->RunScript(QStringLiteral("document.querySelector('p').textContent = 'nowa treść'"));
    // A minute passes before the save, yet note_date is expected to remain 9:00: saving must not
    // take the note's moment from the clock.
    clock.advanceSecs(60);
    EXPECT_TRUE(form->CommitPendingEdits());
    EXPECT_EQ(stored(b, "subject").toString(), QStringLiteral("B zmieniona"));
    EXPECT_THAT(stored(b, "note").toString().toStdString(), testing::HasSubstr("nowa treść"));
    EXPECT_EQ(stored(b, "note_date").toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    EXPECT_FALSE(form->Editing());
    EXPECT_TRUE(form->NoteSubject->isReadOnly());
}

TEST_F(NotesForm, ANoteOpenedForEditingAndLeftUnchangedKeepsItsModificationTime)
{
    // The 40 seconds matter. If the edited time were cut to whole minutes, 8:00:40 would come back
    // as 8:00:00, and an untouched note would count as changed or lose its seconds.
    const qint32 a = addNote(QStringLiteral("A"), QDateTime(QDate(2026, 3, 5), QTime(8, 0, 40)));
    const qint32 b = addNote(QStringLiteral("B"), QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    dm->Notes.Refresh();
    // One stamp serves for both notes, because the clock stands still while they are added. It
    // then moves an hour ahead, so a needless save would leave a different stamp.
    const QVariant before = stored(a, "last_modify");
    clock.advanceSecs(3600);
    show();
    ASSERT_EQ(form->EditingNoteId(), a);
    form->EditNoteExecute();
    ASSERT_TRUE(form->Note->WaitForLoad());
    ASSERT_TRUE(form->Editing());
    // Left for the other note, then once more by closing the view.
    ASSERT_TRUE(form->GotoNote(b));
    ASSERT_TRUE(form->Note->WaitForLoad());
    form->EditNoteExecute();
    ASSERT_TRUE(form->Note->WaitForLoad());
    EXPECT_TRUE(form->CommitPendingEdits());
    EXPECT_FALSE(form->Editing());
    EXPECT_EQ(stored(a, "last_modify"), before);
    EXPECT_EQ(stored(b, "last_modify"), before);
    EXPECT_EQ(stored(a, "note_date").toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(8, 0, 40)));
}

TEST_F(NotesForm, ANewNotesSubjectIsListedAtOnceAndNoNoteShowsNoDate)
{
    show();
    ASSERT_EQ(form->EditingNoteId(), 0);
    EXPECT_TRUE(form->NoteDate->text().trimmed().isEmpty()) << form->NoteDate->text().toStdString();

    form->NewNoteExecute();
    ASSERT_TRUE(form->Note->WaitForLoad());
    EXPECT_EQ(form->NoteDate->text(), QStringLiteral("2026-03-05"));
    // Reads the first cell of the grid's model, that is, what the user sees in the list; stored()
    // asks the dataset, and the two must agree.
    const auto listed = [this] { return form->NotesGrid->model()->index(0, 0).data().toString(); };
    QTest::keyClicks(form->NoteSubject, QStringLiteral("Zakupy"));
    // Return stores the subject and refreshes the list at once but does not end the editing, as
    // the check of Editing() below confirms.
    QTest::keyClick(form->NoteSubject, Qt::Key_Return);
    EXPECT_EQ(listed(), QStringLiteral("Zakupy"));
    EXPECT_EQ(stored(form->EditingNoteId(), "subject").toString(), QStringLiteral("Zakupy"));
    EXPECT_TRUE(form->Editing());

    // Leaving the section lists the note as stored, too.
    QTest::keyClicks(form->NoteSubject, QStringLiteral(" i apteka"));
    EXPECT_TRUE(form->CommitPendingEdits());
    EXPECT_EQ(listed(), QStringLiteral("Zakupy i apteka"));
}

TEST_F(NotesForm, MovingANoteToADayWithoutNodeRebuildsTheTree)
{
    addNote(QStringLiteral("A"), QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    const qint32 b = addNote(QStringLiteral("B"), QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    dm->Notes.Refresh();
    show();
    ASSERT_TRUE(form->GotoNote(b));
    form->EditNoteExecute();
    ASSERT_TRUE(form->Note->WaitForLoad());
    // Changes only the date field; nothing is stored until the note is left.
    form->NoteDate->setDate(QDate(2026, 1, 20));
    dm->SelNotes.First(); // the user clicks note A
    // Stands in for the click: the cursor has been moved to A, and the grid's selection handler is
    // now called directly. Leaving B is what saves its new date.
    form->NotesGrid->OnSelectRecord(*form->NotesGrid);
    ASSERT_TRUE(form->Note->WaitForLoad());
    // 20 January had no node, so the tree gains one. The selection follows the moved note B and
    // not the clicked A, and B keeps its time of 9:00.
    EXPECT_EQ(treeLines(form->TreeView), (QStringList{"2026", "  Marzec", "    5", "  Styczeń", "    20"}));
    EXPECT_EQ(form->TreeView->currentItem()->text(0), QStringLiteral("20"));
    EXPECT_EQ(form->EditingNoteId(), b);
    EXPECT_EQ(stored(b, "note_date").toDateTime(), QDateTime(QDate(2026, 1, 20), QTime(9, 0)));
}

TEST_F(NotesForm, DeletingTheLastNoteOfADayDropsItsNode)
{
    // 1 February is not today, so its day and month nodes rest on this one note and must both
    // vanish with it. Today's node needs no note and remains.
    const qint32 a = addNote(QStringLiteral("A"), QDateTime(QDate(2026, 2, 1), QTime(8, 0)));
    dm->Notes.Refresh();
    show();
    ASSERT_TRUE(form->GotoNote(a));
    // The answer has to be queued before the call, because the question is asked inside
    // DelNoteExecute. No must leave the note in place; the Yes that follows removes it.
    script->pushAnswer(zv::ui::Button::No);
    form->DelNoteExecute();
    EXPECT_TRUE(stored(a, "subject").isValid());
    script->pushAnswer(zv::ui::Button::Yes);
    form->DelNoteExecute();
    ASSERT_TRUE(form->Note->WaitForLoad());
    QList<ScriptedUserInterface::Record> records;
    // The script may record other kinds of messages too, so only questions are kept: one for each
    // of the two attempts.
    for (const auto &r : script->records())
        if (r.kind == ScriptedUserInterface::Kind::Question)
            records << r;
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].text, QStringLiteral("Czy chcesz trwale usunąć zaznaczoną notatkę?"));
    EXPECT_EQ(records[1].icon, zv::ui::Icon::Warning);
    EXPECT_FALSE(stored(a, "subject").isValid());
    EXPECT_EQ(treeLines(form->TreeView), (QStringList{"2026", "  Marzec", "    5"}));
    EXPECT_TRUE(dm->SelNotes.IsEmpty());
    EXPECT_EQ(form->EditingNoteId(), 0);
}

TEST_F(NotesForm, ColoursOfTheListAndItsActions)
{
    // Red sits in the lowest byte of a stored colour: 255 belongs to SetRed and 65280, which is
    // 0xFF00, to SetGreen. The second note's 0x123456 matches none of the actions.
    const qint32 a = addNote(QStringLiteral("A"), QDateTime(QDate(2026, 3, 5), QTime(8, 0)), 255);
    const qint32 b = addNote(QStringLiteral("B"), QDateTime(QDate(2026, 3, 5), QTime(9, 0)), 0x123456);
    dm->Notes.Refresh();
    show();
    EXPECT_TRUE(action("SetRed")->isChecked());
    // A colour from elsewhere leaves the actions as they were.
    ASSERT_TRUE(form->GotoNote(b));
    EXPECT_TRUE(action("SetRed")->isChecked());
    action("SetGreen")->trigger();
    EXPECT_EQ(stored(b, "color").toInt(), 65280);
    EXPECT_TRUE(action("SetGreen")->isChecked());
    // Only the current note is recoloured; the other one on the same day keeps its red.
    EXPECT_EQ(stored(a, "color").toInt(), 255);
    QStringList captions;
    for (QAction *item : form->ColorMenu->actions())
        captions << item->text();
    EXPECT_EQ(captions, (QStringList{"Biały", "Żółty", "Pomarańczowy", "Fioletowy", "Niebieski", "Zielony",
                                     "Czerwony"}));
}

// Mail links go to the policy without their scheme, which is recognised in capitals too, and web
// links go to it whole. Both are cancelled so that the editor keeps showing the note, while
// about:blank is let through.
TEST_F(NotesForm, LinksInNotes)
{
    show();
    struct Case
    {
        const char *url;
        bool cancelled;
        const char *opened, *written;
    } cases[] = {
        {"MAILTO:jan@example.pl", true, "", "jan@example.pl"},
        {"about:blank", false, "", ""},
        {"https://example.pl/a", true, "https://example.pl/a", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // The policy lives as long as the fixture, so its lists are emptied to keep one case's
        // links out of the next.
        policy.opened.clear();
        policy.written.clear();
        bool cancel = false;
        // The handler is called directly, so no page is really loaded; its decision comes back
        // through the cancel reference.
        form->Note->OnBeforeNavigate(*form->Note, QUrl(QString::fromUtf8(c.url)), cancel);
        EXPECT_EQ(cancel, c.cancelled);
        EXPECT_EQ(policy.opened.join(u','), QString::fromUtf8(c.opened));
        EXPECT_EQ(policy.written.join(u','), QString::fromUtf8(c.written));
    }
}

TEST_F(NotesForm, FilesLoadIntoTheNoteAndSaveFromIt)
{
    const qint32 a = addNote(QStringLiteral("A"), QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    dm->Notes.Refresh();
    show();
    form->EditNoteExecute();
    ASSERT_TRUE(form->Note->WaitForLoad());
    QTemporaryDir files;
    const QString in = files.filePath(QStringLiteral("in.html"));
    {
        // The inner block closes the file, and so flushes it, before the form reads it.
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body><p>z pliku</p></body></html>");
    }
    form->LoadFromFileExecute(in);
    form->SaveToFileExecute(files.filePath(QStringLiteral("out.html")));
    QFile out(files.filePath(QStringLiteral("out.html")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // Saving writes only what is inside the body: the html and body tags that were in the input
    // file are gone.
    EXPECT_EQ(out.readAll(), QByteArray("<p>z pliku</p>"));
    ASSERT_TRUE(form->CommitPendingEdits());
    // A body loaded from a file counts as a change like a typed one, so leaving the note stores
    // it.
    EXPECT_THAT(stored(a, "note").toString().toStdString(), testing::HasSubstr("z pliku"));
}

TEST_F(NotesForm, FormattingToolBarActsOnTheSelection)
{
    const qint32 a = addNote(QStringLiteral("A"), QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    dm->Notes.Refresh();
    show();
    EXPECT_FALSE(form->FontSizeList->isEnabled());
    form->EditNoteExecute();
    ASSERT_TRUE(form->Note->WaitForLoad());
    EXPECT_TRUE(form->FontSizeList->isEnabled());
    // The formatting commands act on the page's selection, so the body needs the focus and a
    // selection before the first action is triggered.
    form->Note->RunScript(QStringLiteral("document.body.focus()"));
    form->Note->SelectAll();
    // The selection's state does not have to be known as soon as SelectAll returns, so CanCopy is
    // polled for up to five seconds.
    ASSERT_TRUE(zv::test::waitFor([&] { return form->Note->CanCopy(); }, 5000));
    action("FontBold")->trigger();
    EXPECT_TRUE(form->Note->GetBold());
    EXPECT_TRUE(action("FontBold")->isChecked());
    action("Center")->trigger();
    // Alignments exclude one another: checking Center must leave LeftJustify unchecked.
    EXPECT_TRUE(action("Center")->isChecked());
    EXPECT_FALSE(action("LeftJustify")->isChecked());
    form->FontSizeList->setCurrentIndex(4);
    // Qt emits activated only for a choice made by the user, so after setCurrentIndex it has to be
    // emitted by hand. The list counts from 0 and HTML font sizes from 1, so index 4 means size 5.
    emit form->FontSizeList->activated(4);
    EXPECT_EQ(form->Note->GetFontSize(), 5);
    ASSERT_TRUE(form->CommitPendingEdits());
    const std::string note = stored(a, "note").toString().toStdString();
    EXPECT_THAT(note, testing::HasSubstr("<b>"));
    EXPECT_THAT(note, testing::HasSubstr("size=\"5\""));
}

TEST_F(NotesForm, KeysFromTheEditorAndTheList)
{
    show();
    form->activateWindow();
    form->Note->setFocus();
    // Keys are sent to the widget that really holds the focus at or below the editor, so Ctrl+N
    // has to find its way from there to the form.
    QWidget *editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && form->Note->isAncestorOf(editor));
    QTest::keyClick(editor, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(form->Note->WaitForLoad());
    EXPECT_NE(form->EditingNoteId(), 0);
    EXPECT_EQ(dm->Notes.RecordCount(), 1);

    // Ends the editing first, so the Delete key is tried on a list with a stored note that is not
    // being edited.
    ASSERT_TRUE(form->CommitPendingEdits());
    form->NotesGrid->setFocus();
    script->pushAnswer(zv::ui::Button::No);
    QTest::keyClick(form->NotesGrid, Qt::Key_Delete);
    ASSERT_FALSE(script->records().isEmpty());
    // The key must lead to the same question as the action does; answered with No, it leaves the
    // single record in place.
    EXPECT_EQ(script->records().constLast().text,
              QStringLiteral("Czy chcesz trwale usunąć zaznaczoną notatkę?"));
    EXPECT_EQ(dm->Notes.RecordCount(), 1);
}

TEST_F(NotesForm, Screenshot)
{
    // Meant for looking at by eye, so it is skipped unless the variable names a folder. It
    // compares nothing with an expected picture.
    if (qEnvironmentVariableIsEmpty("ZV_SCREENSHOTS"))
        GTEST_SKIP() << "set ZV_SCREENSHOTS to a folder to look at the view";
    addNote(QStringLiteral("Zakupy na weekend"), QDateTime(QDate(2026, 3, 5), QTime(8, 0)), 7843569);
    addNote(QStringLiteral("Spotkanie"), QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    dm->Notes.Refresh();
    show();
    QTest::qWait(500);
    form->grab().save(qEnvironmentVariable("ZV_SCREENSHOTS") + QStringLiteral("/notes.png"));
}

} // namespace

namespace {

// A window made narrower (800x600 after a full screen) keeps both dates in
// sight: the subject gives up the room.
TEST_F(NotesForm, TheDatesStayInSightWhenTheWindowNarrows)
{
    addNote(QStringLiteral("Lista zakupów na święta"), QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    show();
    QHeaderView *header = form->NotesGrid->horizontalHeader();
    form->resize(560, 420);
    // The new size reaches the grid by way of the event loop, so the test waits for the narrower
    // viewport before it measures the columns.
    ZV_TRY_VERIFY(form->NotesGrid->viewport()->width() < 500);
    QCoreApplication::processEvents();
    // Finds the right edge of the outermost visible column. Hidden sections are passed over, and
    // the result must not go beyond the viewport.
    int end = 0;
    for (int i = 0; i < header->count(); ++i)
        if (!header->isSectionHidden(i))
            end = std::max(end, header->sectionPosition(i) + header->sectionSize(i));
    EXPECT_LE(end, header->viewport()->width());
    // Fitting alone could be had by squeezing the columns, so section 2 must also stay wide enough
    // for its heading.
    EXPECT_GE(header->sectionSize(2),
              header->fontMetrics().horizontalAdvance(QStringLiteral("Data modyfikacji")));
}

} // namespace
