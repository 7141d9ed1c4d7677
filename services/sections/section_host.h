#pragma once

#include "foundation/zv_types.h"
#include "services/sections/options_pages.h"
#include "services/sections/section_view.h"
#include "services/sections/service_names.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QWidget;
class TZvAppStorage;
class TZvMailService;
class TZvSettings;

// The tray icon as a section uses it: notices and the animations of a run.
class TZvTrayNotices
{
public:
    virtual ~TZvTrayNotices() = default;
    virtual void ShowBalloon(const QString &title, const QString &text, int timeoutMs) = 0;
    // A notice whose click opens `url` ("zarvo:mail"), with a picture of the
    // skin's images.
    virtual void ShowTrayNotification(const QString &title, const QString &text, const QString &url,
                                      const QString &image) = 0;
    virtual void SetToolTip(const QString &text) = 0;
    virtual void StartCheckMailAnimation() = 0;
    virtual void StartNewMailAnimation() = 0;
    virtual void StopAnimation() = 0;
    virtual void UpdateTrayIcon() = 0;
};

// What a section asks of the main window. A section's install entry
// (`InstallMailSection(host)`, ...) registers its view and services here and
// keeps the host for what its windows need later; the host outlives
// everything the entry registers.
class TZvSectionHost
{
public:
    virtual ~TZvSectionHost();

    // ---- what an install entry registers ----
    virtual void RegisterSectionView(TZarvoSection section, TSectionViewFactory factory) = 0;
    // The mail section's services (runs, new messages, files handed over);
    // the host owns it and frees it before its own parts.
    virtual void RegisterMailService(std::unique_ptr<TZvMailService> service) = 0;
    // The mail section's services once registered, or none.
    virtual TZvMailService *MailService() { return nullptr; }
    // The check the main window's alarm timer runs (the calendar's reminders).
    virtual void RegisterAlarmCheck(std::function<void()> check) = 0;
    // The SMS section's sending run: `mode` as the SMS engine takes it (2 sends
    // the queued row `smsId`); false when the request was not taken.
    virtual void RegisterSmsSender(std::function<bool(int mode, qint64 smsId)> sender) = 0;
    // The info centre's clock synchronisation, which the main window's timer
    // starts: one run in the background against `host`, calling `done` with
    // its outcome on the main thread.
    using TTimeSyncStarter =
        std::function<void(const QString &host, int timeout, std::function<void(bool ok)> done)>;
    virtual void RegisterTimeSync(TTimeSyncStarter /*starter*/) {}
    // Pages of the settings dialog the section fills (options_pages.h), and
    // dialogs the dialog's own pages open by name.
    virtual void RegisterOptionsPages(TZvOptionsPagesEntry /*entry*/) {}
    virtual void RegisterOptionsDialog(const QString & /*name*/,
                                       std::function<void(QWidget *owner)> /*dialog*/)
    {}

    // A named service a section offers the main window and the other sections
    // ("NewSMS", "OpenDialer", "ShowOptions", ...), run by RequestService; a
    // later registration of a name replaces the earlier one.
    using TServiceHandler = std::function<void(const QStringList &arguments)>;
    virtual void RegisterService(const QString &name, TServiceHandler handler) = 0;

    // ---- the window ----
    // The main window: owner of dialogs and parent of the section's objects.
    virtual QWidget *MainWindow() = 0;
    // An action of the main window by its object name ("Mail", "SendAllMsg"), or none.
    virtual QAction *MainAction(const QString &name) = 0;
    // The view of a section while it exists.
    virtual QWidget *SectionView(TZarvoSection section) const = 0;
    virtual TZarvoSection CurrentSection() const = 0;
    virtual void SetStatusText(int panel, const QString &text) = 0;
    virtual void BuildSendReceiveMenu() = 0;
    // The section's tool bar buttons follow its view's actions again.
    virtual void UpdateSectionToolbar() {}
    // Free-standing windows that belong to the open-window list.
    virtual void RegisterWindow(QWidget *window) = 0;
    virtual void UnregisterWindow(QWidget *window) = 0;
    // The tray agent, or none.
    virtual TZvTrayNotices *Tray() = 0;

    // ---- program state ----
    virtual const TZvSettings &Settings() const = 0;
    // The settings for a view that changes and saves its own switches; none
    // where the host keeps them read-only.
    virtual TZvSettings *WritableSettings() { return nullptr; }
    virtual TZvAppStorage &AppStorage() = 0;
    // The identity's data are open.
    virtual bool DataOpen() const = 0;
    // The connection watcher reports the machine online.
    virtual bool Online() const = 0;

    // ---- requests ----
    // A send/receive run (or a request joining the running one).
    virtual void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                                   int accountId) = 0;
    virtual void StopMailTimer() = 0;
    virtual void StartMailTimer() = 0;
    virtual void StartNotifyTimer() = 0;
    virtual void ShowOptions(int page) = 0;
    // Brings `section` to the front and shows its record `id` of `kind`
    // (TRecordKind) there; false when the section could not be shown or has
    // no such record.
    virtual bool GotoRecord(TZarvoSection section, qint64 id, int kind = rkMain) = 0;
    // Brings `section` to the front; false when it could not be shown.
    virtual bool ShowSection(TZarvoSection /*section*/) { return false; }
    // Sends SMS through the SMS section's registered sender; false without
    // one.
    virtual bool StartSMSThread(int mode, qint64 smsId) = 0;
    virtual void FindInSections(int criterion, const QString &text) = 0;
    // Forced log-out, repair, log-in again and the document opened.
    virtual void RunRepairCycle() = 0;
    // Runs the service registered under `name`; one nobody registered is
    // logged.
    virtual void RequestService(const QString &name, const QStringList &arguments = {}) = 0;
    // The warning before a secret goes on the clipboard while another
    // program watches it; true: go on.
    virtual bool CheckClipboardMonitor() { return true; }
    // Brings the program to the front when another program is active.
    virtual void ForceForeground() {}
    // The window that keeps the focus while a view reloads (the update
    // wizard, an alarm window or the active editor), or none; RestoreFocus
    // gives it the focus back afterwards when it is still open.
    virtual QWidget *FindFocusedWindow() { return nullptr; }
    virtual void RestoreFocus(QWidget * /*window*/) {}
    // The safe's side of auto-type, called by the global hot keys with the
    // front window's caption, that window and its focus control.
    using TAutoTypeHandler = std::function<void(const QString &title, quintptr window, quintptr focus,
                                                bool useSelected, bool typeUserId, bool typePassword)>;
    virtual void RegisterAutoType(TAutoTypeHandler /*handler*/) {}
    // The category dictionaries dialog on one dictionary (0 calendar, 1
    // contacts, 2 anniversaries, 3 connections, 4 safe); the open views are
    // refreshed afterwards.
    virtual void EditCategories(int dictionary)
    {
        RequestService(zv::service::EditCategories, {QString::number(dictionary)});
    }
};

// A section's install entry, as the program lists them.
using TSectionInstaller = void (*)(TZvSectionHost &host);
