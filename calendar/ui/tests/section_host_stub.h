/*
 * Stands in for the application window when calendar code runs under test. Calls that report
 * something outward, such as a status text, a service request or a category dictionary, are kept
 * in public members that a test can read back. The other commands do nothing, and the queries
 * answer from the stub's own members or with constants.
 */
#pragma once

#include "foundation/app_storage.h"
#include "foundation/settings.h"
#include "services/sections/section_host.h"

#include <QAction>
#include <QMap>
#include <QWidget>

namespace zv::test {

// The main window as a calendar view sees it: the status panels and the
// requests it made.
class CalendarHostStub : public TZvSectionHost
{
public:
    // Keyed by panel number, so a later text for the same panel replaces the earlier one and no
    // history is kept.
    QMap<int, QString> panels;
    QStringList requests;
    QList<int> categoryDictionaries;
    QWidget window;
    TZvSettings settings;
    TZvAppStorage storage;

    void RegisterSectionView(TZarvoSection, TSectionViewFactory) override {}
    void RegisterMailService(std::unique_ptr<TZvMailService>) override {}
    QWidget *MainWindow() override { return &window; }
    // Finds only an action that sits below `window` under this object name; otherwise the result
    // is null.
    QAction *MainAction(const QString &name) override { return window.findChild<QAction *>(name); }
    QWidget *SectionView(TZarvoSection) const override { return nullptr; }
    TZarvoSection CurrentSection() const override { return sectCalendar; }
    void SetStatusText(int panel, const QString &text) override { panels[panel] = text; }
    void BuildSendReceiveMenu() override {}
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
    void FindInSections(int, const QString &) override {}
    void RunRepairCycle() override {}
    void RequestService(const QString &name, const QStringList &arguments) override
    {
        // Flattened to one string: "x" with arguments "1" and "2" is kept as "x 1 2". Without
        // arguments a trailing blank stays after the name.
        requests << name + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    }
    void EditCategories(int dictionary) override { categoryDictionaries << dictionary; }
};

} // namespace zv::test
