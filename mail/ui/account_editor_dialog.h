#pragma once

#include "mail/ui/account_test_dialog.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TDocDM;

// Helpers shared by the account dialogs.
namespace zv::mail::ui {
// "Brak", "STARTTLS", "SSL/TLS".
QStringList EncryptionItems();
// The port an encryption choice sets.
int IncomingPortFor(int encryptionIndex);
int OutgoingPortFor(int encryptionIndex);
// Why a password cannot be stored as typed (too long for the stored form,
// or characters the stored form cannot hold); empty when it can.
QString PasswordProblem(const QString &password);
// Keeps the test dialog's trust decisions with the account.
void KeepTrustDecisions(TDocDM &dm, int accountId, const QList<TTestAccountDlg::TTrustDecision> &decisions);
} // namespace zv::mail::ui

// "Właściwości" of one mail account: edits the current row of the data
// module's `Accounts` table.
class TMailAccountDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TMailAccountDlg(TDocDM &dm, QWidget *parent = nullptr);

    void LoadAccount();
    void SaveAccount();
    void SuggestServers();

    QTabWidget *Pages;
    QWidget *GeneralPage, *IncomingPage, *OutgoingPage, *ManagementPage;
    QLineEdit *AccountName, *FromName, *FromAddress, *Organization, *ReplyToName, *ReplyToAddress;
    QCheckBox *Skip;
    QCheckBox *AuthenticationIn, *RememberPswdIn, *AuthenticationOut, *RememberPswdOut;
    QComboBox *UsernameIn, *HostIn, *EncryptionIn, *UsernameOut, *HostOut, *EncryptionOut;
    QLineEdit *PasswordIn, *PasswordOut;
    QSpinBox *PortIn, *TimeoutIn, *PortOut, *TimeoutOut, *ExpireDays;
    QRadioButton *DeleteOnRead, *LeaveOnServer;
    QCheckBox *RemoveExpired, *RemoveDeleted;
    QLabel *DaysLabel;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn, *TestBtn;

    // Certificates trusted in the test, kept when the account is saved.
    QList<TTestAccountDlg::TTrustDecision> TrustDecisions;

    void OKBtnClick();
    void TestBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildGeneralPage();
    QWidget *buildServerPage(bool incoming);
    void buildManagementPage();
    void updateEnabledStates();
    bool refuse(const QString &text, QWidget *page, QWidget *control);

    TDocDM &FDM;
    bool FEncryptionAttached = false;
};
