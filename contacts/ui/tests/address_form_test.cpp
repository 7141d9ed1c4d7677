/*
 * Exercises the address section's main view on a real database: letter filter, find box, search
 * results, selection, and the actions that lead to mail, dialer, SMS, maps and groups. A test
 * seeds rows, calls show() to open the data sets and build the form, triggers actions by object
 * name or sends mouse and key events, and then compares the form, the data sets and the selected
 * keys. What would leave the section ends in recorders: the host for requests and status panels,
 * its mail service, and the URL policy. Two smaller groups check the map link and the card's file
 * name as plain functions.
 */
#include "contacts/tests/address_book_fixture.h"
#include "contacts/ui/address_edit_dlg.h"
#include "contacts/ui/address_form.h"
#include "contacts/ui/address_links.h"
#include "contacts/ui/address_wizard_dlg.h"
#include "contacts/ui/contacts_section.h"
#include "foundation/key_list.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/widgets/db_picture.h"
#include "platform/ui/widgets/find_edit.h"
#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/zarvo_db_grid.h"
#include "services/sections/mail_service.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/program_skin.h"
#include "testsupport/qt_wait.h"
#include "testsupport/section_host_stub.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

using zv::test::AddressBookTest;

// Holds the mail service by value, so a test can read the recipients and files it recorded without
// a cast.
class MailHost : public zv::test::SectionHostStub
{
public:
    zv::test::RecordingMailService mailService;
    TZvMailService *MailService() override { return &mailService; }
};

// Stands in for the program's URL handling, so that following a link leaves a string to compare
// and starts no browser.
class RecordingPolicy : public zv::ui::UrlPolicy
{
public:
    QStringList opened;
    void OpenURL(const QString &url) override { opened << url; }
    void NewMessageTo(const QString &) override {}
};

// Keeps the form, the host it talks to and the URL recorder together, since they have to be taken
// down in a fixed order.
class AddressFormTest : public AddressBookTest
{
protected:
    void SetUp() override
    {
        AddressBookTest::SetUp();
        // The settings are filled with defaults before the data module is pointed at them, so
        // nothing reads them half set.
        host.settings.SetDefaults();
        dm->Settings = &host.settings;
        // The policy is global to the process. The call returns the one it replaces, which is kept
        // for TearDown().
        previousPolicy = zv::ui::setUrlPolicy(&policy);
    }
    void TearDown() override
    {
        // The form goes first, because it refers to the data module and the host. The policy is
        // restored next, as the recorder dies with this fixture, and the base class comes last.
        form.reset();
        zv::ui::setUrlPolicy(previousPolicy);
        AddressBookTest::TearDown();
    }
    // Returns void because ASSERT_TRUE can only be used in a function without a result.
    void show(bool letterFilter = false)
    {
        // Set before the form is built, because the form starts up with the filter state it finds
        // in the settings.
        host.settings.FilterAddress = letterFilter;
        openAddressSection();
        form = std::make_unique<TAddressForm>(*dm, host);
        form->resize(1000, 700);
        form->show();
        // Visibility checks and simulated clicks need a window that is really on the screen.
        ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    }
    QAction *action(const char *name) { return form->findChild<QAction *>(QLatin1String(name)); }
    QString current() { return dm->SelAddress.FieldByName(QStringLiteral("search_name")).AsString(); }
    void clickLetter(QChar letter)
    {
        // The buttons are stored in the order of the alphabet, so a letter's position there is
        // also the index of its button.
        QToolButton *b = form->LetterButtons[TAddressForm::Alphabet.indexOf(letter)];
        ASSERT_TRUE(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    int contact(int person, const char *kind, int type, const QString &number)
    {
        return int(insert(QStringLiteral("INSERT INTO contacts (address_id, kind, contact_type_id, number) "
                                         "VALUES (?,?,?,?)"),
                          {person, QString::fromLatin1(kind), type, number}));
    }
    // An id of 0 means no default: it becomes an invalid QVariant, which is written as NULL.
    void setDefaults(int person, int phone, int mail)
    {
        dm->DocDB.Execute(QStringLiteral("UPDATE address_book SET default_phone_id=?, default_e_mail_id=? "
                                         "WHERE address_id=?"),
                          {phone ? QVariant(phone) : QVariant(), mail ? QVariant(mail) : QVariant(), person});
    }

    MailHost host;
    RecordingPolicy policy;
    zv::ui::UrlPolicy *previousPolicy = nullptr;
    // Created by show() and not in SetUp(), so a test can write its rows first. A test may also
    // destroy and rebuild it.
    std::unique_ptr<TAddressForm> form;
};

TEST_F(AddressFormTest, TheInstallEntryRegistersTheAdresyView)
{
    InstallContactsSection(host);
    ASSERT_TRUE(host.views[sectAddress]);
    openAddressSection();
    QWidget parent;
    QWidget *view = host.views[sectAddress](&parent);
    ASSERT_TRUE(qobject_cast<TAddressForm *>(view));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Adresy"));
    // The form is registered as its callbacks base, whose address can differ from the widget's, so
    // both sides are compared as that type.
    EXPECT_EQ(book->AddressView, static_cast<TAddressViewCallbacks *>(qobject_cast<TAddressForm *>(view)));
    delete view;
    // The view must sign off when it is deleted, or the address book would go on calling a
    // destroyed object.
    EXPECT_EQ(book->AddressView, nullptr);
}

TEST_F(AddressFormTest, LetterBarFiltersOnPolishInitialsInEitherCase)
{
    addPerson(QStringLiteral("Lis"));
    addPerson(QStringLiteral("Łukasiewicz"));
    addPerson(QStringLiteral("łoś"));
    addPerson(QStringLiteral("Żak"));
    addPerson(QStringLiteral("Zenon"));
    show(true);
    EXPECT_TRUE(form->LetterFilterOn());

    clickLetter(u'Ł');
    // Ł is a letter of its own, so Lis is left out, and both cases match. The order ignores case
    // as well: "łoś" comes before "Łukasiewicz".
    EXPECT_EQ(listed(), (QStringList{"łoś", "Łukasiewicz"}));
    EXPECT_EQ(form->PressedLetter(), u'Ł');
    // Filtering also moves the selection: it is down to the one person the cursor is on.
    EXPECT_EQ(book->AddressKeys().Count(), 1);

    clickLetter(u'Ż');
    EXPECT_EQ(listed(), QStringList{"Żak"});
    clickLetter(u'L');
    EXPECT_EQ(listed(), QStringList{"Lis"});
    // Panel 2 shows how many persons are listed and panel 3 how many are selected.
    EXPECT_EQ(host.panels.value(2), QStringLiteral("1"));
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 1"));
}

TEST_F(AddressFormTest, GoingToAPersonWithADigitSwitchesTheFilterOff)
{
    addPerson(QStringLiteral("Adam"));
    const int firm = addPerson(QStringLiteral("3M Polska"));
    show(true);
    // Opened with the filter on, the view starts at A and does not show the firm.
    EXPECT_EQ(listed(), QStringList{"Adam"});
    // No letter button stands for the digit 3, so the only way to show this record is to drop the
    // filter. The setting follows, and the selection moves to the firm.
    EXPECT_TRUE(form->GotoRecord(firm, rkMain));
    EXPECT_FALSE(form->LetterFilterOn());
    EXPECT_FALSE(host.settings.FilterAddress);
    EXPECT_EQ(current(), QStringLiteral("3M Polska"));
    EXPECT_EQ(listed().size(), 2);
    EXPECT_EQ(book->AddressKeys().Count(), 1);
    EXPECT_TRUE(book->AddressKeys().ContainsKey(firm));
}

TEST_F(AddressFormTest, WithTheFilterOffALetterMovesToTheFirstMatchOrStays)
{
    addPerson(QStringLiteral("Adam"));
    addPerson(QStringLiteral("kowal"));
    addPerson(QStringLiteral("Kowalski"));
    show(false);
    clickLetter(u'K');
    // The match ignores case, and "kowal" sorts ahead of "Kowalski", so it is the first K.
    EXPECT_EQ(current(), QStringLiteral("kowal"));
    EXPECT_EQ(dm->SelAddress.RecordCount(), 3);
    // Nobody begins with Ź, so the cursor stays where it was and the pressed letter returns to
    // that person's initial.
    clickLetter(u'Ź');
    EXPECT_EQ(current(), QStringLiteral("kowal"));
    EXPECT_EQ(form->PressedLetter(), u'K'); // the view was refreshed on the current row
}

TEST_F(AddressFormTest, SwitchingTheFilterOnWithAnEmptyListFiltersOnA)
{
    show(false);
    // The list is empty, so there is no current person whose initial could be used; the filter
    // falls back to A.
    action("FilterAddress")->trigger();
    EXPECT_TRUE(form->LetterFilterOn());
    EXPECT_TRUE(action("FilterAddress")->isChecked());
    EXPECT_TRUE(host.settings.FilterAddress);
    addPerson(QStringLiteral("Bąk"));
    addPerson(QStringLiteral("Adam"));
    // The rows came in after the filter was set. The refresh applies it to them, so Bąk does not
    // appear.
    dm->SelAddress.Refresh();
    EXPECT_EQ(listed(), QStringList{"Adam"});
}

TEST_F(AddressFormTest, FindBoxFiltersOnTheUpperCasedInitialThenFindsSearchOrDisplayName)
{
    addPerson(QStringLiteral("Adam"));
    addPerson(QStringLiteral("Kowalski, Jan"), QStringLiteral("Jan Kowalski"));
    addPerson(QStringLiteral("Kalina"), QStringLiteral("Kalina"));
    addPerson(QStringLiteral("Kuba"), QStringLiteral("Kowboj"));
    show(true);
    form->FindEdit->setFocus();
    // The typed "k" is in lower case, yet the filter becomes K and keeps Kalina, Kowalski and
    // Kuba. Two of them match "kow", one by the search name and Kuba by the display name "Kowboj";
    // the cursor goes to Kowalski, the earlier in the list.
    QTest::keyClicks(form->FindEdit, QStringLiteral("kow"));
    EXPECT_EQ(current(), QStringLiteral("Kowalski, Jan"));
    EXPECT_EQ(dm->SelAddress.RecordCount(), 3); // the K filter
    EXPECT_EQ(book->AddressKeys().Count(), 1);

    QTest::keyClick(form->FindEdit, Qt::Key_B); // "kowb": only a display name begins so
    EXPECT_EQ(current(), QStringLiteral("Kuba"));
}

TEST_F(AddressFormTest, SearchResultsShowTheWarningAndALetterRemovesThem)
{
    const int found = addPerson(QStringLiteral("Nowak"));
    addPerson(QStringLiteral("Nowicki"));
    show(true);
    // The results table is filled by hand in place of a real search; the view needs no more than
    // the ids of the persons found.
    dm->Results.Open();
    dm->Results.Append();
    dm->Results.FieldByName(QStringLiteral("Result_id")).SetAsInteger(found);
    dm->Results.Post();
    action("DisplayCustom")->trigger();
    // The results replace the letter filter, because a person found may begin with any letter.
    EXPECT_FALSE(form->LetterFilterOn());
    EXPECT_TRUE(form->FilterWarnPanel->isVisible());
    EXPECT_EQ(listed(), QStringList{"Nowak"});

    // Choosing a letter ends the results, so Nowicki, who was not among them, is listed again.
    clickLetter(u'N');
    EXPECT_FALSE(form->FilterWarnPanel->isVisible());
    EXPECT_EQ(listed(), (QStringList{"Nowak", "Nowicki"}));

    // The main window's next search removes them through the view's action.
    action("DisplayCustom")->trigger();
    EXPECT_EQ(listed(), QStringList{"Nowak"});
    action("ClearRecordFilter")->trigger();
    EXPECT_FALSE(form->FilterWarnPanel->isVisible());
    EXPECT_EQ(listed().size(), 2);
}

// The card, the list's highlighted row, the status bar's counts and the
// letter bar show the same person whatever moved the list.
TEST_F(AddressFormTest, TheCardListStatusAndLettersAgreeAfterEveryMove)
{
    const int lis = addPerson(QStringLiteral("Lis, Ewa"), QStringLiteral("Ewa Lis"));
    const int nowak = addPerson(QStringLiteral("Nowak, Jan"), QStringLiteral("Jan Nowak"));
    contact(lis, "P", 1, QStringLiteral("601"));
    contact(nowak, "P", 1, QStringLiteral("602"));
    insert(QStringLiteral(
               "INSERT INTO additions (address_id, addition_name, addition_entry) VALUES (?, 'Uwagi', "
               "'Lubi żeglować')"),
           {lis});
    show();
    // Compares every place that shows the current person. The step name is added to a failure
    // message, since the same checks run after many different moves.
    const auto agree = [this](const char *step) {
        SCOPED_TRACE(step);
        // Updates that were posted as events are let through first, so the comparison sees the
        // settled state.
        QCoreApplication::processEvents();
        ASSERT_TRUE(form->AddressGrid->currentIndex().isValid());
        const int id = dm->SelAddress.FieldByName(QStringLiteral("address_id")).AsInteger();
        // The grid counts rows from 0 and RecNo() from 1.
        EXPECT_EQ(form->AddressGrid->currentIndex().row(), dm->SelAddress.RecNo() - 1);
        EXPECT_EQ(
            form->AddressGrid->model()->index(form->AddressGrid->currentIndex().row(), 0).data().toString(),
            current());
        EXPECT_EQ(form->DisplayName->text(),
                  dm->SelAddress.FieldByName(QStringLiteral("display_name")).AsString());
        EXPECT_EQ(
            form->ContactGrids[0]->model()->rowCount(),
            scalar(QStringLiteral("SELECT COUNT(*) FROM contacts WHERE kind='P' AND address_id=:p0"), {id}));
        // The row count alone would not notice another person's contacts, so the owner of each row
        // is checked too.
        for (dm->PrivContacts.First(); !dm->PrivContacts.Eof(); dm->PrivContacts.Next())
            EXPECT_EQ(dm->PrivContacts.FieldByName(QStringLiteral("address_id")).AsInteger(), id);
        // A query of its own reads the expected note, so the data set that feeds the form is not
        // moved by the check. A person without notes must show an empty text and not the previous
        // person's.
        TZvQuery note(&dm->DocDB, QStringLiteral("SELECT addition_entry FROM additions WHERE address_id = "
                                                 ":id ORDER BY addition_id"));
        note.ParamByName(QStringLiteral("id")).SetAsInteger(id);
        note.Open();
        EXPECT_EQ(form->AdditionEntry->toPlainText(), note.IsEmpty() ? QString() : note.Fields(0).AsString());
        EXPECT_EQ(host.panels.value(2), QString::number(dm->SelAddress.RecordCount()));
        EXPECT_EQ(host.panels.value(3),
                  QStringLiteral("Zaznaczonych: ") + QString::number(book->AddressKeys().Count()));
        EXPECT_EQ(form->PressedLetter(), current().at(0).toUpper());
    };
    agree("shown");

    clickLetter(u'N');
    agree("a letter");
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 1"));

    form->FindEdit->setFocus();
    QTest::keyClicks(form->FindEdit, QStringLiteral("Lis"));
    agree("the find box");

    // Someone added elsewhere (an import, the phone's synchronisation) before
    // the person in front, then everything refreshed.
    const int adam = int(insert(QStringLiteral("INSERT INTO address_book (search_name, display_name) "
                                               "VALUES ('Adamczyk, Ola', 'Ola Adamczyk')")));
    contact(adam, "P", 1, QStringLiteral("600"));
    // Adamczyk sorts first, so Lis moves from row 0 to row 1. A view that held on to the row
    // number would now show Adamczyk, which is why the person is checked below as well.
    dm->Doc.RefreshAll();
    agree("a refresh after an import");
    EXPECT_EQ(current(), QStringLiteral("Lis, Ewa"));

    // Nowak alone is put in the results, while Lis is in front, so the card has to change to
    // someone else.
    dm->Results.Open();
    dm->Results.Append();
    dm->Results.FieldByName(QStringLiteral("Result_id")).SetAsInteger(nowak);
    dm->Results.Post();
    action("DisplayCustom")->trigger();
    agree("the search results");
    QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("FilterWarnClose")), Qt::LeftButton);
    agree("the search results closed");

    QTest::keyClick(form->AddressGrid, Qt::Key_Up);
    agree("a key");

    // Hidden behind another section, the view leaves that section's counts alone.
    form->hide();
    // The panels are emptied after hiding, so that an entry found later can only come from the
    // refresh.
    host.panels.clear();
    dm->Doc.RefreshAll();
    EXPECT_TRUE(host.panels.isEmpty()) << host.panels.value(3).toStdString();
}

// A dialog that refreshes the list or ends the search results leaves the
// card, the cursor and the marked row on the person the user chose.
TEST_F(AddressFormTest, TheChosenPersonStaysInFrontAfterARefreshOrTheSearchResults)
{
    addPerson(QStringLiteral("Adamczyk, Ola"), QStringLiteral("Ola Adamczyk"));
    addPerson(QStringLiteral("Lis, Ewa"), QStringLiteral("Ewa Lis"));
    const int nowak = addPerson(QStringLiteral("Nowak, Jan"), QStringLiteral("Jan Nowak"));
    show();
    // The selection is checked along with the card and the cursor, because actions on the selected
    // persons would otherwise reach someone the user does not see.
    const auto chosen = [this, nowak](const char *step) {
        SCOPED_TRACE(step);
        QCoreApplication::processEvents();
        EXPECT_EQ(current(), QStringLiteral("Nowak, Jan"));
        EXPECT_EQ(form->DisplayName->text(), QStringLiteral("Jan Nowak"));
        EXPECT_EQ(form->AddressGrid->currentIndex().row(), dm->SelAddress.RecNo() - 1);
        EXPECT_EQ(book->AddressKeys().Count(), 1);
        EXPECT_TRUE(book->AddressKeys().ContainsKey(nowak));
    };
    // Row 2 is Nowak, the last of three. A refresh that jumped back to the first row would be
    // noticed at once.
    const QRect cell = form->AddressGrid->visualRect(form->AddressGrid->model()->index(2, 0));
    QTest::mouseClick(form->AddressGrid->viewport(), Qt::LeftButton, {}, cell.center());
    chosen("clicked");

    // "Synchronizuj dane" refreshes the section's lists after its wizard.
    dm->AddressSection.Refresh();
    chosen("the section refreshed");

    dm->Results.Open();
    dm->Results.Append();
    dm->Results.FieldByName(QStringLiteral("Result_id")).SetAsInteger(nowak);
    dm->Results.Post();
    // With one result Nowak is on row 0, and once the results are closed he is on row 2 again, so
    // the view has to follow the person in both directions.
    action("DisplayCustom")->trigger();
    chosen("the search results");
    QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("FilterWarnClose")), Qt::LeftButton);
    chosen("the search results closed");
    EXPECT_EQ(listed().size(), 3);
}

TEST_F(AddressFormTest, SelectAllTakesTheLetterOrEveryPerson)
{
    const int k1 = addPerson(QStringLiteral("Kot"));
    const int k2 = addPerson(QStringLiteral("kura"));
    addPerson(QStringLiteral("Lis"));
    show(true);
    clickLetter(u'K');
    action("SelectAll")->trigger();
    // The filter on K holds Kot and kura, so the selection takes these two and leaves Lis out.
    EXPECT_EQ(book->AddressKeys().Count(), 2);
    EXPECT_TRUE(book->AddressKeys().ContainsKey(k1));
    EXPECT_TRUE(book->AddressKeys().ContainsKey(k2));
    action("UnselectAll")->trigger();
    EXPECT_EQ(book->AddressKeys().Count(), 0);
    // The action is a toggle: the filter was on, so this turns it off and the next selection
    // covers all three persons.
    action("FilterAddress")->trigger();
    action("SelectAll")->trigger();
    EXPECT_EQ(book->AddressKeys().Count(), 3);
    EXPECT_EQ(host.panels.value(3), QStringLiteral("Zaznaczonych: 3"));
}

TEST_F(AddressFormTest, DefaultAndKindActionsReachTheComposerDialerAndSms)
{
    const int jan = addPerson(QStringLiteral("Kowalski, Jan"), QStringLiteral("Jan Kowalski"));
    const int mobile = contact(jan, "P", 1, QStringLiteral("600100200"));
    const int mail = contact(jan, "W", 3, QStringLiteral("jan@firma.pl"));
    contact(jan, "H", 4, QStringLiteral("www.jan.pl"));
    // One contact of each default kind is stored, which is what the actions ending in Default work
    // from.
    setDefaults(jan, mobile, mail);
    show(false);
    selectInList(jan);

    ASSERT_TRUE(action("MailDefault")->isEnabled());
    action("MailDefault")->trigger();
    EXPECT_EQ(host.mailService.recipients, QStringList{"Jan Kowalski|jan@firma.pl"});
    action("DialDefault")->trigger();
    action("SMSDefault")->trigger();
    // The dialer is given the search name and the SMS the display name. The SMS request ends in a
    // space because its text is empty.
    EXPECT_EQ(host.requests,
              (QStringList{"OpenDialer Kowalski, Jan 600100200", "NewSMS Jan Kowalski 600100200 "}));

    // Each action depends on a contact of its own kind: at work there is a mail address but no
    // phone, and the page belongs to home and not to the private contacts.
    EXPECT_TRUE(action("MailWork")->isEnabled());
    EXPECT_FALSE(action("DialWork")->isEnabled());
    EXPECT_TRUE(action("GotoHomePage")->isEnabled());
    EXPECT_FALSE(action("GotoPrivatePage")->isEnabled());
    action("GotoHomePage")->trigger();
    // The address goes to the policy as it was stored, without a scheme being added by the view.
    EXPECT_EQ(policy.opened, QStringList{"www.jan.pl"});
}

TEST_F(AddressFormTest, MailToTheSelectionSkipsPersonsWithoutDefaultMail)
{
    const int a = addPerson(QStringLiteral("Adam"), QStringLiteral("Adam Nowak"));
    const int b = addPerson(QStringLiteral("Beata"), QStringLiteral("Beata \"Bea\" Lis"));
    const int c = addPerson(QStringLiteral("Cezary"));
    // The inner call stores the contact first and returns its id, which becomes the default mail.
    // The 0 leaves the default phone unset.
    setDefaults(a, 0, contact(a, "P", 3, QStringLiteral("adam@x.pl")));
    setDefaults(b, 0, contact(b, "P", 3, QStringLiteral("bea@x.pl")));
    show(false);
    // Cleared first, because the view has already selected the current person on its own.
    book->AddressKeys().Clear();
    for (int id : {a, b, c})
        book->AddressKeys().AddKey(id);
    action("MailChecked")->trigger();
    // One message goes to all the addresses, so the name before the bar is empty. Double quotes
    // inside a name become apostrophes, as they would otherwise end the quoted name early. Cezary
    // has no default mail and is left out.
    EXPECT_EQ(host.mailService.recipients,
              QStringList{"|\"Adam Nowak\" <adam@x.pl>, \"Beata 'Bea' Lis\" <bea@x.pl>"});
}

TEST_F(AddressFormTest, TheCardGoesByMailFromAPrivateFolderUnderASafeName)
{
    const int p = addPerson(QStringLiteral("Zły"), QStringLiteral("../../etc/Zły: Jan"));
    show(false);
    selectInList(p);
    QString written;
    // The path is caught when the file is written, because the file no longer exists by the time
    // the action returns.
    form->OnCardFileWritten = [&](const QString &file) { written = file; };
    action("VCardByEMail")->trigger();

    ASSERT_EQ(host.mailService.files.size(), 1);
    EXPECT_EQ(host.mailService.files.first(), written);
    const QFileInfo info(written);
    // Worked through: the slashes and the colon become underscores, giving ".._.._etc_Zły_ Jan",
    // and the leading dots are then removed. The display name cannot lead out of the folder this
    // way.
    EXPECT_EQ(info.fileName(), QStringLiteral("_.._etc_Zły_ Jan.vcf"));
    EXPECT_TRUE(info.absolutePath().startsWith(QDir::tempPath() + QStringLiteral("/zarvo-card-")));
    // The mail service kept the text when it received the file, so the content can still be
    // checked here.
    EXPECT_THAT(host.mailService.fileTexts.first().toStdString(), testing::HasSubstr("BEGIN:VCARD"));
    EXPECT_FALSE(QFile::exists(written));
    // The temporary folder has to go along with the file, or every card sent would leave an empty
    // one behind.
    EXPECT_FALSE(QFileInfo::exists(info.absolutePath()));
}

TEST_F(AddressFormTest, TheCardBySmsCarriesTheCardText)
{
    const int p = addPerson(QStringLiteral("Nowak, Ewa"), QStringLiteral("Ewa Nowak"));
    show(false);
    selectInList(p);
    action("VCardBySMS")->trigger();
    ASSERT_EQ(host.requests.size(), 1);
    // Name and number are both empty, which leaves three spaces in a row before the text: the user
    // chooses the receiver in the SMS window.
    EXPECT_THAT(host.requests.first().toStdString(), testing::StartsWith("NewSMS   BEGIN:VCARD"));
    EXPECT_THAT(host.requests.first().toStdString(), testing::HasSubstr("FN:Ewa Nowak"));
}

TEST_F(AddressFormTest, SaveVCardWritesTheChosenFileOrReportsTheError)
{
    const int p = addPerson(QStringLiteral("Nowak, Ewa"), QStringLiteral("Ewa/Nowak"));
    show(false);
    selectInList(p);
    QString proposed;
    const QString target = dir.path() + QStringLiteral("/ewa.vcf");
    // Takes the place of the file dialog. It records the proposed name and answers with the test's
    // own path.
    form->AskSaveFile = [&](const QString &title, const QString &, const QString &name) {
        EXPECT_EQ(title, QStringLiteral("Eksport wizytówek"));
        proposed = name;
        return target;
    };
    action("SaveVCard")->trigger();
    // The slash in the display name is replaced, since it would otherwise be read as a folder.
    EXPECT_EQ(proposed, QStringLiteral("Ewa_Nowak.vcf"));
    EXPECT_TRUE(QFile::exists(target));

    // The folder in this path does not exist, so the file cannot be created and the error has to
    // be reported.
    form->AskSaveFile = [&](const QString &, const QString &, const QString &) {
        return dir.path() + QStringLiteral("/no/such/folder/x.vcf");
    };
    action("SaveVCard")->trigger();
    // Comparing the whole list also shows that the first, successful export raised no message.
    EXPECT_EQ(ui->messages(), QStringList{"W trakcie eksportu wystąpił błąd."});
}

TEST_F(AddressFormTest, MapLinksWarnWithoutCityAndOpenTheEncodedLink)
{
    const int p = addPerson(QStringLiteral("Nowak"));
    // The home city is empty and the work address is complete, so the two calls below take
    // different paths: false asks for home and true for work.
    dm->DocDB.Execute(QStringLiteral("UPDATE address_book SET home_city='', work_city='Łódź', "
                                     "work_street='Piotrkowska 5 m. 3' WHERE address_id=?"),
                      {p});
    show(false);
    dm->SelAddress.Refresh();
    selectInList(p);
    form->MapLinkClick(false);
    EXPECT_EQ(ui->messages(), QStringList{"Adres domowy jest niekompletny."});
    EXPECT_TRUE(policy.opened.isEmpty());
    form->MapLinkClick(true);
    // The street "Piotrkowska 5 m. 3" is cut before the flat mark, which leaves "Piotrkowska 5 "
    // with its space, hence the final %20. The comma between city and street is encoded as %2C.
    EXPECT_EQ(policy.opened, QStringList{zv::contacts::kMapBaseAddress +
                                         QStringLiteral("%C5%81%C3%B3d%C5%BA%2CPiotrkowska%205%20")});
}

// The expected query is the part after the base address. The name becomes part of the test's name,
// so it may hold only letters, digits and underscores.
struct MapCase
{
    const char *name, *city, *street, *query;
};

class MapLink : public testing::TestWithParam<MapCase>
{
};

TEST_P(MapLink, EncodesCityAndCutStreetIntoTheQuery)
{
    const MapCase &c = GetParam();
    const QString link = zv::contacts::BuildMapLink(QString::fromUtf8(c.city), QString::fromUtf8(c.street));
    EXPECT_EQ(link, zv::contacts::kMapBaseAddress + QString::fromUtf8(c.query));
    // Spelled out here because the comparison above uses the same constant on both sides and would
    // not notice a change of the base address.
    EXPECT_TRUE(link.startsWith(QStringLiteral("https://www.openstreetmap.org/search?query=")));
}

// The flat is cut off at "m." or "lok.", but an upper-case "M." is kept, as the search for the
// mark respects case. Without a street the comma still follows the city. In the last case
// characters with a meaning in URLs, such as @, /, #, ? and &, are encoded, so they remain part of
// the search text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapLink,
    testing::Values(MapCase{"Plain", "Kraków", "Długa 1", "Krak%C3%B3w%2CD%C5%82uga%201"},
                    MapCase{"Flat", "Gdańsk", "Morska 2 m. 4", "Gda%C5%84sk%2CMorska%202%20"},
                    MapCase{"Premises", "Opole", "Rynek 3 lok. 7", "Opole%2CRynek%203%20"},
                    MapCase{"CaseSensitiveMarks", "Opole", "Rynek 3 M. 7", "Opole%2CRynek%203%20M.%207"},
                    MapCase{"NoStreet", "Radom", "", "Radom%2C"},
                    MapCase{"HostileText", "x@evil.example/#", "a?b=c&d",
                            "x%40evil.example%2F%23%2Ca%3Fb%3Dc%26d"}),
    [](const testing::TestParamInfo<MapCase> &param) { return std::string(param.param.name); });

TEST(CardFileName, ReducesDisplayNamesToASafeBaseName)
{
    using zv::contacts::CardFileBaseName;
    EXPECT_EQ(CardFileBaseName(QStringLiteral("Jan Kowalski")), QStringLiteral("Jan Kowalski"));
    // The slashes become underscores, giving ".._.._x", and the leading dots are dropped.
    EXPECT_EQ(CardFileBaseName(QStringLiteral("../../x")), QStringLiteral("_.._x"));
    // Nothing is left once the dots are gone, so the fallback name is used, just as for an empty
    // display name.
    EXPECT_EQ(CardFileBaseName(QStringLiteral("..")), QStringLiteral("wizytowka"));
    EXPECT_EQ(CardFileBaseName(QString()), QStringLiteral("wizytowka"));
    // The replacement is one for one: the question mark and the quote next to it give two
    // underscores, and the line break counts as a forbidden character too.
    EXPECT_EQ(CardFileBaseName(QStringLiteral("a\\b:c*d?\"e<f>g|h\ni")),
              QStringLiteral("a_b_c_d__e_f_g_h_i"));
}

TEST_F(AddressFormTest, DeletingAConnectionRemovesTheReverseOneToo)
{
    const int a = addPerson(QStringLiteral("Adam"));
    const int b = addPerson(QStringLiteral("Beata"));
    const int c = addPerson(QStringLiteral("Cezary"));
    const qint64 type =
        insert(QStringLiteral("INSERT INTO connect_types (connect_type) VALUES ('wspólnik testowy')"));
    insert(
        QStringLiteral("INSERT INTO connections (address1_id, address2_id, connect_type_id) VALUES (?,?,?)"),
        {a, b, type});
    insert(
        QStringLiteral("INSERT INTO connections (address1_id, address2_id, connect_type_id) VALUES (?,?,?)"),
        {b, a, type});
    // Cezary's link also points at Adam but has no counterpart. It is there to show that only the
    // chosen pair is removed.
    insert(
        QStringLiteral("INSERT INTO connections (address1_id, address2_id, connect_type_id) VALUES (?,?,?)"),
        {c, a, type});
    show(false);
    selectInList(a);
    // The list holds the links that start at Adam, so the two rows pointing at him are not shown.
    ASSERT_EQ(dm->Connections.RecordCount(), 1);
    ui->pushAnswer(zv::ui::Button::Yes);
    action("DelConnection")->trigger();
    // Both rows between Adam and Beata are gone after a single confirmation, and the one that
    // remains starts at Cezary.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM connections")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT address1_id FROM connections")), c);
}

TEST_F(AddressFormTest, AGroupFromTheSelectionIsKeptOnlyWhenTheEditorSaysSo)
{
    const int a = addPerson(QStringLiteral("Adam"));
    const int b = addPerson(QStringLiteral("Beata"));
    const int c = addPerson(QStringLiteral("Cezary"));
    show(false);
    book->AddressKeys().Clear();
    for (int id : {a, b, c})
        book->AddressKeys().AddKey(id);
    // Starts at -1, so a count of 3 also proves that the editor hook was called.
    int members = -1;
    // The group and its members must already be written when the editor runs, as the count taken
    // here shows. The answer false then has to remove both again.
    form->RunGroupEditor = [&](int group) {
        members = scalar(QStringLiteral("SELECT COUNT(*) FROM group_addresses WHERE group_id=?"), {group});
        return false;
    };
    action("GroupChecked")->trigger();
    EXPECT_EQ(members, 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM groups")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM group_addresses")), 0);

    form->RunGroupEditor = [](int) { return true; };
    action("GroupChecked")->trigger();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM groups")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM group_addresses")), 3);
    // Whichever way the editor ends, the transaction must be closed, or later changes would hang
    // on it.
    EXPECT_FALSE(dm->DocDB.InTransaction());
}

TEST_F(AddressFormTest, TasksAppointmentsAndCategoriesGoThroughTheHost)
{
    const int p = addPerson(QStringLiteral("Adam"));
    const qint64 task = insert(QStringLiteral("INSERT INTO tasks (subject) VALUES ('zadanie')"));
    insert(QStringLiteral("INSERT INTO workgroups (task_id, address_id) VALUES (?, ?)"), {task, p});
    const qint64 meeting = insert(QStringLiteral("INSERT INTO appointments (subject) VALUES ('spotkanie')"));
    insert(QStringLiteral("INSERT INTO invitations (appointm_id, address_id) VALUES (?, ?)"), {meeting, p});
    show(false);
    selectInList(p);
    // The lists are refreshed on the chosen person and the view after them, so that the actions
    // below have a current task and meeting to go to.
    dm->AddressTasks.Refresh();
    dm->AddressAppointm.Refresh();
    form->RefreshView();
    action("FindTask")->trigger();
    action("FindAppointm")->trigger();
    // The stub packs the record kind into the section number as 100 times the kind. The task
    // carries rkTask, while the appointment has the bare section number.
    EXPECT_EQ(host.gotos, (QList<QPair<int, qint64>>{{int(sectCalendar) + 100 * rkTask, task},
                                                     {int(sectCalendar), meeting}}));
    action("ContactCategories")->trigger();
    action("AnniversCategories")->trigger();
    action("ConnectCategories")->trigger();
    // Three actions share one host call and differ in the number they pass: 1 for contacts, 2 for
    // anniversaries, 3 for connections.
    EXPECT_EQ(host.categoryDictionaries, (QList<int>{1, 2, 3}));
}

TEST_F(AddressFormTest, DeletingPersonsAsksAndReportsThoseLeft)
{
    const int a = addPerson(QStringLiteral("Adam"));
    addPerson(QStringLiteral("Beata"));
    show(false);
    selectInList(a);
    // The selection is set explicitly, so it is certain that Adam alone is up for deletion.
    book->AddressKeys().Clear();
    book->AddressKeys().AddKey(a);
    // An unanswered question counts as No, so nothing may be deleted yet.
    action("DelAddress")->trigger(); // no answer: No
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM address_book")), 2);
    ui->pushAnswer(zv::ui::Button::Yes);
    action("DelAddress")->trigger();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM address_book")), 1);
    EXPECT_EQ(listed(), QStringList{"Beata"});
    EXPECT_FALSE(form->EditOpen());
}

// The search box has the focus when the section opens and after the
// wizard's "Zakończ"; the section's Ctrl keys work from there rather than
// editing the box's text, the wizard leaves the focus on the list, and a
// deleted person's name does not stay in the box.
TEST_F(AddressFormTest, TheSectionsKeysWorkFromTheSearchBox)
{
    addPerson(QStringLiteral("Adam"));
    addPerson(QStringLiteral("Beata"));
    show(false);
    form->activateWindow();
    // Key focus is given only to an active window, so the test cannot go on without one.
    ASSERT_TRUE(zv::test::waitForWindowActive(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), form->FindEdit);
    QTest::keyClicks(form->FindEdit, QStringLiteral("Bea"));
    // Three letters are enough to reach Beata, and the box completes them to the whole name, which
    // is the text compared after Ctrl+E.
    ASSERT_EQ(current(), QStringLiteral("Beata"));

    QString edited;
    {
        // The watch lasts only for this block, so it cannot catch a dialog that is opened later in
        // the test.
        const auto watch = zv::test::watchModal<TAddressEditDlg>([&](TAddressEditDlg &d) {
            edited = d.windowTitle();
            d.reject();
        });
        QTest::keyClick(form->FindEdit, Qt::Key_E, Qt::ControlModifier);
        // The title is recorded inside the dialog, so waiting for it shows that Ctrl+E did open
        // the editor for this person.
        ZV_TRY_VERIFY(!edited.isEmpty());
    }
    EXPECT_EQ(form->FindEdit->text(), QStringLiteral("Beata")) << "the box's own Ctrl+E did not run";

    form->activateWindow();
    ASSERT_TRUE(zv::test::waitForWindowActive(form.get()));
    form->FindEdit->setFocus();
    bool wizard = false;
    // Registered before Ctrl+N is pressed, because the wizard is modal and the key press may not
    // return before it closes.
    zv::test::whenModal<TAddressWizardDlg>([&wizard](TAddressWizardDlg &d) {
        d.activateWindow();
        wizard = zv::test::waitForWindowActive(&d);
        QTest::keyClicks(d.FirstLastName, QStringLiteral("Cezary Nowak"));
        QTest::mouseClick(d.FinishBtn, Qt::LeftButton);
    });
    QTest::keyClick(form->FindEdit, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(wizard);
    // The wizard splits the typed "Cezary Nowak" and files the person as "Nowak, Cezary". The list
    // is then on the new person.
    ASSERT_EQ(current(), QStringLiteral("Nowak, Cezary"));
    // The focus the window gives back when it is active again.
    EXPECT_EQ(form->focusWidget(), static_cast<QWidget *>(form->AddressGrid));

    form->activateWindow();
    ASSERT_TRUE(zv::test::waitForWindowActive(form.get()));
    form->FindEdit->setFocus();
    // The old text is selected so that typing replaces it instead of adding to it.
    form->FindEdit->selectAll();
    QTest::keyClicks(form->FindEdit, QStringLiteral("Ada"));
    ASSERT_EQ(current(), QStringLiteral("Adam"));
    ui->pushAnswer(zv::ui::Button::Yes);
    QTest::keyClick(form->FindEdit, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM address_book WHERE search_name='Adam'")), 0);
    // Adam is deleted, so the completed name in the box would now lead nowhere; the box has to be
    // empty.
    EXPECT_EQ(form->FindEdit->text(), QString());
}

TEST_F(AddressFormTest, APictureLoadedInPlaceIsSavedThroughTheAddressEdit)
{
    const int p = addPerson(QStringLiteral("Adam"));
    show(false);
    selectInList(p);
    QImage image(40, 50, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString file = dir.path() + QStringLiteral("/foto.png");
    ASSERT_TRUE(image.save(file));
    // No edit is open at this point. Loading the picture has to start one, store the image and
    // close it again, which the next two checks confirm.
    ASSERT_TRUE(form->Picture->LoadFromFile(file));
    EXPECT_FALSE(form->EditOpen());
    EXPECT_FALSE(dm->DocDB.InTransaction());
    EXPECT_GT(scalar(QStringLiteral("SELECT length(picture) FROM address_book WHERE address_id=?"), {p}), 0);
    // The list shows the stored picture again.
    EXPECT_EQ(form->Picture->Binding().DataSource(), dm->DataSource(QStringLiteral("SelAddress")));
    // The size survives the way through the database, so the preview shows the stored image and
    // not a placeholder.
    EXPECT_EQ(form->PicturePreview->Picture().size(), QSize(40, 50));

    form->Picture->ClearPicture(); // no answer: No, the picture stays
    EXPECT_EQ(ui->records().last().text, QStringLiteral("Czy chcesz usunąć zdjęcie?"));
    EXPECT_FALSE(form->Picture->Picture().isNull());
}

TEST_F(AddressFormTest, TheListPanelAndTheBarsComeBackAsTheyWereLeft)
{
    addPerson(QStringLiteral("Adam"));
    show(false);
    auto *bar = form->findChild<QToolButton *>(QStringLiteral("AnniversBar"));
    ASSERT_TRUE(bar);
    // The anniversaries are folded away at first, so the click on the bar is a real change that
    // can be remembered.
    EXPECT_FALSE(form->AnniversGrid->isVisible());
    bar->click();
    EXPECT_TRUE(form->AnniversGrid->isVisible());
    // Toggles the list panel off, the second thing the next form has to remember.
    action("ShowAddressList")->trigger();
    // The old form is destroyed before the new one is built. Assigning straight from make_unique
    // would build the new one while the old one still exists, so it would not show what is left
    // behind on closing.
    form.reset();
    form = std::make_unique<TAddressForm>(*dm, host);
    form->show();
    ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    EXPECT_TRUE(form->AnniversGrid->isVisible());
    EXPECT_FALSE(form->AddressGrid->isVisible());
}

TEST_F(AddressFormTest, OpeningAMessageOfTheMailListAsksForItsStoredId)
{
    const int adam = addPerson(QStringLiteral("Adam"));
    contact(adam, "P", 3, QStringLiteral("adam@x.pl"));
    // "from" is a word of SQL itself, so the column name has to be quoted. The sender's address is
    // the same as Adam's contact, which is what puts the message on his list.
    const qint64 id =
        insert(QStringLiteral("INSERT INTO mail_messages (folder_id, \"from\", subject, message_id) "
                              "VALUES (1, 'Adam <adam@x.pl>', 'Temat', '<abc@x.pl>')"),
               {});
    show(false);
    action("ActionPage")->trigger();
    form->SetActionType(2);
    ASSERT_EQ(dm->AddressMail.RecordCount(), 1);
    form->MailGridDblClick();
    // The request carries the row's id in the database and not the message_id header stored next
    // to it.
    EXPECT_EQ(host.requests, QStringList{QStringLiteral("OpenStoredMessage ") + QString::number(id)});
}

TEST_F(AddressFormTest, PagesSwitchTheGridsAndTheMailList)
{
    addPerson(QStringLiteral("Adam"));
    show(false);
    action("ActionPage")->trigger();
    EXPECT_EQ(form->PageControl->currentIndex(), 1);
    EXPECT_TRUE(form->TasksGrid->isVisible());
    form->SetActionType(2);
    EXPECT_TRUE(form->MailGrid->isVisible());
    EXPECT_FALSE(form->TasksGrid->isVisible());
    // The mail data set is open only while its list is shown; going back to the personal page
    // closes it again.
    EXPECT_TRUE(dm->AddressMail.Active());
    EXPECT_FALSE(form->KindMenus[0]->isEnabled());
    action("PersonalPage")->trigger();
    EXPECT_FALSE(dm->AddressMail.Active());
    // The contact menus belong to the personal page, so they are off on the other one and come
    // back here. The picture menu stays off, as this person has no picture.
    EXPECT_TRUE(form->KindMenus[0]->isEnabled());
    EXPECT_FALSE(form->PictureMenu->isEnabled());
}

// One colour per skin list, so a drawn cell tells which list its picture
// came from.
QColor listColour(const QString &list)
{
    static const QHash<QString, QColor> colours = {{"Menu", Qt::red},
                                                   {"Contacts", Qt::blue},
                                                   {"Calendar", Qt::green},
                                                   {"MsgStatus", Qt::magenta},
                                                   {"Anniversaries", Qt::cyan}};
    // An unlisted name gives yellow, a colour none of the known lists has, so it cannot pass for
    // one of them.
    return colours.value(list, Qt::yellow);
}

TEST_F(AddressFormTest, GridsAndTheFindBoxDrawTheSkinsPictures)
{
    zv::ui::setSkinImageSource([](const QString &list, int index) {
        // Above index 110 the source returns an empty pixmap, as it would for a picture the skin
        // does not have.
        if (index > 110)
            return QPixmap();
        QPixmap p(16, 16);
        p.fill(listColour(list));
        return p;
    });
    // The picture source is global, so it is removed on every way out of the test; later tests
    // must not draw with these colours.
    const auto unset = qScopeGuard([] { zv::ui::setSkinImageSource(nullptr); });
    const int jan = addPerson(QStringLiteral("Kowalski, Jan"), QStringLiteral("Jan Kowalski"));
    contact(jan, "P", 2, QStringLiteral("600100200"));
    show(false);
    selectInList(jan);

    const auto *find = form->FindEdit->findChild<QAction *>(QStringLiteral("FindEditPicture"));
    ASSERT_TRUE(find);
    EXPECT_FALSE(find->icon().isNull());

    // The contact's kind picture at the left of its row, the text beside it.
    TZarvoDBGrid *grid = form->ContactGrids[0];
    // The count is retried, because the grid may take up the new rows only after some events have
    // run.
    ZV_TRY_COMPARE(grid->model()->rowCount(), 1);
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    const QImage shot = grid->viewport()->grab().toImage();
    // Eight pixels in from the corner is the middle of a 16 by 16 picture. Blue is the colour
    // given to "Contacts", so the picture came from that list.
    EXPECT_EQ(shot.pixelColor(cell.left() + 8, cell.top() + 8), QColor(Qt::blue));

    // Every picture column leads its grid, and its title is a picture of
    // the grid's list.
    auto leadsWithPictures = [](TZarvoDBGrid *g) {
        SCOPED_TRACE(g->objectName().toStdString());
        EXPECT_EQ(g->ColumnFields().value(0).toLower(), QStringLiteral("icon_index"));
        TZvField *icon = g->Model().FieldOfColumn(0);
        ASSERT_TRUE(icon && g->OnDrawTitle && g->ImageList);
        // Title and index start with values the handler must change. If it did nothing, "x" and -1
        // would remain and the checks below would fail.
        QString title = QStringLiteral("x");
        int image = -1;
        g->OnDrawTitle(*g, *icon, title, image);
        EXPECT_GE(image, 0);
        EXPECT_TRUE(title.isEmpty());
    };
    leadsWithPictures(form->AnniversGrid);
    action("ActionPage")->trigger();
    // The order follows the numbers SetActionType() takes: 0 for tasks, 1 for appointments, 2 for
    // mail.
    TZarvoDBGrid *const actionGrids[3] = {form->TasksGrid, form->AppointmGrid, form->MailGrid};
    for (int type = 0; type < 3; ++type) {
        form->SetActionType(type);
        leadsWithPictures(actionGrids[type]);
    }
}

TEST_F(AddressFormTest, Screenshot)
{
    // Skipped in a normal run; it makes pictures for a person to look at and checks nothing
    // itself.
    if (qEnvironmentVariableIsEmpty("ZV_SCREENSHOTS"))
        GTEST_SKIP() << "set ZV_SCREENSHOTS to a folder to look at the view";
    // Kept as a named object so that the skin stays in place until the last picture has been
    // taken.
    const zv::test::ProgramSkin skin;
    const int jan = addPerson(QStringLiteral("Kowalski, Jan"), QStringLiteral("Jan Kowalski"));
    const int mobile = contact(jan, "P", 1, QStringLiteral("600100200"));
    const int mail = contact(jan, "P", 3, QStringLiteral("jan@firma.pl"));
    contact(jan, "H", 2, QStringLiteral("12 345 67 89"));
    contact(jan, "W", 4, QStringLiteral("www.firma.pl"));
    setDefaults(jan, mobile, mail);
    addPerson(QStringLiteral("Łukasiewicz, Anna"), QStringLiteral("Anna Łukasiewicz"));
    show(false);
    selectInList(jan);
    // Gives the window time to finish painting before it is grabbed.
    QTest::qWait(300);
    const QString shots = qEnvironmentVariable("ZV_SCREENSHOTS");
    form->grab().save(shots + QStringLiteral("/address_form.png"));
    action("ActionPage")->trigger();
    QTest::qWait(300);
    form->grab().save(shots + QStringLiteral("/address_form_actions.png"));
}

} // namespace
