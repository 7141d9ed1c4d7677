/*
 * Drives the main window as a user, the tray or a second start of the program would, and checks
 * its sections, menus, buttons, status bar and open identity. Many tests add identities in a
 * temporary folder, open one with its data through openFirst, act, and then read the form, the
 * data module or the scripted messages. A modal dialog blocks the call that opens it, so its
 * answer is queued with whenModal or the script beforehand. Small view classes are registered with
 * the section host where a test needs a view that it can steer.
 */
#include "datastore/doc_dm.h"
#include "datastore/identity_database.h"
#include "datastore/ui/delete_identity_dialog.h"
#include "datastore/ui/login_identity_dialog.h"
#include "datastore/ui/repair_identity_dialog.h"
#include "foundation/program_ini.h"
#include "foundation/stored_password_cipher.h"
#include "mail/ui/mail_run_host.h"
#include "mail/ui/msg_edit_form.h"
#include "platform/db/session.h"
#include "platform/db/table.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/widgets/form_list.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/password_dialog.h"
#include "services/sections/section_view.h"
#include "services/sections/service_names.h"
#include "shell/identity_controller.h"
#include "shell/instance_request_handler.h"
#include "shell/language_list.h"
#include "shell/main_form.h"
#include "shell/main_form_services.h"
#include "shell/section_bar.h"
#include "shell/section_list.h"
#include "shell/section_switcher.h"
#include "shell/send_receive_runs.h"
#include "shell/service_installation.h"
#include "shell/settings_wizard.h"
#include "shell/startup.h"
#include "shell/tests/main_window_fixture.h"
#include "shell/tray_agent.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"
#include "testsupport/test_env.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using zv::test::whenModal;
using zv::ui::ScriptedUserInterface;

// A main window with its data module over identities in a temporary folder,
// as start-up connects them.
class MainFormTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the form used on the next line belongs to the
        // base fixture.
        MainWindowFixture::SetUp();
        form->Settings().UserName = QStringLiteral("Jan Kowalski");
    }
    // Encrypts the tables and puts the password into the descriptor.
    void protect(const QString &folder, const QString &password)
    {
        {
            // The inner block destroys the database and its session before the descriptor is
            // opened exclusively below.
            TZvSession s;
            TZvDatabase db(&s, QStringLiteral("ProtectDB"));
            db.SetDirectory(folder);
            db.ChangeTablePassword(QStringLiteral("accounts"), password);
            db.ChangeTablePassword(QStringLiteral("safe"), password);
        }
        TZvDBDescr3 d;
        // The file name is appended directly, so the folder has to end with a slash, as the
        // folders from addIdentity do.
        d.FileName = folder + QStringLiteral("zarvo_db.dat");
        d.OpenMode = omExclusive;
        d.Open();
        d.SetDBPassword(password);
        // An ASSERT in a helper leaves only the helper. The calling test goes on, with the failure
        // already recorded.
        ASSERT_TRUE(d.WriteHeader());
        d.Close();
    }
    // Opening takes two steps: OpenIdentity opens the database of the chosen identity, and
    // OpenDocument then opens its data, after which DataOpen is true. The empty name and folder
    // leave the choice to the form, and the last argument says that a cancelled login must not end
    // the program.
    void openFirst()
    {
        ASSERT_TRUE(form->Identities().OpenIdentity(QString(), QString(), false));
        dm->OpenDocument();
        ASSERT_TRUE(form->DataOpen());
    }
    // The page the stack really shows. It is read apart from Sections().Current(), as the two can
    // differ: a section put aside stays current while its page is no longer in front.
    QWidget *frontView() const
    {
        return FormPart<QStackedWidget>(*form, QStringLiteral("SectionFrame"))->currentWidget();
    }
    // The composer is opened by a service, so no pointer to it reaches the test and it is looked
    // for among the visible top-level windows. The null result lets a caller poll until it
    // appears.
    static TMsgEditForm *findComposer()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *composer = qobject_cast<TMsgEditForm *>(w); composer && composer->isVisible())
                return composer;
        return nullptr;
    }
    QStringList barButtons() const
    {
        QStringList names;
        const auto *bar = FormPart<TZvSectionBar>(*form, QStringLiteral("OutlookBar"));
        for (int i = 0; i < bar->ButtonCount(); ++i)
            names << bar->Button(i)->text();
        return names;
    }

    zv::test::ScriptedUi script;
};

TEST_F(MainFormTest, OneIdentityOpensWithoutLoginAndItsDataShowTheDefaultSection)
{
    const QString folder = addIdentity(QStringLiteral("Jan"));
    QList<bool> wizardRuns;
    // Takes a copy of the hooks in force and replaces just one, so the others keep working when
    // the set is put back.
    TZvMainForm::TDialogHooks hooks = form->DialogHooks();
    hooks.SettingsWizard = [&](bool newIdentity) {
        wizardRuns << newIdentity;
        // False stands for a cancelled wizard.
        return false;
    };
    form->SetDialogHooks(std::move(hooks));
    openFirst();

    // No settings file yet: the wizard ran for the settings only and, being
    // cancelled, left a file with the current values.
    EXPECT_EQ(wizardRuns, QList<bool>{false});
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("zarvo_db.xml")));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zarvo Tessarium - Jan"));
    EXPECT_EQ(barButtons().size(), 10);
    EXPECT_EQ(barButtons().first(), QStringLiteral("Podsumowanie"));
    // The page name ends in the number of its section: 0 for the summary here, 6 for the groups in
    // a later test.
    EXPECT_EQ(frontView()->objectName(), QStringLiteral("SectionPage0"));
    EXPECT_TRUE(form->Sections().IsOpen(sectSummary));
    EXPECT_TRUE(SectionAction(*form, sectSummary)->isChecked());
    const QList<QAction *> items = FormPart<QMenu>(*form, QStringLiteral("miIdentities"))->actions();
    ASSERT_FALSE(items.isEmpty());
    // The exact name is kept in the action's data, apart from the text shown in the menu.
    EXPECT_EQ(items.first()->data().toString(), QStringLiteral("Jan"));
    EXPECT_TRUE(items.first()->isChecked());

    // Logging out closes every view and unbinds the settings file.
    ASSERT_TRUE(dm->CloseIdentity(false));
    // Polled rather than checked at once, since the view may go only when events are served.
    ZV_TRY_VERIFY(form->Sections().SectionView(sectSummary) == nullptr);
    EXPECT_TRUE(form->AppStorage().FileName().isEmpty());
    EXPECT_FALSE(SectionAction(*form, sectMail)->isEnabled());
}

TEST_F(MainFormTest, AutoLoginOffAsksWithTheDefaultPreselectedAndASecondAskOnlyRaisesIt)
{
    addIdentity(QStringLiteral("Jan"));
    addIdentity(QStringLiteral("Ewa"));
    form->IdentityList().AutoLogin = false;
    // The default is the identity added second, so a dialog that simply selected its first row
    // would be noticed.
    form->IdentityList().DefaultIdentity = QStringLiteral("Ewa");
    // Starts as true, so the check below passes only if the inner call ran and returned false.
    bool secondAsk = true;
    whenModal<TLoginIdentityDlg>([&](TLoginIdentityDlg &dlg) {
        EXPECT_EQ(dlg.IdentityList->currentText(), QStringLiteral("Ewa"));
        QString name, folder;
        int position = -1;
        // Asks again from inside the open dialog. The call has to come back with false at once; a
        // second login waiting for its own answer would hold up the first.
        secondAsk = form->Identities().ChooseIdentity(name, folder, position);
        dlg.accept();
    });
    ASSERT_TRUE(form->Identities().OpenIdentity(QString(), QString(), false));
    EXPECT_FALSE(secondAsk);
    EXPECT_EQ(dm->IdentityName(), QStringLiteral("Ewa"));
}

TEST_F(MainFormTest, PasswordLoopWrongThenRightAndCancelAtTheLoginLeavesNothingOpen)
{
    protect(addIdentity(QStringLiteral("Jan")), QStringLiteral("tajne"));
    // Both texts are queued before the opening, since the password loop asks again within the same
    // call. The first differs only in case, so the test also shows that the password is
    // case-sensitive.
    script->pushText(QStringLiteral("TAJNE"));
    script->pushText(QStringLiteral("tajne"));
    openFirst();
    ASSERT_TRUE(dm->CloseIdentity(false));

    // Cancelling the password brings the login dialog; cancelling it too
    // leaves no identity open.
    script->pushCancelText();
    int logins = 0;
    whenModal<TLoginIdentityDlg>([&](TLoginIdentityDlg &dlg) {
        ++logins;
        dlg.reject();
    });
    EXPECT_FALSE(form->Identities().OpenIdentity(QString(), QString(), false));
    EXPECT_EQ(logins, 1);
    // The descriptor is what marks an identity as chosen, so it has to be inactive after both
    // dialogs were cancelled.
    EXPECT_FALSE(dm->Descriptor().Active());
}

TEST_F(MainFormTest, FolderWithoutDescriptorOffersRestoreAndANewDatabaseOpens)
{
    // With false the folder is made without its descriptor file, which is what brings up the
    // repair dialog.
    const QString folder = addIdentity(QStringLiteral("Jan"), false);
    // Both start with the opposite of the expected value, so a dialog that never appeared fails
    // the checks.
    bool repairEnabled = true, restoreChecked = false;
    whenModal<TRepairIdentityDlg>([&](TRepairIdentityDlg &dlg) {
        repairEnabled = dlg.RepairDatabase->isEnabled();
        restoreChecked = dlg.RestoreDatabase->isChecked();
        dlg.NewDatabase->setChecked(true);
        dlg.accept();
    });
    ASSERT_TRUE(form->Identities().OpenIdentity(QString(), QString(), false));
    EXPECT_FALSE(repairEnabled);
    EXPECT_TRUE(restoreChecked);
    // Choosing the new database writes the descriptor that the folder lacked.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("zarvo_db.dat")));
    EXPECT_TRUE(dm->Descriptor().Active());
}

TEST_F(MainFormTest, RepairSwitchMendsADamagedIdentityAndOpensItsData)
{
    const QString folder = addIdentity(QStringLiteral("Jan"));
    {
        // The index is dropped through a session of its own, which the block closes again before
        // the repair opens the same tables.
        TZvSession s;
        TZvDatabase db(&s, QStringLiteral("DamageDB"));
        db.SetDirectory(folder);
        db.DeleteIndex(QStringLiteral("mail_messages"), QStringLiteral("RecipientDescIndex"));
    }
    whenModal<TLoginIdentityDlg>([](TLoginIdentityDlg &dlg) { dlg.accept(); });
    // Unlike OpenIdentity, this call opens the data too, so no OpenDocument follows.
    EXPECT_TRUE(form->Identities().RepairAndOpenIdentity());
    EXPECT_TRUE(form->DataOpen());

    // Busy (a backup runs): the request is refused without a question.
    form->SetBusy(true);
    EXPECT_FALSE(form->Identities().RepairAndOpenIdentity());
}

TEST_F(MainFormTest, SwitchingSectionsKeepsViewsAndPositions)
{
    const QString folder = addIdentity(QStringLiteral("Jan"));
    {
        TZvSession s;
        TZvDatabase db(&s, QStringLiteral("FillDB"));
        db.SetDirectory(folder);
        TZvTable notes(&db, QStringLiteral("notes"));
        notes.Open();
        // Three rows give a first, a middle and a last position, so a cursor thrown back to either
        // end is noticed.
        for (const char *subject : {"pierwsza", "druga", "trzecia"}) {
            notes.Append();
            notes.FieldByName(QStringLiteral("subject")).SetAsString(QLatin1String(subject));
            notes.Post();
        }
    }
    openFirst();
    // Reads the row anew at each use, so the later checks see the cursor as it is at that moment.
    const auto notesRow = [&] { return dm->Notes.RecNo(); };

    ASSERT_TRUE(form->ShowSection(sectNotes));
    QWidget *notesView = form->Sections().SectionView(sectNotes);
    ASSERT_EQ(dm->Notes.RecordCount(), 3);
    // Going to the first row fixes the start, whatever row the view opened on; one step further is
    // row 2.
    FormPart(*form, QStringLiteral("DataSetFirst"))->trigger();
    FormPart(*form, QStringLiteral("DataSetNext"))->trigger();
    ASSERT_EQ(notesRow(), 2);
    EXPECT_TRUE(FormPart(*form, QStringLiteral("DataSetNext"))->isVisible());

    ASSERT_TRUE(form->ShowSection(sectTasks));
    EXPECT_EQ(frontView(), form->Sections().SectionView(sectTasks));
    ASSERT_TRUE(form->ShowSection(sectNotes));
    EXPECT_EQ(form->Sections().SectionView(sectNotes), notesView) << "a view is made once";
    EXPECT_EQ(frontView(), notesView);
    EXPECT_EQ(notesRow(), 2);

    // A round through the mail keeps the notes where they were.
    FormPart(*form, QStringLiteral("DataSetLast"))->trigger();
    ASSERT_EQ(notesRow(), 3);
    ASSERT_TRUE(form->ShowSection(sectMail));
    EXPECT_EQ(frontView(), form->Sections().SectionView(sectMail));
    ASSERT_TRUE(form->ShowSection(sectNotes));
    EXPECT_EQ(notesRow(), 3);

    // Sections count from 0 and there are ten, so 10 is the first number out of range. It is
    // refused and the current section stays.
    EXPECT_FALSE(form->ShowSection(10));
    EXPECT_EQ(form->Sections().Current(), sectNotes);
}

TEST_F(MainFormTest, HiddenSectionHasNoButtonButItsActionShowsIt)
{
    addIdentity(QStringLiteral("Jan"));
    // Before log-in a section item does nothing.
    FormPart<QMenu>(*form, QStringLiteral("miSection"))->actions().at(sectGroups)->trigger();
    EXPECT_FALSE(form->Sections().IsOpen(sectGroups));

    openFirst();
    form->SectionList().GetSection(sectGroups)->Visible = false;
    // The bar is built again after the flag has changed: ten buttons become nine, while the menu
    // action of the hidden section keeps working.
    form->Sections().BuildSectionBar();
    EXPECT_FALSE(barButtons().contains(QStringLiteral("Grupy")));
    EXPECT_EQ(barButtons().size(), 9);
    SectionAction(*form, sectGroups)->trigger();
    EXPECT_EQ(form->Sections().Current(), sectGroups);
    EXPECT_EQ(frontView()->objectName(), QStringLiteral("SectionPage6"));

    // Closing a section without a view only puts the current one aside.
    form->Sections().SwitchSection(sectSMS, false);
    // The current section does not change here, only the page in front, so code that needs to know
    // what is on the screen must not go by Current() alone.
    EXPECT_EQ(form->Sections().Current(), sectGroups);
    EXPECT_NE(frontView(), form->Sections().SectionView(sectGroups));
}

TEST_F(MainFormTest, ProtectedSafeAsksUntilTheRightPasswordAndCancelKeepsTheSection)
{
    protect(addIdentity(QStringLiteral("Jan")), QStringLiteral("tajne"));
    // This text opens the identity. The safe asks for the password again in a TPasswordForm of its
    // own, which the handlers below answer.
    script->pushText(QStringLiteral("tajne"));
    openFirst();
    ASSERT_TRUE(form->ShowSection(sectNotes));

    whenModal<TPasswordForm>([](TPasswordForm &f) { f.reject(); });
    // A cancelled question makes ShowSection return false, and the section shown before stays
    // current.
    EXPECT_FALSE(form->ShowSection(sectSafe));
    EXPECT_EQ(form->Sections().Current(), sectNotes);

    int asked = 0;
    // The answer has to be a named function object, because it passes itself on for the next
    // prompt. Asked goes to 1 with the wrong text and to 2 with the right one.
    std::function<void(TPasswordForm &)> answer = [&](TPasswordForm &f) {
        f.findChild<QLineEdit *>(QStringLiteral("Password"))
            ->setText(++asked == 1 ? QStringLiteral("zle") : QStringLiteral("tajne"));
        // The next answer is queued before this form is accepted, because accepting the wrong
        // password makes the loop open the next form at once.
        if (asked == 1)
            whenModal<TPasswordForm>(answer);
        f.accept();
    };
    whenModal<TPasswordForm>(answer);
    EXPECT_TRUE(form->ShowSection(sectSafe));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(dm->Safe.Active());

    // "Sejf" again while the safe is in front: no question.
    int again = 0;
    // Stays armed for as long as the returned object lives. It rejects a form that should not
    // come, so a needless question shows up as a count and does not block the test.
    const auto watch = zv::test::watchModal<TPasswordForm>([&again](TPasswordForm &f) {
        ++again;
        f.reject();
    });
    EXPECT_TRUE(form->ShowSection(sectSafe));
    EXPECT_EQ(again, 0);
    EXPECT_EQ(form->Sections().Current(), sectSafe);
}

TEST_F(MainFormTest, OpeningTheSafeWithoutHotKeysOffersToSetThemUpUntilToldNotToAsk)
{
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    QStringList options;
    form->SectionHost().RegisterService(zv::service::ShowOptions,
                                        [&options](const QStringList &arguments) { options << arguments; });
    // Turned on explicitly, so that the question is asked whatever state the dialog starts with.
    form->InfoDialog(QStringLiteral("ConfigureHotKeysDlg"))->SetShowNextTime(true);

    // Refusing the offer does not keep the user out: the safe opens all the same and no settings
    // are requested.
    whenModal<TInfoForm>([](TInfoForm &f) { f.reject(); });
    EXPECT_TRUE(form->ShowSection(sectSafe));
    EXPECT_TRUE(options.isEmpty());
    ASSERT_TRUE(form->ShowSection(sectNotes));

    // Yes opens the settings on the hot keys' page; the tick stops the question.
    whenModal<TInfoForm>([](TInfoForm &f) {
        // Despite its name, a ticked cbShowNextTime means that the question is not to come again.
        f.findChild<QCheckBox *>(QStringLiteral("cbShowNextTime"))->setChecked(true);
        f.accept();
    });
    EXPECT_TRUE(form->ShowSection(sectSafe));
    // The page number travels as text, since services take a list of strings.
    EXPECT_EQ(options, QStringList{QStringLiteral("2")});
    ASSERT_TRUE(form->ShowSection(sectNotes));
    // No answer is queued this time, and the count below stays at 1: the tick has ended the
    // question.
    EXPECT_TRUE(form->ShowSection(sectSafe));
    EXPECT_EQ(options.size(), 1);
}

TEST_F(MainFormTest, NotesAndSafeBringTheirMenuAndTheirNewAndDeleteButtons)
{
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    InstallProgramSections(*form);
    // Silenced, because showing the safe would otherwise bring up the hot-key question, which
    // nothing here answers.
    form->InfoDialog(QStringLiteral("ConfigureHotKeysDlg"))->SetShowNextTime(false);
    const auto menuTitles = [this] {
        QStringList titles;
        for (QAction *a : form->menuBar()->actions())
            titles << a->text();
        return titles;
    };
    // One row per section: the title of its menu and the names of the actions expected on its New
    // and Delete buttons.
    const struct
    {
        TZarvoSection section;
        const char *menu, *newAction, *delAction;
    } cases[] = {{sectNotes, "&Notatka", "NewNote", "DelNote"},
                 {sectSafe, "&Sejf", "NewPassword", "DelPassword"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.menu);
        ASSERT_TRUE(form->ShowSection(c.section));
        EXPECT_TRUE(menuTitles().contains(QLatin1String(c.menu)));
        // Button 0 carries the New action and button 5 the Delete action. Button 1 has no use in
        // these sections and has to be hidden.
        EXPECT_TRUE(form->ToolButtonShown(SectionButton(*form, 0)));
        ASSERT_TRUE(SectionButton(*form, 0)->defaultAction());
        EXPECT_EQ(SectionButton(*form, 0)->defaultAction()->objectName(), QLatin1String(c.newAction));
        EXPECT_FALSE(form->ToolButtonShown(SectionButton(*form, 1)));
        ASSERT_TRUE(SectionButton(*form, 5)->defaultAction());
        EXPECT_EQ(SectionButton(*form, 5)->defaultAction()->objectName(), QLatin1String(c.delAction));
    }
}

TEST_F(MainFormTest, CloseHidesToTheTrayWithMinimizeOnCloseAndExitEndsTheIdentity)
{
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    form->Settings().MinimizeOnClose = true;
    // Whether a real tray exists depends on the desktop, so the test decides it.
    form->TrayAgent()->SetTrayAvailableForTest(true);
    form->show();
    int prompts = 0;
    whenModal<TInfoForm>([&](TInfoForm &f) {
        ++prompts;
        EXPECT_EQ(f.findChild<QLabel *>(QStringLiteral("InfoLabel"))->text(),
                  QStringLiteral(
                      "Program zostanie zminimalizowany do ikony w pasku zadań obok zegara systemowego."));
        f.findChild<QCheckBox *>(QStringLiteral("cbShowNextTime"))->setChecked(true);
        f.accept();
    });
    // False means that the window refused the close event: it is hidden, not closed, and the
    // program goes on.
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(dm->IdentityOpen());
    EXPECT_TRUE(dm->Descriptor().Active()) << "the tray keeps the identity chosen";

    // Once silenced, the next close hides at once; without a tray the
    // window is minimised instead, so that it can come back.
    dm->OpenDocument();
    form->TrayAgent()->SetTrayAvailableForTest(false);
    form->show();
    EXPECT_FALSE(form->close());
    // Still 1 after the second close: the tick in the first box silenced it.
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(form->isMinimized());
    EXPECT_FALSE(dm->IdentityOpen());

    form->show();
    form->CloseAppExecute();
    // Leaving the program, unlike closing the window, ends the identity as well, so the descriptor
    // is inactive too.
    EXPECT_FALSE(dm->Descriptor().Active());
    EXPECT_FALSE(form->ExitRequested());
}

TEST_F(MainFormTest, SessionEndLogsOutWithoutQuestionsAndRefusesWhenTheLogoutFails)
{
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    // Has to come before the cast below, which needs the mail service that this call registers.
    InstallProgramSections(*form);
    // A cast to a reference throws when another service is registered, so the test fails here and
    // does not go on with a null pointer.
    dynamic_cast<TMailSectionService &>(*form->SendReceiveRuns().MailService())
        .Run()
        .SetTransferBusy(true); // would ask without force
    EXPECT_TRUE(form->QueryEndSession());
    EXPECT_FALSE(dm->Descriptor().Active());
    // Only questions are ruled out; other kinds of message may be among the records.
    for (const auto &r : script->records())
        EXPECT_NE(r.kind, ScriptedUserInterface::Kind::Question);
}

TEST_F(MainFormTest, IdentitiesMenuKeepsExactNamesAndSwitchesByThem)
{
    addIdentity(QStringLiteral("Jan"));
    // The ampersand matters: Qt takes a single one in a menu text as the mark of a shortcut
    // letter, so it has to be doubled for display.
    addIdentity(QStringLiteral("Dom & Praca"));
    form->IdentityList().DefaultIdentity = QStringLiteral("Jan");
    openFirst();
    const QList<QAction *> items = FormPart<QMenu>(*form, QStringLiteral("miIdentities"))->actions();
    // Two identities and at least four fixed entries. New entries would go between them, so the
    // one checked below is counted from the end.
    ASSERT_GE(items.size(), 6);
    EXPECT_EQ(items[1]->text(), QStringLiteral("Dom && Praca"));
    EXPECT_TRUE(items[items.size() - 3] == FormPart(*form, QStringLiteral("NewIdentity")));
    EXPECT_EQ(FormPart<QMenu>(*form, QStringLiteral("miAgentIdentities"))->actions().size(), items.size());

    items[0]->trigger(); // the open one: nothing
    EXPECT_EQ(dm->IdentityName(), QStringLiteral("Jan"));
    // The switch has to use the stored name, because the text shown, "Dom && Praca", is not the
    // name of any identity.
    items[1]->trigger();
    EXPECT_EQ(dm->IdentityName(), QStringLiteral("Dom & Praca"));
    EXPECT_TRUE(dm->Descriptor().Active());
}

TEST_F(MainFormTest, SendReceiveMenuListsAccountsAfterTheFixedItems)
{
    const QString folder = addIdentity(QStringLiteral("Jan"));
    openFirst();
    // Turns the menu into plain texts with "-" for a separator, so its whole layout can be
    // compared in one step.
    const auto captions = [&] {
        QStringList list;
        for (QAction *a : FormPart<QMenu>(*form, QStringLiteral("miSendRecv"))->actions())
            list << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return list;
    };
    const QStringList fixed = {QStringLiteral("Wyślij/Odbierz"), QStringLiteral("Wyślij wszystkie"),
                               QStringLiteral("Odbierz wszystkie"), QStringLiteral("-"),
                               QStringLiteral("Dyspozytor poczty...")};
    // Without accounts the menu ends at the dispatcher, with no separator left hanging after it.
    EXPECT_EQ(captions(), fixed);
    EXPECT_EQ(FormPart<QMenu>(*form, QStringLiteral("pmMailDispatcher"))->defaultAction(),
              FormPart(*form, QStringLiteral("SendRecvAllMsg")));

    dm->Accounts.Append();
    dm->Accounts.FieldByName(QStringLiteral("account_name")).SetAsString(QStringLiteral("Praca"));
    dm->Accounts.Post();
    // The menu is built again by hand, since the row was posted straight to the table.
    form->BuildSendReceiveMenu();
    EXPECT_EQ(captions(), fixed + QStringList({QStringLiteral("-"), QStringLiteral("Praca")}));
    QSignalSpy runs(form.get(), &TZvMainForm::mailTransferRequested);
    FormPart<QMenu>(*form, QStringLiteral("miSendRecv"))->actions().last()->trigger();
    ASSERT_EQ(runs.size(), 1);
    // The fifth argument of the signal carries the account's id, which ties the menu entry to its
    // row rather than to its caption.
    EXPECT_EQ(runs[0][4].toInt(), dm->Accounts.FieldByName(QStringLiteral("account_id")).AsInteger());
}

TEST_F(MainFormTest, EncodingMenuHasTheFixedSetsAndTheFileGroups)
{
    QMenu menu;
    QStringList clicked;
    // The handler gets the action itself, and the character set is read back from its caption: the
    // part in brackets.
    form->BuildEncodingMenu(&menu, nullptr, [&](QAction *a) { clicked << CharsetOfCaption(a->text()); });
    const QList<QAction *> items = menu.actions();
    // Six fixed sets and the submenu "Więcej", which holds the groups read from the file.
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Środkowoeuropejski (ISO-8859-2)"));
    EXPECT_EQ(items[6]->text(), QStringLiteral("Więcej"));
    items[4]->trigger();
    EXPECT_EQ(clicked, QStringList{QStringLiteral("UTF-8")});
    EXPECT_FALSE(items[6]->menu()->actions().isEmpty()) << "the program folder ships Languages.ini";
}

TEST(LanguageList, SectionsGiveOneCaptionPerKeyInFileOrder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Languages.ini"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Covers the odd cases: a section without keys gives no caption, and a key counts whether it
    // has a value or not. KOI8-R= and Windows-1251=1 both become entries of "Cyrylica".
    f.write("[Pusty]\n\n[Cyrylica]\nKOI8-R=\nWindows-1251=1\n[Grecki]\nISO-8859-7=\n");
    f.close();
    EXPECT_EQ(LanguageMenuCaptions(file),
              (QStringList{QStringLiteral("Cyrylica (KOI8-R)"), QStringLiteral("Cyrylica (Windows-1251)"),
                           QStringLiteral("Grecki (ISO-8859-7)")}));
    // A file that does not exist gives an empty list, not an error.
    EXPECT_TRUE(LanguageMenuCaptions(dir.filePath(QStringLiteral("brak.ini"))).isEmpty());
    // The first pair of brackets decides, so the "(x)" after it is ignored. A caption without
    // brackets gives an empty string.
    EXPECT_EQ(CharsetOfCaption(QStringLiteral("Grecki (ISO-8859-7) (x)")), QStringLiteral("ISO-8859-7"));
    EXPECT_EQ(CharsetOfCaption(QStringLiteral("Bez nawiasu")), QString());
}

TEST_F(MainFormTest, MissingSkinWarnsAndKeepsThePictures)
{
    form->ApplySkin(QStringLiteral("Crayon"), false);
    // A skin that exists is applied first, so there are pictures for the failed change to keep.
    ASSERT_GT(form->Images(TZvSkinMgr::Sections).Count(), 0);
    form->ApplySkin(QStringLiteral("Brak"), false);
    EXPECT_GT(form->Images(TZvSkinMgr::Sections).Count(), 0);
    const auto records = script->records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.last().text, TZvSkinMgr::MissingSkinMessage(QStringLiteral("Brak")));
    EXPECT_TRUE(records.last().text.contains(QStringLiteral("Motyw graficzny Brak nie istnieje")));
}

} // namespace

// Runs the start-up step several times on one window. Whether it shows depends on three things: an
// identity being chosen, a tray being there, and the /tray switch.
TEST_F(MainFormTest, StartShowsTheWindowOnlyWithAnIdentityAndNotForTheTray)
{
    const auto start = [&](const QStringList &params) {
        // Hiding the window and marking it as starting puts the form back to where a fresh start
        // finds it, so one form serves several starts.
        form->hide();
        form->MarkStarting();
        zv::shell::ShowMainWindowAtStartup(
            *form, zv::shell::TCommandLine::fromArguments(QStringList{QStringLiteral("zarvo")} + params));
        // The mark has to be gone after every start, also after those that leave the window
        // hidden.
        EXPECT_FALSE(form->Starting());
        return form->isVisible();
    };
    addIdentity(QStringLiteral("Jan"));
    form->TrayAgent()->SetTrayAvailableForTest(true);
    EXPECT_FALSE(start({})) << "no identity chosen";
    // Without a tray the window would be out of reach: it starts minimised.
    form->TrayAgent()->SetTrayAvailableForTest(false);
    EXPECT_TRUE(start({}));
    EXPECT_TRUE(form->isMinimized());
    // Takes back the minimised state, which would otherwise carry over into the next starts.
    form->showNormal();
    form->TrayAgent()->SetTrayAvailableForTest(true);

    ASSERT_TRUE(form->Identities().OpenIdentity(QString(), QString(), false));
    EXPECT_FALSE(start({QStringLiteral("/tray")}));
    EXPECT_FALSE(dm->IdentityOpen()) << "the tray start opens the database, not its data";

    // Made only now, so the count below covers the last start alone.
    QSignalSpy commands(form.get(), &TZvMainForm::commandRequested);
    EXPECT_TRUE(start({QStringLiteral("/calendar")}));
    // The earlier tray start left the data closed; showing the window opens them.
    EXPECT_TRUE(dm->IdentityOpen());
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0][0].toString(), QStringLiteral("/calendar"));
    EXPECT_EQ(form->Sections().Current(), sectCalendar);
}

TEST_F(MainFormTest, SecondStartsSwitchesReachTheRunningWindow)
{
    // This process has to be the first copy, or the programs started below would hand their
    // switches to some other one.
    ASSERT_TRUE(zv::shell::CheckSingleInstance());
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    ASSERT_TRUE(form->RequestHandler().StartServer());
    form->StartupFinished();
    QSignalSpy services(form.get(), &TZvMainForm::serviceRequested);
    // Starts the real program as a second copy. Exit code 0 after a short life is the expected
    // outcome: it passes its switches on and leaves without a window of its own.
    const auto second = [](const QStringList &args) {
        QProcess process;
        process.start(zv::test::programDir() + QStringLiteral("/zarvo"), args);
        EXPECT_TRUE(process.waitForStarted(10000));
        // The polling wait keeps serving events. This process is the server that the second copy
        // talks to, so a blocking wait for its end could leave both waiting for each other.
        ZV_TRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 20000);
        EXPECT_EQ(process.exitCode(), 0);
    };

    second({QStringLiteral("/calendar")});
    // The request comes in through the event loop and may be handled after the second copy has
    // ended, so the result is waited for as well.
    ZV_TRY_COMPARE_WITH_TIMEOUT(form->Sections().Current(), sectCalendar, 5000);
    EXPECT_EQ(frontView(), form->Sections().SectionView(sectCalendar));

    second({QStringLiteral("/sms"), QStringLiteral("123")});
    ZV_TRY_VERIFY_WITH_TIMEOUT(!services.isEmpty(), 5000);
    EXPECT_EQ(services.last()[0].toString(), QStringLiteral("NewSMS"));
    // The number is the second argument of the service. value() gives an empty string when the
    // list is shorter, so a wrong list fails the comparison and does not stop the program.
    EXPECT_EQ(services.last()[1].toStringList().value(1), QStringLiteral("123"));

    // A mail link opens the composer with its address and subject.
    zv::shell::InstallServices();
    InstallProgramSections(*form);
    dm->Accounts.Append();
    dm->Accounts.FieldByName(QStringLiteral("account_name")).SetAsString(QStringLiteral("Praca"));
    dm->Accounts.FieldByName(QStringLiteral("from_address")).SetAsString(QStringLiteral("jan@example.pl"));
    dm->Accounts.Post();
    second({QStringLiteral("/mailto"), QStringLiteral("mailto:ewa@example.pl?subject=Hej")});
    TMsgEditForm *composer = nullptr;
    // The assignment is part of the polled condition, so composer holds the window found once the
    // wait ends.
    ZV_TRY_VERIFY_WITH_TIMEOUT((composer = findComposer()) != nullptr, 5000);
    ASSERT_EQ(composer->Recipients().size(), 1u);
    EXPECT_EQ(composer->Recipients()[0].Address, QStringLiteral("ewa@example.pl"));
    EXPECT_EQ(composer->findChild<QLineEdit *>(QStringLiteral("Subject"))->text(), QStringLiteral("Hej"));
    // Marked as unchanged first, so that the close has no unsaved text to ask about.
    composer->SetModified(false);
    composer->close();
}

TEST_F(MainFormTest, MissingSettingsFileRunsTheRealWizardForTheIdentityBeingOpened)
{
    const QString folder = addIdentity(QStringLiteral("Jan"));
    // Puts in the real dialogs, where other tests use hooks of their own.
    zv::shell::InstallMainFormServices(*form);
    QString shownName, shownFolder;
    whenModal<TSettingsWizardDlg>([&](TSettingsWizardDlg &dlg) {
        shownName = dlg.IdentityName();
        shownFolder = dlg.Folder();
        // The answer has to be ready before reject, because the wizard asks its question inside
        // that call.
        script->pushAnswer(zv::ui::Button::Yes); // "really end the wizard?"
        dlg.reject();
    });
    ASSERT_TRUE(form->Identities().OpenIdentity(QString(), QString(), false));
    EXPECT_EQ(shownName, QStringLiteral("Jan"));
    // Compared as canonical paths, since the two may differ in a closing slash or a symbolic link.
    EXPECT_EQ(QDir(shownFolder).canonicalPath(), QDir(folder).canonicalPath());
    // As with the hook in the first test, a cancelled wizard still leaves a settings file behind.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("zarvo_db.xml")));
}

TEST_F(MainFormTest, TheRestoreDialogFirstShowsTheKindOfBackupTheSettingsMake)
{
    zv::shell::InstallMainFormServices(*form);
    // An empty archive will do, as the dialog is rejected and nothing is read from it.
    QFile zip(dir.path() + QStringLiteral("/Jan(2026-03-05).zip"));
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.close();
    QStringList filters;
    QString selected, title;
    whenModal<QFileDialog>([&](QFileDialog &fd) {
        filters = fd.nameFilters();
        selected = fd.selectedNameFilter();
        title = fd.windowTitle();
        fd.reject();
    });
    // A cancelled dialog gives an empty path.
    EXPECT_EQ(form->DialogHooks().ChooseBackupFile(dir.path()), QString());
    EXPECT_EQ(title, QStringLiteral("Odzyskaj dane z kopii zapasowej"));
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Pliki kopii zapasowej (*.bak)"),
                                    QStringLiteral("Pliki kopii zapasowej (*.zip)")}));
    // The order of the filters stays the same, with *.bak first; only the preselected one follows
    // the settings.
    EXPECT_EQ(selected, QStringLiteral("Pliki kopii zapasowej (*.zip)"));
}

// A registered mail view with its own tool-bar action.
class SpamView : public QWidget, public TSectionView
{
public:
    explicit SpamView(QWidget *parent) : QWidget(parent), Spam(QStringLiteral("Spa&m..."), this) {}
    // Null means that the view has no action of that name. The window then uses its own action for
    // the button, if there is one, or hides it.
    QAction *ToolbarAction(const QString &name) override
    {
        return name == QLatin1String("SpamSwitch") ? &Spam : nullptr;
    }
    // The action is a member and a child of the view at once. That works because members are
    // destroyed before the QObject base, and the action takes itself off the list of children
    // before the view deletes them.
    QAction Spam;
};

TEST_F(MainFormTest, ToolBarCarriesTheSectionViewsActionsWithPlainCaptions)
{
    // Registered before the data are opened, so the section gets this view when it is first made.
    form->SectionHost().RegisterSectionView(sectMail, [](QWidget *frame) { return new SpamView(frame); });
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    // A button is named after its action with "Btn" added: the view is asked for "SpamSwitch", and
    // the result goes on SpamSwitchBtn.
    QToolButton *mailButton = FormPart<QToolButton>(*form, QStringLiteral("MailDefaultBtn"));
    QToolButton *spamButton = FormPart<QToolButton>(*form, QStringLiteral("SpamSwitchBtn"));
    EXPECT_EQ(FormPart<QToolButton>(*form, QStringLiteral("DialDefaultBtn"))->text(),
              QStringLiteral("Telefonuj"));

    ASSERT_TRUE(form->ShowSection(sectMail));
    ASSERT_NE(dynamic_cast<SpamView *>(form->Sections().SectionView(sectMail)), nullptr);
    EXPECT_TRUE(form->ToolButtonShown(spamButton));
    // "Spa&m..." loses its shortcut mark and its dots on the button.
    EXPECT_EQ(spamButton->text(), QStringLiteral("Spam"));
    // The button for a new message is hidden in the mail section and comes back in the calendar
    // below.
    EXPECT_FALSE(form->ToolButtonShown(mailButton));

    // The calendar's plain page has no view actions: its buttons stay away.
    ASSERT_TRUE(form->ShowSection(sectCalendar));
    EXPECT_FALSE(form->ToolButtonShown(spamButton));
    EXPECT_FALSE(form->ToolButtonShown(FormPart<QToolButton>(*form, QStringLiteral("DayViewBtn"))));
    EXPECT_TRUE(form->ToolButtonShown(mailButton));
    EXPECT_EQ(mailButton->defaultAction(), FormPart(*form, QStringLiteral("Mail")));
}

// A view that writes to its own rows (the groups) puts that on the mail
// button, not the window's empty message.
class GroupMailView : public QWidget, public TSectionView
{
public:
    explicit GroupMailView(QWidget *parent)
        : QWidget(parent), MailToGroup(QStringLiteral("&Wyślij wiadomość..."), this)
    {}
    // Knows the name of the mail button alone, so the other buttons keep the window's actions
    // while this view is in front.
    QAction *ToolbarAction(const QString &name) override
    {
        return name == QLatin1String("MailDefault") ? &MailToGroup : nullptr;
    }
    // Made without an icon on purpose of the check below: the button has to keep the window's mail
    // picture.
    QAction MailToGroup;
};

TEST_F(MainFormTest, TheMailButtonActsOnTheSectionInFront)
{
    form->SectionHost().RegisterSectionView(sectGroups,
                                            [](QWidget *frame) { return new GroupMailView(frame); });
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    QToolButton *mailButton = FormPart<QToolButton>(*form, QStringLiteral("MailDefaultBtn"));
    QAction *mail = FormPart(*form, QStringLiteral("Mail"));
    ASSERT_TRUE(form->ShowSection(sectGroups));
    auto *view = dynamic_cast<GroupMailView *>(form->Sections().SectionView(sectGroups));
    ASSERT_NE(view, nullptr);
    // The view's action wins over the window's own for as long as the view is in front.
    EXPECT_EQ(mailButton->defaultAction(), &view->MailToGroup);
    EXPECT_EQ(mailButton->menu(), nullptr);
    EXPECT_EQ(mailButton->popupMode(), QToolButton::DelayedPopup);
    // Equal cache keys mean the same icon: the picture comes from the window's action, while the
    // text comes from the view's.
    EXPECT_EQ(mailButton->icon().cacheKey(), mail->icon().cacheKey());
    EXPECT_EQ(mailButton->text(), QStringLiteral("Wyślij wiadomość"));
    EXPECT_EQ(FormPart<QToolButton>(*form, QStringLiteral("DialDefaultBtn"))->defaultAction(),
              FormPart(*form, QStringLiteral("Dial")));
    // The plain notes section offers no mail action, so the window's own has to come back.
    ASSERT_TRUE(form->ShowSection(sectNotes));
    EXPECT_EQ(mailButton->defaultAction(), mail);
    // A button dropped down every action it ever carried: another section's
    // mail to its own person among them.
    EXPECT_EQ(mailButton->actions(), QList<QAction *>{mail});
    // And the other way round: the window's action has to leave the button when the view's one
    // returns.
    ASSERT_TRUE(form->ShowSection(sectGroups));
    EXPECT_EQ(mailButton->actions(), QList<QAction *>{&view->MailToGroup});
}

TEST_F(MainFormTest, DeletingTheOpenIdentityWithItsDataRemovesOnlyItsFolderAndOpensTheOther)
{
    const QString jan = addIdentity(QStringLiteral("Jan"));
    const QString ewa = addIdentity(QStringLiteral("Ewa"));
    // Jan is made the default, so openFirst opens the identity that is about to be deleted.
    form->IdentityList().DefaultIdentity = QStringLiteral("Jan");
    openFirst();
    whenModal<TDeleteIdentityDlg>([](TDeleteIdentityDlg &dlg) {
        EXPECT_TRUE(
            dlg.findChild<QLabel *>(QStringLiteral("Label1"))->text().contains(QStringLiteral("Jan")));
        // Without this tick the dialog is not asked to remove the data, so the check of the folder
        // depends on it.
        dlg.DeleteDB->setChecked(true);
        dlg.accept();
    });
    // Everything happens within this call: the question, the closing of Jan, the removal of its
    // folder and the opening of Ewa.
    FormPart(*form, QStringLiteral("DeleteIdentity"))->trigger();
    EXPECT_FALSE(QFileInfo::exists(jan));
    EXPECT_TRUE(QFileInfo::exists(ewa + QStringLiteral("zarvo_db.dat")));
    EXPECT_EQ(form->IdentityList().IndexOfName(QStringLiteral("Jan")), -1);
    EXPECT_EQ(dm->IdentityName(), QStringLiteral("Ewa"));
    // The other identity is opened with its data, not just with its database.
    EXPECT_TRUE(form->DataOpen());
}

TEST_F(MainFormTest, PortableCopyWithItsIdentityOnAnotherFileSystemAsksToMoveIt)
{
    // On Linux /dev/shm is normally a file system held in memory, apart from the disk with the
    // program. Where it is absent or on the same drive, the test is skipped.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/zv-XXXXXX"));
    if (!elsewhere.isValid() || IsOnProgramDrive(elsewhere.path()))
        GTEST_SKIP() << "no second file system to put the identity on";
    const QString folder = elsewhere.filePath(QStringLiteral("Jan/"));
    // The database is made by hand, since the identity has to lie outside the fixture's own
    // folder.
    ASSERT_TRUE(dm->CreateDatabase(folder));
    TZvIdentity *identity = form->IdentityList().Add();
    identity->Name = QStringLiteral("Jan");
    identity->Folder = folder;
    form->IdentityList().Portable = true;
    bool moveOffered = false;
    TZvMainForm::TDialogHooks hooks = form->DialogHooks();
    // Records that it was called and reports success in one expression. With the answer No it must
    // not run at all.
    hooks.MoveIdentityFolder = [&](const QString &, QString &) { return moveOffered = true; };
    form->SetDialogHooks(std::move(hooks));

    // Answers the question whether to move the identity; the refusal has to leave nothing open.
    script->pushAnswer(zv::ui::Button::No);
    EXPECT_FALSE(form->Identities().OpenIdentity(QString(), QString(), false));
    EXPECT_FALSE(dm->Descriptor().Active());
    EXPECT_FALSE(moveOffered);
    const auto records = script->records();
    ASSERT_FALSE(records.isEmpty());
    // Only the beginning and the end are compared, because the drive named between them differs
    // from one machine to the next.
    EXPECT_TRUE(records.last().text.startsWith(
        QStringLiteral("Folder przechowywania danych musi się znajdowac na dysku ")));
    EXPECT_TRUE(records.last().text.endsWith(
        QStringLiteral("\n\rCzy chcesz przenieść tożsamość do innego folderu?")));
    // The counter-check: the program's own folder has to count as being on its drive.
    EXPECT_TRUE(IsOnProgramDrive(zv::test::programDir()));
}

// A notes view with edits that may refuse to be finished.
class EditingView : public QWidget, public TSectionView
{
public:
    explicit EditingView(QWidget *parent) : QWidget(parent) {}
    // False tells the window that an edit could not be finished, and it then has to stay in this
    // section.
    bool CommitPendingEdits() override { return Commits; }
    // Static, because the host makes the view through the factory and the test has no pointer to
    // steer it with.
    static inline bool Commits = true;
};

// An editor window that refuses to close.
class StubbornEditor : public QWidget
{
protected:
    // An ignored close event makes QWidget::close() return false, which is how the window learns
    // that the editor stays.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

TEST_F(MainFormTest, UnfinishedEditsKeepTheSectionAndAnEditorThatStaysOpenKeepsTheIdentity)
{
    form->SectionHost().RegisterSectionView(sectNotes, [](QWidget *frame) { return new EditingView(frame); });
    // Sets the shared flag back even when an ASSERT leaves the test early; otherwise later views
    // of this class would go on refusing.
    const auto unregister = qScopeGuard([] { EditingView::Commits = true; });
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    ASSERT_TRUE(form->ShowSection(sectNotes));
    EditingView::Commits = false;
    EXPECT_FALSE(form->ShowSection(sectTasks));
    EXPECT_EQ(form->Sections().Current(), sectNotes);
    EditingView::Commits = true;

    auto *editor = new StubbornEditor;
    form->OpenForms().Add(editor);
    // Closing the identity asks the listed editors first. One refusal stops it before the data are
    // touched, so DataOpen stays true.
    EXPECT_FALSE(dm->CloseIdentity(false));
    EXPECT_TRUE(form->DataOpen());
    // Once the editor is gone it no longer stands in the way, and the same call succeeds.
    delete editor;
    EXPECT_TRUE(dm->CloseIdentity(false));
}

TEST_F(MainFormTest, AnIdentityThatRefusesToCloseStaysOpenAndTheOtherIsNotOpened)
{
    const QString ewa = addIdentity(QStringLiteral("Ewa"));
    const QString jan = addIdentity(QStringLiteral("Jan"));
    // Opened by name and folder, which leaves out the choice among the two identities.
    ASSERT_TRUE(form->Identities().OpenIdentity(QStringLiteral("Jan"), jan, false));
    dm->OpenDocument();
    ASSERT_TRUE(form->DataOpen());

    StubbornEditor editor;
    form->OpenForms().Add(&editor);
    // The open identity has to be closed before the other is opened. As that fails, name, folder
    // and data must all still be Jan's, with nothing half changed.
    EXPECT_FALSE(form->Identities().OpenIdentity(QStringLiteral("Ewa"), ewa, false));
    EXPECT_EQ(dm->IdentityName(), QStringLiteral("Jan"));
    EXPECT_EQ(dm->IdentityFolder(), jan);
    EXPECT_TRUE(form->DataOpen());
    // Taken off the list while the window still exists, as it is a local that goes at the end of
    // the test.
    form->OpenForms().Remove(&editor);
}

TEST_F(MainFormTest, LoginCancelledWithCloseOnCancelEndsTheProgram)
{
    addIdentity(QStringLiteral("Jan"));
    // With automatic login off even a single identity is asked for, so there is a dialog to
    // cancel.
    form->IdentityList().AutoLogin = false;
    whenModal<TLoginIdentityDlg>([](TLoginIdentityDlg &dlg) { dlg.reject(); });
    // The last argument is true here, unlike in openFirst: cancelling the login then ends the
    // program.
    EXPECT_FALSE(form->Identities().OpenIdentity(QString(), QString(), true));
    EXPECT_TRUE(form->Terminating());
}

TEST_F(MainFormTest, SectionBarIsOffWhileTheSafeAsksAndOnAgainAfterCancelOrAFailedSwitch)
{
    protect(addIdentity(QStringLiteral("Jan")), QStringLiteral("tajne"));
    script->pushText(QStringLiteral("tajne"));
    openFirst();
    ASSERT_TRUE(form->ShowSection(sectNotes));
    bool barEnabledWhileAsking = true;
    whenModal<TPasswordForm>([&](TPasswordForm &f) {
        // Read while the prompt is open, the only moment at which the bar should be off.
        barEnabledWhileAsking = FormPart<TZvSectionBar>(*form, QStringLiteral("OutlookBar"))->isEnabled();
        f.reject();
    });
    // Goes through the action, as a click would, and not through ShowSection, so the check mark is
    // part of the test.
    SectionAction(*form, sectSafe)->trigger();
    EXPECT_FALSE(barEnabledWhileAsking);
    EXPECT_TRUE(FormPart<TZvSectionBar>(*form, QStringLiteral("OutlookBar"))->isEnabled());
    EXPECT_EQ(form->Sections().Current(), sectNotes);
    // Triggering a section's action moves the check mark to it, so a cancelled switch has to put
    // the mark back on the notes.
    EXPECT_TRUE(SectionAction(*form, sectNotes)->isChecked());

    // The SMS table cannot be opened: the error is shown, the bar comes back.
    dm->SMS.Close();
    // With the table closed and then dropped, showing the section has to open it again and fails.
    dm->DocDB.Execute(QStringLiteral("DROP TABLE sms"));
    SectionAction(*form, sectSMS)->trigger();
    EXPECT_TRUE(FormPart<TZvSectionBar>(*form, QStringLiteral("OutlookBar"))->isEnabled());
    EXPECT_FALSE(script->messages().isEmpty());
}

TEST_F(MainFormTest, CtrlShiftTabIsSwallowedEverywhereAndOtherTabKeysStillWork)
{
    QWidget window;
    auto *tabs = new QTabWidget(&window);
    for (const char *page : {"Pierwsza", "Druga", "Trzecia"})
        tabs->addTab(new QWidget, QLatin1String(page));
    // A witness for the key: if the keystroke got past the main window's filter, this shortcut
    // would run.
    auto *action = new QAction(&window);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab));
    QSignalSpy shortcutRan(action, &QAction::triggered);
    window.addAction(action);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(zv::test::waitForWindowActive(&window));
    // The middle page, so a step in either direction would show: back to 0 or on to 2.
    tabs->setCurrentIndex(1);

    // Shift with Tab reaches Qt as Key_Backtab, so that is the key sent here and the one in the
    // shortcut.
    QTest::keyClick(tabs, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(shortcutRan.isEmpty());
    QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 2) << "Ctrl+Tab is not swallowed";

    // Without the main window the same key reaches the shortcut.
    form.reset();
    // The counterpart: with the form gone the shortcut runs, so it was the window that held the
    // key back and not a mistake in the set-up.
    QTest::keyClick(tabs, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(shortcutRan.isEmpty());
}

// The texts a status panel was painted with.
class PaintedTexts : public QObject
{
public:
    explicit PaintedTexts(QLabel &label) : FLabel(label) { label.installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The text is taken at the moment of the paint, so the list shows what reached the screen
        // and not just what was set. Returning false lets the label paint as usual.
        if (watched == &FLabel && event->type() == QEvent::Paint)
            texts << FLabel.text();
        return false;
    }

private:
    QLabel &FLabel;
};

// A status text set before work on the main thread and cleared after it
// ("Wczytywanie wiadomości..." while a message loads) is on the screen
// during that work, though no event is served in between.
TEST_F(MainFormTest, AStatusTextIsPaintedBeforeTheWorkItAnnouncesRuns)
{
    form->show();
    // A window that is not yet exposed is not painted, so the test waits before it starts to
    // listen.
    ASSERT_TRUE(zv::test::waitForWindowExposed(form.get()));
    QLabel *panel = FormPart<QLabel>(*form, QStringLiteral("StatusPanel0"));
    PaintedTexts painted(*panel);
    // No event is served between this call and the next. If the panel merely asked for a repaint,
    // the two would merge and only the empty text would be painted, so it has to paint at once.
    form->SetStatusText(0, QStringLiteral("Wczytywanie wiadomości..."));
    form->SetStatusText(0, QString());
    EXPECT_TRUE(painted.texts.contains(QStringLiteral("Wczytywanie wiadomości...")))
        << painted.texts.join(u'|').toStdString();
}

TEST_F(MainFormTest, HintsOfToolButtonsAndMenuItemsShowTheirLongPartAndGiveTheMessageBack)
{
    QLabel *panel = FormPart<QLabel>(*form, QStringLiteral("StatusPanel0"));
    form->SetStatusText(0, QStringLiteral("Sprawdzanie poczty..."));
    auto *action = new QAction(QStringLiteral("Nowa"), form.get());
    action->setStatusTip(QStringLiteral("Tworzy nową wiadomość pocztową"));
    SectionButton(*form, 0)->setDefaultAction(action);

    // The events are sent straight to the button, so the test does not depend on where the mouse
    // is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(SectionButton(*form, 0), &enter);
    EXPECT_EQ(panel->text(), QStringLiteral("Tworzy nową wiadomość pocztową"));
    // A message arriving meanwhile waits for the hint to end.
    form->SetStatusText(0, QStringLiteral("Odebrano 2 wiadomości"));
    EXPECT_EQ(panel->text(), QStringLiteral("Tworzy nową wiadomość pocztową"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(SectionButton(*form, 0), &leave);
    // The message that came during the hint is shown now, not the one from before it: the panel
    // gives back the latest text.
    EXPECT_EQ(panel->text(), QStringLiteral("Odebrano 2 wiadomości"));

    // A menu item reports its hint to the window; "short|long" shows the long part.
    auto *item = FormPart<QMenu>(*form, QStringLiteral("miSection"))->addAction(QStringLiteral("Poczta"));
    item->setStatusTip(QStringLiteral("Poczta|Pokazuje wiadomości"));
    // Sends the hint to the form as a status-tip event, the way Qt does when the mouse is over a
    // menu item.
    item->showStatusText(form.get());
    EXPECT_EQ(panel->text(), QStringLiteral("Pokazuje wiadomości"));
    // An empty tip is how Qt reports that the hint has ended.
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(form.get(), &none);
    EXPECT_EQ(panel->text(), QStringLiteral("Odebrano 2 wiadomości"));
}

TEST_F(MainFormTest, ActivationBringsAPasswordPromptForward)
{
    // The window system's activations are the handler's business alone here.
    QObject::disconnect(qApp, &QGuiApplication::applicationStateChanged, form.get(), nullptr);
    TPasswordForm prompt;
    prompt.show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(zv::test::waitForWindowActive(&other));

    // Called directly, so the outcome rests on this handler and not on the order of the system's
    // events.
    form->ApplicationEventsActivate();
    // A change of the active window goes through the window system, so it is waited for.
    ZV_TRY_COMPARE(QApplication::activeWindow(), &prompt);
}

TEST_F(MainFormTest, ClipboardMonitorIsAskedAboutOnlyWhenOneRunsAndTheBoxTurnsTheCheckOff)
{
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    // Empty means that no monitor runs. The finder holds a reference, so setting this later
    // changes what it reports.
    std::optional<QString> monitor;
    int probes = 0;
    form->SetClipboardMonitorFinder([&] {
        ++probes;
        return monitor;
    });
    form->Settings().DetectClipboardMonitor = false;
    EXPECT_TRUE(form->CheckClipboardMonitor());
    // With the setting off the finder is not even called, and the copy is allowed.
    EXPECT_EQ(probes, 0) << "the check is off";

    form->Settings().DetectClipboardMonitor = true;
    EXPECT_TRUE(form->CheckClipboardMonitor()) << "no monitor runs";

    monitor = QStringLiteral("/usr/bin/clipman");
    // Asked even when the box was ticked before; Cancel keeps the secret in.
    form->InfoDialog(QStringLiteral("ClipboardMonitorDlg"))->SetShowNextTime(false);
    QString shown;
    whenModal<TInfoForm>([&](TInfoForm &f) {
        shown = f.findChild<QLabel *>(QStringLiteral("InfoLabel"))->text();
        f.reject();
    });
    EXPECT_FALSE(form->CheckClipboardMonitor());
    EXPECT_EQ(shown, QStringLiteral(
                         "Wykryto monitor schowka systemowego! /usr/bin/clipman Czy chcesz kontynuować?"));
    // Cancelling refuses this one copy and leaves the check on for the next.
    EXPECT_TRUE(form->Settings().DetectClipboardMonitor);

    whenModal<TInfoForm>([](TInfoForm &f) {
        f.findChild<QCheckBox *>(QStringLiteral("cbShowNextTime"))->setChecked(true);
        f.accept();
    });
    // Accepting with the tick allows the copy and also turns the setting off, so later copies are
    // not checked.
    EXPECT_TRUE(form->CheckClipboardMonitor());
    EXPECT_FALSE(form->Settings().DetectClipboardMonitor);
}

TEST_F(MainFormTest, FocusGoesBackToAnAlarmOrTheActiveEditorButNotToAClosedOne)
{
    QWidget editor;
    editor.setFocusPolicy(Qt::StrongFocus);
    form->OpenForms().Add(&editor);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(zv::test::waitForWindowActive(&editor));
    EXPECT_EQ(form->FindFocusedWindow(), &editor);

    // A visible alarm window comes first.
    QWidget alarm;
    // The alarm is recognised by its object name, so a plain window with that name is enough.
    alarm.setObjectName(QStringLiteral("TasksAlarmDlg"));
    alarm.show();
    // The editor is still on the list, yet the alarm goes before it.
    EXPECT_EQ(form->FindFocusedWindow(), &alarm);
    alarm.hide();

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(zv::test::waitForWindowActive(&other));
    EXPECT_EQ(form->FindFocusedWindow(), nullptr) << "not an editor of the list";
    // The editor is listed and still open, so it gets the focus back, although another window is
    // active.
    form->RestoreFocus(&editor);
    ZV_TRY_COMPARE(QApplication::activeWindow(), &editor);

    // An editor closed meanwhile is left alone.
    other.activateWindow();
    ASSERT_TRUE(zv::test::waitForWindowActive(&other));
    form->OpenForms().Remove(&editor);
    // The list decides, not the pointer: an editor no longer on it must not be activated.
    form->RestoreFocus(&editor);
    // Gives a wrong activation time to arrive, since the next line checks that nothing has
    // changed.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &other);
}

TEST_F(MainFormTest, RestoringFromTheTrayOpensTheDataAgainAndNothingHappensWhileBusy)
{
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    form->Settings().MinimizeOnClose = true;
    form->TrayAgent()->SetTrayAvailableForTest(true);
    // Silenced, so the close below hides the window without a question.
    form->InfoDialog(QStringLiteral("ClosePromptDlg"))->SetShowNextTime(false);
    form->show();
    EXPECT_FALSE(form->close());
    ASSERT_FALSE(form->isVisible());
    ASSERT_FALSE(dm->IdentityOpen());

    form->SetBusy(true); // a backup runs
    // While busy the call does nothing at all: neither the window nor the data come back.
    form->RestoreMainWindow();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(dm->IdentityOpen());
    form->SetBusy(false);

    // The same wish once the backup is over: the window is shown and the data that the close had
    // shut are opened again.
    EXPECT_TRUE(form->ForceForeground());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(dm->IdentityOpen());
    EXPECT_TRUE(form->TrayAgent()->OpenTessarium->isEnabled());
}

// A second start while the wizard or the login is up: that window comes to
// the front; no second login opens behind it.
TEST_F(MainFormTest, ARestoreDuringTheStartBringsTheStartWindowForward)
{
    addIdentity(QStringLiteral("Jan"));
    // A plain modal dialog plays the part of the login; being modal and visible is what marks it
    // as the window to bring forward.
    QDialog login;
    login.setModal(true);
    login.show();
    form->RestoreMainWindow();
    EXPECT_TRUE(login.isVisible());
    EXPECT_FALSE(form->isVisible());
    // The restore must not open the identity behind the dialog, which is still waiting for its
    // answer.
    EXPECT_FALSE(dm->IdentityOpen());
}

TEST_F(MainFormTest, SendAllAndReceiveAllStartTheirRunsOnlyWithAnAccount)
{
    InstallProgramSections(*form);
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    QSignalSpy runs(form.get(), &TZvMainForm::mailTransferRequested);
    FormPart(*form, QStringLiteral("SendAllMsg"))->trigger();
    FormPart(*form, QStringLiteral("RecvAllMsg"))->trigger();
    // Without an account both actions end quietly: no run is announced and the window does not
    // become busy.
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_FALSE(form->MailTransferBusy());

    dm->Accounts.Append();
    dm->Accounts.FieldByName(QStringLiteral("account_name")).SetAsString(QStringLiteral("Praca"));
    // The server is this machine at port 1, so the runs reach no outside host. Only their start
    // and end matter, not any mail.
    dm->Accounts.FieldByName(QStringLiteral("host_in")).SetAsString(QStringLiteral("127.0.0.1"));
    dm->Accounts.FieldByName(QStringLiteral("port_in")).SetAsInteger(1);
    // No password prompt and a stored password, so the receiving run does not wait for an answer
    // that nobody gives.
    dm->Accounts.FieldByName(QStringLiteral("prompt_in")).SetAsBoolean(false);
    dm->Accounts.FieldByName(QStringLiteral("username_in")).SetAsString(QStringLiteral("jan"));
    // Stored passwords are kept encrypted, so the plain text must not be written to the field.
    dm->Accounts.FieldByName(QStringLiteral("password_in"))
        .SetAsString(EncryptStoredText(QStringLiteral("x")));
    dm->Accounts.Post();
    for (QAction *a :
         {FormPart(*form, QStringLiteral("SendAllMsg")), FormPart(*form, QStringLiteral("RecvAllMsg"))}) {
        a->trigger();
        EXPECT_TRUE(form->MailTransferBusy()) << a->objectName().toStdString();
        // The next action is triggered only after this run has ended, as both use the same busy
        // state.
        ZV_TRY_VERIFY_WITH_TIMEOUT(!form->MailTransferBusy(), 30000);
    }
    ASSERT_EQ(runs.size(), 2);
    // The first argument gives the direction: 1 for sending and 2 for receiving, in the order of
    // the triggers.
    EXPECT_EQ(runs[0][0].toInt(), 1);
    EXPECT_EQ(runs[1][0].toInt(), 2);
}

// A view that knows records 1 to 9.
class RecordView : public QWidget, public TSectionView
{
public:
    using QWidget::QWidget;
    bool GotoRecord(qint64 id, int) override
    {
        // Noted before the range is checked, so a refused record shows here too.
        Shown = id;
        return id > 0 && id < 10;
    }
    void SkinChanged() override { ++SkinChanges; }
    // Static for the same reason as in EditingView: the host makes the view, and the test reads
    // the values without a pointer to it.
    static inline qint64 Shown = 0;
    static inline int SkinChanges = 0;
};

TEST_F(MainFormTest, GoingToARecordBringsItsSectionToTheFrontAndAsksItsView)
{
    form->SectionHost().RegisterSectionView(sectTasks, [](QWidget *frame) { return new RecordView(frame); });
    addIdentity(QStringLiteral("Jan"));
    openFirst();
    ASSERT_TRUE(form->ShowSection(sectMail));
    // Starts from the mail, so the call has to change the section first and then ask the view. The
    // id 7 lies within 1 to 9 and is found.
    EXPECT_TRUE(form->SectionHost().GotoRecord(sectTasks, 7));
    EXPECT_EQ(form->Sections().Current(), sectTasks);
    EXPECT_EQ(RecordView::Shown, 7);
    // 70 is outside the view's range; its refusal comes back to the caller unchanged.
    EXPECT_FALSE(form->SectionHost().GotoRecord(sectTasks, 70));
    // A section without a view of its own has no records to show.
    EXPECT_FALSE(form->SectionHost().GotoRecord(sectSafe, 1));

    // Another skin reaches the open views.
    RecordView::SkinChanges = 0;
    form->ApplySkinImages();
    // One call for the one open view of this class, so a view is not told twice.
    EXPECT_EQ(RecordView::SkinChanges, 1);
}

TEST_F(MainFormTest, TheAlarmTimerRunsTheRegisteredCheckAndSmsGoesToTheRegisteredSender)
{
    int checks = 0;
    QList<qint64> sent;
    TZvSectionHost &host = form->SectionHost();
    // Before a sender is registered the request is refused with false.
    EXPECT_FALSE(host.StartSMSThread(2, 5));
    host.RegisterAlarmCheck([&checks] { ++checks; });
    host.RegisterSmsSender([&sent](int mode, qint64 id) {
        sent << mode << id;
        return true;
    });
    form->TimersHost().StartAlarms();
    // The check has run once already, with no wait in between: starting the alarms does not put
    // the first check off to the timer's first tick.
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(host.StartSMSThread(2, 5));
    // Mode and id reach the sender as they were given.
    EXPECT_EQ(sent, (QList<qint64>{2, 5}));
}

TEST_F(MainFormTest, ARequestedServiceRunsWhatASectionRegisteredUnderItsName)
{
    TZvSectionHost &host = form->SectionHost();
    QSignalSpy announced(form.get(), &TZvMainForm::serviceRequested);
    QStringList received;
    // Nothing is registered under the name yet, so the request has no effect beyond the signal
    // counted at the end.
    host.RequestService(QStringLiteral("NewSMS"), {QStringLiteral("Jan")});
    EXPECT_TRUE(received.isEmpty());
    host.RegisterService(QStringLiteral("NewSMS"),
                         [&received](const QStringList &arguments) { received = arguments; });
    // The host's own seams go through the same registry.
    host.RegisterService(zv::service::ShowOptions, [&received](const QStringList &arguments) {
        received = QStringList{QStringLiteral("options")} + arguments;
    });
    host.RequestService(QStringLiteral("NewSMS"), {QStringLiteral("Jan"), QStringLiteral("+48 600")});
    EXPECT_EQ(received, (QStringList{QStringLiteral("Jan"), QStringLiteral("+48 600")}));
    // A shortcut for the ShowOptions service: the number 4 becomes the text "4" on the way.
    host.ShowOptions(4);
    EXPECT_EQ(received, (QStringList{QStringLiteral("options"), QStringLiteral("4")}));
    // Three requests were made, and each is announced, the first one without a receiver included.
    EXPECT_EQ(announced.count(), 3);
}

namespace {

// The status bar's count and "Zaznaczonych" belong to the view in front:
// each view writes its own when shown, whatever the view before it wrote.
class SectionCounts : public ShownMainWindow
{
protected:
    // Joins the two panels into one text to compare. Waiting events are served first, so a count
    // that arrives through one is already in the labels.
    QString counts() const
    {
        QCoreApplication::processEvents();
        return FormPart<QLabel>(*form, QStringLiteral("StatusPanel2"))->text() + QStringLiteral(" | ") +
               FormPart<QLabel>(*form, QStringLiteral("StatusPanel3"))->text();
    }
};

TEST_F(SectionCounts, EveryViewShowsItsOwnCountsWhenShown)
{
    dm->DocDB.Execute(QStringLiteral("INSERT INTO tasks (subject) VALUES ('Raport')"));
    ASSERT_TRUE(form->ShowSection(sectTasks));
    // The row under the cursor counts as marked, so a table with one row reads 1 and 1 without a
    // click.
    ASSERT_EQ(counts(), QStringLiteral("1 | Zaznaczonych: 1"));
    for (const TZarvoSection empty : {sectAnnivers, sectNotes, sectSafe}) {
        SCOPED_TRACE(int(empty));
        // Shown the first time and again.
        for (int visit = 0; visit < 2; ++visit) {
            // Going by way of the tasks puts 1 and 1 into the panels each time, so a view that
            // fails to write its own zeros is caught. The second visit covers a view that exists
            // already.
            ASSERT_TRUE(form->ShowSection(sectTasks));
            ASSERT_TRUE(form->ShowSection(empty));
        }
        EXPECT_EQ(counts(), QStringLiteral("0 | Zaznaczonych: 0"));
        // The tasks read again behind it (the program's timers do) leave the
        // counts of the view in front alone.
        if (dm->SelTasks.Active())
            dm->SelTasks.Refresh();
        // Still zero after the reading: a view may write to the panels only while it is in front.
        EXPECT_EQ(counts(), QStringLiteral("0 | Zaznaczonych: 0"));
    }
}

} // namespace

namespace {

// A change of section clears the marks of the views; coming back, the row
// under the cursor is the one marked, counted and taken by the commands.
TEST_F(SectionCounts, TheRowShownIsMarkedAgainWhenItsSectionComesBack)
{
    // The rows are written before their sections are shown, so the views find them on the first
    // visit.
    dm->DocDB.Execute(QStringLiteral(
        "INSERT INTO address_book (search_name, display_name) VALUES ('Nowak, Jan', 'Jan Nowak')"));
    dm->DocDB.Execute(QStringLiteral("INSERT INTO tasks (subject) VALUES ('Raport')"));
    for (const TZarvoSection section : {sectAddress, sectTasks}) {
        SCOPED_TRACE(int(section));
        // The first visit makes the view and the second comes back to it. The mark has to be there
        // both times, since leaving the section clears it.
        for (int visit = 0; visit < 2; ++visit) {
            SCOPED_TRACE(visit);
            ASSERT_TRUE(form->ShowSection(section));
            EXPECT_EQ(counts(), QStringLiteral("1 | Zaznaczonych: 1"));
            ASSERT_TRUE(form->ShowSection(sectGroups));
        }
    }
}

// The notes read again while another view is in front leave its counts.
TEST_F(SectionCounts, NotesReadBehindTheViewInFrontLeaveItsCounts)
{
    // The notes are shown first, so their view exists and follows the table when the safe covers
    // it.
    ASSERT_TRUE(form->ShowSection(sectNotes));
    dm->Notes.Insert();
    dm->Notes.FieldByName(QStringLiteral("subject")).SetAsString(QStringLiteral("Lista"));
    dm->Notes.Post();
    ASSERT_TRUE(form->ShowSection(sectSafe));
    ASSERT_EQ(counts(), QStringLiteral("0 | Zaznaczonych: 0"));
    // Reading again and moving the cursor would both give the notes a new count to report. Neither
    // may reach the panels while the safe is in front.
    dm->Notes.Refresh();
    dm->Notes.Last();
    EXPECT_EQ(counts(), QStringLiteral("0 | Zaznaczonych: 0"));
}

} // namespace
