#include "shell/service_installation.h"

#include "calendar/calendar_services.h"
#include "contacts/contacts_services.h"
#include "datastore/doc_calendar_services.h"
#include "datastore/doc_contacts_services.h"
#include "datastore/doc_dm_services.h"
#include "datastore/doc_mail_services.h"
#include "datastore/doc_upgrade_services.h"
#include "datastore/ui/upgrade_identity_dialog.h"
#include "mail/core/mail_store_services.h"
#include "shell/tests/main_window_fixture.h"
#include "sms/sms_services.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Cancels the upgrade dialog once it is shown modally.
void cancelWhenShown()
{
    QTimer::singleShot(0, qApp, [] {
        auto *dlg = dynamic_cast<TUpgradeIdentityDlg *>(QApplication::activeModalWidget());
        if (!dlg)
            return cancelWhenShown();
        dlg->findChild<QPushButton *>(QStringLiteral("Cancel"))->click();
    });
}

// The main window, as start-up connects it before the sections install.
class ServiceInstallation : public MainWindowFixture
{
};

TEST_F(ServiceInstallation, StartUpInstallsTheRealUpgradeServices)
{
    UpgradeServices() = TUpgradeServices();
    zv::shell::InstallServices();
    InstallProgramSections(*form);

    // The mail library's address parser and body composer, not the plain forms.
    ASSERT_TRUE(UpgradeServices().FirstRecipientSortKey);
    EXPECT_EQ(
        UpgradeServices().FirstRecipientSortKey(QStringLiteral("\"Nowak, Anna\" <anna@example.pl>, b@c.pl")),
        QStringLiteral("Nowak, Anna"));
    ASSERT_TRUE(UpgradeServices().PlainLinesToHtml);
    EXPECT_TRUE(
        UpgradeServices().PlainLinesToHtml({QStringLiteral("a<b")}).contains(QStringLiteral("a&lt;b")));

    // The question is the upgrade dialog.
    ASSERT_TRUE(UpgradeServices().AskUpgrade);
    cancelWhenShown();
    EXPECT_EQ(UpgradeServices().AskUpgrade(), std::nullopt);

    // Mail, calendar, contacts and SMS serve the data module.
    const TDocDMServices defaults = DefaultDocDMServices();
    EXPECT_NE(dynamic_cast<TZvMailStoreServices *>(InstalledDocDMServices().Mail), nullptr);
    EXPECT_EQ(InstalledDocDMServices().Calendar, &CalendarServices());
    EXPECT_NE(dynamic_cast<TContactsDocServices *>(InstalledDocDMServices().Contacts), nullptr);
    EXPECT_NE(dynamic_cast<TSmsDocServices *>(InstalledDocDMServices().Sms), nullptr);

    UpgradeServices() = TUpgradeServices();
    InstalledDocDMServices() = defaults;
}

} // namespace
