/*
 * Carries out the main window's identity and tool commands and the automatic update check. The
 * constructor makes the actions as children of the window and ties them to the Execute methods,
 * which reach the document, settings and services through the host `F`. A repair takes the folder
 * alone, closes the identity, repairs it, gives the folder up and opens again, in that order. The
 * update check has two halves: StartUpdateCheck sets up and starts a download, and
 * UpdateMgrDownload later reads the file, compares versions and asks the user.
 */
#include "shell/identity_actions.h"

#include "datastore/doc_dm.h"
#include "datastore/identity_alone.h"
#include "foundation/app_storage.h"
#include "foundation/file_utils.h"
#include "foundation/identity_list.h"
#include "foundation/ini_file.h"
#include "foundation/program_ini.h"
#include "foundation/settings.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/net/download_mgr.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/skin_choice_dialog.h"
#include "services/sections/mail_service.h"
#include "services/sections/service_names.h"
#include "shell/about_box.h"
#include "shell/logging.h"
#include "shell/main_timers.h"
#include "shell/tool_actions_host.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QScopeGuard>

int CompareVersions(const QString &A, const QString &B)
{
    const QStringList a = A.trimmed().split(QLatin1Char('.'));
    const QStringList b = B.trimmed().split(QLatin1Char('.'));
    // The longer version sets the number of rounds. value(i) past the end of the shorter list
    // gives an empty string, which converts to 0: "3.2" against "3.2.1" is equal for two rounds,
    // then 0 < 1 gives -1, while "3.2" against "3.2.0" ends as 0.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qlonglong x = a.value(i).trimmed().toLongLong();
        const qlonglong y = b.value(i).trimmed().toLongLong();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

TUpdateInfo ReadUpdateInfo(const QString &FileName)
{
    const TZvIniFile ini(FileName);
    const QString section = QStringLiteral("Zarvo Tessarium");
    // The values fill TUpdateInfo by position. Its fields are all QString, so a changed order here
    // or in the struct would still compile and put values into the wrong fields.
    return {ini.ReadString(section, QStringLiteral("NewVersion")),
            ini.ReadString(section, QStringLiteral("SetupURL")),
            ini.ReadString(section, QStringLiteral("FileName")),
            ini.ReadString(section, QStringLiteral("InfoURL")),
            ini.ReadString(section, QStringLiteral("SHA256"))};
}

QString NewVersionQuestion(const QString &AppTitle, const QString &NewVersion)
{
    // Both values go in with one arg() call, so a "%2" inside the title is not taken for the
    // version's place.
    return QStringLiteral("Dostępna jest nowa wersja programu %1 (%2). Czy chcesz ją teraz pobrać?")
        .arg(AppTitle, NewVersion);
}

// The label and the box are looked up by object name among the children the TInfoForm base has
// already built, so these names must match the base's. Despite its name, a ticked cbShowNextTime
// means "do not ask again".
TUpdateInfoDlg::TUpdateInfoDlg(QWidget *Owner)
    : TInfoForm(Owner), InfoLabel(findChild<QLabel *>(QStringLiteral("InfoLabel"))),
      cbShowNextTime(findChild<QCheckBox *>(QStringLiteral("cbShowNextTime")))
{
    setObjectName(QStringLiteral("UpdateInfoDlg"));
    setWindowTitle(zv::ui::applicationTitle());
    cbShowNextTime->setText(QStringLiteral("&Nie pytaj się następnym razem"));
    cbShowNextTime->setChecked(false);
    SetHelpContext(0);
}

bool ShowUpdateInfoDlg(QWidget *Owner, const QString &Text, bool &DontAsk)
{
    TUpdateInfoDlg dlg(Owner);
    dlg.InfoLabel->setText(Text);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // Read whichever button ended the dialog, so a tick followed by Cancel counts too.
    DontAsk = dlg.cbShowNextTime->isChecked();
    return ok;
}

// ---- actions ----

namespace {

QString repairFolderDialog(QWidget *owner)
{
    return QFileDialog::getExistingDirectory(owner, QStringLiteral("Folder bazy danych"));
}

} // namespace

// The host's window is the parent, and the object name set here is what Of() searches for. The
// actions belong to the window as well and get their own object names, so other code can find them
// there.
TIdentityActions::TIdentityActions(TToolActionsHost &Host) : QObject(Host.Window()), F(Host)
{
    setObjectName(QStringLiteral("IdentityActions"));
    const auto make = [this](const char *name, const QString &caption, void (TIdentityActions::*run)()) {
        auto *a = new QAction(caption, F.Window());
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    RepairIdentity =
        make("RepairIdentity", QStringLiteral("Napraw"), &TIdentityActions::RepairIdentityExecute);
    SettingsWizard = make("SettingsWizard", QStringLiteral("Kreator ustawień..."),
                          &TIdentityActions::SettingsWizardExecute);
    Synchronize =
        make("Synchronize", QStringLiteral("&Synchronizuj dane..."), &TIdentityActions::SynchronizeExecute);
    MailCleanup = make("MailCleanup", QStringLiteral("Oczyść skrzynkę pocztową..."),
                       &TIdentityActions::MailCleanupExecute);
    InitAntiSpam = make("InitAntiSpam", QStringLiteral("Inicjalizuj filtr spamu..."),
                        &TIdentityActions::InitAntiSpamExecute);
    SelectSkin = make("SelectSkin", QStringLiteral("&Motywy..."), &TIdentityActions::SelectSkinExecute);
    Options = make("Options", QStringLiteral("&Ustawienia..."), &TIdentityActions::OptionsExecute);
    // Both dialogs sit behind replaceable functions. The owner window is asked for at the moment
    // of the call, not now, as what is visible may change in between.
    ChooseRepairFolder = [this] { return repairFolderDialog(zv::ui::VisibleOwner(F.Window())); };
    UpdateInfoDialog = [this](const QString &text, bool &dontAsk) {
        return ShowUpdateInfoDlg(zv::ui::VisibleOwner(F.Window()), text, dontAsk);
    };
    // Comes last because it uses the action pointers set above.
    ActionUpdate();
}

TIdentityActions *TIdentityActions::Of(QObject &Window)
{
    // The class has no Q_OBJECT macro, so the search filters by QObject's own type and the name is
    // what singles the object out. No other direct child of the window may carry it. Null when
    // there is none.
    return Window.findChild<TIdentityActions *>(QStringLiteral("IdentityActions"),
                                                Qt::FindDirectChildrenOnly);
}

void TIdentityActions::ActionUpdate()
{
    TDocDM *dm = F.Doc();
    const bool open = dm && dm->Descriptor().Active();
    Options->setEnabled(open);
    SettingsWizard->setEnabled(open);
    // The two mail tools are hidden, not greyed, outside the mail section.
    const bool mail = F.DataOpen() && F.CurrentSection() == sectMail;
    InitAntiSpam->setVisible(mail);
    MailCleanup->setVisible(mail);
}

void TIdentityActions::RepairIdentityExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm)
        return;
    // An open identity is repaired without asking for a folder; the dialog appears only when none
    // is open or its folder is empty.
    QString folder = dm->Descriptor().Active() ? dm->IdentityFolder() : QString();
    if (folder.isEmpty()) {
        folder = ChooseRepairFolder ? ChooseRepairFolder() : QString();
        if (folder.isEmpty())
            return;
        folder = WithTrailingSlash(folder);
    }
    std::optional<TIdentityAlone> alone;
    // The folder is taken before the closing, so when another copy uses it the identity here stays
    // open. A refused closing also returns, and `alone` gives the folder up by itself.
    if (!TakeIdentityAlone(alone, folder) || !dm->CloseIdentity(true))
        return;
    // The result is not needed: the user has already seen the error, and the identity is opened
    // again after a failed repair too.
    RepairIdentityShowingErrors(*dm, folder);
    alone.reset();
    try {
        if (F.OpenIdentity(dm->IdentityName(), dm->IdentityFolder(), false))
            dm->OpenDocument();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "opening the repaired identity failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}

// An identity in use is shown with the exception's own text and not logged. Other errors put the
// details in the log and give the user a general message.
bool RepairIdentityShowingErrors(TDocDM &Dm, const QString &Folder)
{
    try {
        Dm.RepairIdentity(Folder);
        return true;
    } catch (const EIdentityInUse &e) {
        zv::ui::messageBox(e.text(), zv::ui::Icon::Warning);
        return false;
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "repairing" << Folder << "failed:" << e.text();
        zv::ui::messageBox(QStringLiteral("W trakcie weryfikacji bazy danych wystąpił błąd."),
                           zv::ui::Icon::Warning);
        return false;
    }
}

bool TakeIdentityAlone(std::optional<TIdentityAlone> &Alone, const QString &Folder)
{
    try {
        // If the constructor throws, `Alone` stays empty, so a caller holds the folder only after
        // true. Errors other than EIdentityInUse pass on to the caller.
        Alone.emplace(Folder);
        return true;
    } catch (const EIdentityInUse &e) {
        zv::ui::messageBox(e.text(), zv::ui::Icon::Warning);
        return false;
    }
}

bool IdentityAloneNow(const QString &Folder)
{
    std::optional<TIdentityAlone> alone;
    // The hold ends with this return, so the answer can be out of date at once. The work itself
    // still has to call TakeIdentityAlone.
    return TakeIdentityAlone(alone, Folder);
}

void TIdentityActions::SettingsWizardExecute() { F.RunSettingsWizard(false); }

void TIdentityActions::SynchronizeExecute()
{
    // The phone-book synchronisation wizard ("Synchronizacja").
    F.RequestService(zv::service::SyncWizard);
    if (TDocDM *dm = F.Doc(); dm && F.SectionOpen(sectAddress))
        dm->AddressSection.Refresh();
}

void TIdentityActions::MailCleanupExecute()
{
    // The clean-up dialog ("Oczyszczanie skrzynki pocztowej") recounts and
    // refreshes the mail tables itself after its run.
    F.RequestService(zv::service::MailCleanup);
}

void TIdentityActions::InitAntiSpamExecute()
{
    if (F.Doc() && F.MailService())
        F.MailService()->RunAntiSpamWizard();
}

void TIdentityActions::SelectSkinExecute()
{
    TSelectSkinDlg dlg(zv::ui::VisibleOwner(F.Window()));
    dlg.SetProgramFolder(GetProgramFolder());
    dlg.SetSkins(TSelectSkinDlg::ListSkins(GetProgramFolder()));
    dlg.SetCurrentSkin(F.Settings().SkinName);
    // Serves both the dialog's apply request and the final OK. The name is stored in the settings
    // first, which lets the check after the dialog see that a skin is already in use.
    const auto apply = [this](const QString &name) {
        zv::ui::BusyCursor busy;
        F.Settings().SkinName = name;
        F.Settings().Save();
        // A failed write is only logged; the skin still changes for this run.
        if (!F.AppStorage().Flush())
            qCWarning(zvLogShell) << "the settings could not be written after the skin change";
        F.ApplySkin(name, false);
        F.UpdateTrayIcon();
        if (F.DataOpen())
            F.RequestService(zv::service::RefreshMailViews);
    };
    connect(&dlg, &TSelectSkinDlg::applyRequested, this, apply);
    // Cancel does not undo a skin already applied from the open dialog.
    if (dlg.exec() != QDialog::Accepted)
        return;
    const QString chosen = dlg.SelectedSkin();
    if (!chosen.isEmpty() && chosen != F.Settings().SkinName)
        apply(chosen);
}

void TIdentityActions::OptionsExecute() { F.ShowOptions(0); }

void TIdentityActions::Konfiguruj1Click() { F.ShowOptions(4); }

void TIdentityActions::StartUpdateCheck()
{
    // The manager and its handlers are made once and reused; the fields below are set again for
    // each check, so a changed address or proxy counts from the next one. An error is only logged,
    // as the user did not ask for this check.
    if (!FUpdateMgr) {
        FUpdateMgr = new TZvDownloadMgr(this);
        FUpdateMgr->setObjectName(QStringLiteral("UpdateMgr"));
        FUpdateMgr->RetryCount = 1;
        FUpdateMgr->OnDownload = [this](TZvDownloadMgr &mgr) { UpdateMgrDownload(mgr.FileName); };
        FUpdateMgr->OnError = [](TZvDownloadMgr &mgr) {
            qCInfo(zvLogShell) << "the update information could not be fetched from" << mgr.URL;
        };
    }
    FUpdateMgr->DownloadType = dtFile;
    FUpdateMgr->FileDate = zv::now();
    FUpdateMgr->FileName = UserDataFolder() + QStringLiteral("update.inf");
    FUpdateMgr->URL = ReadProgramIniString(QStringLiteral("Service"), QStringLiteral("Update"));
    if (FUpdateMgr->URL.isEmpty()) {
        qCInfo(zvLogShell) << "no address of the update information is configured";
        return;
    }
    FUpdateMgr->Proxy = F.Settings().Proxy;
    FUpdateMgr->DownloadFile();
}

void TIdentityActions::UpdateMgrDownload(const QString &FileName)
{
    // Recorded before the file is read, so a check that finds nothing newer counts as done. A
    // failed download does not get here and leaves the date alone.
    SetLastAutoUpdate(zv::today());
    const TUpdateInfo info = ReadUpdateInfo(FileName);
    // An equal or older version ends quietly and leaves the automatic check setting as it was.
    if (info.NewVersion.isEmpty() || CompareVersions(info.NewVersion, TAboutBox::ProductVersion) <= 0)
        return;
    bool dontAsk = false;
    const bool ok =
        UpdateInfoDialog &&
        UpdateInfoDialog(NewVersionQuestion(zv::ui::applicationTitle(), info.NewVersion), dontAsk);
    if (ok) {
        // The window's own action is preferred, so the update takes the same path as a click on
        // it; the service request covers a window without that action.
        if (auto *check = F.Window()->findChild<QAction *>(QStringLiteral("CheckUpdate")))
            check->trigger();
        else
            F.RequestService(zv::service::CheckUpdate);
    }
    // Stored after OK and Cancel alike: OK with the box ticked starts this update and still turns
    // later questions off.
    SetAutoUpdate(!dontAsk);
}
