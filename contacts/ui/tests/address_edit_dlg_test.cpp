/*
 * Drives the person editor as a user would and then reads the database to see what was kept. A
 * test calls edit(), which starts an edit in the address book, lets a callback act on the modal
 * dialog, and posts or cancels according to the dialog's result. Checks inside the callback
 * therefore see unsaved state, and checks after edit() see stored state. Message boxes go to a
 * recorder that replies with the answers pushed beforehand, so they must be queued in the order
 * the questions will come.
 */
#include "contacts/tests/address_book_fixture.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/address_edit_dlg.h"
#include "contacts/ui/contact_entry.h"
#include "contacts/ui/tests/contacts_ui_fixture.h"
#include "datastore/doc_calendar_services.h"
#include "foundation/key_list.h"
#include "testsupport/qt_wait.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::ui::Button;
using Dlg = TAddressEditDlg;

class AddressEditDlgTest : public zv::test::ContactsUiTest
{
protected:
    // Opens the editor on a person as the view does; the dialog's result.
    bool edit(int addressId, std::function<void(Dlg &)> act, int page = 0)
    {
        // Refreshed first, so that rows the test has just written can be found and selected.
        dm->SelAddress.Refresh();
        selectInList(addressId);
        // The edit is opened before the dialog and closed after it by PostAddress() or
        // CancelAddress(), so a test can call edit() again on the same person.
        EXPECT_TRUE(book->BeginEditAddress());
        // Registered before the editor starts, because ExecuteAddressEditor() returns only when
        // the callback has closed the dialog.
        onModal<Dlg>(std::move(act));
        const bool ok = ExecuteAddressEditor(*dm, page, nullptr);
        if (ok)
            EXPECT_TRUE(book->PostAddress());
        else
            book->CancelAddress();
        return ok;
    }
    // Jan Kowalski with his name parts.
    int addJan()
    {
        // addPerson() is given just the search and display names. The name parts are filled in
        // below, so that the check for an identifying name passes without any typing.
        const int id = addPerson(QStringLiteral("Kowalski, Jan"), QStringLiteral("Jan Kowalski"));
        dm->DocDB.Execute(
            QStringLiteral(
                "UPDATE address_book SET first_name='Jan', last_name='Kowalski' WHERE address_id=?"),
            {id});
        return id;
    }
    // The column name is put into the SQL text because a column cannot be a bound parameter. When
    // no row matches, the result is an empty string.
    QString field(int addressId, const char *name)
    {
        return rows(QStringLiteral("SELECT %1 FROM address_book WHERE address_id=%2")
                        .arg(QLatin1String(name))
                        .arg(addressId))
            .value(0);
    }
};

TEST_F(AddressEditDlgTest, OkChecksRunInOrderAndKeepTheDialogOpen)
{
    // Deliberately not addJan(): the first name, last name and firm stay empty, so the first of
    // the three checks has something to refuse.
    const int jan = addPerson(QStringLiteral("Kowalski, Jan"), QStringLiteral("Jan Kowalski"));
    EXPECT_TRUE(edit(jan, [&](Dlg &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Adres"));
        EXPECT_EQ(d.SearchName->currentText(), QStringLiteral("Kowalski, Jan"));
        // No identifying name at all.
        d.Pages->setCurrentIndex(2);
        // OK is pressed from another page to show that the refusal also brings the first page
        // back, where the missing names are typed.
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_EQ(ui->messages().value(0),
                  QStringLiteral("Żadna z informacji identyfikujących osobę nie została wprowadzona."));
        EXPECT_EQ(d.Pages->currentIndex(), 0);
        EXPECT_TRUE(d.isVisible());
        // Only a firm: both names follow it once the field is left.
        d.Firm->setFocus();
        type(d.Firm, QStringLiteral("Hydro-Pol"));
        leave(d.Firm, d.Nip);
        EXPECT_EQ(d.SearchName->currentText(), QStringLiteral("Hydro-Pol"));
        EXPECT_EQ(d.DisplayName->currentText(), QStringLiteral("Hydro-Pol"));
        // Both names are filled by now. Emptying one at a time shows which check comes next: first
        // the search name, then the display name.
        d.SearchName->setEditText(QString());
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_EQ(ui->messages().value(1), QStringLiteral("Nazwa wyszukiwana musi być określona."));
        d.SearchName->setEditText(QStringLiteral("Hydro"));
        d.DisplayName->setEditText(QString());
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_EQ(ui->messages().value(2), QStringLiteral("Nazwa wyświetlana musi być określona."));
        // The display name is an editable combo box, so the focus may sit on the box or on the
        // line edit inside it. Both count.
        EXPECT_TRUE(d.focusWidget() == d.DisplayName || d.DisplayName->isAncestorOf(d.focusWidget()));
        d.DisplayName->setEditText(QStringLiteral("Hydro-Pol sp. z o.o."));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(rows(QStringLiteral("SELECT firm, search_name, display_name, first_name FROM address_book")),
              QStringList(QStringLiteral("Hydro-Pol|Hydro|Hydro-Pol sp. z o.o.|")));
}

// At its default size every tab shows without scroll arrows and the
// fields hold a person's names whole, each at least its usual width.
TEST_F(AddressEditDlgTest, TheDefaultSizeShowsEveryTabAndWholeNames)
{
    const int tomasz = addPerson(QStringLiteral("Wiśniewski, Tomasz"), QStringLiteral("Tomasz Wiśniewski"));
    // The callback ends with reject(), so edit() returns false and the person stays as it was.
    EXPECT_FALSE(edit(tomasz, [&](Dlg &d) {
        QTabBar *tabs = d.Pages->tabBar();
        // The size hint is the width the bar wants for all its tabs; anything narrower would bring
        // the scroll arrows.
        EXPECT_GE(tabs->width(), tabs->sizeHint().width());
        for (QComboBox *name : {d.SearchName, d.DisplayName}) {
            // The width of the text in the box's own font, plus a few pixels so that the last
            // letter does not touch the edge.
            const int need = name->fontMetrics().horizontalAdvance(name->currentText()) + 8;
            EXPECT_GE(name->lineEdit()->width(), need) << name->currentText().toStdString();
        }
        for (QLineEdit *field : d.PersonalPage->findChildren<QLineEdit *>()) {
            // findChildren() searches nested widgets too and would also return the line edit
            // inside a combo box, so only the data-bound fields are measured.
            if (qobject_cast<TZvDBEdit *>(field)) {
                EXPECT_GE(field->width(), field->sizeHint().width()) << field->objectName().toStdString();
            }
        }
        d.reject();
    }));
}

TEST_F(AddressEditDlgTest, LeavingANameFieldRebuildsBothNamesWhateverWasChosen)
{
    // The name parts start empty here, so both names must come from what is typed below and not
    // from stored parts.
    const int jan = addPerson(QStringLiteral("Kowalski, Jan"), QStringLiteral("Jan Kowalski"));
    EXPECT_TRUE(edit(jan, [&](Dlg &d) {
        d.FirstName->setFocus();
        type(d.FirstName, QStringLiteral("Jan"));
        d.LastName->setFocus();
        type(d.LastName, QStringLiteral("Żółkiewski"));
        leave(d.LastName, d.Nip);
        EXPECT_EQ(d.SearchName->currentText(), QStringLiteral("Żółkiewski, Jan"));
        EXPECT_EQ(d.DisplayName->currentText(), QStringLiteral("Jan Żółkiewski"));
        EXPECT_GE(d.DisplayName->count(), 2);
        // A style chosen by hand is replaced when a name field is left again.
        d.DisplayName->setCurrentIndex(d.DisplayName->findText(QStringLiteral("Żółkiewski, Jan")));
        // The first name is left without being changed. Leaving the field is enough to rebuild
        // both names, which puts "Jan Żółkiewski" back over the style picked by hand.
        leave(d.FirstName, d.Nip);
        EXPECT_EQ(d.DisplayName->currentText(), QStringLiteral("Jan Żółkiewski"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(field(jan, "search_name"), QStringLiteral("Żółkiewski, Jan"));
    EXPECT_EQ(field(jan, "display_name"), QStringLiteral("Jan Żółkiewski"));
}

TEST_F(AddressEditDlgTest, WrongNipOrPeselKeepsTheFocusInTheField)
{
    const int jan = addJan();
    EXPECT_TRUE(edit(jan, [&](Dlg &d) {
        d.Nip->setFocus();
        // The check digit is right: 6·1+5·2+7·3+2·4+3·5+4·6+5·3+6·2+7·1 = 118, and 118 mod 11 = 8,
        // the last digit. The number 1234563219 further down has the same first nine digits but
        // ends in 9, so it is refused.
        type(d.Nip, QStringLiteral("123–456–32–18"));
        leave(d.Nip, d.Pesel);
        EXPECT_TRUE(ui->messages().isEmpty()) << "a valid number typed with en dashes passes";
        type(d.Pesel, QStringLiteral("44051401458"));
        leave(d.Pesel, d.Nip);
        EXPECT_TRUE(ui->messages().isEmpty());
        d.Nip->selectAll();
        type(d.Nip, QStringLiteral("1234563219"));
        leave(d.Nip, d.Pesel);
        EXPECT_EQ(ui->messages().value(0), QStringLiteral("Numer NIP został wpisany niepoprawnie!"));
        // The focus may return only after further events have run, so the comparison is retried
        // instead of being made once.
        ZV_TRY_COMPARE(d.focusWidget(), static_cast<QWidget *>(d.Nip));
        // OK with the wrong number still typed does not close.
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        d.Nip->clear();
        // The field was emptied from code and not by typing, so the binding is told of the change
        // by hand. An empty number is accepted, and the next OK closes the dialog.
        d.Nip->Binding().Changed();
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(field(jan, "nip"), QString());
    EXPECT_EQ(field(jan, "pesel"), QStringLiteral("44051401458"));
}

TEST_F(AddressEditDlgTest, DuplicateNamesAskAndNoGoesThroughTheCancelQuestion)
{
    // Only the search name matters for the duplicate: this person's display name is "Anna N.",
    // unlike anything typed below.
    addPerson(QStringLiteral("Nowak, Anna"), QStringLiteral("Anna N."));
    const int jan = addJan();
    // Cancel stays; No then No to "cancel the changes?" stays with the change.
    ui->pushAnswer(Button::Cancel);
    ui->pushAnswer(Button::No);
    ui->pushAnswer(Button::No);
    // Three clicks on OK use up the four answers: Cancel for the first, No and No for the second,
    // and this Yes for the third, which saves despite the duplicate.
    ui->pushAnswer(Button::Yes);
    EXPECT_TRUE(edit(jan, [&](Dlg &d) {
        d.Firm->setFocus();
        type(d.Firm, QStringLiteral("Hydro"));
        // A name of one's own is set after the last name field was left.
        leave(d.Firm, d.Nip);
        d.SearchName->setEditText(QStringLiteral("Nowak, Anna"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        // Neither refusal may undo the typing, as the user is still in the middle of the edit.
        EXPECT_EQ(d.Firm->text(), QStringLiteral("Hydro"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(questions(), (QStringList{QStringLiteral("Osoba Nowak, Anna jest już w bazie danych.\n\r"
                                                       "Czy zapisać zmiany mimo to?"),
                                        QStringLiteral("Osoba Nowak, Anna jest już w bazie danych.\n\r"
                                                       "Czy zapisać zmiany mimo to?"),
                                        QStringLiteral("Czy chcesz anulować zmiany?"),
                                        QStringLiteral("Osoba Nowak, Anna jest już w bazie danych.\n\r"
                                                       "Czy zapisać zmiany mimo to?")}));
    EXPECT_EQ(field(jan, "search_name"), QStringLiteral("Nowak, Anna"));

    // No, then Yes to the cancel question: nothing is kept.
    ui->clear();
    ui->pushAnswer(Button::No);
    ui->pushAnswer(Button::Yes);
    // One click on OK raises both questions. Yes to the second closes the dialog as cancelled, so
    // edit() returns false and the firm from the first round stays stored.
    EXPECT_FALSE(edit(jan, [&](Dlg &d) {
        d.Firm->setFocus();
        d.Firm->selectAll();
        type(d.Firm, QStringLiteral("Inna"));
        leave(d.Firm, d.Nip);
        d.SearchName->setEditText(QStringLiteral("Nowak, Anna"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(field(jan, "firm"), QStringLiteral("Hydro"));
}

// "Anuluj" asks only when something was changed: a field, a group.
TEST_F(AddressEditDlgTest, CancelAsksOnlyAfterAChange)
{
    const int jan = addJan();
    addGroup(QStringLiteral("Rodzina"));
    dm->Groups.Refresh();
    EXPECT_FALSE(edit(jan, [&](Dlg &d) {
        // Turning to another page is not a change, so Cancel closes the dialog without a question.
        d.Pages->setCurrentIndex(2);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    }));
    EXPECT_TRUE(questions().isEmpty());

    // The answer No keeps the dialog open after the first Cancel, and Yes lets the second one
    // through.
    ui->pushAnswer(Button::No);
    ui->pushAnswer(Button::Yes);
    EXPECT_FALSE(edit(jan, [&](Dlg &d) {
        d.Firm->setFocus();
        type(d.Firm, QStringLiteral("Hydro"));
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(questions(), QStringList({QStringLiteral("Czy chcesz anulować zmiany?"),
                                        QStringLiteral("Czy chcesz anulować zmiany?")}));
    EXPECT_EQ(field(jan, "firm"), QString());

    ui->clear();
    ui->pushAnswer(Button::Yes);
    EXPECT_FALSE(edit(jan, [&](Dlg &d) {
        d.Pages->setCurrentWidget(d.GroupsPage);
        // ToggleGroup() is given no group, so the data set is first placed on the one it should
        // act on.
        dm->Groups.First();
        d.ToggleGroup();
        // Escape must take the same path as the Cancel button, question included.
        QTest::keyClick(&d, Qt::Key_Escape);
    }));
    EXPECT_EQ(questions(), QStringList({QStringLiteral("Czy chcesz anulować zmiany?")}));
}

TEST_F(AddressEditDlgTest, GroupMembershipIsWrittenOnOkOnly)
{
    const int jan = addJan();
    const int family = addGroup(QStringLiteral("Rodzina"));
    const int work = addGroup(QStringLiteral("Praca"));
    // Jan is stored in one group before the editor opens, so the test covers a membership to
    // remove as well as one that is added and taken back.
    book->AddAddressToGroup(jan, family);
    dm->Groups.Refresh();
    EXPECT_TRUE(edit(jan, [&](Dlg &d) {
        d.Pages->setCurrentWidget(d.GroupsPage);
        EXPECT_TRUE(book->GroupKeys().ContainsKey(family));
        EXPECT_FALSE(book->GroupKeys().ContainsKey(work));
        // Untick the family; tick and untick work: only the first is written.
        for (const int group : {family, work, work}) {
            ASSERT_TRUE(dm->Groups.Locate(QStringLiteral("group_id"), group));
            // RecNo() counts from 1 and model rows from 0. The tick sits in column 0.
            const QModelIndex cell = d.GroupsGrid->model()->index(dm->Groups.RecNo() - 1, 0);
            // An item view receives its mouse events on the viewport, and visualRect() is in
            // viewport coordinates too.
            QTest::mouseClick(d.GroupsGrid->viewport(), Qt::LeftButton, {},
                              d.GroupsGrid->visualRect(cell).center());
        }
        EXPECT_FALSE(book->GroupKeys().ContainsKey(family));
        EXPECT_FALSE(book->GroupKeys().ContainsKey(work));
        // The ticks so far live in GroupKeys() alone; the single stored row is still the family
        // membership.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM group_addresses")), 1) << "nothing before OK";
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM group_addresses")), 0);
}

TEST_F(AddressEditDlgTest, ContactsAddedAndDeletedKeepTheDefaultPhone)
{
    const int jan = addJan();
    EXPECT_TRUE(edit(jan, [&](Dlg &d) {
        // A second modal dialog opens on top of the first, so its handler is registered just
        // before the click that brings it up.
        onModal<TContactEntryDlg>([&](TContactEntryDlg &c) {
            EXPECT_EQ(c.windowTitle(), QStringLiteral("Kontakt prywatny"));
            c.ContactType->setCurrentIndex(c.ContactType->IndexOfText(QStringLiteral("Telefon komórkowy")));
            type(c.Number, QStringLiteral("601 100 200"));
            QTest::mouseClick(c.OkBtn, Qt::LeftButton);
        });
        QTest::mouseClick(d.PrivAddBtn, Qt::LeftButton);
        EXPECT_EQ(dm->PrivContacts.RecordCount(), 1);
        // The first phone added becomes the default without being chosen.
        EXPECT_EQ(d.DefaultPhone->currentText(), QStringLiteral("601 100 200"));
        QTest::mouseClick(d.PrivDelBtn, Qt::LeftButton);
        EXPECT_EQ(dm->PrivContacts.RecordCount(), 0);
        // Deleting that contact must clear the choice as well (-1 is no selection), or the person
        // would be saved with the id of a contact that no longer exists.
        EXPECT_EQ(d.DefaultPhone->currentIndex(), -1);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM contacts")), 0);
    EXPECT_EQ(field(jan, "default_phone_id"), QString());
}

// Records the anniversary editor's calls; the calendar's windows own it.
class AnniversaryEditorStub : public TDocCalendarServices
{
public:
    QStringList calls;
    bool EditAnniversary(TDocDM &, TZvDataSet &annivers, bool isNew, bool personFixed, QWidget *) override
    {
        calls << QStringLiteral("%1 new=%2 fixed=%3").arg(annivers.Name).arg(isNew).arg(personFixed);
        // The answer false stands for an editor that was closed without accepting, so the caller
        // has no new anniversary to keep.
        return false;
    }
};

TEST_F(AddressEditDlgTest, DetailButtonsReachTheirEditorsAndAnOpenNoteIsKept)
{
    const int jan = addJan();
    AnniversaryEditorStub calendar;
    TDocCalendarServices *installed = dm->CalendarServices;
    // The stub is a local object while the data module belongs to the fixture, so the original
    // pointer is put back before the test ends.
    dm->CalendarServices = &calendar;
    EXPECT_TRUE(edit(jan, [&](Dlg &d) {
        d.Pages->setCurrentWidget(d.AnniversPage);
        QTest::mouseClick(d.AnniversAddBtn, Qt::LeftButton);
        QTest::mouseClick(d.AnniversEditBtn, Qt::LeftButton); // no anniversary yet: nothing to edit
        d.Pages->setCurrentWidget(d.NotesPage);
        QTest::mouseClick(d.NoteAddBtn, Qt::LeftButton);
        // The new note is still an unposted insert at this point, and it stays so until OK, which
        // has to post it along with the person.
        ASSERT_EQ(dm->Additions.State(), dsInsert);
        dm->Additions.FieldByName(QStringLiteral("addition_name")).SetAsString(QStringLiteral("Prezent"));
        d.NoteText->setFocus();
        type(d.NoteText, QStringLiteral("Książka"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    dm->CalendarServices = installed;
    // A single call: the Add button reached the editor with a new entry and the person fixed,
    // while the Edit button did not reach it.
    EXPECT_EQ(calendar.calls, QStringList(QStringLiteral("AddressAnnivers new=1 fixed=1")));
    EXPECT_EQ(rows(QStringLiteral("SELECT address_id, addition_name, addition_entry FROM additions")),
              QStringList(QStringLiteral("%1|Prezent|Książka").arg(jan)));
}

} // namespace
