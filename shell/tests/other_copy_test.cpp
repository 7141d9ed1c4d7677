// The identity's commands while another copy of the program (another login
// on a shared home) has the same identity: that copy is a second process of
// this test program, holding the identity's folder as the program does.

#include "datastore/doc_dm.h"
#include "datastore/identity_alone.h"
#include "datastore/identity_compact.h"
#include "datastore/tests/other_copy.h"
#include "datastore/ui/change_password_dialog.h"
#include "datastore/ui/delete_identity_dialog.h"
#include "datastore/ui/login_identity_dialog.h"
#include "datastore/ui/properties_dialog.h"
#include "datastore/ui/repair_identity_dialog.h"
#include "foundation/identity_list.h"
#include "platform/ui/scripted_user_interface.h"
#include "shell/identity_actions.h"
#include "shell/main_actions.h"
#include "shell/tests/main_window_fixture.h"
#include "testsupport/modal_dialogs.h"
#include "testsupport/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

using zv::ui::Button;
using zv::ui::ScriptedUserInterface;

const QString kPassword = QStringLiteral("tajne");

} // namespace

TEST(OtherCopyChild, HoldsTheFolder) { zv::test::HoldFolderAsOtherCopy(); }

namespace {

using zv::test::OtherCopy;

// Answers from the script; `onAsk` runs before a question's answer goes back.
class WatchedUi : public ScriptedUserInterface
{
public:
    std::function<void()> onAsk;
    Button ask(const QString &text, const QString &caption, zv::ui::Icon icon, zv::ui::Buttons buttons,
               Button defaultButton) override
    {
        const Button answer = ScriptedUserInterface::ask(text, caption, icon, buttons, defaultButton);
        if (onAsk)
            onAsk();
        return answer;
    }
};

class OtherCopyTest : public MainWindowOverIdentity
{
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<WatchedUi>();
        ui = owned.get();
        previous = zv::ui::setUserInterface(std::move(owned));
        ASSERT_NO_FATAL_FAILURE(MainWindowOverIdentity::SetUp());
        // A password, so that every reopening of the identity asks for it.
        ASSERT_TRUE(ChangeIdentityPassword(dm->DocDB, folder, kPassword, false));
    }
    void TearDown() override
    {
        MainWindowOverIdentity::TearDown();
        zv::ui::setUserInterface(std::move(previous));
    }
    void login()
    {
        ui->pushText(kPassword);
        ASSERT_NO_FATAL_FAILURE(openIdentity());
        TMainActions::Of(*form)->ActionUpdate();
        ui->clear();
    }
    QList<ScriptedUserInterface::Kind> kinds() const
    {
        QList<ScriptedUserInterface::Kind> list;
        for (const ScriptedUserInterface::Record &r : ui->records())
            if (r.kind == ScriptedUserInterface::Kind::Message ||
                r.kind == ScriptedUserInterface::Kind::Question ||
                r.kind == ScriptedUserInterface::Kind::Prompt)
                list << r.kind;
        return list;
    }

    WatchedUi *ui = nullptr;
    std::unique_ptr<zv::ui::UserInterface> previous;
};

} // namespace

// Compaction, a new password, a restore and a repair are refused while the
// other copy has the identity open, before anything is asked or closed: the
// refusal is all the user sees, and the identity stays open. (A reopening
// would ask for the password again; the script has it ready.)
TEST_F(OtherCopyTest, WorkOnTheWholeIdentityIsRefusedBeforeItClosesOrAsks)
{
    ASSERT_NO_FATAL_FAILURE(login());
    OtherCopy other(folder, false);
    ASSERT_EQ(other.Report(), "ZV-READY");
    TMainActions *actions = TMainActions::Of(*form);
    TIdentityActions *identity = TIdentityActions::Of(*form);
    // Before the mend these were asked: the dialogs answer as a user would.
    auto password = zv::test::watchModal<TChangePswdDlg>([](TChangePswdDlg &dlg) {
        dlg.Password->setText(QStringLiteral("nowe"));
        dlg.RepeatPassword->setText(QStringLiteral("nowe"));
        dlg.accept();
    });
    form->SetDialogHooks([&] {
        TZvMainForm::TDialogHooks hooks = form->DialogHooks();
        hooks.ChooseBackupFile = [](const QString &) { return QStringLiteral("/nonexistent/backup.zip"); };
        return hooks;
    }());
    const struct
    {
        const char *name;
        QAction *action;
    } commands[] = {{"Kompaktuj", actions->Compact},
                    {"Zmień hasło", actions->Password},
                    {"Odzyskaj", actions->RestoreBackup},
                    {"Napraw", identity->RepairIdentity}};
    for (const auto &command : commands) {
        SCOPED_TRACE(command.name);
        ui->clear();
        for (int i = 0; i < 3; ++i)
            ui->pushText(kPassword);
        command.action->trigger();
        EXPECT_EQ(ui->messages(), QStringList{IdentityOpenElsewhereText()});
        EXPECT_EQ(kinds(), QList{ScriptedUserInterface::Kind::Message});
        EXPECT_TRUE(form->DataOpen());
    }
    EXPECT_EQ(dm->Descriptor().DBPassword(), kPassword);
}

// Deleting the identity with its data, or moving its folder, would take the
// other copy's files from under it: both are refused before the identity
// closes, and the files stay where they are.
TEST_F(OtherCopyTest, TheIdentitysFilesNeitherGoNorMoveWhileTheOtherCopyHasThemOpen)
{
    ASSERT_NO_FATAL_FAILURE(login());
    OtherCopy other(folder, false);
    ASSERT_EQ(other.Report(), "ZV-READY");
    const QString moved = dir.filePath(QStringLiteral("Nowy")) + QLatin1Char('/');
    auto properties = zv::test::watchModal<TPropertiesDlg>([&](TPropertiesDlg &dlg) {
        dlg.DBFolder->setText(moved);
        dlg.OKBtn->click();
    });
    for (int i = 0; i < 2; ++i)
        ui->pushText(kPassword);
    TMainActions::Of(*form)->Properties->trigger();
    EXPECT_EQ(ui->messages(), QStringList{IdentityOpenElsewhereText()});
    EXPECT_EQ(kinds(), QList{ScriptedUserInterface::Kind::Message});
    EXPECT_TRUE(form->DataOpen());
    EXPECT_EQ(form->IdentityList().GetItem(0)->Folder, folder);
    EXPECT_FALSE(QFileInfo::exists(moved + QStringLiteral("zarvo_db.dat")));

    ui->clear();
    auto remove = zv::test::watchModal<TDeleteIdentityDlg>([](TDeleteIdentityDlg &dlg) {
        dlg.DeleteDB->setChecked(true);
        dlg.accept();
    });
    // Before the mend the login came back with nothing to choose: it is left.
    auto login = zv::test::watchModal<TLoginIdentityDlg>([](TLoginIdentityDlg &dlg) { dlg.reject(); });
    form->Identities().DeleteIdentityExecute();
    EXPECT_EQ(ui->messages(), QStringList{IdentityOpenElsewhereText()});
    EXPECT_TRUE(form->DataOpen());
    EXPECT_EQ(form->IdentityList().IndexOfName(QStringLiteral("Jan")), 0);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("zarvo_db.dat")));
}

// A start while the other copy has the identity alone says so and offers to
// try again, never the repair; trying again after the other copy is done opens
// the identity.
TEST_F(OtherCopyTest, AStartWhileTheOtherCopyWorksOnTheIdentityOffersToTryAgain)
{
    OtherCopy other(folder, true);
    ASSERT_EQ(other.Report(), "ZV-READY");
    bool repairOffered = false;
    auto repair = zv::test::watchModal<TRepairIdentityDlg>([&](TRepairIdentityDlg &dlg) {
        repairOffered = true;
        dlg.reject();
    });
    auto login = zv::test::watchModal<TLoginIdentityDlg>([](TLoginIdentityDlg &dlg) { dlg.reject(); });
    // Once refused while the other copy still works, then it ends.
    int asked = 0;
    ui->onAsk = [&] {
        if (++asked == 2) {
            other.Release();
            EXPECT_EQ(other.Report(), "ZV-RELEASED");
        }
    };
    ui->pushAnswer(Button::Retry);
    ui->pushAnswer(Button::Retry);
    ui->pushText(kPassword);
    const bool opened = form->Identities().OpenIdentity(QString(), QString(), false);
    EXPECT_FALSE(repairOffered);
    int busyQuestions = 0;
    for (const ScriptedUserInterface::Record &r : ui->records())
        if (r.kind == ScriptedUserInterface::Kind::Question) {
            EXPECT_EQ(r.text, IdentityBusyElsewhereText());
            EXPECT_EQ(r.buttons, zv::ui::Buttons(Button::Retry) | Button::Cancel);
            ++busyQuestions;
        }
    EXPECT_EQ(busyQuestions, 2);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(dm->Descriptor().Active());
}

// Cancel leaves the choice of identity to the user, as the login does.
TEST_F(OtherCopyTest, CancellingTheTryAgainBringsTheLogin)
{
    OtherCopy other(folder, true);
    ASSERT_EQ(other.Report(), "ZV-READY");
    bool repairOffered = false;
    auto repair = zv::test::watchModal<TRepairIdentityDlg>([&](TRepairIdentityDlg &dlg) {
        repairOffered = true;
        dlg.reject();
    });
    int logins = 0;
    auto login = zv::test::watchModal<TLoginIdentityDlg>([&](TLoginIdentityDlg &dlg) {
        ++logins;
        dlg.reject();
    });
    ui->pushAnswer(Button::Cancel);
    EXPECT_FALSE(form->Identities().OpenIdentity(QString(), QString(), false));
    EXPECT_FALSE(repairOffered);
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(dm->Descriptor().Active());
}

// The message names the work with the words of the commands that do it.
TEST(OtherCopyText, TheBusyMessageNamesEachKindOfWork)
{
    EXPECT_EQ(IdentityBusyElsewhereText(),
              QStringLiteral("Inna kopia programu zmienia teraz tę tożsamość (zmiana hasła, kompaktowanie, "
                             "odzyskiwanie lub naprawa). Spróbuj ponownie, gdy skończy."));
}
