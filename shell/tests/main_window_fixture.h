#pragma once

#include "calendar/ui/calendar_section.h"
#include "contacts/ui/contacts_section.h"
#include "datastore/doc_dm.h"
#include "exchange/ui/exchange_section.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "infocentre/ui/infocentre_options_pages.h"
#include "infocentre/ui/infocentre_section.h"
#include "mail/ui/mail_options_pages.h"
#include "mail/ui/mail_section.h"
#include "notes/ui/notes_section.h"
#include "platform/ui/url_policy.h"
#include "platform/ui/widgets/info_dialog.h"
#include "printing/ui/printing_section.h"
#include "safe/ui/safe_section.h"
#include "shell/identity_controller.h"
#include "shell/main_form.h"
#include "shell/service_installation.h"
#include "shell/startup.h"
#include "sms/ui/sms_section.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

// A part of the main window (an action, button, menu, panel) by its object
// name, as a user's script would find it.
template <class T = QAction> T *FormPart(const TZvMainForm &form, const QString &name)
{
    T *part = form.findChild<T *>(name);
    EXPECT_NE(part, nullptr) << name.toStdString();
    return part;
}

// The tool bar's buttons for the section's own commands (new ... delete).
inline QToolButton *SectionButton(const TZvMainForm &form, int index)
{
    static const char *const names[] = {"Action1Btn", "Action2Btn", "Action3Btn",
                                        "Action4Btn", "Action5Btn", "DelBtn"};
    return FormPart<QToolButton>(form, QLatin1String(names[index]));
}

// The View menu's action that shows a section.
inline QAction *SectionAction(const TZvMainForm &form, TZarvoSection section)
{
    static const char *const names[] = {"ShowSummary",  "ShowMail",    "ShowCalendar", "ShowTasks",
                                        "ShowAnnivers", "ShowAddress", "ShowGroups",   "ShowNotes",
                                        "ShowSafe",     "ShowSMS"};
    return FormPart<QAction>(form, QLatin1String(names[int(section)]));
}

// The program's sections, as the program installs them on its window.
inline void InstallProgramSections(TZvMainForm &form)
{
    form.InstallSections({InstallMailSection, InstallCalendarSection, InstallNotesSection, InstallSafeSection,
                          InstallContactsSection, InstallSmsSection, InstallPrinting, InstallExchangeSection,
                          InstallInfoCentreSection});
}

// The sections' pages of the settings dialog alone, as their install entries
// register them.
inline void InstallSectionOptionsPages(TZvMainForm &form)
{
    form.InstallSections({[](TZvSectionHost &host) {
        host.RegisterOptionsPages(SignatureOptionsPages());
        host.RegisterOptionsPages(SpamOptionsPages());
        host.RegisterOptionsPages(NewsChannelOptionsPages());
        host.RegisterOptionsPages(WeatherOptionsPages());
    }});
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
        TZvMainForm::TDialogHooks hooks = form->DialogHooks();
        hooks.SettingsWizard = [](bool) { return false; };
        form->SetDialogHooks(std::move(hooks));
        // Asked when the safe opens; kept off in memory (an identity's
        // storage is read again when it opens), the tests of that question
        // turn it on.
        form->InfoDialog(QStringLiteral("ConfigureHotKeysDlg"))->SetAppStorage(nullptr);
        form->InfoDialog(QStringLiteral("ConfigureHotKeysDlg"))->SetShowNextTime(false);
        form->IdentityList().FileName = dir.filePath(QStringLiteral("profiles.ini"));
    }
    void TearDown() override
    {
        EXPECT_TRUE(dm->CloseIdentity(true));
        form.reset();
        dm.reset();
        // A test closes what it opens: a window left showing would be taken
        // by a later test for one of its own. Hidden, not closed, as closing
        // may ask.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible()) {
                ADD_FAILURE() << "left open: " << top->metaObject()->className() << " "
                              << top->objectName().toStdString();
                top->hide();
            }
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
        TZvIdentity *identity = form->IdentityList().Add();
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
        ASSERT_TRUE(form->Identities().OpenIdentity(QString(), QString(), false));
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
        ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    }
};
