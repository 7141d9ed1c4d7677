#pragma once

#include "mail/core/mail_dm.h"
#include "ui_dispatcher_window.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

class TZvAppStorage;

// The progress window of send/receive runs: the tasks with their live
// progress, the detail lines of the chosen task, Stop, Skip, Hide and
// Close, and the run options the dispatcher reads at the end of a run.
class TSendRecvDlg : public QDialog, public Ui::TSendRecvDlg
{
    Q_OBJECT
public:
    // `storage`: the identity's settings storage for the "GUI\" options
    // (none: the options start cleared and are not kept).
    explicit TSendRecvDlg(TZvAppStorage *storage = nullptr, QWidget *parent = nullptr);
    ~TSendRecvDlg() override;

    void SetDispatcher(TMailDM *dispatcher) { FDispatcher = dispatcher; }

    void BeginRun();
    void EndRun(bool errors);
    void RefreshTasks();
    void RefreshDetails();
    // While the dispatcher stops: Stop disabled and the closing text.
    void ShowStopping(bool stopping);

    bool AutoDisconnect() const { return FAutoDisconnect; }
    bool CloseMailStatus() const { return FCloseMailStatus; }
    bool ShowMailDetails() const { return FShowMailDetails; }
    void LoadOptions();
    void SaveOptions();

    QTimer *Timer;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void sizeTaskColumns();
    void DetailsBtnClick();
    void ApplyDetailsVisibility();
    int SelectedTaskId() const;

    TZvAppStorage *FStorage;
    QPointer<TMailDM> FDispatcher;
    QString FOptionsPath = QStringLiteral("GUI\\");
    bool FAutoDisconnect = false;
    bool FCloseMailStatus = false;
    bool FShowMailDetails = false;
    int FDetailsTask = -1;
};

// The one dispatcher window while it exists.
extern TSendRecvDlg *SendRecvDlg;
