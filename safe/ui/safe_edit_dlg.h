#pragma once

#include "ui_safe_edit_dlg.h"

#include <QDialog>

// "Hasło": one safe entry. The dialog holds the controls and its own checks
// (the repeated password, the generator); TSafeForm loads and saves the row.
class TSafeEditDlg : public QDialog, public Ui::TSafeEditDlg
{
    Q_OBJECT
public:
    explicit TSafeEditDlg(QWidget *owner = nullptr);

    static constexpr int HelpTopic = 122;
    static constexpr int GeneratedLength = 12;
    static QString GeneratorAlphabet() { return QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"); }
    // A new password drawn from the system's cryptographic generator.
    static QString GeneratePassword();

    void GenerateBtnClick();
    void OKBtnClick();
    void HidePasswordClick();

private:
    void copyText(const QString &text, bool secret);
};
