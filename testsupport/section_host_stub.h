/*
 * Stands in for the main window and the mail service so that a section can be tested alone. The
 * section under test gets a SectionHostStub and registers its factories, services and callbacks
 * there; the test then reads the public fields, or calls the stored callbacks itself. Fields such
 * as current, sectionViews and focusedWindow work the other way: the test fills them and the stub
 * hands them to the section. Calls with nothing to record do nothing or return a fixed answer.
 */
#pragma once

#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "services/sections/mail_service.h"
#include "services/sections/section_host.h"

#include <QAction>
#include <QFile>
#include <QMap>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace zv::test {

// The mail section's services as another section uses them: records the
// composers asked for ("name|to|subject|body|attachments", and "name|to"
// alone) and the files handed to a new message with their texts.
class RecordingMailService : public TZvMailService
{
public:
    QStringList messages, recipients, files, fileTexts;
    void StartMailTransfer(int, bool, bool, bool, int) override {}
    bool MailTransferBusy() const override { return false; }
    bool ConfirmCloseDispatcher() override { return true; }
    void FreeDispatcher() override {}
    int NewMailCount() const override { return 0; }
    void ClearNewMailCount() override {}
    void CheckAccounts() override {}
    void NewMessageTo(const QString &name, const QString &text, const QString &subject, const QString &body,
                      const QString &attachments) override
    {
        // The fields are joined without escaping, so a "|" inside a subject or body looks like a
        // separator. Empty fields keep their place: a call with only a name and an address ends in
        // "|||".
        messages << QStringList{name, text, subject, body, attachments}.join(QLatin1Char('|'));
        recipients << name + QLatin1Char('|') + text;
    }
    void NewMessageFromLink(const QString &) override {}
    void NewMessageFromMAPI(const QByteArray &) override {}
    void NewMessageWithFiles(const QStringList &list) override
    {
        // The files are read during the call, so the test can still compare their texts if the
        // caller deletes them later. An unreadable file adds an empty text, which keeps files and
        // fileTexts matched index by index.
        files << list;
        for (const QString &f : list) {
            QFile file(f);
            fileTexts << (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
        }
    }
    void ViewMessageFile(const QString &) override {}
    void OpenAttachmentFile(const QString &, bool) override {}
    void ShowAccounts(QWidget *) override {}
    void ShowMailFilters(QWidget *) override {}
    void ForgetPasswords() override {}
    void RunAntiSpamWizard() override {}
};

// The main window as a section sees it: records what the section registered,
// the status panels, and the requests it made. Header only: a test links the
// sections' host library itself.
class SectionHostStub : public TZvSectionHost
{
public:
    // Indexed by the section's enum value, so sectSMS is the last index that fits. A section with
    // a higher value needs a larger array.
    std::array<TSectionViewFactory, int(sectSMS) + 1> views{};
    // Owned here and null until a service is registered, so MailService() can return null.
    // Registering another one destroys the first, and pointers taken from it earlier go stale.
    std::unique_ptr<TZvMailService> mail;
    std::function<void()> alarmCheck;
    std::function<bool(int, qint64)> smsSender;
    QMap<int, QString> panels;
    QStringList requests;
    QMap<QString, TServiceHandler> services;
    // The pointers are not owned; a section without an entry gives a null view.
    QMap<int, QWidget *> sectionViews; // stand-ins for the sections' views
    QList<QPair<int, qint64>> gotos;
    TZarvoSection current = sectCalendar;
    int toolbarUpdates = 0;
    QList<int> categoryDictionaries;
    // What FindFocusedWindow answers, and the windows given back the focus.
    QWidget *focusedWindow = nullptr;
    QList<QWidget *> focusRestored;
    // A real widget, so the QApplication must exist before the stub is constructed.
    QWidget window;
    TZvSettings settings;
    TZvAppStorage storage;

    void RegisterSectionView(TZarvoSection section, TSectionViewFactory factory) override
    {
        views[size_t(section)] = std::move(factory);
    }
    void RegisterMailService(std::unique_ptr<TZvMailService> service) override { mail = std::move(service); }
    TZvMailService *MailService() override { return mail.get(); }
    void RegisterAlarmCheck(std::function<void()> check) override { alarmCheck = std::move(check); }
    void RegisterSmsSender(std::function<bool(int, qint64)> sender) override
    {
        smsSender = std::move(sender);
    }
    QWidget *MainWindow() override { return &window; }
    // Searches the window's children by object name, so a test that needs an action must create it
    // under window with that name; otherwise the result is null.
    QAction *MainAction(const QString &name) override { return window.findChild<QAction *>(name); }
    QWidget *SectionView(TZarvoSection section) const override { return sectionViews.value(int(section)); }
    TZarvoSection CurrentSection() const override { return current; }
    void SetStatusText(int panel, const QString &text) override { panels[panel] = text; }
    void BuildSendReceiveMenu() override {}
    void UpdateSectionToolbar() override { ++toolbarUpdates; }
    void RegisterWindow(QWidget *) override {}
    void UnregisterWindow(QWidget *) override {}
    TZvTrayNotices *Tray() override { return nullptr; }
    const TZvSettings &Settings() const override { return settings; }
    TZvAppStorage &AppStorage() override { return storage; }
    bool DataOpen() const override { return true; }
    bool Online() const override { return false; }
    void StartMailTransfer(int, bool, bool, bool, int) override {}
    void StopMailTimer() override {}
    void StartMailTimer() override {}
    void StartNotifyTimer() override {}
    void ShowOptions(int) override {}
    bool GotoRecord(TZarvoSection section, qint64 id, int kind = rkMain) override
    {
        // Packs kind and section into one number: section value 3 with kind 2 is stored as 203,
        // and kind 0 leaves the plain section value. The false result tells the caller that the
        // record was not shown, and current stays as it was.
        gotos.append({int(section) + 100 * kind, id});
        return false;
    }
    // An empty smsSender gives false here, where calling it would throw.
    bool StartSMSThread(int mode, qint64 smsId) override { return smsSender && smsSender(mode, smsId); }
    void FindInSections(int, const QString &) override {}
    void RunRepairCycle() override {}
    void RegisterService(const QString &name, TServiceHandler handler) override
    {
        services[name] = std::move(handler);
    }
    // Recorded; a registered service runs too.
    void RequestService(const QString &name, const QStringList &arguments) override
    {
        // Recorded before the handler runs, so requests made by the handler come after this one.
        // Without arguments the entry still ends in the space: "name ".
        requests << name + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        // value() returns a copy, so a handler that registers its own name again does not destroy
        // itself while it runs.
        if (const TServiceHandler handler = services.value(name))
            handler(arguments);
    }
    void EditCategories(int dictionary) override { categoryDictionaries << dictionary; }
    QWidget *FindFocusedWindow() override { return focusedWindow; }
    void RestoreFocus(QWidget *w) override { focusRestored << w; }
};

} // namespace zv::test
