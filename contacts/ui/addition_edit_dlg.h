#pragma once

#include "ui_addition_edit_dlg.h"

#include <QDialog>

class TDocDM;

// "Notatka": one note of the bound person (dm.Additions in insert or edit
// state). OK posts; a refused post shows why and keeps the dialog open.
class TAdditionEditDlg : public QDialog, public Ui::TAdditionEditDlg
{
    Q_OBJECT
public:
    TAdditionEditDlg(TDocDM &dm, QWidget *owner = nullptr);
    bool OKBtnClick();

public slots:
    void reject() override;

private:
    TDocDM &FDM;
};
