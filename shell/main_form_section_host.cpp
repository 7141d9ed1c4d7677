#include "shell/main_form_section_host.h"

#include "platform/ui/widgets/form_list.h"
#include "services/sections/mail_service.h"
#include "shell/logging.h"
#include "shell/main_form.h"
#include "shell/main_timers.h"
#include "shell/search_in_sections.h"
#include "shell/section_switcher.h"
#include "shell/send_receive_runs.h"
#include "shell/tray_agent.h"

#include <QAction>
#include <QGuiApplication>

void TMainFormSectionHost::RegisterSectionView(TZarvoSection section, TSectionViewFactory factory)
{
    if (int(section) >= 0 && int(section) < TZvMainForm::SectionCount)
        F.Sections().SetViewFactory(section, std::move(factory));
}

void TMainFormSectionHost::RegisterMailService(std::unique_ptr<TZvMailService> service)
{
    F.SendReceiveRuns().SetMailService(std::move(service));
}

TZvMailService *TMainFormSectionHost::MailService() { return F.MailService(); }

void TMainFormSectionHost::RegisterAlarmCheck(std::function<void()> check) { FAlarmCheck = std::move(check); }

void TMainFormSectionHost::RegisterSmsSender(std::function<bool(int, qint64)> sender)
{
    FSmsSender = std::move(sender);
}

void TMainFormSectionHost::RegisterTimeSync(TTimeSyncStarter starter)
{
    SetTimeSyncStarter(std::move(starter));
}

bool TMainFormSectionHost::CheckClipboardMonitor() { return F.CheckClipboardMonitor(); }

QWidget *TMainFormSectionHost::FindFocusedWindow() { return F.FindFocusedWindow(); }

void TMainFormSectionHost::RestoreFocus(QWidget *window) { F.RestoreFocus(window); }

void TMainFormSectionHost::ForceForeground()
{
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        F.ForceForeground();
}

void TMainFormSectionHost::RegisterAutoType(TAutoTypeHandler handler) { F.SafeAutoType = std::move(handler); }

void TMainFormSectionHost::CheckAlarms()
{
    // Without the calendar there are no reminders to check.
    if (FAlarmCheck)
        FAlarmCheck();
}

bool TMainFormSectionHost::StartSMSThread(int mode, qint64 smsId)
{
    if (FSmsSender)
        return FSmsSender(mode, smsId);
    qCInfo(zvLogShell) << "no SMS section takes the sending run" << mode << smsId;
    return false;
}

QWidget *TMainFormSectionHost::MainWindow() { return &F; }

QAction *TMainFormSectionHost::MainAction(const QString &name) { return F.findChild<QAction *>(name); }

QWidget *TMainFormSectionHost::SectionView(TZarvoSection section) const { return F.SectionView(section); }

TZarvoSection TMainFormSectionHost::CurrentSection() const { return F.CurrentSection(); }

void TMainFormSectionHost::SetStatusText(int panel, const QString &text) { F.SetStatusText(panel, text); }

void TMainFormSectionHost::BuildSendReceiveMenu() { F.BuildSendReceiveMenu(); }

void TMainFormSectionHost::UpdateSectionToolbar() { F.Sections().UpdateSectionToolbar(); }

void TMainFormSectionHost::RegisterWindow(QWidget *window)
{
    if (F.FOpenForms->IndexOf(window) < 0)
        F.FOpenForms->Add(window);
}

void TMainFormSectionHost::UnregisterWindow(QWidget *window) { F.FOpenForms->Remove(window); }

TZvTrayNotices *TMainFormSectionHost::Tray() { return F.TrayAgent(); }

const TZvSettings &TMainFormSectionHost::Settings() const { return F.FSettings; }

TZvAppStorage &TMainFormSectionHost::AppStorage() { return F.AppStorage; }

bool TMainFormSectionHost::DataOpen() const { return F.DataOpen(); }

bool TMainFormSectionHost::Online() const { return F.MailOnline(); }

void TMainFormSectionHost::StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                             int accountId)
{
    emit F.mailTransferRequested(mode, headersOnly, allMessages, interactive, accountId);
}

void TMainFormSectionHost::StopMailTimer() { F.Timers()->MailTimer.Stop(); }

void TMainFormSectionHost::StartMailTimer() { F.Timers()->StartMailTimer(); }

void TMainFormSectionHost::StartNotifyTimer() { F.Timers()->StartNotifyTimer(); }

void TMainFormSectionHost::ShowOptions(int page) { F.ShowOptions(page); }

bool TMainFormSectionHost::GotoRecord(TZarvoSection section, qint64 id, int kind)
{
    if (!F.ShowSection(int(section)))
        return false;
    auto *view = dynamic_cast<TSectionView *>(F.SectionView(section));
    return view && view->GotoRecord(id, kind);
}

bool TMainFormSectionHost::ShowSection(TZarvoSection section) { return F.ShowSection(int(section)); }

TZvSettings *TMainFormSectionHost::WritableSettings() { return &F.FSettings; }

void TMainFormSectionHost::FindInSections(int criterion, const QString &text)
{
    ::FindInSections(
        *this, F.Doc(), [form = &F] { return form->CanLeaveSection(false); }, criterion, text);
}

void TMainFormSectionHost::RunRepairCycle() { F.RunRepairCycle(); }

void TMainFormSectionHost::RegisterService(const QString &name, TServiceHandler handler)
{
    F.RegisterService(name, std::move(handler));
}

void TMainFormSectionHost::RequestService(const QString &name, const QStringList &arguments)
{
    F.RequestService(name, arguments);
}

void TMainFormSectionHost::EditCategories(int dictionary) { F.EditCategories(dictionary); }
