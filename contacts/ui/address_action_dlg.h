#pragma once

#include "ui_address_action_dlg.h"

#include <QDialog>

class TDocDM;
class TZvDataSet;
class TZvQuery;
class TZvSectionHost;

// "Adres": one action (find, call, SMS, mail) for the current person of a
// list that is not the address book.
class TAddressActionDlg : public QDialog, public Ui::TAddressActionDlg
{
    Q_OBJECT
public:
    TAddressActionDlg(TDocDM &dm, TZvDataSet &address, TZvSectionHost &host, QWidget *owner = nullptr);

    static constexpr int HelpTopic = 101;
    TZvDataSet *FAddress;

    void ActionGroupClick();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillList(TZvQuery &query, QComboBox *list, int preselected);
    QString numberOf(TZvQuery &query, QComboBox *list) const;

    TDocDM &FDM;
    TZvSectionHost &FHost;
    bool FShown = false;
};
