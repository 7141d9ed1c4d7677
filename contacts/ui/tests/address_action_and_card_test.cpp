/*
 * Checks where a person's phone, SMS, mail and find actions end up, and what a vCard file shows
 * and imports. The action tests seed one person, run the modal dialog several times and then
 * compare everything the stub host and mail service recorded. The card tests feed files to the
 * view directly, or through the global BusinessCardViewer() hook that InstallContactsSection fills
 * in. That hook outlives a single test, so the tests that install a section also clear it on exit.
 */
#include "contacts/ui/address_action_dlg.h"
#include "contacts/ui/address_dialogs.h"
#include "contacts/ui/address_view_form.h"
#include "contacts/ui/contacts_section.h"
#include "contacts/ui/tests/contacts_ui_fixture.h"
#include "services/sections/business_card_viewer.h"
#include "services/sections/mail_service.h"
#include "testsupport/section_host_stub.h"
#include "testsupport/test_env.h"

#include <QPointer>
#include <QScopeGuard>

#include <QFile>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

// One person with three phones and two e-mails, where only the phone has a stored default. The
// missing mail default makes the dialog fall back to its own choice.
class AddressActionTest : public zv::test::ContactsUiTest
{
protected:
    void SetUp() override
    {
        ContactsUiTest::SetUp();
        auto mail = std::make_unique<zv::test::RecordingMailService>();
        // The address of the message list is taken before the service is moved into the host. The
        // move hands over ownership only, so the pointer stays good while the host keeps that
        // service.
        mails = &mail->messages;
        host.mail = std::move(mail);
        ola = addPerson(QStringLiteral("Lis, Ola"), QStringLiteral("Ola Lis"));
        addContact(ola, "P", 5, QStringLiteral("58 111 11 11"));
        addContact(ola, "H", 5, QStringLiteral("58 222 22 22"));
        third = addContact(ola, "W", 5, QStringLiteral("58 333 33 33"));
        addContact(ola, "W", 3, QStringLiteral("ola@firma.pl"));
        addContact(ola, "H", 3, QStringLiteral("ola@dom.pl"));
        // This SQL bypasses the data sets, so the list is refreshed afterwards and then placed on
        // Ola, the person the dialog is opened for.
        dm->DocDB.Execute(
            QStringLiteral("UPDATE address_book SET default_phone_id=?, default_e_mail_id=NULL"), {third});
        dm->AddressList.Refresh();
        ASSERT_TRUE(dm->AddressList.Locate(QStringLiteral("address_id"), ola));
    }
    void act(std::function<void(TAddressActionDlg &)> step)
    {
        // The step is registered first because the next call blocks in the modal dialog until the
        // step has closed it.
        onModal<TAddressActionDlg>(std::move(step));
        ExecuteAddressAction(*dm, dm->AddressList, host, nullptr);
    }

    zv::test::SectionHostStub host;
    const QStringList *mails = nullptr;
    int ola = 0, third = 0;
};

// Five runs share one host, so the checks at the end see the sum: one dialer request, one SMS, one
// mail, one goto, and nothing from the cancelled run.
TEST_F(AddressActionTest, PreselectedDefaultsReachTheirTargets)
{
    act([&](TAddressActionDlg &d) {
        EXPECT_EQ(d.PersonName->text(), QStringLiteral("Ola Lis"));
        EXPECT_TRUE(d.FindRadio->isChecked());
        EXPECT_FALSE(d.PhoneList->isEnabled());
        // The default is 58 333 33 33, the third number added, hence index 2. No contact landed in
        // the cell phone list, so that one is empty.
        EXPECT_EQ(d.PhoneList->currentIndex(), 2);
        EXPECT_EQ(d.CellPhoneList->count(), 0);
        // No default e-mail: the first in list order (home before work).
        EXPECT_EQ(d.EMailList->currentText(), QStringLiteral("ola@dom.pl (Dom)"));
        d.PhoneRadio->setChecked(true);
        EXPECT_TRUE(d.PhoneList->isEnabled());
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    // With no cell phone to choose, the SMS still opens for the person. Its request ends in two
    // spaces because both the number and the text are empty.
    act([&](TAddressActionDlg &d) {
        d.SmsRadio->setChecked(true);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    act([&](TAddressActionDlg &d) {
        d.MailRadio->setChecked(true);
        d.EMailList->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the test emits it itself.
        emit d.EMailList->activated(1);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
    });
    // No radio button is touched here: "find" is checked from the start, so OK alone leads to the
    // goto of Ola's record.
    act([&](TAddressActionDlg &d) { QTest::mouseClick(d.OkBtn, Qt::LeftButton); });
    act([&](TAddressActionDlg &d) {
        d.PhoneRadio->setChecked(true);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(host.requests, (QStringList{QStringLiteral("OpenDialer Lis, Ola 58 333 33 33"),
                                          QStringLiteral("NewSMS Lis, Ola  ")}));
    EXPECT_EQ(*mails, QStringList(QStringLiteral("Ola Lis|ola@firma.pl|||")));
    // A fatal check, because at(0) below needs an element to read.
    ASSERT_EQ(host.gotos.size(), 1);
    EXPECT_EQ(host.gotos.at(0), qMakePair(int(sectAddress), qint64(ola)));
}

class BusinessCardTest : public zv::test::ContactsUiTest
{
protected:
    static QString fixture(const char *name)
    {
        return zv::test::sourceDir() + QStringLiteral("/services/formats/tests/data/") + QLatin1String(name);
    }
    // The file object goes out of scope on return, which closes the file and flushes it before a
    // view reads the path. A second call in the same test would replace the first card.
    QString write(const QByteArray &text)
    {
        const QString file = dir.path() + QStringLiteral("/karta.vcf");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return file;
    }
};

// The same person stored in three vCard versions must read alike. The empty brackets after the
// city are where the region goes when there is one.
TEST_F(BusinessCardTest, RealWorldCardsFillTheThreePages)
{
    for (const char *name : {"phone_v21.vcf", "contacts_v30.vcf", "contacts_v40.vcf"}) {
        SCOPED_TRACE(name);
        TAddressViewForm view;
        view.ShowVCardFile(fixture(name));
        EXPECT_EQ(view.FullName->text(), QStringLiteral("Zofia Wiśniewska"));
        EXPECT_THAT(view.PrivateText->toPlainText().toStdString(),
                    ::testing::HasSubstr("tel. komórkowy: +48601234567"));
        EXPECT_THAT(view.HomeText->toPlainText().toStdString(),
                    ::testing::HasSubstr("Morska 5\n80-001 Gdańsk ()"));
    }
}

// The number 601 is tagged HOME and WORK, so it appears on both pages and not on the private one.
// The pager, mail and URL carry neither tag and fall to the private page. The second work address
// is dropped: Długa 1 is shown, Inna 2 is not.
TEST_F(BusinessCardTest, LinesFollowTheAttributesOfEachNumber)
{
    TAddressViewForm view;
    view.ShowVCardFile(write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lis;Ola;;;\r\n"
                             "TEL;TYPE=CELL,HOME,WORK:601\r\nTEL;TYPE=HOME,VOICE,FAX:58\r\n"
                             "TEL;TYPE=PAGER:77\r\nEMAIL;TYPE=INTERNET:ola@lis.pl\r\nURL:https://lis.pl\r\n"
                             "ADR;TYPE=WORK:;;Długa 1;Gdańsk;pomorskie;80-001;Polska\r\n"
                             "ADR;TYPE=WORK:;;Inna 2;Sopot;;81-001;Polska\r\n"
                             "ORG:Lis sp. z o.o.;Handel\r\nTITLE:Prezes\r\nEND:VCARD\r\n"));
    EXPECT_EQ(view.FullName->text(), QStringLiteral("Ola Lis"));
    EXPECT_EQ(view.PrivateLines(),
              (QStringList{QStringLiteral("Przydomek :"), QStringLiteral("Tytul : "),
                           QStringLiteral("Imię : Ola"), QStringLiteral("Nazwisko : Lis"),
                           QStringLiteral("Sufiks : "), QString(), QStringLiteral("Kontakty prywatne :"),
                           QStringLiteral("pager: 77"), QStringLiteral("e-mail: ola@lis.pl"),
                           QStringLiteral("strona www: https://lis.pl"), QString()}));
    EXPECT_EQ(view.HomeLines(),
              (QStringList{QStringLiteral("Adres domowy :"), QString(), QStringLiteral("Kontakty domowe :"),
                           QStringLiteral("tel. komórkowy: 601"), QStringLiteral("telefon: 58"), QString()}));
    EXPECT_EQ(
        view.WorkLines(),
        (QStringList{QStringLiteral("Stanowisko : Prezes"), QStringLiteral("Firma : Lis sp. z o.o."),
                     QStringLiteral("Departament : Handel"), QString(), QStringLiteral("Adres do pracy :"),
                     QStringLiteral("Długa 1"), QStringLiteral("80-001 Gdańsk (pomorskie)"),
                     QStringLiteral("Polska"), QString(), QStringLiteral("Kontakty do pracy :"),
                     QStringLiteral("tel. komórkowy: 601"), QString()}));
}

TEST_F(BusinessCardTest, AddImportsTheFileOnceAndOpeningAFileShowsANewView)
{
    zv::test::SectionHostStub host;
    InstallContactsSection(host);
    // Declared after the host, so it runs before the host is destroyed, also when a failed ASSERT
    // leaves the test early.
    auto forget = qScopeGuard([] { BusinessCardViewer() = nullptr; });
    ASSERT_TRUE(BusinessCardViewer());
    BusinessCardViewer()(fixture("contacts_v30.vcf"));
    auto *view = qobject_cast<TAddressViewForm *>(QApplication::topLevelWidgets().value(0));
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<TAddressViewForm *>(w))
            view = v;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("contacts_v30.vcf"));
    EXPECT_TRUE(view->AddBtn->isEnabled());
    QTest::mouseClick(view->AddBtn, Qt::LeftButton);
    // The button goes off after the import, so a second click cannot add the person again.
    EXPECT_FALSE(view->AddBtn->isEnabled());
    EXPECT_TRUE(ui->messages().isEmpty()) << ui->messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT first_name, last_name, search_name, display_name, home_city "
                                  "FROM address_book")),
              QStringList(QStringLiteral("Zofia|Wiśniewska|Wiśniewska, Zofia|Zofia Wiśniewska|Gdańsk")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM contacts")), 3);
    EXPECT_EQ(rows(QStringLiteral("SELECT addition_name, addition_entry FROM additions")),
              QStringList(QStringLiteral("Uwagi|Ma kota;\ni psa")));
    // The view goes while the host it unregisters from is still there.
    const QPointer<TAddressViewForm> closed(view);
    view->close();
    // Deletion on close is only posted as an event, and no event loop is running here, so the
    // event is delivered by hand. The QPointer then shows that the view is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    // A file that cannot be read is reported, and "Dodaj" of an unreadable one too.
    TAddressViewForm broken;
    // The name is set directly and no such file was written, so the import itself has to fail.
    broken.FFileName = dir.path() + QStringLiteral("/brak.vcf");
    broken.AddBtnClick();
    EXPECT_EQ(ui->messages().value(0), QStringLiteral("W trakcie importu adresu wystąpił błąd."));
    EXPECT_FALSE(broken.AddBtn->isEnabled());
}

TEST_F(BusinessCardTest, TheCardViewerGoesWithItsHostUnlessAnotherHostReplacedIt)
{
    auto forget = qScopeGuard([] { BusinessCardViewer() = nullptr; });
    {
        zv::test::SectionHostStub host;
        InstallContactsSection(host);
        ASSERT_TRUE(BusinessCardViewer());
    }
    // A card opened later (a file handed over on the way out) must not reach
    // the host that is gone.
    EXPECT_FALSE(BusinessCardViewer());

    zv::test::SectionHostStub kept;
    {
        // The order matters: the later installation takes over the hook, and the end of the
        // earlier host must then leave it alone.
        zv::test::SectionHostStub earlier;
        InstallContactsSection(earlier);
        InstallContactsSection(kept);
    }
    ASSERT_TRUE(BusinessCardViewer());
    BusinessCardViewer()(fixture("contacts_v30.vcf"));
    QPointer<TAddressViewForm> view;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<TAddressViewForm *>(w))
            view = v;
    ASSERT_FALSE(view.isNull());
    view->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

} // namespace
