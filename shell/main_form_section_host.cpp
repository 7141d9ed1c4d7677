/*
 * Carries the calls of the sections over to the main window F and its helpers, such as the section
 * switcher, the timers and the mail runs. Sections first register what they offer, like views, a
 * mail service or handlers, and the window or other sections reach it later through the same
 * object. Most of what is registered is handed on at once; the alarm check and the SMS sender stay
 * here as callbacks, and calls that find them empty do nothing or return false. Mail transfers
 * leave as a signal of the window instead of a direct call.
 */
#include "shell/main_form.h"

#include "platform/ui/widgets/form_list.h"
#include "services/sections/mail_service.h"
#include "shell/identity_controller.h"
#include "shell/logging.h"
#include "shell/main_actions.h"
#include "shell/main_timers.h"
#include "shell/search_in_sections.h"
#include "shell/section_switcher.h"
#include "shell/send_receive_runs.h"
#include "shell/tray_agent.h"

#include <QAction>
#include <QGuiApplication>

void TZvMainForm::TSectionHostImpl::RegisterSectionView(TZarvoSection section, TSectionViewFactory factory)
{
    // A section number outside 0 to SectionCount - 1 is ignored and its factory dropped, so it
    // never serves as an index.
    if (int(section) >= 0 && int(section) < TZvMainForm::SectionCount)
        F.Sections().SetViewFactory(section, std::move(factory));
}

void TZvMainForm::TSectionHostImpl::RegisterMailService(std::unique_ptr<TZvMailService> service)
{
    // Ownership moves on to the runs object; MailService() later hands out a plain pointer that
    // callers must not delete.
    F.SendReceiveRuns().SetMailService(std::move(service));
}

TZvMailService *TZvMainForm::TSectionHostImpl::MailService() { return F.FRuns->MailService(); }

void TZvMainForm::TSectionHostImpl::RegisterAlarmCheck(std::function<void()> check)
{
    // A later registration replaces the earlier one, and an empty function turns CheckAlarms into
    // a call without effect.
    FAlarmCheck = std::move(check);
}

void TZvMainForm::TSectionHostImpl::RegisterSmsSender(std::function<bool(int, qint64)> sender)
{
    FSmsSender = std::move(sender);
}

void TZvMainForm::TSectionHostImpl::RegisterTimeSync(TTimeSyncStarter starter)
{
    SetTimeSyncStarter(std::move(starter));
}

bool TZvMainForm::TSectionHostImpl::CheckClipboardMonitor() { return F.CheckClipboardMonitor(); }

QWidget *TZvMainForm::TSectionHostImpl::FindFocusedWindow() { return F.FindFocusedWindow(); }

void TZvMainForm::TSectionHostImpl::RestoreFocus(QWidget *window) { F.RestoreFocus(window); }

void TZvMainForm::TSectionHostImpl::ForceForeground()
{
    // The window is forced to the front only when the application is not already active, so a user
    // working in it is not disturbed.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        F.ForceForeground();
}

void TZvMainForm::TSectionHostImpl::RegisterAutoType(TAutoTypeHandler handler)
{
    F.SafeAutoType = std::move(handler);
}

void TZvMainForm::TSectionHostImpl::CheckAlarms()
{
    // Without the calendar there are no reminders to check.
    if (FAlarmCheck)
        FAlarmCheck();
}

bool TZvMainForm::TSectionHostImpl::StartSMSThread(int mode, qint64 smsId)
{
    // The sender's own answer is passed back. Without a sender the request is logged and answered
    // with false, so the caller can tell that no run was started.
    if (FSmsSender)
        return FSmsSender(mode, smsId);
    qCInfo(zvLogShell) << "no SMS section takes the sending run" << mode << smsId;
    return false;
}

QWidget *TZvMainForm::TSectionHostImpl::MainWindow() { return &F; }

QAction *TZvMainForm::TSectionHostImpl::MainAction(const QString &name) { return MainWindowAction(F, name); }

QWidget *TZvMainForm::TSectionHostImpl::SectionView(TZarvoSection section) const
{
    return F.FSwitcher->SectionView(section);
}

TZarvoSection TZvMainForm::TSectionHostImpl::CurrentSection() const { return F.FSwitcher->Current(); }

void TZvMainForm::TSectionHostImpl::SetStatusText(int panel, const QString &text)
{
    F.SetStatusText(panel, text);
}

void TZvMainForm::TSectionHostImpl::BuildSendReceiveMenu() { F.BuildSendReceiveMenu(); }

void TZvMainForm::TSectionHostImpl::UpdateSectionToolbar() { F.Sections().UpdateSectionToolbar(); }

void TZvMainForm::TSectionHostImpl::RegisterWindow(QWidget *window)
{
    // IndexOf keeps the list free of duplicates: a window that registers twice is entered once.
    if (F.FOpenForms->IndexOf(window) < 0)
        F.FOpenForms->Add(window);
}

void TZvMainForm::TSectionHostImpl::UnregisterWindow(QWidget *window) { F.FOpenForms->Remove(window); }

TZvTrayNotices *TZvMainForm::TSectionHostImpl::Tray() { return F.TrayAgent(); }

const TZvSettings &TZvMainForm::TSectionHostImpl::Settings() const { return F.FSettings; }

TZvAppStorage &TZvMainForm::TSectionHostImpl::AppStorage() { return F.FAppStorage; }

bool TZvMainForm::TSectionHostImpl::DataOpen() const { return F.DataOpen(); }

bool TZvMainForm::TSectionHostImpl::Online() const { return F.FRuns->Online(); }

void TZvMainForm::TSectionHostImpl::StartMailTransfer(int mode, bool headersOnly, bool allMessages,
                                                      bool interactive, int accountId)
{
    // The host emits the window's signal and does not know who carries out the run; as with any Qt
    // signal, nothing happens if no slot is connected.
    emit F.mailTransferRequested(mode, headersOnly, allMessages, interactive, accountId);
}

void TZvMainForm::TSectionHostImpl::StopMailTimer() { F.Timers()->MailTimer.Stop(); }

void TZvMainForm::TSectionHostImpl::StartMailTimer() { F.Timers()->StartMailTimer(); }

void TZvMainForm::TSectionHostImpl::StartNotifyTimer() { F.Timers()->StartNotifyTimer(); }

void TZvMainForm::TSectionHostImpl::ShowOptions(int page) { F.ShowOptions(page); }

bool TZvMainForm::TSectionHostImpl::GotoRecord(TZarvoSection section, qint64 id, int kind)
{
    // The section has to be shown first, because its view may only be made by that step; the view
    // is fetched afterwards. A refused switch or a widget that is no TSectionView gives false.
    if (!F.ShowSection(int(section)))
        return false;
    auto *view = dynamic_cast<TSectionView *>(F.FSwitcher->SectionView(section));
    return view && view->GotoRecord(id, kind);
}

bool TZvMainForm::TSectionHostImpl::ShowSection(TZarvoSection section) { return F.ShowSection(int(section)); }

// The same object that Settings() returns as const, so a change made here is seen at once by every
// reader of those settings.
TZvSettings *TZvMainForm::TSectionHostImpl::WritableSettings() { return &F.FSettings; }

// The leading :: reaches the free function; the plain name would find this method and not the
// search. The check whether the section may be left goes along as a callback, so the search
// decides when to ask.
void TZvMainForm::TSectionHostImpl::FindInSections(int criterion, const QString &text)
{
    ::FindInSections(
        *this, F.Doc(), [switcher = F.FSwitcher] { return switcher->CanLeaveSection(false); }, criterion,
        text);
}

void TZvMainForm::TSectionHostImpl::RunRepairCycle() { F.FIdentityController->RunRepairCycle(); }

void TZvMainForm::TSectionHostImpl::RegisterService(const QString &name, TServiceHandler handler)
{
    F.RegisterService(name, std::move(handler));
}

void TZvMainForm::TSectionHostImpl::RegisterOptionsPages(TZvOptionsPagesEntry entry)
{
    // Option pages are kept in the order of their registration, while dialogs are stored under
    // their name.
    F.FOptionsExtensions.Pages.append(std::move(entry));
}

void TZvMainForm::TSectionHostImpl::RegisterOptionsDialog(const QString &name,
                                                          std::function<void(QWidget *owner)> dialog)
{
    F.FOptionsExtensions.Dialogs.insert(name, std::move(dialog));
}

void TZvMainForm::TSectionHostImpl::RequestService(const QString &name, const QStringList &arguments)
{
    F.RequestService(name, arguments);
}

void TZvMainForm::TSectionHostImpl::EditCategories(int dictionary) { F.EditCategories(dictionary); }
