/*
 * Drives the address book's modal dialogs with simulated keystrokes and clicks, then checks what
 * reached the edited record and the database. SetUp leaves one person, `jan`, selected and under
 * edit, and the dialog functions run inside that edit. A handler has to be registered before the
 * call that opens its dialog, because the call returns after the dialog has closed; the handler
 * does the typing and the call's bool tells whether the entry was accepted. The outcome is then
 * read back with SQL or from the messages the scripted user interface recorded.
 */
#include "contacts/ui/addition_edit_dlg.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/address_list_dlg.h"
#include "contacts/ui/connect_edit_dlg.h"
#include "contacts/ui/contact_entry.h"
#include "contacts/ui/tests/contacts_ui_fixture.h"

#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::ui::Button;

class ContactDialogsTest : public zv::test::ContactsUiTest
{
protected:
    void SetUp() override
    {
        ContactsUiTest::SetUp();
        jan = addPerson(QStringLiteral("Kowalski, Jan"), QStringLiteral("Jan Kowalski"));
        // The refresh comes between adding and selecting, so that the open list contains the new
        // person when selectInList looks for them.
        dm->SelAddress.Refresh();
        selectInList(jan);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no dialog runs without
        // an open edit. TearDown still runs then.
        ASSERT_TRUE(book->BeginEditAddress());
    }
    void TearDown() override
    {
        // Tests that end with PostAddress have already closed the edit; the others leave it open,
        // and it is cancelled before the base class cleans up.
        if (book->EditOpen())
            book->CancelAddress();
        ContactsUiTest::TearDown();
    }
    // Registers `act` for the next contact dialog and then opens it; the result is false when the
    // dialog was rejected. `kind` ends up in contacts.kind, as the 'P' and 'W' rows below show.
    bool contact(bool isNew, std::function<void(TContactEntryDlg &)> act, QChar kind = QLatin1Char('P'))
    {
        onModal<TContactEntryDlg>(std::move(act));
        return ExecuteContactEntry(*dm, kind, isNew, nullptr);
    }
    // Selects by caption, so the tests do not depend on the order of the types in the list.
    static void choose(TContactEntryDlg &d, const QString &type)
    {
        d.ContactType->setCurrentIndex(d.ContactType->IndexOfText(type));
    }
    // The person's address_id, used to build the expected rows.
    int jan = 0;
};

TEST_F(ContactDialogsTest, ContactNeedsANumberAndAValidAddressForEMail)
{
    EXPECT_TRUE(contact(true, [&](TContactEntryDlg &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Kontakt prywatny"));
        EXPECT_EQ(d.ContactType->itemText(0), QStringLiteral("(Brak)"));
        EXPECT_FALSE(d.OkBtn->isEnabled());
        choose(d, QStringLiteral("E-mail"));
        type(d.Number, QStringLiteral("jan@"));
        // With a type and some text OK is enabled, although "jan@" is no valid address: the format
        // is checked on the click, which shows the message and keeps the dialog open.
        EXPECT_TRUE(d.OkBtn->isEnabled());
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_EQ(ui->messages().value(0), QStringLiteral("Niepoprawny adres e-mail."));
        EXPECT_TRUE(d.isVisible());
        // The same text as a telephone is taken.
        choose(d, QStringLiteral("Telefon"));
        type(d.Description, QStringLiteral("stary"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    }));
    // A single row also proves that the refused e-mail attempt wrote nothing. Telefon is stored as
    // contact_type_id 5.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT address_id, kind, contact_type_id, number, description FROM contacts")),
        QStringList(QStringLiteral("%1|P|5|jan@|stary").arg(jan)));
    // "(Brak)" counts as chosen.
    EXPECT_TRUE(contact(
        true,
        [&](TContactEntryDlg &d) {
            // Index 0 is "(Brak)". It satisfies the need for a type and is stored as NULL, which
            // the count below looks for.
            d.ContactType->setCurrentIndex(0);
            type(d.Number, QStringLiteral("x"));
            QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        },
        QLatin1Char('W')));
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM contacts WHERE kind='W' AND contact_type_id IS NULL")),
        1);
}

TEST_F(ContactDialogsTest, AContactTheDatabaseRefusesShowsTheErrorAndStays)
{
    // Installs a temporary trigger that aborts inserts into contacts with the text "odmowa
    // zapisu"; the dialog's message must carry that text.
    refuse(QStringLiteral("contacts"));
    bool stayed = false;
    EXPECT_FALSE(contact(true, [&](TContactEntryDlg &d) {
        choose(d, QStringLiteral("Telefon"));
        type(d.Number, QStringLiteral("58 123 45 67"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        // Visibility has to be noted inside the handler, because reject() closes the dialog before
        // the outer call returns.
        stayed = d.isVisible();
        d.reject();
    }));
    EXPECT_TRUE(stayed);
    EXPECT_THAT(ui->messages().value(0).toStdString(), ::testing::HasSubstr("odmowa zapisu"));
    // The failed insert must not leave the dataset in insert state, or the unsaved row would still
    // be pending.
    EXPECT_EQ(dm->PrivContacts.State(), dsBrowse);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM contacts")), 0);
}

TEST_F(ContactDialogsTest, ConnectionAddsAnUnknownPersonAndItsReverseType)
{
    // The answer is queued first, since the question about the unknown person comes up during the
    // OK click, inside the modal call.
    ui->pushAnswer(Button::Yes);
    onModal<TConnectEditDlg>([&](TConnectEditDlg &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Powiązanie"));
        EXPECT_EQ(d.PersonName->text(), QStringLiteral("Jan Kowalski"));
        type(d.Person, QStringLiteral("Nowak, Anna"));
        type(d.ConnectType, QStringLiteral("Siostra"));
        type(d.ReverseType, QStringLiteral("Brat"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteConnectionEdit(*dm, true, nullptr));
    EXPECT_EQ(questions(), QStringList(QStringLiteral("Osoba Nowak, Anna nie została znaleziona.\n\r"
                                                      "Czy chesz dodać nowy wpis do książki adresowej?")));
    const int anna =
        scalar(QStringLiteral("SELECT address_id FROM address_book WHERE search_name='Nowak, Anna'"));
    // The typed search name is split at the comma: "Nowak, Anna" gives last name Nowak, first name
    // Anna and display name "Anna Nowak".
    EXPECT_EQ(rows(QStringLiteral("SELECT first_name, last_name, display_name FROM address_book "
                                  "WHERE address_id=%1")
                       .arg(anna)),
              QStringList(QStringLiteral("Anna|Nowak|Anna Nowak")));
    // Ordering by connect_id puts the forward row before its reverse. The same statement is used
    // again after the second edit.
    const QString sql =
        QStringLiteral("SELECT c.address1_id, c.address2_id, t.connect_type FROM connections c, "
                       "connect_types t WHERE c.connect_type_id=t.connect_type_id "
                       "ORDER BY c.connect_id");
    // One dialog writes two rows: jan to anna as Siostra, and anna to jan as Brat.
    EXPECT_EQ(rows(sql), (QStringList{QStringLiteral("%1|%2|Siostra").arg(jan).arg(anna),
                                      QStringLiteral("%1|%2|Brat").arg(anna).arg(jan)}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM connect_types WHERE connect_type='Brat'")), 1);

    // Reopened: the reverse type shows; cleared, the reverse row goes.
    dm->Connections.Refresh();
    onModal<TConnectEditDlg>([&](TConnectEditDlg &d) {
        EXPECT_EQ(d.Person->text(), QStringLiteral("Nowak, Anna"));
        EXPECT_EQ(d.ReverseType->text(), QStringLiteral("Brat"));
        d.ReverseType->clear();
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteConnectionEdit(*dm, false, nullptr));
    // Clearing the reverse type removes the anna-to-jan row and leaves the forward row as it was.
    EXPECT_EQ(rows(sql), QStringList(QStringLiteral("%1|%2|Siostra").arg(jan).arg(anna)));
}

TEST_F(ContactDialogsTest, AConnectionWithoutAPersonIsRefusedAndStaysOpen)
{
    bool stayed = false;
    onModal<TConnectEditDlg>([&](TConnectEditDlg &d) {
        // OK is clicked with no person entered; the dialog reports it and stays, so the handler
        // must reject it to let the call return.
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        stayed = d.isVisible();
        d.reject();
    });
    EXPECT_FALSE(ExecuteConnectionEdit(*dm, true, nullptr));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(ui->messages().value(0), QStringLiteral("Osoba w koneksji nie została wybrana."));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM connections")), 0);
}

TEST_F(ContactDialogsTest, AddressCopyTakesTheChosenAddressOrReportsAMissingPerson)
{
    // Anna gets a work address and no home address, so the copied values can come from her work
    // columns alone.
    insert(QStringLiteral("INSERT INTO address_book(search_name, display_name, work_street, work_post_code, "
                          "work_city, work_province, work_country) VALUES('Nowak, Anna', 'Anna Nowak', "
                          "'Długa 1', '80-001', 'Gdańsk', 'pomorskie', 'Polska')"));
    dm->AddressList.Refresh();
    onModal<TAddressListDlg>([&](TAddressListDlg &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Kopiuj adres"));
        EXPECT_TRUE(d.HomeRadio->isChecked());
        type(d.Search, QStringLiteral("Zieliński"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_EQ(ui->messages().value(0), QStringLiteral("Szukany element nie istnieje."));
        // type() sends keystrokes to whatever the field holds, so the failed search text must be
        // cleared first.
        d.Search->clear();
        // Three lower-case letters are enough to find "Nowak, Anna", and the dialog already shows
        // her work city.
        type(d.Search, QStringLiteral("now"));
        EXPECT_EQ(d.WorkCity->text(), QStringLiteral("Gdańsk"));
        // The radio button picks which of Anna's addresses is the source. The target here is jan's
        // home address.
        d.WorkRadio->setChecked(true);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteAddressCopy(*dm, nullptr));
    // The copy lands in the record under edit, so it is visible in the dataset before PostAddress
    // writes it to the table.
    EXPECT_EQ(dm->AddressBook.FieldByName(QStringLiteral("home_street")).AsString(),
              QStringLiteral("Długa 1"));
    EXPECT_EQ(dm->AddressBook.FieldByName(QStringLiteral("home_country")).AsString(),
              QStringLiteral("Polska"));
    ASSERT_TRUE(book->PostAddress());
    EXPECT_EQ(
        rows(
            QStringLiteral("SELECT home_city, home_province FROM address_book WHERE address_id=%1").arg(jan)),
        QStringList(QStringLiteral("Gdańsk|pomorskie")));
}

TEST_F(ContactDialogsTest, ANoteIsPostedOnOkAndDroppedOnCancel)
{
    onModal<TAdditionEditDlg>([&](TAdditionEditDlg &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Notatka"));
        EXPECT_FALSE(d.HelpBtn->isEnabled());
        type(d.AdditionName, QStringLiteral("Prezent"));
        d.AdditionEntry->setFocus();
        type(d.AdditionEntry, QStringLiteral("Książka o żaglach"));
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteAdditionEdit(*dm, true, nullptr));
    onModal<TAdditionEditDlg>([&](TAdditionEditDlg &d) {
        type(d.AdditionName, QStringLiteral("Inna"));
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    // The cancelled note returns false, and the single row found after posting shows that "Inna"
    // left nothing behind.
    EXPECT_FALSE(ExecuteAdditionEdit(*dm, true, nullptr));
    ASSERT_TRUE(book->PostAddress());
    EXPECT_EQ(rows(QStringLiteral("SELECT address_id, addition_name, addition_entry FROM additions")),
              QStringList(QStringLiteral("%1|Prezent|Książka o żaglach").arg(jan)));
}

} // namespace
