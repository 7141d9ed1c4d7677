#pragma once

#include "services/phone/gsm_phone.h"
#include "services/phone/phone_book_sync.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class TDocDM;

// "Synchronizacja": copies contacts between the address book and the phone
// book of a mobile phone on a serial port (phone memory or SIM), both ways,
// with a rule for duplicates. The phone is spoken to off the main thread; a
// phone that stops answering ends on the error page with the reason.
class TSyncWizardDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TSyncWizardDlg(TDocDM &dm, QWidget *owner = nullptr);
    ~TSyncWizardDlg() override;

    // Time-out of each exchange with the phone.
    int PhoneTimeoutMs = 3000;

    QStackedWidget *Wizard = nullptr;
    QWidget *InitPage = nullptr, *SyncPage = nullptr, *ReadPage = nullptr, *ImportPage = nullptr,
            *ExportPage = nullptr, *WritePage = nullptr, *FinishPage = nullptr, *ErrorPage = nullptr;
    QComboBox *DeviceBox = nullptr, *PhoneListType = nullptr;
    QLabel *DeviceName = nullptr, *DeviceIMEI = nullptr, *DeviceStatus = nullptr, *ReadCount = nullptr,
           *ErrorText = nullptr;
    QProgressBar *WaitBar = nullptr, *WriteProgress = nullptr;
    QRadioButton *rbSync = nullptr, *rbExport = nullptr, *rbImport = nullptr;
    QPushButton *ConnectBtn = nullptr, *BackBtn = nullptr, *NextBtn = nullptr, *FinishBtn = nullptr,
                *CancelBtn = nullptr;
    QCheckBox *ClearContacts = nullptr;
    QRadioButton *ReplaceDuplicate = nullptr, *AllowDuplicate = nullptr, *IgnoreDuplicate = nullptr,
                 *rbDefaultNumbers = nullptr, *rbAllNumbers = nullptr;
    QGroupBox *ExportOptions = nullptr;
    QTreeWidget *ImportList = nullptr, *ExportList = nullptr;

    void Connect();
    void Disconnect();
    void FillImportList();
    void FillExportList();
    void ImportSelected();
    void ImportContact(const QString &name, const QString &number);

    static QString ErrorPageText();

public slots:
    void done(int result) override;

private:
    void buildInitPage();
    void buildSyncPage();
    void buildListPage(QWidget *&page, QTreeWidget *&list, const QString &name, const QString &caption);
    void buildProgressPages();
    void buildButtons(QWidget *row);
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
