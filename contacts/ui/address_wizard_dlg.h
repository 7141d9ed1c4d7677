#pragma once

#include "platform/db/dataset.h"
#include "platform/ui/widgets/skin_manager.h"
#include "ui_address_wizard_dlg.h"

#include <QDialog>

class TDocDM;

// "Nowy wpis w książce adresowej": the wizard that writes a new entry with
// its contacts, groups, one connection, one anniversary, one note and the
// default phone and e-mail, all in one transaction. A write that fails is
// rolled back whole and shown; the wizard stays open with what was typed.
class TAddressWizardDlg : public QDialog, public Ui::TAddressWizardDlg
{
    Q_OBJECT
public:
    TAddressWizardDlg(TDocDM &dm, QWidget *owner = nullptr);

    static constexpr int HelpTopic = 82;
    enum TPage { pgGeneral, pgPrivate, pgHome, pgWork, pgGroups, pgDetails, pgNotes };

    QString FFirstName, FSecondName, FLastName;
    // The entry written by the last successful finish.
    qint64 NewAddressId = 0;

    void FillNameChoices(QStringList &list) const;
    void UpdateDisplayName();
    void UpdateSearchName();
    void FillDefaultPhones();
    void FillDefaultEmails();
    void FillGroupList();
    void SaveGroups(int addressId);
    // Writes everything; raises what the data raises.
    void InsertAddress();
    void FirstLastNameChange();
    // "Zakończ": the checks, the questions and the write; true when written.
    bool WizardFinishButtonClick();
    void SetPage(int page);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void namesChanged();
    bool failCheck(const QString &text, int page, QWidget *focus);
    bool askNameExists(const QString &searchName, const QString &displayName);
    void undoWrite();

    TDocDM &FDM;
    TZvImageList FAnniversImages;
    TZvDataSource FAnniversTypes;
    bool FShown = false;
};
