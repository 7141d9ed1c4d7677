#pragma once

#include "ui_check_account_dialog.h"
#include "ui_close_dispatcher_dialog.h"

#include <QDialog>
#include <QTimer>

#include <functional>

// Starts send/receive runs for chosen accounts with a chosen mode.
class TCheckAccountDlg : public QDialog, public Ui::TCheckAccountDlg
{
    Q_OBJECT
public:
    static constexpr int HelpTopic = 17;

    explicit TCheckAccountDlg(const QStringList &accountNames, QWidget *parent = nullptr);
    ~TCheckAccountDlg() override;

    // The chosen run: mode 0 send and receive, 1 send, 2 receive.
    int Mode() const { return Action->currentIndex(); }
    QStringList SelectedAccounts() const;

    // One run per selected account, in list order: the account's name, the
    // mode, header preview, all messages.
    void StartRuns(const std::function<void(const QString &account, int mode, bool headersOnly,
                                            bool allMessages)> &start) const;
};

// Asks whether a running send/receive run may be stopped; says yes by
// itself after 15 seconds or as soon as the run has ended.
class TCloseDispatcherDlg : public QDialog, public Ui::TCloseDispatcherDlg
{
    Q_OBJECT
public:
    explicit TCloseDispatcherDlg(std::function<bool()> runBusy, QWidget *parent = nullptr);

    int SecondsLeft() const { return FSecondsLeft; }
    void TimerTimer();
    QTimer *Timer;

private:
    std::function<bool()> FRunBusy;
    int FSecondsLeft = 15;
};

extern TCheckAccountDlg *CheckAccountDlg;
