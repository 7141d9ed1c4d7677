#pragma once

#include "ui_import_options_dialog.h"

#include <QDialog>

// How an import treats duplicates: the caller reads ItemIndex after OK.
class TImportOptionsDlg : public QDialog, public Ui::TImportOptionsDlg
{
public:
    // The indexes of the choices.
    enum { ReplaceDuplicates = 0, AllowDuplicates = 1, SkipDuplicates = 2 };

    explicit TImportOptionsDlg(QWidget *parent = nullptr);

    int ItemIndex() const;
    void SetItemIndex(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QList<QRadioButton *> items() const { return {Option0, Option1, Option2}; }
};
