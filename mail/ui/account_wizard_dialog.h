#pragma once

#include "mail/core/auto_discovery.h"
#include "mail/core/mail_provider_table.h"
#include "mail/ui/account_test_dialog.h"
#include "ui_account_wizard_dialog.h"

#include <QDialog>

class QCompleter;
class TDocDM;

// "Kreator kont pocztowych": creates a mail account from the sender's name
// and address in four pages. The servers come from discovery, else from the
// provider table, else from guesses built from the domain. With a repair
// account id it overwrites that account instead.
class TAccountWizardDlg : public QDialog, public Ui::TAccountWizardDlg
{
    Q_OBJECT

public:
    explicit TAccountWizardDlg(TDocDM &dm, QWidget *parent = nullptr);
    ~TAccountWizardDlg() override;

    int FRepairAccountId = 0;
    TAutoDiscover *FAutoDiscover;
    TMailProviderTable Providers;

    // Completes the domain part of the typed address.
    QCompleter *DomainCompleter;

    // Certificates trusted in the test, kept with the account.
    QList<TTestAccountDlg::TTrustDecision> TrustDecisions;

    QString GetDomain() const;
    int GetPortIn() const;
    int GetPortOut() const;
    void LookupProvider();
    void ApplyDiscoveredConfig();
    void ApplyFallbackConfig();
    // The completion items for the typed address.
    QStringList DomainCompletions(const QString &text) const;

    void WizardSelectNextPage();
    void WizardSelectPriorPage();
    void WizardFinishButtonClick();
    void TestLinkClick();

    // The Gmail service's mail domain and the help page about it.
    static const char kGmailDomain[];
    static const char kGmailHelpUrl[];

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void showPage(QWidget *page);
    bool refuse(const QString &text, QWidget *control);
    void cbChangeSettingsClick();
    void FromAddressChange(const QString &text);
    bool confirmSource(const TAutoDiscover &d);

    TDocDM &FDM;
    bool FShown = false;
    bool FFinished = false;
    // Per direction (in, out): the user typed or picked the port, so choosing
    // the encryption no longer proposes one.
    bool FPortTyped[2] = {false, false};
};

// The main window's wizard command: runs the wizard for a new account.
void RunAccountWizardDialog(TDocDM &dm, QWidget *owner);
