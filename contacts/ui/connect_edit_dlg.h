#pragma once

#include "platform/db/query.h"
#include "platform/db/table.h"
#include "ui_connect_edit_dlg.h"

#include <QDialog>

class TDocDM;

// "Powiązanie": one connection of the edited person (the current row of
// dm.Connections, in insert or edit state) and the other person's reverse
// connection, kept in the dialog's own table.
class TConnectEditDlg : public QDialog, public Ui::TConnectEditDlg
{
    Q_OBJECT
public:
    TConnectEditDlg(TDocDM &dm, QWidget *owner = nullptr);
    ~TConnectEditDlg() override;

    void PersonChange();
    // Writes both connections; false (dialog open) when the data refused.
    bool OKBtnClick();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TDocDM &FDM;
    TZvTable FTable;
    TZvQuery FReverse;
    bool FShown = false;
};
