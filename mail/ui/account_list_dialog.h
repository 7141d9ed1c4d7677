#pragma once

#include "platform/db/dataset.h"

#include <QDialog>

#include <memory>

class QAction;
class QPainter;
class QPushButton;
class TDocDM;
class TZvDBGrid;
class TZvField;

// "Konta pocztowe": the identity's mail accounts with adding (the wizard),
// deleting, editing, repairing and choosing the default account. Works on
// the data module's `Accounts` table.
class TAccountsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TAccountsDlg(TDocDM &dm, QWidget *parent = nullptr);
    ~TAccountsDlg() override;

    TZvDBGrid *DBGrid;
    QAction *AddAccount, *DeleteAccount, *AccountProperties, *DefaultAccount, *RepairAccount;
    QPushButton *AddBtn, *DeleteBtn, *PropertiesBtn, *DefaultAccountBtn, *RepairBtn, *AnulujBtn, *PomocBtn;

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
