#pragma once

#include "calendar/ui/calendar_section.h"
#include "contacts/ui/contacts_section.h"
#include "datastore/doc_dm.h"
#include "exchange/ui/exchange_section.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "infocentre/ui/infocentre_section.h"
#include "mail/ui/mail_section.h"
#include "notes/ui/notes_section.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/widgets/info_dialog.h"
#include "printing/ui/printing_section.h"
#include "safe/ui/safe_section.h"
#include "shell/main_form.h"
#include "shell/service_installation.h"
#include "shell/startup.h"
#include "sms/ui/sms_section.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The program's sections, as the program installs them on its window.
inline void InstallProgramSections(TZvMainForm &form)
{
    form.InstallSections({InstallMailSection, InstallCalendarSection, InstallNotesSection, InstallSafeSection,
                          InstallContactsSection, InstallSmsSection, InstallPrinting, InstallExchangeSection,
                          InstallInfoCentreSection});
}

// The main window with its data module, connected as start-up connects them,
// over identities in a temporary folder; the settings wizard is cancelled
// (its pages are tested on their own).
class MainWindowFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramFolder(zv::test::programDir());
        QFile::remove(IdentityListFileName(false));
        form = std::make_unique<TZvMainForm>();
        if (asProgram)
            installAsProgram();
        dm = std::make_unique<TDocDM>();
        zv::shell::ConnectMainForm(*form, *dm);
        form->SettingsWizard = [](TZvMainForm &, bool) { return false; };
        // Asked when the safe opens; kept off in memory (an identity's
        // storage is read again when it opens), the tests of that question
        // turn it on.
        form->ConfigureHotKeysDlg->SetAppStorage(nullptr);
        form->ConfigureHotKeysDlg->SetShowNextTime(false);
        form->FIdentities.FileName = dir.filePath(QStringLiteral("profiles.ini"));
    }
    void TearDown() override
    {
        EXPECT_TRUE(dm->CloseIdentity(true));
        form.reset();
        dm.reset();
    }
    // An identity in the list, its folder in the temporary folder with a new
    // database (or only the folder); returns the folder.
    QString addIdentity(const QString &name, bool create = true)
    {
        const QString folder = dir.filePath(name) + QLatin1Char('/');
        if (create)
            EXPECT_TRUE(dm->CreateDatabase(folder));
        else
            QDir().mkpath(folder);
        TZvIdentity *identity = form->FIdentities.Add();
        identity->Name = name;
        identity->Folder = folder;
        return folder;
    }

    // The program's services and sections, put in before the data module is
    // made as start-up does: the data module takes the sections' handlers of
    // its datasets when it is made. Addresses stay with the policy the test
    // has in place rather than reaching the desktop.
    void installAsProgram()
    {
        zv::ui::UrlPolicy *kept = zv::ui::setUrlPolicy(nullptr);
        zv::shell::InstallServices();
        zv::ui::setUrlPolicy(kept);
        InstallProgramSections(*form);
    }

    // Set by fixtures that run the window as the program runs it.
    bool asProgram = false;
    QTemporaryDir dir;
    std::unique_ptr<TZvMainForm> form;
    std::unique_ptr<TDocDM> dm;
};

// The same with one identity "Jan".
class MainWindowOverIdentity : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        folder = addIdentity(QStringLiteral("Jan"));
        ASSERT_FALSE(HasFailure());
    }
    // The identity and its data opened, as after a login.
    void openIdentity()
    {
        ASSERT_TRUE(form->OpenIdentity(QString(), QString(), false));
        dm->OpenDocument();
        ASSERT_TRUE(form->DataOpen());
    }

    QString folder;
};

// The same with the program's services and sections installed as start-up
// installs them, the identity open and the window shown, as a user meets it.
class ShownMainWindow : public MainWindowOverIdentity
{
protected:
    ShownMainWindow() { asProgram = true; }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowOverIdentity::SetUp());
        ASSERT_NO_FATAL_FAILURE(openIdentity());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
};
