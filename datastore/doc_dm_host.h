#pragma once

#include <QString>

// What the document data module asks of the main window while it opens and
// closes identities. The main window implements it and hands itself to the
// data module; every call has a neutral default so that the data module runs
// without a main window (tools, tests).
class TDocDMHost
{
public:
    virtual ~TDocDMHost() = default;

    virtual void SetCaption(const QString &) {}
    // Attaches the identity's settings file and loads the settings.
    virtual void LoadIdentitySettings() {}
    // Saves the settings and detaches the storage from the file.
    virtual void SaveIdentitySettings() {}
    virtual void BuildIdentitiesMenu() {}
    virtual void BuildSendReceiveMenu() {}
    virtual void StartIPWatch() {}
    // Removes the network watcher's event and stops the watcher.
    virtual void StopIPWatch() {}
    virtual void StartAgentTasks(bool /*startUp*/) {}
    virtual void StopAgentTasks() {}
    // Frees the alarm data module and the mail dispatcher when they exist.
    virtual void FreeWorkerModules() {}
    virtual bool CanLeaveSection() { return true; }
    virtual void CloseAllSections() {}
    // Brings a section to the front; true when its view is open.
    virtual bool ShowSection(int /*section*/) { return false; }
    virtual bool MailTransferBusy() { return false; }
    virtual bool ConfirmCloseDispatcher() { return true; }
    virtual void SetStatusText(int /*panel*/, const QString &) {}
    virtual void Repaint() {}
    virtual void ResetNewMailCount() {}
    virtual void UpdateTrayIcon() {}
    virtual void SetBusy(bool) {}
    virtual bool MainWindowVisible() { return false; }
    virtual void SetMainWindowVisible(bool) {}
};
