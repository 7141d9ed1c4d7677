/*
 * Answers what the services ask of the main window by passing it to the window or to its helpers,
 * such as the section switcher and the identity controller. The parts that may be absent, namely
 * the document module, the mail service and the tray agent, are tested at the call; without them a
 * request is dropped or gets a neutral answer such as zero or a null date. State is kept for one
 * purpose: the daily backup notes the identity before closing it and opens the same one
 * afterwards, so those two calls belong together in that order.
 */
#include "shell/identity_controller.h"
#include "shell/main_form.h"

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
#include "shell/main_actions.h"
#include "shell/section_switcher.h"
#include "shell/send_receive_runs.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QSoundEffect>

// ---- shared ----

bool TZvMainForm::THosts::IdentityOpen() const
{
    // An active descriptor is enough here. The document may still be unopened at that point, which
    // is the state in which RestoreMainWindow calls OpenDocument; DataOpen answers the other
    // question.
    TDocDM *dm = F.Doc();
    return dm && dm->Descriptor().Active();
}

bool TZvMainForm::THosts::DataOpen() const { return F.DataOpen(); }

bool TZvMainForm::THosts::OpenIdentity(const QString &name, const QString &folder, bool closeOnCancel)
{
    return F.FIdentityController->OpenIdentity(name, folder, closeOnCancel);
}

TZarvoSection TZvMainForm::THosts::CurrentSection() const { return F.FSwitcher->Current(); }

void TZvMainForm::THosts::ShowSectionByRequest(TZarvoSection section)
{
    F.FSwitcher->ShowSectionExecute(section);
}

void TZvMainForm::THosts::RestoreMainWindow() { F.RestoreMainWindow(); }

void TZvMainForm::THosts::StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                            int accountId)
{
    // The transfer is announced by a signal, so the work is done by whatever is connected to it
    // and the caller gets no result.
    emit F.mailTransferRequested(mode, headersOnly, allMessages, interactive, accountId);
}

void TZvMainForm::THosts::StartAlarms() { F.FSectionHost->CheckAlarms(); }

// ---- commands ----

void TZvMainForm::THosts::RepairAndOpenIdentity() { F.FIdentityController->RepairAndOpenIdentity(); }

void TZvMainForm::THosts::CloseAppByRequest()
{
    // The state of the action decides: while closing is disabled for the user, a request from
    // outside is ignored as well.
    if (F.CloseApp->isEnabled())
        F.CloseAppExecute();
}

void TZvMainForm::THosts::NewMessageFromMAPI(const QByteArray &data)
{
    if (TZvMailService *mail = F.FRuns->MailService())
        mail->NewMessageFromMAPI(data);
}

bool TZvMainForm::THosts::Busy() const { return F.FBusy; }

void TZvMainForm::THosts::OpenDialer(const QString &name, const QString &number)
{
    // The arguments travel as a plain list, so the receiver tells them apart by position: name
    // first, number second.
    F.RequestService(zv::service::OpenDialer, {name, number});
}

void TZvMainForm::THosts::NewSMS(const QString &name, const QString &number, const QString &text)
{
    F.RequestService(zv::service::NewSMS, {name, number, text});
}

void TZvMainForm::THosts::NewMessageTo(const QString &name, const QString &text, const QString &subject,
                                       const QString &body, const QStringList &attachments)
{
    // The service takes the attachments as one string with a line break between names: "a.txt" and
    // "b.txt" become "a.txt\nb.txt", and an empty list becomes an empty string.
    if (TZvMailService *mail = F.FRuns->MailService())
        mail->NewMessageTo(name, text, subject, body, attachments.join(u'\n'));
}

void TZvMainForm::THosts::NewMessageFromLink(const QString &text)
{
    if (TZvMailService *mail = F.FRuns->MailService())
        mail->NewMessageFromLink(text);
}

void TZvMainForm::THosts::NewMessageWithFiles(const QStringList &files)
{
    // Without a mail service the files are not dropped as in the neighbouring methods; they go out
    // as a named service request with the file names as its arguments.
    if (TZvMailService *mail = F.FRuns->MailService())
        mail->NewMessageWithFiles(files);
    else
        F.RequestService(zv::service::NewMessageWithFiles, files);
}

bool TZvMainForm::THosts::DocumentModuleReady() const { return F.Doc() != nullptr; }

bool TZvMainForm::THosts::Terminating() const { return F.Terminating(); }

void TZvMainForm::THosts::ViewMessageFile(const QString &fileName)
{
    if (TZvMailService *mail = F.FRuns->MailService())
        mail->ViewMessageFile(fileName);
}

void TZvMainForm::THosts::OpenAttachmentFile(const QString &fileName)
{
    if (TZvMailService *mail = F.FRuns->MailService())
        mail->OpenAttachmentFile(fileName, F.FSettings.GraphicsViewer);
}

// ---- timers ----

const TZvSettings &TZvMainForm::THosts::TimerSettings() const { return F.FSettings; }

void TZvMainForm::THosts::SetStatusPanel(int panel, const QString &text, int imageIndex)
{
    F.SetStatusText(panel, text);
    // A negative index leaves the panel's present picture alone and changes just the text. Zero is
    // a real picture index.
    if (imageIndex >= 0)
        F.SetStatusPicture(panel, imageIndex);
}

bool TZvMainForm::THosts::AutoBackupFileExists() const
{
    TDocDM *dm = F.Doc();
    return dm && QFile::exists(dm->GetAutoBackupFileName());
}

QDate TZvMainForm::THosts::LastBackupDate() const
{
    TDocDM *dm = F.Doc();
    // The null date stands for no active identity; callers can test it with isValid().
    return dm && dm->Descriptor().Active() ? dm->Descriptor().LastBackup().date() : QDate();
}

bool TZvMainForm::THosts::CloseIdentityForBackup()
{
    TDocDM *dm = F.Doc();
    if (!dm)
        return false;
    // Name and folder are noted while the identity is still open. They stay noted when the closing
    // is refused, and the false result tells the caller not to go on with the backup.
    FBackupName = dm->IdentityName();
    FBackupFolder = dm->IdentityFolder();
    return dm->CloseIdentity(false);
}

void TZvMainForm::THosts::RunAutoBackup()
{
    if (TDocDM *dm = F.Doc())
        dm->RunAutoBackup();
}

void TZvMainForm::THosts::ReopenIdentityAfterBackup()
{
    TDocDM *dm = F.Doc();
    // The noted name and folder are used, so the user gets back the identity that was closed and
    // not the default one. The last argument asks for the program to close if the login is
    // cancelled, and the document is opened after a successful login.
    if (dm && F.FIdentityController->OpenIdentity(FBackupName, FBackupFolder, true))
        dm->OpenDocument();
}

void TZvMainForm::THosts::PlayClockSound(const QString &fileName) { zv::ui::PlaySoundFile(fileName); }

void TZvMainForm::THosts::StopClockSound() { zv::ui::SoundPlayer().stop(); }

void TZvMainForm::THosts::RefreshSummary()
{
    if (auto *view = dynamic_cast<TSectionView *>(F.FSwitcher->SectionView(sectSummary)))
        view->RefreshView();
}

void TZvMainForm::THosts::SyncCalendarDay(const QDate &today)
{
    // Both sections depend on the current day; one that has no view yet is skipped.
    for (TZarvoSection s : {sectCalendar, sectTasks})
        if (auto *view = dynamic_cast<TSectionView *>(F.FSwitcher->SectionView(s)))
            view->SetToday(today);
}

void TZvMainForm::THosts::ShowUnreadMail()
{
    // The window comes forward first, then the mail section is shown, and the request for the
    // unread messages goes out last, when the section has had its chance to appear.
    F.RestoreMainWindow();
    F.FSwitcher->ShowSectionExecute(sectMail);
    F.RequestService(zv::service::ShowUnreadMail);
}

void TZvMainForm::THosts::StopTrayAnimation()
{
    if (F.TrayAgent()) {
        F.TrayAgent()->StopAnimation();
        // The icon is worked out again after the stop, so that a frame of the animation does not
        // stay in the tray.
        F.TrayAgent()->UpdateTrayIcon();
    }
}

void TZvMainForm::THosts::ShowTrayBalloon(const QString &title, const QString &text, int timeoutMs)
{
    if (F.TrayAgent())
        F.TrayAgent()->ShowBalloon(title, text, timeoutMs);
}

void TZvMainForm::THosts::StartUpdateCheck()
{
    if (TIdentityActions *actions = TIdentityActions::Of(F))
        actions->StartUpdateCheck();
}

// ---- tray agent ----

bool TZvMainForm::THosts::MailTransferBusy() { return F.MailTransferBusy(); }

int TZvMainForm::THosts::NewMailCount() const
{
    return F.FRuns->MailService() ? F.FRuns->MailService()->NewMailCount() : 0;
}

QString TZvMainForm::THosts::SkinFolder() const { return F.FSkinFolder; }

void TZvMainForm::THosts::FillIdentitiesMenu(QMenu *menu)
{
    menu->clear();
    // The menu shares the window's own action objects and does not copy them. A check mark set on
    // an identity in the main menu therefore shows here too.
    for (QAction *a : F.miIdentities->actions())
        menu->addAction(a);
}

QAction *TZvMainForm::THosts::MainAction(const QString &name) { return MainWindowAction(F, name); }

void TZvMainForm::THosts::ActivateHotKeys() { F.ActivateHotKeys(); }

void TZvMainForm::THosts::DeactivateHotKeys() { F.DeactivateHotKeys(); }

const TZvSettings &TZvMainForm::THosts::AgentSettings() const { return F.FSettings; }

bool TZvMainForm::THosts::Online() const { return F.FRuns->Online(); }

void TZvMainForm::THosts::ShowOptions(int page) { F.ShowOptions(page); }

bool TZvMainForm::THosts::CloseIdentityByAgent()
{
    TDocDM *dm = F.Doc();
    // No document module means there is nothing to log out, which counts as success.
    // CloseIdentityForBackup answers false in the same case, since there is nothing to back up.
    return !dm || dm->CloseIdentity(false);
}

// close() sends the window a close event, so the window can still refuse.
void TZvMainForm::THosts::CloseMainWindow() { F.close(); }

// ---- tool and identity actions ----

QWidget *TZvMainForm::THosts::Window() { return &F; }

TDocDM *TZvMainForm::THosts::Doc() const { return F.Doc(); }

// This is the live object that TimerSettings and AgentSettings hand out read-only, so a change
// made through it is seen there at once.
TZvSettings &TZvMainForm::THosts::Settings() { return F.FSettings; }

const TZvOptionsExtensions &TZvMainForm::THosts::OptionsExtensions() const { return F.FOptionsExtensions; }

TZvAppStorage &TZvMainForm::THosts::AppStorage() { return F.FAppStorage; }

TZvIdentityList &TZvMainForm::THosts::IdentityList() { return F.FIdentities; }

void TZvMainForm::THosts::BuildIdentitiesMenu() { F.BuildIdentitiesMenu(); }

bool TZvMainForm::THosts::RunSettingsWizard(bool forNewIdentity)
{
    return F.FIdentityController->RunSettingsWizard(forNewIdentity);
}

QString TZvMainForm::THosts::ChooseBackupFile(const QString &folder)
{
    return F.ChooseBackupFileHook(folder);
}

void TZvMainForm::THosts::ApplySkin(const QString &name, bool force) { F.ApplySkin(name, force); }

bool TZvMainForm::THosts::SectionOpen(TZarvoSection section) const { return F.FSwitcher->IsOpen(section); }

QWidget *TZvMainForm::THosts::SectionView(TZarvoSection section) const
{
    return F.FSwitcher->SectionView(section);
}

bool TZvMainForm::THosts::CanLeaveSection(bool closeEditors)
{
    return F.FSwitcher->CanLeaveSection(closeEditors);
}

void TZvMainForm::THosts::FindInSections(int criterion, const QString &text)
{
    F.SectionHost().FindInSections(criterion, text);
}

void TZvMainForm::THosts::EditCategories(int dictionary) { F.EditCategories(dictionary); }

void TZvMainForm::THosts::RequestService(const QString &name, const QStringList &arguments)
{
    F.RequestService(name, arguments);
}

void TZvMainForm::THosts::RegisterService(const QString &name, TZvSectionHost::TServiceHandler handler)
{
    // The handler came by value and is moved on, which spares a second copy of what it has
    // captured.
    F.RegisterService(name, std::move(handler));
}

TZvMailService *TZvMainForm::THosts::MailService() const { return F.FRuns->MailService(); }

void TZvMainForm::THosts::UpdateTrayIcon() { F.UpdateTrayIcon(); }

// ---- the settings dialog ----

TSectionList &TZvMainForm::THosts::SectionList() { return *F.FSectionList; }

TZvIdentityController &TZvMainForm::THosts::Identities() { return F.Identities(); }

void TZvMainForm::THosts::SaveIdentitySettings() { F.SaveIdentitySettings(); }

void TZvMainForm::THosts::ApplySettings() { F.SettingsChanged(); }
