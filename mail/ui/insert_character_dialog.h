#pragma once

#include "ui_insert_character_dialog.h"

#include <QDialog>

// "Wstaw znak": one of a fixed list of special characters, the first chosen.
class TInsertCharacterDlg : public QDialog, public Ui::TInsertCharacterDlg
{
public:
    explicit TInsertCharacterDlg(QWidget *owner);
    // The characters offered, in list order.
    static const QString &Characters();
    // The chosen character (the first of the list's text).
    QString Character() const;
};
