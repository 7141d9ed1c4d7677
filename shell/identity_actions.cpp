#include "shell/identity_actions.h"

#include "datastore/doc_dm.h"
#include "foundation/file_utils.h"
#include "foundation/identity_list.h"
#include "foundation/ini_file.h"
#include "foundation/program_ini.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/db/record_lock.h"
#include "platform/db/table_locks.h"
#include "platform/net/download_mgr.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/info_dialog.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/skin_choice_dialog.h"
#include "services/sections/mail_service.h"
#include "services/sections/service_names.h"
#include "shell/about_box.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/main_form_hosts.h"
#include "shell/main_timers.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QScopeGuard>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString &s) { return fs::path(QFile::encodeName(s).toStdString()); }

// The folder's absolute path with links resolved as far as it exists, so
// that a link or ".." cannot hide one folder inside another.
QString resolvedFolder(const QString &folder)
{
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(toPath(folder), ec), ec);
    QString text = ec ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath())
                      : QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(p.string())));
    return WithTrailingSlash(text);
}

} // namespace

bool FoldersOverlap(const QString &A, const QString &B)
{
    const QString a = resolvedFolder(A);
    const QString b = resolvedFolder(B);
    return a.startsWith(b) || b.startsWith(a);
}

TFolderMoveResult CopyIdentityFolderChecked(const QString &Source, const QString &Destination,
                                            const std::function<void(const QString &, int)> &OnProgress)
{
    if (FoldersOverlap(Source, Destination))
        return TFolderMoveResult::SameOrNested;
    QMap<QString, qint64> source;
    if (!ListFolderTree(Source, source))
        return TFolderMoveResult::ListingFailed;
    qint64 copied = 0;
    if (!CopyFolder(Source, Destination, true, OnProgress, copied))
        return TFolderMoveResult::CopyFailed;
    QMap<QString, qint64> copy;
    if (!ListFolderTree(Destination, copy))
        return TFolderMoveResult::ListingFailed;
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        const auto found = copy.constFind(it.key());
        if (found == copy.cend() || found.value() != it.value()) {
            qCWarning(zvLogShell) << "the copy of" << it.key() << "in" << Destination
                                  << "is missing or incomplete";
            return TFolderMoveResult::VerifyFailed;
        }
    }
    return TFolderMoveResult::Moved;
}

bool RemoveOldIdentityFolder(const QString &Folder)
{
    if (!ClearFolder(Folder, true) || !QDir().rmdir(Folder)) {
        qCWarning(zvLogShell) << "the old identity folder could not be removed whole:" << Folder;
        return false;
    }
    return true;
}

TFolderMoveResult MoveIdentityFolderChecked(const QString &Source, const QString &Destination,
                                            const std::function<void(const QString &, int)> &OnProgress)
{
    const TFolderMoveResult result = CopyIdentityFolderChecked(Source, Destination, OnProgress);
    if (result != TFolderMoveResult::Moved)
        return result;
    return RemoveOldIdentityFolder(Source) ? TFolderMoveResult::Moved : TFolderMoveResult::RemoveFailed;
}

QStringList IdentityOwnFileNames(const QString &ProgramFolder)
{
    QStringList names = {QStringLiteral("zarvo_db.dat"),       QStringLiteral("zarvo_db"),
                         QStringLiteral("zarvo_db.xml"),       QStringLiteral("spam_log.blb"),
                         QStringLiteral("spam_log.dat"),       QStringLiteral("spam_log.idx"),
                         QLatin1String(zv::db::kLockFileName), QLatin1String(zv::db::kRowLockFileName)};
    for (const char *list : {"Zarvo2.lst", "Zarvo3.lst"}) {
        QFile file(WithTrailingSlash(ProgramFolder) + QLatin1String(list));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QString name = line.trimmed();
            // Only plain names: a list line never reaches outside the folder.
            if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..") &&
                name != QLatin1String(".") && !names.contains(name))
                names << name;
        }
    }
    // The engine's companions of each database file.
    const QStringList files = names;
    for (const QString &name : files)
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            names << name + QLatin1String(suffix);
    return names;
}

bool DeleteIdentityData(const QString &Folder, const QString &ProgramFolder)
{
    const QString folder = WithTrailingSlash(Folder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return true;
    bool ok = true;
    for (const QString &name : IdentityOwnFileNames(ProgramFolder)) {
        const QFileInfo file(folder + name);
        if ((file.exists() || file.isSymLink()) && !file.isDir() && !QFile::remove(file.filePath())) {
            qCWarning(zvLogShell) << "the identity's file could not be deleted:" << file.filePath();
            ok = false;
        }
    }
    const QString attachments = folder + QStringLiteral("Attachments");
    const QFileInfo attachmentsInfo(attachments);
    if (attachmentsInfo.isDir() && !attachmentsInfo.isSymLink()) {
        if (!ClearFolder(attachments, true) || !QDir().rmdir(attachments)) {
            qCWarning(zvLogShell) << "the identity's attachments could not be deleted:" << attachments;
            ok = false;
        }
    } else if (attachmentsInfo.isSymLink()) {
        QFile::remove(attachments);
    }
    // Anything else belongs to the user: the folder stays with it.
    if (IsFolderEmpty(folder) && !QDir().rmdir(folder)) {
        qCWarning(zvLogShell) << "the empty identity folder could not be removed:" << folder;
        ok = false;
    }
    return ok;
}

int CompareVersions(const QString &A, const QString &B)
{
    const QStringList a = A.trimmed().split(QLatin1Char('.'));
    const QStringList b = B.trimmed().split(QLatin1Char('.'));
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
    return {ini.ReadString(section, QStringLiteral("NewVersion")),
            ini.ReadString(section, QStringLiteral("SetupURL")),
            ini.ReadString(section, QStringLiteral("FileName")),
            ini.ReadString(section, QStringLiteral("InfoURL")),
            ini.ReadString(section, QStringLiteral("SHA256"))};
}

QString NewVersionQuestion(const QString &AppTitle, const QString &NewVersion)
{
    return QStringLiteral("Dostępna jest nowa wersja programu %1 (%2). Czy chcesz ją teraz pobrać?")
        .arg(AppTitle, NewVersion);
}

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

TIdentityActions::TIdentityActions(TZvMainForm &Form) : QObject(&Form), F(Form)
{
    setObjectName(QStringLiteral("IdentityActions"));
    const auto make = [this](const char *name, const QString &caption, void (TIdentityActions::*run)()) {
        auto *a = new QAction(caption, &F);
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
    ChooseRepairFolder = [this] { return repairFolderDialog(zv::ui::VisibleOwner(&F)); };
    UpdateInfoDialog = [this](const QString &text, bool &dontAsk) {
        return ShowUpdateInfoDlg(zv::ui::VisibleOwner(&F), text, dontAsk);
    };
    ActionUpdate();
}

TIdentityActions *TIdentityActions::Of(TZvMainForm &Form)
{
    return Form.findChild<TIdentityActions *>(QStringLiteral("IdentityActions"), Qt::FindDirectChildrenOnly);
}

void TIdentityActions::ActionUpdate()
{
    TDocDM *dm = F.Doc();
    const bool open = dm && dm->Descriptor().Active();
    Options->setEnabled(open);
    SettingsWizard->setEnabled(open);
    const bool mail = F.DataOpen() && F.CurrentSection() == sectMail;
    InitAntiSpam->setVisible(mail);
    MailCleanup->setVisible(mail);
}

void TIdentityActions::RepairIdentityExecute()
{
    TDocDM *dm = F.Doc();
    if (!dm)
        return;
    QString folder = dm->Descriptor().Active() ? dm->IdentityFolder() : QString();
    if (folder.isEmpty()) {
        folder = ChooseRepairFolder ? ChooseRepairFolder() : QString();
        if (folder.isEmpty())
            return;
        folder = WithTrailingSlash(folder);
    }
    if (!dm->CloseIdentity(true))
        return;
    RepairIdentityShowingErrors(*dm, folder);
    try {
        if (F.OpenIdentity(dm->IdentityName(), dm->IdentityFolder(), false))
            dm->OpenDocument();
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "opening the repaired identity failed:" << e.text();
        zv::ui::messageBox(e.text(), zv::ui::Icon::Error);
    }
}

bool RepairIdentityShowingErrors(TDocDM &Dm, const QString &Folder)
{
    try {
        Dm.RepairIdentity(Folder);
        return true;
    } catch (const zv::Error &e) {
        qCWarning(zvLogShell) << "repairing" << Folder << "failed:" << e.text();
        zv::ui::messageBox(QStringLiteral("W trakcie weryfikacji bazy danych wystąpił błąd."),
                           zv::ui::Icon::Warning);
        return false;
    }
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
    TSelectSkinDlg dlg(zv::ui::VisibleOwner(&F));
    dlg.SetProgramFolder(GetProgramFolder());
    dlg.SetSkins(TSelectSkinDlg::ListSkins(GetProgramFolder()));
    dlg.SetCurrentSkin(F.FSettings.SkinName);
    const auto apply = [this](const QString &name) {
        zv::ui::BusyCursor busy;
        F.FSettings.SkinName = name;
        F.FSettings.Save();
        if (!F.AppStorage.Flush())
            qCWarning(zvLogShell) << "the settings could not be written after the skin change";
        F.ApplySkin(name, false);
        F.UpdateTrayIcon();
        if (F.DataOpen())
            F.RequestService(zv::service::RefreshMailViews);
    };
    connect(&dlg, &TSelectSkinDlg::applyRequested, this, apply);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const QString chosen = dlg.SelectedSkin();
    if (!chosen.isEmpty() && chosen != F.FSettings.SkinName)
        apply(chosen);
}

void TIdentityActions::OptionsExecute() { F.Hosts().ShowOptions(0); }

void TIdentityActions::Konfiguruj1Click() { F.Hosts().ShowOptions(4); }

void TIdentityActions::StartUpdateCheck()
{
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
    FUpdateMgr->Proxy = F.FSettings.Proxy;
    FUpdateMgr->DownloadFile();
}

void TIdentityActions::UpdateMgrDownload(const QString &FileName)
{
    SetLastAutoUpdate(zv::today());
    const TUpdateInfo info = ReadUpdateInfo(FileName);
    if (info.NewVersion.isEmpty() || CompareVersions(info.NewVersion, TAboutBox::ProductVersion) <= 0)
        return;
    bool dontAsk = false;
    const bool ok =
        UpdateInfoDialog &&
        UpdateInfoDialog(NewVersionQuestion(zv::ui::applicationTitle(), info.NewVersion), dontAsk);
    if (ok) {
        if (auto *check = F.findChild<QAction *>(QStringLiteral("CheckUpdate")))
            check->trigger();
        else
            F.RequestService(zv::service::CheckUpdate);
    }
    SetAutoUpdate(!dontAsk);
}
