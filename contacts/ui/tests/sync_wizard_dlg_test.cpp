/*
 * Drives the synchronisation wizard with mouse clicks against a simulated phone and compares the
 * pages shown, the address book tables and the phone's own book. The main fixture opens the dialog
 * on the simulator's port; connectPhone gets it connected, readBook builds on that to reach the
 * import or export page, and most tests carry on from there. Talking to the phone takes time, so
 * pages and texts that depend on its answers are awaited with the ZV_TRY macros, while local
 * changes are compared at once. The last test uses a plainer fixture and opens the dialog through
 * the section's service request.
 */
#include "contacts/ui/contacts_section.h"
#include "contacts/ui/sync_wizard_dlg.h"
#include "contacts/ui/tests/contacts_ui_fixture.h"
#include "services/phone/at_channel.h"
#include "testsupport/qt_wait.h"
#include "testsupport/section_host_stub.h"
#include "testsupport/simulated_phone.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

// The GSM names of the SIM and the phone's own memory; the simulator files its entries under them.
const QString kSim = QStringLiteral("SM");
const QString kPhone = QStringLiteral("ME");

class SyncWizardTest : public zv::test::ContactsUiTest
{
protected:
    void SetUp() override
    {
        ContactsUiTest::SetUp();
        wizard = std::make_unique<TSyncWizardDlg>(*dm);
        // Short enough for the silent-phone tests to see the failure within their 10-second waits.
        wizard->PhoneTimeoutMs = 1500;
        // The simulator's port is typed in, as its path need not be among the listed ones.
        wizard->DeviceBox->setEditText(phone.SlavePath());
        wizard->show();
    }
    void TearDown() override
    {
        // The dialog was built on *dm, so it goes first, while the base fixture is still up.
        wizard.reset();
        ContactsUiTest::TearDown();
    }
    QWidget *page() const { return wizard->Wizard->currentWidget(); }
    // Needs the wizard on its first page and not connected, which the first two checks confirm.
    // After a Back from a later page it can be called again.
    void connectPhone()
    {
        EXPECT_EQ(wizard->DeviceStatus->text(), QStringLiteral("Nie połączony"));
        EXPECT_FALSE(wizard->NextBtn->isEnabled());
        QTest::mouseClick(wizard->ConnectBtn, Qt::LeftButton);
        ZV_TRY_COMPARE(wizard->DeviceStatus->text(), QStringLiteral("Połączony"));
        EXPECT_EQ(wizard->DeviceName->text(), QStringLiteral("Symulator GSM 3000"));
        EXPECT_EQ(wizard->DeviceIMEI->text(), QStringLiteral("350000111222333"));
        EXPECT_TRUE(wizard->NextBtn->isEnabled());
    }
    // Connects, chooses the book and the direction and reads the book.
    void readBook(const QString &memory, bool import)
    {
        // A fatal failure in a called function leaves that function alone, so it is checked here,
        // and by the callers of readBook in turn, before going on.
        ASSERT_NO_FATAL_FAILURE(connectPhone());
        // Index 1 is the SIM; whatever else is passed selects index 0, the phone memory.
        wizard->PhoneListType->setCurrentIndex(memory == kSim ? 1 : 0);
        (import ? wizard->rbImport : wizard->rbExport)->setChecked(true);
        QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
        ASSERT_EQ(page(), wizard->SyncPage);
        EXPECT_EQ(wizard->ExportOptions->isVisible(), !import);
        // This second Next starts the reading, so the list page comes later and has to be awaited.
        QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
        ZV_TRY_COMPARE(page(), import ? wizard->ImportPage : wizard->ExportPage);
    }
    // Gives "name|number" per line in the order shown, with " (-)" after a line that isn't
    // selected. An expected text without that mark therefore also checks that the line is
    // selected.
    static QStringList rows(QTreeWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1) +
                       (list->topLevelItem(i)->isSelected() ? QString() : QStringLiteral(" (-)"));
        return out;
    }
    // The contact needs the person's id and default_phone_id needs the contact's id, so the person
    // is updated last. The number is stored as contact type 1, the mobile type.
    int person(const QString &name, const QString &number)
    {
        const int id = addPerson(name, name);
        const int contact = addContact(id, "P", 1, number);
        dm->DocDB.Execute(QStringLiteral("UPDATE address_book SET default_phone_id=? WHERE address_id=?"),
                          {contact, id});
        return id;
    }
    // One line per person with the default phone alone; other contacts don't appear. The LEFT JOIN
    // keeps a person who has no default phone.
    QStringList addressBook()
    {
        return ContactsUiTest::rows(QStringLiteral(
            "SELECT a.display_name, a.search_name, c.number, c.kind, c.contact_type_id FROM address_book a "
            "LEFT JOIN contacts c ON c.contact_id = a.default_phone_id ORDER BY a.address_id"));
    }

    // Members are destroyed in reverse order, so the phone outlives the wizard that is connected
    // to it.
    zv::test::SimulatedPhone phone;
    std::unique_ptr<TSyncWizardDlg> wizard;
};

struct ImportCase
{
    const char *name;
    // A pointer to member, because no dialog exists yet when the parameters are built; the test
    // applies it to its own wizard with ->*.
    QRadioButton *TSyncWizardDlg::*policy;
    QStringList book;
};

class SyncWizardImport : public SyncWizardTest, public testing::WithParamInterface<ImportCase>
{
};

TEST_P(SyncWizardImport, ReadsTheSimAndImportsWithTheDuplicatesRule)
{
    // Same name as the first SIM entry but another number: this is the duplicate that the three
    // policies treat differently.
    person(QStringLiteral("Jan Kowalski"), QStringLiteral("22 111"));
    phone.Put(kSim, 1, QStringLiteral("+48601000001"), QStringLiteral("Jan Kowalski"));
    phone.Put(kSim, 4, QStringLiteral("+48601000002"), QStringLiteral("Ewa Żak"));
    // Stored in the other memory, so a read count of 2 shows that the SIM alone was read.
    phone.Put(kPhone, 1, QStringLiteral("999"), QStringLiteral("Tylko w telefonie"));
    ASSERT_NO_FATAL_FAILURE(readBook(kSim, true));
    EXPECT_EQ(wizard->ReadCount->text(), QStringLiteral("2"));
    // The list is sorted by name: Ewa comes first although she is at location 4 and Jan at 1.
    EXPECT_THAT(rows(wizard->ImportList), ElementsAre(QStringLiteral("Ewa Żak|+48601000002"),
                                                      QStringLiteral("Jan Kowalski|+48601000001")));
    // Back and forth: the policy is chosen on the options page.
    (wizard.get()->*GetParam().policy)->setChecked(true);
    // The policy was set after the reading, so the import has to look at it on this click. The
    // import also ends within the click, which is why the page is compared without waiting.
    QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
    ASSERT_EQ(page(), wizard->FinishPage);
    EXPECT_TRUE(wizard->FinishBtn->isEnabled());
    EXPECT_EQ(addressBook(), GetParam().book);
}

// Ewa is new and is added in each case. For Jan, "ignore" keeps 22 111, "replace" puts
// +48601000001 into his existing entry, and "allow" leaves that entry alone and adds a second Jan
// after Ewa.
INSTANTIATE_TEST_SUITE_P(
    All, SyncWizardImport,
    testing::Values(ImportCase{"ignore",
                               &TSyncWizardDlg::IgnoreDuplicate,
                               {QStringLiteral("Jan Kowalski|Jan Kowalski|22 111|P|1"),
                                QStringLiteral("Ewa Żak|Ewa Żak|+48601000002|P|1")}},
                    ImportCase{"replace",
                               &TSyncWizardDlg::ReplaceDuplicate,
                               {QStringLiteral("Jan Kowalski|Jan Kowalski|+48601000001|P|1"),
                                QStringLiteral("Ewa Żak|Ewa Żak|+48601000002|P|1")}},
                    ImportCase{"allow",
                               &TSyncWizardDlg::AllowDuplicate,
                               {QStringLiteral("Jan Kowalski|Jan Kowalski|22 111|P|1"),
                                QStringLiteral("Ewa Żak|Ewa Żak|+48601000002|P|1"),
                                QStringLiteral("Jan Kowalski|Jan Kowalski|+48601000001|P|1")}}),
    [](const auto &c) { return std::string(c.param.name); });

TEST_F(SyncWizardTest, ExportWithClearingDeletesTheBookAndWritesFromLocationOne)
{
    // The export brings numbers to the international form: "601 123 456" becomes +48601123456, and
    // "0601 999 888" loses its leading 0 and becomes +48601999888. "brak" holds no digits, so Cyd
    // isn't listed.
    person(QStringLiteral("Ala Nowak"), QStringLiteral("601 123 456"));
    person(QStringLiteral("Bob Lis"), QStringLiteral("0601 999 888"));
    person(QStringLiteral("Cyd Bez"), QStringLiteral("brak"));
    phone.Put(kPhone, 5, QStringLiteral("111"), QStringLiteral("Stary"));
    phone.Put(kPhone, 9, QStringLiteral("222"), QStringLiteral("Starszy"));
    ASSERT_NO_FATAL_FAILURE(readBook(kPhone, false));
    EXPECT_THAT(rows(wizard->ExportList), ElementsAre(QStringLiteral("Ala Nowak|+48601123456"),
                                                      QStringLiteral("Bob Lis|+48601999888")));
    // Back from the export page returns to the first page and drops the connection, so the phone
    // must be connected again.
    QTest::mouseClick(wizard->BackBtn, Qt::LeftButton);
    EXPECT_EQ(page(), wizard->InitPage);
    EXPECT_EQ(wizard->DeviceStatus->text(), QStringLiteral("Nie połączony"));
    EXPECT_FALSE(wizard->NextBtn->isEnabled());

    ASSERT_NO_FATAL_FAILURE(connectPhone());
    // Direction and memory aren't chosen again; the dialog is expected to keep both from the first
    // pass.
    QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
    wizard->ClearContacts->setChecked(true);
    // With the phone's book cleared there is nothing left to be a duplicate of, so the choice is
    // disabled.
    EXPECT_FALSE(wizard->IgnoreDuplicate->isEnabled());
    QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
    ZV_TRY_COMPARE(page(), wizard->ExportPage);
    QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
    ZV_TRY_COMPARE(page(), wizard->FinishPage);
    EXPECT_EQ(wizard->WriteProgress->value(), 2);
    // The old entries at locations 5 and 9 are gone, and the new ones fill 1 and 2.
    EXPECT_THAT(phone.Book(kPhone), ElementsAre(QStringLiteral("1|+48601123456|Ala Nowak"),
                                                QStringLiteral("2|+48601999888|Bob Lis")));
}

TEST_F(SyncWizardTest, AFullSimEndsOnTheErrorPageWithThePhonesAnswer)
{
    person(QStringLiteral("Ala Nowak"), QStringLiteral("601 123 456"));
    // Two locations, both taken below, leave no room for Ala's entry.
    phone.SetSize(kSim, 2);
    phone.Put(kSim, 1, QStringLiteral("1"), QStringLiteral("A"));
    phone.Put(kSim, 2, QStringLiteral("2"), QStringLiteral("B"));
    ASSERT_NO_FATAL_FAILURE(readBook(kSim, false));
    QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
    ZV_TRY_COMPARE(page(), wizard->ErrorPage);
    EXPECT_THAT(wizard->ErrorText->text().toStdString(), testing::HasSubstr("+CME ERROR: 20"));
    EXPECT_TRUE(wizard->FinishBtn->isEnabled());
    // The failed write has left the two old entries in place.
    EXPECT_EQ(phone.Book(kSim).size(), 2);
}

TEST_F(SyncWizardTest, APhoneThatGoesSilentWhileReadingEndsOnTheErrorPage)
{
    // A book of 100 locations takes more than two reads, so the phone falls silent midway: 4
    // answers for the detection, 1 for the memory, 1 for the size and 2 reads make 8.
    phone.SetSize(kPhone, 100);
    ASSERT_NO_FATAL_FAILURE(connectPhone());
    QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
    // Detection (three commands and the character set), the memory, the size
    // and two reads: then nothing more.
    phone.SilenceAfter(8);
    QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
    // Compared right after the click: the reading goes on in the background while its page is
    // shown.
    EXPECT_EQ(page(), wizard->ReadPage);
    ZV_TRY_COMPARE_WITH_TIMEOUT(page(), wizard->ErrorPage, 10000);
    EXPECT_EQ(wizard->ErrorText->text(), TAtChannel::SilentPhoneText());
}

TEST_F(SyncWizardTest, ASilentPortIsNoConnection)
{
    phone.SetSilent(true);
    QTest::mouseClick(wizard->ConnectBtn, Qt::LeftButton);
    // Seen straight after the click, so connecting must not block the dialog until the timeout.
    EXPECT_EQ(wizard->DeviceStatus->text(), QStringLiteral("Łączenie..."));
    ZV_TRY_COMPARE_WITH_TIMEOUT(wizard->DeviceStatus->text(), QStringLiteral("Brak połączenia!"), 10000);
    // The failed attempt can be repeated, but the way forward and the choice of direction stay
    // closed.
    EXPECT_TRUE(wizard->ConnectBtn->isEnabled());
    EXPECT_FALSE(wizard->NextBtn->isEnabled());
    EXPECT_FALSE(wizard->rbImport->isEnabled());

    wizard->DeviceBox->setEditText(QStringLiteral("/nonexistent/ttyX"));
    QTest::mouseClick(wizard->ConnectBtn, Qt::LeftButton);
    ZV_TRY_COMPARE(wizard->DeviceStatus->text(), QStringLiteral("Brak połączenia!"));
}

TEST_F(SyncWizardTest, Screenshots)
{
    const QString out = qEnvironmentVariable("ZV_SCREENSHOTS");
    // Skipped unless the variable names a folder, so ordinary runs write no pictures.
    if (out.isEmpty())
        GTEST_SKIP() << "set ZV_SCREENSHOTS to a folder to look at the pages";
    person(QStringLiteral("Łucja Żórawska"), QStringLiteral("601 123 456"));
    person(QStringLiteral("Bob Lis"), QStringLiteral("0601 999 888"));
    phone.Put(kPhone, 1, QStringLiteral("+48601000002"), QStringLiteral("Ewa Żak"));
    phone.Put(kPhone, 2, QStringLiteral("+48601000003"), QStringLiteral("Jan Kowalski"));
    // The whole screen, as the window manager shows the window.
    auto shot = [&](const char *name) {
        // Half a second with the event loop running lets the window be painted before the grab.
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/sync_") +
                                                             QLatin1String(name) + QStringLiteral(".png"));
    };
    shot("init");
    ASSERT_NO_FATAL_FAILURE(connectPhone());
    shot("init_connected");
    wizard->rbExport->setChecked(true);
    QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
    shot("options");
    QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
    ZV_TRY_COMPARE(page(), wizard->ExportPage);
    shot("export");
    // readBook starts by connecting, so the wizard has to be back on its first page.
    QTest::mouseClick(wizard->BackBtn, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(readBook(kPhone, true));
    shot("import");
    QTest::mouseClick(wizard->NextBtn, Qt::LeftButton);
    ASSERT_EQ(page(), wizard->FinishPage);
    shot("finish");
    // The pages a phone passes through quickly, held still.
    wizard->ReadCount->setText(QStringLiteral("12/?"));
    // Pages are switched directly from here on, past the Next logic, so the dialog's state no
    // longer matches its page; nothing that relies on that state may follow.
    wizard->Wizard->setCurrentWidget(wizard->ReadPage);
    shot("read");
    wizard->WriteProgress->setRange(0, 4);
    wizard->WriteProgress->setValue(1);
    wizard->Wizard->setCurrentWidget(wizard->WritePage);
    shot("write");
    wizard->ErrorText->setText(TAtChannel::SilentPhoneText());
    wizard->Wizard->setCurrentWidget(wizard->ErrorPage);
    shot("error");
}

} // namespace

namespace {

// Has no wizard of its own, so the dialog under test is the one that the service request opens.
class SyncWizardServiceTest : public zv::test::ContactsUiTest
{
};

TEST_F(SyncWizardServiceTest, TheMainWindowsRequestShowsTheWizardModally)
{
    zv::test::SectionHostStub host;
    InstallContactsSection(host);
    QString caption;
    // Registered before the request, because a modal dialog holds up RequestService until it is
    // closed. The handler closes it with Cancel; if no dialog came up, caption would stay empty
    // and the last check would fail.
    onModal<TSyncWizardDlg>([&](TSyncWizardDlg &d) {
        caption = d.windowTitle();
        EXPECT_EQ(d.Wizard->currentWidget(), d.InitPage);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    host.RequestService(QStringLiteral("SyncWizard"), {});
    EXPECT_EQ(caption, QStringLiteral("Synchronizacja"));
}

} // namespace
