/*
 * Gives sections a narrow interface to the main window, so they work with TZvSectionHost and need
 * not include the window's own header. Calls for registration bring in views, services and
 * callbacks, and the other calls let sections reach the window's actions, settings, timers and
 * navigation.
 */
#pragma once

#include "services/sections/section_host.h"

class TZvMainForm;

// The main window as the sections' install entries see it.
class TMainFormSectionHost : public TZvSectionHost
{
public:
    // The host keeps only a reference to the form, so the form must outlive it.
    explicit TMainFormSectionHost(TZvMainForm &form) : F(form) {}

    void RegisterSectionView(TZarvoSection section, TSectionViewFactory factory) override;
    // Taking the unique_ptr by value means the caller gives the service up.
    void RegisterMailService(std::unique_ptr<TZvMailService> service) override;
    TZvMailService *MailService() override;
    void RegisterAlarmCheck(std::function<void()> check) override;
    void RegisterSmsSender(std::function<bool(int mode, qint64 smsId)> sender) override;
    void RegisterTimeSync(TTimeSyncStarter starter) override;
    void RegisterService(const QString &name, TServiceHandler handler) override;

    QWidget *MainWindow() override;
    QAction *MainAction(const QString &name) override;
    QWidget *SectionView(TZarvoSection section) const override;
    TZarvoSection CurrentSection() const override;
    void SetStatusText(int panel, const QString &text) override;
    void BuildSendReceiveMenu() override;
    void UpdateSectionToolbar() override;
    void RegisterWindow(QWidget *window) override;
    void UnregisterWindow(QWidget *window) override;
    TZvTrayNotices *Tray() override;

    // Read-only access; code that has to change a setting goes through WritableSettings().
    const TZvSettings &Settings() const override;
    TZvAppStorage &AppStorage() override;
    bool DataOpen() const override;
    bool Online() const override;

    void StartMailTransfer(int mode, bool headersOnly, bool allMessages, bool interactive,
                           int accountId) override;
    void StopMailTimer() override;
    void StartMailTimer() override;
    void StartNotifyTimer() override;
    void ShowOptions(int page) override;
    // Default arguments follow the static type of the call, so this default has to agree with the
    // one in the base class.
    bool GotoRecord(TZarvoSection section, qint64 id, int kind = rkMain) override;
    bool ShowSection(TZarvoSection section) override;
    TZvSettings *WritableSettings() override;
    bool StartSMSThread(int mode, qint64 smsId) override;
    void FindInSections(int criterion, const QString &text) override;
    void RunRepairCycle() override;
    void RequestService(const QString &name, const QStringList &arguments = {}) override;
    void EditCategories(int dictionary) override;
    bool CheckClipboardMonitor() override;
    QWidget *FindFocusedWindow() override;
    void RestoreFocus(QWidget *window) override;
    void ForceForeground() override;
    void RegisterAutoType(TAutoTypeHandler handler) override;

    // The alarm timer's tick: the calendar's registered check.
    void CheckAlarms();

private:
    TZvMainForm &F;
    // Empty until the calendar registers its check; CheckAlarms tests for that before calling.
    std::function<void()> FAlarmCheck;
    // Empty until a sender is registered; StartSMSThread returns false in that case.
    std::function<bool(int, qint64)> FSmsSender;
};
