#pragma once

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/table.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QDialog;
class TDocDM;
class TZvSectionHost;
class TZvSettings;

// One reminder run: the due appointments, then tasks, then anniversaries.
// Automatic actions (an SMS alert to the user's own phone, starting a
// program) are carried out first; what is left is shown in that kind's
// window, and the next kind follows when the window closes. The run works
// through its own session so that its locks and cursors stay apart from the
// document's. At the end of the chain the object deletes itself.
class TAlarmDM : public QObject
{
    Q_OBJECT

public:
    TAlarmDM(TDocDM &doc, TZvSectionHost &host, QObject *parent = nullptr);
    ~TAlarmDM() override;

    // The run under way, or none.
    static TAlarmDM *Instance();

    // Opens the session and the identity's database; false when it cannot.
    bool OpenDatabase();
    // The three links of the chain.
    void CheckAppointmentAlarms();
    void CheckTaskAlarms();
    void CheckAnniversaryAlarms();

    // Brings the program forward, plays the alarm sound, shows `window`.
    void ShowAlarmWindow(QDialog *window);

    // Inserts a queued alert row into `sms` and asks the SMS section to send it.
    bool QueueSMSAlert(const QString &text);
    bool SendAppointmentSMS();
    bool SendTaskSMS();
    // Starts the program of the current row: an existing executable file,
    // started with no arguments and no shell. False (the row stays due) when
    // it cannot be started or the row cannot be updated.
    bool RunAppointmentProgram();
    bool RunTaskProgram();

    // Updates of every due row; they raise the engine's error when a row is
    // locked by another session.
    void SnoozeAppointments(const QDateTime &alarmDate);
    void SnoozeTasks(const QDateTime &alarmDate);
    void SnoozeAnniversaries(int days);
    void DismissAppointments();
    void DismissTasks();
    void DismissAnniversaries();
    void MarkTasksCompleted();

    // The open views that list tasks show their rows again.
    void RefreshTaskViews();

    // Asks the host to show a record of the run (the window's "Znajdź").
    void GotoAppointment(qint64 id);
    void GotoTask(qint64 id);
    void GotoAnniversary(qint64 id);

    // The alert texts of the current rows.
    QString AppointmentAlertText() const;
    QString TaskAlertText() const;
    QString AnniversaryAlertText() const;

    // Ends the run now: the windows close without starting the next link
    // (the identity is closing).
    void Abort();
    bool Connected() const { return Database.Connected(); }
    const TZvSettings &Settings() const;

    // The program starter; tests replace it.
    std::function<bool(const QString &program)> StartProgram;

    TZvSession Session;
    TZvDatabase Database;
    TZvQuery Tasks, Appointm, Annivers, AnniversTypes;
    TZvTable SMSTable;
    TZvDataSource dsTasks, dsAppointm, dsAnnivers;
    // Ends the chain a moment after the last window closed.
    QTimer Timer;

    // The windows of the run while they are open.
    QPointer<QDialog> AppointmWindow, TasksWindow, AnniversWindow;

signals:
    // The run is over (emitted once, before the object goes).
    void Finished();

private:
    bool openDue(TZvQuery &query, const std::function<void()> &setParams);
    // Walks the due rows, carries out the automatic actions and reopens the
    // query with what is left.
    void runActions(TZvQuery &query, const QString &keyField, bool (TAlarmDM::*sms)(),
                    bool (TAlarmDM::*program)());
    bool runProgram(TZvDataSet &rows);
    bool sendSms(TZvDataSet &rows, const QString &text);
    QString keyField(const TZvQuery &query) const;
    void updateEach(TZvQuery &query, const std::function<void(TZvDataSet &)> &change);
    void finish();
    void setAnniversaryParams();

    TDocDM &FDoc;
    TZvSectionHost &FHost;
    bool FFinished = false;
};

// The main window's alarm tick: starts a run when the setting `CheckAlarm`
// is on, the identity is open, no run is under way and the document is not
// inside a transaction. A check that comes while the identity is still
// opening waits for the opening to end (`opening`: once).
void StartAlarmRun(TDocDM &doc, TZvSectionHost &host, bool opening = true);
