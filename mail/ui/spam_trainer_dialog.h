#pragma once

#include "ui_spam_trainer_dialog.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QTimer>

class QMovie;
class TDocDM;
class TZvDataSet;

// Trains the spam filter with the current message or every selected one,
// showing the progress and the time left; "Przerwij" stops it after the
// message being trained. Made, shown and freed by RunSpamTrainer.
class TSpamTrainerDlg : public QDialog, public Ui::TSpamTrainerDlg
{
public:
    TSpamTrainerDlg(TDocDM &dm, int mode, bool asSpam);
    ~TSpamTrainerDlg() override;

    // The window that owns the next dialog; none gives it a taskbar button.
    static QPointer<QWidget> OwnerHandle;

    QString CancelQuestion;
    int Mode = 1; // 1 the current message, 2 the selection
    bool AsSpam = true;

    void TrainIfChanged(TZvDataSet &messages, bool asSpam);
    void InitProgress(const QString &caption, const QString &status, int position, int max);
    void SetStatus(const QString &text);
    void CancelBtnClick();
    void TimerTimer();
    void StopTimerTimer();
    bool Stopping() const { return FStop; }

    // "Pozostało: hh:mm:ss" once a tenth is done, else empty.
    static QString TimeLeftText(const QDateTime &start, const QDateTime &now, int done, int total);

    QTimer Timer;
    QTimer StopTimer;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void RunTraining();

    TDocDM &FDM;
    QMovie *FAnimation = nullptr;
    bool FFirstActivation = true;
    bool FStop = false;
    bool FClosing = false;
    QDateTime FStart;
    int FDone = 0;
    int FTotal = 0;
};

// Shows the trainer modally (TDocDM.RunSpamTrainer).
void RunSpamTrainerDialog(TDocDM &dm, bool asSpam, bool currentOnly);
