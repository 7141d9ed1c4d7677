/*
 * Tests the groups window and its modal group editor against a real database. People and groups
 * are mostly written with SQL, the window is built with show(), its actions are triggered, and
 * groupRows() reads the tables back for comparison. Answers to questions and handlers for the
 * editor must be queued before the action that needs them, because the action blocks until the
 * dialog closes. The selected groups are a set of keys kept in the data module, not in the window.
 * Some tests run the "EditGroup" service, which takes a group's id and works without an open
 * groups window.
 */
#include "contacts/tests/address_book_fixture.h"
#include "contacts/ui/group_edit_dlg.h"
#include "contacts/ui/groups_form.h"
#include "foundation/key_list.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/db_controls.h"
#include "platform/ui/widgets/find_edit.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <tuple>

namespace {

using zv::test::AddressBookTest;
using zv::ui::Button;

// A section host whose mail service records the recipients, so that tests can compare them. The
// service is a member, so the pointer handed out is valid as long as the host.
class GroupsMailHost : public zv::test::SectionHostStub
{
public:
    zv::test::RecordingMailService mailService;
    TZvMailService *MailService() override { return &mailService; }
};

class GroupsFormTest : public AddressBookTest
{
protected:
    void SetUp() override
    {
        AddressBookTest::SetUp();
        host.settings.SetDefaults();
        // The data module and the window use the same settings object. It belongs to the fixture,
        // so settings outlast a window that is destroyed and built again.
        dm->Settings = &host.settings;
        ASSERT_TRUE(dm->GroupsSection.Open());
    }
    void TearDown() override
    {
        // The window holds a reference to the data module, so it must be gone before the base
        // class tears that down.
        form.reset();
        AddressBookTest::TearDown();
    }
    // The assertion inside ends just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test when the window does not appear.
    void show()
    {
        form = std::make_unique<TGroupsForm>(*dm, host);
        form->resize(900, 600);
        form->show();
        ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    }
    int addGroup(const QString &name, const QList<int> &members)
    {
        dm->DocDB.Execute(QStringLiteral("INSERT INTO groups(group_name) VALUES(?)"), {name});
        // Read straight after the group's insert: the member inserts that follow would change the
        // last identity.
        const int id = int(dm->DocDB.LastIdentity());
        for (int m : members)
            dm->DocDB.Execute(
                QStringLiteral("INSERT INTO group_addresses(group_id, address_id) VALUES(?, ?)"), {id, m});
        // The rows were written past the dataset, which has to be refreshed to show them.
        dm->Groups.Refresh();
        return id;
    }
    // Returns one "name:member,member" line per group, sorted by group name. The left joins keep a
    // group without members, which reads as "C:", and the inner ordering lists members by
    // address_id.
    QStringList groupRows()
    {
        TZvQuery q(&dm->DocDB,
                   QStringLiteral("SELECT g.group_name, group_concat(a.search_name, ',') FROM groups g "
                                  "LEFT JOIN (SELECT * FROM group_addresses ORDER BY address_id) ga "
                                  "ON ga.group_id = g.group_id LEFT JOIN address_book a ON "
                                  "a.address_id = ga.address_id GROUP BY g.group_id "
                                  "ORDER BY g.group_name"));
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next())
            out << q.Fields(0).AsString() + QLatin1Char(':') + q.Fields(1).AsString();
        return out;
    }
    // Replaces the selection held in the data module and makes the window re-read it, since the
    // action states depend on it. Needs show() first.
    void select(std::initializer_list<int> ids)
    {
        TKeyList &keys = dm->SelectionKeys(TDocDM::selGroups);
        keys.Clear();
        for (int id : ids)
            keys.AddKey(id);
        form->RefreshView();
    }
    // The group editor names the group and presses OK or Cancel.
    static void answerEditor(const QString &name, bool ok)
    {
        // The arguments are captured by value because the handler runs after answerEditor has
        // returned.
        zv::test::whenModal<TGroupEditDlg>([name, ok](TGroupEditDlg &d) {
            if (ok) {
                d.GroupName->setFocus();
                d.GroupName->selectAll();
                QTest::keyClicks(d.GroupName, name);
                d.OKBtn->click();
            } else {
                d.CancelBtn->click();
            }
            // If OK was refused the editor is still open and would block the test for good. The
            // qualified call goes to QDialog's own done(), past any override in the editor.
            if (d.isVisible())
                d.QDialog::done(QDialog::Rejected);
        });
    }

    // Collects the text of messages and questions alike, in the order they were recorded.
    QStringList texts() const
    {
        QStringList out;
        for (const auto &r : ui->records())
            out << r.text;
        return out;
    }

    GroupsMailHost host;
    std::unique_ptr<TGroupsForm> form;
};

TEST_F(GroupsFormTest, MergingThreeGroupsKeepsEachSharedMemberOnceAndCancelRestoresThem)
{
    const int anna = addPerson(QStringLiteral("Anna")), bolek = addPerson(QStringLiteral("Bolek")),
              celina = addPerson(QStringLiteral("Celina"));
    // Anna is in all three groups, so joining the member lists without removing duplicates would
    // name her three times.
    const int a = addGroup(QStringLiteral("A"), {anna, bolek}), b = addGroup(QStringLiteral("B"), {anna}),
              c = addGroup(QStringLiteral("C"), {anna, celina});
    ASSERT_NO_FATAL_FAILURE(show());
    const QStringList before = groupRows();

    select({a});
    EXPECT_FALSE(form->MergeGroups->isEnabled()) << "one selected group is nothing to merge";
    select({a, b, c});
    ASSERT_TRUE(form->MergeGroups->isEnabled());

    // The editor's handler is set before the trigger, as the merge opens the editor and waits for
    // it.
    answerEditor(QString(), false);
    form->MergeGroups->trigger();
    EXPECT_EQ(groupRows(), before) << "Cancel brings the old groups back with their members";
    // Neither way out of the merge may leave its transaction open; this is checked again after OK.
    EXPECT_FALSE(dm->DocDB.InTransaction());

    // The selection is set anew, so the second merge does not depend on what the cancelled one
    // left selected.
    select({a, b, c});
    answerEditor(QStringLiteral("Wszyscy"), true);
    form->MergeGroups->trigger();
    EXPECT_EQ(groupRows(), QStringList{QStringLiteral("Wszyscy:Anna,Bolek,Celina")});
    // The merged groups no longer exist, so their keys must not remain selected.
    EXPECT_EQ(dm->SelectionKeys(TDocDM::selGroups).Count(), 0);
    EXPECT_FALSE(dm->DocDB.InTransaction());
}

TEST_F(GroupsFormTest, DeletingAsksForTheSelectedGroupsAndAGroupThatCannotGoStaysWithItsKey)
{
    const int anna = addPerson(QStringLiteral("Anna"));
    const int a = addGroup(QStringLiteral("A"), {anna}), b = addGroup(QStringLiteral("B"), {anna});
    // C is never selected and has to survive both attempts.
    addGroup(QStringLiteral("C"), {});
    ASSERT_NO_FATAL_FAILURE(show());
    select({a, b});

    // Answering No must leave all three groups in place. The second attempt answers Yes and uses
    // the action instead of the Delete key.
    ui->pushAnswer(Button::No);
    QTest::keyClick(form->GroupsGrid, Qt::Key_Delete);
    EXPECT_THAT(texts(), testing::Contains(QStringLiteral("Czy chcesz trwale usunąć zaznaczone grupy?")));
    EXPECT_EQ(groupRows().size(), 3);

    // Group B's members cannot be removed: its deletion rolls back whole.
    dm->DocDB.Execute(QStringLiteral("CREATE TEMP TRIGGER keep_b BEFORE DELETE ON group_addresses WHEN "
                                     "old.group_id = %1 BEGIN SELECT RAISE(ABORT, 'odmowa'); END")
                          .arg(b));
    ui->pushAnswer(Button::Yes);
    form->DelGroup->trigger();
    // Each group is deleted on its own: A is gone although B failed. B still has Anna, so nothing
    // of its deletion was kept.
    EXPECT_EQ(groupRows(), (QStringList{QStringLiteral("B:Anna"), QStringLiteral("C:")}));
    EXPECT_THAT(texts(), testing::Contains(QStringLiteral("Grupy nie można usunąć.")));
    // The group that failed stays selected, while the transaction opened for it is closed.
    EXPECT_TRUE(dm->SelectionKeys(TDocDM::selGroups).ContainsKey(b));
    EXPECT_FALSE(dm->DocDB.InTransaction());
}

TEST_F(GroupsFormTest, NewGroupIsNamedInTheEditorAndANameInOtherCaseIsRefused)
{
    const int anna = addPerson(QStringLiteral("Anna"));
    addGroup(QStringLiteral("Rodzina"), {});
    ASSERT_NO_FATAL_FAILURE(show());

    zv::test::whenModal<TGroupEditDlg>([](TGroupEditDlg &d) {
        QTest::keyClicks(d.GroupName, QStringLiteral("RODZINA"));
        // Part of a name is enough: "Ann" adds Anna, and the full name then refers to the same
        // person.
        d.AddressFind->setText(QStringLiteral("Ann"));
        d.AddBtn->click();
        d.AddressFind->setText(QStringLiteral("Anna"));
        d.AddBtn->click(); // already a member: nothing written, still a change
        EXPECT_TRUE(d.Modified());
        d.OKBtn->click();
        EXPECT_TRUE(d.isVisible()) << "a refused name keeps the editor open";
        d.GroupName->selectAll();
        QTest::keyClicks(d.GroupName, QStringLiteral("Praca"));
        d.OKBtn->click();
        if (d.isVisible())
            d.QDialog::done(QDialog::Rejected);
    });
    ASSERT_TRUE(form->NewGroup->isEnabled());
    EXPECT_TRUE(form->EditGroupRecord(true));
    EXPECT_THAT(texts(), testing::Contains(
                             QStringLiteral("Nie można zmienić nazwy grupy lub podana grupa już istnieje.")));
    // Anna was added before the name was refused, and that change survives the correction: the
    // group is saved as Praca with her in it.
    EXPECT_EQ(groupRows(), (QStringList{QStringLiteral("Praca:Anna"), QStringLiteral("Rodzina:")}));
    Q_UNUSED(anna);

    // Cancel after a change asks, and rolls the member change back.
    ASSERT_TRUE(dm->Groups.Locate(QStringLiteral("group_name"), QStringLiteral("Rodzina")));
    zv::test::whenModal<TGroupEditDlg>([](TGroupEditDlg &d) {
        d.AddressFind->setText(QStringLiteral("Anna"));
        d.AddBtn->click();
        d.CancelBtn->click();
        if (d.isVisible())
            d.QDialog::done(QDialog::Rejected);
    });
    // Yes confirms giving up the changes. Rodzina is then without members again, although Anna had
    // been added in the editor.
    ui->pushAnswer(Button::Yes);
    EXPECT_FALSE(form->EditGroupRecord(false));
    EXPECT_THAT(texts(), testing::Contains(QStringLiteral("Czy chcesz anulować zmiany?")));
    EXPECT_EQ(groupRows(), (QStringList{QStringLiteral("Praca:Anna"), QStringLiteral("Rodzina:")}));
}

TEST_F(GroupsFormTest, MailToTheGroupLeavesOutMembersWithoutADefaultEMail)
{
    const int anna = addPerson(QStringLiteral("Kowalska Anna"), QStringLiteral("Anna Kowalska"));
    const int bolek = addPerson(QStringLiteral("Nowak Bolek"), QStringLiteral("Bolek Nowak"));
    dm->DocDB.Execute(QStringLiteral("INSERT INTO contacts(address_id, kind, contact_type_id, number) "
                                     "VALUES(?, 'P', 3, 'anna@example.pl')"),
                      {anna});
    // The new contact's id is taken as an argument of this update, before another insert can
    // replace the last identity.
    dm->DocDB.Execute(QStringLiteral("UPDATE address_book SET default_e_mail_id = ? WHERE address_id = ?"),
                      {dm->DocDB.LastIdentity(), anna});
    const int g = addGroup(QStringLiteral("Klub"), {anna, bolek});
    // Pusta does have a member, but one without a default e-mail, so it yields no recipient.
    const int empty = addGroup(QStringLiteral("Pusta"), {bolek});
    ASSERT_NO_FATAL_FAILURE(show());
    form->GotoGroup(g);
    // The tool bar's mail button is the same action.
    ASSERT_EQ(form->ToolbarAction(QStringLiteral("MailDefault")), form->MailToGroup);
    form->ToolbarAction(QStringLiteral("MailDefault"))->trigger();
    form->GotoGroup(empty);
    form->MailToGroup->trigger();
    // There is one entry per trigger. Klub gives Anna under her display name and leaves Bolek out;
    // Pusta gives a bare "|", so the mail service is called even with nobody to write to.
    EXPECT_EQ(host.mailService.recipients,
              (QStringList{QStringLiteral("|\"Anna Kowalska\" <anna@example.pl>"), QStringLiteral("|")}));
}

TEST_F(GroupsFormTest, MembersSortByEitherNameAndOneIsRemovedAfterTheQuestion)
{
    // The names are chosen so that the two orders differ: by display name Anna Zawada comes before
    // Bolek Adamski, by search name Adamski comes before Zawada.
    const int anna = addPerson(QStringLiteral("Zawada Anna"), QStringLiteral("Anna Zawada"));
    const int bolek = addPerson(QStringLiteral("Adamski Bolek"), QStringLiteral("Bolek Adamski"));
    const int g = addGroup(QStringLiteral("Klub"), {anna, bolek});
    ASSERT_NO_FATAL_FAILURE(show());
    form->GotoGroup(g);
    // Walks the dataset itself and so leaves its cursor at the end; whoever needs a particular
    // member afterwards must locate it again.
    const auto members = [this] {
        QStringList names;
        for (dm->GroupAddresses.First(); !dm->GroupAddresses.Eof(); dm->GroupAddresses.Next())
            names << dm->GroupAddresses.FieldByName(QStringLiteral("address_id")).AsString();
        return names;
    };
    const QString a = QString::number(anna), b = QString::number(bolek);
    EXPECT_EQ(members(), (QStringList{a, b}));
    form->SortBySearchName->trigger();
    EXPECT_EQ(members(), (QStringList{b, a}));
    // The grid's first column follows the sort key.
    EXPECT_EQ(form->AddressGrid->ColumnFields().value(0), QStringLiteral("search_name"));

    ASSERT_TRUE(dm->GroupAddresses.Locate(QStringLiteral("address_id"), bolek));
    ui->pushAnswer(Button::No);
    form->DelAddress->trigger();
    EXPECT_EQ(members().size(), 2);
    ui->pushAnswer(Button::Yes);
    // Removal acts on the current member, and counting the members has just moved the cursor away
    // from Bolek.
    ASSERT_TRUE(dm->GroupAddresses.Locate(QStringLiteral("address_id"), bolek));
    form->DelAddress->trigger();
    EXPECT_THAT(texts(), testing::Contains(QStringLiteral("Czy chcesz usunąć z grupy wybrany adres?")));
    // Just the membership row of Bolek is removed. groupRows() prints search names, hence "Zawada
    // Anna".
    EXPECT_EQ(groupRows(), QStringList{QStringLiteral("Klub:Zawada Anna")});

    form->FindAddress->trigger();
    // Anna is the one member left and so the current one; the host records a jump to the address
    // section with her id.
    EXPECT_EQ(host.gotos, (QList<QPair<int, qint64>>{{int(sectAddress), anna}}));
}

TEST_F(GroupsFormTest, TheAddressBooksEditGroupServiceNamesTheGroupItMade)
{
    ASSERT_NO_FATAL_FAILURE(show());
    InstallGroupsView(host);
    // The caller owns the transaction: the group is created, edited through the service and
    // committed by the test, so the service has to work inside a transaction already open.
    dm->DocDB.StartTransaction();
    dm->Groups.Append();
    dm->Groups.Post();
    // The id is read after Post, when the row has been written. The group has no name yet; the
    // editor supplies it.
    const int id = dm->Groups.FieldByName(QStringLiteral("group_id")).AsInteger();
    answerEditor(QStringLiteral("Nowi"), true);
    host.RequestService(QStringLiteral("EditGroup"), {QString::number(id)});
    dm->DocDB.Commit(true);
    EXPECT_EQ(groupRows(), QStringList{QStringLiteral("Nowi:")});
}

// Refreshing everything reaches the view also when another section is in
// front: the status bar's counts stay that section's.
TEST_F(GroupsFormTest, AHiddenViewLeavesTheStatusBarAlone)
{
    addGroup(QStringLiteral("Klub"), {});
    ASSERT_NO_FATAL_FAILURE(show());
    form->hide();
    // Cleared after hiding, so whatever is recorded from here on was written by the hidden window.
    host.panels.clear();
    dm->Doc.RefreshAll();
    // Both ways to the view are tried, the document-wide refresh above and a direct call.
    form->RefreshView();
    EXPECT_TRUE(host.panels.isEmpty()) << host.panels.value(3).toStdString();
    // Shown again, it writes its own.
    form->show();
    EXPECT_EQ(host.panels.value(2), QStringLiteral("1"));
}

// The address book makes a group before Grupy ever opened: the editor's
// member list still has its Polish title.
TEST_F(GroupsFormTest, TheEditorTitlesItsMembersWithoutTheGrupyView)
{
    // show() is not called here, so nothing but the service itself can have prepared the member
    // list's title.
    InstallGroupsView(host);
    dm->DocDB.StartTransaction();
    dm->Groups.Open();
    dm->Groups.Append();
    dm->Groups.Post();
    const int id = dm->Groups.FieldByName(QStringLiteral("group_id")).AsInteger();
    QString title;
    zv::test::whenModal<TGroupEditDlg>([&title](TGroupEditDlg &d) {
        // Copied out inside the handler, because the grid belongs to a dialog that is gone when
        // the service returns.
        title = d.MembersGrid->model()->headerData(0, Qt::Horizontal).toString();
        d.QDialog::done(QDialog::Rejected);
    });
    host.RequestService(QStringLiteral("EditGroup"), {QString::number(id)});
    // Discards the nameless group, which served just to have something to edit.
    dm->DocDB.Rollback();
    EXPECT_EQ(title, QStringLiteral("Nazwa wyświetlana"));
}

} // namespace

// At the size Grupy has on a common screen every member column shows its
// caption and a usual member's texts whole; the name takes what is left. So
// it is again after a restart, with the widths the first run saved.
TEST_F(GroupsFormTest, MemberColumnsShowTheirCaptionsAndTextsWhole)
{
    const int person = addPerson(QStringLiteral("Wiśniewska-Kowalczyk Aleksandra"),
                                 QStringLiteral("Aleksandra Wiśniewska-Kowalczyk"));
    insert(QStringLiteral("UPDATE address_book SET firm = ? WHERE address_id = ?"),
           {QStringLiteral("Biuro Rachunkowe Nowak Sp. z o.o."), person});
    // Each pass adds one contact and stores its id as the person's default in the named column, so
    // that both the phone and the e-mail column have text to measure.
    for (const auto &[type, number, column] :
         {std::tuple{5, QStringLiteral("+48 22 628 10 00"), "default_phone_id"},
          std::tuple{3, QStringLiteral("aleksandra.wisniewska@example.pl"), "default_e_mail_id"}}) {
        const qint64 id = insert(
            QStringLiteral(
                "INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (?, 'P', ?, ?)"),
            {person, type, number});
        insert(
            QStringLiteral("UPDATE address_book SET %1 = ? WHERE address_id = ?").arg(QLatin1String(column)),
            {id, person});
    }
    dm->DocDB.InvalidateDataSets();
    const int g = addGroup(QStringLiteral("Biuro"), {person});
    for (const char *run : {"first run", "after a restart"}) {
        SCOPED_TRACE(run);
        // Does nothing in the first run. In the second it is needed before show(), which builds
        // the new window before assigning it over the old one: the first window would still exist
        // while the second reads the settings.
        form.reset();
        ASSERT_NO_FATAL_FAILURE(show());
        // Overrides the 900 by 600 that show() sets.
        form->resize(1160, 760);
        form->GotoGroup(g);
        QHeaderView *header = form->AddressGrid->horizontalHeader();
        // The member list may fill after GotoGroup returns, so the test waits for its four columns
        // and one row before measuring.
        ASSERT_TRUE(zv::test::waitFor(
            [&] { return header->count() == 4 && form->AddressGrid->model()->rowCount() == 1; }));
        // Lets pending layout and resize events run, so that the section sizes read below are
        // final.
        QCoreApplication::processEvents();
        const QAbstractItemModel &model = *form->AddressGrid->model();
        for (int c = 0; c < header->count(); ++c) {
            const QString caption = model.headerData(c, Qt::Horizontal).toString();
            const QString text = model.index(0, c).data().toString();
            SCOPED_TRACE(caption.toStdString() + ": " + text.toStdString());
            EXPECT_FALSE(text.isEmpty());
            // The additions are room around the text in pixels: a caption 100 wide needs a section
            // of at least 108, a cell text of that width at least 106.
            EXPECT_LE(header->fontMetrics().horizontalAdvance(caption) + 8, header->sectionSize(c));
            EXPECT_LE(form->AddressGrid->fontMetrics().horizontalAdvance(text) + 6, header->sectionSize(c));
        }
        // The columns together must also fit the visible width, so widening them until the texts
        // fit would not be enough.
        EXPECT_LE(header->length(), header->viewport()->width());
    }
}
