#pragma once

#include "ui_address_list_dlg.h"

#include <QDialog>

class TDocDM;

// "Kopiuj adres": copies another entry's home or work address into the
// home (CopyToHome) or work address of the edited address_book row.
class TAddressListDlg : public QDialog, public Ui::TAddressListDlg
{
    Q_OBJECT
public:
    TAddressListDlg(TDocDM &dm, QWidget *owner = nullptr);
    bool CopyToHome = true;
    // False (dialog open) when the search finds nobody.
    bool OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showAddresses();
    TDocDM &FDM;
};
