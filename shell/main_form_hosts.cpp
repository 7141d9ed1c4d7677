#include "shell/main_form_hosts.h"

#include "datastore/doc_dm.h"
#include "platform/core/error.h"
#include "platform/ui/user_interface.h"
#include "platform/ui/widgets/program_images.h"
#include "platform/ui/widgets/sound_player.h"
#include "services/sections/mail_service.h"
#include "services/sections/section_view.h"
#include "services/sections/service_names.h"
#include "shell/identity_actions.h"
#include "shell/logging.h"
#include "shell/main_form.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QSoundEffect>

// ---- shared ----

bool TMainFormHosts::IdentityOpen() const
{
    TDocDM *dm = F.Doc();
    return dm && dm->Descriptor().Active();
}

bool TMainFormHosts::DataOpen() const { return F.DataOpen(); }

bool TMainFormHosts::OpenIdentity(const QString &name, const QString &folder, bool closeOnCancel)
{
    return F.OpenIdentity(name, folder, closeOnCancel);
}

TZarvoSection TMainFormHosts::CurrentSection() const { return F.CurrentSection(); }

void TMainFormHosts::ShowSectionByRequest(TZarvoSection section) { F.ShowSectionExecute(section); }

void TMainFormHosts::RestoreMainWindow() { F.RestoreMainWindow(); }

void TMainFormHosts::StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                       int accountId)
{
    emit F.mailTransferRequested(mode, headersOnly, allMessages, interactive, accountId);
}

void TMainFormHosts::StartAlarms() { F.CheckAlarms(); }

// ---- commands ----

void TMainFormHosts::RepairAndOpenIdentity() { F.RepairAndOpenIdentity(); }

void TMainFormHosts::CloseAppByRequest()
{
    if (F.CloseApp->isEnabled())
        F.CloseAppExecute();
}

void TMainFormHosts::NewMessageFromMAPI(const QByteArray &data)
{
    if (TZvMailService *mail = F.MailService())
        mail->NewMessageFromMAPI(data);
}

bool TMainFormHosts::Busy() const { return F.FBusy; }

void TMainFormHosts::OpenDialer(const QString &name, const QString &number)
{
    F.RequestService(zv::service::OpenDialer, {name, number});
}

void TMainFormHosts::NewSMS(const QString &name, const QString &number, const QString &text)
{
    F.RequestService(zv::service::NewSMS, {name, number, text});
}

void TMainFormHosts::NewMessageTo(const QString &name, const QString &text, const QString &subject,
                                  const QString &body, const QStringList &attachments)
{
    if (TZvMailService *mail = F.MailService())
        mail->NewMessageTo(name, text, subject, body, attachments.join(u'\n'));
}

void TMainFormHosts::NewMessageFromLink(const QString &text)
{
    if (TZvMailService *mail = F.MailService())
        mail->NewMessageFromLink(text);
}

void TMainFormHosts::NewMessageWithFiles(const QStringList &files)
{
    if (TZvMailService *mail = F.MailService())
        mail->NewMessageWithFiles(files);
    else
        F.RequestService(zv::service::NewMessageWithFiles, files);
}

bool TMainFormHosts::DocumentModuleReady() const { return F.Doc() != nullptr; }

bool TMainFormHosts::Terminating() const { return F.Terminating(); }

void TMainFormHosts::ViewMessageFile(const QString &fileName)
{
    if (TZvMailService *mail = F.MailService())
        mail->ViewMessageFile(fileName);
}

void TMainFormHosts::OpenAttachmentFile(const QString &fileName)
{
    if (TZvMailService *mail = F.MailService())
        mail->OpenAttachmentFile(fileName, F.FSettings.GraphicsViewer);
}

// ---- timers ----

const TZvSettings &TMainFormHosts::TimerSettings() const { return F.FSettings; }

void TMainFormHosts::SetStatusPanel(int panel, const QString &text, int imageIndex)
{
    F.SetStatusText(panel, text);
    if (imageIndex >= 0)
        F.SetStatusPicture(panel, imageIndex);
}

bool TMainFormHosts::AutoBackupFileExists() const
{
    TDocDM *dm = F.Doc();
    return dm && QFile::exists(dm->GetAutoBackupFileName());
}

QDate TMainFormHosts::LastBackupDate() const
{
    TDocDM *dm = F.Doc();
    return dm && dm->Descriptor().Active() ? dm->Descriptor().LastBackup().date() : QDate();
}

bool TMainFormHosts::CloseIdentityForBackup()
{
    TDocDM *dm = F.Doc();
    if (!dm)
        return false;
    FBackupName = dm->IdentityName();
    FBackupFolder = dm->IdentityFolder();
    return dm->CloseIdentity(false);
}

void TMainFormHosts::RunAutoBackup()
{
    if (TDocDM *dm = F.Doc())
        dm->RunAutoBackup();
}

void TMainFormHosts::ReopenIdentityAfterBackup()
{
    TDocDM *dm = F.Doc();
    if (dm && F.OpenIdentity(FBackupName, FBackupFolder, true))
        dm->OpenDocument();
}

void TMainFormHosts::PlayClockSound(const QString &fileName) { zv::ui::PlaySoundFile(fileName); }

void TMainFormHosts::StopClockSound() { zv::ui::SoundPlayer().stop(); }

void TMainFormHosts::RefreshSummary()
{
    if (auto *view = dynamic_cast<TSectionView *>(F.SectionView(sectSummary)))
        view->RefreshView();
}

void TMainFormHosts::SyncCalendarDay(const QDate &today)
{
    for (TZarvoSection s : {sectCalendar, sectTasks})
        if (auto *view = dynamic_cast<TSectionView *>(F.SectionView(s)))
            view->SetToday(today);
}

void TMainFormHosts::ShowUnreadMail()
{
    F.RestoreMainWindow();
    F.ShowSectionExecute(sectMail);
    F.RequestService(zv::service::ShowUnreadMail);
}

void TMainFormHosts::StopTrayAnimation()
{
    if (F.TrayAgent()) {
        F.TrayAgent()->StopAnimation();
        F.TrayAgent()->UpdateTrayIcon();
    }
}

void TMainFormHosts::ShowTrayBalloon(const QString &title, const QString &text, int timeoutMs)
{
    if (F.TrayAgent())
        F.TrayAgent()->ShowBalloon(title, text, timeoutMs);
}

void TMainFormHosts::StartUpdateCheck()
{
    if (TIdentityActions *actions = TIdentityActions::Of(F))
        actions->StartUpdateCheck();
}

// ---- tray agent ----

bool TMainFormHosts::MailTransferBusy() { return F.MailTransferBusy(); }

int TMainFormHosts::NewMailCount() const { return F.MailService() ? F.MailService()->NewMailCount() : 0; }

QString TMainFormHosts::SkinFolder() const { return F.FSkinFolder; }

void TMainFormHosts::FillIdentitiesMenu(QMenu *menu)
{
    menu->clear();
    for (QAction *a : F.miIdentities->actions())
        menu->addAction(a);
}

QAction *TMainFormHosts::MainAction(const QString &name) { return F.findChild<QAction *>(name); }

void TMainFormHosts::ActivateHotKeys() { F.ActivateHotKeys(); }

void TMainFormHosts::DeactivateHotKeys() { F.DeactivateHotKeys(); }

const TZvSettings &TMainFormHosts::AgentSettings() const { return F.FSettings; }

bool TMainFormHosts::Online() const { return F.MailOnline(); }

void TMainFormHosts::ShowOptions(int page) { F.ShowOptions(page); }

bool TMainFormHosts::CloseIdentityByAgent()
{
    TDocDM *dm = F.Doc();
    return !dm || dm->CloseIdentity(false);
}

void TMainFormHosts::CloseMainWindow() { F.close(); }
