/*
 * Drives the address wizard through its own widgets and then reads the database tables to see what
 * was saved. Each test hands run() a lambda that fills in pages while the dialog is open and must
 * end by closing it, either with a finish that succeeds or with a confirmed cancel. Questions
 * raised on the way are answered from a queue, so answers are pushed before the click that needs
 * them, in the order the questions come. Checks inside the lambda look at the still open wizard,
 * and those after run() look at the stored rows.
 */
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/address_wizard_dlg.h"
#include "contacts/ui/tests/contacts_ui_fixture.h"

#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <tuple>

namespace {

using zv::ui::Button;
using WizardDlg = TAddressWizardDlg;

class AddressWizardDlgTest : public zv::test::ContactsUiTest
{
protected:
    // Returns what ExecuteAddressWizard reports: true after a successful finish, false after a
    // cancel. The id is copied out in both cases and starts at 0, so a caller can tell that none
    // was set.
    bool run(std::function<void(WizardDlg &)> act, qint64 *id = nullptr)
    {
        // Must come before ExecuteAddressWizard, which does not return until the dialog is closed.
        // Registered later, the lambda would have no open wizard to work on.
        onModal<WizardDlg>(std::move(act));
        qint64 newId = 0;
        const bool ok = ExecuteAddressWizard(*dm, nullptr, &newId);
        if (id)
            *id = newId;
        return ok;
    }
    // The click is delivered synchronously, so checks placed right after this call already see the
    // result of the save attempt.
    static void finish(WizardDlg &d) { QTest::mouseClick(d.FinishBtn, Qt::LeftButton); }
    int count(const char *table)
    {
        // SQL cannot bind a table name as a parameter, so it is put into the text. Pass fixed
        // names from the tests here.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
    }
};

// One row of input and the names expected from it. An empty column leaves nothing between its
// bars, so "Zenon|||Zenon|Zenon" means a first name with no second or last name.
struct NameCase
{
    const char *name;
    const char *nickname, *fullName, *firm;
    const char *stored; // first|second|last|search|display
};

class WizardNames : public AddressWizardDlgTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(WizardNames, FullNameIsSplitAndNamesFollow)
{
    const NameCase &c = GetParam();
    EXPECT_TRUE(run([&](WizardDlg &d) {
        // The cases hold Polish letters as UTF-8 bytes, so they need fromUtf8; reading them as
        // Latin-1 would garble a name such as Ćwik.
        type(d.Nickname, QString::fromUtf8(c.nickname));
        type(d.FirstLastName, QString::fromUtf8(c.fullName));
        type(d.Firm, QString::fromUtf8(c.firm));
        finish(d);
    }));
    // Comparing the whole result with a one-element list also proves that exactly one person was
    // written.
    EXPECT_EQ(rows(QStringLiteral("SELECT first_name, second_name, last_name, search_name, display_name "
                                  "FROM address_book")),
              QStringList(QString::fromUtf8(c.stored)));
    // Title and suffix are offered, never chosen for the user.
    EXPECT_EQ(rows(QStringLiteral("SELECT coalesce(prefix, ''), coalesce(suffix, '') FROM address_book")),
              QStringList(QStringLiteral("|")));
}

// The search name is "last, first" and the display name "first last", so "Jan Maria Rokita
// Zieliński" gives "Rokita, Jan" and "Jan Rokita"; the fourth word lands in none of the five
// columns. With no full name, both fall back to the nickname, and to the firm when there is no
// nickname.
INSTANTIATE_TEST_SUITE_P(
    Cases, WizardNames,
    ::testing::Values(NameCase{"FourWords", "", "Jan Maria Rokita Zieliński", "",
                               "Jan|Maria|Rokita|Rokita, Jan|Jan Rokita"},
                      NameCase{"TwoWords", "", "Łukasz Ćwik", "", "Łukasz||Ćwik|Ćwik, Łukasz|Łukasz Ćwik"},
                      NameCase{"OneWord", "", "Zenon", "", "Zenon|||Zenon|Zenon"},
                      NameCase{"FirmOnly", "", "", "Hydro-Pol", "|||Hydro-Pol|Hydro-Pol"},
                      NameCase{"NicknameBeforeFirm", "Kuba", "", "Hydro-Pol", "|||Kuba|Kuba"}),
    [](const ::testing::TestParamInfo<NameCase> &tested) { return std::string(tested.param.name); });

// A post code keeps its dash whether it was typed or not; one left empty
// stays empty.
TEST_F(AddressWizardDlgTest, PostCodesKeepTheirDash)
{
    // Moves the cursor to the start without selecting, so the keys fill the field from its first
    // position.
    const auto typed = [](QLineEdit *edit, const QString &text) {
        edit->setFocus();
        edit->home(false);
        QTest::keyClicks(edit, text);
    };
    struct Typed
    {
        const char *name, *home, *work, *stored;
    };
    // Named members, not a structured binding: clang 14 cannot capture one.
    for (const Typed &c : {Typed{"Jan Kowalski", "81389", "81-389", "81-389|81-389"},
                           Typed{"Ewa Lis", "", "00-950", "|00-950"}}) {
        EXPECT_TRUE(run([&](WizardDlg &d) {
            type(d.FirstLastName, QString::fromUtf8(c.name));
            // The page is shown first because a field on a hidden page cannot take the keyboard
            // focus.
            d.SetPage(WizardDlg::pgHome);
            typed(d.HomePostCode, QLatin1String(c.home));
            d.SetPage(WizardDlg::pgWork);
            typed(d.WorkPostCode, QLatin1String(c.work));
            finish(d);
        }));
        // Each pass adds a row, so the highest address_id is the one just saved. The coalesce lets
        // an empty home code pass whether it is stored as NULL or as an empty string.
        EXPECT_EQ(rows(QStringLiteral("SELECT coalesce(home_post_code, ''), work_post_code FROM address_book "
                                      "ORDER BY address_id DESC LIMIT 1")),
                  QStringList(QLatin1String(c.stored)))
            << c.home;
    }
}

TEST_F(AddressWizardDlgTest, EverythingIsWrittenInOneGoWithTheChosenDefaults)
{
    // Two groups exist but one gets ticked, so the later check of group_addresses also shows that
    // the unticked one is left out.
    const int family = addGroup(QStringLiteral("Rodzina"));
    addGroup(QStringLiteral("Praca"));
    const int anna = addPerson(QStringLiteral("Nowak, Anna"));
    qint64 id = 0;
    EXPECT_TRUE(run(
        [&](WizardDlg &d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Nowy wpis w książce adresowej"));
            type(d.FirstLastName, QStringLiteral("Jan Kowalski"));
            d.SetPage(WizardDlg::pgPrivate);
            type(d.PrivCellPhone, QStringLiteral("601100200"));
            type(d.PrivEmail, QStringLiteral("jan@example.pl"));
            type(d.SkypeId, QStringLiteral("jan.k"));
            d.SetPage(WizardDlg::pgHome);
            type(d.HomePhone, QStringLiteral("601100200"));
            type(d.HomeCity, QStringLiteral("Gdańsk"));
            d.HomePostCode->setFocus();
            d.HomePostCode->home(false);
            type(d.HomePostCode, QStringLiteral("80001"));
            d.SetPage(WizardDlg::pgGroups);
            ASSERT_EQ(d.GroupList->count(), 2);
            d.GroupList->findItems(QStringLiteral("Rodzina"), Qt::MatchExactly)
                .value(0)
                ->setCheckState(Qt::Checked);
            d.SetPage(WizardDlg::pgDetails);
            EXPECT_EQ(d.DefaultPhone->count(), 3);
            d.DefaultPhone->setCurrentIndex(0); // the number typed twice: the later row wins
            d.NIP->setFocus();
            d.NIP->home(false);
            type(d.NIP, QStringLiteral("1234563218"));
            // Part of the search name in lower case is enough: "nowak" has to find "Nowak, Anna"
            // without a question.
            type(d.Connection, QStringLiteral("nowak"));
            type(d.ConnectType, QStringLiteral("Siostra"));
            d.AnniversType->setCurrentIndex(d.AnniversType->IndexOfText(QStringLiteral("Urodziny")));
            d.AnniversDate->setDate(QDate(1980, 5, 17));
            d.AnniversCheck->setChecked(true);
            d.SetPage(WizardDlg::pgNotes);
            type(d.Note, QStringLiteral("Poznany w Sopocie"));
            finish(d);
        },
        &id));
    // The queries below are built from this id, so the test stops here if none came back.
    ASSERT_GT(id, 0);
    EXPECT_FALSE(dm->DocDB.InTransaction());
    // The NIP is stored with en dashes while the post code has a plain hyphen. Keep the two
    // characters apart when editing the expected text.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT home_city, home_post_code, nip FROM address_book WHERE address_id=%1")
                 .arg(id)),
        QStringList(QStringLiteral("Gdańsk|80-001|123–456–32–18")));
    // A contact_type_id has to be read together with kind: 5 is the Skype name in a P row but the
    // home phone in an H row.
    EXPECT_EQ(rows(QStringLiteral("SELECT kind, contact_type_id, number FROM contacts WHERE address_id=%1 "
                                  "ORDER BY contact_id")
                       .arg(id)),
              (QStringList{QStringLiteral("P|1|601100200"), QStringLiteral("P|3|jan@example.pl"),
                           QStringLiteral("P|5|jan.k"), QStringLiteral("H|5|601100200")}));
    // The P and H rows both hold 601100200. The H row has the higher contact_id, so it is the one
    // the default phone must point to.
    const int homePhone =
        scalar(QStringLiteral("SELECT contact_id FROM contacts WHERE kind='H' AND address_id=%1").arg(id));
    const int mail = scalar(
        QStringLiteral("SELECT contact_id FROM contacts WHERE contact_type_id=3 AND address_id=%1").arg(id));
    EXPECT_EQ(rows(QStringLiteral("SELECT default_phone_id, default_e_mail_id FROM address_book "
                                  "WHERE address_id=%1")
                       .arg(id)),
              QStringList(QStringLiteral("%1|%2").arg(homePhone).arg(mail)));
    EXPECT_EQ(rows(QStringLiteral("SELECT group_id, address_id FROM group_addresses")),
              QStringList(QStringLiteral("%1|%2").arg(family).arg(id)));
    // The new person is address1 and the one already in the book is address2.
    EXPECT_EQ(rows(QStringLiteral("SELECT c.address1_id, c.address2_id, t.connect_type FROM connections c, "
                                  "connect_types t WHERE c.connect_type_id=t.connect_type_id")),
              QStringList(QStringLiteral("%1|%2|Siostra").arg(id).arg(anna)));
    EXPECT_EQ(rows(QStringLiteral("SELECT address_id, annivers_date FROM anniversaries")),
              QStringList(QStringLiteral("%1|1980-05-17").arg(id)));
    // The note is saved as an addition named "Uwagi", which is why blocking inserts into additions
    // is enough to make a save with a note fail.
    EXPECT_EQ(rows(QStringLiteral("SELECT address_id, addition_name, addition_entry FROM additions")),
              QStringList(QStringLiteral("%1|Uwagi|Poznany w Sopocie").arg(id)));
    EXPECT_TRUE(ui->messages().isEmpty()) << ui->messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AddressWizardDlgTest, AFailedWriteLeavesNothingAndKeepsTheWizardOpen)
{
    refuse(QStringLiteral("additions"));
    bool stayed = false;
    EXPECT_TRUE(run([&](WizardDlg &d) {
        type(d.FirstLastName, QStringLiteral("Jan Kowalski"));
        type(d.PrivCellPhone, QStringLiteral("601100200"));
        type(d.Connection, QStringLiteral("Zieliński, Adam"));
        type(d.ConnectType, QStringLiteral("Kuzyn"));
        type(d.Note, QStringLiteral("Uwaga"));
        // The question is asked during the save, so its answer is queued before the click. The
        // failed save must also undo this second person, hence the count of 0 in address_book
        // below.
        ui->pushAnswer(Button::Yes); // add the person typed
        finish(d);
        // Copied out and checked after run(), which also proves that the lambda got this far.
        stayed = d.isVisible();
        EXPECT_EQ(d.FirstLastName->text(), QStringLiteral("Jan Kowalski"));
        EXPECT_EQ(ui->messages().size(), 1) << "the engine's reason is shown";
        EXPECT_FALSE(dm->DocDB.InTransaction());
        EXPECT_EQ(count("address_book"), 0);
        EXPECT_EQ(count("contacts"), 0);
        EXPECT_EQ(count("connections"), 0);
        // Looks for the typed name instead of counting the table, so other connection types do not
        // affect the result.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM connect_types WHERE connect_type='Kuzyn'")), 0);
        // The same entry goes through once the database takes it.
        dm->DocDB.Execute(QStringLiteral("DROP TRIGGER temp.refuse_additions_INSERT"));
        // The first answer was used up by the failed attempt, and the retry asks again.
        ui->pushAnswer(Button::Yes);
        finish(d);
    }));
    EXPECT_TRUE(stayed);
    // Two rows show that the failed attempt left no duplicates, and their order shows that the
    // wizard's own person is inserted before the connected one.
    EXPECT_EQ(rows(QStringLiteral("SELECT search_name FROM address_book ORDER BY address_id")),
              (QStringList{QStringLiteral("Kowalski, Jan"), QStringLiteral("Zieliński, Adam")}));
    EXPECT_EQ(count("contacts"), 1);
    EXPECT_EQ(count("connections"), 1);
    EXPECT_EQ(count("additions"), 1);
}

TEST_F(AddressWizardDlgTest, ChecksStopOnTheirPageAndCancelAsks)
{
    EXPECT_FALSE(run([&](WizardDlg &d) {
        d.SetPage(WizardDlg::pgNotes);
        finish(d);
        EXPECT_EQ(ui->messages().value(0),
                  QStringLiteral("Żadna z informacji identyfikujących osobę nie została wprowadzona."));
        // The finish was clicked on the notes page, so this proves that the failed check moved the
        // wizard to the page with the missing names.
        EXPECT_EQ(d.Pages->currentIndex(), int(WizardDlg::pgGeneral));
        type(d.FirstLastName, QStringLiteral("Jan Kowalski"));
        type(d.HomeEmail, QStringLiteral("jan@"));
        finish(d);
        // Messages pile up over the test, so the second failure is at index 1.
        EXPECT_EQ(ui->messages().value(1), QStringLiteral("Niepoprawny adres e-mail."));
        EXPECT_EQ(d.Pages->currentIndex(), int(WizardDlg::pgHome));
        // No to the cancel question keeps the wizard.
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        // The first cancel click had no queued answer and left the wizard open; this Yes is for
        // the second click.
        ui->pushAnswer(Button::Yes);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(questions(),
              (QStringList{QStringLiteral("Czy na pewno chcesz zakończyć działanie kreatora?"),
                           QStringLiteral("Czy na pewno chcesz zakończyć działanie kreatora?")}));
    EXPECT_EQ(count("address_book"), 0);
}

TEST_F(AddressWizardDlgTest, NoToTheUnknownPersonSkipsOnlyTheConnection)
{
    // Both the search name and the display name match what the wizard will build for Jan Kowalski,
    // so saving raises two separate questions.
    addPerson(QStringLiteral("Kowalski, Jan"), QStringLiteral("Jan Kowalski"));
    ui->pushAnswer(Button::No); // the same search name: keep the wizard
    EXPECT_TRUE(run([&](WizardDlg &d) {
        type(d.FirstLastName, QStringLiteral("Jan Kowalski"));
        type(d.Connection, QStringLiteral("Zieliński"));
        type(d.Note, QStringLiteral("Uwaga"));
        d.AnniversCheck->setChecked(true);
        finish(d);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.Pages->currentIndex(), int(WizardDlg::pgGeneral));
        // These three answers are used in the order pushed, so the order must follow that of the
        // wizard's questions.
        ui->pushAnswer(Button::Yes); // save under the same name
        ui->pushAnswer(Button::Yes); // and the same display name
        ui->pushAnswer(Button::No);  // the unknown person
        finish(d);
    }));
    // One row is the person added at the start and the other is the new one; the unknown Zieliński
    // is not added.
    EXPECT_EQ(count("address_book"), 2);
    EXPECT_EQ(count("connections"), 0);
    EXPECT_EQ(count("anniversaries"), 1);
    EXPECT_EQ(count("additions"), 1);
}

TEST_F(AddressWizardDlgTest, AConnectionWithoutATypeTypedGetsNone)
{
    const int anna = addPerson(QStringLiteral("Nowak, Anna"));
    // Counted beforehand so that the check at the end holds however many types are already there.
    const int types = count("connect_types");
    EXPECT_TRUE(run([&](WizardDlg &d) {
        type(d.FirstLastName, QStringLiteral("Jan Kowalski"));
        type(d.Connection, QStringLiteral("Nowak"));
        finish(d);
    }));
    // The second column is 1 when the type is NULL, so the connection to Anna is kept without a
    // type.
    EXPECT_EQ(rows(QStringLiteral("SELECT address2_id, connect_type_id IS NULL FROM connections")),
              QStringList(QStringLiteral("%1|1").arg(anna)));
    EXPECT_EQ(count("connect_types"), types);
}

} // namespace
