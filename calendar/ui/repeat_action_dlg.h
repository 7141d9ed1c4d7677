#pragma once

#include "ui_repeat_action_dlg.h"

#include <QDialog>

// Asks which occurrences of a series an edit or a deletion applies to:
// 0 only the chosen one, 1 all, 2 earlier, 3 later.
class TRepeatActionDlg : public QDialog, public Ui::TRepeatActionDlg
{
    Q_OBJECT

public:
    explicit TRepeatActionDlg(QWidget *parent = nullptr);

    bool IsAppointment = false;
    bool IsDelete = false;

    int Scope() const;
    void SetScope(int scope);
    // "Usuń/Zmień powtarzające się spotkanie/zadanie" by the two fields.
    QString CaptionText() const;

protected:
    void showEvent(QShowEvent *event) override;
};
