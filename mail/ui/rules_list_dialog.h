#pragma once

#include "platform/db/dataset.h"
#include "ui_rules_list_dialog.h"

#include <QDialog>

class QPainter;
class TDocDM;
class TMailFilterEditDlg;
class TZvField;

// "Reguły wiadomości": the mail rules in their run order (ascending
// `Order`), with new, edit, copy, delete, moving and the active switch.
class TMailFiltersDlg : public QDialog, public Ui::TMailFiltersDlg
{
    Q_OBJECT

public:
    explicit TMailFiltersDlg(TDocDM &dm, QWidget *parent = nullptr);
    ~TMailFiltersDlg() override;

    // False for a move rule whose folder no longer exists.
    bool HasValidTarget();

    void NewFilterExecute();
    void EditFilterExecute();
    void CopyFilterExecute();
    void DelFilterExecute();
    void MoveUpExecute();
    void MoveDownExecute();
    void MoveFirstExecute();
    void MoveLastExecute();
    void UpdateActions();
    void DBGridClickCell(int column);

    // Runs the rule editor on the current row (tests answer it).
    std::function<bool(TMailFilterEditDlg &)> RunEditor;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool editCurrent();
    void swapOrder(bool up);
    void renumber();
    void drawCell(QPainter &painter, const QRect &rect, TZvField &field, int row, bool selected);
    bool hasValidTarget(const QString &action);

    TDocDM &FDM;
    TZvDataSource FSource;
};

// The open rules list, null when none is open.
extern TMailFiltersDlg *MailFiltersDlg;
