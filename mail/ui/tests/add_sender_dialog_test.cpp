/*
 * Tests the dialog that adds a sender to the address book, either as a new person or as a further
 * address of a known one, by reading the address book tables afterwards. The fixture installs the
 * contacts services, then fills the database with one person, one e-mail address and one group.
 * Services and hooks are shared by the process, so the fixture resets or restores both around each
 * test. A dialog gets its address text before it is shown, as its fields are derived from that
 * text.
 */
#include "mail/ui/add_sender_dialog.h"

#include "datastore/doc_dm_services.h"
#include "mail/ui/tests/mail_ui_identity.h"
#include "testsupport/qt_wait.h"

#include <QtTest/QTest>

#include <gmock/gmock.h>

// The contacts services the shell installs at start-up: the dialog reaches the
// real address book only through them. Declared here, as a mail test does not
// include the contacts section's headers.
void InstallContactsServices();

namespace {

class AddSenderDialog : public zv::test::MailUiIdentityTest
{
protected:
    void SetUp() override
    {
        // Copied before the installation overwrites the shared entry. The services go in ahead of
        // the base SetUp and are put back after the base TearDown, so the base fixture works with
        // them from beginning to end.
        savedServices = InstalledDocDMServices();
        InstallContactsServices();
        MailUiIdentityTest::SetUp();
        dm->DocDB.Execute(QStringLiteral(
            "INSERT INTO address_book (address_id, search_name, display_name) VALUES (1, 'Nowak, Anna', "
            "'Anna Nowak')"));
        // Kind P with type 3 is the pair the dialog itself writes for an e-mail address, as the
        // test of a new person shows.
        dm->DocDB.Execute(QStringLiteral(
            "INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (1, 'P', 3, "
            "'anna@example.com')"));
        dm->DocDB.Execute(QStringLiteral("INSERT INTO groups (group_id, group_name) VALUES (1, 'Zespół')"));
        // The rows were written by SQL, so datasets already open have to read their tables again.
        dm->DocDB.InvalidateDataSets();
        AddSenderHooks() = TAddSenderHooks();
    }
    void TearDown() override
    {
        // Removes a hook set by a test, which would otherwise still answer in the next one.
        AddSenderHooks() = TAddSenderHooks();
        MailUiIdentityTest::TearDown();
        InstalledDocDMServices() = savedServices;
    }
    TDocDMServices savedServices;
    std::unique_ptr<TAddSenderDlg> Open(const QString &addressText)
    {
        auto dlg = std::make_unique<TAddSenderDlg>(*dm, nullptr);
        dlg->Address().SetText(addressText);
        dlg->show();
        EXPECT_TRUE(zv::test::waitForWindowExposed(dlg.get()));
        return dlg;
    }
};

TEST_F(AddSenderDialog, ShowsTheSplitNameOrTheKnownPerson)
{
    // existing tells whether the dialog should open in the mode for a known person. A bare address
    // is split at the dot and capitalised, so jan.kowalski gives Jan Kowalski. The name anna nowak
    // matches Anna Nowak despite its case, which selects the known person even though the address
    // is new.
    const struct Case
    {
        const char *label;
        QString address;
        bool existing;
        QString newAddress;
    } cases[] = {
        {"TwoWords", "Piotr Kowalczyk <piotr@example.com>", false, "Piotr Kowalczyk"},
        {"LocalPartCapitalised", "jan.kowalski@example.com", false, "Jan Kowalski"},
        {"KnownDisplayName", "anna nowak <nowy@example.com>", true, "anna nowak"},
    };
    for (const Case &c : cases) {
        // Names the case in a failure message, since all of them run through the same lines.
        SCOPED_TRACE(c.label);
        auto dlg = Open(c.address);
        EXPECT_EQ(dlg->rbEditAddress->isChecked(), c.existing);
        EXPECT_EQ(dlg->NewAddress->text(), c.newAddress);
        EXPECT_EQ(dlg->FindEdit->isEnabled(), c.existing);
        EXPECT_EQ(dlg->GroupList->count(), 1);
    }
}

TEST_F(AddSenderDialog, NewPersonWithDefaultAddressInAGroup)
{
    auto dlg = Open(QStringLiteral("jan.kowalski@example.com"));
    dlg->cbDefault->setChecked(true);
    EXPECT_FALSE(dlg->GroupList->isEnabled());
    dlg->cbAddToGroup->setChecked(true);
    EXPECT_TRUE(dlg->GroupList->isEnabled());
    // Changing the address afterwards must not touch the name, which stays Jan Kowalski although
    // the new local part is jan.k.
    dlg->EMailEdit->setText(QStringLiteral("jan.k@example.com")); // the user may correct it
    QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // The condition leaves out the person from SetUp. The row starts with a bar because the
    // nickname is empty, and the search name is built as last name, comma, first name.
    EXPECT_THAT(rows(QStringLiteral("SELECT nickname, first_name, last_name, search_name, display_name FROM "
                                    "address_book WHERE address_id <> 1")),
                testing::ElementsAre(QStringLiteral("|Jan|Kowalski|Kowalski, Jan|Jan Kowalski")));
    // The last column is a comparison made by SQL: 1 means that the person's default address is
    // the contact just added, as cbDefault asked for.
    EXPECT_THAT(
        rows(QStringLiteral("SELECT c.kind, c.contact_type_id, c.number, a.default_e_mail_id = c.contact_id "
                            "FROM contacts c JOIN address_book a ON a.address_id = c.address_id "
                            "WHERE a.address_id <> 1")),
        testing::ElementsAre(QStringLiteral("P|3|jan.k@example.com|1")));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM group_addresses WHERE group_id = 1")).toInt(), 1);
}

TEST_F(AddSenderDialog, ExtraAddressOfAnExistingPersonAndAnUnknownOne)
{
    // Neither this name nor this address is known, so the test has to switch to the existing
    // person itself.
    auto dlg = Open(QStringLiteral("Ktoś <anna.prywatna@example.com>"));
    dlg->cbAddToGroup->setChecked(true);
    dlg->rbEditAddress->setChecked(true);
    // The group stays out of the existing-person mode even when ticked.
    EXPECT_FALSE(dlg->cbAddToGroup->isEnabled());
    EXPECT_FALSE(dlg->GroupList->isEnabled());
    // Nobody has been named yet, so there is no one to add the address to; OK needs a text in the
    // search field.
    EXPECT_FALSE(dlg->OkBtn->isEnabled());
    // A name that finds no one gives a message and leaves the dialog open, so the same dialog can
    // go on with a better one.
    dlg->FindEdit->setText(QStringLiteral("Zenobiusz"));
    QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
    EXPECT_EQ(script->messages(), QStringList{QStringLiteral("Szukany element nie istnieje.")});
    EXPECT_TRUE(dlg->isVisible());

    // The last name is enough to find the entry stored as Nowak, Anna.
    dlg->FindEdit->setText(QStringLiteral("Nowak"));
    QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_THAT(rows(QStringLiteral("SELECT number FROM contacts WHERE address_id = 1 ORDER BY contact_id")),
                testing::ElementsAre(QStringLiteral("anna@example.com"),
                                     QStringLiteral("anna.prywatna@example.com")));
    // Still one person, and no group entry although the box was ticked before the mode changed.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM address_book")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM group_addresses")).toInt(), 0);
}

TEST_F(AddSenderDialog, RefusedSectionKeepsTheDialogOpenAndAKnownAddressIsAskedAbout)
{
    // The hook is asked when OK is pressed. Its false stops the step before anything is written,
    // so the count stays at the one person from SetUp.
    AddSenderHooks().ShowAddressSection = [] { return false; };
    auto dlg = Open(QStringLiteral("Piotr Kowalczyk <piotr@example.com>"));
    QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM address_book")).toInt(), 1);

    script->pushAnswer(zv::ui::Button::No);
    // This address is already stored in lower case, so the lookup has to ignore case. The answer
    // is queued first because the question comes up inside this call.
    AddToAddressBook(*dm, nullptr, QStringLiteral("Anna <ANNA@example.com>"));
    EXPECT_EQ(questions(),
              QStringList{QStringLiteral("Adres e-mail znajduje się już w bazie danych.\n\rCzy chcesz "
                                         "kontynuować?")});
}

} // namespace
