/*
 * Drives the main window's commands as a user would and checks what comes of them: which actions
 * are enabled, which texts are shown, which files and settings change. A test opens an identity
 * when it needs one, arranges data or focus, calls ActionUpdate where enabled states matter, and
 * triggers the action. File choosers, the printer list and the online check are replaced through
 * hooks on the action objects or the form, while real modal dialogs are filled in by a handler
 * registered beforehand. Both have to be in place before the trigger, because the command asks its
 * questions while trigger() is still running.
 */
#include "shell/main_actions.h"

#include "datastore/doc_dm.h"
#include "datastore/ui/create_backup_dialog.h"
#include "datastore/ui/properties_dialog.h"
#include "foundation/program_ini.h"
#include "mail/ui/tests/recording_editor.h"
#include "platform/core/clock.h"
#include "platform/ui/scripted_user_interface.h"
#include "platform/ui/widgets/info_dialog.h"
#include "shell/identity_actions.h"
#include "shell/main_form.h"
#include "shell/main_timers.h"
#include "shell/section_switcher.h"
#include "shell/startup.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/log_capture.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qt_wait.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/test_env.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Starts with the window built but no identity open, so a test can check the closed state first
// and then call open(). Tests that never call open() cover commands that work without an identity.
class MainActionsTest : public MainWindowOverIdentity
{
protected:
    void SetUp() override
    {
        // A fatal assertion leaves only the function it stands in, so the base set-up is wrapped.
        // Without the wrapper a failed base would be followed by a dereference of a form that may
        // not exist.
        ASSERT_NO_FATAL_FAILURE(MainWindowOverIdentity::SetUp());
        actions = TMainActions::Of(*form);
        ASSERT_NE(actions, nullptr);
    }
    // Opens the identity and then refreshes the actions by hand, so that the enabled states can be
    // read at once on return. Later changes of section, selection or focus need their own
    // ActionUpdate call.
    void open()
    {
        ASSERT_NO_FATAL_FAILURE(openIdentity());
        actions->ActionUpdate();
    }
    // Actions that are all disabled without an identity and all enabled with one, whatever else is
    // selected. One that also needs a section or a marked record, such as ExportVCard, does not
    // belong here. Options comes from the identity actions but keeps the same rule.
    QList<QAction *> sharedRule() const
    {
        return {actions->Properties,
                actions->Password,
                actions->CreateBackup,
                actions->RestoreBackup,
                actions->Compact,
                actions->Categories,
                actions->ForgetPasswords,
                actions->Accounts,
                actions->MailFilters,
                actions->Find,
                actions->Print,
                actions->ExportCSV,
                TIdentityActions::Of(*form)->Options};
    }

    // Built with the fixture object, thus before SetUp runs. Tests queue answers in it and read
    // back the messages and records it has gathered.
    zv::test::ScriptedUi ui;
    // Found through the form in SetUp and not deleted here; it is of use only while the form
    // lives.
    TMainActions *actions = nullptr;
};

TEST_F(MainActionsTest, DataActionsFollowTheOpenIdentity)
{
    // Refreshed with nothing open, so the disabled states below come from the rule itself and not
    // from how the actions happened to be created.
    actions->ActionUpdate();
    for (QAction *a : sharedRule())
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    open();
    for (QAction *a : sharedRule())
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // The other system's address book cannot be written here.
    EXPECT_FALSE(actions->ExportWAB->isEnabled());
    // The menus carry them.
    QMenu *file = form->menuBar()->findChild<QMenu *>(QStringLiteral("miFile"));
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->findChild<QMenu *>(QStringLiteral("miDatabase")), nullptr);
    EXPECT_NE(form->menuBar()->findChild<QMenu *>(QStringLiteral("miEdit")), nullptr);
}

// The commands join the window's own menus and actions by name; a name that
// is found nowhere is logged as a fault of the program, and fails here.
class MainActionsJoin : public MainWindowFixture
{
protected:
    zv::test::LogCapture log; // made before the window is
};

TEST_F(MainActionsJoin, EveryMenuAndActionJoinedByNameIsThere)
{
    // The capture has been listening since before SetUp, so this covers everything logged while
    // the window was built. The text stops before the kind of part is named, so a missing menu or
    // action would both match.
    EXPECT_FALSE(log.Logged(QStringLiteral("the main window has no")))
        << log.Messages().join(u'\n').toStdString();
    QMenu *tools = form->menuBar()->findChild<QMenu *>(QStringLiteral("miTools"));
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->actions().contains(TMainActions::Of(*form)->Accounts));
}

// The sections and the tray menu take the window's actions by name too; a
// name found nowhere is logged as the same fault (and fails any test that
// meets it), for the sections' host and the tray's alike.
TEST_F(MainActionsJoin, AnActionAskedForByANameThatIsNotThereIsLogged)
{
    // Names that exist come first: each host must hand out the very object the form holds, and the
    // log must still be clean before a wrong name is tried.
    EXPECT_EQ(form->SectionHost().MainAction(QStringLiteral("CloseApp")),
              FormPart(*form, QStringLiteral("CloseApp")));
    EXPECT_EQ(form->AgentHost().MainAction(QStringLiteral("Mail")), FormPart(*form, QStringLiteral("Mail")));
    EXPECT_FALSE(log.Logged(QStringLiteral("the main window has no")));
    EXPECT_EQ(form->SectionHost().MainAction(QStringLiteral("NoSuchAction")), nullptr);
    EXPECT_TRUE(log.Logged(QStringLiteral("the main window has no action named \"NoSuchAction\"")));
    // A different name from the one asked of the section host, so the message found next can only
    // come from this call.
    EXPECT_EQ(form->AgentHost().MainAction(QStringLiteral("NoTrayAction")), nullptr);
    EXPECT_TRUE(log.Logged(QStringLiteral("the main window has no action named \"NoTrayAction\"")));
}

// A group's CSV export writes the group in front: without one there is none.
TEST_F(MainActionsTest, TheCsvExportOfGroupsWantsAGroup)
{
    open();
    ASSERT_TRUE(form->ShowSection(sectGroups));
    actions->ActionUpdate();
    EXPECT_FALSE(actions->ExportCSV->isEnabled());
    dm->DocDB.Execute(QStringLiteral("INSERT INTO groups (group_name) VALUES ('Praca')"));
    // The row was inserted straight into the database, behind the dataset's back. An open dataset
    // has to be refreshed to see it, and a closed one has to be opened.
    dm->Groups.Active() ? dm->Groups.Refresh() : dm->Groups.Open();
    actions->ActionUpdate();
    EXPECT_TRUE(actions->ExportCSV->isEnabled());
}

TEST_F(MainActionsTest, AddressActionsOnlyInTheAddressSection)
{
    open();
    EXPECT_FALSE(actions->ExportVCard->isEnabled());
    EXPECT_FALSE(actions->EnvelopePrint->isEnabled());
    ASSERT_TRUE(form->ShowSection(sectAddress));
    actions->ActionUpdate();
    EXPECT_TRUE(actions->EnvelopePrint->isEnabled());
    EXPECT_FALSE(actions->ExportVCard->isEnabled()); // nothing selected yet
    // The key alone is enough: this test inserts no person, so the action follows the set of
    // marked keys and not the rows behind them.
    dm->SelectionKeys(TDocDM::selAddress).AddKey(1);
    actions->ActionUpdate();
    EXPECT_TRUE(actions->ExportVCard->isEnabled());
    // The test leaves key 1 marked, so it is the change of section that has to switch the export
    // off.
    ASSERT_TRUE(form->ShowSection(sectNotes));
    actions->ActionUpdate();
    EXPECT_FALSE(actions->ExportVCard->isEnabled());
}

// "Wizytówka (vCard)..." writes every marked person, under a name that is
// no one person's; a single mark writes the person shown.
class VCardExport : public ShownMainWindow
{
};

TEST_F(VCardExport, WritesEveryMarkedPersonIntoTheFile)
{
    for (const char *name : {"Adam Lis", "Ewa Nowak", "Jan Wiśniewski"})
        dm->DocDB.Execute(
            QStringLiteral("INSERT INTO address_book (search_name, display_name) VALUES (?, ?)"),
            {QString::fromUtf8(name), QString::fromUtf8(name)});
    ASSERT_TRUE(form->ShowSection(sectAddress));
    TMainActions *actions = TMainActions::Of(*form);
    ASSERT_NE(actions, nullptr);
    QStringList proposed;
    QString target;
    // Stands in for the file chooser: it notes the proposed name and returns target. The capture
    // is by reference, so target has to be set before each trigger.
    actions->ExportFileDialog = [&](const QString &, const QString &, const QString &name) {
        proposed << name;
        return target;
    };
    // Reads back the file last exported and returns its FN lines. A vCard carries its formatted
    // name there, and matching only the start of the line also accepts an FN with parameters. The
    // lambda returns a value, so it can use EXPECT but not ASSERT, which returns nothing.
    const auto cards = [&target] {
        QFile f(target);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << target.toStdString();
        const QString text = QString::fromUtf8(f.readAll());
        QStringList names;
        for (const QString &line : text.split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1String("FN")))
                names << line;
        // One name for each card: three people must give three BEGIN lines and three FN lines.
        EXPECT_EQ(int(text.count(QLatin1String("BEGIN:VCARD"))), names.size());
        return names;
    };

    QWidget *view = form->Sections().SectionView(sectAddress);
    ASSERT_NE(view, nullptr);
    // Looked up inside the section's view, because the main actions have a SelectAll of their own
    // that works on the focused edit.
    view->findChild<QAction *>(QStringLiteral("SelectAll"))->trigger();
    ASSERT_EQ(dm->SelectionKeys(TDocDM::selAddress).Count(), 3);
    // The marks have just changed, and a disabled QAction ignores trigger(), so the export must be
    // enabled first.
    actions->ActionUpdate();
    target = dir.filePath(QStringLiteral("wszyscy.vcf"));
    actions->ExportVCard->trigger();
    // value() gives an empty string when the dialog was never asked, so a missing proposal fails
    // the comparison instead of stopping the run.
    EXPECT_EQ(proposed.value(0), QStringLiteral("Wizytówki.vcf"));
    EXPECT_EQ(cards().size(), 3);

    view->findChild<QAction *>(QStringLiteral("UnselectAll"))->trigger();
    // Moves the cursor to the person, both to read her key for the single mark and to make her the
    // record shown.
    dm->SelAddress.Locate(QStringLiteral("display_name"), QStringLiteral("Ewa Nowak"));
    dm->SelectionKeys(TDocDM::selAddress)
        .AddKey(dm->SelAddress.FieldByName(QStringLiteral("address_id")).AsInteger());
    target = dir.filePath(QStringLiteral("ewa.vcf"));
    actions->ExportVCard->trigger();
    EXPECT_EQ(proposed.value(1), QStringLiteral("Ewa Nowak.vcf"));
    EXPECT_EQ(cards(), QStringList{QStringLiteral("FN:Ewa Nowak")});
}

TEST_F(MainActionsTest, CompactLogsOutAndOpensTheIdentityAgain)
{
    open();
    // Compacting closes the data for a while, so what counts is the end state: the same identity
    // open again and no message shown.
    actions->Compact->trigger();
    EXPECT_TRUE(form->DataOpen());
    EXPECT_EQ(dm->IdentityName(), QStringLiteral("Jan"));
    EXPECT_TRUE(ui->messages().isEmpty());
}

// Settings restored from a backup made in another home name its backup
// folder; the backup dialogs open in this home's default one instead.
TEST_F(MainActionsTest, TheBackupDialogsOpenInAFolderThatIsHere)
{
    open();
    QStringList offered;
    // A copy of the present hooks with one replaced, so that setting them back leaves the others
    // as they were.
    TZvMainForm::TDialogHooks hooks = form->DialogHooks();
    hooks.ChooseBackupFile = [&](const QString &proposed) {
        offered << proposed;
        return QString();
    };
    form->SetDialogHooks(std::move(hooks));
    QString proposed;
    // The handler is registered before the trigger because the modal dialog holds trigger() until
    // it closes. It reads the proposed file name and rejects the dialog, as only the proposal is
    // of interest.
    const auto createBackup = [&] {
        zv::test::whenModal<TCreateBackupDlg>([&](TCreateBackupDlg &d) {
            proposed = d.FileName->text();
            d.reject();
        });
        actions->CreateBackup->trigger();
    };

    // The default folder is asked of fresh settings and not written out, so the test holds in any
    // home folder.
    TZvSettings defaults;
    defaults.SetDefaults();
    const QString defaultFolder = defaults.BackupFolder;
    form->Settings().BackupFolder = QStringLiteral("/home/someone-else/.local/share/Zarvo/Kopia zapasowa/");
    actions->RestoreBackup->trigger();
    createBackup();
    EXPECT_EQ(offered, QStringList{defaultFolder});
    EXPECT_TRUE(proposed.startsWith(defaultFolder)) << proposed.toStdString();

    const QString here = dir.filePath(QStringLiteral("kopie")) + QLatin1Char('/');
    // The folder has to exist before the dialogs are opened, since that is what sets this case
    // apart from the one above: a folder that is there is kept, one that is not gives way to the
    // default.
    ASSERT_TRUE(QDir().mkpath(here));
    form->Settings().BackupFolder = here;
    offered.clear();
    actions->RestoreBackup->trigger();
    createBackup();
    EXPECT_EQ(offered, QStringList{here});
    EXPECT_TRUE(proposed.startsWith(here)) << proposed.toStdString();
    EXPECT_TRUE(form->DataOpen());
}

TEST_F(MainActionsTest, ForgetPasswordsAsksFirst)
{
    open();
    // Queued before the trigger, as the question is put and answered inside it.
    ui->pushAnswer(zv::ui::Button::Cancel);
    actions->ForgetPasswords->trigger();
    const auto records = ui->records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.last().text,
              QStringLiteral("Czy na pewno chcesz usunąć wszystkie zapamiętane hasła do kont pocztowych?"));
    EXPECT_EQ(records.last().icon, zv::ui::Icon::Warning);
}

TEST_F(MainActionsTest, NoPrinterIsAnError)
{
    open();
    // An empty list makes the result independent of the printers on the machine that runs the
    // test. The spy then shows that the command stopped at the message and requested no service.
    actions->Printers = [] { return QStringList(); };
    QSignalSpy services(form.get(), &TZvMainForm::serviceRequested);
    actions->Print->trigger();
    EXPECT_EQ(ui->messages(), QStringList{QStringLiteral("Żadna drukarka nie została zainstalowana.")});
    EXPECT_TRUE(services.isEmpty());
}

TEST_F(MainActionsTest, BugReportWritesToTheReportAddress)
{
    InstallProgramSections(*form);
    open();
    RecordedEditor rec;
    // The recording editor writes what it is given into rec, which outlives it on the test's
    // stack, so the message can be checked without a real editor.
    MessageOpeningHooks().CreateMessageEditor = [&rec, this](TDocDM &, TMailMsgType, int, int) {
        return std::make_unique<RecordingEditor>(rec, dir.filePath(QStringLiteral("work/")));
    };
    actions->BugReport->trigger();
    // The hooks are shared by the whole program and the lambda refers to this test's locals. They
    // are cleared before the first ASSERT, which could leave the function and let a later test
    // call into a dead frame.
    MessageOpeningHooks() = {};
    ASSERT_TRUE(rec.shown);
    EXPECT_EQ(rec.to, ReadProgramIniString(QStringLiteral("Service"), QStringLiteral("BugCenter")));
    EXPECT_EQ(rec.subject, QStringLiteral("Zarvo Tessarium - Raport o błędach"));
    // The body goes in as the user's message format (HTML by default).
    const QString body = rec.body.join(u'\n').replace(QStringLiteral("&#160;"), QStringLiteral(" "));
    EXPECT_TRUE(body.contains(QStringLiteral("Używam programu Zarvo Tessarium 3.20.0")));
    EXPECT_TRUE(body.contains(QStringLiteral("i chciał(a)bym poinformować o wystąpieniu błędu.")));
    EXPECT_TRUE(body.contains(QStringLiteral("Anty-Spam: Wyłączony")));
}

TEST_F(MainActionsTest, ClipboardCommandsFollowTheFocusedEdit)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("adres@example.pl"));
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    // Focus may arrive only after events have been processed, so it is waited for; the clipboard
    // rules look at the focused widget.
    ZV_TRY_VERIFY(QApplication::focusWidget() == &edit);
    // Marks "adres", the first 5 of 16 characters. Copy and cut need a selection, and SelectAll at
    // the end has to widen it to all 16.
    edit.setSelection(0, 5);
    actions->ActionUpdate();
    EXPECT_TRUE(actions->CopyText->isEnabled());
    EXPECT_TRUE(actions->CutText->isEnabled());
    // Read-only leaves the selection alone, so copying stays possible while cutting and pasting,
    // which change the text, do not.
    edit.setReadOnly(true);
    actions->ActionUpdate();
    EXPECT_TRUE(actions->CopyText->isEnabled());
    EXPECT_FALSE(actions->CutText->isEnabled());
    EXPECT_FALSE(actions->PasteText->isEnabled());
    actions->SelectAll->trigger();
    EXPECT_EQ(edit.selectedText(), edit.text());
}

TEST_F(MainActionsTest, AnUpdateFileAsksOnlyForANewerVersion)
{
    TIdentityActions *identity = TIdentityActions::Of(*form);
    QStringList asked;
    // Takes the place of the notice: it records the question, ticks the don't-ask box and declines
    // the update.
    identity->UpdateInfoDialog = [&](const QString &text, bool &dontAsk) {
        asked << text;
        dontAsk = true;
        return false;
    };
    SetAutoUpdate(true);
    const QString file = dir.filePath(QStringLiteral("update.inf"));
    // Writes an update file with the given version and hands it over. Truncating drops the
    // previous offer, and closing first makes sure the whole text is on disk when it is read.
    const auto offer = [&](const char *version) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[Zarvo Tessarium]\nNewVersion=") + version + "\nURL=https://example.org/\n");
        f.close();
        identity->UpdateMgrDownload(file);
    };
    // The program is 3.20.0 and versions compare number by number. 3.3.0 is older because 3 is
    // less than 20, though as text it would sort later; 3.20.0 is equal and so not newer. Neither
    // may ask, so the setting stays on. 3.100.0 is newer because 100 is more than 20, though as
    // text it would sort earlier.
    offer("3.3.0");
    offer("3.20.0");
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(GetAutoUpdate());
    offer("3.100.0");
    EXPECT_EQ(
        asked,
        QStringList{QStringLiteral(
            "Dostępna jest nowa wersja programu Zarvo Tessarium (3.100.0). Czy chcesz ją teraz pobrać?")});
    EXPECT_FALSE(GetAutoUpdate()); // "Nie pytaj się następnym razem"
    EXPECT_EQ(GetLastAutoUpdate(), zv::today());
}

TEST_F(MainActionsTest, TheUpdateNoticeHasItsOwnDontAskBox)
{
    TIdentityActions *identity = TIdentityActions::Of(*form);
    actions->Online = [] { return true; };
    SetAutoUpdate(true);
    const QString file = dir.filePath(QStringLiteral("update.inf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Zarvo Tessarium]\nNewVersion=9.0.0\n");
    f.close();
    QString caption, text, box;
    // Starts as true, so the false expected below can only have been read from the dialog.
    bool helpEnabled = true;
    // The values are copied out because the dialog is gone once UpdateMgrDownload returns. The box
    // is ticked and the dialog then rejected, to show that the tick counts even when the update is
    // declined.
    zv::test::whenModal<TUpdateInfoDlg>([&](TUpdateInfoDlg &dlg) {
        caption = dlg.windowTitle();
        text = dlg.InfoLabel->text();
        auto *check = dlg.cbShowNextTime;
        box = check->text();
        helpEnabled = dlg.findChild<QPushButton *>(QStringLiteral("HelpBtn"))->isEnabled();
        check->setChecked(true);
        dlg.reject();
    });
    QSignalSpy services(form.get(), &TZvMainForm::serviceRequested);
    identity->UpdateMgrDownload(file);
    EXPECT_EQ(caption, QStringLiteral("Zarvo Tessarium"));
    EXPECT_EQ(text,
              QStringLiteral(
                  "Dostępna jest nowa wersja programu Zarvo Tessarium (9.0.0). Czy chcesz ją teraz pobrać?"));
    EXPECT_EQ(box, QStringLiteral("&Nie pytaj się następnym razem"));
    EXPECT_FALSE(helpEnabled);
    EXPECT_FALSE(GetAutoUpdate());
    EXPECT_TRUE(services.isEmpty()) << "Anuluj starts no update";

    // OK with the box left empty runs the update and keeps asking.
    zv::test::whenModal<TInfoForm>([](TInfoForm &dlg) { dlg.accept(); });
    identity->UpdateMgrDownload(file);
    // The first round left the setting off, so accepting with an empty box has to switch it on
    // again, not merely leave it alone.
    EXPECT_TRUE(GetAutoUpdate());
    ASSERT_FALSE(services.isEmpty());
    EXPECT_EQ(services.last()[0].toString(), QStringLiteral("UpdateWizard"));
    // The wizard shows without waiting, with no owner while the window is
    // hidden; the test closes it (closed by hand it would ask first).
    QWidget *wizard = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("UpdateWizardDlg") && top->isVisible())
            wizard = top;
    ASSERT_NE(wizard, nullptr);
    delete wizard;
}

TEST_F(MainActionsTest, PropertiesMoveTheFolderAndRenameTheDefaultIdentity)
{
    // The default identity is kept by name, so renaming Jan has to carry this entry along or it
    // would point at nobody.
    form->IdentityList().DefaultIdentity = QStringLiteral("Jan");
    open();
    const QString moved = dir.filePath(QStringLiteral("Nowy")) + QLatin1Char('/');
    zv::test::whenModal<TPropertiesDlg>([&](TPropertiesDlg &dlg) {
        dlg.Identity->setText(QStringLiteral("Janek"));
        dlg.DBFolder->setText(moved);
        // Clicks the button instead of calling accept(), so the dialog's own OK handling runs as
        // it does for a user.
        dlg.OKBtn->click();
    });
    actions->Properties->trigger();
    EXPECT_TRUE(ui->messages().isEmpty()) << ui->messages().join(QLatin1Char('|')).toStdString();
    // The splash names the move and then each file as it is copied.
    QStringList progress;
    for (const auto &r : ui->records())
        if (r.kind == zv::ui::ScriptedUserInterface::Kind::ProgressStart ||
            r.kind == zv::ui::ScriptedUserInterface::Kind::ProgressText)
            progress << r.text;
    // indexOf matches whole entries and gives -1 when there is none. Searching for the file's text
    // from start onwards, and asking for a later index, proves that the copy is announced after
    // the move.
    const qsizetype start = progress.indexOf(QStringLiteral("Przenoszenie bazy danych..."));
    ASSERT_GE(start, 0) << progress.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(progress.indexOf(QStringLiteral("Kopiowanie zarvo_db.dat"), start), start)
        << progress.join(QLatin1Char('|')).toStdString();
    // A move and not a copy: the old folder is gone, the list names the new one, and the identity
    // is open again from there.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(moved + QStringLiteral("zarvo_db.dat")));
    ASSERT_EQ(form->IdentityList().Count(), 1);
    EXPECT_EQ(form->IdentityList().GetItem(0)->Folder, moved);
    EXPECT_EQ(form->IdentityList().GetItem(0)->Name, QStringLiteral("Janek"));
    EXPECT_EQ(form->IdentityList().DefaultIdentity, QStringLiteral("Janek"));
    EXPECT_TRUE(form->DataOpen());
    EXPECT_EQ(dm->IdentityFolder(), moved);
}

TEST_F(MainActionsTest, PropertiesRefuseAFolderInsideTheIdentitysOwn)
{
    open();
    zv::test::whenModal<TPropertiesDlg>([&](TPropertiesDlg &dlg) {
        // A successful move ends with the old folder removed, so a target inside it would vanish
        // along with it. The refusal must come before anything is touched: no new folder, the
        // database still in place and the identity open.
        dlg.DBFolder->setText(folder + QStringLiteral("kopia/"));
        dlg.OKBtn->click();
    });
    actions->Properties->trigger();
    EXPECT_EQ(ui->messages(),
              QStringList{QStringLiteral("Nie można przenieść bazy danych do wskazanego folderu.")});
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("kopia")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("zarvo_db.dat")));
    EXPECT_EQ(form->IdentityList().GetItem(0)->Folder, folder);
    EXPECT_TRUE(form->DataOpen());
}

TEST_F(MainActionsTest, RepairWithoutAnIdentityAsksForTheFolderAndCancelChangesNothing)
{
    TIdentityActions *identity = TIdentityActions::Of(*form);
    int asked = 0;
    identity->ChooseRepairFolder = [&] {
        ++asked;
        return QString();
    };
    // Drops whatever was recorded while the window was set up, so the empty list expected at the
    // end speaks for the repair command alone.
    ui->clear();
    identity->RepairIdentity->trigger();
    EXPECT_EQ(asked, 1);
    // With no folder chosen the command ends quietly: no data is opened, and no message or
    // progress is shown.
    EXPECT_FALSE(dm->Descriptor().Active());
    EXPECT_TRUE(ui->records().isEmpty());
}

} // namespace
