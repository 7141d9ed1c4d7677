#pragma once

#include "mail/ui/account_test_dialog.h"
#include "ui_account_editor_dialog.h"

#include <QDialog>

class TDocDM;

// Helpers shared by the account dialogs.
namespace zv::mail::ui {
// "Brak", "STARTTLS", "SSL/TLS".
QStringList EncryptionItems();
// The port an encryption choice proposes.
int IncomingPortFor(int encryptionIndex);
int OutgoingPortFor(int encryptionIndex);
// Whether a port is one that some encryption choice proposes (a port that is
// not was typed by the user).
bool IsProposedPort(int port, bool outgoing);
// Why a password cannot be stored as typed (too long for the stored form,
// or characters the stored form cannot hold); empty when it can.
QString PasswordProblem(const QString &password);
// Keeps the test dialog's trust decisions with the account.
void KeepTrustDecisions(TDocDM &dm, int accountId, const QList<TTestAccountDlg::TTrustDecision> &decisions);
} // namespace zv::mail::ui

// "Właściwości" of one mail account: edits the current row of the data
// module's `Accounts` table.
class TMailAccountDlg : public QDialog, public Ui::TMailAccountDlg
{
    Q_OBJECT

public:
    explicit TMailAccountDlg(TDocDM &dm, QWidget *parent = nullptr);

    void LoadAccount();
    void SaveAccount();
    void SuggestServers();

    // Certificates trusted in the test, kept when the account is saved.
    QList<TTestAccountDlg::TTrustDecision> TrustDecisions;

    void OKBtnClick();
    void TestBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateEnabledStates();
    bool refuse(const QString &text, QWidget *page, QWidget *control);

    TDocDM &FDM;
    bool FEncryptionAttached = false;
    // Per direction (in, out): the user set the port, so choosing the
    // encryption no longer proposes one.
    bool FPortTyped[2] = {false, false};
    bool FProposingPort = false;
};
