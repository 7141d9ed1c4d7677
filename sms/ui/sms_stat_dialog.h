#pragma once

#include "ui_sms_stat_dialog.h"

#include <QDialog>

#include <functional>
#include <memory>

class QMovie;

// The SMS engine's progress window: shown from the first queued message of
// a queue run until the run ends; Cancel asks the run to stop after the
// message being sent (the window stays until then).
class TSMSStatDlg : public QDialog, public Ui::TSMSStatDlg
{
public:
    explicit TSMSStatDlg(QWidget *parent = nullptr);
    ~TSMSStatDlg() override;

    // Shows the window when hidden, with "Wysłano %d/%d SMS'ów".
    void ShowProgress(int sent, int total);
    std::function<void()> OnCancel;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    std::unique_ptr<QMovie> FMovie;
};
