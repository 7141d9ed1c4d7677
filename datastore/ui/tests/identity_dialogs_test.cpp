/*
 * Tests the identity dialogs by clicking and typing in them as a user would. IdentityDialogs
 * supplies a temporary folder, an identity list and a scripted interface that records messages and
 * gives queued answers; the properties and repair fixtures add files and objects to it. Steps for
 * a modal dialog are registered before the call that opens it, since that call returns only after
 * it closes. The program folder is global state, so it is set before each test and put back after
 * it.
 */
#include "datastore/doc_dm.h"
#include "datastore/identity_alone.h"
#include "datastore/identity_database.h"
#include "datastore/identity_descriptor.h"
#include "datastore/ui/change_password_dialog.h"
#include "datastore/ui/default_identity_dialog.h"
#include "datastore/ui/delete_identity_dialog.h"
#include "datastore/ui/import_options_dialog.h"
#include "datastore/ui/login_identity_dialog.h"
#include "datastore/ui/properties_dialog.h"
#include "datastore/ui/repair_identity_dialog.h"
#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "foundation/text_utils.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qstring_printer.h"
#include "testsupport/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "datastore/tests/other_copy.h"
#include "datastore/tests/test_helpers.h"

#include <gtest/gtest.h>

using zv::test::ScriptedUi;
using zv::test::whenModal;
using Kind = zv::ui::ScriptedUserInterface::Kind;

namespace {

class IdentityDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetProgramFolder(zv::test::programDir());
        list.FileName = dir.filePath(QStringLiteral("profiles.ini"));
    }
    // PropertiesDialog points the global program folder into its temporary folder, which is gone
    // after the test, so it has to be reset here.
    void TearDown() override { SetProgramFolder(zv::test::programDir()); }

    // The list keeps the identity and the caller gets a pointer to it. Fixtures use that pointer
    // after adding further identities. Without a folder argument the identity gets one under the
    // temporary folder, for example "Jan/", with the slash that code joining file names relies on;
    // the folder itself is not created.
    TZvIdentity *add(const QString &name, const QString &folder = QString())
    {
        TZvIdentity *identity = list.Add();
        identity->Name = name;
        identity->Folder = folder.isEmpty() ? dir.filePath(name) + QLatin1Char('/') : folder;
        return identity;
    }

    QTemporaryDir dir;
    TZvIdentityList list;
    ScriptedUi script;
};

// ---------------------------------------------------------------- login

TEST_F(IdentityDialogs, LoginWithAnEmptyListOffersOnlyANewIdentity)
{
    TLoginIdentityDlg dlg;
    dlg.SetIdentities(list);
    int wizardRuns = 0;
    // The counter makes the first run return false and the second true, so one test covers both
    // the dialog staying open and its closing with OK.
    dlg.NewIdentity = [&] { return ++wizardRuns == 2; }; // the first wizard is cancelled
    whenModal<TLoginIdentityDlg>([&](TLoginIdentityDlg &shown) {
        EXPECT_EQ(shown.IdentityList->currentIndex(), -1);
        EXPECT_FALSE(shown.OKBtn->isEnabled());
        QTest::mouseClick(shown.NewBtn, Qt::LeftButton);
        // The cancelled wizard must not have closed the dialog, or the second click would have
        // nothing to press.
        EXPECT_TRUE(shown.isVisible());
        QTest::mouseClick(shown.NewBtn, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_TRUE(dlg.NewIdentityCreated);
    EXPECT_EQ(wizardRuns, 2);
}

TEST_F(IdentityDialogs, LoginPreselectsTheDefaultOrTheFirstIdentity)
{
    add(QStringLiteral("Dom"));
    add(QStringLiteral("Praca"));
    list.DefaultIdentity = QStringLiteral("Praca");
    // "Praca" is at index 1 of the list. "Brak" is not in it, so SetIdentities leaves no selection
    // and showEvent picks index 0.
    for (const auto &[defaultName, expected] :
         {std::pair{QStringLiteral("Praca"), 1}, std::pair{QStringLiteral("Brak"), 0}}) {
        list.DefaultIdentity = defaultName;
        TLoginIdentityDlg dlg;
        dlg.SetIdentities(list);
        // A copy, as clang 14 cannot capture a structured binding.
        whenModal<TLoginIdentityDlg>([&, expected = expected](TLoginIdentityDlg &shown) {
            EXPECT_EQ(shown.IdentityList->currentIndex(), expected);
            EXPECT_TRUE(shown.OKBtn->isEnabled());
            zv::test::clickIndicator(shown.cbSetDefault);
            QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
        });
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
        EXPECT_TRUE(dlg.cbSetDefault->isChecked());
        EXPECT_FALSE(dlg.NewIdentityCreated);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Zarvo Tessarium"));
    }
}

// ---------------------------------------------------------------- default, delete, import options

TEST_F(IdentityDialogs, DefaultIdentityIsSelectedAndAnotherCanBeChosen)
{
    add(QStringLiteral("Dom"));
    add(QStringLiteral("Praca"));
    list.DefaultIdentity = QStringLiteral("Praca");
    TDefaultIdentityDlg dlg(list);
    // Switched on here so that the click below switches it off, which shows that the dialog's own
    // control is read back after OK.
    dlg.cbAutoLogin->setChecked(true);
    whenModal<TDefaultIdentityDlg>([](TDefaultIdentityDlg &shown) {
        EXPECT_EQ(shown.SelectedName(), QStringLiteral("Praca"));
        const QRect first = shown.IdentityList->visualItemRect(shown.IdentityList->item(0));
        // A list view takes its mouse events on the viewport, and visualItemRect is in viewport
        // coordinates, so the click has to go there and not to the list widget.
        QTest::mouseClick(shown.IdentityList->viewport(), Qt::LeftButton, {}, first.center());
        zv::test::clickIndicator(shown.cbAutoLogin);
        QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.SelectedName(), QStringLiteral("Dom"));
    EXPECT_FALSE(dlg.cbAutoLogin->isChecked());
}

// The folder's removal is preselected, and the question names the identity. Cancel has to come
// back as Rejected, which is what a caller tests before it removes anything.
TEST_F(IdentityDialogs, DeleteAsksByNameAndDeletesTheFolderByDefault)
{
    TDeleteIdentityDlg dlg;
    dlg.SetIdentityName(QStringLiteral("Praca"));
    EXPECT_EQ(dlg.Label1->text(), QStringLiteral("Czy na pewno chcesz usunąć tożsamość Praca?"));
    whenModal<TDeleteIdentityDlg>([](TDeleteIdentityDlg &shown) {
        EXPECT_TRUE(shown.DeleteDB->isChecked());
        QTest::mouseClick(shown.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

// Allowing duplicates, index 1, is preselected by the form. Clicking Option2 has to give index 2,
// which ties the order of the buttons to the enum.
TEST_F(IdentityDialogs, ImportOptionsAllowDuplicatesUnlessAnotherChoiceIsMade)
{
    TImportOptionsDlg dlg;
    EXPECT_EQ(dlg.ItemIndex(), TImportOptionsDlg::AllowDuplicates);
    EXPECT_FALSE(dlg.HelpBtn->isEnabled());
    whenModal<TImportOptionsDlg>([](TImportOptionsDlg &shown) {
        zv::test::clickIndicator(shown.Option2);
        QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.ItemIndex(), TImportOptionsDlg::SkipDuplicates);
}

// ---------------------------------------------------------------- password

TEST_F(IdentityDialogs, PasswordMustBeConfirmedUnlessItIsRemoved)
{
    TChangePswdDlg dlg;
    whenModal<TChangePswdDlg>([this](TChangePswdDlg &shown) {
        EXPECT_EQ(shown.focusWidget(), shown.Password);
        QTest::keyClicks(shown.Password, QStringLiteral("Tajne1"));
        // Differs from the password just in the case of the first letter, so the comparison has to
        // be case-sensitive to refuse it.
        QTest::keyClicks(shown.RepeatPassword, QStringLiteral("tajne1"));
        QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
        EXPECT_TRUE(shown.isVisible());
        EXPECT_EQ(shown.focusWidget(), shown.Password);
        ASSERT_EQ(script->records().size(), 1);
        const auto message = script->records().constFirst();
        EXPECT_EQ(message.text,
                  QStringLiteral("Nowe hasło nie zostało poprawnie potwierdzone.\n\rSprawdź, czy "
                                 "hasło potwierdzające zgadza sie z nowym hasłem."));
        EXPECT_EQ(message.caption, QStringLiteral("Zarvo Tessarium"));
        EXPECT_EQ(message.icon, zv::ui::Icon::Error);

        zv::test::clickIndicator(shown.SetSafePassword);
        // Just the confirmation is typed again: the refusal has to leave the first field as it was
        // for OK to pass now.
        shown.RepeatPassword->clear();
        QTest::keyClicks(shown.RepeatPassword, QStringLiteral("Tajne1"));
        QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.NewPassword(), QStringLiteral("Tajne1"));
    EXPECT_TRUE(dlg.SafeOnly());

    // Clears the record of the refusal above, so that the empty record checked below speaks for
    // the second dialog alone.
    script->clear();
    TChangePswdDlg remove;
    whenModal<TChangePswdDlg>([](TChangePswdDlg &shown) {
        QTest::keyClicks(shown.Password, QStringLiteral("jedno"));
        QTest::keyClicks(shown.RepeatPassword, QStringLiteral("drugie"));
        // The two entries still differ, but with this box on they must not matter: no message
        // appears and the new password is empty.
        zv::test::clickIndicator(shown.RemovePassword);
        QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(remove.exec(), QDialog::Accepted);
    EXPECT_TRUE(script->records().isEmpty());
    EXPECT_EQ(remove.NewPassword(), QString());
    EXPECT_FALSE(remove.SafeOnly());
}

TEST_F(IdentityDialogs, PasswordIsAtMost25CharactersShownAsAsterisks)
{
    TChangePswdDlg dlg;
    // Typing 30 characters shows the limit at work: the last 5 are dropped and 25 asterisks stand
    // for the rest.
    QTest::keyClicks(dlg.Password, QString(30, QLatin1Char('a')));
    EXPECT_EQ(dlg.Password->text().size(), 25);
    EXPECT_EQ(dlg.Password->displayText(), QString(25, QLatin1Char('*')));
    QTest::keyClicks(dlg.RepeatPassword, QStringLiteral("abc"));
    EXPECT_EQ(dlg.RepeatPassword->displayText(), QStringLiteral("***"));
}

// ---------------------------------------------------------------- properties

class PropertiesDialog : public IdentityDialogs
{
protected:
    void SetUp() override
    {
        IdentityDialogs::SetUp();
        // A program folder of our own: its table list names what counts.
        program = dir.filePath(QStringLiteral("program/"));
        QDir().mkpath(program);
        QFile lst(program + QStringLiteral("Zarvo3.lst"));
        ASSERT_TRUE(lst.open(QIODevice::WriteOnly));
        lst.write("zarvo_db.dat\ntables.db\nsafe.db\n");
        lst.close();
        // Has to come after the base SetUp, which sets the shared test folder, and before a dialog
        // reads the table list.
        SetProgramFolder(program);
        jan = add(QStringLiteral("Jan"));
        add(QStringLiteral("Praca"));
        zv::test::writeFile(jan->Folder + QStringLiteral("zarvo_db.dat"), QByteArray(134, 'x'));
        zv::test::writeFile(jan->Folder + QStringLiteral("tables.db"), QByteArray(4000, 'x'));
        zv::test::writeFile(jan->Folder + QStringLiteral("safe.db"), QByteArray(1000, 'x'));
        zv::test::writeFile(jan->Folder + QStringLiteral("other.txt"), QByteArray(100000, 'x'));
        zv::test::writeFile(jan->Folder + QStringLiteral("Attachments/1.dat"), QByteArray(500, 'x'));
        zv::test::writeFile(jan->Folder + QStringLiteral("Attachments/sub/2.dat"), QByteArray(70000, 'x'));
        descriptor.DBOwner = QStringLiteral("Jan Kowalski");
    }

    QString program;
    TZvIdentity *jan = nullptr;
    TZvDBDescr3 descriptor;
};

TEST_F(PropertiesDialog, ShowsTheIdentityAndWritesTheOwner)
{
    TPropertiesDlg dlg;
    dlg.SetIdentity(*jan, descriptor, &list);
    EXPECT_EQ(dlg.Identity->text(), QStringLiteral("Jan"));
    EXPECT_EQ(dlg.DBFolder->text(), jan->Folder);
    // The two listed tables and the one direct attachment make 5500 bytes. Adding the descriptor
    // would give 5634.
    EXPECT_EQ(dlg.DBSize->text(), FormatByteSize(4000 + 1000 + 500));
    // The fixture's descriptor has no backup date, which shows as an empty field and not as a
    // date.
    EXPECT_EQ(dlg.LastBackup->text(), QString());
    EXPECT_EQ(dlg.Language->text(), QStringLiteral("Polski"));
    EXPECT_TRUE(dlg.DBOwner->isEnabled());
    whenModal<TPropertiesDlg>([](TPropertiesDlg &shown) {
        shown.DBOwner->clear();
        // 42 characters typed, 41 kept.
        QTest::keyClicks(shown.DBOwner, QStringLiteral("Jan Kowalski-Nowak z Pruszkowa, Warszawa 1x"));
        QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    // The cut falls right after the space, and that trailing space is kept: the owner is stored as
    // it stands in the field, without trimming.
    EXPECT_EQ(descriptor.DBOwner, QStringLiteral("Jan Kowalski-Nowak z Pruszkowa, Warszawa "));
    EXPECT_EQ(descriptor.DBOwner.size(), 41);
}

TEST_F(PropertiesDialog, ASharedIdentityShowsItsOwnerReadOnlyAndItsLastBackup)
{
    // The open mode has to be set before SetIdentity, which reads it once to decide whether the
    // owner can be edited.
    descriptor.OpenMode = omReadOnly;
    const QDateTime backup(QDate(2026, 3, 5), QTime(14, 30));
    descriptor.SetLastBackup(backup);
    TPropertiesDlg dlg;
    // Called without an identity list, which the dialog accepts: names are then not checked on OK.
    dlg.SetIdentity(*jan, descriptor);
    EXPECT_FALSE(dlg.DBOwner->isEnabled());
    EXPECT_EQ(dlg.DBOwner->text(), QStringLiteral("Jan Kowalski"));
    EXPECT_FALSE(dlg.LastBackup->text().isEmpty());
    // Looks just for the hour of 14:30, so the test does not depend on the rest of the date
    // format.
    EXPECT_TRUE(dlg.LastBackup->text().contains(QStringLiteral("14")));
}

TEST_F(PropertiesDialog, RefusesNamesTheIdentityListCannotHold)
{
    // Covers characters with a meaning in the list file, a clash with "Praca" in other letters, a
    // leading space and an empty name.
    for (const QString &bad : {QStringLiteral("a=b"), QStringLiteral("[Identities]"), QStringLiteral(";x"),
                               QStringLiteral("PRACA"), QStringLiteral(" Jan"), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        // The record is shared by the rounds, so it is emptied to let the check below expect
        // exactly one message for each name.
        script->clear();
        TPropertiesDlg dlg;
        dlg.SetIdentity(*jan, descriptor, &list);
        whenModal<TPropertiesDlg>([this, bad](TPropertiesDlg &shown) {
            shown.Identity->setText(bad);
            QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
            EXPECT_TRUE(shown.isVisible());
            EXPECT_EQ(script->messages().size(), 1);
            // After the refusal the focus is back in the name field, ready for a correction.
            EXPECT_EQ(shown.focusWidget(), shown.Identity);
            QTest::mouseClick(shown.CancelBtn, Qt::LeftButton);
        });
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
        EXPECT_EQ(descriptor.DBOwner, QStringLiteral("Jan Kowalski"));
    }

    // Its own name in other letters is a rename, not a collision.
    script->clear();
    // "JAN" matches the identity's own entry regardless of case, and that entry's index is passed
    // to the check as the one to skip.
    TPropertiesDlg dlg;
    dlg.SetIdentity(*jan, descriptor, &list);
    whenModal<TPropertiesDlg>([](TPropertiesDlg &shown) {
        shown.Identity->setText(QStringLiteral("JAN"));
        QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_TRUE(script->messages().isEmpty());
}

TEST_F(PropertiesDialog, BrowsingSetsTheFolderWithATrailingSlash)
{
    const QString other = dir.filePath(QStringLiteral("Inny"));
    QDir().mkpath(other);
    TPropertiesDlg dlg;
    dlg.SetIdentity(*jan, descriptor, &list);
    dlg.BrowseFolderDlg->setOption(QFileDialog::DontUseNativeDialog);
    whenModal<QFileDialog>([other](QFileDialog &browser) {
        EXPECT_EQ(browser.windowTitle(), QStringLiteral("Folder przechowywania danych"));
        // Selected without a slash at the end; the dialog adds it, so the field has to show the
        // name with one.
        browser.selectFile(other);
        static_cast<QDialog &>(browser).accept(); // QFileDialog hides it
    });
    QTest::mouseClick(dlg.BrowseBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.DBFolder->text(), other + QLatin1Char('/'));
}

// ---------------------------------------------------------------- repair

class RepairDialog : public IdentityDialogs
{
protected:
    void SetUp() override
    {
        IdentityDialogs::SetUp();
        doc = std::make_unique<TDocDM>();
        jan = add(QStringLiteral("Jan"));
        QDir().mkpath(jan->Folder);
    }
    void TearDown() override
    {
        // The module is released before the base class cleans up and before the temporary folder
        // is removed, so it does not outlive the files it worked on.
        doc.reset();
        IdentityDialogs::TearDown();
    }

    std::unique_ptr<TDocDM> doc;
    TZvIdentity *jan = nullptr;
};

TEST_F(RepairDialog, AFolderWithoutADescriptorOffersTheRestoreAndCannotBeRepaired)
{
    TRepairIdentityDlg dlg;
    dlg.SetIdentity(jan->Name, jan->Folder);
    EXPECT_EQ(dlg.Identity->text(), QStringLiteral("Jan"));
    EXPECT_EQ(dlg.Folder->text(), jan->Folder);
    EXPECT_TRUE(dlg.Folder->isReadOnly());
    EXPECT_FALSE(dlg.RepairDatabase->isEnabled());
    EXPECT_TRUE(dlg.RestoreDatabase->isChecked());

    zv::test::writeFile(jan->Folder + QStringLiteral("zarvo_db"),
                        QByteArray(95, 'x')); // a version-2 descriptor
    // A second dialog is needed, because SetIdentity does not move the choice back from restoring
    // once it has been switched there. The new one starts with the repair checked and keeps it.
    TRepairIdentityDlg v2;
    v2.SetIdentity(jan->Name, jan->Folder);
    EXPECT_TRUE(v2.RepairDatabase->isEnabled());
    EXPECT_TRUE(v2.RepairDatabase->isChecked());
}

TEST_F(RepairDialog, ARepairThatFailsIsReported)
{
    zv::test::writeFile(jan->Folder + QStringLiteral("zarvo_db.dat"),
                        QByteArray(10, 'x')); // too short to be a descriptor
    whenModal<TRepairIdentityDlg>([](TRepairIdentityDlg &shown) {
        EXPECT_TRUE(shown.RepairDatabase->isChecked());
        QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
    });
    // The result is true although the repair failed: the failure was reported, and a reported
    // repair counts as carried out.
    EXPECT_TRUE(ExecuteRepairIdentityDialog(*doc, list, 0, {}));
    EXPECT_EQ(script->messages(),
              QStringList{QStringLiteral("W trakcie weryfikacji bazy danych wystąpił błąd.")});
}

TEST_F(RepairDialog, ANewDatabaseOverAnOldOneIsConfirmedAndCancelAsksAgain)
{
    zv::test::writeFile(jan->Folder + QStringLiteral("zarvo_db.dat"), QByteArray(10, 'x'));
    // Answers are used in the order they are queued: Cancel for the first question, OK for the
    // second.
    script->pushAnswer(zv::ui::Button::Cancel);
    script->pushAnswer(zv::ui::Button::Ok);
    int shown = 0;
    // A std::function and not auto, since the callback has to name itself to register for the
    // dialog's second showing. It is captured by reference and so must live until the loop has
    // ended.
    std::function<void(TRepairIdentityDlg &)> chooseNew = [&](TRepairIdentityDlg &dlg) {
        ++shown;
        zv::test::clickIndicator(dlg.NewDatabase);
        QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
        // Registered again just once: the first round ends in Cancel and brings the dialog back,
        // the second ends in OK and closes the loop.
        if (shown == 1)
            whenModal<TRepairIdentityDlg>(chooseNew);
    };
    whenModal<TRepairIdentityDlg>(chooseNew);
    EXPECT_TRUE(ExecuteRepairIdentityDialog(*doc, list, 0, {}));
    EXPECT_EQ(shown, 2);
    const auto records = script->records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.constFirst().kind, Kind::Question);
    EXPECT_TRUE(records.constFirst().text.startsWith(QStringLiteral(
        "Utworzenie nowej bazy danych spowoduje utratę przechowywanych w tej tożsamości danych!")));
    // The second time the question was answered OK: the database is new.
    EXPECT_TRUE(doc->IsFolderLayout(jan->Folder, 3));
}

// The folder has no descriptor, so no question is asked. The creation returns false, one message
// is shown and the dialog comes back; Cancel in that second round is what makes the result false.
TEST_F(RepairDialog, ANewDatabaseThatCannotBeMadeIsReportedAndTheChoiceOfferedAgain)
{
    // A folder in place of a table file: the template cannot be unpacked.
    ASSERT_TRUE(QDir().mkpath(jan->Folder + IdentityTableFileNames().constFirst()));
    int shown = 0;
    std::function<void(TRepairIdentityDlg &)> chooseNew = [&](TRepairIdentityDlg &dlg) {
        if (++shown == 2) {
            QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton);
            return;
        }
        // With no descriptor the restore is preselected, so the new database has to be clicked in
        // explicitly.
        zv::test::clickIndicator(dlg.NewDatabase);
        QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
        whenModal<TRepairIdentityDlg>(chooseNew);
    };
    whenModal<TRepairIdentityDlg>(chooseNew);
    EXPECT_FALSE(ExecuteRepairIdentityDialog(*doc, list, 0, {}));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(script->messages(), QStringList{QStringLiteral("Nie można utworzyć bazy danych.")});
}

TEST_F(RepairDialog, RestoreRunsTheMainWindowsRestoreAndReportsItsFailure)
{
    // OK alone is enough to start the restore, as the empty folder makes it the preselected
    // choice.
    whenModal<TRepairIdentityDlg>(
        [](TRepairIdentityDlg &shown) { QTest::mouseClick(shown.OKBtn, Qt::LeftButton); });
    int restores = 0;
    EXPECT_TRUE(ExecuteRepairIdentityDialog(*doc, list, 0, [&] {
        ++restores;
        // An error other than EIdentityInUse: its own text goes to the log, and the user sees the
        // general message.
        throw zv::Error(0, QStringLiteral("uszkodzone archiwum"));
    }));
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(script->messages(), QStringList{QStringLiteral("Nie można utworzyć bazy danych.")});
}

} // namespace

TEST(OtherCopyChild, HoldsTheFolder) { zv::test::HoldFolderAsOtherCopy(); }

namespace {

// Another copy has the identity open: neither a new database nor a restore
// goes over it, and the user is told why before any question.
TEST_F(RepairDialog, ANewDatabaseOrARestoreIsRefusedWhileAnotherCopyHasTheIdentityOpen)
{
    // A complete database is made first, so that there is something a new one could overwrite. The
    // file written next serves as proof that the folder was left alone.
    ASSERT_TRUE(doc->CreateDatabase(jan->Folder));
    const QString kept = jan->Folder + QStringLiteral("Attachments/list.txt");
    zv::test::writeFile(kept, "załącznik");
    zv::test::OtherCopy other(jan->Folder, false);
    // Waits for the other copy's report before going on; otherwise the dialog might run before the
    // folder is held.
    ASSERT_EQ(other.Report(), "ZV-READY");
    // Queued although no question is expected: if one were asked, it would be answered with OK and
    // the creation would go ahead, so the checks below would catch it.
    script->pushAnswer(zv::ui::Button::Ok);
    int shown = 0;
    std::function<void(TRepairIdentityDlg &)> choose = [&](TRepairIdentityDlg &dlg) {
        ++shown;
        // The first round tries the new database, which is refused and asks again. The second
        // tries the restore, which is refused too but ends the loop, hence the result true and two
        // equal messages.
        zv::test::clickIndicator(shown == 1 ? dlg.NewDatabase : dlg.RestoreDatabase);
        QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
        if (shown == 1)
            whenModal<TRepairIdentityDlg>(choose);
    };
    auto watch = zv::test::watchModal<TRepairIdentityDlg>(choose);
    // The restore as the main window runs it: it needs the identity alone.
    EXPECT_TRUE(ExecuteRepairIdentityDialog(*doc, list, 0, [&] { const TIdentityAlone alone(jan->Folder); }));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(script->messages(), (QStringList{IdentityOpenElsewhereText(), IdentityOpenElsewhereText()}));
    for (const auto &r : script->records())
        EXPECT_NE(r.kind, Kind::Question) << r.text.toStdString();
    EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(RepairDialog, SelectingAFolderMovesTheIdentityAndSavesTheList)
{
    const QString other = dir.filePath(QStringLiteral("Dane"));
    QDir().mkpath(other);
    whenModal<TRepairIdentityDlg>([other](TRepairIdentityDlg &shown) {
        // Set while the repair dialog is showing, because the browser belongs to that dialog and
        // opens after OK has closed it.
        shown.BrowseFolderDlg->setOption(QFileDialog::DontUseNativeDialog);
        zv::test::clickIndicator(shown.SelectDatabase);
        // Registered before the click on OK: the browser runs once this callback is over, inside
        // the same call of ExecuteRepairIdentityDialog.
        whenModal<QFileDialog>([other](QFileDialog &browser) {
            browser.selectFile(other);
            static_cast<QDialog &>(browser).accept(); // QFileDialog hides it
        });
        QTest::mouseClick(shown.OKBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteRepairIdentityDialog(*doc, list, 0, {}));
    // The fixture's pointer sees the new folder, as the identity in the list was changed and not a
    // copy.
    EXPECT_EQ(jan->Folder, other + QLatin1Char('/'));
    // Read back into a fresh list, since the one in memory would hold the new folder even if
    // nothing had been saved.
    TZvIdentityList saved;
    saved.LoadFromFile(list.FileName);
    ASSERT_EQ(saved.Count(), 1);
    EXPECT_EQ(saved.GetItem(0)->Folder, other + QLatin1Char('/'));
}

TEST_F(RepairDialog, CancelDoesNothing)
{
    whenModal<TRepairIdentityDlg>(
        [](TRepairIdentityDlg &shown) { QTest::mouseClick(shown.CancelBtn, Qt::LeftButton); });
    // The callback fails the test if it is ever run. Cancel returns before a choice is looked at,
    // so neither a restore nor a message may follow.
    EXPECT_FALSE(ExecuteRepairIdentityDialog(*doc, list, 0, [] { FAIL() << "no restore on Cancel"; }));
    EXPECT_TRUE(script->records().isEmpty());
}

} // namespace
