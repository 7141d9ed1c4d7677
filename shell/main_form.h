#pragma once

#include "foundation/zv_types.h"

#include <QMainWindow>

namespace zv::os {
class InstanceServer;
struct InstanceRequest;
} // namespace zv::os

// The main window. For now the frame that receives the messages of other
// processes; sections, identity handling and actions hang on it.
class TZvMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TZvMainForm(QWidget *parent = nullptr);
    ~TZvMainForm() override;

    // Set while start-up runs; copy-data requests are ignored meanwhile.
    bool FStarting = true;
    // Cleared while a copy-data request waits for the foreground hand-shake.
    bool FHandshakeDone = true;
    TZarvoSection FCurrentSection = sectSummary;

    // Starts receiving the messages of other processes.
    bool StartInstanceServer(QString *error = nullptr);

    void RestoreMainWindow();
    // Runs one command-line switch with its argument.
    void RunCommand(const QString &switchName, const QString &argument, const QString &rawCommandLine);
    // True when an identity's data are open.
    bool DataOpen() const;
    // Result of a "MAPISendMail" request (simple-MAPI codes).
    int HandleMAPISendMail(const QByteArray &data);
    // The system reported changed regional settings: the program's own
    // formats are put back.
    void ApplicationEventsSettingChange();

signals:
    // Every request another process sent, after it was handled.
    void instanceRequestHandled(const QString &name, const QString &text, int result);
    void commandRequested(const QString &switchName, const QString &argument);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint32 HandleInstanceRequest(const zv::os::InstanceRequest &request);
    qint32 HandleRegisteredMessage(const QString &name);
    qint32 WMCopyData(const zv::os::InstanceRequest &request);
    void ShowSectionOnRequest(TZarvoSection section);

    zv::os::InstanceServer *FInstanceServer = nullptr;
};
