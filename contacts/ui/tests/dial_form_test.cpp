#include "contacts/ui/contacts_section.h"
#include "contacts/ui/dial_form.h"
#include "contacts/ui/place_phone_call.h"
#include "contacts/ui/tests/contacts_ui_fixture.h"
#include "platform/ui/widgets/find_edit.h"
#include "platform/ui/widgets/tapi_dialer.h"
#include "services/phone/at_channel.h"
#include "testsupport/qt_wait.h"
#include "testsupport/section_host_stub.h"
#include "testsupport/simulated_phone.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gmock/gmock.h>

namespace {

// Provides two people who both have default_phone_id set: Ola's points to a telephone number,
// Adam's to an e-mail address. A missing default therefore cannot be what keeps Adam off the
// recipient list.
class DialFormTest : public zv::test::ContactsUiTest
{
protected:
    void SetUp() override
    {
        ContactsUiTest::SetUp();
        host.settings.PhoneType = 1;
        host.settings.PhoneNumFormat = 1;
        const int ola = addPerson(QStringLiteral("Lis, Ola"), QStringLiteral("Ola Lis"));
        const int cell = addContact(ola, "P", 1, QStringLiteral("+48 601 000 111"));
        const int adam = addPerson(QStringLiteral("Nowak, Adam"), QStringLiteral("Adam Nowak"));
        const int mail = addContact(adam, "P", 3, QStringLiteral("adam@example.pl"));
        dm->DocDB.Execute(QStringLiteral("UPDATE address_book SET default_phone_id=? WHERE address_id=?"),
                          {cell, ola});
        dm->DocDB.Execute(QStringLiteral("UPDATE address_book SET default_phone_id=? WHERE address_id=?"),
                          {mail, adam});
        // After this the host can answer the "OpenDialer" request that open() makes.
        InstallContactsSection(host);
    }
    void TearDown() override
    {
        // The windows go before the base class takes down the data they use. topLevelWidgets()
        // returns its list by value, so deleting inside the loop does not disturb the iteration.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TDialForm *>(w))
                delete w;
        ContactsUiTest::TearDown();
    }
    // Asks for the window as another section would and returns the first visible dial form, or
    // nullptr when none appeared; callers assert on that before using it.
    TDialForm *open(const QString &name, const QString &number)
    {
        host.RequestService(QStringLiteral("OpenDialer"), {name, number});
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TDialForm *>(w); form && form->isVisible())
                return form;
        return nullptr;
    }
    zv::test::SectionHostStub host;
};

TEST_F(DialFormTest, OpensWithTheGivenNumberAndAPersonChosenGivesTheirPhone)
{
    TDialForm *form = open(QStringLiteral("Lis, Ola"), QStringLiteral("22 333"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Telefonuj"));
    EXPECT_EQ(form->Number->text(), QStringLiteral("22 333"));
    EXPECT_TRUE(form->OKBtn->isEnabled());
    // Panel3 is in view before a call. A serial call replaces it with Panel4, as the serial test
    // below checks.
    EXPECT_TRUE(form->Panel3->isVisible());
    EXPECT_FALSE(form->Panel2->isVisible());
    EXPECT_FALSE(form->Panel4->isVisible());

    form->Recipient->clear();
    form->Number->clear();
    EXPECT_FALSE(form->OKBtn->isEnabled());
    // Choosing a recipient fills the empty number field from the person's default phone; the
    // lookup ignores case, so "lis" finds "Lis, Ola".
    ASSERT_TRUE(form->Recipient->LocateText(QStringLiteral("lis")));
    EXPECT_EQ(form->Number->text(), QStringLiteral("+48 601 000 111"));
    // A person whose default contact is an e-mail address is not listed.
    EXPECT_FALSE(form->Recipient->LocateText(QStringLiteral("Nowak")));
}

TEST_F(DialFormTest, SystemTelephonyRefusesLettersAndReportsItIsNotAvailable)
{
    host.settings.PhoneType = 0;
    TDialForm *form = open(QString(), QString());
    ASSERT_NE(form, nullptr);
    form->Number->setFocus();
    QTest::keyClicks(form->Number, QStringLiteral("+48 6a0b;1"));
    // The a, b and semicolon are dropped while typing and the first blank is kept: "+48 6a0b;1"
    // becomes "+48 601".
    EXPECT_EQ(form->Number->text(), QStringLiteral("+48 601"));
    // Return in the number field starts the call; the failure is reported and the window stays
    // open.
    QTest::keyClick(form->Number, Qt::Key_Return);
    EXPECT_THAT(ui->messages(), testing::Contains(TTapiDialer::NoTelephonyText()));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(DialFormTest, Screenshots)
{
    const QString out = qEnvironmentVariable("ZV_SCREENSHOTS");
    // Runs on request only, since it makes pictures to look at and checks nothing beyond the
    // window opening.
    if (out.isEmpty())
        GTEST_SKIP() << "set ZV_SCREENSHOTS to a folder to look at the window";
    TDialForm *form = open(QStringLiteral("Lis, Ola"), QStringLiteral("+48 601 000 111"));
    ASSERT_NE(form, nullptr);
    auto shot = [&](const char *name) {
        // Gives the window half a second to paint, because grabWindow(0) captures the screen as it
        // is at that moment.
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(out + QLatin1Char('/') + QLatin1String(name) +
                                                             QStringLiteral(".png"));
    };
    shot("dial");
    // Switches to the serial call's layout without a phone or a call.
    form->ArrangePanels(true);
    shot("dial_serial");
}

TEST(MakePhoneCall, ATelLinkNobodyTakesIsRetriedAsCalltoAndProgramsGetAnArgumentVector)
{
    TZvSettings settings;
    settings.PhoneType = 1;
    settings.PhoneNumFormat = 0;
    QStringList opened;
    std::function<void(int)> refusedLater;
    // Both launchers log to `opened`. The returned number is the outcome: 31 for tel: counts as
    // refused and leads to the callto: attempt, while 42 is accepted.
    TPhoneCallLaunch launch{[&](const QString &url, const std::function<void(int)> &failedLater) {
                                opened << url;
                                refusedLater = failedLater;
                                return url.startsWith(QLatin1String("tel:")) ? 31 : 42;
                            },
                            [&](const QString &program, const QStringList &arguments) {
                                opened << program + QLatin1Char('|') + arguments.join(QLatin1Char('|'));
                                return 42;
                            }};
    // With PhoneNumFormat 0 the plus becomes 00 and the blanks, semicolon and letter are dropped,
    // so "+48 601; x" gives 0048601.
    MakePhoneCall(settings, QStringLiteral("+48 601; x"), launch);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("tel:0048601"), QStringLiteral("callto:0048601")}));
    // The desktop's "no" may come after the hand-over: the next address then.
    opened.clear();
    launch.OpenUrl = [&](const QString &url, const std::function<void(int)> &failedLater) {
        opened << url;
        refusedLater = failedLater;
        return 42;
    };
    MakePhoneCall(settings, QStringLiteral("+48 601; x"), launch);
    EXPECT_EQ(opened, QStringList{QStringLiteral("tel:0048601")});
    // Called after MakePhoneCall has returned, so the callback must carry what it needs for the
    // second address by itself.
    refusedLater(31);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("tel:0048601"), QStringLiteral("callto:0048601")}));

    opened.clear();
    settings.PhoneType = 3;
    settings.PhoneNumFormat = 1;
    // The command is split into words and %phone replaced by the number as one argument: "1
    // 2;$(id)" keeps its blank and stays the third part of dial|--to|1 2;$(id).
    settings.PhoneApplication = QStringLiteral("dial --to %phone");
    MakePhoneCall(settings, QStringLiteral("1 2;$(id)"), launch);
    EXPECT_EQ(opened, QStringList{QStringLiteral("dial|--to|1 2;$(id)")});

    settings.PhoneType = 0;
    // An empty number on the system telephony route is reported by exception, not by a return
    // value.
    EXPECT_THROW(MakePhoneCall(settings, QString(), launch), ETapiDialError);
}

class SerialDialTest : public DialFormTest
{
protected:
    TDialForm *openSerial(const QString &number)
    {
        host.settings.PhoneType = 4;
        TDialForm *form = open(QString(), number);
        if (form) {
            // Points the window at the simulated phone whatever port is configured. This has to
            // happen between opening the window and clicking OK.
            form->PortName = [this](int) { return phone.SlavePath(); };
            // Short enough for a silent phone to be given up on well within the 5000 ms the tests
            // wait.
            form->PhoneTimeoutMs = 1500;
        }
        return form;
    }
    // TearDown deletes the window before this member is destroyed, so the PortName callback cannot
    // outlive the phone it refers to.
    zv::test::SimulatedPhone phone;
};

TEST_F(SerialDialTest, DialsOnlyTheDiallableCharactersAndShowsTheCallButtons)
{
    // Digits and plus signs survive the filter: "+48 601 ;ATH\rAT+CPBW=1" shrinks to "+48601+1",
    // sent as the one command "ATD+48601+1;". The carriage return is gone, so no second command
    // can start.
    TDialForm *form = openSerial(QStringLiteral("+48 601 ;ATH\rAT+CPBW=1"));
    ASSERT_NE(form, nullptr);
    // The spy is attached before the click, so the signal cannot be missed.
    QSignalSpy ended(form, &TDialForm::SerialCallEnded);
    QTest::mouseClick(form->OKBtn, Qt::LeftButton);
    EXPECT_TRUE(form->Panel4->isVisible());
    EXPECT_FALSE(form->Panel3->isVisible());
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    EXPECT_EQ(phone.Commands().last(), QStringLiteral("ATD+48601+1;"));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(SerialDialTest, APhoneThatDoesNotAnswerEndsWithAMessageAndTheWindowCanBeClosed)
{
    phone.SetSilent(true);
    TDialForm *form = openSerial(QStringLiteral("601"));
    ASSERT_NE(form, nullptr);
    QSignalSpy ended(form, &TDialForm::SerialCallEnded);
    QTest::mouseClick(form->OKBtn, Qt::LeftButton);
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    EXPECT_THAT(ui->messages(), testing::Contains(TAtChannel::SilentPhoneText()));
    // Closing the window also deletes it, possibly only once events run, so the test polls until
    // the QPointer turns null.
    QPointer<TDialForm> guard(form);
    QTest::mouseClick(form->ZamknijBtn, Qt::LeftButton);
    ZV_TRY_VERIFY(guard.isNull());
}

} // namespace
