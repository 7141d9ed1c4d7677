#pragma once

#include "services/phone/gsm_phone.h"
#include "services/phone/phone_book_sync.h"
#include "ui_sync_wizard_dlg.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

class TDocDM;

// "Synchronizacja": copies contacts between the address book and the phone
// book of a mobile phone on a serial port (phone memory or SIM), both ways,
// with a rule for duplicates. The phone is spoken to off the main thread; a
// phone that stops answering ends on the error page with the reason.
class TSyncWizardDlg : public QDialog, public Ui::TSyncWizardDlg
{
    Q_OBJECT
public:
    explicit TSyncWizardDlg(TDocDM &dm, QWidget *owner = nullptr);
    ~TSyncWizardDlg() override;

    // Time-out of each exchange with the phone.
    int PhoneTimeoutMs = 3000;

    void Connect();
    void Disconnect();
    void FillImportList();
    void FillExportList();
    void ImportSelected();
    void ImportContact(const QString &name, const QString &number);

public slots:
    void done(int result) override;

private:
    void connectControls();
    void showPage(QWidget *page);
    void nextPage();
    void priorPage();
    void startRead();
    void startWrite();
    void phoneFailed(const QString &error);
    TDuplicatePolicy duplicatePolicy() const;
    QString portName() const;
    // Runs a job against the phone; its answers are dropped once the wizard
    // went back to the first page or closed.
    void runJob(std::function<void(TGsmPhone &)> work, std::function<void()> done);

    TDocDM &FDM;
    std::shared_ptr<std::atomic<bool>> FStopping = std::make_shared<std::atomic<bool>>(false);
    QPointer<QThread> FJob;
    int FGeneration = 0;
    bool FConnected = false;
    TPhoneIdentity FIdentity;
    QList<TPhoneBookEntry> FEntries;
};
