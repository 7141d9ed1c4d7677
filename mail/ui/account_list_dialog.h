#pragma once

#include "platform/db/dataset.h"
#include "ui_account_list_dialog.h"

#include <QDialog>

#include <memory>

class QPainter;
class TDocDM;
class TZvField;

// "Konta pocztowe": the identity's mail accounts with adding (the wizard),
// deleting, editing, repairing and choosing the default account. Works on
// the data module's `Accounts` table.
class TAccountsDlg : public QDialog, public Ui::TAccountsDlg
{
    Q_OBJECT

public:
    explicit TAccountsDlg(TDocDM &dm, QWidget *parent = nullptr);
    ~TAccountsDlg() override;

    void AddAccountExecute();
    void DeleteAccountExecute();
    void AccountPropertiesExecute();
    void AccountPropertiesUpdate();
    void DefaultAccountExecute();
    void RepairAccountExecute();
    void DBGridClickCell(int column);
    void DBGridDblClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void drawCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected);
    bool empty();

    TDocDM &FDM;
    TZvDataSource FSource;
};

// The open accounts list, null when none is open.
extern TAccountsDlg *AccountsDlg;
