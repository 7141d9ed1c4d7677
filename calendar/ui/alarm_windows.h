#pragma once

#include "ui_annivers_alarm_dlg.h"
#include "ui_appointm_alarm_dlg.h"
#include "ui_tasks_alarm_dlg.h"

#include <QDateTime>
#include <QDialog>
#include <QTimer>

class TAlarmDM;
class TZarvoDBGrid;
class TZvDataSet;

// The moment a reminder comes back after "Odłóż": `value` of the unit
// (0 "min.", 1 "godz.", 2 "dni", 3 "tygodnie") after `now`.
QDateTime SnoozeMoment(const QDateTime &now, int value, int unit);

// What the three reminder windows share: the "Today" label, the repeated
// alarm sound, and the buttons that snooze, dismiss (both close the window)
// and find the current row. A window is made for one showing and deletes
// itself when closed; closing it by any means lets the run go on.
class TAlarmDlg : public QDialog
{
    Q_OBJECT
public:
    QTimer Timer; // plays the alarm sound again while the window is open

    void SnoozeBtnClick();
    void CloseBtnClick();
    void FindBtnClick();

protected:
    TAlarmDlg(TAlarmDM &dm, QWidget *owner);
    // Wires the shared controls once the form is set up.
    void bindControls(QLabel *image, QLabel *today, bool todayWithTime, TZarvoDBGrid *grid,
                      QPushButton *snooze, QPushButton *close, QPushButton *find);
    virtual void snooze() = 0;
    virtual void dismiss() = 0;
    virtual void find() = 0;
    // The id of the window's current row (0 without one).
    static qint64 currentId(TZvDataSet &rows, const QString &field);

    void showEvent(QShowEvent *event) override;
    void fitColumns();
    void done(int result) override;

    TAlarmDM &FDM;

private:
    // Runs an update of the due rows; a locked row keeps the window open.
    void update(void (TAlarmDlg::*step)());
    QLabel *FToday = nullptr;
    TZarvoDBGrid *FGrid = nullptr;
    bool FTodayWithTime = true;
};

// Due appointments.
class TAppointmAlarmDlg : public TAlarmDlg, public Ui::TAppointmAlarmDlg
{
    Q_OBJECT
public:
    TAppointmAlarmDlg(TAlarmDM &dm, QWidget *owner);
    ~TAppointmAlarmDlg() override;
    static TAppointmAlarmDlg *Instance();

protected:
    void snooze() override;
    void dismiss() override;
    void find() override;
};

// Due tasks; they may be marked completed on dismissal.
class TTasksAlarmDlg : public TAlarmDlg, public Ui::TTasksAlarmDlg
{
    Q_OBJECT
public:
    TTasksAlarmDlg(TAlarmDM &dm, QWidget *owner);
    ~TTasksAlarmDlg() override;
    static TTasksAlarmDlg *Instance();

protected:
    void snooze() override;
    void dismiss() override;
    void find() override;
};

// Anniversaries of the coming days.
class TAnniversAlarmDlg : public TAlarmDlg, public Ui::TAnniversAlarmDlg
{
    Q_OBJECT
public:
    TAnniversAlarmDlg(TAlarmDM &dm, QWidget *owner);
    ~TAnniversAlarmDlg() override;
    static TAnniversAlarmDlg *Instance();

protected:
    void snooze() override;
    void dismiss() override;
    void find() override;
};
